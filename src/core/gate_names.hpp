// The gate names, defined once: the gate classes take their names from these constants, the
// factory matches against them and the six gate-name lists are built from them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vexa {

namespace gate_name {
// Declared in the order of AllGateNames.
inline constexpr std::string_view x = "x";
inline constexpr std::string_view y = "y";
inline constexpr std::string_view z = "z";
inline constexpr std::string_view h = "h";
inline constexpr std::string_view s = "s";
inline constexpr std::string_view t = "t";
inline constexpr std::string_view p = "p";
inline constexpr std::string_view u = "u";
// Differs from u only in case; both appear as separate entries in the lists, and std::string
// comparison treats them as distinct names.
inline constexpr std::string_view U = "U";
inline constexpr std::string_view r = "r";
inline constexpr std::string_view rx = "rx";
inline constexpr std::string_view ry = "ry";
inline constexpr std::string_view rz = "rz";
inline constexpr std::string_view sx = "sx";
inline constexpr std::string_view sxdg = "sxdg";
inline constexpr std::string_view id = "id";
inline constexpr std::string_view sdg = "sdg";
inline constexpr std::string_view tdg = "tdg";
inline constexpr std::string_view u1 = "u1";
inline constexpr std::string_view u2 = "u2";
inline constexpr std::string_view u3 = "u3";
// The two-qubit constants run from ch to rzx, and AllGateNames takes them in this same order.
inline constexpr std::string_view ch = "ch";
inline constexpr std::string_view crx = "crx";
inline constexpr std::string_view cry = "cry";
inline constexpr std::string_view crz = "crz";
inline constexpr std::string_view cx = "cx";
// Upper-case spelling kept alongside cx; both appear in TwoQubitGateNames and in AllGateNames.
inline constexpr std::string_view CX = "CX";
inline constexpr std::string_view cy = "cy";
inline constexpr std::string_view cz = "cz";
inline constexpr std::string_view swap = "swap";
inline constexpr std::string_view iswap = "iswap";
inline constexpr std::string_view cu1 = "cu1";
inline constexpr std::string_view cp = "cp";
inline constexpr std::string_view cs = "cs";
inline constexpr std::string_view csdg = "csdg";
inline constexpr std::string_view cu3 = "cu3";
inline constexpr std::string_view ecr = "ecr";
inline constexpr std::string_view dcx = "dcx";
inline constexpr std::string_view csx = "csx";
inline constexpr std::string_view cu = "cu";
inline constexpr std::string_view rxx = "rxx";
inline constexpr std::string_view ryy = "ryy";
inline constexpr std::string_view rzz = "rzz";
inline constexpr std::string_view rzx = "rzx";
// Three-qubit names run from ccx to rccx and four-qubit names from rc3x to c3sqrtx, and c4x alone
// has five qubits, matching the three smaller lists below.
inline constexpr std::string_view ccx = "ccx";
inline constexpr std::string_view ccz = "ccz";
inline constexpr std::string_view cswap = "cswap";
inline constexpr std::string_view rccx = "rccx";
inline constexpr std::string_view rc3x = "rc3x";
inline constexpr std::string_view c3x = "c3x";
inline constexpr std::string_view c3sqrtx = "c3sqrtx";
inline constexpr std::string_view c4x = "c4x";
}  // namespace gate_name

namespace detail {
// Never destroyed: worker threads of a call still running when the process exits may read it.
inline const std::vector<std::string>& name_list(std::initializer_list<std::string_view> names) {
    // Copies each view into an owned std::string inside a heap vector that is never freed; every
    // call allocates a new vector, so each list is built once, when its inline variable is
    // initialised, and callers keep the returned reference instead of calling this again.
    return *new std::vector<std::string>(names.begin(), names.end());
}
}  // namespace detail

// Inline variables, so every translation unit that includes this header sees them initialised
// before its own statics that read them.
inline const std::vector<std::string>& SingleQubitGateNames = detail::name_list(
    {gate_name::x,  gate_name::y,  gate_name::z,    gate_name::h,  gate_name::s,   gate_name::t,
     gate_name::p,  gate_name::u,  gate_name::U,    gate_name::r,  gate_name::rx,  gate_name::ry,
     gate_name::rz, gate_name::sx, gate_name::sxdg, gate_name::id, gate_name::sdg, gate_name::tdg,
     gate_name::u1, gate_name::u2, gate_name::u3});

// Holds 21 names; the reference is bound once and stays valid for the whole process.
inline const std::vector<std::string>& TwoQubitGateNames = detail::name_list(
    {gate_name::ch,  gate_name::crx, gate_name::cry, gate_name::crz,  gate_name::cx,
     gate_name::CX,  gate_name::cy,  gate_name::cz,  gate_name::swap, gate_name::iswap,
     gate_name::cu1, gate_name::cp,  gate_name::cs,  gate_name::csdg, gate_name::cu3,
     gate_name::ecr, gate_name::dcx, gate_name::csx, gate_name::cu,   gate_name::rxx,
     gate_name::rzz});

// Four names, in declaration order.
inline const std::vector<std::string>& ThreeQubitGateNames =
    detail::name_list({gate_name::ccx, gate_name::ccz, gate_name::cswap, gate_name::rccx});

// Three names, in declaration order.
inline const std::vector<std::string>& FourQubitGateNames =
    detail::name_list({gate_name::rc3x, gate_name::c3x, gate_name::c3sqrtx});

// A one-entry list: c4x is the only five-qubit name.
inline const std::vector<std::string>& FiveQubitGateNames = detail::name_list({gate_name::c4x});

// All 52 constants, x through c4x, one entry each: the 21 single-qubit names first, then the names
// of the larger gates.
inline const std::vector<std::string>& AllGateNames = detail::name_list(
    {gate_name::x,       gate_name::y,     gate_name::z,    gate_name::h,    gate_name::s,
     gate_name::t,       gate_name::p,     gate_name::u,    gate_name::U,    gate_name::r,
     gate_name::rx,      gate_name::ry,    gate_name::rz,   gate_name::sx,   gate_name::sxdg,
     gate_name::id,      gate_name::sdg,   gate_name::tdg,  gate_name::u1,   gate_name::u2,
     gate_name::u3,      gate_name::ch,    gate_name::crx,  gate_name::cry,  gate_name::crz,
     gate_name::cx,      gate_name::CX,    gate_name::cy,   gate_name::cz,   gate_name::swap,
     gate_name::iswap,   gate_name::cu1,   gate_name::cp,   gate_name::cs,   gate_name::csdg,
     gate_name::cu3,     gate_name::ecr,   gate_name::dcx,  gate_name::csx,  gate_name::cu,
     gate_name::rxx,     gate_name::ryy,   gate_name::rzz,  gate_name::rzx,  gate_name::ccx,
     gate_name::ccz,     gate_name::cswap, gate_name::rccx, gate_name::rc3x, gate_name::c3x,
     gate_name::c3sqrtx, gate_name::c4x});

}  // namespace vexa

#include "decomposition/equivalence_library.hpp"

namespace vexa {

// Order matters: among rules of equal cost for one gate, the search keeps the one met first.
// Entries 15 and 27 are the same text on purpose; the graph holds that rule twice.
// Never destroyed: worker threads of a call still running at exit may read it.
const std::vector<std::string>& EquivalenceLibary = *new std::vector<std::string>({
    "h() q0 -> u2(0, pi) q0",
    "ch() q0,q1 -> s() q1 | h() q1 | t() q1 | cx() q0,q1 | tdg() q1 | h() q1 | sdg() q1",
    "p(theta) q0 -> u1(theta) q0",
    "p(theta) q0 -> u(0, 0, theta) q0",
    "p(theta) q0 -> u3(0, 0, theta) q0",
    "p(theta) q0 -> rz(theta) q0",
    "cp(theta) q0,q1 -> p(theta/2) q0 | cx() q0,q1 | p(-theta/2) q1 | cx() q0,q1 | p(theta/2) q1",
    "cp(theta) q0,q1 -> cu1(theta) q0,q1",
    "r(theta, phi) q0 -> u3(theta, phi - pi/2, -phi + pi/2) q0",
    "rccx() q0,q1,q2 -> h() q2 | t() q2 | cx() q1,q2 | tdg() q2 | cx() q0,q2 | t() q2 | cx() q1,q2 "
    "| tdg() q2 | h() q2",
    "rx(theta) q0 -> r(theta, 0) q0",
    "crx(theta) q0,q1 -> u1(pi/2) q1 | cx() q0,q1 | u3(-theta/2, 0, 0) q1 | cx() q0,q1 | "
    "u3(theta/2, -pi/2, 0) q1",
    "crx(theta) q0,q1 -> s() q1 | cx() q0,q1 | ry(-theta/2) q1 | cx() q0,q1 | ry(theta/2) q1 | "
    "sdg() q1",
    "rxx(theta) q0,q1 -> h() q0 | h() q1 | rzz(theta) q0,q1 | h() q0 | h() q1",
    "rzx(theta) q0,q1 -> h() q1 | cx() q0,q1 | rz(theta) q1 | cx() q0,q1 | h() q1",
    "ry(theta) q0 -> r(theta, pi/2) q0",
    "cry(theta) q0,q1 -> ry(theta/2) q1 | cx() q0,q1 | ry(-theta/2) q1 | cx() q0,q1",
    "ryy(theta) q0,q1 -> rx(pi/2) q0 | rx(pi/2) q1 | cx() q0,q1 | rz(theta) q1 | cx() q0,q1 | "
    "rx(-pi/2) q0 | rx(-pi/2) q1",
    "ryy(theta) q0,q1 -> rx(pi/2) q0 | rx(pi/2) q1 | rzz(theta) q0,q1 | rx(-pi/2) q0 | rx(-pi/2) "
    "q1",
    "rz(theta) q0 -> u1(theta) q0",
    "rz(theta) q0 -> h() q0 | rx(theta) q0 | h() q0",
    "rz(theta) q0 -> sx() q0 | ry(-theta) q0 | sxdg() q0",
    "crz(theta) q0,q1 -> rz(theta/2) q1 | cx() q0,q1 | rz(-theta/2) q1 | cx() q0,q1",
    "rzz(theta) q0,q1 -> cx() q0,q1 | rz(theta) q1 | cx() q0,q1",
    "rzz(theta) q0,q1 -> h() q0 | h() q1 | rxx(theta) q0,q1 | h() q0 | h() q1",
    "rzz(theta) q0,q1 -> rx(-pi/2) q0 | rx(-pi/2) q1 | ryy(theta) q0,q1 | rx(pi/2) q0 | rx(pi/2) "
    "q1",
    "rzx(theta) q0,q1 -> h() q1 | cx() q0,q1 | rz(theta) q1 | cx() q0,q1 | h() q1",
    "ecr() q0,q1 -> rzx(pi/4) q0,q1 | x() q0 | rzx(-pi/4) q0,q1",
    "s() q0 -> u1(pi/2) q0",
    "sdg() q0 -> u1(-pi/2) q0",
    "cs() q0,q1 -> h() q1 | csx() q0,q1 | h() q1",
    "csdg() q0,q1 -> h() q1 | cx() q0,q1 | csx() q0,q1 | h() q1",
    "sdg() q0 -> s() q0 | z() q0",
    "sdg() q0 -> z() q0 | s() q0",
    "sdg() q0 -> s() q0 | s() q0 | s() q0",
    "swap() q0,q1 -> cx() q0,q1 | cx() q1,q0 | cx() q0,q1",
    "iswap() q0,q1 -> s() q0 | s() q1 | h() q0 | cx() q0,q1 | cx() q1,q0 | h() q1",
    "sx() q0 -> sdg() q0 | h() q0 | sdg() q0",
    "sx() q0 -> rx(pi/2) q0",
    "sxdg() q0 -> s() q0 | h() q0 | s() q0",
    "sxdg() q0 -> rx(-pi/2) q0",
    "id() q0 -> u3(0,0,0) q0",
    "csx() q0,q1 -> h() q1 | cu1(pi/2) q0,q1 | h() q1",
    "csx() q0,q1 -> x() q0 | rzx(pi/4) q0,q1 | tdg() q0 | x() q0 | rx(pi/4) q1",
    "dcx() q0,q1 -> cx() q0,q1 | cx() q1,q0",
    "dcx() q0,q1 -> h() q0 | sdg() q0 | sdg() q1 | iswap() q0,q1 | h() q1",
    "cswap() q0,q1,q2 -> cx() q2,q1 | ccx() q0,q1,q2 | cx() q2,q1",
    "t() q0 -> u1(pi/4) q0",
    "tdg() q0 -> u1(-pi/4) q0",
    "u(theta,phi,lam) q0 -> u3(theta,phi,lam) q0",
    "cu(theta,phi,lam,gamma) q0,q1 -> p(gamma) q0 | p((lam + phi)/2) q0 | p((lam - phi)/2) q1 | "
    "cx() q0,q1 | u(-theta/2,0,-(phi + lam)/2) q1 | cx() q0,q1 | u(theta/2,phi,0) q1",
    "cu(theta,phi,lam,gamma) q0,q1 -> p(gamma) q0 | cu3(theta,phi,lam) q0,q1",
    "u1(theta) q0 -> u3(0,0,theta) q0",
    "u1(theta) q0 -> p(theta) q0",
    "u1(theta) q0 -> rz(theta) q0",
    "cu1(theta) q0,q1 -> u1(theta/2) q0 | cx() q0,q1 | u1(-theta/2) q1 | cx() q0,q1 | u1(theta/2) "
    "q1",
    "u2(phi,lam) q0 -> u3(pi/2,phi,lam) q0",
    "u3(theta,phi,lam) q0 -> rz(lam) q0 | sx() q0 | rz(theta+pi) q0 | sx() q0 | rz(phi+3*pi) q0",
    "u3(theta,phi,lam) q0 -> u(theta,phi,lam) q0",
    "cu3(theta,phi,lam) q0,q1 -> u1((lam+phi)/2) q0 | u1((lam-phi)/2) q1 | cx() q0,q1 | "
    "u3(-theta/2,0,-(phi+lam)/2) q1 | cx() q0,q1 | u3(theta/2,phi,0) q1",
    // The controlled form needs the fourth (global phase) parameter of cu: without it,
    // translation through cu fails on the parameter count.
    "cu3(theta,phi,lam) q0,q1 -> cu(theta,phi,lam,0) q0,q1",
    "x() q0 -> u3(pi,0,pi) q0",
    "x() q0 -> h() q0 | s() q0 | s() q0 | h() q0",
    "cx() q0,q1 -> ry(pi/2) q0 | rxx(pi/2) q0,q1 | rx(-pi/2) q0 | rx(-pi/2) q1 | ry(-pi/2) q0",
    "cx() q0,q1 -> ry(pi/2) q0 | rxx(-pi/2) q0,q1 | rx(pi/2) q0 | rx(pi/2) q1 | ry(-pi/2) q0",
    "cx() q0,q1 -> ry(-pi/2) q0 | rxx(pi/2) q0,q1 | rx(-pi/2) q0 | rx(pi/2) q1 | ry(pi/2) q0",
    "cx() q0,q1 -> ry(-pi/2) q0 | rxx(-pi/2) q0,q1 | rx(pi/2) q0 | rx(-pi/2) q1 | ry(pi/2) q0",
    "cx() q0,q1 -> h() q1 | cz() q0,q1 | h() q1",
    "cx() q0,q1 -> h() q0 | x() q1 | h() q1 | iswap() q0,q1 | x() q0 | x() q1 | h() q1 | iswap() "
    "q0,q1 | h() q0 | s() q0 | s() q1 | x() q1 | h() q1",
    "cx() q0,q1 -> rz(-pi/2) q0 | ry(pi) q0 | rx(pi/2) q1 | ecr() q0,q1",
    "cx() q0,q1 -> u(pi/2,0,pi) q1 | cp(pi) q0,q1 | u(pi/2,0,pi) q1",
    "cx() q0,q1 -> u(pi/2,0,pi) q1 | u(0,0,pi/2) q0 | crz(pi) q0,q1 | u(pi/2,0,pi) q1",
    "cx() q0,q1 -> rzx(pi/2) q0,q1 | sdg() q0 | sxdg() q1",
    "ccx() q0,q1,q2 -> h() q2 | cx() q1,q2 | tdg() q2 | cx() q0,q2 | t() q2 | cx() q1,q2 | tdg() "
    "q2 | cx() q0,q2 | t() q1 | t() q2 | h() q2 | cx() q0,q1 | t() q0 | tdg() q1 | cx() q0,q1",
    "ccx() q0,q1,q2 -> csx() q1,q2 | cx() q0,q1 | z() q2 | sdg() q1 | csx() q1,q2 | z() q2 | cx() "
    "q0,q1 | csx() q0,q2",
    "y() q0 -> u3(pi,pi/2,pi/2) q0",
    "y() q0 -> s() q0 | s() q0 | h() q0 | s() q0 | s() q0 | h() q0",
    "cy() q0,q1 -> sdg() q1 | cx() q0,q1 | s() q1",
    "z() q0 -> u1(pi) q0",
    "z() q0 -> s() q0 | s() q0",
    "cz() q0,q1 -> h() q1 | cx() q0,q1 | h() q1",
    "ccz() q0,q1,q2 -> h() q2 | ccx() q0,q1,q2 | h() q2",
    "x() q0 -> rx(pi) q0",
    "y() q0 -> ry(pi) q0",
    "h() q0 -> ry(pi/2) q0 | rx(pi) q0",
    "h() q0 -> r(pi/2, pi/2) q0 | r(pi, 0) q0",
    "rc3x() q0,q1,q2,q3 -> u2(0,pi) q3 | u1(pi/4) q3 | cx() q2,q3 | u1(-pi/4) q3 | u2(0,pi) q3 | "
    "cx() q0,q3 | u1(pi/4) q3 | cx() q1,q3 | u1(-pi/4) q3 | cx() q0,q3 | u1(pi/4) q3 | cx() q1,q3 "
    "| u1(-pi/4) q3 | u2(0,pi) q3 | u1(pi/4) q3 | cx() q2,q3 | u1(-pi/4) q3 | u2(0,pi) q3",
    "c3x() q0,q1,q2,q3 -> h() q3 | p(pi/8) q0 | p(pi/8) q1 | p(pi/8) q2 | p(pi/8) q3 | cx() q0,q1 "
    "| p(-pi/8) q1 | cx() q0,q1 | cx() q1,q2 | p(-pi/8) q2 | cx() q0,q2 | p(pi/8) q2 | cx() q1,q2 "
    "| p(-pi/8) q2 | cx() q0,q2 | cx() q2,q3 | p(-pi/8) q3 | cx() q1,q3 | p(pi/8) q3 | cx() q2,q3 "
    "| p(-pi/8) q3 | cx() q0,q3 | p(pi/8) q3 | cx() q2,q3 | p(-pi/8) q3 | cx() q1,q3 | p(pi/8) q3 "
    "| cx() q2,q3 | p(-pi/8) q3 | cx() q0,q3 | h() q3",
    "c3sqrtx() q0,q1,q2,q3 -> h() q3 | cu1(pi/8) q0,q3 | h() q3 | cx() q0,q1 | h() q3 | cu1(-pi/8) "
    "q1,q3 | h() q3 | cx() q0,q1 | h() q3 | cu1(pi/8) q1,q3 | h() q3 | cx() q1,q2 | h() q3 | "
    "cu1(-pi/8) q2,q3 | h() q3 | cx() q0,q2 | h() q3 | cu1(pi/8) q2,q3 | h() q3 | cx() q1,q2 | h() "
    "q3 | cu1(-pi/8) q2,q3 | h() q3 | cx() q0,q2 | h() q3 | cu1(pi/8) q2,q3 | h() q3",
    "c4x() q0,q1,q2,q3,q4 -> h() q4 | cu1(pi/2) q3,q4 | h() q4 | c3x() q0,q1,q2,q3 | h() q4 | "
    "cu1(-pi/2) q3,q4 | h() q4 | c3x() q0,q1,q2,q3 | c3sqrtx() q0,q1,q2,q4",
});

}  // namespace vexa

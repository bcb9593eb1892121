// Recognisers of the lines the line-based loaders read: a one-qubit or two-qubit gate line of a
// gate file and a coupler assignment of a chip configuration file. Each accepts exactly what its
// ECMAScript pattern (quoted at the function) accepts, but scans in one linear pass: the
// library's backtracking regex engine recurses once per character and overflows the stack on
// lines of some hundred thousand characters.
#pragma once

#include <optional>
#include <string_view>

namespace vexa::detail {

/// The parts of a recognised gate line; the views point into the line that was matched.
struct GateLineMatch {
    std::string_view name;
    /// The text between the parentheses of a one-qubit line, absent when it has none.
    std::optional<std::string_view> parameters;
    std::string_view first_qubit;
    /// Empty for a one-qubit line.
    std::string_view second_qubit;
};

/// Matches `^([a-z0-9]+)\s+q\[([0-9]+)\],\s*q\[([0-9]+)\];` at the start of `line`; whatever
/// follows the ';' is ignored. Returns the name and both qubit texts, or nothing.
std::optional<GateLineMatch> match_two_qubit_line(std::string_view line);

/// Matches `^([a-z0-9]+)\s*(?:\(([^)]*)\))?\s+q\[([0-9]+)\];` at the start of `line`; whatever
/// follows the ';' is ignored. Returns the name, the parenthesised text and the qubit text, or
/// nothing.
std::optional<GateLineMatch> match_one_qubit_line(std::string_view line);

/// The two qubit numbers of a coupler assignment, as digit texts into the searched line.
struct CouplerMatch {
    std::string_view first_qubit;
    std::string_view second_qubit;
};

/// Finds the first occurrence in `line` of
/// `coupler_map\.[A-Za-z0-9_]+\s*=\s*\[\s*['"]Q([0-9]+)['"]\s*,\s*['"]Q([0-9]+)['"]\s*\]`,
/// anywhere in the line. Returns its two qubit texts, or nothing.
std::optional<CouplerMatch> find_coupler(std::string_view line);

}  // namespace vexa::detail

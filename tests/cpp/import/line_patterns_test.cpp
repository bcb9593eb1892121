// The hand-written line recognisers against the regular expressions they stand for, on seeded
// random lines built from the patterns' own pieces (short enough for the regex engine).
#include "import/line_patterns.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>

namespace vexa::detail {
namespace {

// Group `index` of `match` as the recognisers report it: absent when it did not take part.
std::optional<std::string> group(const std::smatch& match, std::size_t index) {
    if (!match[index].matched) return std::nullopt;
    return match[index].str();
}

std::optional<std::string> text(std::optional<std::string_view> view) {
    if (!view) return std::nullopt;
    return std::string(*view);
}

std::string random_line(std::mt19937& rng) {
    static constexpr std::array<std::string_view, 34> kPieces = {
        "h",  "cx", "rz", "u3",  "a1", "X",  "(", ")",  "pi/2", ",", " ",  "  ",
        "\t", "q[", "0",  "12",  "]",  ";",  "q", "[",  "Q",    "'", "\"", "coupler_map.",
        "C0", "_",  "=",  "x_1", ".",  "//", "-", "\v", "r[",   "];"};
    std::uniform_int_distribution<std::size_t> length(1, 16);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    std::string line;
    for (std::size_t n = length(rng); n > 0; --n) line += kPieces[piece(rng)];
    return line;
}

// Lines that match, so the comparison also covers the groups of successful matches.
std::string matching_line(std::mt19937& rng) {
    static constexpr std::array<std::string_view, 8> kLines = {
        "h q[0];",
        "cx q[0], q[1];",
        "rz(pi/2) q[12];",
        "u3 ( 1,2 ,3 )\tq[3]; trailing",
        "coupler_map.C0 = ['Q0', 'Q1']",
        "x coupler_map.x_1=[\"Q12\",'Q3'] coupler_map.C0=['Q4','Q5']",
        "a1\vq[7],\tq[8];",
        "rz() q[0];"};
    std::uniform_int_distribution<std::size_t> pick(0, kLines.size() - 1);
    std::string line(kLines[pick(rng)]);
    // One random edit, so that near misses are tried as well.
    std::uniform_int_distribution<std::size_t> where(0, line.size());
    const std::string piece = random_line(rng).substr(0, 2);
    switch (rng() % 3) {
        case 0:
            line.insert(where(rng), piece);
            break;
        case 1:
            line.erase(std::min(where(rng), line.size() - 1), 1);
            break;
        default:
            break;
    }
    return line;
}

TEST(LinePatterns, AgreeWithTheRegularExpressionsOnRandomLines) {
    const std::regex two_qubit(R"(^([a-z0-9]+)\s+q\[([0-9]+)\],\s*q\[([0-9]+)\];)");
    const std::regex one_qubit(R"(^([a-z0-9]+)\s*(?:\(([^)]*)\))?\s+q\[([0-9]+)\];)");
    const std::regex coupler(
        R"(coupler_map\.[A-Za-z0-9_]+\s*=\s*\[\s*['"]Q([0-9]+)['"]\s*,\s*['"]Q([0-9]+)['"]\s*\])");
    std::mt19937 rng(20240611);
    int matched = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string line = (i % 2 == 0) ? random_line(rng) : matching_line(rng);
        SCOPED_TRACE("line: \"" + line + "\"");
        std::smatch m;

        const auto two = match_two_qubit_line(line);
        ASSERT_EQ(two.has_value(), std::regex_search(line, m, two_qubit));
        if (two) {
            ++matched;
            EXPECT_EQ(std::string(two->name), m[1].str());
            EXPECT_EQ(std::string(two->first_qubit), m[2].str());
            EXPECT_EQ(std::string(two->second_qubit), m[3].str());
        }

        const auto one = match_one_qubit_line(line);
        ASSERT_EQ(one.has_value(), std::regex_search(line, m, one_qubit));
        if (one) {
            ++matched;
            EXPECT_EQ(std::string(one->name), m[1].str());
            EXPECT_EQ(text(one->parameters), group(m, 2));
            EXPECT_EQ(std::string(one->first_qubit), m[3].str());
        }

        const auto pair = find_coupler(line);
        ASSERT_EQ(pair.has_value(), std::regex_search(line, m, coupler));
        if (pair) {
            ++matched;
            EXPECT_EQ(std::string(pair->first_qubit), m[1].str());
            EXPECT_EQ(std::string(pair->second_qubit), m[2].str());
        }
    }
    EXPECT_GT(matched, 5000);  // the comparison saw plenty of successful matches
}

}  // namespace
}  // namespace vexa::detail

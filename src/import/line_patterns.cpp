#include "import/line_patterns.hpp"

#include <cstddef>

namespace vexa::detail {

namespace {

// The characters ECMAScript's \s matches in the classic locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || is_digit(c); }
bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
}
bool is_quote(char c) { return c == '\'' || c == '"'; }

// A cursor over one line. Every piece of the three patterns is followed by a piece whose first
// character it cannot consume, so a greedy scan without backtracking accepts the same lines.
class Cursor {
  public:
    Cursor(std::string_view text, std::size_t position) : text_(text), position_(position) {}

    bool at(char c) const { return position_ < text_.size() && text_[position_] == c; }

    bool literal(std::string_view word) {
        if (text_.substr(position_, word.size()) != word) return false;
        position_ += word.size();
        return true;
    }

    template <class Predicate>
    bool one(Predicate predicate) {
        if (position_ >= text_.size() || !predicate(text_[position_])) return false;
        ++position_;
        return true;
    }

    // The run of characters satisfying `predicate` from here, consumed; empty when none.
    template <class Predicate>
    std::string_view run(Predicate predicate) {
        const std::size_t begin = position_;
        while (position_ < text_.size() && predicate(text_[position_])) ++position_;
        return text_.substr(begin, position_ - begin);
    }

    std::string_view spaces() { return run(is_space); }

    // "q[" digits "]", returning the digits, or an empty view when it does not match.
    std::string_view qubit() {
        if (!literal("q[")) return {};
        const std::string_view digits = run(is_digit);
        if (digits.empty() || !literal("]")) return {};
        return digits;
    }

  private:
    std::string_view text_;
    std::size_t position_;
};

}  // namespace

std::optional<GateLineMatch> match_two_qubit_line(std::string_view line) {
    Cursor cursor(line, 0);
    GateLineMatch match;
    match.name = cursor.run(is_lower_alnum);
    if (match.name.empty() || cursor.spaces().empty()) return std::nullopt;
    match.first_qubit = cursor.qubit();
    if (match.first_qubit.empty() || !cursor.literal(",")) return std::nullopt;
    cursor.spaces();
    match.second_qubit = cursor.qubit();
    if (match.second_qubit.empty() || !cursor.literal(";")) return std::nullopt;
    return match;
}

std::optional<GateLineMatch> match_one_qubit_line(std::string_view line) {
    Cursor cursor(line, 0);
    GateLineMatch match;
    match.name = cursor.run(is_lower_alnum);
    if (match.name.empty()) return std::nullopt;
    std::string_view gap = cursor.spaces();
    // With a '(' next only the parenthesised form can match, since "q[" must follow blanks.
    if (cursor.at('(')) {
        cursor.literal("(");
        match.parameters = cursor.run([](char c) { return c != ')'; });
        if (!cursor.literal(")")) return std::nullopt;
        gap = cursor.spaces();
    }
    if (gap.empty()) return std::nullopt;
    match.first_qubit = cursor.qubit();
    if (match.first_qubit.empty() || !cursor.literal(";")) return std::nullopt;
    return match;
}

std::optional<CouplerMatch> find_coupler(std::string_view line) {
    constexpr std::string_view kPrefix = "coupler_map.";
    for (std::size_t start = line.find(kPrefix); start != std::string_view::npos;
         start = line.find(kPrefix, start + 1)) {
        Cursor cursor(line, start + kPrefix.size());
        if (cursor.run(is_word).empty()) continue;
        cursor.spaces();
        if (!cursor.literal("=")) continue;
        cursor.spaces();
        if (!cursor.literal("[")) continue;
        cursor.spaces();
        CouplerMatch match;
        if (!cursor.one(is_quote) || !cursor.literal("Q")) continue;
        match.first_qubit = cursor.run(is_digit);
        if (match.first_qubit.empty() || !cursor.one(is_quote)) continue;
        cursor.spaces();
        if (!cursor.literal(",")) continue;
        cursor.spaces();
        if (!cursor.one(is_quote) || !cursor.literal("Q")) continue;
        match.second_qubit = cursor.run(is_digit);
        if (match.second_qubit.empty() || !cursor.one(is_quote)) continue;
        cursor.spaces();
        if (!cursor.literal("]")) continue;
        return match;
    }
    return std::nullopt;
}

}  // namespace vexa::detail

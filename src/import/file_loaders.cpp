/*
 * Reads two kinds of line-oriented text: gate files and chip configuration files. In a gate file,
 * each trimmed line that is not blank, a declaration or a comment is matched as a one- or
 * two-qubit gate line. In a configuration file, each line is searched for a coupler pair. Both
 * public gate loaders share read_gate_file and differ only in what they build from each GateLine.
 * Parameter text is split on commas and each piece is evaluated by ParamExpression, whose faults
 * become 0.0. Files are opened through open_text_file, so paths that cannot be opened and
 * directories raise filesystem_error before any content is read.
 */
#include "import/file_loaders.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "core/gate_factory.hpp"
#include "core/operation_checks.hpp"
#include "import/line_patterns.hpp"

namespace vexa {

namespace {

// Deeper nesting is treated as unreadable rather than risking the stack on hostile text.
constexpr int kMaxParenthesisDepth = 200;

// Recursive-descent evaluation of one parameter expression; any fault yields no value.
class ParamExpression {
  public:
    // Only a view is kept, so the text must outlive evaluate(); the string parse_qasm_param passes
    // lives for the whole call.
    explicit ParamExpression(std::string_view text) : text_(text) {}

    // The whole text must be consumed: "pi 2" reads pi and stops before "2", so position_ has not
    // reached the end, the result is empty, and parse_qasm_param gives 0.0.
    std::optional<double> evaluate() {
        const std::optional<double> value = sum(0);
        skip_spaces();
        if (!value || position_ != text_.size()) return std::nullopt;
        return value;
    }

  private:
    // Binary plus and minus fold from the left, so "1-2-3" is (1-2)-3 = -4; once an operand fails,
    // the loop stops and the failure propagates.
    std::optional<double> sum(int depth) {
        std::optional<double> value = product(depth);
        while (value) {
            skip_spaces();
            if (accept('+')) {
                const std::optional<double> rhs = product(depth);
                value = rhs ? std::optional(*value + *rhs) : std::nullopt;
            } else if (accept('-')) {
                const std::optional<double> rhs = product(depth);
                value = rhs ? std::optional(*value - *rhs) : std::nullopt;
            } else {
                break;
            }
        }
        return value;
    }

    // Multiplication and division bind tighter than sum's operators and also fold left: "8/2/2" is
    // 2 and "1+2*3" is 7. Division by zero is plain double division and yields an infinity.
    std::optional<double> product(int depth) {
        std::optional<double> value = signed_factor(depth);
        while (value) {
            skip_spaces();
            if (accept('*')) {
                const std::optional<double> rhs = signed_factor(depth);
                value = rhs ? std::optional(*value * *rhs) : std::nullopt;
            } else if (accept('/')) {
                const std::optional<double> rhs = signed_factor(depth);
                value = rhs ? std::optional(*value / *rhs) : std::nullopt;
            } else {
                break;
            }
        }
        return value;
    }

    // Signs are counted in a loop, so a long run of them cannot exhaust the stack.
    std::optional<double> signed_factor(int depth) {
        // Each '-' flips the sign and each '+' is dropped, so "--1" is 1 and "+-+1" is -1. The
        // sign binds to one factor only, so "-2*3" is (-2)*3.
        bool negative = false;
        for (;;) {
            skip_spaces();
            if (accept('-')) {
                negative = !negative;
            } else if (!accept('+')) {
                break;
            }
        }
        const std::optional<double> value = factor(depth);
        if (!value) return std::nullopt;
        return negative ? -*value : *value;
    }

    std::optional<double> factor(int depth) {
        skip_spaces();
        if (accept('(')) {
            // Each '(' adds one level; at the limit the parse fails instead of recursing further,
            // so the whole parameter becomes 0.0.
            if (depth >= kMaxParenthesisDepth) return std::nullopt;
            const std::optional<double> value = sum(depth + 1);
            skip_spaces();
            if (!value || !accept(')')) return std::nullopt;
            return value;
        }
        // Matched as a prefix: "pix" reads pi and leaves "x", which then fails evaluate() as
        // trailing text.
        if (text_.substr(position_).starts_with("pi")) {
            position_ += 2;
            return std::numbers::pi;
        }
        return number();
    }

    // Decimal digits with an optional fraction and exponent; no sign, no "inf" or "nan".
    std::optional<double> number() {
        // Needs at least one digit on either side of an optional point, so "5", "5." and ".5" pass
        // and "." fails.
        const std::size_t begin = position_;
        const std::size_t integer_digits = skip_digits();
        std::size_t fraction_digits = 0;
        if (accept('.')) fraction_digits = skip_digits();
        if (integer_digits + fraction_digits == 0) return std::nullopt;
        // An exponent is taken only when a digit follows its optional sign. In "2e" or "2e+",
        // position_ stays after "2", and the leftover letter makes evaluate() fail.
        if (position_ < text_.size() && (text_[position_] == 'e' || text_[position_] == 'E')) {
            std::size_t exponent = position_ + 1;
            if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-')) {
                ++exponent;
            }
            if (exponent < text_.size() && is_digit(text_[exponent])) {
                position_ = exponent;
                skip_digits();
            }
        }
        double value = 0.0;
        const char* first = text_.data() + begin;
        const char* last = text_.data() + position_;
        // from_chars parses exactly the scanned span; an out-of-range value such as "1e400"
        // reports an error and yields no value.
        const auto [end, error] = std::from_chars(first, last, value);
        if (error != std::errc{} || end != last) return std::nullopt;
        return value;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::size_t skip_digits() {
        const std::size_t begin = position_;
        while (position_ < text_.size() && is_digit(text_[position_])) ++position_;
        return position_ - begin;
    }

    // The same six blanks that isspace accepts in the C locale.
    void skip_spaces() {
        while (position_ < text_.size() &&
               std::string_view(" \t\n\v\f\r").find(text_[position_]) != std::string_view::npos) {
            ++position_;
        }
    }

    bool accept(char c) {
        if (position_ >= text_.size() || text_[position_] != c) return false;
        ++position_;
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

// Returns an empty view for an all-blank line; otherwise a last non-blank exists, so the length
// cannot underflow.
std::string_view trim(std::string_view line) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

// Plain prefix tests with no word boundary, so any line starting with these letters is skipped,
// "qregs" included.
bool is_declaration_or_comment(std::string_view line) {
    constexpr std::array<std::string_view, 5> kSkippedPrefixes = {
        "OPENQASM", "include", "qreg", "creg", "//"};
    for (const std::string_view prefix : kSkippedPrefixes) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

// Splits on every comma, with no regard for parentheses, and evaluates each piece on its own:
// "pi,,1" gives {pi, 0.0, 1}, and a trailing comma adds a final 0.0.
std::vector<double> parse_parameters(std::string_view text) {
    std::vector<double> parameters;
    for (;;) {
        const std::size_t comma = text.find(',');
        parameters.push_back(parse_qasm_param(std::string(text.substr(0, comma))));
        if (comma == std::string_view::npos) return parameters;
        text.remove_prefix(comma + 1);
    }
}

// Where a line sits, for messages.
struct LineRef {
    // A reference to the caller's file name, valid only while read_gate_file runs.
    const std::string& file;
    std::size_t number;
};

std::string where(const LineRef& at) {
    return at.file + ", line " + std::to_string(at.number) + ": ";
}

// Parses the digits captured by the line pattern. "2147483648" overflows int and throws, as does
// any text from_chars does not fully consume.
int qubit_index(std::string_view digits, const LineRef& at) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        throw std::out_of_range(where(at) +
                                "qubit index out of the int range: " + std::string(digits));
    }
    return value;
}

// One recognised gate line: name, qubits, parameters and the operation type its arity gives.
struct GateLine {
    std::string_view name;
    std::vector<int> qubits;
    std::vector<double> parameters;
    OperationType type;
};

// The two-qubit form is tried first. Parameters come only from the one-qubit form, and empty
// parentheses give no parameters rather than one 0.0.
std::optional<GateLine> read_gate_line(std::string_view line, const LineRef& at) {
    if (const auto two = detail::match_two_qubit_line(line)) {
        return GateLine{two->name,
                        {qubit_index(two->first_qubit, at), qubit_index(two->second_qubit, at)},
                        {},
                        DOUBLE_QUBIT_OPERATION};
    }
    if (const auto one = detail::match_one_qubit_line(line)) {
        GateLine gate{one->name, {qubit_index(one->first_qubit, at)}, {}, SINGLE_QUBIT_OPERATION};
        if (one->parameters && !one->parameters->empty()) {
            gate.parameters = parse_parameters(*one->parameters);
        }
        return gate;
    }
    return std::nullopt;
}

// The gate a line calls when it begins with one of the gate names followed by a blank or a
// parenthesis; such a line must read as that gate on its own number of qubits, or the file
// would lose it (or gain a gate on the wrong qubits) without a word.
std::optional<std::pair<std::string_view, int>> called_gate(std::string_view line) {
    // Scans lower-case letters and digits from the start of the line. The name must be followed by
    // '(', a blank or a tab, so a line that is only a name, or that starts with another character,
    // calls nothing. A name for which gate_qubit_count gives no positive count is ignored.
    std::size_t end = 0;
    while (end < line.size() &&
           ((line[end] >= 'a' && line[end] <= 'z') || (line[end] >= '0' && line[end] <= '9'))) {
        ++end;
    }
    if (end == 0 || end == line.size()) return std::nullopt;
    if (line[end] != '(' && line[end] != ' ' && line[end] != '\t') return std::nullopt;
    const std::string_view name = line.substr(0, end);
    const int qubits = gate_qubit_count(name);
    if (qubits < 1) return std::nullopt;
    return std::pair{name, qubits};
}

// A file that cannot be read is an error of its own kind, so callers can tell it from bad
// content; the error code says why (missing, a directory, no permission).
[[noreturn]] void cannot_open(const std::string& filename, const char* what, std::error_code code) {
    throw std::filesystem::filesystem_error(what, filename, code);
}

// The embedded-NUL check comes before any file-system call.
std::ifstream open_text_file(const std::string& filename, const char* what) {
    if (filename.find('\0') != std::string::npos) {
        throw std::invalid_argument("embedded null byte");
    }
    // A failing directory query counts as not a directory and leaves the decision to the open
    // attempt.
    std::error_code ignored;
    // A directory opens as a stream that reads nothing, which would pass for an empty file.
    if (std::filesystem::is_directory(filename, ignored)) {
        cannot_open(filename, what, std::make_error_code(std::errc::is_a_directory));
    }
    // errno is cleared so a stale value is not reported; when the failed open leaves it at 0,
    // ENOENT is reported instead.
    errno = 0;
    std::ifstream file(filename);
    if (!file.is_open()) {
        const int reason = errno != 0 ? errno : ENOENT;
        cannot_open(filename, what, std::error_code(reason, std::generic_category()));
    }
    return file;
}

// Reads the gate lines of `filename` in order and hands each to `emit`.
template <class Emit>
void read_gate_file(const std::string& filename, Emit emit) {
    // number counts every physical line, skipped ones included, so messages carry the file's own
    // line numbers.
    std::ifstream file = open_text_file(filename, "无法打开 QASM 文件");
    std::string raw;
    std::size_t number = 0;
    while (std::getline(file, raw)) {
        ++number;
        const std::string_view line = trim(raw);
        if (line.empty() || is_declaration_or_comment(line)) continue;
        const LineRef at{filename, number};
        std::optional<GateLine> gate = read_gate_line(line, at);
        // Consulted even when a pattern matched. A line such as "cx q[0];" is read by the
        // one-qubit pattern but names a gate of another count, so it throws. A line naming a known
        // gate that matches no pattern throws as well.
        if (const auto called = called_gate(line)) {
            if (!gate || static_cast<int>(gate->qubits.size()) != called->second) {
                throw std::invalid_argument(where(at) + "gate " + std::string(called->first) +
                                            " on " + std::to_string(called->second) +
                                            (called->second == 1 ? " qubit" : " qubits") +
                                            " does not read as a gate line: " + std::string(line));
            }
        }
        // Lines that neither match a pattern nor name a known gate are dropped without a message.
        if (gate) emit(std::move(*gate));
    }
}

}  // namespace

// Any fault becomes 0.0, which cannot be told apart from a written zero.
double parse_qasm_param(const std::string& text) {
    return ParamExpression(text).evaluate().value_or(0.0);
}

// Keeps each gate as a GateOperation whose type is fixed by the pattern that matched, one or two
// qubits.
std::vector<GateOperation> load_qasm_to_gate_list(const std::string& filename) {
    std::vector<GateOperation> gates;
    read_gate_file(filename, [&gates](GateLine gate) {
        gates.emplace_back(
            gate.name, std::move(gate.qubits), std::move(gate.parameters), gate.type);
    });
    return gates;
}

// Builds each gate through create_gate instead, so an exception from a constructor leaves the
// reading loop and the partial list is discarded.
OperationList load_qasm_to_ir(const std::string& filename) {
    OperationList operations;
    read_gate_file(filename, [&operations](GateLine gate) {
        operations.push_back(
            create_gate(gate.name, std::move(gate.qubits), std::move(gate.parameters), true));
    });
    return operations;
}

// Lines are not trimmed here, so only a '#' in the first column marks a comment. Each line
// contributes at most the one pair find_coupler returns.
std::vector<std::pair<int, int>> load_config_file(const std::string& filename) {
    std::ifstream file = open_text_file(filename, "无法打开文件");
    std::vector<std::pair<int, int>> couplings;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.front() == '#') continue;
        const auto coupler = detail::find_coupler(line);
        if (!coupler) continue;
        int first = 0;
        int second = 0;
        const auto& [a, b] = *coupler;
        // A qubit number beyond int costs only its own line.
        if (std::from_chars(a.data(), a.data() + a.size(), first).ec != std::errc{} ||
            std::from_chars(b.data(), b.data() + b.size(), second).ec != std::errc{}) {
            continue;
        }
        couplings.emplace_back(first, second);
    }
    return couplings;
}

}  // namespace vexa

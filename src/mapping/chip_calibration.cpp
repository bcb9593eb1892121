#include "mapping/chip_calibration.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace vexa {

namespace {

// Larger ids would ask for a fidelity table of more than 2^20 entries: far beyond any chip, and
// the table of the largest int would not even have a size that fits in int.
constexpr int kMaxCalibrationQubitId = (1 << 20) - 1;

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading blanks, a sign and the leading decimal digits, as the standard string-to-int
// conversion reads them; nothing when there are no digits or the value leaves int.
std::optional<int> parse_int_prefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size() || !is_digit(text[i])) return std::nullopt;
    long long value = 0;
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// Leading blanks, a sign and the longest number that follows, as the standard string-to-double
// conversion reads them (locale independent); nothing when no number can be read or the value
// leaves the range of double.
std::optional<double> parse_double_prefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    double value = 0.0;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        auto [ptr, ec] = std::from_chars(first + 2, last, value, std::chars_format::hex);
        if (ec == std::errc::result_out_of_range) return std::nullopt;
        if (ec != std::errc()) value = 0.0;  // only the leading "0" is a number
        return negative ? -value : value;
    }
    // A second sign is not a number.
    if (first != last && (*first == '+' || *first == '-')) return std::nullopt;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc()) return std::nullopt;
    return negative ? -value : value;
}

size_t digit_run_end(const std::string& text, size_t i) {
    while (i < text.size() && is_digit(text[i])) ++i;
    return i;
}

size_t space_run_end(const std::string& text, size_t i) {
    while (i < text.size() && is_c_space(text[i])) ++i;
    return i;
}

}  // namespace

ChipCalibration::ChipCalibration(std::vector<std::pair<int, int>> coupling_list_in,
                                 std::vector<double> edge_fidelities_in,
                                 std::vector<double> single_qubit_fidelities_in)
    : coupling_list(std::move(coupling_list_in)),
      edge_fidelities(std::move(edge_fidelities_in)),
      single_qubit_fidelities(std::move(single_qubit_fidelities_in)) {
    if (coupling_list.size() != edge_fidelities.size()) {
        throw std::invalid_argument(
            "ChipCalibration: coupling_list size (" + std::to_string(coupling_list.size()) +
            ") != edge_fidelities size (" + std::to_string(edge_fidelities.size()) + ")");
    }
}

namespace detail {

// A linear scan with the meaning of the search pattern (\d+)_(\d+)\s*:\s*([0-9.]+): the
// classes of consecutive pieces are disjoint, so greedy runs never need to give characters
// back, and a failed attempt fails alike from every start inside the same first digit run.
std::vector<EdgeItem> scan_edge_items(const std::string& text) {
    return scan_edge_items(text, nullptr);
}

std::vector<EdgeItem> scan_edge_items(const std::string& text, std::string* first_unreadable) {
    std::vector<EdgeItem> items;
    size_t pos = 0;
    while (pos < text.size()) {
        if (!is_digit(text[pos])) {
            ++pos;
            continue;
        }
        const size_t a_begin = pos;
        const size_t a_end = digit_run_end(text, a_begin);
        pos = a_end;  // where the next attempt starts when this one fails
        if (a_end == text.size() || text[a_end] != '_') continue;
        const size_t b_begin = a_end + 1;
        const size_t b_end = digit_run_end(text, b_begin);
        if (b_end == b_begin) continue;
        size_t i = space_run_end(text, b_end);
        if (i == text.size() || text[i] != ':') continue;
        const size_t f_begin = space_run_end(text, i + 1);
        size_t f_end = f_begin;
        while (f_end < text.size() && (is_digit(text[f_end]) || text[f_end] == '.')) ++f_end;
        if (f_end == f_begin) continue;
        pos = f_end;
        const std::string_view view(text);
        auto a = parse_int_prefix(view.substr(a_begin, a_end - a_begin));
        auto b = parse_int_prefix(view.substr(b_begin, b_end - b_begin));
        auto f = parse_double_prefix(view.substr(f_begin, f_end - f_begin));
        if (a && b && f) {
            items.push_back({*a, *b, *f});
        } else if (first_unreadable != nullptr && first_unreadable->empty()) {
            *first_unreadable = text.substr(a_begin, f_end - a_begin);
        }
    }
    return items;
}

std::vector<std::vector<std::string>> split_csv_rows(const std::string& content) {
    return split_csv_rows_with_lines(content).rows;
}

CsvRows split_csv_rows_with_lines(const std::string& content) {
    CsvRows result;
    auto& rows = result.rows;
    std::vector<std::string> row;
    std::string field;
    bool in_quotes = false;
    std::size_t line = 1;
    std::size_t row_line = 1;
    std::size_t quote_line = 0;
    const size_t n = content.size();
    // A line ends at LF, at CR and at CR LF, inside quotes as well.
    const auto ends_line = [&content, n](size_t i) {
        return content[i] == '\n' || (content[i] == '\r' && (i + 1 == n || content[i + 1] != '\n'));
    };
    for (size_t i = 0; i < n; ++i) {
        const char c = content[i];
        if (in_quotes) {
            if (c != '"') {
                field += c;
                if (ends_line(i)) ++line;
                continue;
            }
            if (i + 1 < n && content[i + 1] == '"') {
                field += '"';
                ++i;
                continue;
            }
            in_quotes = false;  // the next byte is read outside quotes
            continue;
        }
        if (c == '"') {
            in_quotes = true;
            quote_line = line;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            result.lines.push_back(row_line);
            row.clear();
            if (c == '\r' && i + 1 < n && content[i + 1] == '\n') ++i;
            row_line = ++line;
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
        result.lines.push_back(row_line);
    }
    if (in_quotes) result.unterminated_quote_line = quote_line;
    return result;
}

}  // namespace detail

namespace {

// A fault in the file's content, named by file, line and value.
[[noreturn]] void content_fault(const std::string& path,
                                std::size_t line,
                                const std::string& what) {
    throw std::invalid_argument(path + ", line " + std::to_string(line) + ": " + what);
}

// Digits after optional blanks and a sign: the id column means a number, even when it does not
// fit an int.
bool has_leading_digits(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    return i < text.size() && is_digit(text[i]);
}

std::string format_fidelity(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

bool is_fidelity(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

}  // namespace

ChipCalibration load_chip_calibration(const std::string& csv_path) {
    if (csv_path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
    std::error_code ignored;
    // A directory opens as a stream that reads nothing, which would pass for an empty file.
    if (std::filesystem::is_directory(csv_path, ignored)) {
        throw std::runtime_error("无法打开标定文件: " + csv_path);
    }
    std::ifstream in(csv_path, std::ios::binary);
    if (!in) throw std::runtime_error("无法打开标定文件: " + csv_path);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (const size_t nul = content.find('\0'); nul != std::string::npos) {
        const auto line = 1 + std::count(content.begin(), content.begin() + nul, '\n');
        content_fault(csv_path,
                      static_cast<std::size_t>(line),
                      "NUL byte: binary content is not a calibration table");
    }
    const auto csv = detail::split_csv_rows_with_lines(content);
    if (csv.unterminated_quote_line != 0) {
        content_fault(csv_path, csv.unterminated_quote_line, "quote opened here is never closed");
    }
    const auto& rows = csv.rows;

    std::vector<std::pair<int, int>> coupling_list;
    std::vector<double> edge_fidelities;
    if (rows.size() < 2) return ChipCalibration({}, {}, {});

    int largest_id = -1;
    std::map<int, double> qubit_fidelity;
    std::map<int, std::size_t> row_of;
    // Where each endpoint was first named, to report an edge to a qubit without a row.
    std::map<int, std::size_t> endpoint_line;
    auto note_id = [&](long long id, std::size_t line) {
        if (id > kMaxCalibrationQubitId) {
            content_fault(csv_path,
                          line,
                          "qubit id too large: " + std::to_string(id) + " (largest " +
                              std::to_string(kMaxCalibrationQubitId) + ")");
        }
        largest_id = std::max(largest_id, static_cast<int>(id));
    };
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const std::size_t line = csv.lines[r];
        if (row.size() < 6) continue;
        const auto id = parse_int_prefix(row[0]);
        if (!id) {
            if (has_leading_digits(row[0])) {
                content_fault(csv_path, line, "qubit id out of the int range: " + row[0]);
            }
            continue;
        }
        if (*id < 0) continue;
        note_id(*id, line);
        if (const auto [it, fresh] = row_of.emplace(*id, line); !fresh) {
            content_fault(csv_path,
                          line,
                          "second row for qubit " + std::to_string(*id) + " (first on line " +
                              std::to_string(it->second) + ")");
        }
        const double fidelity = parse_double_prefix(row[4]).value_or(0.0);
        if (!is_fidelity(fidelity)) {
            content_fault(csv_path,
                          line,
                          "single-qubit fidelity not in [0, 1]: " + format_fidelity(fidelity));
        }
        qubit_fidelity[*id] = fidelity;
        std::string unreadable;
        for (const auto& item : detail::scan_edge_items(row[5], &unreadable)) {
            note_id(item.a, line);
            note_id(item.b, line);
            if (!is_fidelity(item.fidelity)) {
                content_fault(csv_path,
                              line,
                              "fidelity of edge " + std::to_string(item.a) + "_" +
                                  std::to_string(item.b) +
                                  " not in [0, 1]: " + format_fidelity(item.fidelity));
            }
            endpoint_line.emplace(item.a, line);
            endpoint_line.emplace(item.b, line);
            coupling_list.emplace_back(item.a, item.b);
            edge_fidelities.push_back(item.fidelity);
        }
        if (!unreadable.empty()) {
            content_fault(
                csv_path, line, "edge with a qubit id out of the int range: " + unreadable);
        }
    }
    for (const auto& [qubit, line] : endpoint_line) {
        if (row_of.count(qubit) == 0) {
            content_fault(
                csv_path, line, "edge to qubit " + std::to_string(qubit) + ", which has no row");
        }
    }
    std::vector<double> single_qubit_fidelities;
    if (largest_id >= 0) {
        single_qubit_fidelities.assign(static_cast<size_t>(largest_id) + 1, 0.0);
        for (const auto& [id, fidelity] : qubit_fidelity) {
            single_qubit_fidelities[static_cast<size_t>(id)] = fidelity;
        }
    }
    return ChipCalibration(
        std::move(coupling_list), std::move(edge_fidelities), std::move(single_qubit_fidelities));
}

}  // namespace vexa

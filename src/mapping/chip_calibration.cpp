#include "mapping/chip_calibration.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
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
        if (a && b && f) items.push_back({*a, *b, *f});
    }
    return items;
}

std::vector<std::vector<std::string>> split_csv_rows(const std::string& content) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool in_quotes = false;
    const size_t n = content.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = content[i];
        if (in_quotes) {
            if (c != '"') {
                field += c;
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
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n' || c == '\r') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            if (c == '\r' && i + 1 < n && content[i + 1] == '\n') ++i;
        } else {
            field += c;
        }
    }
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace detail

ChipCalibration load_chip_calibration(const std::string& csv_path) {
    std::ifstream in(csv_path, std::ios::binary);
    if (!in) throw std::runtime_error("无法打开标定文件: " + csv_path);
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    const auto rows = detail::split_csv_rows(content);

    std::vector<std::pair<int, int>> coupling_list;
    std::vector<double> edge_fidelities;
    if (rows.size() < 2) return ChipCalibration({}, {}, {});

    int largest_id = -1;
    std::map<int, double> qubit_fidelity;
    auto note_id = [&largest_id](int id) {
        if (id > kMaxCalibrationQubitId) {
            throw std::runtime_error("Qubit id too large in calibration file: " +
                                     std::to_string(id));
        }
        largest_id = std::max(largest_id, id);
    };
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.size() < 6) continue;
        const auto id = parse_int_prefix(row[0]);
        if (!id || *id < 0) continue;
        note_id(*id);
        qubit_fidelity[*id] = parse_double_prefix(row[4]).value_or(0.0);
        for (const auto& item : detail::scan_edge_items(row[5])) {
            note_id(item.a);
            note_id(item.b);
            coupling_list.emplace_back(item.a, item.b);
            edge_fidelities.push_back(item.fidelity);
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

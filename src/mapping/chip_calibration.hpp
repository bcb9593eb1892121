// The calibration record of a superconducting chip and its loader for comma-separated
// calibration files.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vexa {

/// Coupling edges of a chip with a fidelity per edge and per physical qubit. Edges are kept as
/// given: orientation, repeats and self-pairs included. A single-qubit fidelity of 0.0 means
/// "no value".
struct ChipCalibration {
    std::vector<std::pair<int, int>> coupling_list;
    std::vector<double> edge_fidelities;
    std::vector<double> single_qubit_fidelities;

    /// Moves the lists in. Throws std::invalid_argument "ChipCalibration: coupling_list size
    /// (<n>) != edge_fidelities size (<m>)" when the first two lists differ in length.
    ChipCalibration(std::vector<std::pair<int, int>> coupling_list,
                    std::vector<double> edge_fidelities,
                    std::vector<double> single_qubit_fidelities);
};

/// Reads a calibration file: a header row, then per qubit its id (column 0), its fidelity
/// (column 4) and its edges as items "a_b:f" anywhere in column 5. Rows of fewer than six
/// columns and rows whose id is negative or not a number are skipped; an unreadable fidelity
/// becomes 0.0. An empty file, or one holding only the header, gives an empty calibration.
/// Throws std::invalid_argument "embedded null byte" for a path holding a NUL byte and
/// std::runtime_error "无法打开标定文件: <path>" when the file cannot be opened or is a
/// directory. Faults in the content throw std::invalid_argument "<path>, line <n>: " and what
/// is wrong with which value: a NUL byte (binary content), a quote never closed, an id beyond
/// the int range or above 2^20 - 1, a second row for one id, a fidelity that is NaN, infinite
/// or outside [0, 1], an edge item whose id leaves the int range, and an edge to a qubit that
/// has no row.
ChipCalibration load_chip_calibration(const std::string& csv_path);

namespace detail {

/// One edge item of a calibration file's edge column.
struct EdgeItem {
    int a;
    int b;
    double fidelity;
};

/// Every item "<digits>_<digits><blanks>:<blanks><digits and points>" of `text`, left to right
/// and non-overlapping; items whose numbers cannot be converted are skipped.
std::vector<EdgeItem> scan_edge_items(const std::string& text);

/// As above; the text of the first skipped item goes to `first_unreadable` unless it is null.
std::vector<EdgeItem> scan_edge_items(const std::string& text, std::string* first_unreadable);

/// Rows of a comma-separated text with the line each begins on (1-based).
struct CsvRows {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::size_t> lines;
    /// The line of the quote still open at the end of the text; 0 when every quote closed.
    std::size_t unterminated_quote_line = 0;
};

/// split_csv_rows with the line numbers of the rows and of a quote left open.
CsvRows split_csv_rows_with_lines(const std::string& content);

/// The rows of comma-separated `content`, honouring double quotes (doubled quotes escape one).
std::vector<std::vector<std::string>> split_csv_rows(const std::string& content);

}  // namespace detail

}  // namespace vexa

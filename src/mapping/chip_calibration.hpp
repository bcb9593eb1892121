// The calibration record of a superconducting chip and its loader for comma-separated
// calibration files.
#pragma once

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
/// (column 4) and its edges as items "a_b:f" anywhere in column 5. Malformed rows, ids and
/// items are skipped, unreadable fidelities become 0.0. Throws std::runtime_error
/// "无法打开标定文件: <path>" when the file cannot be opened, and "Qubit id too large in
/// calibration file: <id>" for an id or endpoint whose fidelity table could not be held.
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

/// The rows of comma-separated `content`, honouring double quotes (doubled quotes escape one).
std::vector<std::vector<std::string>> split_csv_rows(const std::string& content);

}  // namespace detail

}  // namespace vexa

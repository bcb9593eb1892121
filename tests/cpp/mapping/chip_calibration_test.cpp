/*
 * Checks load_chip_calibration, which reads a CSV table with a header line and one row per qubit
 * (id, name, t1, t2, fidelity, edges) into single_qubit_fidelities indexed by id, plus
 * coupling_list and edge_fidelities in matching order from the edges column. Rows that do not
 * parse are skipped and unreadable fidelities become 0, while out-of-range values, repeated ids,
 * edges to qubits without rows, unclosed quotes and NUL bytes throw std::invalid_argument naming
 * path and line; a file that cannot be opened throws std::runtime_error. CalibrationFileTest gives
 * each test its own temporary directory, and the edge pattern is checked directly through
 * detail::scan_edge_items.
 */
#include "mapping/chip_calibration.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/case_name.hpp"

namespace vexa {
namespace {

using Edges = std::vector<std::pair<int, int>>;

// A fresh directory per test, removed afterwards.
class CalibrationFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite, test name and process id keep tests and concurrent runs apart; remove_all first
        // clears leftovers of an earlier run, and create_directories builds the intermediate
        // directories that the slash in parameterized test names requires.
        dir_ = std::filesystem::temp_directory_path() /
               ("hp_calibration_" + std::string(info->test_suite_name()) + "_" + info->name() +
                "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode writes CR, LF and NUL bytes exactly as given; every call rewrites the same
    // calibration.csv.
    std::string write(const std::string& content) {
        const auto path = dir_ / "calibration.csv";
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path.string();
    }

    std::filesystem::path dir_;
};

constexpr const char* kHeader = "id,name,t1,t2,fidelity,edges\n";

TEST_F(CalibrationFileTest, ReadsQuotedEdgeColumnsAsWrittenOnRealLookingFile) {
    const auto path = write(std::string(kHeader) +
                            "0,Q0,51.2,40.1,0.995,\"0_1:0.98, 0_4 : 0.97\"\n"
                            "1,Q1,49.0,38.2,0.991,\"1_0:0.98,1_2:0.96\"\n"
                            "2,Q2,47.3,30.0,0.989,2_2:0.5\n"
                            "3,Q3,x,x,0.99,\"3_4:0.98, 3_2 : 0.97\"\n"
                            "4,Q4,x,x,,\n");
    const auto chip = load_chip_calibration(path);
    // Edges come out in row order and left to right within a row, with one-way and self edges kept
    // as written; blanks around the colon are accepted, and t1 and t2 values such as x are not
    // checked.
    EXPECT_EQ(chip.coupling_list, (Edges{{0, 1}, {0, 4}, {1, 0}, {1, 2}, {2, 2}, {3, 4}, {3, 2}}));
    EXPECT_EQ(chip.edge_fidelities, (std::vector<double>{0.98, 0.97, 0.98, 0.96, 0.5, 0.98, 0.97}));
    // Qubit 4's row has no fidelity: it has an entry, without a value.
    EXPECT_EQ(chip.single_qubit_fidelities, (std::vector<double>{0.995, 0.991, 0.989, 0.99, 0.0}));
}

TEST_F(CalibrationFileTest, EmptyOrHeaderOnlyFilesGiveEmptyCalibration) {
    // An empty file and a file holding only the header, with or without its line end, both give
    // three empty lists.
    for (const std::string content : {"", "id,name,t1,t2,fidelity,edges", kHeader}) {
        const auto chip = load_chip_calibration(write(content));
        EXPECT_TRUE(chip.coupling_list.empty()) << content;
        EXPECT_TRUE(chip.edge_fidelities.empty()) << content;
        EXPECT_TRUE(chip.single_qubit_fidelities.empty()) << content;
    }
}

TEST_F(CalibrationFileTest, MissingFileNamesThePathAsGiven) {
    // The message repeats the path as passed, the missing nope directory and the .. included, not
    // a normalized form.
    const std::string path = (dir_ / "nope" / "../missing.csv").string();
    try {
        load_chip_calibration(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "无法打开标定文件: " + path);
    }
}

TEST_F(CalibrationFileTest, BadRowsAreSkippedAndBadFidelitiesBecomeZero) {
    const auto path = write(std::string(kHeader) +
                            "5,Q5,x,x,0.9\n"            // five columns
                            "-1,Qm,x,x,0.9,-1_0:0.9\n"  // negative id
                            "abc,Qa,x,x,0.9,0_1:0.9\n"  // no digits
                            " 7,Q7,x,x,0.7,\n"          // blank before the id
                            "6x,Q6,x,x,n/a,6_7:0.8\n"   // trailing text, no fidelity
                            "\n"                        // empty line
                            "4,Q4,x,x,1e999,\n");       // fidelity overflows
    const auto chip = load_chip_calibration(path);
    // Skipped: the five-column row, the negative id, the id without digits and the empty line. A
    // leading blank is accepted, giving id 7 with 0.7, and 6x reads as id 6, so edge 6_7 has a row
    // at both ends; n/a and the overflowing 1e999 become 0.
    EXPECT_EQ(chip.coupling_list, (Edges{{6, 7}}));
    EXPECT_EQ(chip.edge_fidelities, (std::vector<double>{0.8}));
    EXPECT_EQ(chip.single_qubit_fidelities, (std::vector<double>{0, 0, 0, 0, 0.0, 0, 0.0, 0.7}));
}

TEST_F(CalibrationFileTest, SparseIdsLeaveZeroFidelities) {
    const auto chip = load_chip_calibration(
        write(std::string(kHeader) + "0,Q0,x,x,0.91,\n2,Q2,x,x,0.93,2_5:0.9\n5,Q5,x,x,,\n"));
    // Length 6 is the largest id 5 plus one; ids 1, 3 and 4 have no row and read 0, as does 5 with
    // its empty fidelity.
    EXPECT_EQ(chip.single_qubit_fidelities, (std::vector<double>{0.91, 0, 0.93, 0, 0, 0}));
}

TEST_F(CalibrationFileTest, QuotingLineEndsAndMultiLineFields) {
    // CRLF rows, a bare CR row end, a doubled quote, a quoted field over two lines, quotes
    // opened in the middle of a field, and no line end after the last row.
    const std::string content =
        "h0,h1,h2,h3,h4,h5\r\n"
        "0,\"Q\"\"0\",x,x,0.9,\"0_1:0.8,\n0_2:0.7\"\r\n"
        "1,Q1,x,x,0.\"9\"5,1_\"2:0.6\"\r"
        "2,Q2,x,x,0.99,";
    const auto chip = load_chip_calibration(write(content));
    // Quote characters in the middle of a field are dropped and the pieces joined, so 0."9"5 reads
    // 0.95 and 1_"2:0.6" reads 1_2:0.6; the first line is taken as the header whatever its names.
    EXPECT_EQ(chip.coupling_list, (Edges{{0, 1}, {0, 2}, {1, 2}}));
    EXPECT_EQ(chip.edge_fidelities, (std::vector<double>{0.8, 0.7, 0.6}));
    EXPECT_EQ(chip.single_qubit_fidelities, (std::vector<double>{0.9, 0.95, 0.99}));
}

struct ContentCase {
    const char* label;
    std::string rows;     // after the header
    std::string message;  // after "<path>, line "; empty when the file loads
};

class CalibrationContentTest : public CalibrationFileTest,
                               public ::testing::WithParamInterface<ContentCase> {};

TEST_P(CalibrationContentTest, FaultsNameFileLineAndValue) {
    const ContentCase& row = GetParam();
    const std::string path = write(std::string(kHeader) + row.rows);
    // An empty message means the rows must load without any exception.
    if (row.message.empty()) {
        EXPECT_NO_THROW(load_chip_calibration(path));
        return;
    }
    try {
        load_chip_calibration(path);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), path + ", line " + row.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows,
    CalibrationContentTest,
    ::testing::Values(
        ContentCase{"fidelities_in_range", "0,Q,x,x,1,0_1:0\n1,Q,x,x,0,1_0:1.0\n", ""},
        ContentCase{"nan_fidelity",
                    "0,Q,x,x,0.9,\n1,Q,x,x,nan,\n",
                    "3: single-qubit fidelity not in [0, 1]: nan"},
        ContentCase{
            "inf_fidelity", "0,Q,x,x,inf,\n", "2: single-qubit fidelity not in [0, 1]: inf"},
        ContentCase{
            "negative_fidelity", "0,Q,x,x,-0.5,\n", "2: single-qubit fidelity not in [0, 1]: -0.5"},
        ContentCase{
            "fidelity_above_one", "0,Q,x,x,1.5,\n", "2: single-qubit fidelity not in [0, 1]: 1.5"},
        ContentCase{"edge_fidelity_above_one",
                    "0,Q,x,x,0.9,0_1:1.01\n1,Q,x,x,0.9,\n",
                    "2: fidelity of edge 0_1 not in [0, 1]: 1.01"},
        ContentCase{"id_beyond_int",
                    "0,Q,x,x,0.9,\n2147483648,Q,x,x,0.9,\n",
                    "3: qubit id out of the int range: 2147483648"},
        ContentCase{"largest_int_id",
                    "2147483647,Q,x,x,0.9,\n",
                    "2: qubit id too large: 2147483647 (largest 1048575)"},
        ContentCase{"endpoint_beyond_int",
                    "0,Q,x,x,0.9,\"0_1:0.9, 0_2147483648:0.9\"\n1,Q,x,x,,\n",
                    "2: edge with a qubit id out of the int range: 0_2147483648:0.9"},
        ContentCase{"endpoint_too_large",
                    "0,Q,x,x,0.9,0_1048576:0.9\n",
                    "2: qubit id too large: 1048576 (largest 1048575)"},
        ContentCase{
            "largest_accepted_endpoint", "0,Q,x,x,0.9,0_1048575:0.9\n1048575,Q,x,x,,\n", ""},
        ContentCase{"second_row_of_an_id",
                    "1,Q1,x,x,0.5,1_0:0.9\n0,Q0,x,x,,\n1,Q1,x,x,0.8,\n",
                    "4: second row for qubit 1 (first on line 2)"},
        ContentCase{"edge_to_a_qubit_without_row",
                    "0,Q,x,x,0.9,\n2,Q,x,x,0.9,2_5:0.9\n",
                    "3: edge to qubit 5, which has no row"},
        ContentCase{"unterminated_quote",
                    "0,Q,x,x,0.9,\"0_1:0.9\n1,Q,x,x,0.9,\n2,Q,x,x,0.9,\n",
                    "2: quote opened here is never closed"},
        ContentCase{"quoted_field_over_lines_counts_lines",
                    "0,Q,x,x,0.9,\"0_1:0.9,\n0_2:0.9\"\n1,Q,x,x,0.9,\n2,Q,x,x,2,\n",
                    "5: single-qubit fidelity not in [0, 1]: 2"},
        ContentCase{"binary_content",
                    std::string("0,Q,x,x,0.9,\n\x7f"
                                "ELF\0\x01\x02",
                                20),
                    "3: NUL byte: binary content is not a calibration table"}),
    test_support::CaseName());

TEST_F(CalibrationFileTest, PathsWithNulAndDirectoriesAreRefused) {
    const std::string path = write(std::string(kHeader) + "0,Q,x,x,0.9,\n");
    // The file itself loads, so the refusal below comes from the appended NUL and what follows it.
    EXPECT_EQ(load_chip_calibration(path).single_qubit_fidelities, std::vector<double>{0.9});
    try {
        load_chip_calibration(path + std::string("\0junk", 5));
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "embedded null byte");
    }
    try {
        // A directory is refused with the same message as a missing file.
        load_chip_calibration(dir_.string());
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "无法打开标定文件: " + dir_.string());
    }
}

TEST(ChipCalibrationTest, ConstructorRejectsListsOfDifferentLengths) {
    try {
        // Two edges with no edge fidelities are refused, and the message gives both sizes.
        ChipCalibration({{0, 1}, {1, 2}}, {}, {});
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "ChipCalibration: coupling_list size (2) != edge_fidelities size (0)");
    }
    // Equal lengths are accepted with an empty single-qubit list, and self and reversed edges stay
    // in the given order.
    const ChipCalibration chip({{0, 0}, {1, 0}, {0, 1}}, {0.1, 0.2, 0.3}, {});
    EXPECT_EQ(chip.coupling_list, (Edges{{0, 0}, {1, 0}, {0, 1}}));
}

struct ScanCase {
    const char* label;
    std::string text;
    std::vector<detail::EdgeItem> items;
};

class EdgeScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(EdgeScanTest, MatchesThePatternLeftToRight) {
    const auto& row = GetParam();
    const auto items = detail::scan_edge_items(row.text);
    ASSERT_EQ(items.size(), row.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].a, row.items[i].a) << i;
        EXPECT_EQ(items[i].b, row.items[i].b) << i;
        EXPECT_DOUBLE_EQ(items[i].fidelity, row.items[i].fidelity) << i;
    }
}

// An item is digits, _, digits, optional blanks, :, optional blanks, then digits and points up to
// a second point, so 0.9.5 gives 0.9 and 1e5 gives 1. Points alone, a blank before or after _, or
// a sign before the value give nothing; an endpoint beyond int drops only its own item, and 1_2_3
// yields 2_3, the pair that reaches the colon.
INSTANTIATE_TEST_SUITE_P(
    Items,
    EdgeScanTest,
    ::testing::Values(
        ScanCase{"Plain", "3_4:0.98", {{3, 4, 0.98}}},
        ScanCase{"BlanksAroundColon", "3_2 \t: \n0.97", {{3, 2, 0.97}}},
        ScanCase{"TextBetween", "[Q3_4: 0.9] and {q7_8:1}", {{3, 4, 0.9}, {7, 8, 1.0}}},
        ScanCase{"SecondPointEndsNumber", "0_1:0.9.5", {{0, 1, 0.9}}},
        ScanCase{"PointsOnlySkipped", "0_1:..  2_3:.5", {{2, 3, 0.5}}},
        ScanCase{"EndpointBeyondIntSkipped", "0_99999999999:0.9,1_2:0.8", {{1, 2, 0.8}}},
        ScanCase{"ChainedUnderscores", "1_2_3:0.5", {{2, 3, 0.5}}},
        ScanCase{"NoBlankBeforeUnderscore", "1 _2:0.5, 1_ 2:0.5, 1_2 :", {}},
        ScanCase{"SignNotPartOfPattern", "-1_2:-0.5", {}},
        ScanCase{"ExponentNotRead", "1_2:1e5", {{1, 2, 1.0}}},
        ScanCase{"Empty", "", {}}),
    test_support::CaseName());

TEST(EdgeScanLongFieldTest, LongFieldsScanWithoutRecursion) {
    // A field of a million digits and blanks: the scan is a loop, not a recursive matcher.
    std::string text(1000000, '1');
    text += "_2 ";
    text += std::string(1000000, ' ');
    text += ":0.5";
    EXPECT_TRUE(detail::scan_edge_items(text).empty());  // first endpoint beyond int
    // Blanks before an item are plain text and blanks before the colon belong to the pattern, so a
    // million leading and 100000 inner blanks still give one item 1_2.
    const std::string tail = std::string(1000000, ' ') + "1_2" + std::string(100000, ' ') + ":0.5";
    const auto items = detail::scan_edge_items(tail);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].b, 2);
}

}  // namespace
}  // namespace vexa

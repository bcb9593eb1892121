/*
 * Exercises the file loaders, starting with the evaluation of parameter text into a double, where
 * anything unreadable gives 0. Gate files are loaded in two ways: as a list of plain gate
 * operations, one per line with unknown lines skipped, and as an operation list in which each
 * known gate gets its own class. Coupler files are loaded into pairs of qubit numbers. Each test
 * writes its input into a fresh ScratchDirectory and loads it by path. Further tests cover
 * file-system errors, embedded NUL bytes, line-numbered messages for malformed gate lines and
 * out-of-range indices, and very long lines.
 */
#include "import/file_loaders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "support/case_name.hpp"
#include "support/loader_scratch_dir.hpp"

namespace vexa {
namespace {

// Expected values are built from this constant. EXPECT_DOUBLE_EQ allows a few ULPs, so a value
// such as 3*pi/4, computed in another order, still matches.
constexpr double kPi = std::numbers::pi;
// Division by zero is expected to give a signed infinity rather than 0.
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- parameter expressions -------------------------------------------------------------------

struct ParamCase {
    const char* label;
    const char* text;
    double value;
};

class ParseQasmParam : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParseQasmParam, Evaluates) {
    const ParamCase& row = GetParam();
    // 0.0 is both the value of "" and of every unreadable text, so this table cannot tell those
    // two cases apart. The cases with real values carry the weight.
    EXPECT_DOUBLE_EQ(parse_qasm_param(row.text), row.value) << '"' << row.text << '"';
}

// Precedence and left association are traced in these cases: "2*3+4*5" is 6+20=26, "1-2-3" is
// (1-2)-3=-4 and not 2, and "8/2/2" is (8/2)/2=2 and not 8. Every unreadable form gives 0. That
// includes juxtaposition, overflow to "1e400", the words inf and nan, hex, and upper-case PI.
INSTANTIATE_TEST_SUITE_P(Cases,
                         ParseQasmParam,
                         ::testing::Values(ParamCase{"empty", "", 0.0},
                                           ParamCase{"integer", "3", 3.0},
                                           ParamCase{"decimal", "0.3", 0.3},
                                           ParamCase{"leading_dot", ".5", 0.5},
                                           ParamCase{"trailing_dot", "5.", 5.0},
                                           ParamCase{"exponent", "1e-3", 1e-3},
                                           ParamCase{"blanks_around", "  -0.25\t", -0.25},
                                           ParamCase{"pi", "pi", kPi},
                                           ParamCase{"pi_over_4", "pi/4", kPi / 4},
                                           ParamCase{"minus_pi_over_2", "-pi/2", -kPi / 2},
                                           ParamCase{"two_pi", "2*pi", 2 * kPi},
                                           ParamCase{"half_minus_pi", "-0.5*pi", -kPi / 2},
                                           ParamCase{"spaced", " 3 * pi / 4 ", 3 * kPi / 4},
                                           ParamCase{"precedence", "2*3+4*5", 26.0},
                                           ParamCase{"left_assoc_minus", "1-2-3", -4.0},
                                           ParamCase{"left_assoc_divide", "8/2/2", 2.0},
                                           ParamCase{"parentheses", "(pi+1)/2", (kPi + 1) / 2},
                                           ParamCase{"nested", "-((2))*(-(3))", 6.0},
                                           ParamCase{"double_minus", "--1", 1.0},
                                           ParamCase{"unary_plus", "+2", 2.0},
                                           ParamCase{"signed_factor", "-2*-3", 6.0},
                                           ParamCase{"pi_over_zero", "pi/0", kInf},
                                           ParamCase{"minus_pi_over_zero", "-pi/0", -kInf},
                                           ParamCase{"name", "theta", 0.0},
                                           ParamCase{"trailing_text", "1.5abc", 0.0},
                                           ParamCase{"two_values", "1.5, 2", 0.0},
                                           ParamCase{"juxtaposed", "2pi", 0.0},
                                           ParamCase{"missing_operand", "pi/", 0.0},
                                           ParamCase{"unclosed", "(1+2", 0.0},
                                           ParamCase{"empty_parentheses", "()", 0.0},
                                           ParamCase{"bare_exponent", "1e", 0.0},
                                           ParamCase{"too_large", "1e400", 0.0},
                                           ParamCase{"inf_word", "inf", 0.0},
                                           ParamCase{"nan_word", "nan", 0.0},
                                           ParamCase{"hex", "0x10", 0.0},
                                           ParamCase{"upper_pi", "PI", 0.0}),
                         test_support::CaseName());

TEST(ParseQasmParamLimits, HostileNestingGivesZeroWithoutExhaustingTheStack) {
    // Past some nesting depth the evaluator returns 0 instead of recursing further, while 100
    // levels still read as 1.
    EXPECT_EQ(parse_qasm_param(std::string(1'000'000, '(') + "1" + std::string(1'000'000, ')')),
              0.0);
    // A million signs is an even count, so they cancel to +1.
    EXPECT_EQ(parse_qasm_param(std::string(1'000'000, '-') + "1"), 1.0);
    EXPECT_EQ(parse_qasm_param(std::string(100, '(') + "1" + std::string(100, ')')), 1.0);
}

// ---- gate files, one line each -----------------------------------------------------------------

struct Gate {
    // Expected fields of one gate, compared against a loaded operation by `expect_gate`.
    std::string name;
    std::vector<int> targets;
    std::vector<double> parameters;
    OperationType type;
};

struct GateLineCase {
    const char* label;
    const char* line;
    std::optional<Gate> gate;  // absent: the line is skipped
};

// Compares parameters with a tolerance of a few ULPs, unlike the bit comparison used in the
// differential test.
void expect_gate(const BaseOperation& op, const Gate& gate) {
    EXPECT_EQ(op.name, gate.name);
    EXPECT_EQ(op.targets, gate.targets);
    EXPECT_EQ(op.operation_type, gate.type);
    // ASSERT returns before the loop on a count mismatch, so no parameter index runs past the
    // operation's list.
    ASSERT_EQ(op.arg_value.size(), gate.parameters.size());
    for (std::size_t i = 0; i < gate.parameters.size(); ++i) {
        EXPECT_DOUBLE_EQ(op.arg_value[i], gate.parameters[i]) << "parameter " << i;
    }
}

class GateListLine : public ::testing::TestWithParam<GateLineCase> {};

TEST_P(GateListLine, ReadsOrSkips) {
    const GateLineCase& row = GetParam();
    const test_support::ScratchDirectory dir;
    const auto gates = load_qasm_to_gate_list(dir.write("gates.qasm", row.line));
    if (!row.gate) {
        // gtest evaluates the streamed message only when the expectation fails, so `front()` is
        // reached only when the list is not empty.
        EXPECT_TRUE(gates.empty()) << gates.front().name;
        return;
    }
    ASSERT_EQ(gates.size(), 1U);
    expect_gate(gates[0], *row.gate);
    // Every gate returned from one line is marked hermitian, rz with an angle included.
    EXPECT_TRUE(gates[0].hermitian);
}

const Gate kH0{"h", {0}, {}, SINGLE_QUBIT_OPERATION};
const Gate kCx01{"cx", {0, 1}, {}, DOUBLE_QUBIT_OPERATION};

// Parenthesis handling is traced by the cases: "rz()" reads no parameter, while "rz( )" reads one
// 0.0, and "u2(,pi)" reads the empty slot as 0. Unknown lower-case names are read as gates, but
// "CX" is skipped. A line beginning with qreg is skipped even when the word goes on, as in
// "qregs". Declarations, the version line, include, comments, measure with an arrow and gate
// definitions are all skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    GateListLine,
    ::testing::Values(
        GateLineCase{"one_qubit", "h q[0];", kH0},
        GateLineCase{"two_qubits", "cx q[0],q[1];", kCx01},
        GateLineCase{"two_qubits_blank_after_comma", "cx q[0], q[1];", kCx01},
        GateLineCase{
            "pi_over_4", "rz(pi/4) q[2];", Gate{"rz", {2}, {kPi / 4}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"minus_pi_over_2",
                     "rz(-pi/2) q[0];",
                     Gate{"rz", {0}, {-kPi / 2}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"decimal", "rz(0.3) q[0];", Gate{"rz", {0}, {0.3}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{
            "two_pi", "rz(2*pi) q[0];", Gate{"rz", {0}, {2 * kPi}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{
            "unreadable", "rz(theta) q[0];", Gate{"rz", {0}, {0.0}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{
            "empty_parentheses", "rz() q[0];", Gate{"rz", {0}, {}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{
            "blank_parentheses", "rz( ) q[0];", Gate{"rz", {0}, {0.0}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"blank_before_parenthesis",
                     "rz (0.3) q[0];",
                     Gate{"rz", {0}, {0.3}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"three_parameters",
                     "u3(pi/2,0,pi) q[0];",
                     Gate{"u3", {0}, {kPi / 2, 0.0, kPi}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"spaced_parameters",
                     "u3( pi / 2 , -0.5*pi , 1e-3 ) q[1];",
                     Gate{"u3", {1}, {kPi / 2, -kPi / 2, 1e-3}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"empty_parameter",
                     "u2(,pi) q[0];",
                     Gate{"u2", {0}, {0.0, kPi}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"unreadable_middle_parameter",
                     "u3(pi/2,x,pi) q[0];",
                     Gate{"u3", {0}, {kPi / 2, 0.0, kPi}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{
            "trailing_comment", "x q[1]; // flip", Gate{"x", {1}, {}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{
            "surrounding_blanks", " \t h q[3];  \r", Gate{"h", {3}, {}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"unknown_name", "foo7 q[4];", Gate{"foo7", {4}, {}, SINGLE_QUBIT_OPERATION}},
        GateLineCase{"barrier_on_two",
                     "barrier q[0],q[1];",
                     Gate{"barrier", {0, 1}, {}, DOUBLE_QUBIT_OPERATION}},
        GateLineCase{"qreg", "qreg q[2];", std::nullopt},
        GateLineCase{"indented_creg", "   creg c[2];", std::nullopt},
        GateLineCase{"prefix_only_at_start", "qregs q[0];", std::nullopt},
        GateLineCase{"version", "OPENQASM 2.0;", std::nullopt},
        GateLineCase{"include", "include \"qelib1.inc\";", std::nullopt},
        GateLineCase{"comment", "// h q[0];", std::nullopt},
        GateLineCase{"measure_arrow", "measure q[0] -> c[0];", std::nullopt},
        GateLineCase{"upper_case_name", "CX q[0],q[1];", std::nullopt},
        GateLineCase{"gate_definition", "gate g a { h a; }", std::nullopt}),
    test_support::CaseName());

// ---- whole gate files --------------------------------------------------------------------------

constexpr const char* kGateFile =
    "OPENQASM 2.0;\r\n"
    "include \"qelib1.inc\";\r\n"
    "\r\n"
    "qreg q[3];\n"
    "creg c[3];\n"
    "// prepare\n"
    "h q[0];\n"
    "   \t\n"
    "cx q[0], q[1];\r\n"
    "this line is not a gate\n"
    "u3(pi/2, 0, pi) q[2]; // three parameters\n"
    "reset q[1];\n"
    "measure q[2];\n"
    "rz(-pi/4) q[1];";  // no final line end

// Shows that CRLF endings, blank lines, comments, declarations and a line of plain words are
// skipped. Reset and measure without an arrow are read as single-qubit gates. The last line is
// read although the file does not end with a newline.
TEST(LoadQasmToGateList, ReadsAFileInOrderSkippingWhatItDoesNotKnow) {
    const test_support::ScratchDirectory dir;
    const auto gates = load_qasm_to_gate_list(dir.write("bell.qasm", kGateFile));
    ASSERT_EQ(gates.size(), 6U);
    expect_gate(gates[0], kH0);
    expect_gate(gates[1], kCx01);
    expect_gate(gates[2], Gate{"u3", {2}, {kPi / 2, 0.0, kPi}, SINGLE_QUBIT_OPERATION});
    expect_gate(gates[3], Gate{"reset", {1}, {}, SINGLE_QUBIT_OPERATION});
    expect_gate(gates[4], Gate{"measure", {2}, {}, SINGLE_QUBIT_OPERATION});
    expect_gate(gates[5], Gate{"rz", {1}, {-kPi / 4}, SINGLE_QUBIT_OPERATION});
    // The list holds exactly GateOperation objects, never a subclass.
    for (const GateOperation& gate : gates) EXPECT_EQ(typeid(gate), typeid(GateOperation));
}

TEST(LoadQasmToIr, BuildsEachOperationOfItsOwnClass) {
    const test_support::ScratchDirectory dir;
    const OperationList ops =
        load_qasm_to_ir(dir.write("bell.qasm", std::string(kGateFile) + "\nfoo q[0];\n"));
    ASSERT_EQ(ops.size(), 7U);
    const std::vector<const std::type_info*> classes = {&typeid(H),
                                                        &typeid(CX),
                                                        &typeid(U3),
                                                        &typeid(Reset),
                                                        &typeid(Measure),
                                                        &typeid(RZ),
                                                        &typeid(GateOperation)};
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Known names get their own class, while the unknown foo falls back to a plain
        // GateOperation.
        EXPECT_EQ(typeid(*ops[i]), *classes[i]) << "operation " << i << " " << ops[i]->name;
    }
    expect_gate(*ops[1], kCx01);
    expect_gate(*ops[2], Gate{"u3", {2}, {kPi / 2, 0.0, kPi}, SINGLE_QUBIT_OPERATION});
    // Here reset and measure carry their own operation types, unlike the SINGLE_QUBIT_OPERATION
    // they get in the gate list.
    EXPECT_EQ(ops[3]->operation_type, RESET);
    EXPECT_EQ(ops[4]->operation_type, MEASURE);
    // The measurement's classical bit equals its qubit index, 2.
    EXPECT_EQ(dynamic_cast<const Measure&>(*ops[4]).cbits, std::vector<int>{2});
    expect_gate(*ops[6], Gate{"foo", {0}, {}, SINGLE_QUBIT_OPERATION});
}

struct IrErrorCase {
    const char* label;
    const char* line;
    const char* message;
};

class LoadQasmToIrError : public ::testing::TestWithParam<IrErrorCase> {};

// The first line is valid, so the exception comes from the second. Its message reaches the caller
// unchanged, without the path and line prefix that the malformed-line errors carry.
TEST_P(LoadQasmToIrError, PassesTheConstructorErrorThrough) {
    const test_support::ScratchDirectory dir;
    const std::string path = dir.write("bad.qasm", std::string("h q[0];\n") + GetParam().line);
    try {
        load_qasm_to_ir(path);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

// The gate list accepts `barrier q[0],q[1];` (see barrier_on_two) and unknown names, but the IR
// loader rejects both of these two-qubit lines.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    LoadQasmToIrError,
    ::testing::Values(
        IrErrorCase{"barrier", "barrier q[0],q[1];", "Invalid number of targets for gate: barrier"},
        IrErrorCase{"unknown_on_two", "foo q[0],q[1];", "Invalid number of targets for gate: foo"}),
    test_support::CaseName());

TEST(GateFileReaders, QubitNumberBeyondIntIsAnOutOfRangeError) {
    const test_support::ScratchDirectory dir;
    const std::string path = dir.write("big.qasm", "h q[0];\nx q[99999999999];\n");
    // The unary `+` turns each captureless lambda into a plain function pointer, so both loaders
    // share one type in the initializer list.
    for (const auto& load : {+[](const std::string& p) { load_qasm_to_gate_list(p); },
                             +[](const std::string& p) { load_qasm_to_ir(p); }}) {
        try {
            load(path);
            FAIL() << "accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), path + ", line 2: qubit index out of the int range: 99999999999");
        }
    }
}

// A line that calls one of the fifty gates must read as that gate; before, it was skipped or
// became a gate on the wrong number of qubits.
struct MalformedCase {
    const char* label;
    const char* line;
    const char* message;  // after "<path>, line 3: "
};

class MalformedKnownGateLine : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedKnownGateLine, IsReportedWithItsLineNumber) {
    const test_support::ScratchDirectory dir;
    const std::string path =
        dir.write("bad.qasm", std::string("OPENQASM 2.0;\nh q[0];\n") + GetParam().line + "\n");
    for (const auto& load : {+[](const std::string& p) { load_qasm_to_gate_list(p); },
                             +[](const std::string& p) { load_qasm_to_ir(p); }}) {
        try {
            load(path);
            FAIL() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Both loaders throw invalid_argument with the same path and line prefix.
            EXPECT_EQ(e.what(), path + ", line 3: " + GetParam().message);
        }
    }
}

// Each line names a known gate but breaks the line layout. Qubit counts are wrong, the blank sits
// before the comma or is missing before the register, the register is not q, the semicolon is
// missing or parameters are nested. The cases also show that ccx on three qubits and rzz with a
// parameter are refused in this form.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    MalformedKnownGateLine,
    ::testing::Values(
        MalformedCase{"three_qubits",
                      "ccx q[0], q[1], q[2];",
                      "gate ccx on 3 qubits does not read as a gate line: ccx q[0], q[1], q[2];"},
        MalformedCase{"two_qubit_gate_on_one",
                      "cx q[0];",
                      "gate cx on 2 qubits does not read as a gate line: cx q[0];"},
        MalformedCase{"one_qubit_gate_on_two",
                      "h q[0], q[1];",
                      "gate h on 1 qubit does not read as a gate line: h q[0], q[1];"},
        MalformedCase{"blank_before_comma",
                      "cx q[0] ,q[1];",
                      "gate cx on 2 qubits does not read as a gate line: cx q[0] ,q[1];"},
        MalformedCase{"no_blank_before_register",
                      "rz(0.3)q[0];",
                      "gate rz on 1 qubit does not read as a gate line: rz(0.3)q[0];"},
        MalformedCase{"two_qubits_with_parameter",
                      "rzz(0.5) q[0],q[1];",
                      "gate rzz on 2 qubits does not read as a gate line: rzz(0.5) q[0],q[1];"},
        MalformedCase{
            "other_register", "h r[0];", "gate h on 1 qubit does not read as a gate line: h r[0];"},
        MalformedCase{
            "no_semicolon", "h q[0]", "gate h on 1 qubit does not read as a gate line: h q[0]"},
        MalformedCase{"nested_parentheses",
                      "rz((pi)/2) q[0];",
                      "gate rz on 1 qubit does not read as a gate line: rz((pi)/2) q[0];"}),
    test_support::CaseName());

TEST(GateFileReaders, VeryLongLinesAreReadWithoutExhaustingTheStack) {
    const test_support::ScratchDirectory dir;
    // Builds three lines of a million characters each: a numeral of a million ones, a name of a
    // million letters, and a million blanks after a comma.
    const std::string path =
        dir.write("long.qasm",
                  "rz(" + std::string(1'000'000, '1') + ") q[0];\n" + std::string(1'000'000, 'a') +
                      " q[0];\ncx q[0]," + std::string(1'000'000, ' ') + "q[1];\n");
    const auto gates = load_qasm_to_gate_list(path);
    ASSERT_EQ(gates.size(), 3U);
    // The number of the first line is beyond the range of a double.
    expect_gate(gates[0], Gate{"rz", {0}, {0.0}, SINGLE_QUBIT_OPERATION});
    // The million-letter name is kept whole, as an unknown gate.
    EXPECT_EQ(gates[1].name.size(), 1'000'000U);
    expect_gate(gates[2], kCx01);
    // A coupler name of a million characters still gives the pair (1, 2).
    EXPECT_EQ(load_config_file(dir.write(
                  "long.cfg", "coupler_map." + std::string(1'000'000, 'C') + " = ['Q1', 'Q2']\n")),
              (std::vector<std::pair<int, int>>{{1, 2}}));
}

struct MissingFileCase {
    const char* label;
    // Every loader is wrapped to return a count, so the three share one signature.
    std::size_t (*load)(const std::string&);
};

class MissingFile : public ::testing::TestWithParam<MissingFileCase> {};

TEST_P(MissingFile, RaisesWithTheReasonAndThePath) {
    const test_support::ScratchDirectory dir;
    // The file holds one gate line and one coupler line, so each of the three loaders finds
    // exactly one item.
    const std::string present =
        dir.write("present.txt", "h q[0];\ncoupler_map.C0 = ['Q0', 'Q1']\n");
    EXPECT_EQ(GetParam().load(present), 1U);
    const struct {
        std::string path;
        std::errc reason;
    } faults[] = {{dir.path("absent.txt"), std::errc::no_such_file_or_directory},
                  {dir.path(""), std::errc::is_a_directory}};
    for (const auto& fault : faults) {
        ::testing::internal::CaptureStderr();
        try {
            GetParam().load(fault.path);
            ADD_FAILURE() << "accepted " << fault.path;
        } catch (const std::filesystem::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(fault.reason));
            EXPECT_EQ(e.path1().string(), fault.path);
        }
        // A failure is reported only by the exception, with nothing written to stderr.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    try {
        // The length argument keeps the NUL and the text after it inside the string. The path must
        // be rejected with invalid_argument rather than cut at the NUL.
        GetParam().load(present + std::string("\0junk", 5));
        FAIL() << "accepted a NUL byte";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "embedded null byte");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    MissingFile,
    ::testing::Values(
        MissingFileCase{"gate_list",
                        [](const std::string& p) { return load_qasm_to_gate_list(p).size(); }},
        MissingFileCase{"ir", [](const std::string& p) { return load_qasm_to_ir(p).size(); }},
        MissingFileCase{"config", [](const std::string& p) { return load_config_file(p).size(); }}),
    test_support::CaseName());

// ---- coupler files -----------------------------------------------------------------------------

using Couplings = std::vector<std::pair<int, int>>;

struct CouplerCase {
    const char* label;
    const char* line;
    Couplings pairs;
};

class ConfigLine : public ::testing::TestWithParam<CouplerCase> {};

TEST_P(ConfigLine, ReadsOrSkips) {
    const test_support::ScratchDirectory dir;
    EXPECT_EQ(load_config_file(dir.write("chip.cfg", GetParam().line)), GetParam().pairs);
}

// Qubit numbers are taken after Q inside quotes of either kind, even mismatched ones. The
// assignment may sit anywhere in the line, but nothing is read when # is the very first character;
// a blank before # still allows the read. Only the first complete assignment counts, and a broken
// first occurrence gives way to the next. A number beyond int, an empty name, a lower-case q,
// missing quotes or a third qubit all give no pair.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ConfigLine,
    ::testing::Values(
        CouplerCase{"single_quotes", "coupler_map.C0 = ['Q0', 'Q1']", {{0, 1}}},
        CouplerCase{"double_quotes", "coupler_map.C0 = [\"Q0\", \"Q1\"]", {{0, 1}}},
        CouplerCase{"mixed_quotes", "coupler_map.C0 = ['Q0\", \"Q1']", {{0, 1}}},
        CouplerCase{"compact", "coupler_map.x_1=['Q12','Q3']", {{12, 3}}},
        CouplerCase{"inside_other_text", "cfg: coupler_map.C9 = [ 'Q7' , 'Q8' ] # note", {{7, 8}}},
        CouplerCase{"hash_first", "#coupler_map.C0 = ['Q0', 'Q1']", {}},
        CouplerCase{"blank_then_hash", " #coupler_map.C0 = ['Q0', 'Q1']", {{0, 1}}},
        CouplerCase{
            "two_assignments", "coupler_map.A=['Q1','Q2'] coupler_map.B=['Q3','Q4']", {{1, 2}}},
        CouplerCase{"first_occurrence_broken", "coupler_map.A coupler_map.B=['Q3','Q4']", {{3, 4}}},
        CouplerCase{"beyond_int", "coupler_map.C0 = ['Q99999999999', 'Q1']", {}},
        CouplerCase{"empty_name", "coupler_map. = ['Q0', 'Q1']", {}},
        CouplerCase{"lower_case_qubit", "coupler_map.C0 = ['q0', 'Q1']", {}},
        CouplerCase{"unquoted", "coupler_map.C0 = [Q0, Q1]", {}},
        CouplerCase{"three_qubits", "coupler_map.C0 = ['Q0', 'Q1', 'Q2']", {}}),
    test_support::CaseName());

TEST(LoadConfigFile, KeepsEveryPairInFileOrder) {
    const test_support::ScratchDirectory dir;
    const std::string path = dir.write("chip.cfg",
                                       "# chip\r\n"
                                       "\r\n"
                                       "coupler_map.C0 = ['Q0', 'Q1']\r\n"
                                       "name = 'chip'\n"
                                       "coupler_map.C1 = ['Q1', 'Q0']\n"
                                       "coupler_map.C2 = ['Q99999999999', 'Q0']\n"
                                       "coupler_map.C0 = ['Q0', 'Q1']\n"
                                       "\n"
                                       "coupler_map.C3 = ['Q2', 'Q5']");
    // Pairs follow file order. A reversed pair is kept as its own entry, and a repeated pair
    // appears twice. The line beyond int is dropped without an error. CRLF endings and the missing
    // final newline are accepted.
    EXPECT_EQ(load_config_file(path), (Couplings{{0, 1}, {1, 0}, {0, 1}, {2, 5}}));
}

}  // namespace
}  // namespace vexa

// OpenQASM text in, operation list and qubit count out, through qasm_to_ir.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "import/openqasm_parser.hpp"
#include "import/qasm_to_ir.hpp"
#include "import/quantum_computation.hpp"
#include "op_text.hpp"
#include "qasm/compiler_error.hpp"
#include "support/case_name.hpp"

namespace {

using test_support::ops_text;

// One row of the import table: a label for the test name, the OpenQASM source, the expected
// operations as ops_text renders them (entries joined by "; "), and the expected qubit count.
struct ImportCase {
    const char* label;
    const char* program;
    const char* operations;
    int qubits;
};

// Holds no state; the one test below runs once for each ImportCase row.
class ImportTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportTest, YieldsTheOperationsAndQubitCount) {
    const ImportCase& c = GetParam();
    // qasm_to_ir returns the operation list and the qubit count as a pair. Comparing the rendered
    // text rather than operation objects lets each row spell out the whole expected circuit as one
    // string.
    const auto [ops, qubits] = vexa::qasm_to_ir(c.program);
    EXPECT_EQ(ops_text(ops), c.operations);
    EXPECT_EQ(qubits, c.qubits);
}

// Traced examples. In LaterRegistersAreOffset, register a takes qubits 0 and 1, so b starts at 2,
// b[0] prints as 2, and there are 5 qubits in all. In BroadcastTwoRegisters, cx q, r pairs index i
// of the two width-3 registers, giving cx 0,3 through cx 2,5. In InverseModifier, inv @ u3(1,2,3)
// prints u3(-1,-3,-2): all three angles are negated and the last two swap. In NegativeControl,
// negctrl @ x q[0], q[1] comes out as x 0; cx 0,1; x 0, a positive control wrapped in flips of
// that qubit.
INSTANTIATE_TEST_SUITE_P(
    Programs,
    ImportTest,
    ::testing::Values(
        ImportCase{"Empty", "", "", 0},
        ImportCase{"VersionOnly", "OPENQASM 3.0;", "", 0},
        ImportCase{"RegisterOnly", "OPENQASM 2.0; qreg q[5];", "", 5},
        ImportCase{"DocstringExample",
                   "OPENQASM 2.0; qreg q[2]; h q[0]; cx q[0], q[1];",
                   "h 0; cx 0,1",
                   2},
        ImportCase{
            "LaterRegistersAreOffset", "OPENQASM 2.0; qreg a[2]; qreg b[3]; x b[0];", "x 2", 5},
        ImportCase{"Qelib1Aliases",
                   R"(OPENQASM 2.0;
include "qelib1.inc";
qreg q[4];
u1(0.5) q[0]; U(1, 2, 3) q[1]; u(1, 2, 3) q[1]; cu1(0.25) q[0], q[1]; id q[0]; u0 q[1];
rx(pi/2) q[1]; cnot q[1], q[2]; toffoli q[0], q[1], q[2]; c3x q[0], q[1], q[2], q[3];
rccx q[0], q[1], q[2]; cswap q[2], q[0], q[1]; u2(0, pi) q[3]; cu3(1, 2, 3) q[3], q[0];
)",
                   "p(0.5) 0; u3(1,2,3) 1; u3(1,2,3) 1; cp(0.25) 0,1; id 0; id 1; "
                   "rx(1.5707963267948966) 1; cx 1,2; ccx 0,1,2; c3x 0,1,2,3; rccx 0,1,2; "
                   "cswap 2,0,1; u2(0,3.141592653589793) 3; cu3(1,2,3) 3,0",
                   4},
        ImportCase{"Stdgates",
                   R"(OPENQASM 3.0;
include "stdgates.inc";
qubit[3] q;
h q; cx q[0], q[1]; ccx q[0], q[1], q[2]; cu(1, 2, 3, 4) q[2], q[0]; sdg q[1];
)",
                   "h 0; h 1; h 2; cx 0,1; ccx 0,1,2; cu(1,2,3,4) 2,0; sdg 1",
                   3},
        ImportCase{"ConstantsAndArgumentKinds",
                   R"(OPENQASM 3.0;
qubit[1] q;
const float[64] half = 0.5;
rx(tau / 4) q[0]; ry(euler) q[0]; rz(half) q[0]; rx(true) q[0]; rx(2) q[0];
)",
                   "rx(1.5707963267948966) 0; ry(2.718281828459045) 0; rz(0.5) 0; rx(1) 0; "
                   "rx(2) 0",
                   1},
        ImportCase{"LiteralArgumentsAndIndicesAsWritten",
                   R"(OPENQASM 3.0;
include "stdgates.inc";
qubit[2] q;
rz(-1.5e-1) q[1]; rx(0.5,) q[0]; ry(18446744073709551615) q[0]; rz(.25) q[1 - 1];
u3(1, -2, 3.) q[1]; rx(-0) q[0]; cx q[1], q[0];
)",
                   "rz(-0.15) 1; rx(0.5) 0; ry(18446744073709551616) 0; rz(0.25) 0; u3(1,-2,3) 1; "
                   "rx(0) 0; cx 1,0",
                   2},
        ImportCase{"BroadcastTwoRegisters",
                   "OPENQASM 2.0; qreg q[3]; qreg r[3]; cx q, r;",
                   "cx 0,3; cx 1,4; cx 2,5",
                   6},
        ImportCase{"BroadcastQubitAgainstRegister",
                   "OPENQASM 2.0; qreg q[3]; qreg r[3]; cx q[0], r;",
                   "cx 0,3; cx 0,4; cx 0,5",
                   6},
        ImportCase{"RegisterOfWidthOneDoesNotBroadcast",
                   "OPENQASM 2.0; qreg a[1]; qreg r[2]; cx a, r;",
                   "cx 0,1; cx 0,2",
                   3},
        ImportCase{"UserGateWithParameters",
                   R"(OPENQASM 2.0;
gate g(t) a, b { rx(t/2) a; cx a, b; }
qreg q[3]; qreg r[3];
g(1.0) q[0], q[1];
g(1.0) q, r;
)",
                   "rx(0.5) 0; cx 0,1; rx(0.5) 0; cx 0,3; rx(0.5) 1; cx 1,4; rx(0.5) 2; cx 2,5",
                   6},
        ImportCase{"BodyCallsAGateDefinedLater",
                   R"(OPENQASM 3.0;
gate outer(t) a { inner(t) a; }
gate inner(u) b { rx(u) b; }
qubit[1] q;
outer(0.3) q[0];
)",
                   "rx(0.3) 0",
                   1},
        ImportCase{"ParameterShadowsAConstant",
                   R"(OPENQASM 3.0;
gate g(pi) a { rx(pi) a; }
qubit[1] q;
g(0.25) q[0]; rx(pi) q[0];
)",
                   "rx(0.25) 0; rx(3.141592653589793) 0",
                   1},
        ImportCase{"BarrierAndResetInsideABody",
                   R"(OPENQASM 3.0;
gate b2 a, c { barrier a; reset a; x c; }
qubit[2] q;
b2 q[0], q[1];
)",
                   "sync 0,1; reset 0; x 1",
                   2},
        ImportCase{"EmptyGateAtTopLevel", "OPENQASM 3.0; gate e a {} qubit[1] q; e q[0];", "", 1},
        ImportCase{"RedefinedBuiltinIsIgnored",
                   "OPENQASM 2.0; gate h a { x a; } qreg q[1]; h q[0];",
                   "h 0",
                   1},
        ImportCase{"OpaqueBuiltinIsAccepted",
                   "OPENQASM 2.0; opaque cx a, b; qreg q[2]; cx q[0], q[1];",
                   "cx 0,1",
                   2},
        ImportCase{"McxFamilies",
                   R"(OPENQASM 3.0;
qubit[6] q;
mcx q[0]; mcx q[0], q[1]; mcx q[0], q[1], q[2]; mcx q[0], q[1], q[2], q[3];
mcx q[0], q[1], q[2], q[3], q[4]; mcx_gray q[0], q[1], q[2];
mcx_vchain q[0], q[1], q[2], q[3], q[4]; mcx_recursive q[0], q[1], q[2], q[3], q[4], q[5];
mcx q;
)",
                   "x 0; cx 0,1; ccx 0,1,2; c3x 0,1,2,3; c4x 0,1,2,3,4; ccx 0,1,2; c3x 0,1,2,3; "
                   "c4x 0,1,2,3,4; x 0; x 1; x 2; x 3; x 4; x 5",
                   6},
        ImportCase{"Mcphase",
                   "OPENQASM 3.0; qubit[2] q; mcphase(0.5) q[0]; mcphase(0.5) q[0], q[1];",
                   "p(0.5) 0; cp(0.5) 0,1",
                   2},
        ImportCase{"MeasureQasm2",
                   R"(OPENQASM 2.0;
qreg q[2]; creg c[2];
measure q -> c; measure q[0] -> c[1];
)",
                   "measure 0; measure 1; measure 0",
                   2},
        ImportCase{"MeasureQasm3",
                   R"(OPENQASM 3.0;
qubit[2] q;
bit[2] c = measure q;
c[0] = measure q[1];
)",
                   "measure 0; measure 1; measure 1",
                   2},
        ImportCase{"CompoundAssignmentMeasures",
                   "OPENQASM 3.0; qubit[1] q; bit[1] b; b += measure q[0];",
                   "measure 0",
                   1},
        ImportCase{"BarrierWithoutOperands", "OPENQASM 2.0; qreg q[1]; barrier;", "sync ", 1},
        ImportCase{"ResetsAndBarriers",
                   R"(OPENQASM 2.0;
qreg q[3]; qreg r[2];
reset q; reset q[1]; barrier q[1], r, q[1];
)",
                   "reset 0,1,2; reset 1; sync 1,3,4,1",
                   5},
        ImportCase{"LayoutComments",
                   "// i 1 0\n// o 0 1\nOPENQASM 3.0;\nqubit[2] q;\nx q[0];\n",
                   "x 0",
                   2},
        ImportCase{"ZeroControlsModifier", "OPENQASM 3.0; qubit[1] q; ctrl(0) @ x q[0];", "x 0", 1},
        ImportCase{"InverseModifier",
                   R"(OPENQASM 3.0;
qubit[2] q;
inv @ s q[0]; inv @ sdg q[0]; inv @ t q[0]; inv @ sx q[0]; inv @ sxdg q[0]; inv @ h q[0];
inv @ rx(0.5) q[0]; inv @ u3(1, 2, 3) q[0]; inv @ u2(1, 2) q[0]; inv @ r(1, 2) q[0];
inv @ cx q[0], q[1]; inv @ dcx q[0], q[1]; inv @ inv @ s q[0]; inv @ cu(1, 2, 3, 4) q[0], q[1];
)",
                   "sdg 0; s 0; tdg 0; sxdg 0; sx 0; h 0; rx(-0.5) 0; u3(-1,-3,-2) 0; "
                   "u3(-1.5707963267948966,-2,-1) 0; r(-1,2) 0; cx 0,1; dcx 1,0; s 0; "
                   "cu(-1,-3,-2,-4) 0,1",
                   2},
        ImportCase{"ControlModifier",
                   R"(OPENQASM 3.0;
qubit[5] q;
ctrl @ x q[0], q[1]; ctrl(2) @ x q[0], q[1], q[2]; ctrl @ cx q[0], q[1], q[2];
ctrl @ c3x q[0], q[1], q[2], q[3], q[4]; ctrl(3) @ sx q[0], q[1], q[2], q[3];
ctrl @ swap q[0], q[1], q[2]; ctrl @ ctrl @ z q[0], q[1], q[2]; ctrl @ p(0.5) q[0], q[1];
ctrl @ t q[0], q[1]; ctrl @ u(1, 2, 3) q[0], q[1]; inv @ ctrl @ s q[0], q[1];
)",
                   "cx 0,1; ccx 0,1,2; ccx 0,1,2; c4x 0,1,2,3,4; c3sqrtx 0,1,2,3; cswap 0,1,2; "
                   "ccz 0,1,2; cp(0.5) 0,1; cp(0.7853981633974483) 0,1; cu3(1,2,3) 0,1; csdg 0,1",
                   5},
        ImportCase{"NegativeControl",
                   "OPENQASM 3.0; qubit[3] q; negctrl @ x q[0], q[1]; ctrl @ negctrl @ x q[0], "
                   "q[1], q[2];",
                   "x 0; cx 0,1; x 0; x 1; ccx 0,1,2; x 1",
                   3},
        ImportCase{"ModifiersOnAUserGate",
                   R"(OPENQASM 3.0;
gate g(t) a, b { rz(t) a; cx a, b; s b; }
qubit[3] q;
ctrl @ g(0.5) q[0], q[1], q[2];
inv @ g(0.5) q[1], q[2];
)",
                   "crz(0.5) 0,1; ccx 0,1,2; cs 0,2; sdg 2; cx 1,2; rz(-0.5) 1",
                   3},
        ImportCase{"ControlledMcxBroadcast",
                   "OPENQASM 3.0; qubit[2] c; qubit[2] t; ctrl @ x c, t;",
                   "cx 0,2; cx 1,3",
                   4}),
    test_support::CaseName());

// Gate definitions from one qasm_to_ir call must not carry into the next call. The second program
// uses g without defining it, so it must throw CompilerError.
TEST(Import, TwoImportsDoNotShareGateDefinitions) {
    EXPECT_EQ(ops_text(vexa::qasm_to_ir("OPENQASM 3.0; gate g a { x a; } qubit q; g q;").first),
              "x 0");
    EXPECT_THROW(vexa::qasm_to_ir("OPENQASM 3.0; qubit q; g q;"), qasm::CompilerError);
    // The user gate must not have been added to the shared BuiltinGateTable either.
    EXPECT_FALSE(qasm::BuiltinGateTable.contains("g"));
}

// A const of integer type also reserves a classical register as wide as its declared bit width. A
// float const reserves nothing.
TEST(Import, ConstantDeclarationsAddRegistersOfIntegerTypesOnly) {
    qc::QuantumComputation computation;
    computation.importOpenQASM(
        "OPENQASM 3.0; const int[32] n = 3; const float[64] f = 1.5; bit[2] c; qubit[1] q;");
    // Worked: int[32] n takes bits 0 to 31, so bit[2] c adds two more and nbits is 32 + 2 = 34.
    EXPECT_EQ(computation.nbits, 34U);
    EXPECT_EQ(computation.cregs.at("n").size, 32U);
    EXPECT_FALSE(computation.cregs.contains("f"));
    // c is placed after the 32 bits of n, so it starts at 32 and not at 0.
    EXPECT_EQ(computation.cregs.at("c").start, 32U);
}

TEST(Import, VersionBelowThreeSetsCompatibilityMode) {
    // Version 2.0 must turn qasm2Compat on, and 3.0 must leave it off.
    for (const double version : {2.0, 3.0}) {
        qc::QuantumComputation computation;
        OpenQasmParser importer(&computation);
        // The VersionDeclaration is built directly and handed to processStatement, so only the
        // statement handling is checked and no source text is lexed.
        importer.processStatement(
            std::make_shared<qasm::VersionDeclaration>(qasm::DebugInfo(1, 1, "<input>"), version));
        EXPECT_EQ(importer.qasm2Compat, version < 3.0);
    }
}

// The stream overload reads from where the stream already is and does not rewind.
TEST(Import, StreamFormReadsFromTheCurrentPosition) {
    std::istringstream input("garbage OPENQASM 2.0; qreg q[1]; x q[0];");
    // "garbage " is 8 characters, so seekg(8) lands on the O of OPENQASM. If the import rewound,
    // the leading word would be read as source.
    input.seekg(8);
    qc::QuantumComputation computation;
    computation.importOpenQASM(input);
    EXPECT_EQ(ops_text(computation.ops), "x 0");
    EXPECT_EQ(computation.nqubits, 1U);
}

// Operations are added to the container as statements are processed, so a later failure leaves
// earlier ones in place.
TEST(Import, ContainerKeepsWhatWasImportedBeforeAFailure) {
    qc::QuantumComputation computation;
    ::testing::internal::CaptureStderr();
    // The undeclared register r makes y r[0] fail after x q[0] has already been imported.
    EXPECT_THROW(computation.importOpenQASM("OPENQASM 2.0; qreg q[1]; x q[0]; y r[0];"),
                 qasm::CompilerError);
    // The location is source:line:column. Column 34 is where "y" starts: "OPENQASM 2.0;" ends at
    // 13, "qreg q[1];" spans 15 to 24, and "x q[0];" spans 26 to 32.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "<input>:1:34:\nUsage of unknown quantum register.\n");
    EXPECT_EQ(ops_text(computation.ops), "x 0");
}

}  // namespace

/*
 * Checks the type check pass against whole programs. Each table row gives a program, the exact
 * text the pass writes to standard error, and the exact CompilerError message that ends the run.
 * Programs go through the parser's per-statement callback, which runs constant evaluation and then
 * type checking on each statement, so designators already have values when types are checked.
 * Passes holds both passes with pi seeded in each, and Checked collects what a run left behind.
 * Further tests call into the pass directly to inspect inferred expression types, declarations
 * rewritten with resolved types, gate-body scopes and the wrapping of thrown errors.
 */
#include "qasm/type_check_pass.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "qasm/parser.hpp"
#include "support/case_name.hpp"

namespace {

using qasm::const_eval::ConstEvalPass;
using qasm::const_eval::ConstEvalValue;
using qasm::type_checking::InferredType;
using qasm::type_checking::TypeCheckPass;

// Both passes seeded with pi, as their owner seeds them.
struct Passes {
    // constEval is declared before typeCheck, so it is constructed first and already exists when
    // typeCheck receives its address; reordering the two fields would break that. pi gets a value
    // for constant evaluation and a float[64] type for checking, which later tests rely on, e.g. 2
    // * pi infers float[64].
    Passes() : typeCheck(&constEval) {
        constEval.scopes.front().emplace("pi", ConstEvalValue(std::numbers::pi));
        typeCheck.env.emplace("pi",
                              InferredType{false,
                                           std::make_shared<qasm::DesignatedType<std::uint64_t>>(
                                               qasm::DesignatedTy::Float, 64)});
    }
    ConstEvalPass constEval;
    TypeCheckPass typeCheck;
};

struct Checked {
    std::string messages;  // what the pass wrote to standard error
    std::string error;     // the first CompilerError, empty without one
    std::vector<std::shared_ptr<qasm::Statement>> statements;
};

// Runs constant evaluation and then type checking over each statement as it is parsed.
Checked check(Passes& passes, const std::string& program) {
    // Captured standard error is read after the try, so messages are kept whether or not the run
    // ended in a CompilerError. An exception of any other type would leave the capture open.
    Checked checked;
    ::testing::internal::CaptureStderr();
    try {
        qasm::Parser parser(program);
        parser.parseProgram([&](const std::shared_ptr<qasm::Statement>& statement) {
            // Each statement is recorded before the passes run, so the statement that fails still
            // appears in statements. Parsing stops at the first CompilerError.
            checked.statements.push_back(statement);
            // Constant evaluation runs first so that designators such as n + 1 already have values
            // when the type check sees them.
            passes.constEval.processStatement(*statement);
            passes.typeCheck.processStatement(*statement);
        });
    } catch (const qasm::CompilerError& error) {
        checked.error = error.what();
    }
    checked.messages = ::testing::internal::GetCapturedStderr();
    return checked;
}

Checked check(const std::string& program) {
    // Uses fresh passes, so no row sees declarations from another.
    Passes passes;
    return check(passes, program);
}

// label names the generated test case. messages is the exact standard error text, and error is the
// expected CompilerError before withFirstReason extends it.
struct CheckRow {
    const char* label;
    std::string program;
    std::string messages;
    std::string error;
};

class TypeCheckTest : public ::testing::TestWithParam<CheckRow> {};

// The failure carries the first reported message on its second line, so that a caller who never
// sees standard error still learns the reason.
std::string withFirstReason(const CheckRow& row) {
    const std::string failed = "Type check failed.";
    const std::string prefix = "Type check error: ";
    // Only errors that end in "Type check failed." get a reason appended. Others, such as a
    // constant-evaluation error or an empty string, are expected exactly as written.
    if (row.error.size() < failed.size() ||
        row.error.compare(row.error.size() - failed.size(), failed.size(), failed) != 0) {
        return row.error;
    }
    // The reason is the first line of messages without its "Type check error: " prefix. For
    // example, "Type check error: Unknown identifier 'x'.\n  <input>:2:1\n" appends "\nUnknown
    // identifier 'x'." to the error. If messages has no newline, npos makes substr take the rest.
    const std::size_t end = row.messages.find('\n');
    return row.error + "\n" + row.messages.substr(prefix.size(), end - prefix.size());
}

TEST_P(TypeCheckTest, ReportsExactly) {
    const CheckRow& row = GetParam();
    const Checked checked = check(row.program);
    EXPECT_EQ(checked.messages, row.messages);
    EXPECT_EQ(checked.error, withFirstReason(row));
}

// Most failing rows end at their second statement, so they share this position.
const std::string kFailedAt2 = "<input>:2:1:\nType check failed.";

// The rows show that one report does not stop the rest of a statement from being checked
// (IntegerCondition lists three reports before a single failure). They also show that operands
// without an index are not looked up, that a redeclaration keeps the first type, and that the
// failure carries the position of the first failing statement.
INSTANTIATE_TEST_SUITE_P(
    Programs,
    TypeCheckTest,
    ::testing::Values(
        CheckRow{"MeasureWholeRegisters", "qubit[5] q; bit[5] c; c = measure q;", "", ""},
        CheckRow{"MeasureIndexed", "qubit[5] q; bit[5] c; c[0] = measure q[0];", "", ""},
        CheckRow{"MeasureArrow", "qreg q[2]; creg c[2]; measure q[1] -> c[1];", "", ""},
        CheckRow{"DeclarationMismatch",
                 "qubit[5] q;\nbit[2] d = measure q;",
                 "Type check error: Type mismatch in declaration statement: Expected 'bit[2]', "
                 "found 'bit[5]'.\n",
                 kFailedAt2},
        CheckRow{"UnknownAssignmentTarget",
                 "qubit[5] q;\nx = measure q[0];",
                 "Type check error: Unknown identifier 'x'.\n  <input>:2:1\n",
                 kFailedAt2},
        CheckRow{"NegativeAssignmentIndex",
                 "qubit[5] q; bit[5] c;\nc[-1] = measure q[0];",
                 "Type check error: Index must be an unsigned integer.\n  <input>:2:1\n",
                 kFailedAt2},
        CheckRow{"NegativeBarrierIndex",
                 "qubit[5] q;\nbarrier q[-1];",
                 "Type check error: Index must be an unsigned integer\n",
                 kFailedAt2},
        CheckRow{"NegativeResetIndex",
                 "qubit[5] q;\nreset q[-1];",
                 "Type check error: Index must be an unsigned integer\n",
                 kFailedAt2},
        CheckRow{"OperandsWithoutIndexAreNotLookedUp", "barrier r, s0; reset t;", "", ""},
        CheckRow{"IntegerCondition",
                 "qubit q;\nif (1) { x = 1; } else { y = 2; }",
                 "Type check error: Condition expression must be bool.\n"
                 "Type check error: Unknown identifier 'x'.\n  <input>:2:10\n"
                 "Type check error: Unknown identifier 'y'.\n  <input>:2:26\n",
                 kFailedAt2},
        CheckRow{"BoolComparison", "bool b;\nif (b == true) x q;", "", ""},
        CheckRow{"CompareBooleans",
                 "bool b;\nb = true < false;",
                 "Type check error: Cannot compare boolean types.\n",
                 kFailedAt2},
        CheckRow{"LogicalOnIntegers", "bool b;\nrx(1 + 2) q;\nb = 1 == 1;", "", ""},
        CheckRow{"BinaryMismatch",
                 "uint u;\nu = 1 + true;",
                 "Type check error: Type mismatch in binary expression: uint[32], bool.\n",
                 kFailedAt2},
        CheckRow{"UnknownInsideFunction",
                 "float f;\nf = sin(y);",
                 "Type check error: Unknown identifier 'y'.\n",
                 kFailedAt2},
        CheckRow{"NotOfUnknown",
                 "bool b;\nb = !y;",
                 "Type check error: Unknown identifier 'y'.\n",
                 kFailedAt2},
        CheckRow{"NotOfInteger",
                 "bool b;\nb = !1;",
                 "Type check error: Cannot apply logical not to non-boolean type.\n",
                 kFailedAt2},
        CheckRow{"BitwiseNotOfBool",
                 "int i;\ni = ~(1 == 1);",
                 "Type check error: Cannot apply bitwise not to non-numeric type.\n",
                 kFailedAt2},
        CheckRow{"ArithmeticOnQubits",
                 "qubit q; qubit r;\nU(q + r) q;",
                 "Type check error: Cannot apply arithmetic operation to non-numeric type.\n",
                 kFailedAt2},
        CheckRow{"AssignmentMismatch",
                 "int[8] i;\ni = 2.5;",
                 "Type check error: Type mismatch in assignment. Expected 'int[8]', found "
                 "'float[64]'.\n  <input>:2:1\n",
                 kFailedAt2},
        CheckRow{"AssignmentTooWide",
                 "int[8] i;\ni = 3;",
                 "Type check error: Type mismatch in assignment. Expected 'int[8]', found "
                 "'uint[32]'.\n  <input>:2:1\n",
                 kFailedAt2},
        CheckRow{"FloatDesignator",
                 "int[1.5] x;\nint[32] y = x;",
                 "Type check error: Designator expression type check failed.\n  <input>:1:1\n",
                 "<input>:1:1:\nType check failed."},
        CheckRow{"NonConstantDesignator",
                 "uint[32] n;\nint[n] y;",
                 "",
                 "<input>:2:1:\nConstant Evaluation: Designator must be a constant expression."},
        CheckRow{"GateBodyScope",
                 "gate g(theta) a { rx(theta) a; U(pi, a, b) a; }",
                 "Type check error: Unknown identifier 'b'.\n",
                 "<input>:1:1:\nType check failed."},
        CheckRow{"FirstErrorSticks",
                 "bool b = 1 < true;\nqubit q;",
                 "Type check error: Type mismatch in binary expression: uint[32], bool.\n",
                 "<input>:1:1:\nType check failed."},
        CheckRow{"DeclaredTwiceKeepsFirst",
                 "int[8] a;\nfloat a;\na = 1.5;",
                 "Type check error: Type mismatch in assignment. Expected 'int[8]', found "
                 "'float[64]'.\n  <input>:3:1\n",
                 "<input>:3:1:\nType check failed."}),
    test_support::CaseName());

TEST(TypeCheckTest, FailureNamesTheFirstReasonOnItsSecondLine) {
    // Two reports in one statement: the exception keeps the first.
    Passes passes;
    const Checked checked = check(passes, "qubit q;\nU(a, b, 1) q;");
    EXPECT_EQ(checked.error, "<input>:2:1:\nType check failed.\nUnknown identifier 'a'.");
    // firstError holds the bare reason, with no prefix or position. failureMessage() joins it to
    // the fixed failure line.
    EXPECT_EQ(passes.typeCheck.firstError, "Unknown identifier 'a'.");
    EXPECT_EQ(passes.typeCheck.failureMessage(), "Type check failed.\nUnknown identifier 'a'.");
}

TEST(TypeCheckTest, MeasureOfUnsizedTypeThrowsItsOwnError) {
    Passes passes;
    // Declares b as bool in the pass environment. The measure statement is then parsed separately,
    // so no pass processes it before accept.
    check(passes, "bool b;");
    qasm::Parser parser(std::string("bit c = measure b;"));
    const auto statement = parser.parseProgram(nullptr).at(0);
    try {
        // accept bypasses processStatement, so the runtime_error for an unsized type reaches the
        // test unwrapped. Compare the positioned CompilerError in
        // ThrownErrorsBecomePositionedCompilerErrors.
        statement->accept(&passes.typeCheck);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unsized types do not have designators");
    }
}

// The type of `expression` after `declarations`, or "failed".
std::string inferType(const std::string& declarations, const std::string& expression) {
    Passes passes;
    check(passes, declarations);
    // Wraps the expression in an assignment only so it can be parsed. The statement never goes
    // through the passes, so the undeclared x is never checked.
    qasm::Parser parser("x = " + expression + ";");
    const auto statement =
        std::static_pointer_cast<qasm::AssignmentStatement>(parser.parseProgram(nullptr).at(0));
    ::testing::internal::CaptureStderr();
    // Visits only the right-hand side. Any reports it writes to standard error are captured and
    // discarded.
    const InferredType result = passes.typeCheck.visit(statement->expression->expression);
    ::testing::internal::GetCapturedStderr();
    return result.isError ? "failed" : result.type->toString();
}

TEST(TypeCheckTest, InfersExpressionTypes) {
    // 4294967295 is the largest value that fits in 32 unsigned bits, so one more moves the literal
    // to uint[64].
    EXPECT_EQ(inferType("", "4294967295"), "uint[32]");
    EXPECT_EQ(inferType("", "4294967296"), "uint[64]");
    EXPECT_EQ(inferType("", "2147483648"), "uint[32]");
    EXPECT_EQ(inferType("", "-9223372036854775807"), "int[32]");
    EXPECT_EQ(inferType("", "1.5"), "float[64]");
    EXPECT_EQ(inferType("", "false"), "bool");
    // Mixed widths take the wider type, and signed mixed with unsigned gives signed in either
    // order, as the u - i and i - u cases show. float[32] times the float[64] pi gives float[64].
    EXPECT_EQ(inferType("int[8] a; int[16] b;", "a + b"), "int[16]");
    EXPECT_EQ(inferType("int[8] a; int[16] b;", "a"), "int[8]");
    EXPECT_EQ(inferType("", "2 * pi"), "float[64]");
    EXPECT_EQ(inferType("float[32] f;", "f * pi"), "float[64]");
    EXPECT_EQ(inferType("", "pi"), "float[64]");
    EXPECT_EQ(inferType("uint[8] u; int[16] i;", "u - i"), "int[16]");
    EXPECT_EQ(inferType("uint[8] u; int[16] i;", "i - u"), "int[16]");
    EXPECT_EQ(inferType("", "1 < 2"), "bool");
    // sin yields float[64] even though y is unknown. Measuring an indexed operand gives bit[1]
    // without q being declared, whereas measuring an undeclared whole register fails.
    EXPECT_EQ(inferType("", "sin(y)"), "float[64]");
    EXPECT_EQ(inferType("qubit[3] q;", "-q"), "qubit[3]");
    EXPECT_EQ(inferType("qubit[3] q;", "measure q"), "bit[3]");
    EXPECT_EQ(inferType("", "measure q[i]"), "bit[1]");
    EXPECT_EQ(inferType("", "measure q"), "failed");
    EXPECT_EQ(inferType("", "1 + true"), "failed");
}

TEST(TypeCheckTest, DeclarationsCarryTheirResolvedType) {
    Passes passes;
    // n is the constant 3, so constant evaluation turns the designator n + 1 into 4 before
    // checking.
    const Checked checked =
        check(passes, "const uint n = 3;\nqubit[n + 1] q;\nint[32] i = 2;\nbit[2] d = 1.5;");
    ASSERT_EQ(checked.statements.size(), 4u);
    const auto typeOf = [&](std::size_t i) {
        const auto& declaration = static_cast<qasm::DeclarationStatement&>(*checked.statements[i]);
        // Alternative 1 means the pass has replaced the parsed type with a resolved one.
        return declaration.type.index() == 1 ? std::get<1>(declaration.type)->toString()
                                             : std::string("unresolved");
    };
    EXPECT_EQ(typeOf(0), "uint[32]");
    EXPECT_EQ(typeOf(1), "qubit[4]");
    EXPECT_EQ(typeOf(2), "int[32]");
    EXPECT_EQ(typeOf(3), "bit[2]");
    EXPECT_EQ(checked.messages,
              "Type check error: Type mismatch in declaration statement: Expected 'bit[2]', "
              "found 'float[64]'.\n");
    // The mismatching declaration is still recorded.
    EXPECT_EQ(passes.typeCheck.env.at("d").type->toString(), "bit[2]");
    // A declaration goes through the pass only once.
    EXPECT_THROW(checked.statements[1]->accept(&passes.typeCheck), std::bad_variant_access);
}

TEST(TypeCheckTest, GateDefinitionLeavesNoNamesBehind) {
    Passes passes;
    // The parameter pi shadows the seeded pi inside the body. Afterwards theta and a are gone, and
    // the environment is back to its single entry.
    const Checked checked = check(passes, "gate g(theta, pi) a { rx(theta) a; rz(pi) a; }");
    EXPECT_EQ(checked.error, "");
    EXPECT_EQ(passes.typeCheck.env.count("theta"), 0u);
    EXPECT_EQ(passes.typeCheck.env.count("a"), 0u);
    EXPECT_EQ(passes.typeCheck.env.size(), 1u);
}

TEST(TypeCheckTest, ThrownErrorsBecomePositionedCompilerErrors) {
    Passes passes;
    // Built by hand so the statement carries position 4:2 and an IdentifierList argument, which
    // the pass does not handle. processStatement wraps the thrown error in a CompilerError
    // prefixed with that position and "Type Check Error: ".
    const auto statement = std::make_shared<qasm::GateCallStatement>(
        qasm::DebugInfo(4, 2, "<input>"),
        "g",
        std::vector<std::shared_ptr<qasm::GateModifier>>{},
        std::vector<std::shared_ptr<qasm::Expression>>{std::make_shared<qasm::IdentifierList>()},
        std::vector<std::shared_ptr<qasm::GateOperand>>{});
    try {
        passes.typeCheck.processStatement(*statement);
        FAIL() << "no exception";
    } catch (const qasm::CompilerError& error) {
        EXPECT_STREQ(error.what(),
                     "<input>:4:2:\nType Check Error: TypeCheckPass::visitIdentifierList not "
                     "implemented");
    }
}

}  // namespace

// Positions and errors, syntax-tree nodes, visitors and the type family.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "qasm/compiler_error.hpp"
#include "qasm/expression.hpp"
#include "qasm/statement.hpp"
#include "qasm/types.hpp"

namespace {

using namespace qasm;
using Resolved = DesignatedType<std::uint64_t>;
using Parsed = DesignatedType<std::shared_ptr<Expression>>;

// The text is "file:line:column". Each include site follows on its own line as "(included from
// ...)", then ":" and a newline, then the message.
TEST(CompilerErrorTest, TextNamesPositionIncludeChainAndMessage) {
    EXPECT_STREQ(CompilerError("m", DebugInfo(3, 5, "<input>")).what(), "<input>:3:5:\nm");

    auto mainSite = std::make_shared<DebugInfo>(1, 1, "<input>");
    auto aSite = std::make_shared<DebugInfo>(4, 1, "a.inc", mainSite);
    const CompilerError nested("msg", DebugInfo(2, 1, "b.inc", aSite));
    // The local handles are dropped, so the include chain stays alive only through the error's
    // DebugInfo. The expected text shows that the error keeps its parents.
    mainSite.reset();
    aSite.reset();
    EXPECT_EQ(nested.toString(),
              "b.inc:2:1\n  (included from a.inc:4:1)\n  (included from <input>:1:1):\nmsg");
    // Repeated calls to what() return the same pointer.
    const char* first = nested.what();
    EXPECT_EQ(nested.what(), first);

    // An empty message still gives the full position header and the newline.
    EXPECT_STREQ(CompilerError("", DebugInfo(1, 0, "<input>")).what(), "<input>:1:0:\n");
    // The line number prints as the full unsigned 64-bit value.
    EXPECT_EQ(DebugInfo(std::numeric_limits<std::uint64_t>::max(), 0, "f").toString(),
              "f:18446744073709551615:0");
}

// Copying a DebugInfo shares the parent pointer instead of duplicating the include site.
TEST(CompilerErrorTest, CopiedPositionSharesTheIncludeSite) {
    auto site = std::make_shared<DebugInfo>(1, 1, "<input>");
    const DebugInfo position(2, 3, "a.inc", site);
    const DebugInfo copy = position;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.parent.get(), site.get());
}

// Only IdentifierExpression puts its name in getName. Constant prints the same for integer and
// float values.
TEST(SyntaxTreeTest, NamesAndKinds) {
    EXPECT_EQ(IdentifierExpression("q").getName(), "IdentifierExpr (q)");
    EXPECT_EQ(Constant(std::int64_t{5}, false).getName(), "Constant");
    EXPECT_EQ(Constant(2.5).getName(), "Constant");
    EXPECT_EQ(BinaryExpression(BinaryExpression::Op::Add, nullptr, nullptr).getName(),
              "BinaryExpr");
    EXPECT_EQ(UnaryExpression(nullptr, UnaryExpression::Op::Sin).kindOrdinal(), 1);
    EXPECT_EQ(IdentifierList().kind(), Expression::Kind::IdentifierList);
    EXPECT_EQ(MeasureExpression(nullptr).getName(), "MeasureExpression");
}

// A float Constant counts as signed, and a boolean is neither signed nor float. Each getter throws
// bad_variant_access for the wrong alternative. An integer -1 read through getUInt gives the
// unsigned maximum, and asFP of unsigned -1 gives 2^64. asFP also throws for booleans.
TEST(SyntaxTreeTest, ConstantGettersCheckTheAlternative) {
    const Constant integer(std::int64_t{-1}, true);
    const Constant floating(1.5);
    const Constant boolean(true);
    EXPECT_TRUE(floating.isSigned && floating.isFp && !floating.isBool);
    EXPECT_TRUE(boolean.isBool && !boolean.isSigned && !boolean.isFp);
    EXPECT_THROW(integer.getFP(), std::bad_variant_access);
    EXPECT_THROW(floating.getSInt(), std::bad_variant_access);
    EXPECT_THROW(floating.getUInt(), std::bad_variant_access);
    EXPECT_THROW(integer.getBool(), std::bad_variant_access);
    EXPECT_THROW(boolean.asFP(), std::bad_variant_access);
    EXPECT_EQ(integer.getUInt(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(integer.asFP(), -1.0);
    EXPECT_EQ(Constant(std::int64_t{-1}, false).asFP(), 18446744073709551616.0);
    EXPECT_EQ(Constant(std::numeric_limits<std::int64_t>::min(), false).asFP(),
              9223372036854775808.0);
    EXPECT_EQ(floating.asFP(), 1.5);
}

// Each override returns one letter, so a result shows which method visit dispatched to.
class CountingVisitor : public ExpressionVisitor<std::string> {
  public:
    std::string visitBinaryExpression(std::shared_ptr<BinaryExpression>) override { return "b"; }
    std::string visitUnaryExpression(std::shared_ptr<UnaryExpression>) override { return "u"; }
    std::string visitConstantExpression(std::shared_ptr<Constant>) override { return "c"; }
    std::string visitIdentifierExpression(std::shared_ptr<IdentifierExpression>) override {
        return "i";
    }
    std::string visitIdentifierList(std::shared_ptr<IdentifierList>) override { return "l"; }
    std::string visitMeasureExpression(std::shared_ptr<MeasureExpression>) override { return "m"; }
};

// visit picks the method from the node's kind and throws runtime_error for a null node.
TEST(SyntaxTreeTest, ExpressionVisitorDispatchesOnKind) {
    CountingVisitor visitor;
    EXPECT_EQ(visitor.visit(std::make_shared<Constant>(true)), "c");
    EXPECT_EQ(visitor.visit(std::make_shared<IdentifierList>()), "l");
    EXPECT_EQ(visitor.visit(std::make_shared<MeasureExpression>(nullptr)), "m");
    try {
        visitor.visit(nullptr);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Expression is null");
    }
}

// Only the gate method is overridden. Any other statement falls through to DefaultInstVisitor's
// empty method.
class RecordingVisitor : public DefaultInstVisitor {
  public:
    void visitGateStatement(std::shared_ptr<GateDeclaration> statement) override {
        seen = statement->identifier;
    }
    std::string seen;
};

TEST(SyntaxTreeTest, StatementsDispatchToTheirVisit) {
    auto gate = std::make_shared<GateDeclaration>(DebugInfo(1, 1, "<input>"),
                                                  "g",
                                                  std::make_shared<IdentifierList>(),
                                                  std::make_shared<IdentifierList>(),
                                                  std::vector<std::shared_ptr<QuantumStatement>>{},
                                                  false);
    RecordingVisitor visitor;
    gate->accept(&visitor);
    EXPECT_EQ(visitor.seen, "g");
    // Every other class reaches the empty default.
    std::make_shared<VersionDeclaration>(DebugInfo(), 3.0)->accept(&visitor);
    std::make_shared<BarrierStatement>(DebugInfo(), std::vector<std::shared_ptr<GateOperand>>{})
        ->accept(&visitor);
    // A statement not owned by a shared_ptr makes accept throw bad_weak_ptr, so statements must be
    // created through make_shared or a shared_ptr.
    VersionDeclaration unowned(DebugInfo(), 2.0);
    EXPECT_THROW(unowned.accept(&visitor), std::bad_weak_ptr);
}

// The default widths are int 32, uint 32, qubit 1, bit 1, float 64 and angle 64. An enumerator
// outside the list gets designator 0, and its toString throws.
TEST(TypeTest, ResolvedDefaultsAndNames) {
    EXPECT_EQ(Resolved(DesignatedTy::Int).toString(), "int[32]");
    EXPECT_EQ(Resolved(DesignatedTy::Qubit).toString(), "qubit[1]");
    EXPECT_EQ(Resolved(DesignatedTy::Bit).toString(), "bit[1]");
    EXPECT_EQ(Resolved(DesignatedTy::Uint).toString(), "uint[32]");
    EXPECT_EQ(Resolved(DesignatedTy::Float).toString(), "float[64]");
    EXPECT_EQ(Resolved(DesignatedTy::Angle).toString(), "angle[64]");
    EXPECT_EQ(Resolved(static_cast<DesignatedTy>(9)).designator, 0u);
    EXPECT_THROW(Resolved(static_cast<DesignatedTy>(9)).toString(), std::runtime_error);
    EXPECT_THROW(UnsizedType<std::uint64_t>(static_cast<UnsizedTy>(2)).toString(),
                 std::runtime_error);
    // A parsed type prints "[expr]" whether its designator is null or set.
    EXPECT_EQ(Parsed(DesignatedTy::Qubit, nullptr).toString(), "qubit[expr]");
    EXPECT_EQ(Parsed(DesignatedTy::Qubit, std::make_shared<Constant>(true)).toString(),
              "qubit[expr]");
    // An array prints its element type, then its size, and its designator cannot be changed once
    // set.
    ArrayType<std::uint64_t> array(std::make_shared<Resolved>(DesignatedTy::Float, 64), 10);
    EXPECT_EQ(array.toString(), "float[64][10]");
    EXPECT_EQ(array.getDesignator(), 10u);
    EXPECT_THROW(array.setDesignator(3), std::runtime_error);
    EXPECT_TRUE(array.allowsDesignator());
}

// Each row asks whether the target type can hold a value of the value type.
TEST(TypeTest, ResolvedFitsWidensAndComparesWidths) {
    struct Row {
        DesignatedTy target;
        std::uint64_t targetWidth;
        DesignatedTy value;
        std::uint64_t valueWidth;
        bool fits;
    };
    // An int holds a narrower uint but not one of equal width, and a uint refuses an int of the
    // same width. float[64] takes int[32] but int never takes float. A larger qubit register takes
    // a smaller one, and angle refuses float.
    const Row rows[] = {
        {DesignatedTy::Int, 32, DesignatedTy::Uint, 16, true},
        {DesignatedTy::Int, 16, DesignatedTy::Uint, 32, false},
        {DesignatedTy::Uint, 32, DesignatedTy::Int, 32, false},
        {DesignatedTy::Float, 64, DesignatedTy::Int, 32, true},
        {DesignatedTy::Int, 64, DesignatedTy::Float, 32, false},
        {DesignatedTy::Qubit, 5, DesignatedTy::Qubit, 3, true},
        {DesignatedTy::Angle, 64, DesignatedTy::Float, 64, false},
    };
    for (const Row& row : rows) {
        Resolved target(row.target, row.targetWidth);
        EXPECT_EQ(target.fits(Resolved(row.value, row.valueWidth)), row.fits)
            << target.toString() << " <- " << Resolved(row.value, row.valueWidth).toString();
    }
    // An unsized bool fits only bool, and has no designator to read.
    UnsizedType<std::uint64_t> boolean(UnsizedTy::Bool);
    Resolved integer(DesignatedTy::Int);
    EXPECT_TRUE(boolean == UnsizedType<std::uint64_t>(UnsizedTy::Bool));
    EXPECT_TRUE(boolean.fits(UnsizedType<std::uint64_t>(UnsizedTy::Bool)));
    EXPECT_FALSE(boolean.fits(integer));
    EXPECT_FALSE(integer.fits(boolean));
    EXPECT_THROW(boolean.getDesignator(), std::runtime_error);
}

// Bit counts as a number, while qubit and angle do not.
TEST(TypeTest, Queries) {
    EXPECT_FALSE(Resolved(DesignatedTy::Qubit, 3).isNumber());
    EXPECT_FALSE(Resolved(DesignatedTy::Angle, 3).isNumber());
    EXPECT_TRUE(Resolved(DesignatedTy::Bit, 3).isNumber());
    EXPECT_TRUE(Resolved(DesignatedTy::Bit, 3).isBit());
    EXPECT_TRUE(Resolved(DesignatedTy::Uint, 3).isUint());
    EXPECT_TRUE(Resolved(DesignatedTy::Float, 3).isFP());
    EXPECT_TRUE(UnsizedType<std::uint64_t>(UnsizedTy::Bool).isBool());
    EXPECT_FALSE(UnsizedType<std::uint64_t>(UnsizedTy::Duration).isBool());
}

// Equality compares designator pointers, not values, so two separate constant 8s make unequal
// types.
TEST(TypeTest, ParsedDesignatorsCompareByIdentity) {
    auto eight = std::make_shared<Constant>(std::int64_t{8}, false);
    Parsed first(DesignatedTy::Int, eight);
    EXPECT_FALSE(first ==
                 Parsed(DesignatedTy::Int, std::make_shared<Constant>(std::int64_t{8}, false)));
    EXPECT_TRUE(first == Parsed(DesignatedTy::Int, eight));
    // Parsed types fit by kind alone.
    EXPECT_TRUE(Parsed(DesignatedTy::Float, nullptr).fits(Parsed(DesignatedTy::Uint, eight)));
    EXPECT_FALSE(Parsed(DesignatedTy::Uint, nullptr).fits(Parsed(DesignatedTy::Int, eight)));
    // Duration takes no designator, so setting one throws.
    UnsizedType<std::shared_ptr<Expression>> duration(UnsizedTy::Duration);
    EXPECT_THROW(duration.setDesignator(eight), std::runtime_error);
}

}  // namespace

// Register and layout queries and maintenance of the import container.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/compound_operation.hpp"
#include "import/qc_test_operation.hpp"
#include "import/quantum_computation.hpp"

namespace qc {
namespace {

// Requires a QFRException whose what() equals message exactly; if the action returns normally,
// FAIL records a fatal failure and leaves this helper, and other exception types reach the test.
template <class Action>
void expect_qfr_error(Action action, const std::string& message) {
    try {
        action();
        FAIL() << "no exception, expected: " << message;
    } catch (const QFRException& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// "name: (start, size) ..." in map order.
std::string registers_text(const QubitRegisterMap& regs) {
    std::string text;
    for (const auto& [name, reg] : regs) {
        if (!text.empty()) text += ' ';
        text += name + ":(" + std::to_string(reg.start) + "," + std::to_string(reg.size) + ")";
    }
    return text;
}

// q covers qubits 0..2 and anc 3..4, c covers bits 0..1 and d 2..4; lookups return the register
// and the offset inside it, e.g. qubit 4 is anc at 4 - 3 = 1 and bit 3 is d at 3 - 2 = 1.
TEST(QuantumComputationQueries, QubitAndClassicalRegisterLookups) {
    QuantumComputation qc;
    qc.addQubitRegister(3, "q");
    qc.addAncillaryRegister(2, "anc");
    qc.addClassicalRegister(2, "c");
    qc.addClassicalRegister(3, "d");

    EXPECT_EQ(qc.getQubitRegister(2), "q");
    EXPECT_EQ(qc.getQubitRegisterAndIndex(2), (std::pair<std::string, Qubit>{"q", 2}));
    EXPECT_EQ(qc.getQubitRegisterAndIndex(4), (std::pair<std::string, Qubit>{"anc", 1}));
    expect_qfr_error([&] { qc.getQubitRegister(5); },
                     "[getQubitRegister] QBit index 5 not found in any register");
    expect_qfr_error([&] { qc.getQubitRegisterAndIndex(5); },
                     "[getQubitRegister] QBit index 5 not found in any register");
    // The reverse lookups add the offset to the register start: q offset 1 is 0 + 1 = 1 and d
    // offset 2 is 2 + 2 = 4.
    EXPECT_EQ(qc.getIndexFromQubitRegister({"q", 1}), 1U);
    EXPECT_THROW(qc.getIndexFromQubitRegister({"anc", 1}), std::out_of_range);  // qregs only

    EXPECT_EQ(qc.getClassicalRegister(1), "c");
    EXPECT_EQ(qc.getClassicalRegisterAndIndex(3), (std::pair<std::string, std::uint64_t>{"d", 1}));
    expect_qfr_error([&] { qc.getClassicalRegister(5); },
                     "[getClassicalRegister] Classical index 5 not found in any register");
    EXPECT_EQ(qc.getIndexFromClassicalRegister({"d", 2}), 4U);
    // An unknown classical name surfaces as the std::out_of_range thrown by std::map::at, not as a
    // QFRException.
    try {
        qc.getIndexFromClassicalRegister({"x", 0});
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at");
    }
}

TEST(QuantumComputationQueries, QuantumRegisterTakesPrecedenceOverAncillaryOfTheSameName) {
    QuantumComputation qc;
    // Qubit 1 lies only in the ancillary a, where its offset would be 1 - 1 = 0; the expected 1 is
    // 1 minus the quantum a's start 0.
    qc.qregs["a"] = {0, 1};
    qc.ancregs["a"] = {1, 1};
    // The ancillary register holds qubit 1, but the index is taken from the quantum one.
    EXPECT_EQ(qc.getQubitRegisterAndIndex(1), (std::pair<std::string, Qubit>{"a", 1}));
}

TEST(QuantumComputationQueries, InitialLayoutLookups) {
    QuantumComputation qc;
    // Keys are physical qubits and values logical ones; logical 1 sits under physical 0 and 2, and
    // the expected answer is the smaller key, 0.
    qc.initialLayout = {{0, 1}, {1, 0}, {2, 1}};
    EXPECT_EQ(qc.getPhysicalQubitIndex(1), 0U);
    EXPECT_EQ(qc.getPhysicalQubitIndex(0), 1U);
    EXPECT_EQ(qc.containsLogicalQubit(1), (std::pair<bool, std::optional<Qubit>>{true, 0}));
    EXPECT_EQ(qc.containsLogicalQubit(4),
              (std::pair<bool, std::optional<Qubit>>{false, std::nullopt}));
    expect_qfr_error([&] { qc.getPhysicalQubitIndex(4); },
                     "[getPhysicalQubitIndex] Logical qubit index 4 not found in initial layout");
    // An empty layout gives 0, like a layout whose highest logical index is 0; otherwise the
    // largest value counts, 2 here, not the largest key.
    EXPECT_EQ(QuantumComputation::getHighestLogicalQubitIndex({}), 0U);
    EXPECT_EQ(QuantumComputation::getHighestLogicalQubitIndex({{0, 2}, {1, 0}}), 2U);
}

// A list element that is also a compound: the container counts its members.
class CompoundElement : public vexa::BaseOperation, public CompoundOperation {
  public:
    // The BaseOperation part has no qubits or parameters; only the moved-in CompoundOperation part
    // carries the three members counted below.
    explicit CompoundElement(CompoundOperation compound)
        : vexa::BaseOperation("compound", {}, {}, vexa::SINGLE_QUBIT_OPERATION),
          CompoundOperation(std::move(compound)) {}
};

TEST(QuantumComputationQueries, IndividualOperationsCountCompoundMembers) {
    QuantumComputation qc;
    qc.ops.push_back(std::make_shared<vexa::BaseOperation>(
        "h", std::vector<int>{0}, std::vector<double>{}, vexa::SINGLE_QUBIT_OPERATION));
    qc.ops.push_back(nullptr);
    qc.ops.push_back(std::make_shared<CompoundElement>(
        test_support::compound_of(test_support::TestOperation(OpType::H, {0}),
                                  test_support::TestOperation(OpType::X, {1}),
                                  test_support::TestOperation(OpType::Y, {2}))));
    EXPECT_EQ(qc.getNops(), 3U);
    // 5 is 1 for h, 1 for the empty entry and 3 for the compound's members, while getNops counts
    // each entry once.
    EXPECT_EQ(qc.getNindividualOps(), 5U);
}

TEST(QuantumComputationMaintenance, AncillaryFlags) {
    QuantumComputation qc;
    qc.addQubitRegister(4, "q");
    qc.setLogicalQubitAncillary(1);
    // A second flag on qubit 1 changes nothing: 4 qubits become 3 + 1, not 2 + 2.
    qc.setLogicalQubitAncillary(1);
    EXPECT_EQ(qc.nqubits, 3U);
    EXPECT_EQ(qc.nancillae, 1U);
    // The range is inclusive: 1..3 flags qubits 1, 2 and 3, and the already flagged 1 is not
    // counted again, leaving 1 qubit and 3 ancillae.
    qc.setLogicalQubitsAncillary(1, 3);
    EXPECT_EQ(qc.ancillary, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(qc.nqubits, 1U);
    qc.setLogicalQubitsAncillary(3, 0);  // empty range
    EXPECT_EQ(qc.nancillae, 3U);
    EXPECT_EQ(registers_text(qc.qregs), "q:(0,4)");  // registers are not touched

    // The bound in the message is qubits plus ancillae, 1 + 3 = 4, so flagging ancillae does not
    // narrow the valid indices.
    const std::string message =
        "[setLogicalQubitAncillary] Logical qubit index 4 is out of range (4 logical qubits)";
    expect_qfr_error([&] { qc.setLogicalQubitAncillary(4); }, message);
    expect_qfr_error([&] { qc.setLogicalQubitsAncillary(0, 0xFFFFFFFFU); },
                     "[setLogicalQubitsAncillary] Logical qubit index 4294967295 is out of range "
                     "(4 logical qubits)");
    EXPECT_FALSE(qc.ancillary[0]);  // the range was rejected before any change
    EXPECT_EQ(qc.nancillae, 3U);
}

TEST(QuantumComputationMaintenance, GarbageFlagsDropTheFirstOutputEntry) {
    QuantumComputation qc;
    qc.addQubitRegister(3, "q");
    qc.outputPermutation = {{0, 1}, {1, 1}, {2, 2}};
    // Logical 1 appears in two output entries, under physical 0 and 1; only the one under physical
    // 0 is expected to go.
    qc.setLogicalQubitGarbage(1);
    EXPECT_EQ(qc.garbage, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(qc.outputPermutation, (Permutation{{1, 1}, {2, 2}}));
    // Logical 0 has no output entry, while 1 and 2 lose their remaining ones, which empties the
    // map.
    qc.setLogicalQubitsGarbage(0, 2);
    EXPECT_EQ(qc.garbage, (std::vector<bool>(3, true)));
    EXPECT_EQ(qc.outputPermutation, (Permutation{}));
    expect_qfr_error([&] { qc.setLogicalQubitGarbage(3); },
                     "[setLogicalQubitGarbage] Logical qubit index 3 is out of range (3 logical "
                     "qubits)");
    qc.outputPermutation = {{0, 0}};
    // End index 3 is refused before anything changes, so the {0,0} entry of logical 0 survives.
    expect_qfr_error([&] { qc.setLogicalQubitsGarbage(0, 3); },
                     "[setLogicalQubitsGarbage] Logical qubit index 3 is out of range (3 logical "
                     "qubits)");
    EXPECT_EQ(qc.outputPermutation, (Permutation{{0, 0}}));
}

struct RemoveCase {
    const char* label;
    QubitRegisterMap regs;
    std::string reg;
    Qubit index;
    std::string after;
};

TEST(QuantumComputationMaintenance, RemoveQubitFromQubitRegister) {
    // Removing the first or last offset shrinks the register from that side, a middle offset
    // splits it into q_l and q_h (offset 2 of (0,5) leaves (0,2) and (3,2)), and a one-qubit
    // register is erased; an existing q_l keeps its own (9,1).
    const RemoveCase cases[] = {
        {"first", {{"q", {0, 5}}}, "q", 0, "q:(1,4)"},
        {"last", {{"q", {0, 5}}}, "q", 4, "q:(0,4)"},
        {"split", {{"q", {0, 5}}}, "q", 2, "q_l:(0,2) q_h:(3,2)"},
        {"only", {{"q", {3, 1}}, {"r", {0, 3}}}, "q", 0, "r:(0,3)"},
        {"split_keeps_existing_parts",
         {{"q", {0, 5}}, {"q_l", {9, 1}}},
         "q",
         2,
         "q_l:(9,1) q_h:(3,2)"},
    };
    for (RemoveCase row : cases) {
        QuantumComputation::removeQubitfromQubitRegister(row.regs, row.reg, row.index);
        EXPECT_EQ(registers_text(row.regs), row.after) << row.label;
    }
    // Refusals: an unknown name, an offset equal to the size, and offset 0 of a size-0 register;
    // both maps are checked unchanged afterwards.
    QubitRegisterMap regs = {{"q", {0, 2}}};
    expect_qfr_error([&] { QuantumComputation::removeQubitfromQubitRegister(regs, "r", 0); },
                     "[removeQubitfromQubitRegister] Register r not found");
    expect_qfr_error(
        [&] { QuantumComputation::removeQubitfromQubitRegister(regs, "q", 2); },
        "[removeQubitfromQubitRegister] Index 2 is out of range for register q of size 2");
    QubitRegisterMap empty_reg = {{"e", {4, 0}}};
    expect_qfr_error(
        [&] { QuantumComputation::removeQubitfromQubitRegister(empty_reg, "e", 0); },
        "[removeQubitfromQubitRegister] Index 0 is out of range for register e of size 0");
    EXPECT_EQ(registers_text(regs), "q:(0,2)");
    EXPECT_EQ(registers_text(empty_reg), "e:(4,0)");
}

struct AddToRegisterCase {
    const char* label;
    QubitRegisterMap regs;
    Qubit physical;
    std::string after;
};

TEST(QuantumComputationMaintenance, AddQubitToQubitRegister) {
    // A qubit next to a register joins it, downwards too, and filling the gap at 2 merges q_l and
    // q_h back into q. With no fit, an empty map gets q itself, a map holding q gets q_5 named by
    // the index, and with q_5 taken too the map stays as it was. Of two fitting registers, b,
    // first in map order, takes the qubit.
    const AddToRegisterCase cases[] = {
        {"closes_a_split", {{"q_l", {0, 2}}, {"q_h", {3, 2}}}, 2, "q:(0,5)"},
        {"new_register_by_index", {{"q", {0, 2}}}, 5, "q_5:(5,1) q:(0,2)"},
        {"empty_map", {}, 7, "q:(7,1)"},
        {"first_fitting_in_map_order", {{"a", {2, 1}}, {"b", {0, 1}}}, 1, "b:(0,2) a:(2,1)"},
        {"grows_downwards", {{"q", {4, 2}}}, 3, "q:(3,3)"},
        {"name_taken", {{"q", {0, 1}}, {"q_5", {9, 1}}}, 5, "q_5:(9,1) q:(0,1)"},
    };
    for (AddToRegisterCase row : cases) {
        QuantumComputation::addQubitToQubitRegister(row.regs, row.physical, "q");
        EXPECT_EQ(registers_text(row.regs), row.after) << row.label;
    }
}

TEST(QuantumComputationMaintenance, ConsolidateRegisterLooksAtTheFirstLowPartOnly) {
    QubitRegisterMap regs = {{"b_l", {0, 1}}, {"b_h", {5, 1}}, {"a_l", {1, 1}}, {"a_h", {2, 1}}};
    // Map order is b_l, b_h, a_l, a_h; b_l ends at 0 and b_h starts at 5, so nothing merges, not
    // even the adjacent a_l and a_h.
    QuantumComputation::consolidateRegister(regs);
    EXPECT_EQ(registers_text(regs), "b_l:(0,1) b_h:(5,1) a_l:(1,1) a_h:(2,1)");

    regs = {{"b_l", {0, 1}}, {"b_h", {1, 1}}, {"a_l", {4, 1}}, {"a_h", {5, 2}}};
    // With both pairs touching, each collapses under its base name with the summed size: a_l (4,1)
    // and a_h (5,2) become a (4,3).
    QuantumComputation::consolidateRegister(regs);
    EXPECT_EQ(registers_text(regs), "b:(0,2) a:(4,3)");

    regs = {{"_l", {0, 1}}, {"_h", {1, 1}}};  // too short to name a split
    QuantumComputation::consolidateRegister(regs);
    EXPECT_EQ(registers_text(regs), "_l:(0,1) _h:(1,1)");
}

TEST(QuantumComputationMaintenance, AddQubit) {
    QuantumComputation qc;
    qc.addQubitRegister(2, "q");
    qc.outputPermutation.erase(1);
    qc.outputPermutation[5] = 1;
    // Physical 7 touches no register and gets q_7; logical 2 enters initialLayout, and with no
    // output qubit the output map stays as it was.
    qc.addQubit(2, 7, std::nullopt);
    EXPECT_EQ(registers_text(qc.qregs), "q_7:(7,1) q:(0,2)");
    EXPECT_EQ(qc.initialLayout, (Permutation{{0, 0}, {1, 1}, {7, 2}}));
    EXPECT_EQ(qc.outputPermutation, (Permutation{{0, 0}, {5, 1}}));
    EXPECT_EQ(qc.nqubits, 3U);
    // Logical 2 was accepted with 2 qubits present, so an index equal to the count appends; 4 lies
    // past it.
    expect_qfr_error([&] { qc.addQubit(4, 8, std::nullopt); },
                     "[addQubit] There are currently only 3 qubits in the circuit. Adding 4 is "
                     "therefore not possible at the moment.");
    // 7 is taken through initialLayout and 5 only through outputPermutation; both count as
    // assigned.
    for (const Qubit taken : {Qubit{7}, Qubit{5}}) {
        expect_qfr_error([&] { qc.addQubit(0, taken, std::nullopt); },
                         "[addQubit] Attempting to insert physical qubit that is already "
                         "assigned");
    }
    EXPECT_EQ(qc.nqubits, 3U);
    EXPECT_EQ(qc.initialLayout.size(), 3U);
}

TEST(QuantumComputationMaintenance, AddQubitMovesTheFlagsAboveIt) {
    QuantumComputation qc;
    qc.addQubitRegister(3, "q");
    qc.setLogicalQubitGarbage(0);
    qc.setLogicalQubitAncillary(1);  // now 2 qubits and 1 ancilla
    // Logical 1 goes in front of the old qubit 1, so its ancilla flag moves to index 2 while the
    // garbage flag at 0 stays; physical 3 extends q to (0,4).
    qc.addQubit(1, 3, Qubit{9});
    EXPECT_EQ(qc.ancillary, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(qc.garbage, (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(qc.outputPermutation.at(3), 9U);
    EXPECT_EQ(registers_text(qc.qregs), "q:(0,4)");
}

TEST(QuantumComputationMaintenance, AddAncillaryQubit) {
    QuantumComputation qc;
    // With no output qubit the ancilla has no output entry and is flagged garbage too; it takes
    // logical 0, the next free index.
    qc.addAncillaryQubit(5, std::nullopt);
    EXPECT_EQ(registers_text(qc.ancregs), "anc:(5,1)");
    EXPECT_EQ(qc.initialLayout, (Permutation{{5, 0}}));
    EXPECT_TRUE(qc.outputPermutation.empty());
    EXPECT_EQ(qc.nancillae, 1U);
    EXPECT_EQ(qc.ancillary, std::vector<bool>{true});
    EXPECT_EQ(qc.garbage, std::vector<bool>{true});

    // The given output qubit 1 makes an output entry and a false garbage flag, and physical 6
    // extends anc to (5,2).
    qc.addAncillaryQubit(6, Qubit{1});
    EXPECT_EQ(registers_text(qc.ancregs), "anc:(5,2)");
    EXPECT_EQ(qc.outputPermutation, (Permutation{{6, 1}}));
    EXPECT_EQ(qc.garbage, (std::vector<bool>{true, false}));
    expect_qfr_error([&] { qc.addAncillaryQubit(6, std::nullopt); },
                     "[addAncillaryQubit] Attempting to insert physical qubit that is already "
                     "assigned");
    EXPECT_EQ(qc.nancillae, 2U);
}

TEST(QuantumComputationMaintenance, QubitRegisterAfterAncillaeIsPlacedAfterThem) {
    QuantumComputation qc;
    qc.addQubitRegister(2, "q");
    qc.addAncillaryRegister(2, "anc");
    // r starts after qubits and ancillae together, 2 + 2 = 4, so it does not overlap anc; qubit
    // lookups also search ancillary registers, as qubit 3 gives anc.
    qc.addQubitRegister(2, "r");
    EXPECT_EQ(registers_text(qc.qregs), "r:(4,2) q:(0,2)");
    EXPECT_EQ(qc.initialLayout.at(4), 4U);
    EXPECT_EQ(qc.initialLayout.at(5), 5U);
    EXPECT_EQ(qc.ancillary, (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_EQ(qc.getQubitRegisterAndIndex(5), (std::pair<std::string, Qubit>{"r", 1}));
    EXPECT_EQ(qc.getQubitRegister(3), "anc");
    qc.addQubitRegister(1, "r");  // it ends the circuit, so it may grow
    EXPECT_EQ(registers_text(qc.qregs), "r:(4,3) q:(0,2)");
    EXPECT_EQ(qc.nqubits + qc.nancillae, 7U);
}

TEST(QuantumComputationMaintenance, UnifyQuantumRegisters) {
    QuantumComputation qc;
    qc.addQubitRegister(2, "a");
    qc.addQubitRegister(1, "b");
    qc.addAncillaryRegister(2, "anc");
    // All registers, ancillary ones included, merge into q over 0..4 counted as qubits, while the
    // ancillary flags of 3 and 4 stay set.
    qc.unifyQuantumRegisters("q");
    EXPECT_EQ(registers_text(qc.qregs), "q:(0,5)");
    EXPECT_TRUE(qc.ancregs.empty());
    EXPECT_EQ(qc.nqubits, 5U);
    EXPECT_EQ(qc.nancillae, 0U);
    EXPECT_EQ(qc.ancillary, (std::vector<bool>{false, false, false, true, true}));
}

TEST(QuantumComputationMaintenance, ResetKeepsNameAndFlags) {
    QuantumComputation qc;
    qc.name = "bell";
    qc.addQubitRegister(2, "q");
    qc.addAncillaryRegister(1, "anc");
    qc.addClassicalRegister(2, "c");
    qc.setLogicalQubitGarbage(0);
    auto op = std::make_shared<vexa::BaseOperation>(
        "h", std::vector<int>{0}, std::vector<double>{}, vexa::SINGLE_QUBIT_OPERATION);
    qc.ops.push_back(op);
    qc.reset();
    // A use count of 1 means reset released the list's hold on the operation, leaving only the
    // local op.
    EXPECT_EQ(op.use_count(), 1);
    EXPECT_EQ(qc.getNops(), 0U);
    EXPECT_EQ(qc.nqubits + qc.nbits + qc.nancillae, 0U);
    EXPECT_TRUE(qc.qregs.empty() && qc.cregs.empty() && qc.ancregs.empty());
    EXPECT_TRUE(qc.initialLayout.empty() && qc.outputPermutation.empty());
    EXPECT_EQ(qc.name, "bell");
    EXPECT_EQ(qc.ancillary, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(qc.garbage, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace qc

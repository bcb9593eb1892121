/*
 * Tests QuantumCircuit's counters, argument errors, how the qubit count grows with appended
 * operations, the all-or-nothing batch append, and depth and size. Depth cases are table rows of
 * named base operations appended to an empty circuit, so the name and targets alone decide whether
 * an item adds a layer, lines up wires or is ignored.
 */
#include "core/quantum_circuit.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

#include "core/gate_factory.hpp"
#include "support/case_name.hpp"

namespace vexa {
namespace {

// Builds an operation by name with no parameters through the gate factory.
std::shared_ptr<BaseOperation> op(const char* name, std::vector<int> targets) {
    return create_gate(name, std::move(targets), {}, false);
}

TEST(QuantumCircuit, CountsAndErrors) {
    QuantumCircuit empty(3, 2, 0.5);
    EXPECT_EQ(empty.depth(), 0);
    EXPECT_EQ(empty.size(), 0);
    // Width is qubits plus clbits: 3 + 2 gives 5.
    EXPECT_EQ(empty.width(), 5);
    EXPECT_DOUBLE_EQ(empty.global_phase(), 0.5);

    auto expect_invalid = [](auto&& call, const char* message) {
        try {
            call();
            FAIL() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), message);
        }
    };
    expect_invalid([] { QuantumCircuit(-1, 0, 0.0); },
                   "Number of qubits and clbits must be non-negative.");
    expect_invalid([] { QuantumCircuit(0, -1, 0.0); },
                   "Number of qubits and clbits must be non-negative.");
    expect_invalid([&] { empty.set_num_qubits(-1); }, "num_qubits must be non-negative");
    expect_invalid([&] { empty.set_num_clbits(-2); }, "num_clbits must be non-negative");
    // None of the failing calls changes the counts, which stay at 3 and 2.
    expect_invalid([&] { empty.append(nullptr); }, "Invalid operation type!");
    EXPECT_EQ(empty.num_qubits(), 3);
    EXPECT_EQ(empty.num_clbits(), 2);
}

TEST(QuantumCircuit, GrowthRule) {
    QuantumCircuit circuit(2, 1, 0.0);
    // Index 5 grows the register to 6 qubits; later items with smaller indices do not shrink it.
    circuit.append(op("h", {5}));
    EXPECT_EQ(circuit.num_qubits(), 6);
    circuit.append(op("cx", {0, 1}));
    circuit.append(op("sync", {}));
    // A negative index, an empty sync and in-range targets leave the count at 6, and qubit targets
    // never grow the clbits.
    circuit.append(std::make_shared<BaseOperation>(
        "x", std::vector<int>{-4}, std::vector<double>{}, SINGLE_QUBIT_OPERATION));
    EXPECT_EQ(circuit.num_qubits(), 6);
    EXPECT_EQ(circuit.num_clbits(), 1);
    EXPECT_EQ(circuit.get_operations().size(), 4u);

    OperationList ops = {op("x", {0}), op("x", {3})};
    // from_ir takes the larger of the given count and the highest index plus one: 3 + 1 = 4 beats
    // 2, while 10 beats 4.
    EXPECT_EQ(QuantumCircuit::from_ir(ops, 2)->num_qubits(), 4);
    EXPECT_EQ(QuantumCircuit::from_ir(ops, 10)->num_qubits(), 10);
    // The circuit holds the same pointers as the list, not copies.
    EXPECT_EQ(QuantumCircuit::from_ir(ops, 10)->get_operations()[1], ops[1]);  // shared
}

TEST(QuantumCircuit, AppendOperationsIsAllOrNothing) {
    QuantumCircuit circuit(1, 0, 0.0);
    OperationList with_null = {op("x", {7}), nullptr};
    // The null item comes after an item needing 8 qubits, yet neither the count nor the list
    // changes, so every item is checked before any is applied.
    EXPECT_THROW(circuit.append_operations(with_null), std::invalid_argument);
    EXPECT_EQ(circuit.num_qubits(), 1);
    EXPECT_TRUE(circuit.get_operations().empty());

    OperationList too_far = {op("x", {2}), op("x", {INT_MAX})};
    // INT_MAX plus one does not fit in an int, so growing to it raises overflow_error instead of
    // wrapping.
    EXPECT_THROW(circuit.append_operations(too_far), std::overflow_error);
    EXPECT_EQ(circuit.num_qubits(), 1);
    EXPECT_TRUE(circuit.get_operations().empty());
    EXPECT_THROW(circuit.append(op("x", {INT_MAX})), std::overflow_error);
    EXPECT_EQ(circuit.num_qubits(), 1);

    QuantumCircuit wide(INT_MAX, 0, 0.0);
    wide.set_num_clbits(1);
    // INT_MAX qubits plus one clbit overflows int when width adds them.
    EXPECT_THROW(wide.width(), std::overflow_error);
}

struct DepthCase {
    const char* label;
    std::vector<std::pair<const char*, std::vector<int>>> ops;
    int depth;
    int size;
};

class Depth : public ::testing::TestWithParam<DepthCase> {};

// Every item is a BaseOperation of the same kind, so only its name and targets can affect depth.
TEST_P(Depth, DepthAndSize) {
    QuantumCircuit circuit(0, 0, 0.0);
    for (const auto& [name, targets] : GetParam().ops) {
        circuit.append(std::make_shared<BaseOperation>(
            name, targets, std::vector<double>{}, SINGLE_QUBIT_OPERATION));
    }
    EXPECT_EQ(circuit.depth(), GetParam().depth);
    EXPECT_EQ(circuit.size(), GetParam().size);
}

// sync lines its wires up to the deepest one, so the h after it lands a layer later; measure adds
// a layer while reset and move do not, and size counts only layer-adding items; upper-case SYNC
// adds a layer like a gate; a negative target is skipped while the item's other targets still
// count.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    Depth,
    ::testing::Values(
        DepthCase{
            "sync_after_cx", {{"h", {0}}, {"cx", {0, 1}}, {"sync", {0, 1}}, {"h", {1}}}, 3, 3},
        DepthCase{"sync_lines_up_wires", {{"h", {0}}, {"sync", {0, 1}}, {"h", {1}}}, 2, 2},
        DepthCase{"measure_counts_reset_not",
                  {{"h", {0}}, {"measure", {0}}, {"reset", {0}}, {"move", {0}}},
                  2,
                  2},
        DepthCase{"upper_case_sync_is_a_layer", {{"h", {0}}, {"SYNC", {0}}}, 2, 2},
        DepthCase{"parallel_gates", {{"h", {0}}, {"h", {1}}, {"cx", {1, 2}}}, 2, 3},
        DepthCase{"negative_target_skipped", {{"h", {0}}, {"x", {-1, 0}}}, 2, 2}),
    test_support::CaseName());

TEST(QuantumCircuit, DepthIgnoresTargetsBeyondTheWires) {
    QuantumCircuit circuit(0, 0, 0.0);
    circuit.append(op("h", {3}));
    circuit.append(op("h", {0}));
    circuit.append(op("h", {3}));
    // Shrinking to one qubit is allowed even though earlier operations used index 3.
    circuit.set_num_qubits(1);
    // Index 3 lies past the single wire, so only the h on qubit 0 counts toward depth, while size
    // still counts all three items.
    EXPECT_EQ(circuit.depth(), 1);
    EXPECT_EQ(circuit.width(), 1);
    EXPECT_EQ(circuit.size(), 3);
}

}  // namespace
}  // namespace vexa

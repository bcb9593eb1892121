// Decompositions multiply out to their gate: the product of each list, computed by the
// independent oracle, equals the gate's definition and its own matrix in its own qubit order.
// Also the shape of the lists and the errors of gates whose targets no longer fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/gate_cases.hpp"
#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "support/case_name.hpp"
#include "support/unitary_oracle.hpp"

namespace vexa {
namespace {

using test_support::GateCase;
using test_support::Unitary;

// Angles below are drawn from [-2π, 2π).
constexpr double kPi = 3.141592653589793;

// The element is an object of a concrete gate class, the one its name belongs to.
void expect_gate_object(const std::shared_ptr<BaseOperation>& element) {
    // ASSERT in a void helper returns from the helper only, and it does so before the null element
    // would be dereferenced below.
    ASSERT_TRUE(element);
    // The factory is rebuilt from the element's own name, targets and values, so the reference has
    // the class that the factory maps that name to.
    auto reference = create_gate(element->name, element->targets, element->arg_value, false);
    // typeid on a dereferenced polymorphic object gives its dynamic class, so this compares the
    // concrete classes and not the pointer type.
    EXPECT_EQ(typeid(*element), typeid(*reference)) << element->name;
    // A factory fallback to the generic GateOperation would pass the check above, and this line
    // rules it out.
    EXPECT_NE(typeid(*element), typeid(GateOperation)) << element->name;
}

class DecompositionProduct : public ::testing::TestWithParam<GateCase> {};

TEST_P(DecompositionProduct, MatchesTheGateOnTwoTargetOrders) {
    const GateCase& c = GetParam();
    // The seed is fixed, so the angles and the shuffle repeat on every run and a failure can be
    // reproduced.
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> angle(-2 * kPi, 2 * kPi);
    // The order starts as 0..n-1. Round 0 uses it as is, round 1 reversed ({2,1,0} for three
    // qubits), and round 2 reverses it back and then shuffles it.
    std::vector<int> order(c.qubits);
    for (int k = 0; k < c.qubits; ++k) order[k] = k;
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            // A different arrangement each round; the reverse makes sure the second one differs.
            std::reverse(order.begin(), order.end());
            if (round == 2) std::shuffle(order.begin(), order.end(), rng);
        }
        std::vector<double> args;
        // Fresh angles are drawn each round, c.params of them.
        for (int k = 0; k < c.params; ++k) args.push_back(angle(rng));
        auto gate = c.make(order, args);
        // Every failure inside this round is tagged with the gate's OpenQASM text, which shows the
        // drawn targets and angles.
        SCOPED_TRACE(gate->to_openqasm("q"));

        // The oracle's unitary of the lone gate on c.qubits wires is the reference that everything
        // else is compared with.
        const Unitary definition = test_support::circuit_unitary({gate}, c.qubits);
        // The gate's own matrix is expressed in its own target order. permute_qubits with the same
        // order carries it onto the oracle's wire numbering, so both matrices describe the same
        // wires.
        const Unitary own =
            test_support::permute_qubits(test_support::own_matrix_in_oracle_order(c, *gate), order);
        EXPECT_TRUE(test_support::same_unitary(own, definition, 1e-12));

        // The rule's product may differ from the gate by a global phase, so it is compared only up
        // to phase.
        const OperationList rule = c.default_rule(*gate);
        const Unitary rule_product = test_support::circuit_unitary(rule, c.qubits);
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(rule_product, definition));
        EXPECT_TRUE(test_support::same_unitary_up_to_phase(rule_product, own));
        // For "r" the rule must also reproduce the phase exactly.
        if (std::string(c.name) == "r") {
            EXPECT_TRUE(test_support::same_unitary(rule_product, definition));
        }
        // Each rule element must be an object of a concrete class, distinct from the decomposed
        // gate, and act on at most two qubits.
        for (const auto& element : rule) {
            expect_gate_object(element);
            EXPECT_NE(element.get(), gate.get());
            EXPECT_LE(element->targets.size(), 2u);
        }

        // The full expansion is checked only for gates of three or more qubits. It must match
        // without phase freedom, and the looser 1e-9 tolerance allows for rounding that builds up
        // over long products.
        if (c.qubits >= 3) {
            const OperationList expansion = gate->decompose_to_1q2q();
            EXPECT_TRUE(test_support::same_unitary(
                test_support::circuit_unitary(expansion, c.qubits), definition, 1e-9));
            for (const auto& element : expansion) {
                expect_gate_object(element);
                EXPECT_LE(element->targets.size(), 2u) << element->name;
                EXPECT_NE(element.get(), gate.get());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllGates,
                         DecompositionProduct,
                         ::testing::ValuesIn(test_support::all_gate_cases()),
                         test_support::CaseName());

TEST(Decomposition, ControlledSwapOnScatteredQubits) {
    // The targets are scattered and out of order, so the expansion must use the gate's own qubit
    // numbers rather than 0..2.
    auto gate = std::make_shared<CSWAP>(std::vector<int>{4, 1, 7});
    const OperationList expansion = gate->decompose_to_1q2q();
    // The expansion has seventeen elements. The first three, the sixteenth and the last are pinned
    // as text.
    ASSERT_EQ(expansion.size(), 17u);
    EXPECT_EQ(expansion.front()->to_openqasm("q"), "cx q[7],q[1];");
    EXPECT_EQ(expansion[1]->to_openqasm("q"), "h q[7];");
    EXPECT_EQ(expansion[2]->to_openqasm("q"), "cx q[1],q[7];");
    EXPECT_EQ(expansion[15]->to_openqasm("q"), "cx q[4],q[1];");
    EXPECT_EQ(expansion.back()->to_openqasm("q"), "cx q[7],q[1];");
    // Eight wires are needed so that index 7 fits.
    const Unitary want = test_support::circuit_unitary({gate}, 8);
    EXPECT_TRUE(test_support::same_unitary(test_support::circuit_unitary(expansion, 8), want));
    EXPECT_TRUE(test_support::same_unitary_up_to_phase(
        test_support::circuit_unitary(gate->default_decompose(), 8), want));
}

TEST(Decomposition, ExtraTargetsAndParametersAreIgnored) {
    // The wide CCX is given four targets and a matching type so that its constructor accepts them.
    // Its decompositions must read only the first three.
    CCX wide({0, 1, 2, 3}, {}, FOUR_QUBIT_OPERATION);
    CCX narrow({0, 1, 2});
    // The lists are compared as OpenQASM text because each call builds new element objects, so
    // pointers never match.
    auto texts = [](const OperationList& list) {
        std::vector<std::string> out;
        for (const auto& op : list) out.push_back(op->to_openqasm("q"));
        return out;
    };
    EXPECT_EQ(texts(wide.decompose_to_1q2q()), texts(narrow.decompose_to_1q2q()));
    EXPECT_EQ(texts(wide.default_decompose()), texts(narrow.default_decompose()));
    // C3X takes no parameters, so the given values must not change either list.
    C3X with_values({0, 1, 2, 3}, {0.3, 0.4});
    C3X without({0, 1, 2, 3});
    EXPECT_EQ(texts(with_values.decompose_to_1q2q()), texts(without.decompose_to_1q2q()));
    EXPECT_EQ(texts(with_values.default_decompose()), texts(without.default_decompose()));
}

TEST(Decomposition, ElementsAreFreshObjects) {
    auto gate = std::make_shared<C4X>(std::vector<int>{0, 1, 2, 3, 4});
    const OperationList first = gate->decompose_to_1q2q();
    const OperationList second = gate->decompose_to_1q2q();
    ASSERT_EQ(first.size(), second.size());
    // Two calls must never share an element object at any index.
    for (std::size_t k = 0; k < first.size(); ++k) EXPECT_NE(first[k].get(), second[k].get());
    // Changing the first list must leave the second list and the gate untouched. The second list's
    // first element keeps target {4}.
    first[0]->targets = {9};
    first[1]->arg_value = {1.0};
    EXPECT_EQ(second[0]->targets, std::vector<int>{4});
    EXPECT_EQ(gate->targets, (std::vector<int>{0, 1, 2, 3, 4}));

    // ISWAP's rule is a one-element list, and retargeting that element must not reach the original
    // gate.
    ISWAP iswap({0, 1});
    OperationList copy = iswap.default_decompose();
    ASSERT_EQ(copy.size(), 1u);
    copy[0]->targets = {5, 6};
    EXPECT_EQ(iswap.targets, (std::vector<int>{0, 1}));
    // An RX built without an angle keeps an empty arg_value even after its rule element is given
    // one.
    RX rx({0}, {});
    OperationList rx_copy = rx.default_decompose();
    rx_copy[0]->arg_value = {2.0};
    EXPECT_TRUE(rx.arg_value.empty());
    // The identity decomposes to an empty list.
    EXPECT_TRUE(I({0}).default_decompose().empty());
}

// label names the row, call runs a decomposition that must throw, and name_in_message is the gate
// name expected at the end of the message. That name can belong to an element gate rather than the
// outer one, as "rz" does for T.
struct TargetErrorCase {
    const char* label;
    std::function<OperationList()> call;
    const char* name_in_message;
};

class DecompositionTargetError : public ::testing::TestWithParam<TargetErrorCase> {};

TEST_P(DecompositionTargetError, ThrowsInvalidNumberOfTargets) {
    const TargetErrorCase& c = GetParam();
    // try/catch is used instead of EXPECT_THROW so that the message text can be compared. Any
    // other exception type escapes and fails the test.
    try {
        (void)c.call();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("Invalid number of targets for gate: ") + c.name_in_message);
    }
}

// A gate whose targets were replaced after construction.
template <class G>
std::function<OperationList()> rule_after_retarget(std::vector<int> built,
                                                   std::vector<int> changed,
                                                   std::vector<double> args = {}) {
    // The lambda captures by value, so it stays valid in the table until the test runs it.
    return [=] {
        // The gate is built with a valid target count so that its constructor passes. The targets
        // are then replaced directly, which only the decomposition checks.
        G gate(built, args);
        gate.targets = changed;
        return gate.default_decompose();
    };
}

template <class G>
std::function<OperationList()> expansion_after_retarget(std::vector<int> built,
                                                        std::vector<int> changed) {
    return [=] {
        // These classes take no parameters, so no argument list is passed.
        G gate(built);
        gate.targets = changed;
        return gate.decompose_to_1q2q();
    };
}

std::vector<TargetErrorCase> target_error_cases() {
    std::vector<TargetErrorCase> rows = {
        {"t_on_two", rule_after_retarget<T>({0}, {0, 1}), "rz"},
        {"h_on_none", rule_after_retarget<H>({0}, {}), "ry"},
        {"sx_on_none", rule_after_retarget<SX>({0}, {}), "sdg"},
        {"sxdg_on_two", rule_after_retarget<SXDG>({0}, {0, 1}), "s"},
        {"u3_on_two", rule_after_retarget<U3>({0}, {0, 1}, {0.1, 0.2, 0.3}), "rz"},
        {"u2_short_on_two", rule_after_retarget<U2>({0}, {0, 1}, {0.1}), "u2"},
        {"cx_built_on_one",
         [] { return CX({0}, {}, SINGLE_QUBIT_OPERATION).default_decompose(); },
         "cx"},
        {"ryy_built_on_three",
         [] {
             // Construction succeeds because the type matches the three targets. Only the
             // two-qubit rule rejects them.
             return RYY({0, 1, 2}, {0.5}, TRIPLE_QUBIT_OPERATION).default_decompose();
         },
         "ryy"},
        {"cry_short_on_three",
         [] {
             // CRY gets no angle and three targets. The message still names "cry", so the target
             // count is what gets reported.
             return CRY({0, 1, 2}, {}, TRIPLE_QUBIT_OPERATION).default_decompose();
         },
         "cry"},
        {"swap_on_one", rule_after_retarget<SWAP>({0, 1}, {0}), "swap"},
        {"ccz_built_on_two_rule",
         [] {
             // A CCZ with two targets and type DOUBLE passes construction, and both the rule and
             // the expansion must reject it.
             return CCZ({0, 1}, {}, DOUBLE_QUBIT_OPERATION).default_decompose();
         },
         "ccz"},
        {"ccz_built_on_two_expansion",
         [] {
             return CCZ({0, 1}, {}, DOUBLE_QUBIT_OPERATION).decompose_to_1q2q();
         },
         "ccz"},
    };
    // This adds a rule row and an expansion row for the same retargeted gate, with one expected
    // name.
    auto both = [&rows](const char* rule_label,
                        const char* expansion_label,
                        std::function<OperationList()> rule,
                        std::function<OperationList()> expansion,
                        const char* name) {
        rows.push_back({rule_label, std::move(rule), name});
        rows.push_back({expansion_label, std::move(expansion), name});
    };
    both("ccx_rule",
         "ccx_expansion",
         rule_after_retarget<CCX>({0, 1, 2}, {0, 1}),
         expansion_after_retarget<CCX>({0, 1, 2}, {0, 1}),
         "ccx");
    both("cswap_rule",
         "cswap_expansion",
         rule_after_retarget<CSWAP>({0, 1, 2}, {0}),
         expansion_after_retarget<CSWAP>({0, 1, 2}, {0}),
         "cswap");
    both("rccx_rule",
         "rccx_expansion",
         rule_after_retarget<RCCX>({0, 1, 2}, {}),
         expansion_after_retarget<RCCX>({0, 1, 2}, {}),
         "rccx");
    both("rc3x_rule",
         "rc3x_expansion",
         rule_after_retarget<RC3X>({0, 1, 2, 3}, {0, 1, 2}),
         expansion_after_retarget<RC3X>({0, 1, 2, 3}, {0, 1, 2}),
         "rc3x");
    // The count drops from four to two here. Other rows use an empty list or a single target.
    both("c3x_rule",
         "c3x_expansion",
         rule_after_retarget<C3X>({0, 1, 2, 3}, {3, 2}),
         expansion_after_retarget<C3X>({0, 1, 2, 3}, {3, 2}),
         "c3x");
    both("c3sqrtx_rule",
         "c3sqrtx_expansion",
         rule_after_retarget<C3SQRTX>({0, 1, 2, 3}, {1}),
         expansion_after_retarget<C3SQRTX>({0, 1, 2, 3}, {1}),
         "c3sqrtx");
    both("c4x_rule",
         "c4x_expansion",
         rule_after_retarget<C4X>({0, 1, 2, 3, 4}, {0, 1, 2, 3}),
         expansion_after_retarget<C4X>({0, 1, 2, 3, 4}, {0, 1, 2, 3}),
         "c4x");
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         DecompositionTargetError,
                         ::testing::ValuesIn(target_error_cases()),
                         test_support::CaseName());

TEST(Decomposition, ExpansionThroughTheBaseClass) {
    // The transpile pipeline reaches the expansion through a base pointer.
    std::shared_ptr<GateOperation> gate = std::make_shared<C3SQRTX>(std::vector<int>{0, 1, 2, 3});
    // The call is made through a GateOperation pointer, so it must reach C3SQRTX's override, which
    // gives 27 elements.
    const OperationList expansion = gate->decompose_to_1q2q();
    EXPECT_EQ(expansion.size(), 27u);
    // The expansion applies SX, not its inverse, when every control is set.
    const Unitary product = test_support::circuit_unitary(expansion, 4);
    // Rows 15 and 7 differ only in bit 3. Entry (15,7) is 0.5-0.5i and (15,15) has imaginary part
    // +0.5, which are SX's off-diagonal and diagonal values. SXDG would carry the conjugate signs.
    EXPECT_NEAR(product(15, 7).real(), 0.5, 1e-12);
    EXPECT_NEAR(product(15, 7).imag(), -0.5, 1e-12);
    EXPECT_NEAR(product(15, 15).imag(), 0.5, 1e-12);
}

}  // namespace
}  // namespace vexa

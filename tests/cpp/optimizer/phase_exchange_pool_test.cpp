#include "optimizer/phase_exchange_pool.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "optimizer/dag_circuit.hpp"
#include "optimizer/phase_polynomial_merging.hpp"
#include "optimizer/rz_commute_optimization.hpp"

namespace vexa {
namespace {

/// Whether `op` is what create_gate builds for its own name, targets and parameters: same
/// class and every field equal.
void expect_as_built(const BaseOperation& op) {
    const std::shared_ptr<BaseOperation> fresh =
        create_gate(op.name, op.targets, op.arg_value, false);
    EXPECT_EQ(typeid(op), typeid(*fresh)) << op.name;
    EXPECT_EQ(op.operation_type, fresh->operation_type) << op.name;
    EXPECT_EQ(static_cast<const GateOperation&>(op).hermitian,
              static_cast<const GateOperation&>(*fresh).hermitian)
        << op.name;
}

TEST(PhaseExchangePool, KeepsOnlyOperationsNothingElseHoldsOfTheShelfsClass) {
    const S prototype({0});
    PhaseExchangePool pool;
    std::shared_ptr<BaseOperation> held = std::make_shared<S>(std::vector<int>{3});
    std::shared_ptr<BaseOperation> copy = held;
    pool.give(0, prototype, std::move(copy));
    EXPECT_EQ(pool.take(0, prototype, {1}, {}), nullptr);  // the caller still holds it

    pool.give(0, prototype, std::make_shared<T>(std::vector<int>{3}));
    pool.give(0, prototype, create_gate("s", {3}, {}, false));
    std::shared_ptr<BaseOperation> renamed = std::make_shared<S>(std::vector<int>{3});
    renamed->name = "t";
    pool.give(0, prototype, std::move(renamed));
    std::shared_ptr<BaseOperation> plain =
        std::make_shared<GateOperation>("s", std::vector<int>{3}, std::vector<double>{});
    pool.give(0, prototype, std::move(plain));

    // Only the S built by create_gate was kept.
    std::shared_ptr<BaseOperation> taken = pool.take(0, prototype, {5}, {0.25});
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(typeid(*taken), typeid(S));
    EXPECT_EQ(taken->targets, std::vector<int>{5});
    EXPECT_EQ(taken->arg_value, std::vector<double>{0.25});
    EXPECT_EQ(pool.take(0, prototype, {5}, {}), nullptr);

    // Each give says whether the pool kept the operation.
    EXPECT_FALSE(pool.give(0, prototype, std::make_shared<T>(std::vector<int>{3})));
    EXPECT_TRUE(pool.give(0, prototype, create_gate("s", {3}, {}, false)));
    EXPECT_NE(pool.take(0, prototype, {5}, {}), nullptr);

    // Targets that do not fit the class are left to a new build, which rejects them.
    pool.give(0, prototype, std::move(taken));
    EXPECT_EQ(pool.take(0, prototype, {1, 2}, {}), nullptr);
    EXPECT_NE(pool.take(0, prototype, {1}, {}), nullptr);
}

/// Seeded circuits of phase gates and rz exchanged back and forth many times, with the kept rz
/// changed or replaced between the exchanges as the passes do: every node's operation is what
/// a fresh build gives, no operation object sits in two nodes, and the caller's objects keep
/// their fields.
TEST(PhaseExchangePool, RepeatedExchangesGiveFreshlyBuiltOperations) {
    const std::vector<std::string> names = {"s", "sdg", "t", "tdg", "z", "rz", "h", "cx"};
    constexpr double kQuarterPi = 0.7853981633974483;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        OperationList ops;
        for (int i = 0; i < 60; ++i) {
            const std::string& name = names[rng() % names.size()];
            const int a = static_cast<int>(rng() % 4);
            if (name == "cx") {
                ops.push_back(create_gate(name, {a, (a + 1) % 4}, {}, false));
            } else if (name == "rz") {
                // Multiples of pi/4, some off by less than the tolerance, and other angles.
                const double angle = (rng() % 3 == 0) ? 0.1 * static_cast<double>(rng() % 7)
                                                      : kQuarterPi * (1 + rng() % 7) +
                                                            (rng() % 2 == 0 ? 0.0 : 1e-10);
                ops.push_back(create_gate(name, {a}, {angle}, false));
            } else {
                ops.push_back(create_gate(name, {a}, {}, false));
            }
        }
        std::vector<std::string> caller_names;
        std::vector<std::vector<double>> caller_args;
        for (const auto& op : ops) {
            caller_names.push_back(op->name);
            caller_args.push_back(op->arg_value);
        }
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        const std::map<std::string, double> phase_angle = {{"s", 2 * kQuarterPi},
                                                           {"sdg", -2 * kQuarterPi},
                                                           {"t", kQuarterPi},
                                                           {"tdg", -kQuarterPi},
                                                           {"z", 4 * kQuarterPi}};
        for (int round = 0; round < 6; ++round) {
            std::map<const DAGOpNode*, std::string> phase_before;
            for (DAGOpNode* node : dag.topological_op_nodes()) {
                if (phase_angle.count(node->op->name) != 0) {
                    EXPECT_TRUE(node->op->arg_value.empty());
                    phase_before[node] = node->op->name;
                }
            }
            dag.parameterize_all_rz();
            for (const auto& [node, name] : phase_before) {
                EXPECT_EQ(node->op->name, "rz");
                EXPECT_EQ(node->op->arg_value, std::vector<double>{phase_angle.at(name)});
                expect_as_built(*node->op);
            }
            // As the merging passes do: some rz get a new angle object, some are rebuilt.
            for (DAGOpNode* node : dag.topological_op_nodes()) {
                if (node->op->name == "rz" && rng() % 5 == 0) {
                    node->set_op(create_gate("rz",
                                             node->op->targets,
                                             {kQuarterPi * static_cast<double>(rng() % 8)},
                                             false));
                }
            }
            dag.deparameterize_all_rz(1e-8);
            std::set<const BaseOperation*> seen;
            for (DAGOpNode* node : dag.topological_op_nodes()) {
                expect_as_built(*node->op);
                EXPECT_EQ(node->op->targets, node->qargs.to_vector());
                EXPECT_TRUE(seen.insert(node->op.get()).second) << "seed " << seed;
            }
        }
        for (std::size_t i = 0; i < ops.size(); ++i) {
            EXPECT_EQ(ops[i]->name, caller_names[i]);
            EXPECT_EQ(ops[i]->arg_value, caller_args[i]);
        }
    }
}

using GateRecord = std::tuple<std::string, std::vector<int>, std::vector<double>>;

/// The rz merges on a DAG of the gates `spec`, whose operations the caller still holds (and
/// then finds unchanged) or has let go.
std::vector<GateRecord> merged(const std::vector<GateRecord>& spec, bool caller_holds) {
    OperationList ops;
    for (const auto& [name, targets, params] : spec) {
        ops.push_back(create_gate(name, targets, params, false));
    }
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    if (!caller_holds) {
        ops.clear();
    }
    RzCommuteOptimization rz(false);
    PhasePolynomialMerging phases(false);
    rz.run(dag, std::nullopt);
    phases.run(dag, std::nullopt);
    rz.run(dag, std::nullopt);
    std::vector<GateRecord> out;
    for (DAGOpNode* node : dag.topological_op_nodes()) {
        expect_as_built(*node->op);
        out.emplace_back(node->op->name, node->op->targets, node->op->arg_value);
    }
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i]->arg_value, std::get<2>(spec[i]));
    }
    return out;
}

/// A merge changes an rz that nothing else holds in place, and builds a new one otherwise: both
/// give the same gates, bit for bit, and the caller's operations keep their angles.
TEST(PhaseExchangePool, MergesInPlaceAsIntoNewOperations) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> angle(-3.0, 3.0);
        std::vector<GateRecord> spec;
        for (int i = 0; i < 80; ++i) {
            const int a = static_cast<int>(rng() % 3);
            switch (rng() % 4) {
                case 0:
                    spec.emplace_back(
                        "cx", std::vector<int>{a, (a + 1) % 3}, std::vector<double>{});
                    break;
                case 1:
                    spec.emplace_back("x", std::vector<int>{a}, std::vector<double>{});
                    break;
                default:
                    spec.emplace_back("rz", std::vector<int>{a}, std::vector<double>{angle(rng)});
            }
        }
        const std::vector<GateRecord> held = merged(spec, true);
        EXPECT_LT(held.size(), spec.size()) << "seed " << seed;
        EXPECT_EQ(held, merged(spec, false)) << "seed " << seed;
    }
}

}  // namespace
}  // namespace vexa

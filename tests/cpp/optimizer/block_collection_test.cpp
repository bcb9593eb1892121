#include "optimizer/block_collection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "support/block_circuits.hpp"
#include "support/optimizer_circuits.hpp"
#include "support/output_hash.hpp"

namespace vexa {
namespace {

using test_support::qasm_ops;

const std::set<std::string> kPhaseNames = {"cx", "rz", "x"};
const std::set<std::string> kAllNames(AllGateNames.begin(), AllGateNames.end());
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

/// Each block as its statements, "|" between blocks.
std::string blocks_text(const std::vector<Block>& blocks) {
    std::string text;
    for (const Block& block : blocks) {
        if (!text.empty()) {
            text += "|";
        }
        std::string body = test_support::nodes_text(block);
        for (char& c : body) {
            c = c == '\n' ? ' ' : c;
        }
        text += body;
    }
    return text;
}

std::string collect_all(const std::string& input,
                        const std::set<std::string>& names,
                        std::size_t min_size) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops(input));
    return blocks_text(collect_all_matching_blocks(dag, names, min_size));
}

std::string collect_width(const std::string& input,
                          const std::set<std::string>& names,
                          std::size_t width,
                          std::size_t min_size) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(qasm_ops(input));
    return blocks_text(collect_interacting_blocks(dag, names, width, min_size));
}

TEST(BlockCollection, AllMatching) {
    EXPECT_EQ(collect_all("", kPhaseNames, 1), "");
    EXPECT_EQ(collect_all("h q[0]; y q[1]; cz q[0],q[1];", kPhaseNames, 1), "");
    // The pending x(0), x(1) come back reversed, so x(0) is taken first and releases rz(0).
    EXPECT_EQ(collect_all("x q[0]; x q[1]; rz(0.5) q[0];", kPhaseNames, 2),
              "x q[0]; rz(0.50000000) q[0]; ");
    EXPECT_EQ(collect_all("x q[0]; x q[1]; rz(0.5) q[0];", kPhaseNames, 1),
              "x q[0]; rz(0.50000000) q[0]; |x q[1]; ");
    // No node joins qubits 0 and 1: two components of one block.
    EXPECT_EQ(collect_all("rz(0.1) q[0]; rz(0.2) q[1]; rz(0.3) q[1];", kPhaseNames, 2),
              "rz(0.20000000) q[1]; rz(0.30000000) q[1]; ");
    // cx(0,1) and cx(1,2) make one component over three qubits, in block order: the pass pops
    // cx(0,1) first, and the rz it releases comes before the x(2) waiting below it.
    EXPECT_EQ(collect_all("cx q[0],q[1]; x q[2]; cx q[1],q[2]; rz(0.1) q[0];", kPhaseNames, 1),
              "cx q[0],q[1]; rz(0.10000000) q[0]; x q[2]; cx q[1],q[2]; ");
    // A gate outside the set splits: the h is consumed by the next non-matching pass.
    EXPECT_EQ(collect_all("rz(0.1) q[0]; h q[0]; rz(0.2) q[0];", {"rz"}, 1),
              "rz(0.10000000) q[0]; |rz(0.20000000) q[0]; ");
    EXPECT_EQ(collect_all("rz(0.1) q[0]; h q[0]; rz(0.2) q[0];", {"rz"}, 2), "");
    // Unlimited width is the same collection.
    EXPECT_EQ(collect_width(
                  "cx q[0],q[1]; x q[2]; cx q[1],q[2]; rz(0.1) q[0];", kPhaseNames, kNoLimit, 1),
              collect_all("cx q[0],q[1]; x q[2]; cx q[1],q[2]; rz(0.1) q[0];", kPhaseNames, 1));
}

TEST(BlockCollection, WidthBounded) {
    // cx(1,2) would make three qubits: it closes the first block and starts the next.
    EXPECT_EQ(collect_width("cx q[0],q[1]; cx q[1],q[2];", kAllNames, 2, 1),
              "cx q[0],q[1]; |cx q[1],q[2]; ");
    EXPECT_EQ(collect_width("h q[0]; x q[0]; h q[1]; cx q[0],q[1]; z q[1];", kAllNames, 2, 1),
              "h q[0]; x q[0]; h q[1]; cx q[0],q[1]; z q[1]; ");
    // Width 1 over the one-qubit names: runs on one qubit; h(1) does not fit the run of qubit
    // 0 and closes it, and the cx, outside the names, ends the run of qubit 1.
    const std::set<std::string> one(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    EXPECT_EQ(
        collect_width("h q[0]; x q[0]; h q[1]; t q[1]; cx q[0],q[1]; z q[1]; y q[1];", one, 1, 2),
        "h q[0]; x q[0]; |h q[1]; t q[1]; |z q[1]; y q[1]; ");
}

TEST(BlockCollection, WiderGateClosesTheBlock) {
    // The ccx joins no block and no block reaches across it, although the gates on either
    // side of it act on the same two qubits.
    EXPECT_EQ(
        collect_width(
            "h q[0]; cx q[0],q[1]; ccx q[0],q[1],q[2]; cx q[0],q[1]; h q[1];", kAllNames, 2, 1),
        "h q[0]; cx q[0],q[1]; |cx q[0],q[1]; h q[1]; ");
    // With nothing collected yet it is consumed and the collection goes on behind it.
    EXPECT_EQ(collect_width("ccx q[0],q[1],q[2]; cx q[0],q[1]; x q[0];", kAllNames, 2, 1),
              "cx q[0],q[1]; x q[0]; ");
}

TEST(BlockCollection, NamesOfAnyLengthMatch) {
    // Short and long names, names that share a start, and the empty name each match exactly.
    OperationList ops;
    for (const char* name : {"h", "hh", "a_long_name", "a_long_namf", "", "sevenxx", "eightxxx"}) {
        ops.push_back(create_gate(name, {0}, {}, true));
        ops.push_back(create_gate("x", {0}, {}, false));
    }
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    const std::set<std::string> names = {"h", "a_long_name", "", "sevenxx", "eightxxx"};
    std::string matched;
    for (const Block& block : collect_all_matching_blocks(dag, names, 1)) {
        for (const DAGOpNode* node : block) {
            matched += "[" + node->op->name + "]";
        }
    }
    EXPECT_EQ(matched, "[h][a_long_name][][sevenxx][eightxxx]");
}

TEST(BlockCollection, MalformedNodesAreNoMatch) {
    // An x whose targets were widened after construction: its operation is one qubit wide but
    // its node sits on two wires. It joins no block and bounds the blocks around it.
    OperationList ops = qasm_ops("rz(0.1) q[0]; x q[0]; rz(0.2) q[0];");
    ops[1]->targets = {0, 1};
    DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
    EXPECT_EQ(blocks_text(collect_all_matching_blocks(dag, kPhaseNames, 1)),
              "rz(0.10000000) q[0]; |rz(0.20000000) q[0]; ");
    EXPECT_EQ(blocks_text(collect_interacting_blocks(dag, kAllNames, 2, 1)),
              "rz(0.10000000) q[0]; |rz(0.20000000) q[0]; ");
    // A gate without qubits never appears in a block.
    auto bare = create_gate("x", {0}, {}, false);
    bare->targets.clear();
    DAGCircuit lonely = DAGCircuit::ir_to_dag({create_gate("x", {0}, {}, false), bare});
    EXPECT_EQ(blocks_text(collect_all_matching_blocks(lonely, kPhaseNames, 1)), "x q[0]; ");
}

/// The operation nodes on `wire` in order.
std::vector<DAGNode*> ops_on(DAGCircuit& dag, int wire) { return dag.nodes_on_wire(wire, true); }

// Over random circuits of every gate kind: blocks are disjoint, at most `width` qubits wide,
// in topological order, and whole on every wire they touch (no other gate between two of their
// nodes), which is what replacing a block by its unitary relies on.
TEST(BlockCollection, BlocksArePiecesOfTheCircuit) {
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 5);
        options.num_ops = 60;
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, options));
        for (std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            const std::vector<Block> blocks = collect_interacting_blocks(dag, kAllNames, width, 1);
            std::set<const DAGOpNode*> seen;
            for (const Block& block : blocks) {
                std::set<int> qubits;
                std::set<const DAGOpNode*> members(block.begin(), block.end());
                for (std::size_t i = 0; i < block.size(); ++i) {
                    EXPECT_TRUE(seen.insert(block[i]).second) << "seed " << seed;
                    qubits.insert(block[i]->qargs.begin(), block[i]->qargs.end());
                    for (DAGNode* p : dag.predecessors(block[i])) {
                        // A predecessor inside the block comes earlier in it.
                        if (!p->is_op()) {
                            continue;
                        }
                        auto* op = static_cast<DAGOpNode*>(p);
                        if (members.count(op) != 0) {
                            EXPECT_NE(std::find(block.begin(), block.begin() + i, op),
                                      block.begin() + i);
                        }
                    }
                }
                EXPECT_LE(qubits.size(), width) << "seed " << seed;
                for (int q : qubits) {
                    std::vector<DAGNode*> wire = ops_on(dag, q);
                    std::vector<int> at;
                    for (std::size_t i = 0; i < wire.size(); ++i) {
                        if (members.count(static_cast<DAGOpNode*>(wire[i])) != 0) {
                            at.push_back(static_cast<int>(i));
                        }
                    }
                    ASSERT_FALSE(at.empty());
                    EXPECT_EQ(at.back() - at.front() + 1, static_cast<int>(at.size()))
                        << "seed " << seed << " width " << width << " wire " << q;
                }
            }
        }
    }
}

namespace reference {

// The collection written out step by step over the DAG's own queries (its default topological
// order, predecessors and successors), as a slow second opinion on the collector's bookkeeping.
struct Reference {
    DAGCircuit& dag;
    const std::set<std::string>& names;
    std::map<const DAGOpNode*, int> in_degree;
    std::vector<DAGOpNode*> pending;
    std::vector<DAGOpNode*> stack;

    bool matches(const DAGOpNode* n) const {
        return names.count(n->op->name) != 0 &&
               static_cast<int>(n->op->operation_type) == static_cast<int>(n->qargs.size());
    }
    void release(const DAGOpNode* n) {
        for (DAGNode* s : dag.successors(n)) {
            if (s->is_op() && --in_degree[static_cast<DAGOpNode*>(s)] == 0) {
                stack.push_back(static_cast<DAGOpNode*>(s));
            }
        }
    }
    std::vector<Block> collect(std::size_t width) {
        for (DAGOpNode* n : dag.topological_op_nodes()) {
            int d = 0;
            for (DAGNode* p : dag.predecessors(n)) {
                d += p->is_op() ? 1 : 0;
            }
            in_degree[n] = d;
            if (d == 0) {
                pending.push_back(n);
            }
        }
        std::vector<Block> blocks;
        while (!pending.empty()) {
            for (bool invert : {true, false}) {
                stack = std::move(pending);
                pending.clear();
                Block block;
                std::set<int> qubits;
                while (!stack.empty()) {
                    DAGOpNode* n = stack.back();
                    stack.pop_back();
                    if (matches(n) == invert) {
                        pending.push_back(n);
                        continue;
                    }
                    if (!invert && width != kNoLimit) {
                        if (n->qargs.size() > width) {
                            release(n);
                            if (block.empty()) {
                                continue;
                            }
                            pending.insert(pending.end(), stack.begin(), stack.end());
                            stack.clear();
                            break;
                        }
                        std::set<int> grown = qubits;
                        grown.insert(n->qargs.begin(), n->qargs.end());
                        if (grown.size() > width) {
                            pending.push_back(n);
                            pending.insert(pending.end(), stack.begin(), stack.end());
                            stack.clear();
                            break;
                        }
                        qubits = grown;
                    }
                    block.push_back(n);
                    release(n);
                }
                if (!invert && !block.empty()) {
                    blocks.push_back(block);
                }
            }
        }
        return blocks;
    }
};

/// Components in order of first node, each of at least min_size nodes.
std::vector<Block> split(const std::vector<Block>& blocks, std::size_t min_size) {
    std::vector<Block> result;
    for (const Block& block : blocks) {
        std::map<int, int> parent;
        std::function<int(int)> root = [&](int q) {
            auto [it, added] = parent.try_emplace(q, q);
            return it->second == q ? q : (it->second = root(it->second));
        };
        for (const DAGOpNode* n : block) {
            for (std::size_t i = 1; i < n->qargs.size(); ++i) {
                const int a = root(n->qargs[0]);
                const int b = root(n->qargs[i]);
                if (a != b) {
                    parent[a] = b;
                }
            }
        }
        std::vector<int> roots;
        std::vector<Block> components;
        for (DAGOpNode* n : block) {
            if (n->qargs.empty()) {
                continue;
            }
            const int r = root(n->qargs[0]);
            auto at = std::find(roots.begin(), roots.end(), r);
            if (at == roots.end()) {
                roots.push_back(r);
                components.emplace_back();
                at = roots.end() - 1;
            }
            components[at - roots.begin()].push_back(n);
        }
        for (const Block& c : components) {
            if (c.size() >= min_size) {
                result.push_back(c);
            }
        }
    }
    return result;
}

}  // namespace reference

TEST(BlockCollection, AgreesWithTheStepByStepCollection) {
    const std::set<std::string> one(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 1 + static_cast<int>(seed % 9);
        options.num_ops = 80;
        OperationList ops = test_support::random_circuit(seed, options);
        if (seed % 4 == 0) {
            ops.push_back(create_gate("sync", {}, {}, false));  // a node without wires
        }
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        // Holes in the DAG, as the passes leave them.
        for (DAGOpNode* n : dag.op_nodes()) {
            if (n->id % 7 == 0) {
                dag.remove_op_node(n);
            }
        }
        struct Run {
            const std::set<std::string>* names;
            std::size_t width;
            std::size_t min_size;
        };
        for (const Run& run : {Run{&kAllNames, 2, 1},
                               Run{&one, 1, 2},
                               Run{&kPhaseNames, kNoLimit, 2},
                               Run{&kAllNames, 3, 1},
                               Run{&kPhaseNames, 1, 1}}) {
            reference::Reference ref{dag, *run.names, {}, {}, {}};
            const std::vector<Block> expected =
                reference::split(ref.collect(run.width), run.min_size);
            EXPECT_EQ(collect_interacting_blocks(dag, *run.names, run.width, run.min_size),
                      expected)
                << "seed " << seed << " width " << run.width;
        }
    }
}

// A gate on a qubit of its own has no operation predecessor wherever its node sits among the
// slots: at every position in a run of gates on another qubit (so before, across and after
// every boundary of the groups the start-up scan tests at once), with and without holes left
// by removed nodes, it starts a block, and every gate is collected exactly once.
TEST(BlockCollection, ALoneGateStartsTheWalkFromAnySlot) {
    const std::set<std::string> one(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    for (int holes = 0; holes <= 1; ++holes) {
        for (int at = 0; at <= 40; ++at) {
            OperationList ops;
            for (int k = 0; k < 40; ++k) {
                if (k == at) {
                    ops.push_back(create_gate("h", {1}, {}, false));
                }
                ops.push_back(create_gate(k % 2 == 0 ? "x" : "t", {0}, {}, false));
            }
            if (at == 40) {
                ops.push_back(create_gate("h", {1}, {}, false));
            }
            DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
            if (holes != 0) {
                for (DAGOpNode* n : dag.op_nodes()) {
                    if (n->op->name == "t" && n->id % 3 == 0) {
                        dag.remove_op_node(n);
                    }
                }
            }
            const std::size_t gates = dag.op_nodes().size();
            for (std::size_t width : {std::size_t{1}, std::size_t{2}}) {
                const std::set<std::string>& names = width == 1 ? one : kAllNames;
                const std::vector<Block> blocks = collect_interacting_blocks(dag, names, width, 1);
                std::set<const DAGOpNode*> seen;
                std::size_t count = 0;
                bool lone_found = false;
                for (const Block& block : blocks) {
                    for (const DAGOpNode* n : block) {
                        seen.insert(n);
                        ++count;
                        lone_found = lone_found || n->op->name == "h";
                    }
                }
                EXPECT_TRUE(lone_found) << "at " << at << " width " << width;
                EXPECT_EQ(count, gates) << "at " << at << " width " << width;
                EXPECT_EQ(seen.size(), gates) << "at " << at << " width " << width;
                reference::Reference ref{dag, names, {}, {}, {}};
                EXPECT_EQ(blocks, reference::split(ref.collect(width), 1))
                    << "at " << at << " width " << width << " holes " << holes;
            }
        }
    }
}

// One set of buffers and one flat result serve collections on one DAG after another, as a pass
// holds them from run to run, with name sets of known kinds and one with a name of none.
TEST(BlockCollection, FlatCollectionsOnReusedBuffersAgreeWithTheStepByStepCollection) {
    const std::set<std::string> with_other = {"cx", "rz", "sync", "x"};
    detail::CollectionBuffers buffers;
    detail::FlatBlocks flat;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 7);
        options.num_ops = 90;
        OperationList ops = test_support::random_circuit(seed, options);
        if (seed % 3 == 0) {
            ops.push_back(create_gate("sync", {0, 1}, {}, false));  // a name without a kind
        }
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        for (DAGOpNode* n : dag.op_nodes()) {
            if (n->id % 5 == 0) {
                dag.remove_op_node(n);
            }
        }
        for (const std::set<std::string>* names : {&kPhaseNames, &kAllNames, &with_other}) {
            reference::Reference ref{dag, *names, {}, {}, {}};
            const std::vector<Block> expected = reference::split(ref.collect(kNoLimit), 2);
            buffers.cache.clear();
            detail::collect_all_matching_blocks(dag, *names, 2, buffers, flat);
            std::vector<Block> got;
            for (std::size_t k = 0; k < flat.size(); ++k) {
                got.emplace_back(flat[k].begin(), flat[k].end());
            }
            EXPECT_EQ(got, expected) << "seed " << seed << " names " << names->size();
            EXPECT_EQ(got, collect_all_matching_blocks(dag, *names, 2)) << "seed " << seed;
        }
    }
}

// Blocks of larger seeded circuits, wide and deep enough that the walk hands long ready lists
// back and forth between its passes: they agree with the step-by-step collection and with
// fingerprints (node ids and block ends) recorded from an earlier build.
TEST(BlockCollection, LargeCircuitsKeepTheirRecordedBlocks) {
    const std::set<std::string> one(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    const std::map<std::string, std::uint64_t> recorded = {
        {"seed1_all2", 0xabeb28394bd6d07bull},  {"seed1_one1", 0x06715191a3406bd9ull},
        {"seed1_phase", 0xcc01628238b6468full}, {"seed1_all3", 0x5a12d3d3e812dc32ull},
        {"seed2_all2", 0x067b27cc49540f08ull},  {"seed2_one1", 0xd112a768a796f0b3ull},
        {"seed2_phase", 0x299bb51e2de79a7aull}, {"seed2_all3", 0x429e2c9e61e6804bull},
        {"seed3_all2", 0x8a97c1fc0f66de23ull},  {"seed3_one1", 0xd81a7ebd35abe932ull},
        {"seed3_phase", 0x6691904771bd9507ull}, {"seed3_all3", 0xdc9b17c31e51a781ull},
        {"seed4_all2", 0x324458780b1c463cull},  {"seed4_one1", 0xc783321d34b85388ull},
        {"seed4_phase", 0x5e005e4e0da26f11ull}, {"seed4_all3", 0xfc8109c894c68e0cull},
        {"seed5_all2", 0xaabb4341e9d97e80ull},  {"seed5_one1", 0xf4c928d60b0b3d9aull},
        {"seed5_phase", 0x5b0a0c9d29b83332ull}, {"seed5_all3", 0x20697c2be93631bbull},
        {"seed6_all2", 0x2a26e650ba21c06cull},  {"seed6_one1", 0xc1eadbf6696a15e2ull},
        {"seed6_phase", 0x62a2838ebdb456c5ull}, {"seed6_all3", 0xef7fcc6b3b48b3adull},
    };
    struct Run {
        const char* label;
        const std::set<std::string>* names;
        std::size_t width;
        std::size_t min_size;
    };
    const Run runs[] = {{"all2", &kAllNames, 2, 1},
                        {"one1", &one, 1, 2},
                        {"phase", &kPhaseNames, kNoLimit, 2},
                        {"all3", &kAllNames, 3, 1}};
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = seed % 2 == 0 ? 60 : 17;
        options.num_ops = 3000;
        options.echo_percent = 10;
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, options));
        for (DAGOpNode* n : dag.op_nodes()) {
            if (n->id % 11 == 0) {
                dag.remove_op_node(n);
            }
        }
        for (const Run& run : runs) {
            const std::vector<Block> blocks =
                collect_interacting_blocks(dag, *run.names, run.width, run.min_size);
            reference::Reference ref{dag, *run.names, {}, {}, {}};
            EXPECT_EQ(blocks, reference::split(ref.collect(run.width), run.min_size))
                << "seed " << seed << " " << run.label;
            test_support::OutputHash hash;
            for (const Block& block : blocks) {
                for (const DAGOpNode* n : block) {
                    hash.add_int(n->id);
                }
                hash.add_int(-1);
            }
            test_support::check_recorded(
                recorded, "seed" + std::to_string(seed) + "_" + run.label, hash.value());
        }
    }
}

// Collections of blocks of at most two qubits on circuits wide enough that many nodes wait at
// once, among them gates on three qubits that close blocks, under name sets that take every
// gate, the one-qubit gates, and a mix that leaves some one-, two- and three-qubit gates out
// (so that nodes set aside, and two-qubit nodes too wide for one wire, meet the ring): the walk
// that keeps its ready nodes in one ring gives the blocks of the walk that hands them between
// two lists, in the same order, and those of the step-by-step collection.
TEST(BlockCollection, TheRingWalkGivesTheBlocksOfTheTwoListWalk) {
    const std::vector<std::string> names = {"u3", "cx", "rz", "sx", "cz", "ccx", "h"};
    const std::set<std::string> one_qubit(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    const std::set<std::string> mixed = {"u3", "sx", "cx", "h"};
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        const int qubits = 3 + static_cast<int>(seed * 7 % 60);
        DAGCircuit dag = DAGCircuit::ir_to_dag(
            test_support::random_named_circuit(seed, names, qubits, 40 * qubits));
        for (DAGOpNode* n : dag.op_nodes()) {
            if (n->id % 13 == static_cast<int>(seed % 13)) {
                dag.remove_op_node(n);
            }
        }
        for (const std::set<std::string>* set : {&kAllNames, &one_qubit, &mixed}) {
            for (std::size_t width : {std::size_t{1}, std::size_t{2}}) {
                const std::size_t min_size = width == 1 ? 2 : 1;
                const std::string where = "seed " + std::to_string(seed) + " width " +
                                          std::to_string(width) + " names " +
                                          std::to_string(set->size());
                detail::CollectionBuffers ring_buffers;
                detail::CollectionBuffers list_buffers;
                list_buffers.frontier_walk = false;
                detail::FlatBlocks ring;
                detail::FlatBlocks lists;
                detail::collect_interacting_blocks(dag, *set, width, min_size, ring_buffers, ring);
                detail::collect_interacting_blocks(dag, *set, width, min_size, list_buffers, lists);
                ASSERT_GT(ring.size(), 0u) << where;
                EXPECT_EQ(ring.nodes, lists.nodes) << where;
                EXPECT_EQ(ring.ends, lists.ends) << where;
                std::vector<Block> blocks;
                for (std::size_t k = 0; k < ring.size(); ++k) {
                    blocks.emplace_back(ring[k].begin(), ring[k].end());
                }
                reference::Reference ref{dag, *set, {}, {}, {}};
                EXPECT_EQ(blocks, reference::split(ref.collect(width), min_size)) << where;
            }
        }
    }
}

// Collections that follow a rewriter's list of changed nodes give the blocks of a collection
// afresh, round after round of seeded random replacements (growing, shrinking and removing
// blocks, one-qubit blocks and two-qubit ones), on two name sets that share the list; also when
// the list names each node once between two collections and the name sets share their records.
// Per round one block in `one_in` is replaced, or a single block when `one_in` is 0.
void expect_following_changes_agrees(std::uint32_t one_in, std::size_t num_ops) {
    const std::set<std::string> one(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    const char* const kNames[] = {"h", "x", "rz", "cx", "t"};
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        test_support::RandomCircuitOptions options;
        options.num_qubits = 2 + static_cast<int>(seed % 5);
        options.num_ops = num_ops;
        DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::random_circuit(seed, options));
        std::mt19937 rng(seed);
        std::vector<int> changed;
        detail::CollectionBuffers all_buffers;
        detail::CollectionBuffers one_buffers;
        detail::ChangedNodes listed_once;
        detail::CollectionBuffers all_buffers_once;
        detail::CollectionBuffers one_buffers_once;
        one_buffers_once.records = &all_buffers_once;
        detail::FlatBlocks flat;
        detail::FlatBlocks flat_once;
        for (int round = 0; round < 10; ++round) {
            const bool wide = round % 3 != 2;
            const std::set<std::string>& names = wide ? kAllNames : one;
            const std::size_t width = wide ? 2 : 1;
            const std::size_t min_size = wide ? 1 : 2;
            detail::collect_interacting_blocks(
                dag, names, width, min_size, wide ? all_buffers : one_buffers, flat, changed);
            const std::vector<Block> expected =
                collect_interacting_blocks(dag, names, width, min_size);
            std::vector<Block> got;
            for (std::size_t k = 0; k < flat.size(); ++k) {
                got.emplace_back(flat[k].begin(), flat[k].end());
            }
            ASSERT_EQ(got, expected) << "seed " << seed << " round " << round;
            detail::collect_interacting_blocks(dag,
                                               names,
                                               width,
                                               min_size,
                                               wide ? all_buffers_once : one_buffers_once,
                                               flat_once,
                                               listed_once.ids());
            listed_once.mark_read();
            ASSERT_EQ(flat_once.nodes, flat.nodes) << "seed " << seed << " round " << round;
            ASSERT_EQ(flat_once.ends, flat.ends) << "seed " << seed << " round " << round;
            // Replace some blocks by random gates on their qubits, listing what changes.
            const std::size_t single =
                one_in == 0 && !expected.empty() ? rng() % expected.size() : 0;
            for (std::size_t b = 0; b < expected.size(); ++b) {
                const Block& block = expected[b];
                if (one_in == 0 ? b != single : rng() % one_in != 0) {
                    continue;
                }
                std::vector<int> qubits;
                for (const DAGOpNode* n : block) {
                    for (int q : n->qargs) {
                        if (std::find(qubits.begin(), qubits.end(), q) == qubits.end()) {
                            qubits.push_back(q);
                        }
                    }
                }
                if (qubits.empty()) {
                    continue;
                }
                DAGCircuit sub;
                sub.add_qubits(static_cast<int>(qubits.size()));
                for (std::uint32_t k = rng() % 4; k > 0; --k) {
                    const char* name = kNames[rng() % 5];
                    if (name[0] == 'c' && qubits.size() < 2) {
                        continue;
                    }
                    const std::vector<int> local =
                        name[0] == 'c'
                            ? std::vector<int>{static_cast<int>(k % 2), static_cast<int>(1 - k % 2)}
                            : std::vector<int>{static_cast<int>(rng() % qubits.size())};
                    sub.apply_operation_back(create_gate(name,
                                                         local,
                                                         name[0] == 'r' ? std::vector<double>{0.5}
                                                                        : std::vector<double>{},
                                                         false),
                                             local);
                }
                std::unordered_map<int, int> map;
                for (std::size_t i = 0; i < qubits.size(); ++i) {
                    map.emplace(static_cast<int>(i), qubits[i]);
                }
                for (const DAGOpNode* n : block) {
                    const auto& slot = dag.graph.slots[static_cast<std::size_t>(n->id)];
                    changed.push_back(n->id);
                    listed_once.note(n->id);
                    for (const Edge& e : slot.in) {
                        changed.push_back(e.node);
                        listed_once.note(e.node);
                    }
                    for (const Edge& e : slot.out) {
                        changed.push_back(e.node);
                        listed_once.note(e.node);
                    }
                }
                // The blocks of one collection share no node, so the others stay valid.
                dag.replace_block_with_dag(block, sub, map);
            }
        }
    }
}

// Many changes between two collections: a third of the blocks replaced per round.
TEST(BlockCollection, FollowingChangesAgreesWithAFreshCollection) {
    expect_following_changes_agrees(3, 120);
}

// Few changes between two collections on a larger circuit: one block replaced per round, so that
// the records are brought up to date rather than built anew.
TEST(BlockCollection, FollowingFewChangesAgreesWithAFreshCollection) {
    expect_following_changes_agrees(0, 600);
}

// A collection of one-qubit runs of two or more finds nothing, without walking the circuit,
// when no matching gate is followed right away by another: seeded circuits whose one-qubit
// gates are kept apart by cx gates and by gates outside the names (a one-qubit one, a wide
// one), some with a single adjacent pair put in, give what a collection afresh gives.
TEST(BlockCollection, OneQubitRunsApartGiveWhatAFreshCollectionGives) {
    const std::set<std::string> names = {"h", "x", "rz", "t"};
    const char* const kOne[] = {"h", "x", "rz", "t"};
    for (std::uint32_t seed = 1; seed <= 80; ++seed) {
        std::mt19937 rng(seed);
        const int qubits = 2 + static_cast<int>(seed % 4);
        DAGCircuit dag;
        dag.add_qubits(qubits);
        std::vector<char> last_matched(static_cast<std::size_t>(qubits), 0);
        const int paired_at = seed % 3 == 0 ? static_cast<int>(rng() % 60) : -1;
        for (int k = 0; k < 60; ++k) {
            const int q = static_cast<int>(rng() % static_cast<std::uint32_t>(qubits));
            const int other = (q + 1 + static_cast<int>(rng() % (qubits - 1))) % qubits;
            const auto at = static_cast<std::size_t>(q);
            const std::uint32_t pick = rng() % 8;
            auto one_qubit = [&] {
                const char* name = kOne[rng() % 4];
                const std::vector<double> params =
                    name[0] == 'r' ? std::vector<double>{0.25} : std::vector<double>{};
                dag.apply_operation_back(create_gate(name, {q}, params, false), {q});
            };
            if (k == paired_at) {
                one_qubit();
                one_qubit();
                last_matched[at] = 1;
            } else if (pick < 4 && last_matched[at] == 0) {
                one_qubit();
                last_matched[at] = 1;
            } else if (pick == 4) {
                dag.apply_operation_back(create_gate("sx", {q}, {}, false), {q});
                last_matched[at] = 0;
            } else if (pick == 5 && qubits > 2) {
                const int third =
                    (other + 1) % qubits == q ? (other + 2) % qubits : (other + 1) % qubits;
                dag.apply_operation_back(create_gate("ccx", {q, other, third}, {}, false),
                                         {q, other, third});
                last_matched[at] = last_matched[static_cast<std::size_t>(other)] =
                    last_matched[static_cast<std::size_t>(third)] = 0;
            } else {
                dag.apply_operation_back(create_gate("cx", {q, other}, {}, false), {q, other});
                last_matched[at] = last_matched[static_cast<std::size_t>(other)] = 0;
            }
        }
        const std::vector<Block> expected = collect_interacting_blocks(dag, names, 1, 2);
        if (paired_at >= 0) {
            ASSERT_FALSE(expected.empty()) << "seed " << seed;
        }
        detail::CollectionBuffers buffers;
        detail::FlatBlocks flat;
        detail::collect_interacting_blocks(dag, names, 1, 2, buffers, flat, {});
        std::vector<Block> got;
        for (std::size_t k = 0; k < flat.size(); ++k) {
            got.emplace_back(flat[k].begin(), flat[k].end());
        }
        EXPECT_EQ(got, expected) << "seed " << seed;
    }
}

// Removing the first gates of wires leaves dead slots where the walk used to start and makes
// the gates after them its new starting points: collections that follow the listed changes on
// kept buffers, over many wires (slots in groups far past the first), give what a collection
// afresh and the step-by-step collection give.
TEST(BlockCollection, RemovedFirstGatesHandTheWalkToTheGatesAfterThem) {
    const std::set<std::string> one(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        const int qubits = 20 + static_cast<int>(seed % 7);
        OperationList ops;
        for (int k = 0; k < 12 * qubits; ++k) {
            const int q = static_cast<int>(rng() % static_cast<std::uint32_t>(qubits));
            if (rng() % 3 == 0) {
                const int other = (q + 1 + static_cast<int>(rng() % (qubits - 1))) % qubits;
                ops.push_back(create_gate("cx", {q, other}, {}, false));
            } else {
                ops.push_back(create_gate(rng() % 2 == 0 ? "h" : "t", {q}, {}, false));
            }
        }
        DAGCircuit dag = DAGCircuit::ir_to_dag(ops);
        detail::CollectionBuffers all_buffers;
        detail::CollectionBuffers one_buffers;
        one_buffers.records = &all_buffers;
        detail::ChangedNodes changed;
        detail::FlatBlocks flat;
        for (int round = 0; round < 8; ++round) {
            for (const std::size_t width : {std::size_t{2}, std::size_t{1}}) {
                const std::set<std::string>& names = width == 2 ? kAllNames : one;
                const std::size_t min_size = width == 2 ? 1 : 2;
                detail::collect_interacting_blocks(dag,
                                                   names,
                                                   width,
                                                   min_size,
                                                   width == 2 ? all_buffers : one_buffers,
                                                   flat,
                                                   changed.ids());
                std::vector<Block> got;
                for (std::size_t k = 0; k < flat.size(); ++k) {
                    got.emplace_back(flat[k].begin(), flat[k].end());
                }
                const std::vector<Block> fresh =
                    collect_interacting_blocks(dag, names, width, min_size);
                changed.mark_read();
                ASSERT_EQ(got, fresh) << "seed " << seed << " round " << round;
                reference::Reference ref{dag, names, {}, {}, {}};
                ASSERT_EQ(got, reference::split(ref.collect(width), min_size))
                    << "seed " << seed << " round " << round;
            }
            // The first gate of some wires goes, its neighbours listed as changed.
            std::vector<DAGOpNode*> first;
            for (DAGOpNode* n : dag.op_nodes()) {
                bool at_start = true;
                for (const Edge& e : dag.graph.slots[static_cast<std::size_t>(n->id)].in) {
                    at_start = at_start &&
                               !dag.graph.slots[static_cast<std::size_t>(e.node)].node->is_op();
                }
                if (at_start && rng() % 2 == 0) {
                    first.push_back(n);
                }
            }
            for (DAGOpNode* n : first) {
                const auto& slot = dag.graph.slots[static_cast<std::size_t>(n->id)];
                changed.note(n->id);
                for (const Edge& e : slot.in) {
                    changed.note(e.node);
                }
                for (const Edge& e : slot.out) {
                    changed.note(e.node);
                }
                dag.remove_op_node(n);
            }
        }
    }
}

}  // namespace
}  // namespace vexa

// Merges the rz rotations of a cx/x/rz block that act on the same parity of the block's input
// qubits into the first of them; a merged rotation whose angle vanishes goes too.
//
//     rz(0.3) q[0]; cx q[0],q[1]; rz(0.2) q[0]; x q[0]; rz(0.1) q[0];
//       ->   rz(0.4) q[0]; cx q[0],q[1]; x q[0];
//
// (after the x the last rz turns the negated parity of q[0]: it counts as rz(-0.1)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "optimizer/block_collection.hpp"
#include "optimizer/optimization_pass.hpp"

namespace vexa {

class PhasePolynomialMerging : public OptimizationPass {
  public:
    bool verbose;

    explicit PhasePolynomialMerging(bool verbose);

    /// Merges the rotations of one block of "cx", "x" and "rz" nodes (block order is circuit
    /// order): every rz adds its angle, negated where the parity on its qubit is negated, to
    /// the first rz of that parity, which takes the sum (a new rz object; the old one is not
    /// written); the later ones are removed, and so is a first rz whose sum is within 1e-8 of a
    /// multiple of 2 pi (whole turns). Parities are exact for any qubit indices. A block holding a
    /// malformed node (a cx not on two qubits, an x or rz not on one, an rz without its angle) is
    /// left alone. Returns the number of nodes removed from `dag`.
    int parse_cnot_rz_circuit(const std::vector<DAGOpNode*>& block, DAGCircuit& dag);
    int parse_cnot_rz_circuit(BlockView block, DAGCircuit& dag);
    /// Merges every cx/x/rz block of at least two nodes; returns the nodes removed. Does nothing
    /// (and reports nothing) with fewer than two rz in the DAG. `basis` is unused.
    int run(DAGCircuit& dag, const BasisGates& basis) override;
    /// "PhasePolynomialMerging".
    std::string name() const override;

    /// Whether no block could merge or drop a rotation, told from one walk over the default
    /// order without collecting the blocks: true only when a run would change nothing (false
    /// says nothing). run() asks it when the order is at hand, or after a run that found
    /// nothing.
    bool nothing_to_merge(DAGCircuit& dag);

    /// Whether the next runs should expect only a few merges, as the sweeps after the first
    /// find: run() then takes the walk over the default order (sorting it when needed) and
    /// merges the blocks it points at, rather than collecting every block. Either way a run
    /// leaves the same DAG; this only picks the cheaper way for the run to come.
    void expect_few_merges(bool few) { few_merges_expected_ = few; }

  private:
    /// What the walk of nothing_to_merge found: no rotation to merge or drop; only rotations
    /// that meet earlier ones of their parity in their block, or rotations of whole turns (listed
    /// in meetings_ and turns_); or something only the blocks can tell.
    enum class Walk { kNothing, kMeetings, kUnknown };
    /// The walk of nothing_to_merge; it stops at the first meeting or rotation of whole turns
    /// unless `list_meetings`, which also records each node's round and place in the order.
    Walk walk_rotations(DAGCircuit& dag, bool list_meetings);
    /// Gathers the blocks that hold the walk's meetings and rotations of whole turns from the
    /// recorded rounds, and merges each as the collection would, when the edits of different
    /// blocks cannot meet in one edge list or operation; returns the nodes removed. Otherwise,
    /// or when the blocks are too many to be worth it, -1, changing nothing.
    int merge_walked_blocks(DAGCircuit& dag);
    /// What parsing a block would do, found without changing anything: the rotations of each
    /// parity into rotations_ and the later rz into later_.
    enum class Plan { kNothing, kLoneTurn, kParities };
    Plan plan_block(BlockView block);
    /// Carries out plan_block's plan on `dag`; returns the nodes removed.
    int apply_plan(Plan plan, DAGCircuit& dag);

    /// The merged rotation of one parity: its first rz, that rz's sign, the signed sum.
    struct Rotation {
        DAGOpNode* first;
        int sign;
        double angle;
    };

    // Working storage of one block, kept for the run so that a block allocates nothing once
    // the first few have grown it.
    /// Per DAG qubit, its bit in the block being parsed (-1: not in it); reset after each block.
    std::vector<int> bit_of_qubit_;
    std::vector<int> block_qubits_;
    /// Each block qubit's parity, `words` words apiece, and whether it is negated.
    std::vector<std::uint64_t> bits_;
    std::vector<char> negated_;
    /// The rotations in order of first appearance; the later rz merged into them.
    std::vector<Rotation> rotations_;
    std::vector<DAGOpNode*> later_;
    /// The short parity list of blocks on at most 64 qubits.
    std::vector<std::pair<std::uint64_t, std::size_t>> few_parities_;
    /// nothing_to_merge's state of each wire and its table of what the rotations met.
    struct WireState {
        std::uint64_t word;
        int round;
    };
    std::vector<WireState> wires_;
    std::vector<std::uint64_t> met_words_;
    /// Per entry of met_words_ the first rotation that met it.
    std::vector<DAGOpNode*> met_first_;
    /// (first rotation of a parity, a later one meeting it), in the order of the walk.
    std::vector<std::pair<DAGOpNode*, DAGOpNode*>> meetings_;
    /// Rotations of whole turns that met no earlier rotation in the walk.
    std::vector<DAGOpNode*> turns_;
    /// Per node id, the walk's round of the node and its place in the default order.
    std::vector<int> round_of_;
    std::vector<int> place_of_;
    /// merge_walked_blocks' blocks, one after another, each node marked in gathered_ by id.
    std::vector<DAGOpNode*> block_nodes_;
    std::vector<std::size_t> block_ends_;
    std::vector<char> gathered_;
    /// The edge lists and operations the planned edits reach, to tell that they are apart.
    std::vector<std::pair<int, int>> edited_lists_;
    std::vector<const void*> edited_ops_;
    /// The single rotation of a block planned as kLoneTurn.
    DAGOpNode* lone_turn_ = nullptr;
    /// Whether this object's last run removed nothing.
    bool last_run_found_nothing_ = false;
    bool few_merges_expected_ = false;
};

}  // namespace vexa

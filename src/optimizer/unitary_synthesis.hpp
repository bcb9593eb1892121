// Multiplies blocks of one and two qubits out into one unitary and writes it again in the basis
// gates, keeping the result where the replacement rule accepts it.
//
//     u3(0.1,0.2,0.3) q[0]; u3(0.4,0.5,0.6) q[0]; cx q[1],q[2]; cx q[1],q[2];
//       ->   u3(0.47482294,0.65729500,0.95736199) q[0]; cx q[1],q[2]; cx q[1],q[2];
//
// with the basis {"u3", "cx"}: the cx pair is the identity, but an empty replacement is taken
// only to remove gates the basis lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base_operation.hpp"
#include "core/gate_names.hpp"
#include "optimizer/block_collection.hpp"
#include "optimizer/block_unitary.hpp"
#include "optimizer/optimization_pass.hpp"
#include "optimizer/packed_name_set.hpp"
#include "optimizer/synthesis_memo.hpp"
#include "synthesis/matrix_utils.hpp"
#include "synthesis/one_qubit_synthesis.hpp"
#include "synthesis/two_qubit_synthesis.hpp"

namespace vexa {

namespace detail {

/// Membership of gate names in a basis (absent: no basis, nothing is outside it), asked of
/// every block and synthesis without comparing strings.
class BasisNames {
  public:
    explicit BasisNames(const BasisGates& basis) {
        if (basis) {
            names_.emplace(*basis);
            for (const std::string& name : AllGateNames) {
                by_kind_.push_back(names_->contains(name) ? 1 : 0);
            }
        }
    }
    bool present() const { return names_.has_value(); }
    /// `name` is in the (present) basis.
    bool contains(std::string_view name) const { return names_->contains(name); }
    /// The node's operation name is in the (present) basis; a node's name kind stands for its
    /// name, so most nodes are answered from a table.
    bool contains(const DAGOpNode& node) const {
        const int kind = node.name_kind;
        if (kind != kOtherGateKind && static_cast<std::size_t>(kind) < by_kind_.size()) {
            return by_kind_[static_cast<std::size_t>(kind)] != 0;
        }
        return names_->contains(node.op->name);
    }

  private:
    std::optional<PackedNameSet> names_;
    /// Per name kind whether its name is in the basis.
    std::vector<char> by_kind_;
};

/// What the replacement rule reads of a block, gathered in the walk over its nodes that finds
/// its qubits: one block is decided from these several times.
struct BlockSurvey {
    std::size_t size = 0;
    std::size_t two_qubit = 0;
    /// Some node names a gate outside the (present) basis.
    bool leaves_basis = false;
};

/// The nodes (operation nodes, not in a graph, each on one or more of wires 0 to `width` - 1,
/// none twice) in the order DAGCircuit::topological_op_nodes() gives for a DAG of `width` wires
/// to which their operations were applied in list order on their qargs: what
/// replace_block_with_ordered takes for that DAG. Points into `nodes`.
std::vector<const DAGOpNode*> default_order_of(const std::vector<DAGOpNode>& nodes,
                                               std::size_t width);

}  // namespace detail

class UnitarySynthesis : public OptimizationPass {
  public:
    /// `basis` is copied and drives the synthesis; the double is kept and not read; blocks on
    /// more than `max_qubits` qubits are left alone.
    UnitarySynthesis(const BasisGates& basis,
                     double approximation,
                     std::size_t max_qubits,
                     bool verbose);

    /// single_qubit_unitary_to_basis(U, qubit, own basis).
    OperationList synthesize_1q(const matrix_utils::Matrix& U, int qubit) const;
    /// two_qubit_unitary_to_basis(U, q0, q1, own basis).
    OperationList synthesize_2q(const matrix_utils::Matrix& U, int q0, int q1) const;
    /// synthesize_1q for a 2x2 U on qubits[0], synthesize_2q for a 4x4 U on qubits[0..1];
    /// further qubits are ignored. Throws std::invalid_argument "synthesize_block: 2x2 matrix
    /// requires 1 qubit", "synthesize_block: 4x4 matrix requires 2 qubits" or
    /// "synthesize_block: unsupported dimension <rows>".
    OperationList synthesize_block(const matrix_utils::Matrix& U,
                                   const std::vector<int>& qubits) const;
    /// Resynthesises runs of one-qubit gates, then blocks of one and two qubits, collecting
    /// anew after every round that replaced something, until a whole round changes nothing.
    /// The effective basis is `basis` when it holds a set, else the pass's own. A block is
    /// replaced (old = its nodes, new = the synthesised gates) only when every new gate is in
    /// the effective basis (always, without one) and: the block holds a gate outside the
    /// basis; or new is not empty and has fewer two-qubit gates than old; or new is not empty,
    /// has as many two-qubit gates as old and fewer gates, unless a basis is given and the
    /// block holds exactly one two-qubit gate. A gate on three or more qubits ends the block before
    /// it. Syntheses are remembered for the pass object's life, by what the block's unitary is
    /// computed from, so results are those of computing every block afresh; a run with the same
    /// effective basis on exactly the DAG the object's previous run left, when that run's last
    /// collections kept every block, returns 0 at once, as it would have found nothing. Returns
    /// the sum of old minus new over the replaced blocks (negative when the circuit grew). Errors
    /// of the block unitary and the synthesis pass through; blocks replaced before stay replaced.
    int run(DAGCircuit& dag, const BasisGates& basis) override;
    /// run, for a caller that knows `dag` to be, field for field, the DAG this object's last
    /// run returned from (the same object, no node stored or removed and no operation written
    /// since): where run would compare it with the description that run kept and return 0,
    /// this returns 0 without the compare. Otherwise it is run.
    int run_on_unchanged(DAGCircuit& dag, const BasisGates& basis);
    /// "UnitarySynthesis".
    std::string name() const override;

  private:
    /// A synthesis the memo holds: its gates, or, once a run has kept a block of this content,
    /// none and the basis generation under which that was decided.
    struct MemoEntry {
        detail::GateRecords gates;
        std::uint64_t kept_in_generation = 0;
    };

    /// synthesize_block's gates as records, appended to `out`.
    void synthesize_block(const matrix_utils::Matrix& U,
                          const std::vector<int>& qubits,
                          detail::GateRecords& out) const;
    /// The gates that replace the block, or null when it is kept (then marked kept).
    const detail::GateRecords* replacement(BlockView block, const detail::BasisNames& basis);
    /// replacement for a block not in kept_.
    const detail::GateRecords* unkept_replacement(BlockView block, const detail::BasisNames& basis);
    /// The replacement of a block not in kept_, or 0, one step of run.
    int synthesize_and_replace(DAGCircuit& dag, BlockView block, const detail::BasisNames& basis);
    /// Whether a one-qubit collection right after the last one would keep every block: it would
    /// find that collection's kept runs and the runs its replacements wrote, and only the
    /// latter are decided here (those kept are marked kept, as that collection would).
    bool keeps_written_runs(const detail::BasisNames& basis);
    /// Whether a one-qubit collection at the start of a run would keep every block, told from
    /// the slots slot_changed_ flags alone: the last run ended with every one-qubit run kept,
    /// and a run that neither holds nor borders a flagged node is one of those.
    bool keeps_changed_runs(const DAGCircuit& dag, const detail::BasisNames& basis);
    /// Whether a one-qubit collection would keep every block, when one would have kept every
    /// block before this run changed the nodes it listed in changed_ from `listed_from` on
    /// and added those with ids from `added_from` on.
    /// Readies the collections' buffers for a run: kept from the last run when `follow` and
    /// they describe the DAG it left settled, the slots flagged in slot_changed_ then listed as
    /// changed; emptied otherwise.
    void ready_collection_buffers(const DAGCircuit& dag, bool follow);
    /// Whether the collections' buffers describe `dag` as it is now, every change listed in
    /// changed_ read.
    bool collection_buffers_current(const DAGCircuit& dag) const;
    bool keeps_runs_changed_since(const DAGCircuit& dag,
                                  std::size_t listed_from,
                                  std::size_t added_from,
                                  const detail::BasisNames& basis);
    /// Whether every one-qubit run through or beside the nodes that `changed_ids` hands to its
    /// argument (a test of one id, false to stop) is kept; the caller knows every other run to
    /// be one that was kept before.
    template <class ChangedIds>
    bool keeps_runs_around(const DAGCircuit& dag,
                           const detail::BasisNames& basis,
                           const ChangedIds& changed_ids);
    /// basis.contains(name) for the two-qubit gate name a count gives, one of the synthesis's
    /// constant names: the answer for the name asked last in this run is kept.
    bool two_qubit_name_in(const char* name, const detail::BasisNames& basis);
    /// Marks the block kept and drops the entry's gates.
    void keep(BlockView block, MemoEntry& entry);
    /// The memo's entry for the block's content, synthesised when missing; its gates are
    /// synthesised again when they were dropped under another basis generation. `unitary`,
    /// when set, is the unitary of a two-qubit block, already computed; `survey` is the block's
    /// under `basis`. A block synthesised
    /// here that the replacement rule under `basis` keeps comes back marked kept without gates;
    /// `replaces` tells whether it was synthesised here and the rule replaces it.
    MemoEntry& remembered_synthesis(BlockView block,
                                    const detail::BlockSurvey& survey,
                                    const std::vector<int>& qubits,
                                    const matrix_utils::fixed::Mat4* unitary,
                                    const detail::BasisNames& basis,
                                    bool& replaces);

    BasisGates basis_;
    detail::SingleQubitForm one_qubit_form_;
    detail::HeldDirectGates held_direct_;
    double approximation_;
    std::size_t max_qubits_;
    bool verbose_;
    /// Block contents (see block_key) -> index into memo_entries_, for the object's life.
    detail::WordKeyTable memo_;
    std::deque<MemoEntry> memo_entries_;
    /// The entry of the last block synthesised without being looked up.
    MemoEntry unremembered_;
    /// Whether a block is kept follows from its content and the effective basis alone, so a
    /// kept block's gates are dropped as soon as that is decided (most syntheses are kept, and
    /// holding all their gates would cost more memory than the circuit). The generation counts
    /// the different effective bases this object's runs have seen in a row.
    BasisGates generation_basis_;
    std::uint64_t generation_ = 0;
    /// The one-qubit gate matrices of this run's nodes: a node joins many blocks in a run, and
    /// the pass changes no operation of a node it keeps.
    matrix_utils::detail::GateMatrixCache gate_matrices_;
    /// The node ids of the blocks this run has decided to keep, and those the last run kept
    /// whose nodes are described as that run left them.
    detail::NodeBlockSet kept_;
    /// Per slot whether the DAG differs there from the one the last run left settled.
    std::vector<char> slot_changed_;
    /// The collections' records and match flags, for the one-qubit names and for all names
    /// (whose records both share). A run that left the DAG settled keeps them describing that
    /// DAG, so that the next run brings them up to date from the slots that changed instead of
    /// building them anew.
    detail::CollectionBuffers one_qubit_buffers_;
    detail::CollectionBuffers all_buffers_;
    bool buffers_describe_settled_ = false;
    /// The nodes this run's replacements removed or gave new edges, for the collections.
    detail::ChangedNodes changed_;
    /// The DAG the last run left when it would leave it as it is, and the basis generation of
    /// that run (0: none).
    detail::SettledDag settled_dag_;
    std::uint64_t settled_generation_ = 0;
    /// For this run's effective basis: whether every name the one-qubit form writes is in it
    /// (always without one), and the two-qubit name asked last with its answer.
    bool form_in_basis_ = false;
    const char* two_qubit_name_asked_ = nullptr;
    bool two_qubit_name_held_ = false;
    /// Blocks replaced so far, counted also where the replacement is as long as the block.
    std::size_t replaced_ = 0;
    /// The matrix of the last lone two-qubit gate whose overlap with the local class was
    /// taken, and that overlap.
    matrix_utils::SmallGateMatrix lone_gate_{};
    double lone_overlap_ = 0.0;
    bool lone_overlap_known_ = false;
    /// The runs of two or more gates that one-qubit replacements wrote since the last
    /// collection, in wire order.
    detail::FlatBlocks written_runs_;
    /// The gates of the synthesis being decided, reused from block to block.
    detail::GateRecords synthesis_gates_;
    /// The one-qubit run keeps_changed_runs decides, reused from run to run.
    std::vector<DAGOpNode*> run_;
    /// Per block of the collection being decided, whether kept_ holds it: reused.
    std::vector<char> known_kept_;
    /// Reused for every block, so that looking a block up allocates nothing.
    std::vector<std::uint64_t> key_;
    std::vector<int> qubits_;
};

/// A consolidation of the DAG into resynthesised blocks of at most two qubits, one block per
/// collection; not used by the optimizer's pass lists.
class ConsolidateBlocks {
  public:
    ConsolidateBlocks(const BasisGates& basis, double approximation, std::size_t min_block_size);

    /// Collects blocks of at least `min_block_size` nodes (width 2) and replaces the first
    /// block, in collection order, whose synthesis has every gate in the effective basis and
    /// that holds a gate outside it or shrinks to a non-empty shorter list; then collects
    /// again, until a collection replaces nothing. Returns the sum of old - new.
    int run(DAGCircuit& dag, const BasisGates& basis);

  private:
    BasisGates basis_;
    detail::SingleQubitForm one_qubit_form_;
    double approximation_;
    std::size_t min_block_size_;
};

/// The 2x2 unitary on qubits[0] (0 when absent) or the 4x4 on (qubits[0], qubits[1]) (0 and 1
/// when absent) as gates of `basis` (an empty set is a present, empty basis). Throws
/// std::invalid_argument "decompose_unitary: empty matrix", "decompose_unitary: matrix is not
/// unitary" (also for a non-square matrix) or "decompose_unitary: unsupported dimension <n>
/// (only 2x2 and 4x4 are supported)".
OperationList decompose_unitary(const matrix_utils::Matrix& U,
                                const std::set<std::string>& basis,
                                const std::vector<int>& qubits);

}  // namespace vexa

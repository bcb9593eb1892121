#include "optimizer/unitary_synthesis.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gate_names.hpp"
#include "optimizer/block_unitary.hpp"
#include "synthesis/gate_to_matrix.hpp"
#include "synthesis/one_qubit_synthesis.hpp"
#include "synthesis/two_qubit_synthesis.hpp"
#include "synthesis/weyl_decomposition.hpp"

namespace vexa {

namespace {

const std::set<std::string>& one_qubit_names() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::set<std::string>& kNames =
        *new std::set<std::string>(SingleQubitGateNames.begin(), SingleQubitGateNames.end());
    return kNames;
}

const std::set<std::string>& all_names() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::set<std::string>& kNames =
        *new std::set<std::string>(AllGateNames.begin(), AllGateNames.end());
    return kNames;
}

/// Whether the node's operation bears a one-qubit gate name. A node's name kind stands for its
/// name, so most nodes are answered from a table instead of a search among strings.
bool has_one_qubit_name(const DAGOpNode& node) {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::vector<char>& kByKind = *[] {
        auto* table = new std::vector<char>;
        for (const std::string& name : AllGateNames) {
            table->push_back(one_qubit_names().contains(name) ? 1 : 0);
        }
        return table;
    }();
    const int kind = node.name_kind;
    if (kind != kOtherGateKind && static_cast<std::size_t>(kind) < kByKind.size()) {
        return kByKind[static_cast<std::size_t>(kind)] != 0;
    }
    return one_qubit_names().contains(node.op->name);
}

/// The block's qubits in order of first use into `out`; false as soon as there are more than
/// `limit` (blocks are narrow, so a linear search beats hashing).
bool block_qubits(BlockView block, std::size_t limit, std::vector<int>& out) {
    out.clear();
    for (const DAGOpNode* node : block) {
        for (int q : node->qargs) {
            if (std::find(out.begin(), out.end(), q) == out.end()) {
                out.push_back(q);
                if (out.size() > limit) {
                    return false;
                }
            }
        }
    }
    return true;
}

/// Global qubit -> its position in `qubits`.
std::unordered_map<int, int> local_mapping(const std::vector<int>& qubits) {
    std::unordered_map<int, int> mapping;
    for (std::size_t i = 0; i < qubits.size(); ++i) {
        mapping.emplace(qubits[i], static_cast<int>(i));
    }
    return mapping;
}

std::string_view name_of(const std::shared_ptr<BaseOperation>& gate) { return gate->name; }
std::string_view name_of(const detail::GateRecord& gate) { return gate.name; }

/// Some node of the block names a gate outside the (present) basis.
bool block_leaves_basis(BlockView block, const detail::BasisNames& basis) {
    if (!basis.present()) {
        return false;
    }
    for (const DAGOpNode* node : block) {
        if (!basis.contains(*node)) {
            return true;
        }
    }
    return false;
}

/// The block's qubits in order of first use into `out`, and the rest of `survey`; false as soon
/// as there are more than `limit` qubits (then `survey` is not complete).
bool survey_block(BlockView block,
                  std::size_t limit,
                  const detail::BasisNames& basis,
                  std::vector<int>& out,
                  detail::BlockSurvey& survey) {
    out.clear();
    std::size_t two_qubit = 0;
    bool leaves_basis = false;
    const bool basis_present = basis.present();
    for (const DAGOpNode* node : block) {
        const std::size_t arity = node->qargs.size();
        for (int q : node->qargs) {
            if (std::find(out.begin(), out.end(), q) == out.end()) {
                out.push_back(q);
                if (out.size() > limit) {
                    return false;
                }
            }
        }
        two_qubit += arity == 2 ? 1 : 0;
        leaves_basis = leaves_basis || (basis_present && !basis.contains(*node));
    }
    survey.size = block.size();
    survey.two_qubit = two_qubit;
    survey.leaves_basis = leaves_basis;
    return true;
}

/// The replacement rule of run, for a synthesis of `new_count` gates, `new_two_qubit` of them
/// on two qubits, every one in the basis or not, of a block as `block` tells it.
bool replaces_block(const detail::BlockSurvey& block,
                    const detail::BasisNames& basis,
                    std::size_t new_count,
                    std::size_t new_two_qubit,
                    bool new_in_basis) {
    // Nothing outside the basis may come in, or the device could not run the result (and a
    // block could be rewritten back and forth forever).
    if (!new_in_basis) {
        return false;
    }
    if (block.leaves_basis) {
        return true;
    }
    const std::size_t old_count = block.size;
    const std::size_t old_two_qubit = block.two_qubit;
    // Two-qubit gates cost most on a device, so they decide first and the gate count breaks
    // ties: a rewrite may add one-qubit gates to save an entangling one, never the reverse.
    if (new_count == 0) {
        return false;
    }
    if (new_two_qubit != old_two_qubit) {
        return new_two_qubit < old_two_qubit;
    }
    if (new_count < old_count) {
        return !(old_two_qubit == 1 && basis.present());
    }
    return false;
}

/// Whether every one-qubit gate name `form` may write is in the (present) basis; false for the
/// forms whose syntheses are not counted.
bool form_in(const detail::SingleQubitForm& form, const detail::BasisNames& basis) {
    using Family = detail::SingleQubitForm::Family;
    switch (form.family) {
        case Family::kU3:
            return basis.contains("u3");
        case Family::kPulses:
            return basis.contains(form.z) && basis.contains(form.pulse) &&
                   (!form.use_x || basis.contains("x"));
        default:
            return false;
    }
}

/// Below this overlap with the local class (see local_class_overlap) a unitary needs a
/// two-qubit gate in every synthesis: choosing none takes an overlap within about 1e-11 of 1,
/// and the unitary of a single cx or cz between one-qubit gates has 0.
constexpr double kFarFromLocalClass = 0.5;

/// Every gate of the list is in the basis (always, without a basis).
template <class Gates>
bool all_in_basis(const Gates& gates, const detail::BasisNames& basis) {
    if (!basis.present()) {
        return true;
    }
    for (const auto& gate : gates) {
        if (!basis.contains(name_of(gate))) {
            return false;
        }
    }
    return true;
}

/// Puts `gates` (on global qubits) in the place of `block`. The DAG's block replacement takes
/// nodes on local qubits, in the default order of a DAG of them, and builds fresh gates from
/// their names, wires and parameters only; such nodes are made here without that DAG, sharing
/// the gates rather than copying them. On one qubit the gates, written for that qubit alone,
/// become the new nodes' operations themselves.
void replace_with_gates(DAGCircuit& dag,
                        BlockView block,
                        OperationList gates,
                        const std::vector<int>& qubits,
                        detail::ChangedNodes* changed = nullptr) {
    if (changed != nullptr) {
        // The block's nodes go and its neighbours get new edges; nothing else changes.
        for (const DAGOpNode* node : block) {
            const MultiGraph::NodeSlot& slot = dag.graph.slots[static_cast<std::size_t>(node->id)];
            changed->note(node->id);
            for (const Edge& e : slot.in) {
                changed->note(e.node);
            }
            for (const Edge& e : slot.out) {
                changed->note(e.node);
            }
        }
    }
    if (qubits.size() == 1) {
        // One wire: the new gates follow one another in list order, which is the only order
        // a DAG of them could give, so they go straight onto the wire.
        dag.replace_run_on_wire_taking(block, std::move(gates), qubits[0]);
        return;
    }
    std::vector<DAGOpNode> nodes;
    nodes.reserve(gates.size());
    std::vector<int> local;
    bool plain = true;
    for (auto& gate : gates) {
        local.clear();
        for (int t : gate->targets) {
            // A block has a few qubits, so a search beats a hash table.
            const auto at = std::find(qubits.begin(), qubits.end(), t);
            if (at == qubits.end()) {
                throw std::out_of_range("replace_with_gates: gate on qubit " + std::to_string(t) +
                                        " outside the block");
            }
            local.push_back(static_cast<int>(at - qubits.begin()));
        }
        for (std::size_t i = 1; i < local.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                plain = plain && local[i] != local[j];
            }
        }
        plain = plain && !local.empty();
        nodes.emplace_back(std::move(gate), local.data(), local.size());
    }
    if (plain) {
        // The gates were made for this place, on the block's own qubits, so they are stored
        // themselves in the default order rather than rebuilt.
        const std::vector<const DAGOpNode*> order = detail::default_order_of(nodes, qubits.size());
        OperationList ordered;
        ordered.reserve(order.size());
        for (const DAGOpNode* node : order) {
            ordered.push_back(std::move(nodes[static_cast<std::size_t>(node - nodes.data())].op));
        }
        dag.replace_block_with_ordered_taking(Block(block.begin(), block.end()),
                                              std::move(ordered));
        return;
    }
    // A gate without wires, or on one wire twice, goes through a DAG of the gates, which answers
    // it as a DAG does.
    std::unordered_map<int, int> inverse;
    for (std::size_t i = 0; i < qubits.size(); ++i) {
        inverse.emplace(static_cast<int>(i), qubits[i]);
    }
    DAGCircuit sub;
    sub.add_qubits(static_cast<int>(qubits.size()));
    for (const DAGOpNode& node : nodes) {
        sub.apply_operation_back(node.op, node.qargs.to_vector());
    }
    dag.replace_block_with_dag(Block(block.begin(), block.end()), sub, inverse);
}

/// Readies `buffers` (records of their own, last brought up to date, with every change read,
/// on a DAG that has changed since only in the slots `slot_changed` flags, one per slot of
/// `dag`) and `sharing` (whose records are those of `buffers`, and whose match flags are as
/// current or unset) for collections on `dag` that follow `listed`, a change list started
/// anew: lists there every flagged slot, every slot whose record (which leads with the node's
/// address) names another node object than the slot holds, and their neighbours, and forgets
/// what both match caches knew of the first two kinds. False, doing nothing, when `dag` has
/// fewer slots than the records: they then describe no earlier state of it.
bool follow_changed_slots(const DAGCircuit& dag,
                          const std::vector<char>& slot_changed,
                          detail::CollectionBuffers& buffers,
                          detail::CollectionBuffers& sharing,
                          detail::ChangedNodes& listed) {
    const std::vector<MultiGraph::NodeSlot>& slots = dag.graph.slots;
    if (slots.size() < buffers.built_slots || slot_changed.size() != slots.size()) {
        return false;
    }
    for (std::size_t id = 0; id < slots.size(); ++id) {
        bool changed = slot_changed[id] != 0;
        // A slot described as before holds the same operation on the same edges, but a DAG
        // built anew may hold it in another node object.
        if (!changed && id < buffers.built_slots && buffers.live_op[id] != 0) {
            const DAGOpNode* recorded = nullptr;
            std::memcpy(
                &recorded, buffers.adjacency.data() + buffers.adjacency_start[id], sizeof recorded);
            changed = recorded != slots[id].node.get();
        }
        if (!changed) {
            continue;
        }
        listed.note(static_cast<int>(id));
        for (detail::MatchCache* known : {&buffers.cache, &sharing.cache}) {
            if (id < known->size()) {
                (*known)[id] = 0;
            }
        }
        // A record counts the operation nodes among its neighbours, and a neighbour described
        // as before still has its edge to this slot, which may hold another kind of node now.
        const MultiGraph::NodeSlot& slot = slots[id];
        if (slot.alive()) {
            for (const Edge& e : slot.in) {
                listed.note(e.node);
            }
            for (const Edge& e : slot.out) {
                listed.note(e.node);
            }
        }
    }
    buffers.changes_read = 0;
    buffers.match_changes_read = 0;
    sharing.match_changes_read = 0;
    return true;
}

/// How many blocks ahead of the walk over a collection their node objects are fetched; their
/// operations one block less far, and the operations' parameter lists one block less again.
constexpr std::size_t kBlocksAhead = 3;

/// For the walk at block `k`: asks memory for the nodes, operations and parameters the next
/// blocks will read, in stages so that each fetch reads only what an earlier one brought in.
/// A block `known_kept` marks (filled in up to block k + kBlocksAhead - 1) is decided from its
/// nodes' ids alone, so only its nodes are fetched; a block looked up in the memo reads every
/// operation, and a block whose product is taken the one-qubit gate matrices this run has
/// cached by node id.
[[gnu::always_inline]] inline void prefetch_blocks_ahead(
    const detail::FlatBlocks& blocks,
    std::size_t k,
    const std::vector<char>& known_kept,
    const matrix_utils::detail::GateMatrixCache& matrices) {
    if (k + kBlocksAhead < blocks.size()) {
        for (const DAGOpNode* node : blocks[k + kBlocksAhead]) {
            __builtin_prefetch(node);
        }
    }
    if (k + kBlocksAhead - 1 < blocks.size() && known_kept[k + kBlocksAhead - 1] == 0) {
        for (const DAGOpNode* node : blocks[k + kBlocksAhead - 1]) {
            __builtin_prefetch(node->op.get());
        }
    }
    if (k + kBlocksAhead - 2 < blocks.size() && known_kept[k + kBlocksAhead - 2] == 0) {
        for (const DAGOpNode* node : blocks[k + kBlocksAhead - 2]) {
            __builtin_prefetch(node->op->arg_value.data());
            const auto id = static_cast<std::size_t>(node->id);
            if (id < matrices.known.size() && matrices.known[id] != 0) {
                __builtin_prefetch(matrices.matrix(id));
            }
        }
    }
}

}  // namespace

// Kahn's order, taking among the ready nodes the one whose qubit list reads first as text (ties
// by the order added never arise, see below). The wire nodes read "[]", after every gate's
// list, so an input node is taken only when no gate is ready, in wire order, and an output node
// holds no gate back.
std::vector<const DAGOpNode*> detail::default_order_of(const std::vector<DAGOpNode>& nodes,
                                                       std::size_t width) {
    const std::size_t n = nodes.size();
    // Nodes ready at once share no wire (a shared wire orders them), so their lists differ in
    // their first wire. Below ten, wires are single digits and the first wire's number decides;
    // past that ("[10]" reads before "[2]") the lists are formatted and compared as text.
    std::vector<SortKey> keys;
    if (width > 10) {
        keys.reserve(n);
        for (const DAGOpNode& node : nodes) {
            keys.push_back(node.qubits_key());
        }
    }
    auto reads_first = [&](std::size_t i, std::size_t j) {
        return keys.empty() ? nodes[i].qargs[0] < nodes[j].qargs[0]
                            : keys[i].view() < keys[j].view();
    };
    // Per node, its edges not yet released, and where its successors on its wires (in qargs
    // order, -1 for the wire's end) start in `next`; per wire, its first node.
    std::vector<int> waiting(n);
    std::vector<std::size_t> next_at(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        waiting[i] = static_cast<int>(nodes[i].qargs.size());
        next_at[i + 1] = next_at[i] + nodes[i].qargs.size();
    }
    std::vector<int> next(next_at[n]);
    std::vector<int> first(width, -1);
    for (std::size_t i = n; i-- > 0;) {
        const QubitList& qargs = nodes[i].qargs;
        for (std::size_t k = 0; k < qargs.size(); ++k) {
            int& on_wire = first[static_cast<std::size_t>(qargs[k])];
            next[next_at[i] + k] = on_wire;
            on_wire = static_cast<int>(i);
        }
    }
    std::vector<int> ready;
    auto release = [&](int id) {
        if (id >= 0 && --waiting[static_cast<std::size_t>(id)] == 0) {
            ready.push_back(id);
        }
    };
    std::vector<const DAGOpNode*> order;
    order.reserve(n);
    std::size_t next_input = 0;
    while (order.size() < n) {
        if (ready.empty()) {
            if (next_input == width) {
                break;  // not reached: every node waits only on nodes before it
            }
            release(first[next_input++]);
            continue;
        }
        std::size_t best = 0;
        for (std::size_t k = 1; k < ready.size(); ++k) {
            if (reads_first(static_cast<std::size_t>(ready[k]),
                            static_cast<std::size_t>(ready[best]))) {
                best = k;
            }
        }
        const auto i = static_cast<std::size_t>(ready[best]);
        ready.erase(ready.begin() + static_cast<std::ptrdiff_t>(best));
        order.push_back(&nodes[i]);
        for (std::size_t e = next_at[i]; e < next_at[i + 1]; ++e) {
            release(next[e]);
        }
    }
    return order;
}

UnitarySynthesis::UnitarySynthesis(const BasisGates& basis,
                                   double approximation,
                                   std::size_t max_qubits,
                                   bool verbose)
    : basis_(basis),
      one_qubit_form_(detail::single_qubit_form(basis)),
      held_direct_(detail::held_direct_gates(basis)),
      approximation_(approximation),
      max_qubits_(max_qubits),
      verbose_(verbose) {}

OperationList UnitarySynthesis::synthesize_1q(const matrix_utils::Matrix& U, int qubit) const {
    return detail::single_qubit_unitary_to_basis(
        matrix_utils::fixed::from_matrix<2>(U), qubit, one_qubit_form_);
}

OperationList UnitarySynthesis::synthesize_2q(const matrix_utils::Matrix& U, int q0, int q1) const {
    return two_qubit_unitary_to_basis(U, q0, q1, basis_);
}

OperationList UnitarySynthesis::synthesize_block(const matrix_utils::Matrix& U,
                                                 const std::vector<int>& qubits) const {
    detail::GateRecords gates;
    synthesize_block(U, qubits, gates);
    return detail::to_operations(gates);
}

void UnitarySynthesis::synthesize_block(const matrix_utils::Matrix& U,
                                        const std::vector<int>& qubits,
                                        detail::GateRecords& out) const {
    if (U.size() == 2 && U[0].size() == 2) {
        if (qubits.empty()) {
            throw std::invalid_argument("synthesize_block: 2x2 matrix requires 1 qubit");
        }
        detail::single_qubit_unitary_to_basis(
            matrix_utils::fixed::from_matrix<2>(U), qubits[0], one_qubit_form_, out);
        return;
    }
    if (U.size() == 4 && U[0].size() == 4) {
        if (qubits.size() < 2) {
            throw std::invalid_argument("synthesize_block: 4x4 matrix requires 2 qubits");
        }
        detail::two_qubit_unitary_to_basis(U, qubits[0], qubits[1], basis_, one_qubit_form_, out);
        return;
    }
    throw std::invalid_argument("synthesize_block: unsupported dimension " +
                                std::to_string(U.size()));
}

namespace {

/// A name of up to seven bytes as one word, its length in the low byte (gate names are that
/// short); a longer one as a word of 0xff and its length, then its bytes.
void append_name(std::vector<std::uint64_t>& key, const std::string& name) {
    if (name.size() <= 7) {
        std::uint64_t word = name.size();
        std::memcpy(reinterpret_cast<unsigned char*>(&word) + 1, name.data(), name.size());
        key.push_back(word);
        return;
    }
    key.push_back(0xffu | static_cast<std::uint64_t>(name.size()) << 8);
    for (std::size_t i = 0; i < name.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, std::min<std::size_t>(8, name.size() - i));
        key.push_back(word);
    }
}

/// Ints two to a word; their number is in the key before them.
template <class Ints>
void append_ints(std::vector<std::uint64_t>& key, const Ints& ints) {
    const std::size_t n = ints.size();
    for (std::size_t i = 0; i < n; i += 2) {
        const std::uint64_t low = static_cast<std::uint32_t>(ints[i]);
        const std::uint64_t high = i + 1 < n ? static_cast<std::uint32_t>(ints[i + 1]) : 0u;
        key.push_back(low | high << 32);
    }
}

/// Everything the block's unitary is computed from: per node its operation's class, name,
/// targets and parameters (bit for bit) and the local positions of its qubits; and the qubits
/// the synthesis writes on. Equal keys give bit-identical matrices, so one synthesis serves
/// them all. The counts of each node go into one word when they are small, as they always are
/// (a word with the top bit set, followed by the three counts, otherwise), so that a key tells
/// every field apart.
void block_key(BlockView block, const std::vector<int>& qubits, std::vector<std::uint64_t>& key) {
    key.clear();
    key.push_back(qubits.size());
    append_ints(key, qubits);
    std::array<int, 8> local{};
    for (const DAGOpNode* node : block) {
        const BaseOperation& op = *node->op;
        key.push_back(reinterpret_cast<std::uintptr_t>(&typeid(op)));
        append_name(key, op.name);
        const std::size_t targets = op.targets.size();
        const std::size_t params = op.arg_value.size();
        const std::size_t qargs = node->qargs.size();
        constexpr std::size_t kSmall = std::size_t{1} << 20;
        if (targets < kSmall && params < kSmall && qargs < kSmall) {
            key.push_back(targets | params << 21 | static_cast<std::uint64_t>(qargs) << 42);
        } else {
            key.insert(key.end(), {std::uint64_t{1} << 63, targets, params, qargs});
        }
        append_ints(key, op.targets);
        for (double p : op.arg_value) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &p, sizeof bits);
            key.push_back(bits);
        }
        if (qargs <= local.size()) {
            for (std::size_t i = 0; i < qargs; ++i) {
                const int q = node->qargs[i];
                local[i] =
                    static_cast<int>(std::find(qubits.begin(), qubits.end(), q) - qubits.begin());
            }
            append_ints(key, std::span<const int>(local.data(), qargs));
        } else {
            std::vector<int> positions;
            for (int q : node->qargs) {
                positions.push_back(
                    static_cast<int>(std::find(qubits.begin(), qubits.end(), q) - qubits.begin()));
            }
            append_ints(key, positions);
        }
    }
}

}  // namespace

UnitarySynthesis::MemoEntry& UnitarySynthesis::remembered_synthesis(
    BlockView block,
    const detail::BlockSurvey& survey,
    const std::vector<int>& qubits,
    const matrix_utils::fixed::Mat4* unitary,
    const detail::BasisNames& basis,
    bool& replaces) {
    replaces = false;
    // The synthesis is deterministic (the basis is the object's own), so a remembered result
    // is exactly what recomputing it would give, and a block not looked up is synthesised
    // into an entry of its own.
    const bool remember = memo_.worth_asking();
    std::uint64_t h = 0;
    long found = -1;
    if (remember) {
        block_key(block, qubits, key_);
        h = detail::WordKeyTable::hash(key_);
        found = memo_.find(key_, h);
    }
    MemoEntry* entry = nullptr;
    const auto new_entry = [&] {
        if (!remember) {
            unremembered_.kept_in_generation = 0;
            return &unremembered_;
        }
        memo_.insert(key_, h);
        return &memo_entries_.emplace_back();
    };
    if (found >= 0) {
        entry = &memo_entries_[static_cast<std::size_t>(found)];
        if (entry->kept_in_generation == 0 || entry->kept_in_generation == generation_) {
            return *entry;
        }
    }
    // The unitary of a block of one or two qubits and its synthesis, as synthesize_block would
    // compute them from compute_block_unitary, on fixed-size storage. Written into a buffer
    // kept for the next block: most syntheses are kept, and then none of their gates is stored.
    detail::GateRecords& gates = synthesis_gates_;
    gates.clear();
    if (qubits.size() == 1) {
        const matrix_utils::fixed::Mat2 u =
            matrix_utils::detail::one_qubit_block_unitary(block, qubits, &gate_matrices_);
        // A run inside the basis is replaced only by fewer gates, so a count from below that
        // reaches its length keeps it. Into pulses most runs are a synthesis written before,
        // which the bound settles from the middle angle without the Euler angles; into u3 a
        // run of two or more gates always shrinks, unless to nothing.
        if (one_qubit_form_.family == detail::SingleQubitForm::Family::kPulses &&
            !survey.leaves_basis &&
            detail::single_qubit_gates_at_least(u, one_qubit_form_) >= block.size()) {
            if (entry == nullptr) {
                entry = new_entry();
            }
            detail::GateRecords().swap(entry->gates);
            entry->kept_in_generation = generation_;
            return *entry;
        }
        detail::single_qubit_unitary_to_basis(u, qubits[0], one_qubit_form_, gates);
    } else if (qubits.size() == 2) {
        const matrix_utils::fixed::Mat4 u =
            unitary != nullptr
                ? *unitary
                : matrix_utils::detail::two_qubit_block_unitary(block, qubits, &gate_matrices_);
        // Most blocks are kept, and whether one is follows from the counts of its synthesis,
        // which cost far less than its gates: those are written only for a block replaced.
        // With every one-qubit gate the form writes in the basis, or without a basis, whether
        // the new gates are in it does not depend on how many one-qubit gates there are; the
        // rule then asks of the total only whether it falls below the block's size, which more
        // gates never make it do. So the count may stop once it reaches that size. Into u3 the
        // count tells whether its one gate name comes; a form of several names needs them all
        // in the basis to be decided by its count.
        const bool form_in_basis = form_in_basis_;
        const bool u3_form = one_qubit_form_.family == detail::SingleQubitForm::Family::kU3;
        const std::size_t enough = form_in_basis ? block.size() : SIZE_MAX;
        // The counts' Weyl stages serve the synthesis of a block they do not keep.
        std::optional<detail::WeylStages> stages;
        const auto counts =
            u3_form || form_in_basis
                ? detail::two_qubit_gate_counts(u, held_direct_, one_qubit_form_, enough, stages)
                : std::nullopt;
        if (counts) {
            const bool in_basis =
                !basis.present() ||
                ((counts->one_qubit == 0 || form_in_basis) &&
                 (counts->two_qubit == 0 || two_qubit_name_in(counts->two_qubit_name, basis)));
            if (!replaces_block(survey, basis, counts->total, counts->two_qubit, in_basis)) {
                if (entry == nullptr) {
                    entry = new_entry();
                }
                detail::GateRecords().swap(entry->gates);
                entry->kept_in_generation = generation_;
                return *entry;
            }
        }
        if (stages) {
            detail::two_qubit_stages_to_basis(
                *stages, qubits[0], qubits[1], basis_, held_direct_, one_qubit_form_, gates);
        } else {
            detail::two_qubit_unitary_to_basis(
                u, qubits[0], qubits[1], basis_, one_qubit_form_, gates);
        }
    } else {
        const matrix_utils::Matrix U = matrix_utils::compute_block_unitary(
            Block(block.begin(), block.end()), local_mapping(qubits));
        synthesize_block(U, qubits, gates);
    }
    if (entry == nullptr) {
        entry = new_entry();
    }
    // The replacement rule, as the caller would apply it to the stored gates.
    std::size_t new_two_qubit = 0;
    for (const detail::GateRecord& gate : gates) {
        new_two_qubit += gate.target_count == 2 ? 1 : 0;
    }
    // A one-qubit synthesis writes only the form's names, all in the basis when the form is.
    const bool new_in_basis = (qubits.size() == 1 && form_in_basis_) || all_in_basis(gates, basis);
    if (!replaces_block(survey, basis, gates.size(), new_two_qubit, new_in_basis)) {
        detail::GateRecords().swap(entry->gates);
        entry->kept_in_generation = generation_;
        return *entry;
    }
    entry->gates.assign(gates.begin(), gates.end());
    entry->kept_in_generation = 0;
    replaces = true;
    return *entry;
}

const detail::GateRecords* UnitarySynthesis::replacement(BlockView block,
                                                         const detail::BasisNames& basis) {
    // Within one run only this pass rewrites the DAG, and it never changes a node it keeps, so
    // a block of the same nodes as one already kept is kept again.
    if (kept_.contains(block)) {
        return nullptr;
    }
    return unkept_replacement(block, basis);
}

const detail::GateRecords* UnitarySynthesis::unkept_replacement(BlockView block,
                                                                const detail::BasisNames& basis) {
    std::vector<int>& qubits = qubits_;
    detail::BlockSurvey survey;
    if (!survey_block(block, max_qubits_, basis, qubits, survey)) {
        return nullptr;
    }
    // A lone one-qubit gate inside the basis is always kept: the rule would replace it only by
    // fewer gates, and never by none. All a synthesis could still bring is an error of its
    // unitary, which a gate of a one-qubit class with finite entries does not raise.
    if (qubits.size() == 1 && survey.size == 1 && survey.two_qubit == 0 && !survey.leaves_basis &&
        matrix_utils::one_qubit_matrix_is_finite(*block[0]->op)) {
        kept_.insert(block);
        return nullptr;
    }
    // With a basis, a block of one two-qubit gate is replaced only by gates without one (the
    // rule keeps it against a shorter list with one), which only a unitary of the local class
    // can give; a unitary far from that class is kept without its synthesis.
    std::optional<matrix_utils::fixed::Mat4> unitary;
    if (qubits.size() == 2 && basis.present() && survey.two_qubit == 1 && !survey.leaves_basis) {
        // One-qubit gates around the two-qubit gate leave its overlap as it is, so the gate
        // alone decides, without the block's product. Rounding moves the overlap by far less
        // than the distance between this bound and where a synthesis drops the two-qubit gate.
        if (const auto gate =
                matrix_utils::detail::lone_two_qubit_gate(block, qubits, &gate_matrices_)) {
            // Most such blocks hold the same gate, so the overlap of the last one's bits is
            // kept for the next.
            if (!lone_overlap_known_ ||
                std::memcmp(gate->data(), lone_gate_.data(), sizeof lone_gate_) != 0) {
                matrix_utils::fixed::Mat4 m;
                for (std::size_t r = 0; r < 4; ++r) {
                    for (std::size_t c = 0; c < 4; ++c) {
                        m[r][c] = (*gate)[4 * r + c];
                    }
                }
                lone_gate_ = *gate;
                lone_overlap_ = detail::local_class_overlap(m);
                lone_overlap_known_ = true;
            }
            if (lone_overlap_ < kFarFromLocalClass) {
                kept_.insert(block);
                return nullptr;
            }
        }
        unitary = matrix_utils::detail::two_qubit_block_unitary(block, qubits, &gate_matrices_);
        // Written so that a NaN goes the long way.
        if (detail::local_class_overlap(*unitary) < kFarFromLocalClass) {
            kept_.insert(block);
            return nullptr;
        }
    }
    bool replaces = false;
    MemoEntry& entry =
        remembered_synthesis(block, survey, qubits, unitary ? &*unitary : nullptr, basis, replaces);
    if (entry.kept_in_generation != 0) {
        kept_.insert(block);
        return nullptr;
    }
    const detail::GateRecords& gates = entry.gates;
    if (replaces) {
        return &gates;
    }
    // Remembered from a run under another basis, where the rule may have decided otherwise.
    std::size_t new_two_qubit = 0;
    for (const detail::GateRecord& gate : gates) {
        new_two_qubit += gate.target_count == 2 ? 1 : 0;
    }
    if (!replaces_block(survey, basis, gates.size(), new_two_qubit, all_in_basis(gates, basis))) {
        keep(block, entry);
        return nullptr;
    }
    return &gates;
}

int UnitarySynthesis::synthesize_and_replace(DAGCircuit& dag,
                                             BlockView block,
                                             const detail::BasisNames& basis) {
    const detail::GateRecords* gates = unkept_replacement(block, basis);
    if (gates == nullptr) {
        return 0;
    }
    // One wire's new gates become nodes numbered from the slot count on, in wire order.
    const std::size_t first_new = dag.graph.slots.size();
    replace_with_gates(dag, block, detail::to_operations(*gates), qubits_, &changed_);
    ++replaced_;
    if (qubits_.size() == 1 && gates->size() >= 2) {
        for (std::size_t id = first_new; id < dag.graph.slots.size(); ++id) {
            written_runs_.nodes.push_back(static_cast<DAGOpNode*>(dag.graph.slots[id].node.get()));
        }
        written_runs_.ends.push_back(written_runs_.nodes.size());
    }
    return static_cast<int>(block.size()) - static_cast<int>(gates->size());
}

bool UnitarySynthesis::keeps_written_runs(const detail::BasisNames& basis) {
    // A one-qubit collection's blocks are the runs of two or more one-qubit gates between
    // gates it cannot take: a replaced run's new gates lie between the same neighbours and
    // form the only run there, and every other run is a block the last collection kept.
    for (std::size_t k = 0; k < written_runs_.size(); ++k) {
        const BlockView run = written_runs_[k];
        for (const DAGOpNode* node : run) {
            if (node->qargs.size() != 1 || static_cast<int>(node->op->operation_type) != 1 ||
                !has_one_qubit_name(*node)) {
                return false;
            }
        }
        if (replacement(run, basis) != nullptr) {
            return false;
        }
    }
    return true;
}

template <class ChangedIds>
bool UnitarySynthesis::keeps_runs_around(const DAGCircuit& dag,
                                         const detail::BasisNames& basis,
                                         const ChangedIds& changed_ids) {
    // A one-qubit collection's blocks are the runs of two or more one-qubit gates between
    // gates it cannot take. A run whose nodes and both ends are unchanged was a whole run
    // before, when every such block was kept: its content, and so its decision, is the same.
    // Only the runs through or next to a changed slot are left to decide; a removed node's
    // neighbours are changed slots themselves.
    const std::vector<MultiGraph::NodeSlot>& slots = dag.graph.slots;
    auto matching = [&](int id) -> DAGOpNode* {
        const MultiGraph::NodeSlot& slot = slots[static_cast<std::size_t>(id)];
        if (!slot.alive() || !slot.node->is_op()) {
            return nullptr;
        }
        auto* node = static_cast<DAGOpNode*>(slot.node.get());
        const bool one_qubit = node->qargs.size() == 1 &&
                               static_cast<int>(node->op->operation_type) == 1 &&
                               has_one_qubit_name(*node);
        return one_qubit ? node : nullptr;
    };
    std::vector<char> seen(slots.size(), 0);
    // False when the run through `id` would be replaced, or its wire cannot be followed.
    auto run_kept = [&](int id) {
        if (seen[static_cast<std::size_t>(id)] != 0 || matching(id) == nullptr) {
            return true;
        }
        int first = id;
        while (true) {
            const MultiGraph::NodeSlot& slot = slots[static_cast<std::size_t>(first)];
            if (slot.in.size() != 1) {
                return false;
            }
            const int before = slot.in[0].node;
            if (matching(before) == nullptr) {
                break;
            }
            first = before;
        }
        run_.clear();
        for (int at = first;;) {
            seen[static_cast<std::size_t>(at)] = 1;
            run_.push_back(matching(at));
            const MultiGraph::NodeSlot& slot = slots[static_cast<std::size_t>(at)];
            if (slot.out.size() != 1) {
                return false;
            }
            const int after = slot.out[0].node;
            if (matching(after) == nullptr) {
                break;
            }
            at = after;
        }
        return run_.size() < 2 || replacement(BlockView(run_), basis) == nullptr;
    };
    auto runs_around_kept = [&](int id) {
        const MultiGraph::NodeSlot& slot = slots[static_cast<std::size_t>(id)];
        if (!slot.alive()) {
            return true;
        }
        if (!run_kept(id)) {
            return false;
        }
        for (const Edge& e : slot.in) {
            if (!run_kept(e.node)) {
                return false;
            }
        }
        for (const Edge& e : slot.out) {
            if (!run_kept(e.node)) {
                return false;
            }
        }
        return true;
    };
    return changed_ids(runs_around_kept);
}

bool UnitarySynthesis::keeps_changed_runs(const DAGCircuit& dag, const detail::BasisNames& basis) {
    const std::size_t slot_count = dag.graph.slots.size();
    if (slot_changed_.size() != slot_count) {
        return false;
    }
    return keeps_runs_around(dag, basis, [&](const auto& runs_around_kept) {
        for (std::size_t id = 0; id < slot_count; ++id) {
            if (slot_changed_[id] != 0 && !runs_around_kept(static_cast<int>(id))) {
                return false;
            }
        }
        return true;
    });
}

bool UnitarySynthesis::keeps_runs_changed_since(const DAGCircuit& dag,
                                                std::size_t listed_from,
                                                std::size_t added_from,
                                                const detail::BasisNames& basis) {
    return keeps_runs_around(dag, basis, [&](const auto& runs_around_kept) {
        const std::vector<int>& listed = changed_.ids();
        for (std::size_t k = listed_from; k < listed.size(); ++k) {
            if (!runs_around_kept(listed[k])) {
                return false;
            }
        }
        for (std::size_t id = added_from; id < dag.graph.slots.size(); ++id) {
            if (!runs_around_kept(static_cast<int>(id))) {
                return false;
            }
        }
        return true;
    });
}

void UnitarySynthesis::ready_collection_buffers(const DAGCircuit& dag, bool follow) {
    const bool kept =
        follow && buffers_describe_settled_ &&
        follow_changed_slots(dag, slot_changed_, all_buffers_, one_qubit_buffers_, changed_);
    buffers_describe_settled_ = false;
    if (!kept) {
        // Let go of the memory too: the object may be kept for many more runs.
        one_qubit_buffers_ = detail::CollectionBuffers();
        all_buffers_ = detail::CollectionBuffers();
    }
    // Both phases collect from the same DAG and read the same change list.
    one_qubit_buffers_.records = &all_buffers_;
}

bool UnitarySynthesis::collection_buffers_current(const DAGCircuit& dag) const {
    const std::size_t slots = dag.graph.slots.size();
    const std::size_t listed = changed_.ids().size();
    return all_buffers_.built_slots == slots && all_buffers_.changes_read == listed &&
           all_buffers_.matched_slots == slots && all_buffers_.match_changes_read == listed;
}

bool UnitarySynthesis::two_qubit_name_in(const char* name, const detail::BasisNames& basis) {
    if (name != two_qubit_name_asked_) {
        two_qubit_name_asked_ = name;
        two_qubit_name_held_ = basis.contains(name);
    }
    return two_qubit_name_held_;
}

void UnitarySynthesis::keep(BlockView block, MemoEntry& entry) {
    kept_.insert(block);
    detail::GateRecords().swap(entry.gates);
    entry.kept_in_generation = generation_;
}

int UnitarySynthesis::run(DAGCircuit& dag, const BasisGates& basis) {
    const BasisGates& effective = basis ? basis : basis_;
    if (generation_ == 0 || effective != generation_basis_) {
        generation_basis_ = effective;
        ++generation_;
    }
    // A run on the DAG a run left settled would collect the blocks that run's last
    // collections kept, decide them as it did, and change nothing. Only the run after the one
    // that stored the description can use it, and it is as large as a good part of the DAG,
    // so it is let go unless this run goes on from it.
    const bool comparable = settled_generation_ == generation_ && settled_dag_.stored();
    const bool unchanged = comparable && settled_dag_.compare(dag, slot_changed_);
    settled_generation_ = 0;
    if (unchanged) {
        settled_dag_.clear();
        ready_collection_buffers(dag, false);
        std::vector<char>().swap(slot_changed_);
        if (verbose_) {
            std::clog << name() << ": " << 0 << " gates reduced\n";
        }
        return 0;
    }
    if (comparable) {
        // Other passes changed some nodes since the last run. A node described as that run
        // left it holds the same operation on the same wires, so a block of such nodes has the
        // content, and under the same basis the decision, of the block that run kept. The
        // description is kept for this run's end, where only the slots changed since need
        // describing again.
        kept_.keep_unchanged(slot_changed_);
    } else {
        settled_dag_.clear();
        kept_.clear();
    }
    gate_matrices_.clear();
    changed_.clear();
    ready_collection_buffers(dag, comparable);
    const detail::BasisNames basis_names(effective);
    form_in_basis_ = !basis_names.present() || form_in(one_qubit_form_, basis_names);
    two_qubit_name_asked_ = nullptr;
    int total = 0;
    // This pass never changes an operation node it keeps, so what a collection learns of a
    // node holds for the rest of the run.
    detail::CollectionBuffers& one_qubit_buffers = one_qubit_buffers_;
    detail::CollectionBuffers& all_buffers = all_buffers_;
    detail::FlatBlocks blocks;
    // How many blocks had been replaced when the one-qubit phase last collected. A block
    // replaced by as many gates counts as no change, so only this count tells whether the DAG
    // is still the one that collection saw.
    std::size_t replaced_at_one_qubit_collection = 0;
    // Per phase, the replacement count after its last collection that replaced nothing (none
    // yet: SIZE_MAX). While no block has been replaced since, the DAG is the one that
    // collection saw: collecting again would give the same blocks and keep every one.
    std::array<std::size_t, 2> settled_at = {SIZE_MAX, SIZE_MAX};
    // Whether the DAG is the one the last one-qubit collection left, changed only by its own
    // replacements: the next one-qubit collection then differs from it only by written_runs_.
    bool runs_follow_collection = false;
    // The change list's length and the slot count when the one-qubit phase last settled, every
    // one-qubit run of the DAG then kept: the list is marked read there, so every node this
    // run's replacements change since is listed from there on, or has an id from there on.
    std::size_t listed_at_one_qubit_settle = 0;
    std::size_t slots_at_one_qubit_settle = 0;
    auto settle_one_qubit = [&] {
        settled_at[0] = replaced_;
        changed_.mark_read();
        listed_at_one_qubit_settle = changed_.ids().size();
        slots_at_one_qubit_settle = dag.graph.slots.size();
    };
    auto phase = [&](const std::set<std::string>& names,
                     std::size_t width,
                     std::size_t min_size,
                     detail::CollectionBuffers& buffers) {
        std::size_t& settled = settled_at[width - 1];
        bool changed = false;
        while (true) {
            if (settled == replaced_) {
                return changed;
            }
            if (width == 1) {
                replaced_at_one_qubit_collection = replaced_;
                if (runs_follow_collection && keeps_written_runs(basis_names)) {
                    settle_one_qubit();
                    return changed;
                }
                // The two-qubit phase replaced blocks since the one-qubit phase settled: a
                // collection would find the runs it kept then, and those through or beside
                // what the replacements changed.
                if (!runs_follow_collection && settled != SIZE_MAX &&
                    keeps_runs_changed_since(
                        dag, listed_at_one_qubit_settle, slots_at_one_qubit_settle, basis_names)) {
                    // As after a one-qubit collection that kept every block.
                    written_runs_.nodes.clear();
                    written_runs_.ends.clear();
                    runs_follow_collection = true;
                    settle_one_qubit();
                    return changed;
                }
            }
            runs_follow_collection = false;
            written_runs_.nodes.clear();
            written_runs_.ends.clear();
            detail::collect_interacting_blocks(
                dag, names, width, min_size, buffers, blocks, changed_.ids());
            changed_.mark_read();
            const std::size_t replaced_before = replaced_;
            bool any = false;
            // The blocks of one collection share no node, so deciding or replacing one adds no
            // block of another's nodes to kept_: whether each is kept before its turn is known
            // a little ahead, where it spares the fetches for the rest of its decision.
            std::vector<char>& known_kept = known_kept_;
            known_kept.assign(blocks.size(), 0);
            for (std::size_t j = 0; j + 1 < kBlocksAhead && j < blocks.size(); ++j) {
                known_kept[j] = kept_.contains(blocks[j]) ? 1 : 0;
            }
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                if (k + kBlocksAhead - 1 < blocks.size()) {
                    const std::size_t j = k + kBlocksAhead - 1;
                    known_kept[j] = kept_.contains(blocks[j]) ? 1 : 0;
                }
                prefetch_blocks_ahead(blocks, k, known_kept, gate_matrices_);
                if (known_kept[k] != 0) {
                    continue;
                }
                const int r = synthesize_and_replace(dag, blocks[k], basis_names);
                if (r != 0) {
                    any = true;
                    total += r;
                }
            }
            if (replaced_ == replaced_before) {
                if (width == 1) {
                    settle_one_qubit();
                } else {
                    settled = replaced_;
                }
            }
            runs_follow_collection = width == 1;
            if (!any) {
                return changed;
            }
            changed = true;
        }
    };
    if (comparable && keeps_changed_runs(dag, basis_names)) {
        // As after a one-qubit collection that kept every block.
        replaced_at_one_qubit_collection = replaced_;
        settle_one_qubit();
        runs_follow_collection = true;
    }
    bool changed = true;
    while (changed) {
        const bool one = phase(one_qubit_names(), 1, 2, one_qubit_buffers);
        const bool two = phase(all_names(), 2, 1, all_buffers);
        // Nothing replaced since the one-qubit phase's last collection (which replaced nothing)
        // leaves the DAG both phases saw last: another round would collect the same blocks and
        // keep every one of them.
        changed = (one || two) && replaced_ != replaced_at_one_qubit_collection;
    }
    // Both phases' last collections saw this DAG and kept every block: the next run can tell
    // from the DAG alone whether it would do the same.
    if (settled_at[0] == replaced_ && settled_at[1] == replaced_) {
        if (settled_dag_.stored()) {
            // This run changed only the nodes its replacements listed, and added slots past
            // those the flags cover.
            for (const int id : changed_.ids()) {
                if (static_cast<std::size_t>(id) < slot_changed_.size()) {
                    slot_changed_[static_cast<std::size_t>(id)] = 1;
                }
            }
            settled_dag_.store_changed(dag, slot_changed_);
        } else {
            settled_dag_.store(dag);
        }
        settled_generation_ = generation_;
        if (collection_buffers_current(dag)) {
            buffers_describe_settled_ = true;
            // The one-qubit match flags may predate the last two-qubit round's changes; they
            // are then classed afresh from the match cache, which stays true of every node.
            if (one_qubit_buffers_.matched_slots != dag.graph.slots.size() ||
                one_qubit_buffers_.match_changes_read != changed_.ids().size()) {
                one_qubit_buffers_.matched_slots = 0;
            }
        } else {
            ready_collection_buffers(dag, false);
        }
    } else {
        settled_dag_.clear();
        ready_collection_buffers(dag, false);
    }
    std::vector<char>().swap(slot_changed_);
    // Only this run's collections read them; the object may be kept for many more runs.
    written_runs_ = detail::FlatBlocks();
    if (verbose_) {
        std::clog << name() << ": " << total << " gates reduced\n";
    }
    return total;
}

int UnitarySynthesis::run_on_unchanged(DAGCircuit& dag, const BasisGates& basis) {
    const BasisGates& effective = basis ? basis : basis_;
    // Under the basis of the last run, which left its description: the compare would find
    // that very DAG. Everything else, including the generation's count, is run's to do.
    if (generation_ == 0 || effective != generation_basis_ || settled_generation_ != generation_ ||
        !settled_dag_.stored()) {
        return run(dag, basis);
    }
    settled_generation_ = 0;
    settled_dag_.clear();
    ready_collection_buffers(dag, false);
    std::vector<char>().swap(slot_changed_);
    if (verbose_) {
        std::clog << name() << ": " << 0 << " gates reduced\n";
    }
    return 0;
}

std::string UnitarySynthesis::name() const { return "UnitarySynthesis"; }

ConsolidateBlocks::ConsolidateBlocks(const BasisGates& basis,
                                     double approximation,
                                     std::size_t min_block_size)
    : basis_(basis), approximation_(approximation), min_block_size_(min_block_size) {}

int ConsolidateBlocks::run(DAGCircuit& dag, const BasisGates& basis) {
    const BasisGates& effective = basis ? basis : basis_;
    const detail::BasisNames basis_names(effective);
    int total = 0;
    while (true) {
        const std::vector<Block> blocks =
            collect_interacting_blocks(dag, all_names(), 2, min_block_size_);
        bool replaced = false;
        for (const Block& block : blocks) {
            std::vector<int> qubits;
            if (!block_qubits(block, 2, qubits)) {
                continue;
            }
            const matrix_utils::Matrix U =
                matrix_utils::compute_block_unitary(block, local_mapping(qubits));
            const OperationList gates =
                UnitarySynthesis(effective, approximation_, 2, false).synthesize_block(U, qubits);
            const bool shrinks = !gates.empty() && gates.size() < block.size();
            if (!all_in_basis(gates, basis_names) ||
                !(block_leaves_basis(block, basis_names) || shrinks)) {
                continue;
            }
            replace_with_gates(dag, block, gates, qubits);
            total += static_cast<int>(block.size()) - static_cast<int>(gates.size());
            replaced = true;
            break;
        }
        if (!replaced) {
            return total;
        }
    }
}

OperationList decompose_unitary(const matrix_utils::Matrix& U,
                                const std::set<std::string>& basis,
                                const std::vector<int>& qubits) {
    if (U.empty() || U[0].empty()) {
        throw std::invalid_argument("decompose_unitary: empty matrix");
    }
    if (!matrix_utils::is_unitary(U, 1e-8)) {
        throw std::invalid_argument("decompose_unitary: matrix is not unitary");
    }
    const BasisGates wrapped(basis);
    const std::size_t n = U.size();
    if (n == 2) {
        return single_qubit_unitary_to_basis(U, qubits.empty() ? 0 : qubits[0], wrapped);
    }
    if (n == 4) {
        return two_qubit_unitary_to_basis(
            U, qubits.empty() ? 0 : qubits[0], qubits.size() < 2 ? 1 : qubits[1], wrapped);
    }
    throw std::invalid_argument("decompose_unitary: unsupported dimension " + std::to_string(n) +
                                " (only 2x2 and 4x4 are supported)");
}

}  // namespace vexa

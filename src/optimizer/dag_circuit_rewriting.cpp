// Rewriting the DAG in place (removal, block replacement, the rz exchange of the phase gates)
// and deriving new DAGs from it (layer groups, two-qubit operations).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/gates.hpp"
#include "optimizer/dag_circuit.hpp"

namespace vexa {

namespace {

using GateBuilder = std::shared_ptr<BaseOperation> (*)(std::vector<int>&&, std::vector<double>&&);

/// The class create_gate builds for the gate's name, built without looking the name up.
template <class Gate>
std::shared_ptr<BaseOperation> build(std::vector<int>&& targets, std::vector<double>&& args) {
    return std::make_shared<Gate>(std::move(targets), std::move(args));
}

/// The phase gates that are rz rotations, with their angle as k * pi/4 (k modulo 8).
struct PhaseGate {
    std::string_view name;
    double angle;
    int eighth;
    GateBuilder make;
};

constexpr PhaseGate kPhaseGates[] = {
    {"s", 1.5707963267948966, 2, build<S>},
    {"sdg", -1.5707963267948966, 6, build<SDG>},
    {"t", 0.7853981633974483, 1, build<T>},
    {"tdg", -0.7853981633974483, 7, build<TDG>},
    {"z", 3.141592653589793, 4, build<Z>},
};
constexpr int kPhaseGateCount = static_cast<int>(std::size(kPhaseGates));

const PhaseGate* phase_gate_by_name(std::string_view name) {
    for (const PhaseGate& g : kPhaseGates) {
        if (g.name == name) {
            return &g;
        }
    }
    return nullptr;
}

/// The name kinds of the five phase gates (in table order) and of rz.
struct ExchangeKinds {
    int phase[kPhaseGateCount];
    int rz;
    /// For each name kind a node holds other than kOtherGateKind, the table entry of the first
    /// phase gate of that kind, or -1: the exchange asks it of every node.
    std::int8_t entry_of_kind[INT8_MAX + 1];
};

const ExchangeKinds& exchange_kinds() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const ExchangeKinds& kinds = *[] {
        auto* k = new ExchangeKinds();
        for (int i = 0; i < kPhaseGateCount; ++i) {
            k->phase[i] = gate_name_kind(kPhaseGates[i].name);
        }
        k->rz = gate_name_kind("rz");
        std::fill(std::begin(k->entry_of_kind), std::end(k->entry_of_kind), std::int8_t{-1});
        for (int i = kPhaseGateCount; i-- > 0;) {
            if (k->phase[i] >= 0 && k->phase[i] <= INT8_MAX) {
                k->entry_of_kind[k->phase[i]] = static_cast<std::int8_t>(i);
            }
        }
        return k;
    }();
    return kinds;
}

/// Puts `op`, whose name has the kind `kind`, in the place of the operation of `n`, a node of
/// `graph`, as DAGCircuit::set_node_op would, without looking the name up again for every node.
void put_op(MultiGraph& graph, DAGOpNode& n, std::shared_ptr<BaseOperation> op, int kind) {
    n.op = std::move(op);
    n.name_kind =
        kind > INT8_MAX ? static_cast<std::int8_t>(kOtherGateKind) : static_cast<std::int8_t>(kind);
    graph.slots[static_cast<std::size_t>(n.id)].in.set_holder_byte(
        MultiGraph::NodeSlot::op_tag(n.name_kind));
}

/// The phase gate of an operation node, found by its name kind so that nodes of other gates
/// are passed over without reading their operation; the name has the last word, as the
/// operation's fields stay writable.
const PhaseGate* phase_gate_of(const DAGOpNode& n, const ExchangeKinds& kinds) {
    if (n.name_kind == kOtherGateKind) {
        return phase_gate_by_name(n.op->name);
    }
    const int i = n.name_kind < 0 ? -1 : kinds.entry_of_kind[n.name_kind];
    if (i < 0) {
        return nullptr;
    }
    return n.op->name == kPhaseGates[i].name ? &kPhaseGates[i] : phase_gate_by_name(n.op->name);
}

const PhaseGate* phase_gate_by_eighth(int k) {
    for (const PhaseGate& g : kPhaseGates) {
        if (g.eighth == k) {
            return &g;
        }
    }
    return nullptr;
}

/// k in 0..7 when `n` is an rz within `tol` of k * pi/4 (modulo 2 pi), else -1.
int rz_eighth(const DAGOpNode& n, int rz_kind, double tol) {
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kQuarterPi = 0.7853981633974483;
    if (n.name_kind != rz_kind || n.op->name != "rz" || n.op->arg_value.empty()) {
        return -1;
    }
    const double angle = n.op->arg_value[0];
    // Inside a turn fmod gives the angle itself, and c lies within 8 of 0: the integer nearest
    // to it comes from a conversion rather than two calls. Only an integer within `tol` (well
    // under a half) counts, and both ways give it wherever there is one.
    if (std::fabs(angle) < kTwoPi && tol < 0.25) {
        const double c = angle / kQuarterPi;
        const double r = static_cast<double>(static_cast<int>(c + (c < 0 ? -0.5 : 0.5)));
        if (!(std::fabs(c - r) <= tol)) {
            return -1;
        }
        return static_cast<int>(r) & 7;
    }
    double c = std::fmod(angle, kTwoPi) / kQuarterPi;
    double r = std::round(c);
    if (!(std::fabs(c - r) <= tol)) {
        return -1;
    }
    return static_cast<int>(static_cast<std::int64_t>(r) & 7);
}

/// The counts of rz and the five phase gates while a rewrite moves many counts among them:
/// each move is tallied here and op_counts is written once at the end. The entries op_counts
/// gains or loses are replayed in the order the moves one by one would have made them, so
/// that the table ends up as it would have, down to the order in which it lists its names.
class CountMoves {
  public:
    /// `on_erase` is called whenever an entry leaves `counts`.
    CountMoves(std::unordered_map<std::string, int>& counts, std::function<void()> on_erase)
        : counts_(counts), on_erase_(std::move(on_erase)) {
        for (int i = 0; i <= kPhaseGateCount; ++i) {
            const auto it = counts_.find(std::string(name(i)));
            present_[i] = it != counts_.end();
            value_[i] = present_[i] ? it->second : 0;
        }
    }
    CountMoves(const CountMoves&) = delete;
    CountMoves& operator=(const CountMoves&) = delete;
    /// Writes what was tallied unless flush() has, also when a rewrite stops by an exception.
    ~CountMoves() { flush(); }

    /// rename_op from entry `from` to entry `to` (the phase gates by their index, rz as
    /// kPhaseGateCount): its message and no change when `from` is not counted.
    void move(int from, int to) {
        if (!present_[from]) {
            flush();
            throw std::invalid_argument("no " + std::string(name(from)) + " in the dag.");
        }
        if (value_[from] <= 1) {
            present_[from] = false;
            events_[num_events_++] = from;
        } else {
            --value_[from];
        }
        if (!present_[to]) {
            present_[to] = true;
            value_[to] = 0;
            events_[num_events_++] = to;
        }
        ++value_[to];
        dirty_ = true;
    }

    void flush() {
        if (!dirty_) {
            return;
        }
        dirty_ = false;
        for (int e = 0; e < num_events_; ++e) {
            const int i = events_[e];
            // An entry only ever leaves or only ever joins within one rewrite.
            if (present_[i]) {
                counts_.emplace(std::string(name(i)), 0);
            } else {
                counts_.erase(std::string(name(i)));
                on_erase_();
            }
        }
        num_events_ = 0;
        for (int i = 0; i <= kPhaseGateCount; ++i) {
            if (present_[i]) {
                counts_.find(std::string(name(i)))->second = value_[i];
            }
        }
    }

  private:
    static std::string_view name(int i) { return i < kPhaseGateCount ? kPhaseGates[i].name : "rz"; }

    std::unordered_map<std::string, int>& counts_;
    std::function<void()> on_erase_;
    bool present_[kPhaseGateCount + 1];
    int value_[kPhaseGateCount + 1];
    int events_[kPhaseGateCount + 1];
    int num_events_ = 0;
    bool dirty_ = false;
};

/// Whether removing the one-wire nodes `dropped` in another order than the topological one
/// could leave other edge lists in another order. A removal moves the edge of its wire to the
/// end of the lists of the kept nodes before and after it, and a run of dropped nodes on a
/// wire moves it there once for good; so only a kept node that two runs touch on the same
/// side, at different wires, orders those edges by the removals. A node on more than one
/// wire, or with an odd edge, counts as such a case.
bool removal_order_matters(const MultiGraph& graph, const std::vector<int>& dropped) {
    constexpr unsigned char kDropped = 1;
    constexpr unsigned char kBefore = 2;  // the kept node before a run
    constexpr unsigned char kAfter = 4;   // the kept node after a run
    std::vector<unsigned char> flags(graph.slots.size(), 0);
    for (int id : dropped) {
        flags[id] = kDropped;
    }
    const auto touch = [&flags](int id, unsigned char side) {
        if ((flags[id] & kDropped) != 0) {
            return true;
        }
        const bool again = (flags[id] & side) != 0;
        flags[id] |= side;
        return !again;
    };
    for (int id : dropped) {
        const MultiGraph::NodeSlot& slot = graph.slots[id];
        if (slot.in.size() != 1 || slot.out.size() != 1 ||
            slot.in.begin()->wire != slot.out.begin()->wire) {
            return true;
        }
        if (!touch(slot.in.begin()->node, kBefore) || !touch(slot.out.begin()->node, kAfter)) {
            return true;
        }
    }
    return false;
}

constexpr int kRzEntry = kPhaseGateCount;

/// An operation of each class of the exchange, in table order and rz last, whose class and
/// fields a pooled one must have.
const GateOperation& exchange_prototype(int entry) {
    // Never destroyed: worker threads of a call still running at exit may read them.
    static const std::vector<std::shared_ptr<BaseOperation>>& kPrototypes = *[] {
        auto* all = new std::vector<std::shared_ptr<BaseOperation>>();
        for (const PhaseGate& g : kPhaseGates) {
            all->push_back(g.make({0}, {}));
        }
        all->push_back(build<RZ>({0}, {0.0}));
        return all;
    }();
    return static_cast<const GateOperation&>(*kPrototypes[static_cast<std::size_t>(entry)]);
}

int entry_of(const PhaseGate* g) { return static_cast<int>(g - kPhaseGates); }

/// The prototypes of exchange_prototype, looked up once for a walk over every node.
class ExchangePrototypes {
  public:
    ExchangePrototypes() {
        for (int entry = 0; entry <= kRzEntry; ++entry) {
            prototypes_[entry] = &exchange_prototype(entry);
        }
    }
    const GateOperation& operator[](int entry) const { return *prototypes_[entry]; }

  private:
    const GateOperation* prototypes_[kRzEntry + 1];
};

/// Hands `visit` the operation nodes among `slots` whose name kind `wanted` takes, in slot
/// order. The exchange reads of such a node (about one in five) its operation and one of its
/// lists, both scattered over the heap: each is asked for as the node is found, its list
/// `list` gives a few such nodes later, and the node is visited later still, so that the walk
/// finds both in the cache. `visit` may change the node it is given, not the nodes after it.
template <class Wanted, class List, class Visit>
[[gnu::always_inline]] inline void visit_exchanged_nodes(
    const std::vector<MultiGraph::NodeSlot>& slots, Wanted wanted, List list, Visit visit) {
    // Found nodes between asking for a node's operation and asking for its list, and between
    // asking for its list and visiting it.
    constexpr std::size_t kLag = 4;
    constexpr std::size_t kRing = 16;
    // Below this many slots the walk's nodes and operations mostly stay in the cache between
    // sweeps, and the ring costs more than the waits it spares.
    constexpr std::size_t kRingFromSlots = std::size_t{1} << 15;
    if (slots.size() < kRingFromSlots) {
        for (const MultiGraph::NodeSlot& slot : slots) {
            if (slot.alive() && slot.node->is_op()) {
                auto* n = static_cast<DAGOpNode*>(slot.node.get());
                if (wanted(n->name_kind)) {
                    visit(n);
                }
            }
        }
        return;
    }
    DAGOpNode* found[kRing];
    std::size_t pushed = 0;
    std::size_t visited = 0;
    for (const MultiGraph::NodeSlot& slot : slots) {
        if (!slot.alive() || !slot.node->is_op()) {
            continue;
        }
        auto* n = static_cast<DAGOpNode*>(slot.node.get());
        if (!wanted(n->name_kind)) {
            continue;
        }
        __builtin_prefetch(n->op.get());
        found[pushed % kRing] = n;
        ++pushed;
        if (pushed > kLag) {
            __builtin_prefetch(list(*found[(pushed - 1 - kLag) % kRing]->op));
        }
        if (pushed > 2 * kLag) {
            visit(found[visited++ % kRing]);
        }
    }
    for (; visited < pushed; ++visited) {
        visit(found[visited % kRing]);
    }
}

/// Whether `op`, an operation named rz, is in every field the rz that parameterize_all_rz
/// builds for `g` on the same targets: of the prototype's class, operation type and hermitian
/// flag, and with `g`'s angle to the bit.
bool rz_written_back(const BaseOperation& op, const GateOperation& prototype, const PhaseGate& g) {
    if (op.arg_value.size() != 1 ||
        std::bit_cast<std::uint64_t>(op.arg_value[0]) != std::bit_cast<std::uint64_t>(g.angle) ||
        typeid(op) != typeid(prototype)) {
        return false;
    }
    const auto& gate = static_cast<const GateOperation&>(op);
    return gate.operation_type == prototype.operation_type && gate.hermitian == prototype.hermitian;
}

/// Rejects a replacement gate that names one wire twice, before anything of it is stored.
void check_distinct_wires(const std::vector<int>& wires) {
    for (std::size_t i = 1; i < wires.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (wires[i] == wires[j]) {
                throw std::invalid_argument("duplicate qubit argument " + std::to_string(wires[i]));
            }
        }
    }
}

/// Per wire of a block, the node the block's replacement is joined after: the last node before
/// the block on that wire, moved on as each replacement gate is stored. Blocks are a few dozen
/// nodes on two or three wires, so small vectors beat hashed and tree sets.
class BlockPlaces {
  public:
    BlockPlaces(const MultiGraph& graph, const std::vector<DAGOpNode*>& block) {
        std::vector<int> ids;
        ids.reserve(block.size());
        for (const DAGOpNode* n : block) {
            ids.push_back(n->id);
            for (int q : n->qargs) {
                if (std::find(wires_.begin(), wires_.end(), q) == wires_.end()) {
                    wires_.push_back(q);
                }
            }
        }
        std::sort(ids.begin(), ids.end());
        last_.assign(wires_.size(), -1);
        for (std::size_t k = 0; k < wires_.size(); ++k) {
            const int w = wires_[k];
            for (const DAGOpNode* n : block) {
                bool on_wire = false;
                for (int q : n->qargs) {
                    on_wire = on_wire || q == w;
                }
                if (!on_wire) {
                    continue;
                }
                for (const Edge& e : graph.slots[n->id].in) {
                    if (e.wire == w && graph.slots[e.node].alive() &&
                        !std::binary_search(ids.begin(), ids.end(), e.node)) {
                        last_[k] = e.node;
                    }
                }
            }
        }
    }

    /// The node on wire `w` the next replacement gate goes after. Throws std::out_of_range
    /// "no place on wire <w>" for a wire the block has no place on.
    int& on(int w) {
        const auto at = std::find(wires_.begin(), wires_.end(), w);
        const std::size_t k = static_cast<std::size_t>(at - wires_.begin());
        if (at == wires_.end() || last_[k] < 0) {
            throw std::out_of_range("no place on wire " + std::to_string(w));
        }
        return last_[k];
    }

  private:
    std::vector<int> wires_;
    std::vector<int> last_;
};

}  // namespace

void DAGCircuit::note_predecessors(int id) {
    // The caller made sure that every slot has its bit.
    std::uint64_t* const noted = noted_.data();
    for (const Edge& e : graph.slots[static_cast<std::size_t>(id)].in) {
        const auto at = static_cast<std::size_t>(e.node);
        noted[at / 64] |= std::uint64_t{1} << (at % 64);
    }
}

void DAGCircuit::remove_op_node(DAGOpNode* node) {
    if (node == nullptr) {
        throw std::invalid_argument("The method remove_op_node only works on DAGOpNodes.");
    }
    if (node->mark == -1) {
        return;  // counted out already
    }
    // The nodes before it get new next gates. The notes cover the slots' storage as it was
    // when they began: a graph grown past it by a direct edit has moved, and gets none.
    const bool noting = noted_at_ == changes_ && graph.slots.data() == noted_slots_;
    if (noting) {
        note_predecessors(node->id);
    }
    ++changes_;
    graph.remove_node_retain_edges(node->id);
    if (noting) {
        noted_at_ = changes_;
    }
    node->mark = -1;
    const int kind = node->name_kind;
    if (kind < 0) {
        // The node keeps its operation, so the count is taken off without a copy of the
        // pointer, whose two atomic updates cost more than the rest of a removal's bookkeeping.
        decrement_op(node->op);
        return;
    }
    auto*& entry = count_of_kind_[static_cast<std::size_t>(kind)];
    if (entry == nullptr) {
        const auto it = op_counts.find(node->op->name);
        if (it == op_counts.end()) {
            return;
        }
        entry = &*it;
    }
    if (entry->second > 1) {
        --entry->second;
        return;
    }
    op_counts.erase(op_counts.find(entry->first));
    count_of_kind_.fill(nullptr);
}

void DAGCircuit::remove_op_node_merged_into(DAGOpNode* node, const DAGOpNode* next) {
    // Kahn's order takes the node when it is the ready node of the smallest key; `next`, whose
    // in-edges all come from it, is ready right then with the same key, which no other ready
    // node shares (nodes of one key share their wires), and so is taken right after it. With
    // the node gone, `next` is ready when the node was, and is taken in its place: the order
    // loses the node and nothing else moves.
    bool keeps = node != nullptr && next != nullptr && node->mark == 0 && next->mark == 0 &&
                 node != next && order_at_ + order_drops_.size() == changes_ &&
                 node->qargs == next->qargs && node->id >= 0 &&
                 static_cast<std::size_t>(node->id) < graph.slots.size();
    if (keeps) {
        const EdgeList& out = graph.slots[static_cast<std::size_t>(node->id)].out;
        keeps = out.size() == node->qargs.size() && graph.slots[node->id].alive();
        for (const Edge& e : out) {
            keeps = keeps && e.node == next->id;
        }
    }
    remove_op_node(node);
    // Its place is not known here: the drop finds the places of all.
    order_drop_places_.clear();
    if (keeps) {
        order_drops_.push_back(node->id);
    } else {
        order_drops_.clear();
    }
    // `next` holds a new operation, which its predecessors (the node's, now) see next.
    if (noted_at_ == changes_ && graph.slots.data() == noted_slots_ && next != nullptr &&
        next->id >= 0 && static_cast<std::size_t>(next->id) < graph.slots.size()) {
        const auto at = static_cast<std::size_t>(next->id);
        noted_[at / 64] |= std::uint64_t{1} << (at % 64);
        // Where the node was all that came before `next`, its predecessors are noted already.
        if (!keeps) {
            note_predecessors(next->id);
        }
    }
    // The operation merged into `next` is garbage once the node is out: in a run of rotations
    // merged one by one, every new gate but the last. Freed now, its memory is there for the
    // next merge's new gate, instead of the DAG holding them all until it goes.
    if (drop_merged_ops_ && node != nullptr && node->mark == -1 && node->op.use_count() == 1) {
        node->op.reset();
    }
}

void DAGCircuit::start_noting_changed_neighbours() {
    noted_.assign(graph.slots.capacity() / 64 + 1, 0);
    noted_slots_ = graph.slots.data();
    noted_at_ = changes_;
}

std::optional<std::vector<int>> DAGCircuit::take_changed_neighbours() {
    std::vector<std::uint64_t> noted;
    noted.swap(noted_);
    const bool current = noted_at_ == changes_;
    noted_at_ = ~std::uint64_t{0};
    if (!current || noted.size() * 64 < graph.slots.size()) {
        return std::nullopt;
    }
    std::vector<int> ids;
    for (std::size_t w = noted.size(); w-- > 0;) {
        std::uint64_t bits = noted[w];
        while (bits != 0) {
            const int top = 63 - std::countl_zero(bits);
            bits &= ~(std::uint64_t{1} << top);
            const std::size_t i = w * 64 + static_cast<std::size_t>(top);
            if (i >= graph.slots.size()) {
                continue;
            }
            const auto& slot = graph.slots[i];
            if (slot.alive() && slot.node->is_op()) {
                ids.push_back(static_cast<int>(i));
            }
        }
    }
    return ids;
}

void DAGCircuit::replace_block_with_dag(const std::vector<DAGOpNode*>& block,
                                        const DAGCircuit& sub,
                                        const std::unordered_map<int, int>& qubit_map) {
    if (block.empty()) {
        return;
    }
    replace_block_with_ordered(block, sub.topological_op_nodes(), qubit_map);
}

void DAGCircuit::replace_block_with_ordered(const std::vector<DAGOpNode*>& block,
                                            const std::vector<const DAGOpNode*>& sub_order,
                                            const std::unordered_map<int, int>& qubit_map) {
    if (block.empty()) {
        return;
    }
    BlockPlaces places(graph, block);
    for (DAGOpNode* n : block) {
        remove_op_node(n);
    }
    for (const DAGOpNode* s : sub_order) {
        std::vector<int> mapped;
        mapped.reserve(s->qargs.size());
        for (int q : s->qargs) {
            mapped.push_back(qubit_map.at(q));
        }
        check_distinct_wires(mapped);
        std::shared_ptr<BaseOperation> op =
            create_gate(s->op->name, mapped, s->op->arg_value, false);
        for (int w : mapped) {
            (void)places.on(w);  // every wire must have a place before anything is stored
        }
        DAGOpNode* fresh = store_op_node(std::move(op), mapped);
        for (int w : mapped) {
            graph.insert_node_on_out_edge(fresh->id, places.on(w), w);
        }
        for (int w : mapped) {
            places.on(w) = fresh->id;
        }
    }
}

void DAGCircuit::replace_block_with_ordered_taking(const std::vector<DAGOpNode*>& block,
                                                   OperationList&& ordered) {
    if (block.empty()) {
        return;
    }
    BlockPlaces places(graph, block);
    for (DAGOpNode* n : block) {
        remove_op_node(n);
    }
    for (auto& op : ordered) {
        check_distinct_wires(op->targets);
        for (int w : op->targets) {
            (void)places.on(w);  // every wire must have a place before anything is stored
        }
        QubitList qargs(op->targets);
        DAGOpNode* fresh = store_op_node(std::move(op), std::move(qargs), true);
        for (int w : fresh->qargs) {
            graph.insert_node_on_out_edge(fresh->id, places.on(w), w);
        }
        for (int w : fresh->qargs) {
            places.on(w) = fresh->id;
        }
    }
}

int DAGCircuit::remove_run_on_wire(std::span<DAGOpNode* const> block, int wire) {
    // The run's place on the wire: the node before its first one. Long runs look their ids up
    // in sorted order, so that a wire of many one-qubit gates costs no quadratic search.
    std::vector<int> sorted_ids;
    if (block.size() > 16) {
        for (const DAGOpNode* n : block) {
            sorted_ids.push_back(n->id);
        }
        std::sort(sorted_ids.begin(), sorted_ids.end());
    }
    const auto in_block = [&](int id) {
        if (sorted_ids.empty()) {
            return std::any_of(
                block.begin(), block.end(), [id](const DAGOpNode* n) { return n->id == id; });
        }
        return std::binary_search(sorted_ids.begin(), sorted_ids.end(), id);
    };
    int cursor = -1;
    for (const DAGOpNode* n : block) {
        for (const Edge& e : graph.slots[n->id].in) {
            if (e.wire == wire && graph.slots[e.node].alive() && !in_block(e.node)) {
                cursor = e.node;
            }
        }
    }
    if (cursor < 0) {
        throw std::invalid_argument("replace_run_on_wire: the block is not on wire " +
                                    std::to_string(wire));
    }
    for (DAGOpNode* n : block) {
        remove_op_node(n);
    }
    return cursor;
}

void DAGCircuit::replace_run_on_wire(std::span<DAGOpNode* const> block,
                                     const OperationList& gates,
                                     int wire) {
    if (block.empty()) {
        return;
    }
    int cursor = remove_run_on_wire(block, wire);
    for (const auto& gate : gates) {
        std::shared_ptr<BaseOperation> op =
            create_gate(gate->name, std::vector<int>{wire}, gate->arg_value, false);
        DAGOpNode* fresh = store_op_node(std::move(op), QubitList{wire});
        graph.insert_node_on_out_edge(fresh->id, cursor, wire);
        cursor = fresh->id;
    }
}

void DAGCircuit::replace_run_on_wire_taking(std::span<DAGOpNode* const> block,
                                            OperationList&& gates,
                                            int wire) {
    if (block.empty()) {
        return;
    }
    int cursor = remove_run_on_wire(block, wire);
    for (auto& gate : gates) {
        DAGOpNode* fresh = store_op_node(std::move(gate), QubitList{wire}, true);
        graph.insert_node_on_out_edge(fresh->id, cursor, wire);
        cursor = fresh->id;
    }
}

void DAGCircuit::rename_op(const std::shared_ptr<BaseOperation>& old_op,
                           const std::shared_ptr<BaseOperation>& new_op) {
    bool allowed = (old_op->name == "rz" && phase_gate_by_name(new_op->name) != nullptr) ||
                   (new_op->name == "rz" && phase_gate_by_name(old_op->name) != nullptr);
    if (!allowed) {
        throw std::invalid_argument("can not convert " + old_op->name + " to " + new_op->name +
                                    ".");
    }
    if (op_counts.count(old_op->name) == 0) {
        throw std::invalid_argument("no " + old_op->name + " in the dag.");
    }
    decrement_op(old_op);
    increment_op(new_op);
}

void DAGCircuit::start_noting_touched() {
    graph.start_touch_log(graph.slots.size() / 4 + 1024);
    renamed_to_rz_.clear();
    exchange_open_ = false;
}

const std::vector<int>* DAGCircuit::touched_nodes() {
    if (!graph.touch_log_on()) {
        return nullptr;
    }
    // A gate renamed to rz and not yet back carries another name than before.
    note_open_exchange();
    const std::vector<int>& touched = graph.touch_log();
    return graph.touch_log_overflowed() ? nullptr : &touched;
}

const std::vector<int>* DAGCircuit::touched_nodes_inside_exchange() {
    if (!graph.touch_log_on()) {
        return nullptr;
    }
    const std::vector<int>& touched = graph.touch_log();
    return graph.touch_log_overflowed() ? nullptr : &touched;
}

void DAGCircuit::note_open_exchange() {
    for (const auto& [id, kind] : renamed_to_rz_) {
        graph.note_touched(id);
    }
    renamed_to_rz_.clear();
    exchange_open_ = false;
}

void DAGCircuit::parameterize_all_rz() {
    last_exchange_ = {last_exchange_.calls + 1, 0, true};
    // The exchange back tells the gates it names as they were from the others by this list.
    const bool noting = graph.touch_log_on();
    note_open_exchange();
    exchange_open_ = noting;
    bool any = false;
    for (const PhaseGate& g : kPhaseGates) {
        any = any || op_counts.count(std::string(g.name)) != 0;
    }
    if (!any) {
        return;
    }
    // Renaming leaves the graph as it is, so the order of the renames does not matter: the
    // slots are walked as stored rather than sorting the whole DAG on every sweep.
    const ExchangeKinds& kinds = exchange_kinds();
    const int rz = kinds.rz;
    const ExchangePrototypes prototypes;
    CountMoves moves(op_counts, [this] { count_of_kind_.fill(nullptr); });
    // A node of no known kind may still be named as a phase gate.
    const auto maybe_phase = [&kinds](int kind) {
        return kind == kOtherGateKind || (kind >= 0 && kinds.entry_of_kind[kind] >= 0);
    };
    const auto targets_of = [](const BaseOperation& op) { return op.targets.data(); };
    visit_exchanged_nodes(graph.slots, maybe_phase, targets_of, [&](DAGOpNode* n) {
        const PhaseGate* g = phase_gate_of(*n, kinds);
        if (g == nullptr) {
            return;
        }
        const GateOperation& rz_class = prototypes[kRzEntry];
        std::shared_ptr<BaseOperation> op =
            exchange_pool_.take(kRzEntry, rz_class, n->op->targets, {g->angle});
        exchange_pool_.fetch_next(kRzEntry);
        if (op == nullptr) {
            op = build<RZ>(std::vector<int>(n->op->targets), {g->angle});
        }
        moves.move(entry_of(g), kRzEntry);
        ++last_exchange_.renamed;
        // Without parameters, and kept by the pool (which tests the class and the fields a new
        // gate gets), the gate is the one the exchange back would write.
        const bool bare = n->op->arg_value.empty();
        if (noting) {
            // A gate with parameters comes back without them: not as it was.
            renamed_to_rz_.emplace_back(n->id, bare ? int{n->name_kind} : kOtherGateKind - 1);
        }
        std::shared_ptr<BaseOperation> old = std::move(n->op);
        put_op(graph, *n, std::move(op), rz);
        const bool kept = exchange_pool_.give(entry_of(g), prototypes[entry_of(g)], std::move(old));
        last_exchange_.restorable = last_exchange_.restorable && bare && kept;
    });
}

void DAGCircuit::deparameterize_all_rz(double tol) {
    last_exchange_ = {last_exchange_.calls + 1, 0, true};
    // While touched nodes are noted: a gate the exchange to rz renamed and this one gives its
    // name back is as it was; any other it renames, and any of those it leaves rz, is noted.
    // Both walk the slots in order, so the list is read alongside, from `open`.
    const bool noting = graph.touch_log_on();
    std::size_t open = 0;
    int last_renamed = -1;
    if (!exchange_open_) {
        renamed_to_rz_.clear();
    }
    const auto note_renamed = [&](const DAGOpNode& n) {
        if (!noting) {
            return;
        }
        while (open < renamed_to_rz_.size() && renamed_to_rz_[open].first < n.id) {
            graph.note_touched(renamed_to_rz_[open++].first);
        }
        const bool as_before = open < renamed_to_rz_.size() && renamed_to_rz_[open].first == n.id &&
                               renamed_to_rz_[open].second == n.name_kind && n.id > last_renamed;
        if (open < renamed_to_rz_.size() && renamed_to_rz_[open].first == n.id) {
            ++open;
        }
        if (!as_before) {
            graph.note_touched(n.id);
        }
        last_renamed = n.id;
    };
    // Whatever of the list is left stayed rz or went.
    const auto settle = [&] {
        for (; open < renamed_to_rz_.size(); ++open) {
            graph.note_touched(renamed_to_rz_[open].first);
        }
        renamed_to_rz_.clear();
        exchange_open_ = false;
    };
    if (op_counts.count("rz") == 0) {
        settle();
        return;
    }
    // Renames leave the graph as it is and run in slot order; removals reconnect edges, whose
    // order within a node's lists follows the order of the removals, so they alone go in the
    // topological order, and only when there is one to make.
    const ExchangeKinds& kinds = exchange_kinds();
    const ExchangePrototypes prototypes;
    std::vector<int> dropped;
    {
        CountMoves moves(op_counts, [this] { count_of_kind_.fill(nullptr); });
        const int rz = kinds.rz;
        const auto rz_kind = [rz](int kind) { return kind == rz; };
        const auto angles_of = [](const BaseOperation& op) { return op.arg_value.data(); };
        visit_exchanged_nodes(graph.slots, rz_kind, angles_of, [&](DAGOpNode* n) {
            const int k = rz_eighth(*n, kinds.rz, tol);
            if (k < 0) {
                return;
            }
            if (k == 0) {
                dropped.push_back(n->id);
                return;
            }
            const PhaseGate* g = phase_gate_by_eighth(k);
            if (g == nullptr) {
                return;  // 3 pi/4 and 5 pi/4 have no phase gate
            }
            const GateOperation& phase_class = prototypes[entry_of(g)];
            std::shared_ptr<BaseOperation> gate =
                exchange_pool_.take(entry_of(g), phase_class, n->op->targets, {});
            exchange_pool_.fetch_next(entry_of(g));
            if (gate == nullptr) {
                gate = g->make(std::vector<int>(n->op->targets), {});
            }
            moves.move(kRzEntry, entry_of(g));
            ++last_exchange_.renamed;
            last_exchange_.restorable =
                last_exchange_.restorable && rz_written_back(*n->op, prototypes[kRzEntry], *g);
            std::shared_ptr<BaseOperation> old = std::move(n->op);
            put_op(graph, *n, std::move(gate), kinds.phase[entry_of(g)]);
            note_renamed(*n);
            exchange_pool_.give(kRzEntry, prototypes[kRzEntry], std::move(old));
        });
    }
    settle();
    if (dropped.empty()) {
        return;
    }
    // Renames made no rz of a whole turn, so the nodes to drop are the ones found above.
    if (!removal_order_matters(graph, dropped)) {
        for (int id : dropped) {
            remove_op_node(static_cast<DAGOpNode*>(graph.slots[id].node.get()));
        }
        return;
    }
    std::vector<char> drop(graph.slots.size(), 0);
    for (int id : dropped) {
        drop[id] = 1;
    }
    std::size_t left = dropped.size();
    for (DAGOpNode* n : topological_op_nodes()) {
        if (drop[n->id] != 0) {
            remove_op_node(n);
            if (--left == 0) {
                break;
            }
        }
    }
}

std::vector<DAGCircuit> DAGCircuit::split_by_layers(int num_chunks) {
    std::vector<std::vector<DAGOpNode*>> all = layers();
    std::vector<DAGCircuit> result;
    const int n = static_cast<int>(all.size());
    if (n == 0) {
        return result;
    }
    const int k = std::max(num_chunks, 1);
    const int per = (n + k - 1) / k;
    for (int start = 0; start < n; start += per) {
        OperationList ops;
        for (int i = start; i < std::min(start + per, n); ++i) {
            for (const DAGOpNode* node : all[i]) {
                ops.push_back(node->op);
            }
        }
        result.push_back(ir_to_dag(ops));
    }
    return result;
}

DAGCircuit DAGCircuit::two_qubit_ops_to_dag() {
    DAGCircuit dag;
    dag.add_qubits(static_cast<int>(qubits.size()));
    for (const DAGOpNode* n : two_qubit_ops()) {
        dag.apply_operation_back(n->op, {});
    }
    return dag;
}

}  // namespace vexa

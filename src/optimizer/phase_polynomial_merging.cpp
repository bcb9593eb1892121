#include "optimizer/phase_polynomial_merging.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/stop_point.hpp"
#include "optimizer/operation_prefetch.hpp"
#include "optimizer/phase_exchange_pool.hpp"

namespace vexa {

namespace {

constexpr double kZeroAngle = 1e-8;

/// How many nodes of the order ahead the quiet walk asks memory for operations.
constexpr std::size_t kFetchAhead = 8;

struct WordsHash {
    std::size_t operator()(const std::vector<std::uint64_t>& bits) const {
        std::uint64_t h = 1469598103934665603ULL;
        for (std::uint64_t w : bits) {
            h = (h ^ w) * 1099511628211ULL;
            h ^= h >> 29;
        }
        return static_cast<std::size_t>(h);
    }
};

/// Parity -> its rotation's index. Blocks on at most 64 qubits, nearly all of them, key by the
/// single word, which needs no allocation per parity.
class RotationIndex {
  public:
    /// `few` is storage for the short list, kept from block to block.
    RotationIndex(std::size_t words, std::vector<std::pair<std::uint64_t, std::size_t>>& few)
        : words_(words), few_(few) {
        few_.clear();
    }

    /// The index of the parity's rotation, entering `next` when the parity is new.
    std::pair<std::size_t, bool> find_or_add(const std::uint64_t* bits, std::size_t next) {
        if (words_ == 1) {
            // Most blocks turn a few parities: a short list beats hashing until it grows.
            if (single_.empty()) {
                for (const auto& [parity, index] : few_) {
                    if (parity == bits[0]) {
                        return {index, false};
                    }
                }
                if (few_.size() < kFew) {
                    few_.push_back({bits[0], next});
                    return {next, true};
                }
                single_.insert(few_.begin(), few_.end());
            }
            const auto [it, added] = single_.try_emplace(bits[0], next);
            return {it->second, added};
        }
        const auto [it, added] =
            wide_.try_emplace(std::vector<std::uint64_t>(bits, bits + words_), next);
        return {it->second, added};
    }

  private:
    static constexpr std::size_t kFew = 16;
    std::size_t words_;
    std::vector<std::pair<std::uint64_t, std::size_t>>& few_;
    std::unordered_map<std::uint64_t, std::size_t> single_;
    std::unordered_map<std::vector<std::uint64_t>, std::size_t, WordsHash> wide_;
};

/// The name kinds the block is made of, looked up on first use (the name table is built at
/// start-up in another file).
struct BlockKinds {
    int cx = gate_name_kind("cx");
    int x = gate_name_kind("x");
    int rz = gate_name_kind("rz");

    /// The collection's own test of a match: a cx, x or rz whose operation's type is its
    /// number of wires (the operation is read only for those names).
    bool matches(const DAGOpNode& node) const {
        const int kind = node.name_kind;
        return (kind == cx || kind == x || kind == rz) &&
               static_cast<int>(node.op->operation_type) == static_cast<int>(node.qargs.size());
    }
};

const BlockKinds& block_kinds() {
    static const BlockKinds kinds;
    return kinds;
}

bool whole_turns(double angle) {
    constexpr double kTwoPi = 6.283185307179586;
    const double turns = std::round(angle / kTwoPi);
    return std::fabs(angle - turns * kTwoPi) <= kZeroAngle;
}

bool well_formed(const DAGOpNode& node, const BlockKinds& kinds) {
    if (node.name_kind == kinds.cx) {
        return node.qargs.size() == 2;
    }
    if (node.name_kind == kinds.x) {
        return node.qargs.size() == 1;
    }
    if (node.name_kind == kinds.rz) {
        return node.qargs.size() == 1 && !node.op->arg_value.empty();
    }
    return true;  // other names are not read
}

}  // namespace

PhasePolynomialMerging::PhasePolynomialMerging(bool verbose_flag) : verbose(verbose_flag) {}

int PhasePolynomialMerging::parse_cnot_rz_circuit(const std::vector<DAGOpNode*>& block,
                                                  DAGCircuit& dag) {
    return parse_cnot_rz_circuit(BlockView(block), dag);
}

int PhasePolynomialMerging::parse_cnot_rz_circuit(BlockView block, DAGCircuit& dag) {
    return apply_plan(plan_block(block), dag);
}

PhasePolynomialMerging::Plan PhasePolynomialMerging::plan_block(BlockView block) {
    // Global qubit -> bit index, in order of first appearance.
    for (int q : block_qubits_) {
        bit_of_qubit_[static_cast<std::size_t>(q)] = -1;
    }
    block_qubits_.clear();
    // Taken once: behind its guard, the table costs a call per node.
    const BlockKinds& kinds = block_kinds();
    std::size_t rz_count = 0;
    DAGOpNode* lone_rz = nullptr;
    for (DAGOpNode* node : block) {
        if (node->mark == -1) {
            continue;
        }
        if (!well_formed(*node, kinds)) {
            return Plan::kNothing;
        }
        if (node->name_kind == kinds.rz) {
            // The angle lies apart from its operation and is read only after this walk.
            __builtin_prefetch(node->op->arg_value.data());
            ++rz_count;
            lone_rz = node;
        }
        for (int q : node->qargs) {
            const auto at = static_cast<std::size_t>(q);
            if (at >= bit_of_qubit_.size()) {
                bit_of_qubit_.resize(at + 1, -1);
            }
            if (bit_of_qubit_[at] < 0) {
                bit_of_qubit_[at] = static_cast<int>(block_qubits_.size());
                block_qubits_.push_back(q);
            }
        }
    }
    if (rz_count == 0) {
        return Plan::kNothing;
    }
    if (rz_count == 1) {
        // A lone rotation's sign meets itself again, so it keeps its very angle (a number
        // equals itself); whole turns of either sign are whole turns, so it goes just when its
        // own angle makes them. A rotation of another angle list takes the parity walk.
        const std::vector<double>& angle = lone_rz->op->arg_value;
        if (angle.size() == 1 && angle[0] == angle[0]) {
            lone_turn_ = lone_rz;
            return whole_turns(angle[0]) ? Plan::kLoneTurn : Plan::kNothing;
        }
    }
    const auto bit = [this](int q) {
        return static_cast<std::size_t>(bit_of_qubit_[static_cast<std::size_t>(q)]);
    };
    const std::size_t qubit_count = block_qubits_.size();
    // Every qubit starts as its own parity; the parity of local qubit b sits in the words from
    // b * words on.
    const std::size_t words = (qubit_count + 63) / 64;
    std::vector<std::uint64_t>& bits = bits_;
    std::vector<char>& negated = negated_;
    bits.assign(qubit_count * words, 0);
    negated.assign(qubit_count, 0);
    for (std::size_t b = 0; b < qubit_count; ++b) {
        bits[b * words + b / 64] |= std::uint64_t{1} << (b % 64);
    }
    RotationIndex index_of(words, few_parities_);
    std::vector<Rotation>& rotations = rotations_;  // in order of first appearance
    std::vector<DAGOpNode*>& later = later_;
    rotations.clear();
    later.clear();
    for (DAGOpNode* node : block) {
        if (node->mark == -1) {
            continue;
        }
        if (node->name_kind == kinds.cx) {
            const std::size_t control = bit(node->qargs[0]);
            const std::size_t target = bit(node->qargs[1]);
            for (std::size_t w = 0; w < words; ++w) {
                bits[target * words + w] ^= bits[control * words + w];
            }
            negated[target] = negated[target] != negated[control];
        } else if (node->name_kind == kinds.x) {
            const std::size_t q = bit(node->qargs[0]);
            negated[q] = !negated[q];
        } else if (node->name_kind == kinds.rz) {
            const std::size_t q = bit(node->qargs[0]);
            const int sign = negated[q] ? -1 : 1;
            const double angle = sign * node->op->arg_value[0];
            const auto [at, added] = index_of.find_or_add(&bits[q * words], rotations.size());
            if (added) {
                rotations.push_back({node, sign, angle});
            } else {
                rotations[at].angle += angle;
                later.push_back(node);
            }
        }
    }
    return Plan::kParities;
}

int PhasePolynomialMerging::apply_plan(Plan plan, DAGCircuit& dag) {
    if (plan == Plan::kNothing) {
        return 0;
    }
    if (plan == Plan::kLoneTurn) {
        dag.remove_op_node(lone_turn_);
        return 1;
    }
    int removed = 0;
    for (const Rotation& r : rotations_) {
        DAGOpNode* f = r.first;
        if (f->mark == -1) {
            continue;
        }
        // rz by whole turns is the identity up to a global phase, which a block of cx, x and
        // rz never exposes (no gate here is controlled by the block).
        if (whole_turns(r.angle)) {
            dag.remove_op_node(f);
            ++removed;
            continue;
        }
        const double merged = r.sign * r.angle;
        const std::vector<double>& angle = f->op->arg_value;
        if (angle.size() != 1 || !(angle[0] == merged)) {
            // An rz that nothing else holds takes the angle in place of a new one.
            if (reusable_as(f->op, rz_prototype())) {
                f->op->arg_value.assign(1, merged);
            } else {
                dag.set_node_op(f, create_gate("rz", f->op->targets, {merged}, false));
            }
            dag.note_op_changed(*f);
        }
    }
    for (DAGOpNode* node : later_) {
        if (node->mark != -1) {
            dag.remove_op_node(node);
            ++removed;
        }
    }
    return removed;
}

bool PhasePolynomialMerging::nothing_to_merge(DAGCircuit& dag) {
    return walk_rotations(dag, false) == Walk::kNothing;
}

PhasePolynomialMerging::Walk PhasePolynomialMerging::walk_rotations(DAGCircuit& dag,
                                                                    bool list_meetings) {
    // The collection alternates between taking every ready node that does not match and
    // every ready one that does, which makes a block; so a node goes in the first round of its
    // side at or after the last round of its predecessors, and a block is the matching nodes
    // of one round, every node between two of them on a wire being one of them too. Every
    // wire carries a word standing for its parity, a random one at its start and after each
    // node that does not match, and a cx adds its control's word into its target's: inside a
    // block this is the block's parse from the words the wires bring in, so two rotations of
    // one parity in one block meet with one round and one word here. With no pair meeting, no
    // angle of whole turns and none the parse would write anew, no block changes.
    const BlockKinds& kinds = block_kinds();
    std::uint64_t fresh = 0x9e3779b97f4a7c15ULL;
    const auto next_word = [&fresh] {
        // splitmix64: words far apart for consecutive counts.
        std::uint64_t z = (fresh += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    const auto rz = dag.op_counts.find("rz");
    const std::size_t rotations =
        rz == dag.op_counts.end() ? 0 : static_cast<std::size_t>(std::max(rz->second, 0));
    std::size_t table = 64;
    while (table < 2 * rotations) {
        table *= 2;
    }
    met_words_.assign(table, 0);
    if (list_meetings) {
        met_first_.assign(table, nullptr);
    }
    meetings_.clear();
    turns_.clear();
    std::size_t met = 0;
    wires_.clear();
    wires_.reserve(
        dag.input_map.empty() ? 0 : static_cast<std::size_t>(dag.input_map.rbegin()->first) + 1);
    const auto wire = [&](int q) -> WireState& {
        const auto at = static_cast<std::size_t>(q);
        while (wires_.size() <= at) {
            wires_.push_back({next_word(), 0});
        }
        return wires_[at];
    };
    const auto slot_of = [&](std::uint64_t key) {
        return static_cast<std::size_t>(key ^ (key >> 29)) & (table - 1);
    };
    const std::vector<DAGOpNode*>& order = dag.default_op_order();
    // Past this many, collecting every block costs less than gathering theirs.
    const std::size_t most_listed = order.size() / 64 + 64;
    struct Probe {
        std::uint64_t key;
        std::size_t home;
        DAGOpNode* node;
        /// Whether the rotation's angle is of whole turns.
        bool turn;
    };
    // Enters a rotation's word, or finds it met before; false when the walk must give up.
    const auto probe = [&](const Probe& p) {
        std::size_t at = p.home;
        while (met_words_[at] != 0 && met_words_[at] != p.key) {
            at = (at + 1) & (table - 1);
        }
        if (met_words_[at] == p.key) {
            if (!list_meetings) {
                return false;
            }
            meetings_.emplace_back(met_first_[at], p.node);
            return meetings_.size() + turns_.size() <= most_listed;
        }
        met_words_[at] = p.key;
        if (list_meetings) {
            met_first_[at] = p.node;
            if (p.turn) {
                turns_.push_back(p.node);
                if (meetings_.size() + turns_.size() > most_listed) {
                    return false;
                }
            }
        }
        // Counted by name, the rotations fit; a table half full says otherwise.
        return 2 * ++met <= table;
    };
    // On a graph that outgrows the cache, each probe lands anywhere in a table as large as
    // the cache: it is made kProbeLag rotations late, its entry asked for when the word is
    // known. Every early end says kUnknown, so the delay changes no answer, and the probes
    // keep their order.
    const bool far = dag.graph.slots.size() >= kOutOfCacheSlots;
    constexpr std::size_t kProbeLag = 8;
    constexpr std::size_t kProbeRing = 16;
    Probe probes[kProbeRing];
    std::size_t next_probe = 0;
    std::size_t pending = 0;
    if (list_meetings) {
        // Every live operation node is written below before it is read.
        round_of_.resize(dag.graph.slots.size());
        place_of_.resize(dag.graph.slots.size());
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        if ((k & 1023) == 0) {
            stop_point();
        }
        // The order moves between nodes and operations far apart in memory: a node a few
        // ahead, and the operation of one nearer, are asked for while this one is read; on a
        // graph that outgrows the cache, also the angle of an rz nearer still, read through
        // its operation.
        if (k + 3 * kFetchAhead < order.size()) {
            __builtin_prefetch(order[k + 3 * kFetchAhead]);
        }
        if (k + 2 * kFetchAhead < order.size()) {
            __builtin_prefetch(order[k + 2 * kFetchAhead]->op.get());
        }
        if (far && k + kFetchAhead < order.size() &&
            order[k + kFetchAhead]->name_kind == kinds.rz) {
            __builtin_prefetch(order[k + kFetchAhead]->op->arg_value.data());
        }
        const DAGOpNode& node = *order[k];
        const int kind = node.name_kind;
        const bool matches = kinds.matches(node);
        int round = 0;
        for (int q : node.qargs) {
            round = std::max(round, wire(q).round);
        }
        // Rounds that match are odd, the others even.
        if ((round & 1) != (matches ? 1 : 0)) {
            ++round;
        }
        if (list_meetings) {
            round_of_[static_cast<std::size_t>(node.id)] = round;
            place_of_[static_cast<std::size_t>(node.id)] = static_cast<int>(k);
        }
        if (!matches) {
            for (int q : node.qargs) {
                wire(q) = {next_word(), round};
            }
            continue;
        }
        for (int q : node.qargs) {
            wire(q).round = round;
        }
        if (kind == kinds.cx) {
            if (node.qargs.size() != 2) {
                return Walk::kUnknown;
            }
            // Read first: a wire met for the first time grows the table.
            const std::uint64_t control = wire(node.qargs[0]).word;
            wire(node.qargs[1]).word ^= control;
        } else if (kind == kinds.x) {
            if (node.qargs.size() != 1) {
                return Walk::kUnknown;
            }
        } else {
            const std::vector<double>& angle = node.op->arg_value;
            // NaN is written anew (it equals nothing), and so is an angle list of another size.
            if (node.qargs.size() != 1 || angle.size() != 1 || !(angle[0] == angle[0])) {
                return Walk::kUnknown;
            }
            // A rotation of whole turns goes unless a later one of its parity meets it.
            const bool turn = whole_turns(angle[0]);
            if (turn && !list_meetings) {
                return Walk::kUnknown;
            }
            std::uint64_t key = wire(node.qargs[0]).word;
            key ^= (static_cast<std::uint64_t>(round) + 1) * 0xd6e8feb86659fd93ULL;
            if (key == 0) {
                return Walk::kUnknown;  // the table's empty mark
            }
            const std::size_t home = slot_of(key);
            if (!far) {
                if (!probe({key, home, order[k], turn})) {
                    return Walk::kUnknown;
                }
                continue;
            }
            __builtin_prefetch(&met_words_[home]);
            probes[next_probe] = {key, home, order[k], turn};
            next_probe = (next_probe + 1) % kProbeRing;
            if (++pending > kProbeLag) {
                if (!probe(probes[(next_probe + kProbeRing - pending) % kProbeRing])) {
                    return Walk::kUnknown;
                }
                --pending;
            }
        }
    }
    for (; pending > 0; --pending) {
        if (!probe(probes[(next_probe + kProbeRing - pending) % kProbeRing])) {
            return Walk::kUnknown;
        }
    }
    return meetings_.empty() && turns_.empty() ? Walk::kNothing : Walk::kMeetings;
}

int PhasePolynomialMerging::merge_walked_blocks(DAGCircuit& dag) {
    // A block is the matching nodes of one round that share qubits, and a round's nodes on a
    // wire follow one another there (a node after them on the wire is in a later round): so the
    // block of a node is what the steps along its wires reach through matching nodes of its
    // round. Only blocks holding a meeting or a rotation of whole turns change; as the
    // collection drops blocks of one node, so does this. A block merges the same in any order
    // that keeps its wires' order: rotations of one parity follow one another (two wires
    // never carry one parity at once), so each parity's first rotation, sum and later ones
    // are the same, and edits of nodes apart land in separate edge lists. The collection takes
    // the blocks and their nodes in another such order; its edits come out the same when no
    // edge list is edited from two removals and no operation is reached twice, which is
    // checked before anything changes.
    const BlockKinds& kinds = block_kinds();
    const auto& slots = dag.graph.slots;
    const std::size_t most_gathered = dag.default_op_order().size() / 8 + 64;
    gathered_.resize(slots.size(), 0);
    block_nodes_.clear();
    block_ends_.clear();
    bool too_many = false;
    const auto gather = [&](DAGOpNode* seed) {
        if (too_many || gathered_[static_cast<std::size_t>(seed->id)] != 0) {
            return;
        }
        const int round = round_of_[static_cast<std::size_t>(seed->id)];
        const std::size_t begin = block_nodes_.size();
        gathered_[static_cast<std::size_t>(seed->id)] = 1;
        block_nodes_.push_back(seed);
        for (std::size_t at = begin; at < block_nodes_.size(); ++at) {
            const DAGOpNode* node = block_nodes_[at];
            for (const int q : node->qargs) {
                for (const bool forward : {false, true}) {
                    const int id = dag.graph.neighbour_on_wire(node->id, q, forward);
                    if (id < 0 || gathered_[static_cast<std::size_t>(id)] != 0 ||
                        !slots[static_cast<std::size_t>(id)].node->is_op()) {
                        continue;
                    }
                    auto* next =
                        static_cast<DAGOpNode*>(slots[static_cast<std::size_t>(id)].node.get());
                    if (round_of_[static_cast<std::size_t>(id)] == round && kinds.matches(*next)) {
                        gathered_[static_cast<std::size_t>(id)] = 1;
                        block_nodes_.push_back(next);
                    }
                }
            }
        }
        too_many = block_nodes_.size() > most_gathered;
        // In the order the walk read them, which keeps every wire's order.
        std::sort(block_nodes_.begin() + static_cast<std::ptrdiff_t>(begin),
                  block_nodes_.end(),
                  [this](const DAGOpNode* a, const DAGOpNode* b) {
                      return place_of_[static_cast<std::size_t>(a->id)] <
                             place_of_[static_cast<std::size_t>(b->id)];
                  });
        block_ends_.push_back(block_nodes_.size());
    };
    for (const auto& [first, later] : meetings_) {
        gather(first);
    }
    for (DAGOpNode* turn : turns_) {
        gather(turn);
    }
    for (const DAGOpNode* node : block_nodes_) {
        gathered_[static_cast<std::size_t>(node->id)] = 0;
    }
    if (too_many) {
        return -1;
    }
    // What each block would edit: the edge lists next to each node it removes, on the node's
    // one wire (in-list of the successor, out-list of the predecessor), and the operations of
    // the nodes it removes or writes.
    edited_lists_.clear();
    edited_ops_.clear();
    const auto removes = [&](const DAGOpNode* node) {
        const int wire = node->qargs[0];
        edited_lists_.emplace_back(dag.graph.neighbour_on_wire(node->id, wire, false), 1);
        edited_lists_.emplace_back(dag.graph.neighbour_on_wire(node->id, wire, true), 0);
        edited_ops_.push_back(node->op.get());
    };
    std::size_t begin = 0;
    for (const std::size_t end : block_ends_) {
        const BlockView block(block_nodes_.data() + begin, end - begin);
        begin = end;
        if (block.size() < 2) {
            continue;
        }
        const Plan plan = plan_block(block);
        if (plan == Plan::kLoneTurn) {
            removes(lone_turn_);
        } else if (plan == Plan::kParities) {
            for (const Rotation& r : rotations_) {
                if (whole_turns(r.angle)) {
                    removes(r.first);
                    continue;
                }
                const std::vector<double>& angle = r.first->op->arg_value;
                if (angle.size() != 1 || !(angle[0] == r.sign * r.angle)) {
                    edited_ops_.push_back(r.first->op.get());
                }
            }
            for (const DAGOpNode* node : later_) {
                removes(node);
            }
        }
    }
    std::sort(edited_lists_.begin(), edited_lists_.end());
    std::sort(edited_ops_.begin(), edited_ops_.end());
    if (std::adjacent_find(edited_lists_.begin(), edited_lists_.end()) != edited_lists_.end() ||
        std::adjacent_find(edited_ops_.begin(), edited_ops_.end()) != edited_ops_.end()) {
        return -1;
    }
    int removed = 0;
    begin = 0;
    for (const std::size_t end : block_ends_) {
        const BlockView block(block_nodes_.data() + begin, end - begin);
        begin = end;
        if (block.size() >= 2) {
            removed += apply_plan(plan_block(block), dag);
        }
    }
    return removed;
}

int PhasePolynomialMerging::run(DAGCircuit& dag, const BasisGates& /*basis*/) {
    auto rz = dag.op_counts.find("rz");
    if (rz == dag.op_counts.end() || rz->second < 2) {
        return 0;
    }
    // A later sweep's run mostly finds nothing or a few merges; when the order is at hand, the
    // walk above tells which blocks change for a fraction of a collection. After a run that
    // found nothing, or when told to expect few merges, the walk is worth its sort too: the
    // passes after it take the order as sorted, brought up to date over the few edits.
    if (last_run_found_nothing_ || few_merges_expected_ || dag.default_order_is_cheap()) {
        const Walk walk = walk_rotations(dag, true);
        const int merged = walk == Walk::kNothing    ? 0
                           : walk == Walk::kMeetings ? merge_walked_blocks(dag)
                                                     : -1;
        if (merged >= 0) {
            last_run_found_nothing_ = merged == 0;
            if (verbose) {
                std::clog << name() << ": " << merged << " gates reduced\n";
            }
            return merged;
        }
    }
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::set<std::string>& kNames = *new std::set<std::string>({"cx", "rz", "x"});
    int total = 0;
    // One flat buffer of blocks instead of a vector per block. Both are let go with the run:
    // kept, the collection's records of every node would lie beside the next passes' peak.
    detail::CollectionBuffers collection;
    detail::FlatBlocks blocks;
    detail::collect_all_matching_blocks(dag, kNames, 2, collection, blocks);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        stop_point();
        // A block's nodes and their operations lie far apart in memory: the nodes two blocks
        // ahead and the operations of the next block are asked for while this one is merged.
        if (b + 2 < blocks.size()) {
            for (const DAGOpNode* node : blocks[b + 2]) {
                __builtin_prefetch(node);
            }
        }
        if (b + 1 < blocks.size()) {
            for (const DAGOpNode* node : blocks[b + 1]) {
                __builtin_prefetch(node->op.get());
            }
        }
        total += parse_cnot_rz_circuit(blocks[b], dag);
    }
    last_run_found_nothing_ = total == 0;
    if (verbose) {
        std::clog << name() << ": " << total << " gates reduced\n";
    }
    return total;
}

std::string PhasePolynomialMerging::name() const { return "PhasePolynomialMerging"; }

}  // namespace vexa

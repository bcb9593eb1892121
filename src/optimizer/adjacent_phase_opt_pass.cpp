#include "optimizer/adjacent_phase_opt_pass.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/stop_point.hpp"

namespace vexa {

namespace {

constexpr double kTolerance = 1e-8;
/// How many nodes ahead of the walk a node's operation is asked for; the node itself twice as
/// far.
constexpr std::size_t kFetchAhead = 8;
/// Walks over fewer nodes find them in the cache.
constexpr std::size_t kFetchFrom = std::size_t{1} << 15;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kFourPi = 12.566370614359172;

/// The qubit count of a rotation name: 2 for the controlled ones.
int rotation_arity(const std::string& name) { return name[0] == 'c' ? 2 : 1; }

/// Whether `op` is a well-formed rotation: its parameter and its qubits are there.
bool well_formed(const BaseOperation& op) {
    return !op.arg_value.empty() && static_cast<int>(op.targets.size()) == rotation_arity(op.name);
}

/// Whether `angle` is a whole multiple of `period` within the tolerance.
bool full_turn(double angle, double period) {
    double x = std::fmod(angle, period);
    if (x < 0) {
        x += period;
    }
    return x < kTolerance || x > period - kTolerance;
}

/// The period after which a rotation is the identity: 4 pi for the controlled x, y and z
/// rotations (at 2 pi they are a z on the control), 2 pi for the others (the one-qubit ones
/// up to a global phase, the phase gates and their controlled forms exactly).
double identity_period(const std::string& name) {
    // "crx", "cry" or "crz", told by their characters: this runs at every rotation of a walk.
    const bool controlled_rotation = name.size() == 3 && name[0] == 'c' && name[1] == 'r' &&
                                     (name[2] == 'x' || name[2] == 'y' || name[2] == 'z');
    return controlled_rotation ? kFourPi : kTwoPi;
}

/// The rotations that vanish on their own at a whole number of periods.
const std::set<std::string>& periodic_names() {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::set<std::string>& kNames =
        *new std::set<std::string>({"rx", "ry", "rz", "p", "u1", "cp", "cu1", "crx", "cry", "crz"});
    return kNames;
}

/// A few gate names, tested by a node's name kind, so that a walk over the whole DAG reads the
/// operation object only of the nodes it is after.
class NameSet {
  public:
    void insert(const std::string& name) {
        const int kind = gate_name_kind(name);
        if (kind == kOtherGateKind) {
            others_.insert(name);
            return;
        }
        if (by_kind_.size() <= static_cast<std::size_t>(kind)) {
            by_kind_.resize(static_cast<std::size_t>(kind) + 1, 0);
        }
        by_kind_[static_cast<std::size_t>(kind)] = 1;
    }
    bool empty() const {
        return others_.empty() && std::find(by_kind_.begin(), by_kind_.end(), 1) == by_kind_.end();
    }
    bool contains(const DAGOpNode& node) const {
        if (node.name_kind != kOtherGateKind) {
            const auto kind = static_cast<std::size_t>(node.name_kind);
            return kind < by_kind_.size() && by_kind_[kind] != 0;
        }
        return !others_.empty() && others_.count(node.op->name) != 0;
    }

  private:
    std::vector<char> by_kind_;
    std::set<std::string> others_;
};

/// Whether `name` is one of periodic_names(), told by its gate kind where every one of them
/// has a kind: the local level-1 work asks this of every rotation it passes, and a kind is
/// found without comparing the text with the set's names one by one.
bool periodic_name(const std::string& name) {
    struct Kinds {
        std::vector<char> periodic;
        bool complete = true;
    };
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const Kinds& kinds = *[] {
        auto* k = new Kinds();
        for (const std::string& n : periodic_names()) {
            const int kind = gate_name_kind(n);
            if (kind == kOtherGateKind) {
                k->complete = false;
                continue;
            }
            if (k->periodic.size() <= static_cast<std::size_t>(kind)) {
                k->periodic.resize(static_cast<std::size_t>(kind) + 1, 0);
            }
            k->periodic[static_cast<std::size_t>(kind)] = 1;
        }
        return k;
    }();
    if (!kinds.complete) {
        return periodic_names().count(name) != 0;
    }
    const int kind = gate_name_kind(name);
    return kind != kOtherGateKind && static_cast<std::size_t>(kind) < kinds.periodic.size() &&
           kinds.periodic[static_cast<std::size_t>(kind)] != 0;
}

}  // namespace

const std::set<std::string>& periodic_rotation_names() { return periodic_names(); }

bool is_whole_period_rotation(const BaseOperation& op) {
    return periodic_name(op.name) && is_whole_period_of_periodic_name(op);
}

bool is_whole_period_of_periodic_name(const BaseOperation& op) {
    return well_formed(op) && full_turn(op.arg_value[0], identity_period(op.name));
}

AdjacentPhaseOptPass::AdjacentPhaseOptPass(bool verbose_flag)
    : phase_gate_names{"rx", "ry", "rz", "crx", "cry", "crz", "u1"}, verbose(verbose_flag) {}

int AdjacentPhaseOptPass::run(DAGCircuit& dag, const BasisGates& /*basis*/) {
    NameSet present;
    NameSet periodic;
    for (const auto& [name, count] : dag.op_counts) {
        if (count == 0) {
            continue;
        }
        if (phase_gate_names.count(name) != 0) {
            present.insert(name);
        }
        if (periodic_names().count(name) != 0) {
            periodic.insert(name);
        }
    }
    if (periodic.empty()) {
        return 0;
    }
    int removed = 0;
    // Read in place: the walk only removes nodes and exchanges operations, which leave the
    // order as the DAG holds it until the next request, and a copy as long as the circuit
    // would be written and read once more.
    const std::vector<DAGOpNode*>& order = dag.default_op_order();
    // The order moves from wire to wire, far apart in memory: in a DAG larger than the caches,
    // nodes ahead are asked for while this one is worked on, and nearer ones of a periodic name
    // have their operation and then its angle asked for, as those are read next.
    const std::size_t fetch_end = order.size() >= kFetchFrom ? order.size() : 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + 2 * kFetchAhead < fetch_end) {
            __builtin_prefetch(order[k + 2 * kFetchAhead]);
        }
        if (k + kFetchAhead < fetch_end && periodic.contains(*order[k + kFetchAhead])) {
            __builtin_prefetch(order[k + kFetchAhead]->op.get());
        }
        if (k + kFetchAhead / 2 < fetch_end && periodic.contains(*order[k + kFetchAhead / 2])) {
            __builtin_prefetch(order[k + kFetchAhead / 2]->op->arg_value.data());
        }
        // A merge candidate reads its own slot for its out-edges, then the slot of the node
        // they lead to: the first a few nodes ahead, the second nearer, once the first is in.
        if (k + kFetchAhead < fetch_end && present.contains(*order[k + kFetchAhead])) {
            __builtin_prefetch(
                &dag.graph.slots[static_cast<std::size_t>(order[k + kFetchAhead]->id)]);
        }
        if (k + kFetchAhead / 2 < fetch_end && present.contains(*order[k + kFetchAhead / 2])) {
            const EdgeList& ahead_out =
                dag.graph.slots[static_cast<std::size_t>(order[k + kFetchAhead / 2]->id)].out;
            if (!ahead_out.empty()) {
                __builtin_prefetch(
                    &dag.graph.slots[static_cast<std::size_t>(ahead_out.front().node)]);
            }
        }
        DAGOpNode* p = order[k];
        stop_point();
        if (p->mark == -1 || !periodic.contains(*p) || !well_formed(*p->op)) {
            continue;
        }
        // The name is known to be a periodic one here.
        if (full_turn(p->op->arg_value[0], identity_period(p->op->name))) {
            dag.remove_op_node(p);
            removed += 1;
            continue;
        }
        if (!present.contains(*p)) {
            continue;
        }
        const EdgeList& out = dag.graph.slots[p->id].out;
        if (out.empty()) {
            continue;
        }
        // The next gate must follow on every wire of p: for a controlled rotation, a gate
        // between the two on either qubit would not commute through the merge.
        const int next_id = out.front().node;
        bool adjacent = out.size() == p->qargs.size();
        for (const Edge& e : out) {
            adjacent = adjacent && e.node == next_id;
        }
        DAGNode* next = dag.graph[next_id];
        if (!adjacent || next == nullptr || !next->is_op()) {
            continue;
        }
        auto* q = static_cast<DAGOpNode*>(next);
        // A known kind stands for its name alone: a successor of another kind is passed over
        // without reading its operation.
        const bool same_name = p->name_kind != kOtherGateKind ? q->name_kind == p->name_kind
                                                              : q->op->name == p->op->name;
        if (!same_name || q->op->targets != p->op->targets || !well_formed(*q->op)) {
            continue;
        }
        std::vector<double> merged = q->op->arg_value;
        merged[0] += p->op->arg_value[0];
        const double angle = merged[0];
        dag.set_node_op(q, create_gate(q->op->name, q->op->targets, std::move(merged), false));
        dag.remove_op_node_merged_into(p, q);
        if (full_turn(angle, identity_period(q->op->name))) {
            dag.remove_op_node(q);
            removed += 2;
        } else {
            removed += 1;
        }
    }
    if (verbose) {
        std::clog << name() << ": " << removed << " gates reduced\n";
    }
    return removed;
}

std::string AdjacentPhaseOptPass::name() const { return "AdjacentPhaseOptPass"; }

}  // namespace vexa

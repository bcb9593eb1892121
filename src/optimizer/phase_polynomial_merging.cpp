#include "optimizer/phase_polynomial_merging.hpp"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <set>
#include <unordered_map>

#include "core/gate_factory.hpp"
#include "core/stop_point.hpp"

namespace vexa {

namespace {

constexpr double kZeroAngle = 1e-8;

/// A parity of the block's input qubits: one bit per qubit, numbered locally by first use so
/// that any qubit index fits, plus the negation flag.
struct Parity {
    std::vector<std::uint64_t> bits;
    bool negated = false;
};

struct ParityHash {
    std::size_t operator()(const std::vector<std::uint64_t>& bits) const {
        std::uint64_t h = 1469598103934665603ULL;
        for (std::uint64_t w : bits) {
            h = (h ^ w) * 1099511628211ULL;
            h ^= h >> 29;
        }
        return static_cast<std::size_t>(h);
    }
};

/// The merged rotation of one parity: its first rz, that rz's sign, the signed sum.
struct Rotation {
    DAGOpNode* first;
    int sign;
    double angle;
};

bool whole_turns(double angle) {
    constexpr double kTwoPi = 6.283185307179586;
    const double turns = std::round(angle / kTwoPi);
    return std::fabs(angle - turns * kTwoPi) <= kZeroAngle;
}

bool well_formed(const DAGOpNode& node) {
    const std::string& name = node.op->name;
    if (name == "cx") {
        return node.qargs.size() == 2;
    }
    if (name == "x") {
        return node.qargs.size() == 1;
    }
    if (name == "rz") {
        return node.qargs.size() == 1 && !node.op->arg_value.empty();
    }
    return true;  // other names are not read
}

}  // namespace

PhasePolynomialMerging::PhasePolynomialMerging(bool verbose_flag) : verbose(verbose_flag) {}

int PhasePolynomialMerging::parse_cnot_rz_circuit(const std::vector<DAGOpNode*>& block,
                                                  DAGCircuit& dag) {
    std::unordered_map<int, int> local;  // global qubit -> bit index
    for (const DAGOpNode* node : block) {
        if (node->mark == -1) {
            continue;
        }
        if (!well_formed(*node)) {
            return 0;
        }
        for (int q : node->qargs) {
            local.try_emplace(q, static_cast<int>(local.size()));
        }
    }
    const std::size_t words = (local.size() + 63) / 64;
    std::unordered_map<int, Parity> parity;
    auto parity_of = [&](int q) -> Parity& {
        auto [it, added] = parity.try_emplace(q);
        if (added) {
            const int bit = local.at(q);
            it->second.bits.assign(words, 0);
            it->second.bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
        return it->second;
    };
    std::unordered_map<std::vector<std::uint64_t>, std::size_t, ParityHash> index_of;
    std::vector<Rotation> rotations;  // in order of first appearance
    std::vector<DAGOpNode*> later;
    for (DAGOpNode* node : block) {
        if (node->mark == -1) {
            continue;
        }
        const std::string& name = node->op->name;
        if (name == "cx") {
            const Parity& control = parity_of(node->qargs[0]);
            Parity& target = parity_of(node->qargs[1]);
            for (std::size_t w = 0; w < words; ++w) {
                target.bits[w] ^= control.bits[w];
            }
            target.negated = target.negated != control.negated;
        } else if (name == "x") {
            Parity& p = parity_of(node->qargs[0]);
            p.negated = !p.negated;
        } else if (name == "rz") {
            const Parity& p = parity_of(node->qargs[0]);
            const int sign = p.negated ? -1 : 1;
            const double angle = sign * node->op->arg_value[0];
            auto [it, added] = index_of.try_emplace(p.bits, rotations.size());
            if (added) {
                rotations.push_back({node, sign, angle});
            } else {
                rotations[it->second].angle += angle;
                later.push_back(node);
            }
        } else {
            for (int q : node->qargs) {
                parity_of(q);
            }
        }
    }
    int removed = 0;
    for (const Rotation& r : rotations) {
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
        const std::vector<double> merged{r.sign * r.angle};
        if (f->op->arg_value != merged) {
            f->set_op(create_gate("rz", f->op->targets, merged, false));
        }
    }
    for (DAGOpNode* node : later) {
        if (node->mark != -1) {
            dag.remove_op_node(node);
            ++removed;
        }
    }
    return removed;
}

int PhasePolynomialMerging::run(DAGCircuit& dag, const BasisGates& /*basis*/) {
    auto rz = dag.op_counts.find("rz");
    if (rz == dag.op_counts.end() || rz->second < 2) {
        return 0;
    }
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::set<std::string>& kNames = *new std::set<std::string>({"cx", "rz", "x"});
    int total = 0;
    for (const Block& block : collect_all_matching_blocks(dag, kNames, 2)) {
        stop_point();
        total += parse_cnot_rz_circuit(block, dag);
    }
    if (verbose) {
        std::clog << name() << ": " << total << " gates reduced\n";
    }
    return total;
}

std::string PhasePolynomialMerging::name() const { return "PhasePolynomialMerging"; }

}  // namespace vexa

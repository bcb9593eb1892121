#include "optimizer/pass_table.hpp"

#include <string>

#include "core/gates.hpp"
#include "optimizer/adjacent_phase_opt_pass.hpp"
#include "optimizer/cx_commute_optimization.hpp"
#include "optimizer/equivalence_pass.hpp"
#include "optimizer/hadamard_gate_reduction.hpp"
#include "optimizer/inverse_cancellation.hpp"
#include "optimizer/optimizer.hpp"
#include "optimizer/phase_polynomial_merging.hpp"
#include "optimizer/rz_commute_optimization.hpp"
#include "optimizer/unitary_synthesis.hpp"

namespace vexa {

namespace {

constexpr unsigned kLevels123 = 0b1110;
constexpr unsigned kLevels23 = 0b1100;
constexpr unsigned kLevel3 = 0b1000;

/// The gates the driver cancels: the self-inverse ones and the two phase pairs. Made once, as
/// every call makes its passes anew; never destroyed: worker threads of a call still running at
/// exit may read them.
const std::vector<InverseCancellation::InverseGateRule>& inverse_rules() {
    using Rule = InverseCancellation::InverseGateRule;
    static const auto& kRules = *new std::vector<Rule>{
        Rule(GateOperation(H({0}))),
        Rule(GateOperation(CX({0, 1}))),
        Rule(GateOperation(S({0})), GateOperation(SDG({0}))),
        Rule(GateOperation(T({0})), GateOperation(TDG({0}))),
        Rule(GateOperation(X({0}))),
        Rule(GateOperation(Y({0}))),
        Rule(GateOperation(Z({0}))),
        Rule(GateOperation(SWAP({0, 1}))),
        Rule(GateOperation(CZ({0, 1}))),
        Rule(GateOperation(CCX({0, 1, 2}))),
    };
    return kRules;
}

std::unique_ptr<OptimizationPass> make_inverse_cancellation(const PassSetup& setup) {
    return std::make_unique<InverseCancellation>(inverse_rules(), setup.verbose);
}

std::unique_ptr<OptimizationPass> make_adjacent_phase_opt(const PassSetup& setup) {
    return std::make_unique<AdjacentPhaseOptPass>(setup.verbose);
}

/// At level 1 little follows the pass but a scan or two: its windows are merged where the DAG
/// stands. Above, whole-DAG passes follow, which read a rebuilt DAG's nodes in memory order;
/// at level 2 only a DAG too large for the caches is rebuilt.
std::unique_ptr<OptimizationPass> make_equivalence(const PassSetup& setup) {
    return std::make_unique<EquivalencePass>(setup.verbose, setup.level == 1, setup.level == 2);
}

std::unique_ptr<OptimizationPass> make_hadamard_gate_reduction(const PassSetup& setup) {
    return std::make_unique<HadamardGateReduction>(setup.verbose);
}

std::unique_ptr<OptimizationPass> make_rz_commute(const PassSetup& setup) {
    return std::make_unique<RzCommuteOptimization>(setup.verbose);
}

std::unique_ptr<OptimizationPass> make_cx_commute(const PassSetup& setup) {
    return std::make_unique<CxCommuteOptimization>(setup.verbose);
}

std::unique_ptr<OptimizationPass> make_phase_polynomial_merging(const PassSetup& setup) {
    return std::make_unique<PhasePolynomialMerging>(setup.verbose);
}

/// Blocks of at most two qubits.
std::unique_ptr<OptimizationPass> make_unitary_synthesis(const PassSetup& setup) {
    return std::make_unique<UnitarySynthesis>(setup.basis, 1.0, 2, setup.verbose);
}

/// The phase gates become rz only where the basis allows rz: with a basis that lacks it, they
/// stay as they are and still cancel through inverse cancellation.
int parameterize(DAGCircuit& dag, const BasisGates& basis) {
    if (basis && basis->count("rz") == 0) {
        return 0;
    }
    dag.parameterize_all_rz();
    return 0;
}

/// Back to phase gates only where the basis allows all five of them.
int deparameterize(DAGCircuit& dag, const BasisGates& basis) {
    if (basis) {
        for (const std::string& name : RzEquivalentGateNames) {
            if (basis->count(name) == 0) {
                return 0;
            }
        }
    }
    dag.deparameterize_all_rz(1e-8);
    return 0;
}

// Every pass and conversion step in the order a sweep runs them, with the levels that run it;
// the last flag marks the one pass that runs alone for the bases {cz, u} and {cz, u3}.
constexpr PassTableEntry kPassTable[] = {
    {"InverseCancellation", make_inverse_cancellation, nullptr, kLevels123, false},
    {"AdjacentPhaseOpt", make_adjacent_phase_opt, nullptr, kLevels123, false},
    {"EquivalencePass", make_equivalence, nullptr, kLevels123, false},
    {"HadamardGateReduction", make_hadamard_gate_reduction, nullptr, kLevels23, false},
    {"_parameterize", nullptr, parameterize, kLevels23, false},
    {"RzCommuteOptimization", make_rz_commute, nullptr, kLevels23, false},
    {"CxCommuteOptimization", make_cx_commute, nullptr, kLevels23, false},
    {"PhasePolynomialMerging", make_phase_polynomial_merging, nullptr, kLevels23, false},
    {"_deparameterize", nullptr, deparameterize, kLevels23, false},
    {"UnitarySynthesis", make_unitary_synthesis, nullptr, kLevel3, true},
};

}  // namespace

std::span<const PassTableEntry> optimizer_pass_table() { return kPassTable; }

}  // namespace vexa

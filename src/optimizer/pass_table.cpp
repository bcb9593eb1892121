#include "optimizer/pass_table.hpp"

#include <string>

#include "core/gates.hpp"
#include "optimizer/adjacent_phase_opt_pass.hpp"
#include "optimizer/equivalence_pass.hpp"
#include "optimizer/inverse_cancellation.hpp"
#include "optimizer/optimizer.hpp"
#include "optimizer/phase_polynomial_merging.hpp"
#include "optimizer/unitary_synthesis.hpp"

namespace vexa {

namespace {

constexpr unsigned kLevels123 = 0b1110;
constexpr unsigned kLevels23 = 0b1100;
constexpr unsigned kLevel3 = 0b1000;

/// The gates the driver cancels: the self-inverse ones and the two phase pairs.
std::vector<InverseCancellation::InverseGateRule> inverse_rules() {
    using Rule = InverseCancellation::InverseGateRule;
    return {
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
}

std::unique_ptr<OptimizationPass> make_inverse_cancellation(const PassSetup& setup) {
    return std::make_unique<InverseCancellation>(inverse_rules(), setup.verbose);
}

std::unique_ptr<OptimizationPass> make_adjacent_phase_opt(const PassSetup& setup) {
    return std::make_unique<AdjacentPhaseOptPass>(setup.verbose);
}

std::unique_ptr<OptimizationPass> make_equivalence(const PassSetup& setup) {
    return std::make_unique<EquivalencePass>(setup.verbose);
}

std::unique_ptr<OptimizationPass> make_phase_polynomial_merging(const PassSetup& setup) {
    return std::make_unique<PhasePolynomialMerging>(setup.verbose);
}

/// Blocks of at most two qubits.
std::unique_ptr<OptimizationPass> make_unitary_synthesis(const PassSetup& setup) {
    return std::make_unique<UnitarySynthesis>(setup.basis, 1.0, 2, setup.verbose);
}

int parameterize(DAGCircuit& dag, const BasisGates& /*basis*/) {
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

// Levels 2 and 3 add HadamardGateReduction after EquivalencePass, RzCommuteOptimization,
// CxCommuteOptimization and PhasePolynomialMerging between the two conversions, and level 3
// UnitarySynthesis at the end; each comes as a row here with its pass.
constexpr PassTableEntry kPassTable[] = {
    {"InverseCancellation", make_inverse_cancellation, nullptr, kLevels123, false},
    {"AdjacentPhaseOpt", make_adjacent_phase_opt, nullptr, kLevels123, false},
    {"EquivalencePass", make_equivalence, nullptr, kLevels123, false},
    {"_parameterize", nullptr, parameterize, kLevels23, false},
    {"PhasePolynomialMerging", make_phase_polynomial_merging, nullptr, kLevels23, false},
    {"_deparameterize", nullptr, deparameterize, kLevels23, false},
    {"UnitarySynthesis", make_unitary_synthesis, nullptr, kLevel3, true},
};

}  // namespace

std::span<const PassTableEntry> optimizer_pass_table() { return kPassTable; }

}  // namespace vexa

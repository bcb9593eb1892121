// The optimizer's own steps of one level, run one sweep at a time, for tests that check the
// DAG after every step a real run takes.
#pragma once

#include <memory>
#include <vector>

#include "optimizer/dag_circuit.hpp"
#include "optimizer/optimization_pass.hpp"
#include "optimizer/pass_table.hpp"

namespace test_support {

/// Runs the pass table's steps of `setup.level` on `dag` once, in table order, without the
/// optimizer's skips of quiet steps. Each step's pass is made on the first sweep into
/// `passes` and kept there for the later sweeps, as a run keeps its passes (so `setup`'s basis
/// must outlive them). After each step `after(label)` is called; the first false it returns
/// ends the sweep, and the sweep then returns false.
template <class After>
bool run_pass_table_sweep(vexa::DAGCircuit& dag,
                          const vexa::PassSetup& setup,
                          std::vector<std::unique_ptr<vexa::OptimizationPass>>& passes,
                          After&& after) {
    std::size_t step = 0;
    for (const vexa::PassTableEntry& entry : vexa::optimizer_pass_table()) {
        if ((entry.levels >> setup.level & 1u) == 0) {
            continue;
        }
        if (passes.size() <= step) {
            passes.push_back(entry.make_pass != nullptr ? entry.make_pass(setup) : nullptr);
        }
        if (passes[step] != nullptr) {
            passes[step]->run(dag, setup.basis);
        } else {
            entry.convert(dag, setup.basis);
        }
        ++step;
        if (!after(entry.label)) {
            return false;
        }
    }
    return true;
}

}  // namespace test_support

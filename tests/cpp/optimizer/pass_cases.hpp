// Text-in/text-out runs of one optimization pass, shared by the pass tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "optimizer/dag_circuit.hpp"
#include "optimizer/optimization_pass.hpp"
#include "support/optimizer_circuits.hpp"

namespace vexa::testing_passes {

struct PassRun {
    std::string text;  // the DAG's default order after the run
    int removed;
};

/// Runs `pass` once over the DAG of the OpenQASM statements `input`.
inline PassRun run_on_text(OptimizationPass& pass,
                           const std::string& input,
                           const BasisGates& basis = std::nullopt) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::qasm_ops(input));
    int removed = pass.run(dag, basis);
    return {test_support::nodes_text(dag.topological_op_nodes()), removed};
}

/// The default order of the DAG of `input`, unchanged: what a run that finds nothing leaves.
inline std::string unchanged(const std::string& input) {
    DAGCircuit dag = DAGCircuit::ir_to_dag(test_support::qasm_ops(input));
    return test_support::nodes_text(dag.topological_op_nodes());
}

/// One named text-in/text-out case of a pass run without a basis.
struct TextCase {
    const char* label;
    const char* input;
    const char* expected;  // nullptr: unchanged
    int removed;
};

/// Runs `pass` once over `input` and checks the default order it leaves (`expected`, or the
/// input's own order when nullptr) and the count it reports removed.
inline void expect_text_case(OptimizationPass& pass,
                             const char* input,
                             const char* expected,
                             int removed,
                             const BasisGates& basis = std::nullopt) {
    const PassRun run = run_on_text(pass, input, basis);
    EXPECT_EQ(run.text, expected ? std::string(expected) : unchanged(input));
    EXPECT_EQ(run.removed, removed);
}

/// Captures what std::clog receives while it lives.
class ClogCapture {
  public:
    ClogCapture() : old_(std::clog.rdbuf(buffer_.rdbuf())) {}
    ~ClogCapture() { std::clog.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

  private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

}  // namespace vexa::testing_passes

// Entry point of the extension module high_performance. The module uses multi-phase
// initialisation: PyInit_high_performance hands out one cached definition, and its execution
// step fills each new module object.
#include <nanobind/nanobind.h>

#include <array>

#include "bindings/execution_step.hpp"
#include "bindings/registration.hpp"

namespace {

using vexa::bindings::Registration;

// The enumeration comes first (Measure's default is one of its members), the operation
// classes second, so every later area converts operations through them.
constexpr std::array<Registration, 10> kRegistrations{
    vexa::bindings::bind_operation_type,
    vexa::bindings::bind_operations,
    vexa::bindings::bind_routing,
    vexa::bindings::bind_file_loaders,
    vexa::bindings::bind_mcts_routing,
    vexa::bindings::bind_qasm_to_ir,
    vexa::bindings::bind_decomposer,
    vexa::bindings::bind_optimize,
    vexa::bindings::bind_transpile,
    vexa::bindings::bind_verifiers,
};

}  // namespace

NB_MODULE(high_performance, m) { vexa::bindings::run_execution_step(m, kRegistrations); }

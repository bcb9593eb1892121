// Python bindings of the Monte-Carlo tree-search router. The subsystem is not built yet, so its
// registration adds nothing; it keeps its place in the execution step's order.
#include "bindings/registration.hpp"

namespace vexa::bindings {

void bind_mcts_routing(nanobind::module_& /*m*/) {}

}  // namespace vexa::bindings

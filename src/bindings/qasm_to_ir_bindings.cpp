// Python bindings of the OpenQASM import. The subsystem is not built yet, so its registration adds
// nothing; it keeps its place in the execution step's order.
#include "bindings/registration.hpp"

namespace vexa::bindings {

void bind_qasm_to_ir(nanobind::module_& /*m*/) {}

}  // namespace vexa::bindings

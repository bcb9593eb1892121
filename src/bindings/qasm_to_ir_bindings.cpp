// Python binding of the OpenQASM import: qasm_to_ir parses and imports without the interpreter
// lock, so other Python threads run while a large program is read.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/shared_ptr.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include <string_view>
#include <utility>

#include "bindings/interpreter_lock.hpp"
#include "bindings/operation_list.hpp"
#include "bindings/registration.hpp"
#include "import/operation_arena.hpp"
#include "import/qasm_to_ir.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace vexa::bindings {

namespace {

constexpr const char* kQasmToIrDoc = R"(
            将QASM字符串转换为操作列表

            Args:
                qasm_str: QASM格式的量子电路字符串

            Returns:
                返回解析得到的量子操作列表

            Example:
                >>> import high_performance
                >>> qasm = "OPENQASM 2.0; qreg q[2]; h q[0]; cx q[0], q[1];"
                >>> ops, num_qubits = high_performance.qasm_to_ir(qasm)
                >>> print(f"解析到 {len(ops)} 个操作")
        )";

}  // namespace

void bind_qasm_to_ir(nb::module_& m) {
    // The argument is parsed in place, without a copy: the str object outlives the call and
    // cannot change. The operations become Python objects after the lock is taken back.
    m.def(
        "qasm_to_ir",
        [](std::string_view qasm_str) {
            // The operations come from an arena: each of its blocks is returned as the
            // conversion below moves the block's operations into their Python objects.
            auto result = without_interpreter_lock([qasm_str] {
                OperationArena arena;
                const OperationArenaScope scope(arena);
                return vexa::qasm_to_ir(qasm_str);
            });
            nb::list operations = operations_to_python(std::move(result.first));
            return nb::make_tuple(operations, result.second);
        },
        nb::sig("def qasm_to_ir(qasm_str: str) -> tuple[list[BaseOperation], int]"),
        "qasm_str"_a,
        kQasmToIrDoc);
}

}  // namespace vexa::bindings

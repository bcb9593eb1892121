// The one way an operation list returned by a binding becomes a Python list: the moving
// conversion of operation_list.hpp, with a failure raised in Python instead of ending the
// process (the binding library converts return values in frames that cannot throw).
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/shared_ptr.h>

#include <utility>
#include <vector>

#include "bindings/operation_list.hpp"
#include "core/base_operation.hpp"

namespace vexa::bindings {

/// An operation list on its way to Python. `Op` only names the items' class in the signature,
/// which reads as the plain list of `Op` it stands for.
template <typename Op = BaseOperation>
struct ReturnedOperations {
    OperationList operations;
};

/// The gates as a returned list, each moved into its own shared operation. Throws
/// std::bad_alloc (MemoryError) when they do not fit.
ReturnedOperations<GateOperation> returned_gates(std::vector<GateOperation>&& gates);

/// operations_to_python that cannot throw: returns a new reference, or null with the Python
/// error set (MemoryError when memory runs out). Empties `operations`.
PyObject* operations_to_python_or_error(OperationList&& operations) noexcept;

}  // namespace vexa::bindings

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

template <typename Op>
struct type_caster<vexa::bindings::ReturnedOperations<Op>> {
    NB_TYPE_CASTER(vexa::bindings::ReturnedOperations<Op>,
                   const_name("list[") + make_caster<Op>::Name + const_name("]"))

    // Only ever returned.
    bool from_python(handle, uint8_t, cleanup_list*) noexcept { return false; }

    static handle from_cpp(Value&& value, rv_policy, cleanup_list*) noexcept {
        return vexa::bindings::operations_to_python_or_error(std::move(value.operations));
    }
    static handle from_cpp(const Value& value, rv_policy, cleanup_list*) noexcept {
        vexa::OperationList copy;
        try {
            copy = value.operations;
        } catch (...) {
            PyErr_NoMemory();
            return handle();
        }
        return vexa::bindings::operations_to_python_or_error(std::move(copy));
    }
};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)

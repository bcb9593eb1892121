/*
 * Wraps a vector of gates into a returned operation list, and converts such a list to a Python
 * list without letting any C++ exception out, turning each kind into a set Python error and a null
 * result.
 */
#include "bindings/returned_operations.hpp"

#include <exception>
#include <memory>
#include <new>

namespace nb = nanobind;

namespace vexa::bindings {

ReturnedOperations<GateOperation> returned_gates(std::vector<GateOperation>&& gates) {
    ReturnedOperations<GateOperation> out;
    out.operations.reserve(gates.size());
    for (GateOperation& gate : gates) {
        out.operations.push_back(std::make_shared<GateOperation>(std::move(gate)));
    }
    // The moved-from gates are dropped, so the caller's vector ends empty.
    gates.clear();
    return out;
}

PyObject* operations_to_python_or_error(OperationList&& operations) noexcept {
    try {
        return operations_to_python(std::move(operations)).release().ptr();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (nb::python_error& error) {
        error.restore();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Unknown error while converting operations.");
    }
    return nullptr;
}

}  // namespace vexa::bindings

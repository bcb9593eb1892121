// The checks of operation lists at the boundary: every binding that takes a list runs the first
// before any native work (a None item converts to a null pointer, which no native operation
// accepts); bindings that may return a large list run the second before converting it.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base_operation.hpp"
#include "optimizer/layer_chunks.hpp"

namespace vexa::bindings {

/// Returns `operations` unchanged when no item is null. Throws nanobind::type_error naming
/// `parameter` and the index of the first None item otherwise, before the caller touches any
/// native object.
const OperationList& require_operations(const OperationList& operations,
                                        std::string_view parameter);
const std::vector<BaseOperation*>& require_operations(const std::vector<BaseOperation*>& operations,
                                                      std::string_view parameter);

/// The native operation of `item` when its type is exactly one of the module's operation
/// classes and it is ready for use, found by the address of its type; null otherwise, for the
/// binding library's general conversion to decide. Call with the interpreter lock held.
BaseOperation* operation_of_bound_class(PyObject* item);

/// Throws std::bad_alloc (MemoryError in Python) unless the memory that turning `count`
/// operations into Python objects takes can be had now. The binding library cannot report an
/// allocation that fails during that conversion and ends the process instead, so a result that
/// would not fit is refused before the conversion starts.
void require_room_for_python_operations(std::size_t count);

/// The Python list of `operations`, each item the operation's own Python object. An operation
/// that only this list holds moves into a new Python object that stores it inline; one that is
/// held elsewhere too (or already has a Python object) stays shared, so identity is kept.
/// Runs require_room_for_python_operations first; empties `operations`.
nanobind::list operations_to_python(OperationList&& operations);

/// Moves the operations that a threaded optimization made into Python objects of their own as
/// each chunk ends, while the other chunks still run, as operations_to_python would move them
/// afterwards. Construct and destroy it with the interpreter lock held, on the thread that then
/// runs the work without the lock; what is left of the moved operations is freed on a thread
/// of its own.
class PythonObjectsMadeAhead final : public ChunkResultHandler {
  public:
    PythonObjectsMadeAhead();
    ~PythonObjectsMadeAhead() override;

    void chunk_done(OperationList& result) noexcept override;

    /// The object `operation` was moved into (borrowed), or null for one not moved here.
    PyObject* object_of(const std::shared_ptr<BaseOperation>& operation) const {
        if (operation.owner_before(owner_) || owner_.owner_before(operation)) return nullptr;
        return reinterpret_cast<PyObject*>(reinterpret_cast<char*>(operation.get()) - offset_);
    }

    /// Forgets its references to the objects, which a list now holds.
    void handed_over() { objects_.clear(); }

  private:
    // The owner that every pointer to a moved operation shares; it frees nothing.
    std::shared_ptr<void> owner_;
    // From an object to the operation stored in it, the same for every object made here.
    std::ptrdiff_t offset_ = 0;
    bool offset_known_ = false;
    std::vector<PyObject*> objects_;
    OperationList leftovers_;
};

/// As above, except that where `callers` (as long as `operations`) holds an object, that
/// object is the item and the operation there is not read, and that an operation `made_ahead`
/// moved is the object it was moved into (the list takes over that reference, once it is
/// complete). Each object in `callers` comes with a reference of its own, which the list takes
/// over; those it does not take, when it fails, are given back. With `free_elsewhere`, what is
/// left of the operations that moved into Python objects is freed on a thread of its own,
/// which the caller does not wait for.
nanobind::list operations_to_python(OperationList&& operations,
                                    std::vector<PyObject*>&& callers,
                                    bool free_elsewhere = false,
                                    PythonObjectsMadeAhead* made_ahead = nullptr);

}  // namespace vexa::bindings

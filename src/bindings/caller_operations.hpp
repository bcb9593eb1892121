// An operation-list argument held as the caller's own Python objects. The plain list argument
// gives every item a shared holder of its own (a control block that keeps the Python object
// alive), about 64 bytes an item for as long as the call runs; a binding that copies the
// operations before its work needs only the objects and their native operations.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/shared_ptr.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bindings/operation_list.hpp"
#include "core/base_operation.hpp"

namespace vexa::bindings {

/// The items of a sequence of operations: a tuple of the caller's objects, in order, and the
/// native operation of each (null for None). Converts from the same values as an OperationList
/// argument and reads the same in the signature.
struct CallerOperations {
    nanobind::object items;
    std::vector<BaseOperation*> operations;
    // True when the conversion made `items`, which nothing outside the call can reach.
    bool own_items = false;

    std::size_t size() const { return operations.size(); }
    /// The caller's object at `index` (borrowed).
    PyObject* item(std::size_t index) const {
        return PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(index));
    }
    /// A reference of its own to `object`, the caller's object at `index`. When only this
    /// call holds the tuple, the tuple's reference moves out (its item is left empty, which the
    /// tuple's release skips), so that the object's count is not raised now and lowered again
    /// when the tuple goes; an object asked for twice gets a new reference the second time.
    PyObject* take_item(std::size_t index, PyObject* object) {
        PyObject** const slot = &PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(index));
        if (own_items && Py_REFCNT(items.ptr()) == 1 && *slot == object) {
            *slot = nullptr;
            return object;
        }
        return Py_NewRef(object);
    }
    /// Asks for the tuple's entry of the caller's object at `index`, which a take_item soon
    /// reads and may clear.
    void prefetch_item(std::size_t index) const {
        __builtin_prefetch(&PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(index)), 1);
    }
    /// take_item for a pass that reads each item only when it needs it: a reference of its own
    /// to the caller's object at `index`, moved out of the tuple when only this call holds it;
    /// null when the item was moved out before, whose object the caller then has already.
    PyObject* take_item(std::size_t index) {
        PyObject** const slot = &PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(index));
        if (own_items && Py_REFCNT(items.ptr()) == 1) return std::exchange(*slot, nullptr);
        return Py_XNewRef(*slot);
    }
};

}  // namespace vexa::bindings

NAMESPACE_BEGIN(NB_NAMESPACE)
NAMESPACE_BEGIN(detail)

template <>
struct type_caster<vexa::bindings::CallerOperations> {
    using Entry = std::shared_ptr<vexa::BaseOperation>;
    static constexpr std::size_t kFetchAhead = 8;

    NB_TYPE_CASTER(vexa::bindings::CallerOperations,
                   io_name("collections.abc.Sequence", "list") + const_name("[") +
                       make_caster<Entry>::Name + const_name("]"))

    // Takes what the list argument takes, item by item as its shared-pointer items do.
    bool from_python(handle src, uint8_t flags, cleanup_list* cleanup) noexcept {
        std::size_t size = 0;
        PyObject* temp = nullptr;
        PyObject** items = NB_CALL(seq_get)(src.ptr(), &size, &temp);
        object made = steal(temp);
        if (items == nullptr) return false;
        value.operations.clear();
        try {
            value.operations.reserve(size);
        } catch (...) {
            return false;
        }
        // A tuple of our own (or the caller's, which cannot change) fixes the items the
        // pointers are read from; a list could be changed by other threads during the work.
        // Filled as the items are read, so that each object is visited once.
        const bool fill = !made.is_valid() && !PyTuple_CheckExact(src.ptr());
        object fixed = fill ? steal(PyTuple_New(static_cast<Py_ssize_t>(size)))
                            : (made.is_valid() ? std::move(made) : borrow(src));
        if (!fixed.is_valid()) {
            PyErr_Clear();
            return false;
        }
        PyObject** const own = fill ? &PyTuple_GET_ITEM(fixed.ptr(), 0) : nullptr;
        make_caster<vexa::BaseOperation> caster;
        const uint32_t item_flags =
            flags_for_local_caster<Entry>(flags) & ~static_cast<uint32_t>(cast_flags::convert);
        for (std::size_t i = 0; i < size; ++i) {
            // The objects lie scattered over the heap, and each is read (its type and state)
            // and, for the tuple, written: fetching a few ahead overlaps the misses.
            if (i + kFetchAhead < size) __builtin_prefetch(items[i + kFetchAhead], 1);
            if (own != nullptr) own[i] = Py_NewRef(items[i]);
            // An object of exactly one of the module's classes is found by its type's address;
            // the general conversion compares class names for every object of a derived class.
            if (vexa::BaseOperation* known = vexa::bindings::operation_of_bound_class(items[i])) {
                value.operations.push_back(known);
                continue;
            }
            if (!caster.from_python(items[i], static_cast<uint8_t>(item_flags), cleanup)) {
                return false;
            }
            value.operations.push_back(caster.operator vexa::BaseOperation*());
        }
        value.own_items = fill || made.is_valid();
        value.items = std::move(fixed);
        return true;
    }

    // Only ever taken.
    static handle from_cpp(const Value&, rv_policy, cleanup_list*) noexcept { return handle(); }
};

NAMESPACE_END(detail)
NAMESPACE_END(NB_NAMESPACE)

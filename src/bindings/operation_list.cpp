#include "bindings/operation_list.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/shared_ptr.h>

#include <cstdlib>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "bindings/address_table.hpp"
#include "bindings/interpreter_lock.hpp"
#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"
#include "core/stop_point.hpp"

namespace vexa::bindings {

namespace {

// Each operation becomes a Python instance (holding it inline, or through a shared-pointer
// holder and a keep-alive record when it stays shared) and enters the library's instance maps,
// which grow by doubling: at most about 270 bytes in all, measured. Twice that, plus room for
// the interpreter's own bookkeeping, leaves a margin.
constexpr std::size_t kBytesPerPythonOperation = 512;
constexpr std::size_t kConversionBaseBytes = std::size_t{16} << 20;
constexpr Py_ssize_t kPrefetchAhead = 8;

// A bound operation class: its Python type and how to move a native object of exactly this
// class into a Python object's storage.
struct BoundClass {
    const std::type_info* cpp;
    nanobind::handle python;
    void (*move_into)(void* storage, BaseOperation& operation);
    BaseOperation* (*held)(void* storage);
};

template <typename Op>
BoundClass bound_class() {
    return {&typeid(Op),
            nanobind::type<Op>(),
            [](void* storage, BaseOperation& operation) {
                new (storage) Op(std::move(static_cast<Op&>(operation)));
            },
            [](void* storage) -> BaseOperation* { return static_cast<Op*>(storage); }};
}

// Built on first use, after the module has registered every class (the lock is held).
const std::vector<BoundClass>& bound_classes() {
    // Never destroyed: a call on another thread may still read it while the process exits.
    static const std::vector<BoundClass>& classes = *new std::vector<BoundClass>([] {
        std::vector<BoundClass> all{bound_class<BaseOperation>(),
                                    bound_class<GateOperation>(),
                                    bound_class<Sync>(),
                                    bound_class<Measure>(),
                                    bound_class<Move>(),
                                    bound_class<Reset>()};
#define VEXA_GATE(Class, nm, qubits, herm) all.push_back(bound_class<Class>());
#include "core/gate_table.def"
        return all;
    }());
    return classes;
}

const BoundClass* find_bound_class(const std::type_info& cls) {
    // Type information is unique within the module, so addresses decide; comparing names
    // (a string comparison per class) only covers a copy from elsewhere.
    for (const BoundClass& bound : bound_classes()) {
        if (bound.cpp == &cls) return bound.python.is_valid() ? &bound : nullptr;
    }
    for (const BoundClass& bound : bound_classes()) {
        if (*bound.cpp == cls) return bound.python.is_valid() ? &bound : nullptr;
    }
    // A class without its own Python type: moving it would cut it down to a bound base.
    return nullptr;
}

/// The bound classes by the address of their Python type.
class ClassesByPythonType {
  public:
    ClassesByPythonType() {
        for (const BoundClass& bound : bound_classes()) {
            if (bound.python.is_valid()) table_.add(bound.python.ptr(), &bound);
        }
    }

    const BoundClass* find(PyObject* type) const { return table_.find(type); }

  private:
    // Over twice the classes, so that the probes stay short.
    AddressTable<const BoundClass*> table_;
};

// True when no Python object and no other native holder shares the operation, so that it can
// move out. An operation that came from Python is held through the binding library's deleter,
// which keeps its Python object alive.
bool held_by_native_code_alone(const std::shared_ptr<BaseOperation>& operation) {
    return operation && operation.use_count() == 1 &&
           std::get_deleter<nanobind::detail::py_deleter>(operation) == nullptr;
}

}  // namespace

namespace {

template <class List>
const List& require_no_null(const List& operations, std::string_view parameter) {
    for (size_t i = 0; i < operations.size(); ++i) {
        if (!operations[i]) {
            std::string message(parameter);
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on a
            // concatenation that starts from a one-character literal.
            message += '[';
            message += std::to_string(i);
            message += "] must be an operation, not None";
            throw nanobind::type_error(message.c_str());
        }
    }
    return operations;
}

}  // namespace

BaseOperation* operation_of_bound_class(PyObject* item) {
    namespace nb = nanobind;
    // Never destroyed, as the classes it points into.
    static const ClassesByPythonType& classes = *new ClassesByPythonType();
    const BoundClass* bound = classes.find(reinterpret_cast<PyObject*>(Py_TYPE(item)));
    if (bound == nullptr || !nb::inst_ready(nb::handle(item))) return nullptr;
    return bound->held(nb::inst_ptr<void>(nb::handle(item)));
}

const OperationList& require_operations(const OperationList& operations,
                                        std::string_view parameter) {
    return require_no_null(operations, parameter);
}

const std::vector<BaseOperation*>& require_operations(const std::vector<BaseOperation*>& operations,
                                                      std::string_view parameter) {
    return require_no_null(operations, parameter);
}

void require_room_for_python_operations(std::size_t count) {
    if (count > (SIZE_MAX - kConversionBaseBytes) / kBytesPerPythonOperation) {
        throw std::bad_alloc();
    }
    const std::size_t bytes = kConversionBaseBytes + count * kBytesPerPythonOperation;
    void* room = std::malloc(bytes);
    if (room == nullptr) throw std::bad_alloc();
    // A store the compiler must keep, so that the allocation is not optimised away.
    static_cast<volatile char*>(room)[bytes - 1] = 0;
    std::free(room);
}

nanobind::list operations_to_python(OperationList&& operations) {
    return operations_to_python(std::move(operations), {});
}

PythonObjectsMadeAhead::PythonObjectsMadeAhead() : owner_(std::make_shared<char>()) {}

PythonObjectsMadeAhead::~PythonObjectsMadeAhead() {
    for (PyObject* object : objects_) Py_DECREF(object);
    free_on_another_thread(leftovers_);
}

void PythonObjectsMadeAhead::chunk_done(OperationList& result) noexcept {
    namespace nb = nanobind;
    with_interpreter_lock_for_a_moment([&]() noexcept {
        try {
            objects_.reserve(objects_.size() + result.size());
            leftovers_.reserve(leftovers_.size() + result.size());
            const BoundClass* last = nullptr;
            for (std::size_t i = 0; i < result.size(); ++i) {
                if (i + kPrefetchAhead < result.size()) {
                    const auto* ahead =
                        reinterpret_cast<const char*>(result[i + kPrefetchAhead].get());
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 64);
                }
                std::shared_ptr<BaseOperation>& operation = result[i];
                // The condition and the steps of operations_to_python's move.
                if (!held_by_native_code_alone(operation)) continue;
                const std::type_info& cls = typeid(*operation);
                if (last == nullptr || last->cpp != &cls) last = find_bound_class(cls);
                if (last == nullptr) continue;
                nb::object item = nb::inst_alloc(last->python);
                void* storage = nb::inst_ptr<void>(item);
                BaseOperation* const stored = last->held(storage);
                const std::ptrdiff_t offset =
                    reinterpret_cast<char*>(stored) - reinterpret_cast<char*>(item.ptr());
                if (!offset_known_) {
                    offset_ = offset;
                    offset_known_ = true;
                }
                // Left for operations_to_python, and the object, never ready, goes.
                if (offset != offset_) continue;
                last->move_into(storage, *operation);
                nb::inst_mark_ready(item);
                objects_.push_back(item.release().ptr());
                leftovers_.push_back(std::move(operation));
                operation = std::shared_ptr<BaseOperation>(owner_, stored);
            }
        } catch (...) {
            // What is not moved yet is moved by operations_to_python, which reports failures.
        }
    });
}

nanobind::list operations_to_python(OperationList&& operations,
                                    std::vector<PyObject*>&& callers,
                                    bool free_elsewhere,
                                    PythonObjectsMadeAhead* made_ahead) {
    namespace nb = nanobind;
    const auto count = static_cast<Py_ssize_t>(operations.size());
    // Gives back the references of the caller's objects from `first` on, which no list took.
    const auto give_back = [&callers](std::size_t first) {
        for (std::size_t k = first; k < callers.size(); ++k) Py_XDECREF(callers[k]);
    };
    nb::list out = [&] {
        try {
            require_room_for_python_operations(operations.size());
            nb::list made = nb::steal<nb::list>(PyList_New(count));
            if (!made.is_valid()) throw nb::python_error();
            return made;
        } catch (...) {
            give_back(0);
            throw;
        }
    }();

    const BoundClass* last = nullptr;
    Py_ssize_t i = 0;
    try {
        for (; i < count; ++i) {
            // The objects lie scattered over the heap: fetching a few ahead overlaps the
            // misses.
            if (i + kPrefetchAhead < count) {
                const auto k = static_cast<size_t>(i + kPrefetchAhead);
                if (!callers.empty() && callers[k] != nullptr) {
                    __builtin_prefetch(callers[k]);
                } else if (const auto* ahead = reinterpret_cast<const char*>(operations[k].get())) {
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 64);
                    if (made_ahead != nullptr) {
                        if (PyObject* made = made_ahead->object_of(operations[k])) {
                            __builtin_prefetch(made);
                        }
                    }
                }
            }
            if (!callers.empty() && callers[static_cast<size_t>(i)] != nullptr) {
                // The list takes over the reference that came with the object.
                PyList_SET_ITEM(out.ptr(), i, callers[static_cast<size_t>(i)]);
                continue;
            }
            if (made_ahead != nullptr) {
                // The list takes over the reference made_ahead holds.
                if (PyObject* made = made_ahead->object_of(operations[static_cast<size_t>(i)])) {
                    PyList_SET_ITEM(out.ptr(), i, made);
                    continue;
                }
            }
            std::shared_ptr<BaseOperation> operation =
                std::move(operations[static_cast<size_t>(i)]);
            nb::object item;
            // An operation that came from Python carries the object it came from, which is the one
            // the library's lookup by address would find; taking it spares that lookup. A pointer
            // that shares the object's ownership but not its address takes the lookup.
            const auto* from_python = std::get_deleter<nb::detail::py_deleter>(operation);
            if (from_python != nullptr && nb::inst_ptr<void>(nb::handle(from_python->o)) ==
                                              dynamic_cast<void*>(operation.get())) {
                item = nb::borrow(nb::handle(from_python->o));
            } else if (held_by_native_code_alone(operation)) {
                const std::type_info& cls = typeid(*operation);
                if (last == nullptr || last->cpp != &cls) last = find_bound_class(cls);
                if (last != nullptr) {
                    // Inline storage spares the shared holder and its keep-alive record, which
                    // cost more than the operation itself to make and to free.
                    item = nb::inst_alloc(last->python);
                    if (!item.is_valid()) throw nb::python_error();
                    last->move_into(nb::inst_ptr<void>(item), *operation);
                    nb::inst_mark_ready(item);
                    // Nothing of Python holds what is left of it, so any thread may free it.
                    if (free_elsewhere) operations[static_cast<size_t>(i)] = std::move(operation);
                }
            }
            if (!item.is_valid()) item = nb::cast(std::move(operation));
            PyList_SET_ITEM(out.ptr(), i, item.release().ptr());
        }
    } catch (...) {
        give_back(static_cast<std::size_t>(i));
        // The list goes with the objects it took over: made_ahead keeps its own references.
        if (made_ahead != nullptr) {
            for (Py_ssize_t k = 0; k < i; ++k) {
                const bool caller = !callers.empty() && callers[static_cast<size_t>(k)] != nullptr;
                if (!caller &&
                    made_ahead->object_of(operations[static_cast<size_t>(k)]) != nullptr) {
                    Py_INCREF(PyList_GET_ITEM(out.ptr(), k));
                }
            }
        }
        throw;
    }
    if (made_ahead != nullptr) made_ahead->handed_over();
    if (free_elsewhere) free_on_another_thread(operations);
    operations.clear();
    return out;
}

}  // namespace vexa::bindings

#include "bindings/operation_list.hpp"

#include <nanobind/nanobind.h>

#include <cstdlib>
#include <new>
#include <string>

namespace vexa::bindings {

namespace {

// Each operation becomes a Python instance with a shared-pointer holder and a keep-alive record,
// and enters the library's instance maps, which grow by doubling: about 270 bytes in all,
// measured. Twice that, plus room for the interpreter's own bookkeeping, leaves a margin.
constexpr std::size_t kBytesPerPythonOperation = 512;
constexpr std::size_t kConversionBaseBytes = std::size_t{16} << 20;

}  // namespace

const OperationList& require_operations(const OperationList& operations,
                                        std::string_view parameter) {
    for (size_t i = 0; i < operations.size(); ++i) {
        if (!operations[i]) {
            std::string message(parameter);
            message += "[" + std::to_string(i) + "] must be an operation, not None";
            throw nanobind::type_error(message.c_str());
        }
    }
    return operations;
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

}  // namespace vexa::bindings

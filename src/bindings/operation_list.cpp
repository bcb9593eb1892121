#include "bindings/operation_list.hpp"

#include <nanobind/nanobind.h>

#include <string>

namespace vexa::bindings {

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

}  // namespace vexa::bindings

// The check every binding that takes an operation list runs before any native work: a None
// item converts to a null pointer, which no native operation accepts.
#pragma once

#include <string_view>

#include "core/base_operation.hpp"

namespace vexa::bindings {

/// Returns `operations` unchanged when no item is null. Throws nanobind::type_error naming
/// `parameter` and the index of the first None item otherwise, before the caller touches any
/// native object.
const OperationList& require_operations(const OperationList& operations,
                                        std::string_view parameter);

}  // namespace vexa::bindings

// Copies of operations that keep their class, for callers that must work on their own copies
// of someone else's operations (clone() keeps only the BaseOperation part).
#pragma once

#include <memory>

#include "core/base_operation.hpp"

namespace vexa {

/// A new operation of the same class as `op` with all of its fields. An operation of a class
/// from elsewhere is copied as its BaseOperation part.
std::shared_ptr<BaseOperation> copy_of_same_class(const BaseOperation& op);

}  // namespace vexa

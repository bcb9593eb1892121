// Walks over every operation of a large list read a few fields of objects scattered over the
// heap: asking for the objects some steps ahead overlaps the cache misses of the walk.
#pragma once

#include <cstddef>

#include "core/base_operation.hpp"

namespace vexa {

/// How many operations ahead of a walk the targets are fetched; the objects twice as far.
inline constexpr std::size_t kPrefetchAhead = 8;

/// A graph of this many slots or more, with its nodes and operations, outgrows the shared
/// cache, and its walks wait on memory for what they read in other places: such walks ask
/// for it further ahead than those over a smaller graph, whose reads mostly hit the cache
/// and for which asking costs more than it spares.
inline constexpr std::size_t kOutOfCacheSlots = std::size_t{1} << 18;

// Both helpers are forced inline: g++ judges a function that only prefetches free of effects
// and drops its calls before it would inline them.

/// For a walk at operation `i` of `ops`: fetches the object (name and target list) of
/// operation i + 2 * kPrefetchAhead and the targets of operation i + kPrefetchAhead, whose
/// object the walk fetched earlier. Reads nothing beyond the list; changes nothing.
[[gnu::always_inline]] inline void prefetch_operation_ahead(const OperationList& ops,
                                                            std::size_t i) {
    if (i + 2 * kPrefetchAhead < ops.size()) {
        __builtin_prefetch(ops[i + 2 * kPrefetchAhead].get());
    }
    if (i + kPrefetchAhead < ops.size()) {
        __builtin_prefetch(ops[i + kPrefetchAhead]->targets.data());
    }
}

/// For a walk at operation `i` of `ops` that reads only the objects: fetches the object of
/// operation i + 2 * kPrefetchAhead.
[[gnu::always_inline]] inline void prefetch_object_ahead(const OperationList& ops, std::size_t i) {
    if (i + 2 * kPrefetchAhead < ops.size()) {
        __builtin_prefetch(ops[i + 2 * kPrefetchAhead].get());
    }
}

}  // namespace vexa

// Large tables that walks read at scattered places ask the system for 2 MB pages: at a million
// gates their pages far outnumber what the address caches of the processor hold, and each read
// of a page missing there waits on a walk of the page tables before it waits on memory.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace vexa {

/// The size of the pages asked for.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

/// Tables below this size are left as they are: the pages they span are few.
inline constexpr std::size_t kHugePageAdviceFrom = std::size_t{8} << 20;

/// Asks for 2 MB pages over the whole 2 MB pages inside [data, data + bytes) when the range is
/// at least kHugePageAdviceFrom long. Changes no byte of it; the system may decline.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = kHugePageBytes;
    if (data == nullptr || bytes < kHugePageAdviceFrom) {
        return;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (last > first) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace vexa

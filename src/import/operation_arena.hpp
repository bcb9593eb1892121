// Memory for the operations of one import or one rule application. A large one makes a million
// small objects that die together when their Python objects take them over; from fixed blocks
// they cost a pointer bump to make, and each block returns as soon as its last object dies (to
// the system, or to the few kept for the next arena), instead of staying in the heap beside the
// Python objects that replaced them.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace vexa {

/// Hands out memory in blocks for one thread. The arena may end before the objects it made:
/// each block lives until its last object is released, from any thread.
class OperationArena {
  public:
    /// Bytes per block, and the alignment of each block.
    static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
    /// The largest single allocation an arena serves; larger ones throw std::bad_alloc.
    static constexpr std::size_t kMaxAllocation = 1024;
    /// Emptied blocks the process keeps for later arenas instead of returning them to the
    /// system (32 MB at most); any beyond go back at once.
    static constexpr std::size_t kCachedBlocks = 16;

    OperationArena() = default;
    /// Gives up the current block: it ends with its last object.
    ~OperationArena();
    OperationArena(const OperationArena&) = delete;
    OperationArena& operator=(const OperationArena&) = delete;

    /// Memory for `bytes` bytes (at most kMaxAllocation), aligned for any object. Throws
    /// std::bad_alloc when the system has no block to give.
    void* allocate(std::size_t bytes);
    /// Releases memory that an arena gave; safe from any thread, also after the arena ended.
    static void release(void* memory) noexcept;
    /// Blocks in use (holding objects, or being filled), across all arenas; for tests.
    static std::size_t liveBlocks() noexcept;
    /// Emptied blocks kept for later arenas; for tests.
    static std::size_t cachedBlocks() noexcept;

    /// The arena that make_operation uses on this thread, or null.
    static OperationArena* current() noexcept;

    /// The head of each block; defined with the arena's code.
    struct Block;

  private:
    Block* block_ = nullptr;
    std::size_t used_ = 0;
};

/// Makes `arena` the current arena of this thread for its lifetime; scopes nest.
class OperationArenaScope {
  public:
    explicit OperationArenaScope(OperationArena& arena) noexcept;
    ~OperationArenaScope();
    OperationArenaScope(const OperationArenaScope&) = delete;
    OperationArenaScope& operator=(const OperationArenaScope&) = delete;

  private:
    OperationArena* previous_;
};

/// The allocator of objects that share ownership through std::allocate_shared.
template <typename T>
struct ArenaAllocator {
    using value_type = T;

    OperationArena* arena;

    explicit ArenaAllocator(OperationArena* owner) noexcept : arena(owner) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena(other.arena) {}

    T* allocate(std::size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T))); }
    void deallocate(T* memory, std::size_t) noexcept { OperationArena::release(memory); }

    template <typename U>
    bool operator==(const ArenaAllocator<U>&) const noexcept {
        return true;
    }
};

/// A new shared `T` from the current arena of this thread, or from the heap without one.
template <typename T, typename... Args>
std::shared_ptr<T> make_operation(Args&&... args) {
    if (OperationArena* arena = OperationArena::current()) {
        return std::allocate_shared<T>(ArenaAllocator<T>(arena), std::forward<Args>(args)...);
    }
    return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace vexa

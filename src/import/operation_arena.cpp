#include "import/operation_arena.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>

namespace vexa {

// The head of each block. Its count holds one reference per live object, plus one for the arena
// while the block is the one it fills.
struct OperationArena::Block {
    std::atomic<std::size_t> references{1};
};

namespace {

constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr std::size_t kFirstOffset =
    (sizeof(OperationArena::Block) + kAlignment - 1) / kAlignment * kAlignment;

std::atomic<std::size_t> g_live_blocks{0};
thread_local OperationArena* t_current = nullptr;

// A block aligned to its own size, so that any address inside it leads back to its head.
void* map_block() {
    constexpr std::size_t size = OperationArena::kBlockBytes;
    void* mapped =
        ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + size - 1) & ~(std::uintptr_t{size} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + 2 * size;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    // One large page where the system offers them: one fault instead of hundreds.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    g_live_blocks.fetch_add(1, std::memory_order_relaxed);
    return reinterpret_cast<void*>(aligned);
}

void drop_reference(OperationArena::Block* block) noexcept {
    if (block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        ::munmap(block, OperationArena::kBlockBytes);
        g_live_blocks.fetch_sub(1, std::memory_order_relaxed);
    }
}

}  // namespace

OperationArena::~OperationArena() {
    if (block_ != nullptr) drop_reference(block_);
}

void* OperationArena::allocate(std::size_t bytes) {
    if (bytes > kMaxAllocation) throw std::bad_alloc();
    const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    if (block_ == nullptr || used_ + rounded > kBlockBytes) {
        Block* fresh = new (map_block()) Block();
        if (block_ != nullptr) drop_reference(block_);
        block_ = fresh;
        used_ = kFirstOffset;
    }
    // Only this thread adds references while the block is current; releases may race.
    block_->references.fetch_add(1, std::memory_order_relaxed);
    void* memory = reinterpret_cast<char*>(block_) + used_;
    used_ += rounded;
    return memory;
}

void OperationArena::release(void* memory) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    drop_reference(reinterpret_cast<Block*>(address & ~(std::uintptr_t{kBlockBytes} - 1)));
}

std::size_t OperationArena::liveBlocks() noexcept {
    return g_live_blocks.load(std::memory_order_relaxed);
}

OperationArena* OperationArena::current() noexcept { return t_current; }

OperationArenaScope::OperationArenaScope(OperationArena& arena) noexcept : previous_(t_current) {
    t_current = &arena;
}

OperationArenaScope::~OperationArenaScope() { t_current = previous_; }

}  // namespace vexa

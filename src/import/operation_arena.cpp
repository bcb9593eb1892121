#include "import/operation_arena.hpp"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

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

// Emptied blocks kept for the next arena: a fresh block costs the system zeroing its pages,
// which took longer than making the objects that fill it.
struct BlockCache {
    std::mutex mutex;
    std::vector<void*> blocks;
};

BlockCache& block_cache() {
    // Never destroyed: objects of a call still running at exit may release their blocks.
    static BlockCache& cache = *new BlockCache();
    return cache;
}

void* cached_block() noexcept {
    BlockCache& cache = block_cache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.blocks.empty()) return nullptr;
    void* block = cache.blocks.back();
    cache.blocks.pop_back();
    return block;
}

bool keep_block(void* block) noexcept {
    BlockCache& cache = block_cache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.blocks.size() >= OperationArena::kCachedBlocks) return false;
    if (cache.blocks.capacity() == 0) {
        try {
            cache.blocks.reserve(OperationArena::kCachedBlocks);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    cache.blocks.push_back(block);
    return true;
}

// A block aligned to its own size, so that any address inside it leads back to its head.
void* map_block() {
    constexpr std::size_t size = OperationArena::kBlockBytes;
    if (void* block = cached_block()) {
        g_live_blocks.fetch_add(1, std::memory_order_relaxed);
        return block;
    }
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
        g_live_blocks.fetch_sub(1, std::memory_order_relaxed);
        if (!keep_block(block)) ::munmap(block, OperationArena::kBlockBytes);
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

std::size_t OperationArena::cachedBlocks() noexcept {
    BlockCache& cache = block_cache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.blocks.size();
}

OperationArena* OperationArena::current() noexcept { return t_current; }

OperationArenaScope::OperationArenaScope(OperationArena& arena) noexcept : previous_(t_current) {
    t_current = &arena;
}

OperationArenaScope::~OperationArenaScope() { t_current = previous_; }

}  // namespace vexa

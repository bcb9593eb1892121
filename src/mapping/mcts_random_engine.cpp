// Refilling the MCTS generator's buffer. The twist and the tempering work word by word with no
// dependence inside a vector's width, so the same loops compiled for wider registers make the
// same words in fewer instructions; the widest the processor runs is picked once.
#include "mapping/mcts_random_engine.hpp"

namespace vexa {

namespace {

constexpr std::size_t kShift = 397;
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7fffffffu;
constexpr std::uint32_t kMatrix = 0x9908b0dfu;

[[gnu::always_inline]] inline std::uint32_t twist(std::uint32_t high,
                                                  std::uint32_t low,
                                                  std::uint32_t far) {
    const std::uint32_t y = (high & kUpper) | (low & kLower);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix);
}

// Each loop reads words no earlier iteration of its own vector width has written, so the
// compiler may run them several words at a time.
[[gnu::always_inline]] inline void fill_words(std::uint32_t* x, std::uint32_t* out) {
    constexpr std::size_t n = MCTSRandomEngine::kStateSize;
    constexpr std::size_t m = kShift;
    for (std::size_t i = 0; i < n - m; ++i) x[i] = twist(x[i], x[i + 1], x[i + m]);
    for (std::size_t i = n - m; i < n - 1; ++i) x[i] = twist(x[i], x[i + 1], x[i + m - n]);
    x[n - 1] = twist(x[n - 1], x[0], x[m - 1]);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t y = x[i];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        out[i] = y;
    }
}

void fill_plain(std::uint32_t* x, std::uint32_t* out) { fill_words(x, out); }

#if defined(__x86_64__) && defined(__GNUC__)
#define HP_MCTS_WIDE_BLOCKS 1
[[gnu::target("avx2")]] void fill_avx2(std::uint32_t* x, std::uint32_t* out) { fill_words(x, out); }
[[gnu::target("avx512f")]] void fill_avx512(std::uint32_t* x, std::uint32_t* out) {
    fill_words(x, out);
}
#endif

using FillFunction = void (*)(std::uint32_t*, std::uint32_t*);

FillFunction fill_of(MCTSRandomEngine::BlockWidth width) {
#ifdef HP_MCTS_WIDE_BLOCKS
    switch (width) {
        case MCTSRandomEngine::BlockWidth::kAvx512:
            return fill_avx512;
        case MCTSRandomEngine::BlockWidth::kAvx2:
            return fill_avx2;
        case MCTSRandomEngine::BlockWidth::kPlain:
            break;
    }
#else
    (void)width;
#endif
    return fill_plain;
}

}  // namespace

bool MCTSRandomEngine::supports(BlockWidth width) {
#ifdef HP_MCTS_WIDE_BLOCKS
    switch (width) {
        case BlockWidth::kAvx512:
            return __builtin_cpu_supports("avx512f");
        case BlockWidth::kAvx2:
            return __builtin_cpu_supports("avx2");
        case BlockWidth::kPlain:
            return true;
    }
    return false;
#else
    return width == BlockWidth::kPlain;
#endif
}

void MCTSRandomEngine::fill_block(std::uint32_t* state, std::uint32_t* output, BlockWidth width) {
    fill_of(width)(state, output);
}

void MCTSRandomEngine::fill_block(std::uint32_t* state, std::uint32_t* output) {
    static const FillFunction widest = [] {
        for (const BlockWidth width : {BlockWidth::kAvx512, BlockWidth::kAvx2}) {
            if (supports(width)) return fill_of(width);
        }
        return fill_of(BlockWidth::kPlain);
    }();
    widest(state, output);
}

}  // namespace vexa

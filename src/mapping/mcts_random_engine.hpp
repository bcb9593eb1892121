// The MCTS router's random generator: the 32-bit Mersenne twister of std::mt19937 (same
// parameters, seeding and output sequence), refilled 624 tempered outputs at a time so that
// the rollouts, which draw two numbers per SWAP, read most numbers straight from a buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexa {

class MCTSRandomEngine {
  public:
    using result_type = std::uint_fast32_t;

    static constexpr std::size_t kStateSize = 624;
    static constexpr result_type default_seed = 5489u;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xffffffffu; }

    MCTSRandomEngine() { seed(default_seed); }
    explicit MCTSRandomEngine(result_type value) { seed(value); }

    void seed(result_type value) {
        state_[0] = static_cast<std::uint32_t>(value);
        for (std::size_t i = 1; i < kStateSize; ++i) {
            const std::uint32_t prev = state_[i - 1];
            state_[i] = 1812433253u * (prev ^ (prev >> 30)) + static_cast<std::uint32_t>(i);
        }
        next_ = kStateSize;
    }

    result_type operator()() {
        if (next_ == kStateSize) refill();
        return output_[next_++];
    }

    /// The next two outputs, as two calls in a row would return them; most pairs are read
    /// straight from the buffer without a test per output.
    void next_two(std::uint32_t& first, std::uint32_t& second) {
        if (next_ + 2 <= kStateSize) {
            first = output_[next_];
            second = output_[next_ + 1];
            next_ += 2;
            return;
        }
        first = static_cast<std::uint32_t>((*this)());
        second = static_cast<std::uint32_t>((*this)());
    }

    /// The outputs made and not yet taken, in the order the calls would return them:
    /// available() of them from buffered(). Valid until the engine is next used.
    const std::uint32_t* buffered() const { return output_.data() + next_; }
    std::size_t available() const { return kStateSize - next_; }

    /// Takes `count` of the available outputs, as `count` calls would.
    void skip(std::size_t count) { next_ += count; }

  private:
    static constexpr std::size_t kShift = 397;
    static constexpr std::uint32_t kUpper = 0x80000000u;
    static constexpr std::uint32_t kLower = 0x7fffffffu;
    static constexpr std::uint32_t kMatrix = 0x9908b0dfu;

    static std::uint32_t twist(std::uint32_t high, std::uint32_t low, std::uint32_t far) {
        const std::uint32_t y = (high & kUpper) | (low & kLower);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix);
    }

    // Each loop reads words no earlier iteration of its own vector width has written, so the
    // compiler may run them several words at a time.
    void refill() {
        constexpr std::size_t n = kStateSize;
        constexpr std::size_t m = kShift;
        std::uint32_t* x = state_.data();
        for (std::size_t i = 0; i < n - m; ++i) x[i] = twist(x[i], x[i + 1], x[i + m]);
        for (std::size_t i = n - m; i < n - 1; ++i) x[i] = twist(x[i], x[i + 1], x[i + m - n]);
        x[n - 1] = twist(x[n - 1], x[0], x[m - 1]);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t y = x[i];
            y ^= y >> 11;
            y ^= (y << 7) & 0x9d2c5680u;
            y ^= (y << 15) & 0xefc60000u;
            y ^= y >> 18;
            output_[i] = y;
        }
        next_ = 0;
    }

    std::array<std::uint32_t, kStateSize> state_{};
    std::array<std::uint32_t, kStateSize> output_{};
    std::size_t next_ = kStateSize;
};

}  // namespace vexa

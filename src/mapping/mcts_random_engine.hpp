// The MCTS router's random generator: the 32-bit Mersenne twister of std::mt19937 (same
// parameters, seeding and output sequence), refilled 624 tempered outputs at a time so that
// the rollouts, which draw two numbers per SWAP, read most numbers straight from a buffer.
// A refill runs on the widest vector instructions the processor has.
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

    /// The instruction sets a block of outputs can be made with; every one makes the same words.
    enum class BlockWidth { kPlain, kAvx2, kAvx512 };
    /// Whether this processor runs `width`.
    static bool supports(BlockWidth width);
    /// Twists the kStateSize words of `state` once in place and writes their tempered outputs
    /// to `output`, with the instructions of `width` (which the processor must support).
    static void fill_block(std::uint32_t* state, std::uint32_t* output, BlockWidth width);
    /// fill_block with the widest instructions this processor runs.
    static void fill_block(std::uint32_t* state, std::uint32_t* output);

  private:
    void refill() {
        fill_block(state_.data(), output_.data());
        next_ = 0;
    }

    std::array<std::uint32_t, kStateSize> state_{};
    std::array<std::uint32_t, kStateSize> output_{};
    std::size_t next_ = kStateSize;
};

}  // namespace vexa

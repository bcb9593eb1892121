// Gate names as one machine word, for the small tables that hot loops ask about many operations:
// a look-up then neither hashes nor compares text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vexa {

/// The longest name packed_name takes; every gate name fits.
inline constexpr std::size_t kPackedNameMax = 7;

/// `name`, of 1 to kPackedNameMax bytes, as one word: its length in the low byte, then its
/// bytes. Never 0, so that 0 can mark a free table slot.
inline std::uint64_t packed_name(std::string_view name) {
    // Loads of fixed widths: a copy of a length known only at run time is a library call, and
    // reading the word back from bytes just stored one by one waits for the stores. From four
    // bytes on, the first four and the last four overlap; below, the first, middle and last
    // byte cover them all. On a little-endian machine byte i lands in byte i + 1 of the word.
    const char* const bytes = name.data();
    const std::size_t size = name.size();
    std::uint64_t word = size;
    if (size >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        word |= std::uint64_t{first} << 8 | std::uint64_t{last} << (8 * (size - 3));
    } else if (size > 0) {
        const auto byte = [&](std::size_t i) {
            return std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i + 1));
        };
        word |= byte(0) | byte(size / 2) | byte(size - 1);
    }
    return word;
}

/// A packed name with its bits spread towards the top, for placing it in an open-addressed table.
inline std::uint64_t packed_name_mix(std::uint64_t word) { return word * 0x9e3779b97f4a7c15ull; }

/// A fixed table from gate names to values, open-addressed by packed name: a look-up takes one
/// multiply and usually one comparison, and neither hashes nor compares text. A name that does
/// not pack is none of its names. 2^Bits slots; keep them over twice the names, so that a probe
/// soon meets a free one.
template <typename Value, int Bits>
class PackedNameTable {
  public:
    /// Adds `name`, of 1 to kPackedNameMax bytes and not yet in the table, with `value`.
    /// Throws std::logic_error for a name that does not pack.
    void add(std::string_view name, Value value) {
        if (name.empty() || name.size() > kPackedNameMax) {
            throw std::logic_error(std::string(name) + " does not fit a packed name");
        }
        const std::uint64_t word = packed_name(name);
        std::size_t i = home(word);
        while (slots_[i].word != 0) {
            i = (i + 1) & (kSize - 1);
        }
        slots_[i] = Slot{word, std::move(value)};
    }

    /// The value of `name`, or null.
    const Value* find(std::string_view name) const {
        if (name.empty() || name.size() > kPackedNameMax) {
            return nullptr;
        }
        const std::uint64_t word = packed_name(name);
        for (std::size_t i = home(word);; i = (i + 1) & (kSize - 1)) {
            if (slots_[i].word == word) {
                return &slots_[i].value;
            }
            if (slots_[i].word == 0) {
                return nullptr;
            }
        }
    }

  private:
    static constexpr std::size_t kSize = std::size_t{1} << Bits;

    struct Slot {
        std::uint64_t word = 0;  // 0 marks a free slot: every packed name has a length
        Value value{};
    };

    static std::size_t home(std::uint64_t word) {
        return static_cast<std::size_t>(packed_name_mix(word) >> (64 - Bits));
    }

    std::array<Slot, kSize> slots_{};
};

}  // namespace vexa

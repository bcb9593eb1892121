// Gate names as one machine word, for the small tables that hot loops ask about many operations:
// a look-up then neither hashes nor compares text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

}  // namespace vexa

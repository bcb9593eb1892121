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
    std::uint64_t word = name.size();
    std::memcpy(reinterpret_cast<unsigned char*>(&word) + 1, name.data(), name.size());
    return word;
}

/// A packed name with its bits spread towards the top, for placing it in an open-addressed table.
inline std::uint64_t packed_name_mix(std::uint64_t word) { return word * 0x9e3779b97f4a7c15ull; }

}  // namespace vexa

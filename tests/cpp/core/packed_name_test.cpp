#include "core/packed_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "core/gate_names.hpp"

namespace vexa {
namespace {

// The word laid out in memory: the length in the first byte, the name's bytes after it.
std::uint64_t word_in_memory(const std::string& name) {
    unsigned char bytes[8] = {};
    bytes[0] = static_cast<unsigned char>(name.size());
    std::memcpy(bytes + 1, name.data(), name.size());
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | bytes[i];
    return word;
}

TEST(PackedName, EveryLengthPutsEachByteAfterTheLength) {
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t size = 1; size <= kPackedNameMax; ++size) {
        for (int round = 0; round < 2000; ++round) {
            std::string name(size, '\0');
            for (char& c : name) c = static_cast<char>(byte(random));
            ASSERT_EQ(packed_name(name), word_in_memory(name)) << "length " << size;
        }
    }
}

TEST(PackedName, GateNamesGiveDistinctWords) {
    std::set<std::uint64_t> words;
    for (const std::string& name : AllGateNames) {
        if (name.size() > kPackedNameMax) continue;
        EXPECT_EQ(packed_name(name), word_in_memory(name)) << name;
        words.insert(packed_name(name));
    }
    std::size_t packable = 0;
    for (const std::string& name : AllGateNames) packable += name.size() <= kPackedNameMax ? 1 : 0;
    EXPECT_EQ(words.size(), packable);
    // A name differing only in its last or middle byte, or only in its length, differs.
    EXPECT_NE(packed_name("cx"), packed_name("cz"));
    EXPECT_NE(packed_name("swap"), packed_name("swaq"));
    EXPECT_NE(packed_name("c3sqrtx"), packed_name("c3sartx"));
    EXPECT_NE(packed_name(std::string("x\0", 2)), packed_name("x"));
}

}  // namespace
}  // namespace vexa

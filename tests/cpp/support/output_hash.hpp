// A stable 64-bit fingerprint of routing and layout outputs, for tests that compare today's
// outputs with ones recorded from an earlier build. Setting HP_PRINT_OUTPUT_HASHES prints
// every fingerprint so a table can be re-recorded on purpose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace test_support {

class OutputHash {
  public:
    void add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            state_ ^= (value >> (8 * i)) & 0xffu;
            state_ *= 0x100000001b3ull;
        }
    }
    void add_int(long long value) { add(static_cast<std::uint64_t>(value)); }
    void add_double(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    }
    void add_text(const std::string& text) {
        add(text.size());
        for (unsigned char c : text) add(c);
    }
    std::uint64_t value() const { return state_; }

  private:
    std::uint64_t state_ = 0xcbf29ce484222325ull;
};

inline bool print_output_hashes() { return std::getenv("HP_PRINT_OUTPUT_HASHES") != nullptr; }

inline void print_output_hash(const std::string& label, std::uint64_t value) {
    std::printf(
        "    {\"%s\", 0x%016llxull},\n", label.c_str(), static_cast<unsigned long long>(value));
}

/// Under HP_PRINT_OUTPUT_HASHES prints the fingerprint for a new table; otherwise it must equal
/// the one recorded under `name`.
template <typename Table>
void check_recorded(const Table& recorded, const std::string& name, std::uint64_t value) {
    if (print_output_hashes()) {
        print_output_hash(name, value);
        return;
    }
    const auto it = recorded.find(name);
    if (it == recorded.end()) {
        ADD_FAILURE() << "nothing recorded for " << name;
        return;
    }
    EXPECT_EQ(value, it->second) << name;
}

}  // namespace test_support

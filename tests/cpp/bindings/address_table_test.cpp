/*
 * Checks AddressTable's add and find in three cases. A value comes back only for addresses that
 * were added, and a repeated add of a key keeps the first value. A table offered more keys than
 * slots stops storing before it is full, so that finding an absent key still ends. A result of 0
 * stands for absent throughout.
 */
#include "bindings/address_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

namespace {

using vexa::bindings::AddressTable;

TEST(AddressTable, FindsWhatWasAddedAndNothingElse) {
    std::array<int, 64> objects{};
    AddressTable<int, 256> table;
    // Only even indices are added, each with value i+1 so that no stored value is 0; index 4 must
    // give 5 and index 5 must give 0.
    for (std::size_t i = 0; i < objects.size(); i += 2) {
        table.add(&objects[i], static_cast<int>(i) + 1);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(table.find(&objects[i]), i % 2 == 0 ? static_cast<int>(i) + 1 : 0) << i;
    }
    EXPECT_EQ(table.find(nullptr), 0);
}

TEST(AddressTable, KeepsTheFirstValueOfAKey) {
    int object = 0;
    AddressTable<int, 8> table;
    table.add(&object, 1);
    table.add(&object, 2);
    EXPECT_EQ(table.find(&object), 1);
}

TEST(AddressTable, AFullTableKeepsAFreeSlotSoThatLookupsEnd) {
    // More keys than slots: without a free slot kept, adding or finding would never end.
    std::array<int, 16> objects{};
    AddressTable<int, 8> table;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        table.add(&objects[i], static_cast<int>(i) + 1);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const int value = table.find(&objects[i]);
        if (value != 0) {
            EXPECT_EQ(value, static_cast<int>(i) + 1);
            ++kept;
        }
    }
    // Sixteen keys offered to 8 slots leave 7 stored, each with its own value, and one slot free.
    EXPECT_EQ(kept, 7u);
    int other = 0;
    EXPECT_EQ(table.find(&other), 0);
}

}  // namespace

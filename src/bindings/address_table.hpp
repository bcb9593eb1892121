// A small fixed table from object addresses to values, for lookups made on every item of a
// call where the address alone decides (type information, Python types).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexa::bindings {

/// Open addressing with linear probing over `kSlots` slots. At most `kSlots - 1` keys are kept,
/// so that a probe always meets a free slot; a key beyond that is not kept and is not found,
/// which callers treat as any unknown key.
template <typename Value, std::size_t kSlots = 256>
class AddressTable {
  public:
    /// Keeps `value` under `key` unless the key is there already (the first value stays).
    void add(const void* key, Value value) {
        if (key == nullptr || count_ + 1 >= kSlots) return;
        std::size_t at = home_of(key);
        while (slots_[at].key != nullptr && slots_[at].key != key) at = (at + 1) % kSlots;
        if (slots_[at].key != nullptr) return;
        slots_[at] = {key, value};
        ++count_;
    }

    /// The value kept under `key`, or a value-initialised one when there is none.
    Value find(const void* key) const {
        for (std::size_t at = home_of(key);; at = (at + 1) % kSlots) {
            if (slots_[at].key == nullptr) return Value{};
            if (slots_[at].key == key) return slots_[at].value;
        }
    }

  private:
    struct Slot {
        const void* key = nullptr;
        Value value{};
    };

    static std::size_t home_of(const void* key) {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 56) % kSlots;
    }

    std::array<Slot, kSlots> slots_{};
    std::size_t count_ = 0;
};

}  // namespace vexa::bindings

// A set of gate names for the hot loops that ask of many operations whether their name is in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/packed_name.hpp"

namespace vexa {

/// Membership in a set of gate names. Names of up to seven bytes, as gate names are, become one
/// word of their length and bytes, found in a small open-addressed table; so the first look at
/// each node of a large DAG neither hashes nor compares text. Longer names go to a hash set.
class PackedNameSet {
  public:
    /// A copy of `names`.
    explicit PackedNameSet(const std::set<std::string>& names) {
        std::size_t size = 16;
        while (size < 4 * names.size()) {
            size *= 2;
        }
        table_.assign(size, 0);  // 0 is no packed name: every one has a non-zero length
        for (const std::string& name : names) {
            if (name.empty() || name.size() > kPackedNameMax) {
                long_names_.insert(name);
                continue;
            }
            const std::uint64_t word = packed_name(name);
            std::size_t i = place(word);
            while (table_[i] != 0 && table_[i] != word) {
                i = (i + 1) & (table_.size() - 1);
            }
            table_[i] = word;
        }
    }

    /// `name` is one of the set's names.
    bool contains(std::string_view name) const {
        if (name.empty() || name.size() > kPackedNameMax) {
            return long_names_.count(std::string(name)) != 0;
        }
        const std::uint64_t word = packed_name(name);
        for (std::size_t i = place(word);; i = (i + 1) & (table_.size() - 1)) {
            if (table_[i] == word) {
                return true;
            }
            if (table_[i] == 0) {
                return false;
            }
        }
    }

  private:
    std::size_t place(std::uint64_t word) const {
        return static_cast<std::size_t>(packed_name_mix(word) >> 40) & (table_.size() - 1);
    }

    std::vector<std::uint64_t> table_;
    std::unordered_set<std::string> long_names_;
};

}  // namespace vexa

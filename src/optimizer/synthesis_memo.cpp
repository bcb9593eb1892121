#include "optimizer/synthesis_memo.hpp"

#include <algorithm>
#include <utility>

namespace vexa {

std::uint64_t detail::WordKeyTable::hash(const std::vector<std::uint64_t>& words) {
    // Four independent lanes, so that a long key is not one chain of dependent multiplications.
    constexpr std::uint64_t kMul = 0xbf58476d1ce4e5b9ull;
    std::uint64_t lane[4] = {0x9e3779b97f4a7c15ull ^ words.size(),
                             0x94d049bb133111ebull,
                             0x2545f4914f6cdd1dull,
                             0xd6e8feb86659fd93ull};
    const std::size_t n = words.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            lane[j] = (lane[j] ^ words[i + j]) * kMul;
            lane[j] ^= lane[j] >> 31;
        }
    }
    for (std::size_t j = 0; i < n; ++i, ++j) {
        lane[j] = (lane[j] ^ words[i]) * kMul;
        lane[j] ^= lane[j] >> 31;
    }
    std::uint64_t h = lane[0];
    for (std::size_t j = 1; j < 4; ++j) {
        h = (h ^ lane[j]) * kMul;
        h ^= h >> 29;
    }
    return h;
}

long detail::WordKeyTable::find(const std::vector<std::uint64_t>& words, std::uint64_t h) const {
    if (places_.empty()) {
        return -1;
    }
    const std::size_t mask = places_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const Place& place = places_[i];
        if (place.number < 0) {
            return -1;
        }
        const auto number = static_cast<std::size_t>(place.number);
        if (place.hash == h && length_[number] == words.size() &&
            std::equal(words.begin(), words.end(), begin_[number])) {
            return place.number;
        }
    }
}

std::size_t detail::WordKeyTable::insert(const std::vector<std::uint64_t>& words, std::uint64_t h) {
    if (2 * (begin_.size() + 1) > places_.size()) {
        grow();
    }
    if (chunk_free_ < words.size()) {
        constexpr std::size_t kChunkWords = std::size_t{1} << 16;
        const std::size_t size = std::max(kChunkWords, words.size());
        chunks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(size));
        chunk_end_ = chunks_.back().get() + size;
        chunk_free_ = size;
    }
    // A chunk fills from its front; chunk_free_ words are left before its end.
    std::uint64_t* at = chunk_end_ - chunk_free_;
    std::copy(words.begin(), words.end(), at);
    chunk_free_ -= words.size();
    const std::size_t number = begin_.size();
    begin_.push_back(at);
    length_.push_back(words.size());
    const std::size_t mask = places_.size() - 1;
    std::size_t i = h & mask;
    while (places_[i].number >= 0) {
        i = (i + 1) & mask;
    }
    places_[i] = Place{h, static_cast<long>(number)};
    return number;
}

void detail::WordKeyTable::grow() {
    std::vector<Place> old = std::move(places_);
    places_.assign(std::max<std::size_t>(64, 2 * old.size()), Place{0, -1});
    const std::size_t mask = places_.size() - 1;
    for (const Place& place : old) {
        if (place.number < 0) {
            continue;
        }
        std::size_t i = place.hash & mask;
        while (places_[i].number >= 0) {
            i = (i + 1) & mask;
        }
        places_[i] = place;
    }
}

void detail::WordKeyTable::clear() {
    places_.clear();
    begin_.clear();
    length_.clear();
    chunks_.clear();
    chunk_free_ = 0;
    chunk_end_ = nullptr;
}

bool detail::NodeBlockSet::contains(BlockView block) const {
    const auto first = static_cast<std::size_t>(block.front()->id);
    if (first >= newest_.size()) {
        return false;
    }
    for (int k = newest_[first]; k >= 0; k = older_[static_cast<std::size_t>(k)]) {
        const std::size_t begin = start_[static_cast<std::size_t>(k)];
        const std::size_t end = start_[static_cast<std::size_t>(k) + 1];
        if (end - begin != block.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < block.size() && same; ++i) {
            same = ids_[begin + i] == block[i]->id;
        }
        if (same) {
            return true;
        }
    }
    return false;
}

void detail::NodeBlockSet::insert(BlockView block) {
    const auto first = static_cast<std::size_t>(block.front()->id);
    if (first >= newest_.size()) {
        newest_.resize(first + 1, -1);
    }
    older_.push_back(newest_[first]);
    newest_[first] = static_cast<int>(older_.size()) - 1;
    for (const DAGOpNode* node : block) {
        ids_.push_back(node->id);
    }
    start_.push_back(ids_.size());
}

void detail::NodeBlockSet::clear() {
    for (std::size_t k = 0; k + 1 < start_.size(); ++k) {
        newest_[static_cast<std::size_t>(ids_[start_[k]])] = -1;
    }
    older_.clear();
    start_.assign(1, 0);
    ids_.clear();
}

}  // namespace vexa

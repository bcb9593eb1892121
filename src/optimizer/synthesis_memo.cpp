#include "optimizer/synthesis_memo.hpp"

#include <algorithm>
#include <cstring>
#include <typeinfo>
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

void detail::WordKeyTable::note_look_up(bool hit) const {
    ++asked_;
    hits_ += hit ? 1 : 0;
    if (asked_ < kWindow) {
        return;
    }
    // Sampled look-ups meet only the sequences stored by sampled ones, so any hit among them
    // ends the sampling.
    sampling_ = sampling_ ? hits_ == 0 : hits_ * kRareHits < asked_;
    asked_ = 0;
    hits_ = 0;
}

long detail::WordKeyTable::find(const std::vector<std::uint64_t>& words, std::uint64_t h) const {
    if (places_.empty()) {
        note_look_up(false);
        return -1;
    }
    const std::size_t mask = places_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
        const Place& place = places_[i];
        if (place.number < 0) {
            note_look_up(false);
            return -1;
        }
        const auto number = static_cast<std::size_t>(place.number);
        if (place.hash == h && length_[number] == words.size() &&
            std::equal(words.begin(), words.end(), begin_[number])) {
            note_look_up(true);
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
    asked_ = 0;
    hits_ = 0;
    sampling_ = false;
    skipped_ = 0;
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

namespace {

std::uint64_t address_word(const void* address) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
}

std::uint64_t edge_word(const Edge& e) {
    return static_cast<std::uint32_t>(e.node) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.wire)) << 32;
}

/// The most words write_slot writes for the slot.
std::size_t slot_word_bound(const MultiGraph::NodeSlot& slot) {
    if (!slot.alive()) {
        return 1;
    }
    const std::size_t bound = 5 + slot.in.size() + slot.out.size();
    if (!slot.node->is_op()) {
        return bound;
    }
    const auto* node = static_cast<const DAGOpNode*>(slot.node.get());
    const BaseOperation& op = *node->op;
    return bound + 8 + (op.name.size() + 7) / 8 + op.targets.size() + op.arg_value.size() +
           node->qargs.size() + node->cargs().size();
}

/// Where write_slot puts its words: one after another from a pointer.
struct WordWriter {
    std::uint64_t* out;

    [[gnu::always_inline]] void put(std::uint64_t word) { *out++ = word; }
};

/// A sink that compares the words it is given with a stored description, [at, end), instead of
/// writing them, so that a slot is compared without being written out first.
struct WordMatcher {
    const std::uint64_t* at;
    const std::uint64_t* end;
    std::uint64_t differ = 0;
    bool overrun = false;

    [[gnu::always_inline]] void put(std::uint64_t word) {
        if (at == end) {
            overrun = true;
            return;
        }
        differ |= *at++ ^ word;
    }
    /// Every word was given and matched, and no stored word is left over.
    bool matched() const { return !overrun && differ == 0 && at == end; }
};

/// The ints [at, end) two to a word; their number is written before them.
template <class Sink>
void write_ints(const int* at, const int* end, Sink& sink) {
    for (; end - at >= 2; at += 2) {
        sink.put(static_cast<std::uint32_t>(at[0]) |
                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(at[1])) << 32);
    }
    if (at != end) {
        sink.put(static_cast<std::uint32_t>(at[0]));
    }
}

/// [a, a_end) and [b, b_end) hold the same ints; a loop over the few a gate has costs less
/// than a library call.
bool same_ints(const int* a, const int* a_end, const int* b, const int* b_end) {
    if (a_end - a != b_end - b) {
        return false;
    }
    for (; a != a_end; ++a, ++b) {
        if (*a != *b) {
            return false;
        }
    }
    return true;
}

/// Hands the slot's description to `sink` word by word (for a WordWriter, room for
/// slot_word_bound words); `type` numbers the operation's class. Counts and flags come before
/// what they describe, and a count too large for its place in a word sets that word's top bit
/// and follows in full, so that no two different slots give one sequence.
template <class Sink, class TypeNumber>
void describe_slot(const MultiGraph::NodeSlot& slot, Sink& sink, TypeNumber&& type) {
    if (!slot.alive()) {
        sink.put(0);
        return;
    }
    const DAGNode* node = slot.node.get();
    const DAGOpNode* op_node = node->is_op() ? static_cast<const DAGOpNode*>(node) : nullptr;
    const std::uint64_t in = slot.in.size();
    const std::uint64_t out_edges = slot.out.size();
    const std::uint64_t type_number = op_node != nullptr ? type(typeid(*op_node->op)) : 0;
    const std::uint64_t head = 1 | static_cast<std::uint64_t>(node->kind()) << 1;
    constexpr std::uint64_t kEdgeCounts = std::uint64_t{1} << 15;
    if (in < kEdgeCounts && out_edges < kEdgeCounts && type_number < (std::uint64_t{1} << 16)) {
        sink.put(head | in << 3 | out_edges << 18 | type_number << 33);
    } else {
        sink.put(head | std::uint64_t{1} << 63);
        sink.put(in);
        sink.put(out_edges);
        sink.put(type_number);
    }
    for (const Edge& e : slot.in) {
        sink.put(edge_word(e));
    }
    for (const Edge& e : slot.out) {
        sink.put(edge_word(e));
    }
    if (op_node == nullptr) {
        const int wire = node->kind() == DAGNodeKind::in
                             ? static_cast<const DAGInNode*>(node)->wire
                             : static_cast<const DAGOutNode*>(node)->wire;
        sink.put(static_cast<std::uint32_t>(wire));
        return;
    }
    const BaseOperation& op = *op_node->op;
    const std::uint64_t name = op.name.size();
    const std::uint64_t targets = op.targets.size();
    const std::uint64_t params = op.arg_value.size();
    const std::uint64_t qargs = op_node->qargs.size();
    const std::uint64_t cargs = op_node->cargs().size();
    // The address tells apart two operations of one class, name and parameters that differ
    // in what a class of its own may hold besides.
    sink.put(address_word(&op));
    // A gate's targets are its qubit arguments, as a rule.
    const bool targets_are_qargs = same_ints(op.targets.data(),
                                             op.targets.data() + targets,
                                             op_node->qargs.begin(),
                                             op_node->qargs.end());
    const std::uint64_t kinds =
        static_cast<std::uint8_t>(op_node->name_kind) |
        static_cast<std::uint64_t>(static_cast<std::uint8_t>(op.operation_type)) << 8 |
        static_cast<std::uint64_t>(targets_are_qargs) << 61;
    constexpr std::uint64_t kSmall = 1u << 9;
    if (name < kSmall && targets < kSmall && params < kSmall && qargs < kSmall && cargs < kSmall &&
        static_cast<std::uint64_t>(op.operation_type) < 256) {
        sink.put(kinds | name << 16 | targets << 25 | params << 34 | qargs << 43 | cargs << 52);
    } else {
        sink.put(kinds | std::uint64_t{1} << 63);
        sink.put(static_cast<std::uint64_t>(op.operation_type));
        sink.put(name);
        sink.put(targets);
        sink.put(params);
        sink.put(qargs);
        sink.put(cargs);
    }
    if (name <= 8 && op.name.capacity() >= 8) {
        // A short name is read as one word from its buffer, which has room for it, and cut to
        // its length (bytes past the end may hold anything).
        unsigned char bytes[8];
        std::memcpy(bytes, op.name.data(), 8);
        std::memset(bytes + name, 0, 8 - name);
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, 8);
        sink.put(word);
    } else {
        for (std::size_t i = 0; i < name; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, op.name.data() + i, std::min<std::size_t>(8, name - i));
            sink.put(word);
        }
    }
    if (!targets_are_qargs) {
        write_ints(op.targets.data(), op.targets.data() + targets, sink);
    }
    for (double p : op.arg_value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &p, sizeof bits);
        sink.put(bits);
    }
    write_ints(op_node->qargs.begin(), op_node->qargs.end(), sink);
    write_ints(op_node->cargs().begin(), op_node->cargs().end(), sink);
}

/// Writes the slot's description to `out` (room for slot_word_bound words) and returns how
/// many words it took.
template <class TypeNumber>
std::size_t write_slot(const MultiGraph::NodeSlot& slot, std::uint64_t* out, TypeNumber&& type) {
    WordWriter writer{out};
    describe_slot(slot, writer, type);
    return static_cast<std::size_t>(writer.out - out);
}

/// Whether the slot is described by exactly the words [at, end).
template <class TypeNumber>
bool slot_matches(const MultiGraph::NodeSlot& slot,
                  const std::uint64_t* at,
                  const std::uint64_t* end,
                  TypeNumber&& type) {
    WordMatcher matcher{at, end};
    describe_slot(slot, matcher, type);
    return matcher.matched();
}

// An operation class's place in a table of classes, remembering the last class asked for: most
// nodes share the class of the node before them. Given the table to add to, a class it lacks
// is added at its end; otherwise such a class gets the table's size, a number no stored word
// holds.
class ClassNumbering {
  public:
    explicit ClassNumbering(const std::vector<const std::type_info*>& types,
                            std::vector<const std::type_info*>* adds_to = nullptr)
        : types_(types), adds_to_(adds_to) {}

    std::uint64_t operator()(const std::type_info& t) {
        if (&t != last_type_) {
            auto found = std::find(types_.begin(), types_.end(), &t);
            if (found == types_.end() && adds_to_ != nullptr) {
                adds_to_->push_back(&t);
                found = types_.end() - 1;
            }
            last_type_ = &t;
            last_number_ = static_cast<std::uint64_t>(found - types_.begin());
        }
        return last_number_;
    }

  private:
    const std::vector<const std::type_info*>& types_;
    std::vector<const std::type_info*>* adds_to_;
    const std::type_info* last_type_ = nullptr;
    std::uint64_t last_number_ = 0;
};

}  // namespace

void detail::SettledDag::store(const DAGCircuit& dag) {
    const std::vector<MultiGraph::NodeSlot>& slots = dag.graph.slots;
    types_.clear();
    ClassNumbering type(types_, &types_);
    // Written through a pointer into room made ahead, instead of a capacity check per word;
    // the room is left uninitialised, as every word is written before it is read.
    std::size_t used = 0;
    auto make_room = [&](std::size_t words) {
        if (capacity_ >= words) {
            return;
        }
        const std::size_t capacity = std::max(words, 2 * capacity_);
        auto grown = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
        std::copy(words_.get(), words_.get() + used, grown.get());
        words_ = std::move(grown);
        capacity_ = capacity;
    };
    make_room(2 + 12 * slots.size());
    // The counts first, so that a DAG that gained or lost nodes is told apart at once.
    words_[used++] = slots.size();
    words_[used++] = static_cast<std::uint64_t>(dag.graph.live_count);
    slot_starts_.resize(slots.size() + 1);
    std::size_t* start = slot_starts_.data();
    for (const MultiGraph::NodeSlot& slot : slots) {
        make_room(used + slot_word_bound(slot));
        *start++ = used;
        used += write_slot(slot, words_.get() + used, type);
    }
    *start = used;
    used_ = used;
    stored_ = true;
}

void detail::SettledDag::store_changed(const DAGCircuit& dag, const std::vector<char>& changed) {
    const std::vector<MultiGraph::NodeSlot>& slots = dag.graph.slots;
    if (!stored_ || slots.size() + 1 < slot_starts_.size()) {
        store(dag);
        return;
    }
    ClassNumbering type(types_, &types_);
    // Rewritten in place from the front: a slot's words move forward over room that slots
    // before it gave up (a removed node's description shrinks to one word). A changed slot
    // that would reach into the words of a slot still to be read ends that, and everything is
    // described afresh.
    const std::size_t stored_slots = slot_starts_.size() - 1;
    std::uint64_t* words = words_.get();
    std::size_t used = 2;
    std::vector<std::uint64_t>& scratch = scratch_;
    for (std::size_t id = 0; id < stored_slots; ++id) {
        const std::size_t begin = slot_starts_[id];
        const std::size_t end = slot_starts_[id + 1];
        slot_starts_[id] = used;
        if (id < changed.size() && changed[id] == 0) {
            std::memmove(words + used, words + begin, (end - begin) * sizeof(std::uint64_t));
            used += end - begin;
            continue;
        }
        const MultiGraph::NodeSlot& slot = slots[id];
        const std::size_t bound = slot_word_bound(slot);
        if (scratch.size() < bound) {
            scratch.resize(bound);
        }
        const std::size_t n = write_slot(slot, scratch.data(), type);
        if (used + n > end) {
            store(dag);
            return;
        }
        std::memcpy(words + used, scratch.data(), n * sizeof(std::uint64_t));
        used += n;
    }
    // The slots added since go after the others, in room made as store makes it.
    std::size_t need = used;
    for (std::size_t id = stored_slots; id < slots.size(); ++id) {
        need += slot_word_bound(slots[id]);
    }
    if (need > capacity_) {
        const std::size_t capacity = std::max(need, 2 * capacity_);
        auto grown = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
        std::copy(words_.get(), words_.get() + used, grown.get());
        words_ = std::move(grown);
        capacity_ = capacity;
    }
    slot_starts_.resize(slots.size() + 1);
    for (std::size_t id = stored_slots; id < slots.size(); ++id) {
        slot_starts_[id] = used;
        used += write_slot(slots[id], words_.get() + used, type);
    }
    slot_starts_[slots.size()] = used;
    words_[0] = slots.size();
    words_[1] = static_cast<std::uint64_t>(dag.graph.live_count);
    used_ = used;
}

void detail::SettledDag::clear() {
    words_.reset();
    capacity_ = 0;
    used_ = 0;
    std::vector<std::size_t>().swap(slot_starts_);
    types_.clear();
    stored_ = false;
}

bool detail::SettledDag::matches(const DAGCircuit& dag) const {
    const std::vector<MultiGraph::NodeSlot>& slots = dag.graph.slots;
    if (!stored_ || words_[0] != slots.size() ||
        words_[1] != static_cast<std::uint64_t>(dag.graph.live_count)) {
        return false;
    }
    // A class the stored DAG never met gets a number past its table's, which no stored word
    // holds.
    ClassNumbering type(types_);
    std::size_t at = 2;
    std::vector<std::uint64_t>& scratch = scratch_;
    for (const MultiGraph::NodeSlot& slot : slots) {
        const std::size_t bound = slot_word_bound(slot);
        if (scratch.size() < bound) {
            scratch.resize(bound);
        }
        const std::size_t n = write_slot(slot, scratch.data(), type);
        if (used_ - at < n ||
            std::memcmp(scratch.data(), words_.get() + at, n * sizeof(std::uint64_t)) != 0) {
            return false;
        }
        at += n;
    }
    return at == used_;
}

bool detail::SettledDag::compare(const DAGCircuit& dag, std::vector<char>& changed) const {
    const std::vector<MultiGraph::NodeSlot>& slots = dag.graph.slots;
    changed.assign(slots.size(), 1);
    if (!stored_) {
        return false;
    }
    ClassNumbering type(types_);
    const std::size_t common = std::min(slots.size(), slot_starts_.size() - 1);
    bool same = slots.size() + 1 == slot_starts_.size() &&
                words_[1] == static_cast<std::uint64_t>(dag.graph.live_count);
    const std::uint64_t* words = words_.get();
    for (std::size_t id = 0; id < common; ++id) {
        const bool equal =
            slot_matches(slots[id], words + slot_starts_[id], words + slot_starts_[id + 1], type);
        changed[id] = equal ? 0 : 1;
        same = same && equal;
    }
    return same;
}

void detail::NodeBlockSet::keep_unchanged(const std::vector<char>& changed) {
    std::vector<int> ids;
    std::vector<std::size_t> starts;
    ids.swap(ids_);
    starts.swap(start_);
    // clear() reads the blocks' first ids from ids_ and start_.
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        newest_[static_cast<std::size_t>(ids[starts[k]])] = -1;
    }
    older_.clear();
    start_.assign(1, 0);
    ids_.clear();
    ids_.reserve(ids.size());
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
        const std::size_t begin = starts[k];
        const std::size_t end = starts[k + 1];
        bool unchanged = true;
        for (std::size_t i = begin; i < end && unchanged; ++i) {
            const auto id = static_cast<std::size_t>(ids[i]);
            unchanged = id < changed.size() && changed[id] == 0;
        }
        if (unchanged) {
            insert_ids(ids.data() + begin, end - begin);
        }
    }
}

void detail::NodeBlockSet::insert_ids(const int* ids, std::size_t count) {
    const auto first = static_cast<std::size_t>(ids[0]);
    if (first >= newest_.size()) {
        newest_.resize(first + 1, -1);
    }
    older_.push_back(newest_[first]);
    newest_[first] = static_cast<int>(older_.size()) - 1;
    ids_.insert(ids_.end(), ids, ids + count);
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

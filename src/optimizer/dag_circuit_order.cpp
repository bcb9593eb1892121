// Why an update may keep what it keeps. Kahn's order here is fixed by the graph alone: each
// step takes the smallest (rank, id) among the ready nodes, whatever the order they became
// ready in. Call a node listed when the edits added it, removed it or changed its in-edges.
// An unlisted node has the same predecessors before and after, so with the same nodes taken
// it is ready in both graphs or in neither. Suppose both graphs have taken the same old nodes
// (the old order up to position `resume`, removed ones aside) and no listed node is ready in
// the new graph. A listed node left cannot be ready before all its predecessors are taken,
// so not before the position after its last untaken predecessor's old one, nor (an old node)
// be taken by the old order before its own old position; a removed node is taken by the old
// order at its old position. Before the least of these, `reach`, the ready sets differ only
// by listed nodes that neither order takes there: the old order is kept up to `reach`. From
// the last checkpoint before it the order is sorted again, until both have taken the same
// nodes once more, and so on to the end.
#include "optimizer/dag_circuit_order.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>

#include "core/huge_page_advice.hpp"
#include "core/stop_point.hpp"
#include "optimizer/operation_prefetch.hpp"

namespace vexa {

namespace {

/// (rank, id) in one integer, so that one comparison orders by rank, then by id.
std::uint64_t pack(int rank, int id) {
    return (static_cast<std::uint64_t>(rank) << 32) | static_cast<std::uint32_t>(id);
}

int unpack(std::uint64_t entry) { return static_cast<int>(static_cast<std::uint32_t>(entry)); }

const auto kLater = std::greater<std::uint64_t>{};

/// The ready nodes of a full sort, taken by the smallest (rank, id). One node per rank sits in
/// a bitset of three levels, whose smallest rank three word reads find; a node whose rank is
/// held already waits in a heap. Operations ready at the same time never share a rank (they
/// would share a wire), so the heap holds little beyond the wire ends, which all share one.
/// Finding the smallest node (peek) and taking it out (take) are apart, so that the sort can
/// look for the next node while the one it took gives its successors their edges.
class ReadySet {
  public:
    /// Ranks 0 to `ranks` - 1.
    explicit ReadySet(std::size_t ranks) {
        const std::size_t words = (ranks + 63) / 64;
        if (words <= 64 * 64) {
            node_at_.resize(ranks);
            words_.assign(words, 0);
            middle_.assign((words + 63) / 64, 0);
        }
    }
    bool empty() const { return bits_held_ == 0 && extra_.empty(); }
    /// A held node: its (rank, id) packed as one integer, and whether it waits in the heap.
    struct Entry {
        std::uint64_t key;
        bool in_heap;
    };
    /// Puts the node in; returns it as an entry.
    Entry push(int rank, int id) {
        const auto r = static_cast<std::size_t>(rank);
        if (r >= node_at_.size() || (words_[r / 64] >> (r % 64) & 1u) != 0) {
            extra_.push_back(pack(rank, id));
            std::push_heap(extra_.begin(), extra_.end(), kLater);
            return {pack(rank, id), true};
        }
        const std::size_t w = r / 64;
        // Bits set already stay set: the upper levels' bits only say that a word below holds
        // a node, and this one will.
        top_ |= std::uint64_t{1} << (w / 64);
        middle_[w / 64] |= std::uint64_t{1} << (w % 64);
        words_[w] |= std::uint64_t{1} << (r % 64);
        node_at_[r] = id;
        ++bits_held_;
        return {pack(rank, id), false};
    }
    /// The node of the smallest (rank, id), left in; the set must not be empty.
    Entry peek() const {
        if (bits_held_ != 0) {
            const auto m = static_cast<std::size_t>(std::countr_zero(top_));
            const std::size_t w = m * 64 + static_cast<std::size_t>(std::countr_zero(middle_[m]));
            const std::size_t r = w * 64 + static_cast<std::size_t>(std::countr_zero(words_[w]));
            const std::uint64_t key = pack(static_cast<int>(r), node_at_[r]);
            if (extra_.empty() || key < extra_.front()) {
                return {key, false};
            }
        }
        return {extra_.front(), true};
    }
    /// Takes out the node of the smallest (rank, id), given as peek() or push() gave it.
    void take(const Entry& entry) {
        if (entry.in_heap) {
            std::pop_heap(extra_.begin(), extra_.end(), kLater);
            extra_.pop_back();
            return;
        }
        const auto r = static_cast<std::size_t>(entry.key >> 32);
        const std::size_t w = r / 64;
        const std::size_t m = w / 64;
        words_[w] &= ~(std::uint64_t{1} << (r % 64));
        // Whether the word and then its group emptied varies from node to node: no branches.
        middle_[m] &= ~(static_cast<std::uint64_t>(words_[w] == 0) << (w % 64));
        top_ &= ~(static_cast<std::uint64_t>(middle_[m] == 0) << m);
        --bits_held_;
    }
    /// Appends every held node to `ids`, in no particular order.
    void list(std::vector<int>& ids) const {
        for (std::uint64_t top = top_; top != 0; top &= top - 1) {
            const auto m = static_cast<std::size_t>(std::countr_zero(top));
            for (std::uint64_t middle = middle_[m]; middle != 0; middle &= middle - 1) {
                const std::size_t w = m * 64 + static_cast<std::size_t>(std::countr_zero(middle));
                for (std::uint64_t word = words_[w]; word != 0; word &= word - 1) {
                    ids.push_back(
                        node_at_[w * 64 + static_cast<std::size_t>(std::countr_zero(word))]);
                }
            }
        }
        for (std::uint64_t entry : extra_) {
            ids.push_back(unpack(entry));
        }
    }
    std::size_t size() const { return bits_held_ + extra_.size(); }

  private:
    std::vector<int> node_at_;  // empty when there are too many ranks: all goes to the heap
    std::vector<std::uint64_t> words_;
    std::vector<std::uint64_t> middle_;
    std::uint64_t top_ = 0;
    std::size_t bits_held_ = 0;
    std::vector<std::uint64_t> extra_;
};

/// No node: the key above every node's.
constexpr ReadySet::Entry kNoEntry{~std::uint64_t{0}, false};

/// One piece of an updated order: the old order's entries from..to (ids, and the operation
/// nodes among them), or the same range of the nodes sorted again.
struct OrderPiece {
    bool kept;
    int ids_from;
    int ids_to;
    int ops_from;
    int ops_to;
};

/// Lays out in `list`, which holds the old order's entries, the `size` entries of `pieces`
/// (their ranges read through `from` and `to`), the sorted-again ones taken from
/// `fresh`. The kept pieces keep their order and each moves by its own shift: those moving
/// towards the front go first, front to back, then those moving back, back to front, so that
/// none is written over before it moved; the sorted-again ones land last, in places no kept
/// piece takes.
template <typename T>
void lay_out(std::vector<T>& list,
             const std::vector<OrderPiece>& pieces,
             const std::vector<T>& fresh,
             std::size_t size,
             int OrderPiece::*from,
             int OrderPiece::*to) {
    if (list.size() < size) {
        list.resize(size);
    }
    const auto at = [&list](std::size_t k) {
        return list.begin() + static_cast<std::ptrdiff_t>(k);
    };
    std::size_t place = 0;
    for (const OrderPiece& piece : pieces) {
        const auto first = static_cast<std::size_t>(piece.*from);
        const auto last = static_cast<std::size_t>(piece.*to);
        if (piece.kept && place < first) {
            std::copy(at(first), at(last), at(place));
        }
        place += last - first;
    }
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        const auto first = static_cast<std::size_t>((*piece).*from);
        const auto last = static_cast<std::size_t>((*piece).*to);
        place -= last - first;
        if (piece->kept && place > first) {
            std::copy_backward(at(first), at(last), at(place + (last - first)));
        }
    }
    for (const OrderPiece& piece : pieces) {
        const auto first = static_cast<std::size_t>(piece.*from);
        const auto last = static_cast<std::size_t>(piece.*to);
        if (!piece.kept) {
            std::copy(fresh.begin() + static_cast<std::ptrdiff_t>(first),
                      fresh.begin() + static_cast<std::ptrdiff_t>(last),
                      at(place));
        }
        place += last - first;
    }
    list.resize(size);
}

}  // namespace

void RankedOrder::clear() noexcept {
    ids_.clear();
    ops_.clear();
    checkpoints_.clear();
    sorted_ = false;
    sorted_slots_ = 0;
}

bool RankedOrder::rename(const MultiGraph& graph,
                         const std::vector<int>& new_id,
                         const std::vector<char>& is_op) {
    if (!sorted_ || new_id.size() != sorted_slots_ || is_op.size() != graph.slots.size()) {
        return false;
    }
    std::vector<int> ids;
    ids.reserve(static_cast<std::size_t>(graph.live_count));
    // The operation nodes are taken from their slots as the alive test reads them, rather than
    // in a second walk that would read every slot again.
    std::vector<DAGOpNode*> ops;
    ops.reserve(static_cast<std::size_t>(graph.live_count));
    std::vector<Checkpoint> points;
    points.reserve(checkpoints_.size());
    std::size_t next_point = 0;
    int ops_before = 0;
    for (std::size_t p = 0; p < ids_.size(); ++p) {
        const int to = new_id[static_cast<std::size_t>(ids_[p])];
        if (next_point < checkpoints_.size() &&
            checkpoints_[next_point].position == static_cast<int>(p)) {
            const Checkpoint& point = checkpoints_[next_point++];
            // Between the first and the last of three merged nodes the old ready set holds a
            // node the new graph lacks, and the new order has no such position.
            bool keep = to != kMergedAway &&
                        (points.empty() || points.back().position != static_cast<int>(ids.size()));
            std::vector<int> ready;
            for (std::size_t k = 0; keep && k < point.ready.size(); ++k) {
                const int id = point.ready[k];
                const int mapped = static_cast<std::size_t>(id) < new_id.size()
                                       ? new_id[static_cast<std::size_t>(id)]
                                       : kGone;
                keep = mapped != kMergedAway;
                if (mapped >= 0) ready.push_back(mapped);
            }
            if (keep) {
                points.push_back({static_cast<int>(ids.size()), ops_before, std::move(ready)});
            }
        }
        if (to < 0) {
            continue;
        }
        if (static_cast<std::size_t>(to) >= graph.slots.size()) {
            return false;
        }
        const MultiGraph::NodeSlot& slot = graph.slots[static_cast<std::size_t>(to)];
        if (!slot.alive()) {
            return false;
        }
        ids.push_back(to);
        if (is_op[static_cast<std::size_t>(to)] != 0) {
            ++ops_before;
            ops.push_back(static_cast<DAGOpNode*>(slot.node.get()));
        }
    }
    if (ids.size() != static_cast<std::size_t>(graph.live_count) || points.empty() ||
        points.front().position != 0) {
        return false;
    }
    ids_.swap(ids);
    ops_.swap(ops);
    checkpoints_.swap(points);
    sorted_slots_ = graph.slots.size();
    sorted_ = true;
    return true;
}

bool RankedOrder::drop(const MultiGraph& graph,
                       const std::vector<int>& dropped,
                       const std::vector<char>& is_op,
                       const std::vector<DroppedPlace>* places) {
    const std::size_t n = graph.slots.size();
    if (!sorted_ || n != sorted_slots_ || is_op.size() != n) {
        return false;
    }
    // One bit a slot rather than a table of new ids: the ids kept are the old ones, and a
    // table of an eighth of a byte a slot stays in the cache and barely adds to the peak.
    std::vector<std::uint64_t> gone_bits((n + 63) / 64, 0);
    const auto gone = [&gone_bits](std::size_t id) {
        return (gone_bits[id / 64] >> (id % 64) & 1u) != 0;
    };
    std::size_t ops_gone = 0;
    for (const int id : dropped) {
        if (id < 0 || static_cast<std::size_t>(id) >= n) {
            return false;
        }
        const auto at = static_cast<std::size_t>(id);
        ops_gone += !gone(at) && is_op[at] != 0 ? 1 : 0;
        gone_bits[at / 64] |= std::uint64_t{1} << (at % 64);
    }
    if (ops_gone > ops_.size()) {
        return false;
    }
    // Without the places, one tight read of the ids finds them and the operation nodes before
    // each place and each checkpoint, and checks the lists against the graph before anything
    // changes. The lists then close up where they stand, in a few block moves: a merge drops a
    // handful of nodes, and a copy of the lists would be a second order's worth of memory and
    // of writes.
    constexpr std::size_t kNotOp = ~std::size_t{0};
    std::vector<DroppedPlace> gaps;
    std::vector<std::size_t> ops_at_point(checkpoints_.size());
    const int* const ids = ids_.data();
    const std::size_t size = ids_.size();
    std::size_t next_point = 0;
    if (places != nullptr) {
        if (places->size() != dropped.size() || ops_gone != places->size()) {
            return false;
        }
        for (std::size_t k = 0; k < places->size(); ++k) {
            const DroppedPlace& place = (*places)[k];
            if (place.position >= size || ids[place.position] != dropped[k] ||
                place.op >= ops_.size() ||
                (k > 0 && (place.position <= (*places)[k - 1].position ||
                           place.op <= (*places)[k - 1].op))) {
                return false;
            }
        }
        gaps = *places;
        // The checkpoints a read of the ids would meet: each at its own place, after the one
        // before it.
        while (next_point < checkpoints_.size()) {
            const int at = checkpoints_[next_point].position;
            if (at < 0 || static_cast<std::size_t>(at) >= size ||
                (next_point > 0 && at <= checkpoints_[next_point - 1].position)) {
                break;
            }
            ops_at_point[next_point] =
                static_cast<std::size_t>(checkpoints_[next_point].ops_before);
            ++next_point;
        }
    } else {
        gaps.reserve(dropped.size());
        const char* const op_at = is_op.data();
        std::size_t ops_seen = 0;
        std::size_t point_at =
            checkpoints_.empty() ? size : static_cast<std::size_t>(checkpoints_.front().position);
        for (std::size_t p = 0; p < size; ++p) {
            const auto id = static_cast<std::size_t>(ids[p]);
            // As before, a checkpoint is met only at its own place, after the one before it.
            if (p == point_at) {
                ops_at_point[next_point++] = ops_seen;
                point_at = next_point < checkpoints_.size()
                               ? static_cast<std::size_t>(checkpoints_[next_point].position)
                               : size;
            }
            const std::size_t op = op_at[id] != 0 ? 1 : 0;
            if (gone(id)) [[unlikely]] {
                gaps.push_back({p, op != 0 ? ops_seen : kNotOp});
            }
            ops_seen += op;
        }
        if (ops_seen != ops_.size()) {
            return false;
        }
    }
    // A checkpoint not met on the way (past the end) has no place in the new order.
    if (size - gaps.size() != static_cast<std::size_t>(graph.live_count)) {
        return false;
    }
    // The checkpoints, each at its place less the places dropped before it.
    std::size_t kept_points = 0;
    std::size_t gap = 0;
    std::size_t ops_gone_before = 0;
    for (std::size_t c = 0; c < next_point; ++c) {
        Checkpoint& point = checkpoints_[c];
        const auto at = static_cast<std::size_t>(point.position);
        while (gap < gaps.size() && gaps[gap].position < at) {
            ops_gone_before += gaps[gap].op != kNotOp ? 1 : 0;
            ++gap;
        }
        const auto position = static_cast<int>(at - gap);
        // As in rename: a checkpoint at a dropped node, or whose ready set holds one, has no
        // place in the new order.
        bool keep = (gap == gaps.size() || gaps[gap].position != at) &&
                    (kept_points == 0 || checkpoints_[kept_points - 1].position != position);
        std::size_t ready_kept = 0;
        for (std::size_t k = 0; keep && k < point.ready.size(); ++k) {
            const int r = point.ready[k];
            if (static_cast<std::size_t>(r) >= n) continue;
            keep = !gone(static_cast<std::size_t>(r));
            point.ready[ready_kept++] = r;
        }
        if (keep) {
            point.ready.resize(ready_kept);
            point.position = position;
            point.ops_before = static_cast<int>(ops_at_point[c] - ops_gone_before);
            if (kept_points != c) {
                checkpoints_[kept_points] = std::move(point);
            }
            ++kept_points;
        }
    }
    if (kept_points == 0 || checkpoints_.front().position != 0) {
        // The checkpoints were changed on the way: the order is gone.
        clear();
        return false;
    }
    checkpoints_.resize(kept_points);
    // Each stretch between two dropped places moves up by the places dropped before it.
    std::size_t id_to = gaps.empty() ? size : gaps.front().position;
    std::size_t op_to = ops_.size();
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        const std::size_t from = gaps[g].position + 1;
        const std::size_t to = g + 1 < gaps.size() ? gaps[g + 1].position : size;
        std::copy(ids_.begin() + static_cast<std::ptrdiff_t>(from),
                  ids_.begin() + static_cast<std::ptrdiff_t>(to),
                  ids_.begin() + static_cast<std::ptrdiff_t>(id_to));
        id_to += to - from;
    }
    ids_.resize(id_to);
    std::size_t first_op_gap = 0;
    while (first_op_gap < gaps.size() && gaps[first_op_gap].op == kNotOp) {
        ++first_op_gap;
    }
    if (first_op_gap < gaps.size()) {
        op_to = gaps[first_op_gap].op;
        for (std::size_t g = first_op_gap; g < gaps.size();) {
            const std::size_t from = gaps[g].op + 1;
            std::size_t next = g + 1;
            while (next < gaps.size() && gaps[next].op == kNotOp) {
                ++next;
            }
            const std::size_t to = next < gaps.size() ? gaps[next].op : ops_.size();
            std::copy(ops_.begin() + static_cast<std::ptrdiff_t>(from),
                      ops_.begin() + static_cast<std::ptrdiff_t>(to),
                      ops_.begin() + static_cast<std::ptrdiff_t>(op_to));
            op_to += to - from;
            g = next;
        }
    }
    ops_.resize(op_to);
    sorted_ = true;
    return true;
}

bool RankedOrder::exchange(const MultiGraph& graph,
                           const std::vector<int>& new_id,
                           const std::vector<char>& is_op) {
    const std::size_t n = graph.slots.size();
    if (!sorted_ || new_id.size() != sorted_slots_ || is_op.size() != n || n < sorted_slots_) {
        return false;
    }
    if (ids_.empty() || checkpoints_.empty() || checkpoints_.front().position != 0 ||
        new_id[static_cast<std::size_t>(ids_.front())] == kMergedAway) {
        return false;
    }
    // The lists are written over in place, in one walk: most of them stays as it is, and new
    // lists as long as the order, or a walk to check it first, would cost more than the walk
    // itself. What does not fit shows only on the way, so it forgets the order then.
    // Raw views of the lists and their sizes, read once: the writes through them could
    // otherwise be taken to change the vectors themselves, and every size read again.
    int* const ids = ids_.data();
    const std::size_t id_count = ids_.size();
    DAGOpNode** const ops = ops_.data();
    const std::size_t op_count = ops_.size();
    const int* const to_of = new_id.data();
    const char* const op_at = is_op.data();
    const std::size_t point_count = checkpoints_.size();
    int next_position = checkpoints_.front().position;
    std::size_t next_point = 0;
    std::size_t points = 0;
    std::size_t old_op = 0;
    std::size_t out = 0;
    std::size_t out_op = 0;
    for (std::size_t p = 0; p < id_count; ++p) {
        const int id = ids[p];
        const int to = to_of[id];
        if (static_cast<int>(p) == next_position) {
            Checkpoint& point = checkpoints_[next_point++];
            next_position = next_point < point_count ? checkpoints_[next_point].position : -1;
            // As in rename.
            bool keep = to != kMergedAway &&
                        (points == 0 || checkpoints_[points - 1].position != static_cast<int>(out));
            std::size_t held = 0;
            for (std::size_t k = 0; keep && k < point.ready.size(); ++k) {
                const int r = point.ready[k];
                const int mapped = static_cast<std::size_t>(r) < new_id.size() ? to_of[r] : kGone;
                keep = mapped != kMergedAway;
                if (mapped >= 0) point.ready[held++] = mapped;
            }
            if (keep) {
                point.ready.resize(held);
                point.position = static_cast<int>(out);
                point.ops_before = static_cast<int>(out_op);
                if (points != next_point - 1) {
                    checkpoints_[points] = std::move(point);
                }
                ++points;
            }
        }
        const bool op = op_at[id] != 0;
        if (op && old_op >= op_count) {
            clear();
            return false;
        }
        DAGOpNode* const old = op ? ops[old_op++] : nullptr;
        if (to < 0) {
            continue;
        }
        ids[out++] = to;
        if (to == id) {
            if (op) {
                ops[out_op++] = old;
            }
            continue;
        }
        // An operation in the place of an operation: the lists never grow past what is read.
        const auto at = static_cast<std::size_t>(to);
        if (at < sorted_slots_ || at >= n || !graph.slots[at].alive() || (op_at[at] != 0) != op) {
            clear();
            return false;
        }
        if (op) {
            ops[out_op++] = static_cast<DAGOpNode*>(graph.slots[at].node.get());
        }
    }
    if (old_op != op_count || out != static_cast<std::size_t>(graph.live_count)) {
        clear();
        return false;
    }
    ids_.resize(out);
    ops_.resize(out_op);
    checkpoints_.resize(points);
    sorted_slots_ = n;
    return true;
}

void RankedOrder::release_scratch() noexcept {
    // Freshly grown tables come zeroed, and no stamp is ever 0, so nothing stale is read.
    std::vector<NodeScratch>().swap(nodes_);
    std::vector<std::uint64_t>().swap(heap_);
    std::vector<std::uint64_t>().swap(pending_);
}

void RankedOrder::record_checkpoint(std::vector<Checkpoint>& into, int position, int ops_before) {
    Checkpoint& point = into.emplace_back();
    point.position = position;
    point.ops_before = ops_before;
    point.ready.reserve(heap_.size());
    for (std::uint64_t entry : heap_) {
        point.ready.push_back(unpack(entry));
    }
}

void RankedOrder::next_pass(std::size_t slots) {
    const bool wrapped = ++pass_ == 0;
    if (wrapped) {
        pass_ = 1;
    }
    // Entries added below come with every stamp 0, which no stamp ever is.
    for (NodeScratch& node : nodes_) {
        node.position = kNone;
        if (wrapped) {
            node.listed = 0;
            node.taken = 0;
        }
    }
    if (nodes_.size() < slots) {
        nodes_.resize(slots, NodeScratch{kNone, 0, 0, 0, 0});
    }
}

void RankedOrder::next_stretch() {
    if (++stretch_stamp_ == 0) {
        for (NodeScratch& node : nodes_) {
            node.counted = 0;
        }
        stretch_stamp_ = 1;
    }
}

void RankedOrder::sort_all(const MultiGraph& graph, const Ranks& ranks) {
    if (graph.slots.size() >= kOutOfCacheSlots) {
        // A table of keys is short beside such a graph.
        const auto [least, most] =
            std::minmax_element(ranks.key_rank.begin(), ranks.key_rank.end());
        if ((least == ranks.key_rank.end() || (*least >= 0 && *most < NarrowRecord::kRanks)) &&
            sort_with<NarrowRecord>(graph, ranks)) {
            return;
        }
    }
    sort_with<PlainRecord>(graph, ranks);
}

template <typename Record>
bool RankedOrder::sort_with(const MultiGraph& graph, const Ranks& ranks) {
    // One pass in id order over the slots copies what the walk needs of each node (its count
    // of untaken in-edges, its rank, the targets of its out-edges) into a record of its own,
    // so that the walk, which moves between wires far apart in memory, meets one record per
    // node instead of its slot, its degree and its key in three tables. At a million nodes
    // none of them fits in a cache, and each of those reads waited on memory.
    const std::size_t n = graph.slots.size();
    sorted_ = false;
    // The last order's checkpoints go before the records come, so both are not held at once.
    checkpoints_.clear();
    const std::unique_ptr<Record[]> owned_records(new Record[n]);
    advise_huge_pages(owned_records.get(), n * sizeof(Record));
    // Raw pointers: the stores into the records could otherwise alias the tables' own
    // pointers, which every step would then read again.
    Record* const records = owned_records.get();
    const MultiGraph::NodeSlot* const slots = graph.slots.data();
    const int* const slot_key = ranks.slot_key.data();
    const int* const key_rank = ranks.key_rank.data();
    const char* const is_op = ranks.is_op.data();
    std::vector<int> long_lists;
    std::size_t live = 0;
    ReadySet ready(ranks.key_rank.size());
    for (std::size_t block = 0; block < n; block += kCheckpointEvery) {
        stop_point();
        const std::size_t end = std::min(n, block + kCheckpointEvery);
        for (std::size_t i = block; i < end; ++i) {
            const MultiGraph::NodeSlot& slot = slots[i];
            Record& record = records[i];
            if (!slot.alive()) {
                continue;
            }
            ++live;
            const std::size_t degree = slot.in.size();
            if (degree > Record::kMaxCount) {
                return false;
            }
            record.set(key_rank[slot_key[i]], degree);
            pack_out_targets(slot.out, record.out, long_lists);
            if (degree == 0) {
                ready.push(record.rank(), static_cast<int>(i));
            }
        }
    }
    // Written through raw pointers and cut to length at the end: every live node is taken
    // at most once, and the stores then check no capacity. The operation nodes are counted
    // only as they are written, after the walk.
    ids_.resize(live);
    ops_.resize(live);
    int* const ids = ids_.data();
    DAGOpNode** const ops = ops_.data();
    std::size_t taken = 0;
    // The ready set's first node. Looked for among the ready nodes left as soon as a node is
    // taken out of the set, its three word reads overlap the reads of that node's successors,
    // which then only compare the nodes they make ready with it; one after the other, the two
    // would make a chain of waits at every node.
    ReadySet::Entry front = ready.empty() ? kNoEntry : ready.peek();
    // A node made ready ahead of every node in the set is most often taken at the very next
    // step (the walk follows a wire while its gates come first), so it is held outside the set
    // instead of going in and straight out again, and the set's first node stays as it was;
    // only a node made ready ahead of it puts it in. kNoEntry's key when none is held.
    std::uint64_t held = kNoEntry.key;
    const auto put_in_set = [&](int rank, int id) {
        const ReadySet::Entry entry = ready.push(rank, id);
        if (entry.key < front.key) {
            front = entry;
        }
    };
    // Each edge takes one off its target's count, so parallel edges count as often as they are.
    // A count reaches 0 once, from 1: an edge leads only to a live node, whose count holds
    // all its in-edges, and each is taken once.
    const auto take_edge = [&](int t) {
        Record& target = records[t];
        if (target.count_down()) {
            const int rank = target.rank();
            const std::uint64_t key = pack(rank, t);
            if (key < std::min(held, front.key)) {
                if (held != kNoEntry.key) {
                    put_in_set(static_cast<int>(held >> 32), unpack(held));
                }
                held = key;
            } else {
                put_in_set(rank, t);
            }
            // A ready node is taken soon, often next: its successors' records are asked for
            // now, so that taking it does not wait for them.
            for (const int successor : target.out) {
                if (successor >= 0) {
                    __builtin_prefetch(&records[successor]);
                }
            }
        }
    };
    while (held != kNoEntry.key || front.key != kNoEntry.key) {
        if (taken % kCheckpointEvery == 0) {
            stop_point();
            Checkpoint& point = checkpoints_.emplace_back();
            point.position = static_cast<int>(taken);
            point.ops_before = 0;  // counted with the operation nodes below
            point.ready.reserve(ready.size() + 1);
            ready.list(point.ready);
            if (held != kNoEntry.key) {
                point.ready.push_back(unpack(held));
            }
        }
        int u;
        if (held != kNoEntry.key) {
            u = unpack(held);
            held = kNoEntry.key;
        } else {
            ready.take(front);
            u = unpack(front.key);
            front = ready.empty() ? kNoEntry : ready.peek();
        }
        ids[taken++] = u;
        const Record& record = records[u];
        if (record.out[0] >= kNoTarget) {
            if (record.out[0] != kNoTarget) {
                take_edge(record.out[0]);
                if (record.out[1] != kNoTarget) {
                    take_edge(record.out[1]);
                }
            }
        } else {
            const auto at = static_cast<std::size_t>(kLongList - record.out[0]);
            const auto count = static_cast<std::size_t>(long_lists[at]);
            for (std::size_t k = 1; k <= count; ++k) {
                take_edge(long_lists[at + k]);
            }
        }
    }
    // The operation nodes are read from their slots only now, in one walk over the order:
    // a slot read during the sort waits on memory at every node once the slots outgrow the
    // caches, while here the slots a few positions ahead are asked for at once. The walk took
    // a checkpoint at every kCheckpointEvery-th position, so each block of the order starts
    // at one.
    constexpr std::size_t kAhead = 16;
    std::size_t o = 0;
    for (std::size_t block = 0, c = 0; block < taken; block += kCheckpointEvery, ++c) {
        checkpoints_[c].ops_before = static_cast<int>(o);
        const std::size_t end = std::min(taken, block + kCheckpointEvery);
        for (std::size_t k = block; k < end; ++k) {
            if (k + kAhead < taken) {
                __builtin_prefetch(&slots[ids[k + kAhead]]);
            }
            const int u = ids[k];
            if (is_op[u] != 0) {
                ops[o++] = static_cast<DAGOpNode*>(slots[u].node.get());
            }
        }
    }
    // Fewer only when the graph has a cycle.
    ids_.resize(taken);
    ops_.resize(o);
    if (checkpoints_.empty()) {
        heap_.clear();
        record_checkpoint(checkpoints_, 0, 0);
    }
    sorted_slots_ = n;
    sorted_ = true;
    return true;
}

bool RankedOrder::update(const MultiGraph& graph,
                         const Ranks& ranks,
                         const std::vector<int>& changed) {
    const std::size_t n = graph.slots.size();
    const int old_n = static_cast<int>(ids_.size());
    // Each listed node costs a stretch of up to a checkpoint's distance sorted node by node:
    // past this share a sort of everything is cheaper.
    if (!sorted_ || n < sorted_slots_ || changed.size() * 64 > ids_.size()) {
        return false;
    }
    // Should a stop point throw, the next request sorts everything.
    sorted_ = false;
    // Laid out here rather than kept from the last request: between requests the table would
    // only add to what the passes hold, and every update walks the whole order anyway.
    next_pass(n);
    for (std::size_t k = 0; k < ids_.size(); ++k) {
        nodes_[ids_[k]].position = static_cast<int>(k);
    }

    // Old nodes up to `base` (in the old order) and the nodes marked taken are in the new
    // order so far.
    int base = 0;
    const auto taken = [&](int id) {
        return nodes_[id].taken == pass_ || nodes_[id].position < base;
    };
    // The first old position at which the listed node `id` may be taken, kNone while it waits
    // for a new node.
    const auto first_chance = [&](int id) {
        int chance = nodes_[id].position;
        int last = -1;
        for (const Edge& e : graph.slots[id].in) {
            if (taken(e.node)) {
                continue;
            }
            if (nodes_[e.node].position == kNone) {
                return chance;
            }
            last = std::max(last, nodes_[e.node].position);
        }
        return std::min(chance, last + 1);
    };
    const auto add_pending = [&](int id, int chance) {
        if (chance != kNone) {
            pending_.push_back(pack(chance, id));
            std::push_heap(pending_.begin(), pending_.end(), kLater);
        }
    };
    pending_.clear();
    for (int id : changed) {
        if (nodes_[id].listed == pass_) {
            continue;
        }
        nodes_[id].listed = pass_;
        if (!graph.slots[id].alive()) {
            if (nodes_[id].position != kNone) {
                add_pending(id, nodes_[id].position);
            }
            continue;
        }
        add_pending(id, first_chance(id));
    }

    // The new order is noted as the pieces it is made of, stretches of the old order kept and
    // stretches sorted again (these few nodes alone are stored, in `fresh`), and laid out in
    // the old order's own lists at the end: new lists beside the old would be a second order's
    // worth of memory at the moment the scratch table is held too.
    std::vector<OrderPiece> pieces;
    std::vector<int> fresh_ids;
    std::vector<DAGOpNode*> fresh_ops;
    int new_size = 0;
    int new_op_count = 0;
    std::vector<Checkpoint> new_points;
    int resume = 0;      // old position the new order has caught up with
    int ops_resume = 0;  // old operation nodes before `resume`
    int surplus = 0;     // old nodes taken again that the old order takes at `resume` or later
    int listed_ready = 0;
    int last_point = -kCheckpointEvery;  // new position of the last checkpoint
    bool heap_valid = false;
    std::size_t next_old_point = 0;
    // Appends the old order from `resume` to `to`, with the checkpoints in that range.
    const auto keep_old = [&](int to, int ops_to) {
        const int shift = new_size - resume;
        const int ops_shift = new_op_count - ops_resume;
        while (next_old_point < checkpoints_.size() &&
               checkpoints_[next_old_point].position < resume) {
            ++next_old_point;
        }
        for (; next_old_point < checkpoints_.size() && checkpoints_[next_old_point].position < to;
             ++next_old_point) {
            Checkpoint& point = checkpoints_[next_old_point];
            if (point.position + shift > last_point) {
                point.position += shift;
                point.ops_before += ops_shift;
                last_point = point.position;
                new_points.push_back(std::move(point));
            }
        }
        if (to > resume) {
            pieces.push_back({true, resume, to, ops_resume, ops_to});
        }
        new_size += to - resume;
        new_op_count += ops_to - ops_resume;
        resume = to;
        ops_resume = ops_to;
    };
    const auto push_ready = [&](int id) {
        heap_.push_back(pack(ranks.of(id), id));
        std::push_heap(heap_.begin(), heap_.end(), kLater);
        listed_ready += nodes_[id].listed == pass_ ? 1 : 0;
    };

    while (true) {
        while (heap_valid && resume < old_n) {
            const int u = ids_[resume];
            const MultiGraph::NodeSlot& slot = graph.slots[u];
            if (slot.alive()) {
                if (nodes_[u].taken != pass_) {
                    break;
                }
                --surplus;
                ops_resume += ranks.is_op[u] != 0 ? 1 : 0;
            } else {
                // A removed node keeps its object in the slot.
                ops_resume += slot.node->is_op() ? 1 : 0;
            }
            ++resume;
        }
        if (surplus == 0 && listed_ready == 0) {
            // Caught up: the old order holds until the next listed node's first chance.
            while (!pending_.empty()) {
                const int id = unpack(pending_.front());
                const bool done = graph.slots[id].alive() ? nodes_[id].taken == pass_
                                                          : nodes_[id].position < resume;
                if (!done) {
                    break;
                }
                std::pop_heap(pending_.begin(), pending_.end(), kLater);
                pending_.pop_back();
            }
            if (pending_.empty()) {
                keep_old(old_n, static_cast<int>(ops_.size()));
                break;
            }
            // Checkpoints before `next_old_point` have been moved into the new order.
            while (next_old_point < checkpoints_.size() &&
                   checkpoints_[next_old_point].position < resume) {
                ++next_old_point;
            }
            const int reach = static_cast<int>(pending_.front() >> 32);
            const auto first = checkpoints_.begin() + static_cast<std::ptrdiff_t>(next_old_point);
            auto point = std::upper_bound(
                first, checkpoints_.end(), reach, [](int value, const Checkpoint& c) {
                    return value < c.position;
                });
            // Before the first update step a checkpoint at position 0 is always found.
            if (point != first && (!heap_valid || (point - 1)->position > resume)) {
                --point;
                keep_old(point->position, point->ops_before);
                base = resume;
                next_stretch();
                heap_.clear();
                listed_ready = 0;
                for (int id : point->ready) {
                    if (nodes_[id].listed != pass_ && graph.slots[id].alive() &&
                        nodes_[id].position >= base) {
                        bool ready = true;
                        for (const Edge& e : graph.slots[id].in) {
                            ready = ready && taken(e.node);
                        }
                        if (ready) {
                            heap_.push_back(pack(ranks.of(id), id));
                        }
                    }
                }
                std::make_heap(heap_.begin(), heap_.end(), kLater);
                // Listed nodes may be ready here only if their first chance is here.
                std::vector<std::uint64_t> later;
                while (!pending_.empty() && static_cast<int>(pending_.front() >> 32) <= base) {
                    std::pop_heap(pending_.begin(), pending_.end(), kLater);
                    const std::uint64_t entry = pending_.back();
                    pending_.pop_back();
                    const int id = unpack(entry);
                    if (graph.slots[id].alive() ? nodes_[id].taken == pass_
                                                : nodes_[id].position < resume) {
                        continue;  // done
                    }
                    if (nodes_[id].counted == stretch_stamp_) {
                        continue;  // a second entry of a node made ready above
                    }
                    bool ready = graph.slots[id].alive();
                    for (const Edge& e : graph.slots[id].in) {
                        ready = ready && taken(e.node);
                    }
                    if (ready) {
                        push_ready(id);
                        nodes_[id].counted = stretch_stamp_;
                        nodes_[id].waiting = 0;
                    } else {
                        later.push_back(entry);
                    }
                }
                for (std::uint64_t entry : later) {
                    const int id = unpack(entry);
                    add_pending(id,
                                graph.slots[id].alive() ? first_chance(id) : nodes_[id].position);
                }
                heap_valid = true;
            }
        }
        if (heap_.empty()) {
            break;
        }
        stop_point();
        if (new_size - last_point >= kCheckpointEvery) {
            last_point = new_size;
            record_checkpoint(new_points, last_point, new_op_count);
        }
        std::pop_heap(heap_.begin(), heap_.end(), kLater);
        const int u = unpack(heap_.back());
        heap_.pop_back();
        if (pieces.empty() || pieces.back().kept) {
            const auto ids_at = static_cast<int>(fresh_ids.size());
            const auto ops_at = static_cast<int>(fresh_ops.size());
            pieces.push_back({false, ids_at, ids_at, ops_at, ops_at});
        }
        fresh_ids.push_back(u);
        ++pieces.back().ids_to;
        ++new_size;
        if (ranks.is_op[u] != 0) {
            fresh_ops.push_back(static_cast<DAGOpNode*>(graph.slots[u].node.get()));
            ++pieces.back().ops_to;
            ++new_op_count;
        }
        for (const Edge& e : graph.slots[u].out) {
            const int t = e.node;
            if (nodes_[t].counted != stretch_stamp_) {
                nodes_[t].counted = stretch_stamp_;
                std::size_t waiting = 0;
                for (const Edge& f : graph.slots[t].in) {
                    // `u` still counts: each of its edges to `t` is taken off below.
                    waiting += taken(f.node) ? 0 : 1;
                }
                if (waiting > kMaxWaiting) [[unlikely]] {
                    return false;
                }
                nodes_[t].waiting = static_cast<std::uint8_t>(waiting);
            }
            if (--nodes_[t].waiting == 0) {
                push_ready(t);
            }
        }
        nodes_[u].taken = pass_;
        if (nodes_[u].listed == pass_) {
            --listed_ready;
        }
        if (nodes_[u].position != kNone) {
            ++surplus;
        }
        for (const Edge& e : graph.slots[u].out) {
            if (nodes_[e.node].listed == pass_ && nodes_[e.node].taken != pass_) {
                add_pending(e.node, first_chance(e.node));
            }
        }
    }
    if (new_size != graph.live_count) {
        return false;  // not reached for a DAG; the caller sorts everything
    }
    lay_out(ids_,
            pieces,
            fresh_ids,
            static_cast<std::size_t>(new_size),
            &OrderPiece::ids_from,
            &OrderPiece::ids_to);
    lay_out(ops_,
            pieces,
            fresh_ops,
            static_cast<std::size_t>(new_op_count),
            &OrderPiece::ops_from,
            &OrderPiece::ops_to);
    sorted_slots_ = n;
    sorted_ = true;
    checkpoints_.swap(new_points);
    if (checkpoints_.empty()) {
        record_checkpoint(checkpoints_, 0, 0);
    }
    return true;
}

}  // namespace vexa

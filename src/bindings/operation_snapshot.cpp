#include "bindings/operation_snapshot.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "bindings/address_table.hpp"
#include "bindings/interpreter_lock.hpp"
#include "core/gates.hpp"
#include "core/huge_page_advice.hpp"
#include "core/non_gate_operations.hpp"
#include "core/operation_checks.hpp"
#include "core/operation_copy.hpp"
#include "core/stop_point.hpp"
#include "optimizer/parallel_ranges.hpp"
#include "optimizer/qubit_renumbering.hpp"

namespace vexa::bindings {

namespace {

// A slot holds any operation class but the measurement, whose classical bits make it larger;
// measurements are copied one by one.
constexpr std::size_t kSlotBytes = sizeof(GateOperation);
constexpr std::size_t kSlotAlign = alignof(GateOperation);
// Copies whose pointers count references share a block's counter, which threads updating
// many of them at once would contend for.
constexpr std::size_t kSlotsPerCountedBlock = 4096;
// Otherwise a large circuit's copies share blocks of up to a million (96 MiB): they then lie in
// a mapping of their own, which goes back to the system as soon as the snapshot ends, before
// the Python objects of the result are made. Those may grow the library's table of instances
// by as much again, which freed heap memory in smaller pieces could not take. Below that size
// the memory is not worth the page faults that a later call pays to map it again.
constexpr std::size_t kSlotsPerBlock = std::size_t{1} << 20;
// How many operations ahead of the copy the lists of an original are fetched; the objects
// twice as far.
constexpr std::size_t kCopyAhead = 8;
static_assert(kSlotBytes % kSlotAlign == 0 && kSlotAlign <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

template <class Op>
BaseOperation* place(void* slot, const BaseOperation& op) {
    static_assert(sizeof(Op) <= kSlotBytes && alignof(Op) <= kSlotAlign);
    return new (slot) Op(static_cast<const Op&>(op));
}

BaseOperation* place_none(void*, const BaseOperation&) { return nullptr; }

/// Writes `from` over `to`, both of class Op: the copy's lists keep their heap blocks where
/// they are long enough, so that a kept copy costs no allocation.
template <class Op>
void assign(BaseOperation& to, const BaseOperation& from) {
    static_cast<Op&>(to) = static_cast<const Op&>(from);
}

/// The classes of this module by the address of their type information. Two type_info objects
/// that differ in address are compared by their names, so a chain of typeid comparisons costs
/// a string comparison for every class tried before the right one, on every copy.
class KnownClasses {
  public:
    using Place = BaseOperation* (*)(void*, const BaseOperation&);
    using Assign = void (*)(BaseOperation&, const BaseOperation&);
    struct Steps {
        Place place = nullptr;
        Assign assign = nullptr;
    };

    KnownClasses() {
#define VEXA_GATE(Class, nm, qubits, herm) add<Class>();
#include "core/gate_table.def"
#undef VEXA_GATE
        add<GateOperation>();
        table_.add(&typeid(Measure), Steps{&place_none, nullptr});
        add<Sync>();
        add<Move>();
        add<Reset>();
    }

    /// How to place an operation of class `cls` and to write one over a copy of that class,
    /// or null steps for type information at another address (a class from elsewhere, or
    /// this module's under a second address).
    Steps find(const std::type_info& cls) const { return table_.find(&cls); }

  private:
    template <class Op>
    void add() {
        table_.add(&typeid(Op), Steps{&place<Op>, &assign<Op>});
    }

    // Over twice the classes, so that the probes stay short.
    AddressTable<Steps> table_;
};

const KnownClasses& known_classes() {
    static const KnownClasses known;
    return known;
}

/// A copy of `op` of its own class in `slot`, or null when the class does not fit there. An
/// operation of a class from elsewhere is copied as its BaseOperation part, as
/// copy_of_same_class copies it.
BaseOperation* place_copy(void* slot, const BaseOperation& op) {
    const std::type_info& cls = typeid(op);
    if (const KnownClasses::Place place = known_classes().find(cls).place) {
        return place(slot, op);
    }
#define VEXA_GATE(Class, nm, qubits, herm) \
    if (cls == typeid(Class)) return place<Class>(slot, op);
#include "core/gate_table.def"
#undef VEXA_GATE
    if (cls == typeid(GateOperation)) return place<GateOperation>(slot, op);
    if (cls == typeid(Measure)) return nullptr;
    if (cls == typeid(Sync)) return place<Sync>(slot, op);
    if (cls == typeid(Move)) return place<Move>(slot, op);
    if (cls == typeid(Reset)) return place<Reset>(slot, op);
    return new (slot) BaseOperation(op);
}

/// The index of copies by their address, in one block (open addressing, linear probing): a
/// node-based map would allocate once per operation.
/// Several threads may add copies at once; lookups start once they are all done.
class CopyIndex {
  public:
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    /// An empty index with room for `count` copies. The block comes zeroed from the system, so
    /// that the threads adding copies share the first touch of its pages rather than one
    /// thread clearing it all in advance.
    explicit CopyIndex(std::size_t count) {
        std::size_t size = 16;
        shift_ = 60;
        while (size < 2 * count) {
            size *= 2;
            --shift_;
        }
        slots_.reset(static_cast<Slot*>(std::calloc(size, sizeof(Slot))));
        if (!slots_) throw std::bad_alloc();
        mask_ = size - 1;
    }

    /// Adds the copy at `key` (not null) as number `index`; a key already there keeps its
    /// first index.
    void add(const BaseOperation* key, std::size_t index) {
        for (std::size_t at = home_of(key);; at = (at + 1) & mask_) {
            const BaseOperation* found = nullptr;
            // Only the key is claimed atomically: the index is read after the adding threads
            // have been joined.
            if (std::atomic_ref<const BaseOperation*>(slots_[at].key)
                    .compare_exchange_strong(found, key, std::memory_order_relaxed)) {
                slots_[at].index = index;
                return;
            }
            if (found == key) return;
        }
    }

    /// The index of the copy at `key`, or kAbsent.
    std::size_t find(const BaseOperation* key) const {
        if (key == nullptr) return kAbsent;
        for (std::size_t at = home_of(key);; at = (at + 1) & mask_) {
            if (slots_[at].key == key) return slots_[at].index;
            if (slots_[at].key == nullptr) return kAbsent;
        }
    }

  private:
    struct Slot {
        const BaseOperation* key;
        std::size_t index;
    };
    struct Free {
        void operator()(Slot* slots) const { std::free(slots); }
    };

    std::size_t home_of(const BaseOperation* key) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    std::unique_ptr<Slot[], Free> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 60;
};

/// How many ranges in_ranges(count, threads, ...) makes.
std::size_t range_total(std::size_t count, std::size_t threads) {
    return threads <= 1 || count < 2 * threads ? 1 : threads;
}

/// Calls body(k, begin, end) for range_total(count, threads) consecutive ranges of [0, count),
/// range k = 0 on this thread and the others on threads of their own (on this one when none
/// can be started); all are done before it returns, and the first failure in range order is
/// rethrown.
template <class Body>
void in_ranges(std::size_t count, std::size_t threads, const Body& body) {
    if (range_total(count, threads) == 1) {
        body(std::size_t{0}, std::size_t{0}, count);
        return;
    }
    run_on_threads(threads, [&](std::size_t k, bool) {
        prepare_thread_for_exceptions();
        body(k, count * k / threads, count * (k + 1) / threads);
    });
}

}  // namespace

/// The slots of up to slots_per_block_ consecutive copies. Slots are taken by index, so that
/// several threads can fill one block; the copies made in it live until the block goes, or
/// until a later snapshot that takes the block over writes over them.
class OperationSnapshot::Block {
  public:
    explicit Block(std::size_t count)
        : storage_(new unsigned char[count * kSlotBytes]), made_(count, 0), used_(count) {
        // The passes read the copies in the order of their walks, not of the list.
        advise_huge_pages(storage_.get(), count * kSlotBytes);
    }
    ~Block() { drop_from(0); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    /// Ready for `count` copies, at most slots(): the copies below that stay for copy_into to
    /// write over.
    void reuse(std::size_t count) {
        drop_from(count);
        used_ = count;
    }

    /// A copy of `op` in slot `i`, or null when its class does not fit a slot. A copy of the
    /// same class left there by an earlier snapshot is written over instead.
    BaseOperation* copy_into(std::size_t i, const BaseOperation& op) {
        if (made_[i] != 0) {
            BaseOperation* kept = at(i);
            const std::type_info& cls = typeid(op);
            const KnownClasses::Assign assign = known_classes().find(cls).assign;
            if (assign != nullptr && &typeid(*kept) == &cls) {
                assign(*kept, op);
                return kept;
            }
            made_[i] = 0;
            kept->~BaseOperation();
        }
        BaseOperation* copy = place_copy(slot(i), op);
        if (copy != nullptr) made_[i] = 1;
        return copy;
    }

    bool made(std::size_t i) const { return made_[i] != 0; }
    const unsigned char* begin() const { return storage_.get(); }
    std::size_t size() const { return used_; }
    std::size_t slots() const { return made_.size(); }

  private:
    unsigned char* slot(std::size_t i) const { return storage_.get() + i * kSlotBytes; }
    BaseOperation* at(std::size_t i) const {
        return std::launder(reinterpret_cast<BaseOperation*>(slot(i)));
    }
    void drop_from(std::size_t first) {
        for (std::size_t i = first; i < made_.size(); ++i) {
            if (made_[i] != 0) {
                made_[i] = 0;
                at(i)->~BaseOperation();
            }
        }
    }

    std::unique_ptr<unsigned char[]> storage_;
    std::vector<unsigned char> made_;
    std::size_t used_;
};

/// The blocks a snapshot of lent copies leaves behind, copies and all, for the next
/// such snapshot to write over. Each copy's lists are heap blocks of their own: freeing them
/// all at the end of a call and allocating them again at the next costs two trips through
/// the allocator per list, and the large block freed after them makes the allocator sweep
/// them into its slower bins, which the next call's lists are then cut from. One set is kept,
/// by whichever snapshot ends first while none is kept.
struct OperationSnapshot::KeptBlocks {
    std::mutex mutex;
    std::vector<std::shared_ptr<Block>> blocks;

    static KeptBlocks& instance() {
        // Never destroyed: a snapshot may end on a thread that outlives static destruction.
        static KeptBlocks* const kept = new KeptBlocks();
        return *kept;
    }
};

OperationSnapshot::OperationSnapshot(const OperationList& originals, std::size_t threads)
    : OperationSnapshot(
          originals.size(), threads, false, false, false, [&](std::size_t i) -> const auto& {
              return *originals[i];
          }) {}

OperationSnapshot::OperationSnapshot(const std::vector<BaseOperation*>& originals,
                                     std::size_t threads,
                                     Checked)
    : OperationSnapshot(
          originals.size(), threads, true, true, false, [&](std::size_t i) -> const auto& {
              return *originals[i];
          }) {}

OperationSnapshot::OperationSnapshot(const std::vector<BaseOperation*>& originals,
                                     std::size_t threads,
                                     CheckedLent)
    : OperationSnapshot(
          originals.size(), threads, true, true, true, [&](std::size_t i) -> const auto& {
              return *originals[i];
          }) {}

template <class Original>
OperationSnapshot::OperationSnapshot(std::size_t count,
                                     std::size_t threads,
                                     bool check,
                                     bool in_blocks,
                                     bool lent,
                                     const Original& original)
    : threads_(threads),
      // Lent copies that stay for the next snapshot lie in one block, so that the look-ups
      // find a copy's index from its address without searching for its block among many.
      slots_per_block_((lent && count <= kKeepUpTo) ||
                               ((lent || threads == 1) && count >= kGiveUpFrom)
                           ? kSlotsPerBlock
                           : kSlotsPerCountedBlock),
      uncaught_at_start_(std::uncaught_exceptions()) {
    // Before the copies take memory: see prepare_thread_for_exceptions.
    prepare_thread_for_exceptions();
    // The helpers read the caller's objects while this thread holds the interpreter lock, so
    // no Python code can change them meanwhile. Each range stops at its first fault, and
    // in_ranges throws the fault of the earliest range: the first in list order.
    const std::size_t per_block = slots_per_block_;
    // Lent copies lie in blocks of the same size on any thread count, and the ranges write
    // distinct slots: a threaded snapshot writes over kept blocks and keeps them as a serial
    // one does, so that the calls around it find them.
    keeps_blocks_ = in_blocks && lent && count <= kKeepUpTo;
    std::vector<std::shared_ptr<Block>> kept;
    {
        KeptBlocks& keeper = KeptBlocks::instance();
        const std::lock_guard<std::mutex> lock(keeper.mutex);
        kept.swap(keeper.blocks);
    }
    // What is not written over is freed before the copies take memory, so that kept blocks
    // never add to a larger call's peak; a threaded snapshot that keeps none writes over none
    // and frees them on another thread, which the caller need not wait for.
    if (!keeps_blocks_ && threads_ > 1 && !kept.empty()) free_on_another_thread(kept);
    blocks_.reserve(in_blocks ? (count + per_block - 1) / per_block : 0);
    for (std::size_t first = 0, b = 0; in_blocks && first < count; first += per_block, ++b) {
        const std::size_t size = std::min(per_block, count - first);
        if (b < kept.size() && kept[b]->slots() >= size) {
            kept[b]->reuse(size);
            blocks_.push_back(std::move(kept[b]));
        } else {
            blocks_.push_back(std::make_shared<Block>(size));
        }
    }
    // Those not taken over go with their copies now.
    kept = {};
    copies_.resize(count);
    count_ = count;
    std::atomic<std::size_t> alone{0};
    std::vector<TargetSurvey> surveys(check ? range_total(count, threads_) : 0,
                                      TargetSurvey(count));
    in_ranges(count, threads_, [&](std::size_t k, std::size_t begin, std::size_t end) {
        std::size_t range_alone = 0;
        // Gathered in a local of its own, whose fields then stay in registers.
        TargetSurvey survey(count);
        for (std::size_t i = begin; i < end; ++i) {
            // The caller's objects and their lists lie scattered over the heap: asking for
            // them a few operations ahead overlaps the misses of the copies.
            if (i + 2 * kCopyAhead < end) {
                const auto* ahead = reinterpret_cast<const char*>(&original(i + 2 * kCopyAhead));
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            if (i + kCopyAhead < end) {
                const BaseOperation& ahead = original(i + kCopyAhead);
                __builtin_prefetch(ahead.targets.data());
                __builtin_prefetch(ahead.arg_value.data());
            }
            if (blocks_.empty()) {
                copies_[i] = copy_of_same_class(original(i));
                ++range_alone;
            } else {
                const std::shared_ptr<Block>& block = blocks_[i / per_block];
                BaseOperation* copy = block->copy_into(i % per_block, original(i));
                if (copy == nullptr) {
                    copies_[i] = copy_of_same_class(original(i));
                    ++range_alone;
                } else if (lent) {
                    // The block outlives every holder; an empty owner makes copies of the
                    // pointer count nothing.
                    copies_[i] =
                        std::shared_ptr<BaseOperation>(std::shared_ptr<BaseOperation>(), copy);
                } else {
                    copies_[i] = std::shared_ptr<BaseOperation>(block, copy);
                }
            }
            if (check) {
                check_operation(*copies_[i]);
                // The copy and its lists are in the cache now, for the optimizer's look at
                // the targets too.
                survey.add(*copies_[i]);
            }
        }
        if (check) surveys[k] = std::move(survey);
        alone.fetch_add(range_alone, std::memory_order_relaxed);
    });
    alone_ = alone.load(std::memory_order_relaxed);
    if (check) {
        for (std::size_t k = 1; k < surveys.size(); ++k) surveys[0].merge(surveys[k]);
        survey_.emplace(std::move(surveys[0]));
    }
}

OperationSnapshot::~OperationSnapshot() {
    // With more than one thread asked for, the caller need not wait for the frees either.
    const bool thrown = std::uncaught_exceptions() > uncaught_at_start_;
    if (keeps_blocks_ && !thrown) {
        KeptBlocks& keeper = KeptBlocks::instance();
        const std::lock_guard<std::mutex> lock(keeper.mutex);
        if (keeper.blocks.empty()) keeper.blocks.swap(blocks_);
    }
    if (thrown || threads_ > 1) {
        free_on_another_thread(copies_);
        if (!blocks_.empty()) free_on_another_thread(blocks_);
        return;
    }
    // On one thread the members go as they would be reset one by one: the list of copies
    // first, then the blocks that hold them (declared first).
}

struct OperationSnapshot::Lookup::Tables {
    // The blocks by the address they start at.
    std::vector<std::pair<const unsigned char*, std::size_t>> by_address;
    // The few copies made one by one.
    CopyIndex made_alone;

    explicit Tables(std::size_t alone) : made_alone(alone) {}
};
static_assert(CopyIndex::kAbsent == OperationSnapshot::kMadeByWork);

OperationSnapshot::Lookup::Lookup(const OperationSnapshot& snapshot)
    : snapshot_(snapshot), tables_(std::make_unique<Tables>(snapshot.alone_)) {
    // A copy in a block is found from its address; the copies made one by one are kept in a
    // table of their own.
    const auto& blocks = snapshot.blocks_;
    tables_->by_address.reserve(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        tables_->by_address.emplace_back(blocks[b]->begin(), b);
    }
    std::sort(tables_->by_address.begin(), tables_->by_address.end());
    // Counted as the copies were taken, which spares a walk over all of them here.
    if (snapshot.alone_ != 0) {
        const auto in_block = [&](std::size_t i) {
            const std::size_t per_block = snapshot.slots_per_block_;
            return !blocks.empty() && blocks[i / per_block]->made(i % per_block);
        };
        for (std::size_t i = 0; i < snapshot.copies_.size(); ++i) {
            if (!in_block(i)) tables_->made_alone.add(snapshot.copies_[i].get(), i);
        }
    }
}

OperationSnapshot::Lookup::~Lookup() = default;

std::size_t OperationSnapshot::Lookup::origin(const BaseOperation* op, std::size_t& next) const {
    const OperationList& copies = snapshot_.copies_;
    const auto& by_address = tables_->by_address;
    if (by_address.size() == 1) {
        // Copies in one block are found from their address alone. The list of copies is not
        // read: the work hands operations back in its own order, so the list would be read out
        // of order, an item long after it was last in the cache, at about one miss an item.
        const auto offset =
            static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(op) -
                                     reinterpret_cast<std::uintptr_t>(by_address.front().first));
        if (offset < snapshot_.blocks_.front()->size() * kSlotBytes && offset % kSlotBytes == 0) {
            next = offset / kSlotBytes + 1;
            return next - 1;
        }
        // Every copy lies in the block: the operation is not one of them.
        if (snapshot_.alone_ == 0) return kMadeByWork;
    }
    if (next < snapshot_.count_) {
        // Without the list, which is given up only when every copy lies in a block, the copy
        // at `next` is found at its slot.
        const std::size_t per_block = snapshot_.slots_per_block_;
        const void* expected = copies.empty() ? snapshot_.blocks_[next / per_block]->begin() +
                                                    next % per_block * kSlotBytes
                                              : static_cast<const void*>(copies[next].get());
        if (expected == op) return next++;
    }
    const auto* at = reinterpret_cast<const unsigned char*>(op);
    // The last block that starts at or before the address; a single block, as lent copies
    // kept for the next snapshot lie in, is the only one to try, and its bounds decide.
    auto after =
        by_address.size() == 1
            ? by_address.end()
            : std::upper_bound(by_address.begin(),
                               by_address.end(),
                               at,
                               [](const unsigned char* address, const auto& block) {
                                   return std::less<const unsigned char*>()(address, block.first);
                               });
    std::size_t found = kMadeByWork;
    if (after != by_address.begin()) {
        const auto& [begin, b] = *(after - 1);
        const auto offset = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(at) -
                                                     reinterpret_cast<std::uintptr_t>(begin));
        if (offset < snapshot_.blocks_[b]->size() * kSlotBytes && offset % kSlotBytes == 0) {
            found = b * snapshot_.slots_per_block_ + offset / kSlotBytes;
        }
    }
    if (found == kMadeByWork && snapshot_.alone_ != 0) found = tables_->made_alone.find(op);
    if (found != kMadeByWork) next = found + 1;
    return found;
}

std::vector<std::size_t> OperationSnapshot::origins(OperationList& result) const {
    const Lookup lookup(*this);
    std::vector<std::size_t> from(result.size(), kMadeByWork);
    const std::size_t threads = result.size() < 2 * threads_ ? 1 : threads_;
    in_ranges(result.size(), threads, [&](std::size_t, std::size_t begin, std::size_t end) {
        std::size_t next = 0;
        for (std::size_t i = begin; i < end; ++i) {
            from[i] = lookup.origin(result[i].get(), next);
            if (from[i] != kMadeByWork) result[i].reset();
        }
    });
    return from;
}

}  // namespace vexa::bindings

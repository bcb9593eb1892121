#include "bindings/operation_snapshot.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "bindings/interpreter_lock.hpp"
#include "core/operation_checks.hpp"
#include "core/operation_copy.hpp"
#include "core/stop_point.hpp"

namespace vexa::bindings {

namespace {

/// The index of each copy by its address, in one block (open addressing, linear probing): a
/// node-based map would allocate once per operation of a circuit that may hold millions.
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

/// Calls body(begin, end) for `threads` consecutive ranges of [0, count), the first on this
/// thread and the others on threads of their own (on this one when none can be started); all
/// are done before it returns, and the first failure in range order is rethrown.
template <class Body>
void in_ranges(std::size_t count, std::size_t threads, const Body& body) {
    if (threads <= 1 || count < 2 * threads) {
        body(std::size_t{0}, count);
        return;
    }
    std::vector<std::exception_ptr> failures(threads);
    const auto range = [&](std::size_t k) {
        try {
            prepare_thread_for_exceptions();
            body(count * k / threads, count * (k + 1) / threads);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t k = 1; k < threads; ++k) {
        try {
            helpers.emplace_back(range, k);
        } catch (...) {
            range(k);
        }
    }
    range(0);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace

OperationSnapshot::OperationSnapshot(const OperationList& originals, std::size_t threads)
    : OperationSnapshot(
          originals.size(), threads, false, [&](std::size_t i) -> const auto& {
              return *originals[i];
          }) {}

OperationSnapshot::OperationSnapshot(const std::vector<BaseOperation*>& originals,
                                     std::size_t threads,
                                     Checked)
    : OperationSnapshot(
          originals.size(), threads, true, [&](std::size_t i) -> const auto& {
              return *originals[i];
          }) {}

template <class Original>
OperationSnapshot::OperationSnapshot(std::size_t count,
                                     std::size_t threads,
                                     bool check,
                                     const Original& original)
    : threads_(threads), uncaught_at_start_(std::uncaught_exceptions()) {
    // Before the copies take memory: see prepare_thread_for_exceptions.
    prepare_thread_for_exceptions();
    // The helpers read the caller's objects while this thread holds the interpreter lock, so
    // no Python code can change them meanwhile. Each range stops at its first fault, and
    // in_ranges throws the fault of the earliest range: the first in list order.
    copies_.resize(count);
    in_ranges(count, threads_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            copies_[i] = copy_of_same_class(original(i));
            if (check) check_operation(*copies_[i]);
        }
    });
}

OperationSnapshot::~OperationSnapshot() {
    if (std::uncaught_exceptions() > uncaught_at_start_) {
        free_on_another_thread(copies_);
        return;
    }
    try {
        in_ranges(copies_.size(), threads_, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) copies_[i].reset();
        });
    } catch (...) {
        // What is left is freed with the list.
    }
}

std::vector<std::size_t> OperationSnapshot::origins(OperationList& result) const {
    // Work passes most operations on in their order, so the next copy is tried first and the
    // table is built only for the first operation out of order. Work on several threads
    // returns its chunks each in an order of its own: the table is built at once, by all
    // threads, and shared.
    std::vector<std::size_t> from(result.size(), kMadeByWork);
    std::optional<CopyIndex> index;
    const auto build_index = [&](std::size_t threads) {
        index.emplace(copies_.size());
        in_ranges(copies_.size(), threads, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) index->add(copies_[i].get(), i);
        });
    };
    const std::size_t threads = result.size() < 2 * threads_ ? 1 : threads_;
    if (threads > 1) build_index(threads_);
    in_ranges(result.size(), threads, [&](std::size_t begin, std::size_t end) {
        std::size_t next = 0;
        for (std::size_t i = begin; i < end; ++i) {
            auto& op = result[i];
            if (next < copies_.size() && copies_[next] == op) {
                from[i] = next++;
                op.reset();
                continue;
            }
            if (!index) build_index(1);
            const std::size_t found = index->find(op.get());
            if (found != CopyIndex::kAbsent) {
                from[i] = found;
                op.reset();
                next = found + 1;
            }
        }
    });
    return from;
}

}  // namespace vexa::bindings

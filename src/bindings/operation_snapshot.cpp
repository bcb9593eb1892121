#include "bindings/operation_snapshot.hpp"

#include <cstdint>
#include <exception>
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
class CopyIndex {
  public:
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    explicit CopyIndex(const OperationList& copies) {
        std::size_t size = 16;
        shift_ = 60;
        while (size < 2 * copies.size()) {
            size *= 2;
            --shift_;
        }
        slots_.assign(size, Slot{nullptr, 0});
        for (std::size_t i = 0; i < copies.size(); ++i) {
            Slot& slot = slots_[place_of(copies[i].get())];
            if (slot.key == nullptr) slot = Slot{copies[i].get(), i};
        }
    }

    /// The index of the copy at `key`, or kAbsent.
    std::size_t find(const BaseOperation* key) const {
        const Slot& slot = slots_[place_of(key)];
        return slot.key == key && key != nullptr ? slot.index : kAbsent;
    }

  private:
    struct Slot {
        const BaseOperation* key;
        std::size_t index;
    };

    /// The slot holding `key`, or the empty one where it would go.
    std::size_t place_of(const BaseOperation* key) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        std::size_t at = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
        const std::size_t mask = slots_.size() - 1;
        while (slots_[at].key != nullptr && slots_[at].key != key) at = (at + 1) & mask;
        return at;
    }

    std::vector<Slot> slots_;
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
    : OperationSnapshot(originals, threads, false) {}

OperationSnapshot::OperationSnapshot(const OperationList& originals, std::size_t threads, Checked)
    : OperationSnapshot(originals, threads, true) {}

OperationSnapshot::OperationSnapshot(const OperationList& originals,
                                     std::size_t threads,
                                     bool check)
    : originals_(originals), threads_(threads), uncaught_at_start_(std::uncaught_exceptions()) {
    // Before the copies take memory: see prepare_thread_for_exceptions.
    prepare_thread_for_exceptions();
    // The helpers read the caller's objects while this thread holds the interpreter lock, so
    // no Python code can change them meanwhile. Each range stops at its first fault, and
    // in_ranges throws the fault of the earliest range: the first in list order.
    copies_.resize(originals.size());
    in_ranges(originals.size(), threads_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            copies_[i] = copy_of_same_class(*originals[i]);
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

OperationList OperationSnapshot::restore(OperationList result) const {
    // Work passes most operations on in their order, so the next copy is tried first and the
    // table is built only for the first operation out of order. Work on several threads
    // returns its chunks each in an order of its own: the table is built at once and shared.
    std::optional<CopyIndex> index;
    const std::size_t threads = result.size() < 2 * threads_ ? 1 : threads_;
    if (threads > 1) index.emplace(copies_);
    in_ranges(result.size(), threads, [&](std::size_t begin, std::size_t end) {
        std::size_t next = 0;
        for (std::size_t i = begin; i < end; ++i) {
            auto& op = result[i];
            if (next < copies_.size() && copies_[next] == op) {
                op = originals_[next++];
                continue;
            }
            if (!index) index.emplace(copies_);
            const std::size_t found = index->find(op.get());
            if (found != CopyIndex::kAbsent) {
                op = originals_[found];
                next = found + 1;
            }
        }
    });
    return result;
}

}  // namespace vexa::bindings

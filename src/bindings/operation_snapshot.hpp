// What native work without the interpreter lock reads of the caller's operations. Another
// Python thread may reassign an operation's targets or parameters at any time, which frees the
// vectors being read; copies taken while the lock is held cannot change under the work.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "core/base_operation.hpp"

namespace vexa::bindings {

class OperationSnapshot {
  public:
    /// Copies of `originals`, each of its own class. Call with the interpreter lock held;
    /// `originals` must outlive the snapshot and hold no null item. With `threads` above 1 the
    /// copies are taken, looked up by restore and freed that many ways at once.
    explicit OperationSnapshot(const OperationList& originals, std::size_t threads = 1);
    /// As above, running check_operation on each copy as it is taken, so that the copies need
    /// no second pass; throws the first fault in list order as check_operations does.
    struct Checked {};
    OperationSnapshot(const OperationList& originals, std::size_t threads, Checked);
    /// Left by an exception (Ctrl-C among them), the copies are freed on a thread of their own:
    /// they are the module's own objects, and the caller need not wait for them.
    ~OperationSnapshot();
    OperationSnapshot(const OperationSnapshot&) = delete;
    OperationSnapshot& operator=(const OperationSnapshot&) = delete;

    const OperationList& operations() const { return copies_; }

    /// `result` of native work on operations(), with every copy that reached it replaced by
    /// the caller's object it was taken from, so that what the work passed on unchanged is the
    /// caller's own object again. A change another thread made meanwhile shows in that object.
    OperationList restore(OperationList result) const;

  private:
    OperationSnapshot(const OperationList& originals, std::size_t threads, bool check);

    const OperationList& originals_;
    OperationList copies_;
    std::size_t threads_;
    int uncaught_at_start_;
};

}  // namespace vexa::bindings

// What native work without the interpreter lock reads of the caller's operations. Another
// Python thread may reassign an operation's targets or parameters at any time, which frees the
// vectors being read; copies taken while the lock is held cannot change under the work. Where
// the caller looks the copies up again in the result, they lie side by side in blocks that
// their shared pointers own together, which spares a shared owner and an allocation per copy
// and tells a copy from any other operation by its address.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/base_operation.hpp"
#include "optimizer/qubit_renumbering.hpp"

namespace vexa::bindings {

class OperationSnapshot {
  public:
    /// Copies of `originals`, each of its own class and allocated on its own, so that a copy
    /// the work passes on to its result holds no block. Call with the interpreter lock held;
    /// `originals` must hold no null item. With `threads` above 1 the copies are taken and
    /// looked up by origins that many ways at once.
    explicit OperationSnapshot(const OperationList& originals, std::size_t threads = 1);
    /// As above, the copies in blocks, for work whose result goes through origins before the
    /// snapshot ends; runs check_operation on each copy as it is taken, so that the copies
    /// need no second pass, and throws the first fault in list order as check_operations does.
    struct Checked {};
    OperationSnapshot(const std::vector<BaseOperation*>& originals, std::size_t threads, Checked);
    /// As Checked, except that the shared pointers to the copies in blocks own nothing: none
    /// counts a reference, so the work's copies and releases of them cost no atomic update (nor,
    /// on several threads, a counter shared by the copies of a block). For work that holds no
    /// copy once origins() has taken them out of its result, and none on a thread still running.
    struct CheckedLent {};
    OperationSnapshot(const std::vector<BaseOperation*>& originals,
                      std::size_t threads,
                      CheckedLent);
    /// Left by an exception (Ctrl-C among them), or taken with `threads` above 1, the copies
    /// are freed on a thread of their own: they are the module's own objects, and the caller
    /// need not wait for them. Blocks kept for the next snapshot (see kKeepUpTo) stay.
    ~OperationSnapshot();
    OperationSnapshot(const OperationSnapshot&) = delete;
    OperationSnapshot& operator=(const OperationSnapshot&) = delete;

    const OperationList& operations() const { return copies_; }
    /// The list of copies itself, for work that frees it as soon as it holds the copies
    /// elsewhere; null when the look-ups need the list (copies made one by one) or when the
    /// copies are too few to lie in a mapping of their own, whose return to the system is what
    /// makes freeing the list early lower the peak. The copies stay until the snapshot ends,
    /// and the look-ups find each by its address.
    OperationList* operations_to_give_up() {
        return alone_ == 0 && copies_.size() >= kGiveUpFrom ? &copies_ : nullptr;
    }
    /// What a walk over the targets of operations() finds, gathered as the copies were taken
    /// and checked. Only for a snapshot that checked its copies (Checked or CheckedLent).
    const TargetSurvey& survey() const { return *survey_; }

    static constexpr std::size_t kMadeByWork = static_cast<std::size_t>(-1);
    /// Copies from which the list may be given up (see operations_to_give_up).
    static constexpr std::size_t kGiveUpFrom = std::size_t{1} << 19;
    /// Snapshots of lent copies up to this many leave their blocks, with the copies,
    /// for the next snapshot to write over (about 150 bytes a copy held between calls); a
    /// snapshot that keeps none writes over those that fit and frees the rest before its
    /// copies take memory.
    static constexpr std::size_t kKeepUpTo = std::size_t{1} << 17;

    /// For each item of `result` of native work on operations(), the index of the original
    /// that the item is a copy of, or kMadeByWork for an operation the work made; the copies
    /// in `result` are released (left null). Handing back the originals at those indices gives
    /// the caller its own objects for what the work passed on unchanged.
    std::vector<std::size_t> origins(OperationList& result) const;

    /// What origins() does, item by item in the caller's hands, for a pass over the result
    /// that does more with each item. The snapshot must outlive it.
    class Lookup {
      public:
        explicit Lookup(const OperationSnapshot& snapshot);
        ~Lookup();
        Lookup(const Lookup&) = delete;
        Lookup& operator=(const Lookup&) = delete;

        /// The index of the original that `op` is a copy of, or kMadeByWork. The copy at
        /// `next` is tried first, and `next` is left just after the copy found: work passes
        /// most operations on in their order. Leaves `op` as it is.
        std::size_t origin(const BaseOperation* op, std::size_t& next) const;

      private:
        struct Tables;

        const OperationSnapshot& snapshot_;
        std::unique_ptr<Tables> tables_;
    };

  private:
    template <class Original>
    OperationSnapshot(std::size_t count,
                      std::size_t threads,
                      bool check,
                      bool in_blocks,
                      bool lent,
                      const Original& original);

    class Block;
    struct KeptBlocks;

    std::optional<TargetSurvey> survey_;
    std::vector<std::shared_ptr<Block>> blocks_;
    OperationList copies_;
    // How many copies were taken, also once their list is given up.
    std::size_t count_ = 0;
    std::size_t threads_;
    // Copies per block: fewer where several threads count references to them.
    std::size_t slots_per_block_;
    // The copies made one by one, outside the blocks.
    std::size_t alone_ = 0;
    // Whether the blocks, with their copies, are left for the next snapshot to write over.
    bool keeps_blocks_ = false;
    int uncaught_at_start_;
};

}  // namespace vexa::bindings

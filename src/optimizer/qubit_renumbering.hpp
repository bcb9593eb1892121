// Dense wires for circuits on sparse qubit ids: the DAG holds one wire per id up to the largest,
// so a circuit on qubit 10^7 would cost gigabytes. Such a circuit is optimized as copies on
// ids 0..n-1 (ascending, so every order by id stays the same) and mapped back afterwards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "core/base_operation.hpp"

namespace vexa {

/// What QubitRenumbering reads of a list before it decides, gathered by a walk that reads the
/// list anyway: add() every operation in list order, or gather ranges of the list on their own
/// and merge() them in order. With it the renumbering takes no walk of its own.
class TargetSurvey {
  public:
    /// For a list of `size` operations.
    explicit TargetSurvey(std::size_t size);

    /// Takes the next operation of the list into account. Inline: a walk that copies or
    /// checks the operations calls it for each of them while their lists are in the cache.
    void add(const BaseOperation& op) {
        if (negative_) return;
        // The length first: most names are shorter, and the text is then never compared.
        if (!measured_ && op.name.size() == 7) measured_ = op.name == "measure";
        // What follows a negative target is never read: the renumbering then stays off.
        count_ += op.targets.size();
        for (int t : op.targets) {
            const auto at = static_cast<std::size_t>(t);
            if (at < used_.size()) {
                used_[at] = 1;
                largest_ = std::max(largest_, t);
                continue;
            }
            if (t < 0) {
                negative_ = true;
                return;
            }
            mark_unlisted(t);
        }
    }
    /// Takes the operations of `later`, which follow those taken so far, into account.
    void merge(const TargetSurvey& later);

  private:
    friend class QubitRenumbering;

    /// add() for an id at or beyond the table's size.
    void mark_unlisted(int t);

    /// Ids at or beyond it are not marked in `used_`.
    std::size_t bound_;
    /// A negative target was seen; what follows it is not read.
    bool negative_ = false;
    /// An id at or beyond the bound was seen.
    bool beyond_ = false;
    /// A measurement was seen.
    bool measured_ = false;
    int largest_ = -1;
    std::size_t count_ = 0;
    /// used_[id] is 1 for every id below the bound that was seen.
    std::vector<char> used_;
};

class QubitRenumbering {
  public:
    /// Renumbers `ir` when its largest qubit id exceeds twice the number of ids used plus
    /// kSlack; otherwise (and when a target is negative, which the optimizer rejects) leaves
    /// it alone and active() is false. `ir` is not changed. Up to `threads` threads read it.
    explicit QubitRenumbering(const OperationList& ir, std::size_t threads = 1);
    /// As above, with `survey` gathered over exactly `ir` instead of a walk of its own.
    QubitRenumbering(const OperationList& ir, const TargetSurvey& survey);

    static constexpr std::size_t kSlack = 64;

    bool active() const { return !old_ids_.empty(); }

    /// What the walk saw of "measure" operations in `ir`: kUnknown when it stopped early.
    enum class Seen { kUnknown, kNone, kSome };
    Seen measurements() const { return measurements_; }
    /// The largest target in `ir` when every target is 0 or more, -1 when there is none or a
    /// negative one.
    int largest_target() const { return largest_target_; }
    /// The copies on dense ids, parallel to `ir`.
    const OperationList& operations() const { return copies_; }
    /// `result` of optimizing operations(): each copy becomes the caller's object it was made
    /// from, and each new operation gets its targets back in the caller's ids.
    OperationList restore(OperationList result) const;

  private:
    /// Decides from what the walk over `ir_` found.
    void decide(const TargetSurvey& all);

    const OperationList& ir_;
    Seen measurements_ = Seen::kUnknown;
    int largest_target_ = -1;
    std::vector<int> old_ids_;
    OperationList copies_;
    std::unordered_map<const BaseOperation*, std::size_t> index_of_copy_;
};

}  // namespace vexa

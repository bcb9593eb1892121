#include "optimizer/qubit_renumbering.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/operation_copy.hpp"
#include "core/stop_point.hpp"
#include "optimizer/operation_prefetch.hpp"
#include "optimizer/parallel_ranges.hpp"

namespace vexa {

TargetSurvey::TargetSurvey(std::size_t size) : bound_(2 * size + QubitRenumbering::kSlack + 1) {}

void TargetSurvey::mark_unlisted(int t) {
    largest_ = std::max(largest_, t);
    const auto at = static_cast<std::size_t>(t);
    if (at >= bound_) {
        beyond_ = true;
        return;
    }
    used_.resize(std::min(bound_, std::max(2 * at, at + 64)), 0);
    used_[at] = 1;
}

void TargetSurvey::merge(const TargetSurvey& later) {
    negative_ = negative_ || later.negative_;
    beyond_ = beyond_ || later.beyond_;
    measured_ = measured_ || later.measured_;
    largest_ = std::max(largest_, later.largest_);
    count_ += later.count_;
    if (used_.size() < later.used_.size()) used_.resize(later.used_.size(), 0);
    for (std::size_t t = 0; t < later.used_.size(); ++t) used_[t] |= later.used_[t];
}

QubitRenumbering::QubitRenumbering(const OperationList& ir, std::size_t threads) : ir_(ir) {
    // Sorting every target of a large circuit costs more than the rest of the threaded
    // preparation. One walk finds the largest id and the number of targets and marks the ids
    // below a bound in a table by id, which gives the distinct ids in order; only ids beyond
    // the bound, where the renumbering is mostly on anyway, take the sort.
    std::vector<TargetSurvey> parts(range_count(ir.size(), threads), TargetSurvey(ir.size()));
    walk_in_ranges(ir.size(), threads, [&](std::size_t k, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            stop_point();
            prefetch_operation_ahead(ir, i);
            // The object is in the cache for its targets anyway; the optimizer's look for
            // measurements then needs no walk of its own.
            parts[k].add(*ir[i]);
        }
    });
    for (std::size_t k = 1; k < parts.size(); ++k) parts[0].merge(parts[k]);
    decide(parts[0]);
}

QubitRenumbering::QubitRenumbering(const OperationList& ir, const TargetSurvey& survey) : ir_(ir) {
    decide(survey);
}

void QubitRenumbering::decide(const TargetSurvey& all) {
    const OperationList& ir = ir_;
    // A range stops at its first negative target, which leaves the rest of it unread.
    if (!all.negative_) measurements_ = all.measured_ ? Seen::kSome : Seen::kNone;
    if (!all.negative_ && all.count_ != 0) largest_target_ = all.largest_;
    // At least one id is used, so ids up to 2 + kSlack never need renumbering.
    const auto largest = static_cast<std::size_t>(all.largest_);
    if (all.negative_ || all.count_ == 0 || largest <= 2 + kSlack) return;
    std::vector<int> ids;
    if (all.beyond_) {
        ids.reserve(all.count_);
        for (const auto& op : ir) ids.insert(ids.end(), op->targets.begin(), op->targets.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    } else {
        for (std::size_t t = 0; t < all.used_.size(); ++t) {
            if (all.used_[t] != 0) ids.push_back(static_cast<int>(t));
        }
    }
    if (largest <= 2 * ids.size() + kSlack) return;
    old_ids_ = std::move(ids);
    copies_.reserve(ir.size());
    index_of_copy_.reserve(ir.size());
    for (const auto& op : ir) {
        std::shared_ptr<BaseOperation> copy = copy_of_same_class(*op);
        for (int& t : copy->targets) {
            t = static_cast<int>(std::lower_bound(old_ids_.begin(), old_ids_.end(), t) -
                                 old_ids_.begin());
        }
        index_of_copy_.emplace(copy.get(), copies_.size());
        copies_.push_back(std::move(copy));
    }
}

OperationList QubitRenumbering::restore(OperationList result) const {
    for (auto& op : result) {
        const auto found = index_of_copy_.find(op.get());
        if (found != index_of_copy_.end()) {
            op = ir_[found->second];
            continue;
        }
        for (int& t : op->targets) {
            if (t >= 0 && static_cast<std::size_t>(t) < old_ids_.size()) t = old_ids_[t];
        }
    }
    return result;
}

}  // namespace vexa

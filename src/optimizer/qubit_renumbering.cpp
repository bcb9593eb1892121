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

namespace {

/// What one range of the walk finds of the targets.
struct IdSurvey {
    bool negative = false;
    /// Whether an id at or beyond the table's bound was seen.
    bool beyond = false;
    /// Whether a measurement was seen.
    bool measured = false;
    int largest = -1;
    std::size_t count = 0;
    /// used[id] is 1 for every id below the bound that was seen.
    std::vector<char> used;
};

void survey(
    const OperationList& ir, std::size_t begin, std::size_t end, std::size_t bound, IdSurvey& out) {
    for (std::size_t i = begin; i < end; ++i) {
        prefetch_operation_ahead(ir, i);
        // The object is in the cache for its targets anyway; the optimizer's look for
        // measurements then needs no walk of its own.
        // The length first: most names are shorter, and the text is then never compared.
        const std::string& name = ir[i]->name;
        out.measured = out.measured || (name.size() == 7 && name == "measure");
        for (int t : ir[i]->targets) {
            stop_point();
            if (t < 0) {
                out.negative = true;
                return;
            }
            out.largest = std::max(out.largest, t);
            ++out.count;
            const auto at = static_cast<std::size_t>(t);
            if (at >= bound) {
                out.beyond = true;
                continue;
            }
            if (at >= out.used.size()) {
                out.used.resize(std::min(bound, std::max(2 * at, at + 64)), 0);
            }
            out.used[at] = 1;
        }
    }
}

}  // namespace

QubitRenumbering::QubitRenumbering(const OperationList& ir, std::size_t threads) : ir_(ir) {
    // Sorting every target of a large circuit costs more than the rest of the threaded
    // preparation. One walk finds the largest id and the number of targets and marks the ids
    // below a bound in a table by id, which gives the distinct ids in order; only ids beyond
    // the bound, where the renumbering is mostly on anyway, take the sort.
    const std::size_t bound = 2 * ir.size() + kSlack + 1;
    std::vector<IdSurvey> parts(range_count(ir.size(), threads));
    walk_in_ranges(ir.size(), threads, [&](std::size_t k, std::size_t begin, std::size_t end) {
        survey(ir, begin, end, bound, parts[k]);
    });
    IdSurvey all = std::move(parts[0]);
    for (std::size_t k = 1; k < parts.size(); ++k) {
        const IdSurvey& part = parts[k];
        all.negative = all.negative || part.negative;
        all.beyond = all.beyond || part.beyond;
        all.measured = all.measured || part.measured;
        all.largest = std::max(all.largest, part.largest);
        all.count += part.count;
        if (all.used.size() < part.used.size()) all.used.resize(part.used.size(), 0);
        for (std::size_t t = 0; t < part.used.size(); ++t) all.used[t] |= part.used[t];
    }
    // A range stops at its first negative target, which leaves the rest of it unread.
    if (!all.negative) measurements_ = all.measured ? Seen::kSome : Seen::kNone;
    // At least one id is used, so ids up to 2 + kSlack never need renumbering.
    const auto largest = static_cast<std::size_t>(all.largest);
    if (all.negative || all.count == 0 || largest <= 2 + kSlack) return;
    std::vector<int> ids;
    if (all.beyond) {
        ids.reserve(all.count);
        for (const auto& op : ir) ids.insert(ids.end(), op->targets.begin(), op->targets.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    } else {
        for (std::size_t t = 0; t < all.used.size(); ++t) {
            if (all.used[t] != 0) ids.push_back(static_cast<int>(t));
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

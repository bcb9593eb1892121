#include "optimizer/qubit_renumbering.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/operation_copy.hpp"
#include "core/stop_point.hpp"
#include "optimizer/operation_prefetch.hpp"

namespace vexa {

QubitRenumbering::QubitRenumbering(const OperationList& ir) : ir_(ir) {
    // Sorting every target of a large circuit costs more than the rest of the threaded
    // preparation. One walk finds the largest id and the number of targets and marks the ids
    // below a bound in a table by id, which gives the distinct ids in order; only ids beyond
    // the bound, where the renumbering is mostly on anyway, take the sort.
    const std::size_t bound = 2 * ir.size() + kSlack + 1;
    std::vector<char> used;
    bool beyond = false;
    int largest = -1;
    std::size_t count = 0;
    for (std::size_t i = 0; i < ir.size(); ++i) {
        prefetch_operation_ahead(ir, i);
        for (int t : ir[i]->targets) {
            stop_point();
            if (t < 0) return;
            largest = std::max(largest, t);
            ++count;
            const auto at = static_cast<std::size_t>(t);
            if (at >= bound) {
                beyond = true;
                continue;
            }
            if (at >= used.size()) used.resize(std::min(bound, std::max(2 * at, at + 64)), 0);
            used[at] = 1;
        }
    }
    // At least one id is used, so ids up to 2 + kSlack never need renumbering.
    if (count == 0 || static_cast<std::size_t>(largest) <= 2 + kSlack) return;
    std::vector<int> ids;
    if (beyond) {
        ids.reserve(count);
        for (const auto& op : ir) ids.insert(ids.end(), op->targets.begin(), op->targets.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    } else {
        for (std::size_t t = 0; t < used.size(); ++t) {
            if (used[t] != 0) ids.push_back(static_cast<int>(t));
        }
    }
    if (static_cast<std::size_t>(largest) <= 2 * ids.size() + kSlack) return;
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

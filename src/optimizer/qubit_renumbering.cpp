#include "optimizer/qubit_renumbering.hpp"

#include <algorithm>
#include <memory>

#include "core/operation_copy.hpp"
#include "core/stop_point.hpp"

namespace vexa {

QubitRenumbering::QubitRenumbering(const OperationList& ir) : ir_(ir) {
    std::vector<int> ids;
    for (const auto& op : ir) {
        for (int t : op->targets) {
            stop_point();
            if (t < 0) return;
            ids.push_back(t);
        }
    }
    if (ids.empty()) return;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (static_cast<std::size_t>(ids.back()) <= 2 * ids.size() + kSlack) return;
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

#include "optimizer/qubit_renumbering.hpp"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "core/gates.hpp"
#include "core/non_gate_operations.hpp"

namespace vexa {

namespace {

// A copy of the operation's own class: the passes tell gates apart by class as well as by name.
std::shared_ptr<BaseOperation> same_class_copy(const BaseOperation& op) {
    const std::type_info& cls = typeid(op);
#define VEXA_GATE(Class, nm, qubits, herm) \
    if (cls == typeid(Class)) return std::make_shared<Class>(static_cast<const Class&>(op));
#include "core/gate_table.def"
#undef VEXA_GATE
    if (cls == typeid(GateOperation)) {
        return std::make_shared<GateOperation>(static_cast<const GateOperation&>(op));
    }
    if (cls == typeid(Measure)) return std::make_shared<Measure>(static_cast<const Measure&>(op));
    if (cls == typeid(Sync)) return std::make_shared<Sync>(static_cast<const Sync&>(op));
    if (cls == typeid(Move)) return std::make_shared<Move>(static_cast<const Move&>(op));
    if (cls == typeid(Reset)) return std::make_shared<Reset>(static_cast<const Reset&>(op));
    return std::make_shared<BaseOperation>(op);
}

}  // namespace

QubitRenumbering::QubitRenumbering(const OperationList& ir) : ir_(ir) {
    std::vector<int> ids;
    for (const auto& op : ir) {
        for (int t : op->targets) {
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
        std::shared_ptr<BaseOperation> copy = same_class_copy(*op);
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

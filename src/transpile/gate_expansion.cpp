#include "transpile/gate_expansion.hpp"

#include <memory>
#include <set>
#include <string_view>

#include "core/non_gate_operations.hpp"
#include "core/stop_point.hpp"

namespace vexa {

namespace {

bool is_non_gate_name(std::string_view name) {
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::set<std::string_view>& kNonGateNames =
        *new std::set<std::string_view>{"measure", "sync", "reset", "barrier"};
    return kNonGateNames.count(name) != 0;
}

// clone() keeps only the BaseOperation part; a measurement that lost its classical bits would
// write its result into the bit of its qubit's index, so it is copied whole.
std::shared_ptr<BaseOperation> copy_operation(const BaseOperation& op) {
    if (const auto* measure = dynamic_cast<const Measure*>(&op)) {
        return std::make_shared<Measure>(*measure);
    }
    return op.clone();
}

}  // namespace

OperationList decompose_gates_to_1q2q(const OperationList& operations) {
    OperationList result;
    result.reserve(operations.size());
    for (const auto& op : operations) {
        stop_point();
        if (is_non_gate_name(op->name)) {
            result.push_back(copy_operation(*op));
        } else if (const auto* gate = dynamic_cast<const GateOperation*>(op.get())) {
            for (auto& part : gate->decompose_to_1q2q()) result.push_back(std::move(part));
        } else {
            result.push_back(copy_operation(*op));
        }
    }
    return result;
}

std::vector<std::string> collect_gate_names(const OperationList& operations) {
    std::set<std::string> names;
    for (const auto& op : operations) names.insert(op->name);
    return {names.begin(), names.end()};
}

}  // namespace vexa

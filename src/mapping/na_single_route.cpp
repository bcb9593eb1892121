#include "mapping/na_single_route.hpp"

#include <stdexcept>
#include <string>

namespace vexa {

void NASingleRoute::prepare_data(int num_qubits,
                                 const OperationList& gates,
                                 const NAQpuConfig& config) {
    prepare_common(num_qubits, gates, config);
    select_storage();
}

std::pair<OperationList, std::unordered_map<int, int>> NASingleRoute::execute_with_order() {
    std::unordered_map<int, OperationList> by_site;
    OperationList measures;
    for (const auto& op : gates_list) {
        if (op->targets.size() != 1) {
            throw std::runtime_error("invalid targets num: " + std::to_string(op->targets.size()) +
                                     ", Gate " + op->name + " must have exactly one target");
        }
        const int qubit = op->targets[0];
        auto home = storage_mapping.find(qubit);
        if (home == storage_mapping.end()) {
            throw std::runtime_error("logical qubit " + std::to_string(qubit) +
                                     " has no storage mapping");
        }
        const int site = parse_site_index(home->second);
        op->targets = {site};
        if (op->name == "measure") {
            measures.push_back(op);
        } else {
            by_site[site].push_back(op);
        }
    }

    OperationList routed;
    routed.reserve(gates_list.size());
    for (const auto& [site, ops] : by_site) {
        routed.insert(routed.end(), ops.begin(), ops.end());
    }
    routed.insert(routed.end(), measures.begin(), measures.end());
    return {std::move(routed), {}};
}

}  // namespace vexa

#include "mapping/na_single_route.hpp"

#include <stdexcept>
#include <string>

#include "mapping/mapping_utils.hpp"

namespace vexa {

void NASingleRoute::prepare_data(int num_qubits,
                                 const OperationList& gates,
                                 const NAQpuConfig& config) {
    prepare_common(num_qubits, gates, config);
    select_storage();
}

std::pair<OperationList, std::unordered_map<int, int>> NASingleRoute::execute_with_order() {
    // Site groups follow one another in the order of their first operation; each group is
    // gathered by counting first, so a device of many sites costs no per-site lists.
    std::unordered_map<int, int> group_of_site;
    std::vector<int> group_of_op;
    std::vector<size_t> group_size;
    OperationList measures;
    group_of_op.reserve(gates_list.size());
    // Home qubits are 0 .. n-1; each one's site and group are looked up once.
    struct Home {
        int site = 0;
        int group = -1;
    };
    std::vector<Home> homes(storage_mapping.size());
    // A measurement followed by more work on its atom, or by another measurement into its bit,
    // stays in place; the circuit then keeps its own order, since regrouping by site could put
    // two measurements into one bit out of order.
    const std::vector<char> terminal = terminal_measurements(gates_list);
    bool keep_order = false;
    for (size_t i = 0; i < gates_list.size(); ++i) {
        keep_order = keep_order || (gates_list[i]->name == "measure" && terminal[i] == 0);
    }
    for (size_t i = 0; i < gates_list.size(); ++i) {
        const auto& op = gates_list[i];
        if (op->targets.size() != 1) {
            throw std::runtime_error("invalid targets num: " + std::to_string(op->targets.size()) +
                                     ", Gate " + op->name + " must have exactly one target");
        }
        const int qubit = op->targets[0];
        const bool dense = qubit >= 0 && static_cast<size_t>(qubit) < homes.size();
        if (!dense || homes[static_cast<size_t>(qubit)].group < 0) {
            auto mapped = dense ? storage_mapping.find(qubit) : storage_mapping.end();
            if (mapped == storage_mapping.end()) {
                throw std::runtime_error("logical " + missing_home(qubit));
            }
            Home& first = homes[static_cast<size_t>(qubit)];
            first.site = parse_site_index(mapped->second);
            auto [group, added] =
                group_of_site.try_emplace(first.site, static_cast<int>(group_size.size()));
            if (added) {
                group_size.push_back(0);
            }
            first.group = group->second;
        }
        const Home& home = homes[static_cast<size_t>(qubit)];
        op->targets = {home.site};
        if (op->name == "measure" && terminal[i] != 0) {
            measures.push_back(op);
            group_of_op.push_back(-1);
            continue;
        }
        ++group_size[static_cast<size_t>(home.group)];
        group_of_op.push_back(home.group);
    }

    if (keep_order) {
        OperationList routed;
        routed.reserve(gates_list.size());
        for (size_t i = 0; i < gates_list.size(); ++i) {
            if (group_of_op[i] >= 0) routed.push_back(gates_list[i]);
        }
        routed.insert(routed.end(), measures.begin(), measures.end());
        return {std::move(routed), {}};
    }

    std::vector<size_t> next(group_size.size());
    size_t offset = 0;
    for (size_t g = 0; g < group_size.size(); ++g) {
        next[g] = offset;
        offset += group_size[g];
    }
    OperationList routed(offset);
    for (size_t i = 0; i < gates_list.size(); ++i) {
        if (group_of_op[i] >= 0) {
            routed[next[static_cast<size_t>(group_of_op[i])]++] = gates_list[i];
        }
    }
    routed.insert(routed.end(), measures.begin(), measures.end());
    return {std::move(routed), {}};
}

}  // namespace vexa

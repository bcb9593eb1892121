/*
 * Holds the preparation both strategies share: prepare_common copies the device and circuit,
 * rebuilds the operate-area coupler graph and checks the storage capacity; select_storage then
 * ranks storage sites by readout error to give each logical qubit a home, and missing_home
 * explains a qubit left without one.
 */
#include "mapping/na_route.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vexa {

// Strategies without their own scheduling use the dependency order; the map half is dropped.
OperationList NARoute::execute_with_opt() { return execute_with_order().first; }

void NARoute::prepare_common(int num_qubits,
                             const OperationList& gates,
                             const NAQpuConfig& config) {
    if (!config_checked) {
        check_na_config(num_qubits, config);
    }
    qpu_cfg = config;

    // Reset so an earlier preparation leaves no stale edges.
    graph = NAGraph{};
    const std::unordered_set<std::string> operate(qpu_cfg.operate_area.begin(),
                                                  qpu_cfg.operate_area.end());
    // A coupler is kept only when both ends are distinct operate-area sites; couplers touching
    // storage or unknown sites are dropped.
    for (const auto& coupler : qpu_cfg.coupler_map) {
        const auto& [a, b] = coupler.second;
        // A coupler from a site to itself would let two atoms be put on one site, or let the
        // atom of a pair be sent home to make room for its partner.
        if (a != b && operate.count(a) != 0 && operate.count(b) != 0) {
            graph.add_edge(a, b);
        }
    }

    gates_list = gates;
    qbit_num = num_qubits;
    const int storage_sites = static_cast<int>(qpu_cfg.storage_area.size());
    // For example qbit_num 5 on a device of 4 storage sites throws "not enough qubits, need 5, but
    // only 4".
    if (qbit_num > storage_sites) {
        throw std::runtime_error("not enough qubits, need " + std::to_string(qbit_num) +
                                 ", but only " + std::to_string(storage_sites));
    }
}

void NARoute::select_storage() {
    // Views and pointers into the configuration: only the kept names are copied.
    const std::unordered_set<std::string_view> storage(qpu_cfg.storage_area.begin(),
                                                       qpu_cfg.storage_area.end());
    std::vector<std::pair<double, const std::string*>> candidates;
    for (const auto& [site, error] : qpu_cfg.readout_error) {
        if (storage.count(site) != 0) {
            candidates.emplace_back(error, &site);
        }
    }
    // A negative qubit count clamps to zero and selects nothing.
    const size_t wanted = static_cast<size_t>(std::max(qbit_num, 0));
    const size_t kept = std::min(candidates.size(), wanted);
    // Only the first qbit_num candidates matter, in (error, name) order; names are distinct,
    // so the order is total.
    const auto before = [](const std::pair<double, const std::string*>& a,
                           const std::pair<double, const std::string*>& b) {
        if (a.first < b.first) return true;
        if (b.first < a.first) return false;
        // Ties compare names as strings: at equal error "S10" comes before "S3".
        return *a.second < *b.second;
    };
    // With 6 candidates and qbit_num 4, kept is 4 and partial_sort orders only the best four; with
    // qbit_num 8, kept is 6 and all are sorted.
    if (kept == candidates.size()) {
        std::sort(candidates.begin(), candidates.end(), before);
    } else {
        std::partial_sort(candidates.begin(), candidates.begin() + kept, candidates.end(), before);
    }
    storage_mapping.clear();
    for (size_t i = 0; i < kept; ++i) {
        storage_mapping[static_cast<int>(i)] = *candidates[i].second;
    }
}

std::string NARoute::missing_home(int q) const {
    if (q < 0 || q >= qbit_num) {
        return "qubit " + std::to_string(q) +
               " has no storage mapping: it is not below qbit_num (" + std::to_string(qbit_num) +
               ")";
    }
    std::size_t with_error = 0;
    const std::string* first_without = nullptr;
    for (const auto& site : qpu_cfg.storage_area) {
        if (qpu_cfg.readout_error.count(site) != 0) {
            ++with_error;
        } else if (first_without == nullptr) {
            first_without = &site;
        }
    }
    std::string text = "qubit " + std::to_string(q) +
                       " has no storage mapping: " + std::to_string(with_error) + " of " +
                       std::to_string(qpu_cfg.storage_area.size()) +
                       " storage sites have a readout_error entry";
    // The suffix appears only when some storage site lacks an entry, naming the first such site in
    // configuration order.
    if (first_without != nullptr) text += ", none for " + *first_without;
    return text;
}

}  // namespace vexa

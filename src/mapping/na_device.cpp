#include "mapping/na_device.hpp"

#include <cmath>
#include <stdexcept>

namespace vexa {

int parse_site_index(const std::string& name) {
    if (name.empty()) {
        throw std::invalid_argument("invalid position: empty string");
    }
    return std::stoi(name.substr(1));
}

void check_na_config(int qbit_num, const NAQpuConfig& qpu_cfg) {
    if (qbit_num < 0) {
        throw std::invalid_argument("qbit_num must not be negative, got " +
                                    std::to_string(qbit_num));
    }
    // A NaN would leave the home-site order undefined.
    for (const auto& [site, error] : qpu_cfg.readout_error) {
        if (std::isnan(error)) {
            throw std::invalid_argument("readout_error of site " + site + " is not a number");
        }
    }
}

void NAGraph::add_edge(const std::string& a, const std::string& b) {
    adjacency[a].insert(b);
    adjacency[b].insert(a);
}

const std::unordered_set<std::string>& NAGraph::neighbors(const std::string& site) const {
    // Function-local: initialised once, safely when routing calls overlap on several threads.
    // Never destroyed: worker threads of a call still running at exit may read it.
    static const std::unordered_set<std::string>& kNoNeighbors =
        *new std::unordered_set<std::string>();
    auto it = adjacency.find(site);
    return it == adjacency.end() ? kNoNeighbors : it->second;
}

bool NAGraph::is_adjacent(const std::string& a, const std::string& b) const {
    auto it = adjacency.find(a);
    return it != adjacency.end() && it->second.count(b) != 0;
}

}  // namespace vexa

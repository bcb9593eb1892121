#include "mapping/na_device.hpp"

#include <cmath>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vexa {

int parse_site_index(const std::string& name) {
    if (name.empty()) {
        throw std::invalid_argument("invalid position: empty string");
    }
    try {
        return std::stoi(name.substr(1));
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid position: site name " + name +
                                    " has no decimal site index after its first character");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("invalid position: site index of " + name +
                                " is out of the int range");
    }
}

namespace {

// Edges and lookups key sites by name, so a NUL inside one would alias another name.
void check_site_name(const std::string& name, const char* where) {
    if (name.find('\0') != std::string::npos) {
        throw std::invalid_argument(std::string("site name in ") + where + " contains a NUL byte");
    }
}

// Routed operations carry only the site index, so two areas sharing one index (or one name)
// would put a gate on an atom routing did not mean.
void check_areas(const NAQpuConfig& qpu_cfg) {
    std::unordered_map<int, const std::string*> storage_index;
    // Views of the configuration's own names: a device of many sites costs no copies.
    std::unordered_set<std::string_view> storage_names;
    storage_index.reserve(qpu_cfg.storage_area.size());
    storage_names.reserve(qpu_cfg.storage_area.size());
    for (const auto& site : qpu_cfg.storage_area) {
        check_site_name(site, "storage_area");
        storage_index.emplace(parse_site_index(site), &site);
        storage_names.insert(site);
    }
    for (const auto& site : qpu_cfg.operate_area) {
        check_site_name(site, "operate_area");
        if (storage_names.count(site) != 0) {
            throw std::invalid_argument("site " + site +
                                        " is in both storage_area and operate_area");
        }
        const int index = parse_site_index(site);
        const auto it = storage_index.find(index);
        if (it != storage_index.end()) {
            throw std::invalid_argument("storage_area site " + *it->second +
                                        " and operate_area site " + site +
                                        " share the site index " + std::to_string(index));
        }
    }
    for (const auto& [name, ends] : qpu_cfg.coupler_map) {
        check_site_name(ends.first, "coupler_map");
        check_site_name(ends.second, "coupler_map");
    }
    for (const auto& [site, error] : qpu_cfg.readout_error) check_site_name(site, "readout_error");
}

}  // namespace

void check_na_config(int qbit_num, const NAQpuConfig& qpu_cfg) {
    if (qbit_num < 0) {
        throw std::invalid_argument("qbit_num must not be negative, got " +
                                    std::to_string(qbit_num));
    }
    check_areas(qpu_cfg);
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

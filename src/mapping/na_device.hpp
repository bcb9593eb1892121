// The neutral-atom device as routing sees it: named storage and operate-area sites, the couplers
// between operate-area sites and the readout error of each site.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vexa {

/// A neutral-atom device. A site name is one character followed by the site's decimal index
/// (such as "S12"); only the index reaches routed operations.
struct NAQpuConfig {
    /// Storage sites, where each atom has its home site, in configuration order.
    std::vector<std::string> storage_area;
    /// Operate-area sites, in configuration order.
    std::vector<std::string> operate_area;
    /// Couplers as (name, (site, site)); the name plays no part in routing.
    std::vector<std::pair<std::string, std::pair<std::string, std::string>>> coupler_map;
    /// Readout error per site; a storage site without an entry is never a home site.
    std::unordered_map<std::string, double> readout_error;
};

/// The index of a site name: the standard string-to-int conversion of everything after the
/// first character ("S12" gives 12, "Q7a" gives 7). Throws std::invalid_argument
/// "invalid position: empty string" for an empty name, a std::invalid_argument naming the site
/// when no int follows the first character and a std::out_of_range naming it when the index
/// does not fit an int.
int parse_site_index(const std::string& name);

/// Rejects a device description no routing can start from, with std::invalid_argument:
/// "qbit_num must not be negative, got <n>" for a negative qubit count, a site name holding a
/// NUL byte, a storage or operate site without a decimal index, a site in both areas, a
/// storage and an operate site of the same index, and "readout_error of site <name> is not a
/// number" for a NaN readout error.
void check_na_config(int qbit_num, const NAQpuConfig& qpu_cfg);

/// The undirected coupler graph of the operate area.
struct NAGraph {
    /// Neighbour sets; a site is a key only when some edge touches it.
    std::unordered_map<std::string, std::unordered_set<std::string>> adjacency;

    /// Adds the edge in both directions; repeated edges collapse.
    void add_edge(const std::string& a, const std::string& b);
    /// The neighbours of `site`; one shared, never-changed empty set for a site without edges.
    const std::unordered_set<std::string>& neighbors(const std::string& site) const;
    /// True exactly when `b` is a neighbour of `a`.
    bool is_adjacent(const std::string& a, const std::string& b) const;
};

}  // namespace vexa

/*
 * Parses the rule library into a graph and searches it outward from the basis. A rule becomes
 * usable once every gate of its replacement has a cost, and its source then costs the rule's gate
 * count plus those costs. A Dijkstra-style queue settles these costs. The resulting dictionary
 * feeds the table build, which expands only through the chosen rules.
 */
#include "decomposition/equivalence_graph.hpp"

#include <functional>
#include <queue>
#include <tuple>

#include "decomposition/equivalence_library.hpp"

namespace vexa {

EquivalenceGraph::EquivalenceGraph() {
    rules.reserve(EquivalenceLibary.size());
    for (const auto& text : EquivalenceLibary) {
        rules.emplace_back(text);
    }
    // Addresses are taken only once `rules` is complete, so they stay valid.
    for (const auto& rule : rules) {
        rules_by_source[rule.source.name].push_back(&rule);
        for (const auto& gate : rule.replacement) {
            rules_by_target[gate.name].push_back(&rule);
        }
    }
}

double EquivalenceGraph::rule_cost(const EquivalenceRule& rule) const {
    return static_cast<double>(rule.replacement.size());
}

RuleDictionary EquivalenceGraph::get_optimal_decomposition_rule_dictionary(
    const std::vector<std::string>& sources, const std::vector<std::string>& basis) const {
    // (cost, sequence number, name): sequence numbers are unique, so names never decide.
    using Entry = std::tuple<double, int, std::string>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    std::unordered_map<std::string, double> dist;
    std::unordered_set<std::string> known;
    std::unordered_set<std::string> needed;
    RuleDictionary chosen;

    const std::unordered_set<std::string> basis_names(basis.begin(), basis.end());
    // If every source is already in the basis, needed starts empty and the first pop ends the
    // search with an empty dictionary; with an empty basis the queue is empty from the start.
    for (const auto& name : sources) {
        if (!basis_names.contains(name)) {
            needed.insert(name);
        }
    }
    int sequence = 0;
    for (const auto& name : basis) {
        queue.emplace(0.0, sequence++, name);
        known.insert(name);
        dist[name] = 0.0;
    }

    while (!queue.empty()) {
        auto [cost, unused_sequence, name] = queue.top();
        queue.pop();
        needed.erase(name);
        if (needed.empty()) {
            break;
        }
        // Stale entries, superseded by a cheaper cost pushed later, are skipped.
        if (cost > dist[name]) {
            continue;
        }
        const auto users = rules_by_target.find(name);
        if (users == rules_by_target.end()) {
            continue;
        }
        for (const EquivalenceRule* rule : users->second) {
            // Example with basis {cx, rz, sx, x}: u3 -> rz|sx|rz|sx|rz costs 5, u2 -> u3 costs 1+5
            // = 6, and h -> u2 costs 7.
            double total = rule_cost(*rule);
            bool usable = true;
            for (const auto& gate : rule->replacement) {
                if (!known.contains(gate.name)) {
                    usable = false;
                    break;
                }
                total += dist[gate.name];
            }
            if (!usable) {
                continue;
            }
            const std::string& source = rule->source.name;
            const auto current = dist.find(source);
            // The strict comparison keeps the rule met first on ties, and basis names, at cost 0,
            // never receive a rule.
            if (current == dist.end() || total < current->second) {
                dist[source] = total;
                chosen[source] = *rule;
                queue.emplace(total, sequence++, source);
                known.insert(source);
            }
        }
    }
    return chosen;
}

}  // namespace vexa

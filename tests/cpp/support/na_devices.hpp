// Builders and an independent replay checker for the neutral-atom routing tests: seeded random
// devices and circuits, and a replay of a routed circuit that follows every atom through its
// MOVEs, checks each operation against where the atoms are, and recovers the logical circuit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base_operation.hpp"
#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "mapping/na_device.hpp"

namespace test_support {

/// Storage sites S0.. with the given readout errors, operate sites O<first_operate>.., couplers
/// given as pairs of operate-site offsets.
inline vexa::NAQpuConfig na_device(const std::vector<double>& storage_errors,
                                   int operate_sites,
                                   const std::vector<std::pair<int, int>>& couplers,
                                   int first_operate = 100) {
    vexa::NAQpuConfig config;
    for (size_t i = 0; i < storage_errors.size(); ++i) {
        const std::string site = "S" + std::to_string(i);
        config.storage_area.push_back(site);
        config.readout_error[site] = storage_errors[i];
    }
    for (int i = 0; i < operate_sites; ++i) {
        config.operate_area.push_back("O" + std::to_string(first_operate + i));
    }
    for (const auto& [a, b] : couplers) {
        config.coupler_map.push_back(
            {"c" + std::to_string(config.coupler_map.size()),
             {"O" + std::to_string(first_operate + a), "O" + std::to_string(first_operate + b)}});
    }
    return config;
}

/// A random device for `qubits` atoms: a few spare storage sites (some readout errors equal),
/// 2 to 9 operate sites joined by a random connected-or-not coupler set with at least one
/// edge, plus couplers to storage sites that routing must ignore.
inline vexa::NAQpuConfig random_na_device(std::mt19937& rng, int qubits) {
    std::uniform_int_distribution<int> spare(0, 3);
    std::uniform_int_distribution<int> level(1, 4);
    std::vector<double> errors;
    const int storage = qubits + spare(rng);
    for (int i = 0; i < storage; ++i) {
        errors.push_back(0.01 * level(rng));
    }
    const int operate = std::uniform_int_distribution<int>(2, 9)(rng);
    std::vector<std::pair<int, int>> couplers;
    std::uniform_int_distribution<int> site(0, operate - 1);
    const int edges = std::uniform_int_distribution<int>(1, 2 * operate)(rng);
    for (int e = 0; e < edges; ++e) {
        int a = site(rng), b = site(rng);
        if (a == b) {
            b = (a + 1) % operate;
        }
        couplers.emplace_back(a, b);
    }
    vexa::NAQpuConfig config = na_device(errors, operate, couplers);
    config.coupler_map.push_back({"to_storage", {"S0", "O100"}});
    return config;
}

/// A random circuit of one- and two-qubit gates on `qubits` qubits, with an occasional barrier,
/// then a measurement of every qubit when `measure` is set.
inline vexa::OperationList random_na_circuit(std::mt19937& rng,
                                             int qubits,
                                             int gates,
                                             bool measure) {
    static const std::vector<std::string> kOne = {"h", "x", "t", "s", "rz", "ry"};
    static const std::vector<std::string> kTwo = {"cx", "cz", "rzz", "swap", "cp", "cy"};
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> qubit(0, qubits - 1);
    vexa::OperationList ops;
    for (int g = 0; g < gates; ++g) {
        const int k = kind(rng);
        if (k == 0) {
            ops.push_back(vexa::create_gate("sync", {qubit(rng)}, {}, false));
        } else if (k <= 4 || qubits < 2) {
            const std::string& name = kOne[static_cast<size_t>(k) % kOne.size()];
            ops.push_back(vexa::create_gate(name, {qubit(rng)}, {angle(rng)}, false));
        } else {
            int a = qubit(rng), b = qubit(rng);
            while (b == a) {
                b = qubit(rng);
            }
            const std::string& name = kTwo[static_cast<size_t>(k) % kTwo.size()];
            ops.push_back(vexa::create_gate(name, {a, b}, {angle(rng)}, false));
        }
    }
    if (measure) {
        for (int q = 0; q < qubits; ++q) {
            ops.push_back(vexa::create_gate("measure", {q}, {}, false));
        }
    }
    return ops;
}

/// Plain copies of every operation, so that routing leaves the originals logical.
inline vexa::OperationList clone_all(const vexa::OperationList& ops) {
    vexa::OperationList copies;
    for (const auto& op : ops) {
        copies.push_back(op->clone());
    }
    return copies;
}

/// The home sites routing must choose: storage sites with a readout error by (error, name),
/// the i-th for qubit i.
inline std::vector<int> expected_homes(const vexa::NAQpuConfig& config, int qubits) {
    std::vector<std::pair<double, std::string>> candidates;
    for (const auto& site : config.storage_area) {
        auto it = config.readout_error.find(site);
        if (it != config.readout_error.end()) {
            candidates.emplace_back(it->second, site);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    std::vector<int> homes;
    for (int q = 0; q < qubits && q < static_cast<int>(candidates.size()); ++q) {
        homes.push_back(vexa::parse_site_index(candidates[static_cast<size_t>(q)].second));
    }
    return homes;
}

/// What a replay of a routed circuit found.
struct NAReplay {
    /// The routed operations other than MOVE, with targets mapped back to logical qubits.
    vexa::OperationList logical;
    int moves = 0;
};

/// Replays `routed` from every atom at its home site (`homes`, by logical qubit). Fails the
/// current test when a MOVE does not start where its atom is, lands on an occupied site or on a
/// site that is neither an operate site nor the atom's home; when an operation names a site
/// without an atom; or when a two-qubit operation's atoms are not on two coupled operate sites.
inline NAReplay replay_na_route(const vexa::OperationList& routed,
                                const vexa::NAQpuConfig& config,
                                const std::vector<int>& homes) {
    std::set<int> operate;
    for (const auto& site : config.operate_area) {
        operate.insert(vexa::parse_site_index(site));
    }
    std::set<std::pair<int, int>> coupled;
    for (const auto& coupler : config.coupler_map) {
        const int a = vexa::parse_site_index(coupler.second.first);
        const int b = vexa::parse_site_index(coupler.second.second);
        if (operate.count(a) != 0 && operate.count(b) != 0) {
            coupled.insert({a, b});
            coupled.insert({b, a});
        }
    }
    std::map<int, int> atom_on;  // site -> qubit
    std::map<int, int> site_of;  // qubit -> site
    for (size_t q = 0; q < homes.size(); ++q) {
        atom_on[homes[q]] = static_cast<int>(q);
        site_of[static_cast<int>(q)] = homes[q];
    }
    NAReplay replay;
    for (const auto& op : routed) {
        if (op->name == "move") {
            ++replay.moves;
            EXPECT_EQ(op->operation_type, vexa::MOVE);
            EXPECT_EQ(op->targets.size(), 1u);
            EXPECT_EQ(op->arg_value.size(), 2u);
            if (op->targets.size() != 1 || op->arg_value.size() != 2) {
                continue;
            }
            const int q = op->targets[0];
            const int from = static_cast<int>(op->arg_value[0]);
            const int to = static_cast<int>(op->arg_value[1]);
            EXPECT_EQ(site_of[q], from) << "qubit " << q << " moves from a site it is not on";
            EXPECT_EQ(atom_on.count(to), 0u) << "qubit " << q << " moves onto occupied " << to;
            const bool home = static_cast<size_t>(q) < homes.size() && homes[q] == to;
            EXPECT_TRUE(operate.count(to) != 0 || home) << "qubit " << q << " moves to " << to;
            atom_on.erase(from);
            atom_on[to] = q;
            site_of[q] = to;
            continue;
        }
        std::vector<int> qubits;
        for (int site : op->targets) {
            auto it = atom_on.find(site);
            EXPECT_NE(it, atom_on.end()) << op->name << " on site " << site << " without atom";
            qubits.push_back(it == atom_on.end() ? -1 : it->second);
        }
        if (op->targets.size() == 2) {
            EXPECT_EQ(coupled.count({op->targets[0], op->targets[1]}), 1u)
                << op->name << " on uncoupled sites " << op->targets[0] << ", " << op->targets[1];
        }
        // A measurement keeps its classical bits, which clone() would drop.
        std::shared_ptr<vexa::BaseOperation> logical;
        if (const auto* measure = dynamic_cast<const vexa::Measure*>(op.get())) {
            logical = std::make_shared<vexa::Measure>(*measure);
        } else {
            logical = op->clone();
        }
        logical->targets = qubits;
        replay.logical.push_back(logical);
    }
    return replay;
}

/// The operations of `ops` that are neither "measure" nor "sync".
inline vexa::OperationList unitary_part(const vexa::OperationList& ops) {
    vexa::OperationList kept;
    for (const auto& op : ops) {
        if (op->name != "measure" && op->name != "sync") {
            kept.push_back(op);
        }
    }
    return kept;
}

}  // namespace test_support

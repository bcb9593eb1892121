// SABRE on heavy-hex chips of about a hundred and about four hundred qubits, compared with output
// recorded before the routing loop kept its front readiness and candidate scores incrementally:
// the same swaps in the same order, the same gates and the same mappings. Each family folds the
// text of all its seeded cases into one FNV-1a hash. The long-chip family was recorded later,
// before the rescoring after a swap adjusted the sums of candidates at the moved qubits' partners.
// The negative-decay family was recorded before the choice of a swap stopped asking whether a
// candidate at a place with a factor other than 1 scores as if it had none. The stall family, on
// a chip of about a thousand qubits, was recorded before a stall stopped starting the next streak
// afresh. The terminal-front family was recorded before the look-ahead search left the front
// gates without successors out of its queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "mapping/sabre.hpp"
#include "mapping/sabre_layout.hpp"
#include "support/routing_builders.hpp"

namespace {

using vexa::GateOperation;
using vexa::OperationList;
using Edges = std::vector<std::pair<int, int>>;

class Fnv {
  public:
    void add(const std::string& text) {
        for (unsigned char c : text) hash_ = (hash_ ^ c) * 1099511628211ULL;
        hash_ = (hash_ ^ 0xffU) * 1099511628211ULL;
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 1469598103934665603ULL;
};

std::string ints(const std::vector<int>& values) {
    std::string text;
    for (int v : values) text += std::to_string(v) + ",";
    return text;
}

std::string op_text(const vexa::BaseOperation& op) {
    std::string text =
        op.name + " " + std::to_string(op.operation_type) + " [" + ints(op.targets) + "]";
    char buffer[40];
    for (double a : op.arg_value) {
        std::snprintf(buffer, sizeof buffer, " %.17g", a);
        text += buffer;
    }
    if (const auto* m = dynamic_cast<const vexa::Measure*>(&op)) text += " -> " + ints(m->cbits);
    return text;
}

template <class Ops>
void add_ops(Fnv& fnv, const Ops& ops) {
    for (const auto& op : ops) {
        if constexpr (std::is_same_v<typename Ops::value_type, GateOperation>) {
            fnv.add(op_text(op));
        } else {
            fnv.add(op_text(*op));
        }
    }
}

std::string hex(std::uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016" PRIx64, v);
    return buffer;
}

/// A heavy-hex lattice of `rows` rows of `width` qubits, neighbouring rows joined by bridge
/// qubits at every fourth column, offsets alternating between 0 and 2.
Edges heavy_hex(int rows, int width) {
    Edges edges;
    int next = 0;
    std::vector<int> previous;
    for (int r = 0; r < rows; ++r) {
        std::vector<int> row(width);
        for (int c = 0; c < width; ++c) row[c] = next++;
        for (int c = 0; c + 1 < width; ++c) edges.emplace_back(row[c], row[c + 1]);
        if (r > 0) {
            for (int c = (r % 2 == 1 ? 0 : 2); c < width; c += 4) {
                const int bridge = next++;
                edges.emplace_back(previous[c], bridge);
                edges.emplace_back(bridge, row[c]);
            }
        }
        previous = row;
    }
    return edges;
}

/// QAOA-style rounds on `n` qubits: Hadamards, then per round an rzz on every edge of a random
/// graph of about 1.5 n edges and an rx on every qubit.
std::vector<GateOperation> qaoa_circuit(std::mt19937& rng, int n, int rounds) {
    std::vector<std::pair<int, int>> graph;
    std::uniform_int_distribution<int> qubit(0, n - 1);
    for (int i = 0; i < n * 3 / 2; ++i) {
        const int a = qubit(rng);
        const int b = qubit(rng);
        if (a != b) graph.emplace_back(a, b);
    }
    std::vector<GateOperation> gates;
    for (int q = 0; q < n; ++q) gates.push_back(test_support::one("h", q));
    for (int r = 0; r < rounds; ++r) {
        for (const auto& [a, b] : graph) {
            gates.emplace_back("rzz",
                               std::vector<int>{a, b},
                               std::vector<double>{0.3 + r},
                               vexa::DOUBLE_QUBIT_OPERATION,
                               false);
        }
        for (int q = 0; q < n; ++q) {
            gates.emplace_back("rx",
                               std::vector<int>{q},
                               std::vector<double>{0.7 - r},
                               vexa::SINGLE_QUBIT_OPERATION,
                               false);
        }
    }
    return gates;
}

/// Gates on chip edges only, through a random relabelling: a circuit VF2 can embed.
std::vector<GateOperation> embeddable_circuit(std::mt19937& rng, const Edges& chip, int gates) {
    const int n = test_support::chip_size(chip);
    std::vector<int> label(n);
    for (int q = 0; q < n; ++q) label[q] = q;
    std::shuffle(label.begin(), label.end(), rng);
    std::vector<GateOperation> out;
    std::uniform_int_distribution<size_t> edge(0, chip.size() - 1);
    for (int i = 0; i < gates; ++i) {
        const auto [a, b] = chip[edge(rng)];
        out.push_back(test_support::cx(label[a], label[b]));
        out.push_back(test_support::one("t", label[b]));
    }
    return out;
}

/// `gates` with a few mid-circuit measurements and resets mixed in, and measurements of every
/// qubit at the end.
OperationList with_measurements(std::mt19937& rng, const std::vector<GateOperation>& gates, int n) {
    OperationList ops;
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> qubit(0, n - 1);
    for (const auto& g : gates) {
        const int k = kind(rng);
        if (k == 0) {
            const int q = qubit(rng);
            ops.push_back(
                std::make_shared<vexa::Measure>(std::vector<int>{q}, std::vector<int>{q}));
        } else if (k == 1) {
            ops.push_back(std::make_shared<vexa::Reset>(std::vector<int>{qubit(rng)}));
        }
        ops.push_back(vexa::create_gate(g.name, g.targets, g.arg_value, false));
    }
    for (int q = 0; q < n; ++q) {
        ops.push_back(std::make_shared<vexa::Measure>(std::vector<int>{q}, std::vector<int>{q}));
    }
    return ops;
}

struct Chip {
    Edges edges;
    int qubits;
};

std::vector<Chip> chips() {
    std::vector<Chip> out;
    for (const auto& [rows, width] : {std::pair{5, 19}, std::pair{11, 31}}) {
        Chip chip{heavy_hex(rows, width), 0};
        chip.qubits = test_support::chip_size(chip.edges);
        out.push_back(chip);
    }
    return out;
}

/// Look-ahead size, weight and decay of one routing setting.
struct Setting {
    int extension_size;
    double weight;
    double decay;
};

vexa::SABRE router_for(const vexa::CouplingList& edges, const Setting& setting) {
    return vexa::SABRE(edges,
                       {},
                       {},
                       "dense_layout",
                       {},
                       -1.0,
                       0.5,
                       setting.extension_size,
                       setting.weight,
                       setting.decay);
}

/// The routing loop alone, from a random placement and from the router's own, under several
/// look-ahead sizes, weights and decays.
std::uint64_t routing_loop_family() {
    Fnv fnv;
    std::mt19937 rng(3501);
    const Setting settings[] = {
        {20, 0.5, 0.001}, {0, 0.5, 0.001}, {1, 1.0, 0.01}, {5, 0.3, 0.1}, {50, 0.8, 0.0}};
    for (const auto& chip : chips()) {
        for (int round = 0; round < 3; ++round) {
            const int n = chip.qubits * (round == 0 ? 1 : 3) / 4;
            const auto random = test_support::random_circuit(n, 6 * n, rng(), 0.6);
            const auto qaoa = qaoa_circuit(rng, n, 2);
            std::vector<int> placement(chip.qubits);
            for (int q = 0; q < chip.qubits; ++q) placement[q] = q;
            std::shuffle(placement.begin(), placement.end(), rng);
            placement.resize(n);
            for (const auto& setting : settings) {
                vexa::SABRE router = router_for(chip.edges, setting);
                for (const auto* gates : {&random, &qaoa}) {
                    std::vector<int> none;
                    for (const auto* start : {&placement, &none}) {
                        router.num_logical = 0;
                        const auto routed = router.execute_routing(*gates, *start);
                        add_ops(fnv, routed);
                        fnv.add(ints(router.initial_mapping) + "|" + ints(router.final_mapping));
                    }
                }
            }
        }
    }
    return fnv.value();
}

/// Whole circuits through execute: dense and VF2 layouts, mid-circuit measurements and resets,
/// with and without fidelities.
std::uint64_t execute_family() {
    Fnv fnv;
    std::mt19937 rng(3502);
    for (const auto& chip : chips()) {
        std::vector<double> edge_fid, qubit_fid;
        for (size_t e = 0; e < chip.edges.size(); ++e) {
            edge_fid.push_back(std::uniform_real_distribution<double>(0.9, 1.0)(rng));
        }
        for (int q = 0; q < chip.qubits; ++q) {
            qubit_fid.push_back(std::uniform_real_distribution<double>(0.95, 1.0)(rng));
        }
        for (int round = 0; round < 2; ++round) {
            const int n = chip.qubits * (round == 0 ? 1 : 2) / 3;
            const auto random = test_support::random_circuit(n, 5 * n, rng(), 0.5);
            const auto qaoa = qaoa_circuit(rng, n, 1);
            for (const auto* gates : {&random, &qaoa}) {
                const OperationList ops = with_measurements(rng, *gates, n);
                for (bool fidelities : {false, true}) {
                    vexa::SABRE router(chip.edges,
                                       fidelities ? edge_fid : std::vector<double>{},
                                       fidelities ? qubit_fid : std::vector<double>{},
                                       "dense_layout",
                                       {},
                                       0.0,
                                       0.5,
                                       20,
                                       0.5,
                                       0.001);
                    router.execute(ops);
                    add_ops(fnv, router.get_physical_gates());
                    fnv.add(ints(router.get_initial_mapping()) + "|" +
                            ints(router.get_final_mapping()));
                }
            }
            // VF2 without fidelities keeps the first embedding it finds.
            const auto embeddable = embeddable_circuit(rng, chip.edges, 2 * n);
            vexa::SABRE router(chip.edges, {}, {}, "vf2_layout", {}, -1.0, 0.5, 20, 0.5, 0.001);
            router.execute(with_measurements(rng, embeddable, chip.qubits));
            add_ops(fnv, router.get_physical_gates());
            fnv.add(ints(router.get_initial_mapping()) + "|" + ints(router.get_final_mapping()));
        }
    }
    return fnv.value();
}

/// The layouts on their own: the dense layout with its refinement, and the refinement from a
/// random placement.
std::uint64_t layout_family() {
    Fnv fnv;
    std::mt19937 rng(3503);
    for (const auto& chip : chips()) {
        std::vector<double> edge_fid;
        for (size_t e = 0; e < chip.edges.size(); ++e) {
            edge_fid.push_back(std::uniform_real_distribution<double>(0.8, 1.0)(rng));
        }
        for (int round = 0; round < 3; ++round) {
            const int n = chip.qubits * (round + 1) / 4;
            const auto random = test_support::random_circuit(n, 8 * n, rng(), 0.7);
            const auto qaoa = qaoa_circuit(rng, n, 3);
            for (const auto* gates : {&random, &qaoa}) {
                for (double fidelity_weight : {0.0, 0.5}) {
                    fnv.add(ints(vexa::dense_layout_mapping(
                        *gates, chip.edges, edge_fid, {}, n, fidelity_weight)));
                }
                fnv.add(ints(vexa::dense_layout_mapping(*gates, chip.edges, {}, {}, n, 0.5)));
                std::vector<int> placement(chip.qubits);
                for (int q = 0; q < chip.qubits; ++q) placement[q] = q;
                std::shuffle(placement.begin(), placement.end(), rng);
                placement.resize(n);
                fnv.add(ints(vexa::sabre_initial_mapping(*gates, chip.edges, placement)));
            }
        }
    }
    return fnv.value();
}

/// Chips too long for hop counts of one byte (a line of 300 and a ring of 560 qubits), where the
/// routing reads hops from a table of ints and partners sit far apart.
std::uint64_t long_chip_family() {
    Fnv fnv;
    std::mt19937 rng(3502);
    const Setting settings[] = {{20, 0.5, 0.001}, {5, 0.3, 0.1}};
    for (const auto& edges : {test_support::line_chip(300), test_support::ring_chip(560)}) {
        const int qubits = test_support::chip_size(edges);
        for (const int n : {qubits / 3, qubits}) {
            const auto random = test_support::random_circuit(n, n, rng(), 0.5);
            const auto qaoa = qaoa_circuit(rng, n, 1);
            std::vector<int> placement(qubits);
            for (int q = 0; q < qubits; ++q) placement[q] = q;
            std::shuffle(placement.begin(), placement.end(), rng);
            placement.resize(n);
            for (const auto& setting : settings) {
                vexa::SABRE router = router_for(edges, setting);
                for (const auto* gates : {&random, &qaoa}) {
                    router.num_logical = 0;
                    const auto routed = router.execute_routing(*gates, placement);
                    add_ops(fnv, routed);
                    fnv.add(ints(router.initial_mapping) + "|" + ints(router.final_mapping));
                }
            }
        }
    }
    return fnv.value();
}

/// The routing loop under negative decays, where a place's factor falls below 1 and a candidate
/// at a place with a factor other than 1 can still score as if it had none.
std::uint64_t negative_decay_family() {
    Fnv fnv;
    std::mt19937 rng(3504);
    const Setting settings[] = {{20, 0.5, -0.001}, {5, 0.3, -0.05}};
    for (const auto& chip : chips()) {
        const int n = chip.qubits * 3 / 4;
        const auto random = test_support::random_circuit(n, 6 * n, rng(), 0.6);
        const auto qaoa = qaoa_circuit(rng, n, 2);
        for (const auto& setting : settings) {
            vexa::SABRE router = router_for(chip.edges, setting);
            for (const auto* gates : {&random, &qaoa}) {
                router.num_logical = 0;
                const auto routed = router.execute_routing(*gates, {});
                add_ops(fnv, routed);
                fnv.add(ints(router.initial_mapping) + "|" + ints(router.final_mapping));
            }
        }
    }
    return fnv.value();
}

/// A chip of about a thousand qubits whose routings stall often, each stall undoing swaps on a
/// part of the chip only: the dense layout with its refinement, and the routing from it.
std::uint64_t stall_family() {
    Fnv fnv;
    std::mt19937 rng(3508);
    const Edges edges = heavy_hex(21, 41);
    const int n = test_support::chip_size(edges);
    // Four CX per qubit on random pairs, each followed by an H on its target.
    std::vector<GateOperation> gates;
    std::uniform_int_distribution<int> qubit(0, n - 1);
    for (int k = 0; k < 4 * n; ++k) {
        const int a = qubit(rng);
        int b = qubit(rng);
        while (b == a) b = qubit(rng);
        gates.push_back(test_support::cx(a, b));
        gates.push_back(test_support::one("h", b));
    }
    const auto layout = vexa::dense_layout_mapping(gates, edges, {}, {}, n, 0.5);
    fnv.add(ints(layout));
    vexa::SABRE router = router_for(edges, {20, 0.5, 0.001});
    router.num_logical = n;
    add_ops(fnv, router.execute_routing(gates, layout));
    fnv.add(ints(router.initial_mapping) + "|" + ints(router.final_mapping));
    return fnv.value();
}

/// Fronts holding many gates that end their qubits' circuits: a QFT on part of each chip, then CX
/// on random pairs over the whole chip, most of which wait in the front from the start. Routed
/// from the identity placement and from the dense layout, under several look-ahead sizes.
std::uint64_t terminal_front_family() {
    Fnv fnv;
    std::mt19937 rng(3509);
    const Setting settings[] = {{20, 0.5, 0.001}, {1, 0.5, 0.001}, {5, 0.3, 0.1}};
    for (const auto& chip : chips()) {
        const int n = chip.qubits;
        const int m = std::min(n, 40);
        std::vector<GateOperation> gates;
        for (int i = 0; i < m; ++i) {
            gates.push_back(test_support::one("h", i));
            for (int j = i + 1; j < m; ++j) {
                gates.emplace_back("cp",
                                   std::vector<int>{j, i},
                                   std::vector<double>{0.5 / (j - i)},
                                   vexa::DOUBLE_QUBIT_OPERATION,
                                   false);
            }
        }
        std::vector<int> order(n);
        for (int q = 0; q < n; ++q) order[q] = q;
        std::shuffle(order.begin(), order.end(), rng);
        for (int k = 0; k + 1 < n; k += 2)
            gates.push_back(test_support::cx(order[k], order[k + 1]));
        std::vector<int> identity_list(n);
        for (int q = 0; q < n; ++q) identity_list[q] = q;
        const std::vector<int>& identity = identity_list;
        const std::vector<int> layout =
            vexa::dense_layout_mapping(gates, chip.edges, {}, {}, n, 0.5);
        fnv.add(ints(layout));
        for (const auto& setting : settings) {
            vexa::SABRE router = router_for(chip.edges, setting);
            for (const auto* start : {&identity, &layout}) {
                router.num_logical = n;
                add_ops(fnv, router.execute_routing(gates, *start));
                fnv.add(ints(router.initial_mapping) + "|" + ints(router.final_mapping));
            }
        }
    }
    return fnv.value();
}

struct Family {
    const char* name;
    std::uint64_t (*run)();
    const char* recorded;
};

TEST(SabreScaleDifferential, HeavyHexRoutingAndLayoutsAsRecorded) {
    const Family families[] = {
        {"routing_loop", routing_loop_family, "97939841e6896594"},
        {"execute", execute_family, "486f52da9e4b612b"},
        {"layout", layout_family, "0812eabc15cb5e2b"},
        {"long_chip", long_chip_family, "3f9b3c03edcfaf64"},
        {"negative_decay", negative_decay_family, "0e55ae28978796ef"},
        {"stall", stall_family, "d6c4b690a3891caa"},
        {"terminal_front", terminal_front_family, "acc71cd284a90256"},
    };
    for (const auto& family : families) {
        EXPECT_EQ(hex(family.run()), family.recorded) << family.name;
    }
}

}  // namespace

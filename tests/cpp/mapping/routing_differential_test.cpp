// Routing of circuits whose measurements are all terminal, compared with output recorded before
// measurements and resets became operations of the routing order: every router must still
// give the same operations, in the same order, with the same mappings. Each family folds the
// text of all its seeded cases into one FNV-1a hash.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "core/non_gate_operations.hpp"
#include "mapping/greedy_routing.hpp"
#include "mapping/na_mapping.hpp"
#include "mapping/sabre.hpp"
#include "support/na_devices.hpp"
#include "support/routing_builders.hpp"
#include "transpile/transpile.hpp"
#include "transpile/transpile_na.hpp"

namespace {

using vexa::OperationList;
using Edges = std::vector<std::pair<int, int>>;

// 64-bit FNV-1a over bytes: each byte is XORed in, then the state is multiplied by the FNV prime
// modulo 2^64.
class Fnv {
  public:
    void add(const std::string& text) {
        for (unsigned char c : text) {
            hash_ = (hash_ ^ c) * 1099511628211ULL;
        }
        // A closing 0xff byte after each text makes boundaries count: "ab" then "c" hashes
        // differently from "a" then "bc".
        hash_ = (hash_ ^ 0xffU) * 1099511628211ULL;
    }
    std::uint64_t value() const { return hash_; }

  private:
    // The FNV-1a 64-bit offset basis.
    std::uint64_t hash_ = 1469598103934665603ULL;
};

// "%.17g" prints enough digits for any double to read back exactly, so a change in the last bit of
// an angle changes the hash.
std::string number(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Each value is followed by a comma: {1, 2} gives "1,2," and an empty list gives nothing.
std::string ints(const std::vector<int>& values) {
    std::string text;
    for (int v : values) text += std::to_string(v) + ",";
    return text;
}

// One line per operation: name, numeric operation type, targets and every argument; for a Measure
// the classical bits follow "->", so a changed bit also changes the hash.
std::string op_text(const vexa::BaseOperation& op) {
    std::string text =
        op.name + " " + std::to_string(op.operation_type) + " [" + ints(op.targets) + "]";
    for (double a : op.arg_value) text += " " + number(a);
    if (const auto* m = dynamic_cast<const vexa::Measure*>(&op)) text += " -> " + ints(m->cbits);
    return text;
}

void add_ops(Fnv& fnv, const OperationList& ops) {
    for (const auto& op : ops) fnv.add(op_text(*op));
}

// GreedyRouting works on GateOperation values rather than pointers, hence this second helper.
void add_gates(Fnv& fnv, const std::vector<vexa::GateOperation>& gates) {
    for (const auto& g : gates) fnv.add(op_text(g));
}

/// A connected chip of `n` qubits: a random spanning tree plus a few extra edges.
Edges random_chip(std::mt19937& rng, int n) {
    // Qubit q joins a random earlier qubit, so the first n-1 edges form a spanning tree and the
    // chip is connected; up to n extra random edges follow, skipping self-loops but not repeats,
    // e.g. n = 3 gives two tree edges and zero to three more.
    Edges edges;
    for (int q = 1; q < n; ++q) {
        edges.emplace_back(std::uniform_int_distribution<int>(0, q - 1)(rng), q);
    }
    const int extra = std::uniform_int_distribution<int>(0, n)(rng);
    for (int i = 0; i < extra; ++i) {
        const int a = std::uniform_int_distribution<int>(0, n - 1)(rng);
        const int b = std::uniform_int_distribution<int>(0, n - 1)(rng);
        if (a != b) edges.emplace_back(a, b);
    }
    return edges;
}

/// One- and two-qubit gates, some resets and barriers, then (usually) measurements of a random
/// subset of the qubits into a permutation of the classical bits; no gate follows a
/// measurement on its qubit.
OperationList random_terminal_circuit(std::mt19937& rng, int qubits, int gates) {
    OperationList ops;
    // The gate sequence comes from random_circuit seeded by the next rng value, so each round's
    // circuit follows from the family seed.
    const auto routing = test_support::random_circuit(qubits, gates, rng(), 0.5);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<int> qubit(0, qubits - 1);
    // Before each gate: with chance 1 in 20 a reset of a random qubit, and with chance 1 in 20 a
    // sync over qubits 0 and qubits - 1; the guard keeps a one-qubit circuit from naming qubit 0
    // twice.
    for (const auto& g : routing) {
        const int k = kind(rng);
        if (k == 0) ops.push_back(std::make_shared<vexa::Reset>(std::vector<int>{qubit(rng)}));
        if (k == 1 && qubits > 1) {
            ops.push_back(vexa::create_gate("sync", {0, qubits - 1}, {}, false));
        }
        ops.push_back(vexa::create_gate(g.name, g.targets, g.arg_value, false));
    }
    // Style 0 (one in four) adds no measurements, style 1 measures every qubit, styles 2 and 3
    // measure each qubit with chance 14 in 20; qubit q writes bit cbits[q] of a shuffled
    // permutation, and all measurements follow every gate.
    const int style = std::uniform_int_distribution<int>(0, 3)(rng);
    if (style == 0) return ops;
    std::vector<int> cbits(qubits);
    for (int i = 0; i < qubits; ++i) cbits[i] = i;
    std::shuffle(cbits.begin(), cbits.end(), rng);
    for (int q = 0; q < qubits; ++q) {
        if (style == 1 || kind(rng) < 14) {
            ops.push_back(
                std::make_shared<vexa::Measure>(std::vector<int>{q}, std::vector<int>{cbits[q]}));
        }
    }
    return ops;
}

// Each router gets fresh objects, since routing rewrites the caller's operations in place; a
// Measure is copied with its classical bits, and every other operation, resets included, is
// rebuilt through create_gate from name, targets and arguments.
OperationList copies(const OperationList& ops) {
    OperationList out;
    for (const auto& op : ops) {
        if (const auto* m = dynamic_cast<const vexa::Measure*>(op.get())) {
            out.push_back(std::make_shared<vexa::Measure>(*m));
        } else {
            out.push_back(vexa::create_gate(op->name, op->targets, op->arg_value, false));
        }
    }
    return out;
}

// Sixteen lowercase hex digits, zero-padded, in the form of the recorded values.
std::string hex(std::uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016" PRIx64, v);
    return buffer;
}

// Basis gate names given to both transpile entry points.
const std::vector<std::string> kBasis = {"cx", "rz", "sx", "x", "h"};

std::uint64_t sabre_family() {
    Fnv fnv;
    std::mt19937 rng(3201);
    for (int round = 0; round < 150; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 8)(rng);
        const int size = qubits + std::uniform_int_distribution<int>(0, 4)(rng);
        const Edges chip = random_chip(rng, size);
        std::vector<double> edge_fid, qubit_fid;
        // The chip has zero to four qubits beyond the circuit, and one round in three adds random
        // edge and qubit fidelities.
        if (round % 3 == 1) {
            for (size_t e = 0; e < chip.size(); ++e) {
                edge_fid.push_back(std::uniform_real_distribution<double>(0.9, 1.0)(rng));
            }
            for (int q = 0; q < size; ++q) {
                qubit_fid.push_back(std::uniform_real_distribution<double>(0.95, 1.0)(rng));
            }
        }
        const OperationList circuit = random_terminal_circuit(rng, qubits, 30);
        // Each layout is hashed with the routed operations and both mappings, then sabre_routing
        // runs once more with its own tuning values.
        for (const char* layout : {"vf2_layout", "dense_layout"}) {
            vexa::SABRE router(chip,
                               edge_fid,
                               qubit_fid,
                               layout,
                               {},
                               0.0,
                               0.5,
                               vexa::SABRE::kDefaultExtensionSize,
                               vexa::SABRE::kDefaultWeight,
                               vexa::SABRE::kDefaultDecay);
            router.execute(copies(circuit));
            add_ops(fnv, router.get_physical_gates());
            fnv.add(ints(router.get_initial_mapping()) + "|" + ints(router.get_final_mapping()));
        }
        add_ops(fnv,
                vexa::sabre_routing(
                    copies(circuit), chip, {}, {}, "dense_layout", {}, 0.0, 0.5, 5, 0.3, 0.01));
    }
    return fnv.value();
}

std::uint64_t transpile_family() {
    Fnv fnv;
    std::mt19937 rng(3202);
    for (int round = 0; round < 60; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 7)(rng);
        const Edges chip = random_chip(rng, qubits + 2);
        const OperationList circuit = random_terminal_circuit(rng, qubits, 25);
        // Both optimisation levels run on the same circuit, each from fresh copies, with the basis
        // list and both mappings hashed.
        for (int level : {0, 1}) {
            const auto result = vexa::transpile_from_ir(copies(circuit),
                                                        qubits,
                                                        kBasis,
                                                        level,
                                                        chip,
                                                        {},
                                                        {},
                                                        "vf2_layout",
                                                        {},
                                                        1,
                                                        false,
                                                        0.0,
                                                        0.5);
            add_ops(fnv, result.basis_gate_list);
            fnv.add(ints(result.initial_mapping) + "|" + ints(result.final_mapping));
        }
    }
    return fnv.value();
}

std::uint64_t greedy_family() {
    Fnv fnv;
    std::mt19937 rng(3203);
    for (int round = 0; round < 150; ++round) {
        const int qubits = std::uniform_int_distribution<int>(2, 8)(rng);
        const Edges chip = random_chip(rng, qubits + std::uniform_int_distribution<int>(0, 3)(rng));
        std::vector<vexa::GateOperation> gates;
        for (const auto& op : random_terminal_circuit(rng, qubits, 30)) {
            // GreedyRouting takes GateOperation values, so syncs are left out and every other
            // operation goes through to_gate_operation.
            if (op->name == "sync") continue;
            gates.push_back(vexa::to_gate_operation(*op));
        }
        std::vector<int> initial;
        // Odd rounds give an explicit initial mapping over the whole chip in reverse order, e.g. a
        // five-qubit chip gives 4, 3, 2, 1, 0; even rounds pass none.
        if (round % 2 == 1) {
            for (int q = test_support::chip_size(chip); q-- > 0;) initial.push_back(q);
        }
        vexa::GreedyRouting router(chip);
        router.execute(gates, initial);
        add_gates(fnv, router.get_physical_gates());
        fnv.add(ints(router.logic2phy) + "|" + ints(router.phy2logic));
    }
    return fnv.value();
}

std::uint64_t na_family() {
    Fnv fnv;
    std::mt19937 rng(3204);
    for (int round = 0; round < 120; ++round) {
        const int qubits = std::uniform_int_distribution<int>(1, 8)(rng);
        const vexa::NAQpuConfig device = test_support::random_na_device(rng, qubits);
        const OperationList circuit = random_terminal_circuit(rng, qubits, 30);
        for (bool optimize : {false, true}) {
            add_ops(fnv,
                    vexa::na_mapping(copies(circuit), device, qubits, true, "default", optimize));
        }
        // Routing without moves takes only one-target operations, so this second run keeps just
        // those, resets and measurements included.
        OperationList singles;
        for (const auto& op : circuit) {
            if (op->targets.size() == 1) singles.push_back(op);
        }
        add_ops(fnv, vexa::na_mapping(copies(singles), device, qubits, false, "default", false));
        // transpile_na_from_ir is hashed at levels 0 and 1 with the default mapping type.
        for (int level : {0, 1}) {
            const auto result = vexa::transpile_na_from_ir(
                copies(circuit), qubits, kBasis, device, level, "default");
            add_ops(fnv, result.basis_gate_list);
        }
    }
    return fnv.value();
}

// A router family: its name for the failure message, the function that hashes all its cases, and
// the expected hash as hex text.
struct Family {
    const char* name;
    std::uint64_t (*run)();
    const char* recorded;
};

// The transpile and neutral-atom families run the optimizer as well; their hashes were recorded
// again when level 1 began to remove whole-period rotations and to finish its work in place.
TEST(RoutingDifferential, TerminalMeasurementCircuitsRouteAsRecorded) {
    const Family families[] = {
        {"sabre", sabre_family, "b9dba261101c31bd"},
        {"transpile", transpile_family, "eeefce595fe3bbba"},
        {"greedy", greedy_family, "7c1f44861b9617d1"},
        {"neutral_atom", na_family, "961c0fdaca7adce4"},
    };
    // Every family runs even after an earlier one mismatches, and each failure names its family.
    for (const auto& family : families) {
        EXPECT_EQ(hex(family.run()), family.recorded) << family.name;
    }
}

}  // namespace

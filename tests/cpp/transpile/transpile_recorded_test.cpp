// The superconducting pipeline against outputs recorded from an earlier build: seeded programs
// on a heavy-hex and a grid chip, with and without calibration, at every level, through both the
// OpenQASM entry and the operation-list entry. A change to how the stages hand their work on must
// give the same operations, the same placement and the same final permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/gate_factory.hpp"
#include "support/output_hash.hpp"
#include "support/routing_builders.hpp"
#include "transpile/transpile.hpp"

namespace vexa {
namespace {

// One gate of a generated program: its name, its qubit indices in order, and its angles. For
// "measure" the single target is also used as the classical bit index when the program is written
// as text.
struct Gate {
    std::string name;
    std::vector<int> targets;
    std::vector<double> params;
};

// A seeded program: a mix of one-, two- and three-qubit gates, or a chain of cx that embeds in
// any connected chip, each ending in a measurement of every qubit.
std::vector<Gate> program(const std::string& shape, int qubits, int gates, unsigned seed) {
    // Each entry pairs a gate name with how many angles it takes. Only rz and ry take one; an
    // entry is picked with rng() modulo the table size.
    static const std::vector<std::pair<std::string, int>> kOne{
        {"h", 0}, {"x", 0}, {"sx", 0}, {"s", 0}, {"t", 0}, {"tdg", 0}, {"rz", 1}, {"ry", 1}};
    // cx appears twice, so it is picked in 2 of 6 draws while each other two-qubit entry is picked
    // in 1 of 6.
    static const std::vector<std::pair<std::string, int>> kTwo{
        {"cx", 0}, {"cx", 0}, {"cz", 0}, {"cp", 1}, {"swap", 0}, {"rzz", 1}};
    // All randomness comes from this one generator. The draws happen in a fixed order: the order
    // shuffle, then per gate the coin, the picks shuffle, the table index and the angles.
    // Reordering them changes every program and so every recorded hash.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.14, 3.14);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    // order is one random permutation of the qubits, fixed for the whole program. Chain programs
    // put cx only on neighbouring entries of it, so their interaction graph is a single path.
    std::vector<int> order(qubits);
    for (int q = 0; q < qubits; ++q) order[q] = q;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<Gate> out;
    for (int i = 0; i < gates; ++i) {
        // The coin is drawn on every iteration, in both shapes, before the branch is chosen.
        const double draw = coin(rng);
        if (shape == "chain") {
            // at cycles through 0 to qubits-2. With 20 qubits, gate 19 lands on at = 0 again. The
            // chain shape needs at least two qubits, or this modulo divides by zero.
            const int at = i % (qubits - 1);
            if (draw < 0.5) {
                out.push_back({"cx", {order[at], order[at + 1]}, {}});
            } else {
                // An angle is drawn only on this branch, so the number of draws depends on the
                // coin outcomes.
                out.push_back({"rz", {order[at]}, {angle(rng)}});
            }
            continue;
        }
        // A fresh shuffle for each gate makes the first two or three entries distinct qubits. A
        // ccx therefore needs at least three qubits.
        std::vector<int> picks = order;
        std::shuffle(picks.begin(), picks.end(), rng);
        // The coin splits gates as follows: below 0.03 a ccx (3%), from 0.03 to 0.45 a two-qubit
        // gate (42%), and the rest a one-qubit gate (55%).
        if (draw < 0.03) {
            out.push_back({"ccx", {picks[0], picks[1], picks[2]}, {}});
        } else if (draw < 0.45) {
            const auto& [name, params] = kTwo[rng() % kTwo.size()];
            std::vector<double> values;
            for (int p = 0; p < params; ++p) values.push_back(angle(rng));
            out.push_back({name, {picks[0], picks[1]}, values});
        } else {
            const auto& [name, params] = kOne[rng() % kOne.size()];
            std::vector<double> values;
            for (int p = 0; p < params; ++p) values.push_back(angle(rng));
            out.push_back({name, {picks[0]}, values});
        }
    }
    // Measurements go in plain index order, not through order, so qubit q is measured into
    // classical bit q.
    for (int q = 0; q < qubits; ++q) out.push_back({"measure", {q}, {}});
    return out;
}

// Writes an OpenQASM 2.0 program with one quantum and one classical register, both of size qubits.
// Each gate becomes one line, and each measurement becomes measure q[i] -> c[i].
std::string qasm_of(const std::vector<Gate>& gates, int qubits) {
    std::string text = "OPENQASM 2.0;\ninclude \"qelib1.inc\";\nqreg q[" + std::to_string(qubits) +
                       "];\ncreg c[" + std::to_string(qubits) + "];\n";
    char number[64];
    for (const Gate& g : gates) {
        if (g.name == "measure") {
            const std::string q = std::to_string(g.targets[0]);
            text += "measure q[" + q + "] -> c[" + q + "];\n";
            continue;
        }
        text += g.name;
        if (!g.params.empty()) {
            text += "(";
            for (std::size_t p = 0; p < g.params.size(); ++p) {
                // %.17g gives enough significant digits to read back the exact double. The text
                // entry therefore sees the same angles as the operation-list entry built from the
                // same gates.
                std::snprintf(number, sizeof number, "%.17g", g.params[p]);
                text += (p ? "," : "") + std::string(number);
            }
            text += ")";
        }
        for (std::size_t t = 0; t < g.targets.size(); ++t) {
            // The first target is preceded by a space and later ones by a comma, giving lines such
            // as "cx q[3],q[7];".
            text += (t ? ",q[" : " q[") + std::to_string(g.targets[t]) + "]";
        }
        text += ";\n";
    }
    return text;
}

// Builds the operation-list input from the same gate list as qasm_of, measurements included. Both
// entries thus start from one program.
OperationList operations_of(const std::vector<Gate>& gates) {
    OperationList ops;
    for (const Gate& g : gates) ops.push_back(create_gate(g.name, g.targets, g.params, false));
    return ops;
}

// The coupling edges plus per-edge and per-qubit fidelities. Both fidelity vectors stay empty when
// the chip is uncalibrated.
struct Chip {
    test_support::Edges edges;
    std::vector<double> edge_fidelities;
    std::vector<double> single_qubit_fidelities;
};

// Any name other than "heavy_hex" selects the 5 by 6 grid.
Chip chip(const std::string& name, bool calibrated) {
    Chip out;
    out.edges = name == "heavy_hex" ? test_support::heavy_hex_127() : test_support::grid_chip(5, 6);
    if (calibrated) {
        // Seeding with the edge count gives each chip its own fixed calibration. Edge fidelities
        // are drawn first, one per edge in edge order, and then one single-qubit fidelity per chip
        // qubit from the same generator.
        std::mt19937 rng(static_cast<unsigned>(out.edges.size()));
        std::uniform_real_distribution<double> edge(0.9, 0.995);
        std::uniform_real_distribution<double> single(0.99, 0.9999);
        for (std::size_t e = 0; e < out.edges.size(); ++e) out.edge_fidelities.push_back(edge(rng));
        const int size = test_support::chip_size(out.edges);
        for (int q = 0; q < size; ++q) out.single_qubit_fidelities.push_back(single(rng));
    }
    return out;
}

// Folds into one value the qubit count, each output operation's name, targets and angles, and both
// mappings. Every list is preceded by its length, so a different split between lists changes the
// stream.
std::uint64_t hash_of(const TranspileResult& result) {
    test_support::OutputHash h;
    h.add_int(result.num_qubits);
    h.add_int(static_cast<long long>(result.basis_gate_list.size()));
    for (const auto& op : result.basis_gate_list) {
        h.add_text(op->name);
        for (int t : op->targets) h.add_int(t);
        for (double p : op->arg_value) h.add_double(p);
    }
    h.add_int(static_cast<long long>(result.initial_mapping.size()));
    for (int q : result.initial_mapping) h.add_int(q);
    h.add_int(static_cast<long long>(result.final_mapping.size()));
    for (int q : result.final_mapping) h.add_int(q);
    return h.value();
}

// Recorded on the code before the stages' hand-over was reworked for speed.
const std::map<std::string, std::uint64_t> kRecorded{
    {"heavy_hex_random12_l0_qasm", 0xb689353a715dc357ull},
    {"heavy_hex_random12_l0_ir", 0xb689353a715dc357ull},
    {"heavy_hex_random12_l1_qasm", 0xcc63e2775ab98d2full},
    {"heavy_hex_random12_l1_ir", 0xcc63e2775ab98d2full},
    {"heavy_hex_random12_l2_qasm", 0xf5a4f0f8a890d683ull},
    {"heavy_hex_random12_l2_ir", 0xf5a4f0f8a890d683ull},
    {"heavy_hex_random12_l3_qasm", 0x947b61aedf7a63f3ull},
    {"heavy_hex_random12_l3_ir", 0x799f0feea0d388c9ull},
    {"heavy_hex_random24_l0_qasm", 0xa0db7fcfb0578234ull},
    {"heavy_hex_random24_l0_ir", 0xa0db7fcfb0578234ull},
    {"heavy_hex_random24_l1_qasm", 0xce4eb8cee922214eull},
    {"heavy_hex_random24_l1_ir", 0x7ecb80caf58c89faull},
    {"heavy_hex_random24_l2_qasm", 0x09d8f4c9a2b6c4f8ull},
    {"heavy_hex_random24_l2_ir", 0x09d8f4c9a2b6c4f8ull},
    {"heavy_hex_random24_l3_qasm", 0x248b3bf2716b80d8ull},
    {"heavy_hex_random24_l3_ir", 0xdeac0292b7d48276ull},
    {"heavy_hex_chain20_l0_qasm", 0x9c6062d2b4cf2ce9ull},
    {"heavy_hex_chain20_l0_ir", 0x9c6062d2b4cf2ce9ull},
    {"heavy_hex_chain20_l1_qasm", 0x34b37ec353401933ull},
    {"heavy_hex_chain20_l1_ir", 0x34b37ec353401933ull},
    {"heavy_hex_chain20_l2_qasm", 0x964a36c9eba95f8aull},
    {"heavy_hex_chain20_l2_ir", 0x964a36c9eba95f8aull},
    {"heavy_hex_chain20_l3_qasm", 0x0c6531788e9519b9ull},
    {"heavy_hex_chain20_l3_ir", 0x0c6531788e9519b9ull},
    {"heavy_hex_cal_random12_l0_qasm", 0x8c318c8e38acb8d6ull},
    {"heavy_hex_cal_random12_l0_ir", 0x8c318c8e38acb8d6ull},
    {"heavy_hex_cal_random12_l1_qasm", 0x015f0bfd56d933e0ull},
    {"heavy_hex_cal_random12_l1_ir", 0x015f0bfd56d933e0ull},
    {"heavy_hex_cal_random12_l2_qasm", 0x3b78b091acc5aa7aull},
    {"heavy_hex_cal_random12_l2_ir", 0x3b78b091acc5aa7aull},
    {"heavy_hex_cal_random12_l3_qasm", 0xe44d2bb277529e4aull},
    {"heavy_hex_cal_random12_l3_ir", 0x9816242e0ca164c0ull},
    {"heavy_hex_cal_random24_l0_qasm", 0xa95732fe097888b4ull},
    {"heavy_hex_cal_random24_l0_ir", 0xa95732fe097888b4ull},
    {"heavy_hex_cal_random24_l1_qasm", 0x5cac682a58996ba8ull},
    {"heavy_hex_cal_random24_l1_ir", 0xa906e01d42ca5424ull},
    {"heavy_hex_cal_random24_l2_qasm", 0x06a242d76ae566d5ull},
    {"heavy_hex_cal_random24_l2_ir", 0x31cfc1dcd9316c07ull},
    {"heavy_hex_cal_random24_l3_qasm", 0xd44ca31c0808784aull},
    {"heavy_hex_cal_random24_l3_ir", 0xc00acc16d74aba62ull},
    {"heavy_hex_cal_chain20_l0_qasm", 0x838ee509edfb3984ull},
    {"heavy_hex_cal_chain20_l0_ir", 0x838ee509edfb3984ull},
    {"heavy_hex_cal_chain20_l1_qasm", 0x97000075da30fbf9ull},
    {"heavy_hex_cal_chain20_l1_ir", 0x97000075da30fbf9ull},
    {"heavy_hex_cal_chain20_l2_qasm", 0x18aa51b2acc0e6c3ull},
    {"heavy_hex_cal_chain20_l2_ir", 0x18aa51b2acc0e6c3ull},
    {"heavy_hex_cal_chain20_l3_qasm", 0xce7dcd1a36f4d9b0ull},
    {"heavy_hex_cal_chain20_l3_ir", 0xce7dcd1a36f4d9b0ull},
    {"grid_random12_l0_qasm", 0xf604ef2d4dbb4567ull},
    {"grid_random12_l0_ir", 0xf604ef2d4dbb4567ull},
    {"grid_random12_l1_qasm", 0xcdaa897b3186ae79ull},
    {"grid_random12_l1_ir", 0xcdaa897b3186ae79ull},
    {"grid_random12_l2_qasm", 0x6db938e1e72d23d9ull},
    {"grid_random12_l2_ir", 0x6db938e1e72d23d9ull},
    {"grid_random12_l3_qasm", 0x1378cd85be805015ull},
    {"grid_random12_l3_ir", 0xc2ab67385efc0001ull},
    {"grid_random24_l0_qasm", 0x284fd99c3c8898d4ull},
    {"grid_random24_l0_ir", 0x284fd99c3c8898d4ull},
    {"grid_random24_l1_qasm", 0xbe5bfe829d2d1a93ull},
    {"grid_random24_l1_ir", 0x1b10aac977964a7bull},
    {"grid_random24_l2_qasm", 0xa1a7c10a930695b6ull},
    {"grid_random24_l2_ir", 0x05d9b71ac1cae831ull},
    {"grid_random24_l3_qasm", 0x264eeed370c617dbull},
    {"grid_random24_l3_ir", 0x0058c596dcb73382ull},
    {"grid_chain20_l0_qasm", 0xdcd2004f944171c0ull},
    {"grid_chain20_l0_ir", 0xdcd2004f944171c0ull},
    {"grid_chain20_l1_qasm", 0xf3df4dd3a048a79dull},
    {"grid_chain20_l1_ir", 0xf3df4dd3a048a79dull},
    {"grid_chain20_l2_qasm", 0x6bf664d82cf19050ull},
    {"grid_chain20_l2_ir", 0x6bf664d82cf19050ull},
    {"grid_chain20_l3_qasm", 0xb1f01d15a53932d6ull},
    {"grid_chain20_l3_ir", 0xb1f01d15a53932d6ull},
    {"grid_cal_random12_l0_qasm", 0x8c602aa789545a0eull},
    {"grid_cal_random12_l0_ir", 0x8c602aa789545a0eull},
    {"grid_cal_random12_l1_qasm", 0x915cb6611fcb1a39ull},
    {"grid_cal_random12_l1_ir", 0x915cb6611fcb1a39ull},
    {"grid_cal_random12_l2_qasm", 0xe2ee86659e398552ull},
    {"grid_cal_random12_l2_ir", 0xe2ee86659e398552ull},
    {"grid_cal_random12_l3_qasm", 0xe8b4e0a8e8165b43ull},
    {"grid_cal_random12_l3_ir", 0x4b0a6dec21bdf4ebull},
    {"grid_cal_random24_l0_qasm", 0x49a76ab131652bbaull},
    {"grid_cal_random24_l0_ir", 0x49a76ab131652bbaull},
    {"grid_cal_random24_l1_qasm", 0xaa4e1d3e16c180cbull},
    {"grid_cal_random24_l1_ir", 0x1fa1b650c88da303ull},
    {"grid_cal_random24_l2_qasm", 0x8ba950a7cf3cd335ull},
    {"grid_cal_random24_l2_ir", 0x2dc7c6c697fc7537ull},
    {"grid_cal_random24_l3_qasm", 0x3534a145c8a69d07ull},
    {"grid_cal_random24_l3_ir", 0x7c06725690c4c6d0ull},
    {"grid_cal_chain20_l0_qasm", 0xd06a1a5a26988326ull},
    {"grid_cal_chain20_l0_ir", 0xd06a1a5a26988326ull},
    {"grid_cal_chain20_l1_qasm", 0x15172212f9dd6f19ull},
    {"grid_cal_chain20_l1_ir", 0x15172212f9dd6f19ull},
    {"grid_cal_chain20_l2_qasm", 0xdc6c1f79aa94c218ull},
    {"grid_cal_chain20_l2_ir", 0xdc6c1f79aa94c218ull},
    {"grid_cal_chain20_l3_qasm", 0xaf7ec38d580518a0ull},
    {"grid_cal_chain20_l3_ir", 0xaf7ec38d580518a0ull},
    {"dense_l0", 0x21095c57a0c8ded8ull},
    {"dense_l1", 0x6bdc51b6e01e2a6dull},
    {"dense_l2", 0x752f327b46d9b709ull},
    {"dense_l3", 0xab1fcadc14f2ac77ull},
    {"dense_cal_l0", 0x16a7b067dde8ef32ull},
    {"dense_cal_l1", 0x9c9d661f33e4fb34ull},
    {"dense_cal_l2", 0xb58a9c1a95cd431full},
    {"dense_cal_l3", 0x972556b27ba5f7a9ull},
};

// The calls every recorded output was made with: one thread, fast mode on for program text and
// off for operations.
TranspileResult run_qasm(const std::string& text,
                         const std::vector<std::string>& basis,
                         int level,
                         const Chip& c,
                         const std::string& layout) {
    // Arguments after the layout are, in order: target bits (none), one thread, fast mode on, and
    // the threshold and weight that the router test in transpile_test passes in the same
    // positions.
    return transpile_from_qasm(text,
                               basis,
                               level,
                               c.edges,
                               c.edge_fidelities,
                               c.single_qubit_fidelities,
                               layout,
                               {},
                               1,
                               true,
                               -1.0,
                               0.5);
}

// The same call as run_qasm except that fast mode is off and the qubit count is given explicitly.
// The table holds different values for the two entries at several levels, so each entry has its
// own key.
TranspileResult run_ir(const OperationList& ops,
                       int qubits,
                       const std::vector<std::string>& basis,
                       int level,
                       const Chip& c,
                       const std::string& layout) {
    return transpile_from_ir(ops,
                             qubits,
                             basis,
                             level,
                             c.edges,
                             c.edge_fidelities,
                             c.single_qubit_fidelities,
                             layout,
                             {},
                             1,
                             false,
                             -1.0,
                             0.5);
}

TEST(TranspileRecorded, SameOutputsAsRecorded) {
    const std::vector<std::string> basis{"cx", "rz", "sx", "x"};
    struct Program {
        std::string shape;
        int qubits;
        int gates;
    };
    const std::vector<Program> programs{
        {"random", 12, 120}, {"random", 24, 300}, {"chain", 20, 80}};
    // Two chips, two calibration settings, three programs, four levels and two entries give 96
    // checks. Together with the 8 dense_ keys, that makes up the whole of kRecorded.
    for (const std::string chip_name : {"heavy_hex", "grid"}) {
        for (const bool calibrated : {false, true}) {
            // The chip is built once per chip and calibration pair and shared by all programs and
            // levels under it.
            const Chip c = chip(chip_name, calibrated);
            for (std::size_t p = 0; p < programs.size(); ++p) {
                const Program& shape = programs[p];
                const std::vector<Gate> gates =
                    program(shape.shape, shape.qubits, shape.gates, 100 + static_cast<unsigned>(p));
                const std::string text = qasm_of(gates, shape.qubits);
                const OperationList ops = operations_of(gates);
                for (int level = 0; level <= 3; ++level) {
                    // The key for the calibrated grid running the 20-qubit chain at level 3 is
                    // "grid_cal_chain20_l3". The entry suffix is then appended to it.
                    const std::string name = chip_name + (calibrated ? "_cal_" : "_") +
                                             shape.shape + std::to_string(shape.qubits) + "_l" +
                                             std::to_string(level);
                    const TranspileResult from_qasm = run_qasm(text, basis, level, c, "vf2_layout");
                    test_support::check_recorded(kRecorded, name + "_qasm", hash_of(from_qasm));
                    const TranspileResult from_ir =
                        run_ir(ops, shape.qubits, basis, level, c, "vf2_layout");
                    test_support::check_recorded(kRecorded, name + "_ir", hash_of(from_ir));
                }
            }
        }
    }
}

// Programs large enough that the import and the rule application take their operations from
// operation blocks instead of the heap, recorded while both still used the heap.
const std::map<std::string, std::uint64_t> kRecordedLarge{
    {"large_heavy_hex_l1_qasm", 0xc49e08c6591232b0ull},
    {"large_heavy_hex_l2_qasm", 0x610586fe24ae87b4ull},
    {"large_heavy_hex_l1_ir", 0x682de373404eaa71ull},
    {"large_grid_l1_qasm", 0x8491b607e444e828ull},
    {"large_grid_l2_qasm", 0x182e569142416f64ull},
    {"large_grid_l1_ir", 0xcc62b6794203422eull},
};

// Runs two calibrated chips with 15000 seeded gates each. Heavy-hex gets 100 qubits, and the grid
// gets 30, which is every qubit of the 5 by 6 grid.
TEST(TranspileRecorded, LargeProgramsSameOutputsAsRecorded) {
    const std::vector<std::string> basis{"cx", "rz", "sx", "x"};
    struct Case {
        std::string chip;
        int qubits;
    };
    for (const Case& shape : {Case{"heavy_hex", 100}, Case{"grid", 30}}) {
        const Chip c = chip(shape.chip, true);
        const std::vector<Gate> gates = program("random", shape.qubits, 15000, 500);
        const std::string text = qasm_of(gates, shape.qubits);
        // Requires at least 262144 bytes of program text. If the generator starts producing
        // shorter programs, the test stops here rather than hashing a small case.
        ASSERT_GE(text.size(), std::size_t{256} << 10);
        // The text entry is checked at levels 1 and 2 with vf2_layout. The operation-list entry
        // runs once, at level 1 with dense_layout, and that is all the keys kRecordedLarge holds.
        for (int level = 1; level <= 2; ++level) {
            const std::string name = "large_" + shape.chip + "_l" + std::to_string(level);
            const TranspileResult from_qasm = run_qasm(text, basis, level, c, "vf2_layout");
            test_support::check_recorded(kRecordedLarge, name + "_qasm", hash_of(from_qasm));
        }
        const TranspileResult from_ir =
            run_ir(operations_of(gates), shape.qubits, basis, 1, c, "dense_layout");
        test_support::check_recorded(
            kRecordedLarge, "large_" + shape.chip + "_l1_ir", hash_of(from_ir));
    }
}

// Sixteen qubits, 200 gates, seed 7, heavy-hex only, text entry only, with dense_layout. The
// resulting keys are the dense_ entries at the end of kRecorded.
TEST(TranspileRecorded, DenseLayoutSameOutputsAsRecorded) {
    const std::vector<std::string> basis{"cx", "rz", "sx", "x"};
    for (const bool calibrated : {false, true}) {
        const Chip c = chip("heavy_hex", calibrated);
        const std::vector<Gate> gates = program("random", 16, 200, 7);
        const std::string text = qasm_of(gates, 16);
        for (int level = 0; level <= 3; ++level) {
            // For example, calibrated at level 2 gives "dense_cal_l2".
            const std::string name =
                std::string("dense_") + (calibrated ? "cal_" : "") + "l" + std::to_string(level);
            const TranspileResult result = run_qasm(text, basis, level, c, "dense_layout");
            test_support::check_recorded(kRecorded, name, hash_of(result));
        }
    }
}

}  // namespace
}  // namespace vexa

// Writing a circuit as OpenQASM and importing the text gives the circuit back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <string>

#include "core/gate_factory.hpp"
#include "core/gate_names.hpp"
#include "core/non_gate_operations.hpp"
#include "core/qasm_writer.hpp"
#include "import/qasm_to_ir.hpp"
#include "op_text.hpp"

namespace {

// The number of qubits the gate class accepts.
int arity(const std::string& name) {
    // Tries target lists of 1 to 5 qubits numbered from 0 and returns the first size create_gate
    // accepts without std::invalid_argument; 0 when every size is refused, and other exceptions
    // propagate.
    for (int n = 1; n <= 5; ++n) {
        try {
            std::vector<int> targets(n);
            std::iota(targets.begin(), targets.end(), 0);
            vexa::create_gate(name, targets, {}, false);
            return n;
        } catch (const std::invalid_argument&) {
        }
    }
    return 0;
}

int parameter_count(const std::string& name) {
    // Angles per gate name; names not in the table, such as measure, reset and sync, take none.
    static const std::map<std::string, int> counts = {
        {"p", 1},  {"rx", 1},  {"ry", 1}, {"rz", 1},  {"u1", 1},  {"r", 2},   {"u2", 2},
        {"u3", 3}, {"u", 3},   {"U", 3},  {"crx", 1}, {"cry", 1}, {"crz", 1}, {"cu1", 1},
        {"cp", 1}, {"cu3", 3}, {"cu", 4}, {"rxx", 1}, {"ryy", 1}, {"rzz", 1}, {"rzx", 1}};
    const auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
}

// The importer's names for the writers' aliases: u1 is p, u is u3, cu1 is cp.
std::string canonical(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    // The <= runs one more piece after the last separator, so an empty text stays empty and a text
    // ending in "; " keeps that ending; start skips both separator characters.
    while (start <= text.size()) {
        std::size_t end = text.find("; ", start);
        if (end == std::string::npos) end = text.size();
        std::string op = text.substr(start, end - start);
        for (const auto& [alias, name] :
             {std::pair{"u1(", "p("}, std::pair{"u(", "u3("}, std::pair{"cu1(", "cp("}}) {
            // A prefix test: an op starting with u1( has those characters replaced by p(, while
            // cu1( does not match u1( because the match must begin at position 0.
            if (op.rfind(alias, 0) == 0) op = name + op.substr(std::string(alias).size());
        }
        if (!out.empty()) out += "; ";
        out += op;
        start = end + 2;
    }
    return out;
}

vexa::OperationList random_circuit(std::mt19937& rng, int qubits, int length) {
    std::vector<std::string> names;
    for (const std::string& name : vexa::AllGateNames) {
        // "U" and "CX" are the upper-case spellings of u and cx; the writers lower them.
        if (name != "U" && name != "CX") names.push_back(name);
    }
    names.insert(names.end(), {"measure", "reset", "sync"});
    std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
    // Four decimals survive the writers' eight exactly.
    std::uniform_int_distribution<int> angle(-31400, 31400);
    vexa::OperationList ops;
    for (int i = 0; i < length; ++i) {
        const std::string& name = names[pick(rng)];
        // sync gets 3 qubits, other names their arity; shuffling and taking the first n gives n
        // distinct targets, which needs n no larger than qubits.
        const int n = name == "sync" ? 3 : arity(name);
        std::vector<int> all(qubits);
        std::iota(all.begin(), all.end(), 0);
        std::shuffle(all.begin(), all.end(), rng);
        std::vector<int> targets(all.begin(), all.begin() + n);
        std::vector<double> params;
        // A draw of -31400 gives an angle of -3.14.
        for (int k = 0; k < parameter_count(name); ++k) params.push_back(angle(rng) / 10000.0);
        ops.push_back(vexa::create_gate(name, targets, params, false));
    }
    return ops;
}

TEST(RoundTrip, WrittenCircuitsImportAsTheSameOperations) {
    // The fixed seed 7 makes every run draw the same 20 circuits of 200 operations on 6 qubits,
    // each written by both writers and read back.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const auto ops = random_circuit(rng, 6, 200);
        const std::string expected = canonical(test_support::ops_text(ops));
        for (const auto& text : {vexa::to_qasm2(ops), vexa::to_qasm3(ops)}) {
            const auto [imported, qubits] = vexa::qasm_to_ir(text);
            EXPECT_EQ(test_support::ops_text(imported), expected) << text;
            EXPECT_EQ(qubits, 6);
        }
    }
}

}  // namespace

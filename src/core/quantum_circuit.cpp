/*
 * Holds a circuit's operations with its qubit and classical-bit counts and phase, and derives
 * width, depth and size from them. Appending never lowers the qubit count: grown_count raises it
 * to one past the largest target. Both append paths compute the new count before touching the
 * list, so a throw leaves the circuit as it was. Sync, reset and move are left out of size and add
 * no layer to depth, but depth still lines up their wires.
 */
#include "core/quantum_circuit.hpp"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string_view>

namespace vexa {

namespace {

bool adds_no_layer(const std::string& name) {
    return name == "sync" || name == "reset" || name == "move";
}

}  // namespace

QuantumCircuit::QuantumCircuit(int num_qubits, int num_clbits, double global_phase)
    : num_qubits_(num_qubits), num_clbits_(num_clbits), global_phase_(global_phase) {
    if (num_qubits < 0 || num_clbits < 0) {
        throw std::invalid_argument("Number of qubits and clbits must be non-negative.");
    }
}

std::shared_ptr<QuantumCircuit> QuantumCircuit::from_ir(const OperationList& ops, int num_qubits) {
    // The given count is the starting point, and appending only raises it, so a count larger than
    // any target is kept.
    auto circuit = std::make_shared<QuantumCircuit>(num_qubits, 0, 0.0);
    circuit->append_operations(ops);
    return circuit;
}

int QuantumCircuit::grown_count(const BaseOperation& operation, int current) {
    if (operation.targets.empty()) return current;
    // Example: targets {0, 5} on a 3-qubit circuit give 6, while on an 8-qubit circuit the count
    // stays 8.
    const int largest = *std::max_element(operation.targets.begin(), operation.targets.end());
    if (largest < current) return current;
    // At INT_MAX, largest + 1 would overflow int.
    if (largest == INT_MAX) {
        throw std::overflow_error("qubit index " + std::to_string(largest) +
                                  " exceeds the largest qubit count");
    }
    return largest + 1;
}

void QuantumCircuit::append(std::shared_ptr<BaseOperation> operation) {
    if (!operation) throw std::invalid_argument("Invalid operation type!");
    num_qubits_ = grown_count(*operation, num_qubits_);
    operations_.push_back(std::move(operation));
}

void QuantumCircuit::append_operations(const OperationList& operations) {
    int count = num_qubits_;
    for (const auto& operation : operations) {
        if (!operation) throw std::invalid_argument("Invalid operation type!");
        count = grown_count(*operation, count);
    }
    operations_.reserve(operations_.size() + operations.size());
    operations_.insert(operations_.end(), operations.begin(), operations.end());
    // Assigned only after the insert, so a throw from reserve or insert leaves the count
    // unchanged.
    num_qubits_ = count;
}

void QuantumCircuit::set_num_qubits(int num_qubits) {
    if (num_qubits < 0) throw std::invalid_argument("num_qubits must be non-negative");
    num_qubits_ = num_qubits;
}

void QuantumCircuit::set_num_clbits(int num_clbits) {
    if (num_clbits < 0) throw std::invalid_argument("num_clbits must be non-negative");
    num_clbits_ = num_clbits;
}

int QuantumCircuit::width() const {
    // Summed in long long, because two int counts can together exceed INT_MAX.
    const long long total = static_cast<long long>(num_qubits_) + num_clbits_;
    if (total > INT_MAX) {
        throw std::overflow_error("circuit width exceeds the int range");
    }
    return static_cast<int>(total);
}

int QuantumCircuit::depth() const {
    // Counters for every wire; the sum of two int counts always fits a size_t.
    const std::size_t wires = static_cast<std::size_t>(num_qubits_) + num_clbits_;
    std::vector<int> counter(wires, 0);
    // Negative or too-large targets would index outside counter, so they are skipped.
    auto on_wire = [wires](int t) { return t >= 0 && static_cast<std::size_t>(t) < wires; };
    for (const auto& operation : operations_) {
        // Example: h on q0 sets counter[0] to 1, and cx on q0, q1 then sets both to 2. A sync on
        // q1, q2 adds nothing, so q2 is lifted to 2 without a new layer.
        const int step = adds_no_layer(operation->name) ? 0 : 1;
        int level = 0;
        for (int t : operation->targets) {
            if (on_wire(t)) level = std::max(level, counter[t] + step);
        }
        for (int t : operation->targets) {
            if (on_wire(t)) counter[t] = level;
        }
    }
    // With no wires the counter is empty, and the depth is 0.
    return counter.empty() ? 0 : *std::max_element(counter.begin(), counter.end());
}

int QuantumCircuit::size() const {
    return static_cast<int>(std::count_if(operations_.begin(),
                                          operations_.end(),
                                          [](const auto& op) { return !adds_no_layer(op->name); }));
}

}  // namespace vexa

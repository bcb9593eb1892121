// Builds a small GHZ circuit with measurements and prints it as OpenQASM 2.0 and 3.0, with its
// depth and size.
#include <iostream>

#include "core/gate_factory.hpp"
#include "core/qasm_writer.hpp"
#include "core/quantum_circuit.hpp"

int main() {
    vexa::QuantumCircuit circuit(3, 3, 0.0);
    circuit.append(vexa::create_gate("h", {0}, {}, false));
    circuit.append(vexa::create_gate("cx", {0, 1}, {}, false));
    circuit.append(vexa::create_gate("cx", {1, 2}, {}, false));
    circuit.append(vexa::create_gate("rz", {2}, {0.7853981633974483}, false));
    circuit.append(vexa::create_gate("sync", {0, 1, 2}, {}, false));
    for (int q = 0; q < 3; ++q) circuit.append(vexa::create_gate("measure", {q}, {}, false));

    std::cout << vexa::to_qasm2(circuit.get_operations()) << '\n'
              << vexa::to_qasm3(circuit.get_operations()) << '\n'
              << "depth: " << circuit.depth() << '\n'
              << "size: " << circuit.size() << '\n';
    return 0;
}

"""Builds a small GHZ circuit with measurements through the Python module and prints it as
OpenQASM 2.0 and 3.0, with its depth and size."""

import math

import high_performance as hp


def main():
    circuit = hp.QuantumCircuit(num_qubits=3, num_clbits=3)
    circuit.append(hp.create_gate("h", [0]))
    circuit.append(hp.create_gate("cx", [0, 1]))
    circuit.append(hp.CX([1, 2]))
    circuit.append(hp.RZ([2], [math.pi / 4]))
    circuit.append(hp.Sync([0, 1, 2]))
    circuit.append_operations([hp.Measure([q]) for q in range(3)])

    print(hp.to_qasm2(circuit))
    print(hp.to_qasm3(circuit))
    print("depth:", circuit.depth())
    print("size:", circuit.size())


if __name__ == "__main__":
    main()

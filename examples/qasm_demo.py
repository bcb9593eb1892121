"""Parses a bundled OpenQASM program into operations and prints it back as OpenQASM 2.0 and 3.0,
with the circuit's depth and size.

Usage: python3 examples/qasm_demo.py [file.qasm]
"""

import pathlib
import sys

import high_performance as hp


def main():
    default = pathlib.Path(__file__).with_name("ghz_phase_estimation.qasm")
    path = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else default
    operations, num_qubits = hp.qasm_to_ir(path.read_text())
    circuit = hp.QuantumCircuit.from_ir(operations, num_qubits)
    print(f"{path.name}: {len(operations)} operations on {num_qubits} qubits, "
          f"depth {circuit.depth()}, size {circuit.size()}\n")
    print(hp.to_qasm2(operations))
    print(hp.to_qasm3(operations))


if __name__ == "__main__":
    main()

"""Transpiles the bundled OpenQASM program for the bundled 27-qubit heavy-hex chip: optimized,
routed onto the chip's coupled pairs and translated into the basis cx, rz, sx, x at level 1.
Prints the result as OpenQASM 2.0, both qubit mappings and the duration of every stage.

Usage: python3 examples/transpile_demo.py [file.qasm [calibration.csv]]
"""

import pathlib
import sys

import high_performance as hp

HERE = pathlib.Path(__file__).resolve().parent
BASIS = ["cx", "rz", "sx", "x"]
STAGES = ["parse_time", "opt_time1", "decompose_1q2q_time", "decompose_rule_time",
          "mapping_time", "decompose_apply_time", "decomposed_time", "opt_time2",
          "transpile_time", "total_time"]


def main():
    qasm_path = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else HERE / "ghz_phase_estimation.qasm"
    chip_path = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else HERE / "chip_27q_heavy_hex.csv"
    chip = hp.load_chip_calibration(str(chip_path))
    print(f"{chip_path.name}: {len(chip.single_qubit_fidelities)} qubits, "
          f"{len(chip.coupling_list)} couplers")

    result = hp.transpile_from_qasm(
        qasm_path.read_text(),
        BASIS,
        opt_level=1,
        coupling_list=chip.coupling_list,
        edge_fidelities=chip.edge_fidelities,
        single_qubit_fidelities=chip.single_qubit_fidelities,
    )
    two_qubit = sum(1 for op in result.basis_gate_list if len(op.targets) == 2)
    print(f"{qasm_path.name}: {result.num_qubits} logical qubits -> "
          f"{len(result.basis_gate_list)} operations in {BASIS}, {two_qubit} two-qubit gates\n")
    print(hp.to_qasm2(result.basis_gate_list))

    print("logical -> physical before routing:", result.initial_mapping)
    print("logical -> physical after routing: ", result.final_mapping)
    print("\nstage timings (ms):")
    for stage in STAGES:
        print(f"  {stage:22s} {1e3 * getattr(result.timings, stage):9.3f}")


if __name__ == "__main__":
    main()

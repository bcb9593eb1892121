"""QuantumCircuit, create_gate and the writers from Python: identity and sharing of the
operation objects, ownership, texts and files."""

import copy
import sys

import pytest

import high_performance as hp

BELL_QASM2 = """OPENQASM 2.0;
include "qelib1.inc";
qreg q[2];
creg c[2];

h q[0];
cx q[0],q[1];
measure q[1] -> c[1];
"""


def bell():
    return [hp.H([0]), hp.CX([0, 1]), hp.Measure([1])]


class TestCreateGate:
    @pytest.mark.parametrize("name, targets, cls", [
        ("cx", [0, 1], hp.CX), ("id", [0], hp.I), ("c4x", [0, 1, 2, 3, 4], hp.C4X),
        ("measure", [2], hp.Measure), ("sync", [], hp.Sync), ("move", [0, 1], hp.Move),
        ("reset", [0], hp.Reset),
    ])
    def test_most_derived_class(self, name, targets, cls):
        op = hp.create_gate(name, targets)
        assert type(op) is cls and op.targets == targets

    def test_keywords_and_defaults(self):
        gate = hp.create_gate(name="rz", targets=[1], arg_value=[0.5], allow_undefined=False)
        assert repr(gate) == "RZ(targets=[1], arg_value=[0.5000])"
        assert hp.create_gate("sync").targets == []

    def test_undefined_name(self):
        gate = hp.create_gate("foo", [0], allow_undefined=True)
        assert type(gate) is hp.GateOperation and gate.name == "foo"
        assert repr(gate) == "foo(targets=[0], arg_value=[])"
        with pytest.raises(ValueError, match="^Invalid number of targets for gate: foo$"):
            hp.create_gate("foo", [0, 1], allow_undefined=True)

    @pytest.mark.parametrize("args, kind, message", [
        (("h",), ValueError, "Invalid number of targets for gate: h"),
        (("CX", [0, 1]), RuntimeError, "CX is not supported"),
        (("measure", [0, 1]), ValueError, "Measure targets must have exactly 1 qubit"),
    ])
    def test_errors(self, args, kind, message):
        with pytest.raises(kind) as error:
            hp.create_gate(*args)
        assert str(error.value) == message


class TestIdentityAndSharing:
    def test_appended_operation_comes_back_as_itself(self):
        circuit = hp.QuantumCircuit()
        gate = hp.H([0])
        circuit.append(gate)
        assert circuit.get_operations()[0] is gate
        assert circuit.get_operations() is not circuit.get_operations()

    def test_changes_through_python_reach_the_circuit(self):
        circuit = hp.QuantumCircuit()
        circuit.append(hp.CX([0, 1]))
        circuit.get_operations()[0].targets = [1, 0]
        assert "cx q[1],q[0];" in hp.to_qasm2(circuit)

    def test_returned_list_is_a_copy(self):
        circuit = hp.QuantumCircuit.from_ir(bell())
        operations = circuit.get_operations()
        operations.append(hp.X([0]))
        operations.pop(0)
        assert circuit.size() == 3

    def test_python_subclass_survives_in_a_circuit(self):
        class Labelled(hp.RZ):
            def label(self):
                return "labelled"

        circuit = hp.QuantumCircuit()
        circuit.append(Labelled([0], [0.5]))  # no other reference is kept
        (back,) = circuit.get_operations()
        assert type(back) is Labelled and back.label() == "labelled"

    def test_circuit_owns_a_reference_to_each_operation(self):
        gate = hp.H([0])
        before = sys.getrefcount(gate)
        circuit = hp.QuantumCircuit()
        circuit.append_operations([gate, gate])
        assert sys.getrefcount(gate) == before + 2
        del circuit
        assert sys.getrefcount(gate) == before

    def test_natively_made_operations_get_their_class(self):
        assert type(hp.create_gate("cx", [0, 1])) is hp.CX
        assert type(hp.create_gate("foo", [0], allow_undefined=True)) is hp.GateOperation


class TestQuantumCircuit:
    def test_defaults_and_repr(self):
        circuit = hp.QuantumCircuit()
        assert repr(circuit) == "QuantumCircuit(num_qubits=0, num_clbits=0, size=0)"
        assert (circuit.num_qubits(), circuit.num_clbits(), circuit.global_phase()) == (0, 0, 0.0)
        circuit = hp.QuantumCircuit(num_qubits=2, num_clbits=1, global_phase=0.5)
        assert (circuit.num_qubits(), circuit.num_clbits(), circuit.global_phase()) == (2, 1, 0.5)

    def test_append_grows_the_qubit_count(self):
        circuit = hp.QuantumCircuit()
        circuit.append(operation=hp.H([3]))
        assert (circuit.num_qubits(), circuit.width(), circuit.depth()) == (4, 4, 1)

    def test_append_operations_and_from_ir_take_tuples(self):
        circuit = hp.QuantumCircuit()
        circuit.append_operations(operations=tuple(bell()))
        assert circuit.size() == 3
        from_ir = hp.QuantumCircuit.from_ir(ir=tuple(bell()))
        assert (from_ir.num_qubits(), from_ir.num_clbits(), from_ir.global_phase()) == (2, 0, 0.0)
        assert hp.QuantumCircuit.from_ir([hp.H([0])], num_qubits=5).num_qubits() == 5

    def test_setters(self):
        circuit = hp.QuantumCircuit()
        circuit.set_global_phase(phase=1.5)
        circuit.set_num_qubits(num_qubits=3)
        circuit.set_num_clbits(num_clbits=2)
        assert (circuit.global_phase(), circuit.num_qubits(), circuit.num_clbits()) == (1.5, 3, 2)

    @pytest.mark.parametrize("call, message", [
        (lambda c: c.set_num_qubits(-1), "num_qubits must be non-negative"),
        (lambda c: c.set_num_clbits(-1), "num_clbits must be non-negative"),
        (lambda c: hp.QuantumCircuit(0, -1), "Number of qubits and clbits must be non-negative."),
        (lambda c: hp.QuantumCircuit.from_ir([], -1),
         "Number of qubits and clbits must be non-negative."),
    ])
    def test_negative_counts(self, call, message):
        circuit = hp.QuantumCircuit(2, 2)
        with pytest.raises(ValueError) as error:
            call(circuit)
        assert str(error.value) == message
        assert (circuit.num_qubits(), circuit.num_clbits()) == (2, 2)

    def test_deepcopy_shares_operations(self):
        circuit = hp.QuantumCircuit(3, 1, 0.25)
        circuit.append_operations(bell())
        duplicate = copy.deepcopy(circuit)
        assert type(duplicate) is hp.QuantumCircuit and duplicate is not circuit
        assert (duplicate.num_qubits(), duplicate.num_clbits(), duplicate.global_phase(),
                duplicate.size()) == (3, 1, 0.25, 3)
        assert all(a is b for a, b in zip(duplicate.get_operations(), circuit.get_operations()))

    def test_deepcopy_regrows_the_qubit_count(self):
        circuit = hp.QuantumCircuit()
        circuit.append(hp.X([3]))
        circuit.set_num_qubits(1)
        assert copy.deepcopy(circuit).num_qubits() == 4


class TestWriters:
    def test_circuit_and_list_give_the_same_text(self):
        operations = bell()
        circuit = hp.QuantumCircuit.from_ir(operations, 7)
        assert hp.to_qasm2(circuit) == hp.to_qasm2(operations) == BELL_QASM2
        assert hp.to_qasm3(circuit=circuit) == hp.to_qasm3(operations=operations)
        assert hp.to_qasm3(operations).startswith("OPENQASM 3.0;\n")

    def test_save_qasm_versions(self, tmp_path):
        circuit = hp.QuantumCircuit.from_ir(bell())
        path2 = tmp_path / "bell2.qasm"
        hp.save_qasm(str(path2), circuit)
        assert path2.read_text() == hp.to_qasm2(circuit)
        path3 = tmp_path / "bell3.qasm"
        hp.save_qasm(path=str(path3), circuit=circuit, version="3.0")
        assert path3.read_text() == hp.to_qasm3(circuit)

    def test_save_qasm_errors(self, tmp_path):
        circuit = hp.QuantumCircuit.from_ir(bell())
        path = tmp_path / "old.qasm"
        with pytest.raises(ValueError, match="^Unknown QASM version: 1.0$"):
            hp.save_qasm(str(path), circuit, "1.0")
        assert not path.exists()
        missing = tmp_path / "missing" / "x.qasm"
        with pytest.raises(RuntimeError, match=f"^Failed to open file: {missing}$"):
            hp.save_qasm(str(missing), circuit)

    def test_save_qasm_takes_no_list(self, tmp_path):
        with pytest.raises(TypeError):
            hp.save_qasm(str(tmp_path / "x.qasm"), bell())

    def test_operation_without_targets(self):
        with pytest.raises(RuntimeError,
                           match="^targets cannot be empty when generating OpenQASM statement.$"):
            hp.to_qasm2([hp.Sync([])])

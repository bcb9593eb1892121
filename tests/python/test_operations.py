"""The operation classes: constructors, properties, texts, deep copies, matrices and
decompositions as they reach Python."""

import copy
import math

import numpy as np
import pytest

import high_performance as hp


class TestBaseOperation:
    def test_constructor_checks_nothing(self):
        op = hp.BaseOperation("anything", [-5, 7, 7], [1.0, 2.0], hp.MOVE)
        assert (op.name, op.targets, op.arg_value, op.operation_type) == (
            "anything", [-5, 7, 7], [1.0, 2.0], hp.MOVE)

    def test_no_default_operation_type(self):
        with pytest.raises(TypeError):
            hp.BaseOperation("x", [0], [])

    def test_name_and_type_are_read_only(self):
        op = hp.BaseOperation("x", [0], [], hp.SINGLE_QUBIT_OPERATION)
        with pytest.raises(AttributeError):
            op.name = "y"
        with pytest.raises(AttributeError):
            op.operation_type = hp.SYNC

    def test_targets_and_arg_value_are_replaced_whole(self):
        op = hp.BaseOperation("x", [0], [], hp.SINGLE_QUBIT_OPERATION)
        op.targets = (4, 5, 6)
        op.arg_value = [0.25]
        assert op.targets == [4, 5, 6] and op.arg_value == [0.25]
        with pytest.raises(TypeError):
            op.targets = [0.5]
        assert op.targets == [4, 5, 6]

    def test_texts(self):
        op = hp.BaseOperation("rz", [2], [0.5], hp.SINGLE_QUBIT_OPERATION)
        assert repr(op) == "rz(targets=[2], arg_value=[0.5000])"
        assert op.targets_to_string() == "[2]"
        assert op.arg_value_to_string() == "[0.5000]"
        assert hp.BaseOperation("u", [0], [math.pi / 2, -math.pi], hp.SINGLE_QUBIT_OPERATION
                                ).arg_value_to_string() == "[π/2, -π]"

    def test_to_openqasm(self):
        barrier = hp.BaseOperation("sync", [0, 1], [], hp.SYNC)
        assert barrier.to_openqasm() == "barrier q[0],q[1];"
        assert barrier.to_openqasm(qubit_prefix="r") == "barrier r[0],r[1];"
        assert hp.Measure([3], [1]).to_openqasm("r") == "measure r[3] -> c[1];"

    def test_deepcopy_is_a_plain_base_operation(self):
        barrier = hp.Sync([2, 3])
        duplicate = copy.deepcopy(barrier)
        assert type(duplicate) is hp.BaseOperation
        assert (duplicate.name, duplicate.targets, duplicate.operation_type) == (
            "sync", [2, 3], hp.SYNC)
        duplicate.targets = [9]
        assert barrier.targets == [2, 3]

    def test_deepcopy_of_measure_keeps_its_class_and_bits(self):
        measure = hp.Measure([3], [1])
        duplicate = copy.deepcopy(measure)
        assert type(duplicate) is hp.Measure
        assert duplicate is not measure
        assert (duplicate.name, duplicate.targets, duplicate.cbits, duplicate.operation_type) == (
            "measure", [3], [1], hp.MEASURE)
        assert duplicate.to_openqasm() == "measure q[3] -> c[1];"
        duplicate.cbits = [7]
        duplicate.targets = [9]
        assert (measure.targets, measure.cbits) == ([3], [1])


class TestGateOperation:
    def test_hermitian_defaults_to_false(self):
        assert not hp.GateOperation("cx", [0, 1], [], hp.DOUBLE_QUBIT_OPERATION).hermitian
        assert hp.GateOperation("cx", [0, 1], [], hp.DOUBLE_QUBIT_OPERATION, True).hermitian

    @pytest.mark.parametrize("name, targets, kind, message", [
        ("cx", [0, 1], 3, "Invalid number of targets for gate: cx"),
        ("x", [0], hp.MEASURE, "Unsupported operation type for gate: x"),
    ])
    def test_validation(self, name, targets, kind, message):
        with pytest.raises(ValueError, match=f"^{message}$"):
            hp.GateOperation(name, targets, [], kind)

    def test_sync_name_passes_validation(self):
        assert hp.GateOperation("sync", [0, 1, 2], [], hp.SYNC).targets == [0, 1, 2]

    def test_repr_is_the_base_form(self):
        gate = hp.GateOperation("cx", [0, 1], [], 2)
        assert repr(gate) == "cx(targets=[0, 1], arg_value=[])"

    @pytest.mark.parametrize("gate", [
        pytest.param(hp.S([0]), id="S"),
        pytest.param(hp.CX([0, 1]), id="CX"),
        pytest.param(hp.GateOperation("foo", [1], [0.5], 1, True), id="GateOperation"),
    ])
    def test_deepcopy_keeps_the_hermitian_flag(self, gate):
        duplicate = copy.deepcopy(gate)
        assert type(duplicate) is hp.GateOperation
        assert duplicate is not gate
        assert (duplicate.name, duplicate.targets, duplicate.arg_value,
                duplicate.operation_type, duplicate.hermitian) == (
            gate.name, gate.targets, gate.arg_value, gate.operation_type, gate.hermitian)
        assert repr(duplicate).startswith(gate.name + "(targets=")

    def test_deepcopy_validates_again(self):
        gate = hp.CX([0, 1])
        gate.targets = [3]
        with pytest.raises(ValueError, match="^Invalid number of targets for gate: cx$"):
            copy.deepcopy(gate)

    def test_default_decompose_to_1q2q_is_a_plain_copy(self):
        gate = hp.CX([0, 1])
        (piece,) = gate.decompose_to_1q2q()
        assert type(piece) is hp.GateOperation
        assert (piece.name, piece.targets) == ("cx", [0, 1])
        assert not hasattr(piece, "to_matrix") and not hasattr(piece, "default_decompose")


class TestGateClasses:
    def test_two_constructors_build_the_same_gate(self):
        a = hp.CCX([0, 1, 2])
        b = hp.CCX([0, 1, 2], [], hp.OperationType.TRIPLE_QUBIT_OPERATION)
        assert repr(a) == repr(b) and a.operation_type is b.operation_type

    @pytest.mark.parametrize("make, message", [
        (lambda: hp.H([0, 1]), "Invalid number of targets for gate: h"),
        (lambda: hp.H([]), "Invalid number of targets for gate: h"),
        (lambda: hp.CX([0, 1], [], hp.TRIPLE_QUBIT_OPERATION),
         "Invalid number of targets for gate: cx"),
        (lambda: hp.CX([0, 1], [], hp.MEASURE), "Unsupported operation type for gate: cx"),
        (lambda: hp.CX([0], [], hp.MOVE), "Unsupported operation type for gate: cx"),
    ])
    def test_constructor_errors(self, make, message):
        with pytest.raises(ValueError) as error:
            make()
        assert str(error.value) == message

    def test_parameters_are_not_counted(self):
        assert hp.RX([0]).arg_value == []
        assert hp.RX([0], [0.5, 0.7]).arg_value == [0.5, 0.7]

    def test_identity_gate_name(self):
        gate = hp.I([3])
        assert gate.name == "id"
        assert repr(gate) == "I(targets=[3], arg_value=[])"

    def test_repr_uses_symbols(self):
        assert repr(hp.U3([0], [math.pi / 2, 0.1, -math.pi])) == (
            "U3(targets=[0], arg_value=[π/2, 0.1000, -π])")


def controlled(unitary, controls):
    """The matrix of `unitary` on the highest qubit controlled by `controls` lower qubits."""
    size = 2 ** controls * unitary.shape[0]
    result = np.eye(size, dtype=complex)
    ones = 2 ** controls - 1
    result[np.ix_([ones, size // 2 + ones], [ones, size // 2 + ones])] = unitary
    return result


H = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
X = np.array([[0, 1], [1, 0]])


def rx(theta):
    return np.cos(theta / 2) * np.eye(2) - 1j * np.sin(theta / 2) * X


class TestMatrices:
    """Gate matrices arrive as flat row-major lists of complex numbers."""

    @pytest.mark.parametrize("gate, expected", [
        pytest.param(hp.H([0]), H, id="H"),
        pytest.param(hp.RX([0], [0.3]), rx(0.3), id="RX"),
        # CX puts its first target (the control) on the most significant bit.
        pytest.param(hp.CX([0, 1]), np.kron(np.diag([1, 0]), np.eye(2)) + np.kron(np.diag([0, 1]), X),
                     id="CX"),
        # C4X puts its first target on the least significant bit: the flipped qubit is the
        # highest one.
        pytest.param(hp.C4X([0, 1, 2, 3, 4]), controlled(X, 4), id="C4X"),
    ])
    def test_matrix_against_numpy(self, gate, expected):
        flat = gate.to_matrix()
        assert isinstance(flat, list)
        assert len(flat) == expected.size
        assert all(isinstance(v, complex) for v in flat)
        assert np.allclose(np.array(flat).reshape(expected.shape), expected, atol=1e-12)

    @pytest.mark.parametrize("cls, qubits", [(hp.H, 1), (hp.CX, 2), (hp.CCX, 3), (hp.C3X, 4),
                                            (hp.C4X, 5)])
    def test_matrix_sizes(self, cls, qubits):
        assert len(cls(list(range(qubits))).to_matrix()) == 4 ** qubits

    def test_each_call_returns_a_new_list(self):
        gate = hp.H([0])
        first = gate.to_matrix()
        first[0] = 99
        assert gate.to_matrix() is not first
        assert gate.to_matrix()[0] != 99


class TestDecompositions:
    def test_default_decompose_returns_gate_classes(self):
        pieces = hp.H([0]).default_decompose()
        assert [type(p) for p in pieces] == [hp.RY, hp.RX]
        assert [p.targets for p in pieces] == [[0], [0]]

    def test_decompose_to_1q2q_of_a_three_qubit_gate(self):
        pieces = hp.CCX([0, 1, 2]).decompose_to_1q2q()
        assert len(pieces) == 15
        assert {type(p) for p in pieces} == {hp.H, hp.CX, hp.T, hp.TDG}
        assert all(len(p.targets) <= 2 for p in pieces)

    def test_results_are_new_lists_of_new_objects(self):
        gate = hp.CCX([0, 1, 2])
        first = gate.decompose_to_1q2q()
        second = gate.decompose_to_1q2q()
        assert first is not second
        assert all(a is not b for a, b in zip(first, second))
        first[0].targets = [7]
        assert gate.targets == [0, 1, 2]
        assert second[0].targets != [7]


class TestNonGateOperations:
    @pytest.mark.parametrize("make, name, kind", [
        (lambda: hp.Sync([0, 1]), "sync", hp.SYNC),
        (lambda: hp.Move([3, 7]), "move", hp.MOVE),
        (lambda: hp.Measure([2]), "measure", hp.MEASURE),
        (lambda: hp.Reset([0]), "reset", hp.RESET),
    ])
    def test_names_and_default_types(self, make, name, kind):
        op = make()
        assert op.name == name and op.operation_type is kind

    def test_reprs(self):
        assert repr(hp.Sync([0, 1])) == "Sync(targets=[0, 1], arg_value=[])"
        assert repr(hp.Move([3, 7], [0.5])) == "Move(targets=[3, 7], arg_value=[0.5000])"
        assert repr(hp.Reset([0])) == "Reset(targets=[0], arg_value=[])"
        assert repr(hp.Measure([0], [3])) == "Measure(targets=[0], arg_value=[])"

    def test_caller_type_is_stored(self):
        assert hp.Reset([0], [], hp.SYNC).operation_type is hp.SYNC
        assert hp.Measure([0], [1], hp.OperationType.SYNC).operation_type is hp.SYNC
        assert hp.Sync([], []).targets == []

    @pytest.mark.parametrize("args, cbits", [(([2],), [2]), (([2], [5]), [5]),
                                             (([2], [5, 6]), [5, 6])])
    def test_measure_cbits(self, args, cbits):
        assert hp.Measure(*args).cbits == cbits

    def test_measure_keywords(self):
        measure = hp.Measure(targets=[0], operation_type=hp.OperationType.MEASURE)
        assert measure.cbits == [0]

    @pytest.mark.parametrize("targets", [[0, 1], []])
    def test_measure_needs_one_target(self, targets):
        with pytest.raises(ValueError, match="^Measure targets must have exactly 1 qubit$"):
            hp.Measure(targets)

    def test_cbits_property(self):
        measure = hp.Measure([0])
        read = measure.cbits
        read.append(4)
        assert measure.cbits == [0]
        measure.cbits = []
        assert measure.cbits == []
        assert measure.to_openqasm() == "measure q[0] -> c[0];"
        with pytest.raises(TypeError):
            measure.cbits = ["a"]
        assert measure.cbits == []

    def test_no_gate_members(self):
        for op in (hp.Sync([0]), hp.Measure([0]), hp.Move([0], []), hp.Reset([0])):
            for member in ("hermitian", "decompose_to_1q2q", "to_matrix", "default_decompose"):
                assert not hasattr(op, member)

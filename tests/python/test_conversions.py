"""Argument conversion, overload dispatch and exception translation at the boundary."""

import pytest

import high_performance as hp


class TestSequences:
    def test_tuple_is_accepted_for_a_list(self):
        assert hp.CX(targets=(0, 1)).targets == [0, 1]
        assert hp.RX((0,), (0.5,)).arg_value == [0.5]

    @pytest.mark.parametrize("targets", [
        pytest.param("01", id="str"),
        pytest.param(b"\x00\x01", id="bytes"),
        pytest.param({0, 1}, id="set"),
        pytest.param({0: 0, 1: 1}, id="dict"),
        pytest.param((i for i in range(2)), id="generator"),
        pytest.param(None, id="None"),
    ])
    def test_non_sequences_are_rejected(self, targets):
        with pytest.raises(TypeError):
            hp.CX(targets)

    def test_one_bad_item_rejects_the_whole_argument(self):
        with pytest.raises(TypeError):
            hp.Sync([0, "1"])

    def test_a_returned_list_is_a_copy(self):
        gate = hp.CX([0, 1])
        targets = gate.targets
        targets.append(2)
        assert gate.targets == [0, 1]
        assert gate.targets is not gate.targets


class TestNumbers:
    def test_bool_counts_as_int_for_a_single_overload(self):
        assert hp.H([True]).targets == [1]

    def test_int_is_not_a_bool(self):
        with pytest.raises(TypeError):
            hp.create_gate("x", [0], [], 1)
        with pytest.raises(TypeError):
            hp.GateOperation("cx", [0, 1], [], hp.DOUBLE_QUBIT_OPERATION, 1)

    def test_float_is_not_an_int(self):
        with pytest.raises(TypeError):
            hp.H([1.0])

    def test_int_is_accepted_as_float(self):
        arg_value = hp.RX([0], [1]).arg_value
        assert arg_value == [1.0] and isinstance(arg_value[0], float)

    @pytest.mark.parametrize("value", [2147483648, -2147483649, 2**70])
    def test_out_of_range_int_is_a_type_error(self, value):
        with pytest.raises(TypeError):
            hp.BaseOperation("x", [value], [], hp.SINGLE_QUBIT_OPERATION)

    def test_int_range_limits_are_accepted(self):
        op = hp.BaseOperation("x", [-2147483648, 2147483647], [], hp.SINGLE_QUBIT_OPERATION)
        assert op.targets == [-2147483648, 2147483647]


class TestOverloads:
    def test_keywords_select_the_second_constructor(self):
        gate = hp.CX(targets=[0, 1], arg_value=[], operation_type=hp.DOUBLE_QUBIT_OPERATION)
        assert gate.operation_type is hp.DOUBLE_QUBIT_OPERATION

    def test_int_for_enum_matches_in_the_converting_pass(self):
        assert hp.CX([0, 1], [], 2).operation_type is hp.DOUBLE_QUBIT_OPERATION
        assert hp.Sync([0], [], 0).operation_type is hp.MEASURE
        assert hp.Reset([0], [], -3).operation_type is hp.RESET

    def test_int_without_a_member_does_not_match(self):
        with pytest.raises(TypeError):
            hp.Reset([0], [], -4)

    def test_conversions_apply_when_no_overload_matches_exactly(self):
        # Neither constructor takes an int parameter or a bool target without conversion.
        assert hp.Move([0, 1], [1]).arg_value == [1.0]
        assert hp.CX([True, 0]).targets == [1, 0]

    def test_one_qubit_gate_has_no_type_overload(self):
        with pytest.raises(TypeError):
            hp.H([0], [], hp.SINGLE_QUBIT_OPERATION)

    def test_no_match_lists_every_signature(self):
        with pytest.raises(TypeError) as error:
            hp.to_qasm2(42)
        message = str(error.value)
        assert "to_qasm2(circuit: high_performance.QuantumCircuit) -> str" in message
        assert ("to_qasm2(operations: collections.abc.Sequence[high_performance.BaseOperation])"
                " -> str") in message

    def test_deepcopy_memo_is_positional_only(self):
        with pytest.raises(TypeError):
            hp.H([0]).__deepcopy__(memo={})
        with pytest.raises(TypeError):
            hp.H([0]).__deepcopy__([])


class TestNone:
    def test_none_argument_does_not_match(self):
        circuit = hp.QuantumCircuit()
        for call in (lambda: circuit.append(None), lambda: hp.to_qasm2(None),
                     lambda: hp.to_qasm3(None), lambda: hp.save_qasm("unused.qasm", None)):
            with pytest.raises(TypeError):
                call()

    @pytest.mark.parametrize("call", [
        pytest.param(lambda ops: hp.to_qasm2(ops), id="to_qasm2"),
        pytest.param(lambda ops: hp.to_qasm3(ops), id="to_qasm3"),
        pytest.param(lambda ops: hp.QuantumCircuit.from_ir(ops, 2), id="from_ir"),
    ])
    def test_none_item_is_rejected(self, call):
        with pytest.raises(TypeError, match=r"\[1\] must be an operation, not None"):
            call([hp.H([0]), None])

    def test_none_item_leaves_the_circuit_unchanged(self):
        circuit = hp.QuantumCircuit(1)
        with pytest.raises(TypeError, match=r"^operations\[2\] must be an operation, not None$"):
            circuit.append_operations((hp.H([0]), hp.X([4]), None))
        assert circuit.size() == 0 and circuit.num_qubits() == 1


class TestExceptionTranslation:
    @pytest.mark.parametrize("call, kind, message", [
        pytest.param(lambda: hp.QuantumCircuit(-1), ValueError,
                     "Number of qubits and clbits must be non-negative.", id="invalid_argument"),
        pytest.param(lambda: hp.H([0, 1]), ValueError,
                     "Invalid number of targets for gate: h", id="gate arity"),
        pytest.param(lambda: hp.create_gate("CX", [0, 1]), RuntimeError,
                     "CX is not supported", id="runtime_error"),
        pytest.param(lambda: hp.Sync([]).to_openqasm(), RuntimeError,
                     "targets cannot be empty when generating OpenQASM statement.",
                     id="no targets"),
        pytest.param(lambda: hp.QuantumCircuit().append(hp.H([2147483647])), OverflowError,
                     None, id="overflow_error"),
    ])
    def test_native_exceptions(self, call, kind, message):
        with pytest.raises(kind) as error:
            call()
        if message is not None:
            assert str(error.value) == message

"""qasm_to_ir as it reaches Python: results of their most derived classes, the error types
and positioned texts, the docstring, and the interpreter lock released while it runs."""

import threading
import time

import pytest

import high_performance as hp

from helpers import other_threads_run_during

DOCSTRING = (
    "\n"
    "            将QASM字符串转换为操作列表\n"
    "\n"
    "            Args:\n"
    "                qasm_str: QASM格式的量子电路字符串\n"
    "\n"
    "            Returns:\n"
    "                返回解析得到的量子操作列表\n"
    "\n"
    "            Example:\n"
    "                >>> import high_performance\n"
    '                >>> qasm = "OPENQASM 2.0; qreg q[2]; h q[0]; cx q[0], q[1];"\n'
    "                >>> ops, num_qubits = high_performance.qasm_to_ir(qasm)\n"
    '                >>> print(f"解析到 {len(ops)} 个操作")\n'
    "        "
)


def test_docstring_example():
    ops, num_qubits = hp.qasm_to_ir("OPENQASM 2.0; qreg q[2]; h q[0]; cx q[0], q[1];")
    assert num_qubits == 2
    assert [type(op) for op in ops] == [hp.H, hp.CX]
    assert [op.targets for op in ops] == [[0], [0, 1]]


def test_signature_and_docstring():
    doc = hp.qasm_to_ir.__doc__
    assert doc.startswith("qasm_to_ir(qasm_str: str) -> tuple[list[BaseOperation], int]")
    assert doc.endswith(DOCSTRING)


def test_most_derived_classes():
    text = """OPENQASM 3.0;
include "stdgates.inc";
qubit[3] q;
bit[3] c;
rz(pi / 2) q[0]; ccx q[0], q[1], q[2]; u3(1, 2, 3) q[1]; reset q[2]; barrier q;
ctrl @ s q[0], q[1]; inv @ t q[2];
c = measure q;
"""
    ops, num_qubits = hp.qasm_to_ir(qasm_str=text)
    assert num_qubits == 3
    assert [type(op) for op in ops] == [hp.RZ, hp.CCX, hp.U3, hp.Reset, hp.Sync, hp.CS, hp.TDG,
                                        hp.Measure, hp.Measure, hp.Measure]
    assert ops[0].arg_value == [pytest.approx(1.5707963267948966)]
    assert ops[-1].cbits == [2]


def test_operations_outlive_the_call():
    ops, _ = hp.qasm_to_ir("OPENQASM 2.0; qreg q[1]; x q[0];")
    op = ops.pop()
    del ops
    assert op.to_openqasm() == "x q[0];"


def test_results_are_shared_with_native_holders():
    # Each result is the one object native code sees: handed to a circuit and read back, the
    # same objects return, and a change made through Python reaches the circuit's copy, which
    # keeps them alive after the list is gone.
    ops, _ = hp.qasm_to_ir("OPENQASM 2.0; include \"qelib1.inc\"; qreg q[3]; creg c[1];"
                           "h q[0]; s q[1]; cu1(pi/8) q[0], q[2]; measure q[2] -> c[0];")
    circuit = hp.QuantumCircuit.from_ir(ops, 3)
    back = circuit.get_operations()
    assert all(a is b for a, b in zip(ops, back))
    assert [op.hermitian for op in ops[:3]] == [True, False, False]
    assert ops[3].cbits == [0]
    ops[0].targets = [2]
    del ops, back
    assert [op.targets for op in circuit.get_operations()] == [[2], [1], [0, 2], [2]]
    assert hp.to_qasm2(circuit).splitlines()[-4:] == [
        "h q[2];", "s q[1];", "cp(0.39269908) q[0],q[2];", "measure q[2] -> c[0];"]


def test_argument_must_be_a_str():
    with pytest.raises(TypeError):
        hp.qasm_to_ir(b"OPENQASM 2.0;")
    with pytest.raises(TypeError):
        hp.qasm_to_ir(text="OPENQASM 2.0;")
    with pytest.raises(TypeError):
        hp.qasm_to_ir("OPENQASM 2.0; \ud800")

    class Text(str):
        pass

    assert hp.qasm_to_ir(Text("OPENQASM 2.0; qreg q[4];")) == ([], 4)


def test_import_errors_are_runtime_errors_with_positions(capfd):
    with pytest.raises(RuntimeError) as error:
        hp.qasm_to_ir("OPENQASM 2.0;\nqreg q[2];\ncx q[0], q[0];")
    assert str(error.value) == "<input>:3:1:\nDuplicate qubit in gate operands."
    assert capfd.readouterr().err == "<input>:3:1:\nDuplicate qubit in gate operands.\n"


def test_syntax_errors_are_runtime_errors(capfd):
    with pytest.raises(RuntimeError) as error:
        hp.qasm_to_ir("OPENQASM 2.0;\nqreg q[2]\nh q[0];")
    assert str(error.value).startswith("<input>:3:1:\n")
    assert capfd.readouterr().err.startswith("Error at line 3, column 1: ")


def test_container_errors_are_value_errors(capfd):
    with pytest.raises(ValueError, match=r"^\[addClassicalRegister\] New register size must be "
                                         r"larger than 0$"):
        hp.qasm_to_ir("OPENQASM 3.0; bit[0] c;")
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("body, message", [
    pytest.param("qubit q;\nrx(theta) q;", "<input>:3:1:\nType check failed.\n"
                 "Unknown identifier 'theta'.", id="type-check-reason"),
    pytest.param("qubit q;\nmeasure q -> c;", "<input>:3:1:\nType check failed.\n"
                 "Unknown identifier 'c'.", id="measure-into-undeclared"),
    pytest.param("uint[32] n;\nqubit[n] r;", "<input>:3:1:\nConstant Evaluation: Designator "
                 "must be a constant expression.", id="constant-evaluation"),
    pytest.param("qubit q;\nx q; /* oops\nx q;", "<input>:3:6:\nUnterminated block comment",
                 id="unterminated-comment"),
    pytest.param("qubit q;\nx q;\0 x q;", "<input>:3:5:\nUnexpected NUL character", id="nul"),
    pytest.param("qubit q;\nrx(0x1.8) q;", "<input>:3:7:\nFloat literals are only allowed "
                 "in base 10", id="hex-float"),
    pytest.param("qubit q;\nrx(1e999) q;", "<input>:3:4:\nFloat literal '1e999' is out of "
                 "range", id="float-overflow"),
    pytest.param("qubit[2] q;\nx q[123456789012345678901234567890];", "<input>:3:5:\nInteger "
                 "literal '123456789012345678901234567890' is out of range", id="index-overflow"),
])
def test_errors_carry_their_reason(body, message, capfd):
    with pytest.raises(RuntimeError) as error:
        hp.qasm_to_ir("OPENQASM 3.0;\n" + body)
    assert str(error.value) == message
    assert capfd.readouterr().err != ""


def test_underflowing_literal_reads_as_the_nearest_double():
    ops, _ = hp.qasm_to_ir("OPENQASM 3.0; qubit q; rx(1e-310) q; rx(1e-400) q;")
    assert [op.arg_value for op in ops] == [[1e-310], [0.0]]


def test_measure_keeps_its_classical_bit():
    ops, _ = hp.qasm_to_ir(
        "OPENQASM 2.0; qreg q[2]; creg c[3]; creg d[2]; measure q[0] -> d[1]; measure q -> d;")
    assert [type(op) for op in ops] == [hp.Measure] * 3
    assert [(op.targets, op.cbits) for op in ops] == [([0], [4]), ([0], [3]), ([1], [4])]
    assert ops[0].to_openqasm() == "measure q[0] -> c[4];"


def test_parameter_arithmetic_follows_the_version():
    text = "qreg q[1]; rz(1/2) q[0]; rz(pi-1) q[0]; rz(-2^2) q[0];"
    qasm2, _ = hp.qasm_to_ir("OPENQASM 2.0; " + text)
    qasm3, _ = hp.qasm_to_ir("OPENQASM 3.0; " + text)
    assert [op.arg_value[0] for op in qasm2] == [0.5, pytest.approx(2.141592653589793), -4.0]
    assert [op.arg_value[0] for op in qasm3] == [0.0, pytest.approx(2.141592653589793), -4.0]


def _declarations(count):
    return "OPENQASM 3.0;\n" + "".join(f"float[64] f{i};\n" for i in range(count))


def test_other_threads_run_while_it_parses():
    # A text that takes the native import a while and yields no operations to convert.
    count = 20000
    while True:
        start = time.perf_counter()
        hp.qasm_to_ir(_declarations(count))
        if time.perf_counter() - start > 0.3 or count > 5_000_000:
            break
        count *= 2
    text = _declarations(count)
    # With the lock held for the call, no tick could fall in its middle half.
    _, ran = other_threads_run_during(lambda: hp.qasm_to_ir(text))
    assert ran


def test_concurrent_imports_match_sequential_ones():
    texts = [f"OPENQASM 2.0; qreg q[{n}]; h q; cx q[0], q[{n - 1}]; rz({n}) q[1];"
             for n in range(2, 10)] * 4
    expected = [[(type(op), op.targets, op.arg_value) for op in hp.qasm_to_ir(t)[0]]
                for t in texts]
    results = [None] * len(texts)

    def run(i):
        results[i] = [(type(op), op.targets, op.arg_value) for op in hp.qasm_to_ir(texts[i])[0]]

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(texts))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected


def test_bundled_example_reads_back_as_itself():
    import pathlib
    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / "ghz_phase_estimation.qasm"
    ops, num_qubits = hp.qasm_to_ir(example.read_text())
    assert num_qubits == 4
    again, _ = hp.qasm_to_ir(hp.to_qasm3(ops))
    assert [(op.name, op.targets) for op in again] == [(op.name, op.targets) for op in ops]
    for read, written in zip(again, ops):
        assert read.arg_value == pytest.approx(written.arg_value, abs=1e-8)

"""Hostile input and hostile use of the module: every case ends in a Python exception with the
process alive, or in a clean exit of a child interpreter; nothing aborts."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import high_performance as hp

MODULE_DIR = os.path.dirname(hp.__file__)


def run_child(code, timeout=120):
    """Runs `code` in a child interpreter that imports the module under test."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (MODULE_DIR, env.get("PYTHONPATH", "")) if p)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=env, timeout=timeout)


def doubling_definitions(levels):
    """Gate g<i> calls g<i-1> twice: 2**levels operations from a few hundred bytes."""
    lines = ["OPENQASM 2.0;", "qreg q[1];", "gate g0 a { h a; h a; }"]
    lines += [f"gate g{i} a {{ g{i - 1} a; g{i - 1} a; }}" for i in range(1, levels)]
    lines.append(f"g{levels - 1} q[0];")
    return "\n".join(lines) + "\n"


def expansion_message(text, line, column):
    limit = 2**20 + 1024 * len(text.encode())
    return f"<input>:{line}:{column}:\nGate expansion exceeds the limit of {limit} operations."


class TestOperationLimit:
    def test_doubling_definitions_stop_at_the_limit(self):
        text = doubling_definitions(24)
        with pytest.raises(RuntimeError) as error:
            hp.qasm_to_ir(text)
        assert str(error.value) == expansion_message(text, 27, 1)
        # Far below the limit the same shape imports.
        assert len(hp.qasm_to_ir(doubling_definitions(12))[0]) == 2**12

    def test_one_operation_over_the_limit(self):
        # 983,040 + 2 * 65,536 + 1 operations from 64 bytes: the limit is 2^20 + 1,024 * 64.
        text = "qreg q[983040];qreg r[65536];h q;h r;h r;x q[0];".ljust(64)
        with pytest.raises(RuntimeError) as error:
            hp.qasm_to_ir(text)
        assert str(error.value) == expansion_message(text, 1, 42)


class TestIncludeLimit:
    def test_includes_counted_per_program(self, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        (tmp_path / "empty.inc").write_text("")
        at_limit = 'include "empty.inc";\n' * 1024
        assert hp.qasm_to_ir(at_limit + "qreg q[2];") == ([], 2)
        with pytest.raises(RuntimeError) as error:
            hp.qasm_to_ir(at_limit + 'include "empty.inc";\n')
        assert str(error.value) == (
            "<input>:1025:1:\nInclude directives exceed the limit of 1024 per program.")

    def test_files_including_the_next_twice(self, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        for i in range(40):
            (tmp_path / f"d{i}.inc").write_text(f'include "d{i + 1}.inc";\n' * 2)
        (tmp_path / "d40.inc").write_text("")
        with pytest.raises(RuntimeError) as error:
            hp.qasm_to_ir('include "d0.inc";')
        assert str(error.value).endswith(
            "\nInclude directives exceed the limit of 1024 per program.")


class TestDeclarationLimits:
    @pytest.mark.parametrize("text", ["qreg q[1048576];", "qubit[1048575] q; qubit r;"])
    def test_two_to_the_twentieth_qubits_import(self, text):
        assert hp.qasm_to_ir(text) == ([], 1048576)

    @pytest.mark.parametrize("text,name", [
        ("qreg q[1048577];", "q"),
        ("qubit[1048576] q;\nqubit r;", "r"),
        ("qreg q[100000000];", "q"),
        ("qubit[2147483647] q;", "q"),
    ])
    def test_more_qubits_are_refused_before_allocation(self, text, name):
        with pytest.raises(RuntimeError) as error:
            hp.qasm_to_ir(text)
        line = text.count("\n") + 1
        assert str(error.value) == f"<input>:{line}:1:\nQuantum register '{name}' is too large."

    def test_signature_with_many_names(self):
        names = ",".join(f"p{i}" for i in range(300000))
        with pytest.raises(RuntimeError) as error:
            hp.qasm_to_ir(f"qreg q[1];\ngate g({names},p299999) a {{ }}")
        assert str(error.value) == "<input>:2:1:\nParameter 'p299999' already declared."
        qubits = names.replace("p", "a")
        with pytest.raises(RuntimeError) as error:
            hp.qasm_to_ir(f"qreg q[1];\ngate g {qubits},a5 {{ }}")
        assert str(error.value) == "<input>:2:1:\nQBit 'a5' already declared."


def test_out_of_memory_is_memory_error():
    # Under address-space limits from "the import itself fails" to "everything fits", every
    # child ends with a result or MemoryError: also where only the conversion of the result
    # list to Python objects would have run out.
    code = """
        import resource, sys
        import high_performance as hp
        text = "OPENQASM 2.0; qreg q[4];\\n" + "h q[0]; cx q[0], q[1]; rz(0.785398163) q[3];\\n" * 100000
        size = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status")
                    if line.startswith("VmSize"))
        limit = size + int(sys.argv[1]) * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            print("ok", len(hp.qasm_to_ir(text)[0]))
        except MemoryError:
            print("MemoryError")
    """
    outcomes = set()
    for megabytes in (10, 40, 80, 120, 160, 200, 240, 300, 600):
        env = dict(os.environ, PYTHONPATH=MODULE_DIR)
        result = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code), str(megabytes)],
            capture_output=True, text=True, env=env, timeout=120)
        assert result.returncode == 0, (megabytes, result.stderr[-2000:])
        assert result.stdout in ("ok 300000\n", "MemoryError\n"), (megabytes, result.stdout)
        outcomes.add(result.stdout.split()[0])
    assert outcomes == {"ok", "MemoryError"}


# Each call releases the interpreter lock for its native work; at shutdown the threads inside it
# must be stopped without aborting the process.
LOCK_RELEASING_CALLS = [
    pytest.param("hp.qasm_to_ir(text)", id="qasm_to_ir"),
    pytest.param("hp.optimize(ops, opt_level=1)", id="optimize"),
    pytest.param("verifier.verify(text)", id="verify"),
    pytest.param("hp.transpile_from_ir(ops, 4, ['cx', 'rz', 'sx', 'x'])", id="transpile"),
]


@pytest.mark.parametrize("call", LOCK_RELEASING_CALLS)
def test_shutdown_with_daemon_threads_inside_a_native_call(call):
    code = f"""
        import threading
        import high_performance as hp
        text = "OPENQASM 2.0; qreg q[4];\\n" + "h q[0]; cx q[0], q[1]; rz(0.785398163) q[3];\\n" * 20000
        ops, _ = hp.qasm_to_ir(text)
        params = hp.VerifyParams()
        params.bits = 4
        params.coupling_list = [(0, 1), (1, 2), (2, 3)]
        verifier = hp.KRVSVerifier(params)
        started = threading.Barrier(5)
        def work():
            started.wait()
            while True:
                {call}
        for _ in range(4):
            threading.Thread(target=work, daemon=True).start()
        started.wait()
        print("main done")
    """
    for _ in range(5):
        result = run_child(code)
        assert result.returncode == 0, result.stderr[-2000:]
        assert result.stdout == "main done\n"
        assert "terminate" not in result.stderr and "Fatal" not in result.stderr
        assert "Traceback" not in result.stderr


SECOND_INSTANCE = "high_performance is already loaded in this process; it cannot be initialized " \
                  "a second time."


@pytest.mark.parametrize("load", [
    pytest.param("""
        del sys.modules["high_performance"]
        import high_performance
    """, id="import-again"),
    pytest.param("""
        spec = importlib.util.find_spec("high_performance")
        spec.loader.exec_module(importlib.util.module_from_spec(spec))
    """, id="exec-module"),
])
def test_second_instance_is_refused_while_the_first_lives(load):
    code = f"""
        import importlib.util, sys
        import high_performance as first
        try:
{textwrap.indent(textwrap.dedent(load), " " * 12)}
            print("loaded")
        except ImportError as error:
            print("ImportError:", error)
        print(first.create_gate("cx", [0, 1]), first.qasm_to_ir("qreg q[1]; h q[0];"))
    """
    result = run_child(code)
    assert result.returncode == 0, result.stderr[-2000:]
    assert "nanobind: leaked" not in result.stderr
    assert result.stdout.splitlines() == [
        "ImportError: " + SECOND_INSTANCE,
        "CX(targets=[0, 1], arg_value=[]) ([H(targets=[0], arg_value=[])], 1)",
    ]


def test_second_instance_works_once_the_first_is_gone():
    result = run_child("""
        import gc, sys
        import high_performance
        del sys.modules["high_performance"], high_performance
        gc.collect()
        import high_performance as second
        print(second.create_gate("cx", [0, 1]), second.qasm_to_ir("qreg q[1]; h q[0];"))
    """)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout == "CX(targets=[0, 1], arg_value=[]) ([H(targets=[0], arg_value=[])], 1)\n"
    assert "nanobind: leaked" not in result.stderr


def test_subinterpreter_import_is_refused():
    result = run_child("""
        import _xxsubinterpreters as interpreters
        import high_performance as hp
        sub = interpreters.create()
        try:
            interpreters.run_string(sub, "import high_performance")
        except interpreters.RunFailedError as error:
            print(error)
        interpreters.destroy(sub)
        print(hp.create_gate("h", [0]), hp.qasm_to_ir("qreg q[1]; h q[0];"))
    """)
    assert result.returncode == 0, result.stderr[-2000:]
    assert "nanobind: leaked" not in result.stderr
    assert result.stdout.splitlines() == [
        "<class 'ImportError'>: high_performance cannot be imported in a subinterpreter.",
        "H(targets=[0], arg_value=[]) ([H(targets=[0], arg_value=[])], 1)",
    ]


def test_save_qasm_refuses_a_path_with_a_nul_byte(tmp_path):
    target = tmp_path / "out.qasm"
    target.write_text("old")
    circuit = hp.QuantumCircuit.from_ir([hp.H([0])])
    with pytest.raises(ValueError, match="^embedded null byte$"):
        hp.save_qasm(str(target) + "\0.bak", circuit)
    assert target.read_text() == "old"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        hp.save_qasm(str(tmp_path / "new.qasm\0"), circuit, "3.0")
    assert not (tmp_path / "new.qasm").exists()


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm not installed")
def test_only_the_entry_point_is_exported():
    listing = subprocess.run(["nm", "-D", "--defined-only", hp.__file__], capture_output=True,
                             text=True, check=True).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_high_performance"]

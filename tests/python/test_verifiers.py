"""The verifier classes as they reach Python: constructors, properties and their conversions,
keyword names and defaults, docstrings, what verify prints, and verify running without the
interpreter lock, also on one verifier shared by several threads."""

import threading
import time

import pytest

import high_performance as hp
from helpers import other_threads_run_during, run_python

VERIFIERS = [hp.PeltaVerifier, hp.KRVSVerifier]

VERIFY_DOC_TAIL = (
    "\n"
    "Args:\n"
    "    qasm_string (str): OpenQASM 2.0 circuit source.\n"
    "    verbose (bool): If True, print failure message to stdout.\n"
    "\n"
    "Returns:\n"
    "    VerifyResult: Result with passed (bool) and message (str).\n"
    "          "
)
VERIFY_SIGNATURE = (
    "verify(self, qasm_string: str, verbose: bool = False) -> high_performance.VerifyResult\n"
)


def program(qubits, body):
    return f'OPENQASM 2.0;\ninclude "qelib1.inc";\nqreg q[{qubits}];\ncreg c[{qubits}];\n{body}'


def params(bits=0, coupling_list=(), target_bits=()):
    p = hp.VerifyParams()
    p.bits = bits
    p.coupling_list = list(coupling_list)
    p.target_bits = list(target_bits)
    return p


def test_class_docstrings():
    assert hp.VerifyParams.__doc__ == (
        "Verification parameters, populated by Python from the API request."
    )
    assert hp.VerifyResult.__doc__ == (
        "Verification result with pass/fail status and failure messages."
    )
    assert hp.KRVSVerifier.__doc__ == "KRVS (compilation service) verifier."
    doc = hp.PeltaVerifier.__doc__
    assert doc.startswith("Pelta (")
    assert doc.endswith(") superconducting chip verifier.")


@pytest.mark.parametrize(
    "cls, first_line",
    [
        (hp.PeltaVerifier, "Verify whether a circuit can execute on the Pelta chip."),
        (hp.KRVSVerifier, "Verify whether a circuit can execute for KRVS."),
    ],
)
def test_verify_signature_and_docstring(cls, first_line):
    assert cls.verify.__doc__ == VERIFY_SIGNATURE + "\n" + first_line + "\n" + VERIFY_DOC_TAIL


def test_verifiers_share_no_python_base():
    assert not hasattr(hp, "QPUVerifier")
    assert not issubclass(hp.PeltaVerifier, hp.KRVSVerifier)
    assert not issubclass(hp.KRVSVerifier, hp.PeltaVerifier)
    assert set(hp.PeltaVerifier.__mro__) & set(hp.KRVSVerifier.__mro__) <= set(
        hp.VerifyParams.__mro__
    )


def test_default_params():
    p = hp.VerifyParams()
    assert p.bits == 0
    for name in ("basis_gates", "coupling_list", "edge_fidelities",
                 "single_qubit_fidelities", "target_bits"):
        assert getattr(p, name) == []


@pytest.mark.parametrize(
    "name, value, read_back",
    [
        ("bits", 7, 7),
        ("basis_gates", ("cx", "rz"), ["cx", "rz"]),
        ("coupling_list", [(0, 1), [1, 2]], [(0, 1), (1, 2)]),
        ("edge_fidelities", [0.5, 1], [0.5, 1.0]),
        ("single_qubit_fidelities", (0.25,), [0.25]),
        ("target_bits", range(3), [0, 1, 2]),
    ],
)
def test_properties_round_trip(name, value, read_back):
    p = hp.VerifyParams()
    setattr(p, name, value)
    assert getattr(p, name) == read_back


def test_read_lists_are_copies():
    p = hp.VerifyParams()
    p.target_bits.append(3)
    assert p.target_bits == []
    p.target_bits = [3]
    assert p.target_bits == [3]


@pytest.mark.parametrize(
    "name, value",
    [
        ("coupling_list", [(0, 1), (0, 1, 2)]),
        ("coupling_list", "01"),
        ("target_bits", "12"),
        ("target_bits", [1, "2"]),
        ("basis_gates", "cx"),
        ("edge_fidelities", ["x"]),
        ("bits", "3"),
    ],
)
def test_failed_assignment_keeps_the_old_value(name, value):
    p = params(bits=4, coupling_list=[(2, 3)], target_bits=[1])
    p.basis_gates = ["h"]
    p.edge_fidelities = [0.9]
    before = getattr(p, name)
    with pytest.raises(TypeError):
        setattr(p, name, value)
    assert getattr(p, name) == before


def test_result_defaults_and_read_only():
    r = hp.VerifyResult()
    assert r.passed is True
    assert r.message == ""
    with pytest.raises(AttributeError):
        r.passed = False
    with pytest.raises(AttributeError):
        r.message = "x"


@pytest.mark.parametrize("cls", VERIFIERS)
def test_constructor_and_keywords(cls):
    verifier = cls(params=hp.VerifyParams())
    result = verifier.verify(qasm_string="", verbose=False)
    assert isinstance(result, hp.VerifyResult)
    assert result.passed is False
    assert result.message == "QASM syntax error: OPENQASM declaration not found"
    with pytest.raises(TypeError):
        cls({"bits": 3})
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("cls", VERIFIERS)
@pytest.mark.parametrize(
    "args, kwargs",
    [(("", 1), {}), (("",), {"verbose": None}), ((b"",), {}), ((), {"qasm": ""})],
)
def test_verify_rejects_other_argument_types(cls, args, kwargs):
    with pytest.raises(TypeError):
        cls(hp.VerifyParams()).verify(*args, **kwargs)


@pytest.mark.parametrize("cls", VERIFIERS)
def test_verbose_prints_only_failures_to_stdout(cls, capfd):
    chip = params(bits=2, coupling_list=[(0, 1)])
    verifier = cls(chip)
    assert verifier.verify("OPENQASM 3.0;").passed is False
    assert verifier.verify("OPENQASM 3.0;", True).passed is False
    good = program(2, "h q[0];\ncx q[0],q[1];\nmeasure q -> c;\n")
    assert verifier.verify(good, True).passed is True
    assert verifier.verify(good).message == ""
    out, err = capfd.readouterr()
    assert out == "QASM syntax error: only OPENQASM 2.0 is supported\n"
    assert err == ""


@pytest.mark.parametrize("cls", VERIFIERS)
def test_parse_failure_is_reported_on_stderr(cls, capfd):
    result = cls(params(bits=2)).verify(program(1, "foo q[0];\n"))
    assert (result.passed, result.message) == (False, "QASM syntax error: failed to parse circuit")
    out, err = capfd.readouterr()
    assert out == ""
    assert err.count("QASM parse error: ") == 1


def test_verifier_keeps_its_own_copy_of_params():
    p = params(bits=3, coupling_list=[(0, 1), (1, 2)], target_bits=[0, 1])
    verifiers = [cls(p) for cls in VERIFIERS]
    p.bits = 1
    p.target_bits = [0, 2]
    p.coupling_list = []
    text = program(2, "cx q[0],q[1];\n")
    for verifier in verifiers:
        result = verifier.verify(text)
        assert (result.passed, result.message) == (True, "")
    assert p.bits == 1


def _slow_text(qubits):
    # Many independent gates: parsed in full before the depth check rejects the circuit.
    return program(qubits, "".join(f"h q[{i % qubits}];\n" for i in range(qubits * 250)))


def test_other_threads_run_while_it_verifies():
    verifier = hp.PeltaVerifier(params(bits=100000))
    qubits = 200
    while True:
        text = _slow_text(qubits)
        start = time.perf_counter()
        verifier.verify(text)
        if time.perf_counter() - start > 0.3 or qubits > 200000:
            break
        qubits *= 2
    result, ran = other_threads_run_during(lambda: verifier.verify(text))
    assert result.message == "Depth error: circuit depth 250 exceeds limit 200"
    # With the lock held for the call, no tick could fall in its middle half.
    assert ran


def test_concurrent_calls_on_one_verifier_get_their_own_results():
    verifier = hp.KRVSVerifier(params(bits=3, coupling_list=[(0, 1), (1, 2)]))
    texts = [
        "",
        program(2, "cx q[0],q[1];\nmeasure q -> c;\n"),
        program(4, "h q[0];\nh q[1];\nh q[2];\nh q[3];\n"),
        program(1, "h q[0];\n" * 201),
        program(2, "measure q[0] -> c[0];\nh q[1];\n"),
        program(3, "h q[0];\nh q[1];\nh q[2];\n" * 167),
    ]
    expected = [(r.passed, r.message) for r in map(verifier.verify, texts)]
    assert len(set(expected)) == len(texts)
    results = [None] * (len(texts) * 8)

    def run(i):
        for _ in range(5):
            r = verifier.verify(texts[i % len(texts)])
            if results[i] is None:
                results[i] = (r.passed, r.message)
            elif results[i] != (r.passed, r.message):
                results[i] = "changed"

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(results))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected[i % len(texts)] for i in range(len(results))]


def test_many_interacting_groups_fit_a_small_thread_stack():
    # Each group is placed one level deeper in the packing search; the search must not need a
    # stack frame per group. Run in a child process, since a stack overflow would end it.
    code = """
import threading
import high_performance as hp
n = 20000
body = "".join(f"cx q[{2 * i}],q[{2 * i + 1}];\\n" for i in range(n))
text = f'OPENQASM 2.0;\\ninclude "qelib1.inc";\\nqreg q[{2 * n}];\\n' + body
p = hp.VerifyParams()
p.bits = 2 * n
p.target_bits = list(range(2 * n))
p.coupling_list = [(2 * i, 2 * i + 1) for i in range(n)]
verifier = hp.PeltaVerifier(p)
out = []
threading.stack_size(256 * 1024)
t = threading.Thread(target=lambda: out.append(verifier.verify(text).message))
t.start()
t.join()
print(out[0])
"""
    done = run_python(code)
    assert done.returncode == 0, done.stderr
    # The topology check passed; the count check after it rejects the circuit.
    assert done.stdout == "Gate count error: 20000 multi-qubit gates exceed limit 200\n"

"""The leak check that wraps the test run must really fail when nanobind reports a leak."""

import pathlib
import subprocess
import sys

import pytest

WRAPPER = pathlib.Path(__file__).with_name("run_with_leak_check.py")

LEAKING = """
import ctypes
import high_performance as hp
gate = hp.H([0])
ctypes.pythonapi.Py_IncRef(ctypes.py_object(gate))  # never released
"""

CLEAN = """
import high_performance as hp
circuit = hp.QuantumCircuit()
circuit.append(hp.H([0]))
"""


def run_wrapped(code):
    return subprocess.run([sys.executable, str(WRAPPER), "-c", code], capture_output=True,
                          text=True, timeout=120)


@pytest.mark.parametrize("code, fails", [
    pytest.param(LEAKING, True, id="leaked instance"),
    pytest.param(CLEAN, False, id="clean"),
])
def test_leak_report_decides_the_status(code, fails):
    result = run_wrapped(code)
    assert (result.returncode != 0) == fails, result.stderr
    assert ("leak check failed" in result.stderr) == fails


def test_child_status_is_passed_on():
    assert run_wrapped("raise SystemExit(3)").returncode == 3

"""Shared fixtures of the Python binding tests."""

import importlib
import os
import pathlib
import sys

import pytest

REPO_ROOT = pathlib.Path(__file__).resolve().parents[2]
DEFAULT_TEST_MODULE_DIR = REPO_ROOT / "build" / "release" / "python_test_modules"


@pytest.fixture(scope="session")
def test_module_dir():
    """Directory holding the test-only extension modules (HP_BUILD_PYTHON_TEST_MODULES=ON).

    HP_TEST_MODULE_DIR names it explicitly and makes its absence an error; otherwise the
    default build directory is used when it exists and the dependent tests are skipped when
    it does not.
    """
    explicit = os.environ.get("HP_TEST_MODULE_DIR")
    path = pathlib.Path(explicit) if explicit else DEFAULT_TEST_MODULE_DIR
    if not path.is_dir():
        if explicit:
            pytest.fail(f"HP_TEST_MODULE_DIR={explicit} does not exist")
        pytest.skip(f"test-only modules not built in {path}")
    return path


STUBS = pathlib.Path(__file__).resolve().parent / "stubs"


def _drop_platform_modules():
    for name in list(sys.modules):
        if name == "zu_vexa" or name.startswith("zu_vexa."):
            del sys.modules[name]


@pytest.fixture
def gate_module(monkeypatch):
    """The stand-in platform module, importable for this test only, with no calls recorded."""
    _drop_platform_modules()
    monkeypatch.syspath_prepend(str(STUBS))
    module = importlib.import_module("zu_vexa.common.krvs.gate_operation")
    module.calls.clear()
    module.fail_on = None
    yield module
    _drop_platform_modules()

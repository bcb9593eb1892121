"""Helpers shared by the Python binding tests."""

import os
import subprocess
import sys


def run_python(code, extra_path=None):
    """Runs `code` in a fresh interpreter; returns the completed process (text output)."""
    env = dict(os.environ)
    if extra_path is not None:
        env["PYTHONPATH"] = os.pathsep.join(
            p for p in (str(extra_path), env.get("PYTHONPATH", "")) if p
        )
    return subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120
    )

"""Helpers shared by the Python binding tests."""

import os
import subprocess
import sys
import threading
import time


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


def other_threads_run_during(call):
    """Runs `call` on a worker thread while this thread ticks every millisecond. Returns the
    call's result and whether a tick fell in the middle half of the call, which only happens
    when the call runs without the interpreter lock."""
    span = []

    def work():
        span.append(time.perf_counter())
        span.append(call())
        span.append(time.perf_counter())

    worker = threading.Thread(target=work)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
        time.sleep(0.001)
    worker.join()
    begin, result, end = span
    quarter = (end - begin) / 4
    return result, any(begin + quarter < t < end - quarter for t in ticks)

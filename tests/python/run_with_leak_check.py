"""Runs a Python command line in a child interpreter and fails when nanobind reports leaks.

nanobind prints its leak report to standard error after the interpreter has finalised, too
late for any hook inside the process to change the exit status; so the report is read from
the child's standard error here.

    python tests/python/run_with_leak_check.py -m pytest tests/python
"""

import subprocess
import sys

LEAK_MARKER = "nanobind: leaked"


def run(arguments):
    """Runs `python *arguments`, echoing its output; returns the exit status to report."""
    child = subprocess.Popen([sys.executable, *arguments], stderr=subprocess.PIPE, text=True)
    leaks = []
    for line in child.stderr:
        sys.stderr.write(line)
        if line.startswith(LEAK_MARKER):
            leaks.append(line.strip())
    status = child.wait()
    if leaks:
        sys.stderr.write("leak check failed: " + "; ".join(leaks) + "\n")
        return status or 1
    return status


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:]))

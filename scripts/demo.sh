#!/usr/bin/env bash
# Installs what is missing, builds and installs the Python module, and transpiles the bundled
# circuit for the bundled chip calibration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PYTHON=${PYTHON:-python3}
"$PYTHON" -m pip install -q --disable-pip-version-check --root-user-action=ignore \
    --no-build-isolation .
"$PYTHON" examples/transpile_demo.py

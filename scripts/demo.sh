#!/usr/bin/env bash
# Installs what is missing, builds and installs the Python module, and transpiles the bundled
# circuit for the bundled chip calibration.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
PYTHON=${PYTHON:-python3}
# HP_WERROR (default OFF) is passed on so that a caller building with other warning flags lets
# ccache serve the module's objects from its own build.
"$PYTHON" -m pip install -q --disable-pip-version-check --root-user-action=ignore \
    --no-build-isolation --config-settings=cmake.define.HP_WERROR="${HP_WERROR:-OFF}" . \
    || { echo "demo: building or installing the module failed (see above)" >&2; exit 1; }
"$PYTHON" examples/transpile_demo.py

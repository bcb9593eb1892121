#!/usr/bin/env bash
# Installs what building and testing need, and nothing that is already there.
set -euo pipefail

apt_packages=(g++ cmake ninja-build ccache clang clang-format libclang-rt-14-dev
              libboost-graph-dev libgtest-dev)
missing=()
for pkg in "${apt_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
        || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

PYTHON=${PYTHON:-python3}
# nanobind is pinned: the module's entry point uses its initialisation calls directly.
pip_packages=(nanobind==3.1.0 scikit-build-core pytest numpy)
for spec in "${pip_packages[@]}"; do
    name=${spec%%==*}
    installed=$("$PYTHON" -m pip show "$name" 2>/dev/null | sed -n 's/^Version: //p')
    if [ -z "$installed" ] || { [ "$spec" != "$name" ] && [ "$installed" != "${spec#*==}" ]; }; then
        "$PYTHON" -m pip install -q --disable-pip-version-check "$spec"
    fi
done

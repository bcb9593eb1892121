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
pip_packages=(nanobind scikit-build-core pytest numpy)
for pkg in "${pip_packages[@]}"; do
    if ! "$PYTHON" -m pip show -q "$pkg" >/dev/null 2>&1; then
        "$PYTHON" -m pip install -q --disable-pip-version-check "$pkg"
    fi
done

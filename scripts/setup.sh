#!/usr/bin/env bash
# Installs what building and testing need, and nothing that is already there. Works from a bare
# Debian machine with Python and pip; PYTHON names the interpreter to install into (default
# python3, which may be a fresh virtual environment's).
set -euo pipefail

fail() {
    echo "setup: $1" >&2
    exit 1
}
trap 'fail "step failed (line $LINENO: $BASH_COMMAND); fix what it reports above and rerun"' ERR

apt_packages=(git g++ cmake ninja-build ccache clang clang-format libclang-rt-14-dev
              libboost-graph-dev libgtest-dev)
missing=()
for pkg in "${apt_packages[@]}"; do
    # A package dpkg has never heard of makes dpkg-query fail: that too means "missing".
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || fail "installing ${missing[*]} needs root: run as root or install sudo"
        SUDO="sudo"
    fi
    $SUDO apt-get update -qq || fail "apt-get update failed; check the network and the apt sources"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" \
        || fail "apt-get install ${missing[*]} failed"
fi

PYTHON=${PYTHON:-python3}
command -v "$PYTHON" >/dev/null || fail "no Python interpreter '$PYTHON' (set PYTHON to one)"
"$PYTHON" -m pip --version >/dev/null 2>&1 \
    || fail "'$PYTHON -m pip' does not run; install pip for that interpreter (python3 -m ensurepip)"

# The test command makes an empty virtual environment; Debian's own Python needs a package for that.
if ! "$PYTHON" -c 'import ensurepip, venv' >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq python3-venv \
        || fail "'$PYTHON' cannot make virtual environments and python3-venv did not install"
fi

# nanobind is pinned: the module's entry point uses its initialisation calls directly.
pip_packages=(nanobind==3.1.0 scikit-build-core pytest numpy)
to_install=()
for spec in "${pip_packages[@]}"; do
    name=${spec%%==*}
    # Asked of the interpreter itself, so that a package that is not installed is an empty answer
    # rather than a failing command.
    installed=$("$PYTHON" -c 'import sys
from importlib import metadata
try:
    print(metadata.version(sys.argv[1]))
except metadata.PackageNotFoundError:
    pass' "$name")
    if [ -z "$installed" ] || { [ "$spec" != "$name" ] && [ "$installed" != "${spec#*==}" ]; }; then
        to_install+=("$spec")
    fi
done
if [ ${#to_install[@]} -gt 0 ]; then
    "$PYTHON" -m pip install -q --disable-pip-version-check "${to_install[@]}" \
        || fail "pip could not install ${to_install[*]} into $PYTHON"
fi

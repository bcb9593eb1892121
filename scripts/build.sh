#!/usr/bin/env bash
# Configures and builds one flavour of the native code: scripts/build.sh <dir> [cmake options]
set -euo pipefail
dir=$1
shift
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)

echo "== format check"
git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/cpp/*.cpp' 'tests/cpp/*.hpp' 'tests/fuzz/*.cpp' 'examples/*.cpp' \
    | xargs clang-format --dry-run -Werror

echo "== C++ tests"
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DHP_WERROR=$werror
ctest --test-dir build/release -j "$jobs" --output-on-failure

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DHP_WERROR=$werror \
    -DHP_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== fuzzing the OpenQASM front end (bounded run)"
bash scripts/fuzz.sh

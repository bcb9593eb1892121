#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)

echo "== format check"
git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/cpp/*.cpp' 'tests/cpp/*.hpp' \
    'tests/python/*.cpp' 'tests/fuzz/*.cpp' \
    | xargs clang-format --dry-run -Werror

echo "== C++ tests"
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DHP_WERROR=$werror \
    -DHP_BUILD_PYTHON=ON -DHP_BUILD_PYTHON_TEST_MODULES=ON
ctest --test-dir build/release -j "$jobs" --output-on-failure

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DHP_WERROR=$werror \
    -DHP_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== C++ thread tests under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHP_WERROR=$werror \
    -DHP_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target hp_thread_tests
./build/tsan/tests/cpp/hp_thread_tests

echo "== fuzzing the OpenQASM front end (bounded run)"
bash scripts/fuzz.sh

echo "== Python module"
PYTHON=${PYTHON:-python3}
# The build directory of pyproject.toml persists, so a reinstall only rebuilds what changed.
"$PYTHON" -m pip install -q --disable-pip-version-check --root-user-action=ignore \
    --no-build-isolation .

echo "== Python tests (failing on leaks reported at interpreter exit)"
HP_TEST_MODULE_DIR="$PWD/build/release/python_test_modules" \
    "$PYTHON" tests/python/run_with_leak_check.py -m pytest -q tests/python

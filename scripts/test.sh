#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)
# The module's pip build names the compiler g++; the release build names it the same way so that
# ccache serves the pip build from the release build's objects.
export CXX=${CXX:-g++}
# Paths inside this checkout are hashed relative to it, so a fresh clone elsewhere (as CI makes)
# is still served by the objects an earlier build cached.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

echo "== format check"
git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/cpp/*.cpp' 'tests/cpp/*.hpp' \
    'tests/python/*.cpp' 'tests/fuzz/*.cpp' \
    | xargs clang-format --dry-run -Werror

echo "== C++ tests"
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DHP_WERROR=$werror \
    -DHP_BUILD_PYTHON=ON -DHP_BUILD_PYTHON_TEST_MODULES=ON
ctest --test-dir build/release -j "$jobs" --output-on-failure

# The sanitizer builds keep assertions but optimise lightly (-O1, line tables only): the oracle
# tests multiply dense matrices, which at -O0 under the sanitizers dominate the whole run.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" -DHP_BUILD_BENCH=OFF)

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build/asan "${sanitizer_flags[@]}" -DHP_WERROR=$werror \
    -DHP_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== C++ thread tests under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja "${sanitizer_flags[@]}" -DHP_WERROR=$werror \
    -DHP_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target hp_thread_tests
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/cpp/hp_thread_tests

echo "== fuzzing the OpenQASM front end (bounded run)"
bash scripts/fuzz.sh

echo "== Python module"
PYTHON=${PYTHON:-python3}
# The build directory of pyproject.toml persists, so a reinstall only rebuilds what changed; the
# same warning flags as the release build above let ccache serve the module's objects.
"$PYTHON" -m pip install -q --disable-pip-version-check --root-user-action=ignore \
    --no-build-isolation --config-settings=cmake.define.HP_WERROR=$werror .

echo "== the README's demo from an empty virtual environment"
# A newcomer has none of the Python packages: set-up, build and demo must work from nothing. The
# module's build directory is its own, so the main install above is left as it is; ccache serves
# the objects.
venv=build/fresh-venv
rm -rf "$venv"
"$PYTHON" -m venv "$venv"
HP_WERROR=$werror SKBUILD_BUILD_DIR="$venv-build" PYTHON="$PWD/$venv/bin/python" \
    bash scripts/demo.sh >"$venv.log" 2>&1 \
    || { cat "$venv.log"; echo "the demo failed in an empty virtual environment" >&2; exit 1; }
grep -q "^OPENQASM 2.0;" "$venv.log" \
    || { cat "$venv.log"; echo "the demo printed no OpenQASM program" >&2; exit 1; }
echo "demo passed in $venv"

echo "== Python tests (failing on leaks reported at interpreter exit)"
HP_TEST_MODULE_DIR="$PWD/build/release/python_test_modules" \
    "$PYTHON" tests/python/run_with_leak_check.py -m pytest -q tests/python

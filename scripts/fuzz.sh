#!/usr/bin/env bash
# Builds the OpenQASM front-end fuzz target with clang (AddressSanitizer and UBSan) and runs it
# for a bounded time over the committed seed corpus; any crash, hang or sanitizer report fails.
# FUZZ_SECONDS overrides the run time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
dir=build/fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHP_FUZZ=ON -DHP_BUILD_TESTS=OFF -DHP_WERROR=$werror >/dev/null
cmake --build "$dir" -j "$(nproc)" --target qasm_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
log="$work/fuzz.log"
# The target works in a directory of its own, so every path it is given is absolute. New
# inputs go to the scratch corpus; the committed seeds are only read.
if ! TMPDIR="$work" "$dir/tests/fuzz/qasm_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 -timeout=10 \
    -rss_limit_mb=2048 -dict="$root/tests/fuzz/qasm.dict" -artifact_prefix="$work/" -print_final_stats=1 \
    "$work/corpus" "$root/tests/fuzz/corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    for artifact in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
        [ -e "$artifact" ] && { echo "== $artifact"; od -c "$artifact" | head -40; }
    done
    echo "fuzz run failed"
    exit 1
fi
grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true
echo "fuzz run passed"

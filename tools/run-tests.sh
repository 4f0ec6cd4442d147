#!/usr/bin/env bash
# The test run proper; ./test calls it inside a private network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${QUARVENTA_PRIVATE_NET:-}" != 1 ]; then
    echo "run the tests through ./test, which isolates them from the network" >&2
    exit 1
fi
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)
fuzz_seconds=${QUARVENTA_FUZZ_SECONDS:-15}

echo "== ThreadSanitizer: threading tests"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -L threading --output-on-failure -j "$jobs"

if [ -d build-fuzz/fuzz ]; then
    for fuzzer in build-fuzz/fuzz/*; do
        [ -x "$fuzzer" ] || continue
        echo "== fuzz $(basename "$fuzzer") for ${fuzz_seconds}s"
        corpus=$(mktemp -d)
        # From the fuzzer's seeds in the tree (written by tests/fuzz/MakeFuzzSeeds.cpp), copied
        # so that what the run finds never lands in the tree.
        cp -- "tests/fuzz/corpus/$(basename "$fuzzer")"/* "$corpus"/
        # A unit stuck in a system call (a FIFO's open) escapes libFuzzer's own -timeout, whose
        # alarm may land on another of its threads: the outer bound turns a hang into a failure.
        QUARVENTA_FUZZ_COUNTS=1 timeout --signal=KILL $((fuzz_seconds + 60)) \
            "$fuzzer" -max_total_time="$fuzz_seconds" -use_value_profile=1 -timeout=10 \
            -print_final_stats=1 "$corpus" 2>&1 | tail -n 7
        rm -rf "$corpus"
    done
fi

# Alone, so the timing it checks is its own and not that of tests running beside it.
echo "== flood"
ctest --test-dir build -L robustness --output-on-failure --no-tests=error

echo "== soak of ${QUARVENTA_SOAK_SECONDS:-60}s under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS="suppressions=$PWD/tests/robustness/lsan.supp" \
    ctest --test-dir build-asan -L soak --output-on-failure --no-tests=error

echo "== the Windows build under Wine (a prefix of its own, its server in a lab namespace)"
tools/windows-tests.sh build-windows build "${QUARVENTA_WINDOW_BUILD-build-windows-window}"

echo "== all tests"
ctest --test-dir build --output-on-failure -j "$jobs" -LE 'robustness|soak|desktop'

# The built controller on a real X server, driven by mouse and keyboard; two at a time, so
# their timing is not that of a machine busy with everything else.
echo "== operator tests on Xvfb"
ctest --test-dir build -L desktop --output-on-failure -j 2 --no-tests=error

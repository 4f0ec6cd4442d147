#!/usr/bin/env bash
# Builds the benchmark (optimised) and prints its table, inside a private network namespace.
# Usage: tools/bench.sh     (root: the idle and flood figures need a lab network)
# The window figures are taken on Qt's offscreen platform and on an Xvfb with openbox that the
# benchmark starts for the run, each beside its floor program on the same server.
# QUARVENTA_BENCH_IDLE_SECONDS sets the idle window (default 45 s on each platform, in three windows),
# QUARVENTA_BENCH_STARTS the starts of each program for the start-up figures (default 7);
# QUARVENTA_BENCH_ONLY=pipeline|dispatch|display|flood|osc|mqtt and QUARVENTA_BENCH_PLATFORM=offscreen|Xvfb
# narrow the run; QUARVENTA_BENCH_PROFILER runs the idle controller under a profiler.
# QUARVENTA_BENCH_ONLY=server prints the control server's figures instead (tools/bench-server.sh),
# QUARVENTA_BENCH_ONLY=windows the Windows window's under Wine (tools/bench-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
case "${QUARVENTA_BENCH_ONLY:-}" in
server) exec tools/bench-server.sh ;;
windows) exec tools/bench-windows.sh ;;
esac
tools/deps.sh test
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVENTA_TESTS=ON \
    -DQUARVENTA_BENCHMARKS=ON -DQUARVENTA_WERROR=ON >build-bench.configure.log
# At most four jobs: the machine is shared, and a busy build would move the figures it prints.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake --build build-bench --target quarventa-bench quarventa-cli quarventa-unit-sim -j "$jobs" >/dev/null
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
only=${QUARVENTA_BENCH_ONLY:-}
if [ "$only" != osc ] && [ "$only" != mqtt ]; then
    tools/private-net.sh build-bench/bin/quarventa-bench
fi
# serve --osc: a message to its frame on the wire, a change at a unit to a subscriber.
if [ -z "$only" ] || [ "$only" = osc ]; then
    tools/private-net.sh python3 tests/bench/osc_bench.py . build-bench/bin/quarventa-cli \
        build-bench/bin/quarventa-unit-sim
fi
# serve --mqtt with 200 simulated units and a broker on loopback.
if [ -z "$only" ] || [ "$only" = mqtt ]; then
    tools/private-net.sh python3 tests/bench/mqtt_bench.py . build-bench/bin/quarventa-cli \
        build-bench/bin/quarventa-unit-sim
fi

#!/usr/bin/env bash
# Builds the control server, the simulator and the server's floor program, then prints the
# server's figures beside their floors in labs of their own (tests/bench/server_bench.py).
# Usage: tools/bench-server.sh     (root: the labs are network namespaces)
# The server is built as the package builds it (RelWithDebInfo), in build-bench-server.
# QUARVENTA_BENCH_SERVER_SECONDS sets each wrk run and CPU window (default 10 s),
# QUARVENTA_BENCH_SERVER_ROUNDS the wrk runs of each program, taken in turns (default 3);
# QUARVENTA_BENCH_SERVER_ONLY=units|switch|events|watched measures one of them.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
cmake -S . -B build-bench-server -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVENTA_TESTS=ON \
    -DQUARVENTA_BENCHMARKS=ON -DQUARVENTA_WERROR=ON >build-bench-server.configure.log
# At most four jobs: the machine is shared, and a busy build would move the figures it prints.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
cmake --build build-bench-server --target quarventa-cli quarventa-unit-sim \
    quarventa-bench-http-hello -j "$jobs" >/dev/null
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
tools/private-net.sh python3 tests/bench/server_bench.py "$PWD" "$PWD/build-bench-server/bin"

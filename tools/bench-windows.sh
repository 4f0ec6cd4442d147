#!/usr/bin/env bash
# The Windows window's figures under Wine, printed beside the Linux window's (no figure fails
# anything): discovery and poll intervals, start to the first frame, resident memory. Both
# builds' first-frame probe on one Xvfb with openbox, in a lab namespace, against the simulator.
# Builds the Windows window first (tools/windows-build.sh --window: Qt for MinGW is built when
# it is not cached, about 16 minutes on 2 cores) and the Linux benchmark build.
# Usage: tools/bench-windows.sh     (root: the lab and Wine's prefix are made inside it)
# QUARVENTA_BENCH_WINE_SECONDS sets the cadence window (default 30 s), QUARVENTA_BENCH_STARTS
# the starts of each build (default 7).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
tools/deps.sh windows
# At most four jobs: the machine is shared, and a busy build would move the figures it prints.
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
export QUARVENTA_JOBS=$jobs
tools/windows-build.sh --window build-windows >/dev/null
# The probe beside the window's own DLLs, as the zip unpacks them.
cmake -S . -B build-windows-window -DQUARVENTA_BENCHMARKS=ON >>build-windows-window.configure.log
cmake --build build-windows-window --target quarventa-startup-probe quarventa-qt-widgets-window -j "$jobs" >/dev/null
probe_dir=build-windows-window/bench-probe
rm -rf "$probe_dir"
cp -r build-windows-window/QUARVENTA "$probe_dir"
cp build-windows-window/bin/{quarventa-startup-probe,quarventa-qt-widgets-window}.exe "$probe_dir/"
# Stripped as what ships is: Wine reads a MinGW image's sections into memory, its debugging
# information among them.
x86_64-w64-mingw32-strip --strip-unneeded "$probe_dir"/{quarventa-startup-probe,quarventa-qt-widgets-window}.exe
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVENTA_TESTS=ON \
    -DQUARVENTA_BENCHMARKS=ON -DQUARVENTA_WERROR=ON >build-bench.configure.log
cmake --build build-bench --target quarventa-startup-probe quarventa-qt-widgets-window \
    quarventa-unit-sim -j "$jobs" >/dev/null
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
tools/private-net.sh python3 tests/bench/wine_bench.py "$PWD" "$PWD/build-bench/bin" \
    "$PWD/$probe_dir" "$PWD/build-windows/tests/bin/list-adapters.exe"

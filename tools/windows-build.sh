#!/usr/bin/env bash
# Cross-builds the Qt-free libraries, quarventa-cli.exe and their tests for Windows with
# MinGW-w64 (static: no MinGW DLL beside the programs).
# Usage: tools/windows-build.sh [BUILD_DIR]     (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-windows}
deps="$PWD/$dir-deps"

tools/windows-deps.sh "$deps"
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DQUARVENTA_WINDOWS_DEPS="$deps" \
    -DQUARVENTA_GUI=OFF -DQUARVENTA_SERVER=OFF -DQUARVENTA_TESTS=ON -DQUARVENTA_WERROR=ON >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    exit 1
fi
cmake --build "$dir" -j "$(nproc)"

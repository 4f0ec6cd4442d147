#!/usr/bin/env bash
# Stages what the Windows cross-build links or includes besides the compiler's own: CLI11 and
# nlohmann-json (Debian's headers and CMake files, which are relocatable) and GoogleTest, built
# from Debian's source in /usr/src/googletest with MinGW-w64. Reuses a prefix already made from
# the same sources.
# Usage: tools/windows-deps.sh PREFIX
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=${1:?usage: $0 PREFIX}
stamp="$prefix/.made-from"
sources=$(dpkg-query -W -f='${Package}=${Version}\n' googletest libcli11-dev nlohmann-json3-dev \
    g++-mingw-w64-x86-64-posix; sha1sum cmake/mingw-w64-x86_64.cmake tools/windows-deps.sh)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sources" ]; then
    exit 0
fi
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/share/cmake"
cp -r /usr/include/CLI /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -Dgtest_disable_pthreads=OFF >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
cmake --build "$work" -j "$(nproc)" >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
cmake --install "$work" >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
rm -f "$work.log"
echo "$sources" >"$stamp"

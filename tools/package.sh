#!/usr/bin/env bash
# Builds the Debian package in build/ and prints its path; install it with
#   sudo apt install ./build/quarventa_<version>_<arch>.deb
# Usage: tools/package.sh   (reuses build/ as ./test or ./run left it; the package is for /usr
#                            whatever prefix the tree was configured with)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/deps.sh package

if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DQUARVENTA_TESTS=OFF >/dev/null
fi
# Only what the package holds, not the tests.
cmake --build build --target shipped -j "$(nproc)" >/dev/null || cmake --build build --target shipped
(cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log; exit 1; }
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' build/cpack.log)
[ -n "$deb" ] && [ -f "$deb" ] || { cat build/cpack.log; echo "cpack made no .deb" >&2; exit 1; }
echo "$deb"

#!/usr/bin/env bash
# Builds Qt's base modules for 64-bit Windows with MinGW-w64 from Debian's own qt6-base source
# package (the version the Linux build uses), with Debian's Qt tools (moc, rcc, uic) as the host
# tools. Only what the window needs: Core, Gui, Widgets, Network and the Windows platform and
# style plugins; no SQL, D-Bus or print support. Installed to a cache folder outside the tree and
# reused while it was made from the same source, compiler and scripts.
#
# About 30 CPU-minutes: 4 min 30 s at -j 8, about 17 minutes on 2 cores (measured).
#
# Usage: tools/windows-qt.sh            prints the installed prefix (building it when missing)
#        tools/windows-qt.sh --check    prints the prefix when it is there and current, else fails
# Environment: QUARVENTA_QT_CACHE (the prefix), QUARVENTA_QT_JOBS (at most 8 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
if [ -n "${QUARVENTA_QT_CACHE:-}" ]; then
    prefix=$QUARVENTA_QT_CACHE
elif [ "$(id -u)" -eq 0 ]; then
    prefix=/var/cache/quarventa/qt6-mingw
else
    prefix=${XDG_CACHE_HOME:-$HOME/.cache}/quarventa/qt6-mingw
fi
stamp="$prefix/.made-from"
# What the build is made from: the source, the compilers and tools, and the options below.
# Debian's source leaves out the wintab headers, so tablet events are off; the Windows platform
# plugin of this version needs OpenGL, so it stays on, loaded at run time (dynamic).
options=(-DCMAKE_BUILD_TYPE=Release -DQUARVENTA_WINDOWS_STATIC_RUNTIME=OFF
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -dumpmachine)/cmake"
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_testlib=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF
    -DINPUT_opengl=dynamic -DFEATURE_opengl_dynamic=ON)
sources=$(echo "qt6-base=$version"
    dpkg-query -W -f='${Package}=${Version}\n' g++-mingw-w64-x86-64-posix qt6-base-dev-tools
    sha1sum cmake/mingw-w64-x86_64.cmake | awk '{print $1}'
    echo "${options[*]}")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sources" ]; then
    echo "$prefix"
    exit 0
fi
if [ "${1:-}" = --check ]; then
    echo "no current Qt for MinGW in $prefix (tools/windows-qt.sh builds it)" >&2
    exit 1
fi

jobs=${QUARVENTA_QT_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
work=$(mktemp -d)
chmod 755 "$work"  # apt fetches as its own user
trap 'rm -rf "$work"' EXIT
log="$work/log"
run() { "$@" >>"$log" 2>&1 || { tail -60 "$log" >&2; echo "failed: $*" >&2; exit 1; }; }

# The source through a deb-src line of this run's own: a sources list and package lists in the
# work folder, so the machine's apt configuration is never touched and root is not needed.
echo "Qt $version for MinGW: fetching Debian's source" >&2
mkdir -p "$work/apt/lists/partial" "$work/src"
cat >"$work/apt/sources.list" <<EOF
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
EOF
apt_own=(-o Dir::Etc::sourcelist="$work/apt/sources.list" -o Dir::Etc::sourceparts=-
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o APT::Get::List-Cleanup=0)
mkdir -p "$work/apt/cache/archives/partial"
run apt-get "${apt_own[@]}" update
(cd "$work/src" && run apt-get "${apt_own[@]}" source --download-only "qt6-base=$version")
(cd "$work/src" && run dpkg-source -x --no-check qt6-base_*.dsc qtbase)
rm -rf "$work/apt"

echo "Qt $version for MinGW: configuring and building with -j $jobs (log: $log)" >&2
run cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja "${options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix.new"
run cmake --build "$work/build" -j "$jobs"
rm -rf "$prefix.new"
run cmake --install "$work/build"
rm -rf "$prefix"
mv "$prefix.new" "$prefix"
echo "$sources" >"$stamp"
echo "$prefix"

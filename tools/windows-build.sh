#!/usr/bin/env bash
# Cross-builds the Qt-free libraries, quarventa-cli.exe and their tests for Windows with
# MinGW-w64 (static: no MinGW DLL beside the programs).
#
# With --window, also the window, quarventa.exe, on Qt for MinGW (tools/windows-qt.sh, built
# first when it is not cached), and what ships: BUILD_DIR-window/QUARVENTA/ holds both programs,
# the Qt and MinGW runtime DLLs, the platform and style plugins and the licences; beside it the
# installer (NSIS) and a zip of the same files.
#
# Usage: tools/windows-build.sh [--window] [BUILD_DIR]     (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
window=0
if [ "${1:-}" = --window ]; then
    window=1
    shift
fi
dir=${1:-build-windows}
mkdir -p "$(dirname "$dir")"
deps="$(realpath -m "$dir")-deps"
toolchain="$PWD/cmake/mingw-w64-x86_64.cmake"
jobs=${QUARVENTA_JOBS:-$(nproc)}

tools/windows-deps.sh "$deps"
if ! cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUARVENTA_WINDOWS_DEPS="$deps" \
    -DQUARVENTA_GUI=OFF -DQUARVENTA_SERVER=OFF -DQUARVENTA_TESTS=ON -DQUARVENTA_WERROR=ON >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    exit 1
fi
cmake --build "$dir" -j "$jobs"
[ "$window" = 1 ] || exit 0

# The window shares the MinGW runtime DLLs with Qt's (one C++ runtime in the process), so its
# build links them dynamically; the CLI stays the static one from above. Qt's toolchain file
# adds its prefix to where the cross build looks, then loads ours.
qt=$(tools/windows-qt.sh)
wdir="$dir-window"
# The artwork generator runs at build time, so it is built for this machine, with Debian's Qt.
host="$dir-host-tools"
if ! cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVENTA_GUI=ON \
    -DQUARVENTA_SERVER=OFF -DQUARVENTA_TESTS=OFF >"$host.configure.log" 2>&1; then
    cat "$host.configure.log"
    exit 1
fi
cmake --build "$host" -j "$jobs" --target quarventa-artgen
if ! cmake -S . -B "$wdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
    -DQUARVENTA_WINDOWS_DEPS="$deps" -DQUARVENTA_WINDOWS_STATIC_RUNTIME=OFF -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -dumpmachine)/cmake" \
    -DQUARVENTA_HOST_ARTGEN="$(realpath "$host")/resources/quarventa-artgen" \
    -DQUARVENTA_GUI=ON -DQUARVENTA_SERVER=OFF -DQUARVENTA_TESTS=ON -DQUARVENTA_WERROR=ON >"$wdir.configure.log" 2>&1; then
    cat "$wdir.configure.log"
    exit 1
fi
cmake --build "$wdir" -j "$jobs" --target quarventa window-layout end-session

# What the window loads, found by following each file's imports: Qt's DLLs and the MinGW
# runtime's, never the system's own (those are Windows').
ship="$wdir/QUARVENTA"
rm -rf "$ship"
mkdir -p "$ship/platforms" "$ship/styles"
cp "$wdir/bin/quarventa.exe" "$dir/bin/quarventa-cli.exe" "$ship/"
cp "$qt/plugins/platforms/qwindows.dll" "$ship/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$ship/styles/"
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
dll_dirs=("$qt/bin" "$gcc_dir" /usr/x86_64-w64-mingw32/lib)
imports() { x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print $3}'; }
pending=("$ship/quarventa.exe" "$ship/platforms/qwindows.dll" "$ship/styles/qwindowsvistastyle.dll")
while [ ${#pending[@]} -gt 0 ]; do
    file=${pending[0]}
    pending=("${pending[@]:1}")
    for name in $(imports "$file"); do
        [ -e "$ship/$name" ] && continue
        for d in "${dll_dirs[@]}"; do
            if [ -f "$d/$name" ]; then
                cp "$d/$name" "$ship/"
                pending+=("$ship/$name")
                break
            fi
        done
    done
done
# What ships carries no debugging information (the build folders keep it).
find "$ship" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
cp LICENSE "$ship/LICENSE.txt"
cp /usr/share/doc/libqt6core6/copyright "$ship/LICENSE-Qt.txt"
# The C++ runtime's (GCC's) and winpthreads' (MinGW-w64's) terms, as Debian gives them.
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$ship/LICENSE-GCC-runtime.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$ship/LICENSE-MinGW-w64.txt"

version=$(sed -n 's/^project(quarventa VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The installer names each file it puts in place, so its uninstaller takes away those and no
# other (the user's parameter file among them).
(cd "$ship" && find . -type f | sed 's|^\./||' | sort) >"$wdir/files.txt"
{
    while read -r f; do
        d=$(dirname "$f")
        [ "$d" = . ] && d= || d="\\${d//\//\\}"
        echo "SetOutPath \"\$INSTDIR$d\""
        echo "File \"$(realpath "$ship/$f")\""
    done <"$wdir/files.txt"
} >"$wdir/install-files.nsh"
{
    while read -r f; do echo "Delete \"\$INSTDIR\\${f//\//\\}\""; done <"$wdir/files.txt"
    (cd "$ship" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) |
        while read -r d; do echo "RMDir \"\$INSTDIR\\${d//\//\\}\""; done
} >"$wdir/uninstall-files.nsh"
makensis -V2 -DVERSION="$version" -DFILES="$(realpath "$wdir/install-files.nsh")" \
    -DUNFILES="$(realpath "$wdir/uninstall-files.nsh")" -DLICENCE="$PWD/LICENSE" \
    -DOUTFILE="$(realpath "$wdir")/quarventa-$version-setup.exe" packaging/windows/quarventa.nsi
rm -f "$wdir/quarventa-$version-windows.zip"
(cd "$wdir" && zip -qr "quarventa-$version-windows.zip" QUARVENTA)
echo "built $wdir/quarventa-$version-setup.exe and $wdir/quarventa-$version-windows.zip"

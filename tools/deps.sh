#!/usr/bin/env bash
# Makes sure the Debian packages a set-up command needs are there.
# Usage: tools/deps.sh run|package|test|windows
# As root it installs what is missing; otherwise it prints the one apt-get line and fails.
set -euo pipefail

# fontTools cuts the template face's Latin glyphs from WenQuanYi Micro Hei at build time.
# Boost.Beast (libboost-dev, headers only) is the server's HTTP front end, and the client the
# other commands reach a running server with; liblo is its OSC front end, Eclipse Paho's C
# client (libpaho-mqtt-dev, with libssl-dev for its TLS) its MQTT one.
run_packages=(cmake ninja-build g++ qt6-base-dev libgl-dev libcli11-dev nlohmann-json3-dev libboost-dev liblo-dev
    libpaho-mqtt-dev libssl-dev
    fonts-wqy-microhei python3-fonttools iproute2 util-linux)
# dpkg-shlibdeps computes the package's Depends; it needs file(1).
package_packages=("${run_packages[@]}" dpkg-dev file)
# The packaging checks: the validators of the desktop entry, the AppStream data and the .deb,
# man to render the manuals, and systemd-analyze for the service. The web page's test: Chromium,
# its WebDriver and Selenium for Python. The server's benchmark: wrk, the HTTP load.
test_packages=("${package_packages[@]}" libgtest-dev libgmock-dev clang libclang-rt-14-dev clang-format
    desktop-file-utils appstream lintian man-db
    xvfb xauth openbox xdotool x11-utils
    tshark tcpdump
    curl python3-jsonschema liblo-tools
    mosquitto mosquitto-clients
    systemd
    chromium chromium-driver python3-selenium
    wrk)
# The Windows build: the MinGW-w64 cross compiler (POSIX threads), Wine to run its tests, NSIS
# and zip for its installer and zip file; GoogleTest's source for the tests, CLI11 and
# nlohmann-json's headers. The window's build: Qt's base source (fetched by apt-get source,
# unpacked by dpkg-dev), Debian's Qt for its host tools and the artwork, and for its test under
# Wine a real X server, a window manager and xdotool.
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 nsis zip googletest
    libcli11-dev nlohmann-json3-dev iproute2 util-linux
    dpkg-dev qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wqy-microhei python3-fonttools
    xvfb xauth openbox xdotool unzip)

case "${1:-}" in
    run) wanted=("${run_packages[@]}") ;;
    package) wanted=("${package_packages[@]}") ;;
    test) wanted=("${test_packages[@]}" "${windows_packages[@]}") ;;
    windows) wanted=("${windows_packages[@]}") ;;
    *) echo "usage: $0 run|package|test|windows" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # Capturing is for root in the test namespace; no setuid dumpcap, and no question about it.
    echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
fi

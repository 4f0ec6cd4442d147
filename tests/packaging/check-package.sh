#!/usr/bin/env bash
# Checks what an operator gets from the package.
# Usage: tests/packaging/check-package.sh install|deb BUILD_DIR
#   install  `cmake --install` into a staging DESTDIR: the files, the desktop entry, the AppStream
#            data and the manuals validated, the installed controller started from there.
#   deb      the .deb that CPack makes: its name, fields, computed Depends and contents, lintian,
#            then unpacked by dpkg -x, checked the same way and the controller started from there.
# The controller binds UDP 1202: run this only inside the private network namespace.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
app_id=org.quarventa.quarventa
icon_sizes=(16 22 24 32 48 64 128 256)
work=$(mktemp -d /tmp/quarventa-package-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ "${QUARVENTA_PRIVATE_NET:-}" = 1 ] || fail "run inside the private network namespace"

programs=(quarventa quarventa-unit-sim)
[ -x "$build/bin/quarventa-cli" ] && programs+=(quarventa-cli)

# Every file the package must hold, and nothing else: no test, library or build tool.
expected_files() {
    local p s
    for p in "${programs[@]}"; do
        echo "usr/bin/$p"
        echo "usr/share/man/man1/$p.1.gz"
    done
    for s in "${icon_sizes[@]}"; do
        echo "usr/share/icons/hicolor/${s}x$s/apps/$app_id.png"
    done
    echo "usr/share/applications/$app_id.desktop"
    echo "usr/share/metainfo/$app_id.metainfo.xml"
    echo "usr/share/doc/quarventa/copyright"
    echo "usr/share/doc/quarventa/changelog.gz"
    echo "usr/share/doc/quarventa/examples/demo-units.conf"
    echo "usr/share/lintian/overrides/quarventa"
    echo "usr/share/quarventa/wireshark/quarventa.lua"
    if [[ " ${programs[*]} " == *" quarventa-cli "* ]]; then
        echo "usr/lib/systemd/system/quarventa-serve.service"
        echo "etc/quarventa/serve.conf"
    fi
}

check_files() {  # check_files ROOT
    local root=$1
    diff -u <(expected_files | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) \
        || fail "$root holds other files than the package's"
    local s info
    for s in "${icon_sizes[@]}"; do
        info=$(file -b "$root/usr/share/icons/hicolor/${s}x$s/apps/$app_id.png")
        [[ $info == "PNG image data, $s x $s,"* ]] || fail "the ${s}px icon is $info"
    done
}

check_desktop_entry() {  # check_desktop_entry ROOT
    local root=$1 entry=$1/usr/share/applications/$app_id.desktop out
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate has remarks: $out"
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$root/usr/bin/$exec" ] || fail "the desktop entry starts '$exec', which is not installed"
    [ "$icon" = "$app_id" ] || fail "the desktop entry's icon is '$icon'"
}

check_metainfo() {  # check_metainfo ROOT
    local metainfo=$1/usr/share/metainfo/$app_id.metainfo.xml out
    out=$(appstreamcli validate --no-net --strict --pedantic "$metainfo" 2>&1) \
        || fail "appstreamcli validate: $out"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
        || fail "the metainfo does not launch $app_id.desktop"
    grep -q '<project_license>Apache-2.0</project_license>' "$metainfo" \
        || fail "the metainfo does not name the Apache License 2.0"
    # No web site yet: neither a homepage nor a screenshot, whose image must be a web address.
    ! grep -q '<url type="homepage">\|<screenshot' "$metainfo" \
        || fail "the metainfo names a homepage or a screenshot the project does not have"
    [ -f "$source_dir/docs/main-window.png" ] || fail "docs/main-window.png is missing"
}

check_licence() {  # check_licence ROOT
    local root=$1 copyright=$1/usr/share/doc/quarventa/copyright p out
    # DEP-5: the whole tree under the Apache License 2.0, with the licence's own paragraph.
    awk '/^Files: \*$/ { files = 1 } files && /^License: / { print $2; exit }' "$copyright" |
        grep -qx 'Apache-2.0' || fail "the copyright file does not put the tree under Apache-2.0"
    grep -qx 'License: Apache-2.0' "$copyright" || fail "the copyright file lacks the licence"
    ! grep -qi 'example\|proprietary\|@' "$copyright" || fail "placeholders in the copyright file"
    for p in "${programs[@]}"; do
        out=$(run_hidden "$root" "$work" "$root/usr/bin/$p" --version) || fail "$p --version failed"
        grep -qx "$p [0-9.]*" <<<"$(head -n 1 <<<"$out")" || fail "$p --version: $out"
        grep -q 'Apache License, Version 2.0' <<<"$out" || fail "$p --version names no licence: $out"
    done
}

check_manuals() {  # check_manuals ROOT
    local p page text warnings
    for p in "${programs[@]}"; do
        page=$1/usr/share/man/man1/$p.1.gz
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man $p: $warnings"
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
        grep -q "^NAME" <<<"$text" && grep -q "^ *$p - " <<<"$text" || fail "man $p renders as: $text"
    done
    # Each synopsis of the command-line tool on a line of its own, never broken.
    [[ " ${programs[*]} " == *" quarventa-cli "* ]] || return 0
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$1/usr/share/man/man1/quarventa-cli.1.gz" 2>/dev/null |
        sed 's/^ *//; s/ *$//')
    local synopsis
    while IFS= read -r synopsis; do
        grep -qxF -- "$synopsis" <<<"$text" \
            || fail "man quarventa-cli does not show '$synopsis' on one line: $text"
    done <<'EOF'
quarventa-cli [--json] [--retries n] [--timeout s] command [arguments]
quarventa-cli [--server url] [--token-file file] command [arguments]
quarventa-cli --version
discover [--timeout s]
status unit... | --all
switch unit... | --all channel on | off
delays unit ch=seconds...
delays unit s1 s2 s3 s4 s5 s6 s7 s8
power-up unit channel... | none
names unit ch=name...
set-address unit [options]
sequence unit... | --all on | off [--step s]
watch unit
serve [--http address:port] [--token-file file] [--http-host name]...
EOF
}

# Runs a program of ROOT with the source and build trees hidden under empty mounts, so nothing of
# them can be found; the environment is what a desktop session would give it.
run_hidden() {  # run_hidden ROOT HOME [VAR=VALUE...] PROGRAM [ARGS...]
    (exec_hidden "$@")
}

# The same in place of the calling shell, so that started in the background its process is the
# program's own.
exec_hidden() {  # exec_hidden ROOT HOME [VAR=VALUE...] PROGRAM [ARGS...]
    local root=$1 home=$2
    shift 2
    exec unshare --mount -- sh -c '
        for dir in "$1" "$2"; do mount -t tmpfs tmpfs "$dir" || exit 97; done
        shift 2
        exec "$@"' sh "$build" "$source_dir" \
        env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$home" QT_QPA_PLATFORM=offscreen "$@"
}

# Starts the installed controller and ends it as a logout does, by SIGTERM, which closes the
# window through the close button's path. The profile folder, made anew at every start while the
# window is built, says it is up (its signal handling is in place before that).
start_and_end() {  # start_and_end ROOT HOME CONFIG ERRFILE [VAR=VALUE...]
    local root=$1 home=$2 config=$3 err=$4 pid status=0
    shift 4
    rm -rf "$config/profile"
    exec_hidden "$root" "$home" "$@" "$root/usr/bin/quarventa" 2>>"$err" &
    pid=$!
    for _ in $(seq 200); do
        [ -d "$config/profile" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -d "$config/profile" ]; then
        kill -KILL "$pid" 2>/dev/null || true
        cat "$err" >&2
        fail "the installed controller did not start"
    fi
    kill -TERM "$pid"
    for _ in $(seq 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null && { cat "$err" >&2; fail "the controller ignored SIGTERM"; }
    wait "$pid" || status=$?
    [ "$status" = 0 ] || { cat "$err" >&2; fail "the controller ended with $status on SIGTERM"; }
}

# The controller opens its window offscreen and closes, twice: the second run finds the address
# the parameter file holds in the user's configuration directory, and the closing saves it again.
check_controller() {  # check_controller ROOT TAG [XDG_CONFIG_HOME]
    local root=$1 tag=$2 home=$work/home-$2 config out
    mkdir -p "$home"
    local env=()
    if [ -n "${3:-}" ]; then
        env+=(XDG_CONFIG_HOME="$3")
        config=$3/quarventa
    else
        config=$home/.config/quarventa
    fi
    local before
    before=$(ls -A "$root/usr/bin")

    start_and_end "$root" "$home" "$config" "$work/$tag.err" "${env[@]}"
    [ "$(stat -c %s "$config/SystemParam.dat")" = 40 ] || fail "no 40-byte file in $config"
    [ -d "$config/profile" ] || fail "no profile folder beside the file in $config"
    [ "$(stat -c %a "$config")" = 700 ] || fail "$config is not private"
    [ "$(ls -A "$root/usr/bin")" = "$before" ] || fail "the controller wrote beside itself"

    # 10.0.0.7 saved by an earlier run, little-endian, language word 1.
    { printf '\007\000\000\012'; head -c 32 /dev/zero; printf '\001\000\000\000'; } \
        >"$config/SystemParam.dat"
    start_and_end "$root" "$home" "$config" "$work/$tag.err" "${env[@]}"
    [ "$(head -c 4 "$config/SystemParam.dat" | od -An -tx1 | tr -d ' ')" = 0700000a ] \
        || fail "the address was not remembered"

    out=$(run_hidden "$root" "$home" "$root/usr/bin/quarventa-unit-sim" --help) \
        || fail "quarventa-unit-sim --help failed"
    grep -q '^Usage: quarventa-unit-sim' <<<"$out" || fail "quarventa-unit-sim --help: $out"
}

# The control server's unit as systemd reads it from the tree: verified with the tree's program
# and manual where the unit names them (an overlay in a mount namespace of its own), its
# sandbox rated, never enabled, and the server started with the options of its conffile.
check_service() {  # check_service ROOT
    local root=$1 unit=$1/usr/lib/systemd/system/quarventa-serve.service out rating
    [[ " ${programs[*]} " == *" quarventa-cli "* ]] || return 0
    out=$(unshare --mount -- sh -c '
        for dir in /usr/bin /usr/share/man; do
            mount -t overlay overlay -o "lowerdir=$1$dir:$dir" "$dir" || exit 97
        done
        exec systemd-analyze verify "$2"' sh "$root" "$unit" 2>&1) \
        || fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify has remarks: $out"
    out=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1) \
        || fail "systemd-analyze security: $out"
    rating=$(sed -n 's/.*Overall exposure level for quarventa-serve.service: \([0-9.]*\).*/\1/p' <<<"$out")
    [ -n "$rating" ] || fail "systemd-analyze security gave no rating: $out"
    echo "quarventa-serve.service: exposure $rating (at most 2.0)"
    awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' || fail "exposure $rating is above 2.0: $out"
    grep -qx 'User=quarventa' "$unit" || fail "the service does not run as the quarventa user"
    grep -qx 'EnvironmentFile=/etc/quarventa/serve.conf' "$unit" || fail "no options file"
    [ ! -e "$root/etc/systemd" ] || fail "the package enables a unit"

    # The conffile's default: loopback; the server starts with it and ends cleanly on SIGTERM.
    local options pid err=$work/serve.err status=0
    options=$(env -i sh -c '. "$1" && printf %s "$QUARVENTA_SERVE_OPTIONS"' sh "$root/etc/quarventa/serve.conf")
    [ "$options" = "--http 127.0.0.1:8080" ] || fail "serve.conf's default options: '$options'"
    : >"$err"
    # shellcheck disable=SC2086  # split as systemd splits an unbraced $VAR
    exec_hidden "$root" "$work" "$root/usr/bin/quarventa-cli" serve $options 2>"$err" &
    pid=$!
    for _ in $(seq 200); do
        grep -q 'listening on http://127.0.0.1:8080/' "$err" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    grep -q 'listening on http://127.0.0.1:8080/' "$err" \
        || { kill -KILL "$pid" 2>/dev/null; fail "serve with serve.conf's options: $(cat "$err")"; }
    kill -TERM "$pid"
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "serve ended with $status on SIGTERM: $(cat "$err")"
}

check_tree() {  # check_tree ROOT
    check_files "$1"
    check_service "$1"
    check_desktop_entry "$1"
    check_metainfo "$1"
    check_manuals "$1"
    check_licence "$1"
}

check_install() {
    local stage=$work/stage
    DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 \
        || { cat "$work/install.log"; fail "cmake --install"; }
    check_tree "$stage"
    check_controller "$stage" stage "$work/xdg-config"
    echo "staged install: ${#programs[@]} programs, desktop entry, metainfo, manuals, icons: ok"
}

# Each library the programs link comes from a package that Depends names.
check_depends() {  # check_depends ROOT DEPENDS
    local root=$1 depends=$2 soname owner p multiarch
    # The loader's directory of this architecture: libm.so.6 is also in /lib32 (libc6-i386).
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    for p in "${programs[@]}"; do
        for soname in $(readelf -d "$root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            owner=$(dpkg -S "*/$multiarch/$soname" 2>/dev/null | head -n 1 | cut -d: -f1)
            [ -n "$owner" ] || fail "no package holds $soname"
            sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qxF "$owner" \
                || fail "$p needs $soname from $owner, which Depends lacks: $depends"
        done
    done
}

check_deb() {
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1 \
        || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
    local version arch deb
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    arch=$(dpkg --print-architecture)
    deb=$work/deb/quarventa_${version}_$arch.deb
    [ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/deb")"

    local field
    for field in Package Version Architecture Maintainer Section Depends Description; do
        [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = quarventa ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
    [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "no long description"
    # The project's own values (packaging/ProjectInfo.cmake): a name without a made-up address,
    # and no Homepage until there is a site.
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "QUARVENTA developers" ] || fail "package maintainer"
    [ -z "$(dpkg-deb -f "$deb" Homepage)" ] || fail "a Homepage the project does not have"

    # Owned by root, directories and programs 755, the rest 644.
    local listing
    listing=$(dpkg-deb -c "$deb")
    awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' <<<"$listing" \
        || fail "files not owned by root"
    awk '$6 ~ /^\.\/usr\/bin\/./ { want = "-rwxr-xr-x" } $6 !~ /^\.\/usr\/bin\/./ { want = "-rw-r--r--" }
         $1 ~ /^d/ { want = "drwxr-xr-x" } $1 != want { print; bad = 1 } END { exit bad }' \
        <<<"$listing" || fail "unusual permissions"

    local lint
    lint=$(lintian --fail-on error --display-info --pedantic "$deb" 2>&1) \
        || { echo "$lint"; fail "lintian found errors"; }
    lint=$(grep -v 'running with root privileges' <<<"$lint" || true)
    echo "lintian: ${lint:-no tags}"

    if [[ " ${programs[*]} " == *" quarventa-cli "* ]]; then
        local control=$work/control
        dpkg-deb -e "$deb" "$control"
        [ "$(cat "$control/conffiles")" = /etc/quarventa/serve.conf ] \
            || fail "conffiles: $(cat "$control/conffiles" 2>&1)"
        grep -q 'adduser --system' "$control/postinst" || fail "postinst makes no system user"
        ! grep -q 'systemctl.*\(enable\|start\)\|deb-systemd-helper enable' "$control/postinst" \
            || fail "postinst enables or starts the service"
        sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$(dpkg-deb -f "$deb" Depends)" | grep -qx adduser \
            || fail "Depends lacks adduser, which postinst calls"
    fi

    local root=$work/root
    dpkg -x "$deb" "$root"
    check_tree "$root"
    check_depends "$root" "$(dpkg-deb -f "$deb" Depends)"
    local p
    for p in "${programs[@]}"; do
        [[ $(file -b "$root/usr/bin/$p") == *", stripped"* ]] || fail "$p is not stripped"
        ! grep -qF "$source_dir" "$root/usr/bin/$p" || fail "$p names the source tree"
    done
    check_controller "$root" deb
    echo "$(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends): ok"
}

case "$mode" in
    install) check_install ;;
    deb) check_deb ;;
    *) fail "usage: $0 install|deb BUILD_DIR" ;;
esac

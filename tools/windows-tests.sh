#!/usr/bin/env bash
# The Windows build under Wine: its unit tests, quarventa-cli.exe against the simulator beside the
# Linux quarventa-cli, and the parameter file carried between the two builds.
#
# Network safety: Wine's sockets are made by its wineserver, in the network namespace that server
# was started in. So this run uses a Wine prefix of its own, made here, whose wineserver is
# started inside the lab's controller namespace and checked before anything of ours runs under
# it (tools/wine-prefix.sh). Nothing runs under a prefix whose server is on the machine's own
# network.
#
# With the window's build (tools/windows-build.sh --window: WINDOWS_BUILD_DIR-window), also the
# window under Wine on Xvfb with openbox, driven by xdotool against the simulator, and its
# installer installed and removed again.
#
# Usage: tools/windows-tests.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR [WINDOW_BUILD_DIR]]]
#        (inside tools/private-net.sh, as ./test runs it; needs root for the lab)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${QUARVENTA_PRIVATE_NET:-}" != 1 ]; then
    echo "run it through tools/private-net.sh, which isolates it from the network" >&2
    exit 1
fi
win=$(realpath "${1:-build-windows}")
linux=$(realpath "${2:-build}")
# An empty WINDOW_BUILD_DIR: no window checks (./test says why).
window_build=${3-${1:-build-windows}-window}
if [ -n "$window_build" ] && [ -f "$window_build/QUARVENTA/quarventa.exe" ]; then
    window_build=$(realpath "$window_build")
elif [ -n "$window_build" ]; then
    echo "no window build in $window_build (tools/windows-build.sh --window): its checks are left out"
    window_build=
fi
lab=qvwine$$
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No menu entries or file associations written into the machine's desktop.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
failures=0
desktop_pids=()
cleanup() {
    in_ctl wineserver -k 2>/dev/null || true
    for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    exec 3>&- 2>/dev/null || true
    [ -n "$lab" ] && tools/lab.sh down "$lab" || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# Where no lab can be built (no root), everything runs in this private namespace, which has
# loopback alone, and the checks against the simulator are left out.
if lab_info=$(tools/lab.sh up "$lab" 2 2>"$work/lab.err"); then
    eval "$lab_info"  # ctl=, units=, subnet=, ctl_if=
    unit1=${units%%,*}
    unit2=${units##*,}
    in_ctl() { tools/lab.sh exec "$lab" ctl "$@"; }
    where="the lab's controller namespace"
else
    echo "no lab here ($(cat "$work/lab.err")): Wine runs in this private namespace, without the simulator"
    lab=
    in_ctl() { "$@"; }
    where="this private namespace"
fi

echo "-- a Wine prefix of this run's own, its server in $where"
tools/wine-prefix.sh up "$WINEPREFIX" "$win/tests/bin/list-adapters.exe" "$lab"

linux_tool() { "$linux/tests/bin/param-file-tool" "$@"; }

cli_checks() {
    echo "-- quarventa-cli.exe beside the Linux quarventa-cli, against the simulator"
    mkfifo "$work/sim.in"
    exec 3<>"$work/sim.in"
    tools/lab.sh exec "$lab" units "$linux/bin/quarventa-unit-sim" --log "$work/sim.log" <"$work/sim.in" \
        >"$work/sim.out" 2>&1 &
    linux_cli() { in_ctl "$linux/bin/quarventa-cli" "$@"; }
    windows_cli() { in_ctl wine "$win/bin/quarventa-cli.exe" "$@"; }
    for _ in $(seq 50); do
        [ "$(linux_cli discover --json --timeout 0.3 2>/dev/null | grep -o '"address"' | wc -l)" -ge 2 ] && break
        sleep 0.2
    done

    # Runs one command line with both programs; the output (stdout and stderr apart) and the exit
    # status must be the same.
    compare() {
        local status_l status_w
        set +e
        linux_cli "$@" >"$work/l.out" 2>"$work/l.err"
        status_l=$?
        windows_cli "$@" >"$work/w.out" 2>"$work/w.err"
        status_w=$?
        set -e
        if [ "$status_l" = "$status_w" ] && cmp -s "$work/l.out" "$work/w.out" &&
            cmp -s "$work/l.err" "$work/w.err"; then
            echo "   same ($status_l): $*"
        else
            echo "   Linux exit $status_l, Windows exit $status_w: $*"
            diff "$work/l.out" "$work/w.out" | head -20 || true
            diff "$work/l.err" "$work/w.err" | head -20 || true
            fail "quarventa-cli $*"
        fi
    }
    compare discover --json
    compare discover
    compare status "$unit1" --json
    compare status "$unit1" "$unit2"
    compare status 10.254.254.254 --retries 0 --timeout 0.2
    compare switch "$unit1" 99 on
    compare frobnicate
    # A change runs from the same state for both: each program switches on, then off again.
    for program in linux windows; do
        set +e
        ${program}_cli switch "$unit1" 3 on --json >"$work/$program.switch-on" 2>&1
        echo $? >>"$work/$program.switch-on"
        ${program}_cli status "$unit1" --json >"$work/$program.switch-after" 2>&1
        ${program}_cli switch "$unit1" 3 off >"$work/$program.switch-off" 2>&1
        echo $? >>"$work/$program.switch-off"
        set -e
    done
    # A sequence and the delays it waits on, from the same state for both: the unit's delays made 0 s
    # and its outputs off first, then each program runs the eight outputs on and off again and
    # writes a delay and takes it back.
    linux_cli delays "$unit2" 0 0 0 0 0 0 0 0 >/dev/null
    linux_cli sequence "$unit2" off >/dev/null
    for program in linux windows; do
        set +e
        ${program}_cli sequence "$unit2" on --json >"$work/$program.seq-on" 2>&1
        echo $? >>"$work/$program.seq-on"
        ${program}_cli sequence "$unit2" off >"$work/$program.seq-off" 2>&1
        echo $? >>"$work/$program.seq-off"
        ${program}_cli delays "$unit2" 3=2 --json >"$work/$program.delays" 2>&1
        echo $? >>"$work/$program.delays"
        ${program}_cli delays "$unit2" 3=0 >"$work/$program.delays-back" 2>&1
        echo $? >>"$work/$program.delays-back"
        set -e
    done
    for step in switch-on switch-after switch-off seq-on seq-off delays delays-back; do
        cmp -s "$work/linux.$step" "$work/windows.$step" && echo "   same: $step" ||
            { diff "$work/linux.$step" "$work/windows.$step" | head; fail "$step"; }
    done
    grep -Eq '"channel":3,"name":"[^"]*","on":true' "$work/windows.switch-after" ||
        fail "the Windows switch did not leave channel 3 on"

    # UDP 1202 held by another program: the Linux CLI watching a unit.
    tools/lab.sh exec "$lab" ctl "$linux/bin/quarventa-cli" watch "$unit1" >"$work/watch.out" 2>&1 &
    for _ in $(seq 50); do
        [ -s "$work/watch.out" ] && break
        sleep 0.1
    done
    compare status "$unit1"
    watchers() {
        local pid
        for pid in $(ip netns pids "$lab-ctl"); do
            [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = quarventa-cli ] && echo "$pid"
        done
        return 0
    }
    for pid in $(watchers); do kill -INT "$pid"; done
    # The lab's removal at the end ends it in any case.
    for _ in $(seq 50); do
        [ -z "$(watchers)" ] && break
        sleep 0.1
    done
}

# The window as a Windows user meets it, under Wine on a real X server with a window manager,
# the mouse and keyboard through xdotool (XTEST, as a real mouse), every effect counted as
# frames on the simulator's wire log. Runs after cli_checks, with its simulator.
window_checks() {
    echo "-- quarventa.exe under Wine on Xvfb with openbox, against the simulator"
    local frames="$PWD/tests/windows/window/sim_frames.py"
    Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$work/display" >/dev/null 2>&1 &
    desktop_pids+=($!)
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { fail "Xvfb did not start"; return; }
    display=":$(head -1 "$work/display")"
    DISPLAY=$display openbox --sm-disable >/dev/null 2>&1 &
    desktop_pids+=($!)
    xd() { DISPLAY=$display xdotool "$@"; }
    # The window's id once one named title (a regular expression) is visible; empty after 90 s
    # (a program's first start under a new prefix is slow: Wine makes its font cache then).
    window_named() {
        local id
        for _ in $(seq 450); do
            id=$(xd search --onlyvisible --name "$1" 2>/dev/null | head -1)
            [ -n "$id" ] && { echo "$id"; return 0; }
            sleep 0.2
        done
        return 0
    }
    marked() { wc -l <"$work/sim.log"; }
    asked() { python3 "$frames" "$work/sim.log" "$@"; }
    # Waits up to 5 s for a frame of the letter from the mark on.
    sent() {
        for _ in $(seq 50); do
            [ "$(asked "$1" count "$2")" -ge 1 ] && return 0
            sleep 0.1
        done
        return 1
    }
    run_window() { in_ctl env DISPLAY="$display" wine "$@"; }

    # The zip, unpacked as a user does: the installer's files, and the parameter file stays
    # beside the program.
    unzip -q "$window_build"/quarventa-*-windows.zip -d "$work/zip"
    local portable="$work/zip/QUARVENTA"
    [ "$(cd "$portable" && find . -type f | sed 's|^\./||' | sort)" = "$(cat "$window_build/files.txt")" ] ||
        fail "the zip holds other files than the installer"
    # The test's own programs beside it, for the same runtime DLLs.
    local tools="$work/window-tools"
    cp -r "$window_build/QUARVENTA" "$tools"
    cp "$window_build"/tests/bin/{window-layout,end-session}.exe "$tools/"
    declare -A at
    while read -r name x y; do at[$name]="$x $y"; done < <(run_window "$tools/window-layout.exe" | tr -d '\r')
    [ -n "${at[connect]:-}" ] || { fail "the window's layout could not be read"; return; }
    click() { xd mousemove --window "$main" ${at[$1]} click 1; }

    local mark
    mark=$(marked)
    run_window "$portable/quarventa.exe" >"$work/window.out" 2>&1 &
    local window_pid=$!
    main=$(window_named '^QUARVENTA V1\.1$')
    [ -n "$main" ] || { cat "$work/window.out"; fail "the window did not open"; return; }
    xd windowactivate --sync "$main" 2>/dev/null || true  # before the window manager is up: clicks land all the same
    sleep 2
    local n
    n=$(asked "$mark" discoveries)
    [ "$n" -ge 2 ] && echo "   discovery: $n broadcasts in its first seconds" ||
        fail "the window broadcast $n discovery requests"

    mark=$(marked)
    click row0
    click connect
    if sent "$mark" A && sent "$mark" L; then
        echo "   connected by clicks: the connect frame, then the names request"
    else
        fail "clicking the first unit and CONNECT sent no connect and names requests"
    fi
    sleep 1
    mark=$(marked)
    sleep 3
    n=$(asked "$mark" count H)
    local interval
    interval=$(asked "$mark" interval H)
    # Real time on a shared machine: a generous bound; the benchmark prints the figure.
    [ "$n" -ge 6 ] && [ "$interval" -ge 200 ] && [ "$interval" -le 450 ] &&
        echo "   polls: $n in 3 s, $interval ms apart" || fail "polls: $n in 3 s, $interval ms apart"

    mark=$(marked)
    click channel3
    sleep 1.5
    local switched
    switched=$(asked "$mark" switches | paste -sd' ' -)
    [[ "$switched" =~ ^3:(on|off)$ ]] && echo "   one click on channel 3, one switch: $switched" ||
        fail "a click on channel 3 switched: '$switched'"

    mark=$(marked)
    click delay1
    xd key --delay 40 ctrl+a 7
    click submitDelays
    sent "$mark" I && echo "   the delays written by SUBMIT" || fail "SUBMIT sent no delays"
    [ -n "$(window_named '^Warring$')" ] || fail "no notice after SUBMIT"

    # The session's end, as a logoff or shutdown at its strictest (the process ended as soon as
    # its windows have answered), with the notice still open in its own loop: the window saves
    # its parameter file before it answers.
    rm -f "$portable/SystemParam.dat"
    in_ctl wine "$tools/end-session.exe" "QUARVENTA V1.1" >"$work/end.out" 2>&1 ||
        { cat "$work/end.out"; fail "the session's end could not be sent"; }
    for _ in $(seq 100); do
        kill -0 "$window_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$window_pid" 2>/dev/null && fail "the window outlived the session's end"
    local got
    got=$(linux_tool read "$portable" 2>&1 || true)
    [[ "$got" == "read address=$unit1 "* ]] && echo "   saved at the session's end: $got" ||
        fail "after the session's end the parameter file reads: $got"
    # What the clicks did, as the unit now reports it, read by the Linux CLI.
    local status
    status=$(linux_cli status "$unit1" --json 2>&1 || true)
    grep -Eq '"channel":1,[^}]*"delay":7' <<<"$status" && echo "   the unit holds the delay typed in" ||
        fail "the unit does not hold delay 7 on channel 1: $status"
}

# The installer as a user runs it, silently (/S): the programs in place, a Start-menu entry, the
# uninstaller registered; the installed window starts and keeps its parameter file in
# %APPDATA%\quarventa\ (Program Files is writable under Wine); the uninstaller takes away what
# was put in place and leaves that file. Runs after window_checks, on its desktop.
installer_checks() {
    echo "-- the installer, silently, and its uninstaller"
    local setup
    setup=$(ls "$window_build"/quarventa-*-setup.exe)
    in_ctl wine "$setup" /S >"$work/setup.out" 2>&1 || { cat "$work/setup.out"; fail "the installer failed"; return; }
    local program_files appdata
    program_files=$(in_ctl wine winepath -u 'C:\Program Files\QUARVENTA' 2>/dev/null | tr -d '\r')
    appdata=$(in_ctl wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
    appdata=$(in_ctl wine winepath -u "$appdata" 2>/dev/null | tr -d '\r')
    local start_menu
    start_menu=$(in_ctl wine winepath -u 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\QUARVENTA.lnk' 2>/dev/null | tr -d '\r')
    local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUARVENTA'
    local missing=0
    while read -r f; do
        cmp -s "$window_build/QUARVENTA/$f" "$program_files/$f" || { echo "   not in place: $f"; missing=$((missing + 1)); }
    done <"$window_build/files.txt"
    [ -f "$program_files/uninstall.exe" ] || { echo "   no uninstaller"; missing=$((missing + 1)); }
    [ -f "$start_menu" ] || { echo "   no Start-menu entry"; missing=$((missing + 1)); }
    in_ctl wine reg query "$key" /v UninstallString >"$work/reg.out" 2>&1 &&
        grep -q 'uninstall.exe' "$work/reg.out" || { echo "   the uninstaller is not registered"; missing=$((missing + 1)); }
    [ "$missing" -eq 0 ] && echo "   installed: $(wc -l <"$window_build/files.txt") files, the uninstaller, the Start-menu entry, the registration" ||
        fail "the silent install left $missing thing(s) out"

    rm -rf "$appdata/quarventa"
    in_ctl env DISPLAY="$display" wine "$program_files/quarventa.exe" >"$work/installed.out" 2>&1 &
    local installed_pid=$!
    local installed
    installed=$(window_named '^QUARVENTA V1\.1$')
    [ -n "$installed" ] && echo "   the installed window opened" ||
        { cat "$work/installed.out"; fail "the installed window did not open"; }
    # Wine's own session end this time (every program of the prefix asked, then ended).
    in_ctl wine wineboot --end-session >/dev/null 2>&1 || true
    for _ in $(seq 100); do
        kill -0 "$installed_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -f "$appdata/quarventa/SystemParam.dat" ] && [ ! -e "$program_files/SystemParam.dat" ] &&
        echo "   its parameter file in %APPDATA%\\quarventa\\, none in Program Files" ||
        fail "the installed window's parameter file is not (only) in %APPDATA%\\quarventa\\"

    in_ctl wine "$program_files/uninstall.exe" /S >/dev/null 2>&1 || true
    # The uninstaller runs on from a copy of itself: wait for the folder to go.
    for _ in $(seq 150); do
        [ -e "$program_files" ] || break
        sleep 0.2
    done
    local left=""
    [ -e "$program_files" ] && left+=" $(cd "$program_files" && find . -mindepth 1 | paste -sd' ' -)"
    [ -e "$start_menu" ] && left+=" the Start-menu entry"
    in_ctl wine reg query "$key" >/dev/null 2>&1 && left+=" the registration"
    [ -z "$left" ] && echo "   uninstalled: nothing of it left" || fail "the uninstaller left:$left"
    [ -f "$appdata/quarventa/SystemParam.dat" ] && echo "   the user's parameter file stays" ||
        fail "the uninstaller took the user's parameter file"
}

echo "-- unit tests under Wine"
[ -n "$lab" ] && export QUARVENTA_LAB_INTERFACE="$ctl/${subnet#*/}"
for test in "$win"/tests/bin/*_tests.exe; do
    if in_ctl wine "$test" --gtest_brief=1 >"$work/test.log" 2>&1; then
        echo "   $(basename "$test"): $(grep -a -e 'PASSED' -e 'SKIPPED \] [0-9]' "$work/test.log" |
            tr -d '\r' | paste -sd' ' -)"
    else
        cat "$work/test.log"
        fail "$(basename "$test")"
    fi
done

if [ -n "$lab" ]; then
    cli_checks
    if [ -n "$window_build" ]; then
        window_checks
        installer_checks
    fi
elif [ -n "$window_build" ]; then
    echo "-- the window's checks need the lab and its simulator: left out here"
fi

echo "-- the parameter file carried between the builds"
mkdir -p "$work/from-linux" "$work/from-windows" "$work/both-linux" "$work/both-windows"
win_path() { in_ctl wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
windows_tool() { in_ctl wine "$win/tests/bin/param-file-tool.exe" "$@" | tr -d '\r'; }
linux_tool write "$work/from-linux" 10.1.2.3 10110001
got=$(windows_tool read "$(win_path "$work/from-linux")")
[ "$got" = "read address=10.1.2.3 channels=10110001 language=1" ] &&
    echo "   Windows reads Linux's: $got" || fail "Windows read Linux's file as: $got"
windows_tool write "$(win_path "$work/from-windows")" 192.168.7.20 01000011
got=$(linux_tool read "$work/from-windows")
[ "$got" = "read address=192.168.7.20 channels=01000011 language=1" ] &&
    echo "   Linux reads Windows's: $got" || fail "Linux read Windows's file as: $got"
linux_tool write "$work/both-linux" 172.16.0.9 11111111
windows_tool write "$(win_path "$work/both-windows")" 172.16.0.9 11111111
cmp "$work/both-linux/SystemParam.dat" "$work/both-windows/SystemParam.dat" &&
    echo "   the same settings are the same $(stat -c %s "$work/both-linux/SystemParam.dat") bytes" ||
    fail "the two builds wrote different bytes"

if [ "$failures" -ne 0 ]; then
    echo "$failures Windows check(s) failed" >&2
    exit 1
fi
echo "all Windows checks passed"

#!/usr/bin/env bash
# The Windows build under Wine: its unit tests, quarventa-cli.exe against the simulator beside the
# Linux quarventa-cli, and the parameter file carried between the two builds.
#
# Network safety: Wine's sockets are made by its wineserver, in the network namespace that server
# was started in. So this run uses a Wine prefix of its own, made here, whose wineserver is
# started inside the lab's controller namespace; before anything of ours runs under it, the
# server is checked to be there and a program under the prefix is shown to see only the lab's
# interfaces. Nothing runs under a prefix whose server is on the machine's own network.
#
# Usage: tools/windows-tests.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
#        (inside tools/private-net.sh, as ./test runs it; needs root for the lab)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${QUARVENTA_PRIVATE_NET:-}" != 1 ]; then
    echo "run it through tools/private-net.sh, which isolates it from the network" >&2
    exit 1
fi
win=$(realpath "${1:-build-windows}")
linux=$(realpath "${2:-build}")
lab=qvwine$$
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No menu entries or file associations written into the machine's desktop.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
failures=0
cleanup() {
    in_ctl wineserver -k 2>/dev/null || true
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
    ctl_net=$(ip netns exec "$lab-ctl" readlink /proc/self/ns/net)
    ctl_addresses() { ip -n "$lab-ctl" -4 -o addr show; }
    where="the lab's controller namespace"
else
    echo "no lab here ($(cat "$work/lab.err")): Wine runs in this private namespace, without the simulator"
    lab=
    in_ctl() { "$@"; }
    ctl_net=$(readlink /proc/self/ns/net)
    ctl_addresses() { ip -4 -o addr show; }
    where="this private namespace"
fi

echo "-- a Wine prefix of this run's own, its server in $where"
mkdir -p "$WINEPREFIX"
in_ctl wineserver -p
servers=0
for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == wineserver* ]] || continue
    tr '\0' '\n' <"$environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    servers=$((servers + 1))
    if [ "$(readlink "/proc/$pid/ns/net")" != "$ctl_net" ]; then
        echo "the prefix's wineserver ($pid) is not in $where: stopping" >&2
        exit 1
    fi
done
[ "$servers" -eq 1 ] || { echo "expected one wineserver for the prefix, found $servers" >&2; exit 1; }
# The prefix's first start (the slow part), shared by everything below.
in_ctl wine wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }

echo "-- what a program under the prefix sees: only the interfaces of $where"
seen=$(in_ctl wine "$win/tests/bin/list-adapters.exe" | tr -d '\r' | awk '{print $2}' | sort)
lab_has=$(ctl_addresses | awk '{print $4}' | sort)
echo "$seen" | sed 's/^/   /'
if [ "$seen" != "$lab_has" ]; then
    echo "the prefix sees other interfaces than those of $where ($lab_has): stopping" >&2
    exit 1
fi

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
fi

echo "-- the parameter file carried between the builds"
mkdir -p "$work/from-linux" "$work/from-windows" "$work/both-linux" "$work/both-windows"
win_path() { in_ctl wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }
linux_tool() { "$linux/tests/bin/param-file-tool" "$@"; }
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

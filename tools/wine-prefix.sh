#!/usr/bin/env bash
# A Wine prefix whose programs can reach only a lab's network, checked before anything of ours
# runs under it.
#
# Wine's sockets are made by its wineserver, in the network namespace that server was started
# in, whichever namespace the program itself runs in. So the prefix's server is started inside
# the lab's controller namespace, then shown to be the prefix's only server and to be in that
# namespace, and a program under the prefix (list-adapters.exe) must see exactly that
# namespace's addresses. Any failed check stops with status 1, the server ended.
#
# Usage: tools/wine-prefix.sh up PREFIX LIST_ADAPTERS_EXE [LAB]
#        tools/wine-prefix.sh down PREFIX [LAB]
# Without LAB: this process's own namespace, which must be a private one (tools/private-net.sh).
# The caller runs its programs with the same WINEPREFIX, in the same namespace
# (tools/lab.sh exec LAB ctl wine ...).
set -euo pipefail
cd "$(dirname "$0")/.."

[ $# -ge 2 ] || { sed -n '11,12p' "$0" | sed 's/^# //' >&2; exit 2; }
action=$1
export WINEPREFIX=$2
export WINEARCH=win64 WINEDEBUG=-all
# No menu entries or file associations written into the machine's desktop.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"

if [ "$action" = up ]; then
    list_adapters=$3
    lab=${4:-}
else
    lab=${3:-}
fi
if [ -n "$lab" ]; then
    in_ctl() { tools/lab.sh exec "$lab" ctl "$@"; }
    ctl_net=$(ip netns exec "$lab-ctl" readlink /proc/self/ns/net)
    ctl_addresses() { ip -n "$lab-ctl" -4 -o addr show; }
    where="the lab's controller namespace"
else
    if [ "${QUARVENTA_PRIVATE_NET:-}" != 1 ]; then
        echo "wine-prefix.sh: without a lab, run it through tools/private-net.sh" >&2
        exit 1
    fi
    in_ctl() { "$@"; }
    ctl_net=$(readlink /proc/self/ns/net)
    ctl_addresses() { ip -4 -o addr show; }
    where="this private namespace"
fi

if [ "$action" = down ]; then
    in_ctl wineserver -k 2>/dev/null || true
    exit 0
fi
[ "$action" = up ] || { echo "wine-prefix.sh: up or down, not '$action'" >&2; exit 2; }

stop() {
    echo "$*: stopping" >&2
    in_ctl wineserver -k 2>/dev/null || true
    exit 1
}

mkdir -p "$WINEPREFIX"
# Its own messages go to a log of the prefix's, not into the caller's output.
in_ctl wineserver -p >"$WINEPREFIX.server.log" 2>&1
servers=0
for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ "$(cat "/proc/$pid/comm" 2>/dev/null)" == wineserver* ]] || continue
    tr '\0' '\n' <"$environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    servers=$((servers + 1))
    [ "$(readlink "/proc/$pid/ns/net")" = "$ctl_net" ] ||
        stop "the prefix's wineserver ($pid) is not in $where"
done
[ "$servers" -eq 1 ] || stop "expected one wineserver for the prefix, found $servers"
# The prefix's first start (the slow part), shared by whatever runs under it next.
in_ctl wine wineboot -i >"$WINEPREFIX.wineboot.log" 2>&1 ||
    { cat "$WINEPREFIX.wineboot.log" >&2; stop "the prefix did not start"; }

seen=$(in_ctl wine "$list_adapters" | tr -d '\r' | awk '{print $2}' | sort)
allowed=$(ctl_addresses | awk '{print $4}' | sort)
echo "   a program under the prefix sees only the interfaces of $where:"
echo "$seen" | sed 's/^/     /'
[ "$seen" = "$allowed" ] || stop "the prefix sees other interfaces than those of $where ($allowed)"

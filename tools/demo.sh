#!/usr/bin/env bash
# ./run --demo: the controller against four simulated units on a private lab network, so its
# broadcasts never reach a real network. Lines typed here go to the simulator (see
# quarventa-unit-sim --help), e.g. "channel 1 3 off" or "silence 2".
# Usage: tools/demo.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: tools/demo.sh BUILD_DIR" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "The demo builds a private network and needs root: run sudo -E ./run --demo" >&2
    exit 1
fi

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
for program in quarventa quarventa-unit-sim; do
    [ -x "$build/bin/$program" ] || { echo "demo: $build/bin/$program is not built" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "demo: no display: set DISPLAY (or WAYLAND_DISPLAY) to the screen to open on" >&2
    exit 1
fi

lab="qvdemo$$"
logdir=$(mktemp -d /tmp/quarventa-demo-XXXXXX)
sim_pid=

cleanup() {
    trap - EXIT INT TERM
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    "$here/lab.sh" down "$lab" || true
    echo "demo: lab removed; simulator log in $logdir/sim.log" >&2
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$here/lab.sh" up "$lab" 4 >"$logdir/lab.txt"
# The terminal's input goes to the simulator (a background job would get /dev/null).
exec 3<&0
"$here/lab.sh" exec "$lab" units "$build/bin/quarventa-unit-sim" \
    --config "$here/unit-sim/demo-units.conf" --log "$logdir/sim.log" <&3 &
sim_pid=$!
echo "demo: lab $lab up: $(tr '\n' ' ' <"$logdir/lab.txt")" >&2
echo "demo: type simulator commands here (list, silence 2, channel 1 3 off, ...)" >&2

# The environment, the display's included, passes through unchanged.
"$here/lab.sh" exec "$lab" ctl "$build/bin/quarventa" || true

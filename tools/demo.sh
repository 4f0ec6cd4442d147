#!/usr/bin/env bash
# ./run --demo: the controller against four simulated units on a private lab network, so its
# broadcasts never reach a real network. Lines typed here go to the simulator (see
# quarventa-unit-sim --help), e.g. "channel 1 3 off" or "silence 2".
# ./run --demo --shell: the same lab and units, and instead of the window an interactive shell in
# the controller's namespace with quarventa-cli on its PATH; `sim LINE` there sends LINE to the
# simulator. Leaving the shell removes the lab.
# Usage: tools/demo.sh [--shell] BUILD_DIR
set -euo pipefail

shell=
if [ "${1:-}" = --shell ]; then
    shell=1
    shift
fi
if [ $# -ne 1 ]; then
    echo "usage: tools/demo.sh [--shell] BUILD_DIR" >&2
    exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "The demo builds a private network and needs root: run sudo -E ./run --demo${shell:+ --shell}" >&2
    exit 1
fi

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
programs=(quarventa-unit-sim)
if [ -n "$shell" ]; then programs+=(quarventa-cli); else programs+=(quarventa); fi
for program in "${programs[@]}"; do
    [ -x "$build/bin/$program" ] || { echo "demo: $build/bin/$program is not built" >&2; exit 1; }
done
if [ -z "$shell" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "demo: no display: set DISPLAY (or WAYLAND_DISPLAY) to the screen to open on" >&2
    echo "demo: or try the command-line controller: sudo -E ./run --demo --shell" >&2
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
if [ -n "$shell" ]; then
    # The terminal is the shell's; the simulator reads its lines from a FIFO that this script
    # holds open, so a `sim` that closes its end is not the end of the input.
    mkfifo -m 600 "$logdir/sim.in"
    exec 3<>"$logdir/sim.in"
else
    # The terminal's input goes to the simulator (a background job would get /dev/null).
    exec 3<&0
fi
"$here/lab.sh" exec "$lab" units "$build/bin/quarventa-unit-sim" \
    --config "$here/unit-sim/demo-units.conf" --log "$logdir/sim.log" <&3 &
sim_pid=$!
echo "demo: lab $lab up: $(tr '\n' ' ' <"$logdir/lab.txt")" >&2

if [ -z "$shell" ]; then
    echo "demo: type simulator commands here (list, silence 2, channel 1 3 off, ...)" >&2
    # The environment, the display's included, passes through unchanged.
    "$here/lab.sh" exec "$lab" ctl "$build/bin/quarventa" || true
    exit 0
fi

# The user's own shell set-up first, then the demo's: the programs on PATH, `sim`, a prompt
# that says where this shell is.
cat >"$logdir/shellrc" <<RC
[ -f ~/.bashrc ] && . ~/.bashrc
export PATH="$build/bin:\$PATH"
export QUARVENTA_SIM="$logdir/sim.in"
sim() { printf '%s\n' "\$*" >"\$QUARVENTA_SIM"; sleep 0.2; }
PS1="(quarventa demo) \$PS1"
RC
cat >&2 <<TEXT
demo: a shell in the controller's namespace, quarventa-cli on its PATH. Try:
    quarventa-cli discover
    quarventa-cli status "Stage Left Rack"
    quarventa-cli switch "Stage Left Rack" 5 on
    quarventa-cli sequence --all off --step 0.5
    sim silence 2          (a simulator command: list, resume 2, channel 1 3 off, ...)
demo: leave the shell (exit or Ctrl+D) to remove the lab.
TEXT
"$here/lab.sh" exec "$lab" ctl bash --rcfile "$logdir/shellrc" -i || true

#!/usr/bin/env bash
# A private lab network: a namespace for the controller and one for the units, joined by a veth
# pair. Nothing in it can reach the machine's real network, so broadcasts are safe there.
#
# Usage: tools/lab.sh up NAME UNITS      build the lab; prints its addresses (see below)
#        tools/lab.sh down NAME          remove it and end what still runs inside (idempotent)
#        tools/lab.sh exec NAME ctl|units|units-b COMMAND [ARGS...]
#        tools/lab.sh info NAME          print the addresses again
#        tools/lab.sh link NAME UNITS [ADDR/LEN...]   add link b (below)
#        tools/lab.sh set NAME b up|down bring the controller's end of link b up or down
#
# Namespaces NAME-ctl and NAME-units; subnet 10.X.Y.0/24 derived from NAME, so labs of different
# names get different subnets and interface names. The controller is .1, the units .10, .11, ...
# `up` and `info` print shell-style lines: ctl=ADDR, units=ADDR[,ADDR...], subnet=NET/24, and
# ctl_if=, the controller's interface.
# Link b, a second network of the controller's: namespace NAME-units-b joined to the controller's
# by a veth pair of its own, in a subnet of its own (again .1 and .10, .11, ...), then the extra
# unit addresses as given, in any subnet (a unit set to another network's address). `link` and
# `info` print b_ctl=, b_units= (the extra addresses last), b_subnet= and b_ctl_if=. The controller's
# namespace has no default route; 255.255.255.255 is routed by link a, as a workstation's
# default route would pick one network.
# Needs root (CAP_SYS_ADMIN in the initial user namespace).
set -euo pipefail

die() {
    echo "lab.sh: $*" >&2
    exit 1
}

usage() {
    sed -n '5,10p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

check_name() {
    [[ "$1" =~ ^[A-Za-z0-9_.-]{1,40}$ ]] || die "bad lab name '$1' (letters, digits, _ . - ; at most 40)"
}

# Derives the subnet octets and interface names from the lab name.
derive() {
    local name=$1 sum
    sum=$(printf '%s' "$name" | cksum | cut -d' ' -f1)
    octet2=$((1 + sum % 254))
    octet3=$(((sum / 254) % 256))
    subnet="10.$octet2.$octet3"
    tag=$(printf '%08x' "$sum")
    ctl_ns="$name-ctl"
    units_ns="$name-units"
    ctl_if="qv${tag}c"
    units_if="qv${tag}u"
    # Link b: its subnet from the name too, never link a's.
    sum=$(printf '%s/b' "$name" | cksum | cut -d' ' -f1)
    local b2=$((1 + sum % 254)) b3=$(((sum / 254) % 256))
    [ "$b2.$b3" = "$octet2.$octet3" ] && b3=$(((b3 + 1) % 256))
    subnet_b="10.$b2.$b3"
    units_b_ns="$name-units-b"
    ctl_b_if="qv${tag}b"
    units_b_if="qv${tag}w"
}

ns_exists() {
    ip netns list 2>/dev/null | awk '{print $1}' | grep -qx -- "$1"
}

print_info() {
    local count=$1 i addrs=()
    for ((i = 0; i < count; i++)); do
        addrs+=("$subnet.$((10 + i))")
    done
    echo "ctl=$subnet.1"
    echo "units=$(
        IFS=,
        echo "${addrs[*]}"
    )"
    echo "subnet=$subnet.0/24"
    echo "ctl_if=$ctl_if"
}

# Ends what still runs inside a namespace; those are processes the lab's users started there.
end_processes() {
    local ns=$1 pids
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -z "$pids" ] && return 0
    kill -TERM $pids 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        pids=$(ip netns pids "$ns" 2>/dev/null || true)
        [ -z "$pids" ] && return 0
        sleep 0.1
    done
    kill -KILL $pids 2>/dev/null || true
}

lab_down() {
    local ns
    for ns in "$ctl_ns" "$units_ns" "$units_b_ns"; do
        if ns_exists "$ns"; then
            end_processes "$ns"
            ip netns del "$ns" 2>/dev/null || true
        fi
    done
    # A veth left in the caller's namespace by an interrupted `up`.
    ip link del "$ctl_if" 2>/dev/null || true
    ip link del "$units_if" 2>/dev/null || true
    ip link del "$ctl_b_if" 2>/dev/null || true
    ip link del "$units_b_if" 2>/dev/null || true
}

lab_up() {
    local count=$1 i
    [[ "$count" =~ ^[0-9]+$ ]] && [ "$count" -ge 1 ] && [ "$count" -le 245 ] ||
        die "UNITS must be 1 to 245, not '$count'"
    [ "$(id -u)" -eq 0 ] || die "needs root to build network namespaces"

    lab_down
    trap 'lab_down' ERR
    ip netns add "$ctl_ns"
    ip netns add "$units_ns"
    ip link add "$ctl_if" type veth peer name "$units_if"
    ip link set "$ctl_if" netns "$ctl_ns"
    ip link set "$units_if" netns "$units_ns"

    ip -n "$ctl_ns" link set lo up
    ip -n "$units_ns" link set lo up
    ip -n "$ctl_ns" addr add "$subnet.1/24" broadcast "$subnet.255" dev "$ctl_if"
    for ((i = 0; i < count; i++)); do
        ip -n "$units_ns" addr add "$subnet.$((10 + i))/24" broadcast "$subnet.255" dev "$units_if"
    done
    ip -n "$ctl_ns" link set "$ctl_if" up
    ip -n "$units_ns" link set "$units_if" up
    # Without it a send to 255.255.255.255 finds no route.
    ip -n "$ctl_ns" route add 255.255.255.255/32 dev "$ctl_if"
    ip -n "$units_ns" route add 255.255.255.255/32 dev "$units_if"
    # Addresses are usable at once: no duplicate address detection on IPv4, and no IPv6 chatter.
    ip netns exec "$ctl_ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 || true
    ip netns exec "$units_ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 || true
    trap - ERR
    print_info "$count"
}

lab_info() {
    ns_exists "$units_ns" || die "no lab named '$1'"
    local count
    count=$(ip -n "$units_ns" -4 -o addr show dev "$units_if" | wc -l)
    print_info "$count"
    ns_exists "$units_b_ns" && print_link_info
    return 0
}

print_link_info() {
    local addrs
    addrs=$(ip -n "$units_b_ns" -4 -o addr show dev "$units_b_if" | awk '{sub("/.*", "", $4); print $4}' |
        paste -sd, -)
    echo "b_ctl=$subnet_b.1"
    echo "b_units=$addrs"
    echo "b_subnet=$subnet_b.0/24"
    echo "b_ctl_if=$ctl_b_if"
}

link_up() {
    local count=$1 i
    shift
    [[ "$count" =~ ^[0-9]+$ ]] && [ "$count" -ge 1 ] && [ "$count" -le 245 ] ||
        die "UNITS must be 1 to 245, not '$count'"
    local extra
    for extra in "$@"; do
        [[ "$extra" =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}/[0-9]{1,2}$ ]] || die "bad address '$extra' (ADDR/LEN)"
    done
    ns_exists "$ctl_ns" || die "no lab named '$name'"
    ns_exists "$units_b_ns" && die "lab '$name' has link b already"

    trap 'ip netns del "$units_b_ns" 2>/dev/null; ip -n "$ctl_ns" link del "$ctl_b_if" 2>/dev/null' ERR
    ip netns add "$units_b_ns"
    ip link add "$ctl_b_if" netns "$ctl_ns" type veth peer name "$units_b_if" netns "$units_b_ns"
    ip -n "$units_b_ns" link set lo up
    # A unit on link b may hold an address of link a's subnet: its replies come in by b. Loose
    # enough for that, whatever the machine's own defaults are.
    ip netns exec "$ctl_ns" sysctl -qw net.ipv4.conf.all.rp_filter=0
    ip netns exec "$ctl_ns" sysctl -qw "net.ipv4.conf.$ctl_b_if.rp_filter=0"
    ip -n "$ctl_ns" addr add "$subnet_b.1/24" broadcast "$subnet_b.255" dev "$ctl_b_if"
    for ((i = 0; i < count; i++)); do
        ip -n "$units_b_ns" addr add "$subnet_b.$((10 + i))/24" broadcast "$subnet_b.255" dev "$units_b_if"
    done
    for extra in "$@"; do
        ip -n "$units_b_ns" addr add "$extra" broadcast + dev "$units_b_if"
    done
    ip netns exec "$units_b_ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 || true
    ip -n "$ctl_ns" link set "$ctl_b_if" up
    ip -n "$units_b_ns" link set "$units_b_if" up
    ip -n "$units_b_ns" route add 255.255.255.255/32 dev "$units_b_if"
    trap - ERR
    print_link_info
}

link_set() {
    [ "$1" = b ] || usage
    case "$2" in
    up | down) ;;
    *) usage ;;
    esac
    ns_exists "$units_b_ns" || die "lab '$name' has no link b"
    ip -n "$ctl_ns" link set "$ctl_b_if" "$2"
}

[ $# -ge 2 ] || usage
command=$1
name=$2
check_name "$name"
derive "$name"

case "$command" in
up)
    [ $# -eq 3 ] || usage
    lab_up "$3"
    ;;
down)
    [ $# -eq 2 ] || usage
    lab_down
    ;;
info)
    [ $# -eq 2 ] || usage
    lab_info "$name"
    ;;
link)
    [ $# -ge 3 ] || usage
    shift 2
    link_up "$@"
    ;;
set)
    [ $# -eq 4 ] || usage
    link_set "$3" "$4"
    ;;
exec)
    [ $# -ge 4 ] || usage
    case "$3" in
    ctl) ns=$ctl_ns ;;
    units) ns=$units_ns ;;
    units-b) ns=$units_b_ns ;;
    *) usage ;;
    esac
    shift 3
    exec ip netns exec "$ns" "$@"
    ;;
*)
    usage
    ;;
esac

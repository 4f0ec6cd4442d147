#!/usr/bin/env bash
# Runs a command in a fresh network namespace that has only loopback, so nothing it sends
# (broadcasts least of all) can reach a real network.
# Usage: tools/private-net.sh COMMAND [ARGS...]
set -euo pipefail

if [ "${QUARVENTA_PRIVATE_NET:-}" = 1 ]; then
    # Already inside: bring loopback up and run.
    ip link set lo up
    exec "$@"
fi

export QUARVENTA_PRIVATE_NET=1
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- "$0" "$@"
fi
if unshare --user --map-root-user --net -- true 2>/dev/null; then
    exec unshare --user --map-root-user --net -- "$0" "$@"
fi
echo "Cannot make a private network namespace: run as root, or enable unprivileged user" >&2
echo "namespaces (sysctl kernel.unprivileged_userns_clone=1). Refusing to run on this network." >&2
exit 1

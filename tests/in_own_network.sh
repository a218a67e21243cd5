#!/bin/sh
# Runs a command in a network namespace of its own in which only the loopback interface exists
# and is up: nothing it starts can reach beyond this machine.
# Usage: in_own_network.sh COMMAND [ARGS...]
set -eu
if [ "${1:-}" = --inside ]; then
    shift
    ip link set lo up
    exec "$@"
fi
if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- "$0" --inside "$@"
fi
exec unshare --net --map-root-user -- "$0" --inside "$@"

#!/usr/bin/env bash
# Runs a command in a network namespace of its own in which only loopback (lo) is up, so that
# traffic of a test beyond this machine, name lookups included, fails instead of going unseen.
# Making the namespace takes root (unshare from util-linux) and `ip` (iproute2); where it
# cannot be made the command runs with the machine's network, and this says so once.
# Usage: scripts/offline.sh <command> [arguments...]
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi
# `ip` lies in an sbin folder, which the PATH of a user other than root may leave out.
PATH=$PATH:/usr/sbin:/sbin
why=""
if ! command -v unshare >/dev/null; then
  why="unshare is not installed"
elif ! command -v ip >/dev/null; then
  why="ip (iproute2) is not installed"
elif ! refusal=$(unshare --net ip link set lo up 2>&1); then
  why="no network namespace: ${refusal:-unshare failed}"
fi
if [ -n "$why" ]; then
  echo "note: the tests run with this machine's network, not in a namespace of their own ($why)" >&2
  exec "$@"
fi
echo "the tests run in a network namespace of their own with only loopback up" >&2
exec unshare --net sh -c 'ip link set lo up && exec "$@"' offline "$@"

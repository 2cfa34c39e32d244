#!/bin/sh
# Runs a test program in a network namespace of its own with loopback up, so the
# fixed ports it uses (the xAP hub port 3639, the display port 4550) do not meet a
# hub or a running program on the machine. Without the rights to make one
# (unshare -n needs root or a user namespace) the program runs as it is on the
# machine's loopback, and says so; under CI=true that is a failure instead.
if unshare -n true 2>/dev/null && command -v ip >/dev/null 2>&1; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
if [ "${CI:-}" = true ]; then
  echo "netns.sh: CI=true: cannot make a network namespace (unshare -n and ip are needed); not running $1 on the machine's loopback" >&2
  exit 1
fi
echo "netns.sh: no network namespace (unshare -n or ip missing); running $1 on the machine's loopback" >&2
exec "$@"

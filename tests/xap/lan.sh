#!/bin/sh
# Runs a test program in a network namespace of its own with loopback up and one LAN
# address, 198.51.100.1/24 on a veth pair that stays inside the namespace, told to the
# program in XAP_TEST_LAN_ADDRESS. Nothing it sends can leave the namespace. Without the
# rights to make one (unshare -n needs root or a user namespace) the program runs as it
# is and its LAN tests skip; under CI=true that is a failure.
#
# With --slash25 first, the LAN is not a /24: 198.51.100.1/25, and the other end of the pair
# holds the hosts 198.51.100.126 (a display) and 198.51.100.127 (the /25's broadcast address,
# held as a host address so that a test can send from it).
prefix=24
hosts=
if [ "$1" = --slash25 ]; then
  shift
  prefix=25
  hosts='ip addr add 198.51.100.126/32 dev lan1 && ip addr add 198.51.100.127/32 dev lan1 &&'
fi
lan="ip link set lo up && ip link add lan0 type veth peer name lan1 &&
  ip addr add 198.51.100.1/$prefix dev lan0 && $hosts ip link set lan0 up && ip link set lan1 up"
if unshare -n sh -c "$lan" 2>/dev/null; then
  exec unshare -n sh -c "$lan"' && XAP_TEST_LAN_ADDRESS=198.51.100.1 exec "$@"' sh "$@"
fi
if [ "$CI" = true ]; then
  echo "lan.sh: cannot make a network namespace with a LAN address (unshare -n, ip link add veth)" >&2
  exit 1
fi
echo "lan.sh: no network namespace of its own; LAN tests skip" >&2
exec "$@"

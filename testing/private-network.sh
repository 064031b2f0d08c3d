#!/bin/sh
# Runs a command in a private network namespace: lo up, a veth pair whose end
# qvd0 has 10.254.0.1/24 (its peer qvd1 none), and the multicast range routed
# over qvd0. Nothing outside the namespace can be reached from it. Exits 77,
# the skip code of the CTest entries that use it, where no namespace can be
# made.
set -u
PATH="$PATH:/usr/sbin:/sbin"
if [ "${QV_PRIVATE_NETWORK:-}" != 1 ]; then
  for flags in -n -rn; do
    if unshare $flags true 2>/dev/null; then
      QV_PRIVATE_NETWORK=1 exec unshare $flags "$0" "$@"
    fi
  done
  echo "private-network.sh: no network namespace can be made here" >&2
  exit 77
fi
if ! { ip link set lo up &&
  ip link add qvd0 type veth peer name qvd1 &&
  ip addr add 10.254.0.1/24 dev qvd0 &&
  ip link set qvd0 up && ip link set qvd1 up &&
  ip route add 239.0.0.0/8 dev qvd0; }; then
  echo "private-network.sh: the private network cannot be set up" >&2
  exit 77
fi
exec "$@"

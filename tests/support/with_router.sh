#!/bin/bash
# Runs a command on a small network of its own, in network namespaces made
# for it and removed afterwards: the command's machine (192.168.77.2) behind
# a router (192.168.77.1 inside, 203.0.113.7 outside) and, outside, one more
# machine (203.0.113.9) that answers the router's STUN question of its
# public address. The router runs no UPnP or NAT-PMP service of its own:
# the command starts Debian's miniupnpd in it as it needs, with the tables
# set up here. Nothing here reaches beyond this machine.
# The command learns the network from the environment:
#   RALLY_ROUTER_NETNS, RALLY_OUTSIDE_NETNS   the namespaces' names
#   RALLY_ROUTER_INSIDE, RALLY_ROUTER_OUTSIDE the router's two interfaces
#   RALLY_ROUTER_STUN                         the STUN answerer, ADDRESS:PORT
#   RALLY_ROUTER_PUBLIC_ADDRESS               the public address it reports
# Ends with status 77, saying why in one line, where namespaces, nftables or
# miniupnpd cannot be had.
#   usage: with_router.sh COMMAND [ARGUMENT]...
set -u
skip() {
    echo "with_router: skipped: $*" >&2
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for program in ip nft miniupnpd python3; do
    command -v "$program" >/dev/null 2>&1 || skip "no $program here (apt-get install iproute2 nftables miniupnpd-nftables python3)"
done

# Names of this run's own, so that two runs side by side do not meet.
id=$$
router=rally-router-$id
host=rally-host-$id
outside=rally-outside-$id
scratch=$(mktemp -d)
cleanup() {
    [ -n "${stun:-}" ] && kill "$stun" 2>/dev/null && wait "$stun" 2>/dev/null
    for namespace in "$host" "$router" "$outside"; do
        ip netns pids "$namespace" 2>/dev/null | xargs -r kill -9 2>/dev/null
        ip netns del "$namespace" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# In a bare chroot, whose / is no mount point, ip makes the namespaces but
# says it cannot mount them, and they cannot be entered.
for namespace in "$router" "$host" "$outside"; do
    ip netns add "$namespace" 2>"$scratch/netns.log" && ! grep -q . "$scratch/netns.log" &&
        ip netns exec "$namespace" true 2>>"$scratch/netns.log" ||
        skip "no network namespaces here: $(head -n 1 "$scratch/netns.log")"
done
inside=ri$id
outward=ro$id
set -e
ip link add "$inside" netns "$router" type veth peer name hi$id netns "$host"
ip link add "$outward" netns "$router" type veth peer name oi$id netns "$outside"
ip -n "$router" link set lo up
ip -n "$router" address add 192.168.77.1/24 dev "$inside"
ip -n "$router" link set "$inside" up
ip -n "$router" address add 203.0.113.7/24 dev "$outward"
ip -n "$router" link set "$outward" up
ip netns exec "$router" sysctl -qw net.ipv4.ip_forward=1
ip -n "$host" link set lo up
ip -n "$host" address add 192.168.77.2/24 dev hi$id
ip -n "$host" link set hi$id up
ip -n "$host" route add default via 192.168.77.1
ip -n "$outside" link set lo up
ip -n "$outside" address add 203.0.113.9/24 dev oi$id
ip -n "$outside" link set oi$id up
set +e
# The tables miniupnpd adds its rules to, as a router's own start-up makes them.
if ! ip netns exec "$router" nft -f - 2>"$scratch/nft.log" <<EOF; then
table inet filter {
    chain forward {
        type filter hook forward priority 0; policy accept;
        jump miniupnpd
    }
    chain miniupnpd {
    }
}
table inet nat {
    chain prerouting {
        type nat hook prerouting priority -100; policy accept;
        jump prerouting_miniupnpd
    }
    chain postrouting {
        type nat hook postrouting priority 100; policy accept;
        jump postrouting_miniupnpd
        oifname "$outward" masquerade
    }
    chain prerouting_miniupnpd {
    }
    chain postrouting_miniupnpd {
    }
}
EOF
    skip "nftables does not work in a network namespace here: $(head -n 1 "$scratch/nft.log")"
fi

# miniupnpd forwards ports only for a router with a public address. The
# router's outside address here is one reserved for examples, so the STUN
# answerer tells it a public one: a number it reports, never sent to.
public=192.0.1.7
ip netns exec "$outside" python3 "$(dirname "$0")/stun_answer.py" 203.0.113.9 3478 "$public" \
    2>"$scratch/stun.log" &
stun=$!

RALLY_ROUTER_NETNS=$router
RALLY_OUTSIDE_NETNS=$outside
RALLY_ROUTER_INSIDE=$inside
RALLY_ROUTER_OUTSIDE=$outward
RALLY_ROUTER_STUN=203.0.113.9:3478
RALLY_ROUTER_PUBLIC_ADDRESS=$public
export RALLY_ROUTER_NETNS RALLY_OUTSIDE_NETNS RALLY_ROUTER_INSIDE RALLY_ROUTER_OUTSIDE RALLY_ROUTER_STUN \
    RALLY_ROUTER_PUBLIC_ADDRESS
ip netns exec "$host" "$@"

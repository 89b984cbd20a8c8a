#!/bin/sh
# Runs a test program in a fresh network namespace of its own, so socket
# tests see only the addresses set up here and never the machine's network.
#   run_isolated.sh [lo|lan|veth|router] PROGRAM [ARGS...]
# lo      loopback only (127.0.0.1)
# lan     loopback with multicast, 10.77.0.1/24 and 10.77.0.2/24 on it and a
#         default route through it
# veth    a second namespace joined by a veth pair: this side 10.99.0.1/24,
#         the other 10.99.0.2/24 (QV_NETNS_PEER_PID names a process in it)
# router  a nested namespace routes for this one: this side 10.77.1.1 with
#         its default route via 10.77.1.254 (QV_NETNS_ROUTER_PID)
# Exits 77 (skip) with its reason when namespaces are unavailable. Listing
# the tests of a program needs no network and runs it directly.
mode=lo
case "$1" in
    lo|lan|veth|router) mode=$1; shift ;;
esac
[ $# -ge 1 ] || { echo "usage: run_isolated.sh [lo|lan|veth|router] PROGRAM [ARGS...]" >&2; exit 2; }
for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

if [ -z "$QV_NETNS_INSIDE" ]; then
    if ! why=$(unshare -rn true 2>&1); then
        echo "run_isolated: skipped: unshare -rn is unavailable ($why)"
        exit 77
    fi
    QV_NETNS_INSIDE=1 QV_NETNS_MODE=$mode exec unshare -rn sh "$0" "$mode" "$@"
fi

fail() { echo "run_isolated: $mode set-up failed: $*" >&2; exit 1; }
ip link set lo up || fail "lo up"

# A process parked in a namespace of its own, for the far end of a veth pair.
spawn_ns() {
    unshare -n sleep 100000 &
    ns_pid=$!
    trap 'kill "$ns_pid" 2>/dev/null' EXIT
    tries=0
    while [ "$(readlink /proc/$ns_pid/ns/net)" = "$(readlink /proc/$$/ns/net)" ]; do
        tries=$((tries + 1)); [ $tries -le 500 ] || fail "namespace did not start"
        sleep 0.01
    done
}
in_ns() { nsenter -t "$ns_pid" -n "$@"; }
pair_with() {
    ip link add qv0 type veth peer name qv1 || fail "veth pair"
    ip link set qv1 netns "$ns_pid" || fail "move veth"
    ip addr add "$1" dev qv0 && ip link set qv0 up || fail "this side"
    in_ns ip link set lo up && in_ns ip addr add "$2" dev qv1 && in_ns ip link set qv1 up || fail "far side"
}

case $mode in
    lan)
        ip link set lo multicast on || fail "multicast"
        ip addr add 10.77.0.1/24 dev lo && ip addr add 10.77.0.2/24 dev lo || fail "addresses"
        ip route add default dev lo || fail "route"
        ;;
    veth)
        spawn_ns
        pair_with 10.99.0.1/24 10.99.0.2/24
        export QV_NETNS_PEER_PID=$ns_pid
        ;;
    router)
        spawn_ns
        pair_with 10.77.1.1/24 10.77.1.254/24
        ip route add default via 10.77.1.254 || fail "default route"
        in_ns sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward' 2>/dev/null
        export QV_NETNS_ROUTER_PID=$ns_pid
        ;;
esac

"$@"

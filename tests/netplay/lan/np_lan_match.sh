#!/bin/sh
# A LAN match across a veth pair (run_isolated.sh veth): the host's room on
# 10.99.0.1:7800, the guest in the other namespace. Each runs its own copy
# of the exerciser from its own folder (the room file lives beside it). The
# guest must list the room by its beacon, be refused a wrong password and
# join; both launch records must agree on the session and the key; then two
# harness peers started from the records play 600 ticks with equal digests.
# Last, a second process from the host's folder joins a room there through
# the room file and launches from it when the file shows the start.
#   np_lan_match.sh EXERCISER HARNESS WORKDIR
set -u
. "$(dirname "$0")/../frontend/np_match_check.sh"
exerciser=$1
harness=$2
dir=$3
[ -n "${QV_NETNS_PEER_PID:-}" ] || { echo "np_lan_match: needs run_isolated.sh veth"; exit 77; }
rm -rf "$dir"
mkdir -p "$dir/a" "$dir/b" || exit 1
cp "$exerciser" "$dir/a/" && cp "$exerciser" "$dir/b/" || exit 1
cd "$dir" || exit 1
name=$(basename "$exerciser")
peer() { nsenter -t "$QV_NETNS_PEER_PID" -n "$@"; }
# Broadcasts leave through the pair on both sides.
ip route add default dev qv0 || exit 1
peer ip route add default dev qv1 || exit 1

failed=0
fail() {
    echo "np_lan_match: $*"
    failed=1
}
field() { sed -n "s/^record.* $2=\([^ ]*\).*/\1/p" "$1"; }

"a/$name" host 0.0.0.0:7800 Den secret >host.out 2>host.err &
host=$!
peer "b/$name" guest Den secret >guest.out 2>guest.err
guest_rc=$?
wait "$host"
host_rc=$?
[ "$host_rc" -eq 0 ] || fail "host exited $host_rc"
[ "$guest_rc" -eq 0 ] || fail "guest exited $guest_rc"
grep -q '^create=0 bind=0.0.0.0:7800$' host.out || fail "host create: $(head -n 1 host.out)"
grep -q '^listed id=lan:10.99.0.1:7800 name=LAN - Den players=1$' guest.out || fail "listing: $(grep listed guest.out)"
grep -q '^join_wrong=-2$' guest.out || fail "wrong password: $(grep join_wrong guest.out)"
grep -q '^join=0$' guest.out || fail "join: $(grep '^join=' guest.out)"
grep -q '^quelvaron: LAN settled session BIOS = ' host.out || fail "no settled BIOS line"
grep -q '^quelvaron: LAN guest memcard (P2 card as slot 2) = off$' host.out || fail "no guest memcard line"
[ "$(field host.out local_slot)" = 0 ] || fail "host slot"
[ "$(field guest.out local_slot)" = 1 ] || fail "guest slot"
[ "$(field host.out bind)" = 0.0.0.0:7800 ] || fail "host bind $(field host.out bind)"
[ -z "$(field host.out peer)" ] || fail "host dials $(field host.out peer)"
[ "$(field guest.out bind)" = 0.0.0.0:0 ] || fail "guest bind $(field guest.out bind)"
[ "$(field guest.out peer)" = 10.99.0.1:7800 ] || fail "guest peer $(field guest.out peer)"
session=$(field host.out session)
[ -n "$session" ] && [ "$session" != 0 ] && [ "$session" = "$(field guest.out session)" ] || fail "sessions differ"
key=$(sed -n 's/^key=//p' host.out)
[ ${#key} -eq 64 ] || fail "no match key"
[ "$key" = "$(sed -n 's/^key=//p' guest.out)" ] || fail "match keys differ"
grep -q "$key" host.err guest.err && fail "the key was printed to the log"
if [ "$failed" -ne 0 ]; then
    cat host.out host.err guest.out guest.err
    exit 1
fi

ticks=600
"$harness" --key "$key" --mode delay --delay "$(field host.out delay)" --ticks $ticks --pad-seed 7 --slot 0 \
    --bind "$(field host.out bind)" --out-dir a >a.out 2>&1 &
a=$!
peer "$harness" --key "$key" --mode delay --delay "$(field guest.out delay)" --ticks $ticks --pad-seed 7 --slot 1 \
    --bind "$(field guest.out bind)" --peer "$(field guest.out peer)" --out-dir b >b.out 2>&1
b_rc=$?
wait "$a"
a_rc=$?
check_played $ticks "$a_rc" "$b_rc"
if [ "$failed" -ne 0 ]; then
    cat host.out guest.out
    tail -n 20 a.out b.out
    exit 1
fi

# The same-machine guest: no datagram carries its seat or the start.
mkfifo hold || exit 1
"a/$name" host 0.0.0.0:7801 Nook "" hold <hold >host2.out 2>host2.err &
host=$!
exec 4>hold
(cd a && "./$name" guest Nook "" lan:0.0.0.0:7801) >guest2.out 2>guest2.err
guest_rc=$?
exec 4>&-
wait "$host"
host_rc=$?
[ "$host_rc" -eq 0 ] || fail "same-folder host exited $host_rc"
[ "$guest_rc" -eq 0 ] || fail "same-folder guest exited $guest_rc"
[ "$(field guest2.out peer)" = 0.0.0.0:7801 ] || fail "same-folder guest peer $(field guest2.out peer)"
[ "$(field guest2.out local_slot)" = 1 ] || fail "same-folder guest slot"
[ "$(field host2.out session)" = "$(field guest2.out session)" ] || fail "same-folder sessions differ"
key2=$(sed -n 's/^key=//p' host2.out)
[ ${#key2} -eq 64 ] && [ "$key2" = "$(sed -n 's/^key=//p' guest2.out)" ] || fail "same-folder keys differ"
[ "$key2" != "$key" ] || fail "two rooms share a key"
[ -e a/netplay_lan_lobby.txt ] && fail "the room file outlived its host"
if [ "$failed" -ne 0 ]; then
    cat host2.out host2.err guest2.out guest2.err
    exit 1
fi
echo "np_lan_match: records agree (session $session), $ticks ticks played with equal digests; same-folder guest launched"

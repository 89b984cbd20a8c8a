#!/bin/sh
# A lobby match on the fake lobby: the host creates a room, the guest finds
# and joins it, both get ready, the host starts. Both launch records must
# name their own session slot and agree on the session and the match key;
# then two harness peers started from the records play 600 ticks with equal
# pads and digests.
#   np_lobby_match.sh FAKE_LOBBY EXERCISER HARNESS WORKDIR
set -u
. "$(dirname "$0")/np_match_check.sh"
lobby=$1
exerciser=$2
harness=$3
dir=$4
rm -rf "$dir"
mkdir -p "$dir/a" "$dir/b" || exit 1
cd "$dir" || exit 1

mkfifo lobby.in || exit 1
"$lobby" <lobby.in >lobby.out 2>&1 &
lobby_pid=$!
exec 3>lobby.in
trap 'exec 3>&-; kill "$lobby_pid" 2>/dev/null' EXIT
tries=0
until grep -q '^port ' lobby.out; do
    tries=$((tries + 1)); [ $tries -le 500 ] || { echo "np_lobby_match: no lobby"; exit 1; }
    sleep 0.01
done
url="ws://127.0.0.1:$(sed -n 's/^port //p' lobby.out)"

failed=0
fail() {
    echo "np_lobby_match: $*"
    failed=1
}
# A field of the launch record a peer printed.
field() { sed -n "s/^record.* $2=\([^ ]*\).*/\1/p" "$1"; }

"$exerciser" host "$url" "0.0.0.0:7777" >host.out 2>host.err &
host=$!
"$exerciser" guest "$url" >guest.out 2>guest.err
guest_rc=$?
wait "$host"
host_rc=$?
[ "$host_rc" -eq 0 ] || fail "host exited $host_rc"
[ "$guest_rc" -eq 0 ] || fail "guest exited $guest_rc"
grep -q '^create=0 bind=0.0.0.0:7777$' host.out || fail "host bind: $(head -n 1 host.out)"
grep -q '^join=0 bind=0.0.0.0:7778$' guest.out || fail "guest bind: $(head -n 1 guest.out)"
[ "$(field host.out local_slot)" = 0 ] || fail "host slot"
[ "$(field guest.out local_slot)" = 1 ] || fail "guest slot"
[ "$(field host.out session)" = "$(field guest.out session)" ] || fail "sessions differ"
key=$(sed -n 's/^key=//p' host.out)
[ ${#key} -eq 64 ] || fail "no match key"
[ "$key" = "$(sed -n 's/^key=//p' guest.out)" ] || fail "match keys differ"
# Each dials the other's endpoint as the lobby handed it out: the other's
# port at the address it reaches the lobby from (loopback here), while it
# binds the wildcard address.
port_of() { echo "${1##*:}"; }
[ "$(field host.out peer)" = "127.0.0.1:$(port_of "$(field guest.out bind)")" ] || fail "host peer $(field host.out peer)"
[ "$(field guest.out peer)" = "127.0.0.1:$(port_of "$(field host.out bind)")" ] || fail "guest peer $(field guest.out peer)"
for f in host.out guest.out; do
    [ "$(field $f delay)" = 20 ] || fail "$f: delay $(field $f delay)"
    [ "$(field $f prediction)" = 10 ] || fail "$f: prediction $(field $f prediction)"
    [ "$(field $f plan)" = 1 ] || fail "$f: no plan"
done
if [ "$failed" -ne 0 ]; then
    cat host.out host.err guest.out guest.err
    exit 1
fi

ticks=600
"$harness" --key "$key" --mode delay --delay "$(field host.out delay)" --ticks $ticks --pad-seed 7 --slot 0 \
    --bind "$(field host.out bind)" --peer "$(field host.out peer)" --out-dir a >a.out 2>&1 &
a=$!
"$harness" --key "$key" --mode delay --delay "$(field guest.out delay)" --ticks $ticks --pad-seed 7 --slot 1 \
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
echo "np_lobby_match: records agree (session $(field host.out session)), $ticks ticks played with equal digests"

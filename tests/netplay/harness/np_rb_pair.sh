#!/bin/sh
# Two harness peers play a 1,200-tick rollback match on loopback at 60 frames
# a second without the link simulator, the host rewinding 16 ticks every 64
# (PSX_RB_DET_SELFTEST); then the host's pad log is replayed offline. The
# host must begin episodes and the guest follow them, both must commit at
# least 10, no POST may differ, both must exit 0, apply the same pads, reach
# the same core digest on every tick, match the replay and be confirmed to
# within 16 ticks of the end: a tick's digest is confirmed by the frames
# after it (repeated with the next three, a lost one healed once both sides
# hold a tick 8 past it), and an episode committed in the last ticks clears
# the digests of the ticks after its tip that came before its commit; a
# match that stops at the last tick has no frames left to bring them again.
# The only aborts allowed are the host's after a peer-ahead NACK (a
# self-test rewind that loads behind the guest's agreed watermark is
# refused, and the NACK reopens a light episode there), a tip extension
# given up because the peer committed the episode first (the extension
# realigns to that commit) and an episode given up because both sides began
# one at once (a guest whose prediction of the host's pad was wrong begins
# its own; on a busy machine the host's pads come late more often).
#   np_rb_pair.sh HARNESS WORKDIR
set -u
bin=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/a" "$dir/b" "$dir/offline" || exit 1
key=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff
ticks=1200
run_peer() {
    PSX_RB_DET_SELFTEST=64 "$bin" --key "$key" --mode rb --delay 2 --ticks "$ticks" --pad-seed 7 --fps 60 "$@"
}
run_peer --slot 0 --bind 127.0.0.1:42020 --out-dir "$dir/a" >"$dir/a.out" 2>&1 &
host=$!
run_peer --slot 1 --bind 127.0.0.1:42021 --peer 127.0.0.1:42020 --out-dir "$dir/b" >"$dir/b.out" 2>&1 &
guest=$!
wait "$host"
host_rc=$?
wait "$guest"
guest_rc=$?

failed=0
fail() {
    echo "np_rb_pair: $*"
    failed=1
}
[ "$host_rc" -eq 0 ] || fail "host exited $host_rc"
[ "$guest_rc" -eq 0 ] || fail "guest exited $guest_rc"
grep -q "quelvaron: rb det-selftest rewind mismatch=" "$dir/a.out" || fail "the host ran no self-test"
for peer in a b; do
    out="$dir/$peer.out"
    begun=$(grep -c "quelvaron: rb begin epoch=" "$out")
    followed=$(grep -c "quelvaron: rb follow epoch=" "$out")
    committed=$(grep -c "quelvaron: rb episode commit through=" "$out")
    aborted=$(grep -c "quelvaron: rb episode ABORT" "$out")
    [ "$peer" = b ] || [ "$begun" -ge 1 ] || fail "host: began no episode"
    [ "$peer" = a ] || [ "$followed" -ge 1 ] || fail "guest: followed no episode"
    others=$(grep "quelvaron: rb episode ABORT" "$out" |
        grep -v "peer follow NACK load=[0-9]* (peer tip=[0-9]* ahead)" |
        grep -v "tie-break yield (dual initiation)" |
        grep -cv "tip-extend abandon (peer committed below extension)")
    [ "$others" -eq 0 ] || fail "$peer: $others episodes aborted otherwise"
    grep -q "quelvaron: rb post core diverge\|quelvaron: rb post av diverge" "$out" && fail "$peer: a POST differed"
    [ "$committed" -ge 10 ] || fail "$peer: committed only $committed episodes"
    grep -q "rb DESYNC" "$out" && fail "$peer: DESYNC reported"
    grep -q "quelvaron: rb boot dig0 synced core=" "$out" || fail "$peer: tick 1 admitted without the boot digest gate"
    lines=$(wc -l <"$dir/$peer/pads.log")
    [ "$lines" -eq "$ticks" ] || fail "$peer: $lines ticks logged"
    resolved=$(sed -n 's/.*resolved_through=\([0-9]*\).*/\1/p' "$out")
    [ "${resolved:-0}" -ge $((ticks - 16)) ] || fail "$peer: resolved through ${resolved:-none}"
    echo "np_rb_pair: $peer: $begun begun, $followed followed, $committed committed, $aborted aborted"
done
cmp -s "$dir/a/pads.log" "$dir/b/pads.log" || fail "the applied pads differ"
cmp -s "$dir/a/digests.log" "$dir/b/digests.log" || fail "the digests differ"
"$bin" --offline "$dir/a/pads.log" --out-dir "$dir/offline" || fail "offline replay failed"
cmp -s "$dir/a/digests.log" "$dir/offline/digests.log" || fail "the offline replay differs"
if [ "$failed" -ne 0 ]; then
    tail -n 5 "$dir/a.out" "$dir/b.out"
    exit 1
fi
echo "np_rb_pair: $ticks ticks, pads and digests equal on both peers and in the replay"

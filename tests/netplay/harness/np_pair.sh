#!/bin/sh
# Two harness peers play 1,800 ticks of a delay-sync match on loopback, each
# through the link simulator (20 ms, +/-10 ms, 10 % loss, its own seed); then
# the host's pad log is replayed offline. Both peers must apply the same
# pads, reach the same core digest on every tick, match the replay, and
# have their digests confirmed through tick 1,736 at least.
#   np_pair.sh HARNESS WORKDIR
set -u
bin=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/a" "$dir/b" "$dir/offline" || exit 1
key=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff
ticks=1800
run_peer() {
    seed=$1
    shift
    DNET_SIM_LATENCY_MS=20 DNET_SIM_JITTER_MS=10 DNET_SIM_LOSS_PCT=10 DNET_SIM_SEED=$seed \
        "$bin" --key "$key" --mode delay --delay 2 --ticks "$ticks" --pad-seed 7 "$@"
}
run_peer 11 --slot 0 --bind 127.0.0.1:42000 --out-dir "$dir/a" >"$dir/a.out" 2>&1 &
host=$!
run_peer 23 --slot 1 --bind 127.0.0.1:42001 --peer 127.0.0.1:42000 --out-dir "$dir/b" >"$dir/b.out" 2>&1 &
guest=$!
wait "$host"
host_rc=$?
wait "$guest"
guest_rc=$?

failed=0
fail() {
    echo "np_pair: $*"
    failed=1
}
[ "$host_rc" -eq 0 ] || fail "host exited $host_rc"
[ "$guest_rc" -eq 0 ] || fail "guest exited $guest_rc"
for peer in a b; do
    grep -q "dnet: \*\*\* LINK SIMULATOR ENGAGED \*\*\*" "$dir/$peer.out" || fail "$peer: link simulator not engaged"
    grep -q "quelvaron: rb FIRST CORE DIVERGE" "$dir/$peer.out" && fail "$peer: digests diverged"
    lines=$(wc -l <"$dir/$peer/pads.log")
    [ "$lines" -eq "$ticks" ] || fail "$peer: $lines ticks logged"
    resolved=$(sed -n 's/.*resolved_through=\([0-9]*\).*/\1/p' "$dir/$peer.out")
    [ "${resolved:-0}" -ge 1736 ] || fail "$peer: resolved through ${resolved:-none}"
done
cmp -s "$dir/a/pads.log" "$dir/b/pads.log" || fail "the applied pads differ"
cmp -s "$dir/a/digests.log" "$dir/b/digests.log" || fail "the digests differ"
"$bin" --offline "$dir/a/pads.log" --out-dir "$dir/offline" || fail "offline replay failed"
cmp -s "$dir/a/digests.log" "$dir/offline/digests.log" || fail "the offline replay differs"
if [ "$failed" -ne 0 ]; then
    tail -n 20 "$dir/a.out" "$dir/b.out"
    exit 1
fi
echo "np_pair: $ticks ticks, pads and digests equal on both peers and in the replay"

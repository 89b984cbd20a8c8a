#!/bin/sh
# Two harness peers play a 3,600-tick rollback match at 60 frames a second,
# each through the link simulator (150 ms, +/-30 ms, 5 % loss, its own
# seed), with pads that change every 8 ticks and are released for the last
# 120; then the host's pad log is replayed offline. Both must begin and
# commit episodes (10 at least), report no DESYNC, exit 0, apply the same
# pads, reach the same core digest on every tick, match the replay and be
# confirmed through tick 3,536 at least. Prints the ticks a second reached
# and where each peer's wall time went.
# The host binds PORT (42030 unless given), the guest PORT + 1.
#   np_rb_lossy.sh HARNESS WORKDIR [SEED_A SEED_B [PORT]]
set -u
bin=$1
dir=$2
seed_a=${3:-11}
seed_b=${4:-23}
port=${5:-42030}
case "$port" in
'' | *[!0-9]*)
    echo "np_rb_lossy: bad port '$port'"
    exit 2
    ;;
esac
rm -rf "$dir"
mkdir -p "$dir/a" "$dir/b" "$dir/offline" || exit 1
key=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff
ticks=3600
run_peer() {
    seed=$1
    shift
    DNET_SIM_LATENCY_MS=150 DNET_SIM_JITTER_MS=30 DNET_SIM_LOSS_PCT=5 DNET_SIM_SEED=$seed \
        "$bin" --key "$key" --mode rb --delay 2 --ticks "$ticks" --pad-seed 7 --pad-hold 8 --release-tail 120 \
        --fps 60 "$@"
}
start=$(date +%s)
run_peer "$seed_a" --slot 0 --bind 127.0.0.1:$port --out-dir "$dir/a" >"$dir/a.out" 2>&1 &
host=$!
run_peer "$seed_b" --slot 1 --bind 127.0.0.1:$((port + 1)) --peer 127.0.0.1:$port --out-dir "$dir/b" >"$dir/b.out" 2>&1 &
guest=$!
wait "$host"
host_rc=$?
wait "$guest"
guest_rc=$?
secs=$(($(date +%s) - start))

failed=0
fail() {
    echo "np_rb_lossy: $*"
    failed=1
}
[ "$host_rc" -eq 0 ] || fail "host exited $host_rc"
[ "$guest_rc" -eq 0 ] || fail "guest exited $guest_rc"
for peer in a b; do
    out="$dir/$peer.out"
    grep -q "dnet: \*\*\* LINK SIMULATOR ENGAGED \*\*\*" "$out" || fail "$peer: link simulator not engaged"
    grep -q "quelvaron: rb begin epoch=" "$out" || fail "$peer: began no episode"
    committed=$(grep -c "quelvaron: rb episode commit through=" "$out")
    [ "$committed" -ge 10 ] || fail "$peer: committed only $committed episodes"
    grep -q "rb DESYNC" "$out" && fail "$peer: DESYNC reported"
    lines=$(wc -l <"$dir/$peer/pads.log")
    [ "$lines" -eq "$ticks" ] || fail "$peer: $lines ticks logged"
    resolved=$(sed -n 's/.*resolved_through=\([0-9]*\).*/\1/p' "$out")
    [ "${resolved:-0}" -ge 3536 ] || fail "$peer: resolved through ${resolved:-none}"
    echo "np_rb_lossy: $peer: $committed committed, $(grep -c "quelvaron: rb episode ABORT" "$out") aborted"
    # Where this peer's wall time went, longest first.
    grep "^np_peer_harness: slot=[0-9]* wall [0-9]" "$out" | sed "s/^np_peer_harness: /np_rb_lossy: $peer: /"
    grep "^np_peer_harness: slot=[0-9]* wall [a-z]" "$out" | awk '{print $(NF - 1), $0}' | sort -n -r | head -n 8 |
        cut -d' ' -f2- | sed "s/^np_peer_harness: slot=[0-9]* wall /np_rb_lossy: $peer:   /"
done
cmp -s "$dir/a/pads.log" "$dir/b/pads.log" || fail "the applied pads differ"
cmp -s "$dir/a/digests.log" "$dir/b/digests.log" || fail "the digests differ"
"$bin" --offline "$dir/a/pads.log" --out-dir "$dir/offline" || fail "offline replay failed"
cmp -s "$dir/a/digests.log" "$dir/offline/digests.log" || fail "the offline replay differs"
echo "np_rb_lossy: $ticks ticks in $secs s ($((ticks / (secs > 0 ? secs : 1))) ticks a second, 60 wanted)"
if [ "$failed" -ne 0 ]; then
    tail -n 5 "$dir/a.out" "$dir/b.out"
    exit 1
fi
echo "np_rb_lossy: pads and digests equal on both peers and in the replay"

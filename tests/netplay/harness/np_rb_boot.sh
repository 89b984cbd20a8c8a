#!/bin/sh
# Two harness peers start a rollback match whose consoles differ after tick
# 0 (the guest's is disturbed): the boot digest gate must hold tick 1 on
# both, each printing the mismatch once, so that neither admits it.
#   np_rb_boot.sh HARNESS WORKDIR
set -u
bin=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/a" "$dir/b" || exit 1
key=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff
"$bin" --key "$key" --mode rb --delay 2 --ticks 60 --fps 60 \
    --slot 0 --bind 127.0.0.1:42030 --out-dir "$dir/a" >"$dir/a.out" 2>&1 &
host=$!
"$bin" --key "$key" --mode rb --delay 2 --ticks 60 --fps 60 --perturb-at 0 \
    --slot 1 --bind 127.0.0.1:42031 --peer 127.0.0.1:42030 --out-dir "$dir/b" >"$dir/b.out" 2>&1 &
guest=$!
wait "$host"
wait "$guest"

failed=0
fail() {
    echo "np_rb_boot: $*"
    failed=1
}
for peer in a b; do
    out="$dir/$peer.out"
    n=$(grep -c "quelvaron: rb boot dig0 MISMATCH local=[0-9a-f]\{8\} peer=[0-9a-f]\{8\} (hold; rematch BIOS backend / HLE plan?)" "$out")
    [ "$n" -eq 1 ] || fail "$peer: $n mismatch lines"
    grep -q "quelvaron: rb boot dig0 synced" "$out" && fail "$peer: synced"
    grep -q "np_peer_harness: tick 1 never admitted" "$out" || fail "$peer: tick 1 was admitted"
done
if [ "$failed" -ne 0 ]; then
    tail -n 5 "$dir/a.out" "$dir/b.out"
    exit 1
fi
echo "np_rb_boot: both peers hold tick 1 while their tick-0 digests differ"

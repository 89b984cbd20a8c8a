#!/bin/sh
# Two harness peers play 700 ticks of a delay-sync match on loopback; the
# guest's console is disturbed after tick 500. Each peer must report the
# first core divergence at tick 500, and only once, while both still finish.
#   np_diverge.sh HARNESS WORKDIR
set -u
bin=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/a" "$dir/b" || exit 1
key=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff
ticks=700
"$bin" --key "$key" --mode delay --delay 2 --ticks "$ticks" --pad-seed 3 \
    --slot 0 --bind 127.0.0.1:42010 --out-dir "$dir/a" >"$dir/a.out" 2>&1 &
host=$!
"$bin" --key "$key" --mode delay --delay 2 --ticks "$ticks" --pad-seed 3 --perturb-at 500 \
    --slot 1 --bind 127.0.0.1:42011 --peer 127.0.0.1:42010 --out-dir "$dir/b" >"$dir/b.out" 2>&1 &
guest=$!
wait "$host"
host_rc=$?
wait "$guest"
guest_rc=$?

failed=0
fail() {
    echo "np_diverge: $*"
    failed=1
}
[ "$host_rc" -eq 0 ] || fail "host exited $host_rc"
[ "$guest_rc" -eq 0 ] || fail "guest exited $guest_rc"
for peer in a b; do
    n=$(grep -c "quelvaron: rb FIRST CORE DIVERGE" "$dir/$peer.out")
    [ "$n" -eq 1 ] || fail "$peer: $n first-divergence lines"
    grep -q "quelvaron: rb FIRST CORE DIVERGE sim=500 " "$dir/$peer.out" || fail "$peer: divergence not at tick 500"
done
cmp -s "$dir/a/pads.log" "$dir/b/pads.log" || fail "the applied pads differ"
head -n 500 "$dir/a/digests.log" >"$dir/a.before"
head -n 500 "$dir/b/digests.log" >"$dir/b.before"
cmp -s "$dir/a.before" "$dir/b.before" || fail "the digests differ before tick 500"
if [ "$failed" -ne 0 ]; then
    grep -h "DIVERGE" "$dir/a.out" "$dir/b.out"
    tail -n 20 "$dir/a.out" "$dir/b.out"
    exit 1
fi
echo "np_diverge: the disturbed tick 500 is reported once by each peer"

# Sourced by the match scripts: after two harness peers played in folders
# a and b, `check_played TICKS HOST_RC GUEST_RC` fails (through the
# script's `fail`) unless both ended well, logged every tick and agree on
# every pad and digest.
check_played() {
    [ "$2" -eq 0 ] || fail "host peer exited $2"
    [ "$3" -eq 0 ] || fail "guest peer exited $3"
    for p in a b; do
        lines=$(wc -l <"$p/pads.log" 2>/dev/null || echo 0)
        [ "$lines" -eq "$1" ] || fail "$p: $lines ticks logged"
    done
    cmp -s a/digests.log b/digests.log || fail "the digests differ"
    cmp -s a/pads.log b/pads.log || fail "the applied pads differ"
}

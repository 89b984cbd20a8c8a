#!/usr/bin/env bash
# What the product tells the player at the start, run as a player starts it:
#  - a .bin chosen beside its .cue is mounted through the cue, and the
#    console and the screen (a note three lines high, under a private X
#    server) say so in the disc path resolution's words;
#  - a .bin without a cue sheet starts with the note that its audio tracks
#    are unknown;
#  - a FIFO given as the disc is refused as a missing file is;
#  - the Vulkan renderer where Vulkan has no window surface (no ICD) falls
#    back to the software renderer with one line, and the game starts.
#   startup_notes.sh BUILD_DIR    (exit 77: no Xvfb; skipped)
set -u
build="$1"
harness_dir="$(cd "$(dirname "$0")" && pwd)"
export PYTHONDONTWRITEBYTECODE=1
. "$harness_dir/private_x.sh" 1280x1024
cd "$work"
fail() { echo "FAIL: $1"; [ -n "${2:-}" ] && cat "$2"; exit 1; }
mkdir discs loose
cp "$build/demo/demo.bin" "$build/demo/demo.cue" discs/
cp "$build/demo/demo.bin" loose/
mkfifo fifo.bin

# run OUT ARGS...: the product on the demo's game.toml (a run that does not
# end by itself ends after 60 s).
run() {
  local out="$1"
  shift
  env SDL_AUDIO_DRIVER=dummy PSX_EXIT_AFTER_MS=60000 "$build/quelvaron" --no-launcher --game "$build/demo/game.toml" \
    "$@" >"$out" 2>&1 </dev/null
}
entered() { grep -q "bios phase: end=game_entry" "$1"; }
# until_entry OUT PID: waits (up to a minute) for the game's entry, then asks
# the run to quit as a closed window does; its status in $status.
until_entry() {
  for _ in $(seq 1 600); do entered "$1" && break; kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  kill -TERM "$2" 2>/dev/null
  wait "$2"
  status=$?
}

# The redirect, seen on the screen while the window is up.
note='quelvaron: Mounting "demo.cue" instead of "demo.bin" so the disc'"'"'s 2 tracks (including CD audio) are available.'
DISPLAY="$display" SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy PSX_EXIT_AFTER_MS=60000 \
  "$build/quelvaron" --no-launcher --renderer software --game "$build/demo/game.toml" --disc discs/demo.bin \
  >redirect.txt 2>&1 &
pid=$!
# The note's box (the on-screen display's grey, 0x202020) at the top left,
# taller than one line: its three lines are drawn whole. It shows for 8 s
# from the window's first frames, long before the game's entry on a loaded
# machine: the screen is grabbed from the start, for a minute at most.
tall=0
grab_until=$((SECONDS + 60))
while [ "$SECONDS" -lt "$grab_until" ] && kill -0 "$pid" 2>/dev/null; do
  [ -s fb/Xvfb_screen0 ] || { sleep 0.2; continue; }
  cp fb/Xvfb_screen0 grab.xwd
  tall="$(PYTHONPATH="$harness_dir" python3 - grab.xwd <<'PY'
import sys
import xwd_grab
w, h, px = xwd_grab.load(sys.argv[1])
rows = [y for y in range(0, min(h, 400)) if sum(1 for x in range(0, min(w, 900), 4) if px(x, y) == 0x202020) > 60]
print(rows[-1] - rows[0] + 1 if rows else 0)
PY
)"
  [ "$tall" -ge 90 ] && break
  sleep 0.2
done
for _ in $(seq 1 600); do entered redirect.txt && break; kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
entered redirect.txt || { kill "$pid" 2>/dev/null; fail "the demo did not start from its .bin" redirect.txt; }
grep -qxF "$note" redirect.txt || { kill "$pid" 2>/dev/null; fail "no redirect sentence" redirect.txt; }
kill -TERM "$pid" 2>/dev/null
wait "$pid"
[ "$tall" -ge 90 ] || fail "the note's box is $tall pixels high, not three lines" redirect.txt

run loose.txt --headless --disc loose/demo.bin &
until_entry loose.txt $!
entered loose.txt || fail "the demo did not start from a .bin without a cue" loose.txt
grep -qxF 'quelvaron: "demo.bin" has no cue sheet beside it, so its audio tracks are unknown and the disc plays without CD audio.' loose.txt ||
  fail "no note about the unknown audio tracks" loose.txt
grep -q "Mounting" loose.txt && fail "a redirect without a cue" loose.txt

run missing.txt --headless --disc loose/none.bin
missing=$?
run fifo.txt --headless --disc fifo.bin
fifo=$?
[ "$missing" = 1 ] || fail "a missing disc exited $missing" missing.txt
[ "$fifo" = "$missing" ] || fail "a FIFO as the disc exited $fifo, a missing one $missing" fifo.txt
for f in missing.txt fifo.txt; do
  grep -q "Disc Image Not Found" "$f" || fail "$f: no refusal" "$f"
  grep -q "quelvaron: start refused (no_disc)" "$f" || fail "$f: not refused as no_disc" "$f"
  entered "$f" && fail "$f: the game started" "$f"
done

DISPLAY="$display" SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy PSX_EXIT_AFTER_MS=60000 \
  VK_ICD_FILENAMES=/nonexistent.json VK_DRIVER_FILES=/nonexistent.json \
  "$build/quelvaron" --no-launcher --renderer vulkan --game "$build/demo/game.toml" --disc "$build/demo/demo.cue" \
  >vulkan.txt 2>&1 &
until_entry vulkan.txt $!
[ "$(grep -c "falling back to the software renderer" vulkan.txt)" = 1 ] || fail "not one fallback line" vulkan.txt
grep -q "start refused" vulkan.txt && fail "the start was refused" vulkan.txt
entered vulkan.txt || fail "the demo did not start on the software renderer" vulkan.txt
[ "$status" = 0 ] || fail "the fallback run exited $status" vulkan.txt
echo "ok: redirect note on console and screen ($tall pixels), no-cue note, FIFO refused as missing, Vulkan fallback"

#!/usr/bin/env bash
# A texture replacement on screen: the product runs the demo disc with the
# OpenGL renderer under a private X server and a numeric-PNG pack made here
# that replaces the demo's 16 x 16 checkerboard with one magenta image; a grab
# of the X screen shows magenta where the checkerboard is drawn, unscaled at
# (224, 160) of the 320 x 240 picture (demo.h).
#   texture_pack_demo.sh BUILD_DIR [render-thread]
set -u
build="$(cd "$1" && pwd)"
render_thread=0
[ "${2:-}" = render-thread ] && render_thread=1
harness_dir="$(cd "$(dirname "$0")" && pwd)"
export PYTHONDONTWRITEBYTECODE=1  # xwd_grab.py is imported from the source tree
. "$harness_dir/private_x.sh" 1024x768
mkdir "$work/demo-texture-replacements"

# The pack: the demo's texture (DEMO_TEX_A 0x7FFF and DEMO_TEX_B 0x001F in
# 4 x 4 squares) is named by the CRC-32 of its little-endian words; its
# replacement is twice as large.
python3 - "$work/demo-texture-replacements" <<'PY'
import struct, sys, zlib
words = [0x001F if ((x // 4 + y // 4) & 1) else 0x7FFF for y in range(16) for x in range(16)]
key = zlib.crc32(struct.pack("<256H", *words))
size = 32
raw = b"".join(b"\0" + bytes([255, 0, 255, 255]) * size for _ in range(size))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
open(f"{sys.argv[1]}/{key:x}-0.png", "wb").write(png)
PY

cd "$work"
DISPLAY="$display" SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy PSX_EXIT_AFTER_MS=60000 \
  PSX_RENDER_THREAD=$render_thread QUELVARON_HD_TEXTURE_ROOT="$work/demo-texture-replacements" \
  "$build/quelvaron" --no-launcher --renderer opengl --game "$build/demo/game.toml" --disc "$build/demo/demo.cue" \
  >"$work/run.txt" 2>&1 &
run_pid=$!
for _ in $(seq 1 300); do grep -q "bios phase: end=game_entry" "$work/run.txt" && break; sleep 0.1; done
# On a loaded machine the demo's first picture can come late: the screen is
# grabbed again (up to 10 times, 1 s apart) until the checked area is magenta.
for _ in $(seq 1 10); do
  sleep 1
  cp "$work/fb/Xvfb_screen0" "$work/grab.xwd"
  PYTHONPATH="$harness_dir" python3 - "$work/grab.xwd" >"$work/check.txt" <<'PY' && break
import sys
import xwd_grab
w, h, screen = xwd_grab.load(sys.argv[1])
# The picture is the one non-black area of the screen (the demo's background
# fills the display), away from the X server's cursor in the middle.
lit = [(x, y) for y in range(0, h, 2) for x in range(0, w, 2)
       if screen(x, y) and (abs(x - w // 2) >= 32 or abs(y - h // 2) >= 32)]
if not lit:
    print("nothing on the screen")
    sys.exit(1)
left, top = min(x for x, _ in lit), min(y for _, y in lit)
right, bottom = max(x for x, _ in lit) + 2, max(y for _, y in lit) + 2
scale = (right - left) / 320.0
points = [(224 + x + 0.5, 160 + y + 0.5) for y in range(1, 15, 3) for x in range(1, 15, 3)]
wrong = [(x, y, hex(screen(left + int(x * scale), top + int(y * scale)))) for x, y in points
         if screen(left + int(x * scale), top + int(y * scale)) != 0xFF00FF]
print(f"picture {left},{top}-{right},{bottom}; {len(points)} points checked, {len(wrong)} not magenta {wrong[:4]}")
sys.exit(0 if not wrong else 1)
PY
done
kill -TERM "$run_pid" 2>/dev/null
wait "$run_pid"
status=$?
cat "$work/check.txt"
[ "$status" = 0 ] || { cat "$work/run.txt"; echo "run exited $status"; exit 1; }
grep -q "GL GPU pipeline ready" "$work/run.txt" || { cat "$work/run.txt"; echo "OpenGL did not start"; exit 1; }
grep -q "quelvaron: texture pack '.*': 1 replacements" "$work/run.txt" || { cat "$work/run.txt"; echo "pack not opened"; exit 1; }
grep -q "not magenta \[\]" "$work/check.txt" || { cat "$work/run.txt"; echo "replacement not on screen"; exit 1; }

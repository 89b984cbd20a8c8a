#!/usr/bin/env bash
# The product's windowed run of the demo disc under a private X server: it
# exits 0, and a grab of the X screen while the window is up shows the demo's
# picture (compared with the harness's picture of the same disc, but for the
# movie and the status row, which change as the demo runs).
#   windowed_demo.sh BUILD_DIR [software|opengl|opengl-render-thread|opengl-cpu-present]
# (opengl-render-thread also runs the present thread; opengl-cpu-present
# presents the CPU copy of VRAM, PSX_GL_FORCE_CPU_PRESENT)
# The harness draws with the software renderer. Both show the console's
# expansion of each 5-bit step; the OpenGL renderer interpolates Gouraud
# colours from the 8-bit vertex colours and strips the low bits of the result,
# as the console does, where the software spans start from 5-bit colours (up
# to 2 steps apart), so its run allows 2 expanded steps (17).
set -u
build="$1"
renderer="${2:-software}"
render_thread=0
cpu_present=0
if [ "$renderer" = opengl-render-thread ]; then
  renderer=opengl
  render_thread=1
elif [ "$renderer" = opengl-cpu-present ]; then
  renderer=opengl
  cpu_present=1
fi
tolerance=8
[ "$renderer" = opengl ] && tolerance=17
harness_dir="$(cd "$(dirname "$0")" && pwd)"
export PYTHONDONTWRITEBYTECODE=1  # xwd_grab.py is imported from the source tree
. "$harness_dir/private_x.sh" 1600x1200
mkdir "$work/harness"

SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "$build/quelvaron-harness" --disc "$build/demo/demo.cue" \
  --out "$work/harness" --frames 180 >/dev/null || { echo "harness run failed"; exit 1; }

cd "$work"
# On a loaded machine the first picture can come late: the screen is grabbed
# again (up to 5 times, 1 s apart) while it is still black. The run then ends
# as when the user closes the window (SIGTERM reaches the product as a quit
# request); PSX_EXIT_AFTER_MS only bounds a run that ignores it.
DISPLAY="$display" SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy PSX_EXIT_AFTER_MS=60000 PSX_RENDER_THREAD=$render_thread PSX_PRESENT_THREAD=$render_thread PSX_GL_FORCE_CPU_PRESENT=$cpu_present \
  "$build/quelvaron" --no-launcher --renderer "$renderer" --game "$build/demo/game.toml" --disc "$build/demo/demo.cue" >"$work/run.txt" 2>&1 &
run_pid=$!
for _ in $(seq 1 90); do grep -q "bios phase: end=game_entry" "$work/run.txt" && break; sleep 0.1; done
sleep 1
for _ in $(seq 1 5); do
  sleep 1
  cp "$work/fb/Xvfb_screen0" "$work/grab.xwd"
  PYTHONPATH="$harness_dir" python3 - "$work/grab.xwd" <<'PY' && break
import sys
import xwd_grab
w, h, screen = xwd_grab.load(sys.argv[1])
lit = any(screen(x, y)
          for y in range(0, h, 8) for x in range(0, w, 8)
          if abs(x - w // 2) >= 32 or abs(y - h // 2) >= 32)  # not the X server's cursor
sys.exit(0 if lit else 1)
PY
done
kill -TERM "$run_pid" 2>/dev/null
wait "$run_pid"
status=$?
[ "$status" = 0 ] || { cat "$work/run.txt"; echo "windowed run exited $status"; exit 1; }
! grep -q "PSX_EXIT_AFTER_MS reached" "$work/run.txt" || { cat "$work/run.txt"; echo "quit request ignored"; exit 1; }
[ ! -e "$work/psx_crash.txt" ] || { echo "crash note written"; exit 1; }
# The quit the signal posted keeps its origin in the run report.
grep -q '"exit_origin": "signal_sigterm"' "$work/psx_last_run_report.json" ||
  { grep exit_origin "$work/psx_last_run_report.json"; echo "SIGTERM not recorded as the exit origin"; exit 1; }
[ "$renderer" != opengl ] || grep -q "GL GPU pipeline ready" "$work/run.txt" || { cat "$work/run.txt"; echo "OpenGL did not start"; exit 1; }
[ "$render_thread" = 0 ] || grep -q "quelvaron: render thread on (OpenGL, 2 frame(s) in flight)" "$work/run.txt" || { cat "$work/run.txt"; echo "render thread did not start"; exit 1; }
[ "$render_thread" = 0 ] || grep -q "quelvaron: present thread on (3 slots)" "$work/run.txt" || { cat "$work/run.txt"; echo "present thread did not start"; exit 1; }

PYTHONPATH="$harness_dir" python3 - "$work/grab.xwd" "$work/harness/screen.png" "$tolerance" <<'PY'
import struct, sys, zlib
import xwd_grab

def read_png(path):
    data = open(path, "rb").read()
    at, idat = 8, b""
    while at < len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, _, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    bpp = 4 if colour == 6 else 3
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width * bpp)
    stride = width * bpp
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1: line[i] = (line[i] + a) & 255
            elif kind == 2: line[i] = (line[i] + b) & 255
            elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows

pw, ph, pbpp, picture = read_png(sys.argv[2])
assert (pw, ph) == (320, 240), (pw, ph)
w, h, screen = xwd_grab.load(sys.argv[1])
def display(x, y):
    return tuple(picture[y][x * pbpp:x * pbpp + 3])
# The picture is the one non-black area of the screen (the window centred
# on it, the background colour filling the display).
lit = [(x, y) for y in range(0, h, 2) for x in range(0, w, 2) if screen(x, y)]
assert lit, "nothing on the screen"
left, top = min(x for x, _ in lit), min(y for _, y in lit)
right, bottom = max(x for x, _ in lit) + 2, max(y for _, y in lit) + 2
scale = (right - left) / 320.0
assert abs((bottom - top) / 240.0 - scale) < 0.05, (left, top, right, bottom)
checked = wrong = 0
for y in range(1, 239, 3):
    for x in range(1, 319, 3):
        c = display(x, y)
        if any(display(x + dx, y + dy) != c for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            continue  # edges are filtered
        sx, sy = left + int((x + 0.5) * scale), top + int((y + 0.5) * scale)
        if abs(sx - w // 2) < 32 and abs(sy - h // 2) < 32:
            continue  # the X server's cursor
        if y >= 222 or (256 <= x < 304 and 152 <= y < 184):
            continue  # the status row and the movie (DEMO_STATUS_Y, DEMO_MOVIE_*)
        got = screen(sx, sy)
        checked += 1
        if any(abs(((got >> s) & 255) - v) > int(sys.argv[3]) for s, v in zip((16, 8, 0), c)):
            wrong += 1
            if wrong < 6: print(x, y, sx, sy, hex(got), c)
print(f"{checked} points checked, {wrong} differ")
sys.exit(0 if checked > 2000 and wrong == 0 else 1)
PY

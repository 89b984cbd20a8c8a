#!/usr/bin/env bash
# The product's windowed run of the demo disc under a private X server: it
# exits 0, and a grab of the X screen while the window is up shows the demo's
# picture, its 3-D scene included (windowed_match.py compares it with the
# harness's picture of the same disc, but for the movie and the status row,
# which change as the demo runs).
#   windowed_demo.sh BUILD_DIR [software|opengl|opengl-render-thread|opengl-cpu-present|vulkan]
# (opengl-render-thread also runs the present thread; opengl-cpu-present
# presents the CPU copy of VRAM, PSX_GL_FORCE_CPU_PRESENT)
# The harness draws with the software renderer. All show the console's
# expansion of each 5-bit step; the OpenGL and Vulkan renderers interpolate
# Gouraud colours from the 8-bit vertex colours and modulate textures with
# them, as the console does, where the software spans start from 5-bit
# colours: up to 2 steps apart for OpenGL (17), 3 for Vulkan, which rounds
# where OpenGL truncates (25).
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
[ "$renderer" = vulkan ] && tolerance=25
harness_dir="$(cd "$(dirname "$0")" && pwd)"
export PYTHONDONTWRITEBYTECODE=1  # xwd_grab.py is imported from the source tree
. "$harness_dir/private_x.sh" 1600x1200
mkdir "$work/harness"

SDL_VIDEO_DRIVER=offscreen SDL_AUDIO_DRIVER=dummy "$build/quelvaron-harness" --disc "$build/demo/demo.cue" \
  --out "$work/harness" --frames 180 >/dev/null || { echo "harness run failed"; exit 1; }

cd "$work"
# On a loaded machine the first picture can come late, and a grab can catch
# the 24-bit start, an unfinished layout or a frame still on its way: the
# screen is grabbed again, 1 s apart, until it shows the picture (at most 20
# times). The run then ends as when the user closes the window (SIGTERM
# reaches the product as a quit request); PSX_EXIT_AFTER_MS only bounds a run
# that ignores it.
DISPLAY="$display" SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy PSX_EXIT_AFTER_MS=60000 PSX_RENDER_THREAD=$render_thread PSX_PRESENT_THREAD=$render_thread PSX_GL_FORCE_CPU_PRESENT=$cpu_present \
  "$build/quelvaron" --no-launcher --renderer "$renderer" --game "$build/demo/game.toml" --disc "$build/demo/demo.cue" >"$work/run.txt" 2>&1 &
run_pid=$!
for _ in $(seq 1 300); do grep -q "bios phase: end=game_entry" "$work/run.txt" && break; sleep 0.1; done
matched=0
for _ in $(seq 1 20); do
  sleep 1
  cp "$work/fb/Xvfb_screen0" "$work/grab.xwd"
  if PYTHONPATH="$harness_dir" python3 "$harness_dir/windowed_match.py" "$work/grab.xwd" "$work/harness/screen.png" \
       "$tolerance" >"$work/match.txt"; then
    matched=1
    break
  fi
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
[ "$renderer" != vulkan ] || grep -q "vulkan: instance/device/swapchain/VRAM" "$work/run.txt" || { cat "$work/run.txt"; echo "Vulkan did not start"; exit 1; }
[ "$render_thread" = 0 ] || grep -q "quelvaron: render thread on (OpenGL, 2 frame(s) in flight)" "$work/run.txt" || { cat "$work/run.txt"; echo "render thread did not start"; exit 1; }
[ "$render_thread" = 0 ] || grep -q "quelvaron: present thread on (3 slots)" "$work/run.txt" || { cat "$work/run.txt"; echo "present thread did not start"; exit 1; }

cat "$work/match.txt"
[ "$matched" = 1 ] || { cat "$work/run.txt"; echo "the screen never showed the demo's picture"; exit 1; }

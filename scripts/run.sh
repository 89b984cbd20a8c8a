#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and boots the
# bundled demo disc with the bundled test BIOS in the demo's native product
# (its game code recompiled, build/demo/project/build-release/quelvaron);
# QUELVARON_INTERPRETED=1 runs the build's own product instead, which
# interprets the demo's code. With a display the program opens its window;
# without one it runs headless for PSX_EXIT_AFTER_MS milliseconds (default
# 3000) and prints its start-up and boot lines.
source "$(dirname "$0")/common.sh"
demo="$BUILD_DIR/demo"
if [[ "${QUELVARON_INTERPRETED:-0}" != "0" ]]; then
  quelvaron_build --target quelvaron --target quelvaron_demo_disc
  exe="$BUILD_DIR/quelvaron"
  game="$demo/game.toml"
else
  quelvaron_build --target quelvaron_demo_native
  exe="$demo/project/build-release/quelvaron"
  game="$demo/project/game.toml"
fi
args=(--no-launcher --game "$game" --disc "$demo/demo.cue")
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe" "${args[@]}" "$@"
fi
echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so no window opens; running headless."
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-offscreen}" SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
export PSX_EXIT_AFTER_MS="${PSX_EXIT_AFTER_MS:-3000}"
exec "$exe" --headless "${args[@]}" "$@"

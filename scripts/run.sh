#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and boots the
# bundled demo disc with the bundled test BIOS. With a display the program
# opens its window; without one it runs headless for PSX_EXIT_AFTER_MS
# milliseconds (default 3000) and prints its start-up and boot lines.
source "$(dirname "$0")/common.sh"
quelvaron_build --target quelvaron --target quelvaron_demo_disc
demo="$BUILD_DIR/demo"
args=(--no-launcher --game "$demo/game.toml" --disc "$demo/demo.cue")
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$BUILD_DIR/quelvaron" "${args[@]}" "$@"
fi
echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so no window opens; running headless."
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-offscreen}" SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
export PSX_EXIT_AFTER_MS="${PSX_EXIT_AFTER_MS:-3000}"
exec "$BUILD_DIR/quelvaron" --headless "${args[@]}" "$@"

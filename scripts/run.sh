#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, checks the build
# and runs a game session headless: the shipped test BIOS boots on the
# emulated machine without a window and the run ends by itself after
# PSX_EXIT_AFTER_MS (3 seconds unless set).
source "$(dirname "$0")/common.sh"
quelvaron_build --target quelvaron
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-offscreen}" SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
export PSX_EXIT_AFTER_MS="${PSX_EXIT_AFTER_MS:-3000}"
"$BUILD_DIR/quelvaron" --self-check
exec "$BUILD_DIR/quelvaron" --headless "$@"

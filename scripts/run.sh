#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs the
# program's main job headless.
source "$(dirname "$0")/common.sh"
quelvaron_build --target quelvaron
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-offscreen}" SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
exec "$BUILD_DIR/quelvaron" --self-check "$@"

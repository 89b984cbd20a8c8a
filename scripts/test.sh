#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs the tests.
source "$(dirname "$0")/common.sh"
quelvaron_build
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-offscreen}" SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$JOBS" --timeout 600

#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs the tests.
# The benchmark executables are not built here (no test runs them): set
# QUELVARON_BUILD_BENCH=ON to build them too.
QUELVARON_CMAKE_ARGS="-DQUELVARON_BUILD_BENCH=${QUELVARON_BUILD_BENCH:-OFF} ${QUELVARON_CMAKE_ARGS:-}"
source "$(dirname "$0")/common.sh"
quelvaron_build
export SDL_VIDEO_DRIVER="${SDL_VIDEO_DRIVER:-offscreen}" SDL_AUDIO_DRIVER="${SDL_AUDIO_DRIVER:-dummy}"
# Two cases per core: many cases spend most of their time waiting (sockets,
# timers, child processes, a link simulator's delays) rather than computing,
# and one per core left the cores half idle.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$((JOBS * 2))" --timeout 600

#!/usr/bin/env bash
# Runs a Vulkan test binary on Mesa lavapipe alone, under a private X server
# (tests/host/harness/private_x.sh).
#   run_headless.sh [--validation | --no-device] BINARY [ARGS...]
# --validation  loads the Khronos validation layer through the environment
#               and fails on any "Validation Error" line.
# --no-device   points the loader at no driver at all.
# Without a lavapipe ICD or Xvfb the binary runs as is and its tests skip.
set -u
mode=plain
case "${1:-}" in
  --validation) mode=validation; shift ;;
  --no-device) mode=no-device; shift ;;
esac
binary="$1"
shift

icd=""
for f in /usr/share/vulkan/icd.d/lvp_icd*.json; do
  [ -e "$f" ] && { icd="$f"; break; }
done
if [ -n "$icd" ]; then
  export VK_ICD_FILENAMES="$icd" VK_DRIVER_FILES="$icd"
fi
if [ "$mode" = no-device ]; then
  export VK_ICD_FILENAMES=/nonexistent/quelvaron_no_icd.json VK_DRIVER_FILES=/nonexistent/quelvaron_no_icd.json
  export QUELVARON_VK_EXPECT_NO_DEVICE=1
fi
export LP_NUM_THREADS="${LP_NUM_THREADS:-$(nproc 2>/dev/null || echo 2)}"
export SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy
unset VK_INSTANCE_LAYERS
[ "$mode" = validation ] && export VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation

# A private X server of this run's own; without one the binary runs as is.
here="$(cd "$(dirname "$0")" && pwd)"
skip() { echo "run_headless: no X server could be started ($1); the Vulkan tests will skip" >&2; }
run() {
  unset DISPLAY
  if [ -n "$icd" ] || [ "$mode" = no-device ]; then
    . "$here/../../../host/harness/private_x.sh" 640x480 && export DISPLAY="$display"
  fi
  "$binary" "$@"
}

if [ "$mode" != validation ]; then
  run "$@"
  exit
fi
log="$(mktemp)"
run "$@" >"$log" 2>&1
status=$?
cat "$log"
if grep -q "Validation Error" "$log"; then
  echo "validation layer reported errors" >&2
  status=1
fi
rm -f "$log"
exit "$status"

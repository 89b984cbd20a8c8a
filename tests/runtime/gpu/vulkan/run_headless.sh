#!/usr/bin/env bash
# Runs a Vulkan test binary on Mesa lavapipe alone, under a private X server
# (Xvfb, the server xvfb-run starts).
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

# A private X server on a display number Xvfb picks itself (-displayfd), so
# parallel runs never race for one.
xvfb_pid=""
stop_x() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
}
trap stop_x EXIT
start_x() {
  command -v Xvfb >/dev/null 2>&1 || return 1
  local number_file
  number_file="$(mktemp)"
  Xvfb -displayfd 9 -screen 0 640x480x24 -nolisten tcp 9>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    if [ -s "$number_file" ]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
      rm -f "$number_file"
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  stop_x
  return 1
}

run() {
  unset DISPLAY
  if [ -n "$icd" ] || [ "$mode" = no-device ]; then
    start_x || echo "run_headless: no X server could be started; the Vulkan tests will skip" >&2
  fi
  "$binary" "$@"
}

if [ "$mode" != validation ]; then
  run "$@"
  status=$?
  stop_x
  exit "$status"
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
stop_x
exit "$status"

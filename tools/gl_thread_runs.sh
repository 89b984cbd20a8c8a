#!/usr/bin/env bash
# Runs the product windowed on the demo disc again and again with OpenGL's
# render thread and present thread both on, under a private X server, and
# counts how each run ended: a clean exit, a crash (the run died by a
# signal) or another failure. The threads share the renderer's objects
# across two contexts; a fault between them shows as a crash in some runs
# out of many, so the count is what tells.
#
#   tools/gl_thread_runs.sh [-n RUNS] [-j AT_ONCE] [-t MS] [-p PRODUCT] [-e NAME=VALUE]... BUILD_DIR
#
#   -n RUNS     how many runs (default 300)
#   -j AT_ONCE  runs at once, each in a window of its own (default 3)
#   -t MS       how long each run plays before it exits (PSX_EXIT_AFTER_MS,
#               default 8000: past the demo's title and its first scenes)
#   -p PRODUCT  the product to run (default BUILD_DIR/quelvaron; the demo
#               project's, BUILD_DIR/demo/project/build-release/quelvaron,
#               runs the demo natively)
#   -e N=V      one more variable for every run (PSX_RENDER_THREAD=0 counts
#               the present thread alone, and so on)
#
# Prints one line a run that did not exit cleanly, with its log kept under
# the work folder it names, then the counts. Exits 1 when any run crashed or
# failed.
set -u
runs=300
at_once=3
ms=8000
extra=()
product=""
while getopts "n:j:t:p:e:" opt; do
  case "$opt" in
    n) runs="$OPTARG" ;;
    j) at_once="$OPTARG" ;;
    t) ms="$OPTARG" ;;
    p) product="$(realpath "$OPTARG")" ;;
    e) extra+=("$OPTARG") ;;
    *) sed -n '2,23p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { sed -n '2,23p' "$0"; exit 2; }
build="$(realpath "$1")"
[ -n "$product" ] || product="$build/quelvaron"
[ -x "$product" ] || { echo "gl_thread_runs: no product at $product"; exit 2; }
command -v Xvfb >/dev/null || { echo "gl_thread_runs: Xvfb is not installed"; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/gl-thread-runs-XXXXXX")"
Xvfb -displayfd 9 -screen 0 1600x1200x24 -nolisten tcp -noreset -nocursor 9>"$work/display" >"$work/xvfb.err" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "gl_thread_runs: Xvfb did not start"; exit 2; }
display=":$(tr -d '[:space:]' <"$work/display")"

one_run() {
  local n="$1" dir="$work/run-$1" status
  mkdir -p "$dir"
  (cd "$dir" && env DISPLAY="$display" SDL_VIDEO_DRIVER=x11 SDL_AUDIO_DRIVER=dummy PSX_EXIT_AFTER_MS="$ms" \
     PSX_RENDER_THREAD=1 PSX_PRESENT_THREAD=1 "${extra[@]}" \
     "$product" --no-launcher --renderer opengl --game "$build/demo/game.toml" --disc "$build/demo/demo.cue" \
     >"$dir/run.txt" 2>&1)
  status=$?
  if [ "$status" = 0 ] && grep -q "present thread on" "$dir/run.txt" && grep -q "render thread on" "$dir/run.txt"; then
    rm -rf "$dir"
    echo ok >"$work/result-$n"
  elif [ "$status" -gt 128 ]; then
    echo "run $n: crashed (signal $((status - 128))), log in $dir"
    echo crash >"$work/result-$n"
  else
    echo "run $n: failed (exit $status, or a thread did not start), log in $dir"
    echo fail >"$work/result-$n"
  fi
}
export -f one_run
export work display ms product build
export GL_THREAD_RUNS_EXTRA="${extra[*]:-}"

seq 1 "$runs" | xargs -P "$at_once" -I{} bash -c 'extra=($GL_THREAD_RUNS_EXTRA); one_run "$@"' _ {}
ok=$(cat "$work"/result-* 2>/dev/null | grep -c '^ok$')
crash=$(cat "$work"/result-* 2>/dev/null | grep -c '^crash$')
fail=$(cat "$work"/result-* 2>/dev/null | grep -c '^fail$')
echo "gl_thread_runs: $runs runs with both threads: $ok clean, $crash crashed, $fail failed (logs: $work)"
[ "$crash" = 0 ] && [ "$fail" = 0 ]

#!/usr/bin/env bash
# A fuzzing campaign over the fuzz targets (every quelvaron_add_fuzz_target
# of the build, wherever its sources live): builds them with
# clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into a
# build folder of their own, then runs each from a copy of its committed
# seeds (tests/fuzz/corpus/TARGET), several targets at once on the cores
# given, and prints what each did: its runs and its findings.
#
#   tools/fuzz_campaign.sh [-t SECONDS] [-n RUNS] [-j CORES] [-b BUILD_DIR] [-o OUT_DIR] [TARGET...]
#   tools/fuzz_campaign.sh -l [-b BUILD_DIR]
#
#   -t SECONDS  how long each target runs (default 60)
#   -n RUNS     stop a target after this many runs instead (the time still
#               bounds it); for instance -n 10000000 -t 7200
#   -j CORES    targets run at once, one core each (default 4; the build
#               uses as many jobs)
#   -b DIR      the fuzz build folder (default build-fuzz)
#   -o DIR      where each target's corpus, log and findings go (default
#               fuzz-campaign); the committed seeds are never written
#   TARGET...   the targets to run (default: every libFuzzer target)
#   -l          list every target the build folder has, with its program's
#               path (a tab between), and build or run nothing
#
# A finding (crash, sanitizer report, leak, time-out or memory limit) ends
# that target's run; its input is kept in OUT_DIR/TARGET/findings and
# replays with the target's program (-l names it) and FILE. The summary table is also
# written to OUT_DIR/summary.txt. A target whose run ended without libFuzzer's
# statistics (it died quietly, or silenced standard error) shows "?" runs.
# Exits 1 when any target found something or shows "?".
set -euo pipefail

seconds=60
runs=0
cores=4
list_only=0
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-fuzz"
out="$here/fuzz-campaign"
while getopts "t:n:j:b:o:l" opt; do
  case "$opt" in
    t) seconds="$OPTARG" ;;
    n) runs="$OPTARG" ;;
    j) cores="$OPTARG" ;;
    b) build="$(realpath -m "$OPTARG")" ;;
    o) out="$(realpath -m "$OPTARG")" ;;
    l) list_only=1 ;;
    *) sed -n '2,32p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# The build writes the list of its program targets, each with its path (the
# Python target has none); the campaign runs them wherever they are built.
list="$build/fuzz_targets.tsv"
if [ "$list_only" = 1 ]; then
  [ -f "$list" ] || { echo "fuzz_campaign: $build has no fuzz_targets.tsv (configure it first)"; exit 2; }
  cat "$list"
  exit 0
fi
command -v clang >/dev/null && command -v clang++ >/dev/null || { echo "fuzz_campaign: clang is not installed"; exit 2; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DQUELVARON_FUZZ=ON -DQUELVARON_BUILD_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
[ -f "$list" ] || cmake "$build" >/dev/null
declare -A program
while IFS=$'\t' read -r name path; do program["$name"]="$path"; done <"$list"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(cut -f1 "$list")
mapfile -t buildable < <(for t in "${targets[@]}"; do [ -n "${program[$t]:-}" ] && echo "$t"; done)
[ ${#buildable[@]} -gt 0 ] || { echo "fuzz_campaign: no libFuzzer target among: ${targets[*]}"; exit 2; }
cmake --build "$build" -j "$cores" --target "${buildable[@]}"

mkdir -p "$out"
# Scratch files of the targets on a memory file system where there is one.
scratch_root="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && scratch_root=/dev/shm
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

run_one() {
  local t="$1" dir="$out/$1" exe
  exe="$(awk -F '\t' -v t="$1" '$1 == t { print $2 }' "$list")"
  mkdir -p "$dir/corpus" "$dir/findings" "$dir/tmp"
  [ -d "$here/tests/fuzz/corpus/$t" ] && cp -n "$here/tests/fuzz/corpus/$t"/* "$dir/corpus/" 2>/dev/null || true
  local scratch
  scratch="$(mktemp -d "$scratch_root/quelvaron-fuzz-$t-XXXXXX")"
  local limit=(-max_total_time="$seconds")
  [ "$runs" -gt 0 ] && limit+=(-runs="$runs")
  # The fuzzer's own folder is its working folder: files a target writes
  # there stay with its run.
  # What the readers print (a refusal line per input for some) is left out:
  # the log keeps the end of the run, with its statistics and any report.
  (cd "$dir/tmp" && TMPDIR="$scratch" "$exe" "${limit[@]}" -print_final_stats=1 \
     -close_fd_mask=1 -rss_limit_mb=4096 -timeout=30 -artifact_prefix="$dir/findings/" "$dir/corpus" 2>&1 |
     tail -n 400 >"$dir/log.txt") || true
  rm -rf "$scratch"
  local executed findings
  executed="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -1)"
  findings="$(find "$dir/findings" -type f | wc -l)"
  printf '%-32s %12s %3s\n' "$t" "${executed:-?}" "$findings" >"$dir/result.txt"
}
export -f run_one
export out build here seconds runs scratch_root list

printf '%s\n' "${buildable[@]}" | xargs -P "$cores" -I{} bash -c 'run_one "$@"' _ {}
{
  printf '%-32s %12s %3s\n' target runs findings
  for t in "${buildable[@]}"; do cat "$out/$t/result.txt"; done
} | tee "$out/summary.txt"
! awk 'NR > 1 && ($3 != 0 || $2 == "?") { found = 1 } END { exit !found }' "$out/summary.txt"

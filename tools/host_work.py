"""Host instructions per guest instruction (a speed report, not a test).

usage: python3 tools/host_work.py BUILD_DIR [--rows ROW,...] [--frames N]
                                   [--json FILE] [--keep DIR] [--valgrind PATH]

BUILD_DIR is a build with the benchmarks (QUELVARON_BUILD_BENCH=ON, Release;
the workload's benchmark is built on request: cmake --build BUILD_DIR
--target quelvaron_native_workload_bench). Every row is counted the same
way: its benchmark runs under callgrind (Debian's valgrind), which zeroes
its counts where a measuring window opens (host_work_begin) and dumps them
where it closes (host_work_end, tests/support/host_work.h); the window
prints the guest instructions it retired. Host instructions are callgrind's
Ir inside the windows on the thread that opens them (the one running the
guest; callgrind counts each thread apart), so the figures do not depend on
the machine's speed or load, and two commits compare on any machine. Other
threads (a renderer's, the audio device's, workers) are left out: how much
they run under valgrind depends on how slow it makes the guest's thread. A native run's guest instructions are those of the interpreted run
of the same guest work (equal cycles per frame), which its benchmark runs
first; the CRC rows take the program's own count.

Rows:
  interp-alu       the interpreter's ALU and load loop (BM_InterpretAluLoadLoop)
  interp-crc       CRC-32 over 64 KiB, twice, interpreted (BM_Crc32NativeVersusInterpreted)
  native-crc       the same, generated code
  interp-mixed     the test ROM's boot and two frames of the mixed program,
  native-mixed     interpreted and generated code (BM_MixedNativeVersusInterpreted)
  interp-workload  the compiler-built workload disc's game frames (N frames,
  native-workload  default 90, about three rounds of its tests, from the 10th
                   frame after its entry), interpreted and native

The product's defaults hold (the guest cycle profile on, the instruction
cache model as each benchmark sets it); nothing in the environment is
changed but the headless SDL drivers.
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# (executable, benchmark filter, rows it prints)
GROUPS = (
    ("quelvaron_execution_bench", "^BM_InterpretAluLoadLoop$", ("interp-alu",)),
    ("quelvaron_overlay_bench", "^BM_(Crc32|Mixed)NativeVersusInterpreted/",
     ("interp-crc", "native-crc", "interp-mixed", "native-mixed")),
    ("quelvaron_native_workload_bench", "^BM_Workload(Interpreted|Native)/", ("interp-workload", "native-workload")),
)
ROWS = tuple(r for _, _, rows in GROUPS for r in rows)
# (native row, interpreted row): the interpreter's host work over the native code's
PAIRS = (("native-crc", "interp-crc"), ("native-mixed", "interp-mixed"), ("native-workload", "interp-workload"))

_LINE = re.compile(r"^host-work (\S+) (\d+)$")


def find_executable(build, name):
    hits = sorted(glob.glob(os.path.join(os.path.abspath(build), "**", name), recursive=True))
    hits = [h for h in hits if os.path.isfile(h) and os.access(h, os.X_OK)]
    return hits[0] if hits else None


def dump_total(path):
    """The dump's trigger, its Ir total and whether its thread opened the window."""
    trigger, total, opener = "", None, False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("desc: Trigger:"):
                trigger = line.split(":", 2)[2].strip()
            elif line.startswith("summary:") or (total is None and line.startswith("totals:")):
                total = int(line.split()[1])
            elif not opener and "host_work_begin" in line:
                opener = True
    return trigger, total, opener


def dump_number(path):
    """A dump's number in callgrind's per-thread names (OUT.N-TT)."""
    m = re.search(r"\.(\d+)-\d+$", path)
    return int(m.group(1)) if m else 0


def run_group(valgrind, exe, bench_filter, work, frames):
    """The windows of one benchmark run: [(row, guest instructions, host instructions)]."""
    out = os.path.join(work, os.path.basename(exe) + ".cg")
    for old in glob.glob(out + "*"):
        os.remove(old)
    env = dict(os.environ)
    env.setdefault("SDL_VIDEO_DRIVER", "offscreen")
    env.setdefault("SDL_AUDIO_DRIVER", "dummy")
    env["QUELVARON_HOST_WORK_FRAMES"] = str(frames)
    cmd = [valgrind, "--tool=callgrind", "--separate-threads=yes", "--callgrind-out-file=" + out,
           "--zero-before=host_work_begin",
           "--dump-before=host_work_end", "--dump-instr=no", "--dump-line=no", exe,
           "--benchmark_filter=" + bench_filter, "--benchmark_min_time=0.000001"]
    proc = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stdout[-2000:] + proc.stderr[-4000:])
        raise SystemExit("%s failed (exit %d)" % (os.path.basename(exe), proc.returncode))
    lines = [m.groups() for m in map(_LINE.match, proc.stderr.splitlines()) if m]
    windows = {}
    for path in glob.glob(out + ".*-*"):
        trigger, total, opener = dump_total(path)
        if "host_work_end" in trigger and total is not None and opener:
            n = dump_number(path)
            if n in windows:
                raise SystemExit("%s: two threads opened window %d" % (os.path.basename(exe), n))
            windows[n] = total
    dumps = [windows[n] for n in sorted(windows)]
    if len(dumps) != len(lines):
        raise SystemExit("%s: %d windows printed, %d dumped" % (os.path.basename(exe), len(lines), len(dumps)))
    return [(row, int(guest), host) for (row, guest), host in zip(lines, dumps)]


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    ap.add_argument("build")
    ap.add_argument("--rows", default=",".join(ROWS), help="comma-separated rows (default: all)")
    ap.add_argument("--frames", type=int, default=90, help="the workload's window in frames (default 90)")
    ap.add_argument("--json", help="also write the figures here")
    ap.add_argument("--keep", help="keep callgrind's files in this folder")
    ap.add_argument("--valgrind", default=shutil.which("valgrind") or "valgrind")
    args = ap.parse_args(argv)
    wanted = [r for r in args.rows.split(",") if r]
    unknown = [r for r in wanted if r not in ROWS]
    if unknown:
        ap.error("unknown rows: " + ", ".join(unknown))
    if not shutil.which(args.valgrind):
        ap.error("valgrind not found (Debian: apt-get install valgrind)")
    work = args.keep or tempfile.mkdtemp(prefix="qv_host_work_")
    os.makedirs(work, exist_ok=True)
    sums = {}
    try:
        for name, bench_filter, rows in GROUPS:
            if not any(r in wanted for r in rows):
                continue
            exe = find_executable(args.build, name)
            if not exe:
                print("%-16s (no %s in %s)" % (rows[0], name, args.build))
                continue
            for row, guest, host in run_group(args.valgrind, exe, bench_filter, work, args.frames):
                g, h, n = sums.get(row, (0, 0, 0))
                sums[row] = (g + guest, h + host, n + 1)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("%-16s %8s %16s %16s %12s" % ("row", "windows", "guest insns", "host insns", "host/guest"))
    figures = {}
    for row in ROWS:
        if row not in wanted or row not in sums:
            continue
        guest, host, n = sums[row]
        per = host / guest if guest else float("nan")
        figures[row] = {"windows": n, "guest_instructions": guest, "host_instructions": host,
                        "host_per_guest": per}
        print("%-16s %8d %16d %16d %12.2f" % (row, n, guest, host, per))
    for native, interp in PAIRS:
        if native in figures and interp in figures and figures[native]["host_per_guest"] > 0:
            x = figures[interp]["host_per_guest"] / figures[native]["host_per_guest"]
            figures[native]["interp_over_native"] = x
            print("%-16s interpreted / native host work: %.2fx" % (native, x))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(figures, f, indent=2, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

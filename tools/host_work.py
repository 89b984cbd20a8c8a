"""Host instructions per guest instruction (a speed report, not a test).

usage: python3 tools/host_work.py BUILD_DIR [--rows ROW,...] [--frames N]
                                   [--json FILE] [--keep DIR] [--valgrind PATH]
                                   [--make] [--cache] [--wall [--cpus LIST] [--repeat N] [--profile]]
                                   [--product-frames N]

BUILD_DIR is a build with the benchmarks (QUELVARON_BUILD_BENCH=ON, Release;
the workload's, the arena's and the script engine's benchmarks are built on
request: cmake --build BUILD_DIR --target quelvaron_native_workload_bench,
or --make below). Every row is counted the same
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
  interp-arena     the same for the arena (guest/arena: fixed-point actors,
  native-arena     controllers from a table, a k-d tree by recursion)
  interp-script    and the script engine (guest/script: a compiler by
  native-script    recursive descent, a byte-code machine, A* over a grid)

The product's defaults hold (the guest cycle profile on, the instruction
cache model as each benchmark sets it); nothing in the environment is
changed but the headless SDL drivers.

The product rows (not in the default rows: each takes a few minutes) count a
compiler-built program as a user builds it, not as the rows above do (one
unit at -O2): BUILD_DIR's project of the program is copied, generated from
the program's disc and rebuilt (its quelvaron_cli.py generate and rebuild,
the default unit kinds and levels, the C compiler), and the rebuilt harness
runs --product-frames frames (default 600) under callgrind. The figure is
the host instructions of the game code alone: callgrind's exclusive Ir of
every function defined in the game's generated units (the names in their
objects: func_*, qv_*, psx_game*), so the runtime and the BIOS's code do not
count. There is no guest count: compare the figure between builds.
  product-workload  the workload disc, the arena and the script engine
  product-arena
  product-script

The wall-clock product rows (with --wall, asked for by name as the product
rows are) time the same programs as a user builds them, outside valgrind:
the project is generated and rebuilt as above, and its harness runs
--product-frames frames against BUILD_DIR's own quelvaron-harness, which
holds no code of the program and interprets it (the program's game.toml of
BUILD_DIR/PROGRAM/), the two alternated --repeat times on the pinned cores.
Each ratio is of the frame rates after the game's entry the harness prints
(its "game entry" line), so the BIOS's intro before it drops out. The
benchmarks' rows build the game code as one unit at -O2; a user's build
splits it into units of different levels (hot, warm, cold), which these
rows measure.
  wall-product-workload
  wall-product-arena
  wall-product-script

--make first builds the benchmarks the rows need (cmake --build BUILD_DIR
--target ...), so on a fresh clone configured with QUELVARON_BUILD_BENCH=ON
one command gives the table.

--cache has callgrind simulate the caches and the branch predictor in the
same windows (one core's: 32 KiB first-level instruction and data caches, a
512 KiB second level as the last, 8 ways, 64-byte lines; its simple
predictor), a run about twice as slow, and adds a table of their misses per
1,000 guest instructions: first-level instruction misses, last-level
instruction misses, first-level data misses (reads and writes), mispredicted
conditional and indirect branches. Host instructions say how much the code
does, not how fast it goes: generated code runs much more code once than the
interpreter's few hot kilobytes run many times, and its instruction misses
are what its host-instruction ratio does not show of its wall-clock ratio
(docs/codegen.md, "Measuring"). Callgrind's predictor is much simpler than a
real one (an interpreter's dispatch it mispredicts far more): compare its
branch columns only between builds of the same row.

--wall adds the wall-clock rows: the same benchmarks run outside valgrind,
pinned (taskset) to --cpus (default: the least busy cores, found from
/proc/stat), --repeat times (default 3), and the native run's speed over the
interpreted run's as each benchmark measures both in one process (the mixed
program and CRC: native_speedup; the workload: game_x_interpreted). The
median and the best of the repeats are printed with the load average before
and after: a ratio compares only with ratios of the same run, on a shared
machine.

--profile (with --wall) runs each wall-clock benchmark once more with the
sampler preloaded (tests/support/wall_sampler.c, built with the benchmarks):
every 200 microseconds it takes the address the guest's thread is running
while a window is open, and each row's samples are told by function: the
share of the game's generated code (func_*, qv_*, psx_game*, as the product
rows count it), of the rest of the executable (the runtime) and of shared
libraries, and the functions with most samples. The sampled run is apart
from the timed ones, which the sampler would slow. It says where the wall
time goes, which callgrind's counts of instructions do not.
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
    ("quelvaron_native_arena_bench", "^BM_Game(Interpreted|Native)/", ("interp-arena", "native-arena")),
    ("quelvaron_native_script_bench", "^BM_Game(Interpreted|Native)/", ("interp-script", "native-script")),
)
ROWS = tuple(r for _, _, rows in GROUPS for r in rows)
# (native row, interpreted row): the interpreter's host work over the native code's
PAIRS = (("native-crc", "interp-crc"), ("native-mixed", "interp-mixed"), ("native-workload", "interp-workload"),
         ("native-arena", "interp-arena"), ("native-script", "interp-script"))

_LINE = re.compile(r"^host-work (\S+) (\d+)$")

# The product rows: the program of each, as BUILD_DIR/PROGRAM/ holds it (project, disc)
PRODUCT = ("product-workload", "product-arena", "product-script")
# and their wall-clock rows: the rebuilt harness against the interpreting one
WALL_PRODUCT = ("wall-product-workload", "wall-product-arena", "wall-product-script")


def find_executable(build, name):
    hits = sorted(glob.glob(os.path.join(os.path.abspath(build), "**", name), recursive=True))
    hits = [h for h in hits if os.path.isfile(h) and os.access(h, os.X_OK)]
    return hits[0] if hits else None


def dump_total(path):
    """The dump's trigger, its totals by event (Ir first; the cache and branch
    events too where they were simulated) and whether its thread opened the
    window."""
    trigger, events, total, opener = "", ["Ir"], None, False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("desc: Trigger:"):
                trigger = line.split(":", 2)[2].strip()
            elif line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("summary:") or (total is None and line.startswith("totals:")):
                total = dict(zip(events, (int(v) for v in line.split()[1:])))
            elif not opener and "host_work_begin" in line:
                opener = True
    return trigger, total, opener


def dump_number(path):
    """A dump's number in callgrind's per-thread names (OUT.N-TT)."""
    m = re.search(r"\.(\d+)-\d+$", path)
    return int(m.group(1)) if m else 0


# The cache and branch model of --cache: one core's first-level caches and its
# second level as the last (32 KiB instruction and data caches, 512 KiB, 8
# ways, 64-byte lines), the same on every machine.
CACHE_MODEL = ("--cache-sim=yes", "--branch-sim=yes", "--I1=32768,8,64", "--D1=32768,8,64", "--LL=524288,8,64")
# (column, callgrind event) of --cache's table, per 1,000 guest instructions
CACHE_COLUMNS = (("I1 miss", "I1mr"), ("LL i-miss", "ILmr"), ("D1 miss", None), ("br miss", "Bcm"),
                 ("ind miss", "Bim"))


def run_group(valgrind, exe, bench_filter, work, frames, cache=False):
    """The windows of one benchmark run: [(row, guest instructions, {event: total})]."""
    out = os.path.join(work, os.path.basename(exe) + ".cg")
    for old in glob.glob(out + "*"):
        os.remove(old)
    env = dict(os.environ)
    env.setdefault("SDL_VIDEO_DRIVER", "offscreen")
    env.setdefault("SDL_AUDIO_DRIVER", "dummy")
    env["QUELVARON_HOST_WORK_FRAMES"] = str(frames)
    cmd = [valgrind, "--tool=callgrind", "--separate-threads=yes", "--callgrind-out-file=" + out,
           "--zero-before=host_work_begin",
           "--dump-before=host_work_end", "--dump-instr=no", "--dump-line=no"] + \
        (list(CACHE_MODEL) if cache else []) + [exe,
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


def cache_figures(events, guest):
    """--cache's columns of one row: its simulated misses per 1,000 guest
    instructions (D1 miss: reads and writes)."""
    def per(n):
        return 1000.0 * n / guest if guest else float("nan")
    return {c: per(events.get("D1mr", 0) + events.get("D1mw", 0) if e is None else events.get(e, 0))
            for c, e in CACHE_COLUMNS}


def build_product(build, row, work):
    """A program's project generated from its disc and rebuilt as a user's
    is: (program, project, build folder, disc, the generated units' stem, env)."""
    program = row.rsplit("-", 1)[1]
    source = os.path.join(os.path.abspath(build), program)
    if not os.path.isdir(os.path.join(source, "project")):
        raise SystemExit("%s: no %s/project in %s" % (row, program, build))
    project = os.path.join(work, program, "project")
    shutil.rmtree(os.path.dirname(project), ignore_errors=True)
    shutil.copytree(os.path.join(source, "project"), project, symlinks=True,
                    ignore=shutil.ignore_patterns("build-release", "generated"))
    env = dict(os.environ, QUELVARON_GAME_COMPILER="cc")
    env.setdefault("SDL_VIDEO_DRIVER", "offscreen")
    env.setdefault("SDL_AUDIO_DRIVER", "dummy")
    cli = [sys.executable, os.path.join(project, "quelvaron", "quelvaron_cli.py")]
    disc = os.path.join(source, program + ".cue")
    stem = program.upper() + ".EXE"
    steps = (cli + ["generate", "--project-root", project, "--config", "game.toml", "--disc", disc,
                    "--gen-marker", stem + "_dispatch.c"],
             cli + ["rebuild", "--project-root", project, "--config", "game.toml", "--build-dir",
                    os.path.join(project, "build-release"), "--target", "quelvaron-harness",
                    "--exe-basename", "quelvaron-harness"])
    for cmd in steps:
        proc = subprocess.run(cmd, cwd=project, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if proc.returncode != 0:
            sys.stderr.write(proc.stdout[-4000:])
            raise SystemExit("%s: %s failed (exit %d)" % (row, cmd[2], proc.returncode))
    return program, project, os.path.join(project, "build-release"), disc, stem, env


def run_product(build, row, work, frames, valgrind):
    """The host instructions of a program's game code, built as a user
    builds it, over `frames` frames of the rebuilt harness."""
    program, project, built, disc, stem, env = build_product(build, row, work)
    names = set()
    for o in glob.glob(os.path.join(built, "**", stem + "_*.o"), recursive=True):
        listing = subprocess.run(["nm", "--defined-only", o], stdout=subprocess.PIPE, text=True, check=True).stdout
        names |= {line.split()[2] for line in listing.splitlines() if len(line.split()) == 3
                  and line.split()[1] in "Tt"}
    if not names:
        raise SystemExit("%s: no game code objects in %s" % (row, built))
    out = os.path.join(work, program, "callgrind.out")
    proc = subprocess.run([valgrind, "--tool=callgrind", "--dump-instr=no", "--callgrind-out-file=" + out,
                           os.path.join(built, "quelvaron-harness"), "--disc", disc, "--game",
                           os.path.join(project, "game.toml"), "--out", os.path.join(work, program, "out"),
                           "--frames", str(frames)], cwd=project, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stdout[-4000:])
        raise SystemExit("%s: the harness failed (exit %d)" % (row, proc.returncode))
    return game_code_ir(out, names, os.path.join(project, "generated"))


def game_code_ir(path, names, generated):
    """The exclusive Ir of the functions named `names` in a callgrind file
    whose source is unknown (built without debug information) or in the
    folder `generated`: the BIOS's translated code has helpers of the same
    names. A function's recursion levels (NAME'2, ...) count as the function."""
    listing = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", path],
                             stdout=subprocess.PIPE, text=True, check=True).stdout
    total = 0
    for line in listing.splitlines():
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+(\S*?):([^\s']+)", line)
        if m and m.group(3) in names and (m.group(2) == "???" or m.group(2).startswith(generated + os.sep)):
            total += int(m.group(1).replace(",", ""))
    return total


# (row, executable, benchmark filter, benchmark name, counter): the wall-clock rows
WALL = (
    ("wall-crc", "quelvaron_overlay_bench", "^BM_Crc32NativeVersusInterpreted/", "BM_Crc32NativeVersusInterpreted",
     "native_speedup"),
    ("wall-mixed", "quelvaron_overlay_bench", "^BM_MixedNativeVersusInterpreted/", "BM_MixedNativeVersusInterpreted",
     "native_speedup"),
    ("wall-workload", "quelvaron_native_workload_bench", "^BM_Workload(Interpreted|Native)/", "BM_WorkloadNative",
     "game_x_interpreted"),
    ("wall-arena", "quelvaron_native_arena_bench", "^BM_Game(Interpreted|Native)/", "BM_GameNative",
     "game_x_interpreted"),
    ("wall-script", "quelvaron_native_script_bench", "^BM_Game(Interpreted|Native)/", "BM_GameNative",
     "game_x_interpreted"),
)


def idle_cpus(count):
    """The count least busy cores over half a second (/proc/stat)."""
    import time

    def sample():
        out = {}
        with open("/proc/stat", encoding="ascii") as f:
            for line in f:
                parts = line.split()
                if parts[0].startswith("cpu") and parts[0] != "cpu":
                    v = [int(x) for x in parts[1:]]
                    out[int(parts[0][3:])] = (v[3] + v[4], sum(v))
        return out
    a = sample()
    time.sleep(0.5)
    b = sample()
    busy = []
    for c in a:
        idle, total = b[c][0] - a[c][0], b[c][1] - a[c][1]
        busy.append((1.0 - idle / total if total else 1.0, c))
    return [c for _, c in sorted(busy)[:count]]


def bench_env(cpus):
    """The environment of a wall-clock run (the headless SDL drivers) and its pinning to cpus."""
    env = dict(os.environ)
    env.setdefault("SDL_VIDEO_DRIVER", "offscreen")
    env.setdefault("SDL_AUDIO_DRIVER", "dummy")
    pin = ["taskset", "-c", ",".join(str(c) for c in cpus)] if cpus and shutil.which("taskset") else []
    return env, pin


def run_bench(argv, exe, env):
    """Runs a benchmark in its folder; its failure ends the script."""
    proc = subprocess.run(argv, cwd=os.path.dirname(exe), env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr[-4000:])
        raise SystemExit("%s failed (exit %d)" % (os.path.basename(exe), proc.returncode))


def run_wall(build, rows, cpus, repeat):
    """{row: [ratio per repeat]} of the wall-clock rows asked for."""
    import statistics
    env, pin = bench_env(cpus)
    out = {}
    for row, name, bench_filter, bench, counter in WALL:
        if row not in rows:
            continue
        exe = find_executable(build, name)
        if not exe:
            print("%-16s (no %s in %s)" % (row, name, build))
            continue
        for _ in range(repeat):
            with tempfile.NamedTemporaryFile(suffix=".json") as out_file:
                run_bench(pin + [exe, "--benchmark_filter=" + bench_filter, "--benchmark_out=" + out_file.name,
                                 "--benchmark_out_format=json"], exe, env)
                with open(out_file.name, encoding="utf-8") as f:
                    results = json.load(f)
            for b in results["benchmarks"]:
                if b["name"].split("/")[0] == bench and counter in b:
                    out.setdefault(row, []).append(float(b[counter]))
    for row in out:
        v = out[row]
        out[row] = {"median": statistics.median(v), "best": max(v), "runs": v}
    return out


_GAME_FPS = re.compile(r"quelvaron-harness: game entry frame=\d+ game_fps=([0-9.]+)")
_NATIVE_SHARE = re.compile(r"native share after game entry: ([0-9.]+)%")


def harness_game_fps(pin, exe, disc, game, out, frames, env, native):
    """The harness's frame rate after the game's entry over a run of `frames`
    frames; the run must have run the game natively (native: at least 99% of
    its cycles after the entry) or interpreted it (none), as it says."""
    proc = subprocess.run(pin + [exe, "--disc", disc, "--game", game, "--out", out, "--frames", str(frames)],
                          cwd=os.path.dirname(exe), env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    found = _GAME_FPS.search(proc.stdout)
    share = _NATIVE_SHARE.search(proc.stdout)
    if proc.returncode != 0 or not found or not share:
        sys.stderr.write(proc.stdout[-4000:])
        raise SystemExit("%s: no game frame rate (exit %d)" % (exe, proc.returncode))
    if (float(share.group(1)) >= 99.0) != native or (not native and float(share.group(1)) > 0.0):
        raise SystemExit("%s ran %s%% of the game natively, for the %s side" % (exe, share.group(1),
                                                                             "native" if native else "interpreted"))
    return float(found.group(1))


def run_wall_product(build, rows, work, cpus, repeat, frames):
    """{row: ratios} of the wall-clock product rows asked for: the program's
    project rebuilt as a user's is, its harness against the build's own,
    which has no code of the program and interprets it, alternated on the
    same cores; each ratio is of the frame rates after the game's entry."""
    import statistics
    env, pin = bench_env(cpus)
    # (the build's own, at its top: a project's rebuilt one below it holds a program's code)
    plain = os.path.join(os.path.abspath(build), "quelvaron-harness")
    out = {}
    for row in WALL_PRODUCT:
        if row not in rows:
            continue
        if not os.access(plain, os.X_OK):
            raise SystemExit("%s: no quelvaron-harness in %s" % (row, build))
        program, project, built, disc, _, _ = build_product(build, row, work)
        interp_game = os.path.join(os.path.abspath(build), program, "game.toml")
        runs = []
        for _ in range(repeat):
            interp = harness_game_fps(pin, plain, disc, interp_game, os.path.join(work, program, "out"), frames, env,
                                      False)
            native = harness_game_fps(pin, os.path.join(built, "quelvaron-harness"), disc,
                                      os.path.join(project, "game.toml"), os.path.join(work, program, "out"),
                                      frames, env, True)
            runs.append(native / interp)
        out[row] = {"median": statistics.median(runs), "best": max(runs), "runs": runs}
    return out


_GAME_CODE = re.compile(r"^(func_|qv_|psx_game)")


def elf_loads(path):
    """The file's loadable segments: [(file offset, virtual address, size in the file)] (ELF64 little-endian)."""
    import struct
    with open(path, "rb") as f:
        head = f.read(64)
        if head[:4] != b"\x7fELF" or head[4] != 2 or head[5] != 1:
            return []
        phoff, = struct.unpack_from("<Q", head, 32)
        phentsize, phnum = struct.unpack_from("<HH", head, 54)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    loads = []
    for i in range(phnum):
        kind, _, offset, vaddr, _, filesz = struct.unpack_from("<IIQQQQ", table, i * phentsize)
        if kind == 1:
            loads.append((offset, vaddr, filesz))
    return loads


def elf_functions(path):
    """(sorted addresses, names) of the file's code symbols (nm)."""
    out = subprocess.run(["nm", "-n", "--defined-only", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    addrs, names = [], []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[1] in "tTwWiI":
            addrs.append(int(parts[0], 16))
            names.append(parts[2])
    return addrs, names


def read_samples(path):
    """The sampler's file: ([(start, end, file offset, path)] of its executable mappings, {row: [address]})."""
    maps, rows, row = [], {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line == "maps":
                continue
            if line.startswith("window "):
                row = rows.setdefault(line[7:], [])
                continue
            if row is None:
                parts = line.split(None, 5)
                if len(parts) == 6 and "x" in parts[1]:
                    start, end = (int(x, 16) for x in parts[0].split("-"))
                    maps.append((start, end, int(parts[2], 16), parts[5]))
                continue
            row.append(int(line, 16))
    return maps, rows


def attribute(maps, addresses):
    """{(file's name, function): samples} of the addresses, each found in its mapping's file."""
    import bisect
    import collections
    files = {}
    out = collections.Counter()
    for pc in addresses:
        hit = next((m for m in maps if m[0] <= pc < m[1]), None)
        if hit is None:
            out[("?", "?")] += 1
            continue
        start, _, offset, path = hit
        if path not in files:
            files[path] = (elf_loads(path), elf_functions(path)) if os.path.isfile(path) else ([], ([], []))
        loads, (addrs, names) = files[path]
        at = pc - start + offset
        vaddr = next((at - o + v for o, v, n in loads if o <= at < o + n), at)
        i = bisect.bisect_right(addrs, vaddr) - 1
        out[(os.path.basename(path), names[i] if i >= 0 else "?")] += 1
    return out


def profile_table(exe, by_function, top=12):
    """Lines telling a row's samples: the shares of game code, the rest of the executable and libraries,
    then the functions with most samples."""
    total = sum(by_function.values())
    if not total:
        return ["  no samples"]
    name = os.path.basename(exe)
    game = sum(n for (f, fn), n in by_function.items() if f == name and _GAME_CODE.match(fn))
    runtime = sum(n for (f, fn), n in by_function.items() if f == name) - game
    lines = ["  %d samples: game code %.1f%%, rest of the executable %.1f%%, libraries %.1f%%"
             % (total, 100.0 * game / total, 100.0 * runtime / total, 100.0 * (total - game - runtime) / total)]
    for (f, fn), n in by_function.most_common(top):
        lines.append("  %6.2f%%  %s%s" % (100.0 * n / total, fn, "" if f == name else " (%s)" % f))
    return lines


def run_profile(build, rows, cpus):
    """Each wall-clock benchmark asked for once with the sampler: {window's row: lines}."""
    sampler = find_executable(build, "libquelvaron_wall_sampler.so")
    if not sampler:
        raise SystemExit("no libquelvaron_wall_sampler.so in %s (build the benchmarks)" % build)
    env, pin = bench_env(cpus)
    out = {}
    for row, name, bench_filter, _, _ in WALL:
        exe = find_executable(build, name) if row in rows else None
        if not exe:
            continue
        with tempfile.NamedTemporaryFile(suffix=".samples") as samples:
            # (set by env, after taskset: the sampler is the benchmark's alone, which keeps it from its children)
            preload = ["env", "LD_PRELOAD=" + sampler, "QV_WALL_SAMPLER_OUT=" + samples.name]
            run_bench(pin + preload + [exe, "--benchmark_filter=" + bench_filter], exe, env)
            maps, windows = read_samples(samples.name)
        for window, addresses in windows.items():
            out[window] = profile_table(exe, attribute(maps, addresses))
    return out


def make_targets(build, wanted, wall):
    """Builds the benchmarks the rows need."""
    names = {name for name, _, rows in GROUPS if any(r in wanted for r in rows)}
    if wall:
        names |= {name for row, name, _, _, _ in WALL if row in wanted}
        names.add("quelvaron_wall_sampler")
    if not names:
        return
    cmd = ["cmake", "--build", build, "--target"] + sorted(names)
    print("+ " + " ".join(cmd), flush=True)
    subprocess.run(cmd, check=True)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    ap.add_argument("build")
    ap.add_argument("--rows", default=",".join(ROWS), help="comma-separated rows (default: all)")
    ap.add_argument("--frames", type=int, default=90, help="the workload's window in frames (default 90)")
    ap.add_argument("--json", help="also write the figures here")
    ap.add_argument("--keep", help="keep callgrind's files in this folder")
    ap.add_argument("--valgrind", default=shutil.which("valgrind") or "valgrind")
    ap.add_argument("--make", action="store_true", help="build the benchmarks first")
    ap.add_argument("--cache", action="store_true",
                    help="simulate the caches and branch predictor too (misses per 1,000 guest instructions)")
    ap.add_argument("--wall", action="store_true", help="also the wall-clock ratios (outside valgrind)")
    ap.add_argument("--cpus", help="cores to pin the wall-clock runs to (default: the least busy two)")
    ap.add_argument("--repeat", type=int, default=3, help="wall-clock runs of each benchmark (default 3)")
    ap.add_argument("--profile", action="store_true",
                    help="with --wall: where each window's wall time goes, by function (one sampled run more)")
    ap.add_argument("--product-frames", type=int, default=600,
                    help="frames of a product row's run, and of each run of a wall-product row (default 600)")
    args = ap.parse_args(argv)
    wanted = [r for r in args.rows.split(",") if r]
    if args.wall and args.rows == ap.get_default("rows"):
        wanted += [row for row, *_ in WALL]
    unknown = [r for r in wanted if r not in ROWS + PRODUCT + WALL_PRODUCT and r not in [row for row, *_ in WALL]]
    if unknown:
        ap.error("unknown rows: " + ", ".join(unknown))
    if args.make:
        make_targets(args.build, wanted, args.wall)
    if any(r in ROWS + PRODUCT for r in wanted) and not shutil.which(args.valgrind):
        ap.error("valgrind not found (Debian: apt-get install valgrind)")
    if args.profile and not args.wall:
        ap.error("--profile goes with --wall")
    if any(r in WALL_PRODUCT for r in wanted) and not args.wall:
        ap.error("the wall-product rows go with --wall")
    wall, profile = {}, {}
    if args.wall:
        cpus = [int(c) for c in args.cpus.split(",")] if args.cpus else idle_cpus(2)
        load = os.getloadavg()
        print("wall-clock runs on cores %s, load average %.1f %.1f %.1f" % ((",".join(map(str, cpus)),) + load),
              flush=True)
        wall = run_wall(args.build, wanted, cpus, args.repeat)
        if any(r in WALL_PRODUCT for r in wanted):
            wall_work = args.keep or tempfile.mkdtemp(prefix="qv_host_work_")
            try:
                wall.update(run_wall_product(args.build, wanted, wall_work, cpus, args.repeat, args.product_frames))
            finally:
                if not args.keep:
                    shutil.rmtree(wall_work, ignore_errors=True)
        if args.profile:
            profile = run_profile(args.build, wanted, cpus)
        print("load average after: %.1f %.1f %.1f" % os.getloadavg(), flush=True)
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
            for row, guest, events in run_group(args.valgrind, exe, bench_filter, work, args.frames, args.cache):
                g, h, n = sums.get(row, (0, {}, 0))
                sums[row] = (g + guest, {e: h.get(e, 0) + v for e, v in events.items()}, n + 1)
        product = {row: run_product(args.build, row, work, args.product_frames, args.valgrind)
                   for row in PRODUCT if row in wanted}
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    if sums:
        print("%-16s %8s %16s %16s %12s" % ("row", "windows", "guest insns", "host insns", "host/guest"))
    figures = {}
    for row in ROWS:
        if row not in wanted or row not in sums:
            continue
        guest, events, n = sums[row]
        host = events["Ir"]
        per = host / guest if guest else float("nan")
        figures[row] = {"windows": n, "guest_instructions": guest, "host_instructions": host,
                        "host_per_guest": per}
        print("%-16s %8d %16d %16d %12.2f" % (row, n, guest, host, per))
        if "I1mr" in events:
            figures[row]["per_1000_guest"] = cache_figures(events, guest)
    cached = [row for row in ROWS if "per_1000_guest" in figures.get(row, {})]
    if cached:
        print("%-16s %s  (per 1,000 guest instructions)" % ("row", " ".join("%10s" % c for c, _ in CACHE_COLUMNS)))
        for row in cached:
            v = figures[row]["per_1000_guest"]
            print("%-16s %s" % (row, " ".join("%10.2f" % v[c] for c, _ in CACHE_COLUMNS)))
    for native, interp in PAIRS:
        if native in figures and interp in figures and figures[native]["host_per_guest"] > 0:
            x = figures[interp]["host_per_guest"] / figures[native]["host_per_guest"]
            figures[native]["interp_over_native"] = x
            print("%-16s interpreted / native host work: %.2fx" % (native, x))
    for row, host in product.items():
        figures[row] = {"frames": args.product_frames, "game_code_host_instructions": host}
        print("%-16s game code over %d frames: %d host instructions" % (row, args.product_frames, host))
    for row, v in sorted(wall.items()):
        figures[row] = v
        print("%-16s native / interpreted wall clock: median %.2fx, best %.2fx (%s)"
              % (row, v["median"], v["best"], ", ".join("%.2f" % x for x in v["runs"])))
    for window, lines in profile.items():
        print("%-16s where the wall time goes (sampled)" % window)
        for line in lines:
            print(line)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(figures, f, indent=2, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

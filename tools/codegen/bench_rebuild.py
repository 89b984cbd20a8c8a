"""Rebuild cost of a game's generated code (a speed report, not a test).

usage: python3 bench_rebuild.py BUILD_DIR [--instructions N ...] [--jobs J]
                                [--cores C] [--work DIR] [--keep] [--whole]

For each N (default 18000 and 100000) a compiler-built guest program of about
N instructions is made from random C (functions of mixed sizes with loops,
branch chains, switches without jump tables, calls and global data; mipsel
gcc -O2, every function entry seeded, as a real game's symbol list would
give). `generate` translates it into a game project beside BUILD_DIR's game
kit, and the project's product is rebuilt from an empty build folder with J
parallel jobs (default: every core), as `rebuild` does. Reported: the
translation time, the wall time of the game code's compile and of the whole
rebuild (configure, compile, link), the compile CPU time summed over every
compiler process and the largest peak memory of one of them (read from each
process's own resource usage through a compiler launcher), and the wall
time the compiles would take on C otherwise idle cores (default 8; each
compile's CPU time, longest first), since a shared machine's wall time says
little. --whole renders the text as one unit instead (the layout before the
split) for comparison. The compiler cache is off for these builds.
"""

import argparse
import heapq
import json
import os
import random
import re
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import emit_c  # noqa: E402
import quelvaron_cli  # noqa: E402

BASE = 0x80010000
GUEST_FLAGS = ["-march=r3000", "-mtune=r3000", "-mabi=32", "-EL", "-mno-abicalls", "-fno-pic", "-G0",
               "-msoft-float", "-mno-llsc", "-mno-gpopt", "-ffreestanding", "-fno-builtin", "-nostdlib", "-O2",
               "-fno-jump-tables", "-mno-check-zero-division", "-w"]


# ---- a compiler-built program --------------------------------------------------

class _Body:
    """Random statements for one function; callees are lower-numbered."""

    def __init__(self, rng, index, size):
        self.rng, self.index, self.size = rng, index, size
        self.lines = []

    def expr(self, depth=0):
        r = self.rng
        atoms = ["a", "b", "s", "t", "g_data[%d]" % r.randrange(256), str(r.randrange(1, 100)),
                 "p[%d]" % r.randrange(8)]
        if depth > 1 or r.random() < 0.3:
            return r.choice(atoms)
        op = r.choice(["+", "-", "^", "|", "&", "*", ">>", "<<"])
        right = str(r.randrange(1, 7)) if op in (">>", "<<") else self.expr(depth + 1)
        return "(%s %s %s)" % (self.expr(depth + 1), op, right)

    def statement(self, indent, depth):
        r, pad = self.rng, "    " * indent
        k = r.randrange(10)
        if depth < 3 and k == 0:
            self.lines.append(pad + "for (i%d = 0; i%d < (a & 15); i%d++) {" % (depth, depth, depth))
            self.block(indent + 1, depth + 1, r.randrange(2, 5))
            self.lines.append(pad + "}")
        elif depth < 3 and k == 1:
            self.lines.append(pad + "if (%s > %s) {" % (self.expr(), self.expr()))
            self.block(indent + 1, depth + 1, r.randrange(1, 4))
            self.lines.append(pad + "} else {")
            self.block(indent + 1, depth + 1, r.randrange(1, 3))
            self.lines.append(pad + "}")
        elif depth < 2 and k == 2:
            self.lines.append(pad + "switch (%s & 7) {" % self.expr())
            for case in range(r.randrange(3, 8)):
                self.lines.append(pad + "case %d:" % case)
                self.block(indent + 1, depth + 1, r.randrange(1, 3))
                self.lines.append(pad + "    break;")
            self.lines.append(pad + "}")
        elif k == 3 and self.index > 0:
            self.lines.append(pad + "s += f%d(%s, t, p);" % (r.randrange(self.index), self.expr()))
        elif k == 4:
            self.lines.append(pad + "g_data[(%s) & 255] = %s;" % (self.expr(), self.expr()))
        elif k == 5:
            self.lines.append(pad + "p[%d] = (short)%s;" % (r.randrange(8), self.expr()))
        else:
            self.lines.append(pad + "%s = %s;" % (r.choice("st"), self.expr()))

    def block(self, indent, depth, count):
        for _ in range(count):
            self.statement(indent, depth)

    def text(self):
        self.block(1, 0, self.size)
        return "\n".join(["int f%d(int a, int b, int *p) {" % self.index,
                          "    int s = a, t = b, i0, i1, i2;"] + self.lines + ["    return s ^ t;", "}", ""])


def program_source(instructions, seed):
    """C text of about `instructions` MIPS instructions (about 25 per statement)."""
    rng = random.Random(seed)
    functions, total, parts = 0, 0, ["int g_data[256];", "int f0(int a, int b, int *p);", ""]
    while total < instructions:
        size = rng.choice((1, 1, 2, 2, 3, 4, 6, 10)) if rng.random() < 0.97 else rng.randrange(30, 80)
        parts.append(_Body(rng, functions, size).text())
        functions += 1
        total += size * 25
    return "\n".join(parts)


def build_program(c_text, work):
    """(text bytes, seeds) of the program linked at BASE."""
    cc = shutil.which("mipsel-linux-gnu-gcc")
    if not cc:
        raise SystemExit("bench_rebuild: mipsel-linux-gnu-gcc is not on PATH")
    src, elf, binary = (os.path.join(work, n) for n in ("program.c", "program.elf", "program.bin"))
    with open(src, "w") as f:
        f.write(c_text)
    subprocess.run([cc] + GUEST_FLAGS + ["-static", "-no-pie", "-Wl,--build-id=none", "-Wl,-Ttext=0x%08X" % BASE,
                                         "-Wl,-e,f0", "-o", elf, src], check=True)
    subprocess.run(["mipsel-linux-gnu-objcopy", "-O", "binary", "-j", ".text", elf, binary], check=True)
    symbols = subprocess.run(["mipsel-linux-gnu-nm", elf], check=True, capture_output=True, text=True).stdout
    seeds = sorted(int(m.group(1), 16) for m in re.finditer(r"^(?:ffffffff)?([0-9a-f]{8}) T f\d+$", symbols, re.M))
    with open(binary, "rb") as f:
        return f.read(), seeds


def write_exe(path, text, entry):
    header = bytearray(2048)
    header[:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, 0, BASE, len(text))
    struct.pack_into("<I", header, 0x30, 0x801FFFF0)
    with open(path, "wb") as f:
        f.write(bytes(header) + text)


# ---- measured compiles ------------------------------------------------------------

def launcher_main(argv):
    """Runs the compiler command argv and appends its CPU time and peak
    memory to $QV_BENCH_LOG as one JSON line."""
    start = time.monotonic()
    child = subprocess.Popen(argv)
    _, status, usage = os.wait4(child.pid, 0)
    source = next((a for a in reversed(argv) if a.endswith((".c", ".cpp"))), "?")
    with open(os.environ["QV_BENCH_LOG"], "a") as f:
        f.write(json.dumps({"source": os.path.basename(source), "cpu": usage.ru_utime + usage.ru_stime,
                            "rss_kb": usage.ru_maxrss, "wall": time.monotonic() - start}) + "\n")
    return os.waitstatus_to_exitcode(status)


def rebuild(project, kit, jobs, log):
    build = os.path.join(project, "build-release")
    launcher = os.path.join(project, "measure-compile")
    with open(launcher, "w") as f:
        f.write("#!/bin/sh\nexec '%s' '%s' --launcher \"$@\"\n" % (sys.executable, os.path.abspath(__file__)))
    os.chmod(launcher, 0o755)
    env = dict(os.environ, QV_BENCH_LOG=log, CCACHE_DISABLE="1")
    t0 = time.monotonic()
    subprocess.run(["cmake", "-S", project, "-B", build, "-G", "Ninja", "-DQUELVARON_KIT=" + kit,
                    "-DCMAKE_C_COMPILER_LAUNCHER=" + launcher, "-DCMAKE_CXX_COMPILER_LAUNCHER=" + launcher],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    t1 = time.monotonic()
    subprocess.run(["cmake", "--build", build, "-j%d" % jobs, "--target", "quelvaron_game"], check=True,
                   env=env, stdout=subprocess.DEVNULL)
    t2 = time.monotonic()
    subprocess.run(["cmake", "--build", build, "-j%d" % jobs, "--target", "quelvaron"], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    return t1 - t0, t2 - t1, time.monotonic() - t0


def on_idle_cores(seconds, cores):
    """Wall time of jobs lasting `seconds` on `cores` idle cores, each job
    started, longest first, on the core that is free first."""
    finish = [0.0] * cores
    for s in sorted(seconds, reverse=True):
        heapq.heapreplace(finish, finish[0] + s)
    return max(finish)


def measure(build_dir, instructions, jobs, cores, work, whole):
    project = os.path.join(work, "project-%d" % instructions)
    os.makedirs(os.path.join(project, "generated"), exist_ok=True)
    shutil.copy(os.path.join(build_dir, "game_kit", "project", "CMakeLists.txt"), project)
    text, seeds = build_program(program_source(instructions, instructions), work)
    t = time.process_time()
    unit = emit_c.translate(text, BASE, seeds)
    files = quelvaron_cli.game_files(os.path.join(project, "generated"), "BENCH.EXE_dispatch.c", unit,
                                     quelvaron_cli.Program.from_text("BENCH.EXE", BASE, BASE, text),
                                     unit_bytes=1 << 40 if whole else quelvaron_cli.UNIT_BYTES)
    translate_s = time.process_time() - t
    for path, body in files.items():
        quelvaron_cli.write_atomic(path, body)
    log = os.path.join(work, "compiles-%d.jsonl" % instructions)
    if os.path.exists(log):
        os.unlink(log)
    configure_s, game_s, total_s = rebuild(project, os.path.join(build_dir, "game_kit"), jobs, log)
    with open(log) as f:
        rows = [json.loads(line) for line in f]
    game = [r for r in rows if r["source"].startswith("BENCH.EXE")]
    # tcc runs as a build step of its own, outside the launcher: its units'
    # times come from the build's log (start and end in milliseconds).
    with open(os.path.join(project, "build-release", ".ninja_log")) as f:
        steps = [line.split("\t") for line in f if not line.startswith("#")]
    tcc = [int(end) - int(start) for start, end, _, output, _ in steps if "_game_code_tcc" in output]
    size = sum(len(b) for p, b in files.items())
    hot = sum(len(b) for p, b in files.items() if "_hot_" in p)
    print("%7d insns (%d functions, %d refused): %.1f MB C (%.1f MB hot), translate %.1f s CPU" %
          (len(text) // 4, len(unit.functions), len(unit.refusals), size / 1e6, hot / 1e6, translate_s))
    print("        game code: %.1f s wall; %d units by the C compiler: %.1f s CPU, largest %.1f s CPU, "
          "peak %.0f MB per process; %d by tcc: %.1f s" %
          (game_s, len(game), sum(r["cpu"] for r in game), max([r["cpu"] for r in game] or [0]),
           max([r["rss_kb"] for r in game] or [0]) / 1024, len(tcc), sum(tcc) / 1e3))
    print("        whole rebuild: %.1f s wall (configure %.1f s), %.1f s CPU in the compilers it launched" %
          (total_s, configure_s, sum(r["cpu"] for r in rows)))
    print("        its compiles on %d idle cores: %.1f s wall" %
          (cores, on_idle_cores([r["cpu"] for r in rows] + [t / 1e3 for t in tcc], cores)))
    sys.stdout.flush()


def main(argv):
    if argv[:1] == ["--launcher"]:
        return launcher_main(argv[1:])
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build_dir")
    p.add_argument("--instructions", type=int, action="append")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    p.add_argument("--cores", type=int, default=8)
    p.add_argument("--work")
    p.add_argument("--keep", action="store_true")
    p.add_argument("--whole", action="store_true")
    args = p.parse_args(argv)
    work = args.work or tempfile.mkdtemp(prefix="qv-bench-rebuild-")
    os.makedirs(work, exist_ok=True)
    try:
        for n in args.instructions or (18000, 100000):
            measure(os.path.abspath(args.build_dir), n, args.jobs, args.cores, work, args.whole)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

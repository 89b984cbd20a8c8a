#!/usr/bin/env python3
"""tools/host_work.py's reading of callgrind's window dumps: the totals by
event of a plain and of a cache-simulated dump, the window's opener, and the
misses per 1,000 guest instructions; and its reading of the wall-clock
sampler's file: each address found in its mapping's file and function; and
the harness's frame rate after the game's entry, which its wall-clock
product rows read."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import host_work  # noqa: E402

PLAIN = """desc: Trigger: --dump-before=host_work_end
positions: line
events: Ir
summary: 4000
fn=(1) host_work_begin
totals: 4000
"""

CACHED = """desc: Trigger: --dump-before=host_work_end
positions: line
events: Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw Bc Bcm Bi Bim
summary: 5000 900 800 70 6 4 30 2 1 600 50 40 20
totals: 1 2 3 4 5 6 7 8 9 10 11 12 13
"""

# another thread's dump: it never entered host_work_begin
OTHER = """desc: Trigger: Program termination
events: Ir
totals: 77
"""


class DumpTotalTest(unittest.TestCase):
    def read(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".cg", delete=False) as f:
            f.write(text)
        try:
            return host_work.dump_total(f.name)
        finally:
            os.remove(f.name)

    def test_dumps(self):
        cases = (
            (PLAIN, "--dump-before=host_work_end", {"Ir": 4000}, True),
            (CACHED, "--dump-before=host_work_end",
             {"Ir": 5000, "Dr": 900, "Dw": 800, "I1mr": 70, "D1mr": 6, "D1mw": 4, "ILmr": 30, "DLmr": 2,
              "DLmw": 1, "Bc": 600, "Bcm": 50, "Bi": 40, "Bim": 20}, False),
            (OTHER, "Program termination", {"Ir": 77}, False),
        )
        for text, trigger, totals, opener in cases:
            with self.subTest(trigger=trigger, events=len(totals)):
                self.assertEqual(self.read(text), (trigger, totals, opener))

    def test_misses_per_thousand_guest_instructions(self):
        _, totals, _ = self.read(CACHED)
        self.assertEqual(host_work.cache_figures(totals, 2000),
                         {"I1 miss": 35.0, "LL i-miss": 15.0, "D1 miss": 5.0, "br miss": 25.0, "ind miss": 10.0})


# Two functions of game code and one of the runtime, each well past a page, so
# that the addresses fall in the segment's later pages.
SAMPLED_C = """
#define BODY(n) { volatile int x = n; REP REP REP REP return x; }
#define REP x = x * 3 + 1; x = x * 3 + 1; x = x * 3 + 1; x = x * 3 + 1; x = x * 3 + 1; x = x * 3 + 1;
int func_80010000(void) BODY(1)
int qv_settled_func_80010000(void) BODY(2)
int runtime_step(void) BODY(3)
"""


class SampleProfileTest(unittest.TestCase):
    def setUp(self):
        cc = shutil.which("cc") or shutil.which("gcc")
        if not cc or not shutil.which("nm"):
            self.skipTest("no C compiler or nm to build the sampled file with")
        self.dir = tempfile.mkdtemp(prefix="qv_samples_")
        self.addCleanup(shutil.rmtree, self.dir, True)
        source = os.path.join(self.dir, "game.c")
        with open(source, "w") as f:
            f.write(SAMPLED_C)
        self.lib = os.path.join(self.dir, "libgame.so")
        subprocess.run([cc, "-shared", "-fPIC", "-O0", "-Wl,-z,separate-code", "-o", self.lib, source], check=True)

    def test_addresses_are_found_by_mapping_segment_and_symbol(self):
        addrs, names = host_work.elf_functions(self.lib)
        at = dict(zip(names, addrs))
        code = next((o, v, n) for o, v, n in host_work.elf_loads(self.lib)
                    if v <= at["func_80010000"] < v + n)
        page = code[0] & ~0xFFF
        start = 0x7F0000001000  # (where the loader put the segment's first page)
        pc = lambda name, off: start + (at[name] + off - code[1] + code[0] - page)
        samples = os.path.join(self.dir, "samples")
        with open(samples, "w") as f:
            f.write("maps\n%x-%x r-xp %08x fe:00 1 %s\n" % (start, start + 0x100000, page, self.lib))
            f.write("7f9000000000-7f9000001000 r-xp 00000000 fe:00 2 /nonexistent/libother.so\n")
            f.write("window native-game\n")
            for name, off in (("func_80010000", 4), ("func_80010000", 40), ("qv_settled_func_80010000", 8),
                              ("runtime_step", 12)):
                f.write("%x\n" % pc(name, off))
            f.write("7f9000000010\n1234\nwindow interp-game\n%x\n" % pc("runtime_step", 0))
        maps, rows = host_work.read_samples(samples)
        self.assertEqual(sorted(rows), ["interp-game", "native-game"])
        got = host_work.attribute(maps, rows["native-game"])
        self.assertEqual(dict(got), {("libgame.so", "func_80010000"): 2, ("libgame.so", "qv_settled_func_80010000"): 1,
                                     ("libgame.so", "runtime_step"): 1, ("libother.so", "?"): 1, ("?", "?"): 1})
        table = host_work.profile_table(self.lib, got)
        self.assertEqual(table[0], "  6 samples: game code 50.0%, rest of the executable 16.7%, libraries 33.3%")
        self.assertEqual(table[1], "   33.33%  func_80010000")


class HarnessGameRateTest(unittest.TestCase):
    """The wall-clock product rows read the harness's frame rate after the
    game's entry from its output; a run that does not tell it (no entry
    within its frames, or a failure), or that ran the game otherwise than
    its side should (natively, or interpreted), ends the script instead of
    giving a ratio of nothing."""

    def fake(self, text, code=0):
        d = tempfile.mkdtemp(prefix="qv_fake_harness_")
        self.addCleanup(shutil.rmtree, d, True)
        exe = os.path.join(d, "quelvaron-harness")
        with open(exe, "w") as f:
            f.write("#!/bin/sh\ncat <<'EOF'\n%sEOF\nexit %d\n" % (text, code))
        os.chmod(exe, 0o755)
        return exe

    def rate(self, exe, native=True):
        return host_work.harness_game_fps([], exe, "d.cue", "game.toml", "out", 900, dict(os.environ), native)

    def test_reads_the_rate_after_the_entry_and_refuses_a_run_without_it(self):
        told = ("quelvaron: native share after game entry: %s%% of guest CPU cycles\n"
                "quelvaron-harness: game entry frame=100 game_fps=1587.3\n"
                "quelvaron-harness: marker=6 result=0x53534150 frames=900 fps=873.4 realtime=14.57x\n")
        self.assertEqual(self.rate(self.fake(told % "100.0")), 1587.3)
        self.assertEqual(self.rate(self.fake(told % "0.0"), native=False), 1587.3)
        untold = "quelvaron-harness: marker=2 result=0x00000000 frames=50 fps=90.0 realtime=1.50x\n"
        with contextlib.redirect_stderr(io.StringIO()):
            # no rate, a failed run, and runs of the other kind than their side's (a ratio of two native runs)
            for exe, native in ((self.fake(untold), True), (self.fake(told % "100.0", code=1), True),
                                (self.fake(told % "100.0"), False), (self.fake(told % "0.4"), False),
                                (self.fake(told % "97.0"), True)):
                with self.assertRaises(SystemExit):
                    self.rate(exe, native)


if __name__ == "__main__":
    unittest.main()

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import tomllib
import unittest
import zlib

from codegen import quelvaron_cli as qcli
from codegen.tests.test_disc_iso import SYSTEM_CNF, write_disc

HERE = os.path.dirname(os.path.abspath(__file__))
CLI = os.path.join(HERE, "..", "quelvaron_cli.py")
DISC_SET = os.path.join(HERE, "..", "..", "new_project_layout", "update_disc_set.py")
INCLUDE = os.path.join(HERE, "..", "..", "..", "runtime", "include")
PROFILE = os.path.normpath(os.path.join(HERE, "..", "..", "..", "guest", "testbios", "testbios.toml"))
MARKER = "GPUTEST.EXE_dispatch.c"
GAME_TOML = '[game]\nname = "Test"\nid = "test"\nexe = "GPUTEST.EXE"\ndisc = "test.cue"\n\n' \
            '[recompiler]\nseeds = "seeds.txt"\n'


def guest_file(name):
    folder = os.environ.get("QUELVARON_GUEST_DIR", "")
    path = os.path.join(folder, name)
    return path if folder and os.path.isfile(path) else None


def cli(*args, env=None, cwd=None):
    return subprocess.run([sys.executable, CLI] + list(args), capture_output=True, text=True, env=env, cwd=cwd)


class ProjectTest(unittest.TestCase):
    """A tiny project in a folder whose name has blanks and both quotes."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.root = os.path.join(tmp.name, "my 'game' \"port\"")
        os.makedirs(self.root)

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w") as f:
            f.write(text)

    def make_project(self, exe, game_toml=GAME_TOML):
        self.write("game.toml", game_toml)
        self.write("seeds.txt", "# entry\n0x80010000\n")
        return write_disc(self.root, {"SYSTEM.CNF": SYSTEM_CNF, "GPUTEST.EXE": exe}, "cue")

    def generate(self, disc, *extra, marker=MARKER):
        return cli("generate", "--project-root", self.root, "--config", "game.toml", "--disc", disc,
                   *extra, "--gen-marker", marker, "--json-progress", cwd=self.root)


class GenerateTest(ProjectTest):
    def setUp(self):
        super().setUp()
        self.exe_path = guest_file("testbios_payload.exe")
        if self.exe_path is None:
            self.skipTest("QUELVARON_GUEST_DIR has no testbios_payload.exe")
        with open(self.exe_path, "rb") as f:
            self.exe = f.read()

    def events(self, run):
        lines = [line for line in run.stdout.splitlines() if line]
        for line in lines:
            self.assertTrue(line.startswith("{"), line)
            self.assertIn('"event":"', line)   # the compact form is the only one the host reads
        return [json.loads(line) for line in lines]

    def test_generates_game_and_bios_sources_with_json_events(self):
        disc = self.make_project(self.exe)
        extra = []
        bios = guest_file("testbios_b0_crcforged.bin")
        if bios:
            extra = ["--bios", bios, "--bios-stem", "SCPH1001"]
        run = self.generate(disc, *extra)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        events = self.events(run)
        phases = [e for e in events if e["event"] == "phase"]
        self.assertTrue(phases and all(0 <= e["pct"] <= 1 and e["message"] for e in phases))
        self.assertEqual([e["pct"] for e in phases], sorted(e["pct"] for e in phases))
        self.assertEqual(events[-1]["event"], "result")
        self.assertGreaterEqual(events[-1]["functions"], 1)
        marker = os.path.join(self.root, "generated", MARKER)
        compile_ = subprocess.run(["gcc", "-std=gnu99", "-fsyntax-only", "-I", INCLUDE, marker],
                                  capture_output=True, text=True)
        self.assertEqual(compile_.returncode, 0, compile_.stderr)
        with open(marker) as f:
            self.assertIn("{0x80010000u, func_80010000}", f.read())
        self.assertTrue(os.path.isdir(os.path.join(self.root, "recompiler", "seeds")))  # the project's seeds folder
        if bios:
            out = os.path.join(self.root, "quelvaron", "generated")
            self.assertTrue(os.path.isfile(os.path.join(out, "SCPH1001_full.c")))
            with open(os.path.join(out, "SCPH1001_dispatch.c")) as f:
                self.assertIn("SCPH1001_psx_bios_backend", f.read())
            with open(os.path.join(out, "psx_bios_builtin_registry.c")) as f:
                self.assertIn("&SCPH1001_psx_bios_backend", f.read())

    def test_configured_sites_stay_interpreted(self):
        # The sites are written through KUSEG; the program runs in KSEG0.
        cases = {
            "cull bias": '[widescreen.cull]\nbias_sites = ["00010000"]\n',
            "mod function entry": 'mod_function_entry_funcs = ["00010000"]\n',
            "netplay local viewport width": '[netplay]\nlocal_viewport_width_sites = ["00010000"]\n',
        }
        for what, toml in cases.items():
            with self.subTest(what):
                disc = self.make_project(self.exe, GAME_TOML + toml)
                run = self.generate(disc)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                logs = [e["message"] for e in self.events(run) if e["event"] == "log"]
                self.assertIn("function 0x80010000 stays interpreted [configured-site]: configured site 0x80010000",
                              logs)
                with open(os.path.join(self.root, "generated", MARKER)) as f:
                    self.assertNotIn("func_80010000}", f.read())

    def test_a_failing_generation_leaves_the_previous_sources(self):
        disc = self.make_project(self.exe)
        self.assertEqual(self.generate(disc).returncode, 0)
        out = os.path.join(self.root, "generated")

        def contents():
            found = {}
            for n in os.listdir(out):
                with open(os.path.join(out, n), "rb") as f:
                    found[n] = f.read()
            return found

        before = contents()
        # The game translates; the BIOS step fails after it.
        short_bios = os.path.join(self.root, "short.bin")
        with open(short_bios, "wb") as f:
            f.write(bytes(1000))
        with open(os.path.join(self.root, "seeds.txt"), "a") as f:
            f.write("0x80010010\n")
        run = self.generate(disc, "--bios", short_bios, "--bios-stem", "SCPH1001")
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("is not 524288 bytes", self.events(run)[-1]["message"])
        self.assertEqual(contents(), before)
        self.assertFalse(os.path.exists(os.path.join(self.root, "quelvaron", "generated")))

    def test_the_table_names_the_program_it_came_from(self):
        disc = self.make_project(self.exe)
        self.assertEqual(self.generate(disc).returncode, 0)
        t_addr, t_size = struct.unpack_from("<II", self.exe, 0x18)
        crc = zlib.crc32(self.exe[2048:2048 + t_size])
        with open(os.path.join(self.root, "generated", MARKER)) as f:
            self.assertIn("psx_game_code_source[3] = {0x%08Xu, %du, 0x%08Xu};" % (t_addr, t_size, crc), f.read())

    def test_unknown_dispatch_targets_become_seeds_for_the_next_generate(self):
        # A run left its crash note (fail-fast on) and a run report; one
        # command turns their targets into the seeds folder's file, which the
        # next generate reads.
        disc = self.make_project(self.exe)
        run_dir = os.path.join(self.root, "run dir")
        os.mkdir(run_dir)
        with open(os.path.join(run_dir, "psx_crash.txt"), "w") as f:
            f.write("FAIL-FAST unknown dispatch: addr=0x80010010 phys=0x00010010 ra=0x80010008 a0=0x00000000 "
                    "a1=0x00000000 \u2014 see psx_last_run_report.json\n")
        with open(os.path.join(run_dir, "psx_last_run_report.json"), "w") as f:
            json.dump({"unknown_dispatch_tail": {"total": 2, "count": 2, "entries": [
                {"seq": 0, "addr": "0x80010018", "phys": "0x00010018"},
                {"seq": 1, "addr": "0x80010010", "phys": "0x00010010"}]}}, f)
        seeds_file = os.path.join(self.root, "recompiler", "seeds", "unknown_dispatch.txt")
        for new in (2, 0):  # the second time nothing is new
            run = cli("seeds-from-run", "--project-root", self.root, "--run-dir", run_dir)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertIn("%d new seed(s)" % new, run.stdout)
        with open(seeds_file) as f:
            self.assertEqual([l for l in f.read().splitlines() if not l.startswith("#")],
                             ["0x80010010", "0x80010018"])
        self.assertEqual(self.generate(disc).returncode, 0)
        with open(os.path.join(self.root, "generated", MARKER)) as f:
            table = f.read()
        self.assertIn("{0x80010010u, func_80010010}", table)
        self.assertIn("{0x80010018u, func_80010018}", table)
        # A run folder with nothing to read, or a report it cannot, fails.
        with open(os.path.join(run_dir, "psx_last_run_report.json"), "w") as f:
            f.write("{")
        empty = os.path.join(self.root, "empty")
        os.mkdir(empty)
        for folder, text in ((run_dir, "not a run report"), (empty, "holds neither")):
            with self.subTest(folder=folder):
                run = cli("seeds-from-run", "--project-root", self.root, "--run-dir", folder)
                self.assertEqual(run.returncode, 1)
                self.assertIn(text, run.stderr)

    def test_a_bios_other_than_a_retail_one_needs_its_profile(self):
        """The test BIOS with its profile becomes the bundled TESTBIOS back
        end; an image no profile describes, or a profile pinning another
        image, is refused before anything is written."""
        image = guest_file("testbios.bin")
        if image is None:
            self.skipTest("QUELVARON_GUEST_DIR has no testbios.bin")
        disc = self.make_project(self.exe)
        unknown = os.path.join(self.root, "unknown.bin")
        with open(unknown, "wb") as f:
            f.write(bytes(524288))
        pinned = os.path.join(self.root, "pinned.toml")
        with open(PROFILE) as f:
            text = f.read().replace("[program.image]\n", "[program.image]\nsha256 = \"%s\"\n" % ("0" * 64))
        with open(pinned, "w") as f:
            f.write(text.replace('seeds = "testbios/', 'seeds = "%s/' % os.path.dirname(PROFILE)))
        for name, bios, profile, message in (
                ("no profile", unknown, None, "no known retail image and no BIOS profile describes it"),
                ("another image's profile", image, pinned, "describes another image")):
            with self.subTest(name):
                run = self.generate(disc, "--bios", bios, *(["--bios-profile", profile] if profile else []))
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(message, self.events(run)[-1]["message"])
                self.assertFalse(os.path.exists(os.path.join(self.root, "generated")))
        run = self.generate(disc, "--bios", image, "--bios-profile", PROFILE)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        out = os.path.join(self.root, "quelvaron", "generated")
        with open(os.path.join(out, "TESTBIOS_dispatch.c")) as f:
            dispatch = f.read()
        with open(image, "rb") as f:
            crc = zlib.crc32(f.read())
        self.assertIn("for BIOS image TESTBIOS (CRC32 %08X)" % crc, dispatch.splitlines()[0])
        self.assertRegex(dispatch, r'"TESTBIOS", 1, 0u,')  # the bundled back end
        with open(os.path.join(out, "psx_bios_builtin_registry.c")) as f:
            self.assertIn("&TESTBIOS_psx_bios_backend", f.read())

    def test_split_units_and_a_later_layout_replacing_them(self):
        """Small units spread the functions over hot and cold files that each
        compile on their own; the marker declares every function and sets up
        each unit; generating one file again removes the units."""
        disc = self.make_project(self.exe)
        with open(os.path.join(self.root, "seeds.txt"), "a") as f:
            f.write("0x80010010\n0x80010020\n")
        out = os.path.join(self.root, "generated")
        self.assertEqual(self.generate(disc, "--unit-bytes", "1").returncode, 0)
        units = sorted(n for n in os.listdir(out) if n not in (MARKER, qcli.DIGESTS_FILE))
        self.assertGreaterEqual(len(units), 2, units)
        self.assertTrue(all(re.fullmatch(r"GPUTEST\.EXE_(hot|warm|cold)_\d{3}\.c", n) for n in units), units)
        with open(os.path.join(out, MARKER)) as f:
            marker = f.read()
        self.assertNotIn("#include \"GPUTEST", marker)
        self.assertEqual(marker.count("psx_game_unit_init_"), 2 * len(units))
        for name in units + [MARKER]:
            with self.subTest(name):
                compile_ = subprocess.run(["gcc", "-std=gnu99", "-Wall", "-Werror", "-fsyntax-only", "-I", INCLUDE,
                                           os.path.join(out, name)], capture_output=True, text=True)
                self.assertEqual(compile_.returncode, 0, compile_.stderr)
        self.assertEqual(self.generate(disc).returncode, 0)
        self.assertEqual(sorted(os.listdir(out)), sorted(["GPUTEST.EXE_full.c", MARKER, qcli.DIGESTS_FILE]))

    def test_a_unit_changed_by_hand_is_kept_and_named(self):
        """generate writes its units again, but one a player changed since
        is kept as <unit>.edited and the run says so; an unchanged one is
        left alone, unsaid. The boot program's header is named for game.toml."""
        disc = self.make_project(self.exe)
        out = os.path.join(self.root, "generated")
        first = self.generate(disc, "--unit-bytes", "1")
        self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
        logs = [e["message"] for e in self.events(first) if e["event"] == "log"]
        self.assertTrue(any(re.fullmatch(r'boot program GPUTEST\.EXE: load_address = "0x80010000", '
                                         r'entry_pc = "0x[0-9A-F]{8}", text_size = "0x[0-9A-F]+000"', m)
                            for m in logs), logs)
        unit = sorted(n for n in os.listdir(out) if "_hot_" in n or "_cold_" in n)[0]
        path = os.path.join(out, unit)
        with open(path) as f:
            generated = f.read()
        with open(path, "a") as f:
            f.write("/* my fix */\n")
        run = self.generate(disc, "--unit-bytes", "1")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        events = self.events(run)
        said = [e["message"] for e in events if e["event"] == "log" and ".edited" in e["message"]]
        self.assertEqual(said, ["%s was changed since it was generated; it was kept as %s.edited and generated "
                                "again" % (path, path)])
        self.assertIn("your changed %s kept as .edited" % unit,
                      [e["message"] for e in events if e["event"] == "phase"][-1])
        with open(path + ".edited") as f:
            self.assertEqual(f.read(), generated + "/* my fix */\n")
        with open(path) as f:
            self.assertEqual(f.read(), generated)
        # Nothing changed by hand: nothing kept, nothing said.
        os.unlink(path + ".edited")
        again = self.generate(disc, "--unit-bytes", "1")
        self.assertFalse(any(".edited" in e.get("message", "") for e in self.events(again)))
        self.assertFalse(os.path.exists(path + ".edited"))

    def test_refusals_and_failures(self):
        garbage = os.path.join(self.root, "garbage.iso")
        with open(garbage, "wb") as f:
            f.write(bytes(40 * 2048))
        cases = [
            # (name, game.toml, disc, marker, exit code, refused flag, message part)
            ("unreadable disc", GAME_TOML, garbage, MARKER, 3, True, "primary volume descriptor"),
            ("another game's disc", GAME_TOML, None, "SLUS_000.01_dispatch.c", 3, True, "boots GPUTEST.EXE"),
            ("game.toml syntax", "[game\n", None, MARKER, 1, False, "TOML syntax error"),
            ("no seeds key", '[game]\nname = "T"\n[recompiler]\n', None, MARKER, 1, False, "missing 'seeds'"),
            ("bad marker", GAME_TOML, None, "GPUTEST.EXE", 1, False, "--gen-marker"),
            ("bad widescreen table", GAME_TOML + '[widescreen.bg2d]\nring_cols = 48\n', None, MARKER, 1, False,
             "widescreen.bg2d.ring_cols must be a power of two"),
        ]
        for name, toml_text, disc, marker, code, refused, text in cases:
            with self.subTest(name):
                made = self.make_project(self.exe, toml_text)
                run = self.generate(disc or made, marker=marker)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                last = self.events(run)[-1]
                self.assertEqual(last["event"], "error")
                self.assertIn(text, last["message"])
                self.assertEqual('"refused_given_disc":true' in run.stdout, refused)
                self.assertFalse(os.path.exists(os.path.join(self.root, "generated", marker)))


class UnitKindTest(unittest.TestCase):
    """Which functions go to the optimising compiler, and how far, by the
    guest words they translate and the emitter's record of a loop: a loop
    anywhere in the function, or a small function; a large function that
    loops, and a mid-sized one that does not, get the cheaper optimisation."""

    def test_loops_and_small_functions_are_optimised(self):
        from codegen import emit_c, quelvaron_cli as q
        base = 0x80010000
        def translated(words, loops):
            """A function of `words` guest words: addiu v1 steps, after a
            countdown loop (addiu v0,-1; bnez v0 back) or not, then jr ra."""
            head = [0x2442FFFF, 0x1440FFFE, 0x00000000] if loops else []
            code = head + [0x24630001] * (words - len(head) - 2) + [0x03E00008, 0x00000000]
            function, = emit_c.translate(struct.pack("<%dI" % len(code), *code), base, [base]).functions
            self.assertEqual((q.guest_words(function), function.loops), (words, loops))
            return function
        for name, words, loops, kind in (("small", q.HOT_SMALL_WORDS, False, "hot"),
                                         ("mid-sized, no loop", q.HOT_SMALL_WORDS + 1, False, "warm"),
                                         ("largest optimised without a loop", q.WARM_STRAIGHT_WORDS, False, "warm"),
                                         ("large, no loop", q.WARM_STRAIGHT_WORDS + 1, False, "cold"),
                                         ("small loop", 5, True, "hot"),
                                         ("largest fully optimised loop", q.HOT_LOOP_WORDS, True, "hot"),
                                         ("too large to optimise fully", q.HOT_LOOP_WORDS + 1, True, "warm"),
                                         ("largest that is optimised", q.WARM_LOOP_WORDS, True, "warm"),
                                         ("too large to optimise", q.WARM_LOOP_WORDS + 1, True, "cold")):
            with self.subTest(name):
                function = translated(words, loops)
                self.assertEqual(q.unit_kind(function), kind)
                # The kind stays with the guest code however much C it takes.
                grown = function._replace(source=function.source + "/*" + "x" * len(function.source) * 2 + "*/")
                self.assertEqual(q.unit_kind(grown), kind)

    def test_a_warm_dispatch_loop_is_marked_for_o1(self):
        """A loop around a register jump (bnez back, then jr t0) gets
        QV_DISPATCH_LOOP, defined once before the unit's first function; a
        warm loop without a register jump does not. Warm functions that loop
        go to warm units of their own and keep their register locals; only
        the unit of the warm function that does not loop keeps the registers
        in the record, and every warm unit builds with gcc's warnings as
        errors. A dispatch loop too large for -O1 is not marked."""
        from codegen import emit_c, quelvaron_cli
        base = 0x80010000
        # Enough addiu v1 steps to make each of them warm.
        steps = [0x24630001] * quelvaron_cli.HOT_LOOP_WORDS
        words = [0x2442FFFF, 0x1440FFFE, 0x00000000] + steps + [0x01000008, 0x00000000, 0x24420001, 0x03E00008,
                                                                 0x00000000]
        loop = [0x2442FFFF, 0x1440FFFE, 0x00000000] + steps + [0x03E00008, 0x00000000]
        leaf = [0x24420001] * quelvaron_cli.HOT_SMALL_WORDS + [0x03E00008, 0x00000000]
        dispatch = emit_c.translate(struct.pack("<%dI" % len(words), *words), base, [base]).functions[0]
        plain = emit_c.translate(struct.pack("<%dI" % len(loop), *loop), base + 0x400, [base + 0x400]).functions[0]
        straight = emit_c.translate(struct.pack("<%dI" % len(leaf), *leaf), base + 0x800, [base + 0x800]).functions[0]
        functions = [plain, dispatch, straight]
        self.assertEqual([quelvaron_cli.unit_kind(f) for f in functions], ["warm"] * 3)
        units = quelvaron_cli.split_units(functions, 1 << 30)
        self.assertEqual([(kind, fs) for kind, fs in units], [("warm", functions[2:]), ("warm", functions[:2])])
        self.assertEqual([quelvaron_cli.in_record(kind, fs) for kind, fs in units], [True, False])
        marked = quelvaron_cli._dispatch_loops(functions[:2])
        self.assertNotIn("QV_DISPATCH_LOOP void", marked[0].source)
        self.assertIn("QV_FUNC_DECL QV_DISPATCH_LOOP void QV_BODY(%s)(CPUState *cpu, uint32_t *const qv_out, uint32_t qv_in, "
                      "uint32_t qv_in_room) {"
                      % emit_c.func_name(base), marked[1].source)
        text = "".join(f.source for f in marked)
        self.assertEqual(text.count("#define QV_DISPATCH_LOOP __attribute__"), 1)
        self.assertLess(text.index("#define QV_DISPATCH_LOOP"), text.index("QV_DISPATCH_LOOP void"))
        self.assertEqual(quelvaron_cli._dispatch_loops(functions[:1]), functions[:1])
        # One too large for -O1 in its time stays at the warm units' level.
        large = [0x2442FFFF, 0x1440FFFE, 0x00000000] + [0x24630001] * quelvaron_cli.DISPATCH_LOOP_WORDS + words[-5:]
        large, = emit_c.translate(struct.pack("<%dI" % len(large), *large), base, [base]).functions
        self.assertEqual((quelvaron_cli.unit_kind(large), large.switches), ("warm", True))
        self.assertEqual(quelvaron_cli._dispatch_loops([large]), [large])
        code = (struct.pack("<%dI" % len(words), *words) + bytes(0x400 - 4 * len(words)) +
                struct.pack("<%dI" % len(loop), *loop) + bytes(0x400 - 4 * len(loop)) +
                struct.pack("<%dI" % len(leaf), *leaf))
        program = quelvaron_cli.Program.from_text("T.EXE", base, base, code)
        unit = emit_c.translate(code, base, [base, base + 0x400, base + 0x800])
        unit = unit._replace(functions=tuple(sorted(functions, key=lambda f: f.entry)))
        files = quelvaron_cli.game_files("out", "T.EXE_dispatch.c", unit, program, unit_bytes=1)
        warm = {os.path.basename(p): text for p, text in files.items() if "_warm_" in p}
        self.assertEqual(sorted(warm), ["T.EXE_warm_000.c", "T.EXE_warm_001.c", "T.EXE_warm_002.c"])
        self.assertEqual([name for name, text in sorted(warm.items())
                          if text.startswith("#define QV_UNIT_IN_RECORD 1\n")], ["T.EXE_warm_000.c"])
        self.assertEqual(sorted(os.path.basename(p) for p, text in files.items() if "#define QV_UNIT_WARM 1\n" in text),
                         sorted(warm))
        for name, text in warm.items():
            with self.subTest(name):
                compile_ = subprocess.run(["gcc", "-std=gnu11", "-Og", "-Wall", "-Wextra", "-Werror", "-c", "-o",
                                           os.devnull, "-I", INCLUDE, "-x", "c", "-"],
                                          input=text, capture_output=True, text=True)
                self.assertEqual(compile_.returncode, 0, compile_.stderr)


class OptionStoreSitesTest(ProjectTest):
    def test_sites_come_from_game_options_beside_game_toml(self):
        config = os.path.join(self.root, "game.toml")
        self.assertEqual(qcli.option_store_sites(config), ((), None))  # no file
        cases = [
            ('[[option]]\nname = "speed"\naddr = "801FE038"\nsize = 1\ninit_store_pc = "0x80010404"\n'
             '[[option]]\nname = "level"\naddr = "801FE03A"\nsize = 2\n', (0x80010404,), None),
            ('option = 3\n', (), "[[option]] must be an array of tables"),
            ('[[option]]\nname = "speed"\ninit_store_pc = "pc"\n', (),
             "config field 'game_options 'speed' init_store_pc': expected hex string, got 'pc' (stoul)"),
            ('[[option\n', (), "TOML syntax error"),
        ]
        for text, sites, reason in cases:
            with self.subTest(text):
                self.write("game_options.toml", text)
                got_sites, got_reason = qcli.option_store_sites(config)
                self.assertEqual(got_sites, sites)
                if reason is None:
                    self.assertIsNone(got_reason)
                else:
                    self.assertIn(reason, got_reason)


class RebuildSettingsTest(unittest.TestCase):
    def test_jobs_default_to_all_processors_but_one(self):
        real = os.cpu_count
        try:
            for count, jobs in ((16, 15), (2, 1), (1, 1), (None, 1)):
                os.cpu_count = lambda count=count: count
                self.assertEqual(qcli.default_jobs(), jobs)
        finally:
            os.cpu_count = real

    def test_the_kit_is_named_when_it_changes(self):
        with tempfile.TemporaryDirectory() as build:
            old = os.environ.pop("QUELVARON_KIT", None)
            try:
                self.assertEqual(qcli.kit_arguments(build), [])
                os.environ["QUELVARON_KIT"] = "/opt/q/kit"
                self.assertEqual(qcli.kit_arguments(build), ["-DQUELVARON_KIT=/opt/q/kit"])
                with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
                    f.write("QUELVARON_KIT:PATH=/opt/q/kit\n")
                self.assertEqual(qcli.kit_arguments(build), [])
                os.environ["QUELVARON_KIT"] = "/elsewhere/kit"
                self.assertEqual(qcli.kit_arguments(build), ["-DQUELVARON_KIT=/elsewhere/kit"])
            finally:
                os.environ.pop("QUELVARON_KIT", None)
                if old is not None:
                    os.environ["QUELVARON_KIT"] = old


class ToolCommandsTest(ProjectTest):
    def test_ensure_toolchain_and_diagnostics_exit_codes(self):
        empty = os.path.join(self.root, "empty-bin")
        os.mkdir(empty)
        bare = dict(os.environ, PATH=empty)
        cases = [
            ("toolchain present", ["ensure-toolchain", "--project-root", self.root], None, 0),
            ("toolchain missing", ["ensure-toolchain", "--project-root", self.root], bare, 1),
            ("diagnostics", ["diagnostics", "--project-root", self.root], None, 0),
            ("diagnostics without a root", ["diagnostics", "--project-root", self.root + "-absent"], None, 1),
        ]
        if not shutil.which("cmake") or not shutil.which("gcc"):
            self.skipTest("cmake or gcc missing")
        self.write("game.toml", GAME_TOML)
        for name, args, env, code in cases:
            with self.subTest(name):
                self.assertEqual(cli(*args, env=env).returncode, code)

    def test_rebuild_builds_and_names_the_executable(self):
        if not shutil.which("cmake") or not shutil.which("gcc"):
            self.skipTest("cmake or gcc missing")
        self.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(t C)\n"
                                     "add_executable(game main.c)\n")
        build = os.path.join(self.root, "build dir")
        name_file = os.path.join(build, "quelvaron_exe_name-game.txt")
        # A failing build first: it must not leave a name file a later check could mistake.
        for source, code in (("int main(void) { return }\n", 1), ("int main(void) { return 0; }\n", 0)):
            with self.subTest(code=code):
                self.write("main.c", source)
                run = cli("rebuild", "--project-root", self.root, "--config", "game.toml", "--build-dir", build,
                          "--target", "game", "--exe-basename", "My Game", "--no-pgo",
                          "--prune-after", "build-intermediates")
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                self.assertEqual(os.path.exists(name_file), code == 0)
        with open(name_file) as f:
            self.assertEqual(f.readline(), "My Game\n")

    def test_a_failing_rebuild_keeps_the_previous_executable(self):
        if not shutil.which("cmake") or not shutil.which("gcc"):
            self.skipTest("cmake or gcc missing")
        # Ninja reads a quoted folder name in a depfile as several files, and
        # the second build would then stop on a dependency cycle.
        self.root = os.path.join(os.path.dirname(self.root), "plain")
        os.makedirs(self.root)
        self.write("game.toml", GAME_TOML)
        self.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(t C)\n"
                                     "add_executable(game main.c)\n")
        build = os.path.join(self.root, "build")
        exe = os.path.join(build, "game")

        def rebuild():
            return cli("rebuild", "--project-root", self.root, "--config", "game.toml", "--build-dir", build,
                       "--target", "game", "--exe-basename", "game")

        self.write("main.c", "int main(void) { return 7; }\n")
        self.assertEqual(rebuild().returncode, 0)
        cases = [
            # (name, source, a word of the reason)
            ("compile error", "int main(void) { return }\n", "error"),
            ("link error", "int missing(void);\nint main(void) { return missing(); }\n", "missing"),
        ]
        for name, source, word in cases:
            with self.subTest(name):
                self.write("main.c", source)
                run = rebuild()
                self.assertEqual(run.returncode, 1)
                lines = [l for l in run.stderr.splitlines() if l.startswith("rebuild:")]
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertIn("the previous executable is kept", lines[0])
                self.assertIn(word, lines[0])
                self.assertEqual(subprocess.run([exe]).returncode, 7)
                self.assertEqual(sorted(n for n in os.listdir(build) if n.startswith(".game")), [])


    def test_pgo_without_a_profiling_compiler_fails_and_keeps_the_executable(self):
        if not shutil.which("cmake") or not shutil.which("gcc"):
            self.skipTest("cmake or gcc missing")
        self.root = os.path.join(os.path.dirname(self.root), "pgo")
        os.makedirs(self.root)
        self.write("game.toml", GAME_TOML)
        self.write("disc.cue", "")
        # What the game kit writes at configure time, for a compiler it cannot profile with.
        self.write("CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(t C)\n"
                                     "file(WRITE \"${CMAKE_BINARY_DIR}/quelvaron_pgo.txt\" \"compiler SDCC\\nmerge -\\n\")\n"
                                     "add_executable(game main.c)\n")
        self.write("main.c", "int main(void) { return 7; }\n")
        build = os.path.join(self.root, "build")

        def rebuild(*extra):
            return cli("rebuild", "--project-root", self.root, "--config", "game.toml", "--build-dir", build,
                       "--target", "game", "--exe-basename", "game", *extra)

        self.assertEqual(rebuild().returncode, 0)
        run = rebuild("--disc", os.path.join(self.root, "disc.cue"), "--force-pgo", "--pgo-video")
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn("rebuild: the build failed, the previous executable is kept: profile-guided optimisation is "
                      "not available with this project's C compiler (SDCC, no llvm-profdata)", run.stderr)
        self.assertEqual(subprocess.run([os.path.join(build, "game")]).returncode, 7)


class DiscSetTest(ProjectTest):
    def run_update(self, *discs):
        return subprocess.run([sys.executable, DISC_SET, "--game-toml", os.path.join(self.root, "game.toml")]
                              + list(discs), capture_output=True, text=True)

    def test_rewrites_the_disc_list_and_keeps_the_rest(self):
        discs = ["disc 1.cue", "C:\\games\\disc \"2\".cue", "/abs/disc 3.bin"]
        cases = [
            ("one disc", '[game]\nname = "T"\ndisc = "old.cue"\nexe = "A.EXE"\n[recompiler]\nseeds = "s.txt"\n'),
            ("list over lines", '# set\n[game]\nname = "T"\ndiscs = [\n  "a.cue", # first\n  "b.cue",\n]\n'
                                'exe = "A.EXE"\n[runtime]\ndisc = "not this one"\n'),
            ("program table", '[program]\nname = "T"\ndiscs = ["x.cue"]\n'),
        ]
        for name, text in cases:
            with self.subTest(name):
                self.write("game.toml", text)
                run = self.run_update(*discs)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(os.path.join(self.root, "game.toml"), "rb") as f:
                    doc = tomllib.load(f)
                table = doc.get("game", doc.get("program"))
                self.assertEqual(table["discs"], discs)
                self.assertNotIn("disc", table)
                self.assertEqual(table["name"], "T")
                if "runtime" in doc:
                    self.assertEqual(doc["runtime"]["disc"], "not this one")

    def test_a_file_it_cannot_rewrite_stays_as_it_was(self):
        for name, text in (("no game table", '[recompiler]\nseeds = "s.txt"\n'), ("broken", "[game\n")):
            with self.subTest(name):
                self.write("game.toml", text)
                self.assertEqual(self.run_update("a.cue", "b.cue").returncode, 1)
                with open(os.path.join(self.root, "game.toml")) as f:
                    self.assertEqual(f.read(), text)
                self.assertEqual(sorted(os.listdir(self.root)), ["game.toml"])


if __name__ == "__main__":
    unittest.main()

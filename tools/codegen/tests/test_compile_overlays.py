import base64
import contextlib
import ctypes
import hashlib
import io
import json
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import types
import unittest

from codegen import cfghash
from codegen import compile_overlays as co

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "compile_overlays.py")
INCLUDE = os.path.normpath(os.path.join(HERE, "..", "..", "..", "runtime", "include"))

# 0x80100000 f0: calls f1 (bgezal zero) and returns; 0x80100020 f1: v0 = a0 + a1;
# 0x8010002C: a COP3 word the interpreter refuses; then the guard word.
WORDS = [0x27BDFFF8, 0xAFBF0004, 0x04110005, 0, 0x8FBF0004, 0x27BD0008, 0x03E00008, 0,
         0x00851021, 0x03E00008, 0, 0x4C000000, 0]
DATA = struct.pack("<%dI" % len(WORDS), *WORDS)
NAME = "00100000_24BB8406"   # physical start, CRC-32 of the window bytes

KSEG0_MANIFEST = (
    "P F342AD1205C3B9C9\n"
    "F 80100000 E707D600\n"
    "R 80100000 00000020\n"
    "F 80100020 D49A2D91\n"
    "R 80100020 0000000C\n"
    "# quelvaron overlay provenance hosted-v1\n")
KUSEG_MANIFEST = (
    "S 00000000\n"
    "P 25AE7859BB4893A0\n"
    "F 00100020 D49A2D91\n"
    "R 80100020 0000000C\n"
    "# quelvaron overlay provenance hosted-v1\n")

GAME_TOML = '[game]\nname = "Shard fixture"\nid = "SHARDFIX"\n'


def window(**changes):
    w = {"schema": "quelvaron overlay capture v3", "load_addr": "0x80100000", "size": len(DATA),
         "guard_bytes": 4, "bytes_b64": base64.b64encode(DATA).decode(),
         "executed_pcs": ["0x80100000", "0x80100020"],
         "dispatch_entry_pcs": ["0x80100000", "0x80100020", "0x8010002C"],
         "dispatch_entry_segments": {"kuseg": ["0x00100020"], "kseg0": ["0x80100000", "0x8010002C"],
                                     "kseg1": []},
         "function_entry_pcs": [], "seeds": ["0x80100000", "0x80100020", "0x8010002C"]}
    w.update(changes)
    return w


def compiler_missing(name):
    return shutil.which(name) is None


class Workspace:
    """A project folder whose every path holds a space and a quote."""

    def __init__(self, tmp, game_toml=GAME_TOML, windows=None):
        self.root = os.path.join(tmp, "it's a \"project\"")
        os.makedirs(self.root)
        self.captures = os.path.join(self.root, "overlay captures.json")
        self.game_toml = os.path.join(self.root, "game.toml")
        self.include = os.path.join(self.root, "tool chain", "include")
        self.out_dir = os.path.join(self.root, "shard cache")
        shutil.copytree(INCLUDE, self.include)
        with open(self.captures, "w") as f:
            f.write(windows if isinstance(windows, str) else json.dumps(windows or [window()], indent=2))
        with open(self.game_toml, "w") as f:
            f.write(game_toml)

    def argv(self, compiler):
        return ["--captures", self.captures, "--game-toml", self.game_toml,
                "--recompiler", os.path.join(self.root, "tool chain", "quelvaron-game"),
                "--runtime-include", self.include, "--project-root", os.path.join(self.root, "tool chain"),
                "--out-dir", self.out_dir, "--compiler", compiler]

    def folder(self, compiler):
        return os.path.join(self.out_dir, "SHARDFIX", compiler, "linux-x64",
                            "cg72_976cef21_gc%08x_f0" % cfghash.game_toml_hash(self.game_toml))

    def files(self):
        found = []
        for top, _, names in os.walk(self.out_dir):
            found += [os.path.join(top, n) for n in names]
        return sorted(found)


def run_in_process(argv, translator=None):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        code = co.run(argv, environ={}, translator=translator)
    return code, out.getvalue(), err.getvalue()


class PublishedShards(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self._tmp.cleanup)

    def run_script(self, ws, compiler):
        done = subprocess.run([sys.executable, os.path.basename(SCRIPT)] + ws.argv(compiler),
                              cwd=os.path.dirname(SCRIPT), capture_output=True, text=True,
                              env=dict(os.environ, TMPDIR=self._tmp.name))
        return done.returncode, done.stdout.splitlines()

    def check_library(self, path, manifest_text):
        lib = ctypes.CDLL(path, mode=os.RTLD_LOCAL | os.RTLD_NOW)
        lib.overlay_abi.restype = ctypes.c_uint32
        lib.overlay_pair_id.restype = ctypes.c_uint64
        self.assertEqual(lib.overlay_abi(), 51)
        pline = [l for l in manifest_text.splitlines() if l.startswith("P ")][0]
        self.assertEqual(lib.overlay_pair_id(), int(pline[2:], 16))
        lib.overlay_init((ctypes.c_void_p * 67)())
        lib.overlay_flush_cycles()
        for line in manifest_text.splitlines():
            if line.startswith("F "):
                self.assertTrue(hasattr(lib, "func_" + line.split()[1]), line)

    def test_end_to_end_per_compiler(self):
        for compiler in co.TIERS:
            with self.subTest(compiler=compiler):
                if compiler_missing(compiler):
                    self.skipTest(compiler + " is not installed")
                ws = Workspace(os.path.join(self._tmp.name, compiler))
                code, lines = self.run_script(ws, compiler)
                self.assertEqual(code, 0, lines)
                folder = ws.folder(compiler)
                kseg0 = os.path.join(folder, NAME + ".so")
                kuseg = os.path.join(folder, "seg-kuseg", NAME + ".so")
                self.assertTrue(lines[0].startswith("SHARD FAIL [unknown-opcode] func_8010002C in %s: " % NAME),
                                lines)
                self.assertEqual(lines[1:], [
                    "PSX_SHARD_PUBLISHED " + kseg0,
                    "PSX_SHARD_PUBLISHED " + kuseg,
                    "PSX_SHARD_RESULT ok=2 failed=0 skipped=0"])
                for lib, expected in ((kseg0, KSEG0_MANIFEST), (kuseg, KUSEG_MANIFEST)):
                    with open(lib[:-3] + ".ranges", newline="") as f:
                        manifest = f.read()
                    # The records, then the library's checksum line.
                    with open(lib, "rb") as f:
                        body = f.read()
                    self.assertEqual(manifest, expected + "# quelvaron shard sha256 %s size %d\n" %
                                     (hashlib.sha256(body).hexdigest(), len(body)))
                    self.check_library(lib, expected)
                self.assertEqual(len(ws.files()), 4, "no temporary file is left behind")
                for top in (ws.out_dir, folder, os.path.dirname(kuseg)):
                    self.assertEqual(stat.S_IMODE(os.stat(top).st_mode), 0o700, top)

                code, lines = self.run_script(ws, compiler)
                self.assertEqual((code, lines[-1]), (0, "PSX_SHARD_RESULT ok=0 failed=0 skipped=2"))
                self.assertFalse([l for l in lines if l.startswith("PSX_SHARD_PUBLISHED")])

    def test_republishing_never_writes_into_a_loaded_library(self):
        # A running product keeps a published library mapped: its replacement
        # must come under a new file, never through the old one.
        unit = 'int __attribute__((visibility("default"))) qv_value(void) { return %d; }\n'
        for compiler in co.TIERS:
            with self.subTest(compiler=compiler):
                if compiler_missing(compiler):
                    self.skipTest(compiler + " is not installed")
                folder = os.path.join(self._tmp.name, "republish-" + compiler)
                os.makedirs(folder)
                s = co.Settings("", "", INCLUDE, folder, compiler, shutil.which(compiler))
                shard = co.Shard(NAME, folder, 0x80000000, 0x80100000, ())
                path = os.path.join(folder, NAME + ".so")
                with contextlib.redirect_stdout(io.StringIO()):
                    self.assertTrue(co.publish(s, shard, unit % 1, KSEG0_MANIFEST))
                    loaded = ctypes.CDLL(path, mode=os.RTLD_LOCAL | os.RTLD_NOW)
                    first = os.stat(path).st_ino
                    self.assertTrue(co.publish(s, shard, unit % 2 + "int qv_more[4096];\n", KSEG0_MANIFEST))
                self.assertNotEqual(os.stat(path).st_ino, first)
                self.assertEqual(loaded.qv_value(), 1)
                self.assertEqual(sorted(os.listdir(folder)), [NAME + ".ranges", NAME + ".so"])

    @unittest.skipIf(compiler_missing("gcc"), "gcc is not installed")
    def test_a_damaged_shard_is_built_again_with_one_line(self):
        # A shard skipped because both its files were there stayed interpreted
        # for good when its manifest was damaged or a folder stood in its place.
        def cut(path):
            with open(path, "r+b") as f:
                f.truncate(9)

        def garble(path):
            with open(path, "r+b") as f:
                f.seek(2)
                f.write(b"\xff\xfe zz")

        def emptied(path):
            open(path, "w").close()

        def folder(path):
            os.unlink(path)
            os.mkdir(path)

        def other_library(path):
            with open(path, "ab") as f:
                f.write(b"\0")

        cases = [
            ("manifest cut", ".ranges", cut, "its manifest is damaged: "),
            ("manifest garbled", ".ranges", garble, "its manifest is damaged: "),
            ("manifest emptied", ".ranges", emptied, "its manifest is damaged: no F line"),
            ("manifest removed", ".ranges", os.unlink, "it has no manifest"),
            ("library removed", ".so", os.unlink, "the library is missing"),
            ("library changed", ".so", other_library, "its manifest does not match the library"),
            ("folder for the library", ".so", folder, "the library is not a regular file"),
        ]
        ws = Workspace(self._tmp.name)
        code, lines = self.run_script(ws, "gcc")
        self.assertEqual(code, 0, lines)
        base = os.path.join(ws.folder("gcc"), NAME)
        for what, suffix, damage, reason in cases:
            with self.subTest(what):
                damage(base + suffix)
                code, lines = self.run_script(ws, "gcc")
                self.assertEqual(code, 0, lines)
                rebuilt = [l for l in lines if l.startswith("SHARD REBUILD ")]
                self.assertEqual(len(rebuilt), 1, lines)
                self.assertTrue(rebuilt[0].startswith("SHARD REBUILD %s.so: %s" % (base, reason)), rebuilt)
                self.assertTrue(rebuilt[0].endswith("; it is built again"), rebuilt)
                self.assertIn("PSX_SHARD_PUBLISHED " + base + ".so", lines)
                self.assertEqual(lines[-1], "PSX_SHARD_RESULT ok=1 failed=0 skipped=1")
                with open(base + ".ranges", newline="") as f:
                    self.assertEqual(f.read().split("# quelvaron shard sha256")[0], KSEG0_MANIFEST)
                code, lines = self.run_script(ws, "gcc")
                self.assertEqual(lines[-1], "PSX_SHARD_RESULT ok=0 failed=0 skipped=2", "whole again")
        self.assertTrue(os.path.isdir(base + ".so.bad"), "what stood in the way is kept aside")

        # A library the runtime moved aside as damaged (to .bad) it has
        # reported itself: the rebuild adds no line.
        os.unlink(base + ".so")
        code, lines = self.run_script(ws, "gcc")
        self.assertFalse([l for l in lines if l.startswith("SHARD REBUILD ")], lines)
        self.assertIn("PSX_SHARD_PUBLISHED " + base + ".so", lines)

    @unittest.skipIf(compiler_missing("gcc"), "gcc is not installed")
    def test_a_killed_runs_temporaries_are_removed(self):
        ws = Workspace(self._tmp.name)
        code, lines = self.run_script(ws, "gcc")
        self.assertEqual(code, 0, lines)
        dead = subprocess.Popen([sys.executable, "-c", ""])
        dead.wait()
        folder = ws.folder("gcc")
        stale = [os.path.join(folder, ".%s.so.%d.tmp" % (NAME, dead.pid)),
                 os.path.join(folder, ".%s.ranges.%d.tmp" % (NAME, dead.pid))]
        live = os.path.join(folder, ".%s.so.%d.tmp" % (NAME, os.getpid()))
        for path in stale + [live]:
            open(path, "w").close()
        scratch = os.path.join(self._tmp.name, "qv-shard-%d-abc" % dead.pid)
        kept = os.path.join(self._tmp.name, "qv-shard-%d-def" % os.getpid())
        for path in (scratch, kept):
            os.makedirs(os.path.join(path, "inside"))
        code, lines = self.run_script(ws, "gcc")
        self.assertEqual(lines[-1], "PSX_SHARD_RESULT ok=0 failed=0 skipped=2")
        self.assertEqual([os.path.exists(p) for p in stale + [scratch]], [False] * 3)
        self.assertTrue(os.path.exists(live), "a running writer's temporary stays")
        self.assertTrue(os.path.isdir(kept))

    @unittest.skipIf(compiler_missing("gcc"), "gcc is not installed")
    def test_configured_sites_stay_interpreted_in_every_segment(self):
        # Each site lies in the function at 0x80100020; the one beside it is translated.
        tables = {
            # A patch written through KUSEG still covers the KSEG0 spelling of its word.
            "patch": ('[[recompiler.patch]]\nid = "p"\naddress = "00100024"\n'
                      'expected = "03E00008"\nreplacement = "00000000"\n'),
            "cull site": '[widescreen.cull]\nbias_sites = ["A0100024"]\n',
            "screen-x site": '[widescreen.cull]\nscreen_x_sites = ["80100024"]\n',
            "bltz site": '[widescreen.cull]\nbltz_sites = ["80100024"]\n',
            "keep site": ('[[widescreen.cull.keep]]\naddress = "80100024"\nexpected = "0085102A"\n'
                          'result = 1\n'),
            "scale site": ('[[widescreen.cull.scale]]\naddress = "80100024"\nexpected = "0085102A"\n'
                           'operand = "rt"\nhalf_extent = 160\n'),
            "masked reject site": ('[[widescreen.cull.masked_reject]]\naddress = "80100024"\n'
                                   'expected = "14C00003"\nreject_mask = "0000000F"\n'),
            "angle site": '[[widescreen.cull.angle]]\naddress = "80100024"\nexpected = "24070200"\n',
        }
        for i, (what, table) in enumerate(tables.items()):
            with self.subTest(what):
                ws = Workspace(os.path.join(self._tmp.name, str(i)), game_toml=GAME_TOML + table)
                code, out, _ = run_in_process(ws.argv("gcc"))
                lines = out.splitlines()
                self.assertEqual(code, 0, out)
                fails = [l for l in lines if l.startswith("SHARD FAIL [configured-site]")]
                self.assertEqual([l.split()[3] for l in fails], ["func_80100020", "func_00100020"])
                self.assertEqual(lines[-1], "PSX_SHARD_RESULT ok=1 failed=0 skipped=1")
                with open(os.path.join(ws.folder("gcc"), NAME + ".ranges")) as f:
                    self.assertEqual([l for l in f.read().splitlines() if l.startswith("F ")],
                                     ["F 80100000 E707D600"])

    def test_a_game_options_initial_store_stays_interpreted(self):
        # The shard could not ask for the saved value; the interpreter does.
        ws = Workspace(self._tmp.name)
        with open(os.path.join(ws.root, "game_options.toml"), "w") as f:
            f.write('[[option]]\nname = "speed"\naddr = "0x80010000"\ninit_store_pc = "0x80100024"\n')
        code, out, _ = run_in_process(ws.argv("gcc"))
        fails = [l.split()[3] for l in out.splitlines() if l.startswith("SHARD FAIL [configured-site]")]
        self.assertEqual((code, fails), (0, ["func_80100020", "func_00100020"]), out)


def fake_translator(c_source):
    """A unit of one function over the first eight words, rendered as c_source."""
    fn = types.SimpleNamespace(entry=0x80100000, ranges=((0x80100000, 0x20),))

    def translate(data, base, seeds, **_):
        return types.SimpleNamespace(functions=(fn,) if base == 0x80100000 else (), refusals=())

    return lambda: (translate, lambda unit, exported: c_source)


class FailedRuns(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self._tmp.cleanup)

    def test_bad_input_stops_before_anything_is_written(self):
        big = 8 * 1024 * 1024 + 4
        cases = [
            ("capture is not JSON", {"windows": "[{"}, "is not valid JSON"),
            ("window over 8 MiB", {"windows": [window(size=big)]}, "over the 8 MiB limit"),
            ("game.toml does not parse", {"game_toml": "[game\n"}, "TOML syntax error"),
            ("game id is a path", {"game_toml": "[game]\nid = \"../up\"\n"}, "cannot name a cache folder"),
        ]
        for i, (what, kwargs, message) in enumerate(cases):
            with self.subTest(what):
                ws = Workspace(os.path.join(self._tmp.name, str(i)), **kwargs)
                code, out, err = run_in_process(ws.argv("gcc"))
                self.assertEqual(code, 1)
                self.assertIn(message, err)
                self.assertNotIn("PSX_SHARD_RESULT", out)
                self.assertFalse(os.path.exists(ws.out_dir))

    def test_environment_that_asks_for_another_build(self):
        ws = Workspace(self._tmp.name)
        for env in ({"PSX_OVERLAY_FLAVOR": "1"}, {"PSX_OVERLAY_ARCH_ABI": "win-x64"}):
            with self.subTest(env=env), contextlib.redirect_stderr(io.StringIO()):
                self.assertEqual(co.run(ws.argv("gcc"), environ=env), 1)
        self.assertFalse(os.path.exists(ws.out_dir))

    def test_compile_error_leaves_no_shard(self):
        for compiler in co.TIERS:
            with self.subTest(compiler=compiler):
                if compiler_missing(compiler):
                    self.skipTest(compiler + " is not installed")
                ws = Workspace(os.path.join(self._tmp.name, compiler))
                code, out, _ = run_in_process(ws.argv(compiler), fake_translator("this is not C;\n"))
                lines = out.splitlines()
                self.assertEqual(code, 1)
                prefix = "TCC COMPILE ERROR: " if compiler == "tcc" else "COMPILE ERROR: "
                self.assertTrue(lines[0].startswith(prefix), lines)
                self.assertEqual(lines[1], "SHARD FAIL [compile] shard %s was not built" % NAME)
                self.assertEqual(lines[-1], "PSX_SHARD_RESULT ok=0 failed=1 skipped=1")
                self.assertEqual(ws.files(), [])


if __name__ == "__main__":
    unittest.main()

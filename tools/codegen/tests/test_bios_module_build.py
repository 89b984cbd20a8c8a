import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bios_module_build.py")
FORGED_CRC = 0x37157331
MODULE_NAME = "SCPH1001_37157331.so"


def guest_file(name):
    folder = os.environ.get("QUELVARON_GUEST_DIR", "")
    path = os.path.join(folder, name)
    return path if folder and os.path.isfile(path) else None


def shared_module():
    """The module the host's build case (tests/setup) built with gcc from the
    forged image in this run, when ctest runs this after it: the gcc build
    that case checks line by line, not repeated here."""
    folder = os.environ.get("QUELVARON_BIOS_MODULE_SHARED", "")
    for root, _, names in os.walk(folder) if folder else ():
        if MODULE_NAME in names:
            return os.path.join(root, MODULE_NAME)
    return None


def run_build(dump, out, *extra, toolchain="tc"):
    argv = [sys.executable, SCRIPT, "--dump", dump, "--toolchain", toolchain, "--stem", "SCPH1001",
            "--out", out, "--flavor", "0", "--arch-abi", "linux-x64"] + list(extra)
    return subprocess.run(argv, capture_output=True, text=True)


class BiosModuleBuildTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        # Blanks and both quote characters: the builder hands paths to no shell.
        self.dir = os.path.join(tmp.name, "cache 'bios' \"x\"", "linux-x64", "bm8_976cef21_f0")
        self.out = os.path.join(self.dir, MODULE_NAME)

    def write_image(self, name, data):
        path = os.path.join(os.path.dirname(os.path.dirname(self.dir)), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_no_module(self):
        self.assertFalse(os.path.exists(self.out))
        if os.path.isdir(self.dir):
            self.assertEqual(os.listdir(self.dir), [], "nothing half-written stays beside --out")

    def test_refusals_leave_no_module(self):
        unknown = self.write_image("unknown.bin", bytes(524288))
        short = self.write_image("short.bin", bytes(1024))
        cases = [
            ("unknown image", unknown, ["--compiler", "gcc"], "no shipped profile matches this image (size/CRC)"),
            ("wrong size", short, ["--compiler", "gcc"], "no shipped profile matches this image (size/CRC)"),
            ("missing image", unknown + ".absent", ["--compiler", "gcc"], "cannot read the BIOS file"),
            ("tcc without its path", unknown, ["--compiler", "tcc"], "--compiler tcc needs --tcc"),
        ]
        for name, dump, extra, message in cases:
            with self.subTest(name):
                run = run_build(dump, self.out, *extra)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertNotIn("PSX_BIOS_MODULE_PUBLISHED", run.stdout)
                self.assertNotIn("opcode 0x2F", run.stdout + run.stderr)
                self.assert_no_module()
        for flag, value in (("--flavor", "1"), ("--arch-abi", "win-x64")):
            with self.subTest(flag):
                argv = [sys.executable, SCRIPT, "--dump", unknown, "--toolchain", "tc", "--stem", "SCPH1001",
                        "--out", self.out, "--flavor", "0", "--arch-abi", "linux-x64", "--compiler", "gcc"]
                argv[argv.index(flag) + 1] = value
                run = subprocess.run(argv, capture_output=True, text=True)
                self.assertEqual(run.returncode, 1)
                self.assertIn("is not built here", run.stderr)

    def test_builds_a_module_from_the_forged_image_with_each_compiler(self):
        forged = guest_file("testbios_b0_crcforged.bin")
        if forged is None:
            self.skipTest("QUELVARON_GUEST_DIR has no testbios_b0_crcforged.bin")
        with open(forged, "rb") as f:
            self.assertEqual(zlib.crc32(f.read()), FORGED_CRC)
        compilers = [("gcc", [])] + ([("tcc", ["--tcc", shutil.which("tcc")])] if shutil.which("tcc") else [])
        previous = None  # the module before, open as a loaded one would be mapped
        shared = shared_module()
        if shared and len(compilers) > 1:
            # gcc's module from the build case stands in for this case's own
            # gcc build (half a minute of compiling): the tcc build replaces it.
            os.makedirs(self.dir)
            shutil.copyfile(shared, self.out)
            with open(self.out, "rb") as f:
                content = f.read()
            previous = (open(self.out, "rb"), content)
            compilers = compilers[1:]
        for compiler, extra in compilers:
            with self.subTest(compiler):
                run = run_build(forged, self.out, "--compiler", compiler, *extra)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                firsts = [line.split()[0] for line in run.stdout.splitlines() if line.strip()]
                self.assertEqual(firsts, ["dump:", "emit:", "compile:", "self-check:", "PSX_BIOS_MODULE_PUBLISHED"])
                self.assertIn("PSX_BIOS_MODULE_PUBLISHED " + os.path.abspath(self.out), run.stdout)
                self.assertEqual(os.listdir(self.dir), [MODULE_NAME])
                if previous:
                    # A rebuild replaces the name, never the old file's bytes.
                    old, content = previous
                    self.assertNotEqual(os.stat(self.out).st_ino, os.fstat(old.fileno()).st_ino)
                    old.seek(0)
                    self.assertEqual(old.read(), content)
                    old.close()
                with open(self.out, "rb") as f:
                    content = f.read()
                previous = (open(self.out, "rb"), content)
        previous[0].close()

    def test_a_failed_compile_publishes_nothing(self):
        forged = guest_file("testbios_b0_crcforged.bin")
        if forged is None:
            self.skipTest("QUELVARON_GUEST_DIR has no testbios_b0_crcforged.bin")
        run = run_build(forged, self.out, "--compiler", "gcc", "--gcc", shutil.which("false") or "/bin/false")
        self.assertEqual(run.returncode, 1)
        self.assertIn("the compiler exited", run.stderr)
        self.assertNotIn("self-check:", run.stdout)
        self.assert_no_module()


if __name__ == "__main__":
    unittest.main()

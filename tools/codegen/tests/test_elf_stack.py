import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from codegen import elf_stack

# Loads the library and prints the permissions of the process's stack.
LOAD = """
import ctypes, sys
ctypes.CDLL(sys.argv[1])
print([line.split()[1] for line in open('/proc/self/maps') if '[stack]' in line][0])
"""


@unittest.skipUnless(shutil.which("tcc"), "tcc is not installed")
class TccLibraryStackTest(unittest.TestCase):
    """A tcc-built shared library, as the tcc tier builds shards and BIOS
    modules: loaded as tcc writes it, it makes the loader's stack executable."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        source = os.path.join(tmp.name, "lib.c")
        with open(source, "w") as f:
            f.write("int answer(void) { return 42; }\n")
        self.lib = os.path.join(tmp.name, "lib.so")
        subprocess.run(["tcc", "-shared", "-o", self.lib, source], check=True)

    def stack_after_loading(self):
        return subprocess.run([sys.executable, "-c", LOAD, self.lib], check=True, capture_output=True,
                              text=True).stdout.strip()

    def stack_header(self):
        with open(self.lib, "rb") as f:
            _, kinds = elf_stack._program_headers(f)
        return kinds.count(elf_stack.PT_GNU_STACK)

    def test_the_marked_library_leaves_the_stack_not_executable(self):
        self.assertIn("x", self.stack_after_loading())  # the fault this mends
        self.assertTrue(elf_stack.mark_stack_not_executable(self.lib))
        self.assertEqual(self.stack_after_loading(), "rw-p")
        self.assertFalse(elf_stack.mark_stack_not_executable(self.lib))
        self.assertEqual(self.stack_header(), 1)
        readelf = shutil.which("readelf")
        if readelf:
            text = subprocess.run([readelf, "-lW", self.lib], check=True, capture_output=True, text=True).stdout
            self.assertRegex(text, r"GNU_STACK( +0x0+){5} RW ")

    def test_a_file_that_is_no_elf_library_is_refused(self):
        with open(self.lib, "wb") as f:
            f.write(b"not an ELF file at all, but long enough for a header" * 2)
        with self.assertRaises(elf_stack.ElfError):
            elf_stack.mark_stack_not_executable(self.lib)


if __name__ == "__main__":
    unittest.main()

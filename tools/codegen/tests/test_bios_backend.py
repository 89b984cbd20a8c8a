import ctypes
import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from codegen import bios_backend
from codegen.bios_backend import BackendError, build_backend_sources, build_registry_source

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
INCLUDE = os.path.join(REPO, "runtime", "include")
ROM = 0xBFC00000

# addiu v0,zero,1 / jr ra / nop
RETURN_ONE = (0x24020001, 0x03E00008, 0x00000000)
COP1_WORD = 0x44000000  # the interpreter has no COP1: never translatable


def rom_image(functions):
    """512 KiB erased ROM with the given {offset: words} placed in it."""
    image = bytearray(b"\xff" * bios_backend.IMAGE_BYTES)
    for offset, words in functions.items():
        struct.pack_into("<%dI" % len(words), image, offset, *words)
    return bytes(image)


def table_addresses(full_c):
    return [int(m, 16) for m in re.findall(r"\{0x([0-9A-F]{8})u, 0x[0-9A-F]{8}u, QV_ENTRY_ROM,", full_c)]


class ImageInfo(ctypes.Structure):
    _fields_ = [("kbless_ram_lo", ctypes.c_uint32), ("kbless_ram_hi", ctypes.c_uint32),
                ("kbless_rom_off", ctypes.c_uint32), ("shell_entry_phys", ctypes.c_uint32),
                ("deliver_event_ret", ctypes.c_uint32), ("size", ctypes.c_uint32), ("crc32", ctypes.c_uint32),
                ("image_wordsum", ctypes.c_uint32), ("sha256", ctypes.c_char_p), ("image_id", ctypes.c_char_p),
                ("bundled", ctypes.c_int32), ("reserved", ctypes.c_uint32)]


class Backend(ctypes.Structure):
    _fields_ = [("image", ctypes.POINTER(ImageInfo)), ("dispatch", ctypes.c_void_p),
                ("dispatch_call", ctypes.c_void_p), ("kernel_bodies", ctypes.c_void_p),
                ("kernel_body_count", ctypes.c_uint32), ("kernel_patch_ranges", ctypes.c_void_p),
                ("kernel_patch_range_count", ctypes.c_uint32), ("is_entry", ctypes.c_void_p)]


class TrapTable(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("reserved", ctypes.c_uint32), ("slot", ctypes.c_void_p * 23)]


class TempDir(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path


class SampleProfile:
    """A profile naming a ROM seed, a RAM one, one A0 table entry, a blessed
    copy region (ROM 0x10000 to RAM 0x500) and the two anchors."""

    def profile(self):
        self.write("seeds.txt", "0x1FC00200\n0x80001000\n")
        return self.write("bios.toml", """
[program]
name = "t"
rom = "t.bin"
load_address = "0xBFC00000"
text_size = "0x80000"
[recompiler]
seeds = "seeds.txt"
[[recompiler.bios_vectors]]
ram_addr = "0xA0"
index_reg = 9
table_rom_addr = "0xBFC00400"
table_count = 1
[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "0xBFC10000"
rom_hi = "0xBFC10800"
ram_lo = "0x500"
runtime_base = "0x500"
dispatch_key = "ram"
kernel_bless = true
[recompiler.runtime_exports]
shell_entry_phys = "0x1FC00300"
deliver_event_ret = "0x00000E10"
""")


class BackendSourcesTest(SampleProfile, TempDir):
    def test_descriptor_and_table_come_from_the_image_and_profile(self):
        open(os.path.join(self.dir, ".gitignore"), "w").close()
        image = rom_image({0: RETURN_ONE, 0x200: RETURN_ONE, 0x300: RETURN_ONE, 0x380: RETURN_ONE,
                           0x400: (0xBFC00380,)})
        files = build_backend_sources(image, "TESTBIOS", image_id="TESTBIOS", bundled=True, profile=self.profile())
        self.assertEqual(sorted(files), ["TESTBIOS_dispatch.c", "TESTBIOS_full.c"])
        dispatch, full = files["TESTBIOS_dispatch.c"], files["TESTBIOS_full.c"]
        self.assertIn('#include "TESTBIOS_full.c"', dispatch)
        self.assertIn("#define QV_BIOS_BACKEND_NAME TESTBIOS_psx_bios_backend", full)
        # Reset vector, seed file, vector table entry and shell anchor; the RAM seed is not ROM code.
        self.assertEqual(table_addresses(full), [0x1FC00000, 0x1FC00200, 0x1FC00300, 0x1FC00380])
        crc = zlib.crc32(image)
        wordsum = sum(struct.unpack("<131072I", image)) & 0xFFFFFFFF
        self.assertIn("0x00000500u, 0x00000D00u, 0x00010000u, 0x1FC00300u, 0x00000E10u,", dispatch)
        self.assertIn("524288u, 0x%08Xu, 0x%08Xu," % (crc, wordsum), dispatch)
        self.assertIn('"%s", "TESTBIOS", 1, 0u,' % hashlib.sha256(image).hexdigest(), dispatch)
        plain = build_backend_sources(image, "X", image_id="X", bundled=False, sha256="given")
        self.assertIn('"given", "X", 0, 0u,', plain["X_dispatch.c"])
        self.assertIn("0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u, 0x00000000u,", plain["X_dispatch.c"])

    def test_images_with_the_same_rom_code_share_the_code_unit(self):
        # The second image differs only in bytes no translated function reads
        # (a payload): its code unit is the same file, its description not.
        image = rom_image({0: RETURN_ONE, 0x200: RETURN_ONE})
        payload = rom_image({0: RETURN_ONE, 0x200: RETURN_ONE, 0x40000: (0x12345678,)})
        a = build_backend_sources(image, "TESTBIOS", image_id="TESTBIOS", bundled=True)
        b = build_backend_sources(payload, "TESTBIOS", image_id="TESTBIOS", bundled=True)
        self.assertEqual(a["TESTBIOS_full.c"], b["TESTBIOS_full.c"])
        for img, files in ((image, a), (payload, b)):
            first = files["TESTBIOS_dispatch.c"].splitlines()[0]
            self.assertIn("for BIOS image TESTBIOS (CRC32 %08X)" % zlib.crc32(img), first)
            self.assertIn('"%s", "TESTBIOS", 1, 0u,' % hashlib.sha256(img).hexdigest(), files["TESTBIOS_dispatch.c"])
            self.assertNotIn("CRC32", files["TESTBIOS_full.c"])
            self.assertNotIn(hashlib.sha256(img).hexdigest(), files["TESTBIOS_full.c"])

    def test_refused_rom_code_and_wrong_images_are_build_errors(self):
        cases = [
            (rom_image({0: (COP1_WORD, 0, 0)}), "TESTBIOS", r"ROM function 0xBFC00000 refused \[unknown-opcode\]"),
            (rom_image({0: RETURN_ONE})[:-4], "TESTBIOS", r"BIOS image is 524284 bytes \(expected 524288\)"),
            (rom_image({0: RETURN_ONE}), "bad-stem", r"stem 'bad-stem' is not a C identifier"),
        ]
        for image, stem, message in cases:
            with self.subTest(message=message), self.assertRaisesRegex(BackendError, message):
                build_backend_sources(image, stem, image_id="T", bundled=True)

    def test_command_line_fails_without_writing_anything(self):
        image = self.write("bad.bin", rom_image({0: (COP1_WORD, 0, 0)}))
        out = os.path.join(self.dir, "out")
        proc = subprocess.run(["python3", os.path.join(REPO, "tools", "codegen", "bios_backend.py"),
                               "--image", image, "--stem", "T", "--image-id", "T", "--out-dir", out,
                               "--registry", os.path.join(self.dir, "reg.c")],
                              capture_output=True, text=True)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("bios_backend: error: ROM code must translate completely", proc.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "reg.c")))
        self.assertFalse(os.path.exists(os.path.join(out, "T_full.c")))

    def test_registry_lists_the_back_ends(self):
        two = build_registry_source(["A_psx_bios_backend", "B_psx_bios_backend"])
        self.assertIn("psx_bios_builtin_registry[2] = {&A_psx_bios_backend, &B_psx_bios_backend};", two)
        self.assertIn("psx_bios_builtin_registry_count = 2u;", two)
        none = build_registry_source([])
        self.assertIn("psx_bios_builtin_registry[1] = {0};", none)
        self.assertIn("psx_bios_builtin_registry_count = 0u;", none)


class KernelBodiesTest(SampleProfile, TempDir):
    """A blessed copy region's code (the kernel a BIOS copies to RAM) becomes
    kernel bodies: its own unit of C, table rows of the kernel kind keyed by
    their RAM addresses, and the body table the runtime checks against ROM."""

    # At RAM 0x500 (ROM 0x10000): jal 0x510 / nop / jr ra / nop, then at 0x510
    # the return-one function; the vector table's one entry names 0x500.
    KERNEL = (0x0C000144, 0, 0x03E00008, 0) + RETURN_ONE

    def image(self, kernel):
        return rom_image({0: RETURN_ONE, 0x200: RETURN_ONE, 0x300: RETURN_ONE, 0x400: (0x00000500,),
                          0x10000: kernel})

    def test_kernel_code_becomes_bodies_of_its_own_unit(self):
        files = build_backend_sources(self.image(self.KERNEL), "TESTBIOS", image_id="TESTBIOS", bundled=True,
                                      profile=self.profile())
        self.assertEqual(sorted(files), ["TESTBIOS_dispatch.c", "TESTBIOS_full.c", "TESTBIOS_kernel.c"])
        full, kernel = files["TESTBIOS_full.c"], files["TESTBIOS_kernel.c"]
        self.assertIn("void TESTBIOS_k00000500(CPUState *cpu)", kernel)
        self.assertIn("void TESTBIOS_k00000510(CPUState *cpu)", kernel)
        self.assertIn("void TESTBIOS_kernel_ready(void *const *cb)", kernel)
        self.assertNotIn("func_0000", full)
        # Entries and the call's return address, before the ROM rows; each with the range its body covers.
        self.assertIn("{0x00000500u, 0x00000500u, QV_ENTRY_KERNEL, TESTBIOS_k00000500},", full)
        self.assertIn("{0x00000508u, 0x00000508u, QV_ENTRY_KERNEL, TESTBIOS_k00000500},", full)
        self.assertIn("{0x00000510u, 0x00000510u, QV_ENTRY_KERNEL, TESTBIOS_k00000510},", full)
        self.assertLess(full.index("QV_ENTRY_KERNEL"), full.index("QV_ENTRY_ROM,"))
        self.assertIn("    {0x00000500u, 0x00000500u, 0x00000510u},\n    {0x00000508u, 0x00000500u, 0x00000510u},\n"
                      "    {0x00000510u, 0x00000510u, 0x0000051Cu},", full)
        self.assertIn("0x00000500u, 0x00000D00u, 0x00010000u,", files["TESTBIOS_dispatch.c"])

    def test_refused_kernel_code_is_a_build_error(self):
        with self.assertRaisesRegex(BackendError, r"kernel code must translate completely; kernel function "
                                                  r"0x00000500 refused \[unknown-opcode\]"):
            build_backend_sources(self.image((COP1_WORD, 0, 0)), "TESTBIOS", image_id="TESTBIOS", bundled=True,
                                  profile=self.profile())

    def test_the_module_form_hands_its_bodies_over(self):
        if shutil.which("gcc") is None:
            self.skipTest("gcc not installed")
        files = build_backend_sources(self.image(self.KERNEL), "TESTBIOS", image_id="TESTBIOS", bundled=True,
                                      profile=self.profile())
        for name, text in files.items():
            self.write(name, text)
        for kernel, want in ((1, 3), (0, 0)):
            lib = os.path.join(self.dir, "k%d.so" % kernel)
            sources = [os.path.join(self.dir, "TESTBIOS_dispatch.c")]
            if kernel:
                sources.append(os.path.join(self.dir, "TESTBIOS_kernel.c"))
            proc = subprocess.run(["gcc", "-std=gnu99", "-O0", "-w", "-shared", "-fPIC", "-fvisibility=hidden",
                                   "-DQV_BIOS_MODULE=1", "-DQV_BIOS_KERNEL=%d" % kernel, "-I", self.dir, "-I",
                                   INCLUDE, "-o", lib] + sources, capture_output=True, text=True)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            module = ctypes.CDLL(lib)
            module.psx_bios_module_backend.restype = ctypes.POINTER(Backend)
            self.assertEqual(module.psx_bios_module_backend().contents.kernel_body_count, want)


class ModuleFormTest(TempDir):
    """The module form of the generated sources builds with each compiler and
    offers exactly the module interface."""

    def build(self, compiler):
        image = rom_image({0: RETURN_ONE})
        for name, text in build_backend_sources(image, "TESTBIOS", image_id="TESTBIOS", bundled=True).items():
            self.write(name, text)
        lib = os.path.join(self.dir, "m_%s.so" % compiler)
        argv = {"gcc": ["gcc", "-std=gnu99", "-O1", "-Wall", "-Wextra", "-Werror", "-shared", "-fPIC",
                        "-fvisibility=hidden"],
                "tcc": ["tcc", "-shared"]}[compiler]
        argv += ["-DQV_BIOS_MODULE=1", "-I", self.dir, "-I", INCLUDE, os.path.join(self.dir, "TESTBIOS_dispatch.c"),
                 "-o", lib]
        proc = subprocess.run(argv, capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return image, ctypes.CDLL(lib)

    def check(self, compiler):
        if shutil.which(compiler) is None:
            self.skipTest(compiler + " not installed")
        image, lib = self.build(compiler)
        lib.psx_bios_module_abi.restype = ctypes.c_uint32
        lib.psx_bios_module_codegen_hash.restype = ctypes.c_uint32
        lib.psx_bios_module_backend.restype = ctypes.POINTER(Backend)
        lib.psx_bios_module_init.argtypes = [ctypes.c_void_p, ctypes.POINTER(TrapTable)]
        self.assertEqual(lib.psx_bios_module_abi(), 16)
        self.assertEqual(lib.psx_bios_module_codegen_hash(), 0x976CEF21)
        callbacks = (ctypes.c_void_p * 85)(*([1] * 85))
        traps = TrapTable(192, 0, (ctypes.c_void_p * 23)(*([1] * 23)))
        short = TrapTable(184, 0, (ctypes.c_void_p * 23)(*([1] * 23)))
        self.assertEqual(lib.psx_bios_module_init(callbacks, ctypes.byref(short)), 0)
        self.assertEqual(lib.psx_bios_module_init(None, ctypes.byref(traps)), 0)
        self.assertEqual(lib.psx_bios_module_init(callbacks, ctypes.byref(traps)), 1)
        backend = lib.psx_bios_module_backend().contents
        self.assertTrue(backend.dispatch and backend.dispatch_call and backend.is_entry)
        info = backend.image.contents
        self.assertEqual((info.size, info.crc32, info.image_id, info.bundled),
                         (524288, zlib.crc32(image), b"TESTBIOS", 1))
        self.assertEqual(info.sha256.decode(), hashlib.sha256(image).hexdigest())
        with self.assertRaises(AttributeError):
            lib.TESTBIOS_psx_bios_backend  # the module exports nothing else

    def test_gcc(self):
        self.check("gcc")

    def test_tcc(self):
        self.check("tcc")


if __name__ == "__main__":
    unittest.main()

import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)

import make_image  # noqa: E402
import make_psxexe  # noqa: E402

RESET = bytes.fromhex("1f80183c00ff1837")  # any recognisable code words


def run_tool(script, *args):
    return subprocess.run([sys.executable, os.path.join(TOOLS, script), *args],
                          capture_output=True, text=True)


class TempDirCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as out:
            out.write(data)
        return path


class MakePsxExeTest(TempDirCase):
    def test_header_fields_and_sector_padding(self):
        exe, warning = make_psxexe.build_exe(b"\x11" * 2049, 0x80010000, 0x80010008,
                                             gp=0x80020000, bss_addr=0x80011000, bss_size=0x40)
        self.assertEqual(warning, "")
        self.assertEqual(exe[:8], b"PS-X EXE")
        pc0, gp0, t_addr, t_size = struct.unpack_from("<IIII", exe, 0x10)
        self.assertEqual((pc0, gp0, t_addr, t_size), (0x80010008, 0x80020000, 0x80010000, 4096))
        self.assertEqual(struct.unpack_from("<II", exe, 0x28), (0x80011000, 0x40))
        self.assertEqual(struct.unpack_from("<II", exe, 0x30), (0, 0), "no stack unless asked")
        self.assertEqual(len(exe), 2048 + 4096)
        self.assertEqual(exe[2048:2048 + 2049], b"\x11" * 2049)
        self.assertEqual(exe[2048 + 2049:], bytes(4096 - 2049))

    def test_stack_base_at_0x30_with_size_left_zero(self):
        exe, _ = make_psxexe.build_exe(b"\x11" * 4, 0x80010000, 0x80010000, stack=0x801FFFF0)
        self.assertEqual(struct.unpack_from("<III", exe, 0x30), (0x801FFFF0, 0, 0))

    def test_layouts(self):
        cases = [
            # load, image size, entry, refusal text or None when accepted
            (0x80010000, 0x7F0000, 0x80010000, None),  # ends exactly at the end of RAM
            (0x80010000, 0x7F0800, 0x80010000, "runs past 0x80800000"),
            (0x1F000000, 0x800, 0x1F000000, "not in main RAM"),
            (0x00010000, 0x800, 0x80010000, "(KSEG0) and load address 0x00010000 (KUSEG)"),
            (0x80010000, 0x800, 0xBFC00000, "entry point 0xBFC00000 is not in main RAM"),
            (0x80010000, 0, 0x80010000, "empty"),
            (0x80010002, 0x800, 0x80010002, "word aligned"),
        ]
        for load, size, entry, refusal in cases:
            with self.subTest(load=hex(load), size=hex(size), entry=hex(entry)):
                if refusal is None:
                    make_psxexe.build_exe(bytes(size), load, entry)
                else:
                    with self.assertRaises(make_psxexe.ExeError) as caught:
                        make_psxexe.build_exe(bytes(size), load, entry)
                    self.assertIn(refusal, str(caught.exception))

    def test_entry_outside_image_only_warns(self):
        _, warning = make_psxexe.build_exe(bytes(4), 0x80010000, 0x80000000)
        self.assertIn("outside the loaded range", warning)

    def test_cli_refusal_exits_non_zero_without_output(self):
        src = self.write("prog.bin", bytes(8))
        out = os.path.join(self.dir, "prog.exe")
        result = run_tool("make_psxexe.py", src, out, "--load", "0x1F000000")
        self.assertEqual(result.returncode, 1)
        self.assertIn("not in main RAM", result.stderr)
        self.assertFalse(os.path.exists(out))


class MakeImageTest(TempDirCase):
    def payload(self, image_bytes):
        return make_psxexe.build_exe(image_bytes, 0x80010000, 0x80010000)[0]

    def test_layout_of_an_image_with_payload(self):
        payload = self.payload(b"\x42" * 100)
        image = make_image.build_image(RESET, payload)
        self.assertEqual(len(image), 524288)
        self.assertEqual(image[:len(RESET)], RESET)
        self.assertEqual(image[0x40000:0x40000 + len(payload)], payload)
        self.assertEqual(image[len(RESET):0x40000], b"\xFF" * (0x40000 - len(RESET)))
        self.assertEqual(image[0x40000 + len(payload):], b"\xFF" * (524288 - 0x40000 - len(payload)))

    def test_refusals(self):
        cases = [
            ("payload too large", RESET, bytes(b"PS-X EXE") + bytes(0x40000 - 8 + 4), False, "room for 262144"),
            ("reset over payload", bytes(0x40004), self.payload(bytes(4)), False, "at most 262144 fit"),
            ("not an EXE", RESET, b"\xFF" * 4096, False, "not a PS-X EXE"),
            ("truncated EXE", RESET, self.payload(bytes(4096))[:4096], False, "truncated"),
            ("payload over forge word", RESET, b"PS-X EXE" + bytes(0x40000 - 8), True, "room for 262140"),
            ("empty reset", b"", None, False, "empty"),
        ]
        for name, reset, payload, forge, message in cases:
            with self.subTest(name):
                with self.assertRaises(make_image.ImageError) as caught:
                    make_image.build_image(reset, payload, forge)
                self.assertIn(message, str(caught.exception))

    def test_payload_filling_the_rom_exactly_fits(self):
        payload = b"PS-X EXE" + bytes(0x40000 - 8)
        image = make_image.build_image(RESET, payload)
        self.assertEqual(image[0x40000:], payload)

    def test_cli_too_large_payload_exits_non_zero_and_writes_nothing(self):
        reset = self.write("reset.bin", RESET)
        payload = self.write("big.exe", b"PS-X EXE" + bytes(0x40000))
        out = os.path.join(self.dir, "bios.bin")
        result = run_tool("make_image.py", "--reset", reset, "--payload", payload, "--output", out,
                          "--header", os.path.join(self.dir, "testbios.h"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("make_image: payload is", result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.exe", "reset.bin"])

    def test_forged_image_has_the_retail_crc_and_differs_only_in_the_last_word(self):
        payload = self.payload(b"\x42" * 100)
        plain = make_image.build_image(RESET, payload)
        forged = make_image.build_image(RESET, payload, forge=True)
        self.assertEqual(zlib.crc32(forged), 0x37157331)
        self.assertEqual(len(forged), 524288)
        self.assertEqual(forged[:-4], plain[:-4])

    def test_cli_prints_and_writes_digests_of_the_written_bytes(self):
        reset = self.write("reset.bin", RESET)
        payload = self.write("p.exe", self.payload(b"\x42" * 100))
        out = os.path.join(self.dir, "bios.bin")
        header = os.path.join(self.dir, "testbios.h")
        result = run_tool("make_image.py", "--reset", reset, "--payload", payload, "--output", out,
                          "--header", header, "--forge-crc")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as src:
            image = src.read()
        with open(header) as src:
            text = src.read()
        total = sum(struct.unpack("<131072I", image)) & 0xFFFFFFFF
        sha = hashlib.sha256(image).hexdigest()
        self.assertIn("crc32 0x37157331", result.stdout)
        self.assertIn(f"wordsum 0x{total:08X}", result.stdout)
        self.assertIn(f"sha256 {sha}", result.stdout)
        self.assertIn("#define TESTBIOS_IMAGE_CRC32 0x37157331u", text)
        self.assertIn(f"#define TESTBIOS_IMAGE_WORDSUM 0x{total:08X}u", text)
        self.assertIn(f"#define TESTBIOS_IMAGE_SHA256 \"{sha}\"", text)
        self.assertIn("#define TESTBIOS_IMAGE_SIZE 524288u", text)


    def test_pio_variant_differs_only_in_the_loader_flag_word(self):
        plain = make_image.build_image(RESET)
        pio = make_image.build_image(RESET, loader_pio=True)
        self.assertEqual(pio[0x3FFFC:0x40000], b"PIO!")
        self.assertEqual(pio[:0x3FFFC], plain[:0x3FFFC])
        self.assertEqual(pio[0x40000:], plain[0x40000:])
        with self.assertRaisesRegex(make_image.ImageError, "at most 262140"):
            make_image.build_image(bytes(0x3FFFD), loader_pio=True)

    def test_check_bundle_refuses_only_the_forged_image(self):
        payload = self.payload(b"\x42" * 100)
        own = self.write("own.bin", make_image.build_image(RESET, payload))
        forged = self.write("forged.bin", make_image.build_image(RESET, payload, forge=True))
        self.assertEqual(run_tool("make_image.py", "--check-bundle", own).returncode, 0)
        result = run_tool("make_image.py", "--check-bundle", forged)
        self.assertEqual(result.returncode, 1)
        self.assertIn("must never be bundled", result.stderr)


if __name__ == "__main__":
    unittest.main()

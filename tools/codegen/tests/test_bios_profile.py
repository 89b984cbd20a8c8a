import os
import tempfile
import unittest

from codegen.bios_profile import BiosProfileError, load_bios_config, parse_hex, read_seed_file

FULL = """
[program]
name = "Test BIOS"
id = "TESTBIOS"
rom = "bios/SCPH1001.BIN"
load_address = "0xBFC00000"
text_size = "80000"
[program.image]
sha256 = "ab12"
redistributable = true
[recompiler]
seeds = "seeds.txt"
out_dir = "out"
strict = false
[[recompiler.bios_vectors]]
ram_addr = "0xA0"
index_reg = 9
table_rom_addr = "0xBFC10000"
table_count = 0x100000002
[[recompiler.bios_aliases]]
ram_addr = "0x500"
target_key = "0xBFC00100"
[recompiler.address_model]
normalize_mask = "0x1FFFFFFF"
[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "0xBFC10000"
rom_hi = "0xBFC18000"
ram_lo = "0x500"
runtime_base = "0x500"
dispatch_key = "ram"
kernel_bless = true
[[recompiler.install_slots]]
ram_addr = "0xA0"
len = "20"
resume = "fallthrough"
[[recompiler.install_slots]]
ram_addr = "0xB0"
[recompiler.runtime_exports]
deliver_event_ret = "0x1FC01234"
"""

MINIMAL = """
[{table}]
name = "x"
exe = "SCPH1001.BIN"
load_address = "0xBFC00000"
text_size = "0x80000"
[recompiler]
seeds = "s.txt"
"""


class ProfileFolder(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = self._tmp.name
        open(os.path.join(self.root, ".gitignore"), "w").close()
        os.makedirs(os.path.join(self.root, "profiles"))

    def tearDown(self):
        self._tmp.cleanup()

    def write(self, text, name="profiles/bios.toml"):
        path = os.path.join(self.root, name)
        with open(path, "w") as f:
            f.write(text)
        return path


class LoadBiosConfigTest(ProfileFolder):
    def test_full_profile_reads_every_list_in_file_order_with_defaults(self):
        p = load_bios_config(self.write(FULL))
        self.assertEqual(p.project_root, self.root)
        self.assertEqual((p.name, p.id, p.load_address, p.entry_pc, p.text_size),
                         ("Test BIOS", "TESTBIOS", 0xBFC00000, 0xBFC00000, 0x80000))
        self.assertEqual(p.rom, os.path.join(self.root, "bios", "SCPH1001.BIN"))
        self.assertEqual((p.image_sha256, p.redistributable, p.strict), ("ab12", True, False))
        self.assertEqual(p.seeds, os.path.join(self.root, "seeds.txt"))
        self.assertEqual(p.out_dir, os.path.join(self.root, "out"))
        self.assertEqual(p.out_stem, "SCPH1001", "stem derived from the rom text")
        self.assertEqual(p.bios_vectors[0], (0xA0, 9, 0xBFC10000, 2, 0))
        self.assertEqual(p.bios_aliases[0], (0x500, 0xBFC00100))
        self.assertEqual(p.copy_regions[0], ("kernel", 0xBFC10000, 0xBFC18000, 0x500, 0x500, True, True))
        self.assertEqual(p.install_slots, [(0xA0, 0x20, 1), (0xB0, 16, 0)])
        self.assertEqual((p.shell_entry_phys, p.deliver_event_ret), (0, 0x1FC01234))

    def test_game_table_stands_in_for_program_and_keeps_program_labels(self):
        p = load_bios_config(self.write(MINIMAL.format(table="game")))
        self.assertEqual((p.out_dir, p.out_stem, p.strict), (os.path.join(self.root, "generated"), "SCPH1001", True))
        bad = MINIMAL.format(table="game").replace('"0x80000"', '"zz"')
        with self.assertRaisesRegex(BiosProfileError, r"config field 'program.text_size': expected hex string, "
                                                      r"got 'zz' \(stoul\)"):
            load_bios_config(self.write(bad))

    def test_missing_rom_resolves_to_a_dump_of_the_same_model(self):
        os.makedirs(os.path.join(self.root, "bios"))
        open(os.path.join(self.root, "bios", "notes.txt"), "w").close()
        dump = os.path.join(self.root, "bios", "my-scph1001.ROM")
        open(dump, "w").close()
        p = load_bios_config(self.write(MINIMAL.format(table="program").replace(
            '"SCPH1001.BIN"', '"SCPH1001.BIN"\nrom = "missing/x-SCPH1001.bin"')))
        self.assertEqual(p.rom, os.path.join(self.root, "missing", "x-SCPH1001.bin"),
                         "no dump beside the missing path or in its bios folder")
        p = load_bios_config(self.write(MINIMAL.format(table="program").replace(
            '"SCPH1001.BIN"', '"SCPH1001.BIN"\nrom = "x-SCPH1001.bin"')))
        self.assertEqual(p.rom, dump)

    def test_refusals_name_the_profile(self):
        base = MINIMAL.format(table="program")
        cases = [
            (base + "[runtime]\nbios_hle = true\n", "a BIOS profile has no [runtime] block"),
            ("[other]\n", "missing [program] (or [game]) block"),
            (base.replace('exe = "SCPH1001.BIN"', ""), "[program] missing 'rom' or 'exe' field"),
            (base.replace("[recompiler]\nseeds = \"s.txt\"", ""), "missing [recompiler] block"),
            (base.replace('seeds = "s.txt"', 'strict = true'), "[recompiler] missing 'seeds' field"),
            (base + '[recompiler.address_model]\nnormalize_mask = "0xFFFFFFFF"\n',
             "address_model.normalize_mask must be 0x1FFFFFFF"),
            (base + '[[recompiler.address_model.copy]]\nname = "k"\nrom_lo = "0"\nrom_hi = "4"\nram_lo = "0"\n'
                    'runtime_base = "0"\ndispatch_key = "RAM"\n',
             "address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"),
            (base + '[[recompiler.install_slots]]\nram_addr = "a0"\nresume = "jump"\n',
             "install_slots 0x000000A0: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'"),
            (base + '[[recompiler.bios_vectors]]\nram_addr = "0xA0"\nindex_reg = "9"\n'
                    'table_rom_addr = "0"\ntable_count = 1\n', "key 'index_reg': expected integer"),
            (base.replace('"0xBFC00000"', "0xBFC00000"), "key 'load_address': expected string, got int"),
            ("[program\n", "TOML syntax error in "),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                path = self.write(text)
                with self.assertRaises(BiosProfileError) as caught:
                    load_bios_config(path)
                self.assertIn(message, str(caught.exception))
                self.assertTrue(str(caught.exception).startswith((path, "TOML", "config field")))
        missing = os.path.join(self.root, "none.toml")
        with self.assertRaisesRegex(BiosProfileError, "config file not found: " + missing):
            load_bios_config(missing)

    def test_seed_file_reads_hex_lines_and_skips_comments(self):
        path = self.write("# reset\n0xBFC00000\n\n  bfc00180  # vector\n", "seeds.txt")
        self.assertEqual(read_seed_file(path), [0xBFC00000, 0xBFC00180])
        with self.assertRaisesRegex(BiosProfileError, "seeds.txt:2"):
            read_seed_file(self.write("0x10\nnot hex\n", "seeds.txt"))
        with self.assertRaisesRegex(BiosProfileError, "cannot read seed file"):
            read_seed_file(os.path.join(self.root, "absent.txt"))


class ParseHexTest(unittest.TestCase):
    def test_reads_like_strtoul_base_16(self):
        for text, value in [("80010000", 0x80010000), ("0x80010000", 0x80010000), ("  0X1fz", 0x1F),
                            ("-1", 0xFFFFFFFF), ("+10", 0x10), ("0x", 0), ("000000001", 1)]:
            with self.subTest(text=text):
                self.assertEqual(parse_hex(text, "l"), value)
        for text in ["", "x1", "-", "100000000", 5]:
            with self.subTest(text=text), self.assertRaisesRegex(BiosProfileError, r"config field 'l'"):
                parse_hex(text, "l")


if __name__ == "__main__":
    unittest.main()

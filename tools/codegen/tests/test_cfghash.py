import os
import subprocess
import sys
import tempfile
import tomllib
import unittest

from codegen import cfghash

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(HERE, "..", "..", "..", "tests", "data", "overlay_config_hash"))


class ParseHex(unittest.TestCase):
    """The runtime's hexadecimal reading, which the hash input depends on."""

    def test_table(self):
        cases = [("80010000", 0x80010000), ("0x8001abcd", 0x8001ABCD), ("  0X10", 0x10), ("+ff", 0xFF),
                 ("-1", 0xFFFFFFFF), ("12zz", 0x12), ("0x", 0), ("0xg", 0), ("FFFFFFFF", 0xFFFFFFFF),
                 ("000000000080010000", 0x80010000)]
        for text, value in cases:
            with self.subTest(text=text):
                self.assertEqual(cfghash.parse_hex(text, "k"), value)
        for text in ("", "zz", "100000000", "-100000000", " ", 5):
            with self.subTest(text=text), self.assertRaises(cfghash.ConfigError):
                cfghash.parse_hex(text, "k")


class ConfiguredSites(unittest.TestCase):
    """Every table whose sites change generated code puts them on the
    generator's refusal list, by physical address, but for the sites whose
    hooks a shard calls."""

    def test_each_table_adds_its_sites(self):
        cases = {
            "streamer site": '[widescreen.bg2d]\ncount_site = "80040000"\nbufbase_site = "80040000"\n',
            "cull list": '[widescreen.cull]\nclip_edge_x_load_sites = ["00040000"]\n',
            "signed bound": '[[widescreen.signed_x_bound]]\naddress = "80040000"\nexpected = "3C080001"\n',
            "keep": '[[widescreen.cull.keep]]\naddress = "80040000"\nexpected = "29280140"\nresult = 1\n',
            "angle": '[[widescreen.cull.angle]]\naddress = "80040000"\nexpected = "24080200"\n',
            "backdrop": '[widescreen.backdrop]\nunsquash_funcs = ["80040000"]\n',
            "streamer init": '[widescreen.bg2d]\ninit_func = "80040000"\n',
            "clamp": ('[[draw_distance.clamp]]\naddress = "80040000"\nexpected = "24880000"\n'
                      'reg = 4\nmax = 9\n'),
            "immediate": ('[[mod_immediate.sites]]\naddress = "80040000"\nexpected = "25080005"\n'
                          'group = 1\nvalues = [1]\n'),
        }
        for what, text in cases.items():
            with self.subTest(what):
                s = cfghash.read_settings(tomllib.loads(text))
                self.assertEqual(cfghash.configured_sites(s), (0x00040000,))
        sxy = ('[[widescreen.cull.sxy]]\nkind = "tri"\nvertex_regs = [8, 9, 10]\n'
               'fold_addresses = ["80035000", "80035008", "80035010"]\n'
               'fold_expected = ["010B1024", "01221024", "004A1024"]\n'
               'consumer_address = "80035018"\nconsumer_expected = "14400004"\n')
        self.assertEqual(cfghash.configured_sites(cfghash.read_settings(tomllib.loads(sxy))),
                         (0x35000, 0x35008, 0x35010, 0x35018))
        # Data addresses are not code sites.
        cone = ('[widescreen.cull.aspect_cone]\nforward_addr = "800A0000"\nobject_type_offset = 0\n'
                'object_reg = 4\nx_reg = 8\nz_reg = 9\ny_reg = 10\n'
                'queue_count_addrs = ["800B0000", "800B0002", "800B0004"]\nqueue_capacities = [8, 8, 8]\n'
                'queue_type_masks = ["1", "2", "4"]\n[[widescreen.cull.aspect_cone.sites]]\n'
                'address = "80038000"\nexpected = "29490200"\n[widescreen.dome]\ncall_sites = ["80039000"]\n')
        self.assertEqual(cfghash.configured_sites(cfghash.read_settings(tomllib.loads(cone))), (0x38000,))
        tagged = cfghash.read_settings(tomllib.loads('[widescreen]\nsprite_tag_funcs = ["A0040000"]\n'
                                                    'sprite_anchor_addr = "1"\n'))
        self.assertEqual(cfghash.configured_sites(tagged), (), "shards call the sprite tag")


class CommandLine(unittest.TestCase):
    def run_script(self, *args):
        return subprocess.run([sys.executable, "cfghash.py"] + list(args), cwd=os.path.join(HERE, ".."),
                              capture_output=True, text=True)

    def test_prints_the_hash_or_a_message(self):
        done = self.run_script(os.path.join(FIXTURES, "sites_order_a.toml"))
        self.assertEqual((done.returncode, done.stdout),
                         (0, "%08x\n" % cfghash.game_toml_hash(os.path.join(FIXTURES, "sites_order_b.toml"))))
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "game.toml")
            for text, message in (("[recompiler\n", "TOML syntax error"),
                                  ("[recompiler]\nmod_instruction_sites = [\"zz\"]\n", "expected hex string"),
                                  ("[recompiler]\nload_charge_batch = \"yes\"\n", "must be a boolean")):
                with self.subTest(message):
                    with open(bad, "w") as f:
                        f.write(text)
                    done = self.run_script(bad)
                    self.assertEqual((done.returncode, done.stdout), (1, ""))
                    self.assertIn(message, done.stderr)


if __name__ == "__main__":
    unittest.main()

import os
import subprocess
import sys
import tempfile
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

#!/usr/bin/env python3
"""tools/host_work.py's reading of callgrind's window dumps: the totals by
event of a plain and of a cache-simulated dump, the window's opener, and the
misses per 1,000 guest instructions."""

import os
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


if __name__ == "__main__":
    unittest.main()

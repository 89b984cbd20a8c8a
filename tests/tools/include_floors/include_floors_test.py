#!/usr/bin/env python3
"""The floor and circle check of tools/include_floors.py on small trees, each
with one fault it must name, and on the source tree itself."""

import os
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import include_floors  # noqa: E402


def write_tree(root, files):
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write("".join('#include "%s"\n' % name for name in includes))


def chain(folder, count):
    """count modules under folder, each including the next, the last the first."""
    files = {}
    for i in range(count):
        files["%s/m%d.h" % (folder, i)] = ["%s/m%d.h" % (folder, (i + 1) % count)]
    return files


class IncludeFloors(unittest.TestCase):
    def check(self, files, max_circle=20):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, files)
            problems, comps, _ = include_floors.findings(root, max_circle)
            return problems, [len(c) for c in comps]

    def test_faults_are_named(self):
        cases = [
            ("lower floor includes a watcher", {"runtime/gpu/gpu.cpp": ["debug/fatal.h"], "debug/fatal.h": []},
             ["floor: runtime/gpu/gpu.cpp includes debug/fatal.h"]),
            ("circle over the bound", chain("runtime/machine", 21), ["circle of 21 modules (over 20)"]),
            ("circle across top folders", {"host/a.h": ["debug/b.h"], "debug/b.cpp": ["host/a.h"], "debug/b.h": []},
             ["circle across debug, host: debug/b host/a"]),
            ("a source and its header are one module", {"runtime/a.cpp": ["runtime/b.h"], "runtime/b.cpp": ["a.h"],
                                                        "runtime/a.h": [], "runtime/b.h": []},
             []),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                problems, _ = self.check(files)
                self.assertEqual(len(problems), len(expected), problems)
                for line, start in zip(problems, expected):
                    self.assertTrue(line.startswith(start), line)

    def test_bound_and_leaves(self):
        files = chain("runtime/machine", 20)
        files["tests/runtime/t.cpp"] = ["host/h.h"]  # tests are left out
        files["host/h.h"] = ["runtime/machine/m0.h"]  # a watcher may include the machine
        problems, sizes = self.check(files)
        self.assertEqual(problems, [])
        self.assertEqual(sizes, [20])

    def test_source_tree(self):
        problems, _, count = include_floors.findings(ROOT, 20)
        self.assertGreater(count, 100)
        self.assertEqual(problems, [])


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Runs the test BIOS tool tests for CTest. Plain `unittest discover` exits 0
when it finds nothing, which would let a renamed or broken test file pass
unnoticed; this runner fails in that case."""

import os
import sys
import unittest


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    suite = unittest.defaultTestLoader.discover(here, pattern="test_*.py", top_level_dir=here)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.testsRun == 0:
        print("run_tests: no tests were found", file=sys.stderr)
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

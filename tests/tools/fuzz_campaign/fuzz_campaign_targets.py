#!/usr/bin/env python3
"""The fuzz campaign's targets are the build's: every seed-replay test whose
command is a program (the Python target's is the interpreter) is listed by
tools/fuzz_campaign.sh -l under its name with that program, and nothing else.

usage: fuzz_campaign_targets.py SOURCE_DIR BUILD_DIR CTEST
"""
import json
import os
import subprocess
import sys

SOURCE, BUILD, CTEST = sys.argv[1:4]


def main():
    listed = subprocess.run(["bash", os.path.join(SOURCE, "tools", "fuzz_campaign.sh"), "-l", "-b", BUILD],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
    if listed.returncode != 0:
        sys.exit("FAIL: fuzz_campaign.sh -l: exit %d\n%s" % (listed.returncode, listed.stdout))
    script = {}
    for line in listed.stdout.splitlines():
        name, _, path = line.partition("\t")
        script[name] = path
    shown = subprocess.run([CTEST, "--test-dir", BUILD, "--show-only=json-v1", "-R", r"^FuzzSeeds\."],
                           stdout=subprocess.PIPE, text=True, timeout=60, check=True)
    build = {}
    for test in json.loads(shown.stdout)["tests"]:
        program = test["command"][0]
        if os.path.basename(program).startswith("python"):
            continue  # a Python target is its own fuzzer, with no program to build
        build[test["name"][len("FuzzSeeds."):]] = program
    if len(build) < 50:
        sys.exit("FAIL: the build has only %d fuzz programs" % len(build))
    missing = sorted(set(build) - set(script))
    extra = sorted(set(script) - set(build))
    moved = sorted(t for t in set(build) & set(script) if os.path.realpath(build[t]) != os.path.realpath(script[t]))
    if missing or extra or moved:
        sys.exit("FAIL: the campaign misses %s, lists %s that the build lacks, runs %s from elsewhere"
                 % (missing, extra, moved))
    print("ok: %d targets" % len(script))


if __name__ == "__main__":
    main()

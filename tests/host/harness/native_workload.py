#!/usr/bin/env python3
"""The compiled workload as a user's game goes end to end, with no seeds but
its entry: generate its C from its disc (the generator finds its jump
tables, the functions only tables of pointers name and the return addresses
it resumes at), rebuild the harness with it and run it headless beside the
plain build's harness, which interprets the whole text.

  native_workload.py BUILD_DIR cc|tcc [PROGRAM]

PROGRAM: workload (the default), or arena or script, the other two
compiler-built programs (guest/arena, guest/script), checked the same way.

Checks: both runs reach the workload's "PASS" word with the same picture
hash, guest cycle count and dispatched addresses at the end of every frame
(with "cc" the code is
split into many small units, with "tcc" it is one file), and after the game's
entry at least 99% of the guest instructions ran natively (the plain run
interprets every one of them, so the native run's interpreted count over
the plain run's is the share left to the interpreter).
"""

import os
import re
import sys

import native_demo
from native_demo import check

# The BIOS intro takes about 100 frames; the rest run the workload through
# its play frames and the first test rounds (QUELVARON_NATIVE_FRAMES: more).
FRAMES = int(os.environ.get("QUELVARON_NATIVE_FRAMES", "240"))
MIN_NATIVE_SHARE = 99.0
INTERPRETED = re.compile(r"interpreted instructions=(\d+)\)")


def interpreted_instructions(text, who):
    found = INTERPRETED.search(text)
    check(found, "%s printed no native share line" % who, text)
    return int(found.group(1))


PROGRAMS = ("workload", "arena", "script")


def main():
    name = "workload"
    if len(sys.argv) > 3:
        name = sys.argv.pop(3)
        check(name in PROGRAMS, "no program %s (one of %s)" % (name, ", ".join(PROGRAMS)), "")
    build, compiler, env = native_demo.arguments()
    return native_demo.in_work_folder("qv-native-%s-" % name,
                                      lambda work: print(check_workload(build, compiler, env, work, name)))


def check_workload(build, compiler, env, work, name="workload"):
    workload = os.path.join(build, name)
    disc = os.path.join(workload, name + ".cue")
    project = native_demo.project_copy(os.path.join(workload, "project"), work)
    native_demo.generate(project, disc, name.upper() + ".EXE_dispatch.c", native_demo.unit_bytes(compiler))
    native_demo.rebuild(project, "quelvaron-harness", env)
    plain_text, plain = native_demo.harness(os.path.join(build, "quelvaron-harness"),
                                            os.path.join(workload, "game.toml"), disc,
                                            os.path.join(work, "interpreted"), env, frames=FRAMES)
    native_text, native = native_demo.harness(os.path.join(project, "build-release", "quelvaron-harness"),
                                              os.path.join(project, "game.toml"), disc,
                                              os.path.join(work, "native"), env, frames=FRAMES)
    native_demo.same_frames(plain, native, 4, "the per-frame hashes, cycle counts or dispatched addresses differ",
                            FRAMES)
    total = interpreted_instructions(plain_text, "the plain run")
    left = interpreted_instructions(native_text, "the native run")
    check(total > 0 and native_demo.share_of(plain_text, "the plain run") < 1.0,
          "the plain build ran the workload natively", plain_text)
    share = 100.0 * (total - left) / total
    check(share >= MIN_NATIVE_SHARE, "native share %.2f%% of %d instructions < %.0f%%"
          % (share, total, MIN_NATIVE_SHARE), native_text)
    return "native %s (%s): %d frames identical, %.2f%% of %d guest instructions native" % (
        name, compiler, FRAMES, share, total)


if __name__ == "__main__":
    sys.exit(main())

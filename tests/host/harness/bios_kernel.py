#!/usr/bin/env python3
"""A kernel test program (guest/kernel_tests) on the bundled BIOS through the
plain build's harness, headless, from its disc under <build>/kernel_tests/.

  bios_kernel.py BUILD_DIR GROUP

Each program checks its group of BIOS functions itself and leaves "PASS" in
its result block. It runs with the kernel's bodies interpreted
(PSX_KERNEL_BLESS=0: no native guest time at all) and native (the default;
the run's native guest time is the kernel's, the program being
interpreted): both must pass with the same pictures and the same addresses
dispatched in every frame, and with precise
slicing (PSX_PRECISE_SLICE=1), which takes every interrupt where the
interpreter takes it, the native run has the interpreted run's guest cycles
at the end of every frame, its dispatched addresses and its interrupts' EPCs
too. (Without it, native
code takes interrupts at its own check points, so a device the kernel polls
may answer a few cycles apart.) The tty group's console lines must be the
ones below; the kernel group runs once more with every SYSCALL taken by the
kernel's own handler (PSX_SYSCALL_MODEL=guest-exception).
"""

import os
import re
import sys

import native_demo
from native_demo import check

# The BIOS's intro takes about 95 frames; the card and CD-ROM programs wait
# for more sectors.
FRAMES = {"card": 260, "cdrom": 360}
DEFAULT_FRAMES = 160
NATIVE = re.compile(r"native share after game entry: .*\(native=(\d+) ")
# Pad 1's buttons through the run (the pad group reads them back).
PAD = ("--pad", "0:7FBE")
TTY_LINES = [
    "-42|7|42|beef|BEEF|10",
    "[   42][42   ][00042][+42][ 42]",
    "[0xff][010][007][     007]",
    "[abc][ab][   abc][abc   ][Z]",
    "[     1][xy][4  ]",
    "[-32768][2345][ab][%][<NULL>]",
    "count",
    "<NULL>",
    "a       b       c",
    "abcdefghi       1",
    "raw",
    "",
    "tty: 8 checks, 0 failed",
]


def tty_lines(text):
    return [line[len("tty: "):] for line in text.splitlines() if line.startswith("tty: ") or line == "tty:"]


def pictures_and_dispatches(lines):
    """Each frame's number, picture hash and digest of the dispatched addresses."""
    return [[line.split()[i] for i in (0, 1, 3)] for line in lines]


def native_cycles(text, who):
    found = NATIVE.search(text)
    check(found, "%s printed no native share line" % who, text)
    return int(found.group(1))


def run(build, game, disc, frames, program, work, name, env, extra=PAD):
    """One harness run of a test program's disc; its console text and frame lines."""
    text, hashes = native_demo.harness(os.path.join(build, "quelvaron-harness"), game, disc, os.path.join(work, name),
                                       env, frames=frames, extra=extra)
    check("tty: %s: " % program in text and " 0 failed" in text,
          "%s (%s): the program's checks failed" % (program, name), text)
    return text, hashes


def agreeing_runs(build, game, disc, frames, program, work, env, extra=PAD):
    """The program's disc with the kernel's bodies interpreted, native, and
    native with precise slicing: each passes, the native runs with the
    interpreted run's pictures and dispatched addresses, the precise one
    with its guest cycles and interrupt EPCs too. The texts of the
    interpreted and native runs."""
    plain_text, plain = run(build, game, disc, frames, program, work, "interpreted", dict(env, PSX_KERNEL_BLESS="0"),
                            extra)
    check(native_cycles(plain_text, "the interpreted run") == 0, "the interpreted run ran native code", plain_text)
    native_text, native = run(build, game, disc, frames, program, work, "native", env, extra)
    check("kernel bless: on" in native_text, "the kernel's bodies were not blessed", native_text)
    check(native_cycles(native_text, "the native run") > 0, "no kernel body ran natively", native_text)
    check(len(native) == frames and pictures_and_dispatches(native) == pictures_and_dispatches(plain),
          "%s: the native kernel's pictures or dispatched addresses differ" % program,
          "\n".join("%s | %s" % pair for pair in zip(plain, native) if pair[0] != pair[1]))
    precise_text, precise = run(build, game, disc, frames, program, work, "precise", dict(env, PSX_PRECISE_SLICE="1"),
                                extra)
    check(native_cycles(precise_text, "the precise run") > 0, "no kernel body ran natively", precise_text)
    native_demo.same_frames(plain, precise, 5, "%s: the kernel's bodies natively and interpreted give other "
                            "frames (picture hash, guest cycles, dispatched addresses or interrupt EPCs)" % program,
                            frames)
    return plain_text, native_text


def main():
    build, group = sys.argv[1], sys.argv[2]
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
    env.pop("PSX_KERNEL_BLESS", None)
    kt = os.path.join(build, "kernel_tests")
    game, disc = os.path.join(kt, group + ".toml"), os.path.join(kt, group + ".cue")
    frames = FRAMES.get(group, DEFAULT_FRAMES)

    def checks(work):
        _, native_text = agreeing_runs(build, game, disc, frames, group, work, env)
        if group == "tty":
            got = tty_lines(native_text)
            check(got == TTY_LINES, "the console printed other lines", "\n".join(got))
        if group == "kernel":
            text, _ = run(build, game, disc, frames, group, work, "guest_syscalls",
                          dict(env, PSX_SYSCALL_MODEL="guest-exception"))
            check(re.search(r"kernel: \d+ checks, 0 failed", text), "the kernel's own SYSCALL handler", text)
        print("%s: passed natively and interpreted, %d frames the same" % (group, frames))

    return native_demo.in_work_folder("qv-bios-kernel-", checks)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The SDK-style game (guest/sdkgame) on the bundled BIOS, as a user's game
goes: the plain build's harness runs its text interpreted; its C is
generated from its disc with the bundled BIOS's back end and the harness and
product are rebuilt with it (tcc), so its text runs natively.

  native_sdkgame.py BUILD_DIR

Checks: the game reaches its "PASS" (its pads read each frame, a digital pad
in the harness, its saves written to a card file and read back, the second
on triangle, its level and settings read from the disc, its heap, string,
event, thread and interrupt calls) interpreted (the plain harness with the
kernel's bodies interpreted too, PSX_KERNEL_BLESS=0) and native (the rebuilt
harness, nearly all of it native) with the same pictures; with precise
slicing, which takes every interrupt where the interpreter takes it, the
native run has the interpreted run's guest cycles, dispatched addresses and
interrupt EPCs at the end of every frame too. (Without it, native code takes interrupts at its
own check points: the game's calls into the BIOS's RAM stubs then take some
a few instructions later, and its card waits end a few cycles apart.) The
product itself, headless (no controller in its ports, so the BIOS fills the
pad buffer with FF), interpreted and rebuilt, runs the game to its PASS on
the console.
"""

import os
import signal
import subprocess
import sys
import threading

import native_demo
from native_demo import check

FRAMES = 240
# Right from frame 150, triangle (save) from 160 to 170.
PAD = ("--pad", "150:FFDF", "--pad", "160:EFDF", "--pad", "170:FFFF")
PASS_LINE = "tty: sdkgame: PASS (player QUELVARON, 5 lives)"
# With the harness's pad: a digital pad in the BIOS's buffer, and triangle
# read from it.
HARNESS_LINES = ("tty: sdkgame: pad 1 status 00, ID 41", "tty: sdkgame: save 2 written and read back", PASS_LINE)
# The product's run ends once the game passed (or after this long: a loaded
# machine can take many seconds to get there).
PRODUCT_RUN_MS = "120000"
# Headless, port 1 holds the session's pad in its power-on digital mode, so
# the BIOS's buffer reads as the harness's digital pad, without triangle.
PRODUCT_LINES = ("tty: sdkgame: starting", "tty: sdkgame: pad 1 status 00, ID 41",
                 "tty: sdkgame: save 1 written and read back", PASS_LINE)


def product_passes(exe, game, disc, work, name, env, lines=PRODUCT_LINES, done=None):
    """The product headless in a folder of its own under work: it exits 0
    and prints each of `lines`; it is asked to quit once a line makes
    done(line) true (by default: once the last of `lines` came)."""
    done = done or (lambda line: lines[-1] in line)
    cwd = os.path.join(work, name)
    os.mkdir(cwd)
    p = subprocess.Popen([exe, "--headless", "--no-launcher", "--game", game, "--disc", disc], cwd=cwd,
                         env=dict(env, PSX_EXIT_AFTER_MS=PRODUCT_RUN_MS), stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    timer = threading.Timer(int(PRODUCT_RUN_MS) / 1000 + 30, p.kill)
    timer.start()
    printed = []
    try:
        for raw in p.stdout:
            printed.append(raw.decode(errors="replace"))
            if done(printed[-1]):
                p.send_signal(signal.SIGTERM)  # the product quits as from its window
                break
        printed.append(p.stdout.read().decode(errors="replace"))
        code = p.wait()
    finally:
        timer.cancel()
    text = "".join(printed)
    check(code == 0, "%s exited %d" % (name, code), text)
    for line in lines:
        check(line in text, "%s: no console line '%s'" % (name, line), text)
    return text


def main():
    build, _, env = native_demo.arguments()
    return native_demo.in_work_folder("qv-native-sdkgame-", lambda work: print(check_game(build, env, work)))


def check_game(build, env, work):
    sdk = os.path.join(build, "sdkgame")
    disc = os.path.join(sdk, "sdkgame.cue")
    project = native_demo.project_copy(os.path.join(sdk, "project"), work)
    native_demo.generate(project, disc, "SDKGAME.EXE_dispatch.c",
                         ["--bios", os.path.join(build, "bios", "openbios.bin")] + native_demo.unit_bytes("tcc"))
    release = os.path.join(project, "build-release")
    for target in ("quelvaron", "quelvaron-harness"):
        native_demo.rebuild(project, target, env)
    plain_text, plain = native_demo.harness(os.path.join(build, "quelvaron-harness"), os.path.join(sdk, "game.toml"),
                                            disc, os.path.join(work, "interpreted"), dict(env, PSX_KERNEL_BLESS="0"),
                                            frames=FRAMES, extra=PAD)
    check(native_demo.share_of(plain_text, "the interpreted run") == 0.0, "the interpreted run ran native code",
          plain_text)
    for line in HARNESS_LINES:
        check(line in plain_text, "the interpreted game printed no line '%s'" % line, plain_text)
    native_text, native = native_demo.harness(os.path.join(release, "quelvaron-harness"),
                                              os.path.join(project, "game.toml"), disc, os.path.join(work, "native"),
                                              env, frames=FRAMES, extra=PAD)
    for line in HARNESS_LINES:
        check(line in native_text, "the native game printed no line '%s'" % line, native_text)
    native_demo.same_frames(plain, native, 2, "the native game's pictures differ", FRAMES)
    check(native_demo.share_of(native_text, "the rebuilt harness") >= 95.0, "the rebuilt harness ran less than 95% "
          "of the guest natively", native_text)
    precise_text, precise = native_demo.harness(os.path.join(release, "quelvaron-harness"),
                                                os.path.join(project, "game.toml"), disc,
                                                os.path.join(work, "precise"), dict(env, PSX_PRECISE_SLICE="1"),
                                                frames=FRAMES, extra=PAD)
    check(PASS_LINE in precise_text, "the native game with precise slicing printed no PASS line", precise_text)
    native_demo.same_frames(plain, precise, 5, "with precise slicing the native game's frames (picture hash, guest "
                            "cycles, dispatched addresses or interrupt EPCs) differ from the interpreted run's", FRAMES)
    for exe, game, name in ((os.path.join(build, "quelvaron"), os.path.join(sdk, "game.toml"), "product"),
                            (os.path.join(release, "quelvaron"), os.path.join(project, "game.toml"),
                             "rebuilt_product")):
        product_passes(exe, game, disc, work, name, env)
    return "native SDK-style game (tcc): %d frames identical to the interpreted run's" % FRAMES


if __name__ == "__main__":
    sys.exit(main())

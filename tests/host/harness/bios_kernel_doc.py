#!/usr/bin/env python3
"""A program on the kernel's documented calls only (guest/kernel_tests/doc)
on the bundled BIOS, from its disc under <build>/kernel_tests/.

  bios_kernel_doc.py BUILD_DIR NAME [product]

The program takes the machine as the kernel starts it: its text writes
neither SR (no mtc0 to cop0 r12) nor I_MASK (no store at offset 1074h),
which is checked first. It checks what the calls give by itself and leaves
"PASS" in its result block; like the kernel's own test programs
(bios_kernel.py) it runs with the kernel's bodies interpreted, native, and
native with precise slicing, with the same frames each time. The pad
programs and the VBlank program run after the BIOS's intro and on the
fast-boot path, the others on the fast-boot path; the card program with
slot 2 empty. Pad 1 holds 7DE3h: the pad programs print what they read
and the driver compares it. With "product", a pad program (InitPAD2's or
PAD_init2's) runs in the product itself, headless (its port 1 pad with
nothing pressed), with the
kernel's bodies native and interpreted, after the intro and without it.
"""

import os
import re
import struct
import sys

import bios_kernel
import native_demo
import native_sdkgame
from native_demo import check

BUTTONS = "7DE3"
PAD = ("--pad", "0:" + BUTTONS)
# The runs' lengths: the intro ends at about frame 96, the fast boot at 37;
# each program's checks then wait at most for the frames below, so that the
# failures of a kernel that answers nothing are printed too.
FRAMES = {"pad": 120, "padinit": 120, "vsync": 90, "card": 160}
PATCH_FRAMES = 120
INTRO_FRAMES = 60
BOTH_BOOTS = ("pad", "padinit", "vsync")
EXTRA = {"card": ("--no-card", "2")}
# What the pad programs print of pad 1 (low byte first in the buffer; PAD_dr's
# word has the first byte in the upper half, pad 2's FFFFh above).
SEEN = {"pad": "doc_pad: pad 1 buttons %s", "padinit": "doc_padinit: button_dest FFFF%s%s"}


def seen_line(name, buttons):
    if name == "pad":
        return SEEN[name] % buttons
    return SEEN[name] % (buttons[2:], buttons[:2])


def text_words(exe):
    with open(exe, "rb") as f:
        data = f.read()
    size = struct.unpack_from("<I", data, 0x1C)[0]
    return struct.unpack_from("<%dI" % (size // 4), data, 0x800)


def sr_or_i_mask_writes(exe):
    """The program's words that write SR or store at offset 1074h (I_MASK
    from its I/O base), as 'address: word' texts."""
    found = []
    for i, w in enumerate(text_words(exe)):
        mtc0_sr = (w & 0xFFE0FFFF) == 0x40806000
        store = (w >> 26) in (0x28, 0x29, 0x2B) and (w & 0xFFFF) == 0x1074
        if mtc0_sr or store:
            found.append("%08X: %08X" % (0x80010000 + 4 * i, w))
    return found


def boots(name):
    return ("", "_fast") if name in BOTH_BOOTS else ("_fast",)


def main():
    build, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    product = len(sys.argv) > 3 and sys.argv[3] == "product" and name in SEEN
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
    env.pop("PSX_KERNEL_BLESS", None)
    kt = os.path.join(build, "kernel_tests")
    disc = os.path.join(kt, "doc_%s.cue" % name)
    program = "doc_" + name
    exe = os.path.join(build, "guest", "kt_doc_%s.exe" % name)

    def harness_checks(work):
        writes = sr_or_i_mask_writes(exe)
        check(not writes, "%s writes SR or I_MASK" % program, "\n".join(writes))
        frames = FRAMES.get(name, PATCH_FRAMES)
        for boot in boots(name):
            length = frames + (INTRO_FRAMES if not boot else 0)
            game = os.path.join(kt, "doc_%s%s.toml" % (name, boot))
            _, native_text = bios_kernel.agreeing_runs(build, game, disc, length, program,
                                                      os.path.join(work, boot or "_intro"), env,
                                                      PAD + EXTRA.get(name, ()))
            if name in SEEN:
                line = "tty: " + seen_line(name, BUTTONS)
                check(line in native_text, "%s: no console line '%s'" % (program, line), native_text)
        print("%s: passed natively and interpreted, %s" % (program, " and ".join(
            "fast boot" if boot else "after the intro" for boot in boots(name))))

    def product_checks(work):
        exe_path = os.path.join(build, "quelvaron")
        verdict = re.compile(r"tty: %s: \d+ checks, " % program)
        lines = ("tty: %s: " % program, " checks, 0 failed", "tty: " + seen_line(name, "FFFF"))
        for boot in ("", "_fast"):
            game = os.path.join(kt, "doc_%s%s.toml" % (name, boot))
            for kernel, extra, bless in (("native", {}, "on"), ("interpreted", {"PSX_KERNEL_BLESS": "0"}, "off")):
                text = native_sdkgame.product_passes(exe_path, game, disc, work, "%s%s_%s" % (name, boot, kernel),
                                                     dict(env, **extra), lines, lambda line: verdict.search(line))
                check("kernel bless: " + bless in text, "the product's kernel bodies were not %s" % kernel, text)
        print("%s: passed in the product, native and interpreted, after the intro and fast boot" % program)

    return native_demo.in_work_folder("qv-bios-kernel-doc-", product_checks if product else harness_checks)


if __name__ == "__main__":
    sys.exit(main())

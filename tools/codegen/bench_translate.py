"""Translator throughput in guest instructions per second (a speed report, not a test).

usage: python3 -m codegen.bench_translate [guest_dir]   (from tools/)
       python3 bench_translate.py [guest_dir]           (from tools/codegen/)

Three inputs: a synthetic 64 KiB image of varied code, the translation-case
program (codegen_cases.bin) and the B0 test BIOS (testbios_b0.bin, rom code
seeded at its reset vector). guest_dir defaults to $QUELVARON_GUEST_DIR, then
build/guest; inputs that are not built yet are skipped.

"cold" is the first translate + render of an input in a fresh process (each
measured in its own child process, best of several, since that is what a
build step pays); "warm" repeats it in the same process, where the
per-word caches are full. Instructions are the words of the emitted ranges.
Times are the process's CPU time, so other work on the machine skews them less.
"""

import os
import random
import struct
import subprocess
import sys
import time

try:
    from .emit_c import render_unit, translate
    from .emit_cases import case_entries
except ImportError:  # run as a plain script beside the translator
    from emit_c import render_unit, translate
    from emit_cases import case_entries

_SYNTH_BASE = 0x80010000
_CASES_BASE = 0x80100000
_BIOS_BASE = 0xBFC00000
_COLD_RUNS = 7
_WARM_RUNS = 5

_ALU_FUNCTS = (0x21, 0x23, 0x24, 0x25, 0x26, 0x2A, 0x2B)
_REGS = (2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17)


def _rare_word(rng, x, rs, rt, rd):
    """Words that appear now and then: muldiv, byte/half/unaligned memory, COP0/COP2, traps."""
    if x == 0:
        return (rs << 21) | (rt << 16) | rng.choice((0x18, 0x19, 0x1A, 0x1B))
    if x == 1:
        return (rd << 11) | rng.choice((0x10, 0x12))
    if x == 2:
        return (rng.choice((0x20, 0x21, 0x24, 0x25)) << 26) | (29 << 21) | (rt << 16) | rng.randrange(64)
    if x == 3:
        return (rng.choice((0x22, 0x26, 0x2A, 0x2E, 0x28, 0x29)) << 26) | (29 << 21) | (rt << 16) | rng.randrange(64)
    if x == 4:
        return (0x10 << 26) | (rng.choice((0, 4)) << 21) | (rt << 16) | (12 << 11)
    if x == 5:
        return (0x12 << 26) | (rng.choice((0, 2, 4, 6)) << 21) | (rt << 16) | (rng.randrange(32) << 11)
    if x == 6:
        return (0x12 << 26) | (1 << 25) | 0x0180001  # a GTE command
    if x == 8:
        return 0xC  # SYSCALL
    if x == 9:
        return (0x32 << 26) | (29 << 21) | (rt << 16) | (4 * rng.randrange(16))
    if x == 10:
        return (rs << 21) | (rt << 16) | (rd << 11) | rng.choice((0x20, 0x22, 0x04, 0x06, 0x07, 0x27))
    return (8 << 26) | (rs << 21) | (rt << 16) | rng.getrandbits(16)  # ADDI


def synthetic(functions=256, words_per_function=64):
    """(data, base, seeds): 64 KiB of functions mixing ALU work, stack traffic, branches and calls."""
    rng = random.Random(7)
    words, seeds = [], []
    for f in range(functions):
        seeds.append(_SYNTH_BASE + 4 * len(words))
        body = words_per_function - 2
        i = 0
        while i < body:
            k = rng.randrange(10)
            rs, rt, rd = rng.choice(_REGS), rng.choice(_REGS), rng.choice(_REGS)
            if k < 4:
                words.append((rs << 21) | (rt << 16) | (rd << 11) | rng.choice(_ALU_FUNCTS))
            elif k < 6:
                words.append((rng.choice((9, 13, 15)) << 26) | (rs << 21) | (rt << 16) | rng.getrandbits(16))
            elif k < 8:
                op = 0x23 if k == 6 else 0x2B  # LW / SW off $sp
                words.append((op << 26) | (29 << 21) | (rt << 16) | (4 * rng.randrange(64)))
            elif k < 9 and i + 4 < body:  # a forward BNE over one word, NOP in the slot
                words += [(5 << 26) | (rs << 21) | (rt << 16) | 2, 0]
                i += 1
            elif rng.random() < 0.5:
                words.append((rt << 16) | (rd << 11) | (rng.randrange(32) << 6))  # SLL
            else:
                x = rng.randrange(12)
                if x == 7 and f + 1 < functions and i + 3 < body:  # JAL to the next function
                    target = _SYNTH_BASE + 4 * words_per_function * (f + 1)
                    words += [(3 << 26) | ((target >> 2) & 0x3FFFFFF), 0]
                    i += 1
                else:
                    words.append(_rare_word(rng, x, rs, rt, rd))
            i += 1
        words += [0x03E00008, 0]  # JR $ra; NOP
    return struct.pack("<%dI" % len(words), *words), _SYNTH_BASE, seeds


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def load_input(name, guest_dir):
    """(data, base, seeds, rom) of one input, or None when its image is not built."""
    if name == "synthetic":
        return synthetic() + (False,)
    if name == "cases":
        path = os.path.join(guest_dir, "codegen_cases.bin")
        if not os.path.isfile(path):
            return None
        data = _read(path)
        return data, _CASES_BASE, case_entries(data), False
    path = os.path.join(guest_dir, "testbios_b0.bin")
    if not os.path.isfile(path):
        return None
    return _read(path), _BIOS_BASE, [_BIOS_BASE], True


INPUTS = ("synthetic", "cases", "testbios")


def _translate_once(data, base, seeds, rom):
    """(guest instructions, seconds) of one translate + render."""
    t = time.process_time()
    unit = translate(data, base, seeds, rom=rom)
    render_unit(unit, exported=True)
    seconds = time.process_time() - t
    return sum(length for f in unit.functions for _, length in f.ranges) // 4, seconds


def _cold_child(name, guest_dir):
    count, seconds = _translate_once(*load_input(name, guest_dir))
    print("%d %.9f" % (count, seconds))
    return 0


def _cold(name, guest_dir):
    best = None
    for _ in range(_COLD_RUNS):
        run = subprocess.run([sys.executable, os.path.abspath(__file__), "--cold-child", name, guest_dir],
                             stdout=subprocess.PIPE, text=True, check=True)
        count, seconds = run.stdout.split()
        best = float(seconds) if best is None else min(best, float(seconds))
    return int(count), best


def _warm(args):
    _translate_once(*args)
    count, best = 0, None
    for _ in range(_WARM_RUNS):
        count, seconds = _translate_once(*args)
        best = seconds if best is None else min(best, seconds)
    return count, best


def main(argv):
    if len(argv) == 3 and argv[0] == "--cold-child":
        return _cold_child(argv[1], argv[2])
    guest_dir = argv[0] if argv else os.environ.get("QUELVARON_GUEST_DIR") or os.path.join("build", "guest")
    for name in INPUTS:
        args = load_input(name, guest_dir)
        if args is None:
            print("%-10s skipped: not built in %s" % (name, guest_dir))
            continue
        count, cold = _cold(name, guest_dir)
        _, warm = _warm(args)
        print("%-10s %6d insns  cold %8.3f ms = %9.0f insns/s   warm %8.3f ms = %9.0f insns/s"
              % (name, count, cold * 1e3, count / cold, warm * 1e3, count / warm))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""Decoder and discovery throughput on a guest image (a speed report, not a test).

usage: python3 -m codegen.bench_decode [image.bin base_hex entry_hex]   (from tools/)
Without arguments it measures a synthetic 64 KiB image of varied words.
"""

import random
import struct
import sys
import time

from codegen import mips_blocks, mips_decode


def _synthetic(words):
    rng = random.Random(19)
    return b"".join(struct.pack("<I", rng.getrandbits(32)) for _ in range(words))


def _rate(label, count, seconds):
    print("%-28s %9d insns in %.3f s = %12.0f insns/s" % (label, count, seconds, count / seconds))


def main(argv):
    if len(argv) == 3:
        with open(argv[0], "rb") as f:
            data = f.read()
        base, entry = int(argv[1], 16), int(argv[2], 16)
    else:
        data, base, entry = _synthetic(16384), 0x80010000, 0x80010000
    count = len(data) // 4
    words = struct.unpack("<%dI" % count, data[:count * 4])

    mips_decode._CACHE.clear()
    t = time.perf_counter()
    for w in words:
        mips_decode.decode(w)
    _rate("decode (cold cache)", count, time.perf_counter() - t)

    t = time.perf_counter()
    for pc, w in enumerate(words):
        mips_decode.disassemble(mips_decode.decode(w), base + 4 * pc)
    _rate("decode + disassemble", count, time.perf_counter() - t)

    # A real image is explored from its entry; the random one has no call
    # graph, so it is seeded every 16 words instead.
    seeds = [entry] if len(argv) == 3 else [base + 4 * i for i in range(0, count, 16)]
    t = time.perf_counter()
    prog = mips_blocks.discover(data, base, seeds)
    covered = sum((b.end - b.start) // 4 for f in prog.functions for b in f.blocks)
    _rate("discover (block words)", covered, time.perf_counter() - t)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

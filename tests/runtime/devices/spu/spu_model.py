#!/usr/bin/env python3
"""Reference model of the SPU arithmetic, kept apart from the C++ code on purpose: it follows the
public hardware documentation's formulas (ADPCM decode, envelope steps, reverb) with the rounding
our SPU documents, and writes spu_vectors.inc, the tables the SPU tests replay.

    python3 tests/runtime/devices/spu/spu_model.py > tests/runtime/devices/spu/spu_vectors.inc
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def clamp16(v):
    return max(-0x8000, min(0x7FFF, v))


def gauss_table():
    path = os.path.join(ROOT, "runtime", "devices", "spu", "spu_gauss_table.txt")
    values = []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            values += [int(x) for x in line.replace(",", " ").split()]
    assert len(values) == 512
    return values


GAUSS = gauss_table()
POS = (0, 60, 115, 98, 122)
NEG = (0, 0, -52, -55, -60)


# ---- ADPCM: 28 nibbles per block, (t SHL (12 - shift)) + (old*f0 + older*f1 + 32) SAR 6 ----
def decode_block(block, old, older):
    shift = 12 - min(block[0] & 0x0F, 12)
    flt = block[0] >> 4
    f0, f1 = (POS[flt], NEG[flt]) if flt < 5 else (0, 0)
    out = []
    for j in range(28):
        nib = (block[2 + j // 2] >> (4 * (j & 1))) & 0x0F
        t = nib - 16 if nib & 8 else nib
        s = clamp16((t << shift) + ((old * f0 + older * f1 + 32) >> 6))
        out.append(s)
        older, old = old, s
    return out, old, older


def gauss(oldest, older, old, new, i):
    return (GAUSS[0xFF - i] * oldest + GAUSS[0x1FF - i] * older + GAUSS[0x100 + i] * old + GAUSS[i] * new) >> 15


# ---- Rate engine, stepped from one counter overflow to the next ----
def sweep_params(reg, m):
    rate = reg & 0x7F
    shift, step = rate >> 2, rate & 3
    dec, exp = (reg >> 13) & 1, (reg >> 14) & 1
    mag = max(0, min(0x7FFF, m))
    st = 7 - step
    if dec:
        st = ~st  # +7..+4 becomes -8..-5
    st <<= max(0, 11 - shift)
    inc = 0x8000 >> max(0, shift - 11)
    if exp and not dec and m > 0x5FFF:
        if shift < 10:
            st >>= 2
        elif shift >= 11:
            inc >>= 2
        else:
            st >>= 1
            inc >>= 1
    elif exp and dec:
        st = (st * mag) >> 15
    if rate != 0x7F:
        inc = max(inc, 1)
    return st, inc


def sweep_levels(reg, level, checkpoints):
    inv = (reg >> 12) & 1
    frame = 0
    out = []
    settled = False  # a step that leaves the level unchanged repeats forever
    for cp in checkpoints:
        while not settled:
            m = -level if inv else level
            st, inc = sweep_params(reg, m)
            if inc == 0:
                settled = True
                break
            due = frame + math.ceil(0x8000 / inc)  # the counter restarts at 0 after every step
            if due > cp:
                break
            frame = due
            mag = max(0, min(0x7FFF, max(0, min(0x7FFF, m)) + st))
            new = -mag if inv else mag
            settled = new == level
            level = new
        out.append(level)
    return out


CHECKPOINTS = [1, 2, 3, 4, 5, 8, 16, 64, 256, 1024, 4096, 16384, 32768, 65536, 100000]


# ---- Reverb, at 22,050 Hz, on a work area at the top of sound RAM ----
PORTS = {
    "dAPF1": 0x1F801DC0, "dAPF2": 0x1F801DC2, "vIIR": 0x1F801DC4, "vCOMB1": 0x1F801DC6,
    "vCOMB2": 0x1F801DC8, "vCOMB3": 0x1F801DCA, "vCOMB4": 0x1F801DCC, "vWALL": 0x1F801DCE,
    "vAPF1": 0x1F801DD0, "vAPF2": 0x1F801DD2, "mLSAME": 0x1F801DD4, "mRSAME": 0x1F801DD6,
    "mLCOMB1": 0x1F801DD8, "mRCOMB1": 0x1F801DDA, "mLCOMB2": 0x1F801DDC, "mRCOMB2": 0x1F801DDE,
    "dLSAME": 0x1F801DE0, "dRSAME": 0x1F801DE2, "mLDIFF": 0x1F801DE4, "mRDIFF": 0x1F801DE6,
    "mLCOMB3": 0x1F801DE8, "mRCOMB3": 0x1F801DEA, "mLCOMB4": 0x1F801DEC, "mRCOMB4": 0x1F801DEE,
    "dLDIFF": 0x1F801DF0, "dRDIFF": 0x1F801DF2, "mLAPF1": 0x1F801DF4, "mRAPF1": 0x1F801DF6,
    "mLAPF2": 0x1F801DF8, "mRAPF2": 0x1F801DFA, "vLIN": 0x1F801DFC, "vRIN": 0x1F801DFE,
    "vLOUT": 0x1F801D84, "vROUT": 0x1F801D86, "mBASE": 0x1F801DA2,
}


class Lcg:
    """The generator the C++ test mirrors: x = x * 1103515245 + 12345 (mod 2^32)."""

    def __init__(self, seed):
        self.x = seed

    def next(self):
        self.x = (self.x * 1103515245 + 12345) & 0xFFFFFFFF
        return self.x >> 8


class Reverb:
    def __init__(self, regs, mem):
        self.r = regs
        self.mem = mem
        self.base = regs["mBASE"] * 8
        self.cur = self.base
        self.phase = 0
        self.hold = (0, 0)
        self.out = (0, 0)

    def v(self, name):
        return s16(self.r[name])

    def addr(self, name, off):
        size = 0x80000 - self.base
        return (self.base + ((self.r[name] * 8 + self.cur + off - self.base) % size)) & ~1

    def rd(self, name, off=0):
        a = self.addr(name, off)
        return s16(self.mem[a] | self.mem[a + 1] << 8)

    def wr(self, name, value):
        a = self.addr(name, 0)
        value = clamp16(value) & 0xFFFF
        self.mem[a] = value & 0xFF
        self.mem[a + 1] = value >> 8

    def step(self, lin, rin):
        lin = (self.v("vLIN") * lin) >> 15
        rin = (self.v("vRIN") * rin) >> 15
        for dst, src, x in (("mLSAME", "dLSAME", lin), ("mRSAME", "dRSAME", rin),
                            ("mLDIFF", "dRDIFF", lin), ("mRDIFF", "dLDIFF", rin)):
            prev = self.rd(dst, -2)
            self.wr(dst, prev + ((self.v("vIIR") * (x + ((self.v("vWALL") * self.rd(src)) >> 15) - prev)) >> 15))
        outs = []
        for side in "LR":
            outs.append(sum((self.v("vCOMB%d" % k) * self.rd("m%sCOMB%d" % (side, k))) >> 15 for k in range(1, 5)))
        for stage in (1, 2):
            for i, side in enumerate("LR"):
                m = "m%sAPF%d" % (side, stage)
                d = -self.r["dAPF%d" % stage] * 8
                vol = self.v("vAPF%d" % stage)
                o = outs[i] - ((vol * self.rd(m, d)) >> 15)
                self.wr(m, o)
                outs[i] = self.rd(m, d) + ((vol * clamp16(o)) >> 15)
        self.out = ((clamp16(outs[0]) * self.v("vLOUT")) >> 15, (clamp16(outs[1]) * self.v("vROUT")) >> 15)
        self.cur = max(self.base, (self.cur + 2) & 0x7FFFE)

    def frame(self, rl, rr):
        if self.phase == 0:
            self.hold = (rl, rr)
            self.phase = 1
            return self.out
        old = self.out
        self.step(clamp16((rl + self.hold[0]) >> 1), clamp16((rr + self.hold[1]) >> 1))
        self.phase = 0
        return ((old[0] + self.out[0]) >> 1, (old[1] + self.out[1]) >> 1)


REVERB_BASE_UNITS = 0xFC00  # an 8 KiB work area, so every register wraps inside it
REVERB_FRAMES = 2000
REVERB_SEED = 0x5EB0


def reverb_vectors(rng):
    regs = {}
    for name in PORTS:
        if name.startswith("v"):
            regs[name] = rng.choice([0x8000, 0x7FFF, rng.randrange(0x10000), rng.randrange(0x10000)])
        elif name.startswith("dAPF"):
            regs[name] = rng.randrange(1, 0x400)  # displacements; the sources below are addresses
        else:
            regs[name] = rng.randrange(0x10000)
    regs["mBASE"] = REVERB_BASE_UNITS
    mem = bytearray(0x80000)
    lcg = Lcg(REVERB_SEED)
    for a in range(regs["mBASE"] * 8, 0x80000, 2):
        v = lcg.next() & 0xFFFF
        mem[a], mem[a + 1] = v & 0xFF, v >> 8
    rev = Reverb(regs, mem)
    outs = []
    for _ in range(REVERB_FRAMES):
        rl = lcg.next() % 100001 - 50000
        rr = lcg.next() % 100001 - 50000
        outs.append(rev.frame(rl, rr))
    h = 0x811C9DC5
    for b in mem[regs["mBASE"] * 8:]:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return regs, outs, rev.cur, h


def main():
    rng = random.Random(0x5B0)
    print("// Generated by spu_model.py from the documented SPU arithmetic; do not edit.")

    # ADPCM: a chain of blocks decoded with the history carried across; every shift and filter.
    print("// {header and data bytes[16], decoded samples[28]}, decoded in order from a zero history")
    print("#define SPU_ADPCM_VECTORS \\")
    old = older = 0
    for i in range(96):
        block = [((i % 16) << 4) | ((i * 7) % 16), 0]
        style = i % 3
        for _ in range(14):
            if style == 0:
                block.append(rng.randrange(256))
            elif style == 1:
                block.append(rng.choice([0x77, 0x88, 0x78, 0x87]))  # extremes drive the clamp
            else:
                block.append(rng.choice([0x00, 0x11, 0xFF, 0xF1]))
        out, old, older = decode_block(block, old, older)
        print("  {{%s}, {%s}}, \\" % (", ".join("0x%02X" % b for b in block), ", ".join(map(str, out))))
    print("")

    print("// {oldest, older, old, new, index, result}")
    print("#define SPU_GAUSS_VECTORS \\")
    for i in range(64):
        if i < 8:
            xs = [rng.choice([-32768, 32767]) for _ in range(4)]
        else:
            xs = [rng.randrange(-32768, 32768) for _ in range(4)]
        g = rng.randrange(256) if i > 2 else (0, 128, 255)[i]
        print("  {%d, %d, %d, %d, %d, %d}, \\" % (*xs, g, gauss(*xs, g)))
    print("")

    # Rate engine through a volume sweep: every rate, both directions, both modes.
    print("// {sweep register, start level, levels after frames %s}" % ", ".join(map(str, CHECKPOINTS)))
    print("#define SPU_RATE_VECTORS \\")
    for rate in range(128):
        for dec in (0, 1):
            for exp in (0, 1):
                reg = 0x8000 | exp << 14 | dec << 13 | rate
                start = 0x7FFF if dec else 0
                levels = sweep_levels(reg, start, CHECKPOINTS)
                print("  {0x%04X, %d, {%s}}, \\" % (reg, start, ", ".join(map(str, levels))))
    print("")

    regs, outs, cur, h = reverb_vectors(rng)
    print("#define SPU_REVERB_SEED 0x%X" % REVERB_SEED)
    print("#define SPU_REVERB_FRAMES %d" % REVERB_FRAMES)
    print("#define SPU_REVERB_END_CURSOR 0x%X" % cur)
    print("#define SPU_REVERB_AREA_FNV 0x%08X" % h)
    print("// {register address, value}, the work-area start first")
    print("#define SPU_REVERB_REGISTERS \\")
    print("  {0x%08X, 0x%04X}, \\" % (PORTS["mBASE"], regs["mBASE"]))
    for name, port in PORTS.items():
        if name != "mBASE":
            print("  {0x%08X, 0x%04X}, \\" % (port, regs[name]))
    print("")
    print("// {left, right} reverb output of every frame")
    print("#define SPU_REVERB_OUTPUT \\")
    for k in range(0, len(outs), 8):
        print("  " + " ".join("{%d, %d}," % o for o in outs[k:k + 8]) + " \\")
    print("")


if __name__ == "__main__":
    main()

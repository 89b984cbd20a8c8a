#!/usr/bin/env python3
"""Reference model of the GTE command arithmetic, kept apart from the C++
code on purpose: it writes gte_vectors.inc, the table gte_test.cpp replays.

    python3 tests/runtime/machine/gte/gte_model.py > tests/runtime/machine/gte/gte_vectors.inc
"""
import random

M43 = (1 << 43) - 1
N43 = -(1 << 43)


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def s44(v):
    v &= (1 << 44) - 1
    return v - (1 << 44) if v & (1 << 43) else v


def table():
    t = [max(0, (0x40000 // (i + 0x100) + 1) // 2 - 0x101) for i in range(257)]
    t[256] = t[255]
    return t


RECIP = table()


class Gte:
    def __init__(self, data, ctrl):
        self.d = list(data)
        self.c = list(ctrl)
        self.flag = 0

    # register views
    def v(self, i):
        return [s16(self.d[2 * i]), s16(self.d[2 * i] >> 16), s16(self.d[2 * i + 1])]

    def ir(self, i):
        return s16(self.d[8 + i])

    def set_ir(self, i, v):
        self.d[8 + i] = v & 0xFFFFFFFF

    def set_mac(self, i, v):
        self.d[24 + i] = v & 0xFFFFFFFF

    def mac(self, i):
        return s32(self.d[24 + i])

    def sz(self, i):
        return self.d[16 + i] & 0xFFFF

    def m(self, base, idx):
        w = self.c[base + idx // 2]
        return s16(w >> 16) if idx & 1 else s16(w)

    def tr(self, base, r):
        return s32(self.c[base + r])

    def rgbc(self, i):
        return (self.d[6] >> (8 * i)) & 0xFF

    # arithmetic steps
    def add(self, row, s, t):
        r = s + t
        if r > M43:
            self.flag |= 1 << (31 - row)
        elif r < N43:
            self.flag |= 1 << (28 - row)
        return s44(r)

    def sat(self, row, v, lm):
        lo = 0 if lm else -0x8000
        if v < lo:
            self.flag |= 1 << (25 - row)
            return lo
        if v > 0x7FFF:
            self.flag |= 1 << (25 - row)
            return 0x7FFF
        return v

    def macir(self, row, total, sh, lm):
        # IR saturates from the 32-bit MAC register, not from the wider sum.
        m = s32(total >> sh)
        self.set_mac(row, m)
        self.set_ir(row, self.sat(row, m, lm))

    def rowsum(self, row, start, ms, vs):
        s = self.add(row, 0, start)
        for a, b in zip(ms, vs):
            s = self.add(row, s, a * b)
        return s

    def push(self):
        out = []
        for r in range(3):
            v = self.mac(r + 1) >> 4
            if v < 0 or v > 255:
                self.flag |= 1 << (22 - (r + 1))
                v = 0 if v < 0 else 255
            out.append(v)
        self.d[20], self.d[21] = self.d[21], self.d[22]
        self.d[22] = out[0] | out[1] << 8 | out[2] << 16 | (self.d[6] & 0xFF000000)

    def light_transform(self, vi, sh, lm):
        v = self.v(vi)
        for r in range(3):
            self.macir(r + 1, self.rowsum(r + 1, 0, [self.m(8, r * 3 + k) for k in range(3)], v), sh, lm)

    def light_color(self, sh, lm):
        v = [self.ir(1), self.ir(2), self.ir(3)]
        for r in range(3):
            start = self.tr(13, r) * 4096
            self.macir(r + 1, self.rowsum(r + 1, start, [self.m(16, r * 3 + k) for k in range(3)], v), sh, lm)

    def color_multiply(self, sh, lm):
        for r in range(3):
            self.macir(r + 1, (self.rgbc(r) * self.ir(r + 1)) << 4, sh, lm)

    def depth_cue(self, ms, sh, lm):
        for r in range(3):
            t = self.add(r + 1, self.add(r + 1, 0, self.tr(21, r) * 4096), -ms[r])
            self.set_ir(r + 1, self.sat(r + 1, s32(t >> sh), False))
        for r in range(3):
            s = self.add(r + 1, self.add(r + 1, 0, ms[r]), self.ir(r + 1) * self.ir(0))
            self.macir(r + 1, s, sh, lm)

    def colour_ir(self):
        return [(self.rgbc(r) * self.ir(r + 1)) << 4 for r in range(3)]

    def divide(self, h, z):
        if not h < 2 * z:
            self.flag |= 1 << 17
            return 0x1FFFF
        n = 16 - z.bit_length()
        d = (z << n) & 0xFFFF
        u = h << n
        i = ((d & 0x7FFF) + 0x40) >> 7
        r = RECIP[i] + 0x101
        a = ((d | 0x8000) * -r + 0x80) >> 8
        b = ((a + 0x20000) * r + 0x80) >> 8
        return min((b * u + 0x8000) >> 16, 0x1FFFF)

    def rtp(self, vi, sh, lm, last):
        v = self.v(vi)
        sums = [self.rowsum(r + 1, self.tr(5, r) * 4096, [self.m(0, r * 3 + k) for k in range(3)], v) for r in range(3)]
        for r in range(2):
            self.macir(r + 1, sums[r], sh, lm)
        m3 = s32(sums[2] >> sh)
        self.set_mac(3, m3)
        lo = 0 if lm else -0x8000
        self.set_ir(3, min(max(m3, lo), 0x7FFF))
        z = sums[2] >> 12
        if z < -0x8000 or z > 0x7FFF:
            self.flag |= 1 << 22
        self.d[16:19] = self.d[17:20]
        if z < 0 or z > 0xFFFF:
            self.flag |= 1 << 18
        self.d[19] = min(max(z, 0), 0xFFFF)
        h = self.c[26] & 0xFFFF
        q = self.divide(h, self.d[19])
        coords = []
        for axis, (off, irv, bit) in enumerate([(24, self.ir(1), 14), (25, self.ir(2), 13)]):
            n = s32(self.c[off]) + irv * q
            if n > 0x7FFFFFFF:
                self.flag |= 1 << 16
            elif n < -0x80000000:
                self.flag |= 1 << 15
            c = n >> 16
            if c < -0x400 or c > 0x3FF:
                self.flag |= 1 << bit
                c = -0x400 if c < -0x400 else 0x3FF
            coords.append(c)
        self.d[12], self.d[13] = self.d[13], self.d[14]
        self.d[14] = ((coords[1] & 0xFFFF) << 16) | (coords[0] & 0xFFFF)
        if last:
            m0 = s16(self.c[27]) * q + s32(self.c[28])
            self.set_mac(0, m0)
            if m0 > 0x7FFFFFFF:
                ir0 = 0x1000
                self.flag |= (1 << 16) | (1 << 12)
            elif m0 < -0x80000000:
                ir0 = 0
                self.flag |= (1 << 15) | (1 << 12)
            elif m0 < 0:
                ir0 = 0
                self.flag |= 1 << 12
            elif m0 >= 0x1001000:
                ir0 = 0x1000
                self.flag |= 1 << 12
            else:
                ir0 = m0 >> 12
            self.set_ir(0, ir0)

    def otz(self, m0):
        self.set_mac(0, m0)
        if m0 > 0x7FFFFFFF:
            o, self.flag = 0xFFFF, self.flag | (1 << 18) | (1 << 16)
        elif m0 < -0x80000000:
            o, self.flag = 0, self.flag | (1 << 18) | (1 << 15)
        elif m0 < 0:
            o, self.flag = 0, self.flag | (1 << 18)
        elif (m0 >> 12) > 0xFFFF:
            o, self.flag = 0xFFFF, self.flag | (1 << 18)
        else:
            o = m0 >> 12
        self.d[7] = o

    def mvmva(self, cmd, sh, lm):
        mx, vx, cv = (cmd >> 17) & 3, (cmd >> 15) & 3, (cmd >> 13) & 3
        if mx < 3:
            m = [self.m(mx * 8, i) for i in range(9)]
        else:
            r = self.rgbc(0)
            a, b = self.m(0, 2), self.m(0, 4)
            m = [-(r << 4), r << 4, self.ir(0), a, a, a, b, b, b]
        v = self.v(vx) if vx < 3 else [self.ir(1), self.ir(2), self.ir(3)]
        t = [0, 0, 0] if cv == 3 else [self.tr([5, 13, 21][cv], r) * 4096 for r in range(3)]
        for r in range(3):
            row = m[r * 3:r * 3 + 3]
            if cv == 2:
                part = self.add(r + 1, self.add(r + 1, 0, t[r]), row[0] * v[0])
                self.sat(r + 1, s32(part >> sh), False)
                s = self.add(r + 1, self.add(r + 1, 0, row[1] * v[1]), row[2] * v[2])
            else:
                s = self.rowsum(r + 1, t[r], row, v)
            self.macir(r + 1, s, sh, lm)

    def run(self, cmd):
        op, sh, lm = cmd & 0x3F, 12 if cmd & (1 << 19) else 0, bool(cmd & (1 << 10))
        self.flag = 0
        if op == 0x01:
            self.rtp(0, sh, lm, True)
        elif op == 0x30:
            for i in range(3):
                self.rtp(i, sh, lm, i == 2)
        elif op == 0x06:
            sx = [s16(self.d[12 + i]) for i in range(3)]
            sy = [s16(self.d[12 + i] >> 16) for i in range(3)]
            m0 = sx[0] * (sy[1] - sy[2]) + sx[1] * (sy[2] - sy[0]) + sx[2] * (sy[0] - sy[1])
            if m0 > 0x7FFFFFFF:
                self.flag = 1 << 16
            elif m0 < -0x80000000:
                self.flag = 1 << 15
            self.set_mac(0, m0)
        elif op == 0x0C:
            d1, d2, d3 = self.m(0, 0), self.m(0, 4), self.m(0, 8)
            i1, i2, i3 = self.ir(1), self.ir(2), self.ir(3)
            for r, s in enumerate([i3 * d2 - i2 * d3, i1 * d3 - i3 * d1, i2 * d1 - i1 * d2]):
                self.macir(r + 1, self.add(r + 1, 0, s), sh, lm)
        elif op == 0x10:
            self.depth_cue([self.rgbc(r) << 16 for r in range(3)], sh, lm)
            self.push()
        elif op == 0x11:
            self.depth_cue([self.ir(r + 1) << 12 for r in range(3)], sh, lm)
            self.push()
        elif op == 0x12:
            self.mvmva(cmd, sh, lm)
        elif op in (0x13, 0x16):
            for i in range(1 if op == 0x13 else 3):
                self.light_transform(i, sh, lm)
                self.light_color(sh, lm)
                self.depth_cue(self.colour_ir(), sh, lm)
                self.push()
        elif op == 0x14:
            self.light_color(sh, lm)
            self.depth_cue(self.colour_ir(), sh, lm)
            self.push()
        elif op in (0x1B, 0x3F):
            for i in range(1 if op == 0x1B else 3):
                self.light_transform(i, sh, lm)
                self.light_color(sh, lm)
                self.color_multiply(sh, lm)
                self.push()
        elif op == 0x1C:
            self.light_color(sh, lm)
            self.color_multiply(sh, lm)
            self.push()
        elif op in (0x1E, 0x20):
            for i in range(1 if op == 0x1E else 3):
                self.light_transform(i, sh, lm)
                self.light_color(sh, lm)
                self.push()
        elif op == 0x28:
            for r in range(1, 4):
                self.macir(r, self.ir(r) * self.ir(r), sh, lm)
        elif op == 0x29:
            self.depth_cue(self.colour_ir(), sh, lm)
            self.push()
        elif op == 0x2A:
            for _ in range(3):
                self.depth_cue([((self.d[20] >> (8 * r)) & 0xFF) << 16 for r in range(3)], sh, lm)
                self.push()
        elif op == 0x2D:
            self.otz(s16(self.c[29]) * (self.sz(1) + self.sz(2) + self.sz(3)))
        elif op == 0x2E:
            self.otz(s16(self.c[30]) * (self.sz(0) + self.sz(1) + self.sz(2) + self.sz(3)))
        elif op == 0x3D:
            for r in range(1, 4):
                self.macir(r, self.ir(r) * self.ir(0), sh, lm)
            self.push()
        elif op == 0x3E:
            for r in range(1, 4):
                self.macir(r, self.mac(r) + ((self.ir(r) * self.ir(0)) >> sh), 0, lm)
            self.push()
        if self.flag & 0x7F87E000:
            self.flag |= 1 << 31
        self.canonical()
        return self.flag

    def canonical(self):
        d = self.d
        for r in (1, 3, 5, 8, 9, 10, 11):
            d[r] = s16(d[r]) & 0xFFFFFFFF
        for r in (7, 16, 17, 18, 19):
            d[r] &= 0xFFFF
        d[15] = d[14]

        def field(v):
            v = s16(v)
            return 0 if v <= 0 else min(v >> 7, 31)
        d[28] = d[29] = field(d[9]) | field(d[10]) << 5 | field(d[11]) << 10
        v = d[30] ^ 0xFFFFFFFF if d[30] & 0x80000000 else d[30]
        d[31] = 32 - v.bit_length() if v else 32
        for i in range(32):
            d[i] &= 0xFFFFFFFF


OPS = [0x01, 0x30, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C, 0x1E, 0x20,
       0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x3D, 0x3E, 0x3F]


def random_state(rng, small):
    def half():
        return rng.randint(-0x300, 0x300) & 0xFFFF if small else rng.randint(0, 0xFFFF)

    def word():
        return (half() << 16) | half()
    data = [word() for _ in range(32)]
    ctrl = [word() for _ in range(32)]
    if small:
        for r in (5, 6, 7, 13, 14, 15, 21, 22, 23):
            ctrl[r] = rng.randint(-0x4000, 0x4000) & 0xFFFFFFFF
        ctrl[24] = rng.randint(-0x1000000, 0x1000000) & 0xFFFFFFFF
        ctrl[25] = rng.randint(-0x1000000, 0x1000000) & 0xFFFFFFFF
        ctrl[26] = rng.randint(0x80, 0x400)
        ctrl[28] = rng.randint(-0x1000000, 0x1000000) & 0xFFFFFFFF
        for r in (1, 3, 5):
            data[r] = rng.randint(0x100, 0x3000)
        for r in (0, 1, 2, 3):
            ctrl[r] = (rng.randint(-0x1000, 0x1000) & 0xFFFF) | ((rng.randint(-0x1000, 0x1000) & 0xFFFF) << 16)
        ctrl[4] = rng.randint(0x800, 0x1000)
    ctrl[31] = 0
    g = Gte(data, ctrl)
    g.canonical()
    for r in (4, 12, 20, 26, 27, 29, 30):
        g.c[r] = s16(g.c[r]) & 0xFFFFFFFF
    return g.d, g.c


def main():
    rng = random.Random(0x51A7E)
    print("// Generated by gte_model.py from the documented GTE arithmetic; do not edit.")
    print("// {command, data[32] in, ctrl[32] in, data[32] out, FLAG out}")
    for op in OPS:
        for n in range(8):
            small = n < 5
            cmd = op | (rng.choice([0, 1]) << 19 if n % 2 else 1 << 19) | (rng.choice([0, 1]) << 10)
            if op == 0x12:
                cmd |= rng.randint(0, 3) << 17 | rng.randint(0, 3) << 15 | (n % 4) << 13
            data, ctrl = random_state(rng, small)
            g = Gte(data, ctrl)
            flag = g.run(cmd)
            words = lambda ws: ", ".join("0x%08X" % w for w in ws)
            print("{0x%08X, {%s}, {%s}, {%s}, 0x%08X}," % (cmd, words(data), words(ctrl), words(g.d), flag))


if __name__ == "__main__":
    main()

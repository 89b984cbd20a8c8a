#!/usr/bin/env python3
"""Reference model of the MDEC decode command, written apart from the C++ decoder on
purpose: plain loops over natural-order blocks, no transposed tables, no SIMD. It
encodes random coefficient blocks into run-length streams and writes mdec_vectors.inc,
the table the MDEC tests replay through the decoder, the register file and the DMA.

    python3 tests/runtime/devices/mdec/mdec_model.py [mdec_vectors.inc]
"""
import random
import sys

END = 0xFE00

# Position in the zig-zag walk of each natural index (row-major 8 x 8), as the
# hardware documentation tabulates it; the walk itself is its inverse.
ZIGZAG = [
    0, 1, 5, 6, 14, 15, 27, 28,
    2, 4, 7, 13, 16, 26, 29, 42,
    3, 8, 12, 17, 25, 30, 41, 43,
    9, 11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54,
    20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
]
WALK = [0] * 64
for natural, position in enumerate(ZIGZAG):
    WALK[position] = natural

# The usual uploaded IDCT matrix.
STANDARD_SCALE = [
    0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82, 0x5A82,
    0x7D8A, 0x6A6D, 0x471C, 0x18F8, 0xE707, 0xB8E3, 0x9592, 0x8275,
    0x7641, 0x30FB, 0xCF04, 0x89BE, 0x89BE, 0xCF04, 0x30FB, 0x7641,
    0x6A6D, 0xE707, 0x8275, 0xB8E3, 0x471C, 0x7D8A, 0x18F8, 0x9592,
    0x5A82, 0xA57D, 0xA57D, 0x5A82, 0x5A82, 0xA57D, 0xA57D, 0x5A82,
    0x471C, 0x8275, 0x18F8, 0x6A6D, 0x9592, 0xE707, 0x7D8A, 0xB8E3,
    0x30FB, 0x89BE, 0x7641, 0xCF04, 0xCF04, 0x7641, 0x89BE, 0x30FB,
    0x18F8, 0xB8E3, 0x6A6D, 0x8275, 0x7D8A, 0x9592, 0x471C, 0xE707,
]


def signed(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value & (1 << (bits - 1)) else value


def clamp(value, low, high):
    return max(low, min(high, value))


def toward_zero_half(value, c):
    """Scaled by 16 and moved half a step towards zero."""
    return value * 16 + (-8 if c > 0 else 8 if c < 0 else 0)


def dc_value(word, q):
    c = signed(word, 10)
    return clamp(c * 32 if q == 0 else toward_zero_half(c * q, c), -16384, 16383)


def ac_value(word, q):
    c = signed(word, 10)
    return clamp(c * 32 if q == 0 else toward_zero_half((c * q) >> 3, c), -16384, 16383)


class Stream:
    def __init__(self, halfwords):
        self.h = halfwords
        self.pos = 0
        self.blocks = 0

    def block(self, quant):
        """Natural-order coefficients of the next block, or None when none starts."""
        while self.pos < len(self.h) and self.h[self.pos] == END:
            self.pos += 1
        if self.pos >= len(self.h):
            return None
        word = self.h[self.pos]
        self.pos += 1
        self.blocks += 1
        coeff = [0] * 64
        q_scale = word >> 10
        coeff[0] = dc_value(word, quant[0])
        position = 0
        while self.pos < len(self.h):
            word = self.h[self.pos]
            self.pos += 1
            if word == END:
                break
            position += (word >> 10) + 1
            if position > 63:
                break
            coeff[WALK[position]] = ac_value(word, quant[position] * q_scale)
            if position == 63:
                break
        return coeff


def wrap32(value):
    return signed(value, 32)


def idct(coeff, scale_upload):
    """Two passes over the uploaded matrix divided by 8; samples[row * 8 + column]."""
    s = [signed(v, 16) >> 3 for v in scale_upload]
    t = [0] * 64
    for c in range(8):
        for x in range(8):
            total = wrap32(sum(coeff[m * 8 + c] * s[m * 8 + x] for m in range(8)))
            t[c * 8 + x] = signed(wrap32(total + 0x4000) >> 15, 16)
    out = [0] * 64
    for c in range(8):
        for x in range(8):
            total = wrap32(sum(t[m * 8 + c] * s[m * 8 + x] for m in range(8)))
            out[c * 8 + x] = clamp(signed(wrap32(total + 0x4000) >> 15, 9), -128, 127)
    return out


def rgb(y, cr, cb):
    r = y + ((cr * 359 + 128) >> 8)
    g = y + ((((cb * -88) & ~31) + ((cr * -183) & ~7) + 128) >> 8)
    b = y + ((cb * 454 + 128) >> 8)
    return [clamp(signed(v, 9), -128, 127) + 128 for v in (r, g, b)]


def pixel_bytes(y, cr, cb, depth, is_signed, bit15):
    u = rgb(y, cr, cb)
    if depth == 3:
        fives = [min(31, (v + 4) >> 3) for v in u]
        pixel = fives[0] | fives[1] << 5 | fives[2] << 10
        if bit15:
            pixel ^= 0x8000
        if is_signed:
            pixel ^= 0x4210
        return [pixel & 0xFF, pixel >> 8]
    return [v ^ 0x80 if is_signed else v for v in u]


def mono_bytes(samples, depth, is_signed):
    if depth == 1:
        return [(s if is_signed else s + 128) & 0xFF for s in samples]
    out = []
    for n in range(32):
        lo = min(15, (samples[2 * n] + 136) >> 4)
        hi = min(15, (samples[2 * n + 1] + 136) >> 4)
        out.append((lo | hi << 4) ^ (0x88 if is_signed else 0))
    return out


def decode(command, halfwords, quant_luma, quant_chroma, scale_upload):
    """Output bytes, units, stop reason and halfwords consumed of one decode command."""
    depth = (command >> 27) & 3
    is_signed = (command >> 26) & 1
    bit15 = (command >> 25) & 1
    stream = Stream(halfwords)
    out = []
    units = 0
    if depth <= 1:
        while True:
            coeff = stream.block(quant_luma)
            if coeff is None:
                break
            out += mono_bytes(idct(coeff, scale_upload), depth, is_signed)
            units += 1
            if stream.pos >= len(halfwords):
                break
        return out, units, 1, stream.pos, stream.blocks
    reason = 1
    while stream.pos < len(halfwords):
        blocks = []
        for k in range(6):
            coeff = stream.block(quant_chroma if k < 2 else quant_luma)
            if coeff is None:
                reason = k + 2
                break
            blocks.append(idct(coeff, scale_upload))
        if reason != 1:
            break
        cr, cb = blocks[0], blocks[1]
        for y in range(16):
            for x in range(16):
                luma = blocks[2 + (y // 8) * 2 + x // 8]
                c = (y // 2) * 8 + x // 2
                out += pixel_bytes(luma[(y % 8) * 8 + x % 8], cr[c], cb[c], depth, is_signed, bit15)
        units += 1
    return out, units, reason, stream.pos, stream.blocks


# ---- Encoder ----

def encode_block(rng, kind):
    """Run-length words of one random block of the given kind."""
    q_scale = 0 if kind == "qscale0" else rng.randrange(1, 12)
    words = [(q_scale << 10) | (rng.randrange(-48, 48) & 0x3FF)]
    if kind == "dc":
        return words + [END]
    if kind in ("full63", "past63", "full63_no_end"):
        positions = sorted(rng.sample(range(1, 63), 6)) + [63]
    elif kind == "dense":
        positions = sorted(rng.sample(range(1, 64), 40))
    else:
        positions = sorted(rng.sample(range(1, 64), rng.randrange(1, 8)))
    if kind == "past63":
        positions = positions[:-1]
    previous = 0
    for position in positions:
        # Mostly small values, so samples land between the clamps; now and then the extremes.
        value = rng.choice([rng.randrange(-24, 24)] * 8 + [rng.randrange(-512, 512), 511, -512, 1, -1])
        words.append(((position - previous - 1) << 10) | (value & 0x3FF))
        previous = position
    if kind == "past63":
        # The run carries the position past 63: this word is consumed and dropped.
        words.append(((63 - previous + rng.randrange(0, 4)) << 10) | 0x155)
        return words
    if kind == "full63_no_end":
        return words
    return words + [END]


KINDS = ["dc", "sparse", "dense", "full63", "past63", "full63_no_end", "qscale0", "sparse"]


def encode_stream(rng, blocks, pad_to=2):
    words = []
    first = rng.randrange(0, len(KINDS))
    for i in range(blocks):
        words += encode_block(rng, KINDS[(first + i) % len(KINDS)])
    while len(words) % pad_to:
        words.append(END)
    return words


def command_word(depth, is_signed, bit15, halfwords):
    return (1 << 29) | (depth << 27) | (is_signed << 26) | (bit15 << 25) | (len(halfwords) // 2)


# ---- Output ----

def c_array(kind, name, values, per_line=16):
    fmt = "0x%04X" if kind == "uint16_t" else "%d"
    lines = []
    for i in range(0, len(values), per_line):
        lines.append("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    return "static const %s %s[] = {\n%s\n};\n" % (kind, name, "\n".join(lines))


def main():
    rng = random.Random(0x4D444543)
    quant_luma = [rng.randrange(1, 32) for _ in range(64)]
    quant_chroma = [rng.randrange(1, 32) for _ in range(64)]
    # A zero entry switches an AC coefficient to the c x 32 rule.
    quant_luma[5] = 0
    quant_chroma[9] = 0
    cases = []
    for depth in (0, 1):
        for is_signed in (0, 1):
            cases.append(("mono%d%s" % (4 << depth, "_signed" if is_signed else ""), depth, is_signed, 0,
                          encode_stream(rng, 10)))
    for depth, is_signed, bit15 in ((2, 0, 0), (2, 1, 0), (3, 0, 0), (3, 1, 0), (3, 0, 1), (3, 1, 1)):
        name = "rgb%d%s%s" % (24 if depth == 2 else 15, "_signed" if is_signed else "", "_bit15" if bit15 else "")
        cases.append((name, depth, is_signed, bit15, encode_stream(rng, 12)))
    # Whole 32-word DMA blocks; the filler after the last block is skipped.
    for depth, name in ((2, "dma24"), (3, "dma15")):
        cases.append((name, depth, 0, 0, encode_stream(rng, 12, pad_to=64)))

    out = open(sys.argv[1], "w") if len(sys.argv) > 1 else sys.stdout
    out.write("// Generated by mdec_model.py: do not edit.\n")
    out.write(c_array("uint8_t", "kVectorQuant", quant_luma + quant_chroma))
    out.write(c_array("uint16_t", "kVectorScale", STANDARD_SCALE, 8))
    rows = []
    for name, depth, is_signed, bit15, halfwords in cases:
        command = command_word(depth, is_signed, bit15, halfwords)
        data, units, reason, consumed, blocks = decode(command, halfwords, quant_luma, quant_chroma, STANDARD_SCALE)
        out.write(c_array("uint16_t", "kIn_" + name, halfwords))
        out.write(c_array("uint8_t", "kOut_" + name, data, 24))
        rows.append('    {"%s", 0x%08X, %d, kIn_%s, %d, kOut_%s, %d, %d, %d, %d},' %
                    (name, command, len(halfwords), name, len(data), name, units, reason, consumed, blocks))
    out.write("static const MdecVector kVectors[] = {\n%s\n};\n" % "\n".join(rows))
    out.close()


if __name__ == "__main__":
    main()

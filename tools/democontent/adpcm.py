"""The console's two ADPCM formats, encoded from 16-bit PCM.

Both code 28 samples per unit with a 4-bit nibble each and a header byte
(shift in bits 0-3, prediction filter in bits 4-5/6): a sample is
    (nibble << (12 - shift)) + ((old * f0 + older * f1 + 32) >> 6)
clamped to 16 bits. SPU-ADPCM (sound RAM) has five filters and packs one
unit in a 16-byte block with a flag byte; XA-ADPCM (CD sectors) has four
filters and interleaves eight units in each 128-byte sound group.

The encoder tries every filter and the shifts around the one the residual
needs, decoding as it goes, so the history it carries is the decoder's.
"""

POS = (0, 60, 115, 98, 122)
NEG = (0, 0, -52, -55, -60)
UNIT = 28

# SPU block flags.
LOOP_END = 1
LOOP_REPEAT = 2
LOOP_START = 4


def clamp16(v):
    return -32768 if v < -32768 else 32767 if v > 32767 else v


def decode_unit(header, nibbles, history):
    """28 samples of one unit; history is [old, older] and is updated."""
    shift = header & 0x0F
    f = (header >> 4) & 7
    f0, f1 = POS[f], NEG[f]
    old, older = history
    out = []
    for n in nibbles:
        t = n - 16 if n >= 8 else n
        s = clamp16((t << (12 - shift)) + ((old * f0 + older * f1 + 32) >> 6))
        out.append(s)
        older, old = old, s
    history[0], history[1] = old, older
    return out


def _try(samples, f, shift, old, older):
    f0, f1 = POS[f], NEG[f]
    scale = 1 << (12 - shift)
    err = 0
    nibbles = []
    for x in samples:
        pred = (old * f0 + older * f1 + 32) >> 6
        r = x - pred
        t = (r + (scale >> 1)) // scale if r >= 0 else -((-r + (scale >> 1)) // scale)
        t = -8 if t < -8 else 7 if t > 7 else t
        s = clamp16((t << (12 - shift)) + pred)
        d = x - s
        err += d * d
        nibbles.append(t & 15)
        older, old = old, s
    return err, nibbles, old, older


def encode_unit(samples, history, filters):
    """(header, nibbles) of the best unit for 28 samples; history updated."""
    best = None
    for f in filters:
        f0, f1 = POS[f], NEG[f]
        old, older = history
        # The largest residual of a plain prediction picks the shift; its
        # neighbours catch the cases where the history drifts.
        peak = 0
        for x in samples:
            pred = (old * f0 + older * f1 + 32) >> 6
            peak = max(peak, abs(x - pred))
            older, old = old, x
        need = 12
        while need > 0 and (7 << (12 - need)) < peak:
            need -= 1
        for shift in (need - 1, need, need + 1):
            if 0 <= shift <= 12:
                err, nibbles, o, oo = _try(samples, f, shift, history[0], history[1])
                if best is None or err < best[0]:
                    best = (err, shift | f << 4, nibbles, o, oo)
    _, header, nibbles, old, older = best
    history[0], history[1] = old, older
    return header, nibbles


def _units(samples):
    samples = list(samples)
    if len(samples) % UNIT:
        samples += [0] * (UNIT - len(samples) % UNIT)
    return [samples[i:i + UNIT] for i in range(0, len(samples), UNIT)]


def spu_encode(samples, loop=False):
    """SPU-ADPCM blocks for the samples. A looped sample repeats from its
    first block; it is encoded from the history its own end leaves (found by
    encoding it a few times over), so the passes after the first join
    without a step. A one-shot sample ends in a silent block that loops on
    itself."""
    units = _units(samples)
    start = [0, 0]
    for _ in range(8 if loop else 1):
        history = list(start)
        coded = [encode_unit(unit, history, range(5)) for unit in units]
        if history == start:
            break
        start = history
    out = bytearray()
    for i, (header, nibbles) in enumerate(coded):
        flags = 0
        if loop and i == 0:
            flags |= LOOP_START
        if loop and i == len(units) - 1:
            flags |= LOOP_END | LOOP_REPEAT
        out += bytes((header, flags)) + bytes(nibbles[k] | nibbles[k + 1] << 4 for k in range(0, UNIT, 2))
    if not loop:
        out += bytes((0, LOOP_START | LOOP_END | LOOP_REPEAT)) + bytes(14)
    return bytes(out)


def spu_decode(blocks):
    """The samples of SPU-ADPCM blocks, in order (loops not followed)."""
    history = [0, 0]
    out = []
    for at in range(0, len(blocks), 16):
        b = blocks[at:at + 16]
        nibbles = []
        for byte in b[2:16]:
            nibbles += [byte & 15, byte >> 4]
        out += decode_unit(b[0], nibbles, history)
    return out


XA_GROUPS = 18
XA_GROUP_BYTES = 128
XA_MONO_SAMPLES = XA_GROUPS * 8 * UNIT  # per sector


def xa_encode_mono(samples, history):
    """The 2,304 bytes of sound groups of one mono 4-bit XA sector, from
    4,032 samples; history carries on into the next sector."""
    samples = list(samples) + [0] * (XA_MONO_SAMPLES - len(samples))
    out = bytearray()
    for g in range(XA_GROUPS):
        group = bytearray(XA_GROUP_BYTES)
        for u in range(8):
            base = (g * 8 + u) * UNIT
            header, nibbles = encode_unit(samples[base:base + UNIT], history, range(4))
            group[4 + u] = header
            for j, n in enumerate(nibbles):
                group[16 + 4 * j + (u >> 1)] |= n << (4 * (u & 1))
        group[0:4] = group[4:8]
        group[12:16] = group[8:12]
        out += group
    return bytes(out)


def xa_decode_mono(groups, history):
    """The samples of mono 4-bit XA sound groups."""
    out = []
    for at in range(0, len(groups), XA_GROUP_BYTES):
        g = groups[at:at + XA_GROUP_BYTES]
        for u in range(8):
            nibbles = [(g[16 + 4 * j + (u >> 1)] >> (4 * (u & 1))) & 15 for j in range(UNIT)]
            out += decode_unit(g[4 + u], nibbles, history)
    return out

"""The bundled demo's content, generated: its sound bank, jingle, movie and
save template (DEMO.DAT), its XA-ADPCM music (MUSIC.XA, whole Mode 2 Form 2
sector bodies) and the PCM of the disc's audio track. Everything is computed
from fixed formulas, so a build makes the same bytes every time.

DEMO.DAT, little-endian (the demo's demo_content.h reads the same layout):
  0x00  "QVDM"
  0x04  u32 sound bank offset, 0x08 u32 its bytes (a multiple of 64, loaded
        at sound RAM 1000h)
  0x0C  u16 tone start (8-byte units), u16 tone pitch
  0x10  u16 instrument start, u16 jingle notes
  0x14  8 notes: u8 frame, u8 voice, u8 length in frames, u8 0, u16 pitch, u16 0
  0x54  u32 movie offset, 0x58 u32 save template offset, 0x5C u32 scene
        offset (scene.py: its vertices, faces, textures and sine table)
The movie: u16 frames, u16 width and height in macroblocks, u16 0; the
decoder's quant table (64 bytes, luminance and colour alike) and scale table
(64 halfwords); per frame u32 offset of its halfwords (from the movie's
start) and u32 their words; per frame and macroblock (in decoding order) the
picture's mean colour as 5-bit r, g, b and 0; then the halfwords. The save
template: the directory frame, the title frame and the icon frame of the
demo's one-block save.
"""

import math
import struct

from . import adpcm, mdec, scene

SPU_BANK = 0x1000
SAMPLE_PERIOD = 112  # samples in one period of the tone and the instrument
TONE_HZ = 440.0
JINGLE = ((0, 523.25), (8, 659.26), (16, 783.99), (24, 1046.50))  # frame, Hz
NOTE_FRAMES = 20
MOVIE_W, MOVIE_H, MOVIE_FRAMES = 48, 32, 4
CDDA_HZ, CDDA_AMPLITUDE, CDDA_SECTORS = 220.0, 8000, 24
XA_HZ, XA_AMPLITUDE, XA_SECTORS, XA_INTERLEAVE = 330.0, 8000, 3, 8
XA_RATE = 37800
XA_FILE, XA_CHANNEL = 1, 0
SAVE_NAME = b"BAQVTD-00001DEMO"
SAVE_TITLE = "QUELVARON DEMO"
RAW_SECTOR = 2352


def pitch_for(hz):
    """The voice pitch (1000h = 44,100 samples a second) that plays one
    SAMPLE_PERIOD-sample period at `hz`."""
    return int(round(hz * SAMPLE_PERIOD * 4096 / 44100.0))


def played_hz(pitch):
    return pitch * 44100.0 / 4096 / SAMPLE_PERIOD


def _period(harmonics, amplitude):
    peak = sum(abs(a) for _, a in harmonics)
    return [int(round(amplitude * sum(a * math.sin(2 * math.pi * h * i / SAMPLE_PERIOD) for h, a in harmonics) / peak))
            for i in range(SAMPLE_PERIOD)]


def sound_bank():
    """(bank bytes, tone offset, instrument offset): two looped one-period
    samples, a pure tone and a brighter instrument for the jingle."""
    tone = adpcm.spu_encode(_period(((1, 1.0),), 26000), loop=True)
    inst = adpcm.spu_encode(_period(((1, 1.0), (2, 0.4), (3, 0.2)), 26000), loop=True)
    bank = tone + inst
    # DMA moves sound RAM in blocks of 16 words.
    return bank + bytes(-len(bank) % 64), 0, len(tone)


def movie_picture(frame):
    """RGB pixels of a movie frame: a slow diagonal colour wash with a soft
    light blob travelling across it."""
    pixels = []
    bx = 8 + frame * (MOVIE_W - 16) / max(1, MOVIE_FRAMES - 1)
    by = MOVIE_H / 2 + 6 * math.sin(frame * 1.3)
    for y in range(MOVIE_H):
        for x in range(MOVIE_W):
            t = (x + y) / (MOVIE_W + MOVIE_H)
            blob = math.exp(-((x - bx) ** 2 + (y - by) ** 2) / 60.0)
            r = 60 + 120 * t + 70 * blob
            g = 40 + 90 * (1 - t) + 100 * blob + 10 * frame
            b = 150 - 60 * t + 40 * blob
            pixels.append(tuple(max(0, min(255, int(round(c)))) for c in (r, g, b)))
    return pixels


def macroblock_means(pixels):
    """Mean 5-bit colour of each macroblock, in decoding order."""
    out = []
    for mx, my in mdec.macroblock_order(MOVIE_W, MOVIE_H):
        sums = [0, 0, 0]
        for y in range(16):
            for x in range(16):
                for c, v in enumerate(pixels[(my + y) * MOVIE_W + mx + x]):
                    sums[c] += v
        out.append(tuple(int(round(s / 256.0 / 8.0)) for s in sums))
    return out


def movie():
    frames = [movie_picture(f) for f in range(MOVIE_FRAMES)]
    streams = [mdec.encode_picture(p, MOVIE_W, MOVIE_H) for p in frames]
    blocks = (MOVIE_W // 16) * (MOVIE_H // 16)
    head = struct.pack("<4H", MOVIE_FRAMES, MOVIE_W // 16, MOVIE_H // 16, 0)
    head += mdec.QUANT_TABLE + struct.pack("<64H", *mdec.SCALE_TABLE)
    index_bytes = 8 * MOVIE_FRAMES
    means_bytes = 4 * blocks * MOVIE_FRAMES
    at = len(head) + index_bytes + means_bytes
    index, means, data = b"", b"", b""
    for p, s in zip(frames, streams):
        index += struct.pack("<2I", at + len(data), len(s) // 2)
        data += struct.pack("<%dH" % len(s), *s)
        means += b"".join(struct.pack("<4B", r, g, b, 0) for r, g, b in macroblock_means(p))
    return head + index + means + data


def _frame_checksum(frame):
    x = 0
    for b in frame[:127]:
        x ^= b
    return bytes(frame[:127]) + bytes((x,))


def _shift_jis(text):
    out = b""
    for ch in text:
        if ch == " ":
            out += b"\x81\x40"
        elif "A" <= ch <= "Z":
            out += struct.pack(">H", 0x8260 + ord(ch) - ord("A"))
        else:
            out += struct.pack(">H", 0x824F + ord(ch) - ord("0"))
    return out


def save_template():
    """Directory frame (first and only block of a file), title frame and a
    one-frame icon: a diamond in the demo's colours."""
    directory = bytearray(128)
    directory[0:4] = struct.pack("<I", 0x51)
    directory[4:8] = struct.pack("<I", 0x2000)
    directory[8:10] = b"\xff\xff"
    directory[10:10 + len(SAVE_NAME)] = SAVE_NAME
    title = bytearray(128)
    title[0:4] = b"SC\x11\x01"
    name = _shift_jis(SAVE_TITLE)
    title[4:4 + len(name)] = name
    palette = (0x0000, 0x7FFF, 0x03E0, 0x7C1F)
    title[0x60:0x68] = struct.pack("<4H", *palette)
    icon = bytearray(128)
    for y in range(16):
        for x in range(16):
            d = abs(x - 7.5) + abs(y - 7.5)
            c = 1 if d < 5 else 2 if d < 7 else 3 if d < 8 else 0
            icon[y * 8 + x // 2] |= c << (4 * (x & 1))
    return _frame_checksum(directory) + bytes(title) + bytes(icon)


def demo_dat():
    bank, tone_off, inst_off = sound_bank()
    notes = b""
    for i, (frame, hz) in enumerate(JINGLE):
        notes += struct.pack("<4B2H", frame, i, NOTE_FRAMES, 0, pitch_for(hz), 0)
    notes += bytes(8 * (8 - len(JINGLE)))
    header_bytes = 0x60
    sound_at = header_bytes
    movie_at = sound_at + len(bank)
    movie_bytes = movie()
    save_at = movie_at + len(movie_bytes)
    save = save_template()
    scene_at = save_at + len(save)
    head = b"QVDM" + struct.pack("<2I", sound_at, len(bank))
    head += struct.pack("<4H", (SPU_BANK + tone_off) // 8, pitch_for(TONE_HZ), (SPU_BANK + inst_off) // 8,
                        len(JINGLE))
    head += notes + struct.pack("<3I", movie_at, save_at, scene_at)
    assert len(head) == header_bytes
    return head + bank + movie_bytes + save + scene.scene(scene_at)


def _sine(hz, amplitude, rate, first, count):
    return [int(round(amplitude * math.sin(2 * math.pi * hz * i / rate))) for i in range(first, first + count)]


def cdda_pcm():
    """The audio track: a steady sine, the same on both sides, with short
    fades so it starts and stops without a click."""
    frames = CDDA_SECTORS * RAW_SECTOR // 4
    fade = 441
    out = bytearray()
    for i in range(frames):
        gain = min(1.0, i / fade, (frames - 1 - i) / fade)
        v = int(round(CDDA_AMPLITUDE * gain * math.sin(2 * math.pi * CDDA_HZ * i / 44100.0)))
        out += struct.pack("<2h", v, v)
    return bytes(out)


def xa_sector_body(submode, channel, groups):
    """A 2,336-byte Mode 2 Form 2 body: the subheader twice, 2,324 bytes of
    data (the sound groups, zero-padded) and no EDC."""
    sub = bytes((XA_FILE, channel, submode, 0x00))  # mono, 37,800 Hz, 4-bit
    return sub + sub + groups + bytes(2324 - len(groups)) + bytes(4)


def music_xa():
    """XA_SECTORS real-time audio sectors of file 1 channel 0, one in every
    XA_INTERLEAVE sectors (37,800 Hz mono at single speed takes 75 / 8 of
    them a second); the sectors between belong to channel 1 and are silent.
    The last audio sector ends the file."""
    history = [0, 0]
    body = b""
    for s in range(XA_SECTORS):
        samples = _sine(XA_HZ, XA_AMPLITUDE, XA_RATE, s * adpcm.XA_MONO_SAMPLES, adpcm.XA_MONO_SAMPLES)
        groups = adpcm.xa_encode_mono(samples, history)
        last = s == XA_SECTORS - 1
        body += xa_sector_body(0xE5 if last else 0x64, XA_CHANNEL, groups)
        if not last:
            silent = bytes(adpcm.XA_GROUP_BYTES * adpcm.XA_GROUPS)
            for _ in range(XA_INTERLEAVE - 1):
                body += xa_sector_body(0x64, XA_CHANNEL + 1, silent)
    return body


# The level the demo streams from the disc while Select is held: long enough
# (LEVEL_SECTORS sectors, over a second of reading at double speed) for a
# load accelerator to see a load.
LEVEL_SECTORS = 192


def level_dat():
    """LEVEL_SECTORS sectors of 2,048 bytes, each filled with its own number
    (a little-endian word, repeated)."""
    return b"".join(struct.pack("<I", n) * 512 for n in range(LEVEL_SECTORS))

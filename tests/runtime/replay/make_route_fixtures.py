#!/usr/bin/env python3
"""Writes hand-made input-route files, one per admission case, into the given folder.

Independent of the program: every byte is laid out here from the route formats' field
tables. Also writes "disc.bin", the one-disc roster the console-event routes name by its
SHA-256, and "zero_ram.txt" with the checkpoint values of an all-zero 2 MiB RAM.
"""
import hashlib
import os
import struct
import sys

OUT = sys.argv[1]
RAM = bytes(2 << 20)
CYCLE = 5000


def fnv(page):
    h = 0xcbf29ce484222325
    for b in page:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


# FNV-1a of a zero page is the same for every page; computing one is enough.
ZERO_PAGE = fnv(bytes(4096))
ZERO_SHA = hashlib.sha256(RAM).digest()
DISC = b"QUELVARON ROUTE DISC\n" * 100
DISC_SHA = hashlib.sha256(DISC).digest()


def legacy(magic, version, size, frames, records, reserved=0):
    return magic + struct.pack("<IIII", version, size, frames, reserved) + records


def digital(seq, word, tail=0):
    return struct.pack("<IHH", seq, word, tail)


def dual(seq, word, sticks=(128, 128, 128, 128), mode=0, last=0):
    return struct.pack("<IH", seq, word) + bytes(list(sticks) + [mode, last])


def two(seq, p1, p2, pad=0):
    return struct.pack("<IHHHH", seq, p1, pad, p2, 0)


def entry(tag, payload):
    return struct.pack("<II", tag, len(payload)) + payload + b"\0" * ((-len(payload)) % 4)


def v3(entries, records, frames, size):
    ext = b"".join(entry(t, p) for t, p in entries)
    return b"PSXRTI3\0" + struct.pack("<IIIII", 3, size, frames, 0, len(ext)) + ext + records


def layout(*devices):
    return (0x201, bytes([len(devices), 0, 0, 0] + list(devices)))


def events(*evs):
    return (0x202, struct.pack("<I", len(evs)) + b"".join(struct.pack("<IBBH", f, k, d, 0) for f, k, d in evs))


def disc_set(*digests):
    return (0x203, struct.pack("<I", len(digests)) + b"".join(bytes([2, 0, 0, 0]) + d for d in digests))


def marker(frame, kind):
    return (0x80000110, struct.pack("<IB3x", frame, kind))


def checkpoint(frame, cycle=CYCLE, sha=ZERO_SHA, pages=None):
    pages = pages or [ZERO_PAGE] * 512
    return (0x80000111, struct.pack("<IIQ", frame, 0, cycle) + sha + b"".join(struct.pack("<Q", p) for p in pages))


CAPACITY = (0x204, struct.pack("<II", 1, 4000000))
IDENTITY = [
    (0x80000101, b"0123456789abcdef0123456789abcdef01234567"),
    (0x80000102, b"SLUS-00001"),
    (0x80000104, b"OtherBios"),
    (0x80000105, b"hle"),
    (0x80000103, bytes([2, 0, 0, 0]) + hashlib.sha256(b"another disc").digest()),
]


def digitals(words):
    return b"".join(digital(i + 1, w) for i, w in enumerate(words))


def duals(n):
    return b"".join(dual(i + 1, 0xFFFF) for i in range(n))


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("disc.bin", DISC)
    with open(os.path.join(OUT, "zero_ram.txt"), "w") as f:
        f.write("%s %d\n" % (ZERO_SHA.hex(), CYCLE))
    with open(os.path.join(OUT, "digests.txt"), "w") as f:
        f.write("%s %s\n" % (hashlib.sha256(b"another disc").hexdigest(), DISC_SHA.hex()))
    three = [0xFFFE, 0xFFFD, 0xFFFB]
    # Accepted routes.
    write("v1_three.route", legacy(b"PSXRTI1\0", 1, 8, 3, digitals(three)))
    write("v2_sticks.route", legacy(b"PSXRTI2\0", 2, 12, 1, dual(1, 0xFFBF, (0, 255, 128, 64))))
    write("v2_mode.route", legacy(b"PSXRTI2\0", 2, 12, 1, dual(1, 0xFFFF, mode=1)))
    write("v3_digital.route", v3([layout(1)], digitals(three), 3, 8))
    write("v3_two.route", v3([layout(1, 1)], two(1, 0xFFFE, 0xFFF7) + two(2, 0xFFFF, 0xFFFF), 2, 12))
    write("v3_dual.route", v3([], duals(2), 2, 12))
    write("v3_skipped.route", v3([(0x80000304, struct.pack("<HH", 1, 1) + b"\0\0\0\0"),
                                  (0x80000305, b"A name"), (0x80000308, b"platform=x\n")], digitals([0xFFFF]), 1, 8))
    write("v3_identity.route", v3(IDENTITY, digitals([0xFFFF]), 1, 8))
    write("v1_300.route", legacy(b"PSXRTI1\0", 1, 8, 300, digitals([0xFFFF - (i % 7) for i in range(300)])))
    write("v1_million.route", legacy(b"PSXRTI1\0", 1, 8, 1000000, digitals([0xFFFF] * 1000000)))
    alternating = [0xFFFF if i % 2 else 0xFFFE for i in range(131072)]
    write("v3_capacity.route", v3([CAPACITY], digitals(alternating), 131072, 8))
    # Console events and markers.
    write("v3_events.route", v3([events((1, 2, 0), (1, 3, 1)), disc_set(DISC_SHA), marker(1, 2), checkpoint(1)],
                                digitals([0xFFFF] * 4), 4, 8))
    write("v3_disc_only.route", v3([disc_set(DISC_SHA)], digitals([0xFFFF]), 1, 8))
    write("v3_select.route", v3([events((0, 4, 1)), disc_set(DISC_SHA)], digitals([0xFFFF] * 2), 2, 8))
    write("v3_markers.route", v3([marker(0, 1), checkpoint(0), marker(1, 2)], digitals([0xFFFF] * 3), 3, 8))
    pages = [ZERO_PAGE] * 512
    for p in range(3, 20):
        pages[p] ^= 1
    write("v3_mismatch.route", v3([marker(0, 2), checkpoint(0, CYCLE, hashlib.sha256(b"x").digest(), pages)],
                                  digitals([0xFFFF]), 1, 8))
    # Refused routes (the file name is the case).
    write("short_header.route", b"PSXRT")
    write("bad_magic.route", b"PSXRTI4\0" + bytes(20))
    write("v1_version.route", legacy(b"PSXRTI1\0", 2, 8, 3, digitals(three)))
    write("v1_frames.route", legacy(b"PSXRTI1\0", 1, 8, 0, b""))
    write("v1_sequence.route", legacy(b"PSXRTI1\0", 1, 8, 2, digital(1, 0) + digital(3, 0)))
    write("v1_reserved.route", legacy(b"PSXRTI1\0", 1, 8, 1, digital(1, 0, 1)))
    write("v1_short.route", legacy(b"PSXRTI1\0", 1, 8, 2, digital(1, 0)))
    write("v1_trailing.route", legacy(b"PSXRTI1\0", 1, 8, 1, digital(1, 0) + b"\0"))
    write("v1_capacity.route", legacy(b"PSXRTI1\0", 1, 8, 65537,
                                      digitals([0xFFFF if i % 2 else 0xFFFE for i in range(65537)])))
    write("v2_reserved.route", legacy(b"PSXRTI2\0", 2, 12, 1, dual(1, 0xFFFF), reserved=1))
    write("v2_mode_byte.route", legacy(b"PSXRTI2\0", 2, 12, 1, dual(1, 0xFFFF, mode=2)))
    write("v3_anchor.route", v3([(0x301, b"ANCH")], digitals([0xFFFF]), 1, 8))
    write("v3_power_on.route", v3([(0x306, bytes(4))], digitals([0xFFFF]), 1, 8))
    write("v3_end_marker.route", v3([marker(1, 3)], digitals([0xFFFF]), 1, 8))
    write("v3_layout.route", v3([layout(1, 2)], two(1, 0, 0) + bytes(4), 1, 16))
    write("v3_no_disc_set.route", v3([events((0, 2, 0))], digitals([0xFFFF]), 1, 8))
    write("v3_reset.route", v3([events((0, 1, 0)), disc_set(DISC_SHA)], digitals([0xFFFF]), 1, 8))
    write("v3_roster_count.route", v3([disc_set(DISC_SHA, DISC_SHA)], digitals([0xFFFF]), 1, 8))
    write("v3_roster_digest.route", v3([disc_set(hashlib.sha256(b"other").digest())], digitals([0xFFFF]), 1, 8))
    write("v3_two_sequence.route", v3([layout(1, 1)], two(2, 0, 0), 1, 12))
    write("v3_two_reserved.route", v3([layout(1, 1)], two(1, 0, 0, pad=1), 1, 12))
    write("v3_partial.route", v3(IDENTITY[:4], digitals([0xFFFF]), 1, 8))
    write("v3_long.route", v3([], digitals([0xFFFF] * 1000001), 1000001, 8))


main()

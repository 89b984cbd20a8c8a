#!/usr/bin/env python3
"""Writes hand-made replay container files, one per reader case, into the given folder.

Independent of the program's writer: every byte is laid out here from the container's
field tables, so a fault shared by the writer and the reader does not hide.
"""
import hashlib
import os
import struct
import sys

FRAMES = 3


def entry(tag, payload):
    pad = (-len(payload)) % 4
    return struct.pack("<II", tag, len(payload)) + payload + b"\0" * pad


def identity():
    return [
        (0x80000101, b"0123456789abcdef0123456789abcdef01234567"),
        (0x80000102, b"SLUS-00001"),
        (0x80000104, b"testbios"),
        (0x80000105, b"lle"),
        (0x80000103, bytes([2, 0, 0, 0]) + hashlib.sha256(b"disc").digest()),
    ]


def checkpoint(frame):
    body = struct.pack("<IIQ", frame, 0, 123456) + hashlib.sha256(b"ram").digest()
    return body + b"".join(struct.pack("<Q", i) for i in range(512))


def marker(frame, kind):
    return struct.pack("<IB3x", frame, kind)


def record(seq, buttons=0xFFFF, sticks=(128, 128, 128, 128), mode=0, last=0):
    # File bytes 6..9 hold report bytes 2, 1, 4, 3.
    return struct.pack("<IH", seq, buttons) + bytes([sticks[1], sticks[0], sticks[3], sticks[2], mode, last])


def base_entries(frames=FRAMES):
    return identity() + [
        (0x00000301, b"ANCH"),
        (0x80000305, "Demo \u00b7 0:00 \u00b7 2026-01-01 00:00".encode()),
        (0x80000110, marker(frames, 3)),
        (0x80000111, checkpoint(frames)),
    ]


def base_records(frames=FRAMES):
    sticks = [(128, 128, 128, 128), (1, 2, 3, 4), (1, 2, 3, 4)]
    return b"".join(record(i + 1, 0xFFFF if i == 0 else 0xFFEF, sticks[min(i, 2)]) for i in range(frames))


def container(entries, records, frames=FRAMES, record_size=12, ext_bytes=None):
    ext = ext_bytes if ext_bytes is not None else b"".join(entry(t, p) for t, p in entries)
    head = b"PSXRTI3\0" + struct.pack("<IIIII", 3, record_size, frames, 0, len(ext))
    return head + ext + records


def replace(entries, tag, payload):
    return [(t, payload if t == tag else p) for t, p in entries]


def drop(entries, tag):
    return [(t, p) for t, p in entries if t != tag]


def cases():
    base = base_entries()
    recs = base_records()
    out = {}
    out["valid"] = container(base, recs)
    out["skippable_unknown"] = container(base + [(0x80000400, b"xyz")], recs)
    out["header_identity"] = b"PSXRTI2\0" + container(base, recs)[8:]
    out["file_size"] = container(base, recs) + b"\0"
    padded = container(base[:1] + [(0x80000102, b"SLUS-0001")] + base[2:], recs)
    # The serial's payload is 9 bytes: the three padding bytes follow it; make one non-zero.
    pos = padded.index(b"SLUS-0001") + 9
    out["extension_padding"] = padded[:pos] + b"\1" + padded[pos + 1:]
    out["identity_marker_tag"] = container(base + [(0x80000106, b"")], recs)
    out["mandatory_tag"] = container(base + [(0x00000309, b"")], recs)
    out["partial_identity"] = container(drop(base, 0x80000104), recs)
    out["checkpoint_without_marker"] = container(
        identity() + [(0x00000301, b"ANCH"), (0x80000111, checkpoint(1)), (0x80000110, marker(FRAMES, 3)),
                      (0x80000111, checkpoint(FRAMES))], recs)
    out["end_marker_kind_2"] = container(replace(base, 0x80000110, marker(FRAMES, 2)), recs)
    out["end_marker_early"] = container(replace(replace(base, 0x80000110, marker(FRAMES - 1, 3)),
                                                0x80000111, checkpoint(FRAMES - 1)), recs)
    out["anchor_and_power_on"] = container(base + [(0x00000306, b"\0\0\0\0"),
                                                   (0x00000307, struct.pack("<I", 0))], recs)
    out["mode_byte_2"] = container(base, recs[:24] + record(3, 0xFFEF, (1, 2, 3, 4), mode=2))
    out["sequence"] = container(base, recs[:24] + record(4, 0xFFEF, (1, 2, 3, 4)))
    out["digital_records"] = container(base, b"".join(struct.pack("<IHxx", i + 1, 0xFFFF) for i in range(FRAMES)),
                                       record_size=8)
    out["huge_thumbnail"] = container(base + [(0x80000304, struct.pack("<HH", 65535, 65535))], recs)
    out["duplicate_name"] = container(base + [(0x80000305, b"again")], recs)
    out["duplicate_identity"] = container(base + [(0x80000102, b"SLUS-00002")], recs)
    out["duplicate_anchor"] = container(base + [(0x00000301, b"ANCH")], recs)
    out["settings_byte"] = container(base + [(0x00000302, b"cd_speed=2\r\n")], recs)
    out["pin_hex"] = container(replace(base, 0x80000101, b"0123456789ABCDEF0123456789abcdef01234567"), recs)
    out["boot_mode"] = container(replace(base, 0x80000105, b"bios"), recs)
    out["digest_count"] = container(base + [(0x00000303, struct.pack("<I", FRAMES + 2) + b"\0" * 20 * (FRAMES + 2))],
                                    recs)
    out["no_start"] = container(drop(base, 0x00000301), recs)
    out["power_on_without_cards"] = container(drop(base, 0x00000301) + [(0x00000306, b"\0\0\0\0")], recs)
    out["extension_length"] = container([], recs, ext_bytes=struct.pack("<II", 0x80000400, 100))
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in cases().items():
        with open(os.path.join(folder, name + ".psxrpl"), "wb") as f:
            f.write(data)
    # 1,000,001 frames: the size is right, the records are a hole the reader never reaches.
    ext = b"".join(entry(t, p) for t, p in base_entries(1000001))
    with open(os.path.join(folder, "long_route.psxrpl"), "wb") as f:
        f.write(b"PSXRTI3\0" + struct.pack("<IIIII", 3, 12, 1000001, 0, len(ext)) + ext)
        f.truncate(28 + len(ext) + 12 * 1000001)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Wraps a raw MIPS program binary into a PS-X EXE.

The result is a 2048-byte header followed by the program image, padded with
zeros to a multiple of 2048 bytes because loaders read it in whole CD
sectors. The header is checked the way the runtime's EXE reader checks it, so
a file this tool writes is never one the runtime refuses.

    make_psxexe.py INPUT.bin OUTPUT.exe --load 0x80010000 [--entry ADDR]
                   [--gp ADDR] [--bss-addr ADDR --bss-size N] [--stack ADDR]
"""

import argparse
import os
import struct
import sys

HEADER_SIZE = 0x800
SECTOR_SIZE = 0x800
MAGIC = b"PS-X EXE"
RAM_WINDOW = 0x800000
OFF_PC0 = 0x10
OFF_GP0 = 0x14
OFF_T_ADDR = 0x18
OFF_T_SIZE = 0x1C
OFF_B_ADDR = 0x28
OFF_B_SIZE = 0x2C

SEGMENTS = {0b000: ("KUSEG", 0x00000000), 0b100: ("KSEG0", 0x80000000), 0b101: ("KSEG1", 0xA0000000)}


class ExeError(Exception):
    """A request that cannot become a valid PS-X EXE."""


def ram_segment(address):
    """Segment (name, base) of a main-RAM address, or None outside RAM."""
    segment = SEGMENTS.get(address >> 29)
    if segment is None or address & 0x1F800000:
        return None
    return segment


def check_layout(load, size, entry):
    """Raises ExeError for a header the runtime would refuse; returns a
    warning text (or "") for one it accepts with a warning."""
    segment = ram_segment(load)
    if segment is None:
        raise ExeError(f"load address 0x{load:08X} is not in main RAM "
                       "(KUSEG 0x00000000-0x007FFFFF, KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF)")
    if size == 0:
        raise ExeError("program image is empty")
    if size > RAM_WINDOW:
        raise ExeError(f"program image of {size} bytes is larger than the 8 MiB main RAM")
    if (load & 0x1FFFFFFF) + size > RAM_WINDOW:
        raise ExeError(f"load region 0x{load:08X}-0x{load + size:08X} runs past 0x{segment[1] + RAM_WINDOW:08X}")
    entry_segment = ram_segment(entry)
    if entry_segment is None:
        raise ExeError(f"entry point 0x{entry:08X} is not in main RAM")
    if entry_segment != segment:
        raise ExeError(f"entry point 0x{entry:08X} ({entry_segment[0]}) and load address 0x{load:08X} "
                       f"({segment[0]}) are in different segments")
    if not load <= entry < (load + size) & 0xFFFFFFFF:
        return f"warning: entry point 0x{entry:08X} is outside the loaded range"
    return ""


def build_exe(image, load, entry, gp=0, bss_addr=0, bss_size=0, stack=0):
    """Returns (exe bytes, warning text)."""
    if load & 3 or entry & 3:
        raise ExeError("load address and entry point must be word aligned")
    padded = bytes(image) + bytes(-len(image) % SECTOR_SIZE)
    warning = check_layout(load, len(padded), entry)
    header = bytearray(HEADER_SIZE)
    header[0:8] = MAGIC
    struct.pack_into("<IIII", header, OFF_PC0, entry, gp, load, len(padded))
    struct.pack_into("<II", header, OFF_B_ADDR, bss_addr, bss_size)
    # The stack base at 0x30; its size at 0x34 stays 0, so a loader takes
    # the base itself.
    struct.pack_into("<I", header, OFF_B_ADDR + 8, stack)
    return bytes(header) + padded, warning


def write_atomically(path, data):
    # A build interrupted mid-write must not leave a half file that looks
    # up to date to the next build.
    tmp = f"{path}.tmp{os.getpid()}"
    with open(tmp, "wb") as out:
        out.write(data)
    os.replace(tmp, path)


def parse_u32(text):
    value = int(text, 0)
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"{text} is not a 32-bit value")
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(description="Wrap a raw MIPS binary into a PS-X EXE.")
    parser.add_argument("input", help="raw program binary")
    parser.add_argument("output", help="PS-X EXE to write")
    parser.add_argument("--load", type=parse_u32, required=True, help="load address (t_addr)")
    parser.add_argument("--entry", type=parse_u32, help="entry point (pc0); default: the load address")
    parser.add_argument("--gp", type=parse_u32, default=0, help="initial global pointer (gp0)")
    parser.add_argument("--bss-addr", type=parse_u32, default=0, help="BSS start (b_addr)")
    parser.add_argument("--bss-size", type=parse_u32, default=0, help="BSS size in bytes (b_size)")
    parser.add_argument("--stack", type=parse_u32, default=0, help="stack base written at 0x30 (0: none)")
    args = parser.parse_args(argv)
    entry = args.load if args.entry is None else args.entry
    try:
        with open(args.input, "rb") as src:
            image = src.read()
        exe, warning = build_exe(image, args.load, entry, args.gp, args.bss_addr, args.bss_size, args.stack)
        write_atomically(args.output, exe)
    except (OSError, ExeError) as error:
        print(f"make_psxexe: {error}", file=sys.stderr)
        return 1
    if warning:
        print(f"make_psxexe: {warning}", file=sys.stderr)
    print(f"{args.output}: pc0=0x{entry:08X} t_addr=0x{args.load:08X} t_size={len(exe) - HEADER_SIZE}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

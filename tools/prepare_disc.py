#!/usr/bin/env python3
"""Converts a disc dump of 2,448 bytes per sector (2,352 bytes of sector data followed by 96
bytes of subchannel) into a MODE2/2352 .bin/.cue pair.

    prepare_disc.py <dump> --out-dir <folder>

The output is "<name>.bin" and "<name>.cue" in the folder, where <name> is the one the runtime
passes in QUELVARON_PREPARED_DISC_NAME (the dump's own name). Exit status: 0 done, 1 the dump or
the folder cannot be used (the reason on standard error), 2 the dump's size is not a whole
number of 2,448-byte sectors.
"""

import argparse
import os
import sys

DUMP_SECTOR = 2448
RAW_SECTOR = 2352
CHUNK_SECTORS = 512


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dump")
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    name = os.environ.get("QUELVARON_PREPARED_DISC_NAME") or "disc"
    try:
        size = os.path.getsize(args.dump)
    except OSError as e:
        print(f"prepare_disc: cannot read {args.dump}: {e}", file=sys.stderr)
        return 1
    if size == 0 or size % DUMP_SECTOR:
        print(f"prepare_disc: {args.dump} is {size} bytes, not a whole number of {DUMP_SECTOR}-byte sectors",
              file=sys.stderr)
        return 2
    try:
        os.makedirs(args.out_dir, exist_ok=True)
    except OSError as e:
        print(f"prepare_disc: cannot create {args.out_dir}: {e.strerror or e}", file=sys.stderr)
        return 1
    bin_path = os.path.join(args.out_dir, name + ".bin")
    cue_path = os.path.join(args.out_dir, name + ".cue")
    sectors = size // DUMP_SECTOR
    try:
        with open(args.dump, "rb") as src, open(bin_path, "wb") as dst:
            while True:
                block = src.read(DUMP_SECTOR * CHUNK_SECTORS)
                if not block:
                    break
                for at in range(0, len(block), DUMP_SECTOR):
                    dst.write(block[at:at + RAW_SECTOR])
        with open(cue_path, "w", newline="\r\n") as cue:
            cue.write(f'FILE "{name}.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
    except OSError as e:
        print(f"prepare_disc: cannot write {e.filename or args.out_dir}: {e.strerror or e}", file=sys.stderr)
        return 1
    print(f"prepare_disc: {sectors} sectors -> {bin_path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

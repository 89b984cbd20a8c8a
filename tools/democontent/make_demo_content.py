#!/usr/bin/env python3
"""Writes the bundled demo's generated content into a folder:

  make_demo_content.py --out-dir DIR

DEMO.DAT (sound bank, jingle, movie, save template), MUSIC.XA (Mode 2 Form 2
sector bodies of 2,336 bytes) and TRACK02.PCM (the audio track, 44,100 Hz
16-bit stereo, whole sectors). Files are replaced only when their bytes
change, so an unchanged build does not rebuild the disc.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from democontent import content  # noqa: E402


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    files = {
        "DEMO.DAT": content.demo_dat(),
        "MUSIC.XA": content.music_xa(),
        "TRACK02.PCM": content.cdda_pcm(),
    }
    for name, data in files.items():
        write_if_changed(os.path.join(args.out_dir, name), data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

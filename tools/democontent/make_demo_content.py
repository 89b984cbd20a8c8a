#!/usr/bin/env python3
"""Writes the bundled demo's generated content into a folder:

  make_demo_content.py --out-dir DIR [--pack-dir DIR]

DEMO.DAT (sound bank, jingle, movie, save template, 3-D scene), LEVEL.DAT
(the level streamed while Select is held), MUSIC.XA (Mode 2 Form 2 sector
bodies of 2,336 bytes) and TRACK02.PCM (the audio track, 44,100 Hz 16-bit
stereo, whole sectors); with --pack-dir, the example
texture pack's folder (demo-texture-replacements, one replacement of the
scene's crate) in that folder. Files are replaced only when their bytes
change, so an unchanged build does not rebuild the disc.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from democontent import content, scene  # noqa: E402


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
    parser.add_argument("--pack-dir")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    files = {
        "DEMO.DAT": content.demo_dat(),
        "LEVEL.DAT": content.level_dat(),
        "MUSIC.XA": content.music_xa(),
        "TRACK02.PCM": content.cdda_pcm(),
    }
    for name, data in files.items():
        write_if_changed(os.path.join(args.out_dir, name), data)
    if args.pack_dir:
        pack = os.path.join(args.pack_dir, scene.PACK_FOLDER)
        os.makedirs(pack, exist_ok=True)
        write_if_changed(os.path.join(pack, scene.crate_pack_name()), scene.png_rgba(scene.crate_replacement()))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A FIFO where the product expects a file never hangs its start or its exit:
the product, copied into a folder of its own, runs the demo disc with its
disc digest cache a FIFO (it starts and exits on time), then with the cue
sheet, the disc image and the BIOS a FIFO (each start is refused with its
reason). Every run is bounded; one that does not end is a failure.

usage: fifo_files_e2e.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
DEMO = os.path.join(BUILD, "demo")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def product_copy(work):
    """The product with what it reads beside itself (libraries, BIOS)."""
    folder = os.path.join(work, "product")
    os.mkdir(folder)
    shutil.copy2(os.path.join(BUILD, "quelvaron"), folder)
    for name in ("lib", "bios"):
        shutil.copytree(os.path.join(BUILD, name), os.path.join(folder, name))
    shutil.copy2(os.path.join(BUILD, "bios.cfg"), folder)
    # A portable program folder: the player's files beside the executable.
    open(os.path.join(folder, "portable.txt"), "w").close()
    return folder


def run(folder, disc, what):
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="2000")
    cmd = [os.path.join(folder, "quelvaron"), "--no-launcher", "--headless", "--game",
           os.path.join(DEMO, "game.toml"), "--disc", disc]
    try:
        p = subprocess.run(cmd, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=90)
    except subprocess.TimeoutExpired:
        fail(what + ": the product did not end within 90 s")
    return p.returncode, p.stdout.decode(errors="replace")


def expect(folder, disc, what, code, text):
    got, out = run(folder, disc, what)
    if got != code or text not in out:
        print(out)
        fail("%s: exit %d (wanted %d), %r %s" % (what, got, code, text, "missing" if text not in out else "seen"))
    print("ok: " + what)


def main():
    work = tempfile.mkdtemp(prefix="quelvaron-fifo-")
    try:
        folder = product_copy(work)
        demo_cue = os.path.join(DEMO, "demo.cue")
        os.mkfifo(os.path.join(folder, "disc_digests.tsv"))
        expect(folder, demo_cue, "digest cache a FIFO", 0, "PSX_EXIT_AFTER_MS reached")

        os.mkfifo(os.path.join(work, "fifo.cue"))
        expect(folder, os.path.join(work, "fifo.cue"), "cue sheet a FIFO", 1, "could not be read")

        os.mkfifo(os.path.join(work, "track.bin"))
        with open(os.path.join(work, "track.cue"), "w") as f:
            f.write('FILE "track.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
        expect(folder, os.path.join(work, "track.cue"), "disc image a FIFO", 1, "Could not open the disc image")

        for name in os.listdir(os.path.join(folder, "bios")):
            path = os.path.join(folder, "bios", name)
            os.unlink(path)
            os.mkfifo(path)
        expect(folder, demo_cue, "BIOS a FIFO", 1, "no BIOS selected")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()

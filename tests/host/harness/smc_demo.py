#!/usr/bin/env python3
"""The self-modifying demo with and without shards: the harness runs its disc
headless with the bundled game.toml (everything interpreted, the BIOS kernel too, no overlay
cache), then from a program folder of its own with the overlay cache on,
where the background compiler turns what was interpreted into shards while
the program runs.

  smc_demo.py BUILD_DIR

Checks: every run reaches "PASS" (the program read the disc after it
started) with the plain run's per-frame picture hashes and guest cycle counts
at each frame's end, and the pictures change from frame to frame (the box's colours are the rewritten routine's results); runs
with the cache go on (a few at most) until one has compiled a shard for the
routine the program wrote into RAM, and the last spent part of its guest time
in shards, where the plain run spent none. Then that shard is cut short: the
next run says so in one line, gives the same pictures and builds it again;
then its manifest is cut short, with the same outcome. Each run with the cache waits for
its compile to finish; one that is still going when the wait is spent ends the
test with that finding.
"""

import glob
import os
import re
import shutil
import sys
import tempfile

import native_demo
from native_demo import Failed, check

# Enough frames for a periodic capture after the program's disc read; the
# harness runs unpaced. The runs with the cache stop once the routine has its
# shard.
FRAMES = 1200
MAX_RUNS = 6
# A run with the cache keeps going (unrecorded) for up to this many seconds
# while a compile is still at work when its frames are done, so a slow or
# busy machine does not lose every compile at exit. The compiler runs at a
# lower priority than the program, so on a loaded machine it may take minutes
# (about 15 s of processor time); a bound in frames would run out long before.
SETTLE_SECONDS = 240
STILL_AT_WORK = "the background compiler was still at work"
ROUTINE_RANGE = re.compile(r"^R 80100000 ", re.M)
SHARD_SUM = re.compile(r"^# quelvaron shard sha256 [0-9a-f]{64} size (\d+)$", re.M)


def harness(exe, game, out, env, extra=()):
    disc = os.path.join(os.path.dirname(game), "smcdemo.cue")
    text, hashes = native_demo.harness(exe, game, disc, out, env, frames=FRAMES, extra=extra)
    return text, hashes, native_demo.share_of(text, exe)


def frames_of(lines):
    return [line.split()[:3] for line in lines]


# A portable program folder of its own (the shard cache lives beside the
# executable): the harness, the BIOS and the overlay toolchain linked in, the
# disc and a game.toml with the overlay cache on.
def program_folder(build, work):
    exe_dir = os.path.join(work, "program")
    os.makedirs(exe_dir)
    open(os.path.join(exe_dir, "portable.txt"), "w").close()
    for name in ("quelvaron-harness", "bios", "overlay_toolchain"):
        os.symlink(os.path.join(build, name), os.path.join(exe_dir, name))
    game_dir = os.path.join(work, "game")
    shutil.copytree(os.path.join(build, "demo", "smc"), game_dir)
    with open(os.path.join(game_dir, "game.toml"), "a") as f:
        f.write("overlay_cache = true\n")  # the last table is [runtime]
    return exe_dir, game_dir


def published_size(manifest):
    """The library size the publisher wrote into the manifest."""
    with open(manifest) as f:
        found = SHARD_SUM.search(f.read())
    check(found, "manifest %s has no checksum line" % manifest)
    return int(found.group(1))


def damaged_start(exe_dir, game_dir, work, env, plain, manifest, damage, what):
    """The routine's shard damaged: the library cut to 4,000 bytes (mapped,
    a library that short killed every later start with SIGBUS) or its
    manifest cut short (such a shard stayed interpreted at every later start,
    without a word). The next start says so in one line (the loader, which
    moves the library aside, or the compiler, whichever finds it first), runs
    the frames of the plain run, and the shard is published again, whole."""
    library = manifest[:-len(".ranges")] + ".so"
    size = published_size(manifest)
    damage(library, manifest)
    text, frames, _ = harness(os.path.join(exe_dir, "quelvaron-harness"), os.path.join(game_dir, "game.toml"),
                              os.path.join(work, "damaged " + what), env,
                              extra=("--settle-seconds", str(SETTLE_SECONDS)))
    said = [line for line in text.splitlines() if library in line and
            ("quelvaron: overlay cache: %s is damaged (" % library in line or
             line.startswith("quelvaron: overlay compile: %s: " % library) and "it is built again" in line)]
    check(len(said) == 1, "the %s was not reported in one line: %s" % (what, said), text)
    check(frames_of(frames) == frames_of(plain), "the pictures differ from the interpreted run's", text)
    check(STILL_AT_WORK not in text, "the rebuild was not done after %d s of settling" % SETTLE_SECONDS, text)
    check(os.path.exists(library) and published_size(manifest) == size == os.path.getsize(library),
          "the %s was not built again" % what, text)


def cut_library(library, manifest):
    os.truncate(library, 4000)


def cut_manifest(library, manifest):
    os.truncate(manifest, 13)


def main(build):
    work = tempfile.mkdtemp(prefix="qv smc ")
    try:
        env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
        # The plain run interprets the BIOS kernel's bodies as well
        # (PSX_KERNEL_BLESS=0), so none of its guest time is native; the
        # runs with shards run them natively, with the same frames.
        plain_text, plain, plain_share = harness(os.path.join(build, "quelvaron-harness"),
                                                 os.path.join(build, "demo", "smc", "game.toml"),
                                                 os.path.join(work, "plain"), dict(env, PSX_KERNEL_BLESS="0"))
        check(plain_share == 0.0, "the plain run used native code", plain_text)
        check(len(set(line.split()[1] for line in plain)) > 2, "the picture does not change from frame to frame",
              plain_text)

        exe_dir, game_dir = program_folder(build, work)
        env["PSX_OVERLAY_CAPTURES"] = os.path.join(work, "captures.json")
        # A run compiles what it captured; the next one starts with those
        # shards, whose calls into the routine are dispatched, so a capture
        # then names the routine as an entry and it gets a shard of its own.
        routine = []
        for attempt in range(1, MAX_RUNS + 1):
            text, shards, share = harness(os.path.join(exe_dir, "quelvaron-harness"),
                                          os.path.join(game_dir, "game.toml"),
                                          os.path.join(work, "shards%d" % attempt), env,
                                          extra=("--settle-seconds", str(SETTLE_SECONDS)))
            check("overlay autocompile enabled" in text, "no background compiler", text)
            # The next run would only start the same compile again.
            check(STILL_AT_WORK not in text,
                  "run %d: the compile was not done after %d s of settling (machine too busy?)" %
                  (attempt, SETTLE_SECONDS), text)
            # Frame, picture hash and guest cycles; not the interrupt EPCs, which
            # shards take at their own check points unless slicing is precise.
            check(frames_of(shards) == frames_of(plain),
                  "run %d: the pictures differ from the interpreted run's" % attempt, text)
            manifests = glob.glob(os.path.join(exe_dir, "cache", "QVSMCDEMO", "*", "*", "*", "*.ranges"))
            routine = [m for m in manifests if ROUTINE_RANGE.search(open(m).read())]
            if routine:
                break
        check(routine, "no shard for the routine written at run time after %d runs (manifests: %s)" %
              (MAX_RUNS, manifests), text)
        check(share > 0.0, "no guest time in shards", text)
        damaged_start(exe_dir, game_dir, work, env, plain, routine[0], cut_library, "cut library")
        damaged_start(exe_dir, game_dir, work, env, plain, routine[0], cut_manifest, "cut manifest")
        print("smc demo: %d runs of %d frames identical, %d shards, native share %.1f%%; a shard or a manifest "
              "cut short is reported and built again" % (attempt, FRAMES, len(manifests), share))
        return 0
    except Failed as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))

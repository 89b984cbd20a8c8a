#!/usr/bin/env python3
"""State loads and rewind on the demo through the product, natively and
interpreted: the harness of the demo's native product (build/demo/project)
and the plain build's, headless, with rewind on and a capture every frame.

  demo_states.py BUILD_DIR

Each harness saves slot 1 at frame 150, loads it at frame 200 and asks at
frame 260 for the rewind snapshot 20 places older than the newest, with pad 1
holding Right from frame 100 so the sprite moves every frame. Checks: the
frame after each load shows the picture and the guest cycle count of the frame
after the state's own (the run went back to it); the history holds its full
depth of snapshots at the end; natively at least 95% of the guest's CPU
cycles after the game entry stay native through both loads; the native
product started headless from the saved slot (PSX_LOAD_SLOT) loads it and
keeps that share. The native harness also saves at many moments of the run
(the BIOS's intro, the demo's loading and its 24-bit pictures, which leave
the CPU in the kernel, in a CD wait or in a picture's decoding, and its
loop, where it waits for the VBlank) and loads each state a second later:
after every load the code returns to native, 95% of the cycles or more.
"""

import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor

from native_demo import PASS, check, run, run_in_work_folder, share_of

FRAMES = 300
DEPTH = 50
SCRIPT = ("--pad", "100:FFDF", "--save-at", "150:0", "--load-at", "200:0", "--rewind-load", "260:20")
SAVED_AT, LOADED_AT, REWOUND_AT = 150, 200, 260
REWIND_ENV = {"PSX_REWIND": "1", "PSX_REWIND_INTERVAL": "1", "PSX_REWIND_DEPTH": str(DEPTH)}
# Frames to save at: the intro (game entry at frame 98), the demo's loading and
# 24-bit pictures, and its loop at the moments a player at 60 Hz reaches 3.5,
# 4.2 and 5 seconds after the start (about 210, 252 and 300) and around them.
SAVE_FRAMES = (80, 100, 118, 120, 180, 210, 252, 270, 300, 400)
LOAD_AFTER = 60


def frames_of(out):
    """Frame number -> (picture hash, guest cycles) from frame_hashes.txt."""
    with open(os.path.join(out, "frame_hashes.txt")) as f:
        rows = [line.split() for line in f if line.strip()]
    return {int(r[0]): (r[1], r[2]) for r in rows}


def harness_run(harness, game, build, out, env):
    code, text = run([harness, "--disc", os.path.join(build, "demo", "demo.cue"), "--game", game, "--out", out,
                      "--frames", str(FRAMES), "--hashes"] + list(SCRIPT), env=dict(env, **REWIND_ENV))
    check(code == 0, "%s exited %d" % (harness, code), text)
    found = re.search(r"result=0x([0-9A-F]{8}) frames=(\d+)", text)
    check(found and int(found.group(1), 16) == PASS and int(found.group(2)) == FRAMES,
          "%s: no PASS after %d frames" % (harness, FRAMES), text)
    check("savestate: SAVED slot 0" in text and "savestate: LOADED slot 0" in text, "no slot save and load", text)
    tick = re.search(r"rewind load of frame (\d+) requested at frame %d" % REWOUND_AT, text)
    check(tick, "no rewind load was requested", text)
    snaps = re.search(r"rewind snapshots=(\d+)", text)
    check(snaps and int(snaps.group(1)) == DEPTH, "the rewind history does not hold %d snapshots" % DEPTH, text)

    frames = frames_of(out)
    check(len(frames) == FRAMES, "%d frame hashes" % len(frames), text)
    rewound_to = int(tick.group(1))
    for label, at, state_frame in (("slot", LOADED_AT, SAVED_AT), ("rewind", REWOUND_AT, rewound_to)):
        check(frames[at + 1] == frames[state_frame + 1] and frames[at + 1] != frames[at],
              "after the %s load at frame %d the run is not back at frame %d: %s, %s, %s" %
              (label, at, state_frame + 1, frames[at], frames[at + 1], frames[state_frame + 1]))
    return text


def product_starts_from_the_slot(project, build, memcards, work):
    cwd = os.path.join(work, "product")
    os.mkdir(cwd)
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="2000",
               PSX_LOAD_SLOT="0")
    code, text = run([os.path.join(project, "build-release", "quelvaron"), "--headless", "--no-launcher",
                      "--memcard-dir", memcards, "--game", os.path.join(project, "game.toml"), "--disc",
                      os.path.join(build, "demo", "demo.cue")], cwd=cwd, env=env)
    check(code == 0, "the native product exited %d" % code, text)
    check("PSX_LOAD_SLOT=0 staged" in text and "savestate: LOADED slot 0" in text, "the slot was not loaded", text)
    check(share_of(text, "the product started from the slot") >= 95.0, "the native share is below 95%", text)


def loads_go_native(harness, game, build, work, env):
    """The native share after a save at each of SAVE_FRAMES loaded a second later."""
    def one(frame):
        out = os.path.join(work, "sweep_%d" % frame)
        os.mkdir(out)
        code, text = run([harness, "--disc", os.path.join(build, "demo", "demo.cue"), "--game", game, "--out", out,
                          "--frames", str(frame + LOAD_AFTER + 120), "--save-at", "%d:1" % frame, "--load-at",
                          "%d:1" % (frame + LOAD_AFTER)], env=env)
        saved = re.search(r"savestate: SAVED slot 1 @ pc=(0x[0-9A-F]+)", text)
        check(code == 0 and saved and "savestate: LOADED slot 1" in text,
              "the save at frame %d and its load: exit %d" % (frame, code), text)
        return frame, saved.group(1), share_of(text, "the native harness with a save at frame %d" % frame)

    with ThreadPoolExecutor(2) as pool:
        results = list(pool.map(one, SAVE_FRAMES))
    for frame, pc, share in results:
        print("save at frame %d (pc %s), loaded %d frames later: native share %.1f%%" % (frame, pc, LOAD_AFTER, share))
    low = [(frame, pc, share) for frame, pc, share in results if share < 95.0]
    check(not low, "below 95%% native after a load: %s" % low)


def main():
    build = os.path.abspath(sys.argv[1])
    project = os.path.join(build, "demo", "project")
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")

    def checks(work):
        native = os.path.join(work, "native")
        text = harness_run(os.path.join(project, "build-release", "quelvaron-harness"),
                           os.path.join(project, "game.toml"), build, native, env)
        check(share_of(text, "the native harness") >= 95.0, "the native share is below 95% with state loads", text)
        loads_go_native(os.path.join(project, "build-release", "quelvaron-harness"),
                        os.path.join(project, "game.toml"), build, work, env)
        harness_run(os.path.join(build, "quelvaron-harness"), os.path.join(build, "demo", "game.toml"), build,
                    os.path.join(work, "interpreted"), env)
        product_starts_from_the_slot(project, build, os.path.join(native, "memcards"), work)
        print("demo states: slot and rewind loads go back natively and interpreted, native share kept")
        return 0

    return run_in_work_folder("qv-demo-states-", checks)


if __name__ == "__main__":
    sys.exit(main())

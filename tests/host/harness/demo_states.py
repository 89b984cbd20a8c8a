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
keeps that share.
"""

import os
import re
import sys

from native_demo import PASS, check, run, run_in_work_folder, share_of

FRAMES = 300
DEPTH = 50
SCRIPT = ("--pad", "100:FFDF", "--save-at", "150:0", "--load-at", "200:0", "--rewind-load", "260:20")
SAVED_AT, LOADED_AT, REWOUND_AT = 150, 200, 260
REWIND_ENV = {"PSX_REWIND": "1", "PSX_REWIND_INTERVAL": "1", "PSX_REWIND_DEPTH": str(DEPTH)}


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


def main():
    build = os.path.abspath(sys.argv[1])
    project = os.path.join(build, "demo", "project")
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")

    def checks(work):
        native = os.path.join(work, "native")
        text = harness_run(os.path.join(project, "build-release", "quelvaron-harness"),
                           os.path.join(project, "game.toml"), build, native, env)
        check(share_of(text, "the native harness") >= 95.0, "the native share is below 95% with state loads", text)
        harness_run(os.path.join(build, "quelvaron-harness"), os.path.join(build, "demo", "game.toml"), build,
                    os.path.join(work, "interpreted"), env)
        product_starts_from_the_slot(project, build, os.path.join(native, "memcards"), work)
        print("demo states: slot and rewind loads go back natively and interpreted, native share kept")
        return 0

    return run_in_work_folder("qv-demo-states-", checks)


if __name__ == "__main__":
    sys.exit(main())

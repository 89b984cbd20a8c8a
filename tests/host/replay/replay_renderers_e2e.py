#!/usr/bin/env python3
"""One recorded input stream played under every renderer: the machine's state is the same
whichever renderer draws it.

  replay_renderers_e2e.py BUILD_DIR      (exit 77: no Xvfb; skipped)

The demo (under a boot name with a serial, as replays need) records 240 frames of seeded pad
input in an OpenGL window on a private X server; the recording carries every part of the state
digest (core, av: GPU registers and VRAM, aux, ext) each 60 frames and the end checkpoint. It is
played back headless and in a window with the software, OpenGL and Vulkan renderers: each
playback checks every recorded digest and ends "in_sync" (any part that differs at any
checkpoint would end it "diverged"). A Vulkan playback where the machine has no Vulkan device
falls back to the software renderer; it is reported and not counted.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import private_x  # noqa: E402
from guest_disc import demo_content_args, make_guest_disc  # noqa: E402
from replay_e2e import digest_frames  # noqa: E402

FRAMES = 240


def run(build, work, env_extra, args):
    env = dict(os.environ, SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="240000", PSX_REPLAY_EXIT_AT_END="1")
    env.update(env_extra)
    cmd = [os.path.join(build, "quelvaron"), "--no-launcher", "--game", os.path.join(work, "game.toml"), "--disc",
           os.path.join(work, "rep.cue")] + list(args)
    p = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    return p.returncode, p.stdout.decode(errors="replace")


def main():
    build = os.path.abspath(sys.argv[1])
    failed = []
    with private_x.server("1024x768") as x:
        if x is None:
            print("no Xvfb, or it did not start; skipped")
            return 77
        window = {"DISPLAY": x.display, "SDL_VIDEO_DRIVER": "x11"}
        work = tempfile.mkdtemp(prefix="qv-replay-renderers-")
        try:
            make_guest_disc(build, work, os.path.join(build, "guest", "demo.exe"), "SLUS_000.01", "QVREPLAY", "rep",
                            "SLUS-00001", demo_content_args(build))
            rec = os.path.join(work, "r.psxrpl")
            rc, out = run(build, work, dict(window, PSX_REPLAY_RECORD_FILE=rec, PSX_REPLAY_RECORD_AT="150",
                                            PSX_REPLAY_RECORD_FRAMES=str(FRAMES), PSX_REPLAY_TEST_INPUT_SEED="7"),
                          ["--renderer", "opengl"])
            if rc != 0 or "replay_recorded: path=%s frames=%d" % (rec, FRAMES) not in out:
                print("FAILED: the OpenGL recording: exit %d\n%s" % (rc, out[-4000:]))
                return 1
            if "renderer = opengl" not in out:
                print("no OpenGL here (the recording fell back); skipped\n" + out[-2000:])
                return 77
            digests = digest_frames(open(rec, "rb").read())
            playbacks = [("headless", {"SDL_VIDEO_DRIVER": "offscreen"}, ["--headless"])]
            playbacks += [(r, window, ["--renderer", r]) for r in ("software", "opengl", "vulkan")]
            for name, env, args in playbacks:
                verdict = os.path.join(work, name + ".json")
                rc, out = run(build, work, env, args + ["--replay", rec, "--replay-verdict", verdict])
                if name == "vulkan" and "falling back to the software renderer" in out:
                    print("vulkan: no Vulkan device here, the playback ran on the software renderer")
                    continue
                v = json.load(open(verdict)) if os.path.exists(verdict) else {}
                print("%s: %s, %s of %d digests checked, first divergence %s (%s)" %
                      (name, v.get("result"), v.get("digests_checked"), len(digests), v.get("first_divergence_frame"),
                       v.get("divergence_parts")))
                if rc != 0 or v.get("result") != "in_sync" or v.get("digests_checked") != len(digests) or \
                        v.get("first_divergence_frame") is not None:
                    failed.append("%s: exit %d, %s\n%s" % (name, rc, json.dumps(v),
                                                           "\n".join(l for l in out.splitlines() if "replay_" in l)))
        finally:
            shutil.rmtree(work, ignore_errors=True)
    for f in failed:
        print("FAILED: " + f)
    return 1 if failed or len(digests) < 4 else 0


if __name__ == "__main__":
    sys.exit(main())

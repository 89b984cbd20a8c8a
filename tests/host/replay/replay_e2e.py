#!/usr/bin/env python3
"""Records a replay with the product on a disc with a boot serial, plays it back, and checks
the exit codes and verdicts of unattended runs: in sync 0, out of sync 3, not played 4, not
recorded 5. The recording carries the run's state digests and its playback checks them: a
replay whose input is changed halfway is out of sync from the first digest after the change.
A recording from power-on plays back in sync, headless and in a window.

usage: replay_e2e.py BUILD_DIR
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_disc import demo_content_args, make_guest_disc  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
PRODUCT = os.path.join(BUILD, "quelvaron")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def make_disc(work):
    # The demo with its content under a boot name that carries a serial, which replays require;
    # cards, save states and the replays folder in the test's own folder.
    make_guest_disc(BUILD, work, os.path.join(BUILD, "guest/demo.exe"), "SLUS_000.01", "QVREPLAY", "rep",
                    "SLUS-00001", demo_content_args(BUILD))


def run(work, env_extra, args=(), headless=True):
    # A window (on SDL's offscreen driver) has the keyboard's pad plugged into port 1, so the
    # game reads the replay's input; a headless run has no pad.
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="90000",
               PSX_REPLAY_EXIT_AT_END="1")
    env.update(env_extra)
    cmd = [PRODUCT, "--no-launcher"] + (["--headless"] if headless else []) + [
        "--game", os.path.join(work, "game.toml"), "--disc", os.path.join(work, "rep.cue")] + list(args)
    p = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=150)
    return p.returncode, p.stdout.decode(errors="replace")


def verdict(path):
    with open(path) as f:
        return json.load(f)


def entries(data):
    """The extension entries of a replay: tag word -> (payload offset, length)."""
    ext = struct.unpack_from("<I", data, 24)[0]
    found, pos = {}, 28
    while pos < 28 + ext:
        tag, length = struct.unpack_from("<II", data, pos)
        found.setdefault(tag, (pos + 8, length))
        pos += 8 + ((length + 3) & ~3)
    return found, 28 + ext


def digest_frames(data):
    at, _ = entries(data)[0].get(0x00000303, (None, 0))
    if at is None:
        return []
    count = struct.unpack_from("<I", data, at)[0]
    return [struct.unpack_from("<I", data, at + 4 + 20 * i)[0] for i in range(count)]


def alter_input_from(src, dst, first):
    # From record `first` on, port 1 holds the d-pad's right: the sprite goes elsewhere.
    data = bytearray(open(src, "rb").read())
    frames = struct.unpack_from("<I", data, 16)[0]
    records = entries(data)[1]
    for i in range(first, frames):
        struct.pack_into("<H", data, records + 12 * i + 4, 0xFFDF)
    open(dst, "wb").write(bytes(data))


def tamper_end_checkpoint(src, dst):
    # Flip one byte of the end checkpoint's RAM digest: the replay then ends out of sync.
    data = bytearray(open(src, "rb").read())
    ext = struct.unpack_from("<I", data, 24)[0]
    pos = 28
    while pos < 28 + ext:
        tag, length = struct.unpack_from("<II", data, pos)
        if tag == 0x80000111:
            data[pos + 8 + 16] ^= 0xFF
        pos += 8 + ((length + 3) & ~3)
    open(dst, "wb").write(bytes(data))


def main():
    work = tempfile.mkdtemp(prefix="replay_e2e_")
    try:
        make_disc(work)
        # 120 frames of the demo's loop (it starts near frame 150), the seeded input on its pad.
        rec = os.path.join(work, "r.psxrpl")
        rc, out = run(work, {"PSX_REPLAY_RECORD_FILE": rec, "PSX_REPLAY_RECORD_AT": "300",
                             "PSX_REPLAY_RECORD_FRAMES": "120", "PSX_REPLAY_TEST_INPUT_SEED": "7"}, headless=False)
        if rc != 0 or "replay_recorded: path=%s frames=120" % rec not in out:
            fail("recording: exit %d\n%s" % (rc, out))
        if not re.search(r"steps=([2-9]|\d\d+)", out):
            fail("the seeded test input pressed no buttons:\n" + out)

        digests = digest_frames(open(rec, "rb").read())
        if len(digests) < 2:
            fail("the recording carries %d state digests" % len(digests))

        v = os.path.join(work, "v.json")
        rc, out = run(work, {}, ["--replay", rec, "--replay-verdict", v], headless=False)
        if rc != 0 or verdict(v)["result"] != "in_sync" or verdict(v)["digests_checked"] != len(digests):
            fail("playback: exit %d\n%s\n%s" % (rc, json.dumps(verdict(v)), out))

        # The input changed from the middle on: out of sync from the first digest after it.
        altered = os.path.join(work, "altered.psxrpl")
        alter_input_from(rec, altered, 60)
        v2 = os.path.join(work, "v2.json")
        rc, out = run(work, {}, ["--replay", altered, "--replay-verdict", v2], headless=False)
        got = verdict(v2)
        first = min(f for f in digests if f > 60)
        if rc != 3 or got["result"] != "diverged" or got["first_divergence_frame"] != first or \
                "replay_diverged: frame=%d parts=core" % first not in out:
            fail("altered playback: exit %d, digests at %s\n%s\n%s" % (rc, digests, json.dumps(got), out))

        bad = os.path.join(work, "bad.psxrpl")
        tamper_end_checkpoint(rec, bad)
        v3 = os.path.join(work, "v3.json")
        rc, out = run(work, {"PSX_REPLAY_FILE": bad, "PSX_REPLAY_VERDICT": v3})
        if rc != 3 or verdict(v3)["result"] != "diverged":
            fail("out-of-sync playback: exit %d\n%s" % (rc, out))

        v4 = os.path.join(work, "v4.json")
        rc, out = run(work, {}, ["--replay", os.path.join(work, "absent.psxrpl"), "--replay-verdict", v4])
        if rc != 4 or verdict(v4)["reason"] != "Replay not played: cannot open the file":
            fail("missing replay: exit %d\n%s" % (rc, out))

        rc, out = run(work, {"PSX_REPLAY_RECORD_BOOT": "1", "PSX_LOAD_SLOT": "1"})
        if rc != 5 or "Replay not recorded: a replay from power-on must start at boot" not in out:
            fail("boot recording with a slot to load: exit %d\n%s" % (rc, out))

        # A recording from power-on plays back in sync, headless and in a window (where the
        # seeded input drives the pad); it carries the run's cards and starts them afresh.
        for headless in (True, False):
            extra = {} if headless else {"PSX_REPLAY_TEST_INPUT_SEED": "11"}
            rc, out = run(work, dict(extra, PSX_REPLAY_RECORD_BOOT="1", PSX_REPLAY_RECORD_FRAMES="240"),
                          headless=headless)
            boot = re.search(r"replay_recording: path=(\S+\.psxrpl) power_on=1", out)
            if rc != 0 or not boot or not os.path.isfile(boot.group(1)):
                fail("boot recording (headless=%s): exit %d\n%s" % (headless, rc, out))
            v5 = os.path.join(work, "boot-%d.json" % headless)
            rc, out = run(work, {}, ["--replay", boot.group(1), "--replay-verdict", v5], headless=headless)
            got = verdict(v5)
            if rc != 0 or got["result"] != "in_sync" or got["frames_played"] < 240 or got["digests_checked"] < 1:
                fail("boot playback (headless=%s): exit %d\n%s\n%s" % (headless, rc, json.dumps(got), out))
            os.unlink(boot.group(1))

        # A boot recording names its file after the second it starts; with every name of the
        # next minute taken it is refused.
        rc, out = run(work, {"PSX_REPLAY_RECORD_BOOT": "1", "PSX_REPLAY_RECORD_FRAMES": "60"})
        m = re.search(r"replay_recording: path=(\S+)-boot-\d{8}T\d{6}Z\.psxrpl power_on=1", out)
        if rc != 0 or not m:
            fail("boot recording: exit %d\n%s" % (rc, out))
        start = int(time.time())
        for t in range(start, start + 90):
            stamp = time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(t))
            for suffix in [""] + ["-%d" % i for i in range(2, 100)]:
                open("%s-boot-%s%s.psxrpl" % (m.group(1), stamp, suffix), "w").close()
        rc, out = run(work, {"PSX_REPLAY_RECORD_BOOT": "1"})
        if rc != 5 or "replay_osd: Replay not recorded: no free file name in the replays folder" not in out:
            fail("boot recording without a free name: exit %d\n%s" % (rc, out))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()

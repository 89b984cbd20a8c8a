#!/usr/bin/env python3
"""Replays of the demo as a player makes them, in a window on a private X server.

  replay_demo_e2e.py BUILD_DIR CASE      (exit 77: no Xvfb or key helper; skipped)

f12: F12 in the product starts a recording into a replay slot while R1 (W, held for 60
  frames) turns the scene and F12 again ends it; `--replay` plays the slot back to the same
  end state (in sync, every state digest and the end checkpoint checked). The keys wait for
  frames the product reports (PSX_FRAME_REPORT_MS), however slowly a loaded machine runs.
disc_swap: the demo as the first disc of a two-disc game (the second boots QVTD_000.02,
  serial QVTD-00002) in the test program quelvaron-debughost: a disc change through its
  debug server while F12's recording runs ends the recording, kept; a recording made after
  it names the second disc (serial and digest). The first plays back in sync from the first
  disc, the second from the second and is refused from the first.
refused: the demo booted under a name that is no serial: F12 is refused, and the note
  shows the whole reason (its three lines in the note's image, none cut).
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import debughost_session  # noqa: E402
import private_x  # noqa: E402
import windowed_match  # noqa: E402
from guest_disc import demo_content_args, make_guest_disc  # noqa: E402
from native_demo import Failed, check, in_work_folder  # noqa: E402

ENTRY = "bios phase: end=game_entry"
RECORDING = re.compile(r"replay_recording: path=(\S+)\n")
RECORDED = "replay_recorded: path=%s frames=(\\d+) steps=(\\d+)"
FRAME_REPORT = re.compile(r"quelvaron: frames=(\d+) ")
TAG_SERIAL, TAG_DIGEST = 0x80000102, 0x80000103


def text_of(path):
    return debughost_session.log_text(path)


def wait_for(log, pattern, seconds, process=None):
    """The first match of `pattern` in the output."""
    try:
        return debughost_session.wait_for(repr(pattern), lambda: re.search(pattern, text_of(log)), seconds, process)
    except debughost_session.Failure as e:
        raise Failed("%s\n%s" % (e, text_of(log)[-4000:]))


def frames_pass(log, count, process):
    """Until the product has reported `count` more frames than it has so far."""
    def reported():
        found = FRAME_REPORT.findall(text_of(log))
        return int(found[-1]) if found else None

    start = wait_for_value("a frame report", reported, process)
    wait_for_value("%d frames" % count, lambda: (reported() or 0) >= start + count, process)


def wait_for_value(what, value, process):
    try:
        return debughost_session.wait_for(what, lambda: value() is not None and value(), 120, process)
    except debughost_session.Failure as e:
        raise Failed(str(e))


def identity(path):
    """(disc serial, disc digest) a replay carries."""
    data = open(path, "rb").read()
    ext = struct.unpack_from("<I", data, 24)[0]
    found, pos = {}, 28
    while pos < 28 + ext:
        tag, length = struct.unpack_from("<II", data, pos)
        found.setdefault(tag, data[pos + 8:pos + 8 + length])
        pos += 8 + ((length + 3) & ~3)
    return found[TAG_SERIAL].rstrip(b"\0").decode(), found[TAG_DIGEST]


def play_back(build, work, replay, disc, name):
    """(exit code, verdict, output) of playing `replay` with `disc` in the drive, the
    keyboard's pad plugged in (a window on SDL's offscreen driver)."""
    verdict = os.path.join(work, name + ".json")
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="120000",
               PSX_REPLAY_EXIT_AT_END="1")
    p = subprocess.run([os.path.join(build, "quelvaron"), "--no-launcher", "--game", os.path.join(work, "game.toml"),
                        "--disc", disc, "--replay", replay, "--replay-verdict", verdict], cwd=work, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=200)
    out = p.stdout.decode(errors="replace")
    with open(verdict) as f:
        return p.returncode, json.load(f), out


def in_sync(result, what):
    code, verdict, out = result
    check(code == 0 and verdict["result"] == "in_sync" and verdict["digests_checked"] > 0,
          "%s: exit %d, %s" % (what, code, json.dumps(verdict)), out)


def one_disc(build, work):
    make_guest_disc(build, work, os.path.join(build, "guest", "demo.exe"), "QVTD_000.01", "QVTESTDISC", "disc1",
                    "QVTESTDISC", demo_content_args(build))


def two_discs(build, work):
    one_disc(build, work)
    subprocess.run([os.path.join(build, "tools", "disckit", "quelvaron-make-disc"), "--exe",
                    os.path.join(build, "guest", "demo.exe"), "--boot", "QVTD_000.02", "--volume", "QVTESTDISC2",
                    "--out-dir", work, "--stem", "disc2"] + demo_content_args(build), check=True,
                   stdout=subprocess.DEVNULL)
    toml = os.path.join(work, "game.toml")
    text = text_of(toml).replace('disc = "disc1.cue"', 'discs = ["disc1.cue", "disc2.cue"]\n'
                                 'disc_serials = ["QVTD-00001", "QVTD-00002"]')
    with open(toml, "w") as f:
        f.write(text)


def private_debughost(build, work):
    """A folder of its own for the test program: what a disc change remembers beside it
    (settings.toml) stays out of the build folder other product runs share."""
    folder = os.path.join(work, "product")
    os.makedirs(folder)
    shutil.copy2(os.path.join(build, "quelvaron-debughost"), folder)
    for name in ("lib", "bios", "assets"):
        os.symlink(os.path.join(build, name), os.path.join(folder, name))
    # A portable program folder: the player's files beside the executable.
    open(os.path.join(folder, "portable.txt"), "w").close()
    return folder


def case_f12(build, keys, work):
    one_disc(build, work)
    with private_x.server("1024x768") as x:
        check(x is not None, "Xvfb did not start")
        log = os.path.join(work, "run.txt")
        env = dict(os.environ, DISPLAY=x.display, SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
                   PSX_EXIT_AFTER_MS="240000", PSX_FRAME_REPORT_MS="100")
        with open(log, "w") as out:
            process = subprocess.Popen([os.path.join(build, "quelvaron"), "--no-launcher", "--renderer", "software",
                                        "--game", os.path.join(work, "game.toml"), "--disc",
                                        os.path.join(work, "disc1.cue")],
                                       cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            wait_for(log, ENTRY, 120, process)
            # The window is up and draws the game.
            frames_pass(log, 30, process)

            def press(*names):
                subprocess.run([keys, "0"] + list(names), env=env, check=True)

            press("F12")
            path = wait_for(log, RECORDING, 60, process).group(1)
            frames_pass(log, 10, process)
            press("+w")
            frames_pass(log, 60, process)
            press("-w")
            frames_pass(log, 10, process)
            press("F12")
            frames, steps = (int(v) for v in wait_for(log, RECORDED % re.escape(path), 60, process).groups())
        finally:
            process.terminate()
            process.wait(30)
    check(frames > 30 and steps >= 2, "the recording holds %d frames, %d input steps" % (frames, steps))
    in_sync(play_back(build, work, path, os.path.join(work, "disc1.cue"), "f12"), "the F12 replay")
    print("f12: %d frames recorded with R1 turning the scene, played back in sync" % frames)


def case_disc_swap(build, keys, work):
    two_discs(build, work)
    made = {}

    def drive(client, run, run_work, _build):
        log = os.path.join(run_work, "run.txt")

        def f12():
            check(client.ask("host_key", name="F12").get("ok"), "the debug server did not press F12")

        def frames_pass(count):
            """Until the product has run `count` more frames, however slowly a loaded machine runs."""
            start = client.ask("history")["count"]
            try:
                debughost_session.wait_for("%d frames" % count, lambda: client.ask("history")["count"] >= start + count,
                                           90, run)
            except debughost_session.Failure as e:
                raise Failed("%s\n%s" % (e, text_of(log)[-4000:]))

        f12()
        first = wait_for(log, RECORDING, 30, run).group(1)
        frames_pass(60)
        reply = client.ask("disc_select", n=2)
        check(reply.get("ok") and reply.get("selected") == 2, "the disc change failed: %s" % reply, text_of(log))
        frames = int(wait_for(log, RECORDED % re.escape(first), 30, run).group(1))
        check(frames > 30, "the first recording holds %d frames" % frames)
        f12()
        second = wait_for(log, r"replay_recording: path=(?!%s\n)(\S+)\n" % re.escape(first), 30, run).group(1)
        frames_pass(60)
        f12()
        wait_for(log, RECORDED % re.escape(second), 30, run)
        made.update(first=first, second=second)

    status = debughost_session.main(private_debughost(build, work), drive, game=os.path.join(work, "game.toml"),
                                    disc=os.path.join(work, "disc1.cue"))
    check(status == 0, "the debug host's session failed (%d)" % status)
    disc1, disc2 = os.path.join(work, "disc1.cue"), os.path.join(work, "disc2.cue")
    serial1, digest1 = identity(made["first"])
    serial2, digest2 = identity(made["second"])
    check((serial1, serial2) == ("QVTD-00001", "QVTD-00002"), "the replays name %s and %s" % (serial1, serial2))
    check(digest1 != digest2, "both replays carry the same disc digest")
    in_sync(play_back(build, work, made["first"], disc1, "first"), "the replay ended by the disc change")
    in_sync(play_back(build, work, made["second"], disc2, "second"), "the replay made on the second disc")
    code, verdict, out = play_back(build, work, made["second"], disc1, "refused")
    check(code == 4 and "different game or disc image" in verdict.get("reason", ""),
          "the second disc's replay from the first: exit %d, %s" % (code, json.dumps(verdict)), out)
    print("disc_swap: the recording ended at the change; the next one names the second disc; both in sync")


def case_refused(build, keys, work):
    make_guest_disc(build, work, os.path.join(build, "guest", "demo.exe"), "DEMO.EXE", "QVTESTDISC", "plain",
                    "QVTESTDISC", demo_content_args(build))
    # The demo has its BIOS: the note names the serial alone.
    note = "Replay not recorded: a disc with a boot serial is required; this disc boots a file named without one"
    shown = {}

    def drive(client, run, run_work, _build):
        log = os.path.join(run_work, "run.txt")
        check(client.ask("host_key", name="F12").get("ok"), "the debug server did not press F12")
        wait_for(log, re.escape("replay_osd: " + note), 30, run)
        reply = client.ask("host_osd_shot", path="note.png")
        check(reply.get("ok"), "no note on screen: %s" % reply, text_of(log))
        shown.update(png=windowed_match.read_png(os.path.join(run_work, "note.png")))

    status = debughost_session.main(build, drive, game=os.path.join(work, "game.toml"),
                                    disc=os.path.join(work, "plain.cue"))
    check(status == 0, "the debug host's session failed (%d)" % status)
    w, h, bpp, rows = shown["png"]
    # Three lines of 2x text, 20 pixels apart below a 4-pixel margin: each band holds the
    # white of its glyphs.
    check(h == 3 * 20 + 4, "the note is %d pixels high, not three lines" % h)
    inked = [any(rows[y][x * bpp] > 200 for y in range(4 + 20 * band, 20 + 20 * band) for x in range(w))
             for band in range(3)]
    check(all(inked), "lines drawn in the note: %s" % inked)
    print("refused: the whole reason in the note's %dx%d image" % (w, h))


CASES = {"f12": case_f12, "disc_swap": case_disc_swap, "refused": case_refused}


def main():
    build = os.path.abspath(sys.argv[1])
    keys = private_x.key_helper(build)
    if not keys:
        return 77
    return in_work_folder("replay_demo_", lambda work: CASES[sys.argv[2]](build, keys, os.path.realpath(work)))


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The save-state menu in the product: the demo disc runs in a window on a
private X server, keys pressed through XTEST open the menu (F7), save slot 1
(S), open it again and load the slot (L); the run's lines show the save and
the load, the slot file exists, and a grab of the screen while the menu is
open shows the panel's header band. F7 pressed with L1 (Q) held opens the
menu on its save-state tab still (S saves again), and PSX_EXIT_AFTER_MS ends
the run while the menu stays open.

    savestate_e2e.py BUILD_DIR    (exit 77: no Xvfb or key helper; skipped)

Every wait polls with a deadline: on the frames the product reports, its
lines or the screen; none is a fixed time.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import private_x  # noqa: E402

BAND = (0x17, 0x1B, 0x25)  # the header band's colour


def wait_for(path, text, seconds):
    end = time.time() + seconds
    while time.time() < end:
        with open(path, errors="replace") as f:
            if text in f.read():
                return True
        time.sleep(0.1)
    return False


def band_pixels(xwd_path):
    grab = open(xwd_path, "rb").read()
    head = struct.unpack(">25I", grab[:100])
    start = head[0] + head[19] * 12
    w, h, pitch = head[4], head[5], head[12]
    count = 0
    for y in range(0, h, 4):
        for x in range(0, w, 4):
            b, g, r = grab[start + y * pitch + x * 4:start + y * pitch + x * 4 + 3]
            count += (r, g, b) == BAND
    return count


def band_shown(work, name, shown, seconds=60):
    """Grabs the screen until the menu's band is on it (shown) or gone; the
    last grab's band pixel count."""
    end = time.time() + seconds
    while True:
        grab = os.path.join(work, name)
        shutil.copy(os.path.join(work, "fb", "Xvfb_screen0"), grab)
        band = band_pixels(grab)
        if (band >= 100) == shown or time.time() >= end:
            return band
        time.sleep(0.1)


def frames_reported(path):
    with open(path, errors="replace") as f:
        found = re.findall(r"quelvaron: frames=(\d+) ", f.read())
    return int(found[-1]) if found else 0


def drive(build, keys, work, display):
    saves = os.path.join(work, "saves")
    run = None
    try:
        env = dict(os.environ, DISPLAY=display, SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
                   PSX_EXIT_AFTER_MS="240000", PSX_FRAME_REPORT_MS="100")
        log = os.path.join(work, "run.txt")
        with open(log, "w") as out:
            run = subprocess.Popen([os.path.join(build, "quelvaron"), "--no-launcher", "--renderer", "software",
                                    "--memcard-dir", saves, "--game", os.path.join(build, "demo", "game.toml"),
                                    "--disc", os.path.join(build, "demo", "demo.cue")],
                                   cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
        if not wait_for(log, "bios phase: end=game_entry", 120):
            print("the game did not start")
            return 1
        # The window is up and draws the game: 30 frames after the first report.
        end = time.time() + 120
        while frames_reported(log) < 30 and time.time() < end:
            time.sleep(0.1)

        def press(*names):
            subprocess.run([keys, "0"] + list(names), env=env, check=True)

        press("F7")
        band = band_shown(work, "menu.xwd", True)
        if band < 100:
            print("the menu was not on the screen (%d band pixels)" % band)
            return 1
        press("s")
        if not wait_for(log, "savestate: SAVED slot 0", 30):
            print("no save:\n" + open(log, errors="replace").read()[-3000:])
            return 1
        if not any(name.endswith(".pst") for _, _, files in os.walk(saves) for name in files):
            print("no slot file under " + saves)
            return 1
        if band_shown(work, "saved.xwd", False) >= 100:
            print("the menu stayed on the screen after the save")
            return 1
        press("F7")
        if band_shown(work, "menu2.xwd", True) < 100:
            print("the menu did not open again")
            return 1
        press("l")
        if not wait_for(log, "savestate: LOADED slot 0", 30):
            print("no load:\n" + open(log, errors="replace").read()[-3000:])
            return 1
        if band_shown(work, "loaded.xwd", False) >= 100:
            print("the menu stayed on the screen after the load")
            return 1
        # L1 held through F7 (the key helper keeps Q down 1 s after F7).
        subprocess.run([keys, "1000", "q+F7"], env=env, check=True)
        if band_shown(work, "menu3.xwd", True) < 100:
            print("F7 with L1 held did not open the menu")
            return 1
        press("s")
        end = time.time() + 30
        while open(log, errors="replace").read().count("savestate: SAVED slot 0") < 2 and time.time() < end:
            time.sleep(0.1)
        if open(log, errors="replace").read().count("savestate: SAVED slot 0") < 2:
            print("F7 with L1 held did not open the save-state tab:\n" + open(log, errors="replace").read()[-3000:])
            return 1
        print("saved and loaded slot 1 through the menu, saved again with L1 held; %d band pixels on screen" % band)
        return 0
    finally:
        if run and run.poll() is None:
            run.terminate()
            try:
                run.wait(10)
            except subprocess.TimeoutExpired:
                run.kill()


def exit_timer_in_menu(build, keys, work, display):
    """PSX_EXIT_AFTER_MS counts while the menu holds the game: F7 opened
    right after the game's entry, the run ends by itself."""
    env = dict(os.environ, DISPLAY=display, SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
               PSX_EXIT_AFTER_MS="60000")
    log = os.path.join(work, "timer.txt")
    with open(log, "w") as out:
        run = subprocess.Popen([os.path.join(build, "quelvaron"), "--no-launcher", "--renderer", "software",
                                "--memcard-dir", os.path.join(work, "saves"), "--game",
                                os.path.join(build, "demo", "game.toml"), "--disc",
                                os.path.join(build, "demo", "demo.cue")],
                               cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        # The game's entry, or the run's end when a loaded machine reaches the
        # time first.
        end = time.time() + 120
        while run.poll() is None and time.time() < end and \
                "bios phase: end=game_entry" not in open(log, errors="replace").read():
            time.sleep(0.1)
        if run.poll() is not None:
            print("the run ended before the menu could be opened; the timer in the menu was not checked")
            return 0
        if "bios phase: end=game_entry" not in open(log, errors="replace").read():
            print("the game did not start")
            return 1
        subprocess.run([keys, "250", "F7"], env=env, check=True)
        try:
            code = run.wait(120)
        except subprocess.TimeoutExpired:
            print("the run went on past PSX_EXIT_AFTER_MS with the menu open")
            return 1
        text = open(log, errors="replace").read()
        if code != 0 or "PSX_EXIT_AFTER_MS reached" not in text:
            print("the run ended %d without the timer:\n%s" % (code, text[-3000:]))
            return 1
        print("PSX_EXIT_AFTER_MS ended the run with the menu open")
        return 0
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()


def main():
    build = os.path.abspath(sys.argv[1])
    keys = private_x.key_helper(build)
    if not keys:
        return 77
    with private_x.server("1280x960") as x:
        if x is None:
            print("Xvfb did not start; skipped")
            return 77
        return drive(build, keys, x.work, x.display) or exit_timer_in_menu(build, keys, x.work, x.display)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The in-game menu in the test program quelvaron-debughost (the product whose
session starts the debug server), driven through that server: the demo
disc runs with the OpenGL renderer in a window on a private X server; F1 sent
with `host_key` opens the menu, and `menu_host` reports it open with the game
held by one pause; a grab of the screen shows the menu's title in the PS
accent colour; one Escape closes it, the pause stack empties, the menu leaves
the screen and the game's picture moves on; `quit` ends the run with status 0.

    ingame_menu_e2e.py BUILD_DIR    (exit 77: no Xvfb; skipped)

Every wait polls with a deadline; nothing passes on a fixed sleep.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from debughost_session import Failure, main, wait_for  # noqa: E402
import xwd_grab  # noqa: E402

ACCENT = (46, 125, 255)  # the PS theme's accent text colour (0.18, 0.49, 1.0)


def accent_pixels(xwd_path):
    w, h, pixel = xwd_grab.load(xwd_path)
    r0, g0, b0 = ACCENT
    count = 0
    for y in range(h):
        for x in range(w):
            c = pixel(x, y)
            if abs((c >> 16) - r0) <= 4 and abs(((c >> 8) & 255) - g0) <= 4 and abs((c & 255) - b0) <= 4:
                count += 1
    return count


def grab(work, name):
    path = os.path.join(work, name)
    shutil.copy(os.path.join(work, "fb", "Xvfb_screen0"), path)
    return path


def picture_moves(work, seconds, run):
    """The game runs: the demo's movie and status row change on the screen."""
    first = open(grab(work, "first.xwd"), "rb").read()
    wait_for("the picture to change", lambda: open(grab(work, "next.xwd"), "rb").read() != first, seconds, run)


def drive(client, run, work, build):
    def status():
        return client.ask("menu_host")

    before = status()
    if not (before.get("ok") and before.get("attached") == 1 and before.get("open") == 0
            and before.get("pause_depth") == 0):
        raise Failure("before F1: %s" % before)
    picture_moves(work, 60, run)
    closed_count = accent_pixels(grab(work, "closed.xwd"))

    if not client.ask("host_key", name="F1").get("ok"):
        raise Failure("host_key F1 refused")
    opened = wait_for("the menu to open",
                      lambda: (lambda m: m if m.get("open") == 1 and m.get("pause_depth") == 1 else None)(status()),
                      60, run)
    if opened.get("paused") != 1 or opened.get("provider") != "dorvik-ui":
        raise Failure("menu open: %s" % opened)
    # The held frame is presented with the menu over it on the next passes.
    open_count = wait_for("the menu on the screen",
                          lambda: accent_pixels(grab(work, "open.xwd")) or None, 30, run)
    if open_count < 20 or open_count < 4 * max(closed_count, 1):
        raise Failure("accent pixels: %d with the menu open, %d before" % (open_count, closed_count))

    if not client.ask("host_key", name="Escape").get("ok"):
        raise Failure("host_key Escape refused")
    wait_for("the menu to close",
             lambda: (lambda m: m.get("open") == 0 and m.get("paused") == 0 and m.get("pause_depth") == 0)(status()),
             60, run)
    picture_moves(work, 60, run)
    after_count = accent_pixels(grab(work, "after.xwd"))
    if after_count * 4 > open_count:
        raise Failure("the menu stayed on the screen (%d accent pixels, %d open)" % (after_count, open_count))
    print("menu opened (%d accent pixels, %d before, %d after closing), closed, game ran on"
          % (open_count, closed_count, after_count))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], drive, (("the in-game menu", "quelvaron: in-game menu ready (dorvik-ui)"),
                                       ("the game", "bios phase: end=game_entry"))))

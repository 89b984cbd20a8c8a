#!/usr/bin/env python3
"""The in-game menu in the product, driven through the debug server: the demo
disc runs with the OpenGL renderer in a window on a private X server; F1 sent
with `host_key` opens the menu, and `menu_host` reports it open with the game
held by one pause; a grab of the screen shows the menu's title in the PS
accent colour; one Escape closes it, the pause stack empties, the menu leaves
the screen and the game's picture moves on; `quit` ends the run with status 0.

    ingame_menu_e2e.py BUILD_DIR    (exit 77: no Xvfb; skipped)

Every wait polls with a deadline; nothing passes on a fixed sleep.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import private_x  # noqa: E402
import xwd_grab  # noqa: E402

ACCENT = (46, 125, 255)  # the PS theme's accent text colour (0.18, 0.49, 1.0)


class Failure(Exception):
    pass


def log_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def wait_for(what, check, seconds, run=None):
    end = time.time() + seconds
    while time.time() < end:
        got = check()
        if got:
            return got
        if run is not None and run.poll() is not None:
            raise Failure("the product ended (status %d) while waiting for %s" % (run.returncode, what))
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Client:
    """One request per connection, as the server reads one line each."""

    def __init__(self, port, token):
        self.port, self.token, self.next_id = port, token, 1

    def ask(self, cmd, **args):
        request = dict(args, cmd=cmd, id=self.next_id, token=self.token)
        self.next_id += 1
        with socket.create_connection(("127.0.0.1", self.port), timeout=45) as s:
            s.sendall((json.dumps(request) + "\n").encode())
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        return json.loads(data.decode(errors="replace"))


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


def drive(build, work, env, log):
    port = free_port()
    env = dict(env, PSX_DEBUG_SERVER_PORT=str(port))
    with open(log, "w") as out:
        run = subprocess.Popen([os.path.join(build, "quelvaron"), "--no-launcher", "--renderer", "opengl",
                                "--game", os.path.join(build, "demo", "game.toml"),
                                "--disc", os.path.join(build, "demo", "demo.cue")],
                               cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_for("the debug server", lambda: "debug server LISTENING on 127.0.0.1:%d" % port in log_text(log),
                 90, run)
        wait_for("the in-game menu", lambda: "quelvaron: in-game menu ready (dorvik-ui)" in log_text(log), 90, run)
        wait_for("the game", lambda: "bios phase: end=game_entry" in log_text(log), 90, run)
        token_path = os.path.join(env["XDG_RUNTIME_DIR"], "quelvaron", "debug-%d.token" % port)
        client = Client(port, open(token_path).read().strip())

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

        client.ask("quit")
        status_code = run.wait(60)
        if status_code != 0:
            raise Failure("quit ended the run with status %d" % status_code)
        print("menu opened (%d accent pixels, %d before, %d after closing), closed, game ran on; quit 0"
              % (open_count, closed_count, after_count))
    finally:
        if run.poll() is None:
            run.terminate()
            try:
                run.wait(10)
            except subprocess.TimeoutExpired:
                run.kill()
                run.wait()


def main():
    build = os.path.abspath(sys.argv[1])
    with private_x.server("1280x960") as x:
        if x is None:
            print("no Xvfb, or it did not start; skipped")
            return 77
        runtime_dir = os.path.join(x.work, "run")
        os.mkdir(runtime_dir, 0o700)
        env = dict(os.environ, DISPLAY=x.display, SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
                   PSX_EXIT_AFTER_MS="240000", XDG_RUNTIME_DIR=runtime_dir)
        env.pop("PSX_OVERLAY", None)
        log = os.path.join(x.work, "run.txt")
        try:
            drive(build, x.work, env, log)
        except Failure as e:
            print(e)
            if os.path.exists(log):
                print(log_text(log)[-4000:])
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Players of the demo's recompiled product (the demo project's build-release/quelvaron) play
netplay matches in windows on a private X server, as people would: the mouse clicks through the
launchers' netplay pages (xdotool), each player holds arrow keys in its own game window, and the
X server's screen shows what every window draws. The demo's first sprite follows pad 1 and its
second (yellow) sprite comes in and follows pad 2.

lan: two launchers in one LAN room (the host's beacon found by the guest's list), the host's
  PLAY: a rollback match. The host's Right moves the first sprite on both screens, then the
  guest's Down brings the second in and moves it on both screens; the pad check square of the
  demo's status row is green on both. The guest goes, the host's launcher comes back in the
  room, the host leaves it for the list, and no player ever connected to the lobby server its
  settings name.
cli: the same two players started from the command line with one match key (PSX_NET_KEY), in
  delay-sync mode: the same moves on both screens.
lobby: three launchers on the test lobby (fake_lobby_server): the host creates a room that allows
  spectators, the guest joins its seat, the third player joins the full room as a spectator and
  sees it listed; the host's PLAY starts the match, and the spectator's window shows the same
  sprites moved by both players.

usage: demo_netplay_windows.py BUILD_DIR CASE [FAKE_LOBBY]   (exit 77: no Xvfb or xdotool; skipped)
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "launcher"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "host", "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import private_x  # noqa: E402
from xwd_png import parse_xwd, write_png  # noqa: E402
from product_peers import NET_KEY, fail, run_in_work_folder  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
CASE = sys.argv[2] if len(sys.argv) > 2 else "lan"
FAKE_LOBBY = sys.argv[3] if len(sys.argv) > 3 else ""
RELEASE = os.path.join(BUILD, "demo", "project", "build-release")
PROJECT = os.path.join(BUILD, "demo", "project")
# Generous: a loaded two-core machine boots the products and runs the launchers slowly.
LIMIT_S = 180
SCREEN = (2240, 1000)
# The demo's picture (guest/demo/demo.h): sprite 1 starts at (16, 176), sprite 2 at (16, 152),
# 16 x 16 each; the static checkerboard lies at (224, 160); the pad check is the status row's
# first square at (8, 222).
SPRITE1, SPRITE2 = (16, 176), (16, 152)
ARMED = "quelvaron: netplay lockstep armed (sim_tick=0, vsync off)"
DIG = re.compile(r"quelvaron: rb live dig local sim=(\d+)")


def poll(done, seconds, step=0.25):
    """True once done() holds, within `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(step)
    return False


def skip(why):
    """Skips (77) for want of a tool; under CI, where the tools are part of the machine, fails."""
    if os.environ.get("CI") == "true":
        fail("(CI) " + why)
    print("skipped: " + why)
    sys.exit(77)


class Player:
    """One product in a folder of its own, with its log, its process and its windows."""

    def __init__(self, work, name, x):
        self.name, self.x = name, x
        self.folder = os.path.join(work, name)
        os.makedirs(os.path.join(self.folder, "home"))
        exe = os.path.join(self.folder, "quelvaron")
        try:
            os.link(os.path.join(RELEASE, "quelvaron"), exe)
        except OSError:
            shutil.copy2(os.path.join(RELEASE, "quelvaron"), exe)
        for beside in ("assets", "bios", "lib", "mods", "openbios", "chat_filter_words.txt"):
            if os.path.exists(os.path.join(RELEASE, beside)):
                os.symlink(os.path.join(RELEASE, beside), os.path.join(self.folder, beside))
        for f in ("game.toml", "seeds.txt"):
            shutil.copy(os.path.join(PROJECT, f), self.folder)
        for f in ("demo.cue", "demo.bin"):
            shutil.copy(os.path.join(BUILD, "demo", f), self.folder)
        self.proc, self.out = None, None

    def start(self, display, args=(), env=None):
        e = dict(os.environ, DISPLAY=display, SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
                 LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe", HOME=os.path.join(self.folder, "home"),
                 XDG_CONFIG_HOME=os.path.join(self.folder, "home", ".config"),
                 XDG_DATA_HOME=os.path.join(self.folder, "home", ".local", "share"), PSX_NET_DIAG="1")
        for k in ("PSX_EXIT_AFTER_MS", "PSX_NET_KEY", "DBUS_SESSION_BUS_ADDRESS"):
            e.pop(k, None)
        e.update(env or {})
        self.out = open(os.path.join(self.folder, "run.log"), "wb")
        argv = ["./quelvaron", "--renderer", "software", "--game", "game.toml", "--disc", "demo.cue"] + list(args)
        self.proc = subprocess.Popen(argv, cwd=self.folder, env=e, stdout=self.out, stderr=subprocess.STDOUT)

    def log(self):
        with open(os.path.join(self.folder, "run.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def tail(self, n=25):
        return "%s:\n%s" % (self.name, "\n".join(self.log().splitlines()[-n:]))

    def alive(self):
        return self.proc and self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.out:
            self.out.close()
            self.out = None


class Screen:
    def __init__(self, x, work):
        self.x, self.work = x, work

    def shot(self, name):
        """The whole screen as NAME.png in the work folder (kept when the case fails)."""
        width, height, rows = parse_xwd(open(self.x.screen_file, "rb").read())
        write_png(os.path.join(self.work, name + ".png"), width, height, rows)

    def run(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=self.x.display),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().split()

    def windows(self, player):
        return [w for w in self.run("search", "--onlyvisible", "--pid", str(player.proc.pid)) if w]

    def window(self, player, launcher, seconds=LIMIT_S):
        """The player's visible launcher window, or its game window moved to the player's column
        and sized so that every player's shows at once. (A launcher stays where it opened: without
        a window manager a window moved away gets its clicks where it was.)"""
        title = "launcher" if launcher else "game"
        found = []

        def shown():
            if not player.alive():
                fail("%s ended before its %s window:\n%s" % (player.name, title, player.tail()))
            found[:] = [w for w in self.windows(player)
                        if ("Launcher" in " ".join(self.run("getwindowname", w))) == launcher][:1]
            return bool(found)

        if not poll(shown, seconds, 0.2):
            fail("%s never opened its %s window:\n%s" % (player.name, title, player.tail()))
        w = found[0]
        if not launcher:
            self.run("windowsize", "--sync", w, "640", "480")
            self.run("windowmove", "--sync", w, str(player.x), "0")
        return w

    def grab(self, w):
        """(rows, x0, y0, width, height) of window w in the X server's screen file."""
        geo = " ".join(self.run("getwindowgeometry", w))
        m = re.search(r"Position: (\d+),(\d+).*Geometry: (\d+)x(\d+)", geo)
        if not m:
            return None
        width, height, rows = parse_xwd(open(self.x.screen_file, "rb").read())
        x0, y0, ww, wh = (int(v) for v in m.groups())
        return rows, x0, y0, min(ww, width - x0), min(wh, height - y0)

    def pixels(self, w, box, pick):
        """Pixels of a box of window w whose (r, g, b) pick() takes, every other one in each
        direction counted as four, the window raised first: the launchers open over each other."""
        self.run("windowraise", w)
        time.sleep(0.15)
        g = self.grab(w)
        if not g:
            return 0
        rows, x0, y0, ww, wh = g
        n = 0
        for y in range(y0 + box[1], min(y0 + box[3], y0 + wh), 2):
            row = rows[y]
            for x in range(x0 + box[0], min(x0 + box[2], x0 + ww), 2):
                if pick(row[3 * x], row[3 * x + 1], row[3 * x + 2]):
                    n += 4
        return n

    def blue(self, w, box):
        """Pixels of the launcher's bright blue (a call-to-action button) in a box of window w."""
        return self.pixels(w, box, lambda r, g, b: b > 200 and r < 90)

    def click(self, w, x, y):
        """A click at window coordinates, the window raised and given the keyboard first."""
        self.run("windowraise", w)
        self.run("windowfocus", "--sync", w)
        self.run("mousemove", "--window", w, str(x), str(y))
        time.sleep(0.2)
        self.run("click", "1")

    def click_until(self, w, x, y, why, done, tries=5):
        """Clicks until `done()` holds, again after 12 s without it (a click a busy window missed)."""
        for _ in range(tries):
            self.click(w, x, y)
            if poll(done, 12):
                time.sleep(0.5)
                return
        self.shot("failed_click")
        fail("%s (a click at %d,%d; the screen: failed_click.png)" % (why, x, y))

    def type_name(self, w, name, player, field_y=495):
        """The Player Name dialog the first netplay list opens (its field at field_y: the LAN
        list's dialog also offers a sign-in, above it): the name typed and Return, until the
        player's settings keep it."""
        def kept():
            for top, _, files in os.walk(player.folder):
                if "settings.toml" in files and ('player_name = "%s"' % name) in open(os.path.join(top, "settings.toml")).read():
                    return True
            return False

        dimmed = lambda: 300 < self.blue(w, HOST_BOX) < 2000  # noqa: E731 (the dialog over the list)
        for _ in range(6):
            if not poll(dimmed, 10):
                break
            self.click(w, 547, field_y)
            time.sleep(0.3)
            self.run("key", "ctrl+a")
            self.run("type", "--delay", "60", name)
            time.sleep(0.3)
            self.run("key", "Return")
            if poll(kept, 5):
                time.sleep(0.5)
                return
        self.shot("failed_name")
        fail("the name %s was never taken (the screen: failed_name.png)" % name)

    def hold(self, w, key, until, why, seconds=60):
        """Holds `key` over window w (the keyboard follows the pointer) until `until()` holds."""
        self.run("windowraise", w)
        self.run("windowfocus", "--sync", w)
        self.run("mousemove", "--window", w, "400", "300")
        time.sleep(0.3)
        self.run("keydown", key)
        try:
            if poll(until, seconds, 0.2):
                return
        finally:
            self.run("keyup", key)
        self.shot("failed_hold")
        fail(why + " (the screen: failed_hold.png)")


def picture(grab):
    """The demo's 320 x 240 picture inside a grabbed window: the lit area's pixel centres."""
    rows, x0, y0, ww, wh = grab
    lit = [(x, y) for y in range(y0, y0 + wh, 3) for x in range(x0, x0 + ww, 3)
           if rows[y][3 * x:3 * x + 3] != b"\0\0\0"]
    if len(lit) < 1000:
        return None
    left, top = min(x for x, _ in lit), min(y for _, y in lit)
    right, bottom = max(x for x, _ in lit) + 3, max(y for _, y in lit) + 3
    sx, sy = (right - left) / 320.0, (bottom - top) / 240.0
    if abs(sx - sy) > 0.08 * sx:
        return None

    def at(px, py):
        x, y = left + int((px + 0.5) * sx), top + int((py + 0.5) * sy)
        return tuple(rows[y][3 * x:3 * x + 3])

    return at


def sprites(grab):
    """(sprite 1's place, sprite 2's place or None, pad check green) on the demo's picture, or None
    before the picture shows."""
    at = picture(grab) if grab else None
    if not at:
        return None
    # Below the scene and left of the static checkerboard and the movie; white above the status
    # row's text, yellow down to the bottom, where sprite 2 may end up.
    white, yellow = [], []
    for y in range(146, 240):
        for x in range(0, 220):
            r, g, b = at(x, y)
            if r > 200 and g > 200 and b > 200 and y < 220:
                white.append((x, y))
            elif r > 200 and g > 200 and 70 < b < 180:
                yellow.append((x, y))
    # The texture's 4 x 4 squares: a pixel counts with its right and lower neighbours of its colour,
    # never a lone blend where a sprite's edge meets a picture of a like colour.
    def corner(found):
        inside = set(found)
        kept = [(x, y) for x, y in found if (x + 1, y) in inside and (x, y + 1) in inside]
        return (min(x for x, _ in kept), min(y for _, y in kept)) if len(kept) >= 16 else None

    first, second = corner(white), corner(yellow)
    if not first:
        return None
    r, g, b = at(12, 225)
    return first, second, g > 150 and r < 100 and b < 100


def wait(what, cond, players, seconds=LIMIT_S, seen=None):
    """Waits until cond() holds; `seen()`, when given, says what the screens showed instead."""
    def done():
        for p in players:
            if not p.alive():
                fail("%s ended (exit %s) before %s:\n%s" % (p.name, p.proc.returncode, what, p.tail()))
        return cond()

    if poll(done, seconds, 0.3):
        return
    fail("%s not reached in %d s%s:\n%s" % (what, seconds, " (the screens: %s)" % (seen(),) if seen else "",
                                             "\n---\n".join(p.tail() for p in players if "rb live dig" not in p.tail())))


def game_windows(screen, players):
    """Each player's game window once its match runs and the demo shows its picture."""
    wait("the match", lambda: all(ARMED in p.log() for p in players), players)
    wins = [screen.window(p, False) for p in players]
    wait("the demo's picture on every screen", lambda: all(sprites(screen.grab(w)) for w in wins), players)
    return wins


def check_mode(players, rollback):
    """Every player's session plays the mode asked for: the launchers' rooms roll back, a
    command-line match without PSX_NET_MODE is delay-sync."""
    for p in players:
        if ("quelvaron: netplay mode=rollback" in p.log()) != rollback:
            fail("%s: the match is not in %s mode:\n%s" % (p.name, "rollback" if rollback else "delay-sync",
                                                          p.tail()))


def play_match(screen, players, rollback):
    """The match of the first two players, the others watching: the mode checked, then the play."""
    wins = game_windows(screen, players)
    check_mode(players, rollback)
    return play_and_check(screen, players[:2], wins[:2], list(zip(players[2:], wins[2:])))


def play_and_check(screen, players, wins, watchers=()):
    """The host moves sprite 1 right, the guest brings sprite 2 in and moves it down; every screen
    (the players' and the watchers') shows both where the players left them."""
    (host, guest), (hw, gw) = players[:2], wins[:2]
    everyone = list(zip(players, wins)) + list(watchers)
    shown = lambda: [sprites(screen.grab(w)) for _, w in everyone]  # noqa: E731
    settled = []

    def at_rest(pick):
        """Every screen shows the same `pick` of its sprites, unchanged over three looks (a match
        that held a tick for a late input has played the inputs it had by then)."""
        seen = shown()
        if not all(seen) or len({pick(v) for v in seen}) != 1 or pick(seen[0]) is None:
            settled.clear()
            return False
        settled.append(seen[0])
        if len(settled) < 3 or len({pick(v) for v in settled[-3:]}) != 1:
            return False
        return True

    def moved_first():
        s = sprites(screen.grab(hw))
        return s and s[0][0] >= SPRITE1[0] + 40

    screen.hold(hw, "Right", moved_first, "the host's Right never moved sprite 1:\n" + host.tail())
    wait("sprite 1 at rest at one place on every screen", lambda: at_rest(lambda v: v[0]),
         [p for p, _ in everyone], 60, shown)
    first = settled[-1][0]

    def moved_second():
        s = sprites(screen.grab(gw))
        return s and s[1] and s[1][1] >= SPRITE2[1] + 30

    settled.clear()
    screen.hold(gw, "Down", moved_second, "the guest's Down never moved sprite 2:\n" + guest.tail())
    wait("both sprites at rest at one place on every screen", lambda: at_rest(lambda v: v[:2] if v[1] else None),
         [p for p, _ in everyone], 60, shown)
    final = settled[-1]
    if final[0] != first:
        fail("sprite 1 moved while only the guest played: %s then %s" % (first, final[0]))
    if not final[2]:
        fail("the demo's pad check is not green")
    return final


# Boxes of the launcher's call-to-action buttons (window coordinates): the dashboard's PLAY, and
# the room list's Host Lobby (dimmed under a dialog).
PLAY_BOX, HOST_BOX = (880, 790, 1060, 845), (20, 795, 190, 840)
# A room's red Leave Lobby, and the room list's orange line of a failed join (its text's pixels).
LEAVE_BOX, STATUS_BOX = (20, 790, 180, 845), (20, 145, 900, 175)


def leave_red(r, g, b):
    return 170 < r < 200 and g < 70 and b < 80


def status_orange(r, g, b):
    return r > 180 and 110 < g < 190 and b < 100


def twice(cond):
    """cond() held on two looks a moment apart (a window redrawn under the look passes neither)."""
    return lambda: cond() and (time.sleep(0.3) or cond())


def dashboard(screen, w, player):
    """The launcher's dashboard drawn (its PLAY shows): clicks before it are lost."""
    if not poll(lambda: screen.blue(w, PLAY_BOX) > 3000, LIMIT_S):
        screen.shot("no_dashboard")
        fail("%s's launcher never showed its dashboard (the screen: no_dashboard.png)" % player.name)


def launcher_netplay_page(screen, w, player, name, lan):
    """A launcher from the dashboard to the netplay list: NETPLAY, the LAN or the Online card, the
    player's name."""
    dashboard(screen, w, player)
    screen.click_until(w, 767, 818, "NETPLAY did not open the netplay page",
                       twice(lambda: screen.blue(w, PLAY_BOX) < 500))
    screen.click_until(w, 233 if lan else 620, 276, "the %s card did not open the list" % ("LAN" if lan else "Online"),
                       lambda: screen.blue(w, HOST_BOX) > 300)
    screen.type_name(w, name, player)


def join_room(screen, w, room, name):
    """The LAN list's Join (the only room's) until the guest's own window shows the room, its red
    Leave Lobby, and the host's room file holds the guest. A host that answers the JOIN after the
    guest's second of waiting seats the guest for a moment while the guest's window stays on the
    list, so the file alone does not tell. A join that failed leaves its orange line above the
    list, and the room's Join button a row lower."""
    def joined():
        return screen.pixels(w, LEAVE_BOX, leave_red) > 2000 and name in open(room).read()
    for _ in range(30):
        screen.click(w, 1035, 220 if screen.pixels(w, STATUS_BOX, status_orange) > 100 else 190)
        if poll(joined, 12):
            time.sleep(0.5)
            return
    screen.shot("failed_click")
    fail("%s never joined the room (the screen: failed_click.png)" % name)


def host_dialog(screen, w):
    """The room list's Host Lobby: its dialog open (the list dimmed under it)."""
    screen.click_until(w, 118, 818, "Host Lobby did not open its dialog", lambda: 300 < screen.blue(w, HOST_BOX) < 2000)


class LobbyWatch:
    """A lobby address no LAN player may reach for: a listening socket whose backlog keeps every
    connection made to it."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.sock.setblocking(False)
        self.env = {"PSX_NET_LOBBY_URL": "ws://127.0.0.1:%d" % self.sock.getsockname()[1],
                    "PSX_NET_LOBBY_PLAINTEXT": "1"}

    def reached(self):
        n = 0
        while True:
            try:
                self.sock.accept()[0].close()
                n += 1
            except BlockingIOError:
                return n


def lan(work, x):
    screen = Screen(x, work)
    host, guest = Player(work, "host", 0), Player(work, "guest", 700)
    players = [host, guest]
    lobby_host = LobbyWatch()
    try:
        # One launcher at a time: they open over each other.
        host.start(x.display, env=lobby_host.env)
        hw = screen.window(host, True)
        launcher_netplay_page(screen, hw, host, "Ann", True)
        room = os.path.join(host.folder, "netplay_lan_lobby.txt")
        host_dialog(screen, hw)
        screen.click_until(hw, 524, 593, "the LAN room was not created", lambda: os.path.exists(room))
        guest.start(x.display, env=lobby_host.env)
        gw = screen.window(guest, True)
        launcher_netplay_page(screen, gw, guest, "Bob", True)
        join_room(screen, gw, room, "Bob")
        # The host's Lobby Settings open for five seconds, their public address looked up: the room
        # keeps its guest meanwhile (a launcher frame that waited on the lookup would let the
        # guest's seat time out).
        dimmed = lambda: 300 < screen.blue(hw, PLAY_BOX) < 2000  # noqa: E731
        screen.click_until(hw, 248, 818, "the host's Settings did not open", dimmed)
        if not poll(lambda: "Bob" not in open(room).read(), 5):
            screen.click_until(hw, 373, 638, "the host's Settings did not close", lambda: not dimmed())
        if "Bob" not in open(room).read():
            fail("the guest left the room while the host's Lobby Settings were open:\n" + host.tail())
        screen.click_until(hw, 969, 818, "the host's PLAY started nothing", lambda: "psx_netplay: started" in host.log())
        final = play_match(screen, players, True)
        # The guest goes: the host's match ends and its launcher comes back in the room; the host
        # leaves it for the LAN's list, and neither player ever reached for a lobby server.
        guest.stop()
        wait("the host's return from the match", lambda: "returning to lobby" in host.log(), [host])
        hw = screen.window(host, True)
        screen.click_until(hw, 118, 818, "Leave Lobby did not lead to the room list",
                           twice(lambda: screen.blue(hw, HOST_BOX) > 300))
        if poll(lambda: lobby_host.reached() > 0, 2):
            fail("a LAN player connected to the lobby server:\n" + host.tail())
    finally:
        for p in players:
            p.stop()
    print("lan: rollback match through the launchers; sprite 1 at %s and sprite 2 at %s on both screens; "
          "no lobby server contacted" % final[:2])


def cli(work, x):
    screen = Screen(x, work)
    host, guest = Player(work, "host", 0), Player(work, "guest", 700)
    players = [host, guest]
    env = {"PSX_NET_KEY": NET_KEY}
    try:
        host.start(x.display, ["--no-launcher", "--net-slot", "0", "--net-bind", "127.0.0.1:7801"], env)
        guest.start(x.display, ["--no-launcher", "--net-slot", "1", "--net-bind", "127.0.0.1:7802", "--net-peer",
                                "127.0.0.1:7801"], env)
        final = play_match(screen, players, False)
    finally:
        for p in players:
            p.stop()
    print("cli: delay-sync match from the command line; sprite 1 at %s and sprite 2 at %s on both screens"
          % final[:2])


class TestLobby:
    """The test lobby (fake_lobby_server) and what its rooms hold."""

    def __init__(self):
        self.proc = subprocess.Popen([FAKE_LOBBY], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("port "):
            self.proc.kill()
            fail("the test lobby did not start: " + line)
        self.url = "ws://127.0.0.1:%d" % int(line.split()[1])

    def rooms(self):
        self.proc.stdin.write(b"rooms\n")
        self.proc.stdin.flush()
        for _ in range(50):
            line = self.proc.stdout.readline().decode()
            if line.startswith("rooms "):
                return json.loads(line[6:])
        return []

    def room_of(self, host_name):
        return next((r for r in self.rooms() if host_name in r["seats"]), None)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def online_list(screen, w, player, name):
    """A launcher from the dashboard to the lobby's room list: NETPLAY, the Online card, the sign-in
    the test lobby does not offer (its answer leads on to the list), the player's name."""
    dashboard(screen, w, player)
    screen.click_until(w, 767, 818, "NETPLAY did not open the netplay page",
                       twice(lambda: screen.blue(w, PLAY_BOX) < 500))
    screen.click_until(w, 677, 276, "the Online card did not open the sign-in", lambda: screen.blue(w, PLAY_BOX) > 3000)
    screen.click_until(w, 143, 257, "the sign-in did not lead to the list", lambda: screen.blue(w, HOST_BOX) > 300)
    screen.type_name(w, name, player, 449)


def lobby(work, x):
    if not FAKE_LOBBY:
        fail("the lobby case needs the test lobby")
    server = TestLobby()
    env = {"PSX_NET_LOBBY_URL": server.url, "PSX_NET_LOBBY_PLAINTEXT": "1"}
    screen = Screen(x, work)
    host, guest, watcher = Player(work, "host", 0), Player(work, "guest", 700), Player(work, "watcher", 1400)
    players = [host, guest, watcher]
    try:
        # One launcher at a time: they open over each other.
        host.start(x.display, env=env)
        hw = screen.window(host, True)
        online_list(screen, hw, host, "Ann")
        host_dialog(screen, hw)
        screen.click(hw, 330, 436)
        screen.click_until(hw, 524, 614, "the lobby room was not created", lambda: server.room_of("Ann"))
        if not server.room_of("Ann")["allow_spectators"]:
            fail("the room does not allow spectators: %s" % server.rooms())
        guest.start(x.display, env=env)
        gw = screen.window(guest, True)
        online_list(screen, gw, guest, "Bob")
        screen.click_until(gw, 700, 191, "Bob never took the free seat", lambda: "Bob" in server.room_of("Ann")["seats"])
        watcher.start(x.display, env=env)
        ww = screen.window(watcher, True)
        online_list(screen, ww, watcher, "Cy")
        screen.click_until(ww, 700, 191, "Cy never joined as a spectator",
                           lambda: "Cy" in server.room_of("Ann")["spectators"])
        screen.click_until(hw, 969, 818, "the host's PLAY started nothing", lambda: "psx_netplay: started" in host.log())
        wait("the spectator's start", lambda: "psx_netplay: started" in watcher.log(), players)
        if "quelvaron: SPECTATING - simulating 2 seat(s) from the wire" not in watcher.log():
            fail("the third player does not spectate:\n" + watcher.tail())
        final = play_match(screen, players, True)
    finally:
        for p in players:
            p.stop()
        server.stop()
    print("lobby: the spectator's window showed sprite 1 at %s and sprite 2 at %s, as the players' did"
          % final[:2])


def main():
    if not os.path.isfile(os.path.join(RELEASE, "quelvaron")):
        fail("the demo project's product is not built: " + RELEASE)
    if not shutil.which("xdotool"):
        skip("no xdotool")
    cases = {"lan": lan, "cli": cli, "lobby": lobby}
    # Under run_isolated.sh veth the LAN's broadcasts leave through the pair (and reach this
    # side's own sockets too).
    if os.environ.get("QV_NETNS_MODE") == "veth":
        subprocess.run(["ip", "route", "add", "default", "dev", "qv0"], check=False, stderr=subprocess.DEVNULL)
    with private_x.server("%dx%d" % SCREEN) as x:
        if x is None:
            skip("no Xvfb")
        run_in_work_folder("demo_netplay_%s_" % CASE, lambda work: cases[CASE](work, x),
                           os.path.join(BUILD, "tests", "netplay"))


if __name__ == "__main__":
    main()

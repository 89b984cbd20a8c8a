#!/usr/bin/env python3
"""Two products whose launchers are scripted (quelvaron-np-scripted) play matches set up in rooms, as
players would through the launcher's netplay pages. The checks read what each session itself
printed when it started, never what the test handed over:

1. LAN room across a veth pair (run_isolated.sh veth): the host sets delay 6, prediction 8 and
   rollback; both sessions start with delay 6 in rollback mode. The host leaves the match at tick
   240 ("Return to the lobby"); both launchers run again in the same room, the host changes it to
   delay 9 without rollback and both second sessions start with delay 9 in delay-sync mode. After that match the guest plays offline: its third session starts without netplay.
2. Lobby room on the fake lobby (loopback): delay 7, prediction 10, rollback; both start with
   them and play past tick 120, dialling the endpoints the lobby handed out as they are.
3. Lobby rooms with a spectator, one relayed through its host as the lobby asks, one ordinary (no relay
   asked for) that its host carries because a spectator watches: the host binds the relay hub the
   guest and the spectator dial, the spectator starts watching from relay slot 2 without a seat, and
   it plays the match past tick 120 in step with the players (equal core digests on every tick all
   three sampled).

usage: netplay_launcher_e2e.py BUILD_DIR FAKE_LOBBY
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_disc import make_guest_disc  # noqa: E402
from product_peers import fail, log_of as log, run_in_work_folder, tail  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
FAKE_LOBBY = sys.argv[2]
PRODUCT = os.path.join(BUILD, "quelvaron-np-scripted")
# Generous: a loaded two-core machine may run the guest slowly.
LIMIT_S = 240
STARTED = re.compile(r"psx_netplay: started transport=(\w+) slot=(\d+) .* delay=(\d+) ")
ROLLBACK = re.compile(r"quelvaron: netplay mode=rollback \(D=(\d+) P=(\d+) ")
ARMED = "quelvaron: netplay lockstep armed (sim_tick=0, vsync off)"


def peer_ns(args):
    pid = os.environ.get("QV_NETNS_PEER_PID")
    return ["nsenter", "-t", pid, "-n"] + args if pid else args


def make_folder(work, name, script, settings=""):
    """A program folder of its own: the product (linked, as it finds its folder from its own file), the
    files beside it, the game, the disc and the launcher's script. Products in one folder would share
    settings.toml and the LAN room file."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    exe = os.path.join(folder, os.path.basename(PRODUCT))
    try:
        os.link(PRODUCT, exe)
    except OSError:
        shutil.copy2(PRODUCT, exe)
    for beside in ("lib", "bios", "mods", "assets"):
        if os.path.exists(os.path.join(BUILD, beside)):
            os.symlink(os.path.join(BUILD, beside), os.path.join(folder, beside))
    # A portable program folder: the player's files beside the executable.
    open(os.path.join(folder, "portable.txt"), "w").close()

    make_guest_disc(BUILD, folder, os.path.join(BUILD, "guest/netpads.exe"), "NETPADS.EXE", "QVNETPADS", "netpads",
                    "QVNETPADS")
    path = os.path.join(folder, "game.toml")
    with open(path) as f:
        toml = f.read()
    # The demo's game.toml names two players; the title's split screen for two players on one screen.
    toml += '\n[netplay]\nlocal_viewport = "vertical_split"\nlocal_viewport_aspect = "16:9"\n'
    with open(path, "w") as f:
        f.write(toml)
    with open(os.path.join(folder, "script.txt"), "w") as f:
        f.write(script)
    if settings:
        with open(os.path.join(folder, "settings.toml"), "w") as f:
            f.write(settings)
    return folder


def start(folder, end_tick=0, in_peer_ns=False):
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy",
               QUELVARON_TEST_NETPLAY_SCRIPT=os.path.join(folder, "script.txt"), PSX_NET_DIAG="1",
               PSX_NET_TEST_INPUT_SEED="7", PSX_NET_TEST_INPUT_FROM="64")
    if end_tick:
        env["QUELVARON_TEST_NETPLAY_END_TICK"] = str(end_tick)
    for k in ("PSX_EXIT_AFTER_MS", "PSX_NET_KEY", "DISPLAY"):
        env.pop(k, None)
    args = [os.path.join(folder, os.path.basename(PRODUCT)), "--renderer", "software", "--game", os.path.join(folder, "game.toml"), "--disc",
            os.path.join(folder, "netpads.cue")]
    out = open(os.path.join(folder, "run.log"), "wb")
    proc = subprocess.Popen(peer_ns(args) if in_peer_ns else args, cwd=folder, env=env, stdout=out,
                            stderr=subprocess.STDOUT)
    return proc, out


def wait(peers, what, done):
    deadline = time.monotonic() + LIMIT_S
    while time.monotonic() < deadline:
        if all(done(log(folder)) for folder, _ in peers):
            return
        for folder, (proc, _) in peers:
            if proc.poll() is not None and not done(log(folder)):
                fail("%s ended (exit %d) before %s:\n%s" % (os.path.basename(folder), proc.returncode, what,
                                                          tail(folder)))
        time.sleep(0.25)
    fail("%s not reached in %d s:\n%s" % (what, LIMIT_S, "\n---\n".join(tail(f) for f, _ in peers)))


def stop(peers):
    for _, (proc, out) in peers:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        out.close()


def starts(text):
    """(transport, slot, delay) of every session start, in order."""
    return [(t, int(s), int(d)) for t, s, d in STARTED.findall(text)]


def check_start(folder, index, slot, delay, rollback, prediction=None):
    text = log(folder)
    got = starts(text)
    name = os.path.basename(folder)
    if len(got) <= index:
        fail("%s: session %d never started:\n%s" % (name, index + 1, tail(folder)))
    if got[index][1:] != (slot, delay):
        fail("%s: session %d started as slot %d delay %d, not slot %d delay %d" %
             (name, index + 1, got[index][1], got[index][2], slot, delay))
    # The rollback line comes with the session start it belongs to.
    pieces = text.split("psx_netplay: started ")
    modes = ROLLBACK.findall(pieces[index])
    if rollback and not modes:
        fail("%s: session %d did not start in rollback mode:\n%s" % (name, index + 1, tail(folder)))
    if not rollback and modes:
        fail("%s: session %d started in rollback mode" % (name, index + 1))
    if rollback and prediction is not None and modes[-1] != (str(delay), str(prediction)):
        fail("%s: session %d rollback D/P %s, not (%d, %d)" % (name, index + 1, modes[-1], delay, prediction))


def check_session_steps(folder, slot):
    """What the session start does for the match besides the link: the agreed boot, the title's split
    view and the keyboard rows."""
    text = log(folder).split("psx_netplay: started ")[1]
    name = os.path.basename(folder)
    for line in ("quelvaron: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)",
                 "quelvaron: netplay local viewport on: vertical split, port %d's half, 16:9 aspect" % (slot + 1),
                 "quelvaron: netplay keyboard: player 1's keys drive port %d for this match" % (slot + 1)):
        if line not in text:
            fail("%s: %r missing from the session start:\n%s" % (name, line, tail(folder)))


def reached(tick):
    pattern = re.compile(r"quelvaron: rb live dig local sim=(\d+)|scripted-netplay: leaving the match at tick (\d+)")

    def done(text):
        ticks = [int(a or b) for a, b in pattern.findall(text)]
        return bool(ticks) and max(ticks) >= tick
    return done


def lan_room(work):
    host_script = ("name Den\ndelay 6\nprediction 8\nrollback 1\nlan_host 0.0.0.0:7800 Den secret\n"
                   "members 2\nstart\nlaunch\n"
                   "---\ndelay 9\nrollback 0\nmembers 2\nstart\nlaunch\n"
                   "---\nquit\n")
    guest_script = ("lan_join Den secret\nlaunch\n"
                    "---\nlaunch\n"
                    "---\nplay\n")
    # The host chose the high-level BIOS and fast boot for itself; the match
    # boots as the game says (the real intro), as the guest does.
    host = make_folder(work, "lan_host", host_script,
                       "settings_format = 2\n\n[video]\nfast_boot = true\nbios_hle = true\n")
    # The guest's name is the one stored in its settings from an earlier run.
    guest = make_folder(work, "lan_guest", guest_script, '[netplay]\nplayer_name = "Gus"\n')
    # Broadcasts leave through the veth pair on both sides.
    subprocess.run(["ip", "route", "add", "default", "dev", "qv0"], check=False)
    subprocess.run(peer_ns(["ip", "route", "add", "default", "dev", "qv1"]), check=False)
    peers = [(host, start(host, end_tick=240)), (guest, start(guest, in_peer_ns=True))]
    try:
        wait(peers, "the first match", lambda t: len(starts(t)) >= 1 and ARMED in t)
        for folder, slot in ((host, 0), (guest, 1)):
            check_start(folder, 0, slot, 6, True, 8)
            check_session_steps(folder, slot)
        if "scripted-netplay: members Den, Gus" not in log(host):
            fail("the room does not show the guest's stored name:\n" + tail(host))
        settled = "quelvaron: Netplay: this match uses the game's own BIOS setting."
        if settled not in log(host) or settled in log(guest):
            fail("only the host's boot settings differ from the game's:\n" + tail(host))
        wait(peers, "the rematch", lambda t: len(starts(t)) >= 2)
        for folder, slot in ((host, 0), (guest, 1)):
            check_start(folder, 1, slot, 9, False)
        # The host leaves again and quits at its launcher; the guest plays offline.
        hp = peers[0][1][0]
        try:
            rc = hp.wait(timeout=LIMIT_S)
        except subprocess.TimeoutExpired:
            fail("the host did not quit after the rematch:\n" + tail(host))
        if rc != 0:
            fail("the host exited %d:\n%s" % (rc, tail(host)))
        wait([peers[1]], "the offline session", lambda t: "quelvaron: rematch from lobby (netplay=0)" in t and
             t.count("quelvaron: bios_backend=") >= 3)
        text = log(guest)
        if len(starts(text)) != 2:
            fail("the guest's offline Play started a netplay session:\n" + tail(guest))
    finally:
        stop(peers)
    print("lan: delay 6 rollback, then delay 9 delay-sync after the rematch; the offline Play was offline")


def start_lobby(launch_extra=None):
    """The fake lobby and its URL; launch_extra: members every launch message carries."""
    lobby = subprocess.Popen([FAKE_LOBBY], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    line = lobby.stdout.readline().decode()
    if not line.startswith("port "):
        lobby.kill()
        fail("the fake lobby did not start: " + line)
    if launch_extra:
        lobby.stdin.write(("launch %s\n" % launch_extra).encode())
        lobby.stdin.flush()
    return lobby, "ws://127.0.0.1:%d" % int(line.split()[1])


LOBBY_SETTINGS = "[netplay]\nlobby_allow_plaintext = true\n"


def lobby_room(work):
    lobby, url = start_lobby()
    try:
        settings = LOBBY_SETTINGS
        host_script = ("name Host\nlobby %s\ndelay 7\nprediction 10\nrollback 1\nlobby_host Den 0.0.0.0:7777\n"
                       "members 2\nready\nstart\nlaunch\n" % url)
        guest_script = "name Guest\nlobby %s\nlobby_join Den\nready\nlaunch\n" % url
        host = make_folder(work, "lobby_host", host_script, settings)
        guest = make_folder(work, "lobby_guest", guest_script, settings)
        peers = [(host, start(host)), (guest, start(guest))]
        try:
            wait(peers, "the lobby match", lambda t: len(starts(t)) >= 1)
            for folder, slot in ((host, 0), (guest, 1)):
                check_start(folder, 0, slot, 7, True, 10)
            wait(peers, "tick 120 of the lobby match", reached(120))
        finally:
            stop(peers)
    finally:
        lobby.kill()
        lobby.wait()
    print("lobby: delay 7 prediction 10 rollback on both, linked past tick 120")


DIG = re.compile(r"quelvaron: rb live dig local sim=(\d+) core=([0-9a-f]{8})")


def digests(text):
    """The last core digest each sampled tick printed."""
    return {int(sim): core for sim, core in DIG.findall(text)}


def room_with_spectator(work, name, launch_extra=None):
    """A room with a spectator, relayed through its host when the lobby asks for it (launch_extra
    {"transport":"host"}), else an ordinary one its host carries because a spectator watches: either
    way the host binds the relay hub the guest and the spectator dial, the spectator watches without a
    seat from relay slot 2, and it plays the match past tick 120 in step with the players."""
    lobby, url = start_lobby(launch_extra)
    try:
        host_script = ("name Host\nlobby %s\nspectators 1\ndelay 4\nrollback 0\nlobby_host Den 0.0.0.0:7777\n"
                       "members 3\nready\nstart\nlaunch\n" % url)
        guest_script = "name Guest\nlobby %s\nlobby_join Den 0.0.0.0:7778\nready\nlaunch\n" % url
        watcher_script = "name Watcher\nlobby %s\nlobby_join Den 0.0.0.0:7779\nlaunch\n" % url
        host = make_folder(work, name + "_host", host_script, LOBBY_SETTINGS)
        guest = make_folder(work, name + "_guest", guest_script, LOBBY_SETTINGS)
        watcher = make_folder(work, name + "_watcher", watcher_script, LOBBY_SETTINGS)
        peers = [(host, start(host)), (guest, start(guest))]
        try:
            # The guest takes the free seat; the watcher joins the full room after it.
            wait(peers, "the guest's seat", lambda t: "lobby_join -> 1" in t or "lobby_host -> 1" in t)
            peers.append((watcher, start(watcher)))
            wait(peers, "the %s match" % name, lambda t: len(starts(t)) >= 1)
            for folder, slot in ((host, 0), (guest, 1), (watcher, 2)):
                check_start(folder, 0, slot, 4, False)
            lines = {host: "psx_netplay: relay hub on 0.0.0.0:7777 for the players and spectators",
                     watcher: "quelvaron: SPECTATING - simulating 2 seat(s) from the wire, relay slot 2"}
            for folder, line in lines.items():
                if line not in log(folder):
                    fail("%s: %r missing:\n%s" % (os.path.basename(folder), line, tail(folder)))
            # The spectator simulates the match itself, from the players' inputs the hub passes on.
            wait(peers, "tick 120 of the %s match on all three" % name, reached(120))
        finally:
            stop(peers)
        seen = [digests(log(folder)) for folder in (host, guest, watcher)]
        common = sorted(set(seen[0]) & set(seen[1]) & set(seen[2]))
        if not common or max(common) < 96:
            fail("%s: too few ticks sampled by all three: %s" % (name, common))
        differ = [(t, [d[t] for d in seen]) for t in common if len({d[t] for d in seen}) != 1]
        if differ:
            fail("%s: the spectator is out of step (tick, host, guest, watcher): %s" % (name, differ[:5]))
    finally:
        lobby.kill()
        lobby.wait()
    print("%s: the host's hub carried the match to its spectator, in step through tick %d" % (name, max(common)))


def main():
    # Beside the build, so the product links into each program folder.
    def rooms(work):
        lan_room(work)
        lobby_room(work)
        room_with_spectator(work, "relayed", '{"transport":"host"}')
        room_with_spectator(work, "watched")

    run_in_work_folder("netplay_launcher_e2e_", rooms, os.path.join(BUILD, "tests", "netplay"))


if __name__ == "__main__":
    main()

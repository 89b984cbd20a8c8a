#!/usr/bin/env python3
"""Two recompiled demo products (the demo project's build-release/quelvaron, the product a game's
project builds) play a match on loopback with scripted pads, once in delay-sync mode and once in
rollback mode over a late, lossy link (so predictions miss and each peer rolls back): both arm
lockstep, the last core digest each printed for every sampled tick agrees with the other's, the
digests change as the demo runs, every rollback peer loaded its snapshots, and, asked to stop, each
reports that at least 95% of the guest's CPU cycles after the game's entry ran natively: the demo's
text runs natively again after every snapshot load.

usage: native_demo_match.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import product_peers  # noqa: E402
from product_peers import fail, free_udp_ports, log_of, tail  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
PROJECT = os.path.join(BUILD, "demo", "project")
PRODUCT = os.path.join(PROJECT, "build-release", "quelvaron")
DISC = os.path.join(BUILD, "demo", "demo.cue")
SAMPLE_EVERY = 32
# Past the scripted pads' start (tick 64) by some seconds of play.
LAST_SAMPLE = 640
# Generous: a loaded machine may run the match slowly.
MATCH_LIMIT_S = 240
EXIT_LIMIT_S = 60
DIG = re.compile(r"quelvaron: rb live dig local sim=(\d+) core=([0-9a-f]{8})")
NATIVE = re.compile(r"quelvaron: native share after game entry: ([0-9.]+)%")
ARMED = "quelvaron: netplay lockstep armed (sim_tick=0, vsync off)"
LOADED = "savestate: load_timing "
LEAST_NATIVE = 95.0
# The delay-sync session's own mode; rollback is asked for by the environment,
# with the link each peer sees (its own loss pattern) and whether the peer must
# have loaded snapshots.
MODES = (("delay-sync", {}, False),
         ("rollback", dict(PSX_NET_MODE="rb", **product_peers.LOSSY_LINK), True))


def peer_folder(work, name):
    """The project's game.toml with the memory cards in the peer's own folder."""
    folder = os.path.join(work, name)
    os.makedirs(folder)
    with open(os.path.join(PROJECT, "game.toml")) as f:
        toml = f.read()
    toml = toml.replace("[runtime]\n", '[runtime]\nmemcard_dir = "%s"\n' % os.path.join(folder, "cards"))
    with open(os.path.join(folder, "game.toml"), "w") as f:
        f.write(toml)
    shutil.copy(os.path.join(PROJECT, "seeds.txt"), folder)
    return folder


def digests(text):
    """The last digest line of each sampled tick (a re-simulated tick may print again)."""
    return {int(sim): core for sim, core in DIG.findall(text)}


def wait_for(peers, tick):
    deadline = time.monotonic() + MATCH_LIMIT_S
    while time.monotonic() < deadline:
        # One sample past the last compared, so a rollback peer's last word on it is in.
        if all(tick + SAMPLE_EVERY in digests(log_of(folder)) for folder, _ in peers):
            return
        for folder, (p, _) in peers:
            if p.poll() is not None:
                fail("%s ended (exit %d) before tick %d:\n%s" % (os.path.basename(folder), p.returncode, tick,
                                                                 tail(folder)))
        time.sleep(0.5)
    fail("tick %d not reached in %d s:\n%s\n---\n%s" % (tick, MATCH_LIMIT_S, tail(peers[0][0]), tail(peers[1][0])))


def check_match(mode, loads, a, b):
    for folder in (a, b):
        text = log_of(folder)
        if ARMED not in text:
            fail("%s (%s) did not arm lockstep:\n%s" % (os.path.basename(folder), mode, tail(folder)))
        if "rb DESYNC" in text:
            fail("%s (%s) reported a desync:\n%s" % (os.path.basename(folder), mode, tail(folder)))
        if loads and LOADED not in text:
            fail("%s (%s) never loaded a snapshot:\n%s" % (os.path.basename(folder), mode, tail(folder)))
        share = NATIVE.search(text)
        if not share or float(share.group(1)) < LEAST_NATIVE:
            fail("%s (%s) did not run the demo natively:\n%s" % (os.path.basename(folder), mode, tail(folder)))
    da, db = digests(log_of(a)), digests(log_of(b))
    sampled = range(0, LAST_SAMPLE + 1, SAMPLE_EVERY)
    differ = [(t, da.get(t), db.get(t)) for t in sampled if da.get(t) is None or da.get(t) != db.get(t)]
    if differ:
        fail("%s: core digests differ or are missing (tick, A, B): %s" % (mode, differ[:10]))
    if len(set(da[t] for t in sampled)) < 2:
        fail("%s: the core digest never changed" % mode)
    return len(sampled)


def play(work, mode, more, loads):
    a, b = peer_folder(work, mode + "-a"), peer_folder(work, mode + "-b")
    port_a, port_b = free_udp_ports()
    peers = []
    try:
        for folder, seed, args in ((a, 11, ["--net-slot", "0", "--net-bind", "127.0.0.1:%d" % port_a]),
                                   (b, 22, ["--net-slot", "1", "--net-bind", "127.0.0.1:%d" % port_b,
                                            "--net-peer", "127.0.0.1:%d" % port_a])):
            argv = [PRODUCT, "--no-launcher", "--headless", "--game", os.path.join(folder, "game.toml"), "--disc",
                    DISC, "--netplay"] + args
            env = product_peers.peer_env(seed, DNET_SIM_SEED=str(seed + 1), **more)
            peers.append((folder, product_peers.start_peer(argv, folder, env)))
        wait_for(peers, LAST_SAMPLE)
        # Asked to stop, each says how much of the guest's time ran natively.
        for _, (p, _) in peers:
            p.terminate()
        for folder, (p, _) in peers:
            try:
                p.wait(timeout=EXIT_LIMIT_S)
            except subprocess.TimeoutExpired:
                fail("%s (%s) did not end when asked:\n%s" % (os.path.basename(folder), mode, tail(folder)))
        samples = check_match(mode, loads, a, b)
    finally:
        for _, (p, out) in peers:
            if p.poll() is None:
                p.kill()
                p.wait()
            out.close()
    print("%s: %d sampled core digests equal through tick %d" % (mode, samples, LAST_SAMPLE))


def main():
    if not os.path.isfile(PRODUCT):
        fail("the demo project's product is not built: " + PRODUCT)

    def matches(work):
        for mode, more, loads in MODES:
            play(work, mode, more, loads)

    product_peers.run_in_work_folder("native_demo_match_", matches)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Two headless runtimes play a delay-sync match on loopback with scripted pads on the two-player
input program: both announce the wait for tick 0 and arm lockstep, and their sampled core digests
agree on every sampled tick through tick 1,800 with no divergence reported. Peer B is then killed;
A ends the match with the player sentence and exit code 0. Last, the refused starts: each ends
with exit code 1 and its refusal kind.

usage: netplay_runtime_e2e.py BUILD_DIR
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_disc import make_guest_disc  # noqa: E402
import product_peers  # noqa: E402
from product_peers import fail, free_udp_port, free_udp_ports, log_of, tail  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
PRODUCT = os.path.join(BUILD, "quelvaron")
TICKS = 1800
SAMPLE_EVERY = 32
LAST_SAMPLE = TICKS // SAMPLE_EVERY * SAMPLE_EVERY
# Generous: a loaded machine (two cores, other tests) may run the guest slowly.
MATCH_LIMIT_S = 600
EXIT_LIMIT_S = 120
DIG = re.compile(r"quelvaron: rb live dig local sim=(\d+) core=([0-9a-f]{8})")


def make_peer_folder(work, name):
    # Each peer gets its own folder: disc, game.toml and memory cards.
    folder = os.path.join(work, name)
    os.makedirs(folder)
    make_guest_disc(BUILD, folder, os.path.join(BUILD, "guest/netpads.exe"), "NETPADS.EXE", "QVNETPADS", "netpads",
                    "QVNETPADS")
    return folder


def peer_env(seed):
    return product_peers.peer_env(seed)


def product_args(folder, extra):
    return product_peers.product_args(PRODUCT, folder, "netpads.cue", extra)


def start_peer(folder, seed, extra):
    return product_peers.start_peer(product_args(folder, extra), folder, peer_env(seed))


def digests(text):
    seen = {}
    for sim, core in DIG.findall(text):
        seen.setdefault(int(sim), core)
    return seen


def wait_for_tick(peers, tick):
    deadline = time.monotonic() + MATCH_LIMIT_S
    while time.monotonic() < deadline:
        if all(tick in digests(log_of(folder)) for folder, _ in peers):
            return
        for folder, p in peers:
            if p.poll() is not None:
                fail("%s ended (exit %d) before tick %d:\n%s" % (os.path.basename(folder), p.returncode, tick,
                                                                 tail(folder)))
        time.sleep(0.5)
    fail("tick %d not reached in %d s:\n%s\n---\n%s" % (tick, MATCH_LIMIT_S, tail(peers[0][0]), tail(peers[1][0])))


def check_match(a, b):
    for folder in (a, b):
        text = log_of(folder)
        for line in ("quelvaron: netplay waiting for peer START + tick-0 admit…",
                     "quelvaron: netplay lockstep armed (sim_tick=0, vsync off)"):
            if line not in text:
                fail("%s did not print %r:\n%s" % (os.path.basename(folder), line, tail(folder)))
        if "FIRST CORE DIVERGE" in text:
            line = next(l for l in text.splitlines() if "FIRST CORE DIVERGE" in l)
            fail("%s reported a divergence: %s" % (os.path.basename(folder), line))
    da, db = digests(log_of(a)), digests(log_of(b))
    sampled = range(0, LAST_SAMPLE + 1, SAMPLE_EVERY)
    missing = [t for t in sampled if t not in da or t not in db]
    if missing:
        fail("sampled ticks without a digest line: %s" % missing[:10])
    differ = [(t, da[t], db[t]) for t in sampled if da[t] != db[t]]
    if differ:
        fail("core digests differ (tick, A, B): %s" % differ[:10])
    if len(set(da[t] for t in sampled)) < 2:
        fail("the core digest never changed")
    return len(sampled)


def stop_peers(*peers):
    """Kills the peers (process, log file) still running and closes their logs."""
    for p, out in peers:
        if p.poll() is None:
            p.kill()
            p.wait()
        out.close()


def kill_and_wait(a_proc, b_proc, limit_s):
    """Kills B (SIGKILL); A's exit code and the seconds it took, or (None, limit_s) when A still runs."""
    b_proc.send_signal(signal.SIGKILL)
    b_proc.wait()
    killed = time.monotonic()
    try:
        rc = a_proc.wait(timeout=limit_s)
    except subprocess.TimeoutExpired:
        return None, limit_s
    return rc, time.monotonic() - killed


def check_peer_kill(a_proc, a, b_proc):
    rc, took_s = kill_and_wait(a_proc, b_proc, EXIT_LIMIT_S)
    if rc is None:
        a_proc.kill()
        fail("A did not end after B was killed:\n" + tail(a))
    took_ms = took_s * 1000
    if rc != 0:
        fail("A exited %d after B was killed:\n%s" % (rc, tail(a)))
    if "quelvaron: The match ended: the other player left or stopped responding." not in log_of(a):
        fail("A did not print the peer-left sentence:\n" + tail(a))
    return took_ms


def run_match(work):
    a = make_peer_folder(work, "a")
    b = make_peer_folder(work, "b")
    port_a, port_b = free_udp_ports()
    pa, fa = start_peer(a, 11, ["--netplay", "--net-slot", "0", "--net-bind", "127.0.0.1:%d" % port_a])
    pb, fb = start_peer(b, 22, ["--netplay", "--net-slot", "1", "--net-bind", "127.0.0.1:%d" % port_b,
                                "--net-peer", "127.0.0.1:%d" % port_a])
    try:
        wait_for_tick([(a, pa), (b, pb)], LAST_SAMPLE)
        samples = check_match(a, b)
        took_ms = check_peer_kill(pa, a, pb)
    finally:
        stop_peers((pa, fa), (pb, fb))
    print("match: %d sampled digests equal through tick %d; A ended %.0f ms after B was killed" %
          (samples, LAST_SAMPLE, took_ms))


def refused(folder, case):
    name, args, kind, title, message, lines, disc = case
    report = os.path.join(folder, "psx_last_run_report.json")
    if os.path.exists(report):
        os.remove(report)
    cmd = product_args(folder, args) if disc else [PRODUCT, "--no-launcher", "--headless"] + args
    p = subprocess.run(cmd, cwd=folder, env=peer_env(0), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=EXIT_LIMIT_S)
    text = p.stdout.decode(errors="replace")
    if p.returncode != 1:
        fail("%s: exit %d, not 1:\n%s" % (name, p.returncode, text))
    for line in lines + ["quelvaron: start refused (%s)" % kind]:
        if line not in text:
            fail("%s: %r missing:\n%s" % (name, line, text))
    # The run report carries the refusal's kind, title and text for the launcher.
    with open(report) as f:
        got = json.load(f).get("start_refused") or {}
    want = {"kind": kind, "title": title, "message": message}
    if any(got.get(k) != v for k, v in want.items()):
        fail("%s: the run report's refusal is %r, not %r" % (name, got, want))


def run_refusals(work):
    folder = make_peer_folder(work, "refusals")
    held = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # no SO_REUSEADDR
    held.bind(("127.0.0.1", 0))
    port = held.getsockname()[1]
    try:
        bind_text = "No address to listen on was given for this match, so it cannot start."
        disc_text = ("Online play needs a verified disc image and none is selected, so the match cannot start. "
                     "Select the disc image this build needs: its .cue file, or a .chd.")
        held_line = ("quelvaron: netplay start failed (-3) — Netplay could not open UDP port %d on 127.0.0.1 (system "
                     "error 98). Another program or the operating system holds that port. Choose another port and "
                     "start again." % port)
        nonsense_line = ("quelvaron: netplay start failed (-3) — Netplay could not start: \"nonsense\" is not an "
                         "address and a port to listen on.")
        seat_text = ("This player's slot 2 has no seat: a match plays the console's two controller ports only (no "
                     "multitap over netplay).")
        # The run report's text hides the addresses.
        held_report = ("Netplay could not open UDP port %d on (address) (system error 98). Another program or the "
                       "operating system holds that port. Choose another port and start again." % port)
        nonsense_report = 'Netplay could not start: "(address)" is not an address and a port to listen on.'
        # name, arguments, kind, title, report text, printed lines, with the disc
        cases = [
            ("empty bind", ["--netplay", "--net-slot", "0", "--net-bind", ""], "netplay_address",
             "Match could not start", bind_text,
             ["quelvaron: netplay refused — empty bind (bind='' peer='' session=1)"], True),
            ("no verified disc", ["--netplay", "--net-slot", "0", "--net-bind", "127.0.0.1:%d" % free_udp_port()],
             "netplay_disc", "Disc not valid for online play", disc_text,
             ["quelvaron: netplay refused — no verified disc TOC fingerprint (mount the supported .cue dump)"],
             False),
            ("port held", ["--netplay", "--net-slot", "0", "--net-bind", "127.0.0.1:%d" % port], "netplay_start",
             "Match could not start", held_report, [held_line], True),
            ("not an address", ["--netplay", "--net-slot", "0", "--net-bind", "nonsense"], "netplay_start",
             "Match could not start", nonsense_report, [nonsense_line], True),
            # A third player's slot is refused, never played as another's.
            ("third slot", ["--netplay", "--net-slot", "2", "--net-bind", "127.0.0.1:%d" % free_udp_port()],
             "netplay_seat", "Match could not start", seat_text, ["quelvaron: netplay refused — " + seat_text], True),
        ]
        for case in cases:
            refused(folder, case)
    finally:
        held.close()
    print("refusals: %d refused starts ended with exit code 1 and their kind" % len(cases))


def main():
    def checks(work):
        run_refusals(work)
        run_match(work)

    product_peers.run_in_work_folder("netplay_runtime_e2e_", checks)


if __name__ == "__main__":
    main()

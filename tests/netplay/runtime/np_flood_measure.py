#!/usr/bin/env python3
"""How a match of two headless runtimes (delay-sync, or rollback with MODE "rb") holds up while the host is flooded with datagrams
that carry the guest's address and a well-formed header but a wrong tag (np_flood, RATE a second):
prints the ticks a second the host reached over the flooded stretch, its longest admission wait, and
the drops the session counted. A measurement, not a test (nothing is asserted); run by hand in a
network namespace of its own (np_flood writes raw packets, which the namespace allows):
  sh tests/net/run_isolated.sh lo python3 tests/netplay/runtime/np_flood_measure.py BUILD_DIR [RATE [SECONDS [MODE [BYTES]]]]
With QV_MEASURE_PRODUCT naming another build's product, that one plays (the same guest disc and
flood tool), for a figure before and after a change.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netplay_runtime_e2e as e2e  # noqa: E402  (reads BUILD_DIR from argv[1] as this script does)

RATE = int(sys.argv[2]) if len(sys.argv) > 2 else 90000
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
MODE = sys.argv[4] if len(sys.argv) > 4 else "delay"
BYTES = sys.argv[5] if len(sys.argv) > 5 else "0"
FLOOD = os.path.join(e2e.BUILD, "tests", "netplay", "np_flood")
LIVE = re.compile(r"quelvaron: rb live dig local sim=(\d+)")
WAITING = re.compile(r"quelvaron: netplay admit waiting sim=\d+ stall=\S+ lead=-?\d+ \((\d+)ms")
STARTED = re.compile(r"psx_netplay: started .* session=(\d+) ")


def highest(folder):
    ticks = [int(t) for t in LIVE.findall(e2e.log_of(folder))]
    return max(ticks) if ticks else -1


def wait_for(what, done, limit_s=120):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if done():
            return
        time.sleep(0.1)
    e2e.fail(what + " not reached")


def measure(work):
    a, b = e2e.make_peer_folder(work, "a"), e2e.make_peer_folder(work, "b")
    port_a, port_b = e2e.free_udp_ports()
    def start(folder, seed, extra):
        # A window (offscreen) paces the frames as a player's does: between
        # frames nobody reads the socket.
        env = e2e.product_peers.peer_env(seed, PSX_NET_MODE=MODE)
        args = [a for a in e2e.product_args(folder, extra) if a != "--headless"] + ["--renderer", "software"]
        args[0] = os.environ.get("QV_MEASURE_PRODUCT", args[0])
        return e2e.product_peers.start_peer(args, folder, env)
    pa, fa = start(a, 11, ["--netplay", "--net-slot", "0", "--net-bind", "127.0.0.1:%d" % port_a])
    pb, fb = start(b, 22, ["--netplay", "--net-slot", "1", "--net-bind", "127.0.0.1:%d" % port_b,
                           "--net-peer", "127.0.0.1:%d" % port_a])
    flood = None
    try:
        # From tick 128 on: past the boot, in steady play.
        wait_for("tick 128", lambda: highest(a) >= 128 and highest(b) >= 128)
        session = STARTED.search(e2e.log_of(a)).group(1)
        before_waits = len(WAITING.findall(e2e.log_of(a)))
        t0, start_tick = time.monotonic(), highest(a)
        flood = subprocess.Popen([FLOOD, "--from", "127.0.0.1:%d" % port_b, "--to", "127.0.0.1:%d" % port_a,
                                  "--rate", str(RATE), "--seconds", str(SECONDS), "--session", session, "--bytes", BYTES],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = flood.communicate(timeout=SECONDS + 60)[0].decode().strip()
        took, end_tick = time.monotonic() - t0, highest(a)
        waits = [int(ms) for ms in WAITING.findall(e2e.log_of(a))[before_waits:]]
        ended = pa.poll()
        print("flood %d/s for %.1f s (%s): host ticks %d -> %d, %.1f ticks/s; longest admit wait printed %d ms%s" %
              (RATE, took, out, start_tick, end_tick, (end_tick - start_tick) / took, max(waits) if waits else 0,
               "; the host ended (exit %d)" % ended if ended is not None else ""))
    finally:
        if flood and flood.poll() is None:
            flood.kill()
        e2e.stop_peers((pa, fa), (pb, fb))
    for line in e2e.log_of(a).splitlines():
        if "likely" in line or "bad tag" in line or "datagrams dropped" in line:
            print("host: " + line)


def main():
    e2e.product_peers.run_in_work_folder("np_flood_measure_", measure)


if __name__ == "__main__":
    main()

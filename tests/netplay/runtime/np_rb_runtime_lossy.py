#!/usr/bin/env python3
"""Two headless runtimes play a 3,600-tick rollback match (PSX_NET_MODE=rb) on the two-player input
program with scripted pads, each through the link simulator (150 ms, +/-30 ms, 5 % loss, a seed of
its own). Both must begin and commit episodes and report no DESYNC, and the last "rb live dig" line
of every sampled tick must agree on both peers up to the final tick - 128 (a tick re-simulated by an
episode prints its line again). Then peer B is killed and A must end with exit code 0. Prints the
ticks a second reached, the longest admission wait reported and how A ended.

Run by hand (it takes minutes), best in a network namespace of its own:
  sh tests/net/run_isolated.sh lo python3 tests/netplay/runtime/np_rb_runtime_lossy.py BUILD_DIR [SEED_A SEED_B]
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netplay_runtime_e2e as e2e  # noqa: E402  (reads BUILD_DIR from argv[1] as this script does)

TICKS = 3600
SAMPLE_EVERY = 32
AGREE_THROUGH = TICKS - 128
MATCH_LIMIT_S = 900
EXIT_LIMIT_S = 60
LIVE = re.compile(r"quelvaron: rb live dig local sim=(\d+) (.*)")
WAITING = re.compile(r"quelvaron: netplay admit waiting sim=\d+ stall=\S+ lead=-?\d+ \((\d+)ms")
PEER_LEFT = "quelvaron: The match ended: the other player left or stopped responding."
OUT_OF_STEP = "quelvaron: The match ended: the players' games stopped running in step."


def last_lines(text):
    """The last live digest line of every sampled tick: a re-simulated tick replaces its earlier line."""
    last = {}
    for sim, rest in LIVE.findall(text):
        last[int(sim)] = rest
    return last


def highest(text):
    ticks = [int(sim) for sim, _ in LIVE.findall(text)]
    return max(ticks) if ticks else -1


def start_peer(folder, pad_seed, link_seed, extra):
    env = e2e.product_peers.peer_env(pad_seed, PSX_NET_MODE="rb", DNET_SIM_SEED=str(link_seed),
                                     **e2e.product_peers.LOSSY_LINK)
    return e2e.product_peers.start_peer(e2e.product_args(folder, extra), folder, env)


def play(peers, started):
    """Waits until both peers are past TICKS; returns the seconds it took."""
    deadline = started + MATCH_LIMIT_S
    while time.monotonic() < deadline:
        if all(highest(e2e.log_of(folder)) >= TICKS for folder, _ in peers):
            return time.monotonic() - started
        for folder, p in peers:
            if p.poll() is not None:
                e2e.fail("%s ended (exit %d) before tick %d:\n%s" % (os.path.basename(folder), p.returncode, TICKS,
                                                                      e2e.tail(folder)))
        time.sleep(0.25)
    e2e.fail("tick %d not reached in %d s:\n%s\n---\n%s" % (TICKS, MATCH_LIMIT_S, e2e.tail(peers[0][0]),
                                                             e2e.tail(peers[1][0])))


def check_match(a, b):
    problems = []
    for folder in (a, b):
        name, text = os.path.basename(folder), e2e.log_of(folder)
        for line in ("quelvaron: rb begin epoch=", "quelvaron: rb episode commit through="):
            if line not in text:
                problems.append("%s printed no %r line" % (name, line))
        if "rb DESYNC" in text:
            problems.append("%s reported a DESYNC" % name)
    la, lb = last_lines(e2e.log_of(a)), last_lines(e2e.log_of(b))
    sampled = range(0, AGREE_THROUGH + 1, SAMPLE_EVERY)
    missing = [t for t in sampled if t not in la or t not in lb]
    if missing:
        problems.append("sampled ticks without a live digest line: %s" % missing[:10])
    differ = [t for t in sampled if t in la and t in lb and la[t] != lb[t]]
    if differ:
        problems.append("%d of %d sampled ticks differ: %s" % (len(differ), len(sampled), differ[:10]))
        for t in differ[:3]:
            problems.append("  %d A: %s\n  %d B: %s" % (t, la[t], t, lb[t]))
    return problems, len(sampled)


def longest_wait_ms(folder):
    waits = [int(ms) for ms in WAITING.findall(e2e.log_of(folder))]
    return max(waits) if waits else 0


def kill_b(pa, a, pb):
    rc, took = e2e.kill_and_wait(pa, pb, EXIT_LIMIT_S)
    if rc is None:
        return ["A did not end within %d s after B was killed:\n%s" % (EXIT_LIMIT_S, e2e.tail(a))], "still running"
    text = e2e.log_of(a)
    how = "peer left" if PEER_LEFT in text else "admit stall" if OUT_OF_STEP in text else "no sentence"
    ended = "A exited %d %.1f s after B was killed (%s)" % (rc, took, how)
    return ([] if rc == 0 else [ended + ":\n" + e2e.tail(a)]), ended


def main():
    seed_a = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    seed_b = int(sys.argv[3]) if len(sys.argv) > 3 else 23
    work = tempfile.mkdtemp(prefix="np_rb_runtime_lossy_")
    a, b = e2e.make_peer_folder(work, "a"), e2e.make_peer_folder(work, "b")
    port_a, port_b = e2e.free_udp_ports()
    started = time.monotonic()
    pa, fa = start_peer(a, 11, seed_a, ["--netplay", "--net-slot", "0", "--net-bind", "127.0.0.1:%d" % port_a])
    pb, fb = start_peer(b, 22, seed_b, ["--netplay", "--net-slot", "1", "--net-bind", "127.0.0.1:%d" % port_b,
                                        "--net-peer", "127.0.0.1:%d" % port_a])
    try:
        secs = play([(a, pa), (b, pb)], started)
        problems, samples = check_match(a, b)
        waits = (longest_wait_ms(a), longest_wait_ms(b))
        episodes = [e2e.log_of(f).count("quelvaron: rb episode commit through=") for f in (a, b)]
        forks = e2e.log_of(a).count("quelvaron: rb hc-fork recovery begin")
        killed, ended = kill_b(pa, a, pb)
        problems += killed
    finally:
        e2e.stop_peers((pa, fa), (pb, fb))
    rate = TICKS / secs
    print("np_rb_runtime_lossy: seeds %d/%d: %d ticks in %.1f s: %.1f ticks a second, %.2f of 60 Hz" %
          (seed_a, seed_b, TICKS, secs, rate, rate / 60.0))
    print("np_rb_runtime_lossy: episodes committed A %d B %d, hash-fork recoveries %d; longest admit wait reported "
          "A %d ms B %d ms" % (episodes[0], episodes[1], forks, waits[0], waits[1]))
    print("np_rb_runtime_lossy: %d sampled ticks compared through %d; %s" % (samples, AGREE_THROUGH, ended))
    if problems:
        print("\n".join("FAIL: " + p for p in problems))
        print("logs kept in " + work)
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()

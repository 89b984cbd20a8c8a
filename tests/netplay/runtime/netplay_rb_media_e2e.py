#!/usr/bin/env python3
"""Two headless runtimes play a rollback match through a lossy link late by several ticks (each its
own simulator seed) on the two-player program that shows its display in 24-bit colour for three seconds. Both
must pass the media window the same way: media seen ("rewind-defer ON" and 24-bit "media" lines),
the settle line when it ends, the lockstep released once the cores confirmed, with no "rb DESYNC";
rollback episodes begin and commit around it; and the last core digest line each peer printed for
every sampled tick agrees, through ticks well after the program stopped reading the pads. (A
"FIRST CORE DIVERGE" line may appear: a tick simulated with a guessed input is compared before
its episode corrects it.)

usage: netplay_rb_media_e2e.py BUILD_DIR
"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from guest_disc import make_guest_disc  # noqa: E402
import product_peers  # noqa: E402
from product_peers import fail, free_udp_ports, log_of, tail  # noqa: E402

BUILD = os.path.abspath(sys.argv[1])
PRODUCT = os.path.join(BUILD, "quelvaron")
SAMPLE_EVERY = 32
# The program's frames (guest/netdepth24): 24-bit for 180 frames, then the
# pads are read for 300 more. One frame is one tick.
MEDIA_TICKS = 180
PADS_AFTER_MEDIA = 300
# The match runs four samples past the point 128 ticks after the last pad
# read, where inputs still in flight can no longer change the digests.
SETTLED = 128
FINAL_SAMPLES = 4
# Generous: a loaded machine may run the match slowly.
MATCH_LIMIT_S = 300
# The episodes this match must show come from inputs arriving after the tick
# that plays them. A peer plays its remote inputs the session delay (5 ticks)
# late, so a link slower than that always makes some late. Left on, the
# automatic delay grows the delay until they are few, and a loaded machine's
# slow ticks widen it too: at 38 ms a tick, 7 ticks cover the 150 ms link and
# a peer may never roll back. 400 ms is late by more than 5 ticks unless a tick
# takes over 80 ms.
ROLLBACK_LINK = dict(product_peers.LOSSY_LINK, DNET_SIM_LATENCY_MS="400", RBE_RB_AUTO_DELAY="0")

DIG = re.compile(r"quelvaron: rb live dig local sim=(\d+) core=([0-9a-f]{8})")
MEDIA_ON = "quelvaron: rb FMV rewind-defer ON (depth24/mdec; no invent)"
MEDIA = re.compile(r"quelvaron: rb FMV media sim=(\d+) depth24=(\d) mdec=(\d) xa=(\d) fmv_pend=(\d) "
                   r"cd_reading=(\d) mode=[0-9a-f]{2} present_pend=(\d)")
SETTLE = re.compile(r"quelvaron: rb FMV settle until sim=(\d+) invent_hold=(\d+) dense_lockstep min=(\d+) "
                    r"max=(\d+) confirm=16 \(no invent through lockstep MIN — covers loading tip\+1; hc primed\)")
RELEASE = re.compile(r"quelvaron: rb FMV lockstep RELEASE sim=(\d+) streak=(\d+) cap=(\d+) dense_until=(\d+) "
                     r"\(unlock_grace=64; promote_sweep; cores matched; invent off through unlock_grace §113\)")


def make_peer_folder(work, name):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    make_guest_disc(BUILD, folder, os.path.join(BUILD, "guest/netdepth24.exe"), "ND24.EXE", "QVND24", "nd24",
                    "QVND24")
    return folder


def start_peer(folder, input_seed, link_seed, extra):
    env = product_peers.peer_env(input_seed, PSX_NET_MODE="rb", DNET_SIM_SEED=str(link_seed), **ROLLBACK_LINK)
    args = product_peers.product_args(PRODUCT, folder, "nd24.cue", ["--netplay"] + extra)
    return product_peers.start_peer(args, folder, env)


def digests(text):
    """The last digest line of each sampled tick (a re-simulated tick may print again)."""
    return {int(sim): core for sim, core in DIG.findall(text)}


def media_end(text):
    m = SETTLE.search(text)
    return int(m.group(1)) - 24 if m else None


def final_tick(peers):
    """The last sampled tick to compare, once both peers printed the media's end."""
    ends = [media_end(log_of(folder)) for folder, _ in peers]
    if None in ends:
        return None
    last = max(ends) + PADS_AFTER_MEDIA + SETTLED + FINAL_SAMPLES * SAMPLE_EVERY
    return (last + SAMPLE_EVERY - 1) // SAMPLE_EVERY * SAMPLE_EVERY


def wait_for_end(peers):
    deadline = time.monotonic() + MATCH_LIMIT_S
    while time.monotonic() < deadline:
        last = final_tick(peers)
        if last is not None and all(last in digests(log_of(folder)) for folder, _ in peers):
            return last
        for folder, p in peers:
            if p.poll() is not None:
                fail("%s ended (exit %d) early:\n%s" % (os.path.basename(folder), p.returncode, tail(folder)))
        time.sleep(0.5)
    fail("the match did not get past the media window in %d s:\n%s\n---\n%s" %
         (MATCH_LIMIT_S, tail(peers[0][0]), tail(peers[1][0])))


def check_window(folder):
    """The media window's lines on one peer; returns (media start, end, release) ticks."""
    name, text = os.path.basename(folder), log_of(folder)
    if "rb DESYNC" in text:
        fail("%s printed a DESYNC line: %s" % (name, next(l for l in text.splitlines() if "rb DESYNC" in l)))
    if "dnet: *** LINK SIMULATOR ENGAGED ***" not in text:
        fail("%s: the link simulator was not engaged" % name)
    if text.count(MEDIA_ON) != 1:
        fail("%s printed %r %d times:\n%s" % (name, MEDIA_ON, text.count(MEDIA_ON), tail(folder)))
    media = [int(m[0]) for m in MEDIA.findall(text) if m[1] == "1"]
    settles, releases = SETTLE.findall(text), RELEASE.findall(text)
    if len(settles) != 1 or len(releases) != 1:
        fail("%s: %d settle and %d release lines, one each wanted:\n%s" % (name, len(settles), len(releases),
                                                                          tail(folder)))
    end = int(settles[0][0]) - 24
    if [int(v) for v in settles[0][1:]] != [end + 180, end + 180, end + 300]:
        fail("%s: settle line %r for media ending at %d" % (name, settles[0], end))
    want = list(range((end - MEDIA_TICKS + SAMPLE_EVERY - 1) // SAMPLE_EVERY * SAMPLE_EVERY, end, SAMPLE_EVERY))
    if media != want:
        fail("%s: 24-bit media lines at %s, for media ending at %d wanted %s" % (name, media, end, want))
    sim, streak, cap, dense = (int(v) for v in releases[0])
    if not (end + 180 <= sim < end + 300 and streak >= 16 and cap == end + 300 and dense >= sim + 64):
        fail("%s: release line %r for media ending at %d" % (name, releases[0], end))
    for line in ("quelvaron: rb begin epoch=", "quelvaron: rb episode commit through="):
        if line not in text:
            fail("%s: no %r line: the match never rolled back" % (name, line))
    return end - MEDIA_TICKS, end, sim


def compare(a, b, ticks, what):
    da, db = digests(log_of(a)), digests(log_of(b))
    missing = [t for t in ticks if t not in da or t not in db]
    if missing:
        fail("%s: sampled ticks without a digest line: %s" % (what, missing[:10]))
    differ = [(t, da[t], db[t]) for t in ticks if da[t] != db[t]]
    if differ:
        fail("%s: core digests differ (tick, A, B): %s" % (what, differ[:10]))


def run_match(work):
    a, b = make_peer_folder(work, "a"), make_peer_folder(work, "b")
    port_a, port_b = free_udp_ports()
    started = time.monotonic()
    pa, fa = start_peer(a, 11, 31, ["--net-slot", "0", "--net-bind", "127.0.0.1:%d" % port_a])
    pb, fb = start_peer(b, 22, 47, ["--net-slot", "1", "--net-bind", "127.0.0.1:%d" % port_b, "--net-peer",
                                    "127.0.0.1:%d" % port_a])
    try:
        last = wait_for_end([(a, pa), (b, pb)])
        took = time.monotonic() - started
    finally:
        for p in (pa, pb):
            if p.poll() is None:
                p.kill()
                p.wait()
        fa.close()
        fb.close()
    wa, wb = check_window(a), check_window(b)
    if wa[:2] != wb[:2]:
        fail("the peers saw media at different ticks: A %s, B %s" % (wa[:2], wb[:2]))
    start, end = wa[0], wa[1]
    release = min(wa[2], wb[2])
    # Every sampled tick, the media window's and the last ones (after the
    # program stopped reading the pads) among them.
    sampled = range(0, last + 1, SAMPLE_EVERY)
    compare(a, b, sampled, "sampled ticks")
    locked = [t for t in sampled if start <= t < release]
    episodes = [log_of(f).count("quelvaron: rb episode commit through=") for f in (a, b)]
    print("media %d-%d, lockstep released at %d/%d; digests equal on all %d sampled ticks through %d (%d in the "
          "window); %d/%d episodes committed; %.0f s" % (start, end, wa[2], wb[2], len(sampled), last, len(locked),
                                                       episodes[0], episodes[1], took))


def main():
    work = tempfile.mkdtemp(prefix="netplay_rb_media_e2e_")
    keep = os.environ.get("QV_KEEP_LOGS") == "1"
    try:
        run_match(work)
    except SystemExit:
        keep = True
        raise
    finally:
        if keep:
            print("logs kept in " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The test program quelvaron-debughost plays an input route named by PSX_INPUT_ROUTE_FILE
through its debug server's preload on the demo disc, headless:
- a one-pad route is preloaded before frame 0 (the input-route session admits it but does not
  play it a second time) and observed to the end (exit 0), traced: the device event ring is
  exported at the end;
- with PSX_INPUT_UPDATE_CLOCK the accepted-update replay logs every port-1 read-buttons poll and,
  since nothing accepts an update in this system, its watchdog ends the run (exit 4), leaving the
  failure's watched writes; the instruction fetch histogram writes its two frames' files;
- an update log already in the observation folder is refused and kept (exit 3).

usage: debughost_route_e2e.py BUILD_DIR
"""
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
PROGRAM = os.path.join(BUILD, "quelvaron-debughost")
FRAMES = 400


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def route_file(path):
    records = b"".join(struct.pack("<IHH", i + 1, 0xFFDF if 100 <= i < 150 else 0xFFFF, 0) for i in range(FRAMES))
    with open(path, "wb") as f:
        f.write(b"PSXRTI1\0" + struct.pack("<IIII", 1, 8, FRAMES, 0) + records)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(work, capture, extra=None):
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="180000",
               PSX_DEBUG_SERVER_PORT=str(free_port()), PSX_INPUT_ROUTE_FILE=os.path.join(work, "r.route"),
               PSX_INPUT_ROUTE_CAPTURE_DIR=capture)
    env.pop("PSX_DEBUG_OUT_DIR", None)
    env.update(extra or {})
    cmd = [PROGRAM, "--no-launcher", "--headless", "--game", os.path.join(BUILD, "demo/game.toml"), "--disc",
           os.path.join(work, "demo.cue")]
    p = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def main():
    work = tempfile.mkdtemp(prefix="debughost_route_e2e_")
    try:
        cue = os.path.join(BUILD, "demo", "demo.cue")
        shutil.copy(cue, work)
        for name in re.findall(r'FILE\s+"([^"]+)"', read(cue), re.I):
            shutil.copy(os.path.join(BUILD, "demo", name), work)
        route_file(os.path.join(work, "r.route"))

        plain = os.path.join(work, "plain")
        os.mkdir(plain)
        rc, out, err = run(work, plain, {"PSX_INPUT_ROUTE_TRACE": "1"})
        started = "input_route_preloaded: start_frame=0 frames=%d steps=3\n" % FRAMES
        if rc != 0 or out.count("input_route_preloaded:") != 1 or started not in out or \
                "input_route_complete: frames=%d" % FRAMES not in out:
            fail("preloaded route: exit %d\n%s\n%s" % (rc, out[-3000:], err[-3000:]))
        if "input_route_first_non_neutral: record=101 buttons=FFDF connected=1 analog=0" not in out:
            fail("the route's first press was not delivered on record 101\n" + out[-3000:])
        with open(os.path.join(plain, "device-events.json")) as f:
            events = json.load(f)
        if len(events) < 100 or not {"IRQ_DELIVER", "DMA_KICK"} <= {e["kind"] for e in events}:
            fail("device events: %d, kinds %s" % (len(events), sorted({e["kind"] for e in events})))

        timed = os.path.join(work, "timed")
        os.mkdir(timed)
        clock = {"PSX_INPUT_UPDATE_CLOCK": "0,0,0,0x1000,0,0,0,300,300,0,0,0",
                 "PSX_INPUT_HISTOGRAM_RANGE": "120,121", "PSX_INPUT_HISTOGRAM_SITES": "80010000"}
        rc, out, err = run(work, timed, clock)
        if rc != 4 or "accepted-update replay failed: accepted-update watchdog" not in err:
            fail("accepted-update replay: exit %d\n%s\n%s" % (rc, out[-3000:], err[-3000:]))
        log = read(os.path.join(timed, "update-clock.jsonl")).splitlines()
        polls = [line for line in log if line.startswith('{"kind":"poll",') and line.endswith(',"word":65535}')]
        if len(polls) < 100 or log[-1] != '{"kind":"failure","frame":301,"accepted":0,"reason":"accepted-update watchdog"}':
            fail("update log: %d polls, last %r" % (len(polls), log[-1:]))
        if "total_writes" not in read(os.path.join(timed, "update-failure-access.jsonl")):
            fail("no watched writes after the failure")
        for frame in (120, 121):
            counts = read(os.path.join(timed, "instructions-%06d.tsv" % frame))
            if not re.match(r"# retained=[1-9]\d* dropped=0 start_cycle=\d+ end_cycle=\d+\npc\tcount\n[0-9A-F]{8}\t", counts):
                fail("histogram counts of frame %d:\n%s" % (frame, counts[:300]))
            for name in ("instruction-first", "instruction-sites", "instruction-context", "dma-at", "sio-at"):
                suffix = ".json" if name.endswith("-at") else ".tsv"
                if not os.path.exists(os.path.join(timed, "%s-%06d%s" % (name, frame, suffix))):
                    fail("missing %s of frame %d" % (name, frame))

        kept = os.path.join(work, "kept")
        os.mkdir(kept)
        with open(os.path.join(kept, "update-clock.jsonl"), "w") as f:
            f.write("earlier run\n")
        rc, out, err = run(work, kept, clock)
        if rc != 3 or "output update-clock.jsonl: File exists" not in err or \
                read(os.path.join(kept, "update-clock.jsonl")) != "earlier run\n":
            fail("existing update log: exit %d\n%s" % (rc, err[-3000:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


main()

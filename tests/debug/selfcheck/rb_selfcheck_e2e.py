#!/usr/bin/env python3
"""Runs the rollback self-check in the product on the demo disc with the test BIOS.

A run with a short interval, an injected fault and the pad masher must end its first window
with a COLD line naming only "ram" at the middle frame and a PASS verdict counting that one cold
mismatch; a run without the HLE scheduler must say the check is off.

usage: rb_selfcheck_e2e.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

BUILD = os.path.abspath(sys.argv[1])
PRODUCT = os.path.join(BUILD, "quelvaron")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(work, extra, until, timeout):
    """Runs the product until a stderr line matches `until` (or it ends); returns stderr."""
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="150000")
    env.update(extra)
    cmd = [PRODUCT, "--no-launcher", "--headless", "--game", os.path.join(BUILD, "demo/game.toml"), "--disc",
           os.path.join(work, "demo.cue")]
    p = subprocess.Popen(cmd, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    timer = threading.Timer(timeout, p.kill)
    timer.start()
    lines = []
    try:
        for raw in p.stderr:
            line = raw.decode(errors="replace")
            lines.append(line)
            if re.search(until, line):
                break
    finally:
        timer.cancel()
        p.kill()
        p.wait()
    return "".join(lines)


def main():
    work = tempfile.mkdtemp(prefix="rb_selfcheck_e2e_")
    try:
        cue = os.path.join(BUILD, "demo", "demo.cue")
        shutil.copy(cue, work)
        for name in re.findall(r'FILE\s+"([^"]+)"', open(cue).read(), re.I):
            shutil.copy(os.path.join(BUILD, "demo", name), work)

        err = run(work, {"PSX_RB_SELFCHECK": "1", "PSX_RB_SELFCHECK_INTERVAL": "120",
                         "PSX_RB_SELFCHECK_FAULT": "1", "PSX_RB_SELFCHECK_MASH": "1"},
                  r"selfcheck win#1 (PASS|FAIL|aborted)", 240)
        if "quelvaron: selfcheck enabled interval=120 span=32 fault=1 prime=1 mash=1 rate=75 seed=12648430\n" \
                not in err:
            fail("no start line\n" + err[-3000:])
        if not re.search(r"quelvaron: selfcheck win#1 snap boundary=(\d+) pc=0x[0-9a-f]{8} bytes=\d+ span=32", err):
            fail("no snapshot\n" + err[-3000:])
        if int(re.search(r"snap boundary=(\d+)", err).group(1)) < 900:
            fail("the first window opened before boundary 900")
        for line in ("quelvaron: selfcheck win#1 ambient-prime done", "quelvaron: selfcheck win#1 fault injected idx=16\n",
                     "quelvaron: selfcheck win#1 replay#3 begin"):
            if line not in err:
                fail("missing %r\n%s" % (line, err[-3000:]))
        cold = re.findall(r"quelvaron: selfcheck win#1 COLD idx=(\d+) parts=(\S+) ", err)
        if cold != [("16", "ram")]:
            fail("cold lines %r\n%s" % (cold, err[-3000:]))
        verdict = re.search(r"quelvaron: selfcheck win#1 PASS warm-resim\(#2vs#3\) 32/32; cold\(#1vs#2\) "
                            r"mismatched=1/32; restore-drift 0/32 \(pass=1 fail=0\) mash_edges=(\d+)\n", err)
        if not verdict or int(verdict.group(1)) == 0:
            fail("verdict\n" + err[-3000:])
        if "DIVERGE" in err:
            fail("a re-simulation diverged\n" + err[-3000:])

        err = run(work, {"PSX_RB_SELFCHECK": "1", "PSX_HLE_SCHEDULER": "0", "PSX_EXIT_AFTER_MS": "5000"},
                  r"selfcheck (enabled|disabled)", 120)
        if "quelvaron: selfcheck disabled \u2014 requires the HLE scheduler (rewind longjmp)\n" not in err:
            fail("HLE scheduler off\n" + err[-3000:])
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("rb_selfcheck_e2e: ok")


if __name__ == "__main__":
    main()

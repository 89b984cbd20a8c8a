#!/usr/bin/env python3
"""Resident memory of a long headless session (a soak report, not a test).

usage: python3 tools/rss_soak.py BUILD_DIR [--minutes M] [--every S]
                                 [--product PATH] [--json FILE] [--smaps]

Runs the demo's native product (BUILD_DIR/demo/project/build-release/
quelvaron, or --product) headless on the demo disc for M minutes (30 by
default), reads its VmRSS from /proc every S seconds (10 by default) and
prints the curve, with RssAnon beside it (the process's own memory; VmRSS
also counts the program's code and other file pages, which the system may
drop and read again when memory is short, so VmRSS can also fall). The
session's memory counts as flat when no VmRSS figure after the first minute
lies more than 10% above the one at one minute; the script exits 1
otherwise, and 2 when the product could not be run or ended early. RssAnon
is summarised too: the diagnostic rings take some minutes to fill once, and
then it stays where they leave it. With --smaps the largest mappings by resident size are printed at
the end (before the product stops), which tells a growing heap from a
growing static area.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

SETTLE_S = 60
TOLERANCE = 0.10


def rss_kb(pid):
    """(VmRSS, RssAnon) in KB, or None."""
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return int(fields["VmRSS"].split()[0]), int(fields["RssAnon"].split()[0])
    except (OSError, KeyError, ValueError):
        return None


def largest_mappings(pid, count=8):
    """(resident KB, description) of the largest mappings by resident size."""
    rows, head, rss = [], None, 0
    try:
        with open("/proc/%d/smaps" % pid) as f:
            for line in f:
                fields = line.split()
                if fields and "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
                    if head:
                        rows.append((rss, head))
                    head, rss = line.strip(), 0
                elif fields and fields[0] == "Rss:":
                    rss = int(fields[1])
    except OSError:
        return []
    if head:
        rows.append((rss, head))
    return sorted(rows, reverse=True)[:count]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--minutes", type=float, default=30.0)
    ap.add_argument("--every", type=float, default=10.0)
    ap.add_argument("--product")
    ap.add_argument("--json")
    ap.add_argument("--smaps", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    product = os.path.abspath(args.product or os.path.join(build, "demo", "project", "build-release", "quelvaron"))
    game = os.path.join(os.path.dirname(os.path.dirname(product)), "game.toml")
    disc = os.path.join(build, "demo", "demo.cue")
    for path in (product, game, disc):
        if not os.path.exists(path):
            print("rss_soak: missing %s" % path)
            return 2
    seconds = args.minutes * 60.0
    work = tempfile.mkdtemp(prefix="rss_soak_")
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy",
               PSX_EXIT_AFTER_MS=str(int((seconds + 120) * 1000)))
    log = open(os.path.join(work, "run.txt"), "w")
    run = subprocess.Popen([product, "--headless", "--game", game, "--disc", disc], cwd=work, env=env,
                           stdout=log, stderr=subprocess.STDOUT)
    start = time.monotonic()
    curve = []
    try:
        while True:
            t = time.monotonic() - start
            if run.poll() is not None:
                print("rss_soak: the product ended after %.0f s (status %d); log in %s" % (t, run.returncode, work))
                return 2
            kb = rss_kb(run.pid)
            if kb is not None:
                curve.append((round(t, 1), kb[0], kb[1]))
                print("%7.1f s  %8.1f MB  anon %8.1f MB" % (t, kb[0] / 1024.0, kb[1] / 1024.0), flush=True)
            if t >= seconds:
                break
            time.sleep(max(0.0, args.every - (time.monotonic() - start - t)))
        if args.smaps:
            print("largest mappings (resident KB):")
            for kb, head in largest_mappings(run.pid):
                print("  %8d  %s" % (kb, head))
    finally:
        if run.poll() is None:
            run.send_signal(signal.SIGTERM)
            try:
                run.wait(60)
            except subprocess.TimeoutExpired:
                run.kill()
                run.wait()
        log.close()
    later = [row for row in curve if row[0] >= SETTLE_S]
    if not later:
        print("rss_soak: the session was shorter than a minute; nothing to compare")
        return 2
    summary = {"curve_s_rss_anon_kb": curve, "exit_status": run.returncode}
    flat = True
    for column, name in ((1, "VmRSS"), (2, "RssAnon")):
        at_minute = later[0][column]
        low, high = min(r[column] for r in later), max(r[column] for r in later)
        grows = high > at_minute * (1 + TOLERANCE)
        if column == 1:
            flat = not grows
        print("rss_soak: %s at 60 s %.1f MB; after it %.1f..%.1f MB (%+.1f%%..%+.1f%%); %s" %
              (name, at_minute / 1024.0, low / 1024.0, high / 1024.0, 100.0 * (low / at_minute - 1),
               100.0 * (high / at_minute - 1), "GROWS" if grows else "flat"))
        summary[name] = {"at_minute_kb": at_minute, "min_kb": low, "max_kb": high}
    print("rss_soak: end status %s" % run.returncode)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(summary, f, indent=1)
    return 0 if flat else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A start of the demo opens its disc once: the plain build's product
(interpreted) and the demo project's product (native) each run headless with
the demo's cue sheet under strace, and each opens the image file and the cue
sheet once, from finding the disc through its checks, the drive's mount and
the replay identity's digest. Skipped (77) where strace is missing or may not
trace.

  disc_opened_once.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

RUN_MS = "1500"


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(77)


def opens_of(trace, path):
    count = 0
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            if ("open(" in line or "openat(" in line) and ('"%s"' % path) in line:
                count += 1
    return count


def run_product(exe, build, disc, game, work):
    env = dict(os.environ)
    for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        env[name] = os.path.join(work, sub)
    env.update(SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS=RUN_MS)
    trace = os.path.join(work, "trace.txt")
    args = ["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace, exe, "--headless", "--no-launcher",
            "--game", game, "--disc", disc]
    done = subprocess.run(args, cwd=work, env=env, capture_output=True, text=True, timeout=240)
    if not os.path.exists(trace) or "PTRACE" in done.stderr:
        skip("strace cannot trace here: " + done.stderr.strip()[-200:])
    if done.returncode != 0:
        print(done.stdout[-3000:] + done.stderr[-3000:])
        raise SystemExit("FAIL: %s exited %d" % (exe, done.returncode))
    return trace


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    if not shutil.which("strace"):
        skip("strace is not installed")
    build = os.path.abspath(sys.argv[1])
    disc = os.path.join(build, "demo", "demo.cue")
    image = os.path.join(build, "demo", "demo.bin")
    game = os.path.join(build, "demo", "project", "game.toml")
    products = [("interpreted", os.path.join(build, "quelvaron")),
                ("native", os.path.join(build, "demo", "project", "build-release", "quelvaron"))]
    for path in (disc, image, game):
        if not os.path.exists(path):
            skip("the demo disc is not built: " + path)
    failures = []
    for name, exe in products:
        if not os.path.exists(exe):
            skip("the %s product is not built: %s" % (name, exe))
        work = tempfile.mkdtemp(prefix="qv-disc-once-")
        try:
            trace = run_product(exe, build, disc, game, work)
            counts = {"image": opens_of(trace, image), "cue sheet": opens_of(trace, disc)}
        finally:
            shutil.rmtree(work, True)
        print("%s product: image opened %d, cue sheet %d" % (name, counts["image"], counts["cue sheet"]))
        for what, n in counts.items():
            if n != 1:
                failures.append("%s product opened the demo's %s %d times, not once" % (name, what, n))
    if failures:
        raise SystemExit("FAIL: " + "; ".join(failures))
    print("PASS")


if __name__ == "__main__":
    main()

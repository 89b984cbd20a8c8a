#!/usr/bin/env python3
"""A lid cycle leaves the game at the speed it had, in the product as a player runs it.

  lid_cycle_speed_e2e.py BUILD_DIR

The demo, headless, plays an input route that opens the drive's lid at frame 300 and closes it
at frame 360 (the drive raises its shell-open interrupt, which the demo never acknowledges),
with markers along the way. At each marker the product prints the guest cycle count; the test
reads the process's CPU time as the line arrives. The guest cycles per second of host CPU over
frames 120 to 300 (before) and 480 to 900 (after the lid closed) are compared, in the
interpreted product (BUILD_DIR/quelvaron) and in the demo's native one
(BUILD_DIR/demo/project/build-release/quelvaron): the rate after must be at least half the
rate before. Speed is a ratio within one run; the machine's load moves both sides alike.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

OPEN_FRAME, CLOSE_FRAME = 300, 360
MARKERS = (120, 300, 480, 900)
FRAMES = MARKERS[-1] + 1
MARKER = re.compile(r"input_route_marker: frame=(\d+) kind=gameplay cycle=(\d+)")
TICKS = os.sysconf("SC_CLK_TCK")


def cue_digest(cue):
    """The route's disc digest: SHA-256 over the sheet's own digest in hex, then "\\n" and each
    BINARY track's digest in hex."""
    text = open(cue, "rb").read()
    h = hashlib.sha256(hashlib.sha256(text).hexdigest().encode())
    for line in text.splitlines():
        m = re.match(rb'\s*FILE\s+"([^"]+)"\s+BINARY\s*$', line, re.I)
        if m:
            track = open(os.path.join(os.path.dirname(cue), m.group(1).decode()), "rb").read()
            h.update(b"\n" + hashlib.sha256(track).hexdigest().encode())
    return h.digest()


def entry(tag, payload):
    return struct.pack("<II", tag, len(payload)) + payload + b"\0" * ((-len(payload)) % 4)


def route(digest):
    # Open, then close on disc 1 of the route's disc set (the demo's).
    events = struct.pack("<I", 2) + struct.pack("<IBBH", OPEN_FRAME, 2, 0, 0) + struct.pack("<IBBH", CLOSE_FRAME, 3, 1, 0)
    entries = [entry(0x202, events), entry(0x203, struct.pack("<I", 1) + bytes([1, 0, 0, 0]) + digest)]
    entries += [entry(0x80000110, struct.pack("<IB3x", frame, 2)) for frame in MARKERS]
    ext = b"".join(entries)
    records = b"".join(struct.pack("<IHH", i + 1, 0xFFFF, 0) for i in range(FRAMES))
    return b"PSXRTI3\0" + struct.pack("<IIIII", 3, 8, FRAMES, 0, len(ext)) + ext + records


def cpu_seconds(pid):
    """User and system time of the whole process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def run(product, game, disc, route_path, work):
    """{marker frame: (guest cycle, host CPU seconds)} of a run, and its output."""
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="300000",
               PSX_INPUT_ROUTE_FILE=route_path, PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS="1")
    p = subprocess.Popen([product, "--no-launcher", "--headless", "--game", game, "--disc", disc], cwd=work, env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    seen, lines = {}, []
    for line in p.stdout:
        lines.append(line)
        m = MARKER.search(line)
        if m:
            seen[int(m.group(1))] = (int(m.group(2)), cpu_seconds(p.pid))
    code = p.wait(timeout=300)
    return code, seen, "".join(lines)


def rate(seen, a, b):
    cycles, cpu = seen[b][0] - seen[a][0], seen[b][1] - seen[a][1]
    return cycles / max(cpu, 1.0 / TICKS)


def main():
    build = os.path.abspath(sys.argv[1])
    products = {"interpreted": (os.path.join(build, "quelvaron"), os.path.join(build, "demo", "game.toml")),
                "native": (os.path.join(build, "demo", "project", "build-release", "quelvaron"),
                           os.path.join(build, "demo", "project", "game.toml"))}
    work = tempfile.mkdtemp(prefix="qv-lid-speed-")
    failed = []
    try:
        cue = os.path.join(build, "demo", "demo.cue")
        shutil.copy(cue, work)
        for name in re.findall(r'FILE\s+"([^"]+)"', open(cue).read(), re.I):
            shutil.copy(os.path.join(build, "demo", name), work)
        disc = os.path.join(work, "demo.cue")
        route_path = os.path.join(work, "lid.route")
        with open(route_path, "wb") as f:
            f.write(route(cue_digest(disc)))
        for who, (product, game) in products.items():
            code, seen, out = run(product, game, disc, route_path, work)
            if code != 0 or sorted(seen) != list(MARKERS):
                failed.append("%s: exit %d, markers at %s\n%s" % (who, code, sorted(seen), out[-4000:]))
                continue
            before, after = rate(seen, MARKERS[0], MARKERS[1]), rate(seen, MARKERS[2], MARKERS[3])
            print("%s: %.1f M guest cycles per CPU second before the lid cycle, %.1f M after (%.2f)" %
                  (who, before / 1e6, after / 1e6, after / before))
            if after < before / 2:
                failed.append("%s: after the lid cycle the guest runs at %.2f of its speed before" %
                              (who, after / before))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failed:
        print("FAILED: " + f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

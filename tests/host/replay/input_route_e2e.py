#!/usr/bin/env python3
"""Plays input routes through the product on the demo disc with the test BIOS: a route that
holds the d-pad, opens the tray and checks a marker. A first run learns the marker's RAM
digest and cycle; the route carrying them as its checkpoint then ends "match" with exit 0,
and the same route with one checkpoint byte changed ends "mismatch" with exit 3. Observed
runs of a digital route, as version 3 and as version 1, deliver every word through a digital
pad (the host's own pad is analog). Also checks the refusals the start makes (exit 2).

usage: input_route_e2e.py BUILD_DIR
"""
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
PRODUCT = os.path.join(BUILD, "quelvaron")
FRAMES = 260
EVENT_FRAME = 200
MARKER_FRAME = 240


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def cue_digest(cue):
    # The cue rule: SHA-256 over the sheet's own digest in hex, then "\n" and each BINARY
    # track's digest in hex.
    text = open(cue, "rb").read()
    if text.startswith(b"\xef\xbb\xbf"):
        text = text[3:]
    h = hashlib.sha256(hashlib.sha256(text).hexdigest().encode())
    folder = os.path.dirname(cue)
    for line in text.splitlines():
        m = re.match(rb'\s*FILE\s+"([^"]+)"\s+BINARY\s*$', line, re.I)
        if m:
            track = open(os.path.join(folder, m.group(1).decode()), "rb").read()
            h.update(b"\n" + hashlib.sha256(track).hexdigest().encode())
    return h.digest()


KEPT = r"quelvaron: input route: the memory cards of (.*) are read and not written"


def card_files(folder):
    """The player's card files in the folder and their digests."""
    names = [n for n in ("card1.mcd", "card2.mcd") if os.path.isfile(os.path.join(folder, n))]
    return {n: hashlib.sha256(open(os.path.join(folder, n), "rb").read()).hexdigest() for n in names}


def entry(tag, payload):
    return struct.pack("<II", tag, len(payload)) + payload + b"\0" * ((-len(payload)) % 4)


def route(disc_digest, checkpoint=None):
    entries = [
        entry(0x202, struct.pack("<I", 1) + struct.pack("<IBBH", EVENT_FRAME, 2, 0, 0)),
        entry(0x203, struct.pack("<I", 1) + bytes([1, 0, 0, 0]) + disc_digest),
        entry(0x80000110, struct.pack("<IB3x", MARKER_FRAME, 2)),
    ]
    if checkpoint:
        cycle, sha = checkpoint
        body = struct.pack("<IIQ", MARKER_FRAME, 0, cycle) + sha + bytes(8 * 512)
        entries.append(entry(0x80000111, body))
    ext = b"".join(entries)
    records = b""
    for i in range(FRAMES):
        word = 0xFFDF if 120 <= i < 180 else 0xFFFF  # d-pad right moves the demo's sprite
        records += struct.pack("<IHH", i + 1, word, 0)
    return b"PSXRTI3\0" + struct.pack("<IIIII", 3, 8, FRAMES, 0, len(ext)) + ext + records


def run(work, route_path, extra=None):
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="120000",
               PSX_INPUT_ROUTE_FILE=route_path, PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS="1")
    env.update(extra or {})
    cmd = [PRODUCT, "--no-launcher", "--headless", "--game", os.path.join(BUILD, "demo/game.toml"), "--disc",
           os.path.join(work, "demo.cue")]
    p = subprocess.run(cmd, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=200)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def main():
    work = tempfile.mkdtemp(prefix="input_route_e2e_")
    try:
        # The demo disc: its cue sheet and the track files it names.
        cue = os.path.join(BUILD, "demo", "demo.cue")
        shutil.copy(cue, work)
        for name in re.findall(r'FILE\s+"([^"]+)"', open(cue).read(), re.I):
            shutil.copy(os.path.join(BUILD, "demo", name), work)
        digest = cue_digest(os.path.join(work, "demo.cue"))
        path = os.path.join(work, "probe.route")
        open(path, "wb").write(route(digest))
        rc, out, err = run(work, path)
        m = re.search(r"input_route_marker: frame=%d kind=gameplay cycle=(\d+) ram_sha256=([0-9a-f]{64}) "
                      r"checkpoint=unrecorded" % MARKER_FRAME, out)
        if rc != 0 or not m or "input_route_markers_complete: markers=1 result=match" not in out:
            fail("probe run: exit %d\n%s\n%s" % (rc, out, err[-3000:]))
        cycle, sha = int(m.group(1)), bytes.fromhex(m.group(2))
        kept = re.search(KEPT, out)
        if not kept:
            fail("the route run did not keep the cards in memory\n%s" % out)
        cards = kept.group(1)

        open(path, "wb").write(route(digest, (cycle, sha)))
        rc, out, err = run(work, path)
        if rc != 0 or "checkpoint=match" not in out or "result=match" not in out:
            fail("matching run: exit %d\n%s\n%s" % (rc, out, err[-3000:]))

        changed = bytearray(sha)
        changed[0] ^= 1
        open(path, "wb").write(route(digest, (cycle, bytes(changed))))
        rc, out, err = run(work, path)
        if rc != 3 or "input_route_markers_complete: markers=1 result=mismatch" not in out:
            fail("changed RAM byte: exit %d\n%s\n%s" % (rc, out, err[-3000:]))

        # An observed run: a 300-frame digital route (the route drives the ports) captured at
        # its two ends, then complete. Triangle held from frame 200 saves to the card.
        def word(i):
            return 0xFFDF if 100 <= i < 150 else 0xEFFF if 200 <= i < 240 else 0xFFFF
        records = b"".join(struct.pack("<IHH", i + 1, word(i), 0) for i in range(300))
        observed = os.path.join(work, "observed.route")
        open(observed, "wb").write(b"PSXRTI3\0" + struct.pack("<IIIII", 3, 8, 300, 0, 0) + records)
        capture = os.path.join(work, "capture")
        os.mkdir(capture)
        cards_before = card_files(cards)
        rc, out, err = run(work, observed, {"PSX_INPUT_ROUTE_CAPTURE_DIR": capture})
        # The demo saves on its card; a route run keeps that save in memory.
        if not re.search(KEPT, out) or card_files(cards) != cards_before:
            fail("the observed run wrote the player's cards in %s: %s, now %s\n%s" %
                 (cards, cards_before, card_files(cards), out))
        m = re.search(r"input_route_complete: frames=300 words_sha256=([0-9a-f]{64})", out)
        # The delivered words, little-endian, as the records hold them.
        words = hashlib.sha256(b"".join(records[8 * i + 4:8 * i + 6] for i in range(300))).hexdigest()
        if rc != 0 or not m or m.group(1) != words:
            fail("observed run: exit %d\n%s\n%s" % (rc, out, err[-3000:]))
        lines = open(os.path.join(capture, "checkpoints.jsonl")).read().splitlines()
        if [json.loads(line)["frame"] for line in lines] != [0, 300]:
            fail("observed checkpoints: %s" % lines)
        for name in ("frame-000000.png", "frame-000300.png", "input-end.json", "complete.json"):
            if not os.path.exists(os.path.join(capture, name)):
                fail("observed run left no " + name)
        # The same folder again: the finished capture is kept.
        rc, out, err = run(work, observed, {"PSX_INPUT_ROUTE_CAPTURE_DIR": capture})
        if rc != 2 or "the capture directory already holds a finished capture" not in err:
            fail("second capture: exit %d\n%s" % (rc, err[-3000:]))
        # The same words as a version 1 route, which names one digital pad: delivered through a
        # digital pad although the host's port 1 is an analog one.
        first = os.path.join(work, "first.route")
        open(first, "wb").write(b"PSXRTI1\0" + struct.pack("<IIII", 1, 8, 300, 0) + records)
        capture1 = os.path.join(work, "capture1")
        os.mkdir(capture1)
        rc, out, err = run(work, first, {"PSX_INPUT_ROUTE_CAPTURE_DIR": capture1})
        if rc != 0 or "input_route_complete: frames=300 words_sha256=" + words not in out or \
                "input_route_first_non_neutral: record=101 buttons=FFDF connected=1 analog=0" not in out:
            fail("observed version 1 run: exit %d\n%s\n%s" % (rc, out, err[-3000:]))

        # A route that names the product it was recorded on is refused here, pin first.
        identity = b"".join([
            entry(0x80000101, b"0123456789abcdef0123456789abcdef01234567"), entry(0x80000102, b"SLUS-00001"),
            entry(0x80000104, b"openbios"), entry(0x80000105, b"lle"),
            entry(0x80000103, bytes([1, 0, 0, 0]) + digest)])
        named = os.path.join(work, "named.route")
        open(named, "wb").write(b"PSXRTI3\0" + struct.pack("<IIIII", 3, 8, 1, 0, len(identity)) + identity +
                                struct.pack("<IHH", 1, 0xFFFF, 0))
        rc, out, err = run(work, named)
        want = ("quelvaron: input route refused: it was recorded on a different product\n"
                "  pin        route=0123456789abcdef0123456789abcdef01234567  product=(none: built outside a "
                "quelvaron git checkout)\n"
                "  disc       route=SLUS-00001  product=QVTD-00001\n")
        if rc != 2 or want not in err:
            fail("recorded identity: exit %d\n%s" % (rc, err[-3000:]))

        # The start's refusals end with exit code 2.
        rc, out, err = run(work, os.path.join(work, "missing.route"))
        if rc != 2 or "quelvaron: prestart input route rejected" not in err:
            fail("missing route: exit %d\n%s" % (rc, err[-3000:]))
        rc, out, err = run(work, path, {"PSX_INPUT_ROUTE_RECORD": "rec.route"})
        if rc != 2 or "recording needs the diagnostic product (rec.route)" not in err:
            fail("recording: exit %d\n%s" % (rc, err[-3000:]))
        print("PASS")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()

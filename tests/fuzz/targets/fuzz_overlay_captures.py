#!/usr/bin/env python3
"""overlay_captures.json as the shard compiler reads it (tools/codegen/capture.py):
the JSON document, every window's keys, its Base64 bytes and its address lists.
A refusal is a CaptureError; anything else escaping the reader is a finding.

The reader is Python, so this target is its own fuzzer, used like a libFuzzer
program:
    fuzz_overlay_captures.py FILE_OR_FOLDER...
        replays every input once (the normal test run replays the seeds);
    fuzz_overlay_captures.py -max_total_time=SECONDS [-seed=N] CORPUS SEEDS...
        mutates the inputs for that long, guided by the lines of the reader
        each input reaches, and keeps every input that reaches new ones in
        CORPUS (the first folder).
A finding is written to crash-<sha1> in the working folder with its
traceback, and the run ends with exit status 1.
"""

import hashlib
import os
import random
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "..", "tools")))

from codegen import capture  # noqa: E402

READER = os.path.abspath(capture.__file__)
MAX_LEN = 65536
TOKENS = [b"[", b"]", b"{", b"}", b",", b":", b'"', b"\\", b"\\u0000", b"null", b"true", b"false",
          b"-1", b"0", b"4", b"4294967296", b"1e400", b"NaN", b"-0", b"0x", b'"0x80100000"',
          b'"0x80000000"', b'"0xFFFFFFFC"', b'"0x00100020"', b'"0xA0100000"', b'"AAAA"', b'"===="',
          b'"schema"', b'"size"', b'"guard_bytes"', b'"bytes_b64"', b'"load_addr"', b'"seeds"',
          b'"kuseg"', b'"kseg0"', b'"kseg1"', b'"executed_pcs"', b'"dispatch_entry_pcs"',
          b'"dispatch_entry_segments"', b'"function_entry_pcs"', b'"quelvaron overlay capture v3"',
          b"\xff", b"\xc3\xa9", b"\xed\xa0\x80"]


def run_one(data):
    """The reader on one input; raises on a finding."""
    for w in capture.parse_capture(data, "fuzz"):
        if len(w.data) != w.size or w.size <= w.guard_bytes or w.load_addr & 3:
            raise AssertionError("window accepted that breaks its own invariants: %r" % (w[:3],))
        capture.window_seeds(w)


def inputs_of(paths):
    for p in paths:
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                f = os.path.join(p, name)
                if os.path.isfile(f):
                    yield f
        else:
            yield p


def read(path):
    with open(path, "rb") as f:
        return f.read()


def report(data, error_text):
    name = "crash-" + hashlib.sha1(data).hexdigest()
    with open(name, "wb") as f:
        f.write(data)
    sys.stderr.write(error_text)
    sys.stderr.write("finding written to %s\n" % name)


def checked(data):
    try:
        run_one(data)
    except capture.CaptureError:
        pass
    except Exception:  # a finding: anything but the reader's refusal
        report(data, traceback.format_exc())
        return False
    return True


def replay(paths):
    count = 0
    for path in inputs_of(paths):
        count += 1
        if not checked(read(path)):
            return 1
    print("replayed %d seeds" % count)
    return 0 if count else 1


class Coverage:
    """The (previous line, line) pairs of the reader an input reaches."""

    def __init__(self):
        self.seen = set()
        self.edges = set()
        self.last = 0

    def _local(self, frame, event, arg):
        if event == "line":
            self.edges.add((self.last, frame.f_lineno))
            self.last = frame.f_lineno
        return self._local

    def _global(self, frame, event, arg):
        if frame.f_code.co_filename == READER:
            return self._local
        return None

    def measure(self, data):
        """True when the input is fine; new edges are in self.edges."""
        self.edges = set()
        self.last = 0
        sys.settrace(self._global)
        try:
            return checked(data)
        finally:
            sys.settrace(None)

    def novel(self):
        new = self.edges - self.seen
        self.seen |= new
        return bool(new)


def mutate(rng, data, corpus):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(8)
        at = rng.randint(0, len(data))
        if op == 0 and data:
            i = rng.randrange(len(data))
            data[i] ^= 1 << rng.randrange(8)
        elif op == 1 and data:
            data[rng.randrange(len(data))] = rng.randrange(256)
        elif op == 2:
            data[at:at] = rng.choice(TOKENS)
        elif op == 3 and data:
            end = min(len(data), at + rng.randint(1, 16))
            del data[at:end]
        elif op == 4 and data:
            start = rng.randrange(len(data))
            piece = data[start:start + rng.randint(1, 64)]
            data[at:at] = piece * rng.randint(1, 8)
        elif op == 5 and corpus:
            other = rng.choice(corpus)
            start = rng.randrange(len(other) + 1)
            data[at:] = other[start:]
        elif op == 6:
            # A digit run replaced by another number.
            digits = [i for i, c in enumerate(data) if 0x30 <= c <= 0x39]
            if digits:
                i = rng.choice(digits)
                data[i:i + 1] = str(rng.choice([0, 1, 3, 4, 7, 8, 2 ** 23, 2 ** 31, 2 ** 32, 10 ** 20])).encode()
        elif op == 7 and data:
            # One byte repeated many times: long numbers, strings, nesting.
            data[at:at] = bytes([rng.choice(data)]) * (1 << rng.randrange(14))
    return bytes(data[:MAX_LEN])


def fuzz(seconds, seed, out_dir, paths):
    rng = random.Random(seed)
    cov = Coverage()
    corpus = []
    for path in inputs_of([out_dir] + paths):
        data = read(path)
        if not cov.measure(data):
            return 1
        cov.novel()
        corpus.append(data)
    if not corpus:
        corpus.append(b"[]")
    print("seeds: %d inputs, %d edges" % (len(corpus), len(cov.seen)))
    os.makedirs(out_dir, exist_ok=True)
    end = time.monotonic() + seconds
    runs = 0
    next_note = time.monotonic() + 10
    while time.monotonic() < end:
        data = mutate(rng, rng.choice(corpus), corpus)
        runs += 1
        if not cov.measure(data):
            print("finding after %d runs" % runs)
            return 1
        if cov.novel():
            corpus.append(data)
            with open(os.path.join(out_dir, hashlib.sha1(data).hexdigest()), "wb") as f:
                f.write(data)
        if time.monotonic() >= next_note:
            print("#%d edges: %d corpus: %d" % (runs, len(cov.seen), len(corpus)), flush=True)
            next_note += 10
    print("done: %d runs, %d edges, corpus %d" % (runs, len(cov.seen), len(corpus)))
    return 0


def main(argv):
    seconds = None
    seed = int(time.time())
    paths = []
    for arg in argv:
        if arg.startswith("-max_total_time="):
            seconds = int(arg.split("=", 1)[1])
        elif arg.startswith("-seed="):
            seed = int(arg.split("=", 1)[1])
        elif arg.startswith("-"):
            sys.stderr.write("unknown option %s\n" % arg)
            return 2
        else:
            paths.append(arg)
    if not paths:
        sys.stderr.write(__doc__)
        return 2
    if seconds is None:
        return replay(paths)
    return fuzz(seconds, seed, paths[0], paths[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

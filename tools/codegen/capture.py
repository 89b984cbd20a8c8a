"""Reader of the runtime's overlay capture file ("quelvaron overlay capture v3").

The file is a JSON array of windows, one per run of executed RAM pages. Each
window carries the RAM bytes of the run (plus a 4-byte guard word when the
run does not end at the end of RAM, so a branch in the run's last word still
has its delay slot) and the word addresses the interpreter executed and was
dispatched to, per address segment.

Everything here is checked before any of it is used to build native code: a
malformed file raises CaptureError with a message naming the window and key,
and nothing is returned half-read.
"""

import base64
import binascii
import json
import os
import re
import stat
from typing import Dict, List, NamedTuple, Sequence, Tuple

SCHEMA = "quelvaron overlay capture v3"
MAX_WINDOW_BYTES = 8 * 1024 * 1024
# A capture of all of RAM with every word listed in every list stays below this.
MAX_FILE_BYTES = 256 * 1024 * 1024
KSEG0 = 0x80000000
RAM_WINDOW_END = KSEG0 + MAX_WINDOW_BYTES
PHYSICAL_MASK = 0x1FFFFFFF

# Segment name -> base address of the form its addresses are written in.
SEGMENTS = (("kseg0", 0x80000000), ("kuseg", 0x00000000), ("kseg1", 0xA0000000))

_KEYS = ("schema", "load_addr", "size", "guard_bytes", "bytes_b64", "executed_pcs",
         "dispatch_entry_pcs", "dispatch_entry_segments", "function_entry_pcs", "seeds")
_ADDRESS = re.compile(r"0[xX][0-9a-fA-F]{1,8}\Z")


class CaptureError(ValueError):
    """The capture file cannot be read or does not follow the schema."""


class Window(NamedTuple):
    load_addr: int                 # KSEG0 address of the first byte
    size: int                      # run bytes + guard bytes
    guard_bytes: int               # 4 or 0
    data: bytes                    # `size` bytes of RAM from load_addr
    executed_pcs: Tuple[int, ...]  # KSEG0 addresses
    dispatch_entry_pcs: Tuple[int, ...]
    segments: Dict[str, Tuple[int, ...]]   # "kseg0"/"kuseg"/"kseg1" -> entries in that segment's form
    seeds: Tuple[int, ...]

    @property
    def region(self) -> int:
        """Physical address of the first byte (the shard name's R field)."""
        return self.load_addr & PHYSICAL_MASK

    @property
    def run_end(self) -> int:
        """KSEG0 address after the last executed-run byte (the guard excluded)."""
        return self.load_addr + self.size - self.guard_bytes


def _fail(where: str, text: str) -> CaptureError:
    return CaptureError("%s: %s" % (where, text))


def _address(value, where: str) -> int:
    if not isinstance(value, str) or not _ADDRESS.match(value):
        raise _fail(where, "expected an address string \"0x%%08X\", got %s" % json.dumps(value)[:40])
    return int(value, 16)


def _count(value, where: str) -> int:
    if not isinstance(value, int) or isinstance(value, bool) or value < 0:
        raise _fail(where, "expected an unsigned integer, got %s" % json.dumps(value)[:40])
    return value


def _address_list(value, where: str, base: int, lo: int, hi: int) -> Tuple[int, ...]:
    """Word addresses written in the segment form `base`, inside [lo, hi) physical."""
    if not isinstance(value, list):
        raise _fail(where, "expected a list of addresses")
    out = []
    for i, item in enumerate(value):
        a = _address(item, "%s[%d]" % (where, i))
        if a & 3 or (a & 0xE0000000) != base or not lo <= (a & PHYSICAL_MASK) < hi:
            raise _fail(where, "address 0x%08X is not a word of this window in its segment" % a)
        out.append(a)
    return tuple(sorted(set(out)))


def _window(obj, index: int) -> Window:
    where = "window %d" % index
    if not isinstance(obj, dict):
        raise _fail(where, "expected an object")
    for key in _KEYS:
        if key not in obj:
            raise _fail(where, "missing key '%s'" % key)
    if obj["schema"] != SCHEMA:
        raise _fail(where, "schema is %s, expected \"%s\"" % (json.dumps(obj["schema"])[:60], SCHEMA))
    load_addr = _address(obj["load_addr"], where + " load_addr")
    if load_addr & 3 or not KSEG0 <= load_addr < RAM_WINDOW_END:
        raise _fail(where, "load_addr 0x%08X is not a word-aligned KSEG0 RAM address" % load_addr)
    size = _count(obj["size"], where + " size")
    guard = _count(obj["guard_bytes"], where + " guard_bytes")
    if guard not in (0, 4):
        raise _fail(where, "guard_bytes must be 0 or 4, got %d" % guard)
    if size > MAX_WINDOW_BYTES:
        raise _fail(where, "window at 0x%08X is %d bytes, over the 8 MiB limit" % (load_addr, size))
    if size <= guard or size & 3 or load_addr + size > RAM_WINDOW_END:
        raise _fail(where, "size %d does not describe a word run inside RAM" % size)
    if not isinstance(obj["bytes_b64"], str):
        raise _fail(where, "bytes_b64 must be a string")
    try:
        data = base64.b64decode(obj["bytes_b64"].encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError, ValueError):
        raise _fail(where, "bytes_b64 is not valid Base64") from None
    if len(data) != size:
        raise _fail(where, "bytes_b64 holds %d bytes but size is %d" % (len(data), size))
    lo = load_addr & PHYSICAL_MASK
    hi = lo + size - guard
    executed = _address_list(obj["executed_pcs"], where + " executed_pcs", KSEG0, lo, hi)
    dispatch = _address_list(obj["dispatch_entry_pcs"], where + " dispatch_entry_pcs", KSEG0, lo, hi)
    seeds = _address_list(obj["seeds"], where + " seeds", KSEG0, lo, hi)
    _address_list(obj["function_entry_pcs"], where + " function_entry_pcs", KSEG0, lo, hi)
    seg_obj = obj["dispatch_entry_segments"]
    if not isinstance(seg_obj, dict):
        raise _fail(where, "dispatch_entry_segments must be an object")
    segments = {}
    for name, base in SEGMENTS:
        if name not in seg_obj:
            raise _fail(where, "dispatch_entry_segments has no '%s' list" % name)
        segments[name] = _address_list(seg_obj[name], "%s dispatch_entry_segments.%s" % (where, name),
                                       base, lo, hi)
    return Window(load_addr, size, guard, data, executed, dispatch, segments, seeds)


def parse_capture(text, source: str = "capture") -> Tuple[Window, ...]:
    """Windows of a capture file's text (str or bytes), in file order."""
    try:
        doc = json.loads(text)
    except json.JSONDecodeError as e:
        raise CaptureError("%s is not valid JSON: %s" % (source, e)) from None
    except UnicodeDecodeError:
        raise CaptureError("%s is not valid JSON: not UTF-8 text" % source) from None
    except RecursionError:
        # The decoder recurses per nested array or object; a capture nests three deep.
        raise CaptureError("%s is nested too deep" % source) from None
    except ValueError as e:
        # A number too long to convert (over 4300 digits), among others.
        raise CaptureError("%s is not valid JSON: %s" % (source, e)) from None
    if not isinstance(doc, list):
        raise CaptureError("%s: expected a JSON array of capture windows" % source)
    try:
        return tuple(_window(obj, i) for i, obj in enumerate(doc))
    except CaptureError as e:
        raise CaptureError("%s: %s" % (source, e)) from None


def read_capture(path: str) -> Tuple[Window, ...]:
    """Only a regular file is read (a FIFO is never waited on), and only up to
    MAX_FILE_BYTES."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except OSError as e:
        raise CaptureError("cannot read capture %s: %s" % (path, e.strerror or e)) from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise CaptureError("cannot read capture %s: not a regular file" % path)
        if st.st_size > MAX_FILE_BYTES:
            raise CaptureError("cannot read capture %s: larger than %d MiB" % (path, MAX_FILE_BYTES >> 20))
        with os.fdopen(fd, "rb", closefd=False) as f:
            text = f.read(MAX_FILE_BYTES + 1)
    except OSError as e:
        raise CaptureError("cannot read capture %s: %s" % (path, e.strerror or e)) from None
    finally:
        os.close(fd)
    if len(text) > MAX_FILE_BYTES:
        raise CaptureError("cannot read capture %s: larger than %d MiB" % (path, MAX_FILE_BYTES >> 20))
    return parse_capture(text, path)


def window_seeds(window: Window) -> List[Tuple[int, Sequence[int]]]:
    """(segment base, entries in that segment's form) for every segment the
    window was dispatched through; KSEG0 first. A window whose segment lists
    are empty falls back to its KSEG0 seeds."""
    out = [(base, window.segments[name]) for name, base in SEGMENTS if window.segments[name]]
    if not out and window.seeds:
        out = [(KSEG0, window.seeds)]
    return out

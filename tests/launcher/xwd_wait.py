"""Waits until the launcher window shows a state, for the launcher's person-like runs:

    xwd_wait.py WINDOW SECONDS [--save FILE] [--frames N] [--since FILE,X0,Y0,X1,Y1,N]...
                [--count R,G,B,X0,Y0,X1,Y1,N]... [--steady[=SECONDS]]

Dumps WINDOW (window coordinates) about ten times a second until every condition
holds in one dump. With QUELVARON_PERSON_FB naming the X server's screen file
(Xvfb -fbdir, an X window dump of the whole screen kept current), the window's
part of it is read from there; else each dump is an `xwd -id` run, which costs
a few tenths of a CPU second for a 1100 x 880 window. The conditions:
  --since   at least N pixels of the box differ from the dump kept in FILE;
  --count   at least N pixels of the box have exactly that colour;
  --steady  the dump equals the one before it (nothing is being drawn any more),
            and has for SECONDS when given (a job's progress steps have ended).
            With QUELVARON_PERSON_FRAMES naming the file where the harness
            counts the frames it presented, the picture must also have stayed
            the same over STEADY_FRAMES frames: a harness that a busy machine
            starves can leave two dumps alike for seconds in the middle of
            laying out its first frames or a page it just opened.
--save FILE keeps the dump that met them, for a later --since. Exits 0 once they
hold, or 1 after SECONDS naming the first condition still unmet. With --frames
(and QUELVARON_PERSON_FRAMES), exits 3 instead once the harness presented N
frames since the wait began without them holding: what the window was sent
before the wait did not reach it.
"""
import os
import struct
import subprocess
import sys
import time

from xwd_png import NONZERO, box_planes, count, parse_xwd


def differing(a, b, box):
    """Pixels of box that differ between two parsed dumps of the same size:
    each channel's planes are xor-ed as integers, a nonzero byte becomes 1,
    and the channels are or-ed, so the set bits are the differing pixels."""
    diff = 0
    for new, old in zip(box_planes(a[2], a[0], a[1], box), box_planes(b[2], b[0], b[1], box)):
        xor = int.from_bytes(new, "little") ^ int.from_bytes(old, "little")
        diff |= int.from_bytes(xor.to_bytes(len(new), "little").translate(NONZERO), "little")
    return diff.bit_count()


def parse_args(args):
    conditions, save, frames = [], None, None
    while args:
        flag = args.pop(0)
        if flag == "--frames" and args:
            frames = int(args.pop(0))
        elif flag.startswith("--steady"):
            conditions.append(("steady", float(flag[9:]) if flag.startswith("--steady=") else 0.0))
        elif flag == "--save" and args:
            save = args.pop(0)
        elif flag == "--since" and args:
            f = args.pop(0).split(",")
            old = parse_xwd(open(f[0], "rb").read())
            conditions.append(("since", old, [int(v) for v in f[1:5]], int(f[5])))
        elif flag == "--count" and args:
            v = [int(x) for x in args.pop(0).split(",")]
            conditions.append(("count", bytes(v[:3]), v[3:7], v[7]))
        else:
            raise SystemExit(__doc__)
    return conditions, save, frames


# Frames presented unchanged that make a still picture: a window that opens
# on one frame takes its size from what it held on the one before.
STEADY_FRAMES = 3


def frames_presented(path):
    """The harness's count of presented frames, or None when there is none
    (no file yet)."""
    try:
        with open(path) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def window_box(window):
    """The window's x, y, width and height on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    geometry = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return [int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")]
    except (KeyError, ValueError):
        return None


def crop(screen, box):
    """The part of a whole-screen dump under box, as a dump of its own (what
    `xwd -id` gives for a window there), or b"" when box leaves the screen."""
    fields = list(struct.unpack(">25I", screen[:100]))
    header_size, step, line = fields[0], fields[11] // 8, fields[12]
    x, y, width, height = box
    if x < 0 or y < 0 or width <= 0 or height <= 0 or x + width > fields[4] or y + height > fields[5]:
        return b""
    start = header_size + 12 * fields[19]
    fields[4], fields[5], fields[12] = width, height, step * width
    fields[20:24] = [width, height, 0, 0]
    rows = [screen[start + (y + r) * line + step * x:start + (y + r) * line + step * (x + width)] for r in range(height)]
    return struct.pack(">25I", *fields) + screen[100:start] + b"".join(rows)


def grab(window, screen_file):
    if screen_file:
        box = window_box(window)
        try:
            with open(screen_file, "rb") as f:
                screen = f.read()
        except OSError:
            return b""
        return crop(screen, box) if box else b""
    return subprocess.run(["xwd", "-id", window, "-silent"], capture_output=True).stdout


def holds(c, dump):
    """Whether a --since or --count condition holds in the dump."""
    if c[0] == "since":
        return dump[:2] == c[1][:2] and differing(dump, c[1], c[2]) >= c[3]
    return count(dump[2], dump[0], dump[1], c[1], c[2]) >= c[3]


def unmet(conditions, dump, same, unchanged, frames, met):
    """The first condition that does not hold, or None. same: the dump is the
    one the poll before got; unchanged: for how long, and over how many
    presented frames (None: not counted). met keeps what the picture
    conditions gave for this picture, so an unchanged window is not counted
    again at every poll."""
    for i, c in enumerate(conditions):
        if c[0] == "steady":
            if not same or unchanged < c[1] or (frames is not None and frames < STEADY_FRAMES):
                return "a steady picture"
            continue
        if i not in met:
            met[i] = holds(c, dump)
        if not met[i]:
            if c[0] == "since":
                return "a change of %d pixels in %s" % (c[3], c[2])
            return "%d pixels of %s in %s" % (c[3], tuple(c[1]), c[2])
    return None


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    window, seconds = sys.argv[1], float(sys.argv[2])
    conditions, save, frames_limit = parse_args(sys.argv[3:])
    end = time.monotonic() + seconds
    previous, dump, met, why, changed = None, None, {}, "no picture", time.monotonic()
    screen_file = os.environ.get("QUELVARON_PERSON_FB", "")
    frames_file = os.environ.get("QUELVARON_PERSON_FRAMES", "")
    changed_frame, first_frame = None, None
    while True:
        # Counted before the dump, the frames presented by then are on it;
        # counted after it, a new picture came at no later frame than that.
        presented = frames_presented(frames_file) if frames_file else None
        data = grab(window, screen_file)
        if data:
            same = data == previous
            if not same or changed_frame is None:
                # (a count that began after the picture came starts now)
                changed_frame = frames_presented(frames_file) if frames_file else None
            if not same:
                dump, met, changed = parse_xwd(data), {}, time.monotonic()
            frames = None
            if frames_file:
                frames = presented - changed_frame if presented is not None and changed_frame is not None else 0
            why = unmet(conditions, dump, same, time.monotonic() - changed, frames, met)
            if why is None:
                if save:
                    open(save, "wb").write(data)
                return 0
            previous = data
        if frames_limit is not None and presented is not None:
            if first_frame is None:
                first_frame = presented
            elif presented - first_frame >= frames_limit:
                print("%d frames drawn without %s" % (frames_limit, why))
                return 3
        if time.monotonic() > end:
            print("waited %.0f s for %s" % (seconds, why))
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())

"""Waits until the launcher window shows a state, for the launcher's person-like runs:

    xwd_wait.py WINDOW SECONDS [--save FILE] [--since FILE,X0,Y0,X1,Y1,N]...
                [--count R,G,B,X0,Y0,X1,Y1,N]... [--steady[=SECONDS]]

Dumps WINDOW (xwd -id, window coordinates) about ten times a second until every
condition holds in one dump:
  --since   at least N pixels of the box differ from the dump kept in FILE;
  --count   at least N pixels of the box have exactly that colour;
  --steady  the dump equals the one before it (nothing is being drawn any more),
            and has for SECONDS when given (a job's progress steps have ended).
--save FILE keeps the dump that met them, for a later --since. Exits 0 once they
hold, or 1 after SECONDS naming the first condition still unmet.
"""
import subprocess
import sys
import time

from xwd_png import count, parse_xwd


def differing(a, b, box):
    """Pixels of box that differ between two parsed dumps of the same size."""
    (width, height, rows), (_, _, old) = a, b
    x0, x1 = max(0, box[0]), min(width, box[2])
    n = 0
    for y in range(max(0, box[1]), min(height, box[3])):
        r, o = rows[y][3 * x0:3 * x1], old[y][3 * x0:3 * x1]
        if r != o:
            n += sum(1 for i in range(0, len(r), 3) if r[i:i + 3] != o[i:i + 3])
    return n


def parse_args(args):
    conditions, save = [], None
    while args:
        flag = args.pop(0)
        if flag.startswith("--steady"):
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
    return conditions, save


def unmet(conditions, dump, previous, unchanged):
    for c in conditions:
        if c[0] == "steady" and (previous is None or dump[2] != previous[2] or unchanged < c[1]):
            return "a steady picture"
        if c[0] == "since":
            if dump[:2] != c[1][:2] or differing(dump, c[1], c[2]) < c[3]:
                return "a change of %d pixels in %s" % (c[3], c[2])
        if c[0] == "count" and count(dump[2], dump[0], dump[1], c[1], c[2]) < c[3]:
            return "%d pixels of %s in %s" % (c[3], tuple(c[1]), c[2])
    return None


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    window, seconds = sys.argv[1], float(sys.argv[2])
    conditions, save = parse_args(sys.argv[3:])
    end = time.monotonic() + seconds
    previous, why, changed = None, "no picture", time.monotonic()
    while True:
        data = subprocess.run(["xwd", "-id", window, "-silent"], capture_output=True).stdout
        if data:
            dump = parse_xwd(data)
            if previous is None or dump[2] != previous[2]:
                changed = time.monotonic()
            why = unmet(conditions, dump, previous, time.monotonic() - changed)
            if why is None:
                if save:
                    open(save, "wb").write(data)
                return 0
            previous = dump
        if time.monotonic() > end:
            print("waited %.0f s for %s" % (seconds, why))
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Records a multi-disc set in game.toml.

    update_disc_set.py --game-toml G D1 D2 ...

Replaces the [game] (or [program]) table's disc / discs keys with
discs = ["D1", "D2", ...] in the order given and leaves every other line as
written. The new file must parse and list exactly the given discs before it
replaces the old one (written under a temporary name, then renamed), so a
failed run leaves game.toml untouched. Exit 0 done, 1 not done (the caller
only warns and goes on with the boot disc).
"""

import argparse
import json
import os
import re
import sys
import tempfile
import tomllib

_TABLE_HEADER = re.compile(r"^\s*\[\[?\s*([^\]]+?)\s*\]\]?\s*(#.*)?$")
_DISC_KEY = re.compile(r"^\s*(discs|disc|\"discs\"|\"disc\")\s*=")


def _bracket_depth(text):
    """Open-bracket count of a value, ignoring brackets inside strings."""
    depth, quote, i = 0, None, 0
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\" and quote == '"':
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c == "#":
            break
        elif c == "[":
            depth += 1
        elif c == "]":
            depth -= 1
        i += 1
    return depth


def rewrite(text, discs):
    lines = text.splitlines(keepends=True)
    table = None
    header_at = None
    out = []
    skipping = 0
    for line in lines:
        if skipping > 0:
            skipping += _bracket_depth(line)
            continue
        m = _TABLE_HEADER.match(line)
        if m:
            table = m.group(1)
            if header_at is None and table in ("game", "program"):
                out.append(line)
                header_at = len(out)
                continue
        if table in ("game", "program") and header_at is not None and _DISC_KEY.match(line):
            skipping = _bracket_depth(line.split("=", 1)[1])
            continue
        out.append(line)
    if header_at is None:
        raise ValueError("no [game] table")
    newline = "\r\n" if lines and lines[0].endswith("\r\n") else "\n"
    # JSON string syntax is a subset of TOML basic strings.
    entry = "discs = [%s]%s" % (", ".join(json.dumps(d) for d in discs), newline)
    out.insert(header_at, entry)
    return "".join(out)


def main(argv=None):
    p = argparse.ArgumentParser(prog="update_disc_set.py")
    p.add_argument("--game-toml", required=True)
    p.add_argument("discs", nargs="+")
    args = p.parse_args(argv)
    path = args.game_toml
    try:
        with open(path, "r", encoding="utf-8", newline="") as f:
            text = f.read()
        new_text = rewrite(text, args.discs)
        doc = tomllib.loads(new_text)
        table = doc.get("game", doc.get("program", {}))
        if table.get("discs") != args.discs or "disc" in table:
            raise ValueError("the rewritten file does not list the discs as given")
        folder = os.path.dirname(os.path.abspath(path))
        fd, tmp = tempfile.mkstemp(prefix=".game.toml.", dir=folder)
        try:
            with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
                f.write(new_text)
            os.chmod(tmp, os.stat(path).st_mode & 0o777)
            os.replace(tmp, path)
        except BaseException:
            if os.path.exists(tmp):
                os.unlink(tmp)
            raise
    except (OSError, ValueError, tomllib.TOMLDecodeError) as e:
        print("update_disc_set: %s: %s" % (path, e), file=sys.stderr)
        return 1
    print("update_disc_set: %s lists %d discs" % (path, len(args.discs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Builds the toolchain pack archives the install tests unpack.

make_zip.py OUT OP...  with OP one of
  tree SRC PREFIX   every file under SRC, named PREFIX + its path (modes kept)
  file NAME TEXT    one file with that exact member name
  link NAME TARGET  a symbolic link member
"""
import os
import stat
import sys
import zipfile


def add_tree(z, src, prefix):
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            z.write(path, prefix + os.path.relpath(path, src))


def add_link(z, name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(info, target)


def main(argv):
    out, ops = argv[1], argv[2:]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        while ops:
            op, a, b, ops = ops[0], ops[1], ops[2], ops[3:]
            if op == "tree":
                add_tree(z, a, b)
            elif op == "file":
                z.writestr(zipfile.ZipInfo(a), b)
            elif op == "link":
                add_link(z, a, b)
            else:
                raise SystemExit("unknown op " + op)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

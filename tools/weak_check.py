#!/usr/bin/env python3
"""Checks the build's weak stand-ins against their owners.

  weak_check.py links [--build DIR] [--exe NAME]... [--scope DIR] [--allow FILE]
      Lists every weak symbol an executable (by default `quelvaron`,
      `quelvaron-setup` and the demo project's recompiled product and setup
      host) still resolves to a stand-in while a project library
      defines it for real, and every name whose weak definitions differ in body
      or value. Exits 1 when a finding is not in the allow-list.

  weak_check.py types [--build DIR] [--scope DIR] [--jobs N] [--launcher ARG...]
      Compiles every object that defines a name some object defines weakly
      (stand-ins and owners alike) for link-time optimisation and links them
      into one relocatable object with -Werror=lto-type-mismatch -Werror=odr,
      so a stand-in whose signature or type differs from its owner's (or from
      another stand-in's) fails. Exits 1 on a mismatch.

Both read the build's compile_commands.json: the objects of sources outside
tests/ (or under --scope) are the project's; an object belongs to a library
when the build holds lib<target>.a. Symbol tables are read straight from the
ELF objects and executables (what nm shows, plus the section groups that
tell an inline definition from a stand-in, and the bytes and relocations that
make up a body or a value).
"""

import argparse
import fnmatch
import json
import mmap
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_EXES = ("quelvaron", "quelvaron-setup", "demo/project/build-release/quelvaron",
                "demo/project/build-release/quelvaron-setup")
DEFAULT_ALLOW = SOURCE_ROOT / "tools" / "weak_check_allow.txt"

# ---- ELF ---------------------------------------------------------------------

SHT_SYMTAB, SHT_RELA, SHT_NOBITS, SHT_GROUP = 2, 4, 8, 17
SHF_MERGE, SHF_STRINGS = 0x10, 0x20
STB_LOCAL, STB_GLOBAL, STB_WEAK = 0, 1, 2
STT_OBJECT, STT_FUNC = 1, 2
SHN_UNDEF, SHN_LORESERVE = 0, 0xFF00
# x86-64 relocations whose addend is the target minus 4 (PC-relative).
PC_RELATIVE = {2, 4, 9, 41, 42}


class Symbol:
    __slots__ = ("name", "bind", "kind", "shndx", "value", "size")

    def __init__(self, name, bind, kind, shndx, value, size):
        self.name, self.bind, self.kind = name, bind, kind
        self.shndx, self.value, self.size = shndx, value, size

    @property
    def defined(self):
        return self.shndx != SHN_UNDEF and self.shndx < SHN_LORESERVE


class Elf:
    """The parts of an ELF64 little-endian object this check needs."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 2 or d[5] != 1:
            raise ValueError(f"{path}: not a 64-bit little-endian ELF file")
        shoff, = struct.unpack_from("<Q", d, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", d, 0x3A)
        self.sections = [struct.unpack_from("<IIQQQQIIQQ", d, shoff + i * shentsize)
                         for i in range(shnum)]
        names = self.sections[shstrndx]
        self.section_names = [self._string(names[4], s[0]) for s in self.sections]
        self.symbols = []
        self.grouped = set()
        for s in self.sections:
            if s[1] == SHT_SYMTAB:
                self._read_symbols(s)
            elif s[1] == SHT_GROUP:
                words = struct.unpack_from(f"<{s[5] // 4}I", d, s[4])
                self.grouped.update(words[1:])
        self._relocations = None

    def _string(self, offset, index):
        end = self.data.find(b"\0", offset + index)
        return self.data[offset + index:end].decode("utf-8", "replace")

    def _read_symbols(self, symtab):
        strings = self.sections[symtab[6]][4]
        for i in range(symtab[5] // 24):
            name, info, _, shndx, value, size = struct.unpack_from("<IBBHQQ", self.data, symtab[4] + i * 24)
            self.symbols.append(Symbol(self._string(strings, name), info >> 4, info & 0xF, shndx, value, size))

    def definitions(self):
        """(symbol, inline) for each global or weak function or variable defined here."""
        for s in self.symbols:
            if s.defined and s.bind in (STB_GLOBAL, STB_WEAK) and s.kind in (STT_OBJECT, STT_FUNC):
                yield s, s.shndx in self.grouped

    def relocations(self, section):
        if self._relocations is None:
            self._relocations = {}
            for s in self.sections:
                if s[1] == SHT_RELA:
                    entries = struct.iter_unpack("<QQq", self.data[s[4]:s[4] + s[5]])
                    self._relocations.setdefault(s[7], []).extend(entries)
        return self._relocations.get(section, [])

    def _target(self, symbol, addend, kind):
        """A relocation's target: a name, or for the compiler's local
        constants and strings, their bytes."""
        if symbol.bind != STB_LOCAL or not symbol.defined or symbol.kind in (STT_OBJECT, STT_FUNC):
            return symbol.name, addend
        offset = symbol.value + addend + (4 if kind in PC_RELATIVE else 0)
        sec = self.sections[symbol.shndx]
        if sec[1] != SHT_NOBITS and sec[2] & SHF_STRINGS:
            start = sec[4] + offset
            return self.data[start:self.data.find(b"\0", start)].hex(), 0
        if sec[1] != SHT_NOBITS and sec[2] & SHF_MERGE and sec[9]:
            return self.data[sec[4] + offset:sec[4] + offset + sec[9]].hex(), 0
        for s in self.symbols:
            if s.shndx == symbol.shndx and s.value == offset and s.kind in (STT_OBJECT, STT_FUNC):
                return s.name, 0
        return f"{self.section_names[symbol.shndx]}+{offset}", 0

    def body(self, symbol):
        """What a definition is made of: its bytes and what each relocation in
        them points at, so two definitions compare equal only when they do the
        same thing."""
        sec = self.sections[symbol.shndx]
        if sec[1] == SHT_NOBITS:
            return ("zero", symbol.size)
        start = sec[4] + symbol.value
        refs = []
        for offset, info, addend in self.relocations(symbol.shndx):
            if symbol.value <= offset < symbol.value + symbol.size:
                kind = info & 0xFFFFFFFF
                target = self._target(self.symbols[info >> 32], addend, kind)
                refs.append((offset - symbol.value, kind, *target))
        return (bytes(self.data[start:start + symbol.size]), tuple(sorted(refs)))


# ---- The build ----------------------------------------------------------------


class ProjectObject:
    def __init__(self, target, source, path, command, directory):
        self.target, self.source, self.path = target, source, path
        self.command, self.directory = command, directory
        self.library = None
        self._elf = None

    @property
    def elf(self):
        if self._elf is None:
            self._elf = Elf(self.path)
        return self._elf

    def home(self):
        return self.library.name if self.library else self.target


def where(objects):
    """'source (library or program, ...)' for each source, once."""
    homes = {}
    for obj in objects:
        homes.setdefault(obj.source, set()).add(obj.home())
    return ", ".join(f"{source} ({', '.join(sorted(h))})" for source, h in sorted(homes.items()))


def command_output(argv):
    for i, a in enumerate(argv):
        if a == "-o" and i + 1 < len(argv):
            return i + 1
        if a.startswith("-o") and len(a) > 2:
            return i
    return None


def in_scope(source, scopes):
    if scopes:
        return any(source == s or source.startswith(s.rstrip("/") + "/") for s in scopes)
    return not source.startswith("tests/")


def project_objects(build, source_root, scopes):
    try:
        entries = json.loads((build / "compile_commands.json").read_text())
    except OSError as e:
        raise SystemExit(f"weak_check: {e}; configure the build first")
    archives = {}
    for root, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        for f in files:
            if f.startswith("lib") and f.endswith(".a"):
                archives.setdefault(f[3:-2], Path(root) / f)
    objects = []
    for e in entries:
        file = Path(e["file"]).resolve()
        try:
            # The units the build writes for the suites (batches of test
            # files) are the suites' own, as the files they include are.
            source = "tests/" + file.relative_to(build / "tests").as_posix()
        except ValueError:
            try:
                source = file.relative_to(source_root).as_posix()
            except ValueError:
                continue
        if not in_scope(source, scopes):
            continue
        argv = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
        i = command_output(argv)
        if i is None:
            continue
        out = argv[i] if argv[i - 1] == "-o" else argv[i][2:]
        path = Path(e["directory"]) / out
        m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
        if not m or not out.endswith(".o") or not path.exists():
            continue
        obj = ProjectObject(m.group(1), source, path, argv, e["directory"])
        obj.library = archives.get(obj.target)
        objects.append(obj)
    return objects


def definitions(objects):
    """Name -> weak stand-ins and strong definitions, over the project's objects."""
    weak, strong = {}, {}
    for obj in objects:
        for sym, inline in obj.elf.definitions():
            if sym.bind == STB_WEAK and not inline:
                weak.setdefault(sym.name, []).append((obj, sym))
            elif sym.bind == STB_GLOBAL:
                strong.setdefault(sym.name, []).append((obj, sym))
    return weak, strong


def demangle(names):
    names = sorted(names)
    mangled = [n for n in names if n.startswith("_Z")]
    shown = {n: n for n in names}
    if mangled and shutil.which("c++filt"):
        out = subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True, text=True).stdout
        shown.update(zip(mangled, out.splitlines()))
    return shown


# ---- links --------------------------------------------------------------------


def read_allow_list(path):
    rules = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 2)
        if len(parts) < 3 or parts[0] not in ("linked", "differs"):
            raise SystemExit(f"weak_check: {path}:{number}: want '<linked|differs> <name> <why>': {line}")
        rules.append([parts[0], parts[1], number, 0])
    return rules


def allowed(rules, kind, names):
    for rule in rules:
        if rule[0] == kind and any(fnmatch.fnmatchcase(n, rule[1]) for n in names):
            rule[3] += 1
            return True
    return False


def exe_weak_symbols(path):
    """What nm lists as W or V: the weak definitions the executable kept."""
    return {s.name for s in Elf(path).symbols
            if s.defined and s.bind == STB_WEAK and s.kind in (STT_OBJECT, STT_FUNC)}


def find_links(build, exes, weak, strong):
    """(name, text) for each weak symbol an executable keeps while a library
    defines it for real."""
    linked = {}
    for exe in exes:
        path = build / exe
        if not path.exists():
            raise SystemExit(f"weak_check: {path} not built")
        for name in exe_weak_symbols(path):
            owners = [obj for obj, _ in strong.get(name, ())]
            if owners:
                linked.setdefault(name, ([], owners))[0].append(exe)
    found = []
    for name, (in_exes, owners) in linked.items():
        standins = sorted({obj.source for obj, _ in weak.get(name, ())}) or ["an inline definition"]
        found.append((name, f"{', '.join(sorted(in_exes))} links the stand-in of {', '.join(standins)} "
                            f"although {where(owners)} defines it"))
    return found


def find_differences(weak):
    """(name, text) for each name whose stand-ins differ in body or value."""
    found = []
    for name, defs in weak.items():
        if len({obj.path for obj, _ in defs}) < 2:
            continue
        twice = len({obj.source for obj, _ in defs}) < len(defs)
        bodies = {}
        for obj, sym in defs:
            label = f"{obj.source} [{obj.target}]" if twice else obj.source
            bodies.setdefault(obj.elf.body(sym), []).append(label)
        if len(bodies) > 1:
            groups = sorted(" = ".join(sorted(set(s))) for s in bodies.values())
            found.append((name, "different bodies or values in " + " vs ".join(groups)))
    return found


def run_links(args):
    build = Path(args.build).resolve()
    objects = project_objects(build, Path(args.source).resolve(), args.scope)
    weak, strong = definitions(objects)
    rules = read_allow_list(Path(args.allow)) if args.allow else []
    findings = [("linked", *f) for f in find_links(build, args.exe or DEFAULT_EXES, weak, strong)]
    findings += [("differs", *f) for f in find_differences(weak)]
    shown = demangle(name for _, name, _ in findings)
    failed = 0
    for kind, name, text in sorted(findings, key=lambda f: (f[0], shown[f[1]])):
        ok = allowed(rules, kind, (name, shown[name]))
        failed += not ok
        print(f"{kind} {shown[name]}: {text}{'  [allowed]' if ok else ''}")
    for kind, pattern, number, uses in rules:
        if not uses:
            print(f"note: {args.allow}:{number}: '{kind} {pattern}' matches nothing any more")
    print(f"weak_check links: {len(weak)} weakly defined names, {len(findings)} findings, "
          f"{failed} not in the allow-list")
    if failed:
        print("Link the owner (or delete the stand-in), make the stand-ins agree, or add a line saying why "
              f"to {args.allow or 'the allow-list'}.")
    return 1 if failed else 0


# ---- types --------------------------------------------------------------------

MISMATCH = re.compile(r"(?:type of|type) '([^']+)' (?:does not match|violates)")


def lto_compile(obj, out, launcher):
    argv = list(obj.command)
    i = command_output(argv)
    if argv[i - 1] == "-o":
        argv[i] = str(out)
    else:
        argv[i] = f"-o{out}"
    # -Og rather than -O0: the unit keeps loading the build's precompiled
    # standard headers (gcc refuses them without optimisation), which halved
    # this check's compile time; the types the link compares are the same.
    argv += ["-flto", "-Og", "-g0", "-w"]
    if launcher:
        # Through the build's own launcher (its compiler cache and settings),
        # so a checkout at another path (a CI clone) takes these objects from
        # the cache as the build's compiles do. The compiler's dependency
        # file (a fixed target, so the object's temporary name stays out of
        # it) lets the cache skip its run of the preprocessor on a miss.
        argv = list(launcher) + argv + ["-MD", "-MT", "weak_check.o", "-MF", f"{out}.d"]
    env = dict(os.environ, LC_ALL="C")
    return obj, subprocess.run(argv, cwd=obj.directory, capture_output=True, text=True, env=env)


def run_types(args):
    build = Path(args.build).resolve()
    objects = project_objects(build, Path(args.source).resolve(), args.scope)
    weak, _ = definitions(objects)
    chosen = [obj for obj in objects if any(s.name in weak for s, _ in obj.elf.definitions())]
    if not weak:
        print("weak_check types: no weak definitions")
        return 0
    jobs = args.jobs or os.cpu_count() or 2
    with tempfile.TemporaryDirectory(prefix="weak_check_") as tmp:
        outs = [Path(tmp) / f"{i}.o" for i in range(len(chosen))]
        with ThreadPoolExecutor(jobs) as pool:
            results = list(pool.map(lambda p: lto_compile(p[0], p[1], args.launcher), zip(chosen, outs)))
        for obj, r in results:
            if r.returncode:
                print(f"weak_check types: {obj.source} does not compile for the check:\n{r.stderr}")
                return 2
        driver = next((o.command[0] for o in chosen if o.command[0].endswith("++")), "c++")
        link = [driver, f"-flto={jobs}", "-O0", "-r", "-nostdlib", "-Wl,--allow-multiple-definition",
                "-Werror=lto-type-mismatch", "-Werror=odr", *map(str, outs), "-o", str(Path(tmp) / "all.o")]
        r = subprocess.run(link, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    names = sorted(set(MISMATCH.findall(r.stderr)))
    if r.returncode:
        sys.stdout.write(r.stderr)
        for name in names:
            print(f"mismatch {name}")
        print(f"weak_check types: {len(weak)} weakly defined names in {len(chosen)} objects: "
              f"{len(names)} mismatched" if names else "weak_check types: the link failed")
        return 1
    print(f"weak_check types: {len(weak)} weakly defined names in {len(chosen)} objects agree "
          "with their owners")
    return 0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="check", required=True)
    for name in ("links", "types"):
        s = sub.add_parser(name)
        s.add_argument("--build", default="build", help="the build folder (compile_commands.json)")
        s.add_argument("--source", default=str(SOURCE_ROOT), help="the source tree")
        s.add_argument("--scope", action="append", default=[],
                       help="only sources under this folder of the source tree (default: all but tests/)")
    links = sub.choices["links"]
    links.add_argument("--exe", action="append",
                       help="an executable of the build folder (default: the build's product and setup host, "
                            "and the demo project's)")
    links.add_argument("--allow", default=str(DEFAULT_ALLOW), help="the allow-list ('' for none)")
    types = sub.choices["types"]
    types.add_argument("--jobs", type=int, default=0)
    types.add_argument("--launcher", nargs="+", metavar="ARG",
                       help="the build's compiler launcher (CMAKE_CXX_COMPILER_LAUNCHER), last on the line; "
                            "without it the objects are compiled directly")
    args = p.parse_args(argv)
    return run_links(args) if args.check == "links" else run_types(args)


if __name__ == "__main__":
    sys.exit(main())

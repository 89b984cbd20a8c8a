#!/usr/bin/env python3
"""The code generator's command-line tool, as the setup host and its rebuild
helper call it.

  generate --project-root R --config G --disc D [--bios B --bios-stem S]
           --gen-marker M [--json-progress]
      Reads the boot program (game.toml's exe when that file exists, else the
      file SYSTEM.CNF names on the disc), translates it from the seeds file
      of [recompiler] and writes the game C under R/<out_dir> ("generated"):
      <BOOT>_full.c and the dispatch marker M (= "<BOOT>_dispatch.c").
      With --bios it also writes the BIOS back end S_full.c, S_dispatch.c and
      psx_bios_builtin_registry.c under R/quelvaron/generated.
      Exit 0 done, 3 the given disc was refused (unreadable, or its boot file
      is not the one M names), 1 anything else.
      With --json-progress every line is one compact JSON event:
      {"event":"phase","phase":..,"message":..,"pct":..}, "log", "error"
      (+ "refused_given_disc":true) and "result".
      Seeds: the [recompiler] seeds file, every "*.txt" in R/recompiler/seeds/
      (the folder the unknown-dispatch message names; BIOS ROM addresses
      there seed the back end of --bios) and what discovery finds itself.
  seeds-from-run --project-root R [--run-dir DIR]
      Adds the targets of the unknown dispatches a run recorded (the
      "FAIL-FAST unknown dispatch" note in DIR/psx_crash.txt, the
      "unknown_dispatch_tail" of DIR/psx_last_run_report.json; DIR defaults
      to the current folder) to R/recompiler/seeds/unknown_dispatch.txt for
      the next generate. Exit 0 (also when there was nothing new), 1 failure.
  rebuild --project-root R --config G --build-dir BD --target T --exe-basename E
          [--no-pgo] [--prune-after WHAT] [--diagnostic-only --diagnostic-dir DD]
          [--disc D --force-pgo --pgo-video] [--toolchain-zip Z]
      Configures BD when it has no CMake cache, runs cmake --build, then
      writes BD/quelvaron_exe_name-<T>.txt holding E. Exit 0 / 1.
  ensure-toolchain --project-root R   cmake and a C compiler on PATH: exit 0, else 1.
  diagnostics --project-root R        prints what a bug report needs: exit 0, else 1.

Every child runs from an argv list; no shell ever sees a path.
"""

import argparse
import importlib
import json
import os
import platform
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback
import zlib

try:
    from . import cfghash, disc_iso
except ImportError:  # run as a plain script beside the other modules
    import cfghash
    import disc_iso

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_DISC_REFUSED = 3
MARKER_SUFFIX = "_dispatch.c"
BIOS_IMAGE_BYTES = 524288
BIOS_OUT_REL = os.path.join("quelvaron", "generated")
SEEDS_FOLDER = os.path.join("recompiler", "seeds")
REGISTRY_FILE = "psx_bios_builtin_registry.c"
EXE_HEADER_BYTES = 2048
EXE_MAGIC = b"PS-X EXE"
KNOWN_BIOS_IDS = {0x37157331: "SCPH-1001", 0xFF3EEB8C: "SCPH-5500", 0x8D8CB7E4: "SCPH-5501", 0xD786F0B9: "SCPH-5552"}
COMPILERS = ("gcc", "cc", "clang")


class Failure(Exception):
    """Ends a subcommand with `code`; str() is the message for the user."""

    def __init__(self, message, code=EXIT_FAILED, refused=False):
        super().__init__(message)
        self.code = code
        self.refused = refused


def _codegen_module(name):
    # The translator is imported on first use: the other subcommands and the
    # disc checks need none of it.
    try:
        return importlib.import_module("." + name, __package__) if __package__ else importlib.import_module(name)
    except ImportError as e:
        raise Failure("the code generator module %s is missing: %s" % (name, e)) from None


# ---- events -----------------------------------------------------------------

class Events:
    def __init__(self, json_lines):
        self.json = json_lines

    def _emit(self, obj, plain):
        if self.json:
            # Compact separators: the host finds keys only in the "key":"value" form.
            print(json.dumps(obj, separators=(",", ":")), flush=True)
        else:
            print(plain, flush=True)

    def phase(self, phase, message, pct):
        self._emit({"event": "phase", "phase": phase, "message": message, "pct": pct}, "%s: %s" % (phase, message))

    def log(self, message):
        self._emit({"event": "log", "message": message}, message)

    def error(self, message, refused=False):
        obj = {"event": "error", "message": message}
        if refused:
            obj["refused_given_disc"] = True
        self._emit(obj, "error: " + message)

    def result(self, **fields):
        obj = {"event": "result", "ok": True}
        obj.update(fields)
        self._emit(obj, "result: " + ", ".join("%s=%s" % kv for kv in sorted(fields.items())))


# ---- files ------------------------------------------------------------------

def write_atomic(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def resolve(root, path):
    return os.path.abspath(path if os.path.isabs(path) else os.path.join(root, path))


# ---- game.toml ----------------------------------------------------------------

def load_game_toml(path):
    try:
        return cfghash.load_game_toml(path)
    except cfghash.ConfigError as e:
        raise Failure(str(e)) from None


def parse_hex(text, label):
    try:
        return cfghash.parse_hex(text, label)
    except cfghash.ConfigError as e:
        raise Failure(str(e)) from None


def identity_table(doc, path):
    table = doc.get("game", doc.get("program"))
    if not isinstance(table, dict):
        raise Failure("%s: missing [game] (or [program]) block" % path)
    return table


def recompiler_table(doc, path):
    table = doc.get("recompiler")
    if not isinstance(table, dict):
        raise Failure("%s: missing [recompiler] block" % path)
    if not isinstance(table.get("seeds"), str):
        raise Failure("%s: [recompiler] missing 'seeds' field" % path)
    return table


def configured_sites(doc, path):
    """Physical addresses of the mod instruction sites and of the widescreen,
    draw-distance and immediate-value sites: the game's code there is hooked
    at run time, so a function covering one stays interpreted. Patches are
    applied to the program before translation instead."""
    try:
        settings = cfghash.read_settings(doc, path)
    except cfghash.ConfigError as e:
        raise Failure(str(e)) from None
    sites = settings.mod_instruction_sites + cfghash.widescreen_sites(settings)
    return sorted({a & cfghash.PHYSICAL_MASK for a in sites})


def data_shard_funcs(doc, path):
    """[data_shards] funcs: the guest functions whose calls the linked game
    code hands to the data-shard hooks."""
    table = doc.get("data_shards", {})
    funcs = table.get("funcs", []) if isinstance(table, dict) else None
    if not isinstance(funcs, list):
        raise Failure("%s: [data_shards] funcs must be a list of hex strings" % path)
    return [parse_hex(f, "data_shards.funcs") for f in funcs]


def apply_patches(text, base, rec):
    """[[recompiler.patch]] words replace the program's before translation; a
    patch whose expected word is not there means another build of the game."""
    data = bytearray(text)
    for patch in rec.get("patch", []):
        address = parse_hex(patch.get("address", ""), "recompiler.patch.address")
        expected = parse_hex(patch.get("expected", ""), "recompiler.patch.expected")
        replacement = parse_hex(patch.get("replacement", ""), "recompiler.patch.replacement")
        offset = address - base
        if address & 3 or offset < 0 or offset + 4 > len(data):
            continue
        found = struct.unpack_from("<I", data, offset)[0]
        if found != expected:
            raise Failure("recompiler patch '%s' expects 0x%08X at 0x%08X, the program has 0x%08X"
                          % (patch.get("id", "?"), expected, address, found))
        struct.pack_into("<I", data, offset, replacement)
    return bytes(data)


# ---- the boot program ---------------------------------------------------------

class Program:
    def __init__(self, name, data, where):
        if len(data) < EXE_HEADER_BYTES or data[:8] != EXE_MAGIC:
            raise ValueError("%s is not a PS-X EXE" % where)
        self.pc0, = struct.unpack_from("<I", data, 0x10)
        self.t_addr, self.t_size = struct.unpack_from("<II", data, 0x18)
        if self.t_addr & 3 or self.t_size & 3 or self.t_size == 0:
            raise ValueError("%s has a misaligned or empty text (0x%08X, %d bytes)" % (where, self.t_addr, self.t_size))
        if len(data) < EXE_HEADER_BYTES + self.t_size:
            raise ValueError("%s is cut short (%d of %d text bytes)" % (where, len(data) - EXE_HEADER_BYTES, self.t_size))
        self.name = name
        self.text = data[EXE_HEADER_BYTES:EXE_HEADER_BYTES + self.t_size]


def read_disc_boot(disc_path):
    """(boot file name, its bytes); any fault of the disc refuses it."""
    try:
        with disc_iso.Disc(disc_path) as disc:
            boot = disc.boot_path()
            return disc_iso.boot_file_name(boot), disc.read_file(boot)
    except disc_iso.DiscError as e:
        raise Failure("the disc %s cannot be used: %s" % (disc_path, e), EXIT_DISC_REFUSED, True) from None


def load_program(root, game, disc_path, marker):
    boot_name, boot_bytes = read_disc_boot(disc_path)
    if marker and marker.upper() != (boot_name + MARKER_SUFFIX).upper():
        raise Failure("the disc boots %s, but this project is for %s" % (boot_name, marker[:-len(MARKER_SUFFIX)]
                      if marker.endswith(MARKER_SUFFIX) else marker), EXIT_DISC_REFUSED, True)
    exe = game.get("exe", game.get("rom"))
    if isinstance(exe, str) and exe and os.path.isfile(resolve(root, exe)):
        path = resolve(root, exe)
        with open(path, "rb") as f:
            data = f.read()
        try:
            return Program(boot_name, data, path)
        except ValueError as e:
            raise Failure(str(e)) from None
    try:
        return Program(boot_name, boot_bytes, boot_name + " on the disc")
    except ValueError as e:
        raise Failure(str(e), EXIT_DISC_REFUSED, True) from None


def folder_seeds(root):
    """The entries of every "*.txt" in the project's seeds folder, in name order."""
    profile = _codegen_module("bios_profile")
    folder = os.path.join(root, SEEDS_FOLDER)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".txt")) if os.path.isdir(folder) else []
    seeds = []
    try:
        for name in names:
            seeds += profile.read_seed_file(os.path.join(folder, name))
    except profile.BiosProfileError as e:
        raise Failure(str(e)) from None
    return seeds


def read_seeds(root, rec, program, extra=()):
    profile = _codegen_module("bios_profile")
    try:
        seeds = profile.read_seed_file(resolve(root, rec["seeds"]))
    except profile.BiosProfileError as e:
        raise Failure(str(e)) from None
    inside = [s for s in list(seeds) + list(extra) if program.t_addr <= s < program.t_addr + program.t_size]
    return sorted(set([program.pc0] + inside))


# ---- generated C --------------------------------------------------------------

def game_dispatch_source(full_name, unit, program):
    # A return address runs the function that made the call, which resumes there.
    rows = sorted([(f.entry, f.name) for f in unit.functions] + list(unit.resumes))
    lines = ["/* Generated by quelvaron_cli.py generate: the game's translated functions by entry, and the",
             " * return addresses they resume at. */",
             '#include "%s"' % full_name, "",
             "typedef struct QvGameEntry {", "    uint32_t address;", "    void (*run)(CPUState *cpu);",
             "} QvGameEntry;", "",
             "const QvGameEntry psx_game_dispatch_table[] = {"]
    lines += ["    {0x%08Xu, %s}," % row for row in rows] or ["    {0u, 0},"]
    lines += ["};", "const uint32_t psx_game_dispatch_count = %du;" % len(rows), "",
              "/* The program the table was translated from, as it sits in RAM before it runs: load address,",
              " * text bytes and their CRC-32. The runtime leaves the table unused for any other program. */",
              "const uint32_t psx_game_code_source[3] = {0x%08Xu, %du, 0x%08Xu};"
              % (program.t_addr, len(program.text), zlib.crc32(program.text) & 0xFFFFFFFF), "",
              "/* The translated code reaches the machine only through this table. */",
              "void psx_game_codegen_init(void *const *callbacks) {", "    qv_cb = callbacks;", "}", ""]
    return "\n".join(lines)


def generate_game(ev, root, out_dir, program, rec, marker, sites, memoised=(), extra_seeds=()):
    """The game's sources as {path: text}; nothing is written here."""
    emit_c = _codegen_module("emit_c")
    seeds = read_seeds(root, rec, program, extra_seeds)
    text = apply_patches(program.text, program.t_addr, rec)
    ev.phase("translate", "Translating %s (%d bytes, %d seeds)" % (program.name, len(text), len(seeds)), 0.35)
    # The program runs from one segment; a site written through another names the same word.
    segment = program.t_addr & ~cfghash.PHYSICAL_MASK & 0xFFFFFFFF
    refuse = [segment | a for a in sites]
    # The whole program is linked in, so functions are also guessed from the
    # code addresses it holds, and no shard manifest limits their ranges.
    unit = emit_c.translate(text, program.t_addr, seeds, rom=False, refuse_sites=refuse, datashard_funcs=memoised,
                            guess=True, max_ranges=None)
    for r in unit.refusals:
        ev.log("function 0x%08X stays interpreted [%s]: %s" % (r.entry, r.cls, r.text))
    stem = marker[:-len(MARKER_SUFFIX)]
    full_name = stem + "_full.c"
    # The marker last: its presence says the sources are complete.
    files = {os.path.join(out_dir, full_name): emit_c.render_unit(unit, exported=False),
             os.path.join(out_dir, marker): game_dispatch_source(full_name, unit, program)}
    return files, len(unit.functions), len(unit.refusals)


def generate_bios(ev, root, bios_path, stem, extra_seeds=()):
    """The BIOS back end's sources as {path: text}; nothing is written here."""
    backend = _codegen_module("bios_backend")
    try:
        with open(bios_path, "rb") as f:
            image = f.read(BIOS_IMAGE_BYTES + 1)
    except OSError as e:
        raise Failure("cannot read the BIOS file %s: %s" % (bios_path, e.strerror or e)) from None
    if len(image) != BIOS_IMAGE_BYTES:
        raise Failure("the BIOS file %s is not %d bytes" % (bios_path, BIOS_IMAGE_BYTES))
    crc, _, _ = backend.image_digests(image)
    ev.phase("bios", "Translating the BIOS image (CRC32 %08X)" % crc, 0.75)
    try:
        sources = backend.build_backend_sources(image, stem, image_id=KNOWN_BIOS_IDS.get(crc, stem), bundled=False,
                                                extra_seeds=extra_seeds)
        registry = backend.build_registry_source([stem + "_psx_bios_backend"])
    except backend.BackendError as e:
        raise Failure(str(e)) from None
    out_dir = os.path.join(root, BIOS_OUT_REL)
    files = {os.path.join(out_dir, name): text for name, text in sorted(sources.items())}
    files[os.path.join(out_dir, REGISTRY_FILE)] = registry
    return files


def cmd_generate(args):
    ev = Events(args.json_progress)
    try:
        root = os.path.abspath(args.project_root)
        marker = os.path.basename(args.gen_marker.replace("\\", "/"))
        if not marker.endswith(MARKER_SUFFIX) or marker == MARKER_SUFFIX:
            raise Failure("--gen-marker must name <BOOT>%s, got '%s'" % (MARKER_SUFFIX, args.gen_marker))
        if args.bios_stem and not args.bios:
            raise Failure("--bios-stem needs --bios")
        config = resolve(root, args.config)
        ev.phase("config", "Reading %s" % config, 0.05)
        doc = load_game_toml(config)
        game, rec = identity_table(doc, config), recompiler_table(doc, config)
        sites = configured_sites(doc, config)
        ev.phase("disc", "Reading the boot program from %s" % args.disc, 0.15)
        program = load_program(root, game, args.disc, marker)
        out_dir = resolve(root, rec.get("out_dir", "generated"))
        memoised = data_shard_funcs(doc, config)
        extra = folder_seeds(root)
        files, functions, refused = generate_game(ev, root, out_dir, program, rec, marker, sites, memoised, extra)
        bios_files = generate_bios(ev, root, args.bios, args.bios_stem or "SCPH1001", extra) if args.bios else {}
        # Everything is translated before anything is written, so a failing
        # generation leaves the previous sources as they were; each file goes
        # in through a temporary name, the game's marker last.
        ev.phase("write", "Writing the game sources to %s" % out_dir, 0.9)
        for path, text in list(bios_files.items()) + list(files.items()):
            write_atomic(path, text)
        # The seeds folder belongs to every project: the unknown-dispatch
        # message and seeds-from-run send seeds there.
        os.makedirs(os.path.join(root, SEEDS_FOLDER), exist_ok=True)
        ev.phase("done", "Generated %d functions (%d left to the interpreter)" % (functions, refused), 1.0)
        ev.result(functions=functions, refused=refused, marker=os.path.join(out_dir, marker))
        return EXIT_OK
    except Failure as e:
        ev.error(str(e), e.refused)
        return e.code
    except OSError as e:
        ev.error("generate failed: %s" % e)
        return EXIT_FAILED
    except Exception as e:  # a translator fault must still end in an error event
        traceback.print_exc()
        ev.error("generate failed: %s: %s" % (type(e).__name__, e))
        return EXIT_FAILED


# ---- seeds from a run ---------------------------------------------------------------

UNKNOWN_DISPATCH_NOTE = re.compile(r"FAIL-FAST unknown dispatch: addr=0x([0-9A-Fa-f]{8})")
RUN_SEEDS_FILE = "unknown_dispatch.txt"


def run_targets(run_dir):
    """(targets, files read): the unknown-dispatch targets a run left in its
    crash note and run report."""
    targets, read = [], []
    note = os.path.join(run_dir, "psx_crash.txt")
    if os.path.isfile(note):
        with open(note, "r", encoding="utf-8", errors="replace") as f:
            targets += [int(m.group(1), 16) for m in UNKNOWN_DISPATCH_NOTE.finditer(f.read())]
        read.append(note)
    report = os.path.join(run_dir, "psx_last_run_report.json")
    if os.path.isfile(report):
        try:
            with open(report, "r", encoding="utf-8") as f:
                tail = json.load(f).get("unknown_dispatch_tail") or {}
            for entry in tail.get("entries") or []:
                targets.append(int(str(entry.get("addr", "")), 16))
        except (ValueError, AttributeError, TypeError) as e:
            raise Failure("%s is not a run report this tool can read: %s" % (report, e)) from None
        read.append(report)
    return [t for t in targets if t and not t & 3], read


def cmd_seeds_from_run(args):
    root = os.path.abspath(args.project_root)
    run_dir = os.path.abspath(args.run_dir or os.getcwd())
    try:
        if not os.path.isdir(root):
            raise Failure("project root %s is not a folder" % root)
        targets, read = run_targets(run_dir)
        if not read:
            raise Failure("%s holds neither psx_crash.txt nor psx_last_run_report.json" % run_dir)
        path = os.path.join(root, SEEDS_FOLDER, RUN_SEEDS_FILE)
        profile = _codegen_module("bios_profile")
        try:
            have = profile.read_seed_file(path) if os.path.isfile(path) else []
        except profile.BiosProfileError as e:
            raise Failure(str(e)) from None
        new = sorted(set(targets) - set(have))
        if new:
            text = "# Targets of unknown dispatches that runs recorded (quelvaron_cli.py seeds-from-run).\n"
            write_atomic(path, text + "".join("0x%08X\n" % a for a in sorted(set(have) | set(new))))
        print("seeds-from-run: %d new seed(s) from %s%s" % (len(new), ", ".join(read),
                                                             (" into " + path) if new else ""), flush=True)
        return EXIT_OK
    except Failure as e:
        print("seeds-from-run: %s" % e, file=sys.stderr, flush=True)
        return e.code
    except OSError as e:
        print("seeds-from-run: %s" % e, file=sys.stderr, flush=True)
        return EXIT_FAILED


# ---- rebuild, toolchain, diagnostics --------------------------------------------

def run(argv, cwd=None):
    print("+ " + " ".join(argv), flush=True)
    try:
        return subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL).returncode
    except OSError as e:
        print("cannot start %s: %s" % (argv[0], e.strerror or e), file=sys.stderr, flush=True)
        return EXIT_FAILED


ERROR_LINE = re.compile(r"\berror\b|\bundefined reference\b|CMake Error", re.IGNORECASE)


def run_noting_errors(argv):
    """Runs argv with its output passed through; (exit code, its first error-like line)."""
    print("+ " + " ".join(argv), flush=True)
    try:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True, errors="replace")
    except OSError as e:
        return EXIT_FAILED, "cannot start %s: %s" % (argv[0], e.strerror or e)
    first = ""
    for line in child.stdout:
        sys.stdout.write(line)
        if not first and ERROR_LINE.search(line):
            first = line.strip()
    sys.stdout.flush()
    return child.wait(), first


def build_tree(cmake, source, build_dir, target):
    """(exit code, why it failed)."""
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        argv = [cmake, "-S", source, "-B", build_dir]
        if shutil.which("ninja"):
            argv += ["-G", "Ninja"]
        code, why = run_noting_errors(argv)
        if code != 0:
            return EXIT_FAILED, why or "configuring %s failed (exit %d)" % (build_dir, code)
    code, why = run_noting_errors([cmake, "--build", build_dir, "--target", target])
    return (EXIT_OK, "") if code == 0 else (EXIT_FAILED, why or "cmake --build exited %d" % code)


def keep_previous(exe):
    """A copy of the executable a build may replace (or, failing, delete); None when there is none."""
    if not os.path.isfile(exe):
        return None
    backup = os.path.join(os.path.dirname(exe), "." + os.path.basename(exe) + ".previous")
    shutil.copy2(exe, backup)
    return backup


def cmd_rebuild(args):
    cmake = shutil.which("cmake")
    if not cmake:
        print("rebuild: cmake not found on PATH", file=sys.stderr)
        return EXIT_FAILED
    root = os.path.abspath(args.project_root)
    if args.force_pgo or args.pgo_video:
        print("rebuild: this generator builds without profile-guided optimisation", flush=True)
    build_dir = os.path.abspath(args.diagnostic_dir if args.diagnostic_only else args.build_dir)
    if args.diagnostic_only and not args.diagnostic_dir:
        print("rebuild: --diagnostic-only needs --diagnostic-dir", file=sys.stderr)
        return EXIT_FAILED
    exe = os.path.join(build_dir, args.exe_basename)
    try:
        backup = keep_previous(exe)
    except OSError as e:
        print("rebuild: cannot keep a copy of %s: %s" % (exe, e.strerror or e), file=sys.stderr)
        return EXIT_FAILED
    code, why = build_tree(cmake, root, build_dir, args.target)
    if code != 0:
        # The previous product stays runnable: a failed link may have removed it.
        if backup:
            os.replace(backup, exe)
        print("rebuild: the build failed, the previous executable is kept: %s" % why, file=sys.stderr)
        return EXIT_FAILED
    if backup:
        os.unlink(backup)
    write_atomic(os.path.join(build_dir, "quelvaron_exe_name-%s.txt" % args.target), args.exe_basename + "\n")
    return EXIT_OK


def find_compiler():
    for name in COMPILERS:
        path = shutil.which(name)
        if path:
            return path
    return None


def cmd_ensure_toolchain(args):
    cmake, cc = shutil.which("cmake"), find_compiler()
    print("cmake: %s" % (cmake or "missing"))
    print("C compiler: %s" % (cc or "missing (gcc, cc or clang on PATH)"))
    return EXIT_OK if cmake and cc else EXIT_FAILED


def cmd_diagnostics(args):
    root = os.path.abspath(args.project_root)
    if not os.path.isdir(root):
        print("diagnostics: project root %s is not a folder" % root, file=sys.stderr)
        return EXIT_FAILED
    print("project root: %s" % root)
    print("python: %s (%s)" % (platform.python_version(), sys.executable))
    print("system: %s %s" % (platform.system(), platform.machine()))
    print("cmake: %s" % (shutil.which("cmake") or "missing"))
    print("C compiler: %s" % (find_compiler() or "missing"))
    config = os.path.join(root, "game.toml")
    try:
        doc = load_game_toml(config)
        game = doc.get("game", doc.get("program", {}))
        print("game.toml: ok (%s)" % (game.get("name", "no name") if isinstance(game, dict) else "no [game]"))
    except Failure as e:
        print("game.toml: %s" % e)
    for rel in ("generated", BIOS_OUT_REL):
        folder = os.path.join(root, rel)
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        print("%s: %s" % (rel, ", ".join(names) if names else "(none)"))
    sys.stdout.flush()
    return EXIT_OK


# ---- command line -----------------------------------------------------------------

def parser():
    p = argparse.ArgumentParser(prog="quelvaron_cli.py", description="Quelvaron code generator.")
    sub = p.add_subparsers(dest="command", required=True)
    g = sub.add_parser("generate")
    g.add_argument("--project-root", required=True)
    g.add_argument("--config", required=True)
    g.add_argument("--disc", required=True)
    g.add_argument("--bios")
    g.add_argument("--bios-stem")
    g.add_argument("--gen-marker", required=True)
    g.add_argument("--json-progress", action="store_true")
    f = sub.add_parser("seeds-from-run")
    f.add_argument("--project-root", required=True)
    f.add_argument("--run-dir")
    r = sub.add_parser("rebuild")
    r.add_argument("--project-root", required=True)
    r.add_argument("--config", required=True)
    r.add_argument("--build-dir", required=True)
    r.add_argument("--target", required=True)
    r.add_argument("--exe-basename", required=True)
    r.add_argument("--no-pgo", action="store_true")
    r.add_argument("--prune-after")
    r.add_argument("--diagnostic-only", action="store_true")
    r.add_argument("--diagnostic-dir")
    r.add_argument("--disc")
    r.add_argument("--force-pgo", action="store_true")
    r.add_argument("--pgo-video", action="store_true")
    r.add_argument("--toolchain-zip")
    for name in ("ensure-toolchain", "diagnostics"):
        sub.add_parser(name).add_argument("--project-root", required=True)
    return p


COMMANDS = {"generate": cmd_generate, "rebuild": cmd_rebuild, "ensure-toolchain": cmd_ensure_toolchain,
            "diagnostics": cmd_diagnostics, "seeds-from-run": cmd_seeds_from_run}


def main(argv=None):
    args = parser().parse_args(argv)
    return COMMANDS[args.command](args)


if __name__ == "__main__":
    sys.exit(main())

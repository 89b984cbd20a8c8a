#!/usr/bin/env python3
"""The code generator's command-line tool, as the setup host and its rebuild
helper call it.

  generate --project-root R --config G --disc D [--bios B [--bios-profile P]
           [--bios-stem S]] --gen-marker M [--unit-bytes N] [--json-progress]
      Reads the boot program (game.toml's exe when that file exists, else the
      file SYSTEM.CNF names on the disc), translates it from the seeds file
      of [recompiler] and writes the game C under R/<out_dir> ("generated"):
      the dispatch marker M (= "<BOOT>_dispatch.c") and the translated code:
      <BOOT>_full.c, which M includes, or for a text larger than one unit
      (N bytes of C, default 256 KiB) <BOOT>_hot_NNN.c (functions with loops
      and small ones, up to 64 KiB of C each), <BOOT>_warm_NNN.c (functions
      with loops up to 512 KiB of C, in units of their own with their
      register locals, a dispatch loop among them asking for -O1; without
      up to 64 KiB, their guest registers kept in the record) and
      <BOOT>_cold_NNN.c (the rest),
      compiled on their own; files of an earlier layout are removed
      and unchanged files left alone. A unit changed since this command
      wrote it (the digests it keeps in <out_dir>/.generated.sha256) is
      kept beside the new one as <name>.edited, and said so.
      With --bios it also writes the BIOS back end S_full.c, S_dispatch.c and
      psx_bios_builtin_registry.c under R/quelvaron/generated: P (or a
      profile under profiles/ beside this script pinning the image's SHA-256)
      gives the seeds, the name (S defaults to its out_stem, else SCPH1001)
      and whether the image is the bundled one; an image that is neither a
      known retail one nor described by a profile is refused.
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
          [--disc D --force-pgo --pgo-video] [--toolchain-zip Z] [--jobs N]
      Configures BD when it has no CMake cache (or QUELVARON_KIT names
      another game kit than its cache), runs cmake --build with N compile
      jobs (default: every processor but one), then writes
      BD/quelvaron_exe_name-<T>.txt holding E. Exit 0 / 1.
      With --force-pgo (or --pgo-video) and the disc D: a build whose game
      code is instrumented (QUELVARON_PGO=generate), a training run of the
      product headless on D (three minutes, or QUELVARON_PGO_TRAIN_MS), and
      the build again with the profile it wrote (QUELVARON_PGO=use); a
      compiler without profile support (neither GCC nor clang with
      llvm-profdata) fails the rebuild and says so. A later plain rebuild
      builds without the profile. A failed rebuild keeps the previous
      executable.
  ensure-toolchain --project-root R   cmake and a C compiler on PATH: exit 0, else 1.
  diagnostics --project-root R        prints what a bug report needs: exit 0, else 1.

Every child runs from an argv list; no shell ever sees a path.
"""

import argparse
import hashlib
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
DEFAULT_BIOS_STEM = "SCPH1001"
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


def write_if_changed(path, text):
    """write_atomic, except that a file already holding text is left alone,
    so a build compiles again only what changed."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            if f.read() == text:
                return
    except (OSError, UnicodeDecodeError):
        pass
    write_atomic(path, text)


# The digests of the units generate wrote, one "<sha256>  <name>" line each,
# in the folder beside them: a unit whose text no longer has its digest was
# changed by someone else since.
DIGESTS_FILE = ".generated.sha256"


def text_digest(data):
    return hashlib.sha256(data if isinstance(data, bytes) else data.encode("utf-8")).hexdigest()


def read_digests(folder):
    found = {}
    try:
        with open(os.path.join(folder, DIGESTS_FILE), "r", encoding="utf-8") as f:
            for line in f:
                digest, _, name = line.strip().partition("  ")
                if digest and name:
                    found[name] = digest
    except OSError:
        pass
    return found


def edited_since_generated(path, digests):
    """The file's bytes when it differs from what generate last wrote there,
    else None (no record of it, or unchanged)."""
    recorded = digests.get(os.path.basename(path))
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    return data if recorded and text_digest(data) != recorded else None


def keep_edited(path, data):
    """Keeps a changed unit's bytes as <path>.edited; that path."""
    kept = path + ".edited"
    folder = os.path.dirname(os.path.abspath(kept))
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.chmod(tmp, 0o644)
    os.replace(tmp, kept)
    return kept


def write_generated(files, stale):
    """Writes {path: text} (each folder's digests with them) and removes the
    stale paths; a file changed since the last generate is kept as
    <path>.edited first. The paths kept that way."""
    by_folder = {}
    for path in list(files) + list(stale):
        by_folder.setdefault(os.path.dirname(path), read_digests(os.path.dirname(path)))
    kept = []
    for path in list(files) + list(stale):
        data = edited_since_generated(path, by_folder[os.path.dirname(path)])
        if data is not None and (path in stale or data != files[path].encode("utf-8")):
            kept.append(keep_edited(path, data))
    for path, text in files.items():
        write_if_changed(path, text)
        by_folder[os.path.dirname(path)][os.path.basename(path)] = text_digest(text)
    for path in stale:
        os.unlink(path)
        by_folder[os.path.dirname(path)].pop(os.path.basename(path), None)
    for folder, digests in by_folder.items():
        write_if_changed(os.path.join(folder, DIGESTS_FILE),
                         "".join("%s  %s\n" % (digests[n], n) for n in sorted(digests)))
    return kept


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


# The product's own game.toml loader as a command, which the build installs
# beside this script (tools/game_toml_check).
GAME_TOML_CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "quelvaron-check-game-toml")


def check_as_the_product(config):
    """Refuses a game.toml the product would refuse, with the product's
    message; nothing to do where the build put no checker beside this script."""
    if not os.path.isfile(GAME_TOML_CHECK):
        return
    try:
        done = subprocess.run([GAME_TOML_CHECK, config], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace")
    except OSError as e:
        raise Failure("cannot run %s: %s" % (GAME_TOML_CHECK, e.strerror or e)) from None
    if done.returncode != 0:
        raise Failure((done.stderr or done.stdout).strip() or "%s exited %d" % (GAME_TOML_CHECK, done.returncode))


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


def site_settings(doc, path):
    try:
        return cfghash.read_settings(doc, path)
    except cfghash.ConfigError as e:
        raise Failure(str(e)) from None


def configured_sites(doc, path):
    """Physical addresses of the mod instruction sites, the functions whose
    entry mods hook, the netplay local-viewport width sites and the widescreen
    and immediate-value sites: the game's code there is hooked at run time in
    ways the translation does not carry, so a function covering one stays
    interpreted. Patches are applied to the program before translation
    instead; the sites of site_hooks are translated with their hooks."""
    settings = site_settings(doc, path)
    sites = (settings.mod_instruction_sites + settings.mod_function_entry_funcs +
             settings.local_viewport_width_sites + cfghash.widescreen_sites(settings, linked=True))
    return sorted({a & cfghash.PHYSICAL_MASK for a in sites})


def site_hooks(doc, path):
    """The draw-distance, streamer, sprite-submission, signed-x-bound and
    exact-NCLIP sites whose hooks the game's translated code calls
    (emit_c.SiteHooks)."""
    settings = site_settings(doc, path)
    streamer = settings.bg2d_sites
    return _codegen_module("emit_c").SiteHooks(
        clamps=tuple((c.address, c.expected, c.reg) for c in settings.draw_distance_clamps),
        bg2d=tuple((streamer[k], i) for i, k in enumerate(cfghash.BG2D_HOOKED_SITES) if k in streamer),
        sprite_tags=tuple(settings.ws_sprite_tag_funcs),
        x_bounds=tuple((b.address, b.expected) for b in settings.ws_signed_x_bound_sites),
        nclip_exact=tuple(settings.cull["nclip_exact_sites"]))


GAME_OPTIONS_FILE = cfghash.GAME_OPTIONS_FILE
option_store_sites = cfghash.option_store_sites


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

    @classmethod
    def from_text(cls, name, t_addr, pc0, text):
        header = bytearray(EXE_HEADER_BYTES)
        header[:8] = EXE_MAGIC
        struct.pack_into("<I", header, 0x10, pc0)
        struct.pack_into("<II", header, 0x18, t_addr, len(text))
        return cls(name, bytes(header) + bytes(text), name)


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

# C text per separately compiled unit: a few hundred KB compile in seconds
# with bounded memory, and the units of a large program compile in parallel.
# A program whose text fits one unit keeps the single-file layout.
UNIT_BYTES = 256 * 1024
# Which functions the optimising compiler gets ("hot" units): those that
# loop and the small ones (leaves called from loops), unless a function is
# so large that optimising it fully costs more than its code can repay (the
# compilers' cost grows faster than the function). Larger functions that
# loop ("warm" units) get the cheaper optimisation, up to a size where even
# that costs too much; so do mid-sized functions that do not loop (a loop
# elsewhere calls them as often as it calls the small ones); those that do
# not loop keep the guest registers in the record (in_record). The rest
# ("cold" units: the largest straight-line code, start-up and set-up mostly)
# is compiled without optimisation, which costs next to nothing.
#
# A function's size here is the guest words it translates, not the bytes of
# its C: the C of one word runs from about 600 bytes to a few KB and grows
# with every form the emitter learns, and limits in C bytes moved functions
# to cheaper kinds whenever the text grew (a tenth more text made a loop and
# a mid-sized straight function of the workload disc cold). The limits give
# the compiler-built programs, the demo and the rebuild benchmark's game
# most of the kinds the C-byte limits (8 KB small, 64 KB for a hot loop and
# for the largest straight function optimised, 512 KB for a warm loop) gave
# them when a word took a tenth less C: a small function is up to 4 words,
# a hot loop up to 60 (a few of 60-80 words were hot, a few of 40-60 warm),
# and the straight functions, warm up to 96 words, have room to 128. A loop
# is warm up to 700 words, where 512 KB made the largest loops of the
# workload disc and the arena cold (689 and 602 words; 2.3 and 6.6 of their
# 6.2 and 8.9 G host instructions of game code in 600 frames, warm about
# 0.6 and 1.1 G): at -Og the 689 words compile in about 20 s with about
# 540 MB, near what one unit may take (the compiler's memory grows with
# the function). The benchmark's game has loops of 708 and 715 words that
# stay cold: warm, they made its rebuild's warm C a tenth larger.
# A loop is hot up to 120 words, not the 60 those C-byte limits gave: loops
# of 60 to 120 words run much of a game's time (the arena's second busiest
# function, a loop of 106 words, took a fifth longer a frame at -Og than the
# benchmark's -O2 build of it). Built as a user builds them, the arena ran
# 3.6% more game frames a second and the workload about 2.5% (the script
# engine's within the runs' spread); the largest such unit of the
# compiler-built programs compiles in under 7 s with 225 MB, and the rebuild
# benchmark's 19,000-instruction game took 8.0 compiler CPU-s per 1,000
# instructions, from 6.5. Up to 200 words gave the arena 5.5% but that game
# 10.4 (11.1 for its 112,000-instruction one): the goal is 10.
HOT_SMALL_WORDS = 4
HOT_LOOP_WORDS = 120
WARM_STRAIGHT_WORDS = 128
WARM_LOOP_WORDS = 700
UNIT_KINDS = ("hot", "warm", "cold")


def guest_words(function):
    """How many guest words a translated function (emit_c.Emitted) translates:
    its ranges cover each block and delay slot once."""
    return sum(length for _, length in function.ranges) // 4


def unit_kind(function):
    """The unit kind of a translated function (emit_c.Emitted), by the guest
    words it translates and whether its code repeats (Emitted.loops: it jumps
    back to a block at or before the one it is in), where run time goes."""
    words = guest_words(function)
    if words <= HOT_SMALL_WORDS:
        return "hot"
    if not function.loops:
        return "warm" if words <= WARM_STRAIGHT_WORDS else "cold"
    if words <= HOT_LOOP_WORDS:
        return "hot"
    return "warm" if words <= WARM_LOOP_WORDS else "cold"


# A warm function that loops around a register jump (an interpreter's or a
# state machine's dispatch loop) runs most of the program's time in few
# places: the C compiler gives it -O1 (twice -Og's compile time, on a few
# functions), through the attribute QV_DISPATCH_LOOP its unit defines,
# written where the function's body takes an attribute (Emitted.head_at).
# Not past DISPATCH_LOOP_WORDS: the workload disc's of 689 words took 39 s
# at -O1 (19 s at -Og).
DISPATCH_LOOP_WORDS = 512
# The game kit compiles warm units without some of GCC's passes (its
# _qv_warm_passes); the attribute turns them back on, as they are at -O1
# (without them the script engine's interpreter loop ran 13% more host
# instructions).
_DISPATCH_LOOP_PASSES = ("tree-fre", "tree-dominator-opts", "tree-ccp", "forward-propagate", "tree-ter",
                         "split-wide-types", "dce", "tree-builtin-call-dce")
_DISPATCH_LOOP = "QV_DISPATCH_LOOP "
_DISPATCH_LOOP_DEFINE = ("#if defined(__GNUC__) && !defined(__TINYC__) && !defined(__clang__)\n"
                         "#define QV_DISPATCH_LOOP __attribute__((optimize(%s)))\n"
                         "#else\n#define QV_DISPATCH_LOOP\n#endif\n"
                         % ", ".join('"%s"' % o for o in ("O1",) + _DISPATCH_LOOP_PASSES))


def dispatch_loop(function):
    """Whether a translated function loops around a register jump, and is
    small enough for -O1."""
    return function.switches and function.loops and guest_words(function) <= DISPATCH_LOOP_WORDS


def split_units(functions, unit_bytes):
    """[(kind, functions)]: hot, warm and cold functions in units of their own
    kind, in address order, each at most unit_bytes of C unless a single
    function is larger; the warm functions that loop in warm units of their
    own, after the other warm units (they keep the register locals: in_record)."""
    units = {kind: [] for kind in UNIT_KINDS + ("loops",)}
    for f in functions:
        kind = unit_kind(f)
        group = units["loops" if kind == "warm" and f.loops else kind]
        if not group or group[-1][1] and group[-1][1] + len(f.source) > unit_bytes:
            group.append([[], 0])
        group[-1][0].append(f)
        group[-1][1] += len(f.source)
    return [(kind, fs) for kind in UNIT_KINDS for fs, _ in units[kind] + (units["loops"] if kind == "warm" else [])]


def in_record(kind, functions):
    """Whether a unit's guest registers stay in the record (QV_UNIT_IN_RECORD,
    the prelude's form for tcc): a warm unit's whose functions do not loop.
    That form leaves the compiler about half as much to do, but its code runs
    slower; a warm function that loops can run much of a program's time (the
    compiler-built programs' game code ran 5-11% slower with theirs in it)."""
    return kind == "warm" and not any(f.loops for f in functions)


def unit_file_names(stem, units):
    counts = {kind: 0 for kind in UNIT_KINDS}
    names = []
    for kind, _ in units:
        names.append("%s_%s_%03d.c" % (stem, kind, counts[kind]))
        counts[kind] += 1
    return names


def unit_source(emit_c, unit, functions, number, record=False, warm=False):
    """One unit of a split program: its functions external, those of other
    units it names (calls) declared, and its own copy of the callback table
    set by psx_game_unit_init_NNN; with `record` the guest registers stay in
    the record (in_record); a `warm` unit's seldom-run ways take the prelude's
    forms that cost the compiler less (QV_UNIT_WARM)."""
    everyone = {f.name for f in unit.functions}
    own = {f.name for f in functions}
    called = sorted({emit_c.func_name(t) for f in functions for t in f.calls} & everyone - own)
    first = functions[0]
    declared = "".join(emit_c.declaration(n) for n in called)
    part = unit._replace(functions=(_prefixed(first, declared),) + tuple(functions[1:]),
                         refusals=())
    return (("#define QV_UNIT_IN_RECORD 1\n" if record else "") + ("#define QV_UNIT_WARM 1\n" if warm else "") +
            emit_c.render_unit(part, exported=True) +
            "\nvoid psx_game_unit_init_%03d(void *const *callbacks) {\n    qv_cb = callbacks;\n}\n" % number)


def game_dispatch_source(included, unit, program, unit_count=0):
    """The dispatch marker: the table of translated functions by entry. With
    `included` it includes the single unit's file; otherwise the functions
    live in unit_count separately compiled units."""
    # A return address runs the function that made the call, which resumes there.
    rows = sorted([(f.entry, f.name) for f in unit.functions] + list(unit.resumes))
    lines = ["/* Generated by quelvaron_cli.py generate: the game's translated functions by entry, and the",
             " * return addresses they resume at. */"]
    if included:
        lines += ['#include "%s"' % included, ""]
    else:
        lines += ["#include <stdint.h>", '#include "psx_codegen_abi.h"', ""]
        lines += ["void %s(CPUState *cpu);" % f.name for f in sorted(unit.functions, key=lambda f: f.entry)]
        lines += ["void psx_game_unit_init_%03d(void *const *callbacks);" % n for n in range(unit_count)]
        lines.append("")
    lines += ["typedef struct QvGameEntry {", "    uint32_t address;", "    void (*run)(CPUState *cpu);",
              "} QvGameEntry;", "",
              "const QvGameEntry psx_game_dispatch_table[] = {"]
    lines += ["    {0x%08Xu, %s}," % row for row in rows] or ["    {0u, 0},"]
    lines += ["};", "const uint32_t psx_game_dispatch_count = %du;" % len(rows), "",
              "/* The program the table was translated from, as it sits in RAM before it runs: load address,",
              " * text bytes and their CRC-32. The runtime leaves the table unused for any other program. */",
              "const uint32_t psx_game_code_source[3] = {0x%08Xu, %du, 0x%08Xu};"
              % (program.t_addr, len(program.text), zlib.crc32(program.text) & 0xFFFFFFFF), "",
              "/* The translated code reaches the machine only through this table. */",
              "void psx_game_codegen_init(void *const *callbacks) {"]
    if included:
        lines.append("    qv_cb = callbacks;")
    lines += ["    psx_game_unit_init_%03d(callbacks);" % n for n in range(unit_count)]
    lines += ["}", ""]
    return "\n".join(lines)


def game_files(out_dir, marker, unit, program, unit_bytes=UNIT_BYTES):
    """{path: text} of a translated program, the marker last: one file
    included by the marker while the text fits one unit, else hot, warm and
    cold units compiled on their own."""
    emit_c = _codegen_module("emit_c")
    stem = marker[:-len(MARKER_SUFFIX)]
    if sum(len(f.source) for f in unit.functions) <= unit_bytes:
        full_name = stem + "_full.c"
        return {os.path.join(out_dir, full_name): emit_c.render_unit(unit, exported=False),
                os.path.join(out_dir, marker): game_dispatch_source(full_name, unit, program)}
    units = [(kind, _dispatch_loops(functions) if kind == "warm" else functions)
             for kind, functions in split_units(unit.functions, unit_bytes)]
    files = {os.path.join(out_dir, name): unit_source(emit_c, unit, functions, n, in_record(kind, functions),
                                                         kind == "warm")
             for n, (name, (kind, functions)) in enumerate(zip(unit_file_names(stem, units), units))}
    files[os.path.join(out_dir, marker)] = game_dispatch_source(None, unit, program, len(units))
    return files


def _dispatch_loops(functions):
    """A warm unit's functions, its dispatch loops marked QV_DISPATCH_LOOP
    (defined before the first of them)."""
    marked = [f._replace(source=f.source[:f.head_at] + _DISPATCH_LOOP + f.source[f.head_at:])
              if dispatch_loop(f) else f for f in functions]
    if marked != list(functions):
        marked[0] = _prefixed(marked[0], _DISPATCH_LOOP_DEFINE)
    return marked


def _prefixed(function, text):
    """function with text before its C (its body's head moved along)."""
    return function._replace(source=text + function.source, head_at=function.head_at + len(text))


_GAME_FILE = re.compile(r"_(?:full|(?:%s)_\d{3})\.c" % "|".join(UNIT_KINDS))


def stale_game_files(out_dir, marker, written):
    """The game files of an earlier generation that this one did not write."""
    stem = marker[:-len(MARKER_SUFFIX)]
    try:
        names = os.listdir(out_dir)
    except OSError:
        return []
    paths = [os.path.join(out_dir, n) for n in names
             if n.startswith(stem + "_") and _GAME_FILE.fullmatch(n[len(stem):])]
    return [p for p in paths if p not in written]


def generate_game(ev, root, out_dir, program, rec, marker, sites, memoised=(), hooks=None, unit_bytes=UNIT_BYTES,
                  extra_seeds=()):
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
                            hooks=hooks or emit_c.SiteHooks(), guess=True, max_ranges=None)
    for r in unit.refusals:
        ev.log("function 0x%08X stays interpreted [%s]: %s" % (r.entry, r.cls, r.text))
    return (game_files(out_dir, marker, unit, program, unit_bytes=unit_bytes), len(unit.functions),
            len(unit.refusals))


# BIOS profiles the generator knows beside itself: an image whose SHA-256 one
# of them pins is translated with it.
PROFILES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "profiles")


def load_bios_profile(path):
    profiles = _codegen_module("bios_profile")
    try:
        return profiles.load_bios_config(path)
    except profiles.BiosProfileError as e:
        raise Failure(str(e)) from None


def bios_profile_for(image, given):
    """The profile of image: the one given (which must not pin another
    image), else a known one pinning this image's SHA-256, else None."""
    digest = hashlib.sha256(image).hexdigest()
    if given:
        profile = load_bios_profile(given)
        if profile.image_sha256 and profile.image_sha256.lower() != digest:
            raise Failure("the BIOS profile %s describes another image (SHA-256 %s; this one is %s)"
                          % (given, profile.image_sha256, digest))
        return profile
    names = sorted(os.listdir(PROFILES_DIR)) if os.path.isdir(PROFILES_DIR) else []
    for name in names:
        if name.endswith(".toml"):
            profile = load_bios_profile(os.path.join(PROFILES_DIR, name))
            if profile.image_sha256.lower() == digest:
                return profile
    return None


def generate_bios(ev, root, bios_path, stem, profile_path=None, extra_seeds=()):
    """The BIOS back end's sources as {path: text}; nothing is written here.
    A retail image is translated from its reset vector; any other image needs
    its profile (seeds, vectors, copy regions and anchors), whose id and
    out_stem name the back end and whose redistributable flag makes it the
    bundled one."""
    backend = _codegen_module("bios_backend")
    try:
        with open(bios_path, "rb") as f:
            image = f.read(BIOS_IMAGE_BYTES + 1)
    except OSError as e:
        raise Failure("cannot read the BIOS file %s: %s" % (bios_path, e.strerror or e)) from None
    if len(image) != BIOS_IMAGE_BYTES:
        raise Failure("the BIOS file %s is not %d bytes" % (bios_path, BIOS_IMAGE_BYTES))
    crc, _, _ = backend.image_digests(image)
    profile = bios_profile_for(image, profile_path)
    if profile is None and crc not in KNOWN_BIOS_IDS:
        raise Failure("the BIOS file %s (CRC32 %08X) is no known retail image and no BIOS profile describes it; "
                      "name its profile with --bios-profile" % (bios_path, crc))
    if profile is not None:
        stem = stem or profile.out_stem
        image_id, bundled = profile.id or stem, profile.redistributable
    else:
        stem = stem or DEFAULT_BIOS_STEM
        image_id, bundled = KNOWN_BIOS_IDS[crc], False
    ev.phase("bios", "Translating the BIOS image %s (CRC32 %08X)" % (image_id, crc), 0.75)
    try:
        sources = backend.build_backend_sources(image, stem, image_id=image_id, bundled=bundled, profile=profile,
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
        if (args.bios_stem or args.bios_profile) and not args.bios:
            raise Failure("--bios-stem and --bios-profile need --bios")
        if args.unit_bytes is not None and args.unit_bytes < 1:
            raise Failure("--unit-bytes must be positive")
        config = resolve(root, args.config)
        ev.phase("config", "Reading %s" % config, 0.05)
        doc = load_game_toml(config)
        check_as_the_product(config)
        game, rec = identity_table(doc, config), recompiler_table(doc, config)
        sites = configured_sites(doc, config)
        ev.phase("disc", "Reading the boot program from %s" % args.disc, 0.15)
        program = load_program(root, game, args.disc, marker)
        # The header's layout, which a game.toml of a new game gives in [game].
        ev.log("boot program %s: load_address = \"0x%08X\", entry_pc = \"0x%08X\", text_size = \"0x%X\""
               % (program.name, program.t_addr, program.pc0, (program.t_size + 0xFFF) & ~0xFFF))
        out_dir = resolve(root, rec.get("out_dir", "generated"))
        memoised = data_shard_funcs(doc, config)
        extra = folder_seeds(root)
        option_sites, reason = option_store_sites(config)
        if reason:
            ev.log("%s ignored, no option store is translated: %s" % (GAME_OPTIONS_FILE, reason))
        hooks = site_hooks(doc, config)._replace(option_stores=option_sites)
        files, functions, refused = generate_game(ev, root, out_dir, program, rec, marker, sites, memoised,
                                                  hooks, args.unit_bytes or UNIT_BYTES, extra)
        bios_files = (generate_bios(ev, root, args.bios, args.bios_stem, args.bios_profile, extra)
                      if args.bios else {})
        # Everything is translated before anything is written, so a failing
        # generation leaves the previous sources as they were; each file goes
        # in through a temporary name, the game's marker last.
        ev.phase("write", "Writing the game sources to %s" % out_dir, 0.9)
        # Files of an earlier layout go once the new one is complete; a unit
        # changed by hand is never lost without a word.
        written = dict(bios_files)
        written.update(files)
        kept = write_generated(written, stale_game_files(out_dir, marker, files))
        for path in kept:
            ev.log("%s was changed since it was generated; it was kept as %s and generated again"
                   % (path[:-len(".edited")], path))
        # The seeds folder belongs to every project: the unknown-dispatch
        # message and seeds-from-run send seeds there.
        os.makedirs(os.path.join(root, SEEDS_FOLDER), exist_ok=True)
        note = ("; your changed %s kept as .edited" % ", ".join(os.path.basename(p)[:-len(".edited")] for p in kept)
                if kept else "")
        ev.phase("done", "Generated %d functions (%d left to the interpreter)%s" % (functions, refused, note), 1.0)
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


def default_jobs():
    """Every processor but one: the machine stays usable while it builds."""
    return max(1, (os.cpu_count() or 2) - 1)


def kit_arguments(build_dir):
    """-DQUELVARON_KIT=... when QUELVARON_KIT names another kit than the build
    folder was configured with (the setup host hands over its own)."""
    kit = os.environ.get("QUELVARON_KIT", "")
    if not kit or cache_value(build_dir, "QUELVARON_KIT") == kit:
        return []
    return ["-DQUELVARON_KIT=" + kit]


def build_tree(cmake, source, build_dir, target, jobs=None):
    """(exit code, why it failed)."""
    kit = kit_arguments(build_dir)
    if kit or not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
        argv = [cmake, "-S", source, "-B", build_dir] + kit
        if shutil.which("ninja") and not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")):
            argv += ["-G", "Ninja"]
        code, why = run_noting_errors(argv)
        if code != 0:
            return EXIT_FAILED, why or "configuring %s failed (exit %d)" % (build_dir, code)
    code, why = run_noting_errors([cmake, "--build", build_dir, "--target", target,
                                   "--parallel", str(jobs or default_jobs())])
    return (EXIT_OK, "") if code == 0 else (EXIT_FAILED, why or "cmake --build exited %d" % code)


def cache_value(build_dir, name):
    """NAME's value in BD/CMakeCache.txt, or None."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), errors="replace") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                if key.split(":", 1)[0] == name:
                    return value
    except OSError:
        pass
    return None


def configure_pgo(cmake, source, build_dir, mode):
    """(exit code, why): BD configured with QUELVARON_PGO=mode."""
    argv = [cmake, "-S", source, "-B", build_dir, "-DQUELVARON_PGO=" + mode] + kit_arguments(build_dir)
    if not os.path.isfile(os.path.join(build_dir, "CMakeCache.txt")) and shutil.which("ninja"):
        argv += ["-G", "Ninja"]
    code, why = run_noting_errors(argv)
    return (EXIT_OK, "") if code == 0 else (EXIT_FAILED, why or "configuring %s failed (exit %d)" % (build_dir, code))


PGO_TRAIN_MS = 180000  # the intro's three minutes, as the launcher says


def pgo_setup(build_dir):
    """{"compiler", "merge", "profile"} the kit wrote at configure time."""
    found = {}
    try:
        with open(os.path.join(build_dir, "quelvaron_pgo.txt")) as f:
            for line in f:
                key, _, value = line.strip().partition(" ")
                found[key] = value
    except OSError:
        pass
    return found


def profile_files(folder, suffix):
    names = []
    for base, _, files in os.walk(folder):
        names += [os.path.join(base, n) for n in files if n.endswith(suffix)]
    return names


def train(exe, config, disc, build_dir, train_ms):
    """Runs the instrumented product on the disc, headless, for train_ms; (exit code, why)."""
    cwd = os.path.join(build_dir, "pgo-train")
    os.makedirs(cwd, exist_ok=True)
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS=str(train_ms))
    argv = [exe, "--headless", "--no-launcher", "--game", config, "--disc", disc]
    print("+ " + " ".join(argv) + "  (training for %d ms)" % train_ms, flush=True)
    try:
        done = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, timeout=train_ms / 1000 + 300)
    except (OSError, subprocess.TimeoutExpired) as e:
        return EXIT_FAILED, "the training run did not end: %s" % e
    return (EXIT_OK, "") if done.returncode == 0 else (EXIT_FAILED, "the training run exited %d" % done.returncode)


def build_with_pgo(cmake, args, root, build_dir, exe):
    """Instrumented build, training run on the disc, optimised build; (exit code, why)."""
    disc = os.path.abspath(args.disc) if args.disc else ""
    if not disc or not os.path.isfile(disc):
        return EXIT_FAILED, "profile-guided optimisation needs --disc with a disc image to train on"
    config = resolve(root, args.config)
    code, why = configure_pgo(cmake, root, build_dir, "generate")
    if code != 0:
        return code, why
    setup = pgo_setup(build_dir)
    compiler, merge = setup.get("compiler", ""), setup.get("merge", "-")
    profile = setup.get("profile") or os.path.join(build_dir, "pgo-profile")
    if compiler not in ("GNU", "Clang", "AppleClang") or (compiler != "GNU" and merge == "-"):
        return EXIT_FAILED, ("profile-guided optimisation is not available with this project's C compiler (%s%s)"
                             % (compiler or "unknown", "" if compiler == "GNU" else ", no llvm-profdata"))
    shutil.rmtree(profile, ignore_errors=True)
    print("rebuild: instrumented build (%s)" % compiler, flush=True)
    code, why = build_tree(cmake, root, build_dir, args.target, args.jobs)
    if code != 0:
        return code, why
    train_ms = int(os.environ.get("QUELVARON_PGO_TRAIN_MS") or PGO_TRAIN_MS)
    code, why = train(exe, config, disc, build_dir, train_ms)
    if code != 0:
        return code, why
    suffix = ".gcda" if compiler == "GNU" else ".profraw"
    profiles = profile_files(profile, suffix)
    if not profiles:
        return EXIT_FAILED, "the training run wrote no profile under %s" % profile
    if compiler != "GNU":
        merged = run([merge, "merge", "-o", os.path.join(profile, "default.profdata")] + profiles)
        if merged != 0:
            return EXIT_FAILED, "llvm-profdata merge exited %d" % merged
    print("rebuild: trained %.0f s on %s: %d profile file(s)" % (train_ms / 1000, disc, len(profiles)), flush=True)
    code, why = configure_pgo(cmake, root, build_dir, "use")
    if code != 0:
        return code, why
    print("rebuild: optimised build with the profile", flush=True)
    return build_tree(cmake, root, build_dir, args.target, args.jobs)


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
    pgo = args.force_pgo or args.pgo_video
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
    if pgo:
        code, why = build_with_pgo(cmake, args, root, build_dir, exe)
    elif cache_value(build_dir, "QUELVARON_PGO"):
        # A plain rebuild leaves an earlier profile-guided one.
        code, why = configure_pgo(cmake, root, build_dir, "")
        if code == 0:
            code, why = build_tree(cmake, root, build_dir, args.target, args.jobs)
    else:
        code, why = build_tree(cmake, root, build_dir, args.target, args.jobs)
    if code != 0:
        # The previous product stays runnable: a failed link may have removed it.
        if backup:
            os.replace(backup, exe)
        if pgo:
            # The next build is a plain one again.
            configure_pgo(cmake, root, build_dir, "")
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
    g.add_argument("--bios-profile")
    g.add_argument("--gen-marker", required=True)
    g.add_argument("--unit-bytes", type=int)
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
    r.add_argument("--jobs", type=int, help="compile jobs at once (default: every processor but one)")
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

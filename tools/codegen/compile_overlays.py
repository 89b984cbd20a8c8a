#!/usr/bin/env python3
"""Compile captured overlay code into native shards for the runtime's cache.

    compile_overlays.py --captures C --game-toml G --recompiler R
        --runtime-include I --project-root T --out-dir D [--cps]
        --compiler gcc|tcc [--gcc CC | --tcc TCC]

The runtime starts this as its background compiler. For every window of the
capture file C it translates the window's dispatch entries to C (one shard
per address segment the window was entered through), compiles the unit into
a shared library and publishes it into

    D/<game id>/<gcc|tcc>/linux-x64/cg68_976cef21_gc<config hash>_f0/
        [seg-kuseg/|seg-kseg1/]RRRRRRRR_CCCCCCCC.so  (+ .ranges manifest)

where R is the window's physical start and C the CRC-32 of its bytes; a
window whose shard is already there whole is skipped; one whose library or
manifest is damaged, missing or not a regular file is built again. The config hash is computed
from game.toml here (the command line carries none), exactly as the runtime
computes it, or the runtime would never look in our folder.

Standard output is read by the runtime line by line:
    PSX_SHARD_PUBLISHED <path>        one per published shard, after it is in place
    SHARD REBUILD <path>: <text>      a shard found damaged (or half there), built again
    SHARD FAIL [<class>] <text>       a function or shard that stays interpreted
    COMPILE ERROR: <text>             (TCC COMPILE ERROR: with tcc) before its SHARD FAIL
    PSX_SHARD_RESULT ok=N failed=N skipped=N   last line of a completed run
Exit 0 exactly when the run completed with no failed shard. A capture or
game.toml that cannot be read ends the run at once with a message on
standard error, exit 1 and no result line.

Environment: PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CACHE_DIR stand in for a
missing --captures / --out-dir; PSX_OVERLAY_FLAVOR and PSX_OVERLAY_ARCH_ABI,
when set, must name what this generator builds (0, linux-x64); TMPDIR, TEMP
and TMP place the compiler's scratch files. --recompiler, --project-root and
--cps are accepted for the runtime's command line and change nothing here.

Children (the C compiler) are always started from an argv list, never through
a shell, so any path works as it is. A shard becomes visible only complete:
the manifest, whose last line holds the library's SHA-256 and size (the
runtime checks the library against it before mapping it), is written under a
temporary name and renamed, then the library is renamed into place, then it
is announced.
"""

import argparse
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import zlib
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

try:
    from . import capture as capture_mod
    from . import cfghash
    from . import elf_stack
    from . import manifest as manifest_mod
except ImportError:  # run as a plain script from its folder
    import capture as capture_mod
    import cfghash
    import elf_stack
    import manifest as manifest_mod

CODEGEN_VERSION = 72
CODEGEN_HASH = 0x976CEF21
FLAVOR = 0
ARCH_ABI = "linux-x64"
LIB_SUFFIX = ".so"
TIERS = ("gcc", "tcc")
SEGMENT_FOLDERS = {0x80000000: "", 0x00000000: "seg-kuseg", 0xA0000000: "seg-kseg1"}
MAX_GAME_ID = 63
MAX_PUBLISHED_PATH = 767      # the runtime drops longer announcements
MAX_LINE = 1000               # the runtime's line assembler overflows at 1024

EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2


class InputError(Exception):
    """Input the run cannot start from (capture, game.toml, options)."""


class Settings(NamedTuple):
    captures: str
    game_toml: str
    include: str
    out_dir: str
    compiler: str             # "gcc" or "tcc"
    compiler_exe: str


class Stats:
    def __init__(self):
        self.ok = 0
        self.failed = 0
        self.skipped = 0


def emit(line: str) -> None:
    """One protocol line: no embedded line breaks, short enough for the reader."""
    line = line.replace("\r", " ").replace("\n", " ")
    if len(line) > MAX_LINE:
        line = line[:MAX_LINE - 3] + "..."
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def shard_fail(cls: str, text: str) -> None:
    emit("SHARD FAIL [%s] %s" % (cls, text))


# ---- options and inputs ---------------------------------------------------

def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="compile_overlays.py",
                                description="Compile captured overlay code into native shards.")
    p.add_argument("--captures")
    p.add_argument("--game-toml", required=True)
    p.add_argument("--recompiler")
    p.add_argument("--runtime-include", required=True)
    p.add_argument("--project-root")
    p.add_argument("--out-dir")
    p.add_argument("--cps", action="store_true")
    p.add_argument("--compiler", required=True, choices=TIERS)
    which = p.add_mutually_exclusive_group()
    which.add_argument("--gcc")
    which.add_argument("--tcc")
    return p


def settings_from(args, environ: Dict[str, str]) -> Settings:
    flavor = environ.get("PSX_OVERLAY_FLAVOR", "")
    if flavor not in ("", str(FLAVOR)):
        raise InputError("PSX_OVERLAY_FLAVOR=%s: this generator builds flavour %d only" % (flavor, FLAVOR))
    arch = environ.get("PSX_OVERLAY_ARCH_ABI", "")
    if arch not in ("", ARCH_ABI):
        raise InputError("PSX_OVERLAY_ARCH_ABI=%s: this generator builds %s only" % (arch, ARCH_ABI))
    if args.compiler == "gcc" and args.tcc or args.compiler == "tcc" and args.gcc:
        raise InputError("--gcc goes with --compiler gcc and --tcc with --compiler tcc")
    captures = args.captures or environ.get("PSX_OVERLAY_CAPTURES", "")
    out_dir = args.out_dir or environ.get("PSX_OVERLAY_CACHE_DIR", "")
    if not captures:
        raise InputError("no capture file: give --captures or PSX_OVERLAY_CAPTURES")
    if not out_dir:
        raise InputError("no shard cache folder: give --out-dir or PSX_OVERLAY_CACHE_DIR")
    if not os.path.isdir(args.runtime_include):
        raise InputError("runtime include folder %s does not exist" % args.runtime_include)
    exe = (args.gcc if args.compiler == "gcc" else args.tcc) or args.compiler
    return Settings(captures, args.game_toml, args.runtime_include, out_dir, args.compiler, exe)


def game_id_of(doc: dict) -> str:
    """[game] id (or [program] id): one plain folder name, since it becomes one.
    Without an id the runtime reads the tier folders straight under the cache
    root, and so do we."""
    table = doc.get("game", doc.get("program", {}))
    gid = table.get("id", "") if isinstance(table, dict) else ""
    if not isinstance(gid, str):
        raise InputError("game.toml [game] id must be a string")
    if len(gid) > MAX_GAME_ID or gid in (".", "..") or any(c in gid for c in "/\\\0"):
        raise InputError("game.toml [game] id %r cannot name a cache folder" % gid[:80])
    return gid


def cache_folder(out_dir: str, game_id: str, tier: str, config_hash: int) -> str:
    leaf = "cg%d_%08x_gc%08x_f%d" % (CODEGEN_VERSION, CODEGEN_HASH, config_hash, FLAVOR)
    return os.path.join(out_dir, game_id, tier, ARCH_ABI, leaf)


def _make_folders(path: str) -> None:
    """Like os.makedirs, but every folder it creates is 0700, not only the last."""
    parent = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(parent):
        _make_folders(parent)
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        if not os.path.isdir(path):
            raise


def private_folder(path: str) -> None:
    """Create (0700) and insist the folder is ours and not writable by others:
    the runtime loads native code from it."""
    try:
        _make_folders(path)
        st = os.stat(path)
    except OSError as e:
        raise InputError("cannot create shard folder %s: %s" % (path, e.strerror or e)) from None
    if st.st_uid != os.geteuid() or st.st_mode & (stat.S_IWGRP | stat.S_IWOTH):
        raise InputError("shard folder %s is not private to this user; refusing to write native code there"
                         % path)


# ---- one shard -------------------------------------------------------------

class Shard(NamedTuple):
    name: str                 # RRRRRRRR_CCCCCCCC
    folder: str
    segment: int
    base: int                 # virtual address of the window's first byte in this segment
    seeds: Tuple[int, ...]


def shards_of(window: capture_mod.Window, root: str) -> List[Shard]:
    name = "%08X_%08X" % (window.region, zlib.crc32(window.data) & 0xFFFFFFFF)
    out = []
    for segment, seeds in capture_mod.window_seeds(window):
        sub = SEGMENT_FOLDERS[segment]
        folder = os.path.join(root, sub) if sub else root
        out.append(Shard(name, folder, segment, segment | window.region, tuple(seeds)))
    return out


def shard_c_wrapper(pair: int) -> str:
    """The exports the loader looks up, appended after the translated unit."""
    return (
        "\n/* shard exports */\n"
        "#define QV_SHARD_EXPORT __attribute__((visibility(\"default\")))\n"
        "QV_SHARD_EXPORT uint32_t overlay_abi(void) { return PSX_OVERLAY_ABI_TAG; }\n"
        "QV_SHARD_EXPORT uint64_t overlay_pair_id(void) { return 0x%016XULL; }\n"
        "QV_SHARD_EXPORT void overlay_init(void *const *cb) { qv_cb = cb; }\n"
        "/* Generated functions charge their cycles through the callback table\n"
        "   before every exit, so nothing is left to flush after a call. */\n"
        "QV_SHARD_EXPORT void overlay_flush_cycles(void) {}\n" % pair
    )


def manifest_functions(unit, window: capture_mod.Window, shard: Shard) -> List[manifest_mod.Function]:
    """Manifest records of the translated functions; a record the loader
    would reject is reported and left out (that function stays interpreted)."""
    lo = window.region
    hi = lo + window.size

    def read(start: int, length: int) -> bytes:
        off = (start & capture_mod.PHYSICAL_MASK) - lo
        return window.data[off:off + length]

    def word_at(phys: int) -> int:
        off = phys - lo
        return int.from_bytes(window.data[off:off + 4], "little") if 0 <= off <= len(window.data) - 4 else 0

    out = []
    for fn in sorted(unit.functions, key=lambda f: f.entry):
        ranges = tuple((0x80000000 | (s & capture_mod.PHYSICAL_MASK), n) for s, n in fn.ranges)
        rec = manifest_mod.Function(fn.entry, 0, ranges)
        reason = manifest_mod.structurally_valid(rec)
        if reason is None and not all(lo <= (st & capture_mod.PHYSICAL_MASK) and
                                      (st & capture_mod.PHYSICAL_MASK) + n <= hi for st, n in ranges):
            reason = "a range lies outside the captured window"
        if reason is None and (fn.entry & 0xE0000000) != shard.segment:
            reason = "entry is not in the shard's segment"
        if reason is None and not manifest_mod.delay_slots_inside(ranges, word_at):
            reason = "a delay slot lies outside the function's ranges"
        if reason:
            shard_fail("ranges", "func_%08X in %s: %s" % (fn.entry, shard.name, reason))
            continue
        out.append(rec._replace(crc=manifest_mod.ranges_crc(ranges, read)))
    return out


def compiler_argv(s: Settings, source: str, output: str) -> List[str]:
    if s.compiler == "tcc":
        return [s.compiler_exe, "-shared", "-I", s.include, "-o", output, source]
    return [s.compiler_exe, "-std=gnu99", "-O1", "-shared", "-fPIC", "-fvisibility=hidden",
            "-I", s.include, "-o", output, source]


def _first_error(text: str) -> str:
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    for l in lines:
        if "error" in l.lower():
            return l
    return lines[0] if lines else "no compiler output"


SCRATCH_PREFIX = "qv-shard-"


def _scratch_prefix() -> str:
    """The compiler's scratch folders carry our process id, so that a later
    run knows which ones a killed run left behind."""
    return "%s%d-" % (SCRATCH_PREFIX, os.getpid())


def compile_library(s: Settings, c_text: str, output: str) -> Optional[str]:
    """None on success, else the compiler's error text."""
    with tempfile.TemporaryDirectory(prefix=_scratch_prefix()) as tmp:
        source = os.path.join(tmp, "shard.c")
        with open(source, "w", encoding="utf-8") as f:
            f.write(c_text)
        try:
            done = subprocess.run(compiler_argv(s, source, output), stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, errors="replace")
        except OSError as e:
            return "cannot run %s: %s" % (s.compiler_exe, e.strerror or e)
    if done.returncode != 0:
        return _first_error(done.stderr + done.stdout) + " (exit %d)" % done.returncode
    if s.compiler == "tcc":
        try:
            elf_stack.mark_stack_not_executable(output)
        except (OSError, elf_stack.ElfError) as e:
            return "cannot mark the stack of %s not executable: %s" % (output, e)
    return None


def _write_file(path: str, text: str) -> None:
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_EXCL, 0o600)
    with os.fdopen(fd, "w", encoding="ascii", newline="") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


SHARD_SUM_PREFIX = "# quelvaron shard sha256 "


def shard_sum_line(library: str) -> str:
    """The manifest line the loader checks the library against before it maps
    it: its SHA-256 and size (a library cut short or changed is moved aside
    and built again rather than loaded)."""
    digest = hashlib.sha256()
    size = 0
    with open(library, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
            size += len(block)
    return "%s%s size %d\n" % (SHARD_SUM_PREFIX, digest.hexdigest(), size)


def _pid_running(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:
        return True
    return True


def _dead_pid(text: str) -> bool:
    """Whether `text` is the process id of another process that no longer runs."""
    if not text.isdigit() or len(text) > 10:
        return False
    pid = int(text)
    return pid > 0 and pid != os.getpid() and not _pid_running(pid)


def remove_stale_temporaries(folder: str, scratch_root: str) -> None:
    """What a run killed in the middle left: the library and manifest
    temporaries in a shard folder (".<name>.so.<pid>.tmp") and the compiler's
    scratch folders ("qv-shard-<pid>-..."), of runs that no longer run."""
    try:
        names = os.listdir(folder)
    except OSError:
        names = []
    for name in names:
        if not name.startswith(".") or not name.endswith(".tmp"):
            continue
        if _dead_pid(name[:-len(".tmp")].rpartition(".")[2]):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                _remove(path)
    try:
        scratch = os.listdir(scratch_root)
    except OSError:
        scratch = []
    for name in scratch:
        path = os.path.join(scratch_root, name)
        if not name.startswith(SCRATCH_PREFIX) or not _dead_pid(name[len(SCRATCH_PREFIX):].partition("-")[0]):
            continue
        try:
            if os.path.isdir(path) and not os.path.islink(path) and os.stat(path).st_uid == os.geteuid():
                shutil.rmtree(path, ignore_errors=True)
        except OSError:
            pass


def published_damage(shard: Shard) -> Optional[str]:
    """None when the shard is published whole (its manifest is one the loader
    takes, for this folder's segment, and its last line names the library's
    size and SHA-256), "" when nothing of it is there, else what is wrong."""
    base = os.path.join(shard.folder, shard.name)
    library, manifest = base + LIB_SUFFIX, base + ".ranges"
    have_library, have_manifest = os.path.lexists(library), os.path.lexists(manifest)
    if not have_library and not have_manifest:
        return ""
    if not have_library:
        # The runtime moved a damaged library aside and has said so.
        return "" if os.path.lexists(library + ".bad") else "the library is missing"
    if not os.path.isfile(library) or os.path.islink(library):
        return "the library is not a regular file"
    if not have_manifest:
        return "it has no manifest"
    if not os.path.isfile(manifest) or os.path.islink(manifest):
        return "its manifest is not a regular file"
    try:
        with open(manifest, encoding="ascii", newline="") as f:
            text = f.read(1 << 22)
        sums = [l for l in text.splitlines() if l.startswith(SHARD_SUM_PREFIX)]
        checked = manifest_mod.check(text)
        if len(sums) != 1 or sums[0] + "\n" != shard_sum_line(library):
            return "its manifest does not match the library"
    except OSError as e:
        return "its manifest cannot be read: %s" % (e.strerror or e)
    except UnicodeDecodeError:
        return "its manifest is damaged: it is not text"
    except manifest_mod.ManifestError as e:
        return "its manifest is damaged: %s" % e
    if checked.segment != shard.segment:
        return "its manifest names segment 0x%08X" % checked.segment
    return None


def set_aside(path: str) -> None:
    """Moves what is not a regular file out of a published name's way (a
    folder or FIFO there would fail every publish) under "<name>.bad[.N]"."""
    if not os.path.lexists(path) or (os.path.isfile(path) and not os.path.islink(path)):
        return
    for n in range(100):
        target = path + ".bad" + ("" if n == 0 else ".%d" % n)
        if not os.path.lexists(target):
            os.rename(path, target)
            return


def publish(s: Settings, shard: Shard, c_text: str, manifest_text: str) -> bool:
    """Compile, then put the manifest and the library in place (library last)."""
    base = os.path.join(shard.folder, shard.name)
    lib_tmp = os.path.join(shard.folder, ".%s%s.%d.tmp" % (shard.name, LIB_SUFFIX, os.getpid()))
    man_tmp = os.path.join(shard.folder, ".%s.ranges.%d.tmp" % (shard.name, os.getpid()))
    try:
        error = compile_library(s, c_text, lib_tmp)
        if error is not None:
            emit("%sCOMPILE ERROR: %s" % ("TCC " if s.compiler == "tcc" else "", error))
            shard_fail("compile", "shard %s was not built" % shard.name)
            return False
        _write_file(man_tmp, manifest_text + shard_sum_line(lib_tmp))
        os.replace(man_tmp, base + ".ranges")
        os.replace(lib_tmp, base + LIB_SUFFIX)
    except OSError as e:
        shard_fail("publish", "shard %s: %s" % (shard.name, e.strerror or e))
        return False
    finally:
        _remove(lib_tmp)
        _remove(man_tmp)
    emit("PSX_SHARD_PUBLISHED " + os.path.abspath(base + LIB_SUFFIX))
    return True


def build_shard(s: Settings, window, shard: Shard, sites: Sequence[int], hooks, api, stats: Stats) -> None:
    path = os.path.abspath(os.path.join(shard.folder, shard.name + LIB_SUFFIX))
    damage = published_damage(shard)
    if damage is None:
        stats.skipped += 1
        return
    if damage:
        emit("SHARD REBUILD %s: %s; it is built again" % (path, damage))
        try:
            set_aside(path)
            set_aside(os.path.join(shard.folder, shard.name + ".ranges"))
        except OSError as e:
            shard_fail("publish", "shard %s: %s" % (shard.name, e.strerror or e))
            stats.failed += 1
            return
    if len(path) > MAX_PUBLISHED_PATH:
        shard_fail("path", "shard path of %d characters is longer than the runtime reads: %s"
                   % (len(path), shard.name))
        stats.failed += 1
        return
    translate, render_unit = api
    refuse = tuple(shard.segment | a for a in sites)
    try:
        unit = translate(window.data, shard.base, shard.seeds, rom=False, refuse_sites=refuse, hooks=hooks)
        unit_text = render_unit(unit, exported=True)
    except Exception as e:  # one bad window must not cost the other shards
        shard_fail("translator", "%s: %s: %s" % (shard.name, type(e).__name__, e))
        stats.failed += 1
        return
    for r in unit.refusals:
        shard_fail(r.cls, "func_%08X in %s: %s" % (r.entry, shard.name, r.text))
    functions = manifest_functions(unit, window, shard)
    if not functions:
        stats.skipped += 1
        return
    text = manifest_mod.render(functions, shard.segment, with_pair_id=True)
    try:
        manifest_mod.check(text)  # what the loader would reject is never published
    except manifest_mod.ManifestError as e:
        shard_fail("manifest", "%s: %s" % (shard.name, e))
        stats.failed += 1
        return
    # The function exports must survive -fvisibility=hidden however the unit declares them.
    c_text = ("#pragma GCC visibility push(default)\n" + unit_text +
              "#pragma GCC visibility pop\n" + shard_c_wrapper(manifest_mod.pair_id(functions)))
    if publish(s, shard, c_text, text):
        stats.ok += 1
    else:
        stats.failed += 1


def _emit_c():
    try:
        from . import emit_c
    except ImportError:
        import emit_c
    return emit_c


def _translator():
    emit_c = _emit_c()
    return emit_c.translate, emit_c.render_unit


def site_hooks(hashed):
    """The hooks a shard carries: the sprite tag of the sprite-submission
    functions and the exact NCLIP sign (both lists are part of the hash; the
    other hooked sites stay interpreted, cfghash.configured_sites)."""
    return _emit_c().SiteHooks(sprite_tags=tuple(hashed.ws_sprite_tag_funcs),
                               nclip_exact=tuple(hashed.cull["nclip_exact_sites"]))


def run(argv: Sequence[str], environ: Optional[Dict[str, str]] = None,
        translator: Optional[Callable] = None) -> int:
    """The whole run; `translator` () -> (translate, render_unit) replaces
    the code generator (tests)."""
    environ = dict(os.environ if environ is None else environ)
    try:
        args = _parser().parse_args(list(argv))
    except SystemExit as e:
        return EXIT_USAGE if e.code else EXIT_OK
    try:
        s = settings_from(args, environ)
        doc = cfghash.load_game_toml(s.game_toml)
        hashed = cfghash.read_settings(doc, s.game_toml)
        game_id = game_id_of(doc)
        windows = capture_mod.read_capture(s.captures)
        root = cache_folder(s.out_dir, game_id, s.compiler, cfghash.settings_hash(hashed))
        shards = [(w, sh) for w in windows for sh in shards_of(w, root)]
        for folder in sorted({sh.folder for _, sh in shards}):
            private_folder(folder)
            remove_stale_temporaries(folder, tempfile.gettempdir())
    except (InputError, cfghash.ConfigError, capture_mod.CaptureError) as e:
        sys.stderr.write("compile_overlays: %s\n" % e)
        return EXIT_FAILED
    api = (translator or _translator)()
    # A shard has no call for a game option's saved value: a function that
    # initialises one stays interpreted, where the interpreter restores it.
    option_sites, reason = cfghash.option_store_sites(s.game_toml)
    if reason:
        sys.stderr.write("compile_overlays: %s ignored: %s\n" % (cfghash.GAME_OPTIONS_FILE, reason))
    sites = tuple(sorted(set(cfghash.configured_sites(hashed)) | {cfghash.physical(a) for a in option_sites}))
    hooks = site_hooks(hashed)
    stats = Stats()
    for window, shard in shards:
        build_shard(s, window, shard, sites, hooks, api, stats)
    emit("PSX_SHARD_RESULT ok=%d failed=%d skipped=%d" % (stats.ok, stats.failed, stats.skipped))
    return EXIT_OK if stats.failed == 0 else EXIT_FAILED


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:]))

"""BIOS profile reader: the TOML file that describes one BIOS ROM image as a
program for the code generator (where the image is, how it loads, its digests)
plus the BIOS-specific inputs of code generation (seed file, output folder and
stem, dispatch vectors and aliases, ROM-to-RAM copy regions, install slots and
the runtime anchors the image exposes).

A profile describes an image, never a preference, so a [runtime] table is an
error. Every failure raises BiosProfileError with the message the runtime's own
reader uses; no partial record is returned.

    load_bios_config(path) -> BiosProfile
    parse_hex(text, label) -> int
    read_seed_file(path) -> list of int   (one hexadecimal address per line)
"""

import os
import tomllib
from dataclasses import dataclass, field
from typing import List, NamedTuple

try:
    from . import cfghash
except ImportError:  # run as a plain script beside the other modules
    import cfghash

MASK32 = 0xFFFFFFFF
NORMALIZE_MASK = 0x1FFFFFFF
INSTALL_SLOT_DEFAULT_LEN = 16
RESUME_MODES = {"jalr": 0, "fallthrough": 1, "none": 2}
DISPATCH_KEYS = {"ram": True, "rom": False}
_RELEASE_LICENSE = ("licenses", "quelvaron-LICENSE")
_ROOT_MARKERS = (".gitignore", ".git", "CMakeLists.txt")
_ROOT_WALK = 8

RUNTIME_TABLE_MESSAGE = (
    "{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. "
    "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
    "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
    "deliver_event_ret enables the kernel-call HLE tier.)")


class BiosProfileError(ValueError):
    """A profile that cannot be used; str() is the whole message."""


class BiosVector(NamedTuple):
    ram_addr: int
    index_reg: int
    table_rom_addr: int
    table_count: int
    table_ram_addr: int


class BiosAlias(NamedTuple):
    ram_addr: int
    target_key: int


class CopyRegion(NamedTuple):
    name: str
    rom_lo: int
    rom_hi: int
    ram_lo: int
    runtime_base: int
    dispatch_by_ram: bool
    kernel_bless: bool


class InstallSlot(NamedTuple):
    ram_addr: int
    length: int
    resume: int


@dataclass
class BiosProfile:
    config_path: str
    project_root: str
    name: str
    id: str
    rom: str
    load_address: int
    entry_pc: int
    text_size: int
    image_sha256: str
    redistributable: bool
    seeds: str
    out_dir: str
    strict: bool
    out_stem: str
    bios_vectors: List[BiosVector] = field(default_factory=list)
    bios_aliases: List[BiosAlias] = field(default_factory=list)
    copy_regions: List[CopyRegion] = field(default_factory=list)
    install_slots: List[InstallSlot] = field(default_factory=list)
    shell_entry_phys: int = 0
    deliver_event_ret: int = 0


def parse_hex(text, label):
    """The u32 of a hexadecimal string read the way the runtime reads
    game.toml values (C's strtoul, base 16)."""
    try:
        return cfghash.parse_hex(text, label)
    except cfghash.ConfigError as e:
        raise BiosProfileError(str(e)) from None


def find_project_root(config_path):
    """The folder the configuration belongs to: a release folder (beside a
    licenses/quelvaron-LICENSE), else the nearest of eight folders upwards
    holding a checkout marker, else the configuration's own folder."""
    folder = os.path.dirname(os.path.abspath(config_path))
    if os.path.lexists(os.path.join(folder, *_RELEASE_LICENSE)):
        return folder
    current = folder
    for _ in range(_ROOT_WALK):
        if any(os.path.lexists(os.path.join(current, m)) for m in _ROOT_MARKERS):
            return current
        parent = os.path.dirname(current)
        if parent == current:
            break
        current = parent
    return folder


def derive_out_stem(file_name):
    if len(file_name) > 3 and file_name[-4:].lower() in (".bin", ".exe"):
        return file_name[:-4]
    return file_name


def host_resolve(base, path):
    return os.path.abspath(path if os.path.isabs(path) else os.path.join(base, path))


def bios_model_token(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return stem.rsplit("-", 1)[-1].upper()


def _scan_for_model(folder, token):
    try:
        entries = os.listdir(folder)
    except OSError:
        return ""
    for entry in entries:
        full = os.path.join(folder, entry)
        if (os.path.isfile(full) and os.path.splitext(entry)[1].lower() in (".bin", ".rom")
                and bios_model_token(full) == token):
            return full
    return ""


def _resolve_rom(root, text):
    resolved = host_resolve(root, text)
    if text and (not os.path.exists(resolved) or os.path.isdir(resolved)):
        token = bios_model_token(resolved)
        parent = os.path.dirname(resolved)
        found = _scan_for_model(parent, token) or _scan_for_model(os.path.join(parent, "bios"), token)
        if found:
            return found
    return resolved


class _Reader:
    """Typed access to one table; a missing key or a wrong type names the
    key and the table so the author can find it."""

    def __init__(self, path, table, where):
        self.path, self.table, self.where = path, table, where

    def _fail(self, key, what):
        raise BiosProfileError("{}: [{}] key '{}': {}".format(self.path, self.where, key, what))

    def get(self, key, kind, required, default=None):
        if key not in self.table:
            if required:
                self._fail(key, "missing")
            return default
        value = self.table[key]
        wrong = not isinstance(value, kind) or (kind is int and isinstance(value, bool))
        if wrong:
            self._fail(key, "expected {}, got {}".format(_TYPE_NAMES[kind], type(value).__name__))
        return value

    def hex(self, key, label, required, default=0):
        text = self.get(key, str, required)
        return default if text is None else parse_hex(text, label)

    def u32(self, key):
        return self.get(key, int, True) & MASK32


_TYPE_NAMES = {str: "string", int: "integer", bool: "boolean", dict: "table", list: "array"}


def _table_list(path, parent, key, where):
    value = parent.get(key, [])
    if not isinstance(value, list) or not all(isinstance(v, dict) for v in value):
        raise BiosProfileError("{}: [[{}]] must be an array of tables".format(path, where))
    return value


def _read_vectors(path, rec):
    out = []
    for t in _table_list(path, rec, "bios_vectors", "recompiler.bios_vectors"):
        r = _Reader(path, t, "recompiler.bios_vectors")
        out.append(BiosVector(
            r.hex("ram_addr", "bios_vectors.ram_addr", True), r.u32("index_reg"),
            r.hex("table_rom_addr", "bios_vectors.table_rom_addr", True), r.u32("table_count"),
            r.hex("table_ram_addr", "bios_vectors.table_ram_addr", False)))
    return out


def _read_aliases(path, rec):
    out = []
    for t in _table_list(path, rec, "bios_aliases", "recompiler.bios_aliases"):
        r = _Reader(path, t, "recompiler.bios_aliases")
        out.append(BiosAlias(r.hex("ram_addr", "bios_aliases.ram_addr", True),
                             r.hex("target_key", "bios_aliases.target_key", True)))
    return out


def _read_copy_regions(path, rec):
    model = _Reader(path, rec, "recompiler").get("address_model", dict, False, {})
    mr = _Reader(path, model, "recompiler.address_model")
    if "normalize_mask" in model:
        if mr.hex("normalize_mask", "address_model.normalize_mask", True) != NORMALIZE_MASK:
            raise BiosProfileError("{}: address_model.normalize_mask must be 0x1FFFFFFF".format(path))
    out = []
    for t in _table_list(path, model, "copy", "recompiler.address_model.copy"):
        r = _Reader(path, t, "recompiler.address_model.copy")
        name = r.get("name", str, True)
        lo = r.hex("rom_lo", "address_model.copy.rom_lo", True)
        hi = r.hex("rom_hi", "address_model.copy.rom_hi", True)
        ram = r.hex("ram_lo", "address_model.copy.ram_lo", True)
        base = r.hex("runtime_base", "address_model.copy.runtime_base", True)
        key = r.get("dispatch_key", str, True)
        if key not in DISPATCH_KEYS:
            raise BiosProfileError(
                "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'".format(
                    path, name, key))
        out.append(CopyRegion(name, lo, hi, ram, base, DISPATCH_KEYS[key],
                              r.get("kernel_bless", bool, False, False)))
    return out


def _read_install_slots(path, rec):
    out = []
    for t in _table_list(path, rec, "install_slots", "recompiler.install_slots"):
        r = _Reader(path, t, "recompiler.install_slots")
        addr = r.hex("ram_addr", "install_slots.ram_addr", True)
        length = r.hex("len", "install_slots.len", False, INSTALL_SLOT_DEFAULT_LEN)
        resume = r.get("resume", str, False, "jalr")
        if resume not in RESUME_MODES:
            raise BiosProfileError(
                "{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", "
                "got '{}'".format(path, addr, resume))
        out.append(InstallSlot(addr, length, RESUME_MODES[resume]))
    return out


def _parse_file(path):
    if not os.path.exists(path):
        raise BiosProfileError("config file not found: {}".format(path))
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except tomllib.TOMLDecodeError as e:
        raise BiosProfileError("TOML syntax error in {}: {}".format(path, e)) from None
    except (OSError, UnicodeDecodeError) as e:
        raise BiosProfileError("TOML syntax error in {}: {}".format(path, e)) from None


def load_bios_config(path):
    path = os.path.abspath(path)
    doc = _parse_file(path)
    root = find_project_root(path)
    if "runtime" in doc:
        raise BiosProfileError(RUNTIME_TABLE_MESSAGE.format(path))
    program = doc.get("program", doc.get("game"))
    if not isinstance(program, dict):
        raise BiosProfileError("{}: missing [program] (or [game]) block".format(path))
    pr = _Reader(path, program, "program")
    name = pr.get("name", str, True)
    ident = pr.get("id", str, False, "")
    rom_text = pr.get("rom", str, False)
    if rom_text is None:
        rom_text = pr.get("exe", str, False)
    if rom_text is None:
        raise BiosProfileError("{}: [program] missing 'rom' or 'exe' field".format(path))
    rom = _resolve_rom(root, rom_text)
    load_address = pr.hex("load_address", "program.load_address", True)
    entry_pc = pr.hex("entry_pc", "program.entry_pc", False, load_address)
    text_size = pr.hex("text_size", "program.text_size", True)
    image = pr.get("image", dict, False, {})
    ir = _Reader(path, image, "program.image")
    sha = ir.get("sha256", str, False, "")
    redistributable = ir.get("redistributable", bool, False, False)

    rec = doc.get("recompiler")
    if not isinstance(rec, dict):
        raise BiosProfileError("{}: missing [recompiler] block".format(path))
    rr = _Reader(path, rec, "recompiler")
    if "seeds" not in rec:
        raise BiosProfileError("{}: [recompiler] missing 'seeds' field".format(path))
    seeds = host_resolve(root, rr.get("seeds", str, True))
    out_dir = host_resolve(root, rr.get("out_dir", str, False, "generated"))
    strict = rr.get("strict", bool, False, True)
    out_stem = rr.get("out_stem", str, False)
    if out_stem is None:
        tail = rom_text.replace("\\", "/").rsplit("/", 1)[-1]
        out_stem = derive_out_stem(tail)

    profile = BiosProfile(path, root, name, ident, rom, load_address, entry_pc, text_size, sha,
                          redistributable, seeds, out_dir, strict, out_stem)
    profile.bios_vectors = _read_vectors(path, rec)
    profile.bios_aliases = _read_aliases(path, rec)
    profile.copy_regions = _read_copy_regions(path, rec)
    profile.install_slots = _read_install_slots(path, rec)
    exports = rr.get("runtime_exports", dict, False, {})
    er = _Reader(path, exports, "recompiler.runtime_exports")
    profile.shell_entry_phys = er.hex("shell_entry_phys", "runtime_exports.shell_entry_phys", False)
    profile.deliver_event_ret = er.hex("deliver_event_ret", "runtime_exports.deliver_event_ret", False)
    return profile


def read_seed_file(path):
    """Function entries, one hexadecimal address per line; '#' starts a
    comment and blank lines are skipped."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise BiosProfileError("cannot read seed file {}: {}".format(path, e.strerror)) from None
    seeds = []
    for number, line in enumerate(lines, 1):
        text = line.split("#", 1)[0].strip()
        if text:
            seeds.append(parse_hex(text, "{}:{}".format(os.path.basename(path), number)))
    return seeds

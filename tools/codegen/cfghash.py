"""The overlay code-generation configuration hash, computed from game.toml.

Shards land in the cache folder "cg19_976cef21_gc<hash>_f0"; the runtime
computes <hash> from its loaded game configuration
(QuelvaronV4::overlay_codegen_config_hash) and reads only that folder, so this
module must give the same value for the same game.toml, byte for byte of the
hash input. It reads exactly the keys the runtime's game.toml loader reads
today and hashes every other hashed setting at the default the runtime
declares for it: a key the runtime does not read yet cannot change the
runtime's value, so it must not change ours either.

Run as `python3 cfghash.py game.toml`: prints the hash as eight lower-case
hexadecimal digits; exit 1 with a message for a file that cannot be read or
parsed.
"""

import string
import sys
import tomllib
from typing import Callable, Iterable, List, NamedTuple, Sequence

FNV_OFFSET_BASIS = 0x811C9DC5
FNV_PRIME = 0x01000193
TAG = "quelvaron-overlay-config-v1"
PHYSICAL_MASK = 0x1FFFFFFF
DEFAULT_CLIP_EDGE_WIDTH = 320
DEFAULT_FORWARD_OFFSETS = (0, 2, 4)

_C_SPACE = " \t\n\v\f\r"


class ConfigError(ValueError):
    """game.toml cannot be read, parsed or has a value of the wrong shape."""


class ConfigHash:
    """Running FNV-1a (32-bit) state; words go in least significant byte first."""

    def __init__(self):
        self.state = FNV_OFFSET_BASIS

    def raw(self, data: bytes) -> None:
        s = self.state
        for b in data:
            s = ((s ^ b) * FNV_PRIME) & 0xFFFFFFFF
        self.state = s

    def word(self, value: int) -> None:
        self.raw((value & 0xFFFFFFFF).to_bytes(4, "little"))

    def name(self, text: str) -> None:
        self.raw(text.encode("ascii") + b"\0")

    def words(self, label: str, values: Iterable[int]) -> None:
        unique = sorted({v & 0xFFFFFFFF for v in values})
        self.name(label)
        self.word(len(unique))
        for v in unique:
            self.word(v)

    def words_if_any(self, label: str, values: Sequence[int]) -> None:
        if values:
            self.words(label, values)

    def records(self, label: str, items: Sequence, key: Callable, fields: Callable) -> None:
        self.name(label)
        self.word(len(items))
        for item in sorted(items, key=key):
            for v in fields(item):
                self.word(v)


def physical(address: int) -> int:
    return address & PHYSICAL_MASK


class Patch(NamedTuple):
    address: int
    expected: int
    replacement: int


class HashedSettings(NamedTuple):
    """The hashed settings the runtime loads from game.toml today."""
    mod_function_entry_funcs: List[int] = []
    mod_instruction_sites: List[int] = []
    local_viewport_width_sites: List[int] = []
    patches: List[Patch] = []
    load_charge_batch: bool = False
    load_charge_batch_funcs: List[int] = []


# Defaults of the hashed settings whose game.toml tables the runtime does not
# load yet (their record lists are empty; these are the non-empty defaults).
_CULL_SCREEN_W_IMMS = (0x140, 0x141)
_CULL_SCREEN_H_IMMS = (0xE0, 0xF1)
_ALWAYS_CULL_LISTS = (
    "cull_range", "cull_a1", "cull_screen_x", "cull_slti", "cull_slti_lower", "cull_bltz",
    "cull_negsub", "cull_vxrange", "cull_depth", "cull_plane_nx", "cull_xclip_load",
    "cull_nclip_keep", "cull_nclip_exact", "cull_branch_keep",
)


def parse_hex(text, label: str) -> int:
    """The runtime's reading of a hexadecimal string: leading white space, an
    optional sign and "0x", digits up to the first other character; a minus
    negates modulo 2^32; no digit or more than 32 bits is an error."""
    bad = ConfigError("config field '%s': expected hex string, got '%s' (stoul)" % (label, text))
    if not isinstance(text, str):
        raise ConfigError("config field '%s': expected a hexadecimal string" % label)
    i = 0
    while i < len(text) and text[i] in _C_SPACE:
        i += 1
    negative = False
    if i < len(text) and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    if text[i:i + 2] in ("0x", "0X") and i + 2 < len(text) and text[i + 2] in string.hexdigits:
        i += 2
    j = i
    while j < len(text) and text[j] in string.hexdigits:
        j += 1
    if j == i:
        raise bad
    magnitude = int(text[i:j], 16)
    if magnitude > 0xFFFFFFFF:
        raise bad
    return (-magnitude if negative else magnitude) & 0xFFFFFFFF


def _table(doc: dict, key: str, where: str) -> dict:
    value = doc.get(key, {})
    if not isinstance(value, dict):
        raise ConfigError("%s: '%s' must be a table" % (where, key))
    return value


def _hex_list(table: dict, key: str, label: str) -> List[int]:
    value = table.get(key, [])
    if not isinstance(value, list):
        raise ConfigError("config field '%s' must be an array" % label)
    return [parse_hex(v, label) for v in value]


def _bool(table: dict, key: str, default: bool, label: str) -> bool:
    value = table.get(key, default)
    if not isinstance(value, bool):
        raise ConfigError("config field '%s' must be a boolean" % label)
    return value


def _patches(recompiler: dict) -> List[Patch]:
    entries = recompiler.get("patch", [])
    if not isinstance(entries, list) or not all(isinstance(e, dict) for e in entries):
        raise ConfigError("[[recompiler.patch]] must be an array of tables")
    out = []
    for e in entries:
        fields = [parse_hex(e.get(k), "recompiler.patch." + k)
                  for k in ("address", "expected", "replacement")]
        out.append(Patch(*fields))
    return out


def read_settings(doc: dict, where: str = "game.toml") -> HashedSettings:
    """The hashed settings of a parsed game.toml document."""
    recompiler = _table(doc, "recompiler", where)
    netplay = _table(doc, "netplay", where)
    batch = _bool(recompiler, "load_charge_batch", False, "recompiler.load_charge_batch")
    batch_funcs = _hex_list(recompiler, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs")
    hot = _hex_list(recompiler, "hot_funcs", "recompiler.hot_funcs")
    if batch and not batch_funcs:
        batch_funcs = hot  # the loader batches the hot functions when none are named
    return HashedSettings(
        mod_function_entry_funcs=_hex_list(recompiler, "mod_function_entry_funcs",
                                           "recompiler.mod_function_entry_funcs"),
        mod_instruction_sites=_hex_list(recompiler, "mod_instruction_sites",
                                        "recompiler.mod_instruction_sites"),
        local_viewport_width_sites=_hex_list(netplay, "local_viewport_width_sites",
                                             "netplay.local_viewport_width_sites"),
        patches=_patches(recompiler),
        load_charge_batch=batch,
        load_charge_batch_funcs=batch_funcs,
    )


def settings_hash(s: HashedSettings) -> int:
    h = ConfigHash()
    h.name(TAG)
    h.words("sprite_tag_funcs", [])
    h.words("mod_function_entry_funcs", s.mod_function_entry_funcs)
    # cull_packed_x and cull_masked_reject: empty, skipped.
    h.words_if_any("mod_instruction_sites", s.mod_instruction_sites)
    # mod_immediate_sites: empty, skipped.
    h.words("cull_bias", [])
    for label in _ALWAYS_CULL_LISTS:
        h.words(label, [])
    h.words("cull_w_imms", _CULL_SCREEN_W_IMMS)
    h.words("cull_h_imms", _CULL_SCREEN_H_IMMS)
    h.words("backdrop_x", [])
    h.words("backdrop_unsquash", [])
    # cull_bgez and cull_clip_edge_x_load: empty, skipped.
    h.words_if_any("local_viewport_width", s.local_viewport_width_sites)
    h.name("flags")
    for _ in range(5):  # auto screen x, auto backdrop, bg2d init, two guard widths
        h.word(0)
    h.records("signed_x_bounds", [], None, None)
    h.records("cull_keep", [], None, None)
    # cull_sxy and cull_scale: empty, skipped.
    h.records("cull_angle", [], None, None)
    h.records("aspect_cone", [], None, None)
    h.word(0)  # forward address; the offsets are the default, so no marker
    for _ in range(16):
        h.word(0)
    h.records("instruction_patches", s.patches,
              key=lambda p: (physical(p.address), p.expected, p.replacement),
              fields=lambda p: (physical(p.address), p.expected, p.replacement))
    h.name("load_charge_batch")
    h.word(1 if s.load_charge_batch else 0)
    h.word(len(s.load_charge_batch_funcs))
    for f in sorted(s.load_charge_batch_funcs):  # repeats kept, unlike word lists
        h.word(f)
    return h.state


def load_game_toml(path: str) -> dict:
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except OSError as e:
        raise ConfigError("cannot read game config %s: %s" % (path, e.strerror or e)) from None
    except tomllib.TOMLDecodeError as e:
        raise ConfigError("TOML syntax error in %s: %s" % (path, e)) from None


def game_toml_hash(path: str) -> int:
    return settings_hash(read_settings(load_game_toml(path), path))


def main(argv: Sequence[str]) -> int:
    if len(argv) != 2:
        sys.stderr.write("usage: cfghash.py game.toml\n")
        return 2
    try:
        value = game_toml_hash(argv[1])
    except ConfigError as e:
        sys.stderr.write("cfghash: %s\n" % e)
        return 1
    sys.stdout.write("%08x\n" % value)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

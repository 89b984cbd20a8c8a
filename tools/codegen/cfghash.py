"""The overlay code-generation configuration hash, computed from game.toml.

Shards land in the cache folder "cg72_976cef21_gc<hash>_f0"; the runtime
computes <hash> from its loaded game configuration
(QuelvaronV4::overlay_codegen_config_hash) and reads only that folder, so this
module must give the same value for the same game.toml, byte for byte of the
hash input. It reads the hashed tables the way the runtime's game.toml loader
does: the same defaults, the same checks in the same order and the same
messages, so a table the runtime refuses is refused here too and never
produces shards under a hash the runtime cannot compute.

Integers follow the runtime's TOML library: a value beyond 64 bits is held
at the nearest 64-bit limit, and a key read as signed 32-bit keeps the low
32 bits of that.

Run as `python3 cfghash.py game.toml`: prints the hash as eight lower-case
hexadecimal digits; exit 1 with a message for a file that cannot be read,
parsed or checked.
"""

import dataclasses
import os
import string
import sys
import tomllib
from typing import Callable, Iterable, List, NamedTuple, Sequence, Set, Tuple

FNV_OFFSET_BASIS = 0x811C9DC5
FNV_PRIME = 0x01000193
TAG = "quelvaron-overlay-config-v1"
PHYSICAL_MASK = 0x1FFFFFFF
DEFAULT_CLIP_EDGE_WIDTH = 320
DEFAULT_FORWARD_OFFSETS = (0, 2, 4)

_C_SPACE = " \t\n\v\f\r"
_INT64_MIN, _INT64_MAX = -(1 << 63), (1 << 63) - 1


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


class SignedBoundSite(NamedTuple):
    address: int
    expected: int


class MaskedRejectSite(NamedTuple):
    address: int
    expected: int
    reject_mask: int


class PackedXSite(NamedTuple):
    address: int
    expected: int


class KeepSite(NamedTuple):
    address: int
    expected: int
    result: int


class ScaleSite(NamedTuple):
    address: int
    expected: int
    operand: int  # 0 rs, 1 rt
    half_extent: int


class AngleSite(NamedTuple):
    address: int
    expected: int


class SxySite(NamedTuple):
    vertex_count: int
    fold_addresses: Tuple[int, ...]
    fold_expected: Tuple[int, ...]
    vertex_regs: Tuple[int, ...]
    consumer_address: int
    consumer_expected: int


class AspectConeSite(NamedTuple):
    address: int
    expected: int
    cosine_threshold: int
    object_reg: int
    x_reg: int
    z_reg: int
    y_reg: int
    queue_guard: bool


class ClampSite(NamedTuple):
    address: int
    expected: int
    reg: int
    max: int


class ImmediateSite(NamedTuple):
    address: int
    expected: int
    group: int
    values: Tuple[int, ...]


def _list():
    return dataclasses.field(default_factory=list)


# The [widescreen.cull] address lists in reading order, with their record
# field names; the hash names them without the "_sites" suffix.
CULL_LISTS = (
    "bias_sites", "bias_lower_sites", "range_sites", "a1_sites", "screen_x_sites", "slti_sites",
    "slti_lower_sites", "bltz_sites", "negsub_sites", "vxrange_sites", "depth_sites", "plane_nx_sites",
    "xclip_load_sites", "nclip_keep_sites", "nclip_exact_sites", "branch_keep_sites", "bgez_sites",
    "clip_edge_x_load_sites",
)
# The [widescreen.bg2d] code sites whose hooks generated code calls, in the
# runtime's order (bufbase_site has none: only a title's own twin, which
# returns its input, exists for it).
BG2D_HOOKED_SITES = ("count_site", "startcol_site", "startx_site", "stream_left_site", "stream_right_site",
                     "cap_site")
_ALWAYS_CULL_LISTS = (
    "range_sites", "a1_sites", "screen_x_sites", "slti_sites", "slti_lower_sites", "bltz_sites",
    "negsub_sites", "vxrange_sites", "depth_sites", "plane_nx_sites", "xclip_load_sites",
    "nclip_keep_sites", "nclip_exact_sites", "branch_keep_sites",
)


@dataclasses.dataclass
class HashedSettings:
    """The settings of game.toml that the hash or the generator's refusals use,
    named as in the runtime's record, with its defaults."""
    mod_function_entry_funcs: List[int] = _list()
    mod_instruction_sites: List[int] = _list()
    local_viewport_width_sites: List[int] = _list()
    patches: List[Patch] = _list()
    load_charge_batch: bool = False
    load_charge_batch_funcs: List[int] = _list()
    ws_sprite_tag_funcs: List[int] = _list()
    cull: dict = dataclasses.field(default_factory=lambda: {k: [] for k in CULL_LISTS})
    cull_clip_edge_width: int = 0
    cull_guard_pixels: int = 0
    cull_activation_guard_pixels: int = 0
    cull_screen_w_imms: List[int] = dataclasses.field(default_factory=lambda: [0x140, 0x141])
    cull_screen_h_imms: List[int] = dataclasses.field(default_factory=lambda: [0xE0, 0xF1])
    cull_auto_screen_x: bool = False
    cull_auto_backdrop: bool = False
    ws_signed_x_bound_sites: List[SignedBoundSite] = _list()
    cull_masked_reject_sites: List[MaskedRejectSite] = _list()
    cull_packed_x_sites: List[PackedXSite] = _list()
    cull_keep_sites: List[KeepSite] = _list()
    cull_sxy_sites: List[SxySite] = _list()
    cull_scale_sites: List[ScaleSite] = _list()
    cull_angle_sites: List[AngleSite] = _list()
    aspect_cone_sites: List[AspectConeSite] = _list()
    aspect_cone_forward_addr: int = 0
    aspect_cone_forward_offsets: Tuple[int, int, int] = DEFAULT_FORWARD_OFFSETS
    aspect_cone_object_type_offset: int = 0
    aspect_cone_object_reg: int = 0
    aspect_cone_x_reg: int = 0
    aspect_cone_z_reg: int = 0
    aspect_cone_y_reg: int = 0
    aspect_cone_hysteresis_pixels: int = 0
    aspect_cone_queue_reserve: int = 0
    aspect_cone_queue_count_addrs: Tuple[int, int, int] = (0, 0, 0)
    aspect_cone_queue_capacities: Tuple[int, int, int] = (0, 0, 0)
    aspect_cone_queue_type_masks: Tuple[int, int, int] = (0, 0, 0)
    backdrop_x_sites: List[int] = _list()
    backdrop_unsquash_funcs: List[int] = _list()
    bg2d_init_func: int = 0
    # The streamer's code sites by key (not hashed: only the program's linked
    # code calls their hooks; a shard leaves a function holding one interpreted).
    bg2d_sites: dict = dataclasses.field(default_factory=dict)
    draw_distance_clamps: List[ClampSite] = _list()
    mod_immediate_sites: List[ImmediateSite] = _list()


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


# ---- typed access with the runtime TOML library's strictness -------------------
# A missing required key or a value of another type is refused; the texts
# are ours (the library's own texts cannot be reproduced), the outcome the same.

def _has(table, key: str) -> bool:
    return isinstance(table, dict) and key in table


def _get(table: dict, key: str, where: str):
    if key not in table:
        raise ConfigError("%s: missing key '%s'" % (where, key))
    return table[key]


def _as_table(value, where: str) -> dict:
    if not isinstance(value, dict):
        raise ConfigError("%s must be a table" % where)
    return value


def _table(doc: dict, key: str, where: str) -> dict:
    return _as_table(doc.get(key, {}), "%s: '%s'" % (where, key))


def _is_int(value) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def _as_int(value, where: str) -> int:
    """A TOML integer as the runtime's library holds it (64-bit, saturated)."""
    if not _is_int(value):
        raise ConfigError("%s must be an integer" % where)
    return min(max(value, _INT64_MIN), _INT64_MAX)


def _i32(value: int) -> int:
    """The low 32 bits as a signed number."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def _as_str(value, where: str) -> str:
    if not isinstance(value, str):
        raise ConfigError("%s must be a string" % where)
    return value


def _as_list(value, where: str) -> list:
    if not isinstance(value, list):
        raise ConfigError("config field '%s' must be an array" % where)
    return value


def _str(table: dict, key: str, label: str) -> str:
    return _as_str(_get(table, key, label), "config field '%s'" % label)


def _int(table: dict, key: str, label: str) -> int:
    return _as_int(_get(table, key, label), "config field '%s'" % label)


def _int32(table: dict, key: str, label: str) -> int:
    return _i32(_int(table, key, label))


def _hex(table: dict, key: str, label: str) -> int:
    return parse_hex(_str(table, key, label), label)


def _hex_list(table: dict, key: str, label: str) -> List[int]:
    value = table.get(key, [])
    return [parse_hex(v, label) for v in _as_list(value, label)]


def _bool(table: dict, key: str, default: bool, label: str) -> bool:
    value = table.get(key, default)
    if not isinstance(value, bool):
        raise ConfigError("config field '%s' must be a boolean" % label)
    return value


def _entries(table: dict, key: str, label: str) -> List[dict]:
    """An array of tables in file order; none when the key is absent."""
    if key not in table:
        return []
    return [_as_table(e, "[[%s]] entry" % label) for e in _as_list(table[key], label)]


def _raise(message: str):
    raise ConfigError(message)


def _family(t: dict, key: str, label: str, record, read: Callable, duplicate: Callable,
            too_many: str = "") -> list:
    """One array of site tables in file order, as the runtime reads it: the
    address and expected word, then `read(entry, address, word)` (the
    entry's other keys and checks, giving a tuple of the record's other
    fields), then the duplicate check on the physical address
    (`duplicate(address)` raises); with `too_many`, at most 256 entries."""
    sites, used = [], set()
    for e in _entries(t, key, label):
        a = _hex(e, "address", label + ".address")
        w = _hex(e, "expected", label + ".expected")
        site = record(a, w, *read(e, a, w))
        if physical(a) in used:
            duplicate(a)
        used.add(physical(a))
        sites.append(site)
        if too_many and len(sites) > 256:
            raise ConfigError(too_many)
    return sites


class _Physical:
    """Physical addresses used so far by one family of sites."""

    def __init__(self):
        self.used: Set[int] = set()

    def first_use(self, address: int) -> bool:
        p = physical(address)
        if p in self.used:
            return False
        self.used.add(p)
        return True


# ---- instruction fields --------------------------------------------------------

def _op(w):
    return w >> 26


def _rs(w):
    return (w >> 21) & 31


def _rt(w):
    return (w >> 16) & 31


def _rd(w):
    return (w >> 11) & 31


def _funct(w):
    return w & 63


def _imm(w):
    return w & 0xFFFF


def _special_plain(w, fn):
    return _op(w) == 0 and (w & 0x7FF) == fn


OP_REGIMM, OP_BEQ, OP_BNE, OP_ADDI, OP_ADDIU, OP_SLTI, OP_SLTIU = 1, 4, 5, 8, 9, 10, 11
OP_ORI, OP_XORI, OP_LUI, OP_LB, OP_SW = 13, 14, 15, 32, 43
FN_AND, FN_SLT, FN_SLTU = 36, 42, 43


def _slt_or_sltu(w):
    return _op(w) == 0 and _funct(w) in (FN_SLT, FN_SLTU)


# ---- [widescreen] --------------------------------------------------------------

class _Reader:
    """One game.toml's widescreen and site tables; `path` is the absolute path
    the runtime puts in front of its messages."""

    def __init__(self, path: str, s: HashedSettings):
        self.path = path
        self.s = s

    def fail(self, text: str):
        raise ConfigError("%s: %s" % (self.path, text))

    def widescreen(self, doc: dict) -> None:
        if "widescreen" not in doc:
            return
        t = _as_table(doc["widescreen"], "[widescreen]")
        self.widescreen_keys(t)
        if "cull" in t:
            self.cull(_as_table(t["cull"], "[widescreen.cull]"))
        self.backgrounds(t)

    def ws_fail(self, text: str):
        self.fail("[widescreen] " + text)

    def choice(self, t: dict, key: str, first: str, second: str) -> bool:
        if key not in t:
            return False
        text = _str(t, key, "widescreen." + key)
        if text in (first, second):
            return text == second
        self.ws_fail('%s must be "%s" or "%s", got "%s"' % (key, first, second, text))

    def widescreen_keys(self, t: dict) -> None:
        s = self.s
        s.ws_sprite_tag_funcs = _hex_list(t, "sprite_tag_funcs", "widescreen.sprite_tag_funcs")
        anchor = _hex(t, "sprite_anchor_addr", "widescreen.sprite_anchor_addr") if "sprite_anchor_addr" in t else 0
        if s.ws_sprite_tag_funcs and anchor == 0:
            self.ws_fail("sprite_tag_funcs requires sprite_anchor_addr")
        for key in ("hud_sprt_squash", "auto_ui_squash"):
            _bool(t, key, False, "widescreen." + key)
        self.choice(t, "auto_ui_anchor", "edges", "in_place")
        self.choice(t, "auto_ui_size", "original", "proportional")
        for key in ("full_2d", "gte_game_mode", "precise_nclip"):
            _bool(t, key, False, "widescreen." + key)
        if ("gameplay_state_addr" in t) != ("gameplay_state_values" in t):
            self.ws_fail("gameplay_state_addr and gameplay_state_values must be set together")
        if "gameplay_state_addr" in t:
            _hex(t, "gameplay_state_addr", "widescreen.gameplay_state_addr")
            if not _hex_list(t, "gameplay_state_values", "widescreen.gameplay_state_values"):
                self.ws_fail("gameplay_state_values must not be empty")
        for key in ("native_wide", "nw_hud_corners"):
            _bool(t, key, False, "widescreen." + key)
        if ("nw_left_hud_packet_lo" in t) != ("nw_left_hud_packet_hi" in t):
            self.ws_fail("nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together")
        if "nw_left_hud_packet_lo" in t:
            lo = _hex(t, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo")
            hi = _hex(t, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi")
            if lo >= hi:
                self.ws_fail("nw_left_hud_packet range is empty or reversed")
        for key in ("nw_backdrop", "clear_reveal", "nw_flat_backdrop", "nw_phase_backdrop", "nw_textured_edges"):
            _bool(t, key, False, "widescreen." + key)
        if "nw_textured_edge_scale" in t:
            scale = _int32(t, "nw_textured_edge_scale", "widescreen.nw_textured_edge_scale")
            if scale != 0 and not 100 <= scale <= 400:
                self.ws_fail("nw_textured_edge_scale must be 0 or in [100, 400]")
        _bool(t, "nw_full_mirror", False, "widescreen.nw_full_mirror")
        s.ws_signed_x_bound_sites = self.signed_x_bounds(t)
        for key in ("offer", "offer_ultrawide", "adaptive_view"):
            _bool(t, key, False, "widescreen." + key)

    def signed_x_bounds(self, t: dict) -> List[SignedBoundSite]:
        def read(e, a, w):
            if _op(w) != OP_LUI:
                if _op(w) not in (OP_ADDIU, OP_ORI):
                    self.fail("[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI")
                if _rs(w) != 0:
                    self.fail("[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero")
                if _rt(w) == 0:
                    self.fail("[[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero")
                if _imm(w) == 0:
                    self.fail("[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed "
                              "screen edge")
            return ()

        return _family(t, "signed_x_bound", "widescreen.signed_x_bound", SignedBoundSite, read,
                       lambda a: self.fail("duplicate [[widescreen.signed_x_bound]] address 0x%08X" % a))

    # ---- [widescreen.cull] ----

    def cull(self, t: dict) -> None:
        s = self.s
        for key in CULL_LISTS:
            s.cull[key] = _hex_list(t, key, "widescreen.cull." + key)
        if "clip_edge_width" in t:
            width = _int(t, "clip_edge_width", "widescreen.cull.clip_edge_width")
            if not 1 <= width <= 1024:
                self.fail("[widescreen.cull] clip_edge_width must be 1..1024")
            s.cull_clip_edge_width = width
        s.cull_masked_reject_sites = self.masked_reject(t)
        s.cull_packed_x_sites = self.packed_x(t)
        s.cull_keep_sites = self.keep(t)
        s.cull_sxy_sites = self.sxy_sites(t)
        s.cull_scale_sites = self.scale(t)
        s.cull_angle_sites = self.angle(t)
        if "aspect_cone" in t:
            self.aspect_cone(_as_table(t["aspect_cone"], "[widescreen.cull.aspect_cone]"))
        s.cull_guard_pixels = self.guard(t, "guard_pixels")
        s.cull_activation_guard_pixels = self.guard(t, "activation_guard_pixels")
        if "screen_w_imms" in t:
            s.cull_screen_w_imms = _hex_list(t, "screen_w_imms", "widescreen.cull.screen_w_imms")
        if "screen_h_imms" in t:
            s.cull_screen_h_imms = _hex_list(t, "screen_h_imms", "widescreen.cull.screen_h_imms")
        s.cull_auto_screen_x = _bool(t, "auto_screen_x", False, "widescreen.cull.auto_screen_x")
        s.cull_auto_backdrop = _bool(t, "auto_backdrop", False, "widescreen.cull.auto_backdrop")

    def guard(self, t: dict, key: str) -> int:
        if key not in t:
            return 0
        pixels = _int32(t, key, "widescreen.cull." + key)
        if not 0 <= pixels <= 256:
            self.fail("[widescreen.cull] %s must be in [0, 256]" % key)
        return pixels

    @staticmethod
    def masked_reject(t: dict) -> List[MaskedRejectSite]:
        def read(e, a, w):
            mask = _hex(e, "reject_mask", "widescreen.cull.masked_reject.reject_mask")
            branch = _op(w) in (OP_BNE, OP_REGIMM) and _rt(w) == 0 and _rs(w) != 0
            if not branch or a % 4 or mask == 0:
                raise ConfigError("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask")
            return (mask,)

        return _family(t, "masked_reject", "widescreen.cull.masked_reject", MaskedRejectSite, read,
                       lambda a: _raise("duplicate masked_reject address"),
                       too_many="masked_reject supports at most 256 sites")

    @staticmethod
    def packed_x(t: dict) -> List[PackedXSite]:
        def read(e, a, w):
            if a % 4 or not _special_plain(w, FN_SLTU) or not (_rs(w) and _rt(w) and _rd(w)):
                raise ConfigError("packed_x needs aligned SLTU rd,rs,rt with nonzero registers")
            return ()

        return _family(t, "packed_x", "widescreen.cull.packed_x", PackedXSite, read,
                       lambda a: _raise("duplicate packed_x address"),
                       too_many="packed_x supports at most 256 sites")

    def keep(self, t: dict) -> List[KeepSite]:
        def read(e, a, w):
            result = _int32(e, "result", "widescreen.cull.keep.result")
            if _op(w) not in (OP_SLTI, OP_SLTIU) and not _slt_or_sltu(w):
                self.fail("[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU")
            if result not in (0, 1):
                self.fail("[[widescreen.cull.keep]] result must be 0 or 1")
            return (result,)

        return _family(t, "keep", "widescreen.cull.keep", KeepSite, read,
                       lambda a: self.fail("duplicate [[widescreen.cull.keep]] address 0x%08X" % a))

    def scale(self, t: dict) -> List[ScaleSite]:
        def read(e, a, w):
            operand = _str(e, "operand", "widescreen.cull.scale.operand")
            half = _int32(e, "half_extent", "widescreen.cull.scale.half_extent")
            if operand not in ("rs", "rt"):
                self.fail("[[widescreen.cull.scale]] operand must be rs or rt")
            if not 1 <= half <= 1024:
                self.fail("[[widescreen.cull.scale]] half_extent must be 1..1024")
            if not _slt_or_sltu(w):
                self.fail("[[widescreen.cull.scale]] expected must be SLT/SLTU")
            return 1 if operand == "rt" else 0, half

        return _family(t, "scale", "widescreen.cull.scale", ScaleSite, read,
                       lambda a: self.fail("duplicate [[widescreen.cull.scale]] address 0x%08X" % a))

    def angle(self, t: dict) -> List[AngleSite]:
        def read(e, a, w):
            if _op(w) not in (OP_ADDI, OP_ADDIU) or _rs(w) != 0 or not 1 <= _imm(w) <= 1023:
                self.fail("[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]")
            if a % 4:
                self.fail("cull-angle address 0x%08X is not instruction-aligned" % a)
            return ()

        return _family(t, "angle", "widescreen.cull.angle", AngleSite, read,
                       lambda a: self.fail("duplicate cull-angle address 0x%08X" % a))

    # ---- [[widescreen.cull.sxy]] ----

    def sxy_sites(self, t: dict) -> List[SxySite]:
        sites, used = [], set()
        for e in _entries(t, "sxy", "widescreen.cull.sxy"):
            sites.append(self.sxy(e, used))
            if len(sites) > 64:
                self.sxy_fail("supports at most 64 sites")
        return sites

    def sxy_fail(self, detail: str):
        self.fail("[[widescreen.cull.sxy]] " + detail)

    def sxy(self, e: dict, used: Set[int]) -> SxySite:
        kind = _str(e, "kind", "widescreen.cull.sxy.kind")
        if kind not in ("tri", "quad"):
            self.sxy_fail('kind must be "tri" or "quad"')
        n = 3 if kind == "tri" else 4
        regs = []
        for v in _as_list(_get(e, "vertex_regs", "widescreen.cull.sxy"), "widescreen.cull.sxy.vertex_regs"):
            reg = _as_int(v, "widescreen.cull.sxy.vertex_regs entry")
            if not 1 <= reg <= 31:
                self.sxy_fail("vertex_regs: %d is not a GPR 1..31" % reg)
            regs.append(reg)
        lists = {}
        for key in ("fold_addresses", "fold_expected"):
            label = "widescreen.cull.sxy." + key
            lists[key] = [parse_hex(v, label) for v in _as_list(_get(e, key, label), label)]
        folds, words = lists["fold_addresses"], lists["fold_expected"]
        consumer = _hex(e, "consumer_address", "widescreen.cull.sxy.consumer_address")
        consumer_word = _hex(e, "consumer_expected", "widescreen.cull.sxy.consumer_expected")
        if not len(regs) == len(folds) == len(words) == n:
            self.sxy_fail("%s needs exactly %d vertex_regs, fold_addresses and fold_expected" % (kind, n))
        if len(set(regs)) != n:
            self.sxy_fail("vertex_regs must be distinct")
        addresses = folds + [consumer]
        for i, a in enumerate(addresses):
            if a % 4 or (a & 0xE0000000) != (addresses[0] & 0xE0000000):
                self.sxy_fail("0x%08X must be word-aligned and in the segment of the first AND" % a)
            if i and a <= addresses[i - 1]:
                self.sxy_fail("0x%08X must follow 0x%08X" % (a, addresses[i - 1]))
            if physical(a) in used:
                self.sxy_fail("address 0x%08X is already used by another sxy site" % a)
            used.add(physical(a))
        if folds[-1] - folds[0] > 60:
            self.sxy_fail("the AND fold spans more than 16 instructions")
        if consumer - folds[-1] > 16:
            self.sxy_fail("consumer_address must be within 4 instructions of the last AND")
        m = _rd(words[0])
        if m == 0:
            self.sxy_fail("the AND fold must not write $zero")
        for j, (w, v) in enumerate(zip(words, regs)):
            if not _special_plain(w, FN_AND) or _rd(w) != m:
                self.sxy_fail("fold_expected 0x%08X must be `and r, ...` with the same destination as the first AND"
                              % w)
            if v == m:
                self.sxy_fail("vertex register %d is the fold register" % v)
            if _rs(w) == v:
                other = _rt(w)
            elif _rt(w) == v:
                other = _rs(w)
            else:
                self.sxy_fail("fold_expected 0x%08X does not read vertex register %d" % (w, v))
            if j == 0 and (other == 0 or other == m or other in regs):
                self.sxy_fail("first AND 0x%08X must combine vertex register %d with a separate mask register"
                              % (w, v))
            if j > 0 and other != m:
                self.sxy_fail("fold_expected 0x%08X must combine vertex register %d with the fold register %d"
                              % (w, v, m))
        against_zero = (_rs(consumer_word), _rt(consumer_word)) in ((m, 0), (0, m))
        if _op(consumer_word) not in (OP_BEQ, OP_BNE) or not against_zero:
            self.sxy_fail("consumer_expected 0x%08X must be beq/bne of the fold register %d against $zero"
                          % (consumer_word, m))
        return SxySite(n, tuple(folds), tuple(words), tuple(regs), consumer, consumer_word)

    # ---- [widescreen.cull.aspect_cone] ----

    def cone_fail(self, detail: str):
        self.fail("[widescreen.cull.aspect_cone] " + detail)

    def triple(self, t: dict, key: str) -> list:
        label = "widescreen.cull.aspect_cone." + key
        values = _as_list(_get(t, key, label), label)
        if len(values) != 3:
            self.cone_fail("%s must contain exactly three values" % key)
        return values

    def hex_triple(self, t: dict, key: str) -> Tuple[int, int, int]:
        return tuple(parse_hex(v, "widescreen.cull.aspect_cone." + key) for v in self.triple(t, key))

    def int_triple(self, t: dict, key: str) -> Tuple[int, int, int]:
        out = []
        for v in self.triple(t, key):
            value = _i32(_as_int(v, "widescreen.cull.aspect_cone.%s entry" % key))
            if value < 0:
                self.cone_fail("%s values must be non-negative" % key)
            out.append(value)
        return tuple(out)

    @staticmethod
    def lenient_int32(t: dict, key: str, default: int) -> int:
        """A value of another TOML type counts as absent."""
        return _i32(_as_int(t[key], key)) if _has(t, key) and _is_int(t[key]) else default

    def register(self, t: dict, key: str, default: int) -> int:
        if key not in t:
            return default
        reg = _int32(t, key, "widescreen.cull.aspect_cone.sites." + key)
        if not 0 <= reg <= 31:
            self.fail("[[widescreen.cull.aspect_cone.sites]] %s must be in [0, 31]" % key)
        return reg

    def aspect_cone(self, t: dict) -> None:
        s = self.s
        s.aspect_cone_forward_addr = _hex(t, "forward_addr", "widescreen.cull.aspect_cone.forward_addr")
        type_offset = _int32(t, "object_type_offset", "widescreen.cull.aspect_cone.object_type_offset")
        regs = [_int32(t, k, "widescreen.cull.aspect_cone." + k) for k in ("object_reg", "x_reg", "z_reg", "y_reg")]
        hysteresis = self.lenient_int32(t, "hysteresis_pixels", 0)
        reserve = self.lenient_int32(t, "queue_reserve", 0)
        if not 0 <= type_offset <= 65535:
            self.cone_fail("object_type_offset must be in [0, 65535]")
        if any(not 0 <= r <= 31 for r in regs):
            self.cone_fail("register indices must be in [0, 31]")
        if not (0 <= hysteresis <= 256 and 0 <= reserve <= 256):
            self.cone_fail("hysteresis_pixels and queue_reserve must be in [0, 256]")
        if s.aspect_cone_forward_addr % 2:
            self.cone_fail("forward_addr must be halfword-aligned")
        s.aspect_cone_object_type_offset = type_offset
        s.aspect_cone_object_reg, s.aspect_cone_x_reg, s.aspect_cone_z_reg, s.aspect_cone_y_reg = regs
        s.aspect_cone_hysteresis_pixels, s.aspect_cone_queue_reserve = hysteresis, reserve
        if "forward_offsets" in t:
            offsets = self.int_triple(t, "forward_offsets")
            if sorted(offsets) != [0, 2, 4]:
                self.cone_fail("forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)")
            s.aspect_cone_forward_offsets = offsets
        s.aspect_cone_queue_count_addrs = self.hex_triple(t, "queue_count_addrs")
        s.aspect_cone_queue_capacities = self.int_triple(t, "queue_capacities")
        s.aspect_cone_queue_type_masks = masks = self.hex_triple(t, "queue_type_masks")
        for q in range(3):
            capacity = s.aspect_cone_queue_capacities[q]
            if s.aspect_cone_queue_count_addrs[q] % 2:
                self.cone_fail("queue_count_addrs values must be halfword-aligned")
            if not 1 <= capacity <= 32767:
                self.cone_fail("queue_capacities values must be in [1, 32767]")
            if reserve >= capacity:
                self.cone_fail("queue_reserve must be smaller than every queue capacity")
            if masks[q] & (0 if q == 0 else masks[0] if q == 1 else masks[0] | masks[1]):
                self.cone_fail("queue_type_masks must not overlap")
        entries = _entries(t, "sites", "widescreen.cull.aspect_cone.sites")
        if not entries:
            self.cone_fail("requires at least one [[...sites]] entry")
        used = _Physical()
        for e in entries:
            site = self.cone_site(e)
            if not used.first_use(site.address):
                self.fail("duplicate aspect-cone address 0x%08X" % site.address)
            s.aspect_cone_sites.append(site)

    def cone_site(self, e: dict) -> AspectConeSite:
        s = self.s
        a = _hex(e, "address", "widescreen.cull.aspect_cone.sites.address")
        w = _hex(e, "expected", "widescreen.cull.aspect_cone.sites.expected")
        slt = (w & 0xFC0007FF) == FN_SLT
        if not slt and _op(w) != OP_SLTI:
            self.fail("[[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT")
        cosine = self.lenient_int32(e, "cosine_threshold", 0 if slt else _imm(w))
        if not 1 <= cosine <= 1023:
            self.fail("[[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] "
                      "(and is required for SLT)")
        regs = [self.register(e, "object_reg", s.aspect_cone_object_reg),
                self.register(e, "x_reg", s.aspect_cone_x_reg),
                self.register(e, "z_reg", s.aspect_cone_z_reg),
                self.register(e, "y_reg", s.aspect_cone_y_reg)]
        guard = e.get("queue_guard", True)
        if not isinstance(guard, bool):
            guard = True
        if a % 4:
            self.fail("aspect-cone address 0x%08X is not instruction-aligned" % a)
        return AspectConeSite(a, w, cosine, *regs, guard)

    # ---- [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome] ----

    def backgrounds(self, t: dict) -> None:
        s = self.s
        if "bg2d" in t:
            bg = _as_table(t["bg2d"], "[widescreen.bg2d]")
            for key in ("count_site", "startcol_site", "startx_site", "stream_left_site", "stream_right_site",
                        "bufbase_site", "cap_site", "layer_base", "ring_base", "map_size_addr",
                        "layer_stride_addr"):
                if key in bg:
                    value = _hex(bg, key, "widescreen.bg2d." + key)
                    if key in BG2D_HOOKED_SITES and value:
                        s.bg2d_sites[key] = value
            counts = {"ring_cols": 64}
            for key in ("ring_cols", "layer_count", "layer_struct_stride", "packet_cap"):
                if key in bg:
                    value = _int(bg, key, "widescreen.bg2d." + key)
                    if not 1 <= value <= 0xFFFFFFFF:
                        raise ConfigError("widescreen.bg2d.%s must be a positive 32-bit integer" % key)
                    counts[key] = value
            if counts["ring_cols"] & (counts["ring_cols"] - 1):
                raise ConfigError("widescreen.bg2d.ring_cols must be a power of two")
            if "init_func" in bg:
                s.bg2d_init_func = _hex(bg, "init_func", "widescreen.bg2d.init_func")
        if "backdrop" in t:
            bd = _as_table(t["backdrop"], "[widescreen.backdrop]")
            s.backdrop_x_sites = _hex_list(bd, "x_sites", "widescreen.backdrop.x_sites")
            s.backdrop_unsquash_funcs = _hex_list(bd, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs")
        if "dome" in t:
            _hex_list(_as_table(t["dome"], "[widescreen.dome]"), "call_sites", "widescreen.dome.call_sites")

    # ---- [[draw_distance.clamp]], [quality], [[mod_immediate.sites]] ----

    def clamps(self, doc: dict) -> List[ClampSite]:
        sites, used = [], _Physical()
        if "draw_distance" not in doc:
            return sites
        for e in _entries(_as_table(doc["draw_distance"], "[draw_distance]"), "clamp", "draw_distance.clamp"):
            a = _hex(e, "address", "draw_distance.clamp.address")
            w = _hex(e, "expected", "draw_distance.clamp.expected")
            reg = _int(e, "reg", "draw_distance.clamp.reg")
            top = _int(e, "max", "draw_distance.clamp.max")
            if a % 4:
                self.fail("draw-distance clamp address 0x%08X is not instruction-aligned" % a)
            if not used.first_use(a):
                self.fail("duplicate draw-distance clamp address 0x%08X" % a)
            if not 1 <= reg <= 31:
                self.fail("draw-distance clamp at 0x%08X: reg must be 1..31" % a)
            if not -(1 << 31) <= top < (1 << 31):
                self.fail("draw-distance clamp at 0x%08X: max is not a signed 32-bit value" % a)
            if not clamp_reads(w, reg):
                self.fail("draw-distance clamp at 0x%08X: expected 0x%08X must be an ALU instruction that reads "
                          "reg %d" % (a, w, reg))
            sites.append(ClampSite(a, w, reg, top))
        return sites

    def reject_quality(self, doc: dict) -> None:
        if "quality" in doc:
            self.fail("[quality.*] graphics presets are no longer supported; delete the [quality] tables (the "
                      "title's [video] keys are its only look, and players adjust it through the built-in CRT "
                      "Filter and Image Filtering mods, docs/config_schema.md)")

    def immediates(self, doc: dict) -> List[ImmediateSite]:
        sites, used = [], set()
        if "mod_immediate" not in doc:
            return sites
        for e in _entries(_as_table(doc["mod_immediate"], "[mod_immediate]"), "sites", "mod_immediate.sites"):
            a = _hex(e, "address", "mod_immediate.sites.address")
            w = _hex(e, "expected", "mod_immediate.sites.expected")
            group = _int(e, "group", "mod_immediate.sites.group") & 0xFFFFFFFF
            values = []
            for v in _as_list(_get(e, "values", "mod_immediate.sites"), "mod_immediate.sites.values"):
                value = _as_int(v, "mod_immediate.sites.values entry")
                if not -32768 <= value <= 65535:
                    self.fail("mod_immediate site 0x%08X: value %d does not fit 16 bits" % (a, value))
                values.append(value & 0xFFFF)
            site = ImmediateSite(a, w, group, tuple(values))
            problem = immediate_site_error(site)
            if problem:
                self.fail("mod_immediate site 0x%08X: %s" % (a, problem))
            if (physical(a), w) in used:
                self.fail("duplicate mod_immediate site 0x%08X" % a)
            used.add((physical(a), w))
            sites.append(site)
        return sites


def clamp_reads(word: int, reg: int) -> bool:
    """The runtime's rule for an ALU instruction reading `reg` (1..31)."""
    if not 1 <= reg <= 31:
        return False
    op = _op(word)
    if OP_ADDI <= op <= OP_XORI:
        return _rs(word) == reg
    if op != 0:
        return False
    fn = _funct(word)
    if fn in (0, 2, 3):  # SLL, SRL, SRA: the source is rt
        return _rt(word) == reg
    if fn in (4, 6, 7) or 32 <= fn <= 39 or fn in (FN_SLT, FN_SLTU):
        return reg in (_rs(word), _rt(word))
    return False


def immediate_site_error(site: ImmediateSite) -> str:
    if site.address % 4:
        return "address is not instruction-aligned"
    if site.address & 0x1F800000 or site.address >= 0xC0000000:
        return "address is not main RAM"
    op = _op(site.expected)
    if not (OP_ADDI <= op <= OP_LUI or (OP_LB <= op <= OP_SW and op != 39)):
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"
    if site.group > 63:
        return "group must be 0..63"
    if not site.values:
        return "values must list at least one immediate"
    if len(site.values) > 15:
        return "at most 15 values"
    return ""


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


def absolute_path(path: str) -> str:
    """The path as the runtime shows it in messages: made absolute against the
    current folder, not normalised."""
    return path if os.path.isabs(path) else os.path.join(os.getcwd(), path)


def read_settings(doc: dict, path: str = "game.toml") -> HashedSettings:
    """The hashed settings of a parsed game.toml document; `path` is the
    file's path for messages. Tables are read in the runtime loader's order."""
    where = absolute_path(path)
    recompiler = _table(doc, "recompiler", where)
    netplay = _table(doc, "netplay", where)
    batch = _bool(recompiler, "load_charge_batch", False, "recompiler.load_charge_batch")
    batch_funcs = _hex_list(recompiler, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs")
    hot = _hex_list(recompiler, "hot_funcs", "recompiler.hot_funcs")
    if batch and not batch_funcs:
        batch_funcs = hot  # the loader batches the hot functions when none are named
    s = HashedSettings(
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
    reader = _Reader(where, s)
    reader.widescreen(doc)
    s.draw_distance_clamps = reader.clamps(doc)
    reader.reject_quality(doc)
    s.mod_immediate_sites = reader.immediates(doc)
    return s


def configured_sites(s: HashedSettings) -> Tuple[int, ...]:
    """Physical addresses of every game.toml site that a shard cannot carry:
    a function covering one is left to the interpreter rather than translated
    without the hook. Shards call the sprite tag (its functions are part of
    the hash); the draw-distance and streamer sites are not, so a shard made
    before such a site was configured would lack its hook: they stay
    interpreted, where the interpreter applies them."""
    sites = list(s.mod_function_entry_funcs) + list(s.mod_instruction_sites)
    sites += list(s.local_viewport_width_sites) + [p.address for p in s.patches]
    if s.load_charge_batch:
        sites += list(s.load_charge_batch_funcs)
    sites += widescreen_sites(s) + [c.address for c in s.draw_distance_clamps] + list(s.bg2d_sites.values())
    return tuple(sorted({physical(a) for a in sites}))


GAME_OPTIONS_FILE = "game_options.toml"


def option_store_sites(config):
    """The initial store sites (init_store_pc) of the game's own options in
    game_options.toml beside game.toml, where the translated store takes the
    saved value (linked code), or which a shard leaves to the interpreter,
    where the interpreter applies it. The runtime goes on without options
    when it cannot read the file; so do the generators, with the reason:
    (sites, None or reason)."""
    path = os.path.join(os.path.dirname(config), GAME_OPTIONS_FILE)
    if not os.path.exists(path):
        return (), None
    try:
        doc = load_game_toml(path)
        options = doc.get("option", [])
        if not isinstance(options, list) or not all(isinstance(o, dict) for o in options):
            raise ConfigError("%s: [[option]] must be an array of tables" % path)
        sites = []
        for option in options:
            if "init_store_pc" in option:
                label = "game_options '%s' init_store_pc" % option.get("name", "")
                sites.append(parse_hex(option["init_store_pc"], label))
        return tuple(sites), None
    except ConfigError as e:
        return (), str(e)


def widescreen_sites(s: HashedSettings, *, linked: bool = False) -> List[int]:
    """The code sites of the widescreen and immediate-value tables whose
    hooks generated code does not call (addresses as written): the
    sprite-submission functions, draw-distance and streamer sites and the
    exact-NCLIP sites are hooked (see emit_c.SiteHooks); linked: game code
    linked into the product, which also calls the signed-x-bound evaluators."""
    sites = list(s.backdrop_x_sites) + list(s.backdrop_unsquash_funcs)
    for key in CULL_LISTS:
        if key != "nclip_exact_sites":
            sites += s.cull[key]
    records = (s.cull_masked_reject_sites, s.cull_packed_x_sites, s.cull_keep_sites, s.cull_scale_sites,
               s.cull_angle_sites, s.aspect_cone_sites, s.mod_immediate_sites)
    for family in records if linked else records + (s.ws_signed_x_bound_sites,):
        sites += [r.address for r in family]
    for sxy in s.cull_sxy_sites:
        sites += list(sxy.fold_addresses) + [sxy.consumer_address]
    if s.bg2d_init_func:
        sites.append(s.bg2d_init_func)
    return sites


def _entry_or_zero(values: Sequence[int], i: int) -> int:
    return values[i] if i < len(values) else 0


def settings_hash(s: HashedSettings) -> int:
    h = ConfigHash()
    h.name(TAG)
    h.words("sprite_tag_funcs", s.ws_sprite_tag_funcs)
    h.words("mod_function_entry_funcs", s.mod_function_entry_funcs)
    if s.cull_packed_x_sites:
        h.records("cull_packed_x", s.cull_packed_x_sites, key=lambda r: physical(r.address),
                  fields=lambda r: (physical(r.address), r.expected))
    if s.cull_masked_reject_sites:
        h.records("cull_masked_reject", s.cull_masked_reject_sites, key=lambda r: physical(r.address),
                  fields=lambda r: (physical(r.address), r.expected, r.reject_mask))
    h.words_if_any("mod_instruction_sites", s.mod_instruction_sites)
    if s.mod_immediate_sites:
        h.records("mod_immediate_sites", s.mod_immediate_sites, key=lambda r: (physical(r.address), r.expected),
                  fields=lambda r: (physical(r.address), r.expected, r.group, len(r.values)) + r.values)
    h.words("cull_bias", s.cull["bias_sites"])
    h.words_if_any("cull_bias_lower", s.cull["bias_lower_sites"])
    for key in _ALWAYS_CULL_LISTS:
        h.words("cull_" + key[:-len("_sites")], s.cull[key])
    h.words("cull_w_imms", s.cull_screen_w_imms)
    h.words("cull_h_imms", s.cull_screen_h_imms)
    h.words("backdrop_x", s.backdrop_x_sites)
    h.words("backdrop_unsquash", s.backdrop_unsquash_funcs)
    h.words_if_any("cull_bgez", s.cull["bgez_sites"])
    if s.cull["clip_edge_x_load_sites"]:
        h.words("cull_clip_edge_x_load", s.cull["clip_edge_x_load_sites"])
        if s.cull_clip_edge_width:
            h.word(s.cull_clip_edge_width)
        else:
            h.word(s.cull_screen_w_imms[0] if s.cull_screen_w_imms else DEFAULT_CLIP_EDGE_WIDTH)
    h.words_if_any("local_viewport_width", s.local_viewport_width_sites)
    h.name("flags")
    for v in (s.cull_auto_screen_x, s.cull_auto_backdrop, s.bg2d_init_func, s.cull_guard_pixels,
              s.cull_activation_guard_pixels):
        h.word(int(v))
    h.records("signed_x_bounds", s.ws_signed_x_bound_sites, key=lambda r: (r.address, r.expected),
              fields=lambda r: (r.address, r.expected))
    h.records("cull_keep", s.cull_keep_sites, key=lambda r: (r.address, r.expected, r.result & 0xFFFFFFFF),
              fields=lambda r: (r.address, r.expected, r.result))
    if s.cull_sxy_sites:
        h.records("cull_sxy", s.cull_sxy_sites, key=lambda r: _entry_or_zero(r.fold_addresses, 0),
                  fields=lambda r: ((r.vertex_count,)
                                    + tuple(v for i in range(r.vertex_count)
                                            for v in (_entry_or_zero(r.fold_addresses, i),
                                                      _entry_or_zero(r.fold_expected, i),
                                                      _entry_or_zero(r.vertex_regs, i)))
                                    + (r.consumer_address, r.consumer_expected)))
    if s.cull_scale_sites:
        h.records("cull_scale", s.cull_scale_sites, key=lambda r: r.address,
                  fields=lambda r: (r.address, r.expected, r.operand, r.half_extent))
    h.records("cull_angle", s.cull_angle_sites, key=lambda r: (r.address, r.expected),
              fields=lambda r: (r.address, r.expected))
    h.records("aspect_cone", s.aspect_cone_sites, key=lambda r: (r.address, r.expected),
              fields=lambda r: (r.address, r.expected, r.cosine_threshold, r.object_reg, r.x_reg, r.z_reg,
                                r.y_reg, int(r.queue_guard)))
    h.word(s.aspect_cone_forward_addr)
    if tuple(s.aspect_cone_forward_offsets) != DEFAULT_FORWARD_OFFSETS:
        h.raw(b"SIXA")
        for v in s.aspect_cone_forward_offsets:
            h.word(v)
    for v in (s.aspect_cone_object_type_offset, s.aspect_cone_object_reg, s.aspect_cone_x_reg,
              s.aspect_cone_z_reg, s.aspect_cone_y_reg, s.aspect_cone_hysteresis_pixels,
              s.aspect_cone_queue_reserve):
        h.word(v)
    for triple in (s.aspect_cone_queue_count_addrs, s.aspect_cone_queue_capacities,
                   s.aspect_cone_queue_type_masks):
        for v in triple:
            h.word(v)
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

"""BIOS back-end generator: turns one 512 KiB BIOS image into the C sources of
a back end (the translated ROM code plus the dispatch loop) and the linked
table of back ends.

    build_backend_sources(image, stem, *, image_id, bundled, profile=None, sha256=None)
        -> {f"{stem}_full.c": ..., f"{stem}_dispatch.c": ...}
    build_registry_source(backend_symbols) -> C text of psx_bios_builtin_registry[]

{stem}_full.c holds every ROM function reachable from the reset vector and
the profile's seeds, translated as ROM code (no side exits: the interpreter
never fetches ROM, so a function the translator refuses is a build error),
the kernel bodies of a copy region marked kernel_bless (the code the BIOS
copies into RAM, translated at its RAM address from the entries its vector
tables, the seed file and its own code name; a refusal is a build error
too, and such a body runs natively only while its RAM copy matches ROM),
the lookup table of function entries and block starts, the kernel-body
table, and the dispatch template. Nothing in it depends on image bytes outside the translated code,
so two images with the same ROM code get the same file.
{stem}_dispatch.c holds the image description `{stem}_psx_bios_image` (its
first line names the image and its CRC-32) and includes {stem}_full.c, so
the translated functions stay static and two back ends never clash on func_
names.

Compile {stem}_dispatch.c with -I <folder of the generated files> and
-I <folder holding psx_codegen_abi.h and cpu_state.h>:
  - linked form (default): a static object for the product; the back end is
    the global `{stem}_psx_bios_backend`;
  - linked and shared: {stem}_full.c compiled on its own plus
    {stem}_dispatch.c with -DQV_BIOS_IDENTITY_ONLY=1 (the description
    alone), so back ends of images with the same ROM code share one compile
    of the code;
  - module form: -DQV_BIOS_MODULE=1, built -shared -fPIC; exports
    psx_bios_module_abi / _codegen_hash / _init / _backend only.

Command line:
  bios_backend.py --image IMG --stem STEM --image-id ID [--bundled]
                  [--profile P] --out-dir DIR [--registry FILE]
Exits 1 with "bios_backend: error: ..." when the image is not 524,288 bytes,
the profile cannot be read, or any ROM function is refused. Every file is
written under a temporary name and renamed into place.
"""

import argparse
import hashlib
import os
import re
import struct
import sys
import tempfile
import zlib

try:
    from . import bios_profile as _profile
    from . import emit_c as _emit
except ImportError:  # run as a plain script beside the other modules
    import bios_profile as _profile
    import emit_c as _emit

IMAGE_BYTES = 524288
ROM_BASE = 0xBFC00000
ROM_PHYS = 0x1FC00000
PHYS_MASK = 0x1FFFFFFF
ENTRY_ROM = "QV_ENTRY_ROM"
ENTRY_KERNEL = "QV_ENTRY_KERNEL"
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "templates", "bios_backend_template.c")
GENERATED_MARK = "/* @GENERATED@ */"
_STEM = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


_MODULE_DEFAULT = "#ifndef QV_BIOS_MODULE\n#define QV_BIOS_MODULE 0\n#endif\n"


class BackendError(Exception):
    """A back end that cannot be built; str() is the message."""


def image_digests(image):
    words = struct.unpack("<%dI" % (len(image) // 4), image[: len(image) // 4 * 4])
    return zlib.crc32(image) & 0xFFFFFFFF, sum(words) & 0xFFFFFFFF, hashlib.sha256(image).hexdigest()


def _in_rom(address):
    return ROM_PHYS <= (address & PHYS_MASK) < ROM_PHYS + IMAGE_BYTES


def _rom_address(address):
    return ROM_BASE + ((address & PHYS_MASK) - ROM_PHYS)


def _rom_word(image, address):
    off = (address & PHYS_MASK) - ROM_PHYS
    return struct.unpack_from("<I", image, off)[0]


def rom_seeds(image, profile):
    """The reset vector, then what the profile names in ROM: the seed file,
    the entries of every vector's ROM table, alias targets and the shell."""
    seeds = [ROM_BASE]
    if profile is None:
        return seeds
    candidates = list(_profile.read_seed_file(profile.seeds))
    for v in profile.bios_vectors:
        if _in_rom(v.table_rom_addr):
            for i in range(v.table_count):
                slot = v.table_rom_addr + 4 * i
                if _in_rom(slot) and (slot & PHYS_MASK) + 4 <= ROM_PHYS + IMAGE_BYTES:
                    candidates.append(_rom_word(image, slot))
    candidates += [a.target_key for a in profile.bios_aliases]
    if profile.shell_entry_phys:
        candidates.append(profile.shell_entry_phys)
    for address in candidates:
        if _in_rom(address) and address & 3 == 0 and _rom_address(address) not in seeds:
            seeds.append(_rom_address(address))
    return seeds


def _load_profile(profile):
    if profile is None or isinstance(profile, _profile.BiosProfile):
        return profile
    try:
        return _profile.load_bios_config(profile)
    except _profile.BiosProfileError as e:
        raise BackendError(str(e)) from None


def _bless_region(profile):
    for region in profile.copy_regions if profile else ():
        if region.kernel_bless:
            return region
    return None


def _kbless_window(profile):
    """(RAM start, RAM end, ROM offset) of the blessed copy, physical."""
    region = _bless_region(profile)
    if region is None:
        return 0, 0, 0
    length = (region.rom_hi - region.rom_lo) & 0xFFFFFFFF
    lo = region.ram_lo & PHYS_MASK
    return lo, (lo + length) & 0xFFFFFFFF, (region.rom_lo & PHYS_MASK) - ROM_PHYS


def kernel_unit(image, profile, extra_seeds, stem):
    """The blessed copy region's code translated at its run-time address, or
    None when the profile has no such region or nothing names its code.
    Seeds: the vector tables' entries (as the ROM holds the tables), the
    seed file's and the extra entries inside the region; its own code and
    data name the rest (the translator's guesses). Its functions are named
    after the back end `stem`: <stem>_k<entry>."""
    region = _bless_region(profile)
    if region is None:
        return None
    length = (region.rom_hi - region.rom_lo) & 0xFFFFFFFF
    start = (region.rom_lo & PHYS_MASK) - ROM_PHYS
    if not _in_rom(region.rom_lo) or start + length > IMAGE_BYTES:
        raise BackendError("copy region '%s' leaves the ROM" % region.name)
    base = region.runtime_base
    lo, hi = base & PHYS_MASK, (base & PHYS_MASK) + length

    def inside(address):
        return lo <= (address & PHYS_MASK) < hi and address & 3 == 0

    candidates = list(_profile.read_seed_file(profile.seeds)) + list(extra_seeds)
    for v in profile.bios_vectors:
        for i in range(v.table_count if _in_rom(v.table_rom_addr) else 0):
            slot = v.table_rom_addr + 4 * i
            if _in_rom(slot) and (slot & PHYS_MASK) + 4 <= ROM_PHYS + IMAGE_BYTES:
                candidates.append(_rom_word(image, slot))
    seeds = sorted({(base & ~PHYS_MASK) | (a & PHYS_MASK) for a in candidates if inside(a)})
    if not seeds:
        return None
    unit = _emit.translate(bytes(image[start:start + length]), base, seeds, guess=True, max_ranges=None,
                           prefix=stem + "_k")
    if unit.refusals:
        parts = ["kernel function 0x%08X refused [%s]: %s" % (r.entry, r.cls, r.text) for r in unit.refusals]
        raise BackendError("kernel code must translate completely; " + "; ".join(parts))
    return unit


def _c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def _table_rows(unit, kernel=None):
    """(phys, address, function name, kind) rows: every function entry, then
    every block start not already an entry; first claim wins where functions
    overlap. A rom function resumes at a block start when entered with
    cpu->pc set to it, which the dispatch loop does. A kernel function
    resumes only at the return addresses of its calls."""
    rows = {}
    for f in unit.functions:
        rows.setdefault(f.entry & PHYS_MASK, (f.entry, f.name, ENTRY_ROM))
    for f in unit.functions:
        for start in f.block_starts:
            rows.setdefault(start & PHYS_MASK, (start, f.name, ENTRY_ROM))
    if kernel is not None:
        for f in kernel.functions:
            rows.setdefault(f.entry & PHYS_MASK, (f.entry, f.name, ENTRY_KERNEL))
        for address, name in kernel.resumes:
            rows.setdefault(address & PHYS_MASK, (address, name, ENTRY_KERNEL))
    return sorted((phys, address, name, kind) for phys, (address, name, kind) in rows.items())


def _body_rows(rows, kernel):
    """(key, start, end) of every kernel row: the physical range its
    function covers, which must still match ROM for the row to run."""
    extent = {}
    for f in kernel.functions if kernel is not None else ():
        starts = [a for a, _ in f.ranges]
        ends = [a + n for a, n in f.ranges]
        extent[f.name] = (min(starts) & PHYS_MASK, max(ends) & PHYS_MASK)
    return [(phys,) + extent[name] for phys, _, name, kind in rows if kind == ENTRY_KERNEL]


def _image_description(stem, image, image_id, bundled, profile, sha256):
    """The definition of {stem}_psx_bios_image: internal to a module, global
    where the code may be compiled apart from it."""
    crc, wordsum, sha = image_digests(image)
    lo, hi, rom_off = _kbless_window(profile)
    shell = profile.shell_entry_phys if profile else 0
    deliver = profile.deliver_event_ret if profile else 0
    return "\n".join([
        "#if QV_BIOS_MODULE",
        "static",
        "#endif",
        "const PsxBiosImageInfo %s_psx_bios_image = {" % stem,
        "    0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu, 0x%08Xu," % (lo, hi, rom_off, shell, deliver),
        "    %du, 0x%08Xu, 0x%08Xu," % (len(image), crc, wordsum),
        "    %s, %s, %d, 0u," % (_c_string(sha256 or sha), _c_string(image_id), 1 if bundled else 0),
        "};",
    ])


def _kernel_source(stem, kernel):
    """{stem}_kernel.c: the kernel bodies as a unit of their own, compiled
    apart from the ROM code (its functions external, named after the back
    end); the back end hands it the callback table through
    {stem}_kernel_ready before any of it runs."""
    text = _emit.render_unit(kernel, exported=True)
    return ("/* Generated by bios_backend.py: the kernel bodies of back end %s_psx_bios_backend. */\n" % stem +
            text + "\nvoid %s_kernel_ready(void *const *cb) {\n    qv_cb = cb;\n}\n" % stem)


def _generated_part(stem, rows, bodies, kernel):
    lines = [
        "#if !QV_BIOS_MODULE /* a module's description is internal to its one unit */",
        "extern const PsxBiosImageInfo %s_psx_bios_image;" % stem,
        "#endif",
        "#define QV_BIOS_IMAGE %s_psx_bios_image" % stem,
        "",
    ]
    if kernel is not None:
        lines += ["/* The kernel bodies (%s_kernel.c); QV_BIOS_KERNEL=0 leaves them out, so the" % stem,
                  " * kernel runs interpreted. */",
                  "#ifndef QV_BIOS_KERNEL", "#define QV_BIOS_KERNEL 1", "#endif", "#if QV_BIOS_KERNEL"]
        lines += ["void %s(CPUState *cpu);" % f.name for f in kernel.functions]
        lines += ["void %s_kernel_ready(void *const *cb);" % stem,
                  "#define QV_KERNEL_READY(cb) %s_kernel_ready(cb)" % stem,
                  "static const PsxBiosKernelBody qv_kernel_bodies[] = {"]
        lines += ["    {0x%08Xu, 0x%08Xu, 0x%08Xu}," % body for body in bodies]
        lines += ["};", "#define QV_KERNEL_BODIES qv_kernel_bodies",
                  "#define QV_KERNEL_BODY_COUNT %du" % len(bodies), "#else"]
    lines += ["#define QV_KERNEL_READY(cb) ((void)(cb))",
              "#define QV_KERNEL_BODIES NULL", "#define QV_KERNEL_BODY_COUNT 0u"]
    if kernel is not None:
        lines.append("#endif")
    lines += [
        "#define QV_KERNEL_PATCH_RANGES NULL",
        "#define QV_KERNEL_PATCH_RANGE_COUNT 0u",
        "#define QV_BIOS_BACKEND_NAME %s_psx_bios_backend" % stem,
        "",
        "static const QvBiosEntry qv_bios_table[] = {",
    ]
    opened = False
    for phys, address, name, kind in rows:
        if kind == ENTRY_KERNEL and not opened:
            lines.append("#if QV_BIOS_KERNEL")
            opened = True
        if kind != ENTRY_KERNEL and opened:
            lines.append("#endif")
            opened = False
        lines.append("    {0x%08Xu, 0x%08Xu, %s, %s}," % (phys, address, kind, name))
    if opened:
        lines.append("#endif")
    lines += ["};", "static const size_t qv_bios_table_count = sizeof qv_bios_table / sizeof qv_bios_table[0];"]
    return "\n".join(lines)


def _refusal_message(refusals):
    parts = ["ROM function 0x%08X refused [%s]: %s" % (r.entry, r.cls, r.text) for r in refusals]
    return "ROM code must translate completely; " + "; ".join(parts)


def build_backend_sources(image, stem, *, image_id, bundled, profile=None, sha256=None, extra_seeds=()):
    """extra_seeds: further entries (a project's seeds folder); those outside
    ROM are ignored."""
    if len(image) != IMAGE_BYTES:
        raise BackendError("BIOS image is %d bytes (expected %d)" % (len(image), IMAGE_BYTES))
    if not _STEM.match(stem):
        raise BackendError("stem '%s' is not a C identifier" % stem)
    profile = _load_profile(profile)
    try:
        seeds = rom_seeds(image, profile)
    except _profile.BiosProfileError as e:
        raise BackendError(str(e)) from None
    seeds += [_rom_address(a) for a in extra_seeds if _in_rom(a) and a & 3 == 0 and _rom_address(a) not in seeds]
    unit = _emit.translate(bytes(image), ROM_BASE, seeds, rom=True)
    if unit.refusals:
        raise BackendError(_refusal_message(unit.refusals))
    if not unit.functions:
        raise BackendError("no ROM function was found from the reset vector")
    try:
        kernel = kernel_unit(image, profile, extra_seeds, stem)
    except _profile.BiosProfileError as e:
        raise BackendError(str(e)) from None
    rows = _table_rows(unit, kernel)
    full_name, dispatch_name = stem + "_full.c", stem + "_dispatch.c"
    with open(TEMPLATE, "r", encoding="utf-8") as f:
        template = f.read()
    if GENERATED_MARK not in template:
        raise BackendError("dispatch template lacks its generated-part marker")
    full = ("/* Generated by bios_backend.py from BIOS image %s: translated ROM code and the dispatch loop. "
            "Included by %s, or compiled on its own beside it. */\n" % (image_id, dispatch_name)) + \
        _MODULE_DEFAULT + _emit.render_unit(unit, exported=False) + "\n" + \
        template.replace(GENERATED_MARK, _generated_part(stem, rows, _body_rows(rows, kernel), kernel))
    # The first line names the image and its CRC-32: a game project's build
    # reads them for its setup host's record.
    dispatch = ("/* Generated by bios_backend.py: back end %s_psx_bios_backend for BIOS image %s (CRC32 %08X). */\n"
                % (stem, image_id, image_digests(image)[0])) + _MODULE_DEFAULT + \
        "#include <stdint.h>\n#include \"psx_codegen_abi.h\"\n\n" + \
        _image_description(stem, image, image_id, bundled, profile, sha256) + "\n\n" + \
        "/* Without QV_BIOS_IDENTITY_ONLY this is the whole back end; with it, %s\n" \
        " * is compiled on its own and linked beside this description. */\n" \
        "#if !QV_BIOS_IDENTITY_ONLY\n#include \"%s\"\n#endif\n" % (full_name, full_name)
    files = {full_name: full, dispatch_name: dispatch}
    if kernel is not None:
        files[stem + "_kernel.c"] = _kernel_source(stem, kernel)
    return files


def build_registry_source(backend_symbols):
    symbols = list(backend_symbols)
    for s in symbols:
        if not _STEM.match(s):
            raise BackendError("back-end symbol '%s' is not a C identifier" % s)
    lines = ["/* Generated by bios_backend.py: the back ends linked into the product. */",
             "#include <stdint.h>", "", "typedef struct PsxBiosBackend PsxBiosBackend;"]
    lines += ["extern const PsxBiosBackend %s;" % s for s in symbols]
    entries = ", ".join("&" + s for s in symbols) if symbols else "0"
    lines += ["", "const PsxBiosBackend *psx_bios_builtin_registry[%d] = {%s};" % (max(1, len(symbols)), entries),
              "uint32_t psx_bios_builtin_registry_count = %du;" % len(symbols), ""]
    return "\n".join(lines)


def _umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_file_atomic(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", suffix=".c", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(tmp, 0o666 & ~_umask())
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _parse_args(argv):
    p = argparse.ArgumentParser(prog="bios_backend.py", description="Generate a BIOS back end.")
    p.add_argument("--image", required=True)
    p.add_argument("--stem", required=True)
    p.add_argument("--image-id", required=True)
    p.add_argument("--bundled", action="store_true")
    p.add_argument("--profile")
    p.add_argument("--out-dir", required=True)
    p.add_argument("--registry")
    return p.parse_args(argv)


def main(argv=None):
    args = _parse_args(argv)
    try:
        try:
            with open(args.image, "rb") as f:
                size = os.fstat(f.fileno()).st_size
                if size != IMAGE_BYTES:
                    raise BackendError("BIOS image %s is %d bytes (expected %d)" % (args.image, size, IMAGE_BYTES))
                image = f.read()
        except OSError as e:
            raise BackendError("cannot read BIOS image %s: %s" % (args.image, e.strerror)) from None
        sources = build_backend_sources(image, args.stem, image_id=args.image_id, bundled=args.bundled,
                                        profile=args.profile)
        os.makedirs(args.out_dir, exist_ok=True)
        for name, text in sources.items():
            write_file_atomic(os.path.join(args.out_dir, name), text)
        if args.registry:
            write_file_atomic(args.registry, build_registry_source([args.stem + "_psx_bios_backend"]))
    except (BackendError, OSError) as e:
        print("bios_backend: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

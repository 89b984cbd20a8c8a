"""Build-time driver: translates the translation-case guest program to C.

The program starts with a table of case entry words ended by 0. The output
holds the rendered unit (static functions) plus three C entry points for the
test: codegen_cases_init(cb) sets the callback table, codegen_cases_lookup(pc)
returns the native function for an entry (NULL when there is none), and
codegen_cases_entries[] lists the case entries in table order.

With --seeds the image is a whole program instead (no case table): the
functions reachable from the seeds are translated and the entry points are
named after --prefix (PREFIX_init, PREFIX_lookup); --rom translates ROM code.
"""

import argparse
import struct
import sys

try:
    from .emit_c import render_unit, translate
except ImportError:  # run as a plain script beside the translator
    from emit_c import render_unit, translate


def case_entries(data: bytes):
    entries = []
    for off in range(0, len(data) - 3, 4):
        (word,) = struct.unpack_from("<I", data, off)
        if word == 0:
            break
        entries.append(word)
    return entries


def entry_points(unit, prefix: str, fn_type: str):
    """Lines of PREFIX_init(cb) and PREFIX_lookup(pc) for a rendered unit."""
    out = ["typedef void (*%s)(CPUState *);" % fn_type,
           "void %s_init(void *const *cb) { qv_cb = cb; }" % prefix,
           "%s %s_lookup(uint32_t pc) {" % (fn_type, prefix),
           "    switch (pc) {"]
    out += ["    case 0x%08Xu: return %s;" % (f.entry, f.name) for f in unit.functions]
    out += ["    default: return 0;", "    }", "}"]
    return out


def render_cases(data: bytes, base: int) -> str:
    entries = case_entries(data)
    unit = translate(data, base, entries)
    out = [render_unit(unit, exported=False)] + entry_points(unit, "codegen_cases", "CodegenCaseFn")
    out.append("const uint32_t codegen_cases_entries[] = {%s};" % ", ".join("0x%08Xu" % e for e in entries))
    out.append("const uint32_t codegen_cases_count = %du;" % len(entries))
    return "\n".join(out) + "\n", unit


def render_program(data: bytes, base: int, seeds, prefix: str, rom: bool):
    unit = translate(data, base, seeds, rom=rom)
    lines = entry_points(unit, prefix, prefix + "_fn")
    if rom:  # ROM code reports misaligned accesses and overflows through the trap table's hooks
        lines[1] = ("void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc);\n"
                    "void psx_arith_overflow(CPUState *cpu);\n"
                    "void %s_init(void *const *cb) { qv_cb = cb; qv_trap_unaligned = psx_unaligned_access; "
                    "qv_trap_overflow = psx_arith_overflow; }" % prefix)
    out = [render_unit(unit, exported=False)] + lines
    return "\n".join(out) + "\n", unit


def main(argv) -> int:
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--bin", required=True)
    p.add_argument("--base", type=lambda s: int(s, 0), required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--seeds", type=lambda s: [int(x, 0) for x in s.split(",")])
    p.add_argument("--prefix", default="codegen_cases")
    p.add_argument("--rom", action="store_true")
    args = p.parse_args(argv)
    with open(args.bin, "rb") as f:
        data = f.read()
    if args.seeds:
        text, unit = render_program(data, args.base, args.seeds, args.prefix, args.rom)
    else:
        text, unit = render_cases(data, args.base)
    for r in unit.refusals:
        print("refused [%s] 0x%08X: %s" % (r.cls, r.entry, r.text), file=sys.stderr)
    with open(args.out, "w") as f:
        f.write(text)
    return 1 if unit.refusals else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

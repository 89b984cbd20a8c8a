"""The stack header a shared library built by tcc lacks.

tcc (0.9.27) writes shared libraries without a PT_GNU_STACK program header
and has no option to ask for one; the dynamic loader takes such a library to
need an executable stack and makes the stack of the whole process that loads
it executable. mark_stack_not_executable gives the library the header gcc's
link would (read and write, no execute).

    mark_stack_not_executable(path) -> True when the header was added

The program header table is copied to the end of the file with the new entry
appended, and the ELF header points at the copy; no section or segment
moves. The loader reads a table that no segment maps from the file itself.
"""

import struct

PT_PHDR = 6
PT_GNU_STACK = 0x6474E551
PF_W, PF_R = 2, 4
_EHDR = struct.Struct("<16sHHIQQQIHHHHHH")
_PHDR = struct.Struct("<IIQQQQQQ")


class ElfError(ValueError):
    """A file this module cannot change; str() says why."""


def _program_headers(f):
    ehdr = _EHDR.unpack(f.read(_EHDR.size))
    ident, phoff, phentsize, phnum = ehdr[0], ehdr[5], ehdr[9], ehdr[10]
    if ident[:4] != b"\x7fELF" or ident[4] != 2 or ident[5] != 1 or phentsize != _PHDR.size:
        raise ElfError("not a 64-bit little-endian ELF file")
    f.seek(phoff)
    table = f.read(phentsize * phnum)
    if len(table) != phentsize * phnum:
        raise ElfError("the program header table is cut short")
    return table, [_PHDR.unpack_from(table, i * phentsize)[0] for i in range(phnum)]


def mark_stack_not_executable(path):
    with open(path, "r+b") as f:
        table, kinds = _program_headers(f)
        if PT_GNU_STACK in kinds:
            return False
        if PT_PHDR in kinds:
            # Its segment maps the table where it is now.
            raise ElfError("the program header table has a PT_PHDR entry")
        end = f.seek(0, 2)
        phoff = end + (-end % 8)
        f.write(b"\0" * (phoff - end) + table + _PHDR.pack(PT_GNU_STACK, PF_R | PF_W, 0, 0, 0, 0, 0, 16))
        f.seek(0x20)
        f.write(struct.pack("<Q", phoff))
        f.seek(0x38)
        f.write(struct.pack("<H", len(kinds) + 1))
    return True

"""Helpers shared by the code generator tests: the MIPS cross binutils and
the guest programs of the build tree."""

import os
import re
import shutil
import struct
import subprocess
import tempfile

PREFIX = "mipsel-linux-gnu-"

# With symbols objdump writes a target as "80010090 <label>"; bare, as "0x80010090".
_SYMBOLIC_TARGET = re.compile(r"([0-9a-f]+) <[^>]*>$")


def binutils_missing():
    """Name of the first missing cross tool, or None."""
    for tool in ("as", "objcopy", "objdump"):
        if shutil.which(PREFIX + tool) is None:
            return PREFIX + tool
    return None


def _run(argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


def assemble(lines):
    """Assemble source lines at address 0; returns (flat text bytes, objdump lines).

    objdump lines are (address, word, text) for every instruction of .text.
    """
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "t.S")
        obj = os.path.join(tmp, "t.o")
        flat = os.path.join(tmp, "t.bin")
        with open(src, "w") as f:
            f.write(".set noreorder\n.set noat\n.text\n")
            f.write("\n".join(lines) + "\n")
        _run([PREFIX + "as", "-march=r3000", "-EL", src, "-o", obj])
        _run([PREFIX + "objcopy", "-O", "binary", "-j", ".text", obj, flat])
        with open(flat, "rb") as f:
            data = f.read()
        return data, objdump(obj)


def objdump(path):
    """(address, word, text) per instruction of an ELF's .text, as objdump prints it."""
    out = []
    for line in _run([PREFIX + "objdump", "-d", "-z", "-j", ".text", path]).splitlines():
        parts = line.split("\t")
        if len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        try:
            addr = int(parts[0].strip()[:-1], 16)
            word = int(parts[1].strip(), 16)
        except ValueError:
            continue
        text = "\t".join(p.strip() for p in parts[2:]).rstrip()
        out.append((addr, word, _SYMBOLIC_TARGET.sub(r"0x\1", text)))
    return out


def text_symbols(path):
    """The addresses of an ELF's function symbols."""
    found = set()
    for line in _run([PREFIX + "nm", path]).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in ("T", "t"):
            found.add(int(parts[0], 16) & 0xFFFFFFFF)
    return found


def elf_layout(path):
    """(entry, first loadable virtual address) of a little-endian ELF32 file."""
    with open(path, "rb") as f:
        head = f.read(52)
        if head[:4] != b"\x7fELF" or head[4] != 1 or head[5] != 1:
            raise ValueError("not a little-endian ELF32 file: %s" % path)
        entry, phoff = struct.unpack_from("<II", head, 24)
        phentsize, phnum = struct.unpack_from("<HH", head, 42)
        for i in range(phnum):
            f.seek(phoff + i * phentsize)
            p_type, _, p_vaddr = struct.unpack("<III", f.read(12))
            if p_type == 1:
                return entry, p_vaddr
    raise ValueError("no loadable segment in %s" % path)


def guest_programs():
    """[(name, bin path, elf path)] of the built guest programs, or [] when none are built.

    QUELVARON_GUEST_DIR (set by ctest to its own build tree) is tried first,
    then the default build folder.
    """
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [os.environ.get("QUELVARON_GUEST_DIR", ""),
               os.path.join(here, "..", "..", "..", "build", "guest")]
    for folder in folders:
        found = _programs_in(folder) if folder and os.path.isdir(folder) else []
        if found:
            return found
    return []


def _programs_in(folder):
    found = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".bin"):
            stem = name[:-4]
            elf = os.path.join(folder, stem + ".elf")
            if os.path.isfile(elf):
                found.append((stem, os.path.join(folder, name), elf))
    return found

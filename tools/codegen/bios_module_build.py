#!/usr/bin/env python3
"""Builds a BIOS module: one retail BIOS image translated to C, compiled into
a shared library that the host loads from its cache (quelvaron-bios is the
same program).

    bios_module_build.py --dump IMG --toolchain T --stem STEM --out MOD
        --flavor 0 --arch-abi linux-x64 --compiler gcc|tcc [--gcc CC | --tcc TCC]

Only the four known retail images (by size and CRC-32) are built. The host
follows the build through lines beginning with "dump:", "emit:", "compile:",
"self-check:" and "PSX_BIOS_MODULE_PUBLISHED", so no other line may begin
that way. The library is compiled and checked under a temporary name beside
--out and renamed into place last: a module at --out is always complete,
and exit code 0 means it is there. Compilers run from argv lists; no shell
ever sees a path.
"""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

MODULE_ABI = 16
CODEGEN_HASH = 0x976CEF21
FLAVOR = "0"
ARCH_ABI = "linux-x64"
IMAGE_BYTES = 524288
MAX_DUMP_BYTES = 8 * 1024 * 1024

# (stem, identifier, CRC-32): the images a module can be built for.
KNOWN_IMAGES = (
    ("SCPH1001", "SCPH-1001", 0x37157331),
    ("SCPH5500", "SCPH-5500", 0xFF3EEB8C),
    ("SCPH5501", "SCPH-5501", 0x8D8CB7E4),
    ("SCPH5552", "SCPH-5552", 0xD786F0B9),
)

# Byte offsets inside the descriptors the module hands back.
_BACKEND_IMAGE = 0
_IMAGE_SIZE = 20
_IMAGE_CRC = 24

HERE = os.path.dirname(os.path.realpath(__file__))


class BuildError(Exception):
    """A build that cannot finish; str() is the message."""


def say(text):
    print(text, flush=True)


def _backend_module():
    # Imported only once the image is known: refusing an image needs no translator.
    try:
        from . import bios_backend
    except ImportError:  # run as a plain script beside the other modules
        import bios_backend
    return bios_backend


def known_image(size, crc):
    for row in KNOWN_IMAGES:
        if size == IMAGE_BYTES and crc == row[2]:
            return row
    return None


def parse_args(argv):
    p = argparse.ArgumentParser(prog="bios_module_build.py", description="Build a BIOS module.")
    p.add_argument("--dump", required=True)
    p.add_argument("--toolchain", required=True)
    p.add_argument("--stem", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--flavor", required=True)
    p.add_argument("--arch-abi", required=True)
    p.add_argument("--compiler", required=True, choices=("gcc", "tcc"))
    group = p.add_mutually_exclusive_group()
    group.add_argument("--gcc")
    group.add_argument("--tcc")
    return p.parse_args(argv)


def check_args(args):
    if args.flavor != FLAVOR:
        raise BuildError("flavor %s is not built here (only %s)" % (args.flavor, FLAVOR))
    if args.arch_abi != ARCH_ABI:
        raise BuildError("architecture %s is not built here (only %s)" % (args.arch_abi, ARCH_ABI))
    if args.compiler == "tcc" and not args.tcc:
        raise BuildError("--compiler tcc needs --tcc")
    if args.compiler == "gcc" and args.tcc:
        raise BuildError("--tcc given with --compiler gcc")


def read_dump(path):
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_DUMP_BYTES + 1)
    except OSError as e:
        raise BuildError("cannot read the BIOS file %s: %s" % (path, e.strerror or e)) from None
    if not data or len(data) > MAX_DUMP_BYTES:
        raise BuildError("cannot read the BIOS file %s" % path)
    return data


def include_dirs(toolchain):
    """The toolchain's headers; a source checkout falls back to its own."""
    dirs = [os.path.join(toolchain, "include")]
    checkout = os.path.normpath(os.path.join(HERE, "..", "..", "runtime", "include"))
    if not os.path.isfile(os.path.join(dirs[0], "psx_codegen_abi.h")) and os.path.isdir(checkout):
        dirs.append(checkout)
    return dirs


def compiler_argv(args, sources, includes, out):
    if args.compiler == "tcc":
        cmd = [args.tcc, "-shared", "-O1"]
    else:
        cmd = [args.gcc or "gcc", "-std=gnu99", "-O1", "-shared", "-fPIC", "-fvisibility=hidden", "-w"]
    for folder in includes:
        cmd += ["-I", folder]
    return cmd + ["-DQV_BIOS_MODULE=1", "-o", out] + sources


def compile_module(args, work, sources, out):
    cmd = compiler_argv(args, sources, include_dirs(args.toolchain) + [work], out)
    try:
        run = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
    except OSError as e:
        raise BuildError("cannot start the compiler %s: %s" % (cmd[0], e.strerror or e)) from None
    for line in (run.stdout + run.stderr).splitlines():
        if line.strip() and "opcode 0x2F" not in line:
            print("COMPILE ERROR: " + line if run.returncode else "  " + line, flush=True)
    if run.returncode != 0 or not os.path.isfile(out):
        raise BuildError("the compiler exited %d" % run.returncode)
    if args.compiler == "tcc":
        try:
            from . import elf_stack
        except ImportError:  # run as a plain script beside the other modules
            import elf_stack
        try:
            elf_stack.mark_stack_not_executable(out)
        except (OSError, elf_stack.ElfError) as e:
            raise BuildError("cannot mark the module's stack not executable: %s" % e) from None


def self_check(path, crc):
    """Loads the library the way the host will (every symbol resolved now)
    and checks the exports and the image it describes."""
    try:
        lib = ctypes.CDLL(os.path.abspath(path), mode=os.RTLD_NOW | os.RTLD_LOCAL)
    except OSError as e:
        raise BuildError("the module does not load: %s" % e) from None
    try:
        fns = {}
        for name in ("psx_bios_module_abi", "psx_bios_module_codegen_hash", "psx_bios_module_init",
                     "psx_bios_module_backend"):
            try:
                fns[name] = getattr(lib, name)
            except AttributeError:
                raise BuildError("the module lacks the export %s" % name) from None
        fns["psx_bios_module_abi"].restype = ctypes.c_uint32
        fns["psx_bios_module_codegen_hash"].restype = ctypes.c_uint32
        fns["psx_bios_module_backend"].restype = ctypes.c_void_p
        abi = fns["psx_bios_module_abi"]()
        if abi != MODULE_ABI:
            raise BuildError("the module's ABI tag is %08x, not %08x" % (abi, MODULE_ABI))
        got = fns["psx_bios_module_codegen_hash"]()
        if got != CODEGEN_HASH:
            raise BuildError("the module's codegen hash is %08x, not %08x" % (got, CODEGEN_HASH))
        backend = fns["psx_bios_module_backend"]()
        image = ctypes.c_void_p.from_address(backend + _BACKEND_IMAGE).value if backend else None
        if not image:
            raise BuildError("the module describes no back end")
        size = ctypes.c_uint32.from_address(image + _IMAGE_SIZE).value
        described = ctypes.c_uint32.from_address(image + _IMAGE_CRC).value
        if size != IMAGE_BYTES or described != crc:
            raise BuildError("the module describes an image of %d bytes, CRC %08X" % (size, described))
    finally:
        handle = lib._handle
        del lib
        _dlclose(handle)


def _dlclose(handle):
    try:
        ctypes.CDLL(None).dlclose(ctypes.c_void_p(handle))
    except (AttributeError, OSError):
        pass


def publish(tmp_path, out):
    os.chmod(tmp_path, 0o755)
    os.replace(tmp_path, out)


def build(args):
    check_args(args)
    image = read_dump(args.dump)
    crc = zlib.crc32(image) & 0xFFFFFFFF
    say("dump: %s (%d bytes, CRC32 %08X)" % (args.dump, len(image), crc))
    row = known_image(len(image), crc)
    if row is None:
        raise BuildError("no shipped profile matches this image (size/CRC)")
    stem, ident, _ = row
    if args.stem != stem:
        raise BuildError("the image is %s, not %s" % (stem, args.stem))
    out = os.path.abspath(args.out)
    out_dir = os.path.dirname(out)
    os.makedirs(out_dir, mode=0o700, exist_ok=True)
    say("emit: translating %s" % ident)
    bios_backend = _backend_module()
    try:
        sources = bios_backend.build_backend_sources(image, stem, image_id=ident, bundled=False)
    except bios_backend.BackendError as e:
        raise BuildError(str(e)) from None
    work = tempfile.mkdtemp(prefix=".bios-build-", dir=out_dir)
    fd, tmp_lib = tempfile.mkstemp(prefix="." + os.path.basename(out) + ".", suffix=".tmp", dir=out_dir)
    os.close(fd)
    try:
        for name, text in sources.items():
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(text)
        say("compile: %s with %s" % (stem, args.compiler))
        compile_module(args, work, [os.path.join(work, stem + "_dispatch.c")], tmp_lib)
        say("self-check: loading %s" % os.path.basename(out))
        self_check(tmp_lib, crc)
        publish(tmp_lib, out)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if os.path.exists(tmp_lib):
            os.unlink(tmp_lib)
    say("PSX_BIOS_MODULE_PUBLISHED %s" % out)


def main(argv=None):
    args = parse_args(argv)
    try:
        build(args)
    except BuildError as e:
        print("error: %s" % e, file=sys.stderr, flush=True)
        return 1
    except OSError as e:
        print("error: %s" % e, file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

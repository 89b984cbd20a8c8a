#!/usr/bin/env python3
"""Stand-in for the BIOS build script of the overlay toolchain.

Takes the real script's arguments, prints the progress lines the host
follows ("dump:", "emit:", "compile:", an "opcode 0x2F" note, "self-check:",
"PSX_BIOS_MODULE_PUBLISHED") and compiles the stand-in module for the
dumped image's CRC-32 into --out. Behaviour the tests choose through the
environment:
  STANDIN_BUILD_EXIT=n          exit with n after the output (no module)
  STANDIN_BUILD_WRITE_NOTHING=1 exit 0 without writing the module
  STANDIN_BUILD_LOG=path        append this run's argv (one JSON list a line)
  STANDIN_BUILD_LONG_LINE=n     also print one line of n characters
  STANDIN_MODULE_SOURCE=path    the stand-in module source (default: beside
                                this script's real folder)
"""
import argparse
import json
import os
import subprocess
import sys
import zlib


def parse():
    p = argparse.ArgumentParser()
    for name in ("--dump", "--toolchain", "--stem", "--out", "--flavor", "--arch-abi", "--compiler", "--gcc", "--tcc"):
        p.add_argument(name)
    return p.parse_args()


def module_source():
    env = os.environ.get("STANDIN_MODULE_SOURCE")
    if env:
        return env
    here = os.path.dirname(os.path.realpath(__file__))
    return os.path.join(here, "..", "standin_bios_module.c")


def compile_module(args, crc):
    compiler = args.gcc or "gcc"
    out_tmp = args.out + ".tmp"
    cmd = [compiler, "-shared", "-fPIC", "-O0", "-DSTANDIN_CRC=0x%08Xu" % crc,
           '-DSTANDIN_ID="%s-%s"' % (args.stem[:4], args.stem[4:]), "-o", out_tmp, module_source()]
    rc = subprocess.call(cmd)
    if rc != 0:
        print("compile: failed (%d)" % rc, flush=True)
        return rc
    os.replace(out_tmp, args.out)  # publish by rename: a loaded module is never overwritten
    return 0


def main():
    args = parse()
    log = os.environ.get("STANDIN_BUILD_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps(sys.argv[1:]) + "\n")
    with open(args.dump, "rb") as f:
        crc = zlib.crc32(f.read()) & 0xFFFFFFFF
    print("dump: %s crc=%08X" % (args.dump, crc), flush=True)
    print("emit: %s" % args.stem, flush=True)
    long_line = int(os.environ.get("STANDIN_BUILD_LONG_LINE", "0") or 0)
    if long_line > 0:
        print("x" * long_line, flush=True)
    print("note: unsupported opcode 0x2F skipped", flush=True)
    print("  compile: %s\r" % (args.compiler or ""), flush=True)
    code = int(os.environ.get("STANDIN_BUILD_EXIT", "0") or 0)
    if code != 0:
        print("error: build failed on request", file=sys.stderr, flush=True)
        return code
    if os.environ.get("STANDIN_BUILD_WRITE_NOTHING", "0") not in ("", "0"):
        return 0
    rc = compile_module(args, crc)
    if rc != 0:
        return rc
    print("self-check: ok", flush=True)
    print("PSX_BIOS_MODULE_PUBLISHED %s" % args.out, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The demo project the normal build makes (BUILD_DIR/demo/project) and its
native product, as a user meets them.

  demo_project.py BUILD_DIR

Checks: the native product started the way scripts/run.sh starts it runs
headless to the game entry and exits 0 with at least 95% of the guest's CPU
cycles after it native, its run report holding the guest CPU (its PC in the
game's text) and guest memory around it; the project's own setup host reports the project
ready (its dispatch marker and the bundled test BIOS, the sources present,
the project's toolchain found); every executable of build-release/ has a
stack that is not executable; the project's `generate` refuses a game.toml
the product refuses, with the product's message, and writes nothing.
"""

import json
import os
import re
import shutil
import sys
import zlib

from native_demo import GAME_ENTRY, check, run, run_in_work_folder, run_product, share_of, stacks_not_executable

EXECUTABLES = ("quelvaron", "quelvaron-harness", "quelvaron-setup")


def product_runs_natively(build, project, work):
    cwd = os.path.join(work, "run")
    os.mkdir(cwd)
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
    code, text = run_product([os.path.join(project, "build-release", "quelvaron"), "--headless", "--no-launcher",
                              "--game", os.path.join(project, "game.toml"), "--disc",
                              os.path.join(build, "demo", "demo.cue")], cwd, env)
    check(code == 0, "the demo's native product exited %d" % code, text)
    check(GAME_ENTRY in text, "no game entry", text)
    check(share_of(text, "the native product") >= 95.0, "the native share is below 95%", text)
    run_report_has_the_guest(os.path.join(project, "game.toml"), os.path.join(cwd, "psx_last_run_report.json"))


def run_report_has_the_guest(game_toml, path):
    """The exit stops the guest at a VBlank, inside the demo's loop."""
    with open(game_toml) as f:
        toml = f.read()
    lo = int(re.search(r'load_address = "(0x[0-9A-Fa-f]+)"', toml).group(1), 16)
    size = int(re.search(r'text_size = "(0x[0-9A-Fa-f]+)"', toml).group(1), 16)
    with open(path) as f:
        report = json.load(f)
    cpu = report["cpu"]
    check(cpu is not None, "the run report has no guest CPU", json.dumps(report)[:2000])
    check(lo <= int(cpu["pc"], 16) < lo + size, "the guest's PC %s is outside its text" % cpu["pc"])
    check(len(report["low_ram_at_entry"] or "") == 35, "no RAM saved at game entry", str(report["low_ram_at_entry"]))
    peek = report["ram_peeks"]["ra"]
    check(peek["len"] == 64 and peek["hex"].strip("0"), "the peek around ra is empty: %s" % peek)


def setup_host_reports_ready(project, build):
    env = dict(os.environ, QUELVARON_PROJECT_ROOT=project)
    code, text = run([os.path.join(project, "build-release", "quelvaron-setup"), "--setup-selfcheck"], env=env)
    check(code == 0, "the self-check exited %d" % code, text)
    # The document, then the start-up's own lines (stdout and stderr come together here).
    doc = json.loads(text[text.index("{\n"):text.index("\n}\n") + 3])
    with open(os.path.join(build, "bios", "openbios.bin"), "rb") as f:
        crc = "0x%08X" % (zlib.crc32(f.read()) & 0xFFFFFFFF)
    expected = {"game_dispatch": "generated/QVTD_000.01_dispatch.c", "game_dispatch_present": True,
                "expected_bios_stem": "TESTBIOS", "expected_bios_id": "TESTBIOS", "expected_bios_crc32": crc,
                "bios_backends_present": True, "sources_missing": False, "toolchain_ready": True,
                "toolchain_note": ""}
    wrong = {k: (doc.get(k), v) for k, v in expected.items() if doc.get(k) != v}
    check(not wrong, "the self-check document differs (found, expected): %s" % wrong, text)


def generate_refuses_what_the_product_refuses(build, project, work):
    """A game.toml without the text layout, for a program whose file is not
    there to read it from: the product cannot place the game's text."""
    root = os.path.join(work, "bad")
    os.makedirs(os.path.join(root, "generated"))
    with open(os.path.join(root, "game.toml"), "w") as f:
        f.write('[game]\nname = "Quelvaron demo"\nexe = "QVTD_000.01"\n\n[recompiler]\nseeds = "seeds.txt"\n')
    shutil.copy(os.path.join(project, "seeds.txt"), root)
    code, text = run([sys.executable, os.path.join(project, "quelvaron", "quelvaron_cli.py"), "generate",
                      "--project-root", root, "--config", "game.toml", "--disc",
                      os.path.join(build, "demo", "demo.cue"), "--gen-marker", "QVTD_000.01_dispatch.c"])
    message = "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"
    check(code == 1 and "error: " + message in text, "generate took the game.toml (exit %d)" % code, text)
    check(os.listdir(os.path.join(root, "generated")) == [], "the refused generation wrote sources")


def main():
    build = os.path.abspath(sys.argv[1])
    project = os.path.join(build, "demo", "project")

    def checks(work):
        product_runs_natively(build, project, work)
        setup_host_reports_ready(project, build)
        stacks_not_executable([os.path.join(project, "build-release", n) for n in EXECUTABLES], build)
        generate_refuses_what_the_product_refuses(build, project, work)
        print("demo project: native product, setup host, stacks and game.toml check as expected")
        return 0

    return run_in_work_folder("qv-demo-project-", checks)


if __name__ == "__main__":
    sys.exit(main())

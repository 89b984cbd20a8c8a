#!/usr/bin/env python3
"""The demo as a user's game goes end to end: generate its C from the demo
disc, rebuild the product with it (the code generator's real `rebuild`), and
run the rebuilt product and harness headless.

  native_demo.py BUILD_DIR cc|tcc

Checks: the rebuilt harness runs 180 frames to the demo's result word, with
pad 1 moving the sprite, sounding the tone and saving to the card late in
the run, with the same per-frame picture hashes, guest cycle counts at each
frame's end and addresses the dispatch hook saw, in the same order, as the
plain build's harness running the demo text interpreted (natively the
demo ends in a loop that only waits, whose iterations are charged up to each
device service at once), at least 95% of the guest's CPU cycles after the game
entry natively; with precise slicing on (PSX_PRECISE_SLICE=1) the native run
gives the same frames and delivers every interrupt at the interpreted run's
EPCs (the demo takes its few interrupts where both engines check, so its
plain native run does too; the native determinism check holds the case
where they differ); the rebuilt product boots to the game entry and exits 0
with its native share line, and its stack and the harness's are not
executable; a disc whose boot program differs is refused by `generate`, and
the rebuilt product leaves its table unused on a program it was not made
from. The code is generated with the bundled test BIOS's own back end
(`--bios`). With "cc" the project's C compiler builds the game code, split
into many small units (calls between them cross units), with "tcc" the tcc
tier builds it as one.
"""

import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile

FRAMES = 180
SPLIT_UNIT_BYTES = 32768
WHOLE_UNIT_BYTES = 1 << 30
PASS = 0x53534150
SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
# Right from frame 150, then cross and triangle as well (tone and save), then nothing.
PAD = ("--pad", "150:FFDF", "--pad", "160:AFDF", "--pad", "165:FFFF")
# How long a headless product runs (PSX_EXIT_AFTER_MS, from its first frame).
# Headless runs are not paced: the demo reaches its game entry (after the
# BIOS's intro of 60 frames) in about 0.2 s of one idle core, and runs
# natively from there. A machine busy with the rest of the suite can starve
# a run of its time, so one that ends before the entry gets a longer try.
PRODUCT_RUN_MS = "2000"
STARVED_RUN_MS = "15000"
GAME_ENTRY = "quelvaron: bios phase: end=game_entry"
SHARE = re.compile(r"native share after game entry: ([0-9.]+)% of guest CPU cycles")




def _private_player_folders():
    """The products a test builds in a project copy of its own are no
    portable programs: they keep the player's files in the XDG folders. This
    run's children get folders of their own there (removed at exit), so they
    never write into the tester's home; the compiler cache stays where it
    was (ccache looks under XDG_CACHE_HOME too)."""
    if os.environ.get("XDG_CONFIG_HOME"):
        return
    if not os.environ.get("CCACHE_DIR") and shutil.which("ccache"):
        try:
            found = subprocess.run(["ccache", "-k", "cache_dir"], capture_output=True, text=True).stdout.strip()
        except OSError:
            found = ""
        if found:
            os.environ["CCACHE_DIR"] = found
    home = tempfile.mkdtemp(prefix="qv-player-")
    atexit.register(shutil.rmtree, home, True)
    for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        os.environ[name] = os.path.join(home, sub)


_private_player_folders()


class Failed(Exception):
    pass


def check(condition, message, output=""):
    if not condition:
        raise Failed(message + ("\n" + output if output else ""))


def in_work_folder(prefix, checks, work=None):
    """checks(work) in a fresh temporary folder (or in the empty folder work,
    made afresh), removed afterwards: 0 when they pass, 1 with the failure
    printed when one fails."""
    if work:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    else:
        work = tempfile.mkdtemp(prefix=prefix)
    try:
        checks(work)
        return 0
    except Failed as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(argv, cwd=None, env=None, timeout=600):
    done = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True, errors="replace",
                          timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def run_product(argv, cwd, env):
    """A headless product run of PRODUCT_RUN_MS, once more with STARVED_RUN_MS
    when the first ended before the game's entry."""
    code, text = run(argv, cwd=cwd, env=dict(env, PSX_EXIT_AFTER_MS=PRODUCT_RUN_MS))
    if code == 0 and GAME_ENTRY not in text:
        code, text = run(argv, cwd=cwd, env=dict(env, PSX_EXIT_AFTER_MS=STARVED_RUN_MS))
    return code, text


def harness(exe, game, disc, out, env, frames=FRAMES, extra=()):
    code, text = run([exe, "--disc", disc, "--game", game, "--out", out, "--frames", str(frames), "--hashes"] +
                     list(extra), env=env)
    check(code == 0, "%s exited %d" % (exe, code), text)
    found = re.search(r"result=0x([0-9A-F]{8}) frames=(\d+)", text)
    check(found and int(found.group(1), 16) == PASS, "%s: no PASS result word" % exe, text)
    check(int(found.group(2)) == frames, "%s ran %s frames" % (exe, found.group(2)), text)
    with open(os.path.join(out, "frame_hashes.txt")) as f:
        hashes = f.read().split("\n")
    return text, [h for h in hashes if h]


def same_frames(interpreted, native, columns, message, frames=FRAMES):
    """The first `columns` of every frame's line: frame, picture hash, guest cycles, digest of the
    dispatched addresses, digest of the EPCs."""
    mine = [line.split()[:columns] for line in native]
    theirs = [line.split()[:columns] for line in interpreted]
    check(len(native) == frames and mine == theirs, message,
          "\n".join("%s | %s" % pair for pair in zip(interpreted, native) if pair[0] != pair[1]))


def share_of(text, who):
    found = SHARE.search(text)
    check(found, "%s printed no native share line" % who, text)
    return float(found.group(1))


def project_copy(source, work):
    """A copy of a game project of the build, without what generate and
    rebuild make (its links to this machine's tools stay links)."""
    project = os.path.join(work, "project")
    shutil.copytree(source, project, symlinks=True, ignore=shutil.ignore_patterns("build-release", "generated"))
    return project


def generate(project, disc, marker, extra=()):
    """The project's `generate` from the disc; its output."""
    cli = os.path.join(project, "quelvaron", "quelvaron_cli.py")
    code, text = run([sys.executable, cli, "generate", "--project-root", project, "--config", "game.toml", "--disc",
                      disc, "--gen-marker", marker, "--json-progress"] + list(extra), cwd=project)
    check(code == 0, "generate exited %d" % code, text)
    return text


def unit_bytes(compiler):
    """Built by cc, the code is split into small units, so calls cross units
    (32 KB of C each: about 60 units for the demo; 8 KB made 95, whose
    repeated preamble took a third of the compile without a cache); by tcc
    it is one file, however large the program grows."""
    return ["--unit-bytes", str(SPLIT_UNIT_BYTES if compiler == "cc" else WHOLE_UNIT_BYTES)]


def rebuild(project, target, env):
    """The project's `rebuild` of target into build-release/; its output.
    Built by cc, the hot units are compiled at -Og (QUELVARON_TEST_HOT_LEVEL),
    a third of -O2's compile time: the demo project of the build (see
    demo_project.py) runs the product built at the levels users get.
    The compiler cache hashes the paths under the checkout relative to the
    compile's folder and leaves that folder out, as the build's own compiles
    do, so a run whose copy of the project sits where the last one's did
    (see main) takes the unchanged units from the cache."""
    cli = os.path.join(project, "quelvaron", "quelvaron_cli.py")
    env = dict(env, CCACHE_BASEDIR=SOURCE_ROOT, CCACHE_NOHASHDIR="1", QUELVARON_TEST_HOT_LEVEL="-Og")
    code, text = run([sys.executable, cli, "rebuild", "--project-root", project, "--config", "game.toml",
                      "--build-dir", os.path.join(project, "build-release"), "--target", target, "--exe-basename",
                      target], env=env)
    check(code == 0, "rebuild of %s exited %d" % (target, code), text)
    return text


def arguments():
    """(build folder, compiler, environment of the runs) of a test run as
    SCRIPT BUILD_DIR cc|tcc."""
    build, compiler = os.path.abspath(sys.argv[1]), sys.argv[2]
    if compiler == "tcc" and not shutil.which("tcc"):
        print("tcc is not installed; skipped")
        sys.exit(77)
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", QUELVARON_GAME_COMPILER=compiler)
    return build, compiler, env


def main():
    build, compiler, env = arguments()
    # The same folder every run, under the build folder: the project's
    # compiles then have the same paths each time and hit the compiler cache.
    work = os.path.join(build, "tests", "host", "native_demo_" + compiler)
    return in_work_folder("qv-native-demo-", lambda work: print(check_demo(build, compiler, env, work)), work)


def check_demo(build, compiler, env, work):
    demo = os.path.join(build, "demo")
    disc = os.path.join(demo, "demo.cue")
    project = project_copy(os.path.join(demo, "project"), work)
    cli = os.path.join(project, "quelvaron", "quelvaron_cli.py")
    python = sys.executable

    # With the bundled BIOS's back end of its own.
    text = generate(project, disc, "QVTD_000.01_dispatch.c",
                    ["--bios", os.path.join(build, "bios", "openbios.bin")] + unit_bytes(compiler))
    generated = sorted(os.listdir(os.path.join(project, "generated")))
    units = [n for n in generated if re.fullmatch(r"QVTD_000\.01_(hot|warm|cold)_\d{3}\.c", n)]
    if compiler == "cc":
        check(len(units) >= 2 and "QVTD_000.01_full.c" not in generated, "the code was not split", str(generated))
    else:
        check(not units and "QVTD_000.01_full.c" in generated, "the code was split", str(generated))
    check(os.path.isfile(os.path.join(project, "quelvaron", "generated", "TESTBIOS_dispatch.c")),
          "no TESTBIOS back end was generated", text)
    release = os.path.join(project, "build-release")
    for target in ("quelvaron", "quelvaron-harness"):
        text = rebuild(project, target, env)
        if compiler == "tcc" and target == "quelvaron":
            check("Game code (tcc)" in text, "tcc did not build the game code", text)

    interpreted_text, interpreted = harness(os.path.join(build, "quelvaron-harness"),
                                            os.path.join(demo, "game.toml"), disc,
                                            os.path.join(work, "interpreted"), env, extra=PAD)
    native_text, native = harness(os.path.join(release, "quelvaron-harness"), os.path.join(project, "game.toml"),
                                  disc, os.path.join(work, "native"), env, extra=PAD)
    same_frames(interpreted, native, 4, "the per-frame hashes or dispatched addresses differ")
    precise_text, precise = harness(os.path.join(release, "quelvaron-harness"), os.path.join(project, "game.toml"),
                                    disc, os.path.join(work, "precise"), dict(env, PSX_PRECISE_SLICE="1"),
                                    extra=PAD)
    same_frames(interpreted, precise, 5, "with precise slicing the per-frame hashes or interrupt EPCs differ")
    check(share_of(interpreted_text, "the interpreted run") < 50.0, "the plain build ran the demo natively",
          interpreted_text)
    native_share = share_of(native_text, "the rebuilt harness")
    check(native_share >= 95.0, "native share %.1f%% < 95%%" % native_share, native_text)

    # The product itself, as a user starts it.
    cwd = os.path.join(work, "run")
    os.mkdir(cwd)
    code, text = run_product([os.path.join(release, "quelvaron"), "--headless", "--no-launcher", "--game",
                              os.path.join(project, "game.toml"), "--disc", disc], cwd, env)
    check(code == 0, "the rebuilt product exited %d" % code, text)
    check(GAME_ENTRY in text, "no game entry", text)
    check(share_of(text, "the rebuilt product") >= 95.0, "the product's native share is below 95%", text)
    check(not os.path.exists(os.path.join(cwd, "psx_crash.txt")), "crash note written", text)
    stacks_not_executable([os.path.join(release, n) for n in ("quelvaron", "quelvaron-harness")], build)
    own_units_fortified(release, build)

    if compiler == "cc":
        wrong_game(python, cli, project, release, build, work, env)
    return "native demo (%s): %d frames identical, native share %.1f%%" % (compiler, FRAMES, native_share)


def run_in_work_folder(prefix, checks):
    """checks(work folder) -> exit code, in a temporary folder removed
    afterwards; a failed check prints its message and gives 1."""
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        return checks(work)
    except Failed as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


def sanitized(build):
    """A sanitizer or fuzz build, which leaves the hardening out."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        cache = f.read()
    return any("%s:BOOL=ON" % name in cache for name in ("QUELVARON_SANITIZE", "QUELVARON_FUZZ"))


def stacks_not_executable(executables, build=None):
    """Whichever compiler built the game code (tcc's objects carry no stack
    note), the link marks the stack read and write only; and outside the
    sanitizer builds each executable is hardened: full RELRO (a read-only
    relocation segment, every symbol bound at start), the stack protector
    and glibc's checked calls (their entry points are imported)."""
    readelf = shutil.which("readelf")
    check(readelf, "readelf is not installed")
    hardened = build is None or not sanitized(build)
    for exe in executables:
        _, text = run([readelf, "-lW", exe])
        stack = [line for line in text.splitlines() if "GNU_STACK" in line]
        check(len(stack) == 1 and stack[0].split()[-2] == "RW", "%s: stack header %s" % (exe, stack), text)
        if not hardened:
            continue
        check("GNU_RELRO" in text, "%s: no RELRO segment" % exe, text)
        _, dynamic = run([readelf, "-dW", exe])
        check(re.search(r"\(FLAGS(_1)?\).*\bNOW\b", dynamic), "%s: symbols are not all bound at start" % exe,
              dynamic)
        _, symbols = run([readelf, "--dyn-syms", "-W", exe])
        check("__stack_chk_fail" in symbols, "%s: built without the stack protector" % exe)
        check(re.search(r"__\w+_chk\b", symbols.replace("__stack_chk_fail", "")),
              "%s: built without glibc's checked calls" % exe)


def own_units_fortified(release, build):
    """The project's own C++ units (the entry beside the product's main, the
    harness's main) call glibc's checked functions, as the build's own do;
    the executables alone would show them through the libraries."""
    if sanitized(build):
        return
    readelf = shutil.which("readelf")
    check(readelf, "readelf is not installed")
    wanted = {"regional_pick.cpp.o", "harness_main.cpp.o"}
    found = {}
    for top, _, names in os.walk(os.path.join(release, "CMakeFiles")):
        for name in names:
            if name in wanted:
                found[name] = os.path.join(top, name)
    check(set(found) == wanted, "the project's own objects are not where expected: %s" % sorted(found))
    for name, path in sorted(found.items()):
        _, symbols = run([readelf, "-sW", path])
        checked = [l for l in symbols.splitlines() if re.search(r"\bUND\b.*\b__\w+_chk\b", l)
                   and "__stack_chk_fail" not in l]
        check(checked, "%s: built without glibc's checked calls" % name, symbols)


def wrong_game(python, cli, project, release, build, work, env):
    """Another program on a disc of its own: the B1 kernel test program,
    loaded at the demo's address but with other text."""
    other_exe = os.path.join(build, "guest", "testbios_kernel_calls.exe")
    other = os.path.join(work, "other")
    os.mkdir(other)
    # The harness wraps an EXE in a disc that boots PROGRAM.EXE.
    code, text = run([os.path.join(build, "quelvaron-harness"), "--exe", other_exe, "--out", other, "--frames", "1"],
                     env=env)
    check(code == 0, "wrapping the other program exited %d" % code, text)
    other_disc = os.path.join(other, "harness_disc.iso")
    generated = os.path.join(project, "generated")
    before = {n: os.stat(os.path.join(generated, n)).st_mtime_ns for n in os.listdir(generated)}
    code, text = run([python, cli, "generate", "--project-root", project, "--config", "game.toml", "--disc",
                      other_disc, "--gen-marker", "QVTD_000.01_dispatch.c", "--json-progress"], cwd=project)
    check(code == 3 and '"refused_given_disc":true' in text and "the disc boots PROGRAM.EXE" in text,
          "generate took another game's disc (exit %d)" % code, text)
    check({n: os.stat(os.path.join(generated, n)).st_mtime_ns for n in os.listdir(generated)} == before,
          "the refused generation touched the sources")
    # Started on it anyway (it loads at the demo's address), the rebuilt
    # harness must leave the demo's code unused there.
    code, text = run([os.path.join(release, "quelvaron-harness"), "--exe", other_exe, "--out", other, "--frames",
                      "150"], env=env)
    check("the linked game code was translated from another program" in text,
          "the rebuilt harness did not notice the other program (exit %d)" % code, text)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""What the dispatch hook feeds, in the demo as the product runs it: its
text interpreted (the plain build's harness and product) and native (the
demo project's rebuilt harness and product, BUILD_DIR/demo/project).

  dispatch_consumers.py BUILD_DIR

Checks, in both engines:
- a mod package whose patch rewrites the main executable (the background's
  colour in the demo's data) is applied at the game's entry: "quelvaron:
  applied mod plan" once, every frame before the game's first picture as
  without the package, every one from it on different but for one run
  while the demo shows its 24-bit pictures (they show no background, and
  one of the demo's frames may last two of the display's); both engines
  give the same frames;
- a mod package whose patch rewrites instructions of a function (the
  colour that the demo's glyph drawing loads into a register, red instead
  of its white) takes effect natively as interpreted, though the native
  callers call the translated function directly: from the game's first
  picture on the text row is drawn red, and both engines give the same
  frames;
- the demo's bundled translation table (translations/ beside its
  game.toml) turns its line of text "KONNICHIWA" into "HELLO": the first
  five glyph cells hold H, E, L, L, O as the demo's font draws them (the H
  and the O as in the untranslated line, the two Ls alike), the other five
  are blank; with the same game.toml in a folder of its own, without the
  table, the line is drawn untranslated; both engines draw the same row;
- after a headless run of each product, the run report's "dispatch_tail"
  holds its last 128 dispatched addresses, each a function of the demo's
  program (its symbol table), the text's drawing routine among them.
"""

import json
import os
import shutil
import struct
import subprocess
import sys

import native_demo
from demo_content import D  # the demo's layout constants (guest/demo/demo.h)
from native_demo import check, in_work_folder, run

FRAMES = 200  # the game's first picture comes at about frame 98, its self-checks pass by 180
PACKAGE = "qv.test.background"
RED_PACKAGE = "qv.test.red-text"
RED_TEXT = 0x0000F8  # the GP0 colour (blue, green, red from the top byte down) of the patched text
# The demo's background fill (GP0 0x02 with DEMO_BACKGROUND) and the words after it in its data.
BACKGROUND_FILL = bytes.fromhex("20408002") + bytes(4) + struct.pack("<I", 320 | 240 << 16)
OTHER_FILL = bytes.fromhex("80204002")
EXE_HEADER = 0x800
LOAD_ADDRESS = 0x80010000


def background_package(exe_path):
    """The package's manifest text: its patch replaces the fill colour word
    of the demo's background, found in the executable."""
    with open(exe_path, "rb") as f:
        image = f.read()
    at = image.find(BACKGROUND_FILL)
    check(at >= EXE_HEADER and image.count(BACKGROUND_FILL) == 1, "the background's fill is not in the executable")
    return manifest_text(PACKAGE, "Background", [(LOAD_ADDRESS + at - EXE_HEADER, BACKGROUND_FILL[:4], OTHER_FILL)])


def manifest_text(package, name, patches):
    """A package's manifest with one feature and its main executable
    patches, (address, expected bytes, replacement bytes) each."""
    text = ("format_version = 4\nid = \"%s\"\nversion = \"1.0.0\"\nname = \"%s\"\n\n"
            "[[target]]\ngame_id = \"QVTESTDISC\"\n\n"
            "[[feature]]\nid = \"patch\"\nname = \"%s\"\ndefault_enabled = true\n" % (package, name, name))
    for address, expected, replace in patches:
        text += ("\n[[patch]]\nfeature = \"patch\"\ntarget = \"main_exe\"\naddress = %d\nexpected = \"%s\"\n"
                 "replace = \"%s\"\n" % (address, expected.hex(), replace.hex()))
    return text


def red_text_package(exe_path, functions):
    """The package's manifest text: its patches rewrite the LUI and ORI of
    draw_glyph that build its rectangles' GP0 word (command 0x60 and the
    text's colour) to give red instead, found in the function's code."""
    with open(exe_path, "rb") as f:
        image = f.read()
    entries = sorted(functions)
    start = next(a for a in entries if functions[a] == "draw_glyph")
    end = entries[entries.index(start) + 1]
    word = 0x60000000 | D["DEMO_TEXT_COLOUR"]
    red = 0x60000000 | RED_TEXT
    patches = []
    for address in range(start, end, 4):
        at = address - LOAD_ADDRESS + EXE_HEADER
        insn = struct.unpack_from("<I", image, at)[0]
        op, imm = insn >> 26, insn & 0xFFFF
        if op == 0x0F and imm == word >> 16:  # LUI of the upper half
            patches.append((address, image[at:at + 4], struct.pack("<I", (insn & ~0xFFFF) | red >> 16)))
        elif op == 0x0D and imm == word & 0xFFFF:  # ORI of the lower half
            patches.append((address, image[at:at + 4], struct.pack("<I", (insn & ~0xFFFF) | (red & 0xFFFF))))
    check(len(patches) == 2, "draw_glyph builds its colour word otherwise: %s" % patches)
    return manifest_text(RED_PACKAGE, "Red text", patches)


def program_folder(work, name, release, manifest=None, package=PACKAGE):
    """A folder laid out as the product's beside its executables (release):
    the harness, the bundled BIOS and mods linked in, a mods folder of its
    own holding the package when one is given. The harness takes its folder
    from the path it is started by."""
    folder = os.path.join(work, name)
    os.makedirs(os.path.join(folder, "mods"))
    for entry in ("quelvaron-harness", "bios", "lib"):
        if os.path.exists(os.path.join(release, entry)):
            os.symlink(os.path.join(release, entry), os.path.join(folder, entry))
    os.symlink(os.path.join(release, "mods", "bundled"), os.path.join(folder, "mods", "bundled"))
    if manifest:
        installed = os.path.join(folder, "mods", "installed", package, "1.0.0")
        os.makedirs(installed)
        with open(os.path.join(installed, "manifest.toml"), "w") as f:
            f.write(manifest)
    return os.path.join(folder, "quelvaron-harness")


def untranslated_root(work, name, game, demo):
    """The game.toml in a folder of its own, marked as a release (so it is
    the game's root), without translation tables."""
    root = os.path.join(work, name)
    os.makedirs(os.path.join(root, "licenses"))
    open(os.path.join(root, "licenses", "quelvaron-LICENSE"), "w").close()
    shutil.copy(game, os.path.join(root, "game.toml"))
    for entry in ("QVTD_000.01", "seeds.txt"):
        os.symlink(os.path.join(demo, entry), os.path.join(root, entry))
    return os.path.join(root, "game.toml")


def harness_run(exe, game, disc, out, env):
    """(output, frame lines, VRAM) of a harness run."""
    os.makedirs(out)
    text, frames = native_demo.harness(exe, game, disc, out, env, frames=FRAMES)
    with open(os.path.join(out, "vram.raw"), "rb") as f:
        return text, frames, f.read()


def game_frame(frames):
    """Index of the first frame whose picture differs from the one before
    the game drew (the BIOS's last)."""
    hashes = [line.split()[1] for line in frames]
    for i in range(1, len(hashes)):
        if hashes[i] != hashes[i - 1] and i > 60:
            return i
    return None


def check_mod(plain, modded, who):
    text_plain, frames_plain, _ = plain
    text_mod, frames_mod, _ = modded
    check(text_mod.count("quelvaron: applied mod plan ") == 1, "%s: the plan was not applied once" % who, text_mod)
    check("applied mod plan" not in text_plain, "%s: a plan was applied without the package" % who, text_plain)
    first = game_frame(frames_plain)
    check(first is not None, "%s: no game picture" % who)
    hashes_plain = [line.split()[1] for line in frames_plain]
    hashes_mod = [line.split()[1] for line in frames_mod]
    check(hashes_mod[:first] == hashes_plain[:first], "%s: the package changed the BIOS's frames" % who)
    same = [i for i in range(first, len(hashes_plain)) if hashes_mod[i] == hashes_plain[i]]
    one_run = not same or (same == list(range(same[0], same[-1] + 1)) and
                           len(same) <= 2 * D["DEMO_DEPTH24_FRAMES"] and same[-1] + 1 < len(hashes_plain))
    check(one_run, "%s: frames %s are as without the package" % (who, [i + 1 for i in same][:8]))


def glyph_cells(vram, colour=D["DEMO_TEXT_COLOUR"]):
    """The lit pixels of each of the ten glyph cells of the text row (the
    buffer at y 0) drawn in `colour`, as tuples of (column, row)."""
    lit_value = ((colour >> 3) & 31) | (((colour >> 11) & 31) << 5) | (((colour >> 19) & 31) << 10)
    cells = []
    for i in range(10):
        x0 = D["DEMO_TEXT_X"] + i * D["DEMO_TEXT_ADVANCE"]
        lit = []
        for row in range(5):
            for col in range(5):
                at = ((D["DEMO_TEXT_Y"] + row) * 1024 + x0 + col) * 2
                if struct.unpack_from("<H", vram, at)[0] & 0x7FFF == lit_value:
                    lit.append((col, row))
        cells.append(tuple(lit))
    return cells


def check_translation(translated, untranslated, who):
    hello, konnichiwa = glyph_cells(translated[2]), glyph_cells(untranslated[2])
    check(all(konnichiwa), "%s: the untranslated line has blank cells" % who)
    check(all(hello[:5]) and not any(hello[5:]), "%s: the translated line is not five characters long" % who)
    # KONNICHIWA: O at 1, H at 6; HELLO: H, E, L, L, O.
    check(hello[0] == konnichiwa[6] and hello[4] == konnichiwa[1] and hello[2] == hello[3] and
          hello[1] not in (hello[0], hello[2], hello[4]), "%s: the translated line does not read HELLO" % who)
    check("[xlate] loaded 1 entries" in translated[0], "%s: the bundled table was not loaded" % who, translated[0])


def check_red_text(plain, red, who):
    """The patched glyph drawing draws the same line in red from the game's
    first picture on: the frames differ, and the cells that are lit white
    without the package are lit red with it, none white."""
    text_mod = red[0]
    check(text_mod.count("quelvaron: applied mod plan ") == 1, "%s: the red text plan was not applied" % who, text_mod)
    first = game_frame(plain[1])
    hashes_plain = [line.split()[1] for line in plain[1]]
    hashes_red = [line.split()[1] for line in red[1]]
    check(hashes_red[:first] == hashes_plain[:first], "%s: the red text changed the BIOS's frames" % who)
    differ = sum(1 for i in range(first, len(hashes_plain)) if hashes_red[i] != hashes_plain[i])
    check(differ > 0, "%s: no frame changed with the patched glyph drawing" % who)
    white, red_cells = glyph_cells(plain[2]), glyph_cells(red[2], RED_TEXT)
    check(any(white) and red_cells == white and not any(glyph_cells(red[2])),
          "%s: the text is not drawn red (white %s, red %s)" % (who, white, red_cells))


def demo_functions(build):
    nm = shutil.which("mipsel-linux-gnu-nm")
    check(nm, "mipsel-linux-gnu-nm is not installed")
    out = subprocess.run([nm, os.path.join(build, "guest", "demo.elf")], capture_output=True, text=True,
                         check=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in ("T", "t"):
            found[int(parts[0], 16) & 0xFFFFFFFF] = parts[2]
    return found


def dispatch_tail(product, game, disc, cwd, run_ms):
    """(exit code, output, run report's dispatch tail or None) of a headless
    run of run_ms."""
    os.mkdir(cwd)
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS=str(run_ms))
    code, text = run([product, "--headless", "--no-launcher", "--game", game, "--disc", disc], cwd=cwd, env=env)
    try:
        with open(os.path.join(cwd, "psx_last_run_report.json")) as f:
            return code, text, json.load(f)["dispatch_tail"]
    except (OSError, ValueError, KeyError):
        return code, text, None


def check_dispatch_tail(product, game, disc, work, functions, who):
    """The run lasts a time, not a number of frames: on a busy machine the
    game may not have started when it ends, or just started, its tail still
    holding the BIOS's last calls or the demo's loading, so a run that ends
    before the demo draws its frames is made again, longer."""
    for attempt, run_ms in enumerate((2000, 5000, 15000)):
        code, text, tail = dispatch_tail(product, game, disc, os.path.join(work, "%s_run%d" % (who, attempt)), run_ms)
        check(code == 0, "%s: the product exited %d" % (who, code), text)
        if "bios phase: end=game_entry" not in text:
            continue
        addrs = [int(a, 16) for a in tail["addrs"]] if tail else []
        if all(a in functions for a in addrs) and "text_draw" in {functions[a] for a in addrs}:
            break
    check("bios phase: end=game_entry" in text, "%s: the product did not reach the game" % who, text)
    check(tail is not None, "%s: no run report with a dispatch tail" % who, text)
    check(tail["count"] == 128 and len(addrs) == 128 and tail["total"] > 128,
          "%s: the dispatch tail holds %d of %d" % (who, len(addrs), tail["total"]))
    strangers = sorted({"0x%08X" % a for a in addrs if a not in functions})
    check(not strangers, "%s: the dispatch tail holds addresses no demo function has: %s" % (who, strangers), text)
    names = {functions[a] for a in addrs}
    check("text_draw" in names, "%s: the text's drawing is not among the last dispatches: %s" % (who, sorted(names)))


def checks(build, work):
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
    demo = os.path.join(build, "demo")
    project = os.path.join(demo, "project")
    disc = os.path.join(demo, "demo.cue")
    manifest = background_package(os.path.join(demo, "QVTD_000.01"))
    functions = demo_functions(build)
    red_manifest = red_text_package(os.path.join(demo, "QVTD_000.01"), functions)
    engines = {"interpreted": (build, os.path.join(demo, "game.toml"), os.path.join(build, "quelvaron")),
               "native": (os.path.join(project, "build-release"), os.path.join(project, "game.toml"),
                          os.path.join(project, "build-release", "quelvaron"))}
    runs = {}
    for who, (release, game, product) in engines.items():
        plain = harness_run(program_folder(work, who, release), game, disc, os.path.join(work, who + "_plain"), env)
        modded = harness_run(program_folder(work, who + "_mod", release, manifest), game, disc,
                             os.path.join(work, who + "_mod_out"), env)
        bare = untranslated_root(work, who + "_bare", game, demo)
        untranslated = harness_run(program_folder(work, who + "_untranslated", release), bare, disc,
                                   os.path.join(work, who + "_untranslated_out"), env)
        red = harness_run(program_folder(work, who + "_red", release, red_manifest, RED_PACKAGE), game, disc,
                          os.path.join(work, who + "_red_out"), env)
        check_mod(plain, modded, who)
        check_red_text(plain, red, who)
        check_translation(plain, untranslated, who)
        check_dispatch_tail(product, game, disc, work, functions, who)
        runs[who] = (plain, modded, red)
    for i, what in ((0, "plain"), (1, "modded"), (2, "red text")):
        native_demo.same_frames(runs["interpreted"][i][1], runs["native"][i][1], 4,
                                "the %s runs' frames differ between the engines" % what, frames=FRAMES)
    print("dispatch consumers: mod plans (data and code patches), translation and dispatch tail in both engines")


def main():
    build = os.path.abspath(sys.argv[1])
    return in_work_folder("qv-dispatch-consumers-", lambda work: checks(build, work))


if __name__ == "__main__":
    sys.exit(main())

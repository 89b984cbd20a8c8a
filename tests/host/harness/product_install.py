#!/usr/bin/env python3
"""The product tree `cmake --install` writes, as another machine gets it.

  product_install.py CMAKE BUILD_DIR

Checks: no link in the tree points into the build folder or the builder's
home (the toolchain's interpreter included), the linked interpreter runs the
shard compiler, the trusted xdelta3 of derived discs runs from beside the
executables and the chat filter's word list lies there, the executables look for libraries only beside themselves,
a copy of the tree, with the installed one gone, runs the demo disc to the
game entry and keeps the player's files in the player's own folders (the
tree is no portable folder), and its setup host converts a dump of
2,448-byte sectors with the tree's tools/prepare_disc.py into the player's
data folder under the dump's own name.
"""

import os
import shutil
import sys

from native_demo import GAME_ENTRY, check, run, run_in_work_folder, run_product

EXECUTABLES = ("quelvaron", "quelvaron-harness", "quelvaron-setup")


def inside(path, folder):
    path, folder = os.path.realpath(path), os.path.realpath(folder)
    return os.path.commonpath([path, folder]) == folder


def links_stay_off_the_builder(tree, build):
    home = os.path.expanduser("~")
    for root, dirs, files in os.walk(tree):
        for name in dirs + files:
            path = os.path.join(root, name)
            if not os.path.islink(path):
                continue
            target = os.path.join(root, os.readlink(path))
            check(not inside(target, build), "%s links into the build folder: %s" % (path, target))
            check(not inside(target, home), "%s links into the builder's home: %s" % (path, target))


def toolchain_interpreter_runs(tree):
    toolchain = os.path.join(tree, "overlay_toolchain")
    code, text = run([os.path.join(toolchain, "python", "bin", "python3"), os.path.join(toolchain, "quelvaron-game"),
                      "--help"])
    check(code == 0 and "--captures" in text, "the toolchain's interpreter cannot run the shard compiler", text)


def chat_words_beside(tree):
    # The chat filter reads its word list beside the executables.
    path = os.path.join(tree, "chat_filter_words.txt")
    check(os.path.isfile(path), "no chat_filter_words.txt beside the executables")
    with open(path, encoding="utf-8") as f:
        check(len(f.read().splitlines()) == 462, "the product's chat word list is not the build's")


def derived_disc_decoder_beside(tree):
    # Where mods look for the trusted xdelta3: the folder that holds mods/.
    decoder = os.path.join(tree, "xdelta3")
    check(os.path.isfile(decoder), "no xdelta3 beside the executables")
    code, text = run([decoder, "-V"])
    check(code == 0 and "Xdelta version" in text, "the product's xdelta3 does not run", text)


def libraries_found_beside(tree):
    readelf = shutil.which("readelf")
    check(readelf, "readelf is not installed")
    for name in EXECUTABLES:
        _, text = run([readelf, "-dW", os.path.join(tree, name)])
        paths = [line.split("[", 1)[1].rstrip("]") for line in text.splitlines()
                 if "RUNPATH" in line or "RPATH" in line]
        check(paths and all(p.startswith("$ORIGIN") for entry in paths for p in entry.split(":")),
              "%s searches %s" % (name, paths), text)


def copy_runs_the_demo(tree, work):
    copy = os.path.join(work, "elsewhere")
    shutil.copytree(tree, copy, symlinks=True)
    shutil.rmtree(tree)
    cwd = os.path.join(work, "run")
    os.mkdir(cwd)
    home = os.path.join(work, "home")
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", HOME=home)
    for name in ("LD_LIBRARY_PATH", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env.pop(name, None)
    before = set(os.listdir(copy))
    code, text = run_product([os.path.join(copy, "quelvaron"), "--headless", "--no-launcher", "--game",
                              os.path.join(copy, "demo", "game.toml"), "--disc",
                              os.path.join(copy, "demo", "demo.cue")], cwd, env)
    check(code == 0, "the copied product exited %d" % code, text)
    check(GAME_ENTRY in text, "no game entry", text)
    # The cards (and every other file of the player's) went to the player's
    # folders, none into the program folder.
    check(os.path.isfile(os.path.join(home, ".local/share/quelvaron/QVTESTDISC/card1.mcd")),
          "no memory card in the player's data folder", text)
    check(set(os.listdir(copy)) == before, "the run wrote into the program folder: %s"
          % sorted(set(os.listdir(copy)) - before), text)


# The installed setup host outside any project: its wizard's one step, the
# conversion, at its place in the offscreen window, then the dump's path in
# the built-in browser's File field and its "Use selected file".
CONVERT_SCRIPT = "wait:20;click:320,524;wait:10;text:%s;wait:5;click:249,653;wait:300;quit"


def prepares_a_dump(copy, work):
    """A dump of 2,448-byte sectors (the demo disc's, each with 96 bytes of
    subchannel) converted through the installed product's launcher into the
    MODE2/2352 image beside the tree."""
    with open(os.path.join(copy, "demo", "demo.bin"), "rb") as f:
        image = f.read()
    sectors = len(image) // 2352
    dump = os.path.join(work, "dump2448.img")
    with open(dump, "wb") as f:
        for i in range(sectors):
            f.write(image[i * 2352:(i + 1) * 2352] + bytes(96))
    cwd = os.path.join(work, "convert")
    os.mkdir(cwd)
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", HOME=cwd,
               RUV_SCRIPT=CONVERT_SCRIPT % dump)
    for name in ("LD_LIBRARY_PATH", "QUELVARON_PROJECT_ROOT", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        env.pop(name, None)
    code, text = run([os.path.join(copy, "quelvaron-setup")], cwd=cwd, env=env)
    check(code == 0, "the installed setup host exited %d" % code, text)
    check("prepare_disc: %d sectors" % sectors in text, "the dump was not converted", text)
    out = os.path.join(cwd, ".local", "share", "quelvaron", "default", "discs")
    cues = [n for n in os.listdir(out) if n.endswith(".cue")] if os.path.isdir(out) else []
    check(cues == ["dump2448.cue"], "%s holds %s" % (out, cues), text)
    with open(os.path.join(out, cues[0])) as f:
        check("MODE2/2352" in f.read(), "the cue sheet is not MODE2/2352")
    with open(os.path.join(out, cues[0][:-4] + ".bin"), "rb") as f:
        check(f.read() == image[:sectors * 2352], "the converted image differs from the disc's sectors")


def main():
    cmake, build = sys.argv[1], os.path.abspath(sys.argv[2])

    def checks(work):
        tree = os.path.join(work, "product")
        code, text = run([cmake, "--install", build, "--prefix", tree])
        check(code == 0, "cmake --install exited %d" % code, text)
        links_stay_off_the_builder(tree, build)
        toolchain_interpreter_runs(tree)
        derived_disc_decoder_beside(tree)
        chat_words_beside(tree)
        libraries_found_beside(tree)
        copy_runs_the_demo(tree, work)
        prepares_a_dump(os.path.join(work, "elsewhere"), work)
        print("product tree: relocatable, converts a 2,448-byte dump")
        return 0

    return run_in_work_folder("qv-product-", checks)


if __name__ == "__main__":
    sys.exit(main())

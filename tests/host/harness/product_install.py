#!/usr/bin/env python3
"""The product tree `cmake --install` writes, as another machine gets it.

  product_install.py CMAKE BUILD_DIR

Checks: no link in the tree points into the build folder or the builder's
home (the toolchain's interpreter included), the linked interpreter runs the
shard compiler, the trusted xdelta3 of derived discs runs from beside the
executables and the chat filter's word list lies there, the executables look for libraries only beside themselves,
and a copy of the tree, with the installed one gone, runs the demo disc to
the game entry.
"""

import os
import shutil
import sys

from native_demo import PRODUCT_RUN_MS, check, run, run_in_work_folder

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
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS=PRODUCT_RUN_MS)
    env.pop("LD_LIBRARY_PATH", None)
    code, text = run([os.path.join(copy, "quelvaron"), "--headless", "--no-launcher", "--game",
                      os.path.join(copy, "demo", "game.toml"), "--disc", os.path.join(copy, "demo", "demo.cue")],
                     cwd=cwd, env=env)
    check(code == 0, "the copied product exited %d" % code, text)
    check("quelvaron: bios phase: end=game_entry" in text, "no game entry", text)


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
        print("product tree: relocatable")
        return 0

    return run_in_work_folder("qv-product-", checks)


if __name__ == "__main__":
    sys.exit(main())

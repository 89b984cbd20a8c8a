#!/usr/bin/env python3
"""A player's own game from an installed product tree, as a user takes it
through the shipped setup host, with the build folder out of sight (a
private mount namespace lays an empty folder over it):

1. `cmake --install` writes the tree, copied elsewhere; a fresh copy of its
   project/ gets a game.toml made from its game.toml.example (the demo disc's
   values) and the demo's seeds.
2. The tree's quelvaron-setup opens on its first-run wizard; "Generate &
   rebuild…" (a scripted click) generates, closes for the deferred rebuild
   helper, whose window follows the build, and the helper starts the product
   with its launcher, whose Play runs the demo natively. The player's files
   land in the player's folders, none in the program folder.
3. The product's System page has "Rebuild or optimize…": it closes the
   product and opens the project's setup program (--setup).
4. quelvaron-setup --setup opens the launcher (not the product); its System
   page's "Rebuild" goes through the helper to the product again, and
   "Optimize FMV Playback" (its confirmation's "Start training") builds with
   the profile of a short training run.
5. A broken generated unit: the rebuild fails, the helper's window names why
   with the log's last lines and that the product built before is kept, and
   nothing is started.
6. Another player (another HOME) of the same tree gets settings and cards of
   their own.

  installed_setup_to_play.py CMAKE BUILD_DIR

Skips (exit 77) where a private mount namespace cannot be made.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import time

from native_demo import check, in_work_folder, share_of

SKIP = 77
# The helper's builds, the product's start and its run; generous for a
# loaded two-core machine.
HELPER_LIMIT_S = 600
# The launcher's layout at this window size, with the fonts the tree ships
# (the clicks were read off its pictures): the wizard's "Generate &
# rebuild…", the dashboard's Play, and on the System section of the settings
# view the setup host's "Rebuild" and "Optimize FMV Playback" with its
# confirmation's "Start training", and the product's "Rebuild or
# optimize…". Every script is run by each launcher of the chain (the setup
# host's, then the product's the helper starts): each click lands where the
# other launcher has nothing, so the product only ever plays or closes.
SIZE = "size:1100x880"
FIRST_RUN = SIZE + ";wait:40;click:374,700;wait:40;click:970,818;wait:900"
OPEN_SETUP = SIZE + ";wait:30;view:settings;wait:10;click:131,427;wait:20;shot:%s;wait:2;quit"
REBUILD = SIZE + ";wait:30;view:settings;wait:10;click:86,450;wait:600"
OPTIMIZE = SIZE + ";wait:30;view:settings;wait:10;click:141,587;wait:10;click:%s;wait:600"
# How long a product the helper starts runs (PSX_EXIT_AFTER_MS, from its
# first frame): the game's entry comes a number of paced frames in.
PRODUCT_RUN_MS = "6000"
MARKER = "generated/QVTD_000.01_dispatch.c"
GAME_ID = "QVTESTDISC"


def wait_for(path, text, limit_s, what, times=1):
    """Until the file holds `text` `times` times."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                if f.read().count(text) >= times:
                    return
        time.sleep(0.5)
    content = open(path, errors="replace").read() if os.path.exists(path) else "(no file)"
    check(False, "%s: %r not seen in %d s" % (what, text, limit_s), content[-6000:])


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tree_listing(folder):
    """The tree's entries, the mod store (mods/, the mod runtime's choices and
    texture-pack folders, which stays beside the executables) aside."""
    found = set()
    for root, dirs, files in os.walk(folder):
        found.update(os.path.relpath(os.path.join(root, n), folder) for n in dirs + files)
    return {p for p in found if not p.startswith("mods" + os.sep)}


class Player:
    """One player of the installed tree: a HOME of their own."""

    def __init__(self, work, name):
        self.home = os.path.join(work, name)
        os.makedirs(self.home)
        self.config = os.path.join(self.home, ".config", "quelvaron", GAME_ID)
        self.data = os.path.join(self.home, ".local", "share", "quelvaron", GAME_ID)


class Session:
    def __init__(self, work, tree, game):
        self.work, self.tree, self.game = work, tree, game
        self.disc = os.path.join(tree, "demo", "demo.cue")
        self.helper_log = os.path.join(game, "_scratch", "dorvik_deferred_rebuild.log")
        # A temporary folder of its own: the setup host refuses a project
        # inside the system's (an unextracted download).
        self.tmp = os.path.join(work, "tmp")
        os.makedirs(self.tmp)

    def env(self, player, script, **more):
        env = dict(os.environ, HOME=player.home, TMPDIR=self.tmp, SDL_VIDEO_DRIVER="offscreen",
                   SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS=PRODUCT_RUN_MS, RUV_SCRIPT=script,
                   # The hot units at -O0: the build's own demo project runs them at -O2.
                   QUELVARON_TEST_HOT_LEVEL="-O0", **more)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QUELVARON_PROJECT_ROOT",
                     "QUELVARON_FORCE_SETUP", "QUELVARON_NO_FORWARD", "PSX_NO_LAUNCHER", "QUELVARON_KIT",
                     "LD_LIBRARY_PATH"):
            env.pop(name, None)
        return env

    def run(self, name, argv, env):
        """argv in the project's folder; its output (and that of what it
        starts and leaves to us) in NAME.log."""
        log = os.path.join(self.work, name + ".log")
        with open(log, "w") as out:
            code = subprocess.run(argv, cwd=self.game, env=env, stdout=out, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, timeout=600).returncode
        with open(log, errors="replace") as f:
            return code, f.read()

    def helper_count(self, text):
        if not os.path.exists(self.helper_log):
            return 0
        with open(self.helper_log, errors="replace") as f:
            return f.read().count(text)

    def products_ended(self):
        """The product runs the helpers started (and PGO's training runs)
        that have ended: each prints its exit report's phase line."""
        return self.helper_count("quelvaron: bios phase: end=")

    def wait_products_ended(self, what, count):
        """Until `count` product runs have ended, so that no product still
        runs into the next step."""
        wait_for(self.helper_log, "quelvaron: bios phase: end=", 120, what, times=count)

    def wait_helper(self, what, times):
        """Until the helper has ended `times` times (finished or failed)."""
        deadline = time.monotonic() + HELPER_LIMIT_S
        while time.monotonic() < deadline and self.helper_count("quelvaron-codegen: rebuild helper finished") + \
                self.helper_count("quelvaron-codegen: the log's last lines") < times:
            time.sleep(0.5)
        check(self.helper_count("quelvaron-codegen: rebuild helper finished") +
              self.helper_count("quelvaron-codegen: the log's last lines") >= times,
              "%s: the helper did not end in %d s" % (what, HELPER_LIMIT_S),
              open(self.helper_log, errors="replace").read()[-6000:])


def new_project(tree, work):
    """A fresh project from the tree's layout, for the demo disc as a game of
    one's own: game.toml from the example, the demo's seeds."""
    game = os.path.join(work, "mygame")
    shutil.copytree(os.path.join(tree, "project"), game, symlinks=True)
    with open(os.path.join(game, "game.toml.example")) as f:
        toml = f.read()
    for old, new in (('name = "My Game"', 'name = "My Demo"'), ('id = "MYGAME"', 'id = "%s"' % GAME_ID),
                     ('exe = "MYGAME.EXE"', 'exe = "QVTD_000.01"'),
                     ('disc = "mygame.cue"', 'disc = "%s"' % os.path.join(tree, "demo", "demo.cue"))):
        check(old in toml, "game.toml.example has no %s" % old, toml)
        toml = toml.replace(old, new)
    with open(os.path.join(game, "game.toml"), "w") as f:
        f.write(toml)
    shutil.copy(os.path.join(tree, "demo", "seeds.txt"), os.path.join(game, "seeds.txt"))
    return game


def first_run(s, player):
    before = tree_listing(s.tree)
    shot = os.path.join(s.work, "helper.png")
    code, text = s.run("first", [os.path.join(s.tree, "quelvaron-setup"), "--disc", s.disc],
                       s.env(player, FIRST_RUN, QUELVARON_JOB_WINDOW_SHOT=shot))
    check(code == 0, "the setup host exited %d" % code, text)
    check("quelvaron-codegen: starting deferred rebuild helper" in text, "no rebuild helper started", text)
    s.wait_helper("the first build", 1)
    wait_for(s.helper_log, "native share after game entry", 120, "the rebuilt product")
    s.wait_products_ended("the played product", 1)
    log = open(s.helper_log, errors="replace").read()
    check(share_of(log, "the rebuilt product") >= 95.0, "the demo did not run natively", log[-4000:])
    check(os.path.isfile(os.path.join(s.game, MARKER)), "no generated code")
    check(os.path.getsize(shot) > 0, "the helper's window drew nothing")
    # The player's files are the player's; the program folder is as installed.
    for path in (os.path.join(player.config, "settings.toml"), os.path.join(player.data, "card1.mcd")):
        check(os.path.isfile(path), "no %s" % path, log[-4000:])
    check(tree_listing(s.tree) == before, "the run wrote into the program folder: %s"
          % sorted(tree_listing(s.tree) - before))
    product = os.path.join(s.game, "build-release")
    check(not os.path.exists(os.path.join(product, "card1.mcd")), "a card beside the product")


def product_opens_setup(s, player):
    shot = os.path.join(s.work, "setup-system.png")
    code, text = s.run("open-setup", [os.path.join(s.game, "build-release", "quelvaron"), "--launcher"],
                       s.env(player, OPEN_SETUP % shot))
    check(code == 0, "the product exited %d" % code, text)
    setup = os.path.join(s.game, "build-release", "quelvaron-setup")
    check("quelvaron: opening the setup program %s --setup" % setup in text, "the product did not open it", text)
    # The setup program's launcher ran (and was not sent on to the product).
    wait_for(os.path.join(s.work, "open-setup.log"), "[dbg] shot -> " + shot, 60, "the setup program")
    check("forwarding" not in open(os.path.join(s.work, "open-setup.log")).read(), "the setup program forwarded")


def rebuild(s, player):
    started, ended = s.helper_count("Starting Quelvaron..."), s.products_ended()
    code, text = s.run("rebuild", [os.path.join(s.tree, "quelvaron-setup"), "--setup"], s.env(player, REBUILD))
    check(code == 0, "the setup host exited %d" % code, text)
    check("forwarding" not in text, "--setup forwarded to the product", text)
    check("quelvaron-codegen: starting deferred rebuild helper" in text, "Rebuild scheduled no helper", text)
    s.wait_helper("the rebuild", 2)
    wait_for(s.helper_log, "Starting Quelvaron...", 60, "the rebuilt product", times=started + 1)
    s.wait_products_ended("the rebuilt product", ended + 1)
    # Its launcher ran the same script without opening the setup program.
    check(s.helper_count("opening the setup program") == 0, "the rebuilt product opened the setup program")


def optimize(s, player):
    ended = s.products_ended()
    code, text = s.run("optimize", [os.path.join(s.tree, "quelvaron-setup"), "--setup"],
                       s.env(player, OPTIMIZE % "400,560", QUELVARON_PGO_TRAIN_MS="3000"))
    check(code == 0, "the setup host exited %d" % code, text)
    check("quelvaron-codegen: starting deferred rebuild helper" in text, "PGO scheduled no helper", text)
    s.wait_helper("the PGO rebuild", 3)
    # The training run and the optimised product the helper started.
    s.wait_products_ended("the optimised product", ended + 2)
    log = open(s.helper_log, errors="replace").read()
    run = log[log.rindex("PGO optimize (instrument + train + rebuild)"):]
    for line in ("rebuild: instrumented build (", "rebuild: trained 3 s on " + s.disc,
                 "rebuild: optimised build with the profile", "Starting Quelvaron..."):
        check(line in run, "%r missing" % line, run[-6000:])
    with open(os.path.join(s.game, "build-release", "build.ninja")) as f:
        check("-fprofile-use=" in f.read(), "the game code was not built with the profile")


def failed_rebuild(s, player):
    product = os.path.join(s.game, "build-release", "quelvaron")
    before = sha256(product)
    started = s.helper_count("Starting Quelvaron...")
    unit = sorted(n for n in os.listdir(os.path.join(s.game, "generated")) if "_hot_" in n)[0]
    with open(os.path.join(s.game, "generated", unit), "a") as f:
        f.write("\n#error this unit was broken on purpose\n")
    shot = os.path.join(s.work, "failed.png")
    code, text = s.run("broken", [os.path.join(s.tree, "quelvaron-setup"), "--setup"],
                       s.env(player, REBUILD, QUELVARON_JOB_WINDOW_SHOT=shot))
    check(code == 0, "the setup host exited %d" % code, text)
    s.wait_helper("the failed rebuild", 4)
    log = open(s.helper_log, errors="replace").read()
    for line in ("quelvaron-codegen: The rebuild failed: ", "#error this unit was broken on purpose",
                 "quelvaron-codegen: The product built before is kept: " + product,
                 "Build failed. Fix the errors above, then choose Rebuild on the System page"):
        check(line in log, "%r missing" % line, log[-6000:])
    check(s.helper_count("Starting Quelvaron...") == started, "the helper started a product after the failed build",
          log[-4000:])
    check(sha256(product) == before, "the failed rebuild changed the product")
    check(os.path.getsize(shot) > 0, "the failure's window drew nothing")


def another_player(s, first, second):
    """The same tree, another HOME: settings and cards of their own."""
    first_files = {p: sha256(p) for p in (os.path.join(first.config, "settings.toml"),
                                          os.path.join(first.data, "card1.mcd"))}
    code, text = s.run("second-player", [os.path.join(s.tree, "quelvaron"), "--launcher", "--game",
                                         os.path.join(s.game, "game.toml"), "--disc", s.disc],
                       s.env(second, SIZE + ";wait:30;click:970,818;wait:900"))
    check(code == 0, "the second player's product exited %d" % code, text)
    check("quelvaron: player files in %s (settings)" % second.config in text, "not the second player's folders",
          text)
    for path in (os.path.join(second.config, "settings.toml"), os.path.join(second.data, "card1.mcd")):
        check(os.path.isfile(path), "no %s" % path, text)
    for path, digest in first_files.items():
        check(sha256(path) == digest, "the second player changed %s" % path)


def inside(work, build):
    """The checks, in the private mount namespace with the build folder
    hidden."""
    empty = os.path.join(work, "empty")
    os.makedirs(empty, exist_ok=True)
    done = subprocess.run(["mount", "--bind", empty, build], capture_output=True, text=True)
    if done.returncode != 0:
        print("skipped: the build folder cannot be hidden: %s" % done.stderr.strip())
        return SKIP
    check(os.listdir(build) == [], "the build folder is still in sight")
    tree = os.path.join(work, "elsewhere")
    s = Session(work, tree, new_project(tree, work))
    first, second = Player(work, "home-one"), Player(work, "home-two")
    first_run(s, first)
    product_opens_setup(s, first)
    rebuild(s, first)
    optimize(s, first)
    failed_rebuild(s, first)
    another_player(s, first, second)
    print("installed tree to play: first run, the product's way to the setup program, Rebuild, PGO, a failed "
          "rebuild shown with the product kept, two players apart")
    return 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--inside":
        try:
            return inside(sys.argv[2], sys.argv[3])
        except Exception as e:  # a failed check ends the namespace's run with its message
            print("FAILED: %s" % e)
            return 1
    cmake, build = sys.argv[1], os.path.abspath(sys.argv[2])
    why = subprocess.run(["unshare", "-rm", "true"], capture_output=True, text=True)
    if why.returncode != 0:
        print("skipped: no private mount namespace (unshare -rm: %s)" % why.stderr.strip())
        return SKIP
    # The same work folder each run (outside the build folder, which the
    # checks hide), so the project's compiles hit the compiler cache.
    tag = hashlib.sha256(build.encode()).hexdigest()[:10]
    work = os.path.join("/tmp", "qv-installed-setup-%d-%s" % (os.getuid(), tag))
    found = {}

    def checks(work):
        tree = os.path.join(work, "product")
        done = subprocess.run([cmake, "--install", build, "--prefix", tree], capture_output=True, text=True)
        check(done.returncode == 0, "cmake --install exited %d" % done.returncode, done.stdout + done.stderr)
        shutil.copytree(tree, os.path.join(work, "elsewhere"), symlinks=True)
        shutil.rmtree(tree)
        cache = subprocess.run(["ccache", "-k", "cache_dir"], capture_output=True, text=True).stdout.strip() \
            if shutil.which("ccache") else ""
        env = dict(os.environ, CCACHE_DIR=cache) if cache else None
        code = subprocess.run(["unshare", "-rm", sys.executable, os.path.abspath(__file__), "--inside", work,
                               build], env=env).returncode
        found["code"] = code
        check(code in (0, SKIP), "the checks failed (exit %d)" % code)

    code = in_work_folder("", checks, work=work)
    return found.get("code", code) if code == 0 else code


if __name__ == "__main__":
    sys.exit(main())

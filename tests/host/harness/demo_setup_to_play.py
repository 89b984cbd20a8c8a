#!/usr/bin/env python3
"""The setup host's whole path from a fresh copy of the demo's project with
no product built, as a user takes it: the launcher's setup wizard (the
scripted launcher playing its steps on the real launcher model) picks the
demo disc and the bundled BIOS, passes the build-tools step with the
project's own toolchain pack, runs Generate, which chains the rebuild, and
closes for the relaunch; the deferred rebuild helper then builds the product
under its window and starts it with its launcher, whose Play (a scripted
click) runs the demo natively. Then "Optimize FMV Playback": the helper's
instrumented build, training run and build with the profile, whose product
runs natively too. Then a broken generated unit: the rebuild
fails, the helper's window shows why with the log's last lines, and the
product built before stays as it was.

  demo_setup_to_play.py BUILD_DIR

The project lies under the build folder: the setup host refuses a project
in the temporary folder.
"""

import hashlib
import json
import os
import subprocess
import sys
import time

from native_demo import check, in_work_folder, project_copy, share_of

# The helper's build, the product's start and its run; generous for a
# loaded two-core machine.
HELPER_LIMIT_S = 420
# The product's launcher: at this window size Play sits at the click.
PLAY_SCRIPT = "size:1100x880;wait:20;click:970,818;wait:900"
# How long the product the helper starts runs (PSX_EXIT_AFTER_MS, from its
# first frame). Its frames are paced and the game's entry comes a number of
# them in: within two seconds on an idle machine, but one busy with the rest
# of the suite draws fewer in that time.
PRODUCT_RUN_MS = "6000"
MARKER = "generated/QVTD_000.01_dispatch.c"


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


class Setup:
    def __init__(self, build, work):
        self.exe = os.path.join(build, "tests", "setup", "codegen_host", "quelvaron-setup-scripted")
        self.project = project_copy(os.path.join(build, "demo", "project"), work)
        self.disc = os.path.join(build, "demo", "demo.cue")
        self.work = work
        home = os.path.join(work, "home")
        os.makedirs(home)
        # A temporary folder of its own beside the project: from a checkout
        # under the system's one the project would be refused as an
        # unextracted download.
        tmp = os.path.join(work, "tmp")
        os.makedirs(tmp)
        self.env = dict(os.environ, HOME=home, TMPDIR=tmp, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy",
                        # The hot units at -O0: the build's own demo project runs them at -O2.
                        QUELVARON_TEST_HOT_LEVEL="-O0",
                        RUV_SCRIPT=PLAY_SCRIPT, PSX_EXIT_AFTER_MS=PRODUCT_RUN_MS)
        for name in ("QUELVARON_PROJECT_ROOT", "QUELVARON_FORCE_SETUP", "QUELVARON_NO_FORWARD", "PSX_NO_LAUNCHER"):
            self.env.pop(name, None)
        self.helper_log = os.path.join(self.project, "_scratch", "dorvik_deferred_rebuild.log")

    def run(self, name, steps, **more):
        """The setup host with the scripted launcher playing `steps`; its
        output goes to NAME.log (the helper it starts writes to its own log)."""
        script = os.path.join(self.work, name + ".txt")
        with open(script, "w") as f:
            f.write("".join("\t".join(step) + "\n" for step in steps))
        log = os.path.join(self.work, name + ".log")
        env = dict(self.env, QUELVARON_TEST_LAUNCHER_SCRIPT=script, **more)
        with open(log, "w") as out:
            code = subprocess.run([self.exe], cwd=self.project, env=env, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=300).returncode
        return code, log

    def selfcheck(self):
        done = subprocess.run([self.exe, "--setup-selfcheck"], cwd=self.project, env=self.env, capture_output=True,
                              text=True, timeout=60)
        text = done.stdout
        return done.returncode, json.loads(text[text.index("{\n"):text.index("\n}\n") + 3]), done.stdout + done.stderr


def first_run(s):
    # The record comes from the project: its boot file's marker.
    code, doc, text = s.selfcheck()
    check(code == 2 and doc.get("game_dispatch") == MARKER and doc.get("sources_missing") is True,
          "self-check of the fresh copy: exit %d, %s" % (code, doc), text)
    shot = os.path.join(s.work, "helper.png")
    code, log = s.run("first", [("persist", s.disc, ""), ("toolchain", "0"), ("generate", s.disc), ("result", "3")],
                      QUELVARON_JOB_WINDOW_SHOT=shot)
    text = open(log, errors="replace").read()
    check(code == 0, "the setup host exited %d" % code, text)
    for line in ("scripted-launcher: toolchain -> 1", "scripted-launcher: generate -> 1",
                 "quelvaron-codegen: starting deferred rebuild helper"):
        check(line in text, "%r missing" % line, text)
    # The helper builds, starts the product with its launcher and closes its
    # window; the launcher's Play runs the demo, which ends by itself.
    # The script and the product it starts write to the helper's log.
    wait_for(s.helper_log, "native share after game entry", HELPER_LIMIT_S, "the rebuilt product")
    wait_for(s.helper_log, "quelvaron-codegen: rebuild helper finished", 60, "the helper")
    text = open(s.helper_log, errors="replace").read()
    check(share_of(text, "the rebuilt product") >= 95.0, "the demo did not run natively", text[-4000:])
    check(os.path.getsize(shot) > 0, "the helper's window drew nothing")
    code, doc, text = s.selfcheck()
    check(code == 0 and doc.get("sources_missing") is False, "self-check after the setup: exit %d" % code, text)


def pgo_rebuild(s):
    """The System page's "Optimize FMV Playback": the helper instruments the
    game code, trains the product on the disc and builds it with the profile,
    then starts it."""
    code, log = s.run("pgo", [("pgo", s.disc), ("result", "3")], QUELVARON_FORCE_SETUP="1",
                      QUELVARON_PGO_TRAIN_MS="3000")
    check(code == 0, "the setup host exited %d" % code, open(log, errors="replace").read())
    wait_for(s.helper_log, "native share after game entry", HELPER_LIMIT_S, "the PGO rebuild", times=2)
    wait_for(s.helper_log, "quelvaron-codegen: rebuild helper finished", 60, "the PGO helper", times=2)
    text = open(s.helper_log, errors="replace").read()
    run = text[text.rindex("PGO optimize (instrument + train + rebuild)"):]
    for line in ("rebuild: instrumented build (", "rebuild: trained 3 s on " + s.disc,
                 "rebuild: optimised build with the profile", "Starting Quelvaron"):
        check(line in run, "%r missing" % line, run[-6000:])
    with open(os.path.join(s.project, "build-release", "build.ninja")) as f:
        check("-fprofile-use=" in f.read(), "the game code was not built with the profile")
    check(share_of(run, "the optimised product") >= 95.0, "the optimised product did not run natively", run[-4000:])


def failed_rebuild(s):
    product = os.path.join(s.project, "build-release", "quelvaron")
    before = sha256(product)
    with open(s.helper_log, errors="replace") as f:
        started = f.read().count("Starting Quelvaron")
    unit = sorted(n for n in os.listdir(os.path.join(s.project, "generated")) if "_hot_" in n)[0]
    with open(os.path.join(s.project, "generated", unit), "a") as f:
        f.write("\n#error this unit was broken on purpose\n")
    shot = os.path.join(s.work, "failed.png")
    # The failure stays on screen until closed: five frames here.
    code, log = s.run("broken", [("rebuild", s.disc), ("result", "3")], QUELVARON_FORCE_SETUP="1",
                      RUV_SMOKE_FRAMES="5", QUELVARON_JOB_WINDOW_SHOT=shot)
    check(code == 0, "the setup host exited %d" % code, open(log, errors="replace").read())
    wait_for(s.helper_log, "quelvaron-codegen: the log's last lines", HELPER_LIMIT_S, "the failed rebuild")
    text = open(s.helper_log, errors="replace").read()
    for line in ("quelvaron-codegen: The rebuild failed: ", "#error this unit was broken on purpose",
                 "quelvaron-codegen: The product built before is kept: " + product,
                 "Build failed. Fix the errors above, then rebuild manually."):
        check(line in text, "%r missing" % line, text[-6000:])
    check(text.count("Starting Quelvaron") == started, "the helper started a product after the failed build",
          text[-4000:])
    check(sha256(product) == before, "the failed rebuild changed the product")
    check(os.path.getsize(shot) > 0, "the failure's window drew nothing")


def main():
    build = os.path.abspath(sys.argv[1])

    def checks(work):
        s = Setup(build, work)
        first_run(s)
        pgo_rebuild(s)
        failed_rebuild(s)
        print("setup to play: generate, deferred rebuild, relaunch and Play; PGO rebuild; a failed rebuild shown, "
              "product kept")

    return in_work_folder("", checks, work=os.path.join(build, "tests", "host", "demo_setup_to_play"))


if __name__ == "__main__":
    sys.exit(main())

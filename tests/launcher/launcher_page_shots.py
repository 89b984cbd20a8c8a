#!/usr/bin/env python3
"""The launcher's pages at its smallest window (820 x 600) and at a large one
(1920 x 1080), in the demo's native product under a private X server: the
product ships its fonts and window icon beside itself; a scripted run walks
the dashboard, the Settings tabs (General, Display with its PGXP and
Presentation tabs, Hotkeys), the Controller page, Mods, Assist Tools,
Credits, the netplay mode page, the lobby list and its Host Lobby dialog,
taking a shot of each, and the setup program shows its first-run wizard on
a copy of the demo's project. No label may be wider than the widget that
draws it, no button or mark may be drawn over another, none may be cut at
a side of its window or column, and no content may reach past a window's
right edge (the launcher names each such fault at the end of a scripted
run); every shot has the window's size.

    launcher_page_shots.py BUILD_DIR [KEEP_DIR]    (exit 77: no Xvfb)

KEEP_DIR (or QUELVARON_PAGE_SHOTS) receives the shots for a look by eye.
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host", "harness"))
import private_x  # noqa: E402

SIZES = ((820, 600), (1920, 1080))
CLIPPED = "[dui] label wider than its widget: "
LAYOUT = "[dui] layout fault: "
PAGES = 14  # shots at each size


def fail(why, text=""):
    print("FAIL: " + why)
    if text:
        print(text)
    sys.exit(1)


def skip(why):
    if os.environ.get("CI") == "true":
        fail("(CI) " + why)
    print("skipped: " + why)
    sys.exit(77)


def tap(x, y):
    """A click; the first one moves ImGui's pointer there, the second lands."""
    return "click:%d,%d;wait:2;click:%d,%d;wait:4" % (x, y, x, y)


def script(width, height, shots):
    def shot(name):
        path = os.path.join(shots, "%s_%d.png" % (name, width))
        return "shot:" + path
    # Header buttons sit right-aligned 24 units in: Settings, Mods, Assist
    # Tools, 110 wide and 6 apart; the Settings tabs at the body's left.
    mods_x = width - 24 - 110 - 6 - 55
    steps = [
        "size:%dx%d" % (width, height), "wait:8", shot("dashboard"),
        "view:settings", "wait:4", shot("settings_general"),
        tap(177, 139), shot("settings_display"),
        tap(145, 275), shot("settings_display_pgxp"),
        tap(243, 275), shot("settings_display_presentation"),
        tap(282, 139), shot("settings_hotkeys"),
        "view:controller", "wait:4", shot("controller"),
        "view:dashboard", "wait:3", tap(mods_x, 47), shot("mods"),
        "view:assist_tools", "wait:4", shot("assist_tools"),
        "view:credits", "wait:4", shot("credits"),
        "view:netplay_mode", "wait:4", shot("netplay_mode"),
        # The lobby list, and its Host Lobby dialog (the footer's first
        # button) until the network address is looked up.
        "view:netplay", "wait:6", shot("netplay_list"),
        tap(119, height - 62), "wait:120", shot("netplay_host"),
        "quit",
    ]
    return ";".join(steps)


def wizard_script(width, height, shots):
    return ";".join(["size:%dx%d" % (width, height), "wait:8",
                     "shot:" + os.path.join(shots, "setup_wizard_%d.png" % width), "quit"])


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def product_copy(build, work):
    """The demo's native product in a folder of its own (the launcher writes
    its files beside the executable)."""
    source = os.path.join(build, "demo", "project", "build-release")
    for shipped in ("assets/fonts/LatoLatin-Regular.ttf", "assets/quelvaron.png"):
        if not os.path.isfile(os.path.join(source, shipped)):
            fail("the product does not ship " + shipped)
    folder = os.path.join(work, "product")
    os.makedirs(folder)
    shutil.copy2(os.path.join(source, "quelvaron"), folder)
    # A portable program folder: the player's files beside the executable.
    open(os.path.join(folder, "portable.txt"), "w").close()
    for name in ("bios", "mods"):
        shutil.copytree(os.path.join(source, name), os.path.join(folder, name), symlinks=True)
    for name in ("lib", "assets", "overlay_toolchain", "xdelta3", "chat_filter_words.txt"):
        if os.path.exists(os.path.join(source, name)):
            os.symlink(os.path.join(source, name), os.path.join(folder, name))
    return folder


def setup_copy(build, work):
    """The setup program in a portable folder of its own: what it writes
    beside itself (settings.toml, its window's place) stays out of the build
    folder other product runs share."""
    folder = os.path.join(work, "setup")
    os.makedirs(folder)
    shutil.copy2(os.path.join(build, "quelvaron-setup"), folder)
    open(os.path.join(folder, "portable.txt"), "w").close()
    for name in ("lib", "assets", "bios"):
        if os.path.exists(os.path.join(build, name)):
            os.symlink(os.path.join(build, name), os.path.join(folder, name))
    return folder


def project_copy(build, work):
    """The demo's game project without its build: the setup program's
    wizard takes it from the disc step on."""
    source = os.path.join(build, "demo", "project")
    folder = os.path.join(work, "project")
    shutil.copytree(source, folder, symlinks=True, ignore=lambda d, names: ["build-release"] if d == source else [])
    return folder


def launcher_run(argv, env, width, height, out_problems):
    run = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=450, cwd=os.path.dirname(env["HOME"]))
    out = run.stdout.decode(errors="replace")
    if "SDL_CreateWindow failed" in out or "SDL_GL_CreateContext failed" in out:
        skip("no launcher window here")
    if run.returncode != 0:
        fail("the launcher run at %dx%d exited %d" % (width, height, run.returncode), out)
    clipped = [line[len(CLIPPED):] for line in out.splitlines() if line.startswith(CLIPPED)]
    if clipped:
        out_problems.append("labels wider than their widgets at %dx%d: %s" % (width, height, ", ".join(clipped)))
    faults = [line[len(LAYOUT):] for line in out.splitlines() if line.startswith(LAYOUT)]
    if faults:
        out_problems.append("layout faults at %dx%d: %s" % (width, height, "; ".join(faults)))


def main():
    build = os.path.abspath(sys.argv[1])
    keep = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("QUELVARON_PAGE_SHOTS", "")
    with private_x.server("2000x1200") as x:
        if x is None:
            skip("no Xvfb")
        folder = product_copy(build, x.work)
        home = os.path.join(x.work, "home")
        os.makedirs(home)
        problems = []
        project = project_copy(build, x.work)
        setup = setup_copy(build, x.work)
        for width, height in SIZES:
            shots = os.path.join(x.work, "shots")
            os.makedirs(shots, exist_ok=True)
            env = dict(os.environ, DISPLAY=x.display, SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
                       LIBGL_ALWAYS_SOFTWARE="1", HOME=home, RUV_SCRIPT=script(width, height, shots))
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            launcher_run([os.path.join(folder, "quelvaron"), "--game", os.path.join(build, "demo", "game.toml"),
                          "--disc", os.path.join(build, "demo", "demo.cue")], env, width, height, problems)
            env.update(RUV_SCRIPT=wizard_script(width, height, shots), QUELVARON_PROJECT_ROOT=project)
            launcher_run([os.path.join(setup, "quelvaron-setup")], env, width, height, problems)
            taken = sorted(n for n in os.listdir(shots) if n.endswith("_%d.png" % width))
            if len(taken) != PAGES:
                fail("%d shots at %dx%d, not %d: %s" % (len(taken), width, height, PAGES, taken))
            for name in taken:
                if png_size(os.path.join(shots, name)) != (width, height):
                    fail("%s is %s, not %dx%d" % (name, png_size(os.path.join(shots, name)), width, height))
        if keep:
            os.makedirs(keep, exist_ok=True)
            for name in os.listdir(os.path.join(x.work, "shots")):
                shutil.copy(os.path.join(x.work, "shots", name), keep)
        if problems:
            fail("\n".join(problems))
    print("ok: %d pages at %s, no label wider than its widget, none over another or cut"
          % (PAGES, " and ".join("%dx%d" % s for s in SIZES)))


if __name__ == "__main__":
    main()

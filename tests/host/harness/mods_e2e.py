#!/usr/bin/env python3
"""Mods and enhancements through the product, on the demo disc.

  mods_e2e.py BUILD_DIR CASE

Each case runs the product from a product folder of its own (the executable
copied, its libraries, BIOS, shard compiler and xdelta3 linked, the bundled
mod packages copied), so what it writes beside itself stays there. The
player's choices are made by quelvaron-mods-view, which plays the Mods
view's steps through the same mod provider the view's buttons call; mod
ZIPs are made here. Windowed cases use a private X server and skip (77)
without one.

  audit         the plug-in audit passes on the bundled packages, and the
                three packages new to them switch on from the Mods view
  bezel         bezel artwork picked for the bundled bezel package fills the
                bars around the OpenGL picture (a fullscreen 16:9 screen)
  derived_disc  a mod ZIP with a derived disc: mounted with the stock disc's
                track layout, so the demo's CD-audio check passes; Remove,
                once the package is off, leaves nothing of it behind (its
                folder, the cached disc, its state.toml entry)
  broken_state  an unreadable mods/state.toml: kept as state.toml.bad, the
                player told, the game started without mods
  staging       a killed install's staging folder: the next install of that
                archive and the next start clean it
  hd_textures   a mod ZIP carrying a texture pack replaces the demo's texture
                on screen; the bundled HD textures package dumps it
  disc_speed    game.toml's disc_speed and instant_max_per_frame and the
                bundled Disc Speed enhancement change the drive's read
                timing after the game entry, not before
  fast_loading  the bundled Fast Loading on the demo's level load (Select
                held streams LEVEL.DAT): the load is accelerated, with the
                host's hold after its last read
  crt           the bundled CRT Filter switched on at its "Game default"
                choices on the demo, which has no look of its own: its own
                CRT screen with scanlines, which the OpenGL picture shows
                (each 4-pixel line of the picture darker at its edges)
"""

import glob
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

import private_x
import xwd_grab
from native_demo import Failed, check, in_work_folder, run

GAME_ID = "QVTESTDISC"
ENTRY = "quelvaron: bios phase: end=game_entry"
DEMO_FILES = ("game.toml", "seeds.txt", "QVTD_000.01", "demo.cue", "demo.bin")
# The demo's picture (guest/demo/demo.h): 320 x 240, a status square 24 x 8
# per check from (8, 222), 30 apart; the checkerboard sprite at (224, 160).
STATUS_CDDA, STATUS_XA = 4, 5
GREEN, RED = 0x00C600, 0xD60000  # passed, failed (grey while pending)


class Skip(Exception):
    pass


# ---- the product folder and its runs -----------------------------------------

def product_folder(build, work):
    """A product folder of its own, as `cmake --install` lays one out."""
    folder = os.path.join(work, "product")
    os.makedirs(os.path.join(folder, "mods"))
    # A copy (a link would share the file a rebuild writes into).
    shutil.copy2(os.path.join(build, "quelvaron"), os.path.join(folder, "quelvaron"))
    for name in ("lib", "bios", "overlay_toolchain", "xdelta3", "chat_filter_words.txt"):
        os.symlink(os.path.join(build, name), os.path.join(folder, name))
    shutil.copytree(os.path.join(build, "mods", "bundled"), os.path.join(folder, "mods", "bundled"))
    # A portable program folder: the player's files beside the executable.
    open(os.path.join(folder, "portable.txt"), "w").close()
    return folder


def demo_copy(build, work, runtime=""):
    """The demo's game folder, with `runtime` added to its [runtime] table."""
    folder = os.path.join(work, "demo")
    os.makedirs(folder)
    for name in DEMO_FILES:
        shutil.copy(os.path.join(build, "demo", name), folder)
    if runtime:
        toml = os.path.join(folder, "game.toml")
        with open(toml) as f:
            text = f.read()
        with open(toml, "w") as f:
            f.write(text.replace("[runtime]\n", "[runtime]\n" + runtime))
    return folder


def mods_view(build, folder, *steps):
    argv = [os.path.join(build, "tests", "host", "quelvaron-mods-view"), folder, GAME_ID,
            os.path.join(build, "demo", "demo.cue")] + list(steps)
    code, text = run(argv)
    check(code == 0, "the Mods view's steps failed", text)
    return text


def environment(display=None, **more):
    env = dict(os.environ, SDL_AUDIO_DRIVER="dummy", PSX_EXIT_AFTER_MS="90000", **more)
    env.pop("QUELVARON_HD_TEXTURE_ROOT", None)
    env.pop("QUELVARON_XDELTA3", None)
    if display:
        env.update(DISPLAY=display, SDL_VIDEO_DRIVER="x11")
    else:
        env.update(SDL_VIDEO_DRIVER="offscreen")
    return env


class Run:
    """The product running in `folder`, its output in run.log there."""

    def __init__(self, folder, args, env, game=None):
        self.log = os.path.join(folder, "run.log")
        game = game or os.path.join(os.path.dirname(folder), "demo")
        argv = [os.path.join(folder, "quelvaron"), "--no-launcher", "--game", os.path.join(game, "game.toml"),
                "--disc", os.path.join(game, "demo.cue")] + list(args)
        with open(self.log, "wb") as out:
            self.process = subprocess.Popen(argv, cwd=folder, env=env, stdout=out, stderr=subprocess.STDOUT)

    def text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def wait_for(self, pattern, seconds=90):
        """The first match of `pattern` in the output, waiting for it."""
        end = time.time() + seconds
        while time.time() < end:
            found = re.search(pattern, self.text())
            if found:
                return found
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise Failed("no %r in the product's output%s" % (pattern, self.ended()) + "\n" + self.text())

    def ended(self):
        """How the run ended, for a failure's first line: its exit code or
        the signal that ended it; nothing while it still runs."""
        code = self.process.poll()
        if code is None:
            return ""
        if code < 0:
            return " (the product was ended by signal %d)" % -code
        return " (the product exited %d)" % code

    def frames_pass(self, count, seconds=300):
        """Until the product has reported `count` more frames than it had
        (PSX_FRAME_REPORT_MS in its environment), however slowly it runs."""
        def reported():
            found = re.findall(r"quelvaron: frames=(\d+) ", self.text())
            return int(found[-1]) if found else None

        end = time.time() + seconds
        start = None
        while time.time() < end:
            now = reported()
            if start is None:
                start = now
            elif now is not None and now >= start + count:
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise Failed("the product did not report %d more frames%s" % (count, self.ended()) + "\n" + self.text())

    def finish(self):
        """Ends the run as closing the window does; its output."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            code = self.process.wait(60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failed("the product did not end\n" + self.text())
        check(code == 0, "the product exited %d" % code, self.text())
        return self.text()


def headless(folder, env=None, until=ENTRY, args=(), game=None):
    """A headless run to `until`, then ended; its output."""
    r = Run(folder, ["--headless"] + list(args), env or environment(), game)
    r.wait_for(until)
    return r.finish()


def x_server(size):
    server = private_x.server(size)
    x = server.__enter__()
    if x is None:
        server.__exit__(None, None, None)
        raise Skip("no X server")
    return server, x


def grab_until(x, test, seconds=15):
    """Grabs the screen until test(width, height, pixel) gives a true value,
    which is returned; the last grab's value (false) when time runs out."""
    end = time.time() + seconds
    got = None
    while time.time() < end:
        time.sleep(0.5)
        grab = os.path.join(x.work, "grab.xwd")
        shutil.copy(x.screen_file, grab)
        got = test(*xwd_grab.load(grab))
        if got:
            return got
    return got


def picture_box(w, h, pixel):
    """The lit part of the screen (the demo's picture fills its display):
    left, top and pixels per picture pixel, or None."""
    lit = [(x, y) for y in range(0, h, 4) for x in range(0, w, 4) if pixel(x, y)]
    if not lit:
        return None
    left, top = min(x for x, _ in lit), min(y for _, y in lit)
    right = max(x for x, _ in lit) + 4
    return left, top, (right - left) / 320.0


# ---- files the cases make ------------------------------------------------------

def png(path, width, height, rgba):
    raw = b"".join(b"\0" + bytes(rgba) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def mod_zip(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    return path


def checkerboard_key():
    """The demo's sprite texture (DEMO_TEX_A and DEMO_TEX_B in 4 x 4 squares)
    as a numeric-PNG pack names it: the CRC-32 of its little-endian words."""
    words = [0x001F if ((x // 4 + y // 4) & 1) else 0x7FFF for y in range(16) for x in range(16)]
    return zlib.crc32(struct.pack("<256H", *words))


# ---- the cases -----------------------------------------------------------------

def case_audit(build, work):
    bundled = sorted(glob.glob(os.path.join(build, "mods", "bundled", "*", "1.0.0")))
    code, text = run([os.path.join(build, "quelvaron"), "--audit-mod-plugins"] + bundled)
    check(code == 0, "the audit of the bundled packages exited %d" % code, text)
    check("mod plugin audit: 11 manifest(s), 11 declared id(s), 11 registered id(s)\n" in text and
          "mod plugin audit: PASS" in text and "UNDECLARED" not in text, "the audit did not pass", text)
    folder = product_folder(build, work)
    demo_copy(build, work)
    art = os.path.join(work, "bezel.png")
    png(art, 8, 8, (255, 0, 255, 255))
    mods_view(build, folder, "feature", "psx.enhancement.bezel", "bezel", "on",
              "resource", "psx.enhancement.bezel", "bezel", "artwork", art,
              "feature", "psx.enhancement.8mb-ram", "8mb-ram", "on",
              "feature", "psx.enhancement.hd-textures", "hd-textures", "on")
    text = headless(folder)
    pack = os.path.join(folder, "mods", "texture-packs", GAME_ID)
    for line in ("quelvaron: mod selected bezel artwork " + art, "quelvaron: main RAM 8 MB (a mod asked for it)",
                 "quelvaron: HD textures: %s (replacements on, dumping off)" % pack):
        check(line in text, "no %r" % line, text)


def case_bezel(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    art = os.path.join(work, "bezel.png")
    colour = (0x20, 0xC0, 0x60)
    png(art, 64, 64, colour + (255,))
    mods_view(build, folder, "feature", "psx.enhancement.bezel", "bezel", "on",
              "resource", "psx.enhancement.bezel", "bezel", "artwork", art)
    with open(os.path.join(folder, "settings.toml"), "w") as f:
        f.write("[video]\nfullscreen = 1\n")
    server, x = x_server("1280x720")
    try:
        r = Run(folder, ["--renderer", "opengl"], environment(x.display))
        r.wait_for(ENTRY)
        want = colour[0] << 16 | colour[1] << 8 | colour[2]

        # The 4:3 picture in the middle of the 16:9 screen, the artwork in
        # the bars on both sides.
        def framed(w, h, pixel):
            bars = [pixel(x0, y) for x0 in (8, 120, w - 120, w - 8) for y in (8, h // 2, h - 8)]
            inside = [pixel(w // 2 + dx, h // 4) for dx in (-200, 0, 200)]
            return all(p == want for p in bars) and all(p != want for p in inside) and any(inside)

        shown = grab_until(x, framed)
        text = r.finish()
        # The software renderer draws no bezel, and says so.
        r = Run(folder, ["--renderer", "software"], environment(x.display))
        r.wait_for(ENTRY)
        software = r.finish()
    finally:
        server.__exit__(None, None, None)
    check("quelvaron: bezel artwork not loaded: only the OpenGL renderer draws a bezel, and this session uses the "
          "software renderer" in software, "the software run did not say why it shows no bezel", software)
    check("quelvaron: bezel artwork 64x64 from " + art in text, "the bezel was not loaded", text)
    check("GL GPU pipeline ready" in text, "OpenGL did not start", text)
    check(shown, "the bezel is not around the picture", text)


def case_derived_disc(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    stock = open(os.path.join(build, "demo", "demo.bin"), "rb").read()
    # The primary volume descriptor's application-use bytes (sector 16)
    # changed: a different disc of the same layout.
    derived = bytearray(stock)
    at = 16 * 2352 + 24 + 883
    derived[at:at + 64] = b"Q" * 64
    target = os.path.join(work, "derived.bin")
    with open(target, "wb") as f:
        f.write(derived)
    delta = os.path.join(work, "delta.vcdiff")
    code, text = run([os.path.join(build, "xdelta3"), "-e", "-f", "-s", os.path.join(build, "demo", "demo.bin"),
                      target, delta])
    check(code == 0, "xdelta3 could not make the delta", text)
    patch = open(delta, "rb").read()
    manifest = ("format_version = 5\nid = \"test.derived-demo\"\nversion = \"1.0.0\"\nname = \"Derived demo\"\n\n"
                "[[target]]\ngame_id = \"%s\"\n\n[[derived_disc]]\npatch = \"delta.vcdiff\"\n"
                "patch_sha256 = \"%s\"\noutput_size = %d\noutput_sha256 = \"%s\"\n" %
                (GAME_ID, hashlib.sha256(patch).hexdigest(), len(derived), hashlib.sha256(derived).hexdigest()))
    archive = mod_zip(os.path.join(work, "derived.zip"), {"manifest.toml": manifest, "delta.vcdiff": patch})
    mods_view(build, folder, "install", archive, "package", "test.derived-demo", "on")
    server, x = x_server("1024x768")
    try:
        r = Run(folder, ["--renderer", "software"], environment(x.display))
        mounted = r.wait_for(r"mounting private mod cache (\S+)").group(1)
        r.wait_for(ENTRY)

        def status(w, h, pixel):
            box = picture_box(w, h, pixel)
            if not box:
                return None
            left, top, scale = box
            if top + int(226 * scale) >= h:
                return None  # a picture with dark top rows (the demo's 24-bit start)
            squares = [pixel(left + int((8 + i * 30 + 12) * scale), top + int(226 * scale)) for i in range(6)]
            done = all(s in (GREEN, RED) for s in squares[STATUS_CDDA:STATUS_XA + 1])
            return squares if done else None

        squares = grab_until(x, status, 30)
        text = r.finish()
    finally:
        server.__exit__(None, None, None)
    check(mounted.endswith(".cue"), "the derived disc was mounted as %s" % mounted, text)
    with open(mounted) as f:
        layout = f.read()
    check("TRACK 02 AUDIO" in layout, "the mounted layout has no audio track", layout)
    image = os.path.join(os.path.dirname(mounted), os.path.basename(mounted)[:-4] + ".bin")
    check(open(image, "rb").read() == bytes(derived), "the cached image is not the derived disc")
    check(squares and squares[STATUS_CDDA] == GREEN and squares[STATUS_XA] == GREEN,
          "the demo's CD-audio and XA checks show %s" % [hex(s) for s in squares or []], text)
    mods_view(build, folder, "package", "test.derived-demo", "off", "remove", "test.derived-demo", "1.0.0")
    mods = os.path.join(folder, "mods")
    check(not os.path.exists(os.path.join(mods, "installed", "test.derived-demo")), "the package's folder stays")
    left = os.listdir(os.path.join(mods, "cache"))
    check(left == [], "the cache keeps %s" % left)
    with open(os.path.join(mods, "state.toml")) as f:
        state = f.read()
    check("test.derived-demo" not in state, "state.toml keeps the package:\n" + state)


def case_broken_state(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    state = os.path.join(folder, "mods", "state.toml")
    broken = 'format_version = 2\n[[feature]]\npackage_id = "psx.enhancement.cd-speed"\nid = "cd-speed"\n'
    with open(state, "w") as f:
        f.write(broken)
    text = headless(folder)
    check("Mod choices ignored: The saved mod choices could not be read, so this run starts without mods." in text,
          "the player was not told", text)
    check("The broken file was preserved as:\n" + state + ".bad" in text, "the notice does not name the file", text)
    check("mods unavailable" not in text and "save-state scope" not in text, "the start went on without a store", text)
    with open(state + ".bad") as f:
        check(f.read() == broken, "state.toml.bad is not the broken file")
    # No choices are what a missing file means: a start writes one only when
    # the choices change.
    if os.path.exists(state):
        with open(state) as f:
            check(f.read().startswith("format_version = 2"), "state.toml is not a fresh one")


def case_staging(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    manifest = ("format_version = 5\nid = \"test.small\"\nversion = \"1.0.0\"\nname = \"Small\"\n\n"
                "[[target]]\ngame_id = \"*\"\n\n[[feature]]\nid = \"small\"\nname = \"Small\"\n")
    archive = mod_zip(os.path.join(work, "small.zip"), {"manifest.toml": manifest})
    crc = zlib.crc32(open(archive, "rb").read())
    staging = os.path.join(folder, "mods", ".staging")
    # What an install killed half-way leaves.
    os.makedirs(os.path.join(staging, "install-%d" % crc))
    with open(os.path.join(staging, "install-%d" % crc, "manifest.toml"), "w") as f:
        f.write("format_ver")
    mods_view(build, folder, "install", archive)
    check(os.path.isfile(os.path.join(folder, "mods", "installed", "test.small", "1.0.0", "manifest.toml")),
          "the package was not installed")
    check(os.listdir(staging) == [], "staging left after the install: %s" % os.listdir(staging))
    os.makedirs(os.path.join(staging, "install-1234", "sub"))
    headless(folder)
    check(os.listdir(staging) == [], "staging left after the start: %s" % os.listdir(staging))


def case_hd_textures(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    # A mod that carries its own texture pack: the checkerboard becomes one
    # magenta image twice its size.
    manifest = ("format_version = 5\nid = \"test.demo-textures\"\nversion = \"1.0.0\"\nname = \"Demo textures\"\n\n"
                "[[target]]\ngame_id = \"%s\"\n\n[[feature]]\nid = \"textures\"\nname = \"Textures\"\n\n"
                "[[resource]]\nfeature = \"textures\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
                "default = \"demo-texture-replacements\"\n\n"
                "[[plugin]]\nfeature = \"textures\"\nid = \"psx.hd-textures\"\n" % GAME_ID)
    image = os.path.join(work, "magenta.png")
    png(image, 32, 32, (255, 0, 255, 255))
    archive = mod_zip(os.path.join(work, "textures.zip"),
                      {"manifest.toml": manifest,
                       "demo-texture-replacements/%x-0.png" % checkerboard_key(): open(image, "rb").read()})
    mods_view(build, folder, "install", archive, "feature", "test.demo-textures", "textures", "on")
    server, x = x_server("1024x768")
    try:
        r = Run(folder, ["--renderer", "opengl"], environment(x.display))
        r.wait_for(ENTRY)

        def magenta(w, h, pixel):
            box = picture_box(w, h, pixel)
            if not box:
                return False
            left, top, scale = box
            points = [(224 + dx + 0.5, 160 + dy + 0.5) for dy in range(1, 15, 3) for dx in range(1, 15, 3)]
            return all(pixel(left + int(px * scale), top + int(py * scale)) == 0xFF00FF for px, py in points)

        replaced = grab_until(x, magenta)
        text = r.finish()

        # The bundled package dumps what the game draws into its pack's
        # dumps folder (the demo's texture is a 16-bit one, which a pack
        # dumps when its config.yaml says so).
        mods_view(build, folder, "feature", "test.demo-textures", "textures", "off",
                  "feature", "psx.enhancement.hd-textures", "hd-textures", "on",
                  "option", "psx.enhancement.hd-textures", "hd-textures", "dump", "true",
                  "option", "psx.enhancement.hd-textures", "hd-textures", "replacements", "false")
        pack = os.path.join(folder, "mods", "texture-packs", GAME_ID)
        with open(os.path.join(pack, "config.yaml"), "w") as f:
            f.write("DumpC16Textures: true\n")
        r = Run(folder, ["--renderer", "opengl"], environment(x.display))
        r.wait_for(ENTRY)
        dumps = os.path.join(pack, "dumps")
        end = time.time() + 30
        while time.time() < end and not glob.glob(os.path.join(dumps, "*.png")):
            time.sleep(0.2)
        dump_text = r.finish()
    finally:
        server.__exit__(None, None, None)
    check("quelvaron: texture pack '%s': 1 replacements" %
          os.path.join(folder, "mods", "installed", "test.demo-textures", "1.0.0", "demo-texture-replacements") in text,
          "the mod's pack was not opened", text)
    check(replaced, "the replacement is not on screen", text)
    check("(replacements off, dumping on)" in dump_text, "dumping was not switched on", dump_text)
    written = glob.glob(os.path.join(dumps, "texupload-C16-*-16x16-*.png"))
    check(len(written) == 1, "dumps: %s" % os.listdir(dumps), dump_text)
    head = open(written[0], "rb").read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (16, 16),
          "the dump is not a 16 x 16 PNG")


def case_fast_loading(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    mods_view(build, folder, "feature", "psx.enhancement.fast-loading", "fast-loading", "on")
    select = 0xFFFF & ~0x0001  # DEMO_PAD_SELECT, active low
    r = Run(folder, ["--headless"], environment(PSX_HOLD_PADS="%04X" % select))
    found = r.wait_for(r"quelvaron: load acceleration: a disc load accelerated for (\d+) frames", 120)
    text = r.finish()
    check("quelvaron: mod selected 4x load acceleration (6 release frames)" in text, "not the host's hold", text)
    check(int(found.group(1)) > 6, "accelerated for %s frames only" % found.group(1), text)


def case_crt(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    mods_view(build, folder, "feature", "psx.enhancement.crt-filter", "crt-filter", "on")
    server, x = x_server("1280x960")
    try:
        r = Run(folder, ["--renderer", "opengl"], environment(x.display))
        r.wait_for(ENTRY)

        # The demo's flat background below its rectangle (picture (40, 200),
        # 4 window pixels a line): a line's edge darker than its middle.
        def scanlines(w, h, pixel):
            box = picture_box(w, h, pixel)
            if not box:
                return None
            left, top, scale = box
            cx, y, mid = int(left + 40.5 * scale), int(top + 200 * scale), int(top + 200 * scale + scale / 2)
            if cx >= w or mid >= h:
                return None  # a lit part that is not yet the demo's whole picture
            edge, middle = pixel(cx, y), pixel(cx, mid)
            return (edge, middle) if middle and (middle >> 8 & 255) > (edge >> 8 & 255) + 8 else None

        shown = grab_until(x, scanlines, 30)
        text = r.finish()
    finally:
        server.__exit__(None, None, None)
    check("quelvaron: CRT look: crt screen, scanlines on at 50%" in text, "the filter's own look is off", text)
    check(shown, "no scanlines on the screen", text)


def read_starts(text):
    """(before the game entry, after it): the drive's divisor and read-start
    delay at each ReadN/ReadS start (PSX_RB_CD_BISECT)."""
    before, after = [], []
    seen_entry = False
    for line in text.splitlines():
        if line.startswith(ENTRY):
            seen_entry = True
        found = re.search(r"cd-bisect ReadN-arm .* rd0=(\d+) .* div=(\d+)", line)
        if found:
            (after if seen_entry else before).append((int(found.group(2)), int(found.group(1))))
    return before, after


def case_disc_speed(build, work):
    # A read start is the seek plus the first sector, each divided: at the
    # drive's own speed these reads start 1,709,536 cycles after the command;
    # instant makes each of the two one slot of an NTSC frame (564,480
    # cycles) shared by the budget.
    base = 1709536
    cases = [
        ("game.toml disc_speed 2x", 'disc_speed = "2x"\n', (), (2, base // 2)),
        ("game.toml instant, 64 a frame", 'disc_speed = "instant"\ninstant_max_per_frame = 64\n', (),
         (0, 2 * (564480 // 64))),
        ("the Disc Speed enhancement at 8x", "",
         ("feature", "psx.enhancement.cd-speed", "cd-speed", "on",
          "option", "psx.enhancement.cd-speed", "cd-speed", "multiplier", "8"), (8, base // 8)),
    ]
    for i, (name, runtime, steps, want) in enumerate(cases):
        here = os.path.join(work, str(i))
        folder = product_folder(build, here)
        demo_copy(build, here, runtime)
        if steps:
            mods_view(build, folder, *steps)
        r = Run(folder, ["--headless"], environment(PSX_RB_CD_BISECT="1"))
        r.wait_for(r"(?s)" + re.escape(ENTRY) + r".*cd-bisect ReadN-arm")
        before, after = read_starts(r.finish())
        check(before and all(b == (1, base) for b in before), "%s: the BIOS read at %s" % (name, before))
        check(after and after[0] == want, "%s: after the game entry %s, want %s" % (name, after[:3], want))


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    build, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix="qv-mods-" + name + "-")
    try:
        return in_work_folder(name, lambda w: CASES[name](build, w), work)
    except Skip as why:
        print("skipped: %s" % why)
        return 77


if __name__ == "__main__":
    sys.exit(main())

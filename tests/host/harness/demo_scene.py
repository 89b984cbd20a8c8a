#!/usr/bin/env python3
"""The demo's 3-D scene through the product: each enhancement path the scene
is there to reach, seen in a line the product prints (the OpenGL paths line,
printed at the end with PSX_RUNTIME_PERF_DIAG) or in what it shows.

  demo_scene.py BUILD_DIR CASE

fov: the harness with game.toml's field-of-view scale 2 shows the pyramid's
  tip half as far from the projection's centre as at 1 (a wider view).
pgxp: the demo's native product (the game project's release build, its
  code compiled) with OpenGL at 2x, the bundled PGXP mod on and the
  player's depth buffer and seam closing: geometry correction on, triangles
  depth-tested and seams closed; with geometry correction and perspective
  texturing off in settings.toml the player's choice stands over the mod's.
wide_software, wide_opengl, wide_vulkan: native-wide at 16:9 in a 16:9
  window: the scene's platform reaches into both side margins, and the 4:3
  middle shows the 2-D picture the demo copies and uploads every frame (the
  harness's picture below the scene); OpenGL made a wide surface.
lines: OpenGL at 2x draws the compass's lines as high-resolution lines.
reprojection: frame generation by depth reprojection while R1 turns the
  scene: generated frames were reprojected.
texture_pack: the example pack the build puts beside the demo replaces the
  crate's texture: its magenta diamond is on screen, and nowhere without it.
projective: the debug server's test program switches native-wide
  projection correction on at 16:9 with OpenGL: the polygons clipped at the
  screen edge are drawn as projected triangles.
agree_43, agree_wide: software, OpenGL and Vulkan (the debug host, whose
  drawn pictures the test reads) in a 4:3 window smoothed and in a 16:9
  window native-wide and nearest: each window shows the 5-bit expansion of
  the drawn texel under each pixel, edges and margins included, and the
  renderers' windows agree within one step wherever they drew alike (the
  line gives how much of the picture they drew apart).

The windowed cases skip (77) without Xvfb (agree_* also without a Vulkan
device, after comparing software and OpenGL).
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import debughost_session  # noqa: E402
import private_x  # noqa: E402
import windowed_match  # noqa: E402
import xwd_grab  # noqa: E402
from mods_e2e import (ENTRY, Run, Skip, demo_copy, environment, grab_until, mods_view,  # noqa: E402
                      picture_box, product_folder, x_server)
from native_demo import Failed, check, in_work_folder, run, share_of  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))
from democontent import scene  # noqa: E402


def demo_defines():
    text = open(os.path.join(HERE, "..", "..", "..", "guest", "demo", "demo.h")).read()
    return {k: int(v, 0) for k, v in re.findall(r"#define (DEMO_\w+) (0x[0-9A-Fa-f]+|\d+)u?\b", text)}


D = demo_defines()
PATHS = re.compile(r"quelvaron: OpenGL paths: depth-tested triangles (\d+), depth clears (\d+), seams closed (\d+), "
                   r"high-resolution lines (\d+), projected triangles (\d+), wide surfaces (\d+), reprojected frames "
                   r"(\d+) \(fallbacks (\d+)\), mask rebuilds (\d+)")
PATH_NAMES = ("depth_tested", "depth_clears", "seams", "lines", "projected", "wide", "reprojected", "fallbacks",
              "mask")
WIDE = "[widescreen]\nnative_wide = true\nfull_2d = true\n"


def with_tables(game, text):
    """Appends TOML tables to the copied game.toml."""
    with open(os.path.join(game, "game.toml"), "a") as f:
        f.write("\n" + text)


def settings(folder, text):
    with open(os.path.join(folder, "settings.toml"), "w") as f:
        f.write(text)


def path_counts(text):
    found = PATHS.search(text)
    check(found is not None, "no OpenGL paths line", text)
    return dict(zip(PATH_NAMES, (int(v) for v in found.groups())))


def scene_shown(w, h, pixel):
    """The demo's frames are on the screen (past the BIOS's picture and the
    demo's 24-bit start): its status row shows a passed check's green."""
    box = picture_box(w, h, pixel)
    if not box:
        return False
    left, top, k = box
    # A grab of another picture (the BIOS's) can give a box whose status row
    # lies below the screen: only points on it are read.
    points = [(int(left + (px + 0.5) * k), int(top + (py + 0.5) * k)) for py in (224, 227)
              for px in range(8, 300, 2)]
    row = [pixel(x, y) for x, y in points if 0 <= x < w and 0 <= y < h]
    return any((p >> 8) & 255 > 150 and (p >> 16) & 255 < 60 and p & 255 < 60 for p in row)


def windowed(folder, renderer, x, frames=30, env=None, picture=None, last=None):
    """A windowed run past the game's entry: until picture(w, h, pixel) of a
    grab is true (given), or until the scene is on the screen and the product
    has reported `frames` more frames, however slowly a loaded machine draws
    them, and then last(w, h, pixel) of one grab (given); then closed.
    (output, the test's value)."""
    e = environment(x.display, PSX_RUNTIME_PERF_DIAG="1", PSX_FRAME_REPORT_MS="100")
    # A loaded machine can draw a frame or two a second: the run's own end
    # waits for the frames, not the other way round.
    e["PSX_EXIT_AFTER_MS"] = "400000"
    e.update(env or {})
    r = Run(folder, ["--renderer", renderer], e)
    r.wait_for(ENTRY, 240)
    shown = None
    if picture:
        shown = grab_until(x, picture, 240)
    else:
        if not grab_until(x, scene_shown, 240):
            check(False, "the scene never came on the screen", r.finish())
        r.frames_pass(frames)
        if last:
            grab = os.path.join(x.work, "grab.xwd")
            shutil.copy(x.screen_file, grab)
            shown = last(*xwd_grab.load(grab))
    return r.finish(), shown


def harness_words(build, out, game):
    argv = [os.path.join(build, "quelvaron-harness"), "--disc", os.path.join(build, "demo", "demo.cue"), "--out", out,
            "--frames", "200", "--game", game, "--hashes"]
    code, text = run(argv)
    check(code == 0, "the harness exited %d" % code, text)
    with open(os.path.join(out, "ram.raw"), "rb") as f:
        f.seek(D["DEMO_RESULT"] & 0x1FFFFF)
        words = struct.unpack("<12I", f.read(48))
    with open(os.path.join(out, "frame_hashes.txt")) as f:
        last = f.read().split("\n")[-2].split()[1]
    return words, last


# ---- the cases -----------------------------------------------------------------

def case_fov(build, work):
    game = demo_copy(build, work)
    plain = os.path.join(game, "game.toml")
    wide = os.path.join(work, "fov2.toml")
    shutil.copy(plain, wide)
    with open(wide, "a") as f:
        f.write("\n[video]\nfov_scale = 2.0\n")
    at1, hash1 = harness_words(build, os.path.join(work, "h1"), plain)
    at2, hash2 = harness_words(build, os.path.join(work, "h2"), wide)

    def offset(words):
        probe = words[D["DEMO_WORD_PROBE"]]
        return (probe & 0xFFFF) - D["DEMO_SCENE_CX"], (probe >> 16) - D["DEMO_SCENE_CY"]

    (x1, y1), (x2, y2) = offset(at1), offset(at2)
    check(abs(x1) > 40 and abs(y1) > 10, "the tip sits at (%d, %d) from the centre" % (x1, y1))
    check(abs(2 * x2 - x1) <= 2 and abs(2 * y2 - y1) <= 2,
          "at scale 2 the tip is %s from the centre, at 1 %s" % ((x2, y2), (x1, y1)))
    check(hash1 != hash2, "the pictures are the same")
    print("fov: the tip %s from the centre at 1, %s at 2" % ((x1, y1), (x2, y2)))


def case_pgxp(build, work):
    project = os.path.join(build, "demo", "project")
    folder = product_folder(os.path.join(project, "build-release"), work)
    shutil.copy(os.path.join(project, "game.toml"), os.path.join(demo_copy(build, work), "game.toml"))
    mods_view(build, folder, "feature", "psx.enhancement.pgxp", "pgxp", "on")
    server, x = x_server("1280x960")
    try:
        player = "[video]\npgxp_depth_buffer = true\npgxp_seam = \"fine\"\npgxp_tolerance = 1.0\n"
        settings(folder, player)
        text, _ = windowed(folder, "opengl", x, env={"PSX_INTERNAL_RESOLUTION": "2x"})
        check("quelvaron: geometry correction on, perspective texturing on" in text, "the mod's PGXP is off", text)
        check(share_of(text, "the native product") > 50.0, "the demo's code did not run natively", text)
        c = path_counts(text)
        check(c["depth_tested"] > 0 and c["seams"] > 0, "depth test and seams: %s" % c, text)
        settings(folder, player + "geometry_correction = false\nperspective_texturing = false\n")
        text, _ = windowed(folder, "opengl", x, env={"PSX_INTERNAL_RESOLUTION": "2x"})
        check("geometry correction on" not in text, "the mod overrode the player's choice", text)
        c2 = path_counts(text)
        check(c2["depth_tested"] == 0, "depth-tested without geometry correction: %s" % c2, text)
    finally:
        server.__exit__(None, None, None)
    print("pgxp: %d triangles depth-tested, %d seams closed; off when the player says so" %
          (c["depth_tested"], c["seams"]))


def wide_picture(harness_rows, tolerance):
    """A test of the grab: the lit area is 16:9, the scene's band reaches
    into both margins, and the 4:3 middle below the scene is the harness's
    picture."""
    def test(w, h, pixel):
        lit = [(x, y) for y in range(0, h, 4) for x in range(0, w, 4) if pixel(x, y)]
        if not lit:
            return None
        left, right = min(x for x, _ in lit), max(x for x, _ in lit) + 4
        top, bottom = min(y for _, y in lit), max(y for _, y in lit) + 4
        if abs((right - left) * 9 - (bottom - top) * 16) > 16 * 8:
            return None
        scale = (bottom - top) / 240.0
        middle = left + ((right - left) - 320 * scale) / 2
        band = [top + int((y + 0.5) * scale) for y in range(40, D["DEMO_SCENE_H"], 8)]
        margins = [left + 2, right - 3]
        if not all(any(pixel(mx, y) for y in band) for mx in margins):
            return None
        checked = wrong = 0
        for y in range(D["DEMO_SCENE_H"] + 4, 218, 3):
            for x in range(2, 318, 3):
                c = harness_rows(x, y)
                if any(harness_rows(x + dx, y + dy) != c for dx in (-2, 0, 2) for dy in (-2, 0, 2)):
                    continue
                if 256 <= x < 304 and 152 <= y < 184:
                    continue  # the movie
                got = pixel(int(middle + (x + 0.5) * scale), top + int((y + 0.5) * scale))
                checked += 1
                wrong += any(abs(((got >> s) & 255) - v) > tolerance for s, v in zip((16, 8, 0), c))
        return (checked, wrong) if checked > 500 and wrong == 0 else None
    return test


def case_wide(build, work, renderer):
    harness = os.path.join(work, "harness")
    code, text = run([os.path.join(build, "quelvaron-harness"), "--disc", os.path.join(build, "demo", "demo.cue"),
                      "--out", harness, "--frames", "180"])
    check(code == 0, "the harness exited %d" % code, text)
    pw, ph, bpp, rows = windowed_match.read_png(os.path.join(harness, "screen.png"))

    def harness_rows(x, y):
        return tuple(rows[y][x * bpp:x * bpp + 3])

    folder = product_folder(build, work)
    game = demo_copy(build, work)
    with_tables(game, WIDE)
    settings(folder, "[video]\naspect_ratio = \"16:9\"\n")
    server, x = x_server("1280x720")
    try:
        # Smoothed: 426 columns fill the window's 1280, so the scene's edges
        # blend into the points next to them in every renderer.
        tolerance = {"software": 17, "opengl": 17, "vulkan": 25}[renderer]
        text, shown = windowed(folder, renderer, x, picture=wide_picture(harness_rows, tolerance))
    finally:
        server.__exit__(None, None, None)
    check("native-wide, present 1:1" in text, "native-wide is off", text)
    check(shown, "the wide picture is not on the screen", text)
    if renderer == "opengl":
        check(path_counts(text)["wide"] >= 1, "no wide surface was made", text)
    print("wide %s: the scene in both margins, %d points of the 4:3 middle match the harness" % (renderer, shown[0]))


def case_lines(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    server, x = x_server("1280x960")
    try:
        text, _ = windowed(folder, "opengl", x, env={"PSX_INTERNAL_RESOLUTION": "2x"})
    finally:
        server.__exit__(None, None, None)
    lines = path_counts(text)["lines"]
    # The compass: a 16-segment circle and its needle every frame.
    check(lines >= 17, "%d high-resolution lines" % lines, text)
    print("lines: %d drawn as high-resolution lines at 2x" % lines)


def case_reprojection(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    settings(folder, "[video]\nrender_thread = true\nframe_generation = true\n"
                     "frame_generation_method = \"reprojection\"\n")
    server, x = x_server("1280x960")
    try:
        # R1 held turns the scene; generation is forced, as the X server
        # reports no refresh rate above the game's.
        text, _ = windowed(folder, "opengl", x, frames=60,
                           env={"PSX_FRAME_GEN_FORCE": "1", "PSX_HOLD_PADS": "%04X" % (0xFFFF & ~D["DEMO_PAD_R1"])})
    finally:
        server.__exit__(None, None, None)
    c = path_counts(text)
    check(c["reprojected"] > 0, "no frame was reprojected: %s" % c, text)
    print("reprojection: %d generated frames reprojected, %d fell back" % (c["reprojected"], c["fallbacks"]))


def magenta(p):
    """The replacement's diamond, tinted by the crate's face colour: strong
    red and blue, little green (no blend of the scene's colours gets both)."""
    return (p >> 16) & 255 > 150 and p & 255 > 150 and (p >> 8) & 255 < 60


def magenta_in_scene(w, h, pixel):
    lit = [(x, y) for y in range(0, h, 4) for x in range(0, w, 4) if pixel(x, y)]
    if not lit:
        return None
    top, bottom = min(y for _, y in lit), max(y for _, y in lit) + 4
    band = top + (bottom - top) * D["DEMO_SCENE_H"] // 240
    return sum(1 for y in range(top, band, 2) for x in range(0, w, 2) if magenta(pixel(x, y)))


def case_texture_pack(build, work):
    folder = product_folder(build, work)
    demo_copy(build, work)
    pack = os.path.join(build, "demo", scene.PACK_FOLDER)
    check(os.path.exists(os.path.join(pack, scene.crate_pack_name())), "no example pack beside the demo")
    server, x = x_server("1280x960")
    try:
        text, shown = windowed(folder, "opengl", x, env={"QUELVARON_HD_TEXTURE_ROOT": pack},
                               picture=lambda w, h, p: (magenta_in_scene(w, h, p) or 0) > 100)
        plain, without = windowed(folder, "opengl", x, frames=60, last=magenta_in_scene)
    finally:
        server.__exit__(None, None, None)
    check(re.search(r"quelvaron: texture pack '.*': 1 replacements", text), "the pack was not opened", text)
    check(shown, "the crate's replacement is not on the screen", text)
    check(without == 0, "magenta on the screen without the pack (%s)" % without, plain)
    print("texture_pack: the crate's replacement on the screen")


def debughost_folder(build, work):
    """The debug host in a product folder of its own (a settings.toml
    beside the build's binaries stays out)."""
    folder = os.path.join(work, "debughost")
    os.makedirs(folder)
    shutil.copy2(os.path.join(build, "quelvaron-debughost"), os.path.join(folder, "quelvaron-debughost"))
    for name in ("lib", "bios"):
        os.symlink(os.path.join(build, name), os.path.join(folder, name))
    return folder


def debughost_window(folder, game_dir, renderer, x, steps, env=None):
    """A windowed debug-host run of the demo copy in game_dir on X server x:
    steps(client, text) once the game has entered, then the run closed as a
    window is, so the session's end prints its lines. (output, steps'
    value)."""
    runtime_dir = os.path.join(x.work, "run-" + renderer)
    os.mkdir(runtime_dir, 0o700)
    port = debughost_session.free_port()
    e = dict(os.environ, DISPLAY=x.display, SDL_VIDEO_DRIVER="x11", SDL_AUDIO_DRIVER="dummy",
             PSX_EXIT_AFTER_MS="120000", XDG_RUNTIME_DIR=runtime_dir, PSX_RUNTIME_PERF_DIAG="1",
             PSX_DEBUG_SERVER_PORT=str(port))
    e.update(env or {})
    log = os.path.join(x.work, "run-%s.txt" % renderer)
    with open(log, "w") as out:
        process = subprocess.Popen([os.path.join(folder, "quelvaron-debughost"), "--no-launcher", "--renderer",
                                    renderer, "--game", os.path.join(game_dir, "game.toml"), "--disc",
                                    os.path.join(game_dir, "demo.cue")],
                                   cwd=x.work, env=e, stdout=out, stderr=subprocess.STDOUT)
    try:
        text = lambda: debughost_session.log_text(log)  # noqa: E731
        debughost_session.wait_for("the debug server", lambda: "LISTENING on 127.0.0.1:%d" % port in text(),
                                   90, process)
        debughost_session.wait_for("the game", lambda: "bios phase: end=game_entry" in text(), 90, process)
        token = open(os.path.join(runtime_dir, "quelvaron", "debug-%d.token" % port)).read().strip()
        value = steps(debughost_session.Client(port, token), text)
    except debughost_session.Failure as e:
        raise Failed(str(e) + "\n" + debughost_session.log_text(log)[-4000:])
    finally:
        process.terminate()
        process.wait(60)
    return debughost_session.log_text(log), value


def wait_frames(client, text, frames):
    """Frames past the current one, however slowly a loaded machine runs them."""
    start = client.ask("history")
    check(start.get("ok"), "no frame count: %s" % start, text())
    debughost_session.wait_for("%d frames" % frames, lambda: client.ask("history")["count"] >= start["count"] + frames,
                               120, None)


def case_projective(build, work):
    game_dir = demo_copy(build, work)
    with_tables(game_dir, WIDE + "\n[video]\naspect_ratio = \"16:9\"\n")
    folder = debughost_folder(build, work)

    def steps(client, text):
        reply = client.ask("ws_nw", projection_correction=1)
        check(reply.get("ok") and reply.get("projection_correction") == 1,
              "projection correction not switched on: %s" % reply, text())
        # Frames of the scene drawn with it (past the demo's 24-bit start).
        wait_frames(client, text, 120)

    with private_x.server("1280x720") as x:
        if x is None:
            raise Skip("no X server")
        output, _ = debughost_window(folder, game_dir, "opengl", x, steps)
    projected = path_counts(output)["projected"]
    check(projected > 0, "no projected triangle drawn", output)
    print("projective: %d projected triangles drawn" % projected)


class Picture:
    """A window grab and the renderer's own drawn pictures (the display area
    of its VRAM at 4:3, its wide surface in native-wide) of the frames after
    it, all read whole: the demo draws into two buffers by turns, which a
    renderer may draw a step apart in places."""

    def __init__(self, grab, shots):
        self.w, self.h, self.screen = xwd_grab.load(grab)
        drawn = []
        for shot in shots:
            self.sw, self.sh, bpp, rows = windowed_match.read_png(shot)
            drawn.append([[tuple(row[x * bpp:x * bpp + 3]) for x in range(self.sw)] for row in rows])
        # Per texel: its colours in the shots, and whether it and its
        # neighbours within the picture have one colour in all of them.
        self.drawn = [[frozenset(d[y][x] for d in drawn) for x in range(self.sw)] for y in range(self.sh)]
        one = [[next(iter(c)) if len(c) == 1 else None for c in row] for row in self.drawn]
        self.flat = [[one[y][x] is not None and all(
            one[j][i] == one[y][x] for j in range(max(y - 1, 0), min(y + 2, self.sh))
            for i in range(max(x - 1, 0), min(x + 2, self.sw))) for x in range(self.sw)] for y in range(self.sh)]

    def texel(self, x, y):
        """The drawn texel under window pixel (x, y)'s centre: the picture
        fills the window (the window has the display's aspect)."""
        return (x * 2 + 1) * self.sw // (2 * self.w), (y * 2 + 1) * self.sh // (2 * self.h)

    def colours(self, tx, ty):
        return self.drawn[ty][tx]


def steps_apart(a, b):
    """The largest difference of two colours in 5-bit steps."""
    return max(abs((p >> 3) - (q >> 3)) for p, q in zip(a, b))


def expanded(c):
    """The 8-bit colour the 5-bit expansion of c's top bits gives."""
    return tuple((v >> 3) << 3 | (v >> 5) for v in c)


def changing(picture, tx, ty):
    """Parts that change between the grab and the shot: the movie, and the
    X server's cursor in the window's middle."""
    left = (picture.sw - 320) // 2  # the 4:3 middle of a wide surface
    mx, my = tx - left, ty
    if D["DEMO_MOVIE_X"] <= mx < D["DEMO_MOVIE_X"] + D["DEMO_MOVIE_W"] and \
            D["DEMO_MOVIE_Y"] <= my < D["DEMO_MOVIE_Y"] + D["DEMO_MOVIE_H"]:
        return True
    cx, cy = picture.sw // 2, picture.sh // 2
    return abs(tx - cx) <= 8 and abs(ty - cy) <= 8


def steady_part(shot):
    """A drawn picture's pixels but for its changing parts (changing()), to
    tell two frames' pictures apart by what the comparisons look at."""
    sw, sh, bpp, rows = windowed_match.read_png(shot)
    size = types.SimpleNamespace(sw=sw, sh=sh)
    return b"".join(bytes(rows[y][x * bpp:(x + 1) * bpp]) for y in range(sh) for x in range(sw)
                    if not changing(size, x, y))


def flat(picture, tx, ty):
    """Smoothing shows the texel's own colour there: it and its neighbours
    within the picture are alike in every shot."""
    return picture.flat[ty][tx]


def compared(picture, smoothed):
    """The window pixels (every other column and row) a check looks at, with
    the texel under each: all but the changing parts; smoothed, only where
    the picture is flat around the texel (its edges included)."""
    for y in range(0, picture.h, 2):
        for x in range(0, picture.w, 2):
            tx, ty = picture.texel(x, y)
            if not changing(picture, tx, ty) and (not smoothed or flat(picture, tx, ty)):
                yield x, y, tx, ty


def rgb(p):
    return p >> 16, (p >> 8) & 255, p & 255


def shown_as_drawn(renderer, picture, smoothed):
    """Each window pixel looked at shows the 5-bit expansion of the drawn
    texel under its centre: no column or row of the window black or faded,
    no texel shifted, no colour a step off."""
    checked, wrong = 0, []
    for x, y, tx, ty in compared(picture, smoothed):
        got = rgb(picture.screen(x, y))
        want = {expanded(c) for c in picture.colours(tx, ty)}
        checked += 1
        if got not in want:
            wrong.append("(%d, %d) shows %s, texel (%d, %d) is %s" % (x, y, got, tx, ty, sorted(want)))
    check(checked > 20000 and not wrong, "%s: %d of %d window pixels are not their texel: %s" %
          (renderer, len(wrong), checked, "; ".join(wrong[:6])))
    edges = [(0, 0), (picture.w - 1, 0), (0, picture.h - 1), (picture.w - 1, picture.h - 1)]
    for x, y in edges:
        tx, ty = picture.texel(x, y)
        if not smoothed or flat(picture, tx, ty):
            check(rgb(picture.screen(x, y)) in {expanded(c) for c in picture.colours(tx, ty)},
                  "%s: the window's corner (%d, %d) is not its texel" % (renderer, x, y))
    return checked


def renderer_picture(build, work, game, renderer, size):
    """The window grab of a debug-host run 300 frames past game entry and
    the drawn pictures of six frames after it, one and two frames apart, so
    that both buffers the demo shows by turns are among them, and of the two
    frames before it: on a busy machine the window can still show one of
    those when it is grabbed. Where those eight are all one picture outside
    the changing parts (on a busy machine a renderer's copy can give the same
    drawn picture several frames running, while the window shows the other
    buffer), more follow a frame apart until another is among them, at most
    eight (the software renderer draws both buffers alike). None when the
    renderer cannot start here."""
    folder = debughost_folder(build, os.path.join(work, renderer))
    with private_x.server(size) as x:
        if x is None:
            raise Skip("no X server")
        grab = os.path.join(work, renderer + ".xwd")
        shots, pictures = [], set()

        def shoot(client, text):
            shot = os.path.join(work, "%s-%d.png" % (renderer, len(shots)))
            # Written in the run's folder, where the debug server writes.
            # The OpenGL and Vulkan windows show the pictures those
            # renderers drew, not the machine's VRAM the software
            # rasteriser keeps beside them.
            extra = {"gpu_copy": 1} if renderer != "software" else {}
            reply = client.ask("screenshot", path=os.path.basename(shot), **extra)
            check(reply.get("ok"), "%s: no picture: %s" % (renderer, reply), text())
            shutil.move(os.path.join(x.work, os.path.basename(shot)), shot)
            shots.append(shot)
            pictures.add(steady_part(shot))

        def steps(client, text):
            if renderer == "vulkan" and "vulkan: device =" not in text():
                return False
            wait_frames(client, text, 298)
            for i in range(8):
                if i == 2:
                    shutil.copy(x.screen_file, grab)
                shoot(client, text)
                wait_frames(client, text, 1 if i < 2 else 1 + i % 2)
            while len(shots) < 16 and len(pictures) < 2:
                shoot(client, text)
                wait_frames(client, text, 1)
            return True

        output, made = debughost_window(folder, game, renderer, x, steps)
    return Picture(grab, shots) if made else None


def case_agree(build, work, wide):
    """Software, OpenGL and Vulkan pictures of the scene: each window shows
    its drawn picture, and the windows agree within one step wherever the
    renderers drew the same. 4:3 smoothed, as a player sees it by default;
    native-wide 16:9 nearest, every pixel."""
    game = demo_copy(build, work)
    with_tables(game, (WIDE + "[video]\nantialiasing = false\naspect_ratio = \"16:9\"\n") if wide else "")
    size = "1280x720" if wide else "1280x960"
    smoothed = not wide
    pictures = {}
    for renderer in ("software", "opengl", "vulkan"):
        picture = renderer_picture(build, work, game, renderer, size)
        if picture is None:
            continue
        check((picture.sw, picture.sh) == ((426, 240) if wide else (320, 240)),
              "%s drew a %dx%d picture" % (renderer, picture.sw, picture.sh))
        checked = shown_as_drawn(renderer, picture, smoothed)
        pictures[renderer] = picture
    reference = pictures["software"]
    report = []
    for renderer, picture in pictures.items():
        if renderer == "software":
            continue
        looked = drawn_apart = apart = 0
        for x, y, tx, ty in compared(picture, smoothed):
            if smoothed and not flat(reference, tx, ty):
                continue
            looked += 1
            if any(steps_apart(a, b) > 1 for a in reference.colours(tx, ty) for b in picture.colours(tx, ty)):
                drawn_apart += 1
                continue
            apart += steps_apart(rgb(reference.screen(x, y)), rgb(picture.screen(x, y))) > 1
        check(apart == 0, "%s: %d window pixels more than a step from software's where both drew alike" %
              (renderer, apart))
        report.append("%s: %d of %d within a step, %d where its drawing differs" %
                      (renderer, looked - drawn_apart, looked, drawn_apart))
    print("agree %s%s: each window shows its drawn picture (%d pixels); %s" %
          (size, " smoothed" if smoothed else "", checked, "; ".join(report)))
    if "vulkan" not in pictures:
        raise Skip("no Vulkan device; software and OpenGL agree")


CASES = {
    "fov": case_fov,
    "pgxp": case_pgxp,
    "wide_software": lambda b, w: case_wide(b, w, "software"),
    "wide_opengl": lambda b, w: case_wide(b, w, "opengl"),
    "wide_vulkan": lambda b, w: case_wide(b, w, "vulkan"),
    "lines": case_lines,
    "reprojection": case_reprojection,
    "texture_pack": case_texture_pack,
    "projective": case_projective,
    "agree_43": lambda b, w: case_agree(b, w, False),
    "agree_wide": lambda b, w: case_agree(b, w, True),
}


def main():
    build = os.path.abspath(sys.argv[1])
    case = CASES[sys.argv[2]]
    try:
        return in_work_folder("demo_scene_", lambda work: case(build, work))
    except Skip as e:
        print("%s; skipped" % e)
        return 77


if __name__ == "__main__":
    sys.exit(main())

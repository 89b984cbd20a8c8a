#!/usr/bin/env python3
"""Picture and GPU diagnostics in the test program quelvaron-debughost (the
product whose session starts the debug server): the demo disc runs with the
OpenGL renderer (Mesa llvmpipe) on a private X server, and the debug server
is asked for pictures and reports while it plays:
- screenshot_file and a staged present_shot (its sequence rises and the
  presentation writes the file) give PNG files that python's zlib decodes to
  the stated size;
- the display ring fills as frames pass; display_ring_get decodes and
  display_ring_aux writes exactly 1,048,576 bytes;
- capture_mark freezes the display ring until release;
- every new report answers one well-formed JSON object with ok true.

    picture_e2e.py BUILD_DIR    (exit 77: no Xvfb; skipped)
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "host", "harness"))
from debughost_session import Failure, main, wait_for  # noqa: E402

REPORTS = ["gpu_state", "gpu_opcodes", "gp1_dump", "display_ring_stats", "present_image_ring_stats", "ws_nw",
           "ws_tag_stats", "ws_backdrop_margin", "ws_backdrop_stretch", "ws_ui_groups", "ws_backdrop_ring",
           "ws_far_threshold", "ws_dome_probe", "qurn_freshfix", "dithering", "texture_lod", "post_aa", "bloom",
           "scanline", "hd_textures", "video_info", "gl_interp", "batch_sites", "fmv_hd", "dynres", "display_timing",
           "pgxp", "geom_correction", "nclip_stats", "pgxp_tri_ring", "pgxp_miss_ring", "openxr_stats",
           "openxr_input", "openxr_hands", "render_pass_stats", "stereo_stats", "present_ring", "gl_present_ring",
           "gl_coh_ring", "frame_wall_ring", "frame_fingerprint", "frame_trace", "host_profile", "latency", "perf",
           "vk_perf", "render_thread", "frame_gen"]


def png_size_and_rows(path):
    """Width, height and the unfiltered row bytes of a PNG file."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is not a PNG file" % path)
    at, idat, width, height, channels = 8, b"", 0, 0, 3
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if zlib.crc32(data[at + 4:at + 8 + length]) != struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]:
            raise Failure("%s: bad CRC in %s" % (path, kind))
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
            channels = 4 if body[9] == 6 else 3
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    if len(raw) != height * (width * channels + 1):
        raise Failure("%s: %d bytes for %dx%d" % (path, len(raw), width, height))
    return width, height


def ok(reply, what):
    if not reply.get("ok"):
        raise Failure("%s: %s" % (what, reply))
    return reply


def drive(client, run, work, build):
    shot = ok(client.ask("screenshot_file", path="shot.png"), "screenshot_file")
    if png_size_and_rows(os.path.join(work, "shot.png")) != (shot["width"], shot["height"]):
        raise Failure("screenshot size differs from the reply %s" % shot)

    before = ok(client.ask("present_shot_seq"), "present_shot_seq")["seq"]
    ok(client.ask("present_shot", path="present.png"), "present_shot")
    done = wait_for("the presentation to write the shot",
                    lambda: (lambda r: r if r["seq"] > before else None)(client.ask("present_shot_seq")), 60, run)
    if done["wrote"] != 1:
        raise Failure("present shot not written: %s" % done)
    # Staged shots land in the screenshots folder beside the program.
    present_path = os.path.join(build, "screenshots", "present.png")
    present = png_size_and_rows(present_path)
    os.remove(present_path)

    stats = wait_for("the display ring to fill",
                     lambda: (lambda r: r if r["valid"] >= 8 else None)(client.ask("display_ring_stats")), 60, run)
    newest = stats["newest_frame"]
    got = ok(client.ask("display_ring_get", frame=newest, path="ring.png"), "display_ring_get")
    if png_size_and_rows(os.path.join(work, "ring.png")) != (got["width"], got["height"]):
        raise Failure("display ring picture size differs from the reply %s" % got)
    ok(client.ask("display_ring_aux", frame=newest, path="ring.bin"), "display_ring_aux")
    if os.path.getsize(os.path.join(work, "ring.bin")) != 1048576:
        raise Failure("display_ring_aux wrote %d bytes" % os.path.getsize(os.path.join(work, "ring.bin")))

    mark = ok(client.ask("capture_mark", op="mark"), "capture_mark")
    frozen_newest = mark["display_ring"][1]
    wait_for("frames to pass", lambda: client.ask("frame")["frame"] > mark["frame"] + 10, 30, run)
    held = ok(client.ask("display_ring_stats"), "display_ring_stats")
    if held["newest_frame"] != frozen_newest:
        raise Failure("the display ring moved while frozen: %s after %s" % (held, mark))
    released = ok(client.ask("capture_mark", op="release"), "capture_mark release")
    if released["frozen"] != 0 or released["count"] != 1:
        raise Failure("release: %s" % released)

    for name in REPORTS:
        ok(client.ask(name), name)
    print("screenshot %dx%d, present shot %dx%d, display ring %s, mark held frame %d, %d reports"
          % (shot["width"], shot["height"], present[0], present[1], stats, frozen_newest, len(REPORTS)))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], drive))

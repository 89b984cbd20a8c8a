#!/usr/bin/env python3
"""The bundled demo's content through the product.

  demo_content.py BUILD_DIR harness|audio

harness: quelvaron-harness runs the demo disc with a scripted pad 1 and
without: the two runs' pictures are the same until the pad's first press is
read, then differ; the d-pad moved the sprite by its step a frame (RAM and
VRAM agree), circle changed its colour, triangle wrote the save to card 1
(the card file holds it) and a second run on that card reads it back; every
movie frame in VRAM is the content's picture within the decoder's
quantisation; the CD capture saw the audio track's and the XA music's
samples at their levels; and the demo's self-checks all passed.

audio: the product in a window (SDL's offscreen video and disk audio
drivers) with cross held through PSX_HOLD_PADS, closed once a second of
sound is captured: what it plays is not silent and its dominant frequency
is the tone's within 2%.
"""

import cmath
import math
import os
import re
import signal
import struct
import subprocess
import sys
import time

from native_demo import check, in_work_folder, run

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools"))

from democontent import content  # noqa: E402

FRAMES = 200
PASS = 0x53534150
RIGHT, CIRCLE, CROSS, TRIANGLE = 0x0020, 0x2000, 0x4000, 0x1000
PRESS_RIGHT, RELEASE_RIGHT = 165, 175  # harness frames
PRESS_CIRCLE, PRESS_TRIANGLE, RELEASE_ALL = 178, 182, 185


def demo_defines():
    """The demo's layout constants from guest/demo/demo.h."""
    text = open(os.path.join(HERE, "..", "..", "..", "guest", "demo", "demo.h")).read()
    return {k: int(v, 0) for k, v in re.findall(r"#define (DEMO_\w+) (0x[0-9A-Fa-f]+|\d+)u?\b", text)}


D = demo_defines()


def harness(build, out, env, pad=()):
    argv = [os.path.join(build, "quelvaron-harness"), "--disc", os.path.join(build, "demo", "demo.cue"), "--out", out,
            "--frames", str(FRAMES), "--hashes"]
    for frame, buttons in pad:
        argv += ["--pad", "%d:%04X" % (frame, 0xFFFF & ~buttons)]
    code, text = run(argv, env=env)
    check(code == 0, "the harness exited %d" % code, text)
    with open(os.path.join(out, "frame_hashes.txt")) as f:
        hashes = [line.split()[1] for line in f if line.strip()]
    with open(os.path.join(out, "ram.raw"), "rb") as f:
        f.seek(D["DEMO_RESULT"] & 0x1FFFFF)
        words = struct.unpack("<9I", f.read(36))
    with open(os.path.join(out, "vram.raw"), "rb") as f:
        vram = f.read()
    return hashes, words, vram


def pixel(vram, x, y):
    v = struct.unpack_from("<H", vram, (y * 1024 + x) * 2)[0]
    return v & 31, (v >> 5) & 31, (v >> 10) & 31


def check_result(words, name):
    checks = words[D["DEMO_WORD_CHECKS"]]
    check(words[0] == PASS and checks & D["DEMO_CHECK_ALL"] == D["DEMO_CHECK_ALL"] and
          words[D["DEMO_WORD_FAILED"]] == 0,
          "%s: result %08X, checks %03X, failed %03X" % (name, words[0], checks, words[D["DEMO_WORD_FAILED"]]))


def check_sprite(words, vram, idle_hashes, hashes):
    # The pad is read once a frame, the frame after the harness sets it.
    first = next(i for i, (a, b) in enumerate(zip(idle_hashes, hashes)) if a != b) + 1
    check(PRESS_RIGHT + 1 <= first <= PRESS_RIGHT + 2,
          "the picture first changed at frame %d, the press came at %d" % (first, PRESS_RIGHT))
    check(hashes[-1] != idle_hashes[-1], "the last pictures are the same")
    sprite = words[D["DEMO_WORD_SPRITE"]]
    x, y = sprite & 0xFFFF, sprite >> 16
    moved = (RELEASE_RIGHT - PRESS_RIGHT) * D["DEMO_SPRITE_STEP"]
    check((x, y) == (D["DEMO_SPRITE_X"] + moved, D["DEMO_SPRITE_Y"]), "the sprite is at (%d, %d)" % (x, y))
    check(words[D["DEMO_WORD_COLOUR"]] == 1, "circle did not change the colour")
    # Tinted by colour 1 (red E0h, green and blue 40h of 80h): the
    # checkerboard's white squares come out red.
    r, g, b = pixel(vram, x + 1, y + 1)
    check(r == 31 and g < 20 and b < 20, "the sprite's corner is (%d, %d, %d)" % (r, g, b))
    check(pixel(vram, D["DEMO_SPRITE_X"] + 1, D["DEMO_SPRITE_Y"] + 1) == pixel(vram, 2, D["DEMO_SPRITE_Y"] + 1),
          "the sprite's old place is not background")


def card_frame(card, sector):
    return card[sector * 128:(sector + 1) * 128]


def check_save(out, words):
    check(words[D["DEMO_WORD_CHECKS"]] & D["DEMO_CHECK_SAVE"], "the save was not read back")
    with open(os.path.join(out, "memcards", "card1.mcd"), "rb") as f:
        card = f.read()
    template = content.save_template()
    check(card_frame(card, 1) == template[0:128], "card 1's directory frame is not the save's")
    check(card_frame(card, 64) == template[128:256] and card_frame(card, 65) == template[256:384],
          "card 1's title and icon frames are not the save's")
    data = struct.unpack_from("<5I", card_frame(card, 66))
    sprite = words[D["DEMO_WORD_SPRITE"]]
    check(data == (0x56415351, 1, data[2], 1, sum(data[:4]) & 0xFFFFFFFF) and data[2] == sprite,
          "card 1's data frame holds %s" % (data,))


def check_movie(vram):
    worst, total, count = 0, 0, 0
    for f in range(content.MOVIE_FRAMES):
        picture = content.movie_picture(f)
        for y in range(content.MOVIE_H):
            for x in range(content.MOVIE_W):
                got = pixel(vram, D["DEMO_MOVIE_VRAM_X"] + f * content.MOVIE_W + x, D["DEMO_MOVIE_VRAM_Y"] + y)
                for a, b in zip(got, picture[y * content.MOVIE_W + x]):
                    d = abs(a - b / 8.0)
                    worst, total, count = max(worst, d), total + d, count + 1
    # The decoder's 5-bit output of the quantised picture: on average within
    # half a step of the source, nowhere more than a step and a half away.
    check(worst <= 1.5 and total / count <= 0.5,
          "the movie in VRAM is up to %.2f (mean %.2f) 5-bit steps from its source" % (worst, total / count))


def check_cd_peaks(words):
    peaks = words[D["DEMO_WORD_CD_PEAK"]]
    cdda, xa = peaks & 0xFFFF, peaks >> 16
    check(abs(cdda - content.CDDA_AMPLITUDE) <= content.CDDA_AMPLITUDE * 0.02,
          "the audio track's capture peak is %d, not %d" % (cdda, content.CDDA_AMPLITUDE))
    check(abs(xa - content.XA_AMPLITUDE) <= content.XA_AMPLITUDE * 0.05,
          "the XA music's capture peak is %d, not %d" % (xa, content.XA_AMPLITUDE))


def harness_checks(build, work, env):
    idle_hashes, idle, vram = harness(build, os.path.join(work, "idle"), env)
    check_result(idle, "idle")
    check_movie(vram)
    check_cd_peaks(idle)
    out = os.path.join(work, "input")
    pad = [(PRESS_RIGHT, RIGHT), (RELEASE_RIGHT, 0), (PRESS_CIRCLE, CIRCLE), (PRESS_TRIANGLE, TRIANGLE),
           (RELEASE_ALL, 0)]
    hashes, words, vram = harness(build, out, env, pad)
    check_result(words, "input")
    check_sprite(words, vram, idle_hashes, hashes)
    check_save(out, words)
    check(words[D["DEMO_WORD_SAVES"]] == 1 << 16, "saves word %08X after the first save" % words[D["DEMO_WORD_SAVES"]])
    # The same card again: read back at the start.
    _, again, vram = harness(build, out, env)
    check(again[D["DEMO_WORD_SAVES"]] & 0xFFFF == 1, "the second run read %d saves" % (again[D["DEMO_WORD_SAVES"]] & 0xFFFF))
    loaded = pixel(vram, D["DEMO_STATUS_X"] + 9 * D["DEMO_STATUS_STEP"] + 4, D["DEMO_STATUS_Y"] + 4)
    check(loaded[1] > 20 and loaded[0] < 8, "the loaded square is %s, not green" % (loaded,))
    print("demo content: pad, sprite, colour, save and reload, movie, CD capture checked")


def silent_blocks(samples):
    """Blocks of 1024 frames holding 64 zero frames in a row: the device
    ran dry there (the held tone never rests that long)."""
    count = 0
    for b in range(0, len(samples) - 1023, 1024):
        run = 0
        for v in samples[b:b + 1024]:
            run = run + 1 if v == 0 else 0
            if run >= 64:
                count += 1
                break
    return count


def dominant_hz(samples, rate):
    """Frequency of the strongest bin of a Hann-windowed FFT (power-of-two
    length, bin centre refined by its neighbours' magnitudes)."""
    n = 1
    while n * 2 <= len(samples):
        n *= 2
    x = [samples[i] * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i in range(n)]
    spectrum = fft(x)
    mags = [abs(v) for v in spectrum[:n // 2]]
    k = max(range(1, n // 2 - 1), key=lambda i: mags[i])
    a, b, c = mags[k - 1], mags[k], mags[k + 1]
    shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c else 0.0
    return (k + shift) * rate / n


def fft(x):
    n = len(x)
    if n == 1:
        return [complex(x[0])]
    even, odd = fft(x[0::2]), fft(x[1::2])
    out = [0j] * n
    for k in range(n // 2):
        t = cmath.exp(-2j * math.pi * k / n) * odd[k]
        out[k], out[k + n // 2] = even[k] + t, even[k] - t
    return out


def left_channel(raw):
    """The left samples of the s16le stereo capture so far."""
    if not os.path.exists(raw):
        return ()
    with open(raw, "rb") as f:
        data = f.read()
    frames = len(data) // 4
    return struct.unpack("<%dh" % (frames * 2), data[:frames * 4])[0::2]


def first_loud(left):
    return next((i for i, v in enumerate(left) if abs(v) > 1000), None)


def capture_sound(argv, work, env, raw, frames):
    """Runs the product until the capture holds `frames` frames from the
    first loud one on (or its own time limit ends it), then ends it as a
    user closing it would (SDL turns SIGTERM into a quit): the exit code,
    its output and the left channel. A loaded machine only takes longer."""
    log = os.path.join(work, "run.txt")
    with open(log, "w") as out:
        child = subprocess.Popen(argv, cwd=work, env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            while child.poll() is None:
                time.sleep(0.25)
                left = left_channel(raw)
                loud = first_loud(left)
                if loud is not None and len(left) - loud >= frames:
                    child.send_signal(signal.SIGTERM)
                    break
            code = child.wait(timeout=60)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
    with open(log, errors="replace") as f:
        return code, f.read(), left_channel(raw)


def audio_checks(build, work, env):
    raw = os.path.join(work, "audio.raw")
    env = dict(env, SDL_AUDIO_DRIVER="disk", SDL_AUDIO_DISK_OUTPUT_FILE=raw, SDL_AUDIO_FORMAT="s16le",
               SDL_AUDIO_CHANNELS="2", SDL_AUDIO_FREQUENCY="44100", PSX_HOLD_PADS="%04X" % (0xFFFF & ~CROSS),
               PSX_EXIT_AFTER_MS="60000")
    argv = [os.path.join(build, "quelvaron"), "--no-launcher", "--renderer", "software", "--game",
            os.path.join(build, "demo", "game.toml"), "--disc", os.path.join(build, "demo", "demo.cue")]
    code, text, left = capture_sound(argv, work, env, raw, 44100)
    check(code == 0 and "bios phase: end=game_entry" in text, "the product exited %d" % code, text)
    loud = first_loud(left)
    check(loud is not None, "the audio is silent (%d frames)" % len(left))
    # A second of what played once the sound began: the tone (held from the
    # start), with the jingle and the disc audio over it.
    second = left[loud:loud + 44100]
    check(len(second) >= 32768, "only %d frames of sound" % len(second))
    want = content.played_hz(content.pitch_for(content.TONE_HZ))
    got = dominant_hz(second, 44100)
    gaps = silent_blocks(second)
    check(abs(got - want) <= want * 0.02, "the dominant frequency is %.1f Hz, the tone's %.1f Hz (%d of %d "
          "blocks of 1024 frames silent: the product underran)" % (got, want, gaps, len(second) // 1024))
    print("demo audio: %d frames, dominant %.1f Hz (tone %.1f Hz)" % (len(left), got, want))


def main():
    build, mode = os.path.abspath(sys.argv[1]), sys.argv[2]
    env = dict(os.environ, SDL_VIDEO_DRIVER="offscreen", SDL_AUDIO_DRIVER="dummy")
    checks = harness_checks if mode == "harness" else audio_checks
    return in_work_folder("qv-demo-content-", lambda work: checks(build, work, env))


if __name__ == "__main__":
    sys.exit(main())

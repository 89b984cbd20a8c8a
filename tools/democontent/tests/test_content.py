"""The demo's content files: DEMO.DAT's layout as the demo reads it, the XA
music's sectors, the audio track and the save template."""

import math
import struct
import unittest

from democontent import adpcm, content, scene


class DemoDatTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dat = content.demo_dat()

    def test_header_points_at_its_parts(self):
        d = self.dat
        self.assertEqual(d[0:4], b"QVDM")
        sound_at, sound_bytes = struct.unpack_from("<2I", d, 4)
        tone_start, tone_pitch, inst_start, notes = struct.unpack_from("<4H", d, 12)
        movie_at, save_at = struct.unpack_from("<2I", d, 0x54)
        self.assertEqual(sound_bytes % 64, 0, "sound RAM moves in 64-byte DMA blocks")
        self.assertEqual(d[sound_at:sound_at + sound_bytes][:16], content.sound_bank()[0][:16])
        self.assertEqual((tone_start * 8 - content.SPU_BANK, inst_start * 8 - content.SPU_BANK), (0, 64))
        self.assertAlmostEqual(content.played_hz(tone_pitch), content.TONE_HZ, delta=0.2)
        self.assertEqual(notes, len(content.JINGLE))
        for i, (frame, hz) in enumerate(content.JINGLE):
            f, voice, length, _, pitch, _ = struct.unpack_from("<4B2H", d, 0x14 + 8 * i)
            self.assertEqual((f, voice, length), (frame, i, content.NOTE_FRAMES))
            self.assertAlmostEqual(content.played_hz(pitch), hz, delta=hz * 0.002)
        self.assertEqual(movie_at % 4, 0)
        scene_at = struct.unpack_from("<I", d, 0x5C)[0]
        self.assertEqual(scene_at, save_at + 3 * 128)
        self.assertEqual(d[scene_at:], scene.scene(scene_at))

    def test_movie_frames_are_whole_transfer_blocks(self):
        movie_at = struct.unpack_from("<I", self.dat, 0x54)[0]
        frames, mb_w, mb_h, _ = struct.unpack_from("<4H", self.dat, movie_at)
        self.assertEqual((frames, mb_w * 16, mb_h * 16), (content.MOVIE_FRAMES, content.MOVIE_W, content.MOVIE_H))
        index_at = movie_at + 8 + 64 + 128
        for f in range(frames):
            offset, words = struct.unpack_from("<2I", self.dat, index_at + 8 * f)
            self.assertEqual((offset % 4, words % 32), (0, 0))
            halfwords = struct.unpack_from("<%dH" % (2 * words), self.dat, movie_at + offset)
            self.assertEqual(halfwords[-1], 0xFE00)
        means_at = index_at + 8 * frames
        first = struct.unpack_from("<4B", self.dat, means_at)
        self.assertEqual(first[:3], content.macroblock_means(content.movie_picture(0))[0])

    def test_save_template_frames(self):
        save_at = struct.unpack_from("<I", self.dat, 0x58)[0]
        directory, title = self.dat[save_at:save_at + 128], self.dat[save_at + 128:save_at + 256]
        x = 0
        for b in directory:
            x ^= b
        self.assertEqual(x, 0, "the directory frame's checksum")
        self.assertEqual(struct.unpack_from("<2I", directory, 0), (0x51, 0x2000))
        self.assertEqual(directory[10:10 + 16], content.SAVE_NAME)
        self.assertEqual(title[0:4], b"SC\x11\x01")
        self.assertEqual(title[4:8], b"\x82\x70\x82\x74", "QU in Shift-JIS")


class SceneTest(unittest.TestCase):
    def test_offsets_and_faces_fit_the_file(self):
        at = 4096
        data = scene.scene(at)
        vertices, faces, *offsets = struct.unpack_from("<2H7I", data, 0)
        sizes = (8 * vertices, 32 * faces, 2 * scene.SINE_STEPS, 2048, 32, 32, 2048)
        self.assertEqual([o - at for o in offsets],
                         [scene.HEADER_BYTES + sum(sizes[:i]) for i in range(len(sizes))])
        self.assertEqual(len(data), scene.HEADER_BYTES + sum(sizes))
        for f in range(faces):
            kind, corners, *index = struct.unpack_from("<6B", data, offsets[1] - at + 32 * f)
            self.assertIn((kind, corners), ((scene.KIND_FLOOR, 4), (scene.KIND_CRATE, 4), (scene.KIND_PYRAMID, 3),
                                            (scene.KIND_SAIL, 3), (scene.KIND_WALL, 4)))
            self.assertTrue(all(i < vertices for i in index))

    def test_faces_that_look_at_the_viewer_wind_forwards(self):
        # Seen from far in front (-z) and from above, under a plain
        # perspective: every crate and pyramid face whose normal points at
        # the viewer has a positive normal-clip value; the others negative.
        vertices, faces = scene.mesh()
        for eye in ((0, 0, -5000), (0, -5000, 0), (5000, -100, 0)):
            for kind, index, _, _ in faces:
                if kind not in (scene.KIND_CRATE, scene.KIND_PYRAMID, scene.KIND_FLOOR):
                    continue
                p = [vertices[i] for i in index[:3]]
                # View axes: forward from the eye to the origin.
                fwd = [-e for e in eye]
                n = math.sqrt(sum(c * c for c in fwd))
                fwd = [c / n for c in fwd]
                up = (0, -1, 0) if abs(fwd[1]) < 0.9 else (0, 0, 1)
                right = [up[1] * fwd[2] - up[2] * fwd[1], up[2] * fwd[0] - up[0] * fwd[2],
                         up[0] * fwd[1] - up[1] * fwd[0]]
                down = [fwd[1] * right[2] - fwd[2] * right[1], fwd[2] * right[0] - fwd[0] * right[2],
                        fwd[0] * right[1] - fwd[1] * right[0]]
                s = []
                for v in p:
                    d = [v[k] - eye[k] for k in range(3)]
                    z = sum(d[k] * fwd[k] for k in range(3))
                    s.append((sum(d[k] * right[k] for k in range(3)) / z, sum(d[k] * down[k] for k in range(3)) / z))
                nclip = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[2][0] - s[0][0]) * (s[1][1] - s[0][1])
                a, b = [[p[j][k] - p[0][k] for k in range(3)] for j in (1, 2)]
                normal = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
                centre = [sum(v[k] for v in p) / 3 for k in range(3)]
                towards = sum(normal[k] * (eye[k] - centre[k]) for k in range(3))
                self.assertEqual(nclip > 0, towards < 0, (kind, eye, index))


class DiscAudioTest(unittest.TestCase):
    def test_xa_music_interleaves_its_audio_sectors(self):
        body = content.music_xa()
        count = (content.XA_SECTORS - 1) * content.XA_INTERLEAVE + 1
        self.assertEqual(len(body), count * 2336)
        history, samples = [0, 0], []
        for s in range(count):
            sector = body[s * 2336:(s + 1) * 2336]
            self.assertEqual(sector[0:4], sector[4:8])
            audio = s % content.XA_INTERLEAVE == 0
            submode = 0xE5 if s == count - 1 else 0x64
            self.assertEqual(tuple(sector[0:4]), (content.XA_FILE, 0 if audio else 1, submode, 0))
            if audio:
                samples += adpcm.xa_decode_mono(sector[8:8 + 2304], history)
        want = [content.XA_AMPLITUDE * math.sin(2 * math.pi * content.XA_HZ * i / content.XA_RATE)
                for i in range(len(samples))]
        self.assertLess(max(abs(a - b) for a, b in zip(samples, want)), 300)

    def test_audio_track_is_whole_sectors_at_its_level(self):
        pcm = content.cdda_pcm()
        self.assertEqual(len(pcm), content.CDDA_SECTORS * 2352)
        left = struct.unpack("<%dh" % (len(pcm) // 2), pcm)[0::2]
        self.assertEqual(max(abs(v) for v in left), content.CDDA_AMPLITUDE)
        self.assertEqual((left[0], left[-1]), (0, 0))


if __name__ == "__main__":
    unittest.main()

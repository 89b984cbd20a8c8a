import base64
import contextlib
import json
import os
import tempfile
import unittest

from codegen import capture
from codegen.tests.test_compile_overlays import DATA, window


def parse(windows):
    return capture.parse_capture(json.dumps(windows), "caps.json")


class CaptureFile(unittest.TestCase):
    def test_window_fields(self):
        (w,) = parse([window()])
        self.assertEqual((w.load_addr, w.region, w.size, w.guard_bytes, w.run_end),
                         (0x80100000, 0x00100000, len(DATA), 4, 0x80100000 + len(DATA) - 4))
        self.assertEqual(w.data, DATA)
        self.assertEqual(w.segments["kuseg"], (0x00100020,))
        self.assertEqual(capture.window_seeds(w), [(0x80000000, (0x80100000, 0x8010002C)),
                                                   (0x00000000, (0x00100020,))])
        self.assertEqual(capture.parse_capture(b"[\n\n]\n"), ())

    def test_seeds_fall_back_to_kseg0_without_segment_lists(self):
        (w,) = parse([window(dispatch_entry_segments={"kuseg": [], "kseg0": [], "kseg1": []})])
        self.assertEqual(capture.window_seeds(w), [(0x80000000, (0x80100000, 0x80100020, 0x8010002C))])

    def test_malformed_input_is_named(self):
        missing = window()
        del missing["bytes_b64"]
        cases = [
            ("[{", "is not valid JSON"),
            ("[" + "1" * 5000 + "]", "is not valid JSON"),  # too long to convert
            ("[" * 100000, "is nested too deep"),
            ({"schema": 1}, "expected a JSON array"),
            ([7], "window 0: expected an object"),
            ([missing], "missing key 'bytes_b64'"),
            ([window(schema="quelvaron overlay capture v2")], "schema is"),
            ([window(bytes_b64="!!!!")], "not valid Base64"),
            ([window(bytes_b64=base64.b64encode(DATA[:-4]).decode())], "holds 48 bytes but size is 52"),
            ([window(size=8 * 1024 * 1024 + 4)], "over the 8 MiB limit"),
            ([window(load_addr="0x00100000")], "not a word-aligned KSEG0 RAM address"),
            ([window(load_addr="0x80100002")], "not a word-aligned KSEG0 RAM address"),
            ([window(load_addr="80100000")], "expected an address string"),
            ([window(guard_bytes=2)], "guard_bytes must be 0 or 4"),
            ([window(size=True)], "expected an unsigned integer"),
            ([window(seeds=["0x80200000"])], "not a word of this window"),
            ([window(dispatch_entry_segments={"kuseg": ["0x80100020"], "kseg0": [], "kseg1": []})],
             "not a word of this window in its segment"),
            ([window(dispatch_entry_segments={"kseg0": []})], "has no 'kuseg' list"),
        ]
        for doc, message in cases:
            with self.subTest(message):
                text = doc if isinstance(doc, str) else json.dumps(doc)
                with self.assertRaises(capture.CaptureError) as ctx:
                    capture.parse_capture(text, "caps.json")
                self.assertIn("caps.json", str(ctx.exception))
                self.assertIn(message, str(ctx.exception))


@contextlib.contextmanager
def unprivileged():
    """Root reads any file: for the unreadable case run as nobody meanwhile.
    Yields whether the files are read without root's rights: not in a user
    namespace that maps no id but root's (unshare -r)."""
    if os.geteuid() != 0:
        yield True
        return
    try:
        os.setegid(65534)
    except OSError:
        yield False
        return
    os.seteuid(65534)
    try:
        yield True
    finally:
        os.seteuid(0)
        os.setegid(0)


class HostileCaptureFiles(unittest.TestCase):
    """Each is refused with a CaptureError naming the file, without hanging or
    reading more than the limit."""

    def test_each_is_refused_with_its_reason(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.chmod(tmp, 0o755)
            path = os.path.join(tmp, "overlay_captures.json")

            def deep():
                with open(path, "w") as f:
                    f.write("[" * 100000 + "]" * 100000)

            def huge():
                with open(path, "wb") as f:
                    f.truncate(capture.MAX_FILE_BYTES + 1)  # sparse: costs no disk

            def unreadable():
                with open(path, "w") as f:
                    f.write("[]")
                os.chmod(path, 0)

            cases = [
                ("deep", deep, "is nested too deep"),
                ("huge", huge, "larger than 256 MiB"),
                ("FIFO", lambda: os.mkfifo(path), "not a regular file"),
                ("folder", lambda: os.mkdir(path), "not a regular file"),
                ("unreadable", unreadable, "Permission denied"),
            ]
            for name, make, message in cases:
                with self.subTest(name):
                    make()
                    try:
                        with unprivileged() as unprivileged_read:
                            if name == "unreadable" and not unprivileged_read:
                                self.skipTest("no id but root's to read the file as")
                            with self.assertRaises(capture.CaptureError) as ctx:
                                capture.read_capture(path)
                        self.assertIn(path, str(ctx.exception))
                        self.assertIn(message, str(ctx.exception))
                    finally:
                        os.rmdir(path) if os.path.isdir(path) else os.unlink(path)


if __name__ == "__main__":
    unittest.main()

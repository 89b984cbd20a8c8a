import base64
import json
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


if __name__ == "__main__":
    unittest.main()

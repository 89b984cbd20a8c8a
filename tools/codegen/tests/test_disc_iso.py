import os
import struct
import tempfile
import unittest

from codegen import disc_iso

SYSTEM_CNF = b"BOOT = cdrom:\\GPUTEST.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFFF0\r\n"


def _both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def _both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def _record(name, lba, size, is_dir):
    rec = bytearray(33 + len(name) + (len(name) + 1) % 2)
    rec[0] = len(rec)
    rec[2:10] = _both32(lba)
    rec[10:18] = _both32(size)
    rec[25] = 2 if is_dir else 0
    rec[28:32] = _both16(1)
    rec[32] = len(name)
    rec[33:33 + len(name)] = name
    return bytes(rec)


def iso_sectors(files, volume=b"QVTESTDISC"):
    """2048-byte sectors of a one-folder ISO9660 volume holding `files`
    ({name: bytes}, written as NAME;1); the root folder is at sector 18."""
    lba = 19
    placed = []
    for name, data in files.items():
        placed.append((name.encode() + b";1", lba, data))
        lba += max(1, (len(data) + 2047) // 2048)
    root = _record(b"\x00", 18, 2048, True) + _record(b"\x01", 18, 2048, True)
    for name, at, data in placed:
        root += _record(name, at, len(data), False)
    sectors = [bytes(2048)] * lba
    pvd = bytearray(2048)
    pvd[0:7] = b"\x01CD001\x01"
    pvd[40:72] = volume.ljust(32, b" ")
    pvd[80:88] = _both32(lba)
    pvd[156:190] = _record(b"\x00", 18, 2048, True)
    sectors[16] = bytes(pvd)
    sectors[17] = b"\xffCD001\x01".ljust(2048, b"\0")
    sectors[18] = root.ljust(2048, b"\0")
    for _, at, data in placed:
        padded = data.ljust(max(1, (len(data) + 2047) // 2048) * 2048, b"\0")
        for i in range(len(padded) // 2048):
            sectors[at + i] = padded[i * 2048:(i + 1) * 2048]
    return sectors


def _bcd(v):
    return ((v // 10) << 4) | (v % 10)


def raw_sector(lba, data):
    """One MODE2 form-1 sector: sync, BCD address, subheader twice, data, no EDC/ECC."""
    m, rest = divmod(lba + 150, 75 * 60)
    s, f = divmod(rest, 75)
    header = disc_iso.SYNC + bytes([_bcd(m), _bcd(s), _bcd(f), 2]) + b"\x00\x00\x08\x00" * 2
    return header + data + bytes(280)


def write_disc(folder, files, layout="iso"):
    """Writes test.iso, or test.bin (+ test.cue for layout "cue"); returns the path to open."""
    sectors = iso_sectors(files)
    if layout == "iso":
        path = os.path.join(folder, "test.iso")
        with open(path, "wb") as f:
            f.write(b"".join(sectors))
        return path
    with open(os.path.join(folder, "test.bin"), "wb") as f:
        f.write(b"".join(raw_sector(i, s) for i, s in enumerate(sectors)))
    if layout == "bin":
        return os.path.join(folder, "test.bin")
    path = os.path.join(folder, "test.cue")
    with open(path, "w") as f:
        f.write('FILE "test.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
    return path


class DiscReadTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_every_layout_finds_and_reads_the_boot_program(self):
        exe = bytes(range(256)) * 20   # 5120 bytes: three sectors, the last one partial
        for layout in ("iso", "cue", "bin"):
            with self.subTest(layout=layout):
                folder = os.path.join(self.tmp.name, layout)
                os.mkdir(folder)
                path = write_disc(folder, {"SYSTEM.CNF": SYSTEM_CNF, "GPUTEST.EXE": exe}, layout)
                with disc_iso.Disc(path) as disc:
                    self.assertEqual(disc.volume_id, "QVTESTDISC")
                    boot = disc.boot_path()
                    self.assertEqual(boot, "GPUTEST.EXE;1")
                    self.assertEqual(disc_iso.boot_file_name(boot), "GPUTEST.EXE")
                    self.assertEqual(disc.read_file(boot), exe)
                    self.assertEqual(disc.read_file("\\gputest.exe"), exe)   # case and version ignored

    def test_broken_discs_are_refused_with_a_reason(self):
        def no_pvd(folder):
            path = os.path.join(folder, "zero.iso")
            with open(path, "wb") as f:
                f.write(bytes(2048 * 20))
            return path

        def audio_cue(folder):
            write_disc(folder, {"SYSTEM.CNF": SYSTEM_CNF}, "cue")
            path = os.path.join(folder, "audio.cue")
            with open(path, "w") as f:
                f.write('FILE "test.bin" BINARY\n  TRACK 01 AUDIO\n')
            return path

        def cut_short(folder):
            path = write_disc(folder, {"SYSTEM.CNF": SYSTEM_CNF, "GPUTEST.EXE": bytes(8192)})
            os.truncate(path, 2048 * 20)   # the EXE's extent now runs past the end
            return path

        cases = [
            ("no volume", no_pvd, "primary volume descriptor"),
            ("audio track", audio_cue, "not a data track"),
            ("no SYSTEM.CNF", lambda d: write_disc(d, {"OTHER.TXT": b"x"}), "SYSTEM.CNF not found"),
            ("no BOOT line", lambda d: write_disc(d, {"SYSTEM.CNF": b"TCB = 4\r\n"}), "no BOOT line"),
            ("boot file missing", lambda d: write_disc(d, {"SYSTEM.CNF": SYSTEM_CNF}), "GPUTEST.EXE;1 not found"),
            ("cut short", cut_short, "outside the image"),
            ("missing file", lambda d: os.path.join(d, "absent.iso"), "cannot open"),
        ]
        for name, make, text in cases:
            with self.subTest(name):
                folder = tempfile.mkdtemp(dir=self.tmp.name)
                with self.assertRaises(disc_iso.DiscError) as caught:
                    with disc_iso.Disc(make(folder)) as disc:
                        disc.read_file(disc.boot_path())
                self.assertIn(text, str(caught.exception))

    def test_boot_line_forms(self):
        cases = [
            ("BOOT = cdrom:\\SLUS_000.01;1\r\n", "SLUS_000.01;1", "SLUS_000.01"),
            ("BOOT=cdrom:SERL_000.01;1", "SERL_000.01;1", "SERL_000.01"),
            ("boot = cdrom:\\GAME\\MAIN.EXE;1 \n", "GAME\\MAIN.EXE;1", "MAIN.EXE"),
            ("TCB = 4\nBOOT = cdrom0:\\A.EXE;1", "A.EXE;1", "A.EXE"),
        ]
        for text, path, name in cases:
            with self.subTest(text):
                self.assertEqual(disc_iso.parse_boot_line(text), path)
                self.assertEqual(disc_iso.boot_file_name(path), name)


if __name__ == "__main__":
    unittest.main()

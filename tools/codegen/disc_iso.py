"""Read-only ISO9660 access to a disc image, enough to find and read the boot
program: the primary volume descriptor, directories, files and SYSTEM.CNF.

Images: ".iso" (2048-byte user-data sectors), raw ".bin" (2352-byte sectors;
mode 2 keeps the user data at byte 24 behind the sync, header and subheader,
mode 1 at byte 16), and ".cue" sheets naming one of those in their first
FILE line. A raw image without a cue sheet is recognised by its sync
pattern. Every failure raises DiscError with a message for the user.
"""

import os
import re
from typing import List, NamedTuple, Optional, Tuple

SECTOR = 2048
RAW_SECTOR = 2352
PVD_LBA = 16
ROOT_RECORD_OFFSET = 156
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"
DIR_FLAG = 0x02
MAX_FILE_BYTES = 64 * 1024 * 1024   # far above any boot program; guards bad extents
MAX_DIR_BYTES = 1024 * 1024

_CUE_FILE = re.compile(r'^\s*FILE\s+(?:"([^"]*)"|(\S+))\s+(\S+)\s*$', re.IGNORECASE)
_CUE_TRACK = re.compile(r"^\s*TRACK\s+\d+\s+(\S+)\s*$", re.IGNORECASE)
_DEVICE = re.compile(r"^cdrom\d*:", re.IGNORECASE)
_BOOT_LINE = re.compile(r"^\s*BOOT\s*=\s*(\S+)", re.IGNORECASE | re.MULTILINE)

# Track mode -> (sector size, user-data offset).
_TRACK_MODES = {
    "MODE2/2352": (RAW_SECTOR, 24),
    "MODE1/2352": (RAW_SECTOR, 16),
    "MODE1/2048": (SECTOR, 0),
    "MODE2/2048": (SECTOR, 0),
}


class DiscError(Exception):
    pass


class Entry(NamedTuple):
    name: str          # as recorded, version suffix removed
    lba: int
    size: int
    is_dir: bool


def _parse_cue(path: str) -> Tuple[str, int, int]:
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise DiscError("cannot read cue sheet %s: %s" % (path, e.strerror or e))
    data_file = None
    for line in lines:
        m = _CUE_FILE.match(line)
        if m and data_file is None:
            data_file = m.group(1) if m.group(1) is not None else m.group(2)
            continue
        t = _CUE_TRACK.match(line)
        if t and data_file is not None:
            mode = t.group(1).upper()
            if mode not in _TRACK_MODES:
                raise DiscError("cue sheet %s: first track is %s, not a data track" % (path, mode))
            size, offset = _TRACK_MODES[mode]
            target = os.path.join(os.path.dirname(os.path.abspath(path)), data_file)
            return target, size, offset
    raise DiscError("cue sheet %s names no data file and track" % path)


def _sniff_layout(path: str) -> Tuple[int, int]:
    try:
        with open(path, "rb") as f:
            head = f.read(16)
    except OSError as e:
        raise DiscError("cannot open disc image %s: %s" % (path, e.strerror or e))
    if head[:12] == SYNC:
        return RAW_SECTOR, 24 if head[15] == 2 else 16
    return SECTOR, 0


class Disc:
    """An open disc image; use as a context manager or call close()."""

    def __init__(self, path: str):
        if path.lower().endswith(".cue"):
            data, self.sector_size, self.data_offset = _parse_cue(path)
        else:
            data = path
            self.sector_size, self.data_offset = _sniff_layout(path)
        try:
            self._f = open(data, "rb")
            self._bytes = os.fstat(self._f.fileno()).st_size
        except OSError as e:
            raise DiscError("cannot open disc image %s: %s" % (data, e.strerror or e))
        self.path = data
        try:
            self._check_volume()
        except BaseException:
            self._f.close()
            raise

    def close(self) -> None:
        self._f.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def sector_count(self) -> int:
        return self._bytes // self.sector_size

    def read_sector(self, lba: int) -> bytes:
        if lba < 0 or lba >= self.sector_count:
            raise DiscError("sector %d lies outside the image (%d sectors)" % (lba, self.sector_count))
        self._f.seek(lba * self.sector_size + self.data_offset)
        data = self._f.read(SECTOR)
        if len(data) != SECTOR:
            raise DiscError("sector %d is cut short" % lba)
        return data

    def _check_volume(self) -> None:
        pvd = self.read_sector(PVD_LBA)
        if pvd[0] != 1 or pvd[1:6] != b"CD001" or pvd[6] != 1:
            raise DiscError("no ISO9660 primary volume descriptor at sector %d" % PVD_LBA)
        self.volume_id = pvd[40:72].decode("ascii", "replace").rstrip()
        self.root = _record(pvd, ROOT_RECORD_OFFSET)
        if self.root is None or not self.root.is_dir:
            raise DiscError("the primary volume descriptor has no root directory")

    def _read_extent(self, lba: int, size: int, limit: int) -> bytes:
        if size > limit:
            raise DiscError("extent at sector %d claims %d bytes" % (lba, size))
        count = (size + SECTOR - 1) // SECTOR
        return b"".join(self.read_sector(lba + i) for i in range(count))[:size]

    def list_dir(self, entry: Entry) -> List[Entry]:
        data = self._read_extent(entry.lba, entry.size, MAX_DIR_BYTES)
        out = []
        pos = 0
        while pos < len(data):
            length = data[pos]
            if length == 0:   # records never cross a sector: skip to the next one
                pos = (pos // SECTOR + 1) * SECTOR
                continue
            rec = _record(data, pos)
            if rec is None:
                raise DiscError("malformed directory record in sector %d" % (entry.lba + pos // SECTOR))
            if rec.name not in ("\x00", "\x01"):
                out.append(rec)
            pos += length
        return out

    def find(self, path: str) -> Entry:
        """The entry of a path such as "\\DIR\\NAME.EXE;1" (case and version ignored)."""
        parts = [p for p in re.split(r"[\\/]", path) if p]
        if not parts:
            raise DiscError("empty path on disc")
        entry = self.root
        for i, part in enumerate(parts):
            want = _strip_version(part).upper()
            match = [e for e in self.list_dir(entry) if e.name.upper() == want]
            if not match:
                raise DiscError("%s not found on the disc" % path)
            entry = match[0]
            if i + 1 < len(parts) and not entry.is_dir:
                raise DiscError("%s: %s is not a folder" % (path, entry.name))
        return entry

    def read_file(self, path: str) -> bytes:
        entry = self.find(path)
        if entry.is_dir:
            raise DiscError("%s is a folder" % path)
        return self._read_extent(entry.lba, entry.size, MAX_FILE_BYTES)

    def boot_path(self) -> str:
        """The boot program named by SYSTEM.CNF, as a disc path without "cdrom:"."""
        text = self.read_file("SYSTEM.CNF").decode("ascii", "replace")
        return parse_boot_line(text)


def _strip_version(name: str) -> str:
    return name.split(";", 1)[0]


def _record(buf: bytes, pos: int) -> Optional[Entry]:
    if pos + 33 > len(buf):
        return None
    length = buf[pos]
    name_len = buf[pos + 32]
    if length < 33 + name_len or pos + length > len(buf):
        return None
    lba = int.from_bytes(buf[pos + 2:pos + 6], "little")
    size = int.from_bytes(buf[pos + 10:pos + 14], "little")
    flags = buf[pos + 25]
    raw = buf[pos + 33:pos + 33 + name_len]
    name = raw.decode("latin-1") if name_len == 1 and raw[0] < 2 else _strip_version(raw.decode("ascii", "replace"))
    return Entry(name, lba, size, bool(flags & DIR_FLAG))


def parse_boot_line(text: str) -> str:
    m = _BOOT_LINE.search(text)
    if not m:
        raise DiscError("SYSTEM.CNF has no BOOT line")
    value = _DEVICE.sub("", m.group(1)).lstrip("\\/")
    if not value:
        raise DiscError("SYSTEM.CNF names no boot file")
    return value


def boot_file_name(boot_path: str) -> str:
    """The last name of a boot path without its version: "SLUS_000.01"."""
    return _strip_version(re.split(r"[\\/]", boot_path)[-1])

"""The demo's 3-D scene as DEMO.DAT carries it: a square stone platform
bigger than the screen, a crate on it, a pyramid and a two-sided sail,
and two walls beside the viewer that do not turn with the scene, with their
textures, palettes and the sine table the demo turns the rest with.

The demo transforms every face's corners with the geometry coprocessor
each frame (model space: x right, y down, z away from the viewer, the
platform's centre at the origin; the walls' corners are in the viewer's
space) and sorts the faces into an ordering table. The walls start so
near the viewer and so far out that their near corners project past the
GPU's coordinate range: the GPU drops them, and only a renderer that draws
them from their precise projections shows them, in a wide picture's
margins. Faces (32 bytes each):
  u8 kind (KIND_*), u8 corners (3 or 4), u8 vertex index[4],
  u8 u, v [4] (texel coordinates), u16 0, u32 colour[4] (GP0 24-bit)
Corners are listed as the GPU takes them: a quad's top left, top right,
bottom left and bottom right as seen from its front (a triangle's first
three), so a face seen from the front has a positive normal-clip value.
Vertices are s16 x, y, z and a 0 (8 bytes).
"""

import math
import struct

SINE_STEPS = 256
GRID, CELL = 8, 300           # the platform: GRID x GRID cells of CELL units
FLOOR_Y = 150                 # its height (y grows downwards)
CRATE_HALF = 140
PYRAMID_AT, PYRAMID_HALF, PYRAMID_HEIGHT = (-560, 380), 130, 300
SAIL_AT = (560, -320)
FLOOR_TEX = 64                # 4-bit texels a side (16 halfwords a row)
CRATE_TEX = 32                # 15-bit texels a side
KIND_FLOOR, KIND_CRATE, KIND_PYRAMID, KIND_SAIL, KIND_WALL = 0, 1, 2, 3, 4
WALL_X, WALL_NEAR, WALL_FAR, WALL_TOP, WALL_BOTTOM = 520, 80, 700, -120, 60

# The faces' outward normals with the right and down directions of their
# front view (right x down = -normal).
_CUBE_FACES = (
    ((0, 0, -1), (1, 0, 0), (0, 1, 0)),
    ((0, 0, 1), (-1, 0, 0), (0, 1, 0)),
    ((1, 0, 0), (0, 0, 1), (0, 1, 0)),
    ((-1, 0, 0), (0, 0, -1), (0, 1, 0)),
    ((0, -1, 0), (1, 0, 0), (0, 0, -1)),
    ((0, 1, 0), (1, 0, 0), (0, 0, 1)),
)
_LIGHT = (-0.45, -0.8, -0.4)  # towards the light


def sine_table():
    """4.12 fixed-point sines of SINE_STEPS steps a turn."""
    return [int(round(4096 * math.sin(2 * math.pi * i / SINE_STEPS))) for i in range(SINE_STEPS)]


def _rgb15(r, g, b):
    return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10


def floor_texture():
    """64 x 64 indices: four 32 x 32 stone tiles, light and dark in a
    checker, each with a two-texel grout line and a worn corner."""
    rows = []
    for y in range(FLOOR_TEX):
        row = []
        for x in range(FLOOR_TEX):
            tx, ty = x % 32, y % 32
            if tx < 2 or ty < 2:
                index = 1  # grout
            elif 20 <= tx < 28 and 20 <= ty < 28:
                index = 4  # worn patch
            else:
                index = 2 if ((x // 32) ^ (y // 32)) & 1 else 3
            row.append(index)
        rows.append(row)
    return rows


FLOOR_CLUT = (0x0000, _rgb15(40, 36, 32), _rgb15(150, 150, 160), _rgb15(90, 100, 130), _rgb15(120, 110, 90))
SAND_CLUT = (0x0000, _rgb15(90, 60, 20), _rgb15(230, 190, 110), _rgb15(200, 150, 70), _rgb15(250, 220, 150))


def clut_words(colours):
    """A 16-entry palette; entries past the given ones repeat the last."""
    return list(colours) + [colours[-1]] * (16 - len(colours))


def crate_texture():
    """32 x 32 15-bit texels: a planked crate with a dark frame and a
    diagonal brace; bit 15 clear, no texel 0 (none is transparent)."""
    dark, plank, light = _rgb15(80, 44, 16), _rgb15(176, 112, 48), _rgb15(216, 160, 88)
    out = []
    for y in range(CRATE_TEX):
        for x in range(CRATE_TEX):
            if x < 3 or y < 3 or x >= CRATE_TEX - 3 or y >= CRATE_TEX - 3 or abs(x - y) < 2:
                out.append(dark)
            else:
                out.append(light if (y // 6) & 1 else plank)
    return out


def _pack_4bit(rows):
    words = []
    for row in rows:
        for x in range(0, len(row), 4):
            words.append(row[x] | row[x + 1] << 4 | row[x + 2] << 8 | row[x + 3] << 12)
    return words


def _shade(normal, base):
    lx, ly, lz = _LIGHT
    n = math.sqrt(lx * lx + ly * ly + lz * lz)
    lit = max(0.0, (normal[0] * lx + normal[1] * ly + normal[2] * lz) / n)
    level = int(round(base * (0.45 + 0.55 * lit)))
    return level | level << 8 | level << 16


class _Mesh:
    def __init__(self):
        self.vertices, self.faces = [], []

    def vertex(self, x, y, z):
        v = (int(round(x)), int(round(y)), int(round(z)))
        if v not in self.vertices:
            self.vertices.append(v)
        return self.vertices.index(v)

    def face(self, kind, points, uvs, colours):
        self.faces.append((kind, [self.vertex(*p) for p in points], uvs, colours))


def _floor(mesh):
    half = GRID * CELL // 2
    for j in range(GRID):
        for i in range(GRID):
            x0, z0 = -half + i * CELL, half - j * CELL  # seen from above, far edge first
            corners = ((x0, FLOOR_Y, z0), (x0 + CELL, FLOOR_Y, z0), (x0, FLOOR_Y, z0 - CELL),
                       (x0 + CELL, FLOOR_Y, z0 - CELL))
            uvs = ((0, 0), (63, 0), (0, 63), (63, 63))
            mesh.face(KIND_FLOOR, corners, uvs, (0x808080,) * 4)


def _crate(mesh):
    h = CRATE_HALF
    centre = (0, FLOOR_Y - h, 0)
    for n, r, d in _CUBE_FACES:
        def corner(sr, sd):
            return tuple(centre[k] + h * (n[k] + sr * r[k] + sd * d[k]) for k in range(3))
        corners = (corner(-1, -1), corner(1, -1), corner(-1, 1), corner(1, 1))
        uvs = ((0, 0), (31, 0), (0, 31), (31, 31))
        mesh.face(KIND_CRATE, corners, uvs, (_shade(n, 0x90),) * 4)


def _pyramid(mesh):
    cx, cz = PYRAMID_AT
    h = PYRAMID_HALF
    apex = (cx, FLOOR_Y - PYRAMID_HEIGHT, cz)
    for n, r, _ in _CUBE_FACES[:4]:
        right = (cx + h * (n[0] + r[0]), FLOOR_Y, cz + h * (n[2] + r[2]))
        left = (cx + h * (n[0] - r[0]), FLOOR_Y, cz + h * (n[2] - r[2]))
        slope = (n[0], -0.5, n[2])
        base = _shade(slope, 0x80)
        mesh.face(KIND_PYRAMID, (apex, right, left), ((32, 0), (63, 63), (0, 63)),
                  (0xA0B0C0, base, base))


def _sail(mesh):
    x, z = SAIL_AT
    top, mid, bottom = FLOOR_Y - 520, FLOOR_Y - 300, FLOOR_Y
    corners = ((x, top, z), (x + 180, mid, z + 60), (x - 180, mid, z - 60))
    mesh.face(KIND_SAIL, corners, ((0, 0),) * 3, (0x2020F0, 0xF02020, 0x20D020))
    corners = ((x - 180, mid, z - 60), (x + 180, mid, z + 60), (x, bottom, z))
    mesh.face(KIND_SAIL, corners, ((0, 0),) * 3, (0x20D020, 0xF02020, 0x00C0F0))


def _walls(mesh):
    """Two-sided walls left and right, seen from the inside: far edge first."""
    for side in (-1, 1):
        x = side * WALL_X
        near, far = WALL_NEAR, WALL_FAR
        corners = ((x, WALL_TOP, far), (x, WALL_TOP, near), (x, WALL_BOTTOM, far), (x, WALL_BOTTOM, near))
        if side > 0:
            corners = (corners[1], corners[0], corners[3], corners[2])
        mesh.face(KIND_WALL, corners, ((0, 0), (63, 0), (0, 63), (63, 63)), (0x606060, 0xA0A0A0, 0x505050, 0x909090))


def mesh():
    """(vertices, faces) of the whole scene."""
    m = _Mesh()
    _floor(m)
    _crate(m)
    _pyramid(m)
    _sail(m)
    _walls(m)
    return m.vertices, m.faces


def face_bytes(face):
    kind, indices, uvs, colours = face
    n = len(indices)
    indices = list(indices) + [indices[-1]] * (4 - n)
    uvs = list(uvs) + [uvs[-1]] * (4 - n)
    colours = list(colours) + [colours[-1]] * (4 - n)
    out = struct.pack("<2B4B", kind, n, *indices)
    out += b"".join(struct.pack("<2B", u, v) for u, v in uvs) + b"\0\0"
    return out + struct.pack("<4I", *colours)


HEADER_BYTES = 32


def scene(at):
    """The scene's bytes for a file offset `at` (its offsets count from the
    file's start): a header of u16 vertices, u16 faces and u32 offsets of
    the vertices, the faces, the sine table (s16), the floor texture (4-bit,
    16 x 64 halfwords), the floor and pyramid palettes (16 halfwords each)
    and the crate texture (32 x 32 halfwords)."""
    vertices, faces = mesh()
    parts = [
        b"".join(struct.pack("<4h", x, y, z, 0) for x, y, z in vertices),
        b"".join(face_bytes(f) for f in faces),
        struct.pack("<%dh" % SINE_STEPS, *sine_table()),
        struct.pack("<%dH" % (FLOOR_TEX * FLOOR_TEX // 4), *_pack_4bit(floor_texture())),
        struct.pack("<16H", *clut_words(FLOOR_CLUT)),
        struct.pack("<16H", *clut_words(SAND_CLUT)),
        struct.pack("<%dH" % (CRATE_TEX * CRATE_TEX), *crate_texture()),
    ]
    offsets, pos = [], at + HEADER_BYTES
    for p in parts:
        offsets.append(pos)
        pos += len(p)
    head = struct.pack("<2H7I", len(vertices), len(faces), *offsets)
    assert len(head) == HEADER_BYTES
    return head + b"".join(parts)


# The example texture pack (numeric-PNG: each replacement is named by the
# CRC-32 of the texture's upload, its 15-bit words little-endian): the
# crate redrawn at twice its size, teal with a magenta diamond, which no
# texture of the scene has.
PACK_FOLDER = "demo-texture-replacements"
PACK_SCALE = 2
PACK_MARK = (255, 0, 255)


def crate_pack_name():
    import zlib
    words = crate_texture()
    return "%x-0.png" % zlib.crc32(struct.pack("<%dH" % len(words), *words))


def crate_replacement():
    """RGBA rows of the replacement crate."""
    size = CRATE_TEX * PACK_SCALE
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = abs(x - size / 2 + 0.5) + abs(y - size / 2 + 0.5)
            if x < 6 or y < 6 or x >= size - 6 or y >= size - 6:
                c = (10, 60, 70)
            elif d < size / 4:
                c = PACK_MARK
            else:
                c = (30, 170, 160) if (y // 12) & 1 else (40, 200, 190)
            row.append(c + (255,))
        rows.append(row)
    return rows


def png_rgba(rows):
    import zlib
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

/* The 3-D scene: the content's faces turned by the pad's yaw and tilted
   down towards the platform, each frame transformed by the geometry
   coprocessor corner by corner (perspective transformation, normal clip
   against faces seen from behind, average depth), written as GP0 packets
   straight from its screen registers, sorted into an ordering table and
   sent by the GPU's DMA channel as a linked list. The platform is wider
   than the screen, so its near part runs past both edges; the walls beside
   the viewer stay put and start past the GPU's coordinate range. */
#include "demo_gpu.h"
#include "demo_parts.h"
#include "gte.h"

#define OT_LEN 256
#define OT_SHIFT 4 /* average depth to ordering-table slot */
#define PACKET_WORDS 1536
#define NEAR_Z 64    /* faces with a corner nearer than this are left out */
#define PIVOT_Z 1300 /* the platform's centre, in front of the viewer */
#define PIVOT_Y 40
#define FOCAL 200             /* projection plane distance */
#define PITCH 10              /* the downward tilt, DEMO_SCENE_STEPS a turn */
#define PROBE_VERTEX_Y (-150) /* the pyramid's tip (tools/democontent/scene.py) */

/* Texture pages and palettes in VRAM (demo.h has the rest of the layout). */
#define FLOOR_VRAM_X 704
#define CRATE_VRAM_X 768
#define CLUT_Y 500
#define FLOOR_TPAGE (FLOOR_VRAM_X / 64)           /* 4-bit */
#define CRATE_TPAGE (CRATE_VRAM_X / 64 | 2u << 7) /* 15-bit */
#define FLOOR_CLUT (0u | CLUT_Y << 6)
#define SAND_CLUT (1u | CLUT_Y << 6)

/* Where each kind of packet keeps its words after the tag: colours, screen
   positions and texture coordinates (0: none). */
typedef struct Layout {
    uint8_t command, words, colours, textured;
    uint8_t colour[4], xy[4], uv[4];
    uint16_t tpage, clut;
} Layout;

static const Layout k_layouts[DEMO_KINDS] = {
    /* floor: shaded textured quad */
    {0x3C, 12, 4, 1, {1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 12}, FLOOR_TPAGE, FLOOR_CLUT},
    /* crate: tinted textured quad */
    {0x2C, 9, 1, 1, {1, 0, 0, 0}, {2, 4, 6, 8}, {3, 5, 7, 9}, CRATE_TPAGE, 0},
    /* pyramid: shaded textured triangle */
    {0x34, 9, 3, 1, {1, 4, 7, 0}, {2, 5, 8, 0}, {3, 6, 9, 0}, FLOOR_TPAGE, SAND_CLUT},
    /* sail: Gouraud triangle */
    {0x30, 6, 3, 0, {1, 3, 5, 0}, {2, 4, 6, 0}, {0, 0, 0, 0}, 0, 0},
    /* wall: shaded textured quad */
    {0x3C, 12, 4, 1, {1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 12}, FLOOR_TPAGE, SAND_CLUT},
};

static uint32_t s_ot[OT_LEN];
static uint32_t s_packets[PACKET_WORDS];
static uint32_t* s_next;
static const uint8_t* s_base;
static const DemoScene* s_scene;
static uint32_t s_drawn, s_culled;

static const void* at(uint32_t offset) {
    return s_base + offset;
}

int32_t scene_sine(uint32_t angle) {
    return ((const int16_t*)at(s_scene->sine_offset))[angle & (DEMO_SCENE_SINES - 1)];
}

static int32_t cosine(uint32_t angle) {
    return scene_sine(angle + DEMO_SCENE_SINES / 4);
}

static void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* texels) {
    GP0 = 0xA0000000u;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
    for (uint32_t i = 0; i < w * h; i += 2) GP0 = texels[i] | (uint32_t)texels[i + 1] << 16;
}

void scene_setup(const DemoContent* c) {
    s_base = (const uint8_t*)c;
    s_scene = (const DemoScene*)at(c->scene_offset);
    upload(FLOOR_VRAM_X, 0, DEMO_FLOOR_TEX_W, DEMO_FLOOR_TEX_H, at(s_scene->floor_offset));
    upload(0, CLUT_Y, 16, 1, at(s_scene->floor_clut_offset));
    upload(16, CLUT_Y, 16, 1, at(s_scene->sand_clut_offset));
    upload(CRATE_VRAM_X, 0, DEMO_CRATE_TEX, DEMO_CRATE_TEX, at(s_scene->crate_offset));
    GTE_CTC(24, DEMO_SCENE_CX << 16);
    GTE_CTC(25, DEMO_SCENE_CY << 16);
    GTE_CTC(26, FOCAL);
    GTE_CTC(29, 4096 / 3);
    GTE_CTC(30, 4096 / 4);
    GP1 = 0x04000002u; /* DMA to GP0 */
}

static uint32_t pair(int32_t lo, int32_t hi) {
    return ((uint32_t)lo & 0xFFFFu) | (uint32_t)hi << 16;
}

/* The viewer's own space: no turn, no offset. */
static void view_fixed(void) {
    GTE_CTC(0, pair(4096, 0));
    GTE_CTC(1, 0);
    GTE_CTC(2, pair(4096, 0));
    GTE_CTC(3, 0);
    GTE_CTC(4, 4096);
    GTE_CTC(5, 0);
    GTE_CTC(6, 0);
    GTE_CTC(7, 0);
}

/* The tilt times the turn, and the platform's centre in front. */
static void view(uint32_t yaw) {
    const int32_t c = cosine(yaw), s = scene_sine(yaw);
    const int32_t cp = cosine(PITCH), sp = scene_sine(PITCH);
    GTE_CTC(0, pair(c, 0));
    GTE_CTC(1, pair(s, sp * s >> 12));
    GTE_CTC(2, pair(cp, -(sp * c >> 12)));
    GTE_CTC(3, pair(-(cp * s >> 12), sp));
    GTE_CTC(4, cp * c >> 12);
    GTE_CTC(5, 0);
    GTE_CTC(6, PIVOT_Y);
    GTE_CTC(7, PIVOT_Z);
}

static int near(uint32_t sz) {
    return (sz & 0xFFFFu) < NEAR_Z;
}

/* The platform darkens with distance. */
static uint32_t fog(uint32_t sz) {
    int32_t level = 0xC8 - (int32_t)(sz >> 4);
    level = level < 0x38 ? 0x38 : level > 0xB0 ? 0xB0 : level;
    return (uint32_t)level * 0x010101u;
}

static void colours(const Layout* l, const DemoFace* f, uint32_t* p, const uint32_t* sz) {
    for (uint32_t i = 0; i < l->colours; ++i)
        p[l->colour[i]] = f->kind == DEMO_KIND_FLOOR ? fog(sz[i]) : f->colour[i];
    p[l->colour[0]] |= (uint32_t)l->command << 24;
    if (!l->textured) return;
    for (uint32_t i = 0; i < f->corners; ++i) p[l->uv[i]] = f->uv[i][0] | (uint32_t)f->uv[i][1] << 8;
    p[l->uv[0]] |= (uint32_t)l->clut << 16;
    p[l->uv[1]] |= (uint32_t)l->tpage << 16;
}

static void link(uint32_t* p, uint32_t words, uint32_t otz) {
    uint32_t slot = otz >> OT_SHIFT;
    if (slot >= OT_LEN) slot = OT_LEN - 1;
    p[0] = words << 24 | (s_ot[slot] & 0xFFFFFFu);
    s_ot[slot] = (uint32_t)p & 0xFFFFFFu;
    s_next = p + words + 1;
}

/* The fourth corner of a quad: transformed alone, stored last; 0 when it
   is too near. */
static int fourth(const DemoVertex* v, const Layout* l, uint32_t* p, uint32_t* sz) {
    GTE_LOAD_V0(v);
    GTE_RTPS();
    sz[3] = GTE_MFC(19);
    if (near(sz[3])) return 0;
    GTE_STORE_SXY(14, p + l->xy[3]);
    GTE_AVSZ4();
    return 1;
}

static void face(const DemoFace* f) {
    const DemoVertex* v = at(s_scene->vertex_offset);
    const Layout* l = &k_layouts[f->kind < DEMO_KINDS ? f->kind : DEMO_KIND_SAIL];
    uint32_t* p = s_next;
    uint32_t sz[4];
    GTE_LOAD_V0(&v[f->v[0]]);
    GTE_LOAD_V1(&v[f->v[1]]);
    GTE_LOAD_V2(&v[f->v[2]]);
    GTE_RTPT();
    sz[0] = GTE_MFC(17);
    sz[1] = GTE_MFC(18);
    sz[2] = GTE_MFC(19);
    GTE_NCLIP();
    const int32_t facing = (int32_t)GTE_MFC(24);
    const int two_sided = f->kind == DEMO_KIND_SAIL || f->kind == DEMO_KIND_WALL;
    if (near(sz[0]) || near(sz[1]) || near(sz[2]) || (!two_sided && facing <= 0)) {
        ++s_culled;
        return;
    }
    GTE_STORE_SXY(12, p + l->xy[0]);
    GTE_STORE_SXY(13, p + l->xy[1]);
    GTE_STORE_SXY(14, p + l->xy[2]);
    if (f->corners == 4) {
        if (!fourth(&v[f->v[3]], l, p, sz)) {
            ++s_culled;
            return;
        }
    } else {
        GTE_AVSZ3();
    }
    colours(l, f, p, sz);
    link(p, l->words, GTE_MFC(7));
    ++s_drawn;
}

/* The ordering table cleared by DMA channel 6: each slot links to the one
   below it, slot 0 ends the list. */
static void clear_ot(void) {
    dma_run(6, &s_ot[OT_LEN - 1], OT_LEN, OT_LEN, 0x11000002u);
}

static void probe(void) {
    static const DemoVertex tip = {-560, PROBE_VERTEX_Y, 380, 0};
    GTE_LOAD_V0(&tip);
    GTE_RTPS();
    volatile uint32_t* result = (volatile uint32_t*)DEMO_RESULT;
    result[DEMO_WORD_PROBE] = GTE_MFC(14);
}

/* The scene into the buffer at `top` (drawing offset already there),
   clipped to its band. */
void scene_frame(uint32_t top, uint32_t yaw) {
    const DemoFace* faces = at(s_scene->face_offset);
    GP0 = 0xE3000000u | top << 10;
    GP0 = 0xE4000000u | (DEMO_WIDTH - 1) | (top + DEMO_SCENE_H - 1) << 10;
    clear_ot();
    view(yaw);
    s_next = s_packets;
    s_drawn = s_culled = 0;
    for (uint32_t i = 0; i < s_scene->faces; ++i)
        if (faces[i].kind != DEMO_KIND_WALL) face(&faces[i]);
    probe();
    view_fixed();
    for (uint32_t i = 0; i < s_scene->faces; ++i)
        if (faces[i].kind == DEMO_KIND_WALL) face(&faces[i]);
    dma_run(2, &s_ot[OT_LEN - 1], 0, 1, 0x01000401u);
    volatile uint32_t* result = (volatile uint32_t*)DEMO_RESULT;
    result[DEMO_WORD_FACES] = s_drawn | s_culled << 16;
}

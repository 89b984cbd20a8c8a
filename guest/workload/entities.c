/* Entities that move by behaviours picked from a table of functions, and
   are drawn by painters from a second, writable table, back to front. */
#include "workload.h"

/* Each entity moves by the behaviour its kind selects and is drawn by the painter its id selects.
   entities_reset has to run first, as it fills this array and seeds the random state that b_jitter
   goes on drawing from; then entities_step advances a frame and entities_draw paints the result.
   The array itself is never reordered: drawing sorts pointers to it, because b_chase finds its
   target by index. */
Entity g_entities[ENTITY_COUNT];
static uint64_t s_rng;

/* Positions and speeds are 16.16 fixed point: FIX(0.125) is 8192, an eighth of a pixel. */
#define FIX(v) ((int32_t)((v) * 65536))
#define LEFT FIX(8)
#define RIGHT FIX(SCREEN_W - 24)
#define TOP FIX(24)
#define BOTTOM FIX(SCREEN_H - 24)

typedef void (*behaviour_fn)(Entity* e, uint32_t frame);
typedef void (*painter_fn)(const Entity* e);

static int32_t clamp32(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

static void bounce(Entity* e) {
    /* The speed is turned before the clamp hides that an edge was crossed. Clamped onto the edge
       itself, the entity does not count as outside, so it isn't turned again until it crosses. */
    if (e->x < LEFT || e->x > RIGHT) e->vx = -e->vx;
    if (e->y < TOP || e->y > BOTTOM) e->vy = -e->vy;
    e->x = clamp32(e->x, LEFT, RIGHT);
    e->y = clamp32(e->y, TOP, BOTTOM);
}

static void b_drift(Entity* e, uint32_t frame) {
    (void)frame;
    e->x += e->vx;
    e->y += e->vy;
    bounce(e);
}

static void b_gravity(Entity* e, uint32_t frame) {
    (void)frame;
    e->vy += FIX(0.125);
    e->x += e->vx;
    e->y += e->vy;
    /* The floor is handled before bounce, which then finds y at BOTTOM and leaves vy alone;
       otherwise it would be turned twice. A fall at 4 pixels a frame comes back at 3.5. */
    if (e->y > BOTTOM) {
        e->y = BOTTOM;
        e->vy = -(e->vy * 7) / 8;
    }
    bounce(e);
}

static void b_orbit(Entity* e, uint32_t frame) {
    /* A square orbit: quarter turns every 32 frames. */
    switch ((frame >> 5) & 3) {
    case 0: e->x += FIX(1); break;
    case 1: e->y += FIX(1); break;
    case 2: e->x -= FIX(1); break;
    default: e->y -= FIX(1); break;
    }
    bounce(e);
}

static void b_zigzag(Entity* e, uint32_t frame) {
    e->x += e->vx;
    e->y += (frame & 8) ? FIX(2) : -FIX(2);
    bounce(e);
}

static void b_chase(Entity* e, uint32_t frame) {
    /* The target moves on by one index every 64 frames and may be the entity itself. Targets with
       a lower index have already moved in this frame. */
    const Entity* t = &g_entities[(e->id + frame / 64) % ENTITY_COUNT];
    e->vx += (t->x > e->x) ? FIX(0.0625) : -FIX(0.0625);
    e->vy += (t->y > e->y) ? FIX(0.0625) : -FIX(0.0625);
    e->vx = clamp32(e->vx, -FIX(3), FIX(3));
    e->vy = clamp32(e->vy, -FIX(3), FIX(3));
    e->x += e->vx;
    e->y += e->vy;
    bounce(e);
}

static void b_spiral(Entity* e, uint32_t frame) {
    int32_t r = (int32_t)(frame % 97);
    int32_t dx = (r & 1) ? r * 1024 : -r * 1024;
    int32_t dy = (r & 2) ? r * 768 : -r * 768;
    e->x += dx / 16 + e->vx / 4;
    e->y += dy / 16 + e->vy / 4;
    bounce(e);
}

static void b_jitter(Entity* e, uint32_t frame) {
    uint64_t r = rng64_next(&s_rng) ^ frame;
    /* 18 random bits less 0x20000 give a step from -2 to just under 2 pixels; x and y use separate
       bits. The random state is shared, so the order of the entities affects the result. */
    e->x += (int32_t)(r & 0x3FFFF) - 0x20000;
    e->y += (int32_t)((r >> 20) & 0x3FFFF) - 0x20000;
    bounce(e);
}

static void b_wrap(Entity* e, uint32_t frame) {
    (void)frame;
    e->x += e->vx * 2;
    e->y += e->vy;
    if (e->x > RIGHT) e->x = LEFT;
    if (e->x < LEFT) e->x = RIGHT;
    if (e->y > BOTTOM) e->y = TOP;
    if (e->y < TOP) e->y = BOTTOM;
}

static const behaviour_fn k_behaviours[8] = {
    b_drift, b_gravity, b_orbit, b_zigzag, b_chase, b_spiral, b_jitter, b_wrap,
};

static int32_t screen(int32_t v) {
    return v >> 16;
}

static void p_box(const Entity* e) {
    gpu_rect(e->colour, screen(e->x), screen(e->y), 12, 12);
}

static void p_frame(const Entity* e) {
    int x = screen(e->x), y = screen(e->y);
    gpu_rect(e->colour, x, y, 14, 2);
    gpu_rect(e->colour, x, y + 12, 14, 2);
    gpu_rect(e->colour, x, y, 2, 14);
    gpu_rect(e->colour, x + 12, y, 2, 14);
}

static void p_tri(const Entity* e) {
    int x = screen(e->x), y = screen(e->y);
    gpu_tri(e->colour, e->colour ^ 0xFFFFFFu, 0x808080u, x, y + 14, x + 7, y, x + 14, y + 14);
}

static void p_cross(const Entity* e) {
    int x = screen(e->x), y = screen(e->y);
    gpu_line(e->colour, x, y, x + 14, y + 14);
    gpu_line(e->colour, x + 14, y, x, y + 14);
}

static void p_label(const Entity* e) {
    char text[8];
    text_format(text, sizeof text, "%02u", (unsigned)(e->id % 100));
    gpu_text(e->colour, screen(e->x), screen(e->y), text);
}

/* Writable: a round may swap painters. */
static painter_fn s_painters[5] = {p_box, p_frame, p_tri, p_cross, p_label};

void entities_reset(uint32_t seed) {
    s_rng = 0x9E3779B97F4A7C15ull ^ seed;
    for (uint32_t i = 0; i < ENTITY_COUNT; ++i) {
        Entity* e = &g_entities[i];
        uint64_t r = rng64_next(&s_rng);
        e->x = LEFT + (int32_t)(r % (uint64_t)(RIGHT - LEFT));
        e->y = TOP + (int32_t)((r >> 24) % (uint64_t)(BOTTOM - TOP));
        e->vx = (int32_t)((r >> 8) & 0x3FFFF) - 0x20000;
        e->vy = (int32_t)((r >> 28) & 0x3FFFF) - 0x20000;
        e->depth = (int32_t)((r >> 40) & 0xFFFF);
        /* Each colour channel is at least 0x40. The top byte stays random, and the gpu calls mask
           it off. */
        e->colour = (uint32_t)(r >> 32) | 0x404040u;
        e->kind = (uint16_t)(i % 8);
        e->age = 0;
        e->id = i;
        e->key = r;
    }
    /* The swap outlasts the reset: a second odd seed puts the two painters back. */
    if (seed & 1) {
        painter_fn t = s_painters[0];
        s_painters[0] = s_painters[4];
        s_painters[4] = t;
    }
}

void entities_step(uint32_t frame) {
    for (uint32_t i = 0; i < ENTITY_COUNT; ++i) {
        Entity* e = &g_entities[i];
        k_behaviours[e->kind & 7](e, frame);
        e->age++;
        /* The mask keeps depth within 0 to 65535, so the product with 31 can't overflow. */
        e->depth = (e->depth * 31 + e->y / 1024 + (int32_t)frame) & 0xFFFF;
        /* Every 256 steps the kind moves on by 3 modulo 8, which visits all eight: 0, 3, 6, 1, 4,
           7, 2, 5. */
        if ((e->age & 255) == 0) e->kind = (uint16_t)((e->kind + 3) & 7);
    }
}

static int by_depth(const void* a, const void* b) {
    const Entity* const* x = a;
    const Entity* const* y = b;
    if ((*x)->depth != (*y)->depth) return (*x)->depth < (*y)->depth ? -1 : 1;
    /* Ids are unique, so equal depths still have one fixed order and the picture does not depend
       on how the sort treats ties. */
    return (*x)->id < (*y)->id ? -1 : (*x)->id > (*y)->id;
}

void entities_draw(void) {
    const Entity* order[ENTITY_COUNT];
    for (uint32_t i = 0; i < ENTITY_COUNT; ++i) order[i] = &g_entities[i];
    sort_quick(order, ENTITY_COUNT, sizeof order[0], by_depth);
    check(sort_is_sorted(order, ENTITY_COUNT, sizeof order[0], by_depth), 0x200);
    /* Ascending depth: entities with a larger depth are painted later and cover the others. */
    for (uint32_t i = 0; i < ENTITY_COUNT; ++i) s_painters[order[i]->id % 5](order[i]);
}

uint32_t entities_digest(void) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < ENTITY_COUNT; ++i) {
        const Entity* e = &g_entities[i];
        /* The shift keeps equal x and y from cancelling out, and the factor 33 makes the order of
           the entities count. */
        h = (h * 33) ^ (uint32_t)e->x ^ ((uint32_t)e->y << 3) ^ (uint32_t)e->depth;
    }
    return h;
}

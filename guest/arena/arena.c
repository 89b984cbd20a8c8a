/* The arena: a top-down action game's frame, built as a game is (gcc -O2,
   jump tables on). Actors are structs moved in 16.16 fixed point by
   controllers picked from a table of functions and a per-actor state
   machine (a switch); each frame a k-d tree is built over them by
   recursion and queried for every actor's neighbours, hits spawn particles
   from a pool, and everything is drawn back to front. The self-check counts
   each collision twice, by the tree and by brute force, and mixes every
   actor into the running checksum (../workload/check.c). */
#include "../workload/workload.h"

#define ACTORS 40
#define PARTICLES 96
/* Whole units to 16.16: FIX(1) is 65536. An argument above 32767 overflows int. */
#define FIX(v) ((int32_t)((v) * 65536))
/* The walls in 16.16; move() clamps positions to them, both ends included. */
#define ARENA_L FIX(16)
#define ARENA_R FIX(SCREEN_W - 16)
#define ARENA_T FIX(32)
#define ARENA_B FIX(SCREEN_H - 16)
#define RADIUS FIX(6)

/* The values index k_control, so a new mode needs its controller at the same place in that table. */
enum Mode { M_WANDER, M_CHASE, M_FLEE, M_STUNNED, M_CHARGE, M_REST, M_COUNT };

typedef struct Vec {
    int32_t x, y;
} Vec;

typedef struct Actor {
    Vec pos, vel;
    int32_t heading; /* 0..1023, a full turn */
    int32_t speed;   /* 16.16 per frame */
    /* The timer counts frames until after() picks the next mode; 0 means no timed change is
       pending. */
    uint16_t team, mode, timer, hp;
    uint32_t colour;
    int32_t target;  /* index, -1: none */
    uint32_t hits;
} Actor;

typedef struct Particle {
    Vec pos, vel;
    /* A life of 0 or less marks the slot as free. */
    int16_t life, size;
    uint32_t colour;
} Particle;

typedef struct Node {
    int16_t actor;      /* the actor split at */
    /* Node indices, -1 for an empty side. */
    int16_t left, right;
    uint8_t axis;
} Node;

static Actor s_actors[ACTORS];
static Particle s_particles[PARTICLES];
static Node s_nodes[ACTORS];
/* The actor indices that build() permutes; it must hold each one exactly once, in whatever order. */
static int16_t s_order[ACTORS];
/* Must be 0 before build() is called at the top, so that the root lands in node 0, where searches
   start. */
static int s_node_count;
static uint32_t s_rng = 1;
static int32_t s_sin[256]; /* a quarter turn, 2.14 fixed point */

/* A linear congruential generator. The lowest bits of its state repeat after very few steps, so
   they are dropped and 24 bits are returned. */
static uint32_t rnd(void) {
    s_rng = s_rng * 1103515245u + 12345u;
    return s_rng >> 8;
}

/* sin of a 1024-step angle in 2.14 fixed point, from the quarter table */
static int32_t fsin(int32_t a) {
    /* The mask wraps negative angles too: -256 becomes 768, three quarters of a turn. */
    a &= 1023;
    int32_t q = a >> 8, i = a & 255;
    switch (q) {
    case 0:
        return s_sin[i];
    case 1:
        /* The second quarter reads the table backwards: angle 256 takes entry 255 and angle 511
           takes entry 0. */
        return s_sin[255 - i];
    case 2:
        return -s_sin[i];
    default:
        return -s_sin[255 - i];
    }
}

static int32_t fcos(int32_t a) {
    return fsin(a + 256);
}

/* The product needs 64 bits before the shift: 1.5 times 2 is 98304 * 131072, already past 32 bits,
   and comes back as 196608, which is 3. */
static int32_t fmul(int32_t a, int32_t b) {
    return (int32_t)(((int64_t)a * b) >> 16);
}

/* The quarter sine table by a recurrence (no floating point on the target):
   s[n+1] = 2c s[n] - s[n-1], with c = cos(one step) in 2.30. */
static void make_sine(void) {
    const int64_t c = 1073721611; /* cos(2 pi / 1024) * 2^30 */
    int64_t prev = 0, cur = 6588397;   /* sin(2 pi / 1024) * 2^30 */
    s_sin[0] = 0;
    for (int n = 1; n < 256; ++n) {
        /* Rounds 2.30 to 2.14 by adding half of the last kept bit; the first step, 6588397,
           becomes 101. */
        s_sin[n] = (int32_t)((cur + (1 << 15)) >> 16);
        /* The doubled product stays near 2^61 at most, so it fits the 64-bit type. */
        int64_t next = ((2 * c * cur) >> 30) - prev;
        prev = cur;
        cur = next;
    }
}

static int32_t isqrt(uint32_t v) {
    /* Finds the root one binary digit at a time, starting from the largest power of four not above
       v, and rounds down. For 10 the bits 4 and 1 are both taken, r goes 4 then 3, and 3 is
       returned; 0 gives 0. */
    uint32_t r = 0, bit = 1u << 30;
    while (bit > v) bit >>= 2;
    while (bit) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return (int32_t)r;
}

/* distance in whole pixels between two positions */
static int32_t distance(const Vec* a, const Vec* b) {
    /* The shift rounds down, so the argument order matters: half a pixel apart gives 0 one way and
       1 the other. The two collision counts can agree because search() and collide() both pass the
       querying actor first. */
    int32_t dx = (a->x - b->x) >> 16, dy = (a->y - b->y) >> 16;
    return isqrt((uint32_t)(dx * dx + dy * dy));
}

/* the heading from a to b, by a binary search over the sine table */
static int32_t heading_to(const Vec* a, const Vec* b) {
    int32_t dx = (b->x - a->x) >> 8, dy = (b->y - a->y) >> 8;
    int32_t best = 0, best_err = 0x7FFFFFFF;
    /* Tries 32 evenly spaced headings, so the result is a multiple of 32, about 11 degrees. Equal
       positions match none and give 0. */
    for (int32_t h = 0; h < 1024; h += 32) {
        /* The cross product, zero when the heading lies along the line to b. It is also zero
           pointing directly away, which the positive dot product below rules out. The shift by 2
           turns 2.14 into 16.16. */
        int32_t err = fmul(fcos(h) << 2, dy) - fmul(fsin(h) << 2, dx);
        int32_t dot = fmul(fcos(h) << 2, dx) + fmul(fsin(h) << 2, dy);
        if (err < 0) err = -err;
        if (dot > 0 && err < best_err) {
            best_err = err;
            best = h;
        }
    }
    return best;
}

/* ---- controllers, one per mode, through a table ---- */

typedef void (*control_fn)(Actor* a, int self, uint32_t frame);

static int nearest(int self, int enemy_only);

static void c_wander(Actor* a, int self, uint32_t frame) {
    /* Adding the index staggers the turns: actor 0 turns at frames 0 and 16, actor 3 at 13 and 29.
       The turn is -64 to 63 steps. */
    if (((frame + (uint32_t)self) & 15) == 0) a->heading += (int32_t)(rnd() & 127) - 64;
    a->speed = FIX(1);
    int t = nearest(self, 1);
    /* nearest() gives -1 when no enemy is in reach, so t must be tested before it indexes the
       actors. */
    if (t >= 0 && distance(&a->pos, &s_actors[t].pos) < 60) {
        a->target = t;
        a->mode = a->hp > 2 ? M_CHASE : M_FLEE;
        a->timer = 40;
    }
}

static void c_chase(Actor* a, int self, uint32_t frame) {
    (void)self;
    (void)frame;
    if (a->target < 0) {
        a->mode = M_WANDER;
        return;
    }
    a->heading = heading_to(&a->pos, &s_actors[a->target].pos);
    a->speed = FIX(1) + FIX(1) / 2;
    if (distance(&a->pos, &s_actors[a->target].pos) < 24) {
        a->mode = M_CHARGE;
        /* main() takes one off in this same frame, so c_charge runs 11 times, about 33 pixels at 3
           a frame. */
        a->timer = 12;
    }
}

static void c_flee(Actor* a, int self, uint32_t frame) {
    (void)self;
    (void)frame;
    /* The arguments are swapped compared with c_chase, which gives the heading away from the
       target. */
    if (a->target >= 0) a->heading = heading_to(&s_actors[a->target].pos, &a->pos);
    a->speed = FIX(2);
}

static void c_stunned(Actor* a, int self, uint32_t frame) {
    (void)self;
    a->speed = 0;
    /* Shakes the heading left and right. A stun lasts 20 frames, ten of each sign, so the actor
       ends up facing as before. */
    a->heading += (frame & 1) ? 40 : -40;
}

static void c_charge(Actor* a, int self, uint32_t frame) {
    (void)self;
    (void)frame;
    /* The heading isn't updated, so the charge keeps the line the chase last aimed at. */
    a->speed = FIX(3);
}

static void c_rest(Actor* a, int self, uint32_t frame) {
    (void)self;
    (void)frame;
    /* Glides to a halt: from charging speed, 196608, repeated halving reaches 0 after 18 frames. */
    a->speed = a->speed / 2;
    if (a->hp < 5 && a->timer == 1) a->hp++;
}

static const control_fn k_control[M_COUNT] = {c_wander, c_chase, c_flee, c_stunned, c_charge, c_rest};

/* the next mode when the timer runs out */
static enum Mode after(const Actor* a) {
    switch (a->mode) {
    case M_CHASE:
        return M_WANDER;
    case M_FLEE:
        return M_REST;
    case M_STUNNED:
        return a->hp > 1 ? M_WANDER : M_REST;
    case M_CHARGE:
        return M_REST;
    case M_REST:
        return M_WANDER;
    default:
        return M_WANDER;
    }
}

/* ---- the k-d tree, built and searched by recursion ---- */

static int32_t coord(int i, int axis) {
    return axis ? s_actors[i].pos.y : s_actors[i].pos.x;
}

/* the order's [lo, hi) partially sorted so that its median is in place */
static void select_median(int lo, int hi, int k, int axis) {
    /* Quickselect: partitions around a pivot and keeps only the side that holds k. Afterwards
       nothing before k has a larger coordinate and nothing after it a smaller one. For coordinates
       5 2 9 and k 1, the first pass gives 2 5 9 and the second narrows to the 5. */
    while (hi - lo > 1) {
        /* The pivot is kept as a value because the swaps may move its slot. Its presence in the
           range also stops both inner scans. */
        int32_t pivot = coord(s_order[(lo + hi) / 2], axis);
        int i = lo, j = hi - 1;
        while (i <= j) {
            while (coord(s_order[i], axis) < pivot) ++i;
            while (coord(s_order[j], axis) > pivot) --j;
            if (i <= j) {
                int16_t t = s_order[i];
                s_order[i++] = s_order[j];
                s_order[j--] = t;
            }
        }
        /* When k falls between j and i, its element equals the pivot and is already in place. */
        if (k <= j)
            hi = j + 1;
        else if (k >= i)
            lo = i;
        else
            return;
    }
}

static int build(int lo, int hi, int depth) {
    if (lo >= hi) return -1;
    /* Levels alternate between x and y. Halving 40 actors bounds the recursion at six levels of
       nodes. */
    int axis = depth & 1, mid = (lo + hi) / 2;
    select_median(lo, hi, mid, axis);
    /* The node is claimed before the recursion, so a parent's index is lower than its children's. */
    int n = s_node_count++;
    s_nodes[n].actor = s_order[mid];
    s_nodes[n].axis = (uint8_t)axis;
    s_nodes[n].left = (int16_t)build(lo, mid, depth + 1);
    s_nodes[n].right = (int16_t)build(mid + 1, hi, depth + 1);
    return n;
}

/* the actors within r pixels of p, each passed to visit */
typedef void (*visit_fn)(int self, int other, void* data);

static void search(int node, int self, const Vec* p, int32_t r, visit_fn visit, void* data) {
    if (node < 0) return;
    const Node* n = &s_nodes[node];
    int i = n->actor;
    if (i != self && distance(p, &s_actors[i].pos) <= r) visit(self, i, data);
    /* Signed distance in pixels from the splitting line, positive on the right side. */
    int32_t d = ((n->axis ? p->y : p->x) - coord(i, n->axis)) >> 16;
    /* A side is skipped only when the line alone is farther away than r: with r 12 and d 20 only
       the right is searched. Equal coordinates may lie on either side, so both tests include the
       boundary. */
    if (d <= r) search(n->left, self, p, r, visit, data);
    if (d >= -r) search(n->right, self, p, r, visit, data);
}

typedef struct Nearest {
    int best;
    int32_t best_d;
    int enemy_only;
} Nearest;

static void v_nearest(int self, int other, void* data) {
    Nearest* n = data;
    if (n->enemy_only && s_actors[other].team == s_actors[self].team) return;
    int32_t d = distance(&s_actors[self].pos, &s_actors[other].pos);
    /* Equal distances go to the lower index, so the answer doesn't depend on the order in which
       the tree visits actors. */
    if (d < n->best_d || (d == n->best_d && other < n->best)) {
        n->best_d = d;
        n->best = other;
    }
}

static int nearest(int self, int enemy_only) {
    Nearest n = {-1, 0x7FFFFFFF, enemy_only};
    /* Looks no farther than 80 pixels; best stays -1 when nothing qualifies. */
    search(0, self, &s_actors[self].pos, 80, v_nearest, &n);
    return n.best;
}

static void v_count(int self, int other, void* data) {
    (void)self;
    (void)other;
    ++*(uint32_t*)data;
}

/* ---- particles ---- */

static void spawn(const Vec* at, uint32_t colour, int count) {
    /* Takes free slots from the front; when the pool is full, the remaining particles are dropped. */
    for (int i = 0; i < PARTICLES && count > 0; ++i) {
        Particle* p = &s_particles[i];
        if (p->life > 0) continue;
        int32_t h = (int32_t)(rnd() & 1023);
        p->pos = *at;
        /* Doubling a 2.14 value gives half a pixel per frame in 16.16, since 16384 becomes 32768. */
        p->vel.x = fcos(h) << 1;
        p->vel.y = fsin(h) << 1;
        p->life = (int16_t)(12 + (rnd() & 15));
        p->size = (int16_t)(2 + (rnd() & 1));
        p->colour = colour;
        --count;
    }
}

static void particles_step(void) {
    for (int i = 0; i < PARTICLES; ++i) {
        Particle* p = &s_particles[i];
        if (p->life <= 0) continue;
        p->pos.x += p->vel.x;
        p->pos.y += p->vel.y;
        /* Drag: an eighth of the speed goes each frame, so 32768 becomes 28672. */
        p->vel.x -= p->vel.x >> 3;
        p->vel.y -= p->vel.y >> 3;
        p->life--;
    }
}

/* ---- the frame ---- */

static void reset(uint32_t seed) {
    s_rng = seed | 1u;
    for (int i = 0; i < ACTORS; ++i) {
        Actor* a = &s_actors[i];
        a->pos.x = ARENA_L + (int32_t)(rnd() % (uint32_t)(ARENA_R - ARENA_L));
        a->pos.y = ARENA_T + (int32_t)(rnd() % (uint32_t)(ARENA_B - ARENA_T));
        a->vel.x = a->vel.y = 0;
        a->heading = (int32_t)(rnd() & 1023);
        a->speed = FIX(1);
        a->team = (uint16_t)(i & 3);
        a->mode = M_WANDER;
        a->timer = 0;
        a->hp = 5;
        /* The per-team step never carries between colour bytes: team 3 gives 0xF090C0. */
        a->colour = 0x3030C0u + 0x402000u * a->team;
        a->target = -1;
        a->hits = 0;
    }
    for (int i = 0; i < PARTICLES; ++i) s_particles[i].life = 0;
}

static void collide(uint32_t* tree_pairs, uint32_t* brute_pairs) {
    /* Queries from every actor, so two actors in range normally count twice, just as in the
       ordered pairs of the loops below. */
    for (int i = 0; i < ACTORS; ++i) search(0, i, &s_actors[i].pos, 12, v_count, tree_pairs);
    for (int i = 0; i < ACTORS; ++i)
        for (int j = 0; j < ACTORS; ++j)
            if (i != j && distance(&s_actors[i].pos, &s_actors[j].pos) <= 12) {
                ++*brute_pairs;
                Actor *a = &s_actors[i], *b = &s_actors[j];
                /* Stunned actors can't be hit again. A charger stunned here before its own turn as
                   i no longer strikes, so of two facing chargers the lower index wins. */
                if (a->team != b->team && a->mode == M_CHARGE && b->mode != M_STUNNED) {
                    b->mode = M_STUNNED;
                    b->timer = 20;
                    /* hp is unsigned; the test keeps it from wrapping below 0. */
                    if (b->hp) b->hp--;
                    a->hits++;
                    /* Draws from the shared random stream, so the order in which hits are found
                       affects later wandering and thus the checksum. */
                    spawn(&b->pos, a->colour, 6);
                }
            }
}

static void move(Actor* a) {
    a->vel.x = fmul(fcos(a->heading) << 2, a->speed);
    a->vel.y = fmul(fsin(a->heading) << 2, a->speed);
    a->pos.x += a->vel.x;
    a->pos.y += a->vel.y;
    if (a->pos.x < ARENA_L || a->pos.x > ARENA_R) {
        /* Mirrors the horizontal direction: 0 becomes 512 and 128 becomes 384. The heading may
           leave 0..1023 here; fsin() wraps it. */
        a->heading = 512 - a->heading;
        a->pos.x = a->pos.x < ARENA_L ? ARENA_L : ARENA_R;
    }
    if (a->pos.y < ARENA_T || a->pos.y > ARENA_B) {
        a->heading = -a->heading;
        a->pos.y = a->pos.y < ARENA_T ? ARENA_T : ARENA_B;
    }
}

static int deeper(const void* x, const void* y) {
    const Actor *a = &s_actors[*(const int16_t*)x], *b = &s_actors[*(const int16_t*)y];
    /* Smaller y comes first, so actors with larger y are drawn over them. The index breaks ties,
       which leaves no order for the sort to choose. */
    return a->pos.y != b->pos.y ? (a->pos.y < b->pos.y ? -1 : 1) : *(const int16_t*)x - *(const int16_t*)y;
}

static void draw(uint32_t frame) {
    /* A separate array, so sorting for drawing doesn't disturb the order the tree uses. */
    int16_t order[ACTORS];
    for (int i = 0; i < ACTORS; ++i) order[i] = (int16_t)i;
    sort_quick(order, ACTORS, sizeof order[0], deeper);
    for (int k = 0; k < ACTORS; ++k) {
        const Actor* a = &s_actors[order[k]];
        int x = a->pos.x >> 16, y = a->pos.y >> 16;
        /* Flashes while stunned, two frames pale and two in the team colour. */
        uint32_t c = a->mode == M_STUNNED && (frame & 2) ? 0xF0F0F0u : a->colour;
        gpu_rect(c, x - 5, y - 5, 10, 10);
        /* 16384 >> 11 is 8, so the facing line is about 8 pixels long. */
        int hx = x + (fcos(a->heading) >> 11), hy = y + (fsin(a->heading) >> 11);
        gpu_line(0xF0F0F0u, x, y, hx, hy);
    }
    for (int i = 0; i < PARTICLES; ++i) {
        const Particle* p = &s_particles[i];
        if (p->life > 0) gpu_rect(p->colour, p->pos.x >> 16, p->pos.y >> 16, p->size, p->size);
    }
}

static uint32_t digest(void) {
    uint32_t d = 0;
    for (int i = 0; i < ACTORS; ++i) {
        const Actor* a = &s_actors[i];
        /* Multiplying by 31 at each step makes the actor order count; the sum wraps at 32 bits.
           Heading and timer enter only through their later effect on position and mode. */
        d = d * 31u + (uint32_t)a->pos.x + (uint32_t)a->pos.y * 7u + a->mode * 131u + a->hp + a->hits * 977u;
    }
    return d;
}

int main(void) {
    uint32_t frame = 0, round = 0;
    char line[40];
    check_init();
    gpu_init();
    make_sine();
    /* Checks the recurrence at its end and middle: 1.0 is 16384 and the sine of 45 degrees about
       11585. */
    check(s_sin[255] > 16370 && s_sin[255] <= 16384 && s_sin[128] > 11580 && s_sin[128] < 11590, 0xA0000001u);
    reset(12345u);
    for (;;) {
        gpu_begin_frame(0x102010u);
        for (int i = 0; i < ACTORS; ++i) s_order[i] = (int16_t)i;
        s_node_count = 0;
        /* The controllers search this tree for enemies, so it must exist before the loop below. */
        build(0, ACTORS, 0);
        for (int i = 0; i < ACTORS; ++i) {
            Actor* a = &s_actors[i];
            k_control[a->mode](a, i, frame);
            /* Testing the timer first also keeps an idle one from wrapping to 65535. */
            if (a->timer && --a->timer == 0) a->mode = (uint16_t)after(a);
            move(a);
        }
        /* the actors moved: the tree again before it finds their collisions */
        s_node_count = 0;
        build(0, ACTORS, 0);
        uint32_t tree_pairs = 0, brute_pairs = 0;
        collide(&tree_pairs, &brute_pairs);
        check(tree_pairs == brute_pairs, 0xA0000002u);
        particles_step();
        draw(frame);
        check_mix(digest());
        text_format(line, sizeof line, "ARENA %u P%u", frame, tree_pairs);
        gpu_text(0xF0F0F0u, 8, 8, line);
        text_format(line, sizeof line, "R%u %08X", round, check_sum());
        gpu_text(check_failures() ? 0x0000F0u : 0x00F000u, 8, 224, line);
        gpu_end_frame();
        /* A round is 300 frames. The frame counter isn't restarted, so it keeps driving the
           stagger and flashing across rounds. */
        if (++frame % 300 == 0) {
            check_round_done();
            reset(12345u + ++round);
        }
    }
}

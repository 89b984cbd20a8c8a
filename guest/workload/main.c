/* The workload's frame loop: a state machine whose every step draws one
   frame into the hidden buffer and then shows it. Play frames move and
   sort the entities and run the effects; between them the test rounds run
   one per frame, each checking its module; a report frame closes a round. */
#include "workload.h"

/* The values index k_background, so a new state needs a colour at the same position there. */
enum State {
    ST_INTRO,
    ST_PLAY,
    ST_VM,
    ST_SORT,
    ST_RECURSE,
    ST_MATH,
    ST_TEXT,
    ST_EFFECTS,
    ST_REPORT,
};

#define INTRO_FRAMES 8
#define PLAY_FRAMES 24

static const uint32_t k_background[] = {
    0x101010u, 0x302010u, 0x103020u, 0x201030u, 0x303010u, 0x103030u, 0x301030u, 0x202020u, 0x004000u,
};

typedef struct Machine {
    enum State state;
    uint32_t frame;      /* frames drawn */
    uint32_t in_state;   /* frames in this state */
    uint32_t seed;
    uint32_t rounds;
} Machine;

/* The second line turns to the failure colour once check_failures() is non-zero. Both texts go
   through text_format, which cuts at the size of line, so a long name is shortened instead of
   overrunning it. */
static void hud(const Machine* m, const char* name) {
    char line[40];
    text_format(line, sizeof line, "%s %u", name, m->frame);
    gpu_text(0xF0F0F0u, 8, 8, line);
    text_format(line, sizeof line, "R%u %08X", m->rounds, check_sum());
    gpu_text(check_failures() ? 0x0000F0u : 0x00F000u, 8, 224, line);
}

/* Multiplies before dividing, since done / total alone would be 0 until the end: 1 of 6 gives 240
   / 6 = 40 pixels. total must not be 0, and done must not pass total or the bar leaves its track. */
static void progress(uint32_t done, uint32_t total, uint32_t colour) {
    gpu_rect(0x404040u, 40, 110, 240, 20);
    gpu_rect(colour, 40, 110, (int)(240 * done / total), 20);
}

/* Draws the frame for m->state and returns the state for the next one. It leaves state, frame and
   in_state to main. */
static enum State step(Machine* m) {
    gpu_begin_frame(k_background[m->state]);
    switch (m->state) {
    case ST_INTRO:
        gpu_text(0x80F0F0u, 100, 100, "QUELVARON WORKLOAD");
        progress(m->in_state + 1, INTRO_FRAMES, 0x00C0C0u);
        hud(m, "INTRO");
        /* in_state is 0 on the first frame, so the test passes on the one where it is 7, after 8
           frames. */
        return m->in_state + 1 >= INTRO_FRAMES ? ST_PLAY : ST_INTRO;
    case ST_PLAY:
        entities_step(m->frame);
        effects_run(m->frame, m->seed);
        entities_draw();
        hud(m, "PLAY");
        return m->in_state + 1 >= PLAY_FRAMES ? ST_VM : ST_PLAY;
    case ST_VM:
        vm_round(m->seed);
        progress(1, 6, 0xC00000u);
        hud(m, "VM");
        return ST_SORT;
    case ST_SORT:
        sort_round(m->seed);
        progress(2, 6, 0xC06000u);
        hud(m, "SORT");
        return ST_RECURSE;
    case ST_RECURSE:
        recurse_round(m->seed);
        progress(3, 6, 0xC0C000u);
        hud(m, "RECURSE");
        return ST_MATH;
    case ST_MATH:
        math64_round(m->seed);
        progress(4, 6, 0x00C000u);
        hud(m, "MATH");
        return ST_TEXT;
    case ST_TEXT:
        text_round(m->seed);
        progress(5, 6, 0x0000C0u);
        hud(m, "TEXT");
        return ST_EFFECTS;
    case ST_EFFECTS:
        effects_round(m->seed);
        progress(6, 6, 0xC000C0u);
        hud(m, "EFFECTS");
        return ST_REPORT;
    case ST_REPORT:
    default:
        /* The digest must be taken before entities_reset below, which starts the entities over
           from the new seed. */
        check_mix(entities_digest());
        check_round_done();
        m->rounds++;
        m->seed = m->seed * 69069u + 1u;
        entities_reset(m->seed);
        hud(m, check_failures() ? "FAIL" : "PASS");
        return ST_PLAY;
    }
}

int main(void) {
    Machine m = {ST_INTRO, 0, 0, 12345u, 0};
    check_init();
    gpu_init();
    entities_reset(m.seed);
    for (;;) {
        enum State next = step(&m);
        gpu_end_frame();
        m.frame++;
        /* Compares with the old state, so it has to run before m.state is overwritten. */
        m.in_state = next == m.state ? m.in_state + 1 : 0;
        m.state = next;
    }
}

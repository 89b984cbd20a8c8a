/*
 * Keeps the check counts in the result block and times waits by polling root counter 1, so a wait
 * still ends when no interrupt comes. start must run first, because it clears the counts and sets
 * the counter mode the waits rely on. The pad and card waits pass wait_until a predicate without
 * arguments, so what it tests or finds lives in file-level variables.
 */
#include "doc.h"

Entry g_entry;
volatile uint8_t g_pad1[0x22], g_pad2[0x22];

#define RUN RESULT[1]
#define FAILED RESULT[2]
#define FIRST RESULT[3]

#define T1_COUNT (*(volatile uint32_t*)0x1F801110u)
#define T1_MODE (*(volatile uint32_t*)0x1F801114u)
#define T1_HBLANK_CLOCK 0x0100u /* free run, no interrupt, one count per line */
#define LINES_PER_FRAME 263u

void start(void) {
    RESULT[0] = 0;
    RUN = FAILED = FIRST = 0;
    T1_MODE = T1_HBLANK_CLOCK;
    printf("%s: entry SR %08X, I_MASK %08X, sp %08X, a0 %08X, a1 %08X\n", g_program, g_entry.sr,
           g_entry.i_mask, g_entry.sp, g_entry.a0, g_entry.a1);
}

/* Both bounds are inclusive and compared unsigned: FFFFFFFFh fails a range of 0..30 as too high.
   Equal bounds make an exact check. */
static void record(uint32_t id, const char* what, uint32_t got, uint32_t lo, uint32_t hi) {
    RUN = RUN + 1;
    if (got >= lo && got <= hi) {
        printf("ok %s #%d %s\n", g_program, id, what);
        return;
    }
    if (FAILED == 0) FIRST = id;
    FAILED = FAILED + 1;
    if (lo == hi)
        printf("FAIL %s #%d %s: got %08X, want %08X\n", g_program, id, what, got, lo);
    else
        printf("FAIL %s #%d %s: got %08X, want %08X..%08X\n", g_program, id, what, got, lo, hi);
}

void expect(uint32_t id, const char* what, uint32_t got, uint32_t want) {
    record(id, what, got, want, want);
}

void expect_within(uint32_t id, const char* what, uint32_t got, uint32_t lo, uint32_t hi) {
    record(id, what, got, lo, hi);
}

void verdict(void) {
    RESULT[0] = FAILED ? 0 : 0x53534150u; /* "PASS" */
    printf("%s: %d checks, %d failed\n", g_program, RUN, FAILED);
}

void clock_start(Clock* c) {
    c->last = T1_COUNT & 0xFFFF;
    c->lines = 0;
}

uint32_t clock_frames(Clock* c) {
    uint32_t now = T1_COUNT & 0xFFFF;
    /* The mask carries the difference over one wrap of the 16-bit count: from FFF0h to 0010h adds
       20h, 32 lines. A gap of 65,536 lines or more loses whole turns. */
    c->lines += (now - c->last) & 0xFFFF;
    c->last = now;
    return c->lines / LINES_PER_FRAME;
}

/* done() is asked every TICK_LINES lines of the clock, not as often as the
   loop runs: how often a program loop runs between two interrupts depends
   on where each engine takes them, and the kernel calls done() may make
   are then made as many times natively as interpreted. */
#define TICK_LINES 8u

uint32_t wait_until(int (*done)(void), uint32_t frames) {
    Clock c;
    clock_start(&c);
    /* Zero makes the first pass ask done() at once. */
    uint32_t next = 0;
    for (;;) {
        uint32_t f = clock_frames(&c);
        if (c.lines >= next) {
            next = c.lines + TICK_LINES;
            if (done()) return f;
        }
        /* With frames 30 this gives up once 31 whole frames have passed, and returns 31. */
        if (f > frames) return frames + 1;
    }
}

static int pad1_written(void) {
    return g_pad1[0] != 0x55;
}

uint32_t pad_wait(uint32_t frames) {
    g_pad1[0] = 0x55;
    return wait_until(pad1_written, frames);
}

static uint32_t s_card_ev[4];
static const uint32_t k_card_specs[4] = {EV_SPEC_IO_DONE, EV_SPEC_TIMEOUT, EV_SPEC_NEW_DEVICE, EV_SPEC_ERROR};

void card_events_open(void) {
    for (int i = 0; i < 4; ++i) {
        s_card_ev[i] = OpenEvent(EV_CLASS_CARD, k_card_specs[i], EV_MODE_READY, 0);
        EnableEvent(s_card_ev[i]);
    }
}

static uint32_t s_card_seen;

static int card_delivered(void) {
    for (int i = 0; i < 4; ++i)
        if (TestEvent(s_card_ev[i])) {
            s_card_seen = k_card_specs[i];
            return 1;
        }
    return 0;
}

uint32_t card_event(uint32_t frames) {
    /* Cleared first, so a timeout returns 0 and not the previous call's spec. */
    s_card_seen = 0;
    wait_until(card_delivered, frames);
    return s_card_seen;
}

uint32_t vblank_event_open(void) {
    uint32_t ev = OpenEvent(EV_CLASS_RCNT(3), EV_SPEC_INTERRUPTED, EV_MODE_READY, 0);
    EnableEvent(ev);
    enable_timer_irq(3);
    return ev;
}

uint32_t vblank_events(uint32_t ev, uint32_t frames) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        Clock c;
        clock_start(&c);
        while (clock_frames(&c) < 1) {
        }
        /* TestEvent takes the delivery, so two VBlanks within one frame count once, and one
           pending from before the call counts in the first frame. */
        n += TestEvent(ev) ? 1 : 0;
    }
    return n;
}

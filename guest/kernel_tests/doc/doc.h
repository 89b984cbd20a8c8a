/* What the programs that use only the kernel's documented calls share:
   the entry state crt0.S kept, checks that each print a line ("ok
   <program> #<n> <what>" or "FAIL <program> #<n> <what>: got <value>,
   want <value>") and leave "PASS" in the result block at 0x801FF000 once
   all passed, a frame clock of their own (root counter 1 counting
   horizontal retraces, so that no wait depends on an interrupt), and the
   pad, card and VBlank helpers the programs have in common. None of them
   writes SR or I_MASK. */
#pragma once

#include <stdint.h>

#include "bios.h"

#define RESULT ((volatile uint32_t*)0x801FF000u)
#define I_STAT (*(volatile uint32_t*)0x1F801070u)
#define I_MASK_NOW (*(volatile uint32_t*)0x1F801074u)

#define SR_IEC 0x00000001u /* interrupts on */
#define SR_IM2 0x00000400u /* the interrupt controller's line */

typedef struct Entry {
    uint32_t sr, i_mask, sp, a0, a1;
} Entry;

extern Entry g_entry;
extern const char* g_program;
uint32_t sr_now(void);

void expect(uint32_t id, const char* what, uint32_t got, uint32_t want);
/* got within [lo, hi]. */
void expect_within(uint32_t id, const char* what, uint32_t got, uint32_t lo, uint32_t hi);
/* The entry state printed, the counts cleared, root counter 1 set to count
   lines for the frame clock: the first thing main does. */
void start(void);
/* Writes the result block and prints "<program>: <n> checks, <f> failed". */
void verdict(void);

/* The frame clock: frames (of 263 lines) since clock_start. Read it at
   least every 240 frames. */
typedef struct Clock {
    uint32_t lines, last;
} Clock;
void clock_start(Clock* c);
uint32_t clock_frames(Clock* c);
/* Asks done() until it answers non-zero or `frames` frames passed; the
   frames it took, or `frames` + 1 when it timed out. */
uint32_t wait_until(int (*done)(void), uint32_t frames);

/* The pad recipe's buffers, InitPAD2(g_pad1, 22h, g_pad2, 22h). */
extern volatile uint8_t g_pad1[0x22], g_pad2[0x22];
/* Marks buffer 1's status 55h and waits (up to `frames`) for the kernel
   to write it again: the VBlank wait the pad buffers give. */
uint32_t pad_wait(uint32_t frames);

/* The memory-card events F0000011h (done 0004h, timeout 0100h, new card
   2000h, error 8000h), opened and enabled. */
void card_events_open(void);
/* The spec of the first card event delivered within `frames`, else 0. */
uint32_t card_event(uint32_t frames);

/* The VBlank root-counter event F2000003h/0002h, opened and enabled, and
   the VBlank interrupt enabled through enable_timer_irq(3). */
uint32_t vblank_event_open(void);
/* Times TestEvent(ev) answered 1, asked at the end of each of `frames`
   frames: one per frame while there is one VBlank event per frame. */
uint32_t vblank_events(uint32_t ev, uint32_t frames);

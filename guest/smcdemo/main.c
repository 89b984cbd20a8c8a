/* The self-modifying demo: each frame it fills the screen and the bands of a
   box whose colours a routine computes. The routine is not part of the program's text:
   the demo writes its machine code into RAM at run time, flushes the
   instruction cache as a program must after writing code, and calls it
   through a pointer; at a fixed frame it rewrites one instruction of it.
   Right after the rewrite it reads the disc's volume descriptor, a disc
   load after the game started (so captures of what ran begin there), and it
   reports "PASS" when that read found "CD001". */
#include <stdint.h>

#define CD_POLL_IO 0x1F801000u
#include "cd_poll.h"
#include "../demo/demo_gpu.h"
#include "smc.h"

#define REG8(a) (*(volatile uint8_t*)(a))
#define REG32(a) (*(volatile uint32_t*)(a))
#define I_MASK REG32(0x1F801074u)
#define KERNEL_VBLANKS REG32(0x80000500u)

#define SECTOR_WORDS 512u
#define PVD_LBA 16u

/* The routine: sll v0, a0, 5 / jr ra / xori v0, v0, key (in the delay
   slot). */
#define OP_SLL_V0_A0_5 0x00041140u
#define OP_JR_RA 0x03E00008u
#define OP_XORI_V0_V0 0x38420000u

typedef uint32_t (*routine_fn)(uint32_t);
/* Read through a pointer at every call, so the call is a register jump. */
static routine_fn volatile s_routine = (routine_fn)SMC_ROUTINE;

static uint32_t sector[SECTOR_WORDS];

static void fill(uint32_t colour, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    GP0 = 0x02000000u | (colour & 0xFFFFFFu);
    GP0 = xy(x, y);
    GP0 = xy(w, h);
}

/* One 2048-byte sector by DMA channel 3 (the BIOS leaves the drive in that
   mode). */
static int read_sector(uint32_t lba, uint32_t* dst) {
    uint32_t at = lba + 150;
    uint8_t loc[3] = {cd_bcd(at / 4500), cd_bcd(at / 75 % 60), cd_bcd(at % 75)};
    if (cd_command(CMD_SETLOC, loc, 3) != INT_ACK) return 0;
    if (cd_command(CMD_READN, 0, 0) != INT_ACK) return 0;
    if (cd_wait() != INT_DATA) return 0;
    REG8(CD_INDEX) = 0;
    REG8(CD_3) = 0x80; /* want data */
    cd_dma_sector(dst, SECTOR_WORDS);
    REG8(CD_3) = 0x00;
    cd_ack();
    cd_pause();
    return 1;
}

static int volume_descriptor_read(void) {
    if (!read_sector(PVD_LBA, sector)) return 0;
    const uint8_t* b = (const uint8_t*)sector;
    return b[1] == 'C' && b[2] == 'D' && b[3] == '0' && b[4] == '0' && b[5] == '1';
}

/* Invalidates every instruction-cache line: with the cache isolated and tag
   test on, a store to each line's address clears its valid bits. */
static void flush_icache(void) {
    volatile uint32_t* cache_control = (volatile uint32_t*)0xFFFE0130u;
    uint32_t sr, saved = *cache_control;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    *cache_control = 0x804u;
    /* interrupts off while isolated: a handler's stores would miss RAM */
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"((sr & ~1u) | 0x10000u));
    for (uint32_t line = 0; line < 0x1000u; line += 16) *(volatile uint32_t*)line = 0;
    __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(sr));
    *cache_control = saved;
}

static void write_routine(uint32_t key) {
    volatile uint32_t* code = (volatile uint32_t*)SMC_ROUTINE;
    code[0] = OP_SLL_V0_A0_5;
    code[1] = OP_JR_RA;
    code[2] = OP_XORI_V0_V0 | (key & 0xFFFFu);
    flush_icache();
}

static void wait_vblank(void) {
    uint32_t start = KERNEL_VBLANKS;
    while (KERNEL_VBLANKS == start) {
    }
}

int main(void) {
    volatile uint32_t* result = (volatile uint32_t*)SMC_RESULT;
    int disc_ok = 0;
    gpu_setup();
    write_routine(SMC_KEY_FIRST);
    I_MASK = 1u;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u)); /* IM2 + IEc */
    for (uint32_t frame = 0;; ++frame) {
        if (frame == SMC_REWRITE_FRAME) {
            write_routine(SMC_KEY_SECOND);
            disc_ok = volume_descriptor_read();
        }
        fill(SMC_BACKGROUND, 0, 0, SMC_WIDTH, SMC_HEIGHT);
        for (uint32_t band = 0; band < SMC_BANDS; ++band)
            fill(s_routine(frame * SMC_BANDS + band), SMC_BOX_X, SMC_BOX_Y + band * SMC_BAND_H, SMC_BOX_W,
                 SMC_BAND_H);
        result[1] = frame;
        if (frame == SMC_PASS_FRAME && disc_ok) result[0] = 0x53534150u; /* "PASS" */
        wait_vblank();
    }
}

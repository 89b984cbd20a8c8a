/* Polled CD-ROM drive commands for guest programs: acknowledge, wait for the
   next interrupt, send a command, pause, and move a sector by DMA channel 3.
   CD_POLL_IO is the I/O register base as the program reaches it (uncached
   0xBF801000 from ROM, 0x1F801000 from RAM programs). */
#pragma once

#include <stdint.h>

#define CD_INDEX (CD_POLL_IO + 0x800u)
#define CD_1 (CD_POLL_IO + 0x801u)
#define CD_2 (CD_POLL_IO + 0x802u)
#define CD_3 (CD_POLL_IO + 0x803u)
#define CD_D3_MADR (CD_POLL_IO + 0x0B0u)
#define CD_D3_BCR (CD_POLL_IO + 0x0B4u)
#define CD_D3_CHCR (CD_POLL_IO + 0x0B8u)
#define CD_DPCR (CD_POLL_IO + 0x0F0u)
#define CD_REG8(a) (*(volatile uint8_t*)(a))
#define CD_REG32(a) (*(volatile uint32_t*)(a))

enum {
    CMD_SETLOC = 0x02,
    CMD_PLAY = 0x03,
    CMD_READN = 0x06,
    CMD_PAUSE = 0x09,
    CMD_INIT = 0x0A,
    CMD_DEMUTE = 0x0C,
    CMD_SETFILTER = 0x0D,
    CMD_SETMODE = 0x0E,
    CMD_READS = 0x1B,
};
enum { INT_DATA = 1, INT_COMPLETE = 2, INT_ACK = 3, INT_END = 4, INT_ERROR = 5 };

static inline void cd_ack(void) {
    CD_REG8(CD_INDEX) = 1;
    CD_REG8(CD_3) = 0x1F;
    CD_REG8(CD_INDEX) = 0;
}

/* The next interrupt type with its response drained (not acknowledged); 0
   when none came within a generous poll budget. */
static inline int cd_wait(void) {
    for (uint32_t spin = 0; spin < 0x400000u; ++spin) {
        CD_REG8(CD_INDEX) = 1;
        int type = CD_REG8(CD_3) & 7;
        if (type) {
            CD_REG8(CD_INDEX) = 0;
            while (CD_REG8(CD_INDEX) & 0x20) (void)CD_REG8(CD_1);
            return type;
        }
    }
    return 0;
}

/* Sends a command with its parameters; the first interrupt's type,
   acknowledged. */
static inline int cd_command(int cmd, const uint8_t* params, int count) {
    while (CD_REG8(CD_INDEX) & 0x80) {
    }
    cd_ack();
    for (int i = 0; i < count; ++i) CD_REG8(CD_2) = params[i];
    CD_REG8(CD_1) = (uint8_t)cmd;
    int type = cd_wait();
    cd_ack();
    return type;
}

static inline uint8_t cd_bcd(uint32_t v) {
    return (uint8_t)((v / 10) << 4 | (v % 10));
}

/* Pause, waiting for its completion. */
static inline void cd_pause(void) {
    if (cd_command(CMD_PAUSE, 0, 0) == INT_ACK) {
        cd_wait();
        cd_ack();
    }
}

/* Moves `words` words of the requested sector to dst by DMA channel 3. */
static inline void cd_dma_sector(void* dst, uint32_t words) {
    CD_REG32(CD_DPCR) |= 0x8000u;
    CD_REG32(CD_D3_MADR) = (uint32_t)dst & 0x1FFFFFu;
    CD_REG32(CD_D3_BCR) = 0x00010000u | words;
    CD_REG32(CD_D3_CHCR) = 0x11000000u;
    while (CD_REG32(CD_D3_CHCR) & 0x01000000u) {
    }
}

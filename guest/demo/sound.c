/* Sound: the bank uploaded to sound RAM by DMA channel 4 and read back,
   the jingle on voices 0-3 through the reverb (the "Room" preset), the tone
   on voice 4, and the CD input (audio track and XA) enabled and captured. */
#include "demo_parts.h"

#define SPU(off) IO16(0x1F801C00u + (off))
#define VOICE(v, reg) SPU((v)*16u + (reg))
#define V_VOL_L 0x0
#define V_VOL_R 0x2
#define V_PITCH 0x4
#define V_START 0x6
#define V_ADSR_LO 0x8
#define V_ADSR_HI 0xA
#define V_ADSR_VOL 0xC
#define MAIN_VOL_L 0x180
#define MAIN_VOL_R 0x182
#define REVERB_VOL_L 0x184
#define REVERB_VOL_R 0x186
#define KEY_ON 0x188
#define KEY_OFF 0x18C
#define REVERB_ON 0x198
#define REVERB_BASE 0x1A2
#define TRANSFER_ADDR 0x1A6
#define SPUCNT 0x1AA
#define TRANSFER_CTRL 0x1AC
#define SPUSTAT 0x1AE
#define CD_VOL_L 0x1B0
#define CD_VOL_R 0x1B2
#define SPU_DELAY IO32(0x1F801014u)

#define CNT_ON 0xC000u     /* enabled, unmuted */
#define CNT_REVERB 0x0080u /* reverb writes its work area */
#define CNT_CD 0x0001u     /* CD audio into the mix */
#define MODE_DMA_WRITE 0x0020u
#define MODE_DMA_READ 0x0030u

#define JINGLE_VOICES 0x0Fu
#define TONE_VOICE 4u
#define VOICE_CHECK_FRAME 4u /* after the first note */
#define REVERB_CHECK_FRAME 40u

/* "Room": 26C0h bytes at the top of sound RAM. */
#define ROOM_BASE ((0x80000u - 0x26C0u) / 8u)

/* Jingle: quick attack, decay to a sustain of 0x5800 that fades, gentle
   release. Tone: quick attack, held at full until key off, short release.
   A volume register holds half the level: the jingle's (at most three
   sounding) notes at 3/16 each, the tone at 3/8 and the CD input at 3/8
   stay below full scale together. */
#define JINGLE(v)                                                                              \
    {v * 16u + V_VOL_L, 0x0C00}, {v * 16u + V_VOL_R, 0x0C00}, {v * 16u + V_ADSR_LO, 0x208A}, { \
        v * 16u + V_ADSR_HI, 0xD22C                                                            \
    }

/* Register writes, {offset, value}: before the bank's upload, the volumes
   and the CD input; after it, the reverb ("Room") and the voices. */
static const uint16_t k_start[][2] = {
    {SPUCNT, 0},        {TRANSFER_CTRL, 0x0004}, {MAIN_VOL_L, 0x3FFF},      {MAIN_VOL_R, 0x3FFF},
    {CD_VOL_L, 0x3000}, {CD_VOL_R, 0x3000},      {SPUCNT, CNT_ON | CNT_CD},
};
static const uint16_t k_play[][2] = {
    {REVERB_BASE, ROOM_BASE},
    {0x1C0, 0x007D},
    {0x1C2, 0x005B},
    {0x1C4, 0x6D80},
    {0x1C6, 0x54B8},
    {0x1C8, 0xBED0},
    {0x1CA, 0x0000},
    {0x1CC, 0x0000},
    {0x1CE, 0xBA80},
    {0x1D0, 0x5800},
    {0x1D2, 0x5300},
    {0x1D4, 0x04D6},
    {0x1D6, 0x0333},
    {0x1D8, 0x03F0},
    {0x1DA, 0x0227},
    {0x1DC, 0x0374},
    {0x1DE, 0x01EF},
    {0x1E0, 0x0334},
    {0x1E2, 0x01B5},
    {0x1E4, 0x0000},
    {0x1E6, 0x0000},
    {0x1E8, 0x0000},
    {0x1EA, 0x0000},
    {0x1EC, 0x0000},
    {0x1EE, 0x0000},
    {0x1F0, 0x0000},
    {0x1F2, 0x0000},
    {0x1F4, 0x01B4},
    {0x1F6, 0x0136},
    {0x1F8, 0x00B8},
    {0x1FA, 0x005C},
    {0x1FC, 0x8000},
    {0x1FE, 0x8000},
    {REVERB_VOL_L, 0x1800},
    {REVERB_VOL_R, 0x1800},
    {REVERB_ON, JINGLE_VOICES},
    {SPUCNT, CNT_ON | CNT_REVERB | CNT_CD},
    JINGLE(0),
    JINGLE(1),
    JINGLE(2),
    JINGLE(3),
    {TONE_VOICE * 16u + V_VOL_L, 0x1800},
    {TONE_VOICE * 16u + V_VOL_R, 0x1800},
    {TONE_VOICE * 16u + V_ADSR_LO, 0x18FF},
    {TONE_VOICE * 16u + V_ADSR_HI, 0x1FC8},
};

static uint32_t s_io[256]; /* 1 KiB: transfers to and from sound RAM */

/* Transfer mode changes show in SPUSTAT's low bits once applied. */
static void set_mode(uint16_t mode) {
    const uint16_t cnt = (uint16_t)((SPU(SPUCNT) & ~0x0030u) | mode);
    SPU(SPUCNT) = cnt;
    for (uint32_t spin = 0; (SPU(SPUSTAT) & 0x3Fu) != (cnt & 0x3Fu) && spin < 10000u; ++spin) {
    }
}

/* `bytes` (a multiple of 64) between RAM and sound RAM at `address`. */
static void transfer(uint32_t address, const void* ram, uint32_t bytes, int to_spu) {
    set_mode(0);
    SPU(TRANSFER_ADDR) = (uint16_t)(address / 8u);
    set_mode(to_spu ? MODE_DMA_WRITE : MODE_DMA_READ);
    dma_run(4, ram, bytes / 4u, 16u, to_spu ? 0x01000201u : 0x01000200u);
    set_mode(0);
}

static int ram_equal(const uint8_t* a, const uint8_t* b, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
        if (a[i] != b[i]) return 0;
    return 1;
}

/* The bank, read back 1 KiB at a time. */
static int upload_bank(const uint8_t* bank, uint32_t bytes) {
    transfer(DEMO_SPU_BANK, bank, bytes, 1);
    int ok = 1;
    for (uint32_t at = 0; at < bytes; at += sizeof s_io) {
        const uint32_t n = bytes - at < sizeof s_io ? bytes - at : sizeof s_io;
        transfer(DEMO_SPU_BANK + at, s_io, n, 0);
        ok = ok && ram_equal((const uint8_t*)s_io, bank + at, n);
    }
    return ok;
}

static void write_regs(const uint16_t (*regs)[2], uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) SPU(regs[i][0]) = regs[i][1];
}

/* The reverb's work area starts out silent. */
static void clear_reverb(void) {
    for (uint32_t i = 0; i < 256; ++i) s_io[i] = 0;
    for (uint32_t at = ROOM_BASE * 8u; at < 0x80000u; at += sizeof s_io) transfer(at, s_io, sizeof s_io, 1);
}

void sound_setup(const DemoContent* c) {
    SPU_DELAY = 0x220931E1u;
    write_regs(k_start, sizeof k_start / sizeof k_start[0]);
    clear_reverb();
    check(DEMO_CHECK_SPU, upload_bank((const uint8_t*)c + c->sound_offset, c->sound_bytes));
    write_regs(k_play, sizeof k_play / sizeof k_play[0]);
    for (uint32_t v = 0; v < 4; ++v) VOICE(v, V_START) = c->note_start;
    VOICE(TONE_VOICE, V_START) = c->tone_start;
    VOICE(TONE_VOICE, V_PITCH) = c->tone_pitch;
}

/* Any sample of the reverb's first KiB not zero: it has been writing. */
static int reverb_wrote(void) {
    transfer(ROOM_BASE * 8u, s_io, sizeof s_io, 0);
    for (uint32_t i = 0; i < 256; ++i)
        if (s_io[i]) return 1;
    return 0;
}

static void note_step(const DemoNote* n, uint32_t frame) {
    if (frame == n->frame) {
        VOICE(n->voice, V_PITCH) = n->pitch;
        SPU(KEY_ON) = (uint16_t)(1u << n->voice);
    } else if (frame == (uint32_t)n->frame + n->length) {
        SPU(KEY_OFF) = (uint16_t)(1u << n->voice);
    }
}

void sound_frame(const DemoContent* c, uint32_t frame) {
    for (uint32_t i = 0; i < c->note_count && i < 8; ++i) note_step(&c->notes[i], frame);
    if (frame == VOICE_CHECK_FRAME) check(DEMO_CHECK_VOICE, VOICE(0, V_ADSR_VOL) != 0);
    if (frame == REVERB_CHECK_FRAME) check(DEMO_CHECK_REVERB, reverb_wrote());
}

void sound_tone(const DemoContent* c, int on) {
    (void)c;
    SPU(on ? KEY_ON : KEY_OFF) = (uint16_t)(1u << TONE_VOICE);
}

uint32_t sound_cd_peak(void) {
    transfer(0, s_io, sizeof s_io, 0);
    uint32_t peak = 0;
    const int16_t* samples = (const int16_t*)s_io;
    for (uint32_t i = 0; i < 512; ++i) {
        const int32_t v = samples[i];
        const uint32_t a = (uint32_t)(v < 0 ? -v : v);
        if (a > peak) peak = a;
    }
    return peak;
}

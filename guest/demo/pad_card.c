/* Pads 1 and 2 and memory card 1 through the serial port SIO0: one byte
   out and one in at a time, each but the last answered by the device's /ACK (seen
   as the port's interrupt flag). And the same two through the BIOS once, at
   the start: its pad buffers and its sector read. */
#include "demo_parts.h"

#include "bios.h"

#define STAT_RX_READY 0x0002u
#define STAT_IRQ 0x0200u
#define CTRL_SELECT_PORT1 0x1003u /* TX enable, /CS low, /ACK interrupt */
#define CTRL_PORT2 0x2000u
#define CTRL_ACK 0x0010u
#define CTRL_RESET 0x0040u

/* How long to poll for a device's /ACK: a pad answers within a byte time;
   a card can take some 31,000 cycles after the address of a read. */
#define PAD_SPINS 2000u
#define CARD_SPINS 40000u

#define CARD_SECTOR 128u
#define CARD_HEAD 6u                       /* address, command, two IDs, sector */
#define CARD_BYTES (CARD_HEAD + 4u + 130u) /* a read: acks, sector, data, sum, end */
#define SAVE_DIR_SECTOR 1u
#define SAVE_FIRST_SECTOR 64u  /* block 1: title, icon, then the data frame */
#define SAVE_MAGIC 0x56415351u /* "QSAV" */

void sio_setup(void) {
    JOY_CTRL = CTRL_RESET;
    JOY_MODE = 0x000D; /* 8 bits, factor 1 */
    JOY_BAUD = 0x0088; /* the usual 250 kHz */
    JOY_CTRL = 0;
}

/* One selection of port 1 (`select` CTRL_SELECT_PORT1) or 2: `n` bytes
   out, their answers in; every byte but the last waits up to `spins` polls
   for its /ACK. 1 when all went. */
static int exchange_on(uint32_t select, const uint8_t* out, uint8_t* in, uint32_t n, uint32_t spins) {
    int ok = 1;
    JOY_CTRL = select;
    for (uint32_t i = 0; ok && i < n; ++i) {
        JOY_DATA = out[i];
        uint32_t spin = 0;
        while (!(JOY_STAT & STAT_RX_READY) && ++spin < spins) {
        }
        in[i] = JOY_DATA;
        if (i + 1 == n) break;
        for (spin = 0; ok && !(JOY_STAT & STAT_IRQ);) ok = ++spin < spins;
        JOY_CTRL = select | CTRL_ACK;
    }
    JOY_CTRL = 0;
    I_STAT = ~0x80u;
    return ok;
}

static int exchange(const uint8_t* out, uint8_t* in, uint32_t n, uint32_t spins) {
    return exchange_on(CTRL_SELECT_PORT1, out, in, n, spins);
}

int32_t pad_read(uint32_t port) {
    static const uint8_t k_poll[5] = {0x01, 0x42, 0, 0, 0};
    uint8_t in[5];
    const int ok = exchange_on(CTRL_SELECT_PORT1 | (port ? CTRL_PORT2 : 0), k_poll, in, 5, PAD_SPINS);
    volatile uint32_t* result = (volatile uint32_t*)DEMO_RESULT;
    result[port ? DEMO_WORD_PAD2 : DEMO_WORD_PAD] =
        (uint32_t)in[3] | (uint32_t)in[4] << 8 | (uint32_t)in[1] << 16 | (uint32_t)in[2] << 24;
    if (!ok || in[1] != 0x41 || in[2] != 0x5A) return -1;
    return (int32_t)((uint32_t)in[3] | (uint32_t)in[4] << 8);
}

static uint8_t s_out[CARD_BYTES];
static uint8_t s_in[CARD_BYTES];

/* The bytes of a read ('R') or of a write ('W') of `data`; their count. */
static uint32_t card_bytes(uint8_t command, uint32_t sector, const uint8_t* data) {
    const int write = command == 'W';
    uint8_t sum = (uint8_t)(sector >> 8) ^ (uint8_t)sector;
    for (uint32_t i = 0; i < CARD_BYTES; ++i) s_out[i] = 0;
    s_out[0] = 0x81;
    s_out[1] = command;
    s_out[4] = (uint8_t)(sector >> 8);
    s_out[5] = (uint8_t)sector;
    for (uint32_t i = 0; write && i < CARD_SECTOR; ++i) {
        s_out[CARD_HEAD + i] = data[i];
        sum ^= data[i];
    }
    if (!write) return CARD_BYTES;
    s_out[CARD_HEAD + CARD_SECTOR] = sum;
    return CARD_HEAD + CARD_SECTOR + 4u; /* the sum, two acknowledges, the end byte */
}

/* A read's answers: acknowledges, the sector confirmed, the data and its
   sum; the data copied out. */
static int read_answers(uint32_t sector, uint8_t* data) {
    const uint8_t* in = s_in + CARD_HEAD;
    uint8_t sum = (uint8_t)(sector >> 8) ^ (uint8_t)sector;
    for (uint32_t i = 0; i < CARD_SECTOR; ++i) {
        data[i] = in[4 + i];
        sum ^= in[4 + i];
    }
    return in[0] == 0x5C && in[1] == 0x5D && in[2] == (uint8_t)(sector >> 8) && in[3] == (uint8_t)sector &&
           in[4 + CARD_SECTOR] == sum;
}

/* A read ('R') into `data` or a write ('W') from it, with the card's
   answers checked: IDs, acknowledges, the confirmed sector, the sum and the
   end byte "G". */
static int card_io(uint8_t command, uint32_t sector, uint8_t* data) {
    const uint32_t n = card_bytes(command, sector, data);
    if (!exchange(s_out, s_in, n, CARD_SPINS) || s_in[2] != 0x5A || s_in[3] != 0x5D || s_in[n - 1] != 0x47)
        return 0;
    if (command == 'R') return read_answers(sector, data);
    return s_in[n - 3] == 0x5C && s_in[n - 2] == 0x5D;
}

static uint8_t s_frame[CARD_SECTOR];
static uint8_t s_back[CARD_SECTOR];

static uint32_t word_at(const uint8_t* p, uint32_t i) {
    p += 4 * i;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int same(const uint8_t* a, const uint8_t* b) {
    uint32_t d = 0;
    for (uint32_t i = 0; i < CARD_SECTOR; ++i) d |= a[i] ^ b[i];
    return d == 0;
}

int card_probe(void) {
    if (!card_io('R', 0, s_frame)) return 0;
    uint32_t x = 0;
    for (uint32_t i = 0; i < CARD_SECTOR; ++i) x ^= s_frame[i];
    return s_frame[0] == 'M' && s_frame[1] == 'C' && x == 0;
}

uint32_t card_load(const uint8_t* save_template) {
    if (!card_io('R', SAVE_DIR_SECTOR, s_frame) || !same(s_frame, save_template)) return 0;
    if (!card_io('R', SAVE_FIRST_SECTOR + 2, s_frame) || word_at(s_frame, 0) != SAVE_MAGIC) return 0;
    const uint32_t sum =
        word_at(s_frame, 0) + word_at(s_frame, 1) + word_at(s_frame, 2) + word_at(s_frame, 3);
    return sum == word_at(s_frame, 4) ? word_at(s_frame, 1) : 0;
}

/* Save frame i: the template's directory, title and icon frames, then the
   data frame (magic, count, sprite position, colour and their sum). */
static void save_frame(uint32_t i, const uint8_t* save_template, const uint32_t* words) {
    for (uint32_t k = 0; k < CARD_SECTOR; ++k)
        s_frame[k] = i < 3    ? save_template[i * CARD_SECTOR + k]
                     : k < 20 ? (uint8_t)(words[k / 4] >> (8 * (k & 3)))
                              : 0;
}

/* Step 0-7 of a save, one a frame: even steps write frame step / 2, odd
   ones read it back and compare. */
int card_save_step(const uint8_t* save_template, uint32_t step, uint32_t count, uint32_t sprite,
                   uint32_t colour) {
    static const uint16_t k_sectors[4] = {SAVE_DIR_SECTOR, SAVE_FIRST_SECTOR, SAVE_FIRST_SECTOR + 1,
                                          SAVE_FIRST_SECTOR + 2};
    const uint32_t words[5] = {SAVE_MAGIC, count, sprite, colour, SAVE_MAGIC + count + sprite + colour};
    save_frame(step / 2, save_template, words);
    if (!(step & 1)) return card_io('W', k_sectors[step / 2], s_frame);
    return card_io('R', k_sectors[step / 2], s_back) && same(s_frame, s_back);
}

/* Pad 1 and card 1's header frame through the BIOS: InitPAD2's buffer filled
   at a VBlank, sector 0 read by _card_read (past the new-card flag, which a
   read leaves set). Interrupts are on only for the VBlanks it waits; the
   BIOS stops serving both ports before the frames start polling them. 1
   when the pad answers as a digital pad and the sector is a card's header. */
int bios_pad_card_check(void) {
    static volatile uint8_t pad1[0x22], pad2[0x22];
    static uint8_t sector[CARD_SECTOR];
    InitPAD2((void*)pad1, sizeof pad1, (void*)pad2, sizeof pad2);
    InitCARD2(1);
    StartCARD2();
    StartPAD2();
    _new_card();
    const int queued = _card_read(0x00, 0, sector);
    pad1[0] = 0x55;
    I_STAT = ~1u;
    I_MASK = 1u;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0x401u));
    for (uint32_t start = KERNEL_VBLANKS; KERNEL_VBLANKS - start < 8;)
        if (pad1[0] != 0x55 && _card_status(0) != 2) break;
    __asm__ volatile("mtc0 %0, $12" ::"r"(0u));
    I_MASK = 0;
    StopPAD2();
    StopCARD2();
    return queued && pad1[0] == 0 && pad1[1] == 0x41 && _card_status(0) == 1 && sector[0] == 'M' && sector[1] == 'C';
}

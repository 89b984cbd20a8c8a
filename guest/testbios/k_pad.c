/* Pads and memory cards on SIO0.

   The pad/card element (priority 2, enqueued by StartPAD2 or StartCARD2)
   runs at each VBlank: while pads are enabled it reads both ports into the
   InitPAD2 buffers (status, ID, then the pad's halfwords, at most 0x22
   bytes), then serves each slot's queued card request (one sector, or the
   status probe of _card_info) and delivers its low-level event F0000011h:
   4 done, 100h no card answered, 2000h a new card, 8000h an error. Last it
   acknowledges the VBlank unless ChangeClearPAD(0) said otherwise or a
   program zeroed the acknowledge words of B(5Bh)'s area (k_patch.c).
   StartPAD2 and StartCARD2 unmask the VBlank in I_MASK, so a program that
   makes only those calls has its buffers written and its card events
   delivered from the next VBlank on.

   A card's FLAG byte has bit 3 set until the card is first written to: a
   low-level read or write then fails as "new card" unless _new_card came
   first. Card transfers poll the port; the file functions (k_card.c) call
   k_card_sector with interrupts off. */
#include "kernel.h"

#define JOY_DATA IO8(0x1F801040u)
#define JOY_STAT IO16(0x1F801044u)
#define JOY_MODE IO16(0x1F801048u)
#define JOY_CTRL IO16(0x1F80104Au)
#define JOY_BAUD IO16(0x1F80104Eu)
#define STAT_RX 0x0002u
#define STAT_ACK_LOW 0x0080u
#define STAT_IRQ 0x0200u
#define CTRL_SELECT 0x1003u /* TX enable, /CS low, interrupt on /ACK */
#define CTRL_PORT2 0x2000u
#define CTRL_IRQ_ACK 0x0010u
#define PAD_SPINS 2000u
#define CARD_SPINS 40000u /* a card answers a read's address after ~31,000 cycles */
#define PAD_BYTES 0x22u
#define SECTOR 128u

enum { CARD_READY = 1, CARD_BUSY_READ = 2, CARD_BUSY_WRITE = 4, CARD_BUSY_INFO = 8, CARD_TIMEOUT = 0x11,
       CARD_ERROR = 0x21 };
enum { IO_OK = 0, IO_TIMEOUT = 1, IO_ERROR = 2, IO_NEW = 3 };
enum { OP_NONE, OP_READ, OP_WRITE, OP_INFO };

typedef struct {
    u32 status, op, sector, buffer, ignore_new;
} CardSlot;

static struct {
    u8* buf[2];
    u32 started, pads_on, cards_on, clear_vblank, button_dest;
    const u8* out[2]; /* SetPadOutput's buffers, read as each pad is */
    u8 own[2][PAD_BYTES];
    CardSlot card[2];
    u32 last_chan;
    IntRP element;
    u8 test_frame[SECTOR]; /* what a write test leaves in sector 3Fh: the header frame */
} s;

static u32 s_ctrl;

static void sio_select(u32 port) {
    s_ctrl = CTRL_SELECT | (port ? CTRL_PORT2 : 0);
    JOY_CTRL = (u16)s_ctrl;
}

static void sio_release(void) {
    JOY_CTRL = 0;
    I_STAT = ~0x80u;
}

/* One byte out, its answer in; 1 when the device asked for the next one
   (its /ACK), which is acknowledged once /ACK is high again. */
static int sio_byte(u8 b, u8* answer, int last, u32 spins) {
    JOY_DATA = b;
    u32 spin = 0;
    while (!(JOY_STAT & STAT_RX) && ++spin < spins) {
    }
    *answer = JOY_DATA;
    if (last) return 1;
    for (spin = 0; !(JOY_STAT & STAT_IRQ);)
        if (++spin >= spins) return 0;
    for (spin = 0; (JOY_STAT & STAT_ACK_LOW) && spin < spins; ++spin) {
    }
    JOY_CTRL = (u16)(s_ctrl | CTRL_IRQ_ACK);
    return 1;
}

static void sio_setup(void) {
    JOY_CTRL = 0x40;   /* reset */
    JOY_MODE = 0x000D; /* 8 bits, factor 1 */
    JOY_BAUD = 0x0088; /* 250 kHz */
    JOY_CTRL = 0;
}

/* Pad `port` into buf: 0x00 and the ID, then its halfwords; 0xFF when
   nothing answered or the second ID byte was not 5Ah. */
static void pad_read(u32 port, u8* buf) {
    u8 in[PAD_BYTES], a;
    sio_select(port);
    int ok = sio_byte(0x01, &a, 0, PAD_SPINS) && sio_byte(0x42, &in[1], 0, PAD_SPINS);
    u32 n = 0;
    if (ok) {
        u32 halves = in[1] & 0x0F ? in[1] & 0x0F : 16;
        n = 2 * halves;
        ok = sio_byte(0x00, &a, 0, PAD_SPINS) && a == 0x5A;
        for (u32 i = 0; ok && i < n; ++i) {
            u8 o = s.out[port] ? s.out[port][i] : 0;
            ok = sio_byte(o, &in[2 + i], i + 1 == n, PAD_SPINS);
        }
    }
    sio_release();
    if (!ok) {
        buf[0] = 0xFF;
        return;
    }
    in[0] = 0;
    k_copy(buf, in, 2 + n);
}

/* One sector of card `port` (0x00/0x10, plus a tap slot 0-3) read into or
   written from data, or (OP_INFO) only the card's status; IO_* for how it
   went. FLAG bit 3 counts as a new card unless `ignore_new`. */
static int card_transfer(u32 port, u32 op, u32 sector, u8* data, u32 ignore_new) {
    u8 flag, a, b;
    int ok;
    sio_select(port & 0x10);
    ok = sio_byte((u8)(0x81 + (port & 3)), &a, 0, CARD_SPINS);
    if (!ok) {
        sio_release();
        return IO_TIMEOUT;
    }
    ok = sio_byte(op == OP_WRITE ? 'W' : 'R', &flag, 0, CARD_SPINS) && sio_byte(0, &a, 0, CARD_SPINS) &&
         a == 0x5A && sio_byte(0, &b, op == OP_INFO, CARD_SPINS) && b == 0x5D;
    if (op == OP_INFO || !ok) {
        sio_release();
        return !ok ? IO_ERROR : ((flag & 8) && !ignore_new) ? IO_NEW : IO_OK;
    }
    u8 hi = (u8)(sector >> 8), lo = (u8)sector, sum = hi ^ lo;
    ok = sio_byte(hi, &a, 0, CARD_SPINS) && sio_byte(lo, &a, 0, CARD_SPINS);
    if (op == OP_WRITE) {
        for (u32 i = 0; ok && i < SECTOR; ++i) {
            sum ^= data[i];
            ok = sio_byte(data[i], &a, 0, CARD_SPINS);
        }
        ok = ok && sio_byte(sum, &a, 0, CARD_SPINS) && sio_byte(0, &a, 0, CARD_SPINS) && a == 0x5C &&
             sio_byte(0, &b, 0, CARD_SPINS) && b == 0x5D && sio_byte(0, &a, 1, CARD_SPINS) && a == 0x47;
    } else {
        u8 got[SECTOR], c, m, l;
        ok = ok && sio_byte(0, &a, 0, CARD_SPINS) && a == 0x5C && sio_byte(0, &b, 0, CARD_SPINS) && b == 0x5D &&
             sio_byte(0, &m, 0, CARD_SPINS) && sio_byte(0, &l, 0, CARD_SPINS) && m == hi && l == lo;
        for (u32 i = 0; ok && i < SECTOR; ++i) {
            ok = sio_byte(0, &got[i], 0, CARD_SPINS);
            sum ^= got[i];
        }
        ok = ok && sio_byte(0, &c, 0, CARD_SPINS) && c == sum && sio_byte(0, &a, 1, CARD_SPINS) && a == 0x47;
        if (ok) k_copy(data, got, SECTOR);
    }
    sio_release();
    if (!ok) return IO_ERROR;
    return ((flag & 8) && !ignore_new && op != OP_WRITE) ? IO_NEW : IO_OK;
}

int k_card_sector(u32 port, u32 write, u32 sector, u8* data) {
    return card_transfer(port, write ? OP_WRITE : OP_READ, sector, data, 1);
}

int k_card_probe(u32 port) {
    return card_transfer(port, OP_INFO, 0, 0, 0);
}

/* ---- the VBlank element ---- */

void k_card_async_step(u32 slot);

/* A slot's queued low-level request, else a sector of its file job. */
static void card_serve(u32 slot) {
    CardSlot* c = &s.card[slot];
    if (c->op == OP_NONE) {
        k_card_async_step(slot);
        return;
    }
    u32 op = c->op;
    int r = card_transfer(slot << 4, op, c->sector, (u8*)c->buffer, c->ignore_new);
    c->op = OP_NONE;
    c->ignore_new = 0;
    s.last_chan = slot << 4;
    static const u16 k_spec[4] = {0x0004, 0x0100, 0x8000, 0x2000};
    static const u8 k_status[4] = {CARD_READY, CARD_TIMEOUT, CARD_ERROR, CARD_ERROR};
    c->status = k_status[r];
    k_deliver_event(0xF0000011u, k_spec[r]);
}

u32 k_pad_dr(void);

static u32 pad_card_irq(void) {
    if (!(I_STAT & I_MASK & 1)) return 0;
    if (s.pads_on) {
        for (u32 port = 0; port < 2; ++port)
            if (s.buf[port]) pad_read(port, s.buf[port]);
        if (s.button_dest) *(u32*)s.button_dest = k_pad_dr();
    }
    if (s.cards_on) {
        card_serve(0);
        card_serve(1);
    }
    if (s.clear_vblank && k_patch_pad_ack_allowed()) I_STAT = ~1u;
    return 0;
}

void k_pad_card_init(void) {
    k_fill(&s, 0, sizeof s);
    s.clear_vblank = 1;
    s.card[0].status = s.card[1].status = CARD_READY;
    s.element.func1 = (u32)pad_card_irq;
    s.test_frame[0] = 'M';
    s.test_frame[1] = 'C';
    s.test_frame[SECTOR - 1] = 'M' ^ 'C';
}

static void start(void) {
    if (!s.started) {
        sio_setup();
        k_enqueue_int(2, (u32)&s.element);
    }
    s.started = 1;
    I_MASK |= 1;
}

/* ---- pads ---- */

u32 k_init_pad(u32 buf1, u32 size1, u32 buf2, u32 size2) {
    s.buf[0] = (u8*)buf1;
    s.buf[1] = (u8*)buf2;
    if (buf1) k_fill((void*)buf1, 0, size1);
    if (buf2) k_fill((void*)buf2, 0, size2);
    s.pads_on = 1;
    return 1;
}

u32 k_start_pad(void) {
    start();
    return 1;
}

/* Pads and cards share the element: stopping pads stops both. */
u32 k_stop_pad(void) {
    k_dequeue_int(2, (u32)&s.element);
    s.started = 0;
    return 1;
}

u32 k_pad_init2_body(u32 type, u32 button_dest) {
    if (type != 0x20000000u && type != 0x20000001u) return 0;
    k_fill(s.own, 0xFF, sizeof s.own);
    k_init_pad((u32)s.own[0], PAD_BYTES, (u32)s.own[1], PAD_BYTES);
    k_start_pad();
    s.button_dest = button_dest;
    return 2;
}

/* One pad's buttons for PAD_dr: byte-swapped for a digital pad; for ID 23h
   ORed with 07C7h, with bits 6 and 7 cleared by analogue inputs above 10h;
   FFFFh for anything else. */
static u32 pad_word(const u8* b) {
    if (b[0] != 0) return 0xFFFF;
    u32 w = (u32)b[2] << 8 | b[3];
    if (b[1] == 0x41) return w;
    if (b[1] == 0x23) {
        w |= 0x07C7;
        if (b[4] > 0x10) w &= ~0x40u;
        if (b[5] > 0x10) w &= ~0x80u;
        return w;
    }
    return 0xFFFF;
}

u32 k_pad_dr(void) {
    u32 v = pad_word(s.own[0]) | pad_word(s.own[1]) << 16;
    if (s.button_dest) *(u32*)s.button_dest = v;
    return v;
}

u32 k_change_clear_pad(u32 flag) {
    u32 old = s.clear_vblank;
    s.clear_vblank = flag != 0;
    return old;
}

u32 k_pad_enable_on(void) {
    s.pads_on = 1;
    return 1;
}

u32 k_pad_enable_off(void) {
    s.pads_on = 0;
    return 1;
}

/* The buffers whose bytes each VBlank's read sends after a pad's ID (its
   motors), one per port (0: zeros); the other two arguments are not used. */
u32 k_set_pad_output(u32 src1, u32 unused1, u32 src2, u32 unused2) {
    (void)unused1;
    (void)unused2;
    s.out[0] = (const u8*)src1;
    s.out[1] = (const u8*)src2;
    return 1;
}

/* ---- cards, low level ---- */

u32 k_init_card(u32 pad_enable) {
    s.pads_on = pad_enable != 0;
    s.card[0].op = s.card[1].op = OP_NONE;
    s.card[0].status = s.card[1].status = CARD_READY;
    return 1;
}

u32 k_start_card(void) {
    s.cards_on = 1;
    start();
    return 1;
}

u32 k_stop_card(void) {
    s.cards_on = 0;
    return 1;
}

static u32 queue(u32 port, u32 op, u32 sector, u32 buffer) {
    CardSlot* c = &s.card[(port >> 4) & 1];
    if (sector > 0x3FF || c->op != OP_NONE) return 0;
    c->op = op;
    c->sector = sector;
    c->buffer = buffer;
    c->status = op == OP_READ ? CARD_BUSY_READ : op == OP_WRITE ? CARD_BUSY_WRITE : CARD_BUSY_INFO;
    return 1;
}

u32 k_card_read(u32 port, u32 sector, u32 dst) {
    return queue(port, OP_READ, sector, dst);
}

u32 k_card_write(u32 port, u32 sector, u32 src) {
    return queue(port, OP_WRITE, sector, src);
}

u32 k_card_info_subfunc(u32 port) {
    return queue(port, OP_INFO, 0, 0);
}

u32 k_card_info(u32 port) {
    return k_card_info_subfunc(port);
}

/* A write of sector 3Fh (the write-test frame) clears the card's new-card
   flag. */
u32 k_card_write_test(u32 port) {
    s.card[(port >> 4) & 1].ignore_new = 1;
    return queue(port, OP_WRITE, 0x3F, (u32)s.test_frame);
}

u32 k_new_card(void) {
    s.card[0].ignore_new = s.card[1].ignore_new = 1;
    return 1;
}

u32 k_card_status(u32 slot) {
    return s.card[slot & 1].status;
}

u32 k_card_wait(u32 slot) {
    volatile u32* st = &s.card[slot & 1].status;
    for (;;) {
        u32 now = *st;
        if (now != CARD_BUSY_READ && now != CARD_BUSY_WRITE && now != CARD_BUSY_INFO) return now;
    }
}

u32 k_card_chan(void) {
    return s.last_chan;
}

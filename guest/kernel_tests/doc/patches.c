/* One kernel patch, in one of the forms programs apply it (patches.S),
   chosen at build time: DOC_PATCH is the patch's function, DOC_EFFECT the
   checks of what it is for, DOC_NAME the program's name. The program sets
   the machine up as a game does (the pad recipe, the card recipe with the
   pads handled too, the VBlank event with enable_timer_irq(3), a first
   critical section left), checks that it runs (pads read at VBlank, VBlank
   events, a card sector read with its event), applies the patch inside a
   critical section, checks that it still runs, then the patch's own
   effect. */
#include "doc.h"

#define TEXT(x) #x
#define NAME(x) TEXT(x)

const char* g_program = NAME(DOC_NAME);

void DOC_PATCH(void);

/* Set by the patches that hand out kernel functions. */
void (*g_set_pad_enable)(void);
void (*g_clear_pad_enable)(void);
int32_t (*g_set_pad_output)(const void* src1, int32_t unused1, const void* src2, int32_t unused2);
volatile uint32_t g_lightgun_calls;

/* patches.S's routines the patches call where they are installed. */
extern const uint32_t early_fixed_wait[], early_fixed_wait_end[];
extern const uint32_t delay_uncached_wait[], delay_uncached_wait_end[];

static uint8_t s_sector[128];
static uint32_t s_vblank;

static void copy_words(uint32_t dst, const uint32_t* from, const uint32_t* to) {
    volatile uint32_t* d = (volatile uint32_t*)dst;
    while (from != to) *d++ = *from++;
}

/* What the programs do after a patch that changed code: the instruction
   cache flushed. */
void patched_code_flush(void) {
    FlushCache();
}

void early_card_fixed_install(void) {
    copy_words(0xA000DFACu, early_fixed_wait, early_fixed_wait_end);
    FlushCache();
}

void card_delay_uncached_install(void) {
    copy_words(0xA000DF80u, delay_uncached_wait, delay_uncached_wait_end);
    FlushCache();
}

void patch_none(void) {}

static void apply(void (*patch)(void)) {
    EnterCriticalSection();
    patch();
    ExitCriticalSection();
}

/* Pads read at VBlank, VBlank events and a card read, as checks id.. */
static void runs(uint32_t id) {
    expect_within(id, "pads read at the next VBlank", pad_wait(5), 0, 5);
    expect(id + 1, "pad 1 ID1 41h", g_pad1[1], 0x41);
    expect_within(id + 2, "VBlank events in five frames", vblank_events(s_vblank, 5), 4, 5);
    memset(s_sector, 0, sizeof s_sector);
    _new_card();
    _card_read(0x00, 0, s_sector);
    expect(id + 3, "card sector 0 read, its event done", card_event(30), EV_SPEC_IO_DONE);
    expect(id + 4, "card sector 0 starts with \"MC\"", s_sector[0] == 'M' && s_sector[1] == 'C', 1);
}

/* The effects, before and after the patch. */

void effect_none(int after) {
    (void)after;
}

/* card_write_test clears the new-card flag (its write's event done), then
   _card_info answers done and the slot is ready. */
void effect_card_info(int after) {
    if (!after) return;
    card_write_test(0x00);
    expect(21, "card_write_test's event is done", card_event(30), EV_SPEC_IO_DONE);
    _card_info(0x00);
    expect(22, "_card_info's event is done", card_event(30), EV_SPEC_IO_DONE);
    expect(23, "_card_status ready (01h)", _card_status(0), 0x01);
}

/* SetPadEnableFlag and ClearPadEnableFlag: no pad read while it is clear. */
void effect_pad_enable(int after) {
    if (!after) return;
    expect(21, "the patch handed out SetPadEnableFlag", g_set_pad_enable != 0, 1);
    expect(22, "the patch handed out ClearPadEnableFlag", g_clear_pad_enable != 0, 1);
    if (!g_set_pad_enable || !g_clear_pad_enable) return;
    g_clear_pad_enable();
    expect(23, "no pad read in three frames after ClearPadEnableFlag", pad_wait(3), 4);
    expect_within(24, "VBlank events go on", vblank_events(s_vblank, 5), 4, 5);
    g_set_pad_enable();
    expect_within(25, "pads read again after SetPadEnableFlag", pad_wait(5), 0, 5);
    expect(26, "pad 1 ID1 41h", g_pad1[1], 0x41);
}

void effect_pad_output(int after) {
    static const uint8_t k_out1[8] = {0x00, 0x40, 0, 0, 0, 0, 0, 0}, k_out2[8] = {0};
    if (!after) return;
    expect(21, "the patch handed out SetPadOutput", g_set_pad_output != 0, 1);
    if (!g_set_pad_output) return;
    g_set_pad_output(k_out1, 0, k_out2, 0);
    printf("%s: SetPadOutput returned\n", g_program);
    expect_within(22, "pads read after SetPadOutput", pad_wait(5), 0, 5);
    expect(23, "pad 1 ID1 41h", g_pad1[1], 0x41);
    expect_within(24, "VBlank events go on", vblank_events(s_vblank, 5), 4, 5);
}

/* A last-priority interrupt element that takes the VBlank the pad/card
   handler left pending: while that handler acknowledges it, it sees none. */
static volatile uint32_t s_left_pending;

static int32_t take_pending_vblank(void) {
    if (I_STAT & 1) {
        s_left_pending = s_left_pending + 1;
        I_STAT = ~1u;
    }
    return 0;
}

static IntRP s_taker = {0, 0, take_pending_vblank, 0};

/* How much a counter the interrupts move grew in `frames` frames. */
static uint32_t growth(volatile uint32_t* counter, uint32_t frames) {
    Clock c;
    clock_start(&c);
    uint32_t from = *counter;
    while (clock_frames(&c) < frames) {
    }
    return *counter - from;
}

static uint32_t pending_vblanks(uint32_t frames) {
    return growth(&s_left_pending, frames);
}

void effect_no_auto_ack(int after) {
    if (!after) {
        EnterCriticalSection();
        SysEnqIntRP(3, &s_taker);
        ExitCriticalSection();
        expect(21, "the pad/card handler acknowledges VBlank", pending_vblanks(5), 0);
        ChangeClearPAD(0);
        expect_within(22, "with ChangeClearPAD(0) it leaves VBlank pending", pending_vblanks(5), 4, 5);
        expect_within(23, "pads read with ChangeClearPAD(0)", pad_wait(5), 0, 5);
        ChangeClearPAD(1);
        expect(24, "with ChangeClearPAD(1) it acknowledges VBlank again", pending_vblanks(5), 0);
        return;
    }
    expect_within(25, "after the patch it leaves VBlank pending, ChangeClearPAD(1) or not",
                  pending_vblanks(5), 4, 5);
}

static uint32_t lightgun_calls(uint32_t frames) {
    return growth(&g_lightgun_calls, frames);
}

void patch_lightgun_install3(void);
void patch_lightgun_uninstall3(void);

void effect_lightgun(int after) {
    if (!after) return;
    expect_within(21, "the installed procedure runs at each VBlank", lightgun_calls(5), 4, 0xFFFFFFFFu);
    apply(patch_lightgun_uninstall3);
    lightgun_calls(1);
    expect(22, "taken out (three NOPs), it runs no more", lightgun_calls(5), 0);
    apply(patch_lightgun_install3);
    expect_within(23, "installed in three words, it runs at each VBlank", lightgun_calls(5), 4, 0xFFFFFFFFu);
    apply(patch_lightgun_uninstall3);
    lightgun_calls(1);
    expect(24, "taken out again, it runs no more", lightgun_calls(5), 0);
    expect_within(25, "pads read", pad_wait(5), 0, 5);
}

uint32_t GetSysSp(void);
void set_conf_without_realloc(uint32_t events, uint32_t threads, uint32_t stack);

/* A(52h) GetSysSp: an address the stack can be in, and the program goes
   on. */
void effect_getsyssp(int after) {
    if (!after) return;
    uint32_t sp = GetSysSp();
    printf("%s: GetSysSp %08X\n", g_program, sp);
    expect(21, "GetSysSp returns a word-aligned address", sp & 3, 0);
    expect_within(22, "GetSysSp returns an address in RAM", sp & 0x1FFFFFFFu, 0x1000, 0x200000);
    expect_within(23, "pads read after it", pad_wait(5), 0, 5);
}

/* SetConf's values written without SetConf: GetConf reads them back, and
   the events opened before stay (SetConf would have dropped them). */
void effect_set_conf(int after) {
    if (!after) return;
    uint32_t events = 0, threads = 0, stack = 0;
    GetConf(&events, &threads, &stack);
    printf("%s: GetConf %X events, %X threads, stack %08X\n", g_program, events, threads, stack);
    set_conf_without_realloc(events, threads, 0x801FFF00u);
    printf("%s: set_conf_without_realloc returned\n", g_program);
    uint32_t e2 = 0, t2 = 0, s2 = 0;
    GetConf(&e2, &t2, &s2);
    expect(21, "GetConf reads back the events", e2, events);
    expect(22, "GetConf reads back the threads", t2, threads);
    expect(23, "GetConf reads back the new stack top", s2, 0x801FFF00u);
    runs(31);
}

void DOC_EFFECT(int after);

int main(void) {
    start();
    InitPAD2((void*)g_pad1, 0x22, (void*)g_pad2, 0x22);
    StartPAD2();
    card_events_open();
    InitCARD2(1);
    StartCARD2();
    _bu_init();
    s_vblank = vblank_event_open();
    EnterCriticalSection();
    ExitCriticalSection();
    printf("%s: set up, SR %08X, I_MASK %08X\n", g_program, sr_now(), I_MASK_NOW);
    runs(1);
    DOC_EFFECT(0);
    apply(DOC_PATCH);
    printf("%s: patch applied\n", g_program);
    runs(11);
    DOC_EFFECT(1);
    verdict();
    for (;;) {
    }
}

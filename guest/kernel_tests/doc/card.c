/* Memory-card events as the card recipe gives them, with no interrupt set
   up by the program: InitCARD2(0), StartCARD2() and _bu_init(), then the
   low-level functions on slot 1, whose answers come as F0000011h events:
   _card_info on the card the harness inserted (done 0004h, or new card
   2000h for a card nothing was written to yet), _new_card then
   _card_read of sector 0 (done, busy until then, the "MC" of a formatted
   card's header) and, on slot 2, which the driver leaves empty, the
   time-out 0100h with _card_status 11h. The higher-level card events
   (F4000001h) that came with each are printed, not checked: which
   low-level calls deliver them is left open. */
#include "doc.h"

const char* g_program = "doc_card";

static uint8_t s_sector[128];

static const uint32_t k_specs[4] = {EV_SPEC_IO_DONE, EV_SPEC_TIMEOUT, EV_SPEC_NEW_DEVICE, EV_SPEC_ERROR};
static uint32_t s_high[4];

/* The specs of the F4000001h events delivered since the last call. */
static uint32_t high_events(void) {
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i)
        if (TestEvent(s_high[i])) seen |= k_specs[i];
    return seen;
}

int main(void) {
    start();
    card_events_open();
    for (int i = 0; i < 4; ++i) {
        s_high[i] = OpenEvent(EV_CLASS_CARD_FILE, k_specs[i], EV_MODE_READY, 0);
        EnableEvent(s_high[i]);
    }
    InitCARD2(0);
    StartCARD2();
    _bu_init();
    printf("%s: after the card recipe SR %08X, I_MASK %08X\n", g_program, sr_now(), I_MASK_NOW);

    _card_info(0x00);
    uint32_t info = card_event(30);
    printf("%s: _card_info event %04X, F4000001h events %04X\n", g_program, info, high_events());
    expect(1, "_card_info's event is done or new card", info == EV_SPEC_IO_DONE || info == EV_SPEC_NEW_DEVICE,
           1);

    _new_card();
    expect(2, "_card_read of sector 0 answers 1", _card_read(0x00, 0, s_sector), 1);
    expect(3, "_card_status busy reading (02h) after _card_read", _card_status(0), 0x02);
    expect(4, "_card_read's event is done", card_event(30), EV_SPEC_IO_DONE);
    printf("%s: _card_read F4000001h events %04X\n", g_program, high_events());
    expect(5, "_card_status ready (01h) after the event", _card_status(0), 0x01);
    expect(6, "sector 0 starts with \"MC\"", s_sector[0] == 'M' && s_sector[1] == 'C', 1);

    _card_info(0x10);
    uint32_t none = card_event(30);
    printf("%s: _card_info on the empty slot 2 event %04X, F4000001h events %04X\n", g_program, none,
           high_events());
    expect(7, "no card in slot 2: time-out event", none, EV_SPEC_TIMEOUT);
    expect(8, "no card in slot 2: _card_status 11h (failed/timeout)", _card_status(1), 0x11);
    verdict();
    for (;;) {
    }
}

/* The state the kernel starts a program in, and the VBlank as a root
   counter: executables start after ExitCriticalSection (SR bits 0 and 10
   set, so EnterCriticalSection's first call answers 1) with sp at the
   boot stack (SYSTEM.CNF's STACK, 801FFFF0h; the header says the same);
   OpenEvent(F2000003h, 0002h, 2000h) with EnableEvent and
   enable_timer_irq(3) (which sets I_MASK bit 0 and answers 0) then gives
   one event per VBlank, which TestEvent and WaitEvent see. Inside
   EnterCriticalSection (SR bits 0 and 10 clear, a second call answers 0)
   no event comes; ExitCriticalSection sets the bits again, keeps every
   other register, and the events come again; EnterCriticalSection then
   clears both bits again. */
#include "doc.h"

const char* g_program = "doc_vsync";

/* exit_keeps.S */
void exit_critical_with_known_registers(void);
extern uint32_t exit_registers_after[32];

/* The first register ExitCriticalSection changed, other than k0, k1 and sp
   (and a0, its function number); 0 when none. */
static uint32_t exit_changed_register(void) {
    exit_critical_with_known_registers();
    for (uint32_t r = 1; r < 32; ++r)
        if (r != 4 && r != 26 && r != 27 && r != 29 && exit_registers_after[r] != 0x5A000000u + r) return r;
    return exit_registers_after[4] == 2 ? 0 : 4;
}

int main(void) {
    start();
    expect(1, "entry SR bits 0 and 10 (after ExitCriticalSection)", g_entry.sr & (SR_IEC | SR_IM2),
           SR_IEC | SR_IM2);
    expect(2, "entry sp is the boot stack", g_entry.sp, 0x801FFFF0u);

    uint32_t ev = OpenEvent(EV_CLASS_RCNT(3), EV_SPEC_INTERRUPTED, EV_MODE_READY, 0);
    expect(3, "OpenEvent's descriptor is F10000xxh", ev >> 16, 0xF100);
    expect(4, "EnableEvent answers 1", EnableEvent(ev), 1);
    expect(5, "enable_timer_irq(3) answers 0", enable_timer_irq(3), 0);
    expect(6, "enable_timer_irq(3) sets I_MASK bit 0", I_MASK_NOW & 1, 1);
    uint32_t n = vblank_events(ev, 10);
    expect_within(7, "VBlank events in ten frames", n, 9, 10);
    if (n) expect(8, "WaitEvent answers 1 at the next VBlank", WaitEvent(ev), 1);

    expect(9, "EnterCriticalSection answers 1 when interrupts were on", EnterCriticalSection(), 1);
    expect(10, "SR bits 0 and 10 clear inside", sr_now() & (SR_IEC | SR_IM2), 0);
    expect(11, "a second EnterCriticalSection answers 0", EnterCriticalSection(), 0);
    TestEvent(ev);
    expect(12, "no VBlank event inside the critical section", vblank_events(ev, 4), 0);
    expect(13, "ExitCriticalSection keeps the other registers", exit_changed_register(), 0);
    expect(14, "SR bits 0 and 10 set after ExitCriticalSection", sr_now() & (SR_IEC | SR_IM2),
           SR_IEC | SR_IM2);
    expect_within(15, "VBlank events in ten frames after it", vblank_events(ev, 10), 9, 10);
    /* Once more, from the state ExitCriticalSection left. */
    expect(16, "EnterCriticalSection after ExitCriticalSection answers 1", EnterCriticalSection(), 1);
    expect(17, "SR bits 0 and 10 clear inside again", sr_now() & (SR_IEC | SR_IM2), 0);
    ExitCriticalSection();
    verdict();
    for (;;) {
    }
}

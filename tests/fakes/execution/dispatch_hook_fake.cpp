/*
 * Sorts each dispatch into usual (returns 1) or rare (returns 0) and can run a test's action on
 * one chosen call.
 */
#include "tests/fakes/execution/dispatch_hook_fake.h"

#include "runtime/include/cpu_state.h"

DispatchHookFake& dispatch_hook_fake() {
    static DispatchHookFake hook;
    return hook;
}

extern "C" {

int fntrace_dispatched(CPUState* cpu, uint32_t) {
    DispatchHookFake& h = dispatch_hook_fake();
    const uint32_t sp = cpu->gpr[29];
    // Compares the upper 16 bits only: 0x801FFF00 to 0x80200010 counts as moved.
    const bool moved = ((h.last_sp ^ sp) >> 16) != 0;
    // The count rises before the comparison, so rare_at 1 picks the first call.
    const bool armed = ++h.count == h.rare_at;
    h.last_sp = sp;
    if (!moved && !armed) {
        ++h.usual;
        return 1;
    }
    ++h.rare;
    if (armed && h.action) h.action(cpu);
    return 0;
}

void fntrace_record(CPUState* cpu, uint32_t target) {
    (void)fntrace_dispatched(cpu, target);
}

}  // extern "C"

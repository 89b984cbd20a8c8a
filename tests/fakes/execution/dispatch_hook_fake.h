// The dispatch hook as the overlay tests see it, in place of the trace's
// recorder: the interpreter's calls (fntrace_record) and generated code's
// (slot 82, fntrace_dispatched) reach the same one. Its usual case changes
// nothing. Its rare case, the one after which generated code forgets what it
// knew, is taken where the stack pointer left the 64 KiB region of the
// dispatch before (as the recorder takes its own), and at the armed dispatch,
// where the armed action runs first (it may change what the caller had learnt,
// or a register, as a mod's dispatch replacing an argument does).
#pragma once

#include <stdint.h>

struct CPUState;

struct DispatchHookFake {
    uint32_t last_sp = 0;
    uint64_t count = 0;              // the dispatches so far
    uint64_t rare_at = 0;            // the armed one's count (0: none)
    void (*action)(CPUState*) = nullptr;  // run at the armed dispatch
    uint64_t usual = 0, rare = 0;    // the dispatches of each case
};

DispatchHookFake& dispatch_hook_fake();

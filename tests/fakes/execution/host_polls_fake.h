// Counting stand-ins for what the interrupt check polls and logs: save state,
// rewind, netplay snapshot, self-check and debug server polls, the GPU's
// deferred presentation, the mod function-entry context, the shard loader's
// native-switch bail, native code's settled checks and the check gate's
// maintenance bit, and the debug server's thread and restore events.
#pragma once

#include <stdint.h>

#include <vector>

namespace host_polls_fake {

struct ThreadEvent {
    int kind;
    uint32_t from, to, pc;
};

struct State {
    uint64_t savestate_polls = 0;
    uint64_t rewind_polls = 0;
    uint64_t netplay_snaps = 0;
    uint64_t selfcheck_polls = 0;
    uint64_t debug_polls = 0;
    uint64_t present_flushes = 0;
    uint64_t present_clears = 0;
    uint64_t mod_saves = 0;
    uint64_t mod_restores = 0;
    int mod_entry_active = 0;
    int native_switch_bail = 0;
    uint64_t native_checks = 0;  // checks native code settled without the full check
    int gate_maintenance = 0;
    uint32_t last_poll_pc = 0;
    std::vector<ThreadEvent> thread_events;
    std::vector<ThreadEvent> restore_events;  // kind, pc in `pc`, code in `to`
};

State& state();
void reset();

}  // namespace host_polls_fake

// Recording stand-ins for what the function-entry trace calls around it:
// the mod runtime, the text translation, the bail ledger and the
// game-start latch. Each call is logged with the ring counters seen then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakeTraceCall {
    std::string name;
    uint32_t target;
    uint64_t tail_seq;     // g_disp_tail_seq at the call
    uint64_t spdom_seq;    // g_spdom_seq at the call
    uint64_t fntrace_seq;  // g_fntrace_seq at the call
    uint64_t parity_total;
};

std::vector<FakeTraceCall>& fake_trace_calls();
// Calls are logged only while on (off by default, so a benchmark pays no log).
void fake_trace_record_calls(bool on);
// The latch's state: started, and whether a game entry is set.
void fake_trace_set_game_started(int started);
// Arms or disarms both dispatch calls (the mod runtime's and the
// translation's) as their owners publish them; armed at start.
void fake_trace_arm_dispatch_calls(bool on);

extern "C" {
extern uint64_t g_psx_bail_flattened;
extern int g_insn_log_frozen;
}

/*
 * Logs the calls the function-entry trace makes to its neighbours, each with the ring counters
 * read at that moment, so a test can check what the trace had already advanced before calling out.
 * The arming and game-start setters change both the plain flags and the matching dispatch-watch
 * bits. Nothing is logged until recording is switched on.
 */
#include "tests/fakes/debug/fake_trace_neighbours.h"

#include "debug/traces/fntrace.h"
#include "debug/traces/parity_trace.h"
#include "debug/traces/traces_neighbours.h"
#include "runtime/machine/dispatch_watch.h"

namespace {

bool s_recording = false;

// The dispatch watch as the stand-ins below start: both dispatch calls
// armed, the game started.
[[maybe_unused]] const bool s_watch_set = [] {
    psx_dispatch_watch_set(kDispatchWatchMod | kDispatchWatchXlate, true);
    psx_dispatch_watch_set(kDispatchWatchBoot, false);
    return true;
}();

void note(const char* name, uint32_t target) {
    if (!s_recording) return;
    fake_trace_calls().push_back(
        FakeTraceCall{name, target, g_disp_tail_seq, g_spdom_seq, g_fntrace_seq, parity_trace_total()});
}

}  // namespace

std::vector<FakeTraceCall>& fake_trace_calls() {
    // Built on first use, so it exists even for a caller that runs during static initialisation.
    static std::vector<FakeTraceCall> calls;
    return calls;
}

void fake_trace_record_calls(bool on) {
    s_recording = on;
}

void fake_trace_arm_dispatch_calls(bool on) {
    // The flags and the watch bits describe the same state and have to change together.
    g_mod_runtime_dispatch_armed = on ? 1 : 0;
    g_text_xlate_dispatch_armed = on ? 1 : 0;
    psx_dispatch_watch_set(kDispatchWatchMod | kDispatchWatchXlate, on);
}

void fake_trace_set_game_started(int started) {
    g_psx_game_started = started;
    // The boot bit is the inverse of the flag: it is set only while started is 0.
    psx_dispatch_watch_set(kDispatchWatchBoot, started == 0);
}

extern "C" {

uint64_t g_psx_bail_flattened = 0;
uint32_t g_ls_replay_active = 0;
int g_psx_game_started = 1;
// Both dispatch calls armed, so the trace's calls show.
int g_mod_runtime_dispatch_armed = 1;
int g_text_xlate_dispatch_armed = 1;

void dirty_ram_direct_watch_refresh(void) {}

void mod_runtime_on_dispatch(uint32_t address) {
    note("mod", address);
}
void text_xlate_on_dispatch(CPUState*, unsigned func) {
    note("xlate", func);
}
void psx_bail_record(uint32_t, uint32_t, uint32_t wild_pc, uint32_t) {
    note("bail", wild_pc);
}
int fntrace_is_game_started(void) {
    return g_psx_game_started;
}
void fntrace_maybe_mark_game_started(CPUState*, uint32_t pc) {
    // Logs the call only; g_psx_game_started changes through fake_trace_set_game_started.
    note("latch", pc);
}

}  // extern "C"

/*
 * The hooks share one State: polls bump counters, log calls append events, and the queries answer
 * from fields a test has set. A test calls reset(), sets its answers through state(), runs the
 * code under test and then reads the counts back.
 */
#include "fakes/execution/host_polls_fake.h"

#include "runtime/execution/execution_neighbours.h"

namespace host_polls_fake {
namespace {
State s_state;
}  // namespace

State& state() {
    return s_state;
}
void reset() {
    // Assigning a fresh State empties both event lists and clears preset answers, so presets come
    // after this call. g_psx_savestate_pending lies outside State and keeps its value.
    s_state = State{};
}

}  // namespace host_polls_fake

using host_polls_fake::s_state;

extern "C" {

uint32_t g_psx_savestate_pending = 0;

void savestate_poll(CPUState*, uint32_t pc) {
    s_state.savestate_polls++;
    s_state.last_poll_pc = pc;
}
void psx_rewind_poll(CPUState*, uint32_t) {
    s_state.rewind_polls++;
}
void psx_netplay_poll_snap(CPUState*, uint32_t) {
    s_state.netplay_snaps++;
}
void psx_selfcheck_poll(CPUState*, uint32_t) {
    s_state.selfcheck_polls++;
}
void debug_server_poll(void) {
    s_state.debug_polls++;
}

// Weak: a suite that links the real GPU takes its present flush instead.
__attribute__((weak)) int gpu_vblank_flush_present(void) {
    s_state.present_flushes++;
    return 0;
}
__attribute__((weak)) void gpu_vblank_clear_deferred_present(void) {
    s_state.present_clears++;
}

void mod_runtime_function_entry_context_save(PsxModEntryContext* context) {
    s_state.mod_saves++;
    *context = {};
}
void mod_runtime_function_entry_context_restore(const PsxModEntryContext*) {
    s_state.mod_restores++;
}
int psx_mod_function_entry_active(void) {
    return s_state.mod_entry_active;
}

int overlay_loader_shadow_native_thread_switch_bail(void) {
    return s_state.native_switch_bail;
}
uint64_t overlay_native_checks_settled(void) {
    return s_state.native_checks;
}
void overlay_ci_gate_maintenance(int on) {
    s_state.gate_maintenance = on;
}

void debug_server_log_thread_event(int kind, CPUState*, uint32_t from, uint32_t to, uint32_t pc) {
    s_state.thread_events.push_back({kind, from, to, pc});
}
void debug_server_log_restore_event(int kind, uint32_t pc, int code) {
    // The values follow the field order kind, from, to, pc. The cast stores a negative code as its
    // unsigned pattern, so -1 is found as 0xFFFFFFFF.
    s_state.restore_events.push_back({kind, 0, (uint32_t)code, pc});
}

}  // extern "C"

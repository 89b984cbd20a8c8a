// The rollback driver unbound, for the suites that run the netplay session
// without it: every query 0, the wire tick is the simulation tick. Weak, so
// a suite's own recorder takes a function's place.
#include <cstring>

#include "netplay/session/netplay_neighbours.h"
#include "runtime/include/cpu_state.h"

// At link time an ordinary definition of the same name in another object replaces the weak one,
// with no duplicate-symbol error.
#define FAKE __attribute__((weak))

extern "C" {

// Holds the caller's pointer, not a copy, so a tag must outlive its use; string literals do.
static const char* s_stall_tag = "";
FAKE void np_sched_bind(DNetSession**, int*, int*, int*, int) {}
FAKE void np_sched_unbind(void) {}
// No delay is added: simulation tick 120 is also wire tick 120.
FAKE uint32_t np_sched_wire_for_sim(uint32_t sim_tick) {
    return sim_tick;
}
FAKE void np_sched_sync_delay_from_session(void) {}
FAKE int np_sched_pre_admit(uint32_t, uint32_t, const DNetSessionStats*) {
    return 0;
}
// The const char** output is left unwritten, so the caller must set it before the call if it reads
// it afterwards.
FAKE int np_sched_on_remote_miss(int, uint32_t, uint32_t, const DNetSessionStats*, int, const char**) {
    return 0;
}
FAKE void np_sched_note_remote_hit(void) {}
FAKE void np_sched_post_admit(int) {}
// The setter and getter share a static of this file. A suite that replaces one of them must
// replace the other too, or the tag it sets will not be the one read back. Null becomes an empty
// tag, so the getter does not return null.
FAKE void np_sched_set_admit_stall(const char* tag) {
    s_stall_tag = tag ? tag : "";
}
FAKE const char* np_sched_admit_stall_tag(void) {
    return s_stall_tag;
}
FAKE void np_sched_note_mispredict(uint32_t) {}
FAKE void psx_netplay_rb_bind(const PsxNetplayRbBinding*) {}
FAKE void psx_netplay_rb_start(void) {}
FAKE int psx_netplay_rb_pump(void) {
    return 0;
}
FAKE void psx_netplay_rb_shutdown(void) {}
FAKE void psx_netplay_rb_cold_reset(void) {}
// Constant, as are the other state queries: no start, rewind or snapshot request made here changes
// what they report.
FAKE int psx_netplay_rb_is_resimulating(void) {
    return 0;
}
FAKE int psx_netplay_rb_active(void) {
    return 0;
}
FAKE int psx_netplay_rb_phase(void) {
    return 0;
}
// Copies the whole CPU state, so `dst` needs room for a full CPUState. If either pointer is null,
// `dst` is left untouched.
FAKE void psx_netplay_rb_cpu_for_present_digest(void* dst, const CPUState* cpu) {
    if (!dst || !cpu) return;
    std::memcpy(dst, cpu, sizeof *cpu);
    // With pc cleared, two states that differ only in pc give the same bytes and so the same
    // digest.
    static_cast<CPUState*>(dst)->pc = 0;
}
FAKE int psx_netplay_rb_try_admit(void) {
    return 0;
}
FAKE int psx_netplay_rb_load_pending(void) {
    return 0;
}
FAKE int psx_netplay_rb_tip_holding(void) {
    return 0;
}
FAKE int psx_netplay_rb_tip_extend(uint32_t, int) {
    return 0;
}
FAKE void psx_netplay_rb_tip_hold_block_quiet(int) {}
FAKE int psx_netplay_rb_fmv_defer_rewind(void) {
    return 0;
}
FAKE int psx_netplay_rb_fmv_unlock_grace_active(void) {
    return 0;
}
FAKE void psx_netplay_rb_clear_fmv_desync_hold(const char*) {}
FAKE int psx_netplay_rb_platform_fork_accepted(uint32_t) {
    return 0;
}
FAKE void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
FAKE int psx_netplay_rb_media_kf_probe_match(uint32_t, uint32_t) {
    return 0;
}
FAKE int psx_netplay_rb_media_kf_on_ready(const uint8_t*, size_t) {
    return 0;
}
FAKE void psx_netplay_rb_finish_frame(void) {}
// The CPU state is neither read nor changed.
FAKE void psx_netplay_rb_poll(CPUState*, uint32_t) {}
FAKE void psx_netplay_rb_request_snap(uint32_t) {}
FAKE int psx_netplay_rb_rewind_suppressed(void) {
    return 0;
}
FAKE int psx_netplay_rb_take_promote_sweep(void) {
    return 0;
}
FAKE int psx_netplay_rb_lockstep_no_invent(void) {
    return 0;
}
FAKE uint32_t psx_netplay_rb_episode_target(void) {
    return 0;
}
FAKE uint32_t psx_netplay_rb_tip_runway(void) {
    return 0;
}
FAKE void psx_netplay_rb_flush_resume(void) {}
// The 0 comes back with nothing started, and the resimulation query goes on answering 0.
FAKE int psx_netplay_rb_begin_rewind(uint32_t, int) {
    return 0;
}
FAKE int psx_netplay_rb_baseline_fork_cap(void) {
    return 0;
}
FAKE int psx_netplay_rb_ignore_peer_frame_commit(uint32_t, uint32_t) {
    return 0;
}
FAKE int psx_netplay_rb_abort_resim_core_mismatch(uint32_t, uint32_t, uint32_t) {
    return 0;
}

}  // extern "C"

// Stand-ins for what the netplay session calls in neighbours not built yet;
// each is weak and its owner's definition replaces it.
// - Mod runtime (title netplay profile): no profile, the configured session
//   id and the content identity unchanged.
// - Rollback driver and its admission scheduler: unbound; every query 0, the
//   wire tick is the simulation tick.
// - Host: the monotonic clock and the renderer switch.
#include <chrono>
#include <cstring>

#include "netplay/session/netplay_neighbours.h"
#include "runtime/include/cpu_state.h"

#define NP_DEFAULT __attribute__((weak))

extern "C" {

NP_DEFAULT const PSXModNetplayProfile* psx_mod_netplay_profile(void) {
    return nullptr;
}
NP_DEFAULT int psx_mod_netplay_is_active(void) {
    return 0;
}
NP_DEFAULT uint32_t psx_mod_netplay_session_id(uint32_t id) {
    return id;
}
NP_DEFAULT int psx_mod_netplay_content_identity(const char* identity_hex, char* out) {
    if (!identity_hex || !out) return 0;
    for (int i = 0; i < 64; ++i) {
        const char c = identity_hex[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
        out[i] = c;
    }
    out[64] = 0;
    return 1;
}
NP_DEFAULT int psx_mod_netplay_savestates_supported(void) {
    return 1;
}

NP_DEFAULT uint64_t psx_host_mono_ms(void) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
NP_DEFAULT void psx_frontend_netplay_force_sw_gpu(void) {}

NP_DEFAULT void np_sched_bind(DNetSession**, int*, int*, int*, int) {}
NP_DEFAULT void np_sched_unbind(void) {}
NP_DEFAULT uint32_t np_sched_wire_for_sim(uint32_t sim_tick) {
    return sim_tick;
}
NP_DEFAULT void np_sched_sync_delay_from_session(void) {}
static const char* s_stall_tag = "";
NP_DEFAULT void np_sched_set_admit_stall(const char* tag) {
    s_stall_tag = tag ? tag : "";
}
NP_DEFAULT const char* np_sched_admit_stall_tag(void) {
    return s_stall_tag;
}
NP_DEFAULT void psx_netplay_rb_bind(DNetSession*, CPUState*, DNetHashConfirm*, DNetInputHistory*, int, int, int,
                                    const uint32_t*) {}
NP_DEFAULT void psx_netplay_rb_start(void) {}
NP_DEFAULT void psx_netplay_rb_shutdown(void) {}
NP_DEFAULT void psx_netplay_rb_cold_reset(void) {}
NP_DEFAULT int psx_netplay_rb_is_resimulating(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_active(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_phase(void) {
    return 0;
}
NP_DEFAULT void psx_netplay_rb_cpu_for_present_digest(void* dst, const CPUState* cpu) {
    if (!dst || !cpu) return;
    std::memcpy(dst, cpu, sizeof *cpu);
    static_cast<CPUState*>(dst)->pc = 0;
}
NP_DEFAULT int psx_netplay_rb_try_admit(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_episode_active(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_load_pending(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_tip_holding(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_pump(void) {
    return 0;
}
NP_DEFAULT void psx_netplay_rb_frame_finish(void) {}
NP_DEFAULT void psx_netplay_rb_poll(CPUState*, uint32_t) {}
NP_DEFAULT void psx_netplay_rb_request_snap(uint32_t) {}
NP_DEFAULT void psx_netplay_rb_flush_resume(void) {}
NP_DEFAULT int psx_netplay_rb_platform_fork_accepted(uint32_t) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_rewind_suppressed(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_baseline_fork_cap(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_begin_rewind(uint32_t, int) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_ignore_peer_frame_commit(uint32_t, uint32_t) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_abort_resim_core_mismatch(uint32_t, uint32_t, uint32_t) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_take_promote_sweep(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_lockstep_no_invent(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_fmv_defer_rewind(void) {
    return 0;
}
NP_DEFAULT int psx_netplay_rb_fmv_unlock_grace_active(void) {
    return 0;
}
NP_DEFAULT void psx_netplay_rb_tip_hold_block_quiet(int) {}
NP_DEFAULT int psx_netplay_rb_tip_extend(uint32_t, int) {
    return 0;
}
NP_DEFAULT uint32_t psx_netplay_rb_episode_target(void) {
    return 0;
}
NP_DEFAULT uint32_t psx_netplay_rb_tip_runway(void) {
    return 0;
}
NP_DEFAULT void np_sched_note_mispredict(uint32_t) {}

}  // extern "C"

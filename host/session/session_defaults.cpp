// Stand-ins for what the game session start calls where the owner has no
// folder yet (netplay, the host front-end, host input's device opening and
// the headset readiness receipt).
// Each is weak and does the least that is right:
// the owner replaces it when it lands, and tests link recorders instead.
#include <cstdio>

#include "host/session/mod_presentation.h"
#include "host/session/session_neighbours.h"
#include "netplay/rollback/netplay_rb.h"
#include "netplay/session/netplay_diag.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_session.h"
#include "netplay/session/netplay_trace.h"

#define SESSION_DEFAULT __attribute__((weak))

extern "C" {

// Netplay, for programs built without the session (the product links the
// real one): no match starts.
SESSION_DEFAULT int psx_netplay_start(const PsxNetplayConfig*) {
    return 1;
}
SESSION_DEFAULT const char* psx_netplay_transport_name(void) {
    return "none";
}
SESSION_DEFAULT void psx_netplay_cold_reset(void) {}
SESSION_DEFAULT void psx_netplay_bind_cpu(CPUState*) {}
SESSION_DEFAULT void psx_netplay_bind_guest_saves(void) {}
// The rollback driver: never a boot-digest disagreement.
SESSION_DEFAULT uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) {
    return 0;
}

// The session's frame contract, for the admission barrier: without a
// session every tick is admitted at once.
SESSION_DEFAULT int psx_netplay_is_running(void) {
    return 0;
}
SESSION_DEFAULT int32_t psx_netplay_input_player(void) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_input_delay(void) {
    return 2;
}
SESSION_DEFAULT void psx_netplay_touch_peer_liveness(void) {}
SESSION_DEFAULT int psx_netplay_running_liveness_timeout_ms(void) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_peer_disconnected(uint32_t) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_input_desync(uint32_t*, uint32_t*, uint32_t*) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_needs_local_sample(void) {
    return 0;
}
SESSION_DEFAULT void psx_netplay_stage_local(const PsxNetPad*) {}
SESSION_DEFAULT int psx_netplay_poll_admit(void) {
    return 1;
}
SESSION_DEFAULT int psx_netplay_wait_recv(int) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_consume_load_apply_failed(void) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_remote_lead(void) {
    return 0;
}
SESSION_DEFAULT void psx_netplay_rb_flush_resume(void) {}
SESSION_DEFAULT int psx_netplay_rb_tip_holding(void) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_rb_media_kf_busy(void) {
    return 0;
}
// Diagnostics texts, for programs built without the session (the product
// links the session's own): no wait reason, no diagnosis; the tick and lead
// as the session gives them.
SESSION_DEFAULT void psx_netplay_admit_wait_info(char* buf, size_t cap, uint32_t* out_tick, int32_t* out_lead) {
    if (buf && cap) buf[0] = 0;
    if (out_tick) *out_tick = psx_netplay_sim_tick();
    if (out_lead) *out_lead = psx_netplay_remote_lead();
}
SESSION_DEFAULT void psx_netplay_link_diag(char* buf, size_t len) {
    if (buf && len) buf[0] = 0;
}
SESSION_DEFAULT void psx_netplay_link_wait_text(char* buf, size_t len) {
    if (buf && len) buf[0] = 0;
}
// The barrier's traces and start-bisect switches: all off.
SESSION_DEFAULT int np_pad_trace_enabled(void) {
    return 0;
}
SESSION_DEFAULT void psx_netplay_pad_trace_dev(int32_t, int32_t, int32_t, uint16_t) {}
SESSION_DEFAULT int psx_start_bisect_spin_log(void) {
    return 0;
}
SESSION_DEFAULT int psx_start_bisect_no_gc_update_in_admit(void) {
    return 0;
}
SESSION_DEFAULT int psx_start_bisect_no_tiphold_capture(void) {
    return 0;
}

}  // extern "C"

// Netplay, as the machine, the GPU and the drive ask about it while the
// guest runs: never a match to pump, bisect or roll back.
#include "runtime/devices/cdrom/cdrom_neighbours.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/neighbours.h"

extern "C" {
SESSION_DEFAULT void psx_netplay_pump(void) {}
SESSION_DEFAULT uint32_t psx_netplay_sim_tick(void) {
    return 0;
}
SESSION_DEFAULT int psx_netplay_cd_bisect_active(void) {
    return 0;
}
}

// Stand-ins for the driver's steps whose owners are not built yet; each is
// weak and its owner's definition replaces it.
// - Episode load, re-simulation, verify and abort: nothing is loaded or
//   armed; an abort returns the core to live.
// - Baseline and seal exchange: no rows are ever ready.
// - Tip hold: no tip-dense FIFO.
// - Media handling: no media, no holds, the plain snapshot interval.
// - Boot digest gate: never holds.
#include <cstdio>

#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"

#define RB_DEFAULT __attribute__((weak))

RB_DEFAULT void rb_perform_pending_load(void) {}
RB_DEFAULT void rb_maybe_send_baseline(void) {}
RB_DEFAULT void rb_maybe_enter_replay(void) {}
RB_DEFAULT int rb_arm_rows_ready(uint32_t) {
    return 0;
}
RB_DEFAULT void rb_arm_replay_tick(uint32_t) {}
RB_DEFAULT void rb_enter_verify_at_tip(uint32_t) {}
RB_DEFAULT void rb_abort_episode(const char* reason) {
    std::printf("quelvaron: rb episode ABORT (%s)\n", reason ? reason : "");
    if (g_rb) dnet_rb_set_phase(g_rb, DNET_RB_LIVE);
    g_pending_load_valid = g_pending_resume_valid = g_needs_advance = 0;
}
RB_DEFAULT void rb_clear_episode_wire_state(void) {}
RB_DEFAULT void rb_audit_line(const char*, uint32_t) {}
RB_DEFAULT void psx_netplay_rb_ownership_step(void) {}
RB_DEFAULT void rb_tip_dense_push(uint32_t) {}
RB_DEFAULT void rb_tip_dense_clear(void) {}
RB_DEFAULT uint32_t rb_media_snap_interval(void) {
    return 1;
}
RB_DEFAULT int rb_post_media_window(uint32_t) {
    return 0;
}
RB_DEFAULT void rb_fmv_tick_settle(uint32_t) {}
RB_DEFAULT int rb_fmv_desync_hold(void) {
    return 0;
}
RB_DEFAULT int rb_heal_sticky_invent_hold(uint32_t) {
    return 0;
}
RB_DEFAULT int rb_fmv_lockstep_window(uint32_t) {
    return 0;
}
RB_DEFAULT int rb_fmv_settle_open(uint32_t) {
    return 0;
}
RB_DEFAULT int rb_boot_dig0_holds(void) {
    return 0;
}
RB_DEFAULT void rb_cold_reset_episode_files(void) {}
RB_DEFAULT int rb_maybe_abandon_tip_extend(void) {
    return 0;
}
RB_DEFAULT uint32_t rb_pick_realign_tip(void) {
    return 0;
}
RB_DEFAULT int rb_honor_peer_abort_realign(uint32_t, int, const char*) {
    return 0;
}
RB_DEFAULT void rb_schedule_live_realign(uint32_t) {}
RB_DEFAULT void rb_on_follow_nack(int, uint32_t, uint32_t) {}
RB_DEFAULT void rb_begin_follower(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t) {}
RB_DEFAULT void rb_enter_awaiting_baseline(void) {}
RB_DEFAULT void rb_accept_peer_baseline(int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
RB_DEFAULT void rb_apply_stashed_baseline(void) {}
RB_DEFAULT void rb_keep_baseline_alive(void) {}
RB_DEFAULT void rb_export_local_seals(void) {}
RB_DEFAULT void rb_maybe_rexmit_begin(void) {}
// Until post-match ownership lands, a matched POST commits at the tip and
// returns to live.
RB_DEFAULT void rb_ownership_on_post_match(uint32_t) {
    if (!g_rb) return;
    dnet_rb_on_post_match(g_rb);
    ++g_episode_count;
    dnet_rb_set_phase(g_rb, DNET_RB_LIVE);
}
// Until realign lands, an abort with realign is a class 1 abort.
RB_DEFAULT void rb_abort_episode_realign(const char* reason) {
    rb_abort_episode(reason);
}
RB_DEFAULT void rb_follow_nack_resend(void) {}
RB_DEFAULT void rb_apply_stashed_begin(void) {}
RB_DEFAULT void rb_follow_join(void) {}
RB_DEFAULT void rb_tip_hold_release(void) {}
RB_DEFAULT void rb_media_kf_pump(void) {}

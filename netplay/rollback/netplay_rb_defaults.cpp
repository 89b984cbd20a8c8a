// Stand-ins for the driver's steps whose owners are not built yet; each is
// weak and its owner's definition replaces it.
// - Tip hold and tip extension: a verified episode commits at its target at
//   once, as the end of a tip hold would; no tip-dense FIFO, no extension.
// - Post-match ownership: a matched POST commits at the tip and returns to
//   live.
// - Media handling: no media, no holds, the plain snapshot interval.
// - The host's reaction to a loaded snapshot: none.
#include <cstdio>

#include "host/frame/present_step.h"
#include "net/dnet_rb_ctrl.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/session/netplay_neighbours.h"

#define RB_DEFAULT __attribute__((weak))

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
RB_DEFAULT int rb_fmv_tick_unsafe_for_episode(uint32_t) {
    return 0;
}
RB_DEFAULT int rb_maybe_abandon_tip_extend(void) {
    return 0;
}
RB_DEFAULT void rb_tip_hold_release(void) {}
RB_DEFAULT void rb_media_kf_pump(void) {}

// The commit the end of a tip hold makes: the agreed watermark moves to the
// committed tick, the peers hear COMMIT three times, the core is live again.
RB_DEFAULT void rb_commit_episode(uint32_t tick, const char* how) {
    if (!g_rb) return;
    const uint32_t epoch = dnet_rb_get_epoch_id(g_rb);
    ++g_episode_count;
    g_agreed_valid = 1;
    g_agreed_through = g_agreed_span_lo = tick;
    if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, tick);
    rb_advertise_agreed_resolved(tick);
    std::printf("quelvaron: rb episode commit through=%u (%s)\n", tick, how);
    g_last_commit_epoch = static_cast<int32_t>(epoch);
    rb_drop_stashed_begin(epoch);
    if (DNetSession* s = rb_session(); s && tick)
        for (int i = 0; i < 3; ++i) dnet_session_send_rb_sync(s, epoch, 0, tick, 0, 0, 3, 0);
    dnet_rb_session_reset(g_rb);
    rb_reset_episode_loop();
    rb_clear_episode_wire_state();
    rb_pin_free();
    g_bl_mismatch_streak = 0;
    g_bl_fork_cap = 0;
    g_peer_nack_floor = 0;
    np_sched_note_episode_boundary();
}
RB_DEFAULT void rb_finalize_tip_hold(void) {
    if (psx_netplay_rb_tip_holding()) rb_commit_episode(dnet_rb_get_target_tick(g_rb), "tip-hold");
}
RB_DEFAULT void rb_ownership_on_post_match(uint32_t tip) {
    if (!g_rb) return;
    dnet_rb_on_post_match(g_rb);
    rb_commit_episode(tip, "post match");
}

extern "C" RB_DEFAULT int psx_frontend_on_rb_snap_loaded(void) {
    return 0;
}

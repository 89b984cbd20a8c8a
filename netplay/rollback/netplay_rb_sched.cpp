// The netplay side of the rollback pacing scheduler: the binding it is given,
// the gate answers it asks the driver for, and the plain forwards the session
// calls it through.
#include "net/rollback/dnet_sched.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/session/netplay_neighbours.h"
#include "runtime/state/snap_ring.h"

namespace {

// Connects the pacing scheduler to the rollback code in both directions. np_sched_bind hands over
// pointers to the session's settings and a set of gate callbacks, through which the scheduler asks
// about episodes, media holds and round-trip time. The np_sched functions then pass session events
// and queries on to it unchanged. The gates ignore their context argument and read live state on
// each call, so they keep no copy that could go stale.
uint32_t np_gate_now_ms(void*) {
    // Truncated to 32 bits, a millisecond count wraps after about 49.7 days, so times should be
    // compared by unsigned difference.
    return static_cast<uint32_t>(rbe_mono_ms());
}

uint32_t np_gate_rtt_ms(void*) {
    return psx_netplay_rb_rtt_estimate_ms();
}

int np_gate_episode_active(void*) {
    return psx_netplay_rb_active();
}

int np_gate_tip_holding(void*) {
    return psx_netplay_rb_tip_holding();
}

int np_gate_lockstep_no_invent(void*) {
    return psx_netplay_rb_lockstep_no_invent();
}

const char* np_gate_lockstep_stall_tag(void*) {
    // The order sets priority when several holds apply at once: active media hides a desync hold,
    // which hides the heal and settle windows. The last tag is the fallback when none of them
    // holds.
    const uint32_t live = rb_sim_tick();
    if (psx_netplay_rb_fmv_media_active()) return "fmv_media";
    if (rb_fmv_desync_hold()) return "fmv_desync_hold";
    if (rb_heal_sticky_invent_hold(live)) return "heal_sticky";
    if (rb_fmv_settle_open(live)) return "fmv_settle";
    return "fmv_lockstep";
}

int np_gate_media_active(void*) {
    return psx_netplay_rb_fmv_media_active();
}

int np_gate_desync_hold(void*) {
    return rb_fmv_desync_hold();
}

// Only the first tick waits: until both peers' tick-0 digests agree.
int np_gate_pre_admit_hold(void*, uint32_t sim, uint32_t, const char** tag) {
    // Tick 1 is the first that depends on the tick-0 state. An active episode lifts the wait, and
    // `tag` is optional and written only when holding.
    if (sim != 1 || psx_netplay_rb_active() || !rb_boot_dig0_holds()) return 0;
    if (tag) *tag = "boot_dig0_wait";
    return 1;
}

uint32_t np_gate_episode_count(void*) {
    return psx_netplay_rb_episode_count();
}

uint32_t np_gate_replay_ticks_total(void*) {
    return static_cast<uint32_t>(psx_netplay_rb_replay_ticks_total());
}

}  // namespace

extern "C" {

void np_sched_bind(DNetSession** session, int* delay, int* prediction, int* local_slot, int relay_only) {
    // Value-initialised, so a binding field not assigned below is null or zero instead of
    // indeterminate.
    DNetSchedBinding b{};
    // The settings go in as the caller's pointers, not values, so they must stay valid until
    // np_sched_unbind.
    b.session = session;
    b.delay = delay;
    b.prediction = prediction;
    b.local_slot = local_slot;
    // Any nonzero flag becomes exactly 1.
    b.relayed = relay_only ? 1u : 0u;
    b.now_ms = np_gate_now_ms;
    b.rtt_ms = np_gate_rtt_ms;
    b.episode_active = np_gate_episode_active;
    b.tip_holding = np_gate_tip_holding;
    b.lockstep_no_invent = np_gate_lockstep_no_invent;
    b.lockstep_stall_tag = np_gate_lockstep_stall_tag;
    b.media_active = np_gate_media_active;
    b.desync_hold = np_gate_desync_hold;
    b.pre_admit_hold = np_gate_pre_admit_hold;
    b.episode_count = np_gate_episode_count;
    b.replay_ticks_total = np_gate_replay_ticks_total;
    dnet_sched_bind(&b);
}

void np_sched_unbind(void) {
    dnet_sched_bind(nullptr);
}

void np_sched_reset_session(void) {
    dnet_sched_reset_session();
}

uint32_t np_sched_wire_for_sim(uint32_t sim_tick) {
    return dnet_sched_wire_for_sim(sim_tick);
}

int np_sched_real_delay_enabled(void) {
    return dnet_sched_real_delay_enabled();
}

void np_sched_sync_delay_from_session(void) {
    dnet_sched_sync_delay_from_session();
}

int np_sched_pre_admit(uint32_t sim_tick, uint32_t wire_tick, const DNetSessionStats* stats) {
    return dnet_sched_pre_admit(sim_tick, wire_tick, stats);
}

int np_sched_on_remote_miss(int seat, uint32_t sim_tick, uint32_t wire_tick, const DNetSessionStats* stats,
                            int prediction_cap, const char** out_text) {
    return dnet_sched_on_remote_miss(seat, sim_tick, wire_tick, stats, prediction_cap, out_text);
}

void np_sched_note_remote_hit(void) {
    dnet_sched_note_remote_hit();
}

void np_sched_post_admit(int log_stats) {
    dnet_sched_post_admit(log_stats);
}

void np_sched_set_admit_stall(const char* tag) {
    dnet_sched_set_admit_stall(tag);
}

void np_sched_clear_admit_stall(void) {
    dnet_sched_clear_admit_stall();
}

const char* np_sched_admit_stall_tag(void) {
    return dnet_sched_admit_stall_tag();
}

void np_sched_note_mispredict(uint32_t age_ticks) {
    dnet_sched_note_mispredict(age_ticks);
}

void np_sched_note_episode_boundary(void) {
    dnet_sched_note_episode_boundary();
}

// The realign code calls this after a rewind that may leave this peer well behind its former live
// tick.
void np_sched_arm_absurd_invent_catchup(void) {
    dnet_sched_arm_absurd_invent_catchup();
}

// Reaches the same scheduler call as np_sched_note_episode_boundary, so using both for one
// boundary would report it twice.
void psx_netplay_timesync_on_episode_boundary(void) {
    dnet_sched_note_episode_boundary();
}

}  // extern "C"

// Following a peer's episode: each RB_SYNC BEGIN is followed, stashed while
// a local episode runs, deferred until its load tick is reached, or refused
// with a follow NACK that tells the initiator how far back this peer can go;
// two peers that begin at once keep the episode of the lower session slot.
#include <cstdio>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/session/netplay_neighbours.h"
#include "runtime/state/snap_ring.h"

// Holds the epoch as a signed value, so -1 matches no ordinary epoch number. A BEGIN equal to it
// is refused, ignored or dropped from the stash, since that episode is already finished here.
int32_t g_last_commit_epoch = -1;
// Set by record_nack; cleared when an episode is followed or the send budget runs out.
int32_t g_follow_nack_pending;
// Non-zero only while rb_follow_join re-enters rb_begin_follower. It lifts the check against the
// agreed tip, which may have moved past the load while the BEGIN waited.
int32_t g_joining;

namespace {

// Counts the first send too, so at most 23 resends follow it.
constexpr int32_t kNackSends = 24;
constexpr uint32_t kRefusalSummaryEvery = 32;

// A BEGIN's arguments, kept for replaying later. In `flags`, bit 0 goes to the core as corr_flags,
// bit 1 lets an unchanged target count as a tip extension, and bit 2 marks a keyframe episode.
struct BeginRecord {
    int32_t valid;
    uint32_t epoch, mismatch, load, target;
    uint8_t seat, flags;
};
// One slot: a newer BEGIN replaces the waiting one.
BeginRecord s_stash;
int32_t s_stash_logged;
// Also a single slot, separate from s_stash: it waits for the sim tick to pass the load, not for a
// local episode to end.
BeginRecord s_join;

// The frontier is not kept here, because each send works it out afresh.
struct Nack {
    uint32_t epoch, mismatch, load, target;
    int32_t seat;
    int32_t sends;
};
Nack s_nack;

// Only throttles log lines; no decision to follow or refuse reads it. `aborted_epoch` holds the
// epoch plus one, so that zero can mean none.
struct FollowLog {
    int32_t refused_valid;
    uint32_t refused_epoch, refused_load, refused_n;
    int32_t win_valid;
    uint32_t win_ours, win_peer, win_n;
    uint32_t aborted_epoch;
};
FollowLog s_log;

uint32_t slot_of(uint32_t epoch) {
    // The low three bits are the initiator's session slot and the rest is a counter: epoch 42 is
    // counter 5, slot 2.
    return epoch & 7u;
}

void record_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int seat, int log) {
    g_follow_nack_pending = 1;
    // One NACK is outstanding at a time; a new refusal replaces the previous one and its resends.
    s_nack = Nack{epoch, mismatch, load, target, seat, 0};
    rb_send_follow_nack(epoch, mismatch, load, seat, log);
    s_nack.sends = 1;
}

void follow_refuse_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int seat,
                        const char* reason) {
    bool printed = false;
    if (s_log.refused_valid && s_log.refused_epoch == epoch && s_log.refused_load == load) {
        // The count is not reset after a summary, so lines appear at 32, 64 and so on while the
        // same epoch and load keep coming.
        if (++s_log.refused_n % kRefusalSummaryEvery == 0)
            std::printf("quelvaron: rb follow REFUSED (+%u similar epoch=%u load=%u)%s%s\n", s_log.refused_n, epoch,
                        load, reason[0] ? " — " : "", reason);
    } else {
        // A different epoch or load first reports the repeats counted for the previous pair,
        // before its key is overwritten.
        if (s_log.refused_n)
            std::printf("quelvaron: rb follow REFUSED (+%u similar epoch=%u load=%u)\n", s_log.refused_n,
                        s_log.refused_epoch, s_log.refused_load);
        s_log.refused_n = 0;
        s_log.refused_valid = 1;
        s_log.refused_epoch = epoch;
        s_log.refused_load = load;
        if (reason[0]) std::printf("quelvaron: rb follow REFUSED epoch=%u load=%u — %s\n", epoch, load, reason);
        printed = true;
    }
    // A NACK for this pair is still being resent. Recording it again would restart its budget with
    // each retransmitted BEGIN, and the resends might not run out.
    if (g_follow_nack_pending && s_nack.epoch == epoch && s_nack.load == load) return;
    record_nack(epoch, mismatch, load, target, seat, printed ? 1 : 0);
}

// Step 4: 1 when the BEGIN is dropped because our episode wins.
bool dual_initiation(uint32_t epoch) {
    const uint32_t ours = dnet_rb_get_epoch_id(g_rb);
    const uint32_t our_slot = slot_of(ours), peer_slot = slot_of(epoch);
    const uint32_t phase = dnet_rb_get_phase(g_rb);
    // Yielding is possible only before replay, in the seal or baseline phase. With our epoch 43
    // (slot 3) and the peer's 41 (slot 1), we abort ours there; in a later phase the function
    // returns false and the caller stashes the peer's BEGIN.
    if (peer_slot < our_slot && (phase == DNET_RB_SEAL || phase == DNET_RB_BASELINE)) {
        std::printf("quelvaron: rb tie-break YIELD our epoch=%u to peer epoch=%u (slot %u beats %u%s)\n", ours, epoch,
                    peer_slot, our_slot, g_episode_snap_applied ? "; post-snap" : "");
        g_abort_wire_class = 0;
        rb_abort_episode("tie-break yield (dual initiation)");
        rb_clear_cooldown("tie-break yield");
        return false;
    }
    if (our_slot < peer_slot) {
        // Retransmissions of the losing BEGIN are dropped again but only counted, until another
        // pair of epochs arrives.
        if (s_log.win_valid && s_log.win_ours == ours && s_log.win_peer == epoch) {
            ++s_log.win_n;
            return true;
        }
        if (s_log.win_n) std::printf("quelvaron: rb tie-break WIN (suppressed %u repeats)\n", s_log.win_n);
        s_log.win_valid = 1;
        s_log.win_ours = ours;
        s_log.win_peer = epoch;
        s_log.win_n = 0;
        std::printf("quelvaron: rb tie-break WIN our epoch=%u over peer epoch=%u (slot %u beats %u) — drop\n", ours,
                    epoch, our_slot, peer_slot);
        return true;
    }
    // Reached when the peer has the lower slot but our phase is too late to yield. Equal slots do
    // not get here, as the caller filters them out.
    return false;
}

// This peer's frontier for a NACK.
uint32_t nack_frontier() {
    DNetHashConfirm* hc = g_b.hash_confirm;
    const uint32_t hc_through = hc ? dnet_hc_resolved_through(hc) : 0;
    const bool hc_ok = hc && hc_through && dnet_hc_confirm_through(hc, hc_through);
    // With snapshots held, the answer must be a tick the ring still reaches. If the oldest is 100,
    // the agreed tick 96 and the hash confirmation 104, the result is 104; with the confirmation
    // at 98 it is 0, meaning nothing usable.
    if (g_snaps && rbe_snap_ring_count(g_snaps)) {
        const uint32_t oldest = rbe_snap_ring_oldest_tick(g_snaps);
        if (g_agreed_valid && g_agreed_through >= oldest) return g_agreed_through;
        return hc_ok && hc_through >= oldest ? hc_through : 0;
    }
    if (g_agreed_valid) return g_agreed_through;
    return hc_ok ? hc_through : 0;
}

// Step 11's frontier; 0 with `skip` set when the check does not apply.
uint32_t follow_frontier(bool* skip) {
    *skip = false;
    DNetHashConfirm* hc = g_b.hash_confirm;
    const bool ring = g_snaps && rbe_snap_ring_count(g_snaps);
    const uint32_t oldest = ring ? rbe_snap_ring_oldest_tick(g_snaps) : 0;
    uint32_t f = 0;
    if (g_agreed_valid) {
        // The agreed tick has left the ring, so comparing a load with it would say little; the
        // caller tests `skip` before using the number.
        if (ring && g_agreed_through < oldest) *skip = true;
        f = g_agreed_through;
    } else {
        const uint32_t d = hc ? dnet_hc_resolved_through(hc) : 0;
        if (hc && dnet_hc_confirm_through(hc, d) && (!ring || d >= oldest)) f = d;
        else *skip = true;
    }
    // The core may have resolved further than the agreed watermark or the hash confirmation, so
    // the later tick counts.
    const uint32_t core = dnet_rb_resolved_through(g_rb);
    return core > f ? core : f;
}

void refuse_with_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int seat) {
    // Unlike follow_refuse_nack, this logs and restarts the resend budget on each call.
    record_nack(epoch, mismatch, load, target, seat, 1);
}

void follow(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, uint8_t seat, uint8_t flags) {
    DNetRbEpisode ep{};
    ep.epoch_id = epoch;
    ep.mismatch_tick = mismatch;
    ep.load_tick = load;
    ep.target_tick = target;
    ep.corrected_seat = seat;
    ep.from_peer = 1;
    ep.corr_flags = flags & 1u;
    // Raises the local counter to the peer's and does not lower it: epoch 42 lifts a counter of 3
    // to 5.
    if ((epoch >> 3) > g_epoch) g_epoch = epoch >> 3;
    dnet_rb_begin_episode(g_rb, &ep);
    np_sched_note_episode_boundary();
    rb_clear_episode_wire_state();
    // Only the host sends keyframes: a guest that marked a BEGIN the host
    // sent without the keyframe flag would wait for one that never comes
    // (its own media seen first, the host still behind), stalling both.
    const bool want_kf = (flags & 4u) || (rb_local_slot() <= 0 && rb_want_heal_kf(mismatch, load));
    if (rb_media_kf_enabled() && want_kf) rb_media_kf_mark_episode();
    // A host's keyframe BEGIN of an apply-only span past the load is a heal.
    const bool heal = rb_media_kf_enabled() && (flags & 4u) && load <= target && target <= load + 4 &&
                      load < mismatch && rb_post_fmv_heal_eligible();
    // Called for ordinary episodes too, so that a heal flag from an earlier one does not carry
    // over. The span limit is four ticks: load 100 qualifies with targets 100 to 104, not 105.
    rb_heal_set_kf(heal, mismatch);
    g_replay_catchup_cap = target;
    rb_reset_episode_loop();
    // Following ends the resends of whatever refusal was pending, even one for another epoch.
    g_follow_nack_pending = 0;
    // A stashed BEGIN of a different epoch stays and is tried once this episode ends.
    if (s_stash.valid && s_stash.epoch == epoch) s_stash.valid = 0;
    s_stash_logged = 0;
    dnet_rb_seal_inputs(g_rb, load, target);
    g_seal_wait_ms = rb_now_ms();
    rb_export_local_seals();
    std::printf("quelvaron: rb follow epoch=%u mismatch=%u load=%u target=%u media_kf=%d (snaps=%u local_slot=%d)\n",
                epoch, mismatch, load, target, g_media_kf_episode, psx_netplay_rb_snap_count(), rb_local_slot());
    std::fflush(stdout);
    // Seal rows can arrive before their BEGIN. Each filled slot is emptied here, and rows of other
    // epochs are discarded, so this must run after the core has begun the episode.
    for (RbSealStash& st : g_stash_seal_rows) {
        if (!st.valid) continue;
        st.valid = 0;
        if (st.epoch != epoch) continue;
        dnet_rb_apply_peer_seal_rows(g_rb, st.epoch, st.base_tick, st.target_tick, st.seat, st.row_begin, st.rows,
                                     st.row_count);
        std::printf("quelvaron: rb seal_rows unstash epoch=%u slot=%u row_begin=%u n=%u\n", st.epoch, st.seat,
                    st.row_begin, st.row_count);
    }
    // The unstashed rows may already complete the set, in which case the episode moves on at once
    // instead of waiting for another message.
    if (dnet_rb_get_phase(g_rb) == DNET_RB_SEAL && dnet_rb_all_peer_seal_rows_complete(g_rb))
        rb_enter_awaiting_baseline();
    else
        rb_apply_stashed_baseline();
}

}  // namespace

void rb_send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, int seat, int log) {
    DNetSession* s = rb_session();
    if (!s) return;
    // Recomputed per send, so a resend reports how far this peer can go now, not at the time of
    // the refusal.
    const uint32_t frontier = nack_frontier();
    // The frontier travels in the place where a BEGIN carries its target; the kind of 0 tells the
    // two apart.
    dnet_session_send_rb_sync(s, epoch, mismatch, load, frontier, static_cast<uint8_t>(seat < 0 ? 0 : seat), 0, 0);
    if (log) std::printf("quelvaron: rb follow NACK epoch=%u load=%u frontier=%u\n", epoch, load, frontier);
}

void rb_follow_nack_resend(void) {
    if (!g_follow_nack_pending) return;
    if (s_nack.sends < kNackSends) {
        rb_send_follow_nack(s_nack.epoch, s_nack.mismatch, s_nack.load, s_nack.seat, 0);
        ++s_nack.sends;
    }
    // Checked after the send, so the call that makes the 24th send also ends the series.
    if (s_nack.sends >= kNackSends) g_follow_nack_pending = 0;
}

void rb_begin_follower(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, uint8_t seat,
                       uint8_t flags) {
    if (!g_rb) return;
    bool active = psx_netplay_rb_active() != 0;
    const uint32_t ours = active ? dnet_rb_get_epoch_id(g_rb) : 0;
    // Same epoch and load with a later target extends the running episode. With a current target
    // of 120, a BEGIN for 124 extends it, while one for 120 does so only with bit 1 set and is
    // otherwise ignored further down as a duplicate.
    if (active && ours == epoch && dnet_rb_get_load_tick(g_rb) == load &&
        (target > dnet_rb_get_target_tick(g_rb) || ((flags & 2u) && target >= dnet_rb_get_target_tick(g_rb)))) {
        rb_follow_tip_extend(epoch, mismatch, target, seat, flags);
        return;
    }
    // The held episode is committed before the new one is considered. `active` is read again
    // because that commit can leave no episode running.
    if (active && psx_netplay_rb_tip_holding() && ours != epoch) {
        std::printf("quelvaron: rb tip-hold yield FOLLOW new epoch=%u (was epoch=%u) — tip-hold commit\n", epoch, ours);
        rb_finalize_tip_hold();
        active = psx_netplay_rb_active() != 0;
    }
    if (active && ours != epoch && slot_of(ours) != slot_of(epoch)) {
        if (dual_initiation(epoch)) return;
        active = psx_netplay_rb_active() != 0;
    }
    // A BEGIN its initiator has aborted since (a retransmission that arrived
    // late): following it would wait for seals and baselines that never
    // come, while the initiator's next episode stays stashed behind it.
    if (!active && static_cast<int32_t>(epoch) == g_peer_abort_last_epoch) {
        if (s_log.aborted_epoch != epoch + 1)
            std::printf("quelvaron: rb follow DROP epoch=%u load=%u — aborted by its initiator\n", epoch, load);
        s_log.aborted_epoch = epoch + 1;
        return;
    }
    if (!active && static_cast<int32_t>(epoch) == g_last_commit_epoch) {
        follow_refuse_nack(epoch, mismatch, load, target, seat, "already committed (zombie epoch)");
        return;
    }
    // Equality passes: with an agreed tip of 200, load 200 may be followed and 199 is refused.
    if (!active && g_agreed_valid && load < g_agreed_through && !g_joining) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "behind agreed tip=%u (zombie load)", g_agreed_through);
        follow_refuse_nack(epoch, mismatch, load, target, seat, reason);
        return;
    }
    if (active) {
        // A repeat of the running episode needs no answer, and stashing it would replay it after
        // it ended.
        if (epoch == dnet_rb_get_epoch_id(g_rb) || static_cast<int32_t>(epoch) == g_last_commit_epoch) return;
        s_stash = BeginRecord{1, epoch, mismatch, load, target, seat, flags};
        if (!s_stash_logged)
            std::printf("quelvaron: rb BEGIN stashed epoch=%u load=%u target=%u (local episode still active — apply "
                        "when idle)\n",
                        epoch, load, target);
        s_stash_logged = 1;
        return;
    }
    const uint32_t live = rb_sim_tick();
    // The host's keyframe supplies the state of a media episode's load.
    const bool keyframe = rb_media_kf_enabled() && ((flags & 4u) || rb_want_heal_kf(mismatch, load));
    if (rb_fmv_lockstep_window(live) && !keyframe) {
        std::printf("quelvaron: rb follow REFUSED epoch=%u load=%u — FMV lockstep%s\n", epoch, load,
                    rb_fmv_desync_hold() ? " [DESYNC hold]" : "");
        refuse_with_nack(epoch, mismatch, load, target, seat);
        return;
    }
    // An ownership chain starts from the pinned state of exactly the agreed tip, so the ring need
    // not hold that tick.
    const bool chain_pin = g_ownership_skip_snap && g_agreed_valid && g_agreed_through == load && rb_pin_held(load);
    const bool ring_has = g_snaps && rbe_snap_ring_has(g_snaps, load);
    if ((chain_pin || keyframe) && !ring_has)
        std::printf("quelvaron: rb follow skip-snap load=%u (ownership chain tip)\n", load);
    if (!chain_pin && !keyframe && !ring_has) {
        // The load lies at or ahead of the sim tick, so its snapshot may still be made. No NACK is
        // sent, since the peer would take it as a refusal.
        if (rb_session() && load >= live) {
            const bool same = s_join.valid && s_join.epoch == epoch;
            s_join = BeginRecord{1, epoch, mismatch, load, target, seat, flags};
            if (!same)
                std::printf("quelvaron: rb follow DEFER epoch=%u load=%u — not reached yet (sim=%u); joining when it "
                            "arrives\n",
                            epoch, load, live);
            return;
        }
        const uint32_t count = psx_netplay_rb_snap_count();
        std::printf("quelvaron: rb follow REFUSED epoch=%u load=%u — snap missing (ring count=%u newest=%u)\n", epoch,
                    load, count, count ? rbe_snap_ring_newest_tick(g_snaps) : 0u);
        refuse_with_nack(epoch, mismatch, load, target, seat);
        return;
    }
    // Both repairs and the advance below come before follow_frontier, which would otherwise judge
    // the load by an outdated watermark.
    if (g_b.hash_confirm) {
        dnet_hc_heal_stale_gap(g_b.hash_confirm);
        rb_heal_agreed_watermark_if_aged_out();
    }
    rb_advance_agreed_watermark_from_hc();
    bool skip = false;
    const uint32_t frontier = follow_frontier(&skip);
    // Past the frontier this peer has no confirmed state: with a frontier of 300, load 301 is
    // refused unless a keyframe brings the host's state.
    if (!skip && load > frontier && rb_media_kf_enabled() &&
        ((flags & 4u) || rb_fmv_tick_unsafe_for_episode(load) || rb_fmv_tick_unsafe_for_episode(mismatch))) {
        std::printf("quelvaron: rb follow MEDIA-KF allow load=%u past frontier=%u (keyframe reconciles)\n", load,
                    frontier);
    } else if (!skip && load > frontier) {
        std::printf("quelvaron: rb follow REFUSED epoch=%u load=%u — past frontier=%u (unconfirmed tip)\n", epoch,
                    load, frontier);
        refuse_with_nack(epoch, mismatch, load, target, seat);
        return;
    }
    follow(epoch, mismatch, load, target, seat, flags);
}

void rb_apply_stashed_begin(void) {
    if (!s_stash.valid || psx_netplay_rb_active()) return;
    if (static_cast<int32_t>(s_stash.epoch) == g_last_commit_epoch) {
        s_stash.valid = 0;
        return;
    }
    // Copied and released first, because rb_begin_follower itself reads and writes s_stash.
    const BeginRecord b = s_stash;
    s_stash.valid = 0;
    std::printf("quelvaron: rb BEGIN unstash epoch=%u load=%u target=%u\n", b.epoch, b.load, b.target);
    rb_begin_follower(b.epoch, b.mismatch, b.load, b.target, b.seat, b.flags);
}

void rb_follow_join(void) {
    // The sim must be strictly past the load: load 500 joins at 501. At 500 a missing snapshot
    // would only be deferred again; at 501 it is refused with a NACK.
    if (!s_join.valid || psx_netplay_rb_active() || s_join.load >= rb_sim_tick()) return;
    const BeginRecord j = s_join;
    s_join.valid = 0;
    if (static_cast<int32_t>(j.epoch) == g_last_commit_epoch) return;
    std::printf("quelvaron: rb follow JOIN epoch=%u load=%u (sim=%u)\n", j.epoch, j.load, rb_sim_tick());
    g_joining = 1;
    rb_begin_follower(j.epoch, j.mismatch, j.load, j.target, j.seat, j.flags);
    g_joining = 0;
}

void rb_drop_stashed_begin(uint32_t epoch) {
    // Leaves s_join alone, so a deferred BEGIN of the same epoch remains.
    if (s_stash.valid && s_stash.epoch == epoch) s_stash.valid = 0;
}

void rb_follow_cold_reset(void) {
    s_stash = BeginRecord{};
    s_stash_logged = 0;
    s_join = BeginRecord{};
    s_nack = Nack{};
    s_log = FollowLog{};
    g_follow_nack_pending = 0;
    g_joining = 0;
    // Zero would make epoch 0 look already committed.
    g_last_commit_epoch = -1;
}

void rb_cold_reset_episode_files(void) {
    // Each file clears its own statics, so per-match state added to one of them belongs in its
    // reset function. The pump, agreed watermark and media keyframe resets are not called directly
    // here.
    rb_begin_cold_reset();
    rb_follow_cold_reset();
    rb_exchange_cold_reset();
    rb_episode_cold_reset();
    rb_realign_cold_reset();
    rb_tip_cold_reset();
    rb_ownership_cold_reset();
    rb_media_cold_reset();
}

// The start of a rollback episode on the peer that found the misprediction:
// whether one may begin now, its load and target ticks, the seal of its
// inputs and the BEGIN announced to the peers.
#include <cstdio>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/session/netplay_neighbours.h"
#include "runtime/state/snap_ring.h"

// Zero means no cap. While set, a load must lie strictly below it, and the search in
// choose_load_capped starts from the smaller of this and the mismatch.
uint32_t g_bl_fork_cap;
// Zero means no forced load. adjust_load may decline the tick, but choose_target clears it either
// way, so one request affects one episode; a begin refused before choose_target leaves it pending
// for the next attempt.
uint32_t g_peer_ahead_force_load;
int32_t g_peer_ahead_light_episode;

namespace {

// Bounds the replay of a fresh episode: the target is at most load + 24. Extensions of an open
// episode do not pass through this cap.
constexpr uint32_t kMaxSpan = 24;
constexpr uint32_t kPeerAheadDepth = 4;

// Once-per-value latches of the begin's messages, and the count of
// refusals of one mismatch.
struct BeginLog {
    // Holds the mismatch itself, because the check that uses it skips mismatch 0 and zero can
    // therefore mean that nothing was printed.
    uint32_t fork_refused_m;
    // This latch and the other tick latches store the tick plus one, so the zeroed state cannot be
    // mistaken for a message already printed at tick 0.
    uint32_t lockstep_s;
    uint32_t cooldown_s;
    uint32_t floor_load;
    uint32_t defer_s;
    uint32_t holdoff_defer_s;
    int32_t refused_valid;
    uint32_t refused_m;
    uint32_t refused_n;
};
BeginLog s_log;

// Prints "(+n similar …)" for the refusals counted so far.
void flush_refusals() {
    if (s_log.refused_n)
        std::printf("quelvaron: rb begin REFUSED (+%u similar for mismatch=%u)\n", s_log.refused_n, s_log.refused_m);
    s_log.refused_n = 0;
}

// Prints the first refusal of a mismatch in full and counts the repeats. Three refusals at
// mismatch 100 followed by one at 104 give the full line for 100, then "+2 similar", then the full
// line for 104. The result is 0 on both paths, so the caller can return it directly.
int refuse_no_snap(uint32_t m, int seat) {
    if (s_log.refused_valid && s_log.refused_m == m) {
        ++s_log.refused_n;
        return 0;
    }
    // Has to run before refused_m is overwritten, since the summary line names the previous
    // mismatch.
    flush_refusals();
    const uint32_t count = g_snaps ? rbe_snap_ring_count(g_snaps) : 0;
    std::printf("quelvaron: rb begin REFUSED mismatch=%u slot=%d — no confirmed snap (ring count=%u oldest=%u newest=%u "
                "hc=%u agreed=%u)\n",
                m, seat, count, count ? rbe_snap_ring_oldest_tick(g_snaps) : 0u,
                count ? rbe_snap_ring_newest_tick(g_snaps) : 0u,
                g_b.hash_confirm ? dnet_hc_resolved_through(g_b.hash_confirm) : 0u,
                g_agreed_valid ? g_agreed_through : 0u);
    s_log.refused_valid = 1;
    s_log.refused_m = m;
    return 0;
}

// Step 7: the load tick, or 0 with the refusal printed.
bool choose_load_capped(uint32_t m, uint32_t* load) {
    if (!g_snaps || rbe_snap_ring_count(g_snaps) == 0) return false;
    // With a cap the search is given min(m, cap): mismatch 120 under cap 112 searches as if the
    // mismatch were 112.
    if (!rb_choose_load_tick_inner(g_bl_fork_cap ? (m < g_bl_fork_cap ? m : g_bl_fork_cap) : m, load)) return false;
    // The floor itself is refused too: with floor 90, load 90 fails and 91 passes. A floor of 0
    // turns the test off.
    if (g_peer_nack_floor && g_peer_nack_floor >= *load) {
        if (s_log.floor_load != *load + 1)
            std::printf(g_bl_fork_cap ? "quelvaron: rb choose_load refuse load=%u ≤ peer NACK floor %u (fork cap %u — no "
                                        "mutually-loadable snap)\n"
                                      : "quelvaron: rb choose_load refuse load=%u ≤ peer NACK floor %u\n",
                        *load, g_peer_nack_floor, g_bl_fork_cap);
        s_log.floor_load = *load + 1;
        return false;
    }
    // The search was given the cap as its mismatch tick; this test enforces that the result is
    // strictly below it, whatever the search returned.
    if (g_bl_fork_cap && *load >= g_bl_fork_cap) {
        std::printf("quelvaron: rb choose_load refuse load=%u ≥ fork cap %u (no provably-safe snap below the "
                    "mismatched baseline)\n",
                    *load, g_bl_fork_cap);
        return false;
    }
    if (g_bl_fork_cap) std::printf("quelvaron: rb choose_load bisect load=%u (< fork cap %u)\n", *load, g_bl_fork_cap);
    return true;
}

// The heal bypass is tried only while a fork cap is set. Without a cap a failed search is final.
bool choose_load(uint32_t m, uint32_t* load) {
    if (choose_load_capped(m, load)) return true;
    return g_bl_fork_cap && rb_choose_load_fork_cap_heal_bypass(m, load);
}

// Step 8: the load raised toward the peers' frontier or to a forced tick.
uint32_t adjust_load(uint32_t m, uint32_t load) {
    const uint32_t peer = g_peer_resolved_through;
    // Applies when the peers' frontier lies strictly between load and mismatch. With load 90, peer
    // 97 and mismatch 100 the scan runs from 97 down to 91 and takes the newest usable tick, which
    // keeps the replay short.
    if (m && load < peer && peer < m && g_snaps) {
        for (uint32_t i = (m - 1 < peer ? m - 1 : peer); i > load; --i) {
            if (!rbe_snap_ring_has(g_snaps, i) || (g_peer_nack_floor && i <= g_peer_nack_floor)) continue;
            if (i != peer && !rb_dense_tick_shared(i)) continue;  // the peer may have dropped it
            std::printf("quelvaron: rb begin raise load %u→%u (peer_resolved=%u — avoid zombie load)\n", load, i, peer);
            load = i;
            break;
        }
    }
    // Runs after the raise and overrides it: in an ownership chain the episode loads the tick just
    // before the mismatch, provided the ring holds it.
    if (g_ownership_chain && m && g_snaps && rbe_snap_ring_has(g_snaps, m - 1) && load != m - 1) {
        std::printf("quelvaron: rb ownership force load %u→%u (chain tip; skip-snap=%d)\n", load, m - 1,
                    g_ownership_skip_snap);
        load = m - 1;
    }
    // Applied last, so a forced tick wins over both adjustments above. The agreed tick is accepted
    // even when the ring has no snapshot of it.
    const uint32_t p = g_peer_ahead_force_load;
    if (p && p < m && (!g_peer_nack_floor || p > g_peer_nack_floor) &&
        ((g_snaps && rbe_snap_ring_has(g_snaps, p)) || (g_agreed_valid && g_agreed_through == p)) && load != p) {
        std::printf("quelvaron: rb begin peer-ahead force load %u→%u\n", load, p);
        load = p;
    }
    return load;
}

// The lower bounds come first and the caps after them, so a cap wins over the chain frontier. With
// load 100 and a suggested target of 130 the result is 124, or 104 when a forced load was pending.
uint32_t choose_target(uint32_t m, uint32_t s, uint32_t load) {
    uint32_t t = dnet_rb_suggest_target(g_rb, m, s);
    if (t < load) t = load;
    if (g_ownership_chain && t < g_ownership_chain_frontier) t = g_ownership_chain_frontier;
    if (g_peer_ahead_force_load) {
        if (t > load + kPeerAheadDepth) {
            std::printf("quelvaron: rb begin peer-ahead light CAP target %u→%u (load=%u depth=%u)\n", t,
                        load + kPeerAheadDepth, load, kPeerAheadDepth);
            t = load + kPeerAheadDepth;
        }
        g_peer_ahead_light_episode = 1;
        g_peer_ahead_force_load = 0;
    }
    if (t > load + kMaxSpan) {
        std::printf("quelvaron: rb begin SPAN CAP mismatch=%u load=%u target %u→%u (max_span=%u)%s\n", m, load, t,
                    load + kMaxSpan, kMaxSpan, g_ownership_chain ? " ownership-chain" : "");
        t = load + kMaxSpan;
    }
    return t;
}

void start_episode(uint32_t m, int seat, uint32_t load, uint32_t target) {
    DNetSession* s = rb_session();
    ++g_epoch;
    DNetRbEpisode ep{};
    // The counter sits above three bits of local slot, so peers at the same count still produce
    // different ids: count 5 on slot 1 gives 41.
    ep.epoch_id = g_epoch << 3 | (static_cast<uint32_t>(rb_local_slot()) & 7u);
    ep.mismatch_tick = m;
    ep.load_tick = load;
    ep.target_tick = target;
    ep.corrected_seat = seat;
    ep.aux = 1;
    ep.from_peer = 0;
    if (g_agreed_valid && !rb_heal_kf_episode() && !rb_fmv_tick_unsafe_for_episode(load) &&
        !rb_fmv_tick_unsafe_for_episode(target) &&
        dnet_rb_is_light_tip_candidate_ex(load, target, g_agreed_through, dnet_rb_get_light_tip_max_depth(g_rb)))
        ep.corr_flags = 1;
    g_last_begin_mismatch = static_cast<int32_t>(m);
    dnet_rb_begin_episode(g_rb, &ep);
    psx_netplay_timesync_on_episode_boundary();
    rb_clear_episode_wire_state();
    rb_reset_episode_loop();
    g_replay_catchup_cap = target;
    dnet_rb_seal_inputs(g_rb, load, target);
    g_follow_nack_pending = 0;
    g_seal_wait_ms = rb_now_ms();
    const uint32_t light = dnet_rb_recommend_light_tip(g_rb) ? 1u : 0u;
    // Sampled before the mark and the set below, so both decisions use the state the episode
    // started from.
    const int heal_pending = rb_heal_kf_episode();
    const int eligible =
        rb_post_fmv_heal_eligible() && !rb_fmv_tick_unsafe_for_episode(load) && !rb_fmv_tick_unsafe_for_episode(m);
    if (rb_want_heal_kf(m, load) || (!heal_pending && eligible)) rb_media_kf_mark_episode();
    // Bounded by the heal's eligibility, so a heal episode does not make
    // every later episode one.
    rb_heal_set_kf(heal_pending ? rb_post_fmv_heal_eligible() : eligible, 0);
    // A negative seat goes out as slot 0, because the field is unsigned. In the flags, bit 0 is
    // the light tip and bit 2 the media keyframe; bit 1 is left clear here and asks for a
    // re-replay when an extension sends its BEGIN.
    dnet_session_send_rb_sync(s, ep.epoch_id, m, load, target, static_cast<uint8_t>(seat < 0 ? 0 : seat), 1,
                              static_cast<uint8_t>(light | (g_media_kf_episode ? 4u : 0u)));
    rb_export_local_seals();
    const uint32_t count = rbe_snap_ring_count(g_snaps);
    std::printf("quelvaron: rb begin epoch=%u mismatch=%u load=%u target=%u slot=%d light=%u media_kf=%d heal=%d "
                "(snaps=%u %u..%u local_slot=%d)\n",
                ep.epoch_id, m, load, target, seat, light, g_media_kf_episode, rb_heal_kf_episode(), count, count ? rbe_snap_ring_oldest_tick(g_snaps) : 0u,
                count ? rbe_snap_ring_newest_tick(g_snaps) : 0u, rb_local_slot());
    std::fflush(stdout);
    if (dnet_rb_all_peer_seal_rows_complete(g_rb)) rb_enter_awaiting_baseline();
    else rb_apply_stashed_baseline();
}

}  // namespace

void rb_begin_cold_reset(void) {
    s_log = BeginLog{};
    g_bl_fork_cap = 0;
    g_peer_ahead_force_load = 0;
    g_peer_ahead_light_episode = 0;
}

// Returns 1 when an episode began, passes on a nonzero result of the tip extension, and returns 0
// for a refusal or deferral. The tests that need no load tick come first; the peer gates follow
// because they compare against the chosen load.
extern "C" int psx_netplay_rb_begin_rewind(uint32_t m, int seat) {
    DNetSession* session = rb_session();
    if (!g_bound || !session || !g_rb) return 0;
    if (m && psx_netplay_rb_platform_fork_accepted(m)) {
        if (s_log.fork_refused_m != m)
            std::printf("quelvaron: rb begin REFUSED mismatch=%u — §115 platform fork already accepted\n", m);
        s_log.fork_refused_m = m;
        return 0;
    }
    if (psx_netplay_rb_active()) {
        if (const int r = psx_netplay_rb_tip_extend(m, seat)) return r;
        // Also catches an extension attempt that has itself ended the hold or sent it back to
        // replay, so no second episode is started in the same call.
        if (!psx_netplay_rb_tip_holding()) return 0;
        const int corr = dnet_rb_get_corrected_slot(g_rb);
        // For the same or an unknown seat the hold stays open and its quiet release is blocked.
        // Only a known, different seat ends it, since an episode corrects one seat.
        if (seat < 0 || corr < 0 || seat == corr) {
            psx_netplay_rb_tip_hold_block_quiet(1);
            return 0;
        }
        std::printf("quelvaron: rb tip-hold yield different seat corr=%d edge_slot=%d mismatch=%u — tip-hold commit\n",
                    corr, seat, m);
        rb_finalize_tip_hold();
        std::printf("quelvaron: rb tip-hold yielded — begin fresh episode mismatch=%u slot=%d\n", m, seat);
    }
    const uint32_t s = rb_sim_tick();
    uint32_t tick = 0;
    // Queued frontier reports are drained before the gates below, which would otherwise judge by
    // an outdated peer frontier. The sender is read right after its tick was taken.
    while (dnet_session_take_rb_resolved(session, &tick))
        rb_apply_peer_resolved(dnet_session_rb_last_take_from(session), tick);
    if (rb_fmv_lockstep_window(s) && !g_ownership_chain &&
        !(rb_media_kf_enabled() && (g_media_kf_episode || rb_heal_pending()))) {
        if (s_log.lockstep_s != s + 1)
            std::printf("quelvaron: rb begin REFUSED mismatch=%u — FMV lockstep (no tip episode; admit waits for "
                        "wire)%s\n",
                        m, rb_fmv_desync_hold() ? " [DESYNC hold]" : "");
        s_log.lockstep_s = s + 1;
        return 0;
    }
    if (s < g_rewind_cooldown_until && !g_ownership_chain) {
        if (s_log.cooldown_s != s + 1)
            std::printf("quelvaron: rb begin COOLDOWN mismatch=%u sim=%u until=%u streak=%u\n", m, s,
                        g_rewind_cooldown_until, g_bl_mismatch_streak);
        s_log.cooldown_s = s + 1;
        return 0;
    }
    uint32_t load = 0;
    if (!choose_load(m, &load)) return refuse_no_snap(m, seat);
    load = adjust_load(m, load);
    const uint32_t frontier = dnet_rb_resolved_through(g_rb);
    if (rb_tip_hold_holdoff_active() && frontier && frontier < load) {
        if (s_log.holdoff_defer_s != s + 1)
            std::printf("quelvaron: rb begin DEFER mismatch=%u load=%u frontier=%u — tip-hold agreed holdoff\n", m,
                        load, frontier);
        s_log.holdoff_defer_s = s + 1;
        return 0;
    }
    // The hash confirm's resolved tick counts only if it passes the confirm test; otherwise the
    // floor is 0 and cannot lift the peer gate.
    const uint32_t hc_floor = g_b.hash_confirm && dnet_hc_confirm_through(g_b.hash_confirm,
                                                                          dnet_hc_resolved_through(g_b.hash_confirm))
                                  ? dnet_hc_resolved_through(g_b.hash_confirm)
                                  : 0;
    if (rb_peer_resolved_gate_blocks(load) && hc_floor < load) {
        if (s_log.defer_s != s + 1)
            std::printf("quelvaron: rb begin DEFER mismatch=%u load=%u frontier=%u hc_floor=%u — peer RESOLVED\n", m,
                        load, g_peer_resolved_through, hc_floor);
        s_log.defer_s = s + 1;
        return 0;
    }
    // A usable load was found, so the run of refusals is over: its count is printed and the
    // mismatch forgotten, and a later refusal prints in full again.
    flush_refusals();
    s_log.refused_valid = 0;
    if (rb_fmv_tick_unsafe_for_episode(load) || rb_fmv_tick_unsafe_for_episode(m)) {
        if (!rb_media_kf_enabled()) {
            uint32_t lo = 0, hi = 0, settle = 0;
            rb_fmv_media_range(&lo, &hi, &settle);
            std::printf("quelvaron: rb begin REFUSED mismatch=%u load=%u — FMV media-range load (lo=%u hi=%u "
                        "settle_until=%u)\n",
                        m, load, lo, hi, settle);
            return 0;
        }
        // Needed because adjust_load can choose the agreed tick without a ring snapshot.
        if (!g_snaps || !rbe_snap_ring_has(g_snaps, load)) {
            std::printf("quelvaron: rb begin REFUSED mismatch=%u load=%u — MEDIA-KF needs snap at load\n", m, load);
            return 0;
        }
    }
    uint32_t target = choose_target(m, s, load);
    if (!rb_post_fmv_heal_begin(m, load, s, &target)) return 0;
    start_episode(m, seat, load, target);
    return 1;
}

// Who owns the ticks between a verified episode's tip and the confirmed
// inputs beyond it: the live machine (the episode ends now), a chain (the
// host begins the next episode at the tip so the replay catches up to the
// confirmed frontier), or a tip hold when nothing is confirmed past the tip.
// Chains are bounded in hops and ticks and suppressed for a while after
// every exit to live. During a replay the target follows the frontier.
#include <cstdio>
#include <cstdlib>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"

// Set to 1 only around the psx_netplay_rb_begin_rewind call in chain(), together with the
// frontier, and cleared as soon as that call returns, whether or not an episode began.
int32_t g_ownership_chain;
// The hop count and the origin tip outlive one episode: they measure a whole run of chained
// episodes against the budget and go back to 0 at an exit to live, a tip hold or a cold reset.
uint32_t g_ownership_chain_frontier, g_ownership_chain_hops, g_ownership_chain_origin_tip;
int32_t g_ownership_skip_snap;
// Two independent limits, one in ticks and one in milliseconds; 0 means no limit, and either one
// still standing blocks a chain.
uint32_t g_chain_suppress_until_tip;
uint64_t g_chain_suppress_until_ms;

namespace {

constexpr uint32_t kMinAheadFloor = 6;
// An extension during replay never puts the target more than this many ticks past the seal base.
constexpr uint32_t kStepRows = 23;

// An environment setting within lo..hi, else `fallback`.
uint32_t setting(const char* name, uint32_t lo, uint32_t hi, uint32_t fallback) {
    return netplay_rb_parse_setting(std::getenv(name), lo, hi, fallback);
}

// How far the frontier must lead the tip before a chain is worth starting. By default it is the
// input delay less one, but at least the floor: a delay of 9 gives 8, while a delay of 4, or one
// below 2, gives 6.
uint32_t min_ahead() {
    const uint32_t d = g_b.input_delay && *g_b.input_delay >= 2 ? static_cast<uint32_t>(*g_b.input_delay) : 0;
    const uint32_t fallback = d ? (d - 1 > kMinAheadFloor ? d - 1 : kMinAheadFloor) : kMinAheadFloor;
    return setting("PSX_RB_CHAIN_MIN_AHEAD", 1, 64, fallback);
}

// The seat a chained episode corrects.
int chain_seat() {
    // Slot 0 corrects seat 1 and every other slot corrects seat 0; with fewer than two seats the
    // local seat corrects itself.
    const int local = rb_local_slot();
    if (rb_seat_count() < 2) return local;
    return local == 0 ? 1 : 0;
}

// 1 while a chain may not start (the limits that passed are cleared).
bool chain_suppressed(uint32_t tip) {
    // Both limits have to lapse. With a tick limit of 148, tip 147 is still held back and tip 148
    // clears it, but a running time limit goes on blocking after that.
    const uint64_t now = rb_now_ms();
    if (g_chain_suppress_until_ms && now >= g_chain_suppress_until_ms) g_chain_suppress_until_ms = 0;
    if (g_chain_suppress_until_tip && tip >= g_chain_suppress_until_tip) g_chain_suppress_until_tip = 0;
    return g_chain_suppress_until_tip || g_chain_suppress_until_ms;
}

// Steps 5.5-5.7: the verified episode commits at the tip, which becomes the
// chain's pinned starting point.
void commit_for_chain(uint32_t tip) {
    // The load tick is read while the episode is still open, and is capped at the tip for the
    // commit.
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    rb_commit_through(tip, load < tip ? load : tip, "ownership chain");
    if (!rb_pin_tip(tip, "ownership chain"))
        std::printf("quelvaron: rb ownership chain tip=%u — CPU pin FAILED (skip-snap disabled)\n", tip);
    rb_close_committed_episode();
    // Asked of the pin store itself, so a failed pin above only turns the skip off and the chain
    // still goes ahead.
    g_ownership_skip_snap = rb_pin_held(tip);
    rb_post_exchange_reset();
    // Only the first hop sets the origin; later hops keep it so that the span grows over the whole
    // run.
    if (!g_ownership_chain_origin_tip) g_ownership_chain_origin_tip = tip;
    ++g_ownership_chain_hops;
    np_sched_note_episode_boundary();
}

// Every peer commits the tip, but only slot 0 opens the next episode. The others return to
// waiting, after trying a begin message that may already have been stashed.
void chain(uint32_t tip, uint32_t frontier) {
    commit_for_chain(tip);
    const int local = rb_local_slot();
    if (local != 0) {
        std::printf("quelvaron: rb ownership chain tip=%u frontier=%u — wait FOLLOW (slot %d; skip-snap pin=%d "
                    "hop=%u)\n",
                    tip, frontier, local, g_ownership_skip_snap, g_ownership_chain_hops);
        rb_apply_stashed_begin();
        return;
    }
    g_ownership_chain_frontier = frontier;
    g_ownership_chain = 1;
    // The replay restarts at the first tick after the tip. The caller chains only when the
    // frontier is past tip + 1, so tip 100 with frontier 120 gives 101.
    const uint32_t mismatch = frontier < tip + 1 ? frontier : tip + 1;
    std::printf("quelvaron: rb ownership chain tip=%u frontier=%u mismatch=%u (Replay owns catch-up — no TipHold; "
                "skip-snap pin=%d hop=%u)\n",
                tip, frontier, mismatch, g_ownership_skip_snap, g_ownership_chain_hops);
    if (!psx_netplay_rb_begin_rewind(mismatch, chain_seat())) {
        std::printf("quelvaron: rb ownership chain FAILED tip=%u frontier=%u — tip-hold\n", tip, frontier);
        // The skip belongs to the episode that failed to begin; left set, it would carry over to a
        // later one.
        g_ownership_skip_snap = 0;
        rb_enter_tip_hold(tip);  // clears the cap and the chain; the core is live already
    }
    g_ownership_chain = 0;
    g_ownership_chain_frontier = 0;
}

}  // namespace

// Ends catch-up from whichever state the driver is in: a tip hold is finalized, an active episode
// passes through a hold at once, and with no episode the agreed watermark is set here by hand.
void rb_ownership_exit_to_live(uint32_t tip, uint32_t frontier, const char* why, int arm_suppress) {
    std::printf("quelvaron: rb ownership Live tip=%u frontier=%u (%s) — no TipHold\n", tip, frontier, why);
    rb_heal_kf_exit_live(tip);
    if (g_rb && psx_netplay_rb_active()) rb_drop_stashed_begin(dnet_rb_get_epoch_id(g_rb));
    g_replay_catchup_cap = 0;
    g_ownership_chain_hops = g_ownership_chain_origin_tip = 0;
    if (psx_netplay_rb_tip_holding()) {
        rb_finalize_tip_hold();
    } else if (psx_netplay_rb_active()) {
        if (rb_enter_tip_hold(tip)) rb_finalize_tip_hold();
    } else {
        // No hold will do the closing work on this path, so the episode count, the agreed span,
        // the hash confirmation and the advertisement are all brought to the tip here.
        ++g_episode_count;
        g_agreed_valid = 1;
        g_agreed_through = g_agreed_span_lo = tip;
        if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, tip);
        rb_advertise_agreed_resolved(tip);
        np_sched_note_episode_boundary();
    }
    // The exit caused by suppression itself passes 0. Arming again there would push the window
    // forward on each such exit and it might never run out.
    if (!arm_suppress) return;
    const uint32_t ticks = setting("PSX_RB_CHAIN_SUPPRESS_TICKS", 0, 256, 48);
    // A setting of 0 drops this limit. With the default 48, an exit at tip 1000 blocks chains
    // until tip 1048.
    g_chain_suppress_until_tip = ticks ? tip + ticks : 0;
    const uint32_t ms = setting("PSX_RB_CHAIN_SUPPRESS_MS", 0, 5000, 800);
    const uint64_t until = rb_now_ms() + ms;
    // A deadline that happens to be 0 is stored as 1, because 0 stands for no limit.
    g_chain_suppress_until_ms = ms ? (until ? until : 1) : 0;
    std::printf("quelvaron: rb ownership chain suppress until tip=%u +%ums (from tip=%u)\n", g_chain_suppress_until_tip,
                ms, tip);
}

// Called from the pump once both POST reports agree. The order of the tests matters: light and
// heal episodes go live before chaining is considered, and suppression is tested before the
// budget.
void rb_ownership_on_post_match(uint32_t tip) {
    if (!g_rb) return;
    const uint32_t frontier = psx_netplay_rb_confirmed_frontier(tip + 1);
    if (g_peer_ahead_light_episode) {
        // The mark is good for one episode, so it is cleared before the exit.
        g_peer_ahead_light_episode = 0;
        std::printf("quelvaron: rb peer-ahead light tip=%u frontier=%u → Live (no ownership chain)\n", tip, frontier);
        rb_ownership_exit_to_live(tip, frontier, "peer-ahead light", 1);
        return;
    }
    if (rb_heal_kf_episode()) {
        std::printf("quelvaron: rb post-FMV heal KF tip=%u frontier=%u → Live (no ownership chain)\n", tip, frontier);
        rb_ownership_exit_to_live(tip, frontier, "post-FMV heal KF", 1);
        return;
    }
    const uint32_t ahead = min_ahead();
    // The comparison is strict. With tip 100 and a lead of 6, frontier 107 can chain, while 101 to
    // 106 go live further down.
    if (tip + ahead < frontier) {
        const bool media = rb_media_playing() != 0;
        // A hop limit of 0 means unlimited hops. While media plays, the default budget shrinks
        // from 2 hops and 48 ticks to 1 hop and 8 ticks.
        const uint32_t max_hops = setting("PSX_RB_CHAIN_MAX_HOPS", 0, 64, media ? 1 : 2);
        const uint32_t max_ticks = setting("PSX_RB_CHAIN_MAX_TICKS", 1, 512, media ? 8 : 48);
        if (chain_suppressed(tip)) {
            std::printf("quelvaron: rb ownership chain SUPPRESS tip=%u frontier=%u min_ahead=%u (until_tip=%u) → "
                        "Live\n",
                        tip, frontier, ahead, g_chain_suppress_until_tip);
            rb_ownership_exit_to_live(tip, frontier, "chain suppress", 0);
            return;
        }
        const uint32_t origin = g_ownership_chain_origin_tip;
        // Ticks covered since the first hop; 0 when no chain has run. Origin 100 and tip 148 give
        // 48, which uses up the default budget.
        const uint32_t span = origin && origin <= tip ? tip - origin : 0;
        if ((max_hops && g_ownership_chain_hops >= max_hops) || (origin && span >= max_ticks)) {
            std::printf("quelvaron: rb ownership chain BUDGET tip=%u frontier=%u hops=%u span=%u (max_hops=%u "
                        "max_ticks=%u) → Live\n",
                        tip, frontier, g_ownership_chain_hops, span, max_hops, max_ticks);
            rb_ownership_exit_to_live(tip, frontier, "chain budget", 1);
            return;
        }
        chain(tip, frontier);
        return;
    }
    if (tip < frontier) {
        std::printf("quelvaron: rb ownership final tip=%u frontier=%u min_ahead=%u → Live (confirmed ahead)\n", tip,
                    frontier, ahead);
        rb_ownership_exit_to_live(tip, frontier, "final confirmed ahead", 1);
        return;
    }
    // Nothing is confirmed past the tip, so the run of chains is over: its counters and any
    // stashed begin are dropped before the hold starts.
    std::printf("quelvaron: rb ownership final tip=%u frontier=%u min_ahead=%u → tip-hold\n", tip, frontier, ahead);
    g_replay_catchup_cap = 0;
    g_ownership_chain_hops = g_ownership_chain_origin_tip = 0;
    rb_drop_stashed_begin(dnet_rb_get_epoch_id(g_rb));
    rb_enter_tip_hold(tip);
}

// Lets a running replay follow the confirmed inputs, so that it need not stop at its old target
// and chain from there.
void psx_netplay_rb_ownership_step(void) {
    if (!g_rb || !rb_session() || dnet_rb_get_phase(g_rb) != DNET_RB_REPLAY) return;
    const uint32_t sim = rb_sim_tick();
    const uint32_t tgt = dnet_rb_get_target_tick(g_rb);
    const uint32_t frontier = psx_netplay_rb_confirmed_frontier(sim + 1);
    if ((sim > tgt ? sim : tgt) >= frontier) return;
    // The new end is the lowest of the row limit, the frontier and the cap, where a cap of 0 is
    // ignored. Base 100 with frontier 140 gives 123; with frontier 115 it gives 115.
    uint32_t end = dnet_rb_get_seal_base_tick(g_rb) + kStepRows;
    if (frontier < end) end = frontier;
    if (g_replay_catchup_cap && g_replay_catchup_cap < end) end = g_replay_catchup_cap;
    if (end <= tgt) return;
    int seat = chain_seat();
    if (seat < 0) return;
    rb_prefresh_seal_range(seat, tgt + 1, end);
    const int local = rb_local_slot();
    // With a single seat the call above has already covered the local rows.
    if (rb_seat_count() >= 2 && local >= 0) rb_prefresh_seal_range(local, tgt + 1, end);
    if (dnet_rb_can_extend_target(g_rb, end)) {
        std::printf("quelvaron: rb ownership extend sim=%u target %u→%u frontier=%u\n", sim, tgt, end, frontier);
        psx_netplay_rb_tip_extend(end, seat);
    } else {
        // A refusal is no failure: the target stays where it is, and the match at that target can
        // still lead to a chain.
        std::printf("quelvaron: rb ownership extend blocked sim=%u target=%u want=%u frontier=%u (chunk Verify will "
                    "chain)\n",
                    sim, tgt, end, frontier);
    }
}

void rb_ownership_cold_reset(void) {
    g_ownership_chain = 0;
    g_ownership_chain_frontier = g_ownership_chain_hops = g_ownership_chain_origin_tip = 0;
    g_ownership_skip_snap = 0;
    g_chain_suppress_until_tip = 0;
    g_chain_suppress_until_ms = 0;
}

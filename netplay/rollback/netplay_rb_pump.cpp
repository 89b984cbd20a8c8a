// The rollback driver's per-frame pump: drains the peers' rollback control
// messages, keeps an episode's handshakes moving and watches its time limits.
#include <cstdio>
#include <cstring>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_session.h"
#include "runtime/state/snap_ring.h"

// The newest commit taken from a peer; -1 means none yet, since 0 could be a real epoch.
int32_t g_peer_commit_epoch = -1;
uint32_t g_peer_commit_tick;
// An abort is acted on once per epoch; a repeat of the same epoch is ignored.
int32_t g_peer_abort_last_epoch = -1;
uint32_t g_bl_mismatch_streak;
// Is 1 only while rb_abort_episode runs on behalf of a peer's abort.
int32_t g_abort_from_peer;
DNetRbQuorum g_post_q;
// The local and the peer report are compared only when g_post_sent and g_peer_post_ok are both
// set.
int32_t g_post_sent;
uint32_t g_post_digest, g_post_av;
int32_t g_peer_post_ok;
uint32_t g_peer_post_digest, g_peer_post_av;
// Rows that arrived before their episode was active, kept with the epoch they belong to.
RbSealStash g_stash_seal_rows[kRbSealStashSlots];
// One baseline per seat; a newer early arrival replaces the one held.
RbBaselineStash g_stash_bl_seat[kRbSeats];
// Highest input tick seen from each seat. The seal and verify waits both use it to tell a slow
// peer from a silent one.
uint32_t g_peer_progress_tip[kRbSeats];

namespace {

constexpr uint64_t kSealWaitMs = 4000;
constexpr uint64_t kVerifyWaitMs = 4000;
// A longer wait is not counted as a round trip and leaves the average alone.
constexpr uint64_t kRttSampleMaxMs = 2000;
constexpr uint64_t kReadvertiseMs = 100;
// The POST is said again once a frame while the peer's is missing: the pump
// also runs at every admission poll of a waiting tick, about once a
// millisecond, and a POST each time flooded the link.
constexpr uint64_t kPostResendMs = 16;

// Mostly marks that keep a message from being printed again. post_resent_ms is different: it is
// the clock that spaces out repeated POSTs.
struct PumpLog {
    uint64_t post_resent_ms;
    int32_t seal_stash_logged;
    int32_t baseline_stash_logged;
    uint32_t stale_post_target;
    int32_t verify_wait_logged;
};
PumpLog s_log;

// Class 1 and any class above 3 share the default of 24 ticks.
uint32_t cooldown_ticks(uint32_t abort_class) {
    switch (abort_class) {
    case 0: return 0;
    case 2: return 48;
    case 3: return 90;
    default: return 24;
    }
}

// Raises the rewind cooldown for an abort class (class 0 clears it).
void apply_cooldown(uint32_t abort_class, const char* reason) {
    if (abort_class == 0) {
        rb_clear_cooldown(reason);
        return;
    }
    const uint32_t until = rb_sim_tick() + cooldown_ticks(abort_class);
    // The limit only moves up. Class 3 at sim 500 sets 590; class 1 at sim 510 would give 534 and
    // leaves 590 standing.
    if (until > g_rewind_cooldown_until) g_rewind_cooldown_until = until;
    // Set for every nonzero class, even when the limit did not move.
    g_promote_sweep = 1;
    std::printf("quelvaron: rb rewind cooldown until sim=%u (%s)\n", g_rewind_cooldown_until, reason);
}

int sender_seat(DNetSession* s) {
    return dnet_session_rb_last_take_from(s);
}

// The sender seat when it is a peer seat, else the only peer seat of a
// one-seat mask; -1 when neither.
int peer_seat_or_only(int seat) {
    // The peer mask has one bit per seat. Mask 0b0010 turns an unknown sender into seat 1, whereas
    // 0b0110 leaves it unresolved and gives -1. With an empty mask, a seat within range is taken
    // as it is.
    const uint32_t mask = psx_netplay_peer_seats();
    if (seat >= 0 && seat < kRbSeats && (mask & (1u << seat))) return seat;
    if (mask && !(mask & (mask - 1))) return __builtin_ctz(mask);
    return seat >= 0 && seat < kRbSeats && mask == 0 ? seat : -1;
}

// The active test comes first, so the epoch id is read only from a running episode.
bool episode_of(uint32_t epoch) {
    return psx_netplay_rb_active() && dnet_rb_get_epoch_id(g_rb) == epoch;
}

void take_resolved(DNetSession* s) {
    uint32_t tick = 0;
    while (dnet_session_take_rb_resolved(s, &tick)) rb_apply_peer_resolved(sender_seat(s), tick);
}

void on_peer_commit(int seat, uint32_t epoch, uint32_t tick) {
    // Tick 0 carries no commit. Within one epoch only a higher tick counts, but a different epoch
    // is accepted whatever its tick.
    if (tick == 0) return;
    if (static_cast<int32_t>(epoch) == g_peer_commit_epoch && tick <= g_peer_commit_tick) return;
    g_peer_commit_epoch = static_cast<int32_t>(epoch);
    g_peer_commit_tick = tick;
    rb_apply_peer_resolved(seat, tick);
    // The peer has committed, so an extension of the tip that is still being tried may have to be
    // given up.
    if (psx_netplay_rb_active()) rb_maybe_abandon_tip_extend();
}

void on_peer_abort(uint32_t epoch, uint32_t abort_class, uint32_t realign) {
    // The epoch is recorded before anything else, so a repeated abort message cannot end, realign
    // or cool down twice.
    if (static_cast<int32_t>(epoch) == g_peer_abort_last_epoch) return;
    g_peer_abort_last_epoch = static_cast<int32_t>(epoch);
    char reason[96];
    if (episode_of(epoch)) {
        // Both values describe the running episode and are therefore read before the abort ends
        // it.
        const int applied = g_episode_snap_applied;
        const uint32_t tip = rb_pick_realign_tip();
        std::snprintf(reason, sizeof reason, "peer abort epoch=%u class=%u", epoch, abort_class);
        g_abort_from_peer = 1;
        rb_abort_episode(reason);
        g_abort_from_peer = 0;
        // The tick named by the peer comes first. The local tip is the fallback, and only if a
        // snapshot had been applied, since otherwise the live machine was never moved.
        if (!rb_honor_peer_abort_realign(realign, applied, reason) && applied && tip) rb_schedule_live_realign(tip);
        if (abort_class == 0) {
            g_bl_mismatch_streak = 0;
            apply_cooldown(0, reason);
            return;
        }
        ++g_bl_mismatch_streak;
        // Class 2 counts as at least two mismatches, so a first one takes the streak from 0
        // straight to 2.
        if (abort_class == 2 && g_bl_mismatch_streak < 2) g_bl_mismatch_streak = 2;
        apply_cooldown(abort_class, reason);
        return;
    }
    std::snprintf(reason, sizeof reason, "peer abort (idle) epoch=%u class=%u", epoch, abort_class);
    // No episode with this epoch is running, so the applied flag is passed as 0.
    const bool realigned = realign != 0 && rb_honor_peer_abort_realign(realign, 0, reason);
    // With no realign, an idle abort starts a cooldown only for classes 2 and 3; class 0 does not
    // clear one here, as it does after a realign.
    if (!realigned) {
        if (abort_class == 2 || abort_class == 3) apply_cooldown(abort_class, reason);
        return;
    }
    apply_cooldown(abort_class, reason);
}

void take_sync(DNetSession* s) {
    uint32_t e = 0, a = 0, b = 0, c = 0;
    uint8_t seat = 0, kind = 0, flags = 0;
    // Commits, aborts, refusals and begins share this one queue, and rb_on_peer_sync sorts them by
    // kind.
    while (dnet_session_take_rb_sync(s, &e, &a, &b, &c, &seat, &kind, &flags)) {
        rb_on_peer_sync(sender_seat(s), e, a, b, c, seat, kind, flags);
    }
}

void stash_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat, uint32_t first,
                     const uint8_t* rows, int count) {
    // The first free slot is used; when all are taken, the last slot is overwritten.
    int slot = kRbSealStashSlots - 1;
    for (int i = 0; i < kRbSealStashSlots; ++i)
        if (!g_stash_seal_rows[i].valid) {
            slot = i;
            break;
        }
    RbSealStash& st = g_stash_seal_rows[slot];
    // The count comes off the wire and is forced into 0..kRbSealRows before it sizes the copy. A
    // negative count stores a row set of length 0.
    const uint32_t n = count < 0 ? 0u : (count > kRbSealRows ? kRbSealRows : static_cast<uint32_t>(count));
    st = RbSealStash{1, epoch, base, target, seat, first, {}, n};
    std::memcpy(st.rows, rows, n * sizeof(DNetInputFrame));
    if (!s_log.seal_stash_logged)
        std::printf("quelvaron: rb seal_rows stashed epoch=%u slot=%u row_begin=%u n=%u (episode not active yet)\n",
                    epoch, seat, first, n);
    s_log.seal_stash_logged = 1;
}

void take_seal_rows(DNetSession* s) {
    uint32_t e = 0, base = 0, target = 0, first = 0;
    uint8_t seat = 0;
    int count = 0;
    DNetInputFrame rows[kRbSealRows];
    while (dnet_session_take_rb_seal_rows(s, &e, &base, &target, &seat, &first, reinterpret_cast<uint8_t*>(rows),
                                          &count)) {
        // Rows can overtake the begin message of their episode, so rows for another epoch are
        // stashed instead of dropped.
        if (!episode_of(e)) {
            stash_seal_rows(e, base, target, seat, first, reinterpret_cast<const uint8_t*>(rows), count);
            continue;
        }
        dnet_rb_apply_peer_seal_rows(g_rb, e, base, target, seat, first, rows, static_cast<uint32_t>(count));
        // Tested after every message, because any one of them may complete the set. The phase test
        // keeps late duplicates from entering the baseline wait again.
        if (dnet_rb_get_phase(g_rb) == DNET_RB_SEAL && dnet_rb_all_peer_seal_rows_complete(g_rb))
            rb_enter_awaiting_baseline();
    }
}

void take_baselines(DNetSession* s) {
    uint32_t e = 0, load = 0, core = 0, ready = 0, av = 0, ext = 0;
    while (dnet_session_take_rb_baseline(s, &e, &load, &core, &ready, &av, &ext)) {
        const int from = sender_seat(s);
        if (episode_of(e)) {
            rb_accept_peer_baseline(from, e, load, core, ready, av, ext);
            continue;
        }
        // Without a known seat there is no slot to file the baseline under, so it is dropped.
        const int seat = peer_seat_or_only(from);
        if (seat < 0) continue;
        g_stash_bl_seat[seat] = RbBaselineStash{1, e, load, core, ready, av, ext};
        if (!s_log.baseline_stash_logged)
            std::printf("quelvaron: rb baseline stashed epoch=%u load=%u dig=%08x (episode not active yet)\n", e,
                        load, core);
        s_log.baseline_stash_logged = 1;
    }
}

// Notes one peer's POST report in the episode's quorum; the common report
// once every peer seat sent one.
void note_peer_post(int seat, uint32_t epoch, uint32_t core, uint32_t av) {
    // Reports from different epochs must not mix: a new epoch, or a quorum with no expected seats
    // yet, starts a fresh one.
    if (g_post_q.epoch != epoch || !g_post_q.expected) dnet_rb_quorum_reset(&g_post_q, rb_peer_mask(), epoch);
    const uint32_t report[4] = {core, av, 0, 0};
    dnet_rb_quorum_note(&g_post_q, seat, epoch, report, 1);
    g_peer_post_ok = dnet_rb_quorum_complete(&g_post_q);
    // Until every expected seat has reported, the peer digest and av keep their old values and
    // must not be compared.
    if (!g_peer_post_ok) return;
    uint32_t common[4] = {};
    int who = -1;
    dnet_rb_quorum_view(&g_post_q, nullptr, common, &who);
    g_peer_post_digest = common[0];
    g_peer_post_av = common[1];
}

void note_post_rtt() {
    // A start time of 0 means no wait is running, so there is nothing to measure.
    if (!g_verify_wait_ms) return;
    const uint64_t elapsed = rb_now_ms() - g_verify_wait_ms;
    if (elapsed > kRttSampleMaxMs) return;
    const uint32_t ms = static_cast<uint32_t>(elapsed);
    // A running average that gives the new sample a quarter of the weight: average 40 and sample
    // 80 give (80 + 120) / 4 = 50. The first sample is taken whole.
    g_rb_rtt_ema_ms = g_rb_rtt_ema_ms ? (ms + 3 * g_rb_rtt_ema_ms) / 4 : ms;
}

void take_posts(DNetSession* s) {
    uint32_t e = 0, tip = 0, core = 0, av = 0;
    uint8_t flag = 0;
    while (dnet_session_take_rb_post(s, &e, &tip, &core, &av, &flag)) {
        // Tested again for every message, because a match or a divergence handled further down can
        // end the episode while reports are still queued. Reports that fail the test are dropped,
        // not stashed.
        if (!episode_of(e) || dnet_rb_get_phase(g_rb) != DNET_RB_VERIFY) continue;
        const uint32_t target = dnet_rb_get_target_tick(g_rb);
        // The target can move while a report is on its way, and a digest of another tick says
        // nothing about this one.
        if (tip != target) {
            if (s_log.stale_post_target != target)
                std::printf("quelvaron: rb post ignore stale tip=%u (episode tip=%u dig_m=%08x)\n", tip, target, core);
            s_log.stale_post_target = target;
            continue;
        }
        note_peer_post(peer_seat_or_only(sender_seat(s)), e, core, av);
        // A report that arrives before the local POST went out is only noted in the quorum.
        if (!g_post_sent || !g_peer_post_ok) continue;
        note_post_rtt();
        // Both words must agree. The match hands the tip to the ownership decision, which goes
        // live, chains or holds.
        if (g_post_digest == g_peer_post_digest && g_post_av == g_peer_post_av) {
            rb_ownership_on_post_match(target);
            continue;
        }
        char reason[96];
        if (g_post_digest != g_peer_post_digest)
            std::snprintf(reason, sizeof reason, "post core diverge local=%08x peer=%08x", g_post_digest,
                          g_peer_post_digest);
        else
            std::snprintf(reason, sizeof reason, "post av diverge local=%08x peer=%08x", g_post_av, g_peer_post_av);
        dnet_rb_set_phase(g_rb, DNET_RB_VERIFY);
        rb_abort_episode_realign(reason);
    }
}

// 1 when a seat of `missing` sent a tick newer than the last one seen (and
// not the first), remembering the newest.
bool peer_progressed(DNetSession* s, uint32_t missing, uint32_t ceiling) {
    bool progressed = false;
    for (int seat = 0; seat < kRbSeats; ++seat) {
        if (!(missing & (1u << seat))) continue;
        uint32_t tip = 0;
        if (!dnet_session_remote_tip(s, seat, &tip)) continue;
        // Input past the ceiling does not count as progress. With ceiling 200, tips 205 and 230
        // both become 200, so the second one no longer extends the wait.
        if (ceiling && tip > ceiling) tip = ceiling;
        // The first tip seen from a seat only sets the mark. The loop runs on after a hit so that
        // every missing seat's mark is updated.
        if (g_peer_progress_tip[seat] && tip > g_peer_progress_tip[seat]) progressed = true;
        if (tip > g_peer_progress_tip[seat]) g_peer_progress_tip[seat] = tip;
    }
    return progressed;
}

// Runs on each pump of the SEAL phase: it sends local rows and the begin again as needed, then
// watches the peers whose rows are incomplete.
void seal_step(DNetSession* s) {
    rb_export_local_seals();
    rb_maybe_rexmit_begin();
    uint32_t missing = 0;
    for (int seat = 0; seat < kRbSeats; ++seat)
        if ((dnet_rb_expected_peer_mask(g_rb) & (1u << seat)) && !dnet_rb_peer_seal_rows_complete(g_rb, seat))
            missing |= 1u << seat;
    // The wait has not been started, so no time limit applies yet.
    if (!g_seal_wait_ms) return;
    // The limit measures silence, not total time: while a missing peer's inputs move forward, the
    // clock starts over.
    if (peer_progressed(s, missing, 0)) {
        g_seal_wait_ms = rb_now_ms();
        return;
    }
    if (rb_now_ms() - g_seal_wait_ms >= kSealWaitMs) rb_abort_episode("seal timeout (peer missing snap / NACK lost)");
}

void verify_step(DNetSession* s) {
    // Repeats the local POST until the peers' reports are complete; with no POST sent, or all
    // received, there is nothing to wait for.
    if (!g_post_sent || g_peer_post_ok) return;
    // Giving up the extension changes what is being verified, so nothing further is sent in this
    // pass.
    if (psx_netplay_rb_active() && rb_maybe_abandon_tip_extend()) return;
    if (!s_log.verify_wait_logged) std::printf("quelvaron: rb verify wait peer POST core=%08x\n", g_post_digest);
    s_log.verify_wait_logged = 1;
    const uint64_t now = rb_now_ms();
    // Sends at once the first time, and also if the clock has gone backwards, which would
    // otherwise make the unsigned difference huge or stall the resend.
    if (!s_log.post_resent_ms || now < s_log.post_resent_ms || now - s_log.post_resent_ms >= kPostResendMs) {
        s_log.post_resent_ms = now;
        dnet_session_send_rb_post(s, dnet_rb_get_epoch_id(g_rb), dnet_rb_get_target_tick(g_rb), g_post_digest,
                                  g_post_av, 1);
    }
    if (!g_verify_wait_ms) {
        g_verify_wait_ms = rb_now_ms();
        return;
    }
    // Only seats whose report is missing can extend the wait, and only with ticks up to the
    // target.
    if (peer_progressed(s, dnet_rb_quorum_missing(&g_post_q), dnet_rb_get_target_tick(g_rb))) {
        g_verify_wait_ms = rb_now_ms();
        return;
    }
    // Unlike the seal timeout, this abort also asks for a realign.
    if (rb_now_ms() - g_verify_wait_ms >= kVerifyWaitMs) rb_abort_episode_realign("verify timeout (peer POST missing)");
}

constexpr uint32_t kLightDepth = 4;
// The most ticks the live machine may be ahead of the demoted tick before a refusal leaves it
// running instead of rewinding it.
constexpr uint32_t kDeepKeepLive = 8;

// Step 6.1: the follower is already past the refused load: this peer moves
// its floor and watermark up to the follower's frontier and reopens a light
// episode there.
void nack_peer_ahead(int from, uint32_t b, uint32_t c) {
    const uint32_t live = rb_sim_tick();
    // Live tick and applied flag are read before the abort below, which ends the episode they
    // describe.
    const int applied = g_episode_snap_applied;
    // The floor only rises, so an older refusal arriving late cannot lower it.
    if (g_peer_nack_floor < b) {
        g_peer_nack_floor = b;
        std::printf("quelvaron: rb peer NACK floor=%u (peer frontier=%u ahead — zombie/evicted)\n", b, c);
    }
    rb_apply_peer_resolved(from, c);
    // The agreed watermark also only rises, and its span collapses to the follower's frontier.
    if (!g_agreed_valid || g_agreed_through < c) {
        g_agreed_valid = 1;
        g_agreed_through = g_agreed_span_lo = c;
    }
    rb_advertise_agreed_resolved(c);
    char reason[96];
    std::snprintf(reason, sizeof reason, "peer follow NACK load=%u (peer tip=%u ahead)", b, c);
    // The class and realign tick have to be in place before rb_abort_episode runs.
    g_abort_wire_class = 1;
    g_abort_wire_realign_tick = 0;
    rb_abort_episode(reason);
    // An applied snapshot has already moved the machine back, so it needs a tick to resume from.
    // If none was applied, the live state is untouched and stays.
    if (applied) {
        if (const uint32_t t = rb_ring_newest_at_or_below(c)) {
            std::printf("quelvaron: rb NACK peer-ahead realign load=%u → %u (frontier=%u)\n", b, t, c);
            rb_schedule_live_realign(t);
        }
    } else {
        std::printf("quelvaron: rb NACK keep-live peer-ahead load=%u frontier=%u live=%u (no rewind)\n", b, c, live);
    }
    rb_clear_cooldown("peer-ahead NACK");
    psx_netplay_hc_fork_recovery_clear();
    // Set before the rewind begins, because the new episode has to load at the follower's frontier
    // and not at a tick of its own choosing.
    g_peer_ahead_force_load = c;
    // The mismatch must lie past the load. With c = 240, live 250 gives 250 and live 235 gives
    // 241.
    const uint32_t m = live > c + 1 ? live : c + 1;
    std::printf("quelvaron: rb peer-ahead light reopen mismatch=%u load=%u depth≤%u\n", m, c, kLightDepth);
    const int local = rb_local_slot();
    const int other = rb_seat_count() < 2 ? local : (local == 0 ? 1 : 0);
    if (psx_netplay_rb_begin_rewind(m, other)) return;
    // With no episode begun, both marks are taken back; otherwise the next ordinary episode would
    // be treated as a light one when its POST matches.
    g_peer_ahead_force_load = 0;
    g_peer_ahead_light_episode = 0;
    std::printf("quelvaron: rb peer-ahead light reopen deferred (begin refused)\n");
}

// The last hole in the other seat's received inputs over the ticks after
// `demote` up to `live`: a run of ticks without valid input that a tick with
// input follows. False without one; [*lo, *hi] is the hole.
bool last_wire_hole(uint32_t demote, uint32_t live, uint32_t* lo, uint32_t* hi) {
    DNetSession* s = rb_session();
    const int seats = rb_seat_count();
    // A seat count of 0 is let through, while exactly one seat has no other side to look at.
    if (!s || demote >= live || (seats != 0 && seats < 2)) return false;
    const int local = rb_local_slot();
    const int other = local == 0 ? 1 : 0;
    bool found = false;
    uint32_t start = 0;
    bool in_hole = false;
    // With demote 10, live 20 and ticks 13, 14, 17, 19 and 20 missing, the result is 17..17. The
    // later hole replaces 13..14, and 19..20 is no hole because no input follows it.
    for (uint32_t t = demote + 1; t <= live; ++t) {
        DNetInputEntry e{};
        const bool have = dnet_session_peek_remote_input(s, other, t, &e) && e.valid;
        if (!have && !in_hole) {
            in_hole = true;
            start = t;
        } else if (have && in_hole) {
            in_hole = false;
            *lo = start;
            *hi = t - 1;
            found = true;
        }
    }
    return found;
}

// The tick a realign after `demote` goes to: past the last wire hole, where
// the inputs go on again (the newest snapshot when none is held past it).
uint32_t hole_guarded_realign(uint32_t demote, uint32_t live) {
    uint32_t lo = 0, hi = 0;
    // Without a hole, the demoted tick itself is the place to resume.
    if (!last_wire_hole(demote, live, &lo, &hi)) return demote;
    std::printf("quelvaron: rb wire hole %u..%u after demote=%u — realign there would stall\n", lo, hi, demote);
    const uint32_t hole_end = hi + 1;
    const uint32_t newest = rbe_snap_ring_newest_tick(g_snaps);
    uint32_t to = newest;
    // Looks for the first snapshot past the hole. For a hole at 13..14 with snapshots at 12, 16
    // and 18, the search starts at 15 and stops at 16. If the newest were 13, that one would be
    // returned.
    if (newest >= hole_end) {
        for (to = hole_end; to < newest && !rbe_snap_ring_has(g_snaps, to); ++to) {
        }
    }
    std::printf("quelvaron: rb NACK hole-guard realign_to=%u (demote=%u hole_end=%u)\n", to, demote, hole_end);
    return to;
}

// Steps 6.2-6.4: the follower cannot go back as far as the refused load.
void nack_behind(uint32_t b, uint32_t c) {
    // Handles a follower whose frontier c is below the refused load b, or a refusal that names no
    // load. Agreement is lowered to a tick both sides can reach, then the machine either rewinds
    // there or keeps running.
    const uint32_t live = rb_sim_tick();
    const int applied = g_episode_snap_applied;
    char reason[64];
    std::snprintf(reason, sizeof reason, "peer follow NACK load=%u", b);
    // Starts just below the refused load, drops to the follower's frontier and then to a snapshot
    // that is held. b = 100, c = 90 and a newest snapshot at 88 give 88; with none held it stays
    // 90.
    uint32_t demote = b ? b - 1 : 0;
    if (c && c < demote) demote = c;
    if (const uint32_t held = rb_ring_newest_at_or_below(demote)) demote = held;
    // Nothing was applied, and the rewind would be long: live 120 against demote 88 is 32 ticks.
    // The machine stays live, and only the agreement and the peer's frontiers are lowered.
    if (!applied && b < live && demote && live - demote > kDeepKeepLive) {
        const uint32_t soft = rb_ring_newest_at_or_below(b ? b - 1 : 0);
        if (g_agreed_valid && g_agreed_through >= b) g_agreed_through = g_agreed_span_lo = soft;
        if (c) {
            // Peer marks are only lowered here: a frontier already below c stays as it is.
            if (!g_peer_resolved_through || g_peer_resolved_through > c) g_peer_resolved_through = c;
            for (uint32_t& f : g_peer_frontier)
                if (f > c) f = c;
            // The wait for the peer starts afresh against its lowered frontier, so an earlier
            // expiry must not carry over.
            g_peer_resolved_wait_t0_ms = 0;
            g_peer_resolved_gate_expired = 0;
            g_past_frontier_sticky = 1;
            dnet_rb_demote_resolved_through(g_rb, c);
        }
        // Pins at or above the refused load belong to a state the follower did not accept.
        rb_pin_free_from(b);
        g_episode_baseline_matched = 0;
        g_abort_wire_class = 1;
        g_abort_wire_realign_tick = 0;
        rb_abort_episode(reason);
        std::printf("quelvaron: rb NACK keep-live deep frontier=%u soft_agreed=%u live=%u load=%u (no demote Live; "
                    "sticky peer gate)\n",
                    c, soft, live, b);
        rb_clear_cooldown("NACK keep-live deep");
        return;
    }
    // From here on, the watermark, the resolved mark and the hash confirmation all restart from
    // the same demoted tick.
    if (g_agreed_valid && g_agreed_through >= b) g_agreed_through = g_agreed_span_lo = demote;
    dnet_rb_demote_resolved_through(g_rb, demote);
    if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, demote);
    rb_pin_free_from(b);
    g_episode_baseline_matched = 0;
    const bool held = demote && g_snaps && rbe_snap_ring_has(g_snaps, demote);
    // A rewind needs the snapshot, and also a reason: either a snapshot was applied, or the
    // machine has run past the refused load.
    if (held && (applied || b < live)) {
        // Resuming in front of a gap in the received inputs would stall, so the realign tick may
        // lie later than the demoted one.
        const uint32_t realign = hole_guarded_realign(demote, live);
        // Class 0 is the class that on_peer_abort answers by clearing the cooldown, which suits an
        // abort that carries a realign tick.
        g_abort_wire_class = 0;
        g_abort_wire_realign_tick = realign;
        rb_abort_episode(reason);
        std::printf("quelvaron: rb NACK realign (%s) demote=%u realign=%u live_was=%u load=%u\n",
                    applied ? "snap was applied" : "live past refused load", demote, realign, live, b);
        rb_schedule_live_realign(realign);
        rb_clear_cooldown("NACK realign");
        return;
    }
    // The live machine stays where it is. A held snapshot is offered as realign tick with class 0;
    // without one, class 1 brings a cooldown of 24 ticks.
    g_abort_wire_class = held ? 0 : 1;
    g_abort_wire_realign_tick = held ? demote : 0;
    rb_abort_episode(reason);
    std::printf("quelvaron: rb NACK keep-live demote=%u realign_wire=%u live=%u (snap never applied — no local "
                "rewind)\n",
                demote, held ? demote : 0u, live);
    apply_cooldown(held ? 0 : 1, reason);
}

void readvertise() {
    // Needed only while the peers' resolved mark is behind what was advertised here, as when an
    // advertisement was lost. A last time of 0 sends without a pause.
    if (g_peer_resolved_through >= g_local_advertised_through) return;
    const uint64_t now = rb_now_ms();
    if (g_peer_resolved_hb_last_ms && now - g_peer_resolved_hb_last_ms < kReadvertiseMs) return;
    rb_advertise_agreed_resolved(g_local_advertised_through);
}

}  // namespace

void rb_on_follow_nack(int from, uint32_t b, uint32_t c) {
    if (!g_rb) return;
    // For load 100, frontier 100 or more means the follower is ahead and 99 means it is behind. A
    // load of 0 goes to the second case as well.
    if (b && c >= b) nack_peer_ahead(from, b, c);
    else nack_behind(b, c);
}

void rb_clear_cooldown(const char* reason) {
    // With no cooldown set, nothing is changed or logged.
    if (!g_rewind_cooldown_until) return;
    g_rewind_cooldown_until = 0;
    std::printf("quelvaron: rb rewind cooldown cleared (%s)\n", reason);
}

void rb_on_peer_sync(int from, uint32_t e, uint32_t a, uint32_t b, uint32_t c, uint8_t seat, uint8_t kind,
                     uint8_t flags) {
    // The content exchange shares this message and gets the first look; what it takes is not seen
    // by the cases below.
    if (psx_netplay_content_note(e, a, b, c, seat, kind, flags)) return;
    switch (kind) {
    // The words change meaning with the kind: a commit has its tick in b, and an abort has its
    // class in a and its realign tick in b.
    case 3: on_peer_commit(from, e, b); break;
    case 2: on_peer_abort(e, a, b); break;
    case 0:
        // A refusal counts only for the running episode, and only on the side that started it; an
        // episode begun from a peer's notice has no follower to refuse it.
        if (episode_of(e) && !dnet_rb_is_from_peer_notify(g_rb)) rb_on_follow_nack(from, b, c);
        break;
    default: rb_begin_follower(e, a, b, c, seat, flags); break;
    }
}

// Forgets everything held for earlier episodes. The epoch marks go to -1 and not 0, so that an
// epoch numbered 0 is not mistaken for one already handled.
void rb_pump_cold_reset(void) {
    std::memset(g_stash_seal_rows, 0, sizeof g_stash_seal_rows);
    std::memset(g_stash_bl_seat, 0, sizeof g_stash_bl_seat);
    std::memset(g_peer_progress_tip, 0, sizeof g_peer_progress_tip);
    g_peer_commit_epoch = -1;
    g_peer_commit_tick = 0;
    g_peer_abort_last_epoch = -1;
    g_bl_mismatch_streak = 0;
    g_abort_from_peer = 0;
    g_post_q = DNetRbQuorum{};
    g_post_sent = g_peer_post_ok = 0;
    g_post_digest = g_post_av = g_peer_post_digest = g_peer_post_av = 0;
    s_log = PumpLog{};
}

// Messages are drained first and phase steps run afterwards, so each step sees everything that has
// arrived. The return value is 0 on every path.
extern "C" int psx_netplay_rb_pump(void) {
    DNetSession* s = rb_session();
    if (!s || !g_rb) return 0;
    rb_media_kf_pump();
    take_resolved(s);
    if (g_b.hash_confirm) dnet_hc_heal_stale_gap(g_b.hash_confirm);
    // The watermark advances before the repeat below, so that the newest agreed tick can be the
    // one advertised.
    rb_advance_agreed_watermark_from_hc();
    readvertise();
    // Sync messages come before rows, baselines and POSTs: a begin taken here can make its episode
    // active, and data queued for it is then applied instead of stashed.
    take_sync(s);
    take_seal_rows(s);
    take_baselines(s);
    take_posts(s);
    rb_follow_nack_resend();
    // Read once for the two steps below, so a baseline phase entered inside seal_step is first
    // worked on in the next pump.
    const uint32_t phase = dnet_rb_get_phase(g_rb);
    if (phase == DNET_RB_SEAL) seal_step(s);
    if (phase == DNET_RB_BASELINE) {
        // A baseline that came early is applied before the local one is sent and before the test
        // for entering the replay.
        rb_apply_stashed_baseline();
        rb_maybe_send_baseline();
        rb_maybe_enter_replay();
    }
    // Only an idle driver may join an episode: first from a begin that was stashed, then through
    // the follower's join.
    if (!psx_netplay_rb_active()) {
        rb_apply_stashed_begin();
        rb_follow_join();
    }
    // The phase is read again because the steps above may have entered the replay, aborted the
    // episode or begun a new one.
    switch (dnet_rb_get_phase(g_rb)) {
    case DNET_RB_REPLAY:
        rb_keep_baseline_alive();
        psx_netplay_rb_poll_replay_stall();
        break;
    case DNET_RB_VERIFY: verify_step(s); break;
    case DNET_RB_TIP_HOLD: rb_tip_hold_release(); break;
    default: break;
    }
    return 0;
}

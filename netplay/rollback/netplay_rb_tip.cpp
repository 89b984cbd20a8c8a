// Tip hold and tip extension: a verified episode may stay open at its tip
// while live play goes on, so late inputs just past the tip raise the
// episode's target (and re-simulate the part that changed) instead of
// starting a new episode each; the hold ends with a commit. Also the
// follower's side of an extension, the abandon when the peer committed
// below the extension, the dense snapshot window near the tip and the
// release rules the pump applies to a quiet hold.
#include <cstdio>
#include <cstring>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_rollback.h"
#include "netplay/rollback/netplay_rb_internal.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_frame.h"
#include "netplay/session/netplay_neighbours.h"
#include "runtime/state/snap_ring.h"

// The last simulation tick the hold is meant to cover, 0 for no deadline. Extensions raise it
// through widen_hold, which cannot lower it.
uint32_t g_tip_hold_until;
// Both are clock stamps in which 0 means not running, which is why a clock reading of 0 is stored
// as 1.
uint64_t g_tip_hold_enter_ms, g_tip_hold_quiet_t0_ms;
// While set, the quiet window cannot run. hold_view clears it as soon as no button is held and no
// changed input waits on the wire.
int32_t g_tip_hold_block_quiet;
// Counts the extensions folded into the current hold; more than one opens the short thrash
// release.
uint32_t g_tip_hold_coalesce_n;
// Set while the target has been raised but the added ticks have not been simulated again. The
// from-tick is then the last tick whose state still stands, and a commit is clamped to it.
int32_t g_tip_hold_rereplay_pending;
uint32_t g_tip_hold_rereplay_from, g_tip_hold_rereplay_mismatch;
// The tip the episode had before its extension, 0 for none. rb_maybe_abandon_tip_extend compares a
// peer's commit with it to see that the peer left at or after the old tip.
uint32_t g_tip_extend_from_tick;
int32_t g_tip_extend_rereplay;
uint32_t g_tip_extend_prime_tick;
uint64_t g_post_tip_hold_holdoff_t0_ms;

namespace {

constexpr int kHoldBursts = 8;
constexpr uint32_t kMaxExtendRows = 24;
// Offset of the last tick in the seal window, so base 100 reaches up to tick 163, which is 64
// ticks.
constexpr uint32_t kSealWindowLast = 63;
constexpr uint32_t kSpanCap = 64;
constexpr uint32_t kDenseFifo = 24;
// These times form a ladder measured from entering the hold: thrash release at 100 ms, timed rules
// from 250, waiting for a peer up to 400, buttons held only remotely up to 500, and the general
// cap at 2000.
constexpr uint64_t kThrashMs = 100;
constexpr uint64_t kSafetyMs = 250;
constexpr uint64_t kDeferPeerMs = 400;
constexpr uint64_t kRemoteHeldCapMs = 500;
constexpr uint64_t kAbsoluteCapMs = 2000;
constexpr uint32_t kPeerAheadTicks = 8;
constexpr uint32_t kRaceTicks = 24;
constexpr uint64_t kRttMinMs = 4, kRttMaxMs = 2000;

// A ring buffer: head is the next slot to write and n the number in use. The oldest entry is at
// (head + 24 - n) % 24, so head 3 with 5 entries puts it in slot 22.
struct DenseFifo {
    uint32_t ticks[kDenseFifo];
    uint32_t head, n;
};
DenseFifo s_dense;

// Once-per-value latches of the extension and release messages.
struct TipLog {
    // Like the other latches here it stores the tick plus one, leaving 0 free for nothing printed.
    uint32_t fmv_refused_sim;
    uint32_t race_tip, defer_peer_tip, safety_tip;
};
TipLog s_log;

uint64_t now_nonzero() {
    const uint64_t now = rb_now_ms();
    return now ? now : 1;
}

uint32_t umax(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

uint32_t umin(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

uint32_t runway() {
    return psx_netplay_rb_tip_runway();
}

uint32_t epoch() {
    return dnet_rb_get_epoch_id(g_rb);
}

uint32_t target() {
    return dnet_rb_get_target_tick(g_rb);
}

uint32_t phase() {
    return dnet_rb_get_phase(g_rb);
}

bool holding() {
    return psx_netplay_rb_tip_holding() != 0;
}

void widen_hold(uint32_t through) {
    if (g_tip_hold_until < through) g_tip_hold_until = through;
}

uint8_t light_bit() {
    return static_cast<uint8_t>(dnet_rb_recommend_light_tip(g_rb) & 1);
}

// Stays silent on a peer that joined the episode through another's BEGIN, so the side that began
// the episode is the one announcing its extensions. Flag bit 1 asks for a re-replay and bit 0
// marks a light tip.
void send_begin(uint32_t mismatch, uint32_t tgt, int seat, uint8_t flags) {
    DNetSession* s = rb_session();
    if (!s || dnet_rb_is_from_peer_notify(g_rb)) return;
    dnet_session_send_rb_sync(s, epoch(), mismatch, dnet_rb_get_load_tick(g_rb), tgt,
                              static_cast<uint8_t>(seat < 0 ? 0 : seat), 1, flags);
}

// Refreshes the corrected seat and the local one, skipping the second pass when they are the same.
// Negative seats are ignored.
void prefresh_seat_and_local(int seat, uint32_t first, uint32_t last) {
    if (seat >= 0) rb_prefresh_seal_range(seat, first, last);
    const int local = rb_local_slot();
    if (local >= 0 && local != seat) rb_prefresh_seal_range(local, first, last);
}

// Replay again from `first` without a reload: the console already holds the
// state the extension starts from.
void verify_to_replay(uint32_t from, uint32_t first) {
    // Remembered so that a peer commit at the old tip can still abandon the extension. No load is
    // pending and the snapshot counts as applied, because the replay simply goes on from the state
    // at hand.
    g_tip_extend_from_tick = from;
    g_pending_load_valid = 0;
    g_tip_extend_rereplay = 0;
    g_pending_resume_valid = 0;
    g_episode_snap_applied = 1;
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
    if (DNetSession* s = rb_session()) dnet_session_set_sim_tick(s, first);
    // If the rows of the first tick are not ready yet, advancing is switched off so that the
    // console does not run the tick without them.
    if (rb_arm_rows_ready(first)) rb_arm_replay_tick(first);
    else g_needs_advance = 0;
}

// The tick whose state a re-replay reloads.
uint32_t reload_tick(uint32_t load, uint32_t prefer) {
    // Picks in this order: a pin at the load tick, the ring's load tick, the ring's preferred
    // tick, the newest ring tick between the two, and last the pin. With load 100 and preferred
    // 106 both absent, a ring holding 98 and 103 yields 103.
    uint32_t pin = 0;
    const bool has_pin = rb_pin_tick(&pin) != 0;
    if (has_pin && pin == load) return load;
    // Without a ring the pin is the one other candidate, and the later of pin and load is taken.
    if (!g_snaps) return has_pin ? umax(load, pin) : load;
    if (rbe_snap_ring_has(g_snaps, load)) return load;
    if (rbe_snap_ring_has(g_snaps, prefer)) return prefer;
    uint32_t chosen = load;
    if (prefer > load)
        for (uint32_t t = prefer; t > load; --t)
            if (rbe_snap_ring_has(g_snaps, t)) {
                chosen = t;
                break;
            }
    if (!rbe_snap_ring_has(g_snaps, chosen) && has_pin) chosen = umax(chosen, pin);
    return chosen;
}

// The live console already is the re-simulated state of `tick`: no reload.
// The episode goes back to its replay, reloading `tick` first or (the live
// console already holding that state) without a reload.
void replay_again(bool reload, uint32_t tick) {
    // Without a reload the old tick is left in place; the cleared valid flag is what makes it
    // meaningless.
    g_pending_load_tick = reload ? tick : g_pending_load_tick;
    g_pending_load_valid = reload ? 1 : 0;
    g_tip_extend_rereplay = reload ? 1 : 0;
    g_pending_resume_valid = 0;
    g_episode_snap_applied = reload ? 0 : 1;
    // A digest exchanged before this point describes the replay that is now being redone, so the
    // exchange has to start over.
    rb_post_exchange_reset();
    dnet_rb_set_phase(g_rb, DNET_RB_REPLAY);
}

// Avoids a reload when the live console provably holds the state after `tick`: the audit must be
// for that tick, its digest must equal the one computed now, and the simulation must stand at tick
// + 1, or at `tick` with no advance outstanding. On a failed test nothing has been changed and the
// caller reloads.
bool tip_extend_keep_live(uint32_t tick) {
    uint32_t audit_sim = 0, audit_core = 0;
    const CPUState* cpu = rb_cpu();
    if (!cpu || !rb_audit_get(&audit_sim, &audit_core) || audit_sim != tick) return false;
    if (audit_core != netplay_core_digest(cpu)) return false;
    const uint32_t sim = rb_sim_tick();
    if (sim != tick + 1 && !(sim == tick && !g_needs_advance)) return false;
    // The authoritative mark moves only if the save succeeded, and only forward.
    if (rb_save_ring_from_cpu(tick) && tick > g_auth_snap_through) g_auth_snap_through = tick;
    replay_again(false, tick);
    std::printf("quelvaron: rb tip-extend KEEP-LIVE tick=%u core=%08x target=%u (skip stale ring reload)\n", tick,
                audit_core, target());
    rb_arm_rereplay_after_load(tick);
    return true;
}

void schedule_episode_rereplay(uint32_t mismatch) {
    const uint32_t load = dnet_rb_get_load_tick(g_rb);
    // The state before the mismatch is still good, so with load 100 and mismatch 107 the preferred
    // start is 106. A mismatch of 0 falls back to the load tick.
    const uint32_t prefer = mismatch ? umax(load, mismatch - 1) : load;
    if (tip_extend_keep_live(prefer)) return;
    // The running replay has not passed the preferred tick yet, so it will reach the mismatch with
    // the corrected rows by itself. Reloading would repeat work.
    if (phase() == DNET_RB_REPLAY && g_episode_snap_applied && !g_pending_load_valid && prefer >= rb_sim_tick()) {
        std::printf("quelvaron: rb tip-extend continue replay at sim=%u (prefer=%u target=%u, nothing to redo)\n",
                    rb_sim_tick(), prefer, target());
        return;
    }
    const uint32_t tick = reload_tick(load, prefer);
    replay_again(true, tick);
    std::printf("quelvaron: rb tip-extend rereplay load=%u prefer=%u target=%u has_prefer=%d\n", tick, prefer, target(),
                g_snaps && rbe_snap_ring_has(g_snaps, prefer) ? 1 : 0);
}

// Defers a re-replay from `from` to the end of the hold (a pending one
// keeps its from-tick), folding in the earliest mismatch.
void defer_rereplay(uint32_t from, uint32_t mismatch) {
    // The first deferral fixes the from-tick. A hold at tip 100 extended to 104 and then to 107
    // still replays from 100, since 101 to 104 were not redone either.
    if (!g_tip_hold_rereplay_pending) {
        g_tip_hold_rereplay_pending = 1;
        g_tip_hold_rereplay_from = from;
    }
    g_tip_extend_from_tick = g_tip_hold_rereplay_from;
    if (mismatch && (!g_tip_hold_rereplay_mismatch || mismatch < g_tip_hold_rereplay_mismatch))
        g_tip_hold_rereplay_mismatch = mismatch;
}

// Step 11 of an extension: the re-replay, deferred while holding.
int rereplay(uint32_t mismatch, int seat, uint32_t prior_tip) {
    const uint32_t tip = target();
    // Late inputs tend to come in groups, so a hold gathers them into one re-replay at its flush
    // instead of replaying for each.
    if (holding()) {
        defer_rereplay(prior_tip, mismatch);
        widen_hold(tip + runway());
        ++g_tip_hold_coalesce_n;
        std::printf("quelvaron: rb tip-extend rereplay DEFER epoch=%u mismatch=%u from=%u tip=%u slot=%d "
                    "coalesce_n=%u\n",
                    epoch(), mismatch, g_tip_hold_rereplay_from, tip, seat, g_tip_hold_coalesce_n);
    } else {
        schedule_episode_rereplay(mismatch);
        widen_hold(tip + runway());
        g_tip_hold_quiet_t0_ms = 0;
        std::printf("quelvaron: rb tip-extend rereplay epoch=%u mismatch=%u prior_tip=%u slot=%d until=%u\n", epoch(),
                    mismatch, prior_tip, seat, g_tip_hold_until);
    }
    g_tip_hold_block_quiet = 0;
    return 1;
}

// Steps 1-3 of an extension; -1 to go on, else the result.
int extend_refusals(uint32_t mismatch, int seat, uint32_t tip, uint32_t sim) {
    // No extension may cross a media lockstep window. A hold is committed, which counts as handled
    // and returns 1; another phase keeps its target and returns 0.
    if (rb_fmv_lockstep_window(sim)) {
        if (holding()) {
            std::printf("quelvaron: rb tip-extend REFUSED mismatch=%u — FMV lockstep (tip-hold commit)\n", mismatch);
            rb_finalize_tip_hold();
            return 1;
        }
        if (s_log.fmv_refused_sim != sim + 1)
            std::printf("quelvaron: rb tip-extend REFUSED mismatch=%u — FMV lockstep (keep target=%u; no raise through "
                        "media)\n",
                        mismatch, tip);
        s_log.fmv_refused_sim = sim + 1;
        return 0;
    }
    // The replay starts from the load tick's state and cannot repair a tick before it.
    if (mismatch < dnet_rb_get_load_tick(g_rb)) return 0;
    const int corr = dnet_rb_get_corrected_slot(g_rb);
    // An episode corrects a single seat. The begin path reacts to this 0 by yielding the hold to a
    // new episode.
    if (seat >= 0 && corr >= 0 && seat != corr) return 0;
    // The peer has already closed this epoch at or below our tip and will not follow a raise, so
    // the episode is steered toward its commit instead.
    if (g_peer_commit_epoch == static_cast<int32_t>(epoch()) && g_peer_commit_tick >= 1 && g_peer_commit_tick <= tip) {
        std::printf("quelvaron: rb tip-extend REFUSED mismatch=%u — peer COMMIT epoch=%u tick=%u (tip=%u)\n", mismatch,
                    epoch(), g_peer_commit_tick, tip);
        if (holding()) {
            // Gives a hold without an extension a from-tick, so the abandon treats it as an
            // extension starting at the tip.
            if (!g_tip_extend_from_tick && !g_tip_hold_rereplay_pending) g_tip_extend_from_tick = tip;
        } else if (phase() != DNET_RB_REPLAY && phase() != DNET_RB_VERIFY) {
            return 0;
        }
        rb_maybe_abandon_tip_extend();
        return 1;
    }
    return -1;
}

// The snapshot an abandon commits at: C itself, the pin at or below it,
// or the newest ring tick below it; 0 when none.
uint32_t abandon_snap(uint32_t c) {
    // With commit 110 missing from the ring, a pin at 108 is used, while a pin at 112 is passed
    // over in favour of the newest ring tick at or below 110. Zero tells the caller that there is
    // nothing to commit at.
    if (g_snaps && rbe_snap_ring_has(g_snaps, c)) return c;
    uint32_t pin = 0, s = 0;
    if (rb_pin_tick(&pin) && pin <= c) s = pin;
    else s = rb_ring_newest_at_or_below(c);
    if (s) std::printf("quelvaron: rb tip-extend abandon snap fallback commit=%u → snap=%u\n", c, s);
    return s;
}

// The first tick after `from` whose sealed row of another seat differs from
// the row at `from`; `first_bad` when none differs before it.
uint32_t scan_first_bad(uint32_t from, uint32_t first_bad) {
    // A seat count outside 1 to 8 is replaced by two players.
    int seats = rb_seat_count();
    if (seats < 1 || seats > 8) seats = 2;
    for (int seat = 0; seat < seats; ++seat) {
        if (seat == rb_local_slot()) continue;
        DNetInputFrame ref{};
        // Without a reference row no tick can be shown to be unchanged, so the earliest possible
        // tick is returned.
        if (!dnet_rb_get_sealed_frame(g_rb, seat, from, &ref) || !ref.valid) return from + 1;
        for (uint32_t t = from + 1; t < first_bad; ++t) {
            DNetInputFrame f{};
            // A missing or invalid row counts as a difference. first_bad shrinks as seats are
            // scanned, which leaves the minimum over them: changes at 105 and 103 give 103.
            if (!dnet_rb_get_sealed_frame(g_rb, seat, t, &f) || !f.valid || f.buttons != ref.buttons ||
                f.pad_type != ref.pad_type) {
                first_bad = t;
                break;
            }
        }
    }
    return first_bad;
}

// Step 1 of a flush: the confirmed frontier past the tip joins the episode.
void absorb_frontier() {
    if (!rb_session()) return;
    const uint32_t tip = target();
    const uint32_t frontier = psx_netplay_rb_confirmed_frontier(tip + 1);
    if (frontier <= tip) return;
    // The raise is bounded by the frontier, by 24 rows and by the seal window. Tip 140, frontier
    // 170 and seal base 100 give min(170, 164, 163) = 163.
    const uint32_t end = umin(frontier, umin(tip + kMaxExtendRows, dnet_rb_get_seal_base_tick(g_rb) + kSealWindowLast));
    if (end <= tip || !dnet_rb_can_extend_target(g_rb, end)) return;
    int seat = dnet_rb_get_corrected_slot(g_rb);
    // Without a corrected seat the other one of the first two seats is assumed.
    if (seat < 0) seat = rb_local_slot() == 0 ? 1 : 0;
    prefresh_seat_and_local(seat, tip + 1, end);
    if (!dnet_rb_extend_target(g_rb, end)) return;
    // The new rows are signed after the target covers them and before the export, so the peers
    // receive seals for the longer span.
    dnet_rb_resign_slot_range(g_rb, seat, tip + 1, end);
    rb_export_local_seals();
    std::printf("quelvaron: rb tip-hold absorb frontier %u→%u before flush (frontier=%u)\n", tip, end, frontier);
    widen_hold(end + runway());
}

// Which buttons each seat holds at `tip`, for the release rules.
struct Held {
    bool local, remote;
};

// The buttons of another seat at `tip`: its input-history frame when one is
// recorded, else its received entry; -1 without either.
int seat_buttons_at(int seat, uint32_t tip) {
    DNetInputFrame f{};
    // The recorded history takes precedence; the wire entry is the fallback for a tick that has no
    // valid history frame.
    if (g_b.input_history && dnet_ih_get(g_b.input_history, seat, tip, &f) && f.valid) return f.buttons;
    return rb_tip_hold_peek_buttons(seat, tip);
}

Held held_at(uint32_t tip) {
    Held h{false, false};
    uint16_t live = 0xFFFF;
    // Buttons are active low, so 0xFFFF means nothing pressed. That start value also makes the
    // local side count as not held if the call leaves it untouched.
    psx_netplay_live_pad_buttons(&live);
    h.local = live != 0xFFFF;
    int seats = rb_seat_count();
    if (seats < 1) seats = 2;
    for (int seat = 0; seat < seats; ++seat) {
        if (seat == rb_local_slot()) continue;
        const int buttons = seat_buttons_at(seat, tip);
        // A negative result means the buttons are unknown, and that does not count as held.
        if (buttons >= 0 && buttons != 0xFFFF) h.remote = true;
    }
    return h;
}

void release_commit(const char* label, uint64_t cap, uint32_t tip, bool pend, const Held& h, uint32_t remote,
                    uint32_t sim) {
    std::printf("quelvaron: rb tip-hold %s CAP %u — commit through=%u held=%d pending=%d held_local=%d held_remote=%d "
                "remote_tip=%u sim=%u\n",
                label, static_cast<unsigned>(cap), tip, h.local || h.remote ? 1 : 0, pend ? 1 : 0, h.local ? 1 : 0,
                h.remote ? 1 : 0, remote, sim);
}

// Step 11 of the release: a deferred re-replay first, else the commit.
void commit_hold() {
    // The order matters: committing first would clamp to the from-tick and drop the extension. A
    // flush puts the episode back into replay, so the hold is not committed in this call.
    if (rb_flush_tip_hold_deferred_rereplay()) return;
    if (holding()) rb_finalize_tip_hold();
}

void print_defer_peer(uint32_t tip, uint64_t w, uint32_t remote) {
    if (s_log.defer_peer_tip == tip + 1) return;
    s_log.defer_peer_tip = tip + 1;
    if (g_tip_hold_rereplay_pending)
        std::printf("quelvaron: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush after %u ms "
                    "coalesce\n",
                    tip, static_cast<unsigned>(w), remote, static_cast<unsigned>(kDeferPeerMs));
    else
        std::printf("quelvaron: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush after %u ms "
                    "(bare peer-ahead; no ABSOLUTE 2000)\n",
                    tip, static_cast<unsigned>(w), remote, static_cast<unsigned>(kDeferPeerMs));
}

// The runway converted from frames at 60 per second to milliseconds and kept within 100 to 150: a
// runway of 8 gives 133.
uint64_t quiet_window_ms(uint32_t rw) {
    if (rw < 6) return 100;
    if (rw > 9) return 150;
    return rw * 1000u / 60u;
}

// What the release of a hold looks at, read once per pump.
struct HoldView {
    uint32_t tip, sim, slack, rw;
    uint64_t now, cap;
    Held h;
    bool held, pend, blocked, ahead;
    uint32_t remote;
};

// Besides reading, this drops the quiet block once no button is held and no change is pending, so
// it has to run before the rules that look at `blocked`.
HoldView hold_view(DNetSession* s) {
    HoldView v{};
    v.tip = target();
    v.sim = rb_sim_tick();
    v.slack = dnet_rb_get_tip_seal_slack(g_rb);
    v.rw = runway();
    v.now = rb_now_ms();
    v.h = held_at(v.tip);
    v.held = v.h.local || v.h.remote;
    v.pend = rb_tip_hold_wire_pending_release(v.tip) != 0;
    if (!v.held && !v.pend) g_tip_hold_block_quiet = 0;
    v.blocked = v.pend || g_tip_hold_block_quiet;
    // Buttons held only by a remote player keep the hold open for 500 ms at most, other cases for
    // 2000. The test further down overrides both with 400 when the peer is 8 or more ticks ahead:
    // tip 200 with remote tick 208.
    v.cap = v.h.remote && !v.h.local ? kRemoteHeldCapMs : kAbsoluteCapMs;
    DNetSessionStats st{};
    dnet_session_get_stats(s, &st);
    v.remote = st.highest_remote_tick;
    v.ahead = v.remote > v.tip;
    if (v.remote >= v.tip + kPeerAheadTicks) v.cap = kDeferPeerMs;
    return v;
}

// The release's next move: commit, keep holding (quiet window restarted),
// the deadline guard, or the quiet window.
enum Step { kCommit, kKeep, kGuard, kQuiet };

// A hold coalesced more than once with nothing held, pending or ahead.
Step thrash_step(const HoldView& v, uint64_t w) {
    if (w > kThrashMs - 1) {
        std::printf("quelvaron: rb tip-hold THRASH CAP %u ms (coalesce_n=%u) — commit through=%u\n",
                    static_cast<unsigned>(kThrashMs), g_tip_hold_coalesce_n, v.tip);
        return kCommit;
    }
    // Before the 100 ms are up, a deadline already passed by the simulation commits as well.
    // Otherwise the hold is kept until the simulation has used up the seal slack past the tip.
    if (g_tip_hold_until && g_tip_hold_until < v.sim) return kCommit;
    return v.sim < v.tip + v.slack ? kKeep : kQuiet;
}

// The commit line of a timed release, with the cap it names.
Step timed_commit(const HoldView& v, uint64_t w, bool far) {
    // The decision to commit is already made here; the tests only choose which rule the message
    // names. They run in order, so 260 ms with nothing held and no peer ahead is reported as
    // SAFETY 250.
    const char* label;
    uint64_t named = v.cap;
    if (far && w < kDeferPeerMs && w < v.cap) {
        label = "RACE";
        // For RACE the printed number is a distance in ticks, not a time.
        named = kRaceTicks;
    } else if (v.ahead && w >= kDeferPeerMs && w < kAbsoluteCapMs) {
        label = "DEFER-PEER";
        named = kDeferPeerMs;
    } else if (w >= kAbsoluteCapMs) {
        label = "ABSOLUTE";
        named = kAbsoluteCapMs;
    } else if (w < v.cap) {
        label = "SAFETY";
        named = kSafetyMs;
    } else {
        label = v.remote < v.tip + kPeerAheadTicks ? "REMOTE-HELD" : "PEER-AHEAD";
    }
    release_commit(label, named, v.tip, v.pend, v.h, v.remote, v.sim);
    return kCommit;
}

// A hold at least 250 ms old: the peer far ahead, buttons held, or the
// peer just ahead decide between waiting and the commit.
Step timed_step(const HoldView& v, uint64_t w) {
    const bool far = v.remote > v.tip + kRaceTicks;
    if (far) {
        // A peer more than 24 ticks ahead forces the commit, unless a deferred re-replay is still
        // gathering inputs and both the 400 ms and the hold's cap lie ahead.
        if (!(w < kDeferPeerMs && g_tip_hold_rereplay_pending && w < v.cap)) return timed_commit(v, w, far);
        if (s_log.race_tip != v.tip + 1)
            std::printf("quelvaron: rb tip-hold RACE deferred (rereplay pending) through=%u elapsed=%u ms remote_tip=%u "
                        "— wait coalesce (cap %u ms)\n",
                        v.tip, static_cast<unsigned>(w), v.remote, static_cast<unsigned>(kDeferPeerMs));
        s_log.race_tip = v.tip + 1;
        return kGuard;
    }
    if (v.held) {
        // Once the cap is reached, held buttons no longer delay the commit.
        if (w >= v.cap) return timed_commit(v, w, far);
        if (w < kDeferPeerMs && v.ahead) {
            // Both answers keep the hold open, because guard_step also returns kKeep while a
            // button is held.
            const bool first = s_log.defer_peer_tip != v.tip + 1;
            print_defer_peer(v.tip, w, v.remote);
            return first ? kGuard : kKeep;
        }
        if (s_log.safety_tip != v.tip + 1)
            std::printf("quelvaron: rb tip-hold SAFETY deferred (digital held) through=%u elapsed=%u ms held_local=%d "
                        "held_remote=%d remote_tip=%u\n",
                        v.tip, static_cast<unsigned>(w), v.h.local ? 1 : 0, v.h.remote ? 1 : 0, v.remote);
        s_log.safety_tip = v.tip + 1;
        return kKeep;
    }
    if (w < v.cap && w < kDeferPeerMs && v.ahead) {
        print_defer_peer(v.tip, w, v.remote);
        return kGuard;
    }
    // Reached from 250 ms on with nothing held, when no peer is just ahead or the wait for it has
    // run out.
    return timed_commit(v, w, far);
}

// Step 9: the hold's deadline, and what keeps it open.
Step guard_step(const HoldView& v) {
    // A passed deadline commits even while the quiet window is blocked; a held button or a peer
    // ahead does prevent it.
    if (g_tip_hold_until && g_tip_hold_until < v.sim && !v.ahead && !v.held) return kCommit;
    // Any of these restarts the quiet window, so the window measures uninterrupted calm after the
    // slack is used up.
    if (v.sim < v.tip + v.slack || v.held || v.ahead || v.blocked) return kKeep;
    return kQuiet;
}

}  // namespace

// ---- Entering and committing ----
void rb_post_exchange_reset(void) {
    // The quorum is tied to the current epoch and both sides' digests are forgotten, so a digest
    // from before an extension cannot settle the verification after it.
    if (g_rb) dnet_rb_quorum_reset(&g_post_q, rb_peer_mask(), epoch());
    g_post_sent = g_peer_post_ok = 0;
    g_peer_post_digest = g_peer_post_av = 0;
    g_post_target = 0;
    g_verify_wait_ms = 0;
}

// Leaves g_post_tip_hold_holdoff_t0_ms alone, because that stamp has to outlive the hold it was
// taken for; rb_tip_cold_reset clears it.
void rb_tip_clear_state(void) {
    g_tip_hold_until = 0;
    g_tip_hold_quiet_t0_ms = 0;
    g_tip_hold_block_quiet = 0;
    g_tip_hold_enter_ms = 0;
    g_tip_hold_coalesce_n = 0;
    g_tip_hold_rereplay_pending = 0;
    g_tip_hold_rereplay_from = g_tip_hold_rereplay_mismatch = 0;
    g_tip_extend_from_tick = 0;
    g_tip_extend_rereplay = 0;
    g_tip_extend_prime_tick = 0;
}

// Turns a verified episode into a hold: the tip becomes agreed, is announced and pinned, and the
// hold's counters start fresh. If the core declines the phase change it returns 0 before recording
// any agreement.
int rb_enter_tip_hold(uint32_t tip) {
    g_replay_catchup_cap = 0;
    g_ownership_chain_hops = g_ownership_chain_origin_tip = 0;
    if (!g_rb || !dnet_rb_enter_tip_hold(g_rb)) return 0;
    np_sched_note_episode_boundary();
    g_agreed_valid = 1;
    g_agreed_through = tip;
    g_agreed_span_lo = dnet_rb_get_load_tick(g_rb);
    if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, tip);
    uint32_t until = tip + runway();
    if (DNetSession* s = rb_session()) {
        // The announcement is repeated back to back to improve the chance that a peer gets it. The
        // digest goes along only if one was sent, with the tip standing in for a missing post
        // target.
        for (int i = 0; i < kHoldBursts; ++i) {
            dnet_session_send_rb_resolved(s, tip);
            if (g_post_sent)
                dnet_session_send_rb_post(s, epoch(), g_post_target ? g_post_target : tip, g_post_digest, g_post_av,
                                          1);
        }
        if (g_local_advertised_through < tip) g_local_advertised_through = tip;
        g_peer_resolved_hb_last_ms = now_nonzero();
        // Live play may already be past the tip, so the runway counts from the later tick: tip
        // 200, simulation 203 and runway 8 give 211.
        until = umax(tip, rb_sim_tick()) + runway();
    }
    g_tip_hold_until = until;
    g_tip_hold_quiet_t0_ms = 0;
    g_tip_hold_block_quiet = 0;
    g_tip_hold_coalesce_n = 0;
    g_tip_hold_rereplay_pending = 0;
    g_tip_hold_rereplay_from = g_tip_hold_rereplay_mismatch = 0;
    g_tip_hold_enter_ms = now_nonzero();
    g_needs_advance = 0;
    // A later flush may need this state after the ring has dropped it; reload_tick then falls back
    // on the pin.
    if (!rb_pin_tip(tip, "tip-hold")) std::printf("quelvaron: rb tip-hold pin FAILED tip=%u — flush may SNAP-STALE\n", tip);
    // Must come before the reset below, which zeroes the start stamp. The sample is used only
    // while the estimate is below 4 ms, and one outside 4 to 2000 ms is discarded.
    if (g_post_sent && g_verify_wait_ms && g_rb_rtt_ema_ms < kRttMinMs) {
        const uint64_t elapsed = rb_now_ms() - g_verify_wait_ms;
        if (elapsed >= kRttMinMs && elapsed <= kRttMaxMs) g_rb_rtt_ema_ms = static_cast<uint32_t>(elapsed);
    }
    rb_post_exchange_reset();
    g_tip_extend_prime_tick = 0;
    std::printf("quelvaron: rb tip-hold through=%u until=%u invent_slack=%u\n", tip, g_tip_hold_until,
                dnet_rb_get_tip_seal_slack(g_rb));
    return 1;
}

// Does nothing outside a hold, so a second call after the commit is harmless.
void rb_finalize_tip_hold(void) {
    if (!holding()) return;
    uint32_t commit = target();
    // Ticks past the from-tick were added but not re-simulated, so they cannot be agreed. Tip 107
    // with a deferral from 100 commits 100.
    if (g_tip_hold_rereplay_pending && g_tip_hold_rereplay_from < commit) {
        std::printf("quelvaron: rb tip-hold commit clamp %u→%u (deferred extension dropped)\n", commit,
                    g_tip_hold_rereplay_from);
        commit = g_tip_hold_rereplay_from;
    }
    // Commit comes before close: the messages need the epoch id, which is read from the core that
    // the close resets.
    rb_commit_through(commit, commit, "tip-hold");
    rb_close_committed_episode();
    rb_pin_free();
    g_resim_diverge_tick = g_resim_diverge_streak = 0;
    // Stamped after the close, when no hold exists any more; it starts the period that
    // rb_tip_hold_holdoff_active reports to the begin path.
    g_post_tip_hold_holdoff_t0_ms = now_nonzero();
    np_sched_note_episode_boundary();
}

void rb_commit_through(uint32_t tick, uint32_t span_lo, const char* how) {
    const uint32_t ep = epoch();
    ++g_episode_count;
    g_agreed_valid = 1;
    g_agreed_through = tick;
    g_agreed_span_lo = span_lo;
    if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, tick);
    rb_advertise_agreed_resolved(tick);
    std::printf("quelvaron: rb episode commit through=%u (%s)\n", tick, how);
    g_last_commit_epoch = static_cast<int32_t>(ep);
    rb_drop_stashed_begin(ep);
    // A COMMIT uses the BEGIN's message with kind 3 and carries its tick in the load field,
    // leaving mismatch and target 0. It is sent three times, and tick 0 sends none.
    if (DNetSession* s = rb_session(); s && tick)
        for (int i = 0; i < 3; ++i) dnet_session_send_rb_sync(s, ep, 0, tick, 0, 0, 3, 0);
}

// Also lifts the fork cap and the peer's NACK floor, so the next episode chooses its load without
// the limits of this one.
void rb_close_committed_episode(void) {
    dnet_rb_session_reset(g_rb);
    rb_tip_clear_state();
    g_needs_advance = 0;
    g_episode_snap_applied = 0;
    g_empty_span_verify_pending = 0;
    g_episode_baseline_matched = 0;
    rb_clear_episode_wire_state();
    g_bl_mismatch_streak = 0;
    g_fork_streak = g_fork_streak_tick = 0;
    g_bl_fork_cap = 0;
    g_peer_nack_floor = 0;
}

int rb_pin_tip(uint32_t tip, const char* who) {
    // Without a pin at this tick the state is captured from the live console, so that call must
    // come while the console still holds the tip's state.
    if (!rb_pin_held(tip)) return rb_pin_from_cpu(tip);
    if (g_auth_snap_through < tip) g_auth_snap_through = tip;
    uint64_t size = 0;
    rb_pin_blob(&size);
    std::printf("quelvaron: rb %s keep verify pin tip=%u bytes=%zu\n", who, tip, static_cast<size_t>(size));
    return 1;
}

// ---- Extension ----
extern "C" int psx_netplay_rb_tip_extend(uint32_t mismatch, int seat) {
    if (!g_bound || !rb_session() || !g_rb) return 0;
    const uint32_t ph = phase();
    // Relies on the phase values being ordered from SEAL up to TIP_HOLD.
    if (ph < DNET_RB_SEAL || ph > DNET_RB_TIP_HOLD) return 0;
    const uint32_t tip = target(), sim = rb_sim_tick();
    if (const int r = extend_refusals(mismatch, seat, tip, sim); r >= 0) return r;
    // The target is never lowered. Tip 100, mismatch 98 and simulation 103 extend to 103, so ticks
    // already played live join the episode.
    const uint32_t new_target = umax(umax(tip, mismatch), sim);
    const bool raise = new_target > tip;
    // Set when ticks already simulated depend on the corrected input: in verify a mismatch inside
    // the span, in replay a tick the replay has passed.
    bool again = false;
    if (ph == DNET_RB_TIP_HOLD) again = umax(mismatch, sim) > tip;
    else if (ph == DNET_RB_VERIFY) again = mismatch <= tip;
    else if (ph == DNET_RB_REPLAY) again = mismatch < sim;
    // A span that cannot grow ends the hold, by flush or commit, and the 0 tells the caller that
    // this mismatch was not taken in.
    if (raise && !dnet_rb_can_extend_target(g_rb, new_target)) {
        if (ph != DNET_RB_TIP_HOLD) return 0;
        std::printf("quelvaron: rb tip-extend SPAN CAP epoch=%u %u→%u (seal span would exceed %u) — tip-hold commit\n",
                    epoch(), tip, new_target, kSpanCap);
        if (!rb_flush_tip_hold_deferred_rereplay()) rb_finalize_tip_hold();
        return 0;
    }
    if (ph == DNET_RB_TIP_HOLD || ph == DNET_RB_VERIFY) {
        // The digests exchanged so far belong to the old target.
        rb_post_exchange_reset();
        if (raise)
            g_tip_extend_from_tick =
                ph == DNET_RB_TIP_HOLD && g_tip_hold_rereplay_pending && g_tip_hold_rereplay_from
                    ? g_tip_hold_rereplay_from
                    : tip;
    }
    // Rows are refreshed before they are signed and exported, otherwise the peers would get seals
    // over outdated inputs.
    prefresh_seat_and_local(seat, mismatch, umax(new_target, mismatch));
    if (seat >= 0) dnet_rb_resign_slot_range(g_rb, seat, mismatch, mismatch);
    rb_export_local_seals();
    if (raise) {
        if (!dnet_rb_extend_target(g_rb, new_target)) return 0;
        if (seat >= 0) dnet_rb_resign_slot_range(g_rb, seat, tip + 1, new_target);
        // Without a re-replay the episode's original mismatch is repeated, so the peers do not
        // take the BEGIN as a request to go back.
        send_begin(again ? mismatch : dnet_rb_get_mismatch_tick(g_rb), new_target, seat,
                   static_cast<uint8_t>((again ? 2 : 0) | light_bit()));
        rb_export_local_seals();
        std::printf("quelvaron: rb tip-extend epoch=%u %u→%u mismatch=%u slot=%d (light=%u rereplay=%d)\n", epoch(),
                    tip, new_target, mismatch, seat, light_bit(), again ? 1 : 0);
        if (!again) {
            // The span up to the old tip stands. A verifying core returns to replay for the added
            // ticks, starting at tip + 1, without loading a snapshot.
            if (ph == DNET_RB_VERIFY) {
                verify_to_replay(tip, tip + 1);
                std::printf("quelvaron: rb tip-extend Verify→Replay raise-only epoch=%u %u→%u first=%u (no snap)\n",
                            epoch(), tip, new_target, tip + 1);
            } else if (ph == DNET_RB_TIP_HOLD) {
                widen_hold(new_target + runway());
                ++g_tip_hold_coalesce_n;
            }
            g_tip_hold_block_quiet = 0;
            return 1;
        }
        return rereplay(mismatch, seat, tip);
    }
    if (!again) {
        // In these phases the replay has not started, so it will pick up the corrected row on its
        // first pass.
        if (ph == DNET_RB_SEAL || ph == DNET_RB_BASELINE)
            std::printf("quelvaron: rb tip-extend defer-rereplay epoch=%u mismatch=%u target=%u (handshake phase=%d)\n",
                        epoch(), mismatch, tip, static_cast<int>(ph));
        if (ph == DNET_RB_TIP_HOLD) {
            widen_hold(tip + runway());
            ++g_tip_hold_coalesce_n;
        }
        g_tip_hold_block_quiet = 0;
        return 1;
    }
    dnet_rb_extend_target(g_rb, tip);
    send_begin(mismatch, tip, seat, static_cast<uint8_t>(2 | light_bit()));
    rb_export_local_seals();
    std::printf("quelvaron: rb tip-extend same-target rereplay epoch=%u mismatch=%u tip=%u slot=%d\n", epoch(), mismatch,
                tip, seat);
    return rereplay(mismatch, seat, tip);
}

// Ends an episode that the peer has already committed below our extended tip. Returns 1 if it
// ended here and 0 if the peer's commit gives no reason to.
int rb_maybe_abandon_tip_extend(void) {
    if (!g_rb) return 0;
    const uint32_t ph = phase();
    if (ph != DNET_RB_REPLAY && ph != DNET_RB_VERIFY && ph != DNET_RB_TIP_HOLD) return 0;
    const bool hold = ph == DNET_RB_TIP_HOLD;
    uint32_t from = g_tip_extend_from_tick;
    // A hold without any extension. There a peer commit at or past the tip confirms our own tip,
    // and the hold can be finalized as it is.
    bool bare = false;
    if (hold && !from) {
        if (g_tip_hold_rereplay_pending) from = g_tip_hold_rereplay_from;
        else bare = true;
    }
    if (!hold && !from) return 0;
    // Before our own digest is out there is no post target to compare the peer's commit with.
    if (ph == DNET_RB_VERIFY && (!g_post_sent || !g_post_target)) return 0;
    const uint32_t c = g_peer_commit_tick;
    if (g_peer_commit_epoch != static_cast<int32_t>(epoch()) || c == 0) return 0;
    // A commit at or past the verified tick is not a departure from the extension, so verification
    // goes on.
    if (ph == DNET_RB_VERIFY && c >= g_post_target) return 0;
    const uint32_t tip = target();
    if (bare) {
        if (c < tip) return 0;
        std::printf("quelvaron: rb tip-hold peer COMMIT epoch=%u tick=%u — finalize (peer left episode)\n", epoch(), c);
        rb_finalize_tip_hold();
        return 1;
    }
    // A commit at the extension's first tick ends it too: the peer left the
    // episode at the old tip and refuses every BEGIN of it from now on.
    if (!(from <= c && c <= tip) || (!hold && c >= tip)) return 0;
    const uint32_t s = abandon_snap(c);
    // Without a state to go back to, the episode is left running.
    if (s == 0) return 0;
    if (hold) {
        std::printf("quelvaron: rb tip-extend ABANDON (TipHold) — peer COMMIT epoch=%u tick=%u (extend_from=%u tip=%u) "
                    "— finalize\n",
                    epoch(), c, from, tip);
        // Uses the clamp in rb_finalize_tip_hold: with the from-tick set to the snapshot, the
        // commit lands there instead of at the raised tip.
        g_tip_hold_rereplay_pending = 1;
        g_tip_hold_rereplay_from = s;
        g_tip_hold_block_quiet = 0;
        rb_finalize_tip_hold();
        return 1;
    }
    std::printf("quelvaron: rb tip-extend ABANDON — peer COMMIT epoch=%u tick=%u (extend_from=%u post_target=%u) — "
                "commit there\n",
                epoch(), c, from, g_post_target);
    // The agreement is recorded at the snapshot tick, which may lie below the peer's commit,
    // because that is the state this peer can actually restore.
    g_agreed_valid = 1;
    g_agreed_through = g_agreed_span_lo = s;
    if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, s);
    rb_advertise_agreed_resolved(s);
    g_bl_mismatch_streak = 0;
    g_abort_wire_class = 0;
    g_abort_wire_realign_tick = s;
    // The agreed tick and the realign tick are set before the abort. The live console is sent back
    // to the snapshot afterwards, and the cooldown is lifted so that it does not hold up the next
    // begin.
    rb_abort_episode("tip-extend abandon (peer committed below extension)");
    rb_schedule_live_realign_why(s, "tip-extend abandon");
    rb_clear_cooldown("tip-extend abandon");
    psx_netplay_hc_fork_recovery_restart();
    return 1;
}

int rb_flush_tip_hold_deferred_rereplay(void) {
    // Zero means nothing was deferred and the caller should commit.
    if (!g_rb || !g_tip_hold_rereplay_pending) return 0;
    // Done first, so that one replay also covers inputs confirmed since the last extension. The
    // tip has to be read again after it.
    absorb_frontier();
    const uint32_t tip = target();
    const uint32_t from = g_tip_hold_rereplay_from ? g_tip_hold_rereplay_from : tip;
    uint32_t first_bad = g_tip_hold_rereplay_mismatch;
    // A recorded mismatch that is 0, not after the from-tick or past the tip is replaced by from +
    // 1. Otherwise the sealed rows are scanned for an earlier change.
    if (from >= first_bad || first_bad > tip) first_bad = from + 1;
    else if (from + 1 < first_bad) first_bad = scan_first_bad(from, first_bad);
    const uint32_t sim = rb_sim_tick();
    uint32_t audit_sim = 0, audit_core = 0;
    // Parked means the audit is still that of the from-tick, which lets the keep-live path be
    // tried. With from 100 and a first change at 104 the replay prefers to start at 101 when
    // parked and at 104 when not.
    const bool parked = from < sim && rb_audit_get(&audit_sim, &audit_core) && audit_sim == from;
    const uint32_t prefer_plus = from >= sim || parked ? from + 1 : first_bad;
    std::printf("quelvaron: rb tip-hold deferred rereplay flush from=%u first_bad=%u tip=%u coalesce_n=%u parked=%d "
                "prefer_plus=%u\n",
                from, first_bad, tip, g_tip_hold_coalesce_n, parked ? 1 : 0, prefer_plus);
    // The deferral is cleared before the replay is scheduled, while the from-tick lives on in
    // g_tip_extend_from_tick for a possible abandon.
    g_tip_hold_rereplay_pending = 0;
    g_tip_hold_rereplay_from = g_tip_hold_rereplay_mismatch = 0;
    g_tip_extend_from_tick = from;
    send_begin(prefer_plus, tip, dnet_rb_get_corrected_slot(g_rb), static_cast<uint8_t>(2 | light_bit()));
    schedule_episode_rereplay(prefer_plus);
    widen_hold(tip + runway());
    g_tip_hold_quiet_t0_ms = 0;
    return 1;
}

// Called once the console holds the state after `tick`, by reload or by keep-live, and resumes at
// the next tick.
void rb_arm_rereplay_after_load(uint32_t tick) {
    DNetSession* s = rb_session();
    if (!s || !g_rb) return;
    rb_audit_clear();
    if (g_b.hash_confirm) dnet_hc_prime_after(g_b.hash_confirm, tick);
    g_tip_extend_prime_tick = tick;
    g_episode_snap_applied = 1;
    g_pending_load_valid = 0;
    const uint32_t tip = target();
    // Nothing lies after the loaded tick: load 100 with target 100 has an empty span, whereas
    // target 104 would resume at 101. Verification follows directly, unless a pending resume has
    // to finish first.
    if (tip < tick + 1) {
        dnet_session_set_sim_tick(s, tick);
        g_needs_advance = 0;
        if (!g_pending_resume_valid) {
            rb_enter_verify_at_tip(tip);
            return;
        }
        g_empty_span_verify_pending = 1;
        std::printf("quelvaron: rb rereplay empty span load=target=%u (defer verify; resume_pending=1)\n", tip);
        return;
    }
    dnet_session_set_sim_tick(s, tick + 1);
    if (rb_arm_rows_ready(tick + 1)) rb_arm_replay_tick(tick + 1);
}

// ---- Following a peer's extension ----
void rb_follow_tip_extend(uint32_t ep, uint32_t mismatch, uint32_t big_t, int seat, uint8_t flags) {
    // Old target, hold and phase are captured before the extension below changes the core; the
    // later decisions depend on the values from before it.
    const uint32_t t = target();
    const uint32_t p = t + 1;
    const bool hold = holding();
    const uint32_t ph = phase();
    if (rb_fmv_lockstep_window(rb_sim_tick())) {
        if (hold) {
            std::printf("quelvaron: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (tip-hold commit)\n", ep,
                        t, big_t);
            rb_finalize_tip_hold();
        } else {
            std::printf("quelvaron: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (keep target)\n", ep, t,
                        big_t);
        }
        return;
    }
    if (big_t > t && !dnet_rb_can_extend_target(g_rb, big_t)) {
        // Outside a hold a BEGIN that does not fit the seal span is ignored.
        if (!hold) return;
        std::printf("quelvaron: rb tip-extend FOLLOW SPAN CAP epoch=%u %u→%u — tip-hold commit\n", ep, t, big_t);
        if (!rb_flush_tip_hold_deferred_rereplay()) rb_finalize_tip_hold();
        return;
    }
    rb_post_exchange_reset();
    // A hold also replays without the flag if live play has passed the old tip, because those
    // ticks ran on rows that the extension now replaces.
    const bool again = (flags & 2u) || (hold && t < rb_sim_tick());
    if (big_t > t) {
        prefresh_seat_and_local(seat, p, big_t);
        if (seat >= 0 && mismatch) rb_prefresh_seal_range(seat, mismatch, mismatch);
        if (!dnet_rb_extend_target(g_rb, big_t)) return;
        if (seat >= 0) {
            dnet_rb_resign_slot_range(g_rb, seat, p, big_t);
            if (mismatch) dnet_rb_resign_slot_range(g_rb, seat, mismatch, mismatch);
        }
        rb_export_local_seals();
    } else if (seat >= 0 && mismatch) {
        // With the target unchanged, the corrected row is the only one to refresh and sign.
        rb_prefresh_seal_range(seat, mismatch, mismatch);
        dnet_rb_resign_slot_range(g_rb, seat, mismatch, mismatch);
    }
    // The BEGIN itself may have moved a verifying core back to replay.
    std::printf("quelvaron: rb tip-extend FOLLOW epoch=%u %u→%u slot=%d rereplay=%d\n", ep, t, big_t, seat,
                again ? 1 : 0);
    if (!again) {
        if (big_t > t && ph == DNET_RB_VERIFY) {
            verify_to_replay(t, p);
            std::printf("quelvaron: rb tip-extend FOLLOW Verify→Replay epoch=%u %u→%u first=%u (no snap)\n", ep, t,
                        big_t, p);
        }
        // Outside a hold the larger target is enough, and the phase in progress runs on to it.
        if (!hold) return;
    } else if (hold) {
        // A raise is deferred, as on the announcing side. A BEGIN with the same target is what
        // that side sends when it flushes, so this side then replays at once.
        if (big_t > t) {
            defer_rereplay(t, mismatch);
            std::printf("quelvaron: rb tip-extend FOLLOW rereplay DEFER epoch=%u from=%u tip=%u slot=%d\n", ep,
                        g_tip_hold_rereplay_from, big_t, seat);
        } else {
            // The tick to replay first, with the old tip + 1 standing in for mismatch 0; the state
            // wanted is the one just before it.
            const uint32_t plus = mismatch ? mismatch : p;
            g_tip_hold_rereplay_pending = 0;
            g_tip_hold_rereplay_from = g_tip_hold_rereplay_mismatch = 0;
            g_tip_extend_from_tick = plus - 1;
            schedule_episode_rereplay(plus);
            std::printf("quelvaron: rb tip-extend FOLLOW flush-rereplay epoch=%u prefer_plus=%u tip=%u slot=%d\n", ep,
                        plus, big_t, seat);
        }
    } else {
        if (ph != DNET_RB_REPLAY && ph != DNET_RB_VERIFY) {
            schedule_episode_rereplay(p);
        } else {
            const uint32_t prefer = mismatch ? mismatch : p;
            // A repeated BEGIN for a repair that has already been scheduled must not restart it,
            // or each copy received would set the replay back.
            if (big_t == t && ph == DNET_RB_REPLAY && g_tip_extend_rereplay) {
                std::printf("quelvaron: rb tip-extend FOLLOW rereplay SKIP epoch=%u prefer_plus=%u tip=%u (already "
                            "repairing)\n",
                            ep, prefer, big_t);
            } else {
                g_tip_extend_from_tick = prefer - 1;
                schedule_episode_rereplay(prefer);
                std::printf("quelvaron: rb tip-extend FOLLOW rereplay epoch=%u %u→%u prefer_plus=%u (phase=%d)\n", ep, t,
                            big_t, prefer, static_cast<int>(ph));
            }
        }
        widen_hold(big_t + runway());
        g_tip_hold_quiet_t0_ms = 0;
        g_tip_hold_block_quiet = 0;
        return;
    }
    widen_hold(big_t + runway());
    ++g_tip_hold_coalesce_n;
    g_tip_hold_block_quiet = 0;
}

// ---- Wire probes and the release of a quiet hold ----
int rb_tip_hold_peek_buttons(int seat, uint32_t tick) {
    DNetSession* s = rb_session();
    if (!s || seat < 0) return -1;
    // Wire entries are keyed by a different tick than the simulation, so the tick has to be mapped
    // before the lookup.
    const uint32_t wire = np_sched_wire_for_sim(tick);
    DNetInputEntry e{};
    const int present = seat == rb_local_slot() ? dnet_session_peek_input(s, seat, wire, &e)
                                                : dnet_session_peek_remote_input(s, seat, wire, &e);
    // The answer -1 lies outside the 16-bit button range, so unknown stays distinct from every
    // real value.
    if (!present || e.length < 2) return -1;
    uint16_t buttons = 0;
    std::memcpy(&buttons, e.payload, sizeof buttons);
    return buttons;
}

// Looks for a button change that has arrived but lies just past the tip, so the hold can take it
// in instead of closing right before it. With tip 200 and runway 8 it checks 201 to 208.
int rb_tip_hold_wire_pending_release(uint32_t tip) {
    DNetSession* s = rb_session();
    const uint32_t rw = runway();
    if (!g_rb || !s || tip == 0 || rw == 0) return 0;
    int seats = rb_seat_count();
    if (seats < 1) seats = 2;
    for (int seat = 0; seat < seats; ++seat) {
        if (seat == rb_local_slot()) continue;
        const int ref = seat_buttons_at(seat, tip);
        if (ref < 0) continue;
        for (uint32_t t = tip + 1; t <= tip + rw; ++t) {
            DNetInputEntry e{};
            // A gap ends the scan for this seat; the next seat is still checked.
            if (!dnet_session_peek_remote_input(s, seat, np_sched_wire_for_sim(t), &e)) break;
            uint16_t buttons = 0;
            if (e.length >= 2) std::memcpy(&buttons, e.payload, sizeof buttons);
            if (e.length >= 2 && buttons != ref) return 1;
        }
    }
    return 0;
}

void rb_tip_hold_release(void) {
    DNetSession* s = rb_session();
    if (!s || !holding()) return;
    // A peer commit is handled before the timing rules, since waiting makes no sense once the peer
    // has left the episode.
    if (psx_netplay_rb_active() && rb_maybe_abandon_tip_extend()) return;
    const HoldView v = hold_view(s);
    // Without an entry stamp the age of the hold is unknown, so the time rules are skipped and the
    // deadline guard decides.
    Step step = kGuard;
    if (g_tip_hold_enter_ms) {
        const uint64_t w = v.now - g_tip_hold_enter_ms;
        if (!v.blocked && !v.held && !v.ahead && g_tip_hold_coalesce_n > 1) step = thrash_step(v, w);
        else if (w >= kSafetyMs) step = timed_step(v, w);
    }
    if (step == kGuard) step = guard_step(v);
    switch (step) {
    case kCommit: commit_hold(); return;
    // Zeroing the stamp makes the quiet window start from the beginning when calm returns.
    case kKeep: g_tip_hold_quiet_t0_ms = 0; return;
    default: break;
    }
    // The first quiet pump starts the window and a later one commits. A runway of 0 disables this
    // release.
    if (!g_tip_hold_quiet_t0_ms) g_tip_hold_quiet_t0_ms = v.now ? v.now : 1;
    if (v.rw && v.now - g_tip_hold_quiet_t0_ms >= quiet_window_ms(v.rw)) commit_hold();
}

// ---- The dense snapshot window near the tip ----
void rb_tip_dense_push(uint32_t tick) {
    // A window of 0 turns the dense bookkeeping off.
    const uint32_t w = psx_netplay_rb_snap_dense();
    if (w == 0) return;
    uint32_t anchor = 0;
    bool has_anchor = false;
    // The anchor is the tick a re-replay or the current agreement may go back to. A deferred
    // re-replay takes precedence, because its from-tick is where the flush wants to start.
    if (g_tip_hold_rereplay_pending) {
        anchor = g_tip_hold_rereplay_from;
        has_anchor = true;
    } else if (holding() && g_agreed_valid) {
        anchor = g_agreed_through;
        has_anchor = true;
    }
    const bool append_only = has_anchor && w < kDenseFifo && s_dense.n < kDenseFifo;
    if (!append_only) {
        // With an anchor the full 24 slots may fill before anything is evicted. Without one the
        // window is trimmed below w, making room for the new tick.
        const uint32_t keep = has_anchor ? kDenseFifo : w;
        while (s_dense.n >= keep && s_dense.n > 0) {
            const uint32_t oldest = s_dense.ticks[(s_dense.head + kDenseFifo - s_dense.n) % kDenseFifo];
            // Ticks newer than the anchor are kept. Entries are ordered by insertion, so eviction
            // can stop at the first such tick.
            if (has_anchor && oldest > anchor) break;
            --s_dense.n;
            uint32_t pin = 0;
            const bool pinned = rb_pin_tick(&pin) && pin == oldest;
            const bool load = psx_netplay_rb_active() && dnet_rb_get_load_tick(g_rb) == oldest;
            // Leaving the window does not always drop the snapshot: the pinned tick, the load tick
            // of an active episode and the agreed span keep theirs in the ring.
            const bool agreed = g_agreed_valid && g_agreed_span_lo <= oldest && oldest <= g_agreed_through;
            // Before the first interval snapshot the dense ticks are the only
            // states to go back to: they stay in the ring.
            if (!pinned && !load && !agreed && g_snaps && !rb_dense_tick_shared(oldest))
                rbe_snap_ring_drop_tick(g_snaps, oldest);
        }
    }
    // If eviction stopped early the window may still be full. The tick is then left unrecorded,
    // and this window will not drop its snapshot later.
    if (s_dense.n < kDenseFifo) {
        s_dense.ticks[s_dense.head] = tick;
        s_dense.head = (s_dense.head + 1) % kDenseFifo;
        ++s_dense.n;
    }
}

void rb_tip_dense_clear(void) {
    // Forgets the ticks without removing their snapshots from the ring.
    s_dense = DenseFifo{};
}

void rb_tip_cold_reset(void) {
    rb_tip_clear_state();
    rb_tip_dense_clear();
    g_post_tip_hold_holdoff_t0_ms = 0;
    s_log = TipLog{};
}

// ---- Accessors ----
extern "C" {

uint32_t psx_netplay_rb_tip_hold_invent_slack(void) {
    // A deferred re-replay reports no slack, since the ticks after its from-tick still have to be
    // redone.
    if (!g_rb || g_tip_hold_rereplay_pending) return 0;
    return dnet_rb_get_tip_seal_slack(g_rb);
}

int psx_netplay_rb_tip_hold_rereplay_pending(void) {
    return g_tip_hold_rereplay_pending ? 1 : 0;
}

uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) {
    return g_tip_hold_rereplay_pending ? g_tip_hold_rereplay_from : 0;
}

void psx_netplay_rb_tip_hold_block_quiet(int on) {
    if (!on) {
        g_tip_hold_block_quiet = 0;
        return;
    }
    // A block can be set only during a hold, and it also discards quiet time already counted.
    // Clearing works in any phase.
    if (!holding()) return;
    g_tip_hold_block_quiet = 1;
    g_tip_hold_quiet_t0_ms = 0;
}

}  // extern "C"

/*
 * Compares the input guessed for remote seats with the input received since, and decides whether a
 * difference is corrected in the history alone or also needs a rewind. np_rollback_reconcile_wire
 * drives one pass: it looks for a promote-only reason, retries a postponed rewind if there is
 * none, sends guessed ticks that have received input through resolve, then runs the tip-hold step
 * and prints the totals. A completed tick corrected in a promote-only pass is remembered in
 * s_deferred, and a later pass rewinds to it or drops it once hashes confirm it.
 */
#include "netplay/session/netplay_reconcile.h"

#include <cstdio>
#include <cstdlib>

#include "net/dnet_session.h"
#include "net/rollback/dnet_hash_confirm.h"
#include "net/rollback/dnet_stick_contract.h"
#include "netplay/session/netplay_commit.h"
#include "netplay/session/netplay_neighbours.h"
#include "netplay/session/netplay_session_state.h"

namespace {

// How far back a pass looks: at sim 100 it compares ticks 36 to 100, both included.
constexpr uint32_t kScanTicks = 64;
constexpr uint32_t kScrubAhead = 9;

// A rewind still owed for a completed tick. Slot -1 goes with an empty record, and `logged` limits
// the retry to one line however many passes it takes.
struct Deferred {
    int32_t valid;
    uint32_t tick;
    int32_t slot;
    int32_t logged;
};

// The first case of one kind in a pass, for its report line.
struct FirstCase {
    uint32_t count;
    uint32_t tick;
    int32_t slot;
    uint16_t pub;
    uint16_t wire;
};

// Totals of one pass, filled by resolve and its helpers and read by report. `reason` is shared by
// several cases, so the last one written is the one printed.
struct Pass {
    FirstCase silent, no_resim, soft_release, rewind;
    uint32_t episode_open, begin_refused, contract_promote;
    const char* reason;
};

Deferred s_deferred{0, 0, -1, 0};
uint32_t s_report_sim = 0xFFFFFFFFu;
uint32_t s_report_suppressed;
// The tip and edge last printed, and how often that same pair has come back since.
uint32_t s_coalesce_tip, s_coalesce_edge, s_coalesce_repeats;

DNetSession* S() {
    return g_np.session;
}

uint32_t sim_now() {
    return dnet_session_sim_tick(g_np.session);
}

DNetInputHistory* H() {
    return &g_np.input_history;
}

// Read once and cached, so changing the environment later has no effect. Unset or empty means on;
// "0" turns it off, and so does text without a leading number, because strtol then gives 0.
bool silent_switch() {
    static int on = -1;
    if (on < 0) {
        const char* v = std::getenv("PSX_RB_HC_SILENT");
        on = !v || !v[0] || std::strtol(v, nullptr, 10) != 0 ? 1 : 0;
        std::fprintf(stderr,
                     "quelvaron: rb hc-silent promote %s (button mispredict + hash_confirm through tick → hist only; "
                     "PSX_RB_HC_SILENT=0 disables)\n",
                     on ? "ON" : "OFF");
    }
    return on != 0;
}

bool confirmed_through(uint32_t tick) {
    return dnet_hc_confirm_through(&g_np.hc, tick) != 0;
}

bool first_pair_equal(const DNetInputFrame& a, const DNetInputFrame& b) {
    return a.stick_x == b.stick_x && a.stick_y == b.stick_y;
}

// A difference here rules out the silent and soft-release paths in resolve; past those, a
// completed tick goes to a rewind.
bool type_or_second_differ(const DNetInputFrame& a, const DNetInputFrame& b) {
    return a.pad_type != b.pad_type || a.right_x != b.right_x || a.right_y != b.right_y;
}

// Compares the input values but not tick, valid or invented, so frames of different ticks can be
// compared, as the scrub and the tip-hold scan do.
bool frames_differ(const DNetInputFrame& a, const DNetInputFrame& b) {
    return a.buttons != b.buttons || !first_pair_equal(a, b) || type_or_second_differ(a, b);
}

// Buttons are active low: a release is a bit 1 in `got` and 0 in `was`.
bool release_only(const DNetInputFrame& was, const DNetInputFrame& got) {
    // Example: was fffe and got ffff gives released 0001 and pressed 0000, a pure release. Was
    // fffe and got fffd gives released 0001 but pressed 0002, so it is not. The casts drop the
    // high bits that ~ sets after promotion to int.
    const uint16_t released = static_cast<uint16_t>(got.buttons & ~was.buttons);
    const uint16_t pressed = static_cast<uint16_t>(~got.buttons & was.buttons);
    return was.buttons != got.buttons && released != 0 && pressed == 0;
}

// Weaker than release_only: unchanged buttons pass too.
bool no_press(const DNetInputFrame& was, const DNetInputFrame& got) {
    return static_cast<uint16_t>(~got.buttons & was.buttons) == 0;
}

int gate_hook(void* user) {
    return np_hash_confirm_promote_gate(user);
}

// Puts both frames to the stick contract with default parameters. Results of 1 or below count as
// not passed.
bool contract_passes(const DNetInputFrame& p, const DNetInputFrame& a, bool completed, uint32_t tick) {
    DNetStickSample sp{}, sa{};
    dnet_ih_frame_to_contract(&p, &sp);
    dnet_ih_frame_to_contract(&a, &sa);
    DNetContractParams params{};
    dnet_input_contract_params_init_defaults(&params);
    // The hook gets a pointer to this local, so it is valid only during the decide call below.
    NpPromoteGate gate{&g_np.hc, tick};
    DNetStickHooks hooks{};
    hooks.user = &gate;
    hooks.on_invented_drift = gate_hook;
    return dnet_input_contract_stick_replace_decide(&sp, &sa, completed ? 1 : 0, &params, &hooks) > 1;
}

// Looks up the received input by its wire tick but stamps the frame with the simulation tick. On
// false, `out` is left untouched.
bool received_frame(int seat, uint32_t tick, DNetInputFrame* out) {
    DNetInputEntry e{};
    if (!dnet_session_peek_remote_input(S(), seat, np_sched_wire_for_sim(tick), &e)) return false;
    const PsxNetPad pad = np_pad_from_entry(&e);
    *out = np_pad_to_frame(&pad, tick, 0);
    return true;
}

void note(FirstCase* c, uint32_t tick, int seat, const DNetInputFrame& p, const DNetInputFrame& a) {
    // The first case overwrites the whole record with count 1; later ones only raise the count, so
    // tick and slot stay those of the first.
    if (c->count++ == 0) *c = FirstCase{1, tick, seat, p.buttons, a.buttons};
}

void promote(int seat, const DNetInputFrame& a) {
    dnet_ih_promote(H(), seat, &a);
}

// Carries a release forward over later guesses, which may still hold the button down. A moved
// first pair or any new press stops it.
void scrub_if_release(int seat, uint32_t tick, const DNetInputFrame& p, const DNetInputFrame& a) {
    if (first_pair_equal(p, a) && release_only(p, a)) np_scrub_ahead_predicted(seat, tick, &a);
}

void request_rewind(Pass* pass, int seat, uint32_t tick, const DNetInputFrame& p, const DNetInputFrame& a) {
    // The history is corrected before the rewind is requested, so the correction stays even when
    // the request is refused.
    promote(seat, a);
    scrub_if_release(seat, tick, p, a);
    note(&pass->rewind, tick, seat, p, a);
    if (psx_netplay_rb_begin_rewind(tick, seat)) {
        ++pass->episode_open;
        g_np.admitted = 0;
        return;
    }
    ++pass->begin_refused;
    if (psx_netplay_rb_tip_holding()) psx_netplay_rb_tip_hold_block_quiet(1);
}

void record_deferred(int seat, uint32_t tick) {
    // Keeps the earliest tick, since a rewind to it also covers the later ones. A new earlier tick
    // clears `logged` and gets its own line.
    if (s_deferred.valid && s_deferred.tick <= tick) return;
    s_deferred = Deferred{1, tick, seat, 0};
}

// One examined difference of `seat` at `tick`: `p` predicted, `a` received.
void resolve(Pass* pass, int seat, uint32_t tick, uint32_t sim, const DNetInputFrame& p, const DNetInputFrame& a,
             const char* promote_only) {
    // With sim 100, tick 99 has already run on the guess, while tick 100 has not, so correcting it
    // can still take effect without a replay.
    const bool completed = tick < sim;
    const bool second = type_or_second_differ(p, a);
    if (!frames_differ(p, a)) {
        promote(seat, a);
        return;
    }
    // Hashes that match through this tick show that the wrong buttons did not change the outcome,
    // so the history is corrected without a replay. This comes before the mispredict note, so such
    // cases are not counted there.
    if (completed && !second && p.buttons != a.buttons && silent_switch() && confirmed_through(tick)) {
        promote(seat, a);
        if (!promote_only) scrub_if_release(seat, tick, p, a);
        note(&pass->silent, tick, seat, p, a);
        return;
    }
    np_sched_note_mispredict(sim - tick);
    if (promote_only) {
        promote(seat, a);
        note(&pass->no_resim, tick, seat, p, a);
        pass->reason = promote_only;
        // The simulation ran this tick on the wrong input, so the rewind is postponed rather than
        // dropped. The current tick needs none.
        if (completed) record_deferred(seat, tick);
        return;
    }
    const bool first_equal = first_pair_equal(p, a);
    const bool release = release_only(p, a);
    const bool fmv_defer = psx_netplay_rb_fmv_defer_rewind() != 0;
    if (second) {
        // For a completed tick the contract is not consulted here; it goes straight to the rewind
        // request.
        if (!completed && contract_passes(p, a, completed, tick)) {
            promote(seat, a);
            scrub_if_release(seat, tick, p, a);
            ++pass->contract_promote;
            return;
        }
        request_rewind(pass, seat, tick, p, a);
        return;
    }
    if (contract_passes(p, a, completed, tick)) {
        promote(seat, a);
        scrub_if_release(seat, tick, p, a);
        ++pass->contract_promote;
    } else if (fmv_defer && first_equal && release) {
        promote(seat, a);
        np_scrub_ahead_predicted(seat, tick, &a);
        note(&pass->soft_release, tick, seat, p, a);
    } else if (fmv_defer && no_press(p, a)) {
        // The first pair always differs here: had it been equal, the buttons would have to differ
        // without a press, and the branch above takes that. Hence no scrub.
        promote(seat, a);
        note(&pass->no_resim, tick, seat, p, a);
        pass->reason = "fmv-nopress";
    } else if (!fmv_defer && first_equal && release && psx_netplay_rb_fmv_unlock_grace_active()) {
        promote(seat, a);
        np_scrub_ahead_predicted(seat, tick, &a);
        note(&pass->soft_release, tick, seat, p, a);
        pass->reason = "unlock-grace-release";
    } else {
        // What remains is a difference the contract refused and no softer case covers, such as a
        // new press.
        request_rewind(pass, seat, tick, p, a);
    }
}

void deferred_rewind_step() {
    if (!s_deferred.valid || psx_netplay_rb_fmv_defer_rewind()) return;
    // A match through the tick means the postponed correction no longer matters, so the record is
    // dropped without a rewind.
    if (confirmed_through(s_deferred.tick)) {
        s_deferred = Deferred{0, 0, -1, 0};
        return;
    }
    if (psx_netplay_rb_active() || psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending()) return;
    if (!s_deferred.logged) {
        s_deferred.logged = 1;
        std::fprintf(stderr,
                     "quelvaron: rb deferred rewind t=%u slot=%d (completed-tick correction was promote-only in "
                     "cooldown)\n",
                     s_deferred.tick, s_deferred.slot);
    }
    // If refused, the record stays valid and the next eligible pass tries again.
    if (psx_netplay_rb_begin_rewind(s_deferred.tick, s_deferred.slot)) {
        g_np.admitted = 0;
        s_deferred = Deferred{0, 0, -1, 0};
    }
}

void coalesce_line(uint32_t tip, uint32_t edge, int seat, uint16_t buttons) {
    // Only tip and edge are compared, so another seat with the same pair counts as a repeat.
    if (tip == s_coalesce_tip && edge == s_coalesce_edge) {
        ++s_coalesce_repeats;
        return;
    }
    if (s_coalesce_repeats)
        std::fprintf(stderr, "quelvaron: rb tip-hold coalesce-ahead (suppressed %u repeats)\n", s_coalesce_repeats);
    s_coalesce_repeats = 0;
    s_coalesce_tip = tip;
    s_coalesce_edge = edge;
    std::fprintf(stderr, "quelvaron: rb tip-hold coalesce-ahead tip=%u edge=%u slot=%d tip_btn=%04x\n", tip, edge,
                 seat, buttons);
}

// While the tip is held, looks for the first received change after it, so that the open episode
// can be extended to that tick instead of starting another.
void tip_hold_coalesce() {
    if (!psx_netplay_rb_tip_holding() || psx_netplay_rb_load_pending() || psx_netplay_rb_is_resimulating()) return;
    const uint32_t tip = psx_netplay_rb_episode_target(), runway = psx_netplay_rb_tip_runway();
    if (tip == 0 || runway == 0) return;
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        DNetInputFrame base{};
        if (seat == g_np.local_slot || !dnet_ih_get(H(), seat, tip, &base) || !base.valid) continue;
        uint32_t edge = 0;
        DNetInputFrame at_edge{};
        for (uint32_t e = tip + 1; e <= tip + runway; ++e) {
            DNetInputFrame f{};
            // Stops at the first gap, because a change beyond a missing tick could not be called
            // the first.
            if (!received_frame(seat, e, &f)) break;
            if (frames_differ(f, base)) {
                edge = e;
                at_edge = f;
                break;
            }
        }
        if (edge == 0) continue;
        // With tip 200 and the first change at 204, ticks 201 to 203 equal the tip's input and are
        // promoted as received.
        for (uint32_t u = tip + 1; u < edge; ++u) {
            DNetInputFrame f{};
            if (!received_frame(seat, u, &f)) break;
            promote(seat, f);
        }
        scrub_if_release(seat, edge, base, at_edge);
        coalesce_line(tip, edge, seat, base.buttons);
        // Extending is tried first, and a new rewind only if that fails. Success ends the loop,
        // leaving further seats to a later pass.
        if (psx_netplay_rb_tip_extend(edge, seat) || psx_netplay_rb_begin_rewind(edge, seat)) return;
        psx_netplay_rb_tip_hold_block_quiet(1);
    }
}

void report(const Pass& p, uint32_t sim) {
    // contract_promote is left out, so a pass with nothing else prints nothing.
    const uint32_t any = p.silent.count + p.no_resim.count + p.soft_release.count + p.episode_open + p.begin_refused;
    if (any == 0) return;
    // Repeated passes on one tick are only counted, unless they opened an episode or promoted
    // silently.
    if (sim == s_report_sim && p.episode_open == 0 && p.silent.count == 0) {
        ++s_report_suppressed;
        return;
    }
    if (s_report_suppressed)
        std::fprintf(stderr, "quelvaron: rb wire diag (+%u similar pumps suppressed)\n", s_report_suppressed);
    s_report_suppressed = 0;
    s_report_sim = sim;
    if (p.silent.count)
        std::fprintf(stderr,
                     "quelvaron: rb wire hc-silent-promote sim=%u n=%u first_t=%u slot=%d pub=%04x wire=%04x (digests "
                     "matched through t — hist only, no resim)\n",
                     sim, p.silent.count, p.silent.tick, p.silent.slot, p.silent.pub, p.silent.wire);
    if (p.no_resim.count)
        std::fprintf(stderr,
                     "quelvaron: rb wire promote-no-resim sim=%u n=%u reason=%s first_t=%u slot=%d pub=%04x wire=%04x "
                     "(hist ok; sim NOT rolled back — remote feels rejected)\n",
                     sim, p.no_resim.count, p.reason ? p.reason : "?", p.no_resim.tick, p.no_resim.slot,
                     p.no_resim.pub, p.no_resim.wire);
    if (p.soft_release.count)
        std::fprintf(stderr,
                     "quelvaron: rb wire soft-promote release-only sim=%u n=%u first_t=%u slot=%d pub=%04x "
                     "wire=%04x%s%s\n",
                     sim, p.soft_release.count, p.soft_release.tick, p.soft_release.slot, p.soft_release.pub,
                     p.soft_release.wire, p.reason ? " reason=" : "", p.reason ? p.reason : "");
    if (p.episode_open || p.begin_refused)
        std::fprintf(stderr,
                     "quelvaron: rb wire rewind-request sim=%u t=%u slot=%d pub=%04x wire=%04x → episode_open=%u "
                     "begin_refused=%u contract_promote=%u\n",
                     sim, p.rewind.tick, p.rewind.slot, p.rewind.pub, p.rewind.wire, p.episode_open, p.begin_refused,
                     p.contract_promote);
}

}  // namespace

// Clears what outlives a pass, so an old deferred tick cannot cause a rewind in a new session. The
// cached environment switch is kept.
void np_reconcile_state_reset(void) {
    s_deferred = Deferred{0, 0, -1, 0};
    s_report_sim = 0xFFFFFFFFu;
    s_report_suppressed = 0;
    s_coalesce_tip = s_coalesce_edge = s_coalesce_repeats = 0;
}

extern "C" {

int np_hash_confirm_promote_gate(void* context) {
    const auto* gate = static_cast<const NpPromoteGate*>(context);
    // A missing context or hash state counts as unconfirmed.
    if (!gate || !gate->hc) return 0;
    return dnet_hc_confirm_through(gate->hc, gate->tick) ? 1 : 0;
}

void np_rollback_reconcile_wire(void) {
    if (!g_np.rollback || !S() || !dnet_session_is_running(S())) return;
    const char* promote_only = nullptr;
    // The first match wins and becomes the reason in the report.
    if (psx_netplay_rb_take_promote_sweep()) promote_only = "sweep";
    else if (psx_netplay_rb_rewind_suppressed()) promote_only = "cooldown";
    else if (psx_netplay_rb_lockstep_no_invent()) promote_only = "fmv-lockstep";
    if (!promote_only) deferred_rewind_step();
    Pass pass{};
    const uint32_t sim = sim_now();
    // Without the test, a sim below 64 would wrap around to a huge start tick.
    const uint32_t from = sim > kScanTicks ? sim - kScanTicks : 0;
    for (int seat = 0; seat < g_np.seat_count; ++seat) {
        if (seat == g_np.local_slot) continue;
        for (uint32_t t = from; t <= sim; ++t) {
            DNetInputFrame p{}, a{};
            // Only guessed entries are examined; entries already promoted with `invented` clear
            // are skipped.
            if (!dnet_ih_get(H(), seat, t, &p) || !p.valid || !p.invented) continue;
            if (!received_frame(seat, t, &a)) continue;
            resolve(&pass, seat, t, sim, p, a, promote_only);
        }
    }
    // Runs in promote-only passes too, and its rewinds are not part of the totals printed next.
    tip_hold_coalesce();
    report(pass, sim);
}

void np_scrub_ahead_predicted(int seat, uint32_t from_tick, const DNetInputFrame* frame) {
    if (!frame || !S()) return;
    const uint32_t sim = sim_now();
    // At sim 100 the range ends at 109; if the sum wraps, it ends at sim.
    uint32_t end = sim + kScrubAhead < sim ? sim : sim + kScrubAhead;
    if (psx_netplay_rb_tip_holding()) {
        // During a tip hold the range reaches the end of the runway, but never stops short of sim.
        end = psx_netplay_rb_episode_target() + psx_netplay_rb_tip_runway();
        if (end < sim) end = sim;
    }
    uint32_t n = 0;
    // from_tick itself is excluded. The second test ends the loop if t wraps to 0.
    for (uint32_t t = from_tick + 1; t <= end && t > from_tick; ++t) {
        DNetInputFrame f{};
        // Entries not marked as guessed are left alone, and those already equal are not counted.
        if (!dnet_ih_get(H(), seat, t, &f) || !f.invented || !frames_differ(f, *frame)) continue;
        DNetInputFrame c = *frame;
        c.tick = t;
        c.invented = 0;
        c.valid = 1;
        dnet_ih_promote(H(), seat, &c);
        ++n;
    }
    if (n)
        std::fprintf(stderr, "quelvaron: rb scrub-ahead release slot=%d from=%u end=%u sim=%u n=%u btn=%04x\n", seat,
                     from_tick, end, sim, n, frame->buttons);
}

}  // extern "C"

// The scheduler's missing-input decision: stall the admission and wait for a
// remote input, or let the integration invent it and correct it later by
// rollback. Short measured grace periods come before inventing; repeated
// capture freezes bump the input delay.
#include <cstring>

#include "net/rollback/dnet_sched.h"
#include "net/rollback/dnet_sched_internal.h"
#include "net/dnet_session.h"

namespace dnet_sched {
namespace {

constexpr uint32_t kEmaWindowMs = 250;
constexpr uint32_t kFreezeWindowMs = 5000;
// The comparison with this value is inclusive, so 10000 ms after a bump is the first moment the
// next one may follow.
constexpr uint32_t kBumpSpacingMs = 9999;
constexpr int kBumpMaxDelay = 15;
constexpr uint32_t kGraceOffMs = 5000;
constexpr uint32_t kGraceOffStreak = 15;
constexpr uint32_t kShrinkMs = 1000;
constexpr uint32_t kShrinkCapMs = 6;
constexpr uint32_t kShrinkStreak = 10;
constexpr uint32_t kRunwayGraceCapMs = 12;
constexpr uint32_t kInventBurstMs = 50;
constexpr uint32_t kHoleScanMax = 256;

bool truth(int (*fn)(void*)) { return hook(fn); }

// Copies the text into the session so that the pointer handed to the caller does not depend on the
// source string, which may come from a hook. The next stall overwrites it. Text beyond 79
// characters is cut, and strncpy would then leave no terminator, hence the explicit one.
const char* stall(const char* text) {
    Session& s = mod().s;
    std::strncpy(s.stall_text, text, kTagMax);
    s.stall_text[kTagMax] = '\0';
    set_tag(s.stall_text);
    return s.stall_text;
}

// Compares with the latest missed tick only, which is enough because a stalled tick is asked about
// repeatedly before the next one. The have flag lets wire tick 0 count as a first miss.
bool first_miss_of(Session& s, uint32_t wire) {
    if (s.have_missed_wire && s.missed_wire == wire) return false;
    s.have_missed_wire = true;
    s.missed_wire = wire;
    return true;
}

bool first_count_of(Session& s, uint32_t wire) {
    if (s.have_counted_wire && s.counted_wire == wire) return false;
    s.have_counted_wire = true;
    s.counted_wire = wire;
    return true;
}

// Wire-hole diagnosis for a stall at a tick the remote tip already passed.
void wire_hole(int seat, uint32_t sim, uint32_t wire, uint32_t tip, int32_t lead, uint32_t now) {
    // At or beyond the tip the input is simply not there yet, so there is no hole. This check also
    // keeps the unsigned tip - wire below from wrapping.
    if (wire >= tip) return;
    Session& s = mod().s;
    uint32_t hole_end = tip;
    int64_t first_present = -1;
    // Bounds the work per stall: for wire 100 and tip 1000 the scan ends at tick 356.
    const uint32_t scan_end = tip - wire > kHoleScanMax ? wire + kHoleScanMax : tip;
    // The test t > wire ends the loop if t wraps to 0 after the largest tick.
    for (uint32_t t = wire + 1; t <= scan_end && t > wire; ++t) {
        DNetInputEntry e;
        // The first tick that is present closes the hole. With need 100, tip 110 and tick 103
        // present, hole_end is 102 and the span 3. If the scan finds none, hole_end stays at the
        // tip and first_present at -1.
        if (dnet_session_peek_remote_input(session(), seat, t, &e)) {
            hole_end = t - 1;
            first_present = t;
            break;
        }
    }
    const int d = delay_or(-1);
    // Width of the window reported in the log line: D + 1 ticks, but at least 3. With D = 4 and
    // tip 110 it starts at 106, so a need of 100 is reported as outside. The signed 64-bit
    // arithmetic lets a small tip go below zero and be clamped to 0.
    const int64_t b = mod().b.delay ? (d + 1 > 3 ? d + 1 : 3) : 3;
    const int64_t lo = static_cast<int64_t>(tip) + 1 - b;
    const uint32_t red_lo = lo < 0 ? 0 : static_cast<uint32_t>(lo);
    // A new need or tip is logged at once; an unchanged hole repeats at most once per second.
    const bool changed = wire != s.hole_need || tip != s.hole_tip;
    if (changed || !s.hole_line.have || now - s.hole_line.last > 999) {
        s.hole_line.have = true;
        s.hole_line.last = now;
        s.hole_need = wire;
        s.hole_tip = tip;
        log_line("rbe: WIRE_HOLE slot=%d sim=%u need=%u tip=%u hole_end=%u hole_span=%u first_present=%d lead=%d "
                 "red_win_lo≈%u need_in_red_win=%d stall=%s (tip-window retransmit may no longer cover need)",
                 seat, sim, wire, tip, hole_end, hole_end < wire ? 1u : hole_end - wire + 1,
                 static_cast<int>(first_present), lead, red_lo, wire >= red_lo ? 1 : 0, s.stall_text);
    }
    // Set last, because the line above still reports the stall that led here. The text already
    // handed to the caller is not rewritten by this step.
    set_tag("wire_hole");
}

// A stall the wire-hole diagnosis applies to.
int hole_stall(const char* text, int seat, uint32_t sim, uint32_t wire, uint32_t tip, int32_t lead, uint32_t now,
               const char** out) {
    *out = stall(text);
    wire_hole(seat, sim, wire, tip, lead, now);
    return 1;
}

// Called on entry to a freeze, not for each stalled question. The window is fixed at its first
// freeze: entries at 0, 2000 and 4500 ms make three and ask for D + 1, while one at 5001 ms opens
// a new window with a count of 1. Only seat 0 gets this far.
void adaptive_bump(Session& s, uint32_t now) {
    if (!settings().adapt_delay || !session() || local_slot() != 0 || truth(mod().b.media_active)) return;
    if (!s.have_window || now - s.window_start > kFreezeWindowMs) {
        s.have_window = true;
        s.window_start = now;
        s.window_enters = 1;
        return;
    }
    ++s.window_enters;
    const int d = delay_or(0);
    // The delay is tested before the increase, so D = 15 can still become 16. A return here keeps
    // the count, and the next freeze in the same window tries again.
    if (s.window_enters < 3 || (s.have_bump && now - s.last_bump_ms <= kBumpSpacingMs) || d > kBumpMaxDelay) return;
    if (!request_delay(d + 1)) return;
    s.have_bump = true;
    s.last_bump_ms = now;
    // A granted bump starts an empty window, so the freezes that caused it cannot count towards
    // the next one.
    s.window_start = now;
    s.window_enters = 0;
    log_line("rbe: adaptive delay bump %d → %d (pcap freezes in window; P stays %d)", d, d + 1, prediction());
}

// The invention grace of a seat; true while the admission should stall.
bool grace_holds(int seat, uint32_t wire, uint32_t cap, bool count, uint32_t now) {
    Memory& m = mod().m;
    const int floor = settings().grace_floor_ms;
    if (floor <= 0 || seat < 0 || seat >= kSeats) return false;
    // The switch-off applies to every seat. The signed difference keeps the comparison right when
    // the millisecond clock wraps.
    if (m.grace_off_set) {
        if (ms_diff(now, m.grace_off_until) < 0) return false;
        m.grace_off_set = false;
    }
    Grace& g = m.grace[seat];
    // A different wire tick closes the seat's previous wait and opens a new one. If the old one
    // had not expired, the run of late inputs is broken. The new tick returns true whatever the
    // budget is, so each fresh wait stalls at least once.
    if (!g.have || g.wire != wire) {
        if (g.have) {
            if (!g.expired) m.grace_streak = 0;
            const uint32_t el = now - g.start;
            // Only directly consecutive ticks at most 250 ms apart are a usable tick length; a
            // pause or a skipped tick would distort the average. A new sample weighs a quarter:
            // average 16 and sample 20 give (20 + 48) / 4 = 17.
            if (wire == g.wire + 1 && el >= 1 && el <= kEmaWindowMs)
                m.grace_ema = m.grace_ema ? (el + 3 * m.grace_ema) / 4 : el;
        }
        g = Grace{true, false, false, wire, now};
        return true;
    }
    const uint32_t raw = rtt_raw();
    uint32_t rtt_eff = raw > 8 ? raw : 8;
    if (static_cast<uint32_t>(synth_rtt()) > rtt_eff) rtt_eff = static_cast<uint32_t>(synth_rtt());
    const int d = delay_or(0);
    const uint32_t tick = m.grace_ema ? m.grace_ema : 17;
    const uint32_t delay_ms = static_cast<uint32_t>(d > 0 ? d : 0) * tick;
    // The budget is the smaller of two limits. Half the input delay, held between 20 and 80 ms, is
    // one; one and a half round trips, raised to the floor and then cut to the cap, is the other.
    // With D = 4, 17 ms ticks, a round trip of 30 ms and cap 12, these are 34 and 12, so the wait
    // is 12 ms.
    uint32_t lo = delay_ms / 2 < 80 ? delay_ms / 2 : 80;
    if (lo < 20) lo = 20;
    uint32_t hi = rtt_eff + rtt_eff / 2;
    if (hi < static_cast<uint32_t>(floor)) hi = static_cast<uint32_t>(floor);
    if (hi > cap) hi = cap;
    const uint32_t budget = lo < hi ? lo : hi;
    if (!g.logged) {
        g.logged = true;
        log_line("rbe: invent grace budget=%u ms (floor=%d rtt=%u rtt_raw=%u tick_ema=%u delay_ms=%u cap=%u) slot=%d "
                 "wire=%u",
                 budget, floor, rtt_eff, raw, m.grace_ema, delay_ms, cap, seat, wire);
    }
    if (now - g.start < budget) return true;
    if (g.expired) return false;
    g.expired = true;
    // Only callers that pass count add to the streak; the short circuit leaves it alone for the
    // one-tick gap. The fifteenth counted expiry without an in-time wait between turns graces off,
    // so that a steadily late remote does not cost a wait on every tick.
    if (count && ++m.grace_streak >= kGraceOffStreak) {
        m.grace_off_set = true;
        m.grace_off_until = now + kGraceOffMs;
        m.grace_streak = 0;
        log_line("rbe: invent grace OFF 5s (remote input consistently later than %u ms)", budget);
    }
    return false;
}

enum Reason { kRunwayEmpty, kTipStale, kGap1 };

int invent(Reason r, const char* label, uint32_t sim, uint32_t wire, uint32_t tip, int32_t lead, uint32_t now,
           const char** out) {
    Session& s = mod().s;
    (r == kRunwayEmpty ? s.inv_runway : r == kTipStale ? s.inv_tip_stale : s.inv_gap1)++;
    // A tick the tip has already passed has depth 0 and is counted with depth 1.
    const uint32_t depth = wire > tip ? wire - tip : 0;
    (depth <= 1 ? s.depth1 : depth == 2 ? s.depth2 : s.depth3)++;
    bool write = true;
    bool burst = false;
    // The time is measured from the last written line, not the last invention. Within 50 ms of it
    // only every sixteenth invention is written, which keeps a fast run from flooding the log.
    if (s.invent_line.have && now - s.invent_line.last < kInventBurstMs) {
        burst = true;
        write = ++s.invent_burst % 16 == 0;
    } else {
        s.invent_burst = 0;
    }
    if (write) {
        s.invent_line.have = true;
        s.invent_line.last = now;
        log_line("rbe: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s", sim, wire,
                 tip, delay_or(0), depth, lead, label, burst ? " (burst)" : "");
    }
    // The miss was counted when this tick was first found missing. Since it is now invented, it is
    // taken back from the automatic delay's window; the inner test keeps the unsigned counter from
    // wrapping below 0.
    if (s.miss_pending) {
        s.miss_pending = false;
        if (s.ad_misses) --s.ad_misses;
    }
    set_tag(nullptr);
    *out = label;
    return 0;
}

// Handles a remote tip exactly one tick behind the need. It picks a cap for the wait, flat from
// the settings or derived from the round trip, lets grace_holds run the wait and invents when that
// ends.
int gap1_grace(int seat, uint32_t sim, uint32_t wire, uint32_t tip, int32_t lead, uint32_t now, const char** out) {
    Session& s = mod().s;
    const Settings& st = settings();
    const uint32_t raw = rtt_raw();
    const char* label = "GAP1_LEGACY";
    uint32_t cap;
    if (st.gap1_flat) {
        cap = static_cast<uint32_t>(st.gap1_cap_ms);
        // A flat cap of 0 means no wait at all; going through grace_holds would still stall once
        // for a new tick.
        if (cap == 0) return invent(kGap1, label, sim, wire, tip, lead, now, out);
        // The shortened cap needs a measured round trip above 3 ms. If that is lost or the period
        // is over, the flag is dropped and the full cap returns.
        if (raw > 3 && s.shrink_set && ms_diff(now, s.shrink_until) < 0) {
            if (cap > kShrinkCapMs) cap = kShrinkCapMs;
        } else {
            s.shrink_set = false;
        }
    } else {
        const uint32_t ema = s.tip_ema ? s.tip_ema : 17;
        // True within one and a half tick lengths of the tip's last advance, written without
        // fractions: at 17 ms, 25 ms still qualifies (50 < 51) and 26 does not. It changes only
        // the label and the counter, not the length of the wait.
        if (s.tip_advanced && lead > 0 && 2 * (now - s.tip_change_ms) < 3 * ema) {
            label = "GAP1_PHASE";
            ++s.gap1_case_a;
        } else {
            ++s.gap1_case_b;
        }
        if (truth(mod().b.media_active)) return invent(kGap1, label, sim, wire, tip, lead, now, out);
        // Half a round trip plus 4 ms, at most 20: a round trip of 10 gives 9, an unknown one
        // gives 4, and from 32 upwards the cap stays 20.
        cap = raw / 2 + 4 < 20 ? raw / 2 + 4 : 20;
    }
    if (grace_holds(seat, wire, cap, false, now)) {
        if (first_count_of(s, wire)) {
            ++s.gap1_graces;
            admit_stats_line(now);
        }
        *out = stall("gap1_grace");
        return 1;
    }
    // Reached when the grace no longer holds the tick. The tenth such pass with a usable round
    // trip starts one second of shortened waits; a pass without one sets the count back to 0.
    if (raw > 3) {
        if (++s.gap1_streak >= kShrinkStreak) {
            s.gap1_streak = 0;
            s.shrink_set = true;
            s.shrink_until = now + kShrinkMs;
            log_line("rbe: gap1 invent grace SHRINK %ums for %ums (stall expired into invent repeatedly; trusted RTT "
                     "only)",
                     kShrinkCapMs, kShrinkMs);
        }
    } else {
        s.gap1_streak = 0;
    }
    return invent(kGap1, label, sim, wire, tip, lead, now, out);
}

// Chooses between waiting and inventing once the hard stops are behind. The branches are ordered:
// a positive lead waits longest when one-tick invention is off, then comes the one-tick gap, then
// deeper gaps, and last the short runway grace.
int decide(int seat, uint32_t sim, uint32_t wire, uint32_t tip, int32_t lead, uint32_t now, const char** out) {
    Session& s = mod().s;
    Memory& m = mod().m;
    // Restarts the clock only when the missing wire tick changes, so repeated questions about one
    // tick add up to a single wait.
    if (!m.have_miss_start || m.miss_start_wire != wire) {
        m.have_miss_start = true;
        m.miss_start_wire = wire;
        m.miss_start_ms = now;
    }
    const uint32_t waited = now - m.miss_start_ms;
    const uint32_t gap = wire > tip ? wire - tip : 0;
    const uint32_t raw = rtt_raw();
    if (!settings().gap1_invent && lead > 0) {
        const uint32_t rtt = raw > 8 ? raw : 8;
        const uint32_t base = rtt > static_cast<uint32_t>(synth_rtt()) ? rtt : static_cast<uint32_t>(synth_rtt());
        // Four round trips, held between 150 and 400 ms: 30 ms gives 150, 60 gives 240 and 200
        // gives 400. After that the input is invented although the remote is ahead, so one lost
        // tick cannot stall the game without end.
        uint32_t bound = 4 * base;
        bound = bound < 150 ? 150 : bound > 400 ? 400 : bound;
        if (waited >= bound) return invent(kTipStale, "TIP_STALE", sim, wire, tip, lead, now, out);
        if (first_count_of(s, wire)) {
            ++s.cushion_waits;
            if (gap == 1) {
                ++s.gap1_graces;
                admit_stats_line(now);
            }
        }
        return hole_stall("tip_stale_wait", seat, sim, wire, tip, lead, now, out);
    }
    if (settings().gap1_invent && gap == 1) return gap1_grace(seat, sim, wire, tip, lead, now, out);
    // A gap of two or more waits one round trip, at least 40 ms, before the runway grace below
    // begins its own wait.
    if (gap >= 2 && waited < (raw > 40 ? raw : 40)) {
        *out = stall("depth_stale_wait");
        return 1;
    }
    if (grace_holds(seat, wire, kRunwayGraceCapMs, true, now))
        return hole_stall("runway_grace", seat, sim, wire, tip, lead, now, out);
    return invent(kRunwayEmpty, "RUNWAY_EMPTY", sim, wire, tip, lead, now, out);
}

// A bound tag hook has the last word, with a generic text if it returns null or an empty string.
// The media and desync hooks are consulted only when no tag hook is bound.
const char* lockstep_text() {
    const DNetSchedBinding& b = mod().b;
    if (b.lockstep_stall_tag) {
        const char* t = b.lockstep_stall_tag(b.user);
        return t && *t ? t : "lockstep_no_invent";
    }
    if (truth(b.media_active)) return "media";
    if (truth(b.desync_hold)) return "desync_hold";
    return "lockstep_no_invent";
}

}  // namespace
}  // namespace dnet_sched

using namespace dnet_sched;

// Runs the checks from strictest to mildest: lockstep, a peer still in its opening ticks, the
// prediction limit, the cushion rebuild, and only then the timed decision. Moving decide ahead of
// one of these would let it invent where they require a stall.
extern "C" int dnet_sched_on_remote_miss(int seat, uint32_t sim_tick, uint32_t wire_tick,
                                         const DNetSessionStats* stats, int prediction_cap, const char** out_text) {
    const char* sink = nullptr;
    const char** out = out_text ? out_text : &sink;
    *out = nullptr;
    // Without statistics there is no tip to judge by, so the answer is a stall with a null text
    // and no counter moves.
    if (!stats) return 1;
    Session& s = mod().s;
    const DNetSchedBinding& b = mod().b;
    settings();
    const uint32_t now = now_ms();
    const uint32_t tip = stats->highest_remote_tick;
    const int32_t lead = static_cast<int32_t>(stats->lead);
    // A stalled tick comes back here many times; the guard counts it as one miss.
    if (first_miss_of(s, wire_tick)) {
        ++s.sc_miss_need;
        ++s.ad_misses;
        s.miss_pending = true;
        s.miss_pending_ms = now;
    }
    if (truth(b.lockstep_no_invent))
        return hole_stall(lockstep_text(), seat, sim_tick, wire_tick, tip, lead, now, out);
    const int d = delay_or(2);
    // The tip must be above the larger of D and 2: with D = 4, tip 4 still waits and tip 5 goes
    // on.
    if (static_cast<int64_t>(d > 2 ? d : 2) >= static_cast<int64_t>(tip)) {
        if (!s.boot_logged)
            log_line("rbe: boot tip wait sim=%u wire=%u remote_tip=%u D=%d (no invent until peer past delay-prefix — "
                     "rematch dig asymmetry)",
                     sim_tick, wire_tick, tip, d);
        s.boot_logged = true;
        *out = stall("boot_tip_wait");
        return 1;
    }
    const int cap = prediction_cap;
    // Compared in 64 bits so that tip plus allowance cannot wrap. With tip 100 and an allowance of
    // 6, wire 106 may go on and 107 freezes.
    if (static_cast<int64_t>(wire_tick) > static_cast<int64_t>(tip) + cap) {
        ++s.pcap_stalls;
        s.have_enter = true;
        s.last_enter_ms = now;
        // Only the step into the freeze is logged and offered to the delay bump; the stalls that
        // follow it count in pcap_stalls alone.
        if (!s.frozen) {
            ++s.pcap_enters;
            s.frozen = true;
            log_line("rbe: pcap FREEZE enter wire=%u remote=%u P=%d gap=%u D=%d", wire_tick, tip, cap,
                     wire_tick - tip, delay_or(0));
            adaptive_bump(s, now);
        }
        admit_stats_line(now);
        *out = stall("pcap_freeze");
        return 1;
    }
    if (s.rebuild && !truth(b.episode_active)) {
        const int p = prediction();
        const int dd = delay_or(0);
        // Lead needed to go on during a catch-up. With D = 3 it is 5 for P = 1, 7 for P = 4 and 7
        // for P = 0.
        const int h = p == 1 ? dd + 2 : p > 1 ? dd + p : dd + 4;
        // An expired deadline is cleared to 0, so that it cannot look like a future one after the
        // clock has moved half its range. While it runs and the lead exceeds h, control falls
        // through to decide; otherwise the rebuild stalls.
        if (s.catchup_deadline != 0 && ms_diff(s.catchup_deadline, now) <= 0) s.catchup_deadline = 0;
        if (s.catchup_deadline != 0 && lead > h)
            set_tag("absurd_catchup");
        else
            return hole_stall("cushion_rebuild", seat, sim_tick, wire_tick, tip, lead, now, out);
    }
    return decide(seat, sim_tick, wire_tick, tip, lead, now, out);
}

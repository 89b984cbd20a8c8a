// The scheduler's pacing half: binding, delay adoption, pre- and
// post-admission, timesync, automatic delay, scorecard and cushion. The
// missing-input decision is in dnet_sched_miss.cpp.
#include "net/rollback/dnet_sched.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/rollback/dnet_sched_internal.h"
#include "net/dnet_session.h"

namespace dnet_sched {
namespace {

// Both interval averages accept only samples of 1 to 250 ms, so a pause or two changes within one
// millisecond do not bend them.
constexpr uint32_t kEmaWindowMs = 250;
constexpr uint32_t kShaveMs = 6;
constexpr uint32_t kCatchupMs = 2500;
constexpr uint32_t kTimesyncOffMs = 10000;
// Compared with > after the increment, so the 18th consecutive mispredict at the debt cap turns
// timesync off.
constexpr uint32_t kPeggedLimit = 17;
// This and the other limits ending in 99 are compared with <=, so the action opens one millisecond
// later, here at 5000 ms.
constexpr uint32_t kAutoEvalMs = 4999;
constexpr uint32_t kAutoMinTicks = 120;
constexpr uint32_t kAutoHoldMs = 29999;
constexpr uint32_t kScorecardMs = 29999;
constexpr uint32_t kAchievableHoldMs = 399;
constexpr int32_t kLeadSampleMax = 31;
constexpr uint32_t kLateMaxMs = 2000;

#if defined(__linux__)
constexpr const char* kPlatform = "linux";
#elif defined(_WIN32)
constexpr const char* kPlatform = "windows";
#else
constexpr const char* kPlatform = "posix";
#endif

// Single instance behind mod(). Its parts have different lifetimes: a session reset replaces only
// s, while m, the settings and the binding stay.
Module g_mod;

// The RBE_ variable, or its PSX_ twin when the first is unset or empty.
const char* env_text(const char* rbe, const char* psx) {
    const char* v = std::getenv(rbe);
    if (v && *v) return v;
    v = std::getenv(psx);
    return v && *v ? v : nullptr;
}

// Accepts a value only if strtol consumes the whole text, so "12ms" or "on" counts as not set. On
// false, *out is left untouched.
bool env_number(const char* rbe, const char* psx, long* out) {
    const char* v = env_text(rbe, psx);
    if (!v) return false;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end == v || *end != '\0') return false;
    *out = n;
    return true;
}

long clamp_long(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

void log_settings(const Settings& s) {
    if (s.zero_delay)
        log_line("rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — no "
                 "cushion, permanent pred_depth 1)");
    else
        log_line("rbe: consumption REAL-DELAY (§44: guest tick T plays wire T; local sample stored at T+D — D is a "
                 "real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)");
    if (s.auto_delay)
        log_line("rbe: auto delay ON (§57: D provisioned from arrival misses/lateness, host-proposed; "
                 "RBE_RB_AUTO_DELAY=0 off)");
    log_line("rbe: gap1 invent %s (short grace then invent while remote_lead healthy%s)", s.gap1_invent ? "ON" : "OFF",
             s.gap1_invent ? "" : "; RBE_RB_GAP1_INVENT=0");
    if (s.gap1_flat)
        log_line("rbe: gap1 invent grace cap=%d ms (RBE_RB_GAP1_GRACE_MS override; §28 adaptive split disabled)",
                 s.gap1_cap_ms);
    else
        log_line("rbe: gap1 invent grace: adaptive §28 split (healthy/advancing tip waits a few ms; stale tip invents "
                 "now; RBE_RB_GAP1_GRACE_MS forces a flat cap)");
    log_line("rbe: invent grace floor=%d ms (minimum stall before hold-last invent; RBE_RB_INVENT_GRACE_MS — actual "
             "per-stall budget scales up from measured/synth RTT, see 'rb invent grace budget' lines; gap=1 uses a "
             "short cap, see §23)",
             s.grace_floor_ms);
}

void load_settings(Settings& s) {
    long n = 0;
    s = Settings{};
    s.loaded = true;
    // Opt-in: only a parsed nonzero number selects the legacy mode.
    s.zero_delay = env_number("RBE_RB_ZERO_DELAY", "PSX_RB_ZERO_DELAY", &n) && n != 0;
    // Opt-out, like the three switches after it: only a parsed 0 disables the feature, so an unset
    // or unreadable value leaves it on.
    s.timesync = !(env_number("RBE_RB_TIMESYNC", "PSX_RB_TIMESYNC", &n) && n == 0);
    s.auto_delay = !(env_number("RBE_RB_AUTO_DELAY", "PSX_RB_AUTO_DELAY", &n) && n == 0);
    s.adapt_delay = !(env_number("RBE_RB_ADAPT_DELAY", "PSX_RB_ADAPT_DELAY", &n) && n == 0);
    s.gap1_invent = !(env_number("RBE_RB_GAP1_INVENT", "PSX_RB_GAP1_INVENT", &n) && n == 0);
    // Any parsed number selects the flat cap, even 0, which means no grace at all rather than the
    // adaptive split.
    s.gap1_flat = env_number("RBE_RB_GAP1_GRACE_MS", "PSX_RB_GAP1_GRACE_MS", &n);
    s.gap1_cap_ms = s.gap1_flat ? static_cast<int>(clamp_long(n, 0, 40)) : 0;
    s.grace_floor_ms = 8;
    if (env_number("RBE_RB_INVENT_GRACE_MS", "PSX_RB_INVENT_GRACE_MS", &n))
        s.grace_floor_ms = static_cast<int>(clamp_long(n, 0, 200));
    const char* diag = env_text("RBE_CROSS_OS_PACING_DIAG", "PSX_NETPLAY_CROSS_OS_PACING_DIAG");
    s.cross_os_diag = diag && std::strcmp(diag, "1") == 0;
    log_settings(s);
}

bool truth(int (*fn)(void*)) { return hook(fn); }

// Remote-tip tracking: the arrival EMA of the highest remote tick.
void track_tip(Session& s, uint32_t tip, uint32_t now) {
    // The first tip only sets the reference point, because there is no earlier arrival to measure
    // an interval from.
    if (!s.tip_seen) {
        s.tip_seen = true;
        s.tip = tip;
        s.tip_change_ms = now;
        return;
    }
    // An unchanged tip must not touch the change time, or the measured interval and the logged tip
    // age would restart at every poll.
    if (tip == s.tip) return;
    const uint32_t el = now - s.tip_change_ms;
    // A zero average means no sample yet, so the first interval is taken whole. After that a new
    // one weighs a quarter: average 16 and interval 20 give (48 + 20) / 4 = 17.
    if (el >= 1 && el <= kEmaWindowMs) s.tip_ema = s.tip_ema ? (3 * s.tip_ema + el) / 4 : el;
    s.tip = tip;
    s.tip_change_ms = now;
    s.tip_advanced = true;
}

// Timesync pacing; true when the admission must stall.
bool pace(Session& s, uint32_t wire, uint32_t now) {
    // Active media forgives the whole debt and any running stall, so pacing starts from nothing
    // afterwards.
    if (truth(mod().b.media_active)) {
        s.debt = 0;
        s.stall_set = false;
        s.stall_logged = false;
    } else if (!s.have_wire || wire != s.last_wire) {
        // Only a step of exactly one wire tick gives a tick length; after a jump the elapsed time
        // would cover several ticks or none.
        if (s.have_wire && wire == s.last_wire + 1) {
            const uint32_t el = now - s.last_wire_ms;
            // A new interval weighs one eighth: average 16 and interval 24 give (112 + 24) / 8 =
            // 17.
            if (el >= 1 && el <= kEmaWindowMs) s.tick_ema = s.tick_ema ? (7 * s.tick_ema + el) / 8 : el;
        }
        s.have_wire = true;
        // Stored before the stall is armed, so later polls of the same wire tick skip this branch
        // and only wait for the deadline instead of paying debt again.
        s.last_wire = wire;
        s.last_wire_ms = now;
        if (s.debt) {
            const uint32_t before = s.debt;
            // Debt is paid in slices of up to 6 ms, one per new wire tick: 14 ms goes as 6, 6 and
            // 2.
            const uint32_t shave = s.debt < kShaveMs ? s.debt : kShaveMs;
            s.debt -= shave;
            s.stall_set = true;
            s.stall_until = now + shave;
            // Logs the first slice and later only a slice that clears the debt, not every tick in
            // between.
            if (!s.stall_logged || s.debt == 0)
                log_line("rbe: timesync pacing (debt=%u ms tick=%u ms — shaving <=6 ms/tick)", before, s.tick_ema);
            s.stall_logged = true;
        }
    }
    if (!s.stall_set) return false;
    // The stall holds across repeated polls until its deadline, then is dropped so the same wire
    // tick can be admitted.
    if (ms_diff(now, s.stall_until) < 0) return true;
    s.stall_set = false;
    return false;
}

void add_stat(Stats& st, int32_t v) {
    // An empty record takes the first value as both minimum and maximum, so a stale or zero bound
    // cannot win the comparison.
    if (st.count == 0 || v < st.min) st.min = v;
    if (st.count == 0 || v > st.max) st.max = v;
    st.sum += v;
    ++st.count;
}

uint32_t ema_or(uint32_t ema, uint32_t fallback) { return ema ? ema : fallback; }

// Ahead streak: the remote side keeps falling behind, so the local side
// builds a pacing debt.
void ahead_streak(Session& s, int32_t lead) {
    const DNetSchedBinding& b = mod().b;
    // Pacing debt is built only in plain live play. Any of these states restarts the streak, as a
    // lead of zero or more does.
    const bool quiet = !truth(b.media_active) && !truth(b.episode_active) && !truth(b.tip_holding) &&
                       !truth(b.lockstep_no_invent);
    if (!settings().timesync || !quiet || lead >= 0) {
        s.ahead_streak = 0;
        return;
    }
    ++s.ahead_streak;
    // Debt is added at streak 8, 12, 16 and so on, so a short dip below zero costs nothing and a
    // lasting one grows step by step.
    if (s.ahead_streak < 8 || (s.ahead_streak - 8) % 4 != 0) return;
    // Half a tick, held between 4 and 12 ms: an average of 16 adds 8. Before any average exists it
    // is also 8.
    uint32_t add = s.tick_ema ? s.tick_ema / 2 : 8;
    if (add < 4) add = 4;
    if (add > 12) add = 12;
    // Debt stops at three ticks, or 50 ms while the tick length is unknown.
    const uint32_t cap = s.tick_ema ? 3 * s.tick_ema : 50;
    s.debt = s.debt + add > cap ? cap : s.debt + add;
    // Counts the full step even when the cap cut it, so this total can exceed the debt actually
    // built up.
    s.debt_added += add;
}

int32_t avg(const Stats& st, int32_t fallback) {
    // The fallback covers an empty record, where the division would be by zero.
    return st.count ? static_cast<int32_t>(st.sum / static_cast<int64_t>(st.count)) : fallback;
}

void runway_line(Session& s, uint32_t sim, uint32_t wire, uint32_t tip, int32_t lead, uint32_t now) {
    if (!limiter_due(s.runway_line, now, 1000)) return;
    const int d = delay_or(0) < 0 ? 0 : delay_or(0);
    const uint32_t raw = rtt_raw();
    uint32_t rtt;
    if (d <= 0) {
        rtt = raw > 17 ? raw : 17;
    } else {
        // The logged rtt is the raw value raised to an estimate from the delay, held between 8 and
        // 24 ms: D=4 gives 17, D=1 gives 8, D=8 gives 24. rtt_raw shows the unmodified value.
        uint32_t synth = 17u * static_cast<uint32_t>(d) / 4u;
        synth = synth < 8 ? 8 : synth > 24 ? 24 : synth;
        rtt = raw > synth ? raw : synth;
    }
    log_line("rbe: runway sim=%u wire=%u remote_tip=%u D=%d P=%d pred_depth=%u remote_lead=%d runway_rem=%d "
             "cushion=%d rtt=%u rtt_raw=%u",
             sim, wire, tip, d, prediction(), tip < wire ? wire - tip : 0, lead, lead, s.rebuild ? 1 : 0, rtt, raw);
}

void phase_line(Session& s, uint32_t sim, int32_t lead, uint32_t now) {
    if (!limiter_due(s.phase_line, now, 1000)) return;
    const Stats& l = s.lead;
    log_line("rbe: phase ctrl slot=%d sim=%u lead=%d lead_avg=%d lead_min=%d lead_max=%d debt_ms=%u debt_added=%u "
             "mispredict=%u mispredict_age_avg=%u mispredict_age_max=%u note_late=%u suppressed_rb=%u "
             "suppressed_off=%u D=%d",
             local_slot(), sim, lead, avg(l, lead), l.count ? l.min : lead, l.count ? l.max : lead, s.debt,
             s.debt_added, s.mispredicts, s.mispredicts ? s.mispredict_age_sum / s.mispredicts : 0,
             s.mispredict_age_max, s.notes_applied, s.suppressed_rb, s.suppressed_off, delay_or(0));
    // The lead figures cover only the time since the previous line, whereas the other counters
    // keep running for the session.
    s.lead = Stats{};
}

// The estimate is stored in sixteenths of a tick; -1 is printed until the first one exists.
double transit_ticks(const Session& s) { return s.have_transit ? s.transit16 / 16.0 : -1.0; }

// The target of one automatic-delay evaluation, before floor and cap.
int auto_target(const Session& s, int d, uint32_t ticks, uint32_t misses, uint32_t late_n, uint32_t late_sum,
                int32_t lead_min) {
    // The caller has already rejected windows under 120 ticks, so ticks is not zero. The result is
    // rounded down: one miss in 1200 ticks counts as 0.
    const uint32_t permille = misses * 1000u / ticks;
    // Raising needs more than 20 misses per thousand ticks and at least one measured lateness,
    // which the average below divides by.
    if (permille > 20 && late_n) {
        const uint32_t tick = ema_or(s.tick_ema, 17);
        const uint32_t late_avg = late_sum / late_n;
        // Average lateness rounded up to whole ticks, 2 at most, then raised to bring the worst
        // lead up to 1. With 20 ms late, a 17 ms tick and lead_min -2, k is 2, then 3. The final
        // range is 1 to 4.
        int k = static_cast<int>((late_avg + tick - 1) / tick);
        if (k > 2) k = 2;
        if (k < 1 - lead_min) k = 1 - lead_min;
        if (k < 1) k = 1;
        if (k > 4) k = 4;
        return d + k;
    }
    // With no measurable misses, the delay gives back whatever the worst lead has above 2:
    // lead_min 5 lowers it by 3.
    if (permille == 0 && lead_min > 2) return d - (lead_min - 2);
    return d;
}

// Copy of the arrival counters for one evaluation, taken before they are zeroed. late_n may be 0,
// so its users check it before dividing.
struct Window {
    uint32_t ticks, misses, late_n, late_sum, late_max;
    int64_t lead_sum;
    int32_t lead_min;
};

void request_auto(Session& s, Memory& m, int d, int target, const Window& w, uint32_t now) {
    // A refused request leaves the memory as it is, so the hold time does not start and a later
    // evaluation can ask again.
    if (!request_delay(target)) return;
    m.have_change = true;
    m.last_change_ms = now;
    m.agreement = 0;
    log_line("rbe: auto delay %d → %d (arrival: miss=%u/%u (%u‰) late avg=%ums max=%ums n=%u lead_avg=%.2f "
             "lead_min=%d transit_est=%.2f ticks)",
             d, target, w.misses, w.ticks, w.misses * 1000u / w.ticks, w.late_n ? w.late_sum / w.late_n : 0,
             w.late_max, w.late_n, static_cast<double>(w.lead_sum) / w.ticks, w.lead_min, transit_ticks(s));
}

void auto_delay(Session& s, Memory& m, uint32_t now) {
    if (!settings().auto_delay || !session() || !dnet_sched_real_delay_enabled()) return;
    if (m.have_eval && now - m.last_eval_ms <= kAutoEvalMs) return;
    m.have_eval = true;
    m.last_eval_ms = now;
    const Window w{s.ad_ticks, s.ad_misses, s.late_count, s.late_sum, s.late_max, s.ad_lead_sum, s.ad_lead_min};
    // Cleared before the checks below, so a window that ends during media or is too short is
    // thrown away rather than mixed into the next one.
    s.ad_ticks = s.ad_misses = s.late_count = s.late_sum = s.late_max = 0;
    s.ad_lead_sum = 0;
    s.ad_lead_min_set = false;
    if (truth(mod().b.media_active)) return;
    if (w.ticks < kAutoMinTicks) {
        m.agreement = 0;
        return;
    }
    const int d = delay_or(0);
    // Transit is the part of the delay, less one tick, that does not show up as lead. D=4 with an
    // average lead of 1 gives 48 - 16 = 32 sixteenths, or 2 ticks. The range is 0 to 12 ticks.
    int32_t t = 16 * (d - 1) - static_cast<int32_t>(16 * w.lead_sum / static_cast<int64_t>(w.ticks));
    t = t < 0 ? 0 : t > 192 ? 192 : t;
    s.transit16 = s.have_transit ? (t + 7 * s.transit16) / 8 : t;
    s.have_transit = true;
    // Only slot 0 proposes a delay. The other slots stop here but have updated the transit
    // estimate, which their cushion check and log lines read.
    if (local_slot() != 0) return;
    int target = auto_target(s, d, w.ticks, w.misses, w.late_n, w.late_sum, w.lead_min);
    // The target is kept between this floor and 16, so a delay below the floor leads to a raise
    // even without misses.
    const int floor = mod().b.relayed ? 6 : 3;
    if (target < floor)
        target = floor;
    else if (target > 16)
        target = 16;
    if (target == d) {
        m.agreement = 0;
        m.last_target = d;
        return;
    }
    if (target > d) {
        // The first change goes out at once. Later raises need the same target in two evaluations
        // running: at D=3, a 5 followed by a 6 starts the count again.
        const bool again = target == m.last_target;
        m.agreement = again ? m.agreement + 1 : 1;
        m.last_target = target;
        if (!m.have_change || m.agreement >= 2) request_auto(s, m, d, target, w, now);
        return;
    }
    // Lowering is slower than raising: once a change has been made it takes two agreeing
    // evaluations as well as the hold times below.
    const uint32_t need = m.have_change ? 2 : 1;
    if (m.last_target >= 0 && m.last_target < d) {
        // Of two successive lower targets the higher one wins, so a wish for 4 and then 3 at D=6
        // asks for 4.
        if (target < m.last_target) target = m.last_target;
        ++m.agreement;
    } else {
        m.agreement = 1;
    }
    m.last_target = target;
    if (m.agreement < need) return;
    // Returning here keeps the agreement count, so a reduction that is only waiting for a hold
    // time can go out at a later evaluation.
    if (m.have_change && now - m.last_change_ms <= kAutoHoldMs) return;
    if (s.have_enter && now - s.last_enter_ms <= kAutoHoldMs) return;
    request_auto(s, m, d, target, w, now);
}

void scorecard_start(Session& s, uint32_t now) {
    const DNetSchedBinding& b = mod().b;
    s.sc_started = true;
    s.sc_start_ms = now;
    // The episode, replay and invent counters are running totals, so their current values are kept
    // as a baseline and the line prints the difference.
    s.sc_episodes = b.episode_count ? b.episode_count(b.user) : 0;
    s.sc_replay = b.replay_ticks_total ? b.replay_ticks_total(b.user) : 0;
    s.sc_gap1 = s.inv_gap1;
    s.sc_tip_stale = s.inv_tip_stale;
    s.sc_miss_need = 0;
    s.sc_lead = Stats{};
    s.slack_sum = 0;
    s.slack_min = s.slack_max = s.slack_n = 0;
}

void sample_tick(Session& s, uint32_t wire, int32_t lead) {
    const DNetSchedBinding& b = mod().b;
    // Episodes, tip holds and leads beyond 31 ticks either way are kept out of the automatic
    // delay's samples. The scorecard below still takes every lead.
    if (!truth(b.episode_active) && !truth(b.tip_holding) && lead >= -kLeadSampleMax && lead <= kLeadSampleMax) {
        ++s.ad_ticks;
        s.ad_lead_sum += lead;
        if (!s.ad_lead_min_set || lead < s.ad_lead_min) s.ad_lead_min = lead;
        s.ad_lead_min_set = true;
    }
    add_stat(s.sc_lead, lead);
    for (int seat = 0; seat < kSeats; ++seat) {
        const int64_t age = dnet_session_remote_arrival_age_ms(session(), seat, wire);
        // Seats answering -1 are left out. Any other negative age counts as 0, which keeps it out
        // of the unsigned sum as a huge number.
        if (age == -1) continue;
        const uint32_t a = age < 0 ? 0 : static_cast<uint32_t>(age);
        if (s.slack_n == 0 || a < s.slack_min) s.slack_min = a;
        if (s.slack_n == 0 || a > s.slack_max) s.slack_max = a;
        s.slack_sum += a;
        ++s.slack_n;
    }
}

void scorecard(Session& s, Memory& m, uint32_t sim, uint32_t wire, int32_t lead, uint32_t now) {
    const DNetSchedBinding& b = mod().b;
    if (!s.sc_started) scorecard_start(s, now);
    // One sim tick can be polled many times before it is admitted; sampling only the first keeps a
    // stalled tick from outweighing the others.
    if (!m.have_last_sim || sim != m.last_sim) {
        m.have_last_sim = true;
        m.last_sim = sim;
        sample_tick(s, wire, lead);
    }
    if (now - s.sc_start_ms <= kScorecardMs) return;
    const uint32_t ep = (b.episode_count ? b.episode_count(b.user) : 0) - s.sc_episodes;
    const uint32_t replay = (b.replay_ticks_total ? b.replay_ticks_total(b.user) : 0) - s.sc_replay;
    const Stats& l = s.sc_lead;
    log_line("rbe: scorecard dt=%.1fs ep=+%u depth_avg=%.1f gap1=+%u tip_stale=+%u miss_need=%u lead avg=%.2f "
             "min=%d max=%d slack avg=%.0fms min=%u max=%u n=%u transit_est=%.2f D=%d cushion=%d",
             (now - s.sc_start_ms) / 1000.0, ep, ep ? static_cast<double>(replay) / ep : 0.0, s.inv_gap1 - s.sc_gap1,
             s.inv_tip_stale - s.sc_tip_stale, s.sc_miss_need,
             l.count ? static_cast<double>(l.sum) / l.count : 0.0, l.count ? l.min : 0, l.count ? l.max : 0,
             s.slack_n ? static_cast<double>(s.slack_sum) / s.slack_n : 0.0, s.slack_min, s.slack_max, s.slack_n,
             transit_ticks(s), delay_or(0), s.rebuild ? 1 : 0);
    scorecard_start(s, now);
}

// A deadline of 0 means that no catchup is armed.
bool deadline_ahead(const Session& s, uint32_t now) {
    return s.catchup_deadline != 0 && ms_diff(s.catchup_deadline, now) > 0;
}

void cushion(Session& s, int32_t lead, uint32_t now) {
    // Works only between an episode boundary and the moment the cushion counts as rebuilt. A lead
    // below the achievable level matches no branch and leaves the rebuild pending.
    if (!s.rebuild || truth(mod().b.episode_active)) return;
    const int d = delay_or(0);
    const int v = d < 0 ? 0 : d;
    const int p = prediction();
    // Highest lead still taken as a real cushion: D=4 and P=8 give 12, and P=0 gives D + 4. The
    // next line keeps at least two ticks above D, so D=4 and P=1 give 6.
    int h = p > 0 ? d + p : d + 4;
    if (v + 1 >= h) h = v + 2;
    int ach = d - 1;
    if (s.have_transit) {
        // Achievable lead is the delay less the rounded transit and one tick: D=6 with transit16 =
        // 32 gives 6 - 2 - 1 = 3. It is at least 1, and used only when below D.
        int j = d - (s.transit16 + 8) / 16 - 1;
        if (j < 1) j = 1;
        if (j < d) ach = j;
    }
    if (lead >= v && lead <= h) {
        s.rebuild = false;
        s.catchup_deadline = 0;
        log_line("rbe: cushion rebuilt FULL remote_lead=%d D=%d", lead, d);
    } else if (lead >= ach && lead < v && lead <= h) {
        // Measured from the episode boundary, not from when this lead was reached, so a partial
        // cushion is accepted at once if 400 ms have already passed.
        const uint32_t held = now - s.rebuild_since;
        if (held <= kAchievableHoldMs) return;
        s.rebuild = false;
        s.catchup_deadline = 0;
        log_line("rbe: cushion rebuilt ACH remote_lead=%d achievable=%d D=%d transit_est=%.2f held=%ums", lead, ach,
                 d, transit_ticks(s), held);
    } else if (lead > h) {
        const bool ahead = deadline_ahead(s, now);
        if (!ahead) s.catchup_deadline = 0;
        if (!limiter_due(s.cushion_line, now, 1000)) return;
        if (ahead)
            log_line("rbe: cushion CATCHUP (absurd lead=%d > %d — invent allowed until catchup expires)", lead, h);
        else
            log_line("rbe: cushion KEEP (absurd lead=%d > %d — not a rebuilt cushion; refuse invent)", lead, h);
    }
}

}  // namespace

Module& mod() { return g_mod; }

// The environment is read on first use and then cached; later changes to it have no effect until
// dnet_sched_reset_process_state.
const Settings& settings() {
    if (!g_mod.set.loaded) load_settings(g_mod.set);
    return g_mod.set;
}

// These accessors stand in for absent binding entries with neutral answers, so the pacing code can
// run unbound: time 0, false hooks, slot -1 and no session.
uint32_t now_ms() { return g_mod.b.now_ms ? g_mod.b.now_ms(g_mod.b.user) : 0; }
uint32_t rtt_raw() { return g_mod.b.rtt_ms ? g_mod.b.rtt_ms(g_mod.b.user) : 0; }
bool hook(int (*fn)(void*)) { return fn && fn(g_mod.b.user); }
int delay_or(int fallback) { return g_mod.b.delay ? *g_mod.b.delay : fallback; }
int prediction() { return g_mod.b.prediction ? *g_mod.b.prediction : 0; }
int local_slot() { return g_mod.b.local_slot ? *g_mod.b.local_slot : -1; }
// The binding points at the host's session variable, so a replaced session is picked up at the
// next call without binding again.
DNetSession* session() { return g_mod.b.session ? *g_mod.b.session : nullptr; }

int synth_rtt() {
    const int d = delay_or(0);
    if (d <= 0) return 17;
    // Grows by 17/4 ms per delay tick and stops at 24: D=4 gives 17, D=5 gives 21, D=6 gives 24.
    const int v = 17 * d / 4;
    return v < 24 ? v : 24;
}

void set_tag(const char* text) {
    char* tag = g_mod.s.tag;
    if (!text) {
        tag[0] = '\0';
        return;
    }
    std::strncpy(tag, text, kTagMax);
    // strncpy writes no terminator when the text fills the limit, so it is set here; longer tags
    // are cut.
    tag[kTagMax] = '\0';
}

bool limiter_due(Limiter& l, uint32_t now, uint32_t period_ms) {
    // A refused call leaves the last time alone, so the period runs from the last accepted line
    // and frequent polling cannot postpone the next one.
    if (l.have && now - l.last < period_ms) return false;
    l.have = true;
    l.last = now;
    return true;
}

void log_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void admit_stats_line(uint32_t now) {
    Session& s = g_mod.s;
    if (!limiter_due(s.admit_line, now, 5000)) return;
    log_line("rbe: admit stats invent_gap1=%u gap2=%u gap3+=%u gap1_grace=%u gap1_case_a=%u gap1_case_b=%u "
             "tip_ema=%u invent_runway_empty=%u invent_tip_stale=%u invent_gap1_legacy=%u cushion_wait=%u "
             "pcap_stalls=%u pcap_enters=%u freeze=%d D=%d P=%d cushion=%d mispredict=%u note_late=%u "
             "suppressed_rb=%u suppressed_off=%u debt_ms=%u debt_added=%u",
             s.depth1, s.depth2, s.depth3, s.gap1_graces, s.gap1_case_a, s.gap1_case_b, s.tip_ema, s.inv_runway,
             s.inv_tip_stale, s.inv_gap1, s.cushion_waits, s.pcap_stalls, s.pcap_enters, s.frozen ? 1 : 0,
             delay_or(0), prediction(), s.rebuild ? 1 : 0, s.mispredicts, s.notes_applied, s.suppressed_rb,
             s.suppressed_off, s.debt, s.debt_added);
}

void cross_line(uint32_t sim, const DNetSessionStats* st, uint32_t now) {
    Session& s = g_mod.s;
    // The limiter is asked last because a positive answer uses up the period; a call without stats
    // must not cost the next one its line.
    if (!settings().cross_os_diag || !st || !limiter_due(s.cross_line, now, 1000)) return;
    log_line("rbe: cross_os_pacing platform=%s slot=%d sim=%u hr=%u remote_lead=%d D=%d P=%d tip_ema=%u tip_age=%u "
             "debt_ms=%u d_debt_added=%u d_invent_gap1=%u gap2=%u gap3+=%u grace=%u tip_stale=%u runway=%u "
             "cushion_wait=%u stall=%s freeze=%d cushion=%d",
             kPlatform, local_slot(), sim, st->highest_remote_tick, static_cast<int32_t>(st->lead), delay_or(0),
             prediction(), s.tip_ema, s.tip_advanced ? now - s.tip_change_ms : 0, s.debt,
             s.debt_added - s.x_debt_added, s.depth1 - s.x_depth1, s.depth2 - s.x_depth2, s.depth3 - s.x_depth3,
             s.gap1_graces - s.x_graces, s.inv_tip_stale - s.x_tip_stale, s.inv_runway - s.x_runway,
             s.cushion_waits - s.x_cushion, s.tag[0] ? s.tag : "-", s.frozen ? 1 : 0, s.rebuild ? 1 : 0);
    // The fields printed as differences count from these copies, so they move forward only when a
    // line was really written.
    s.x_debt_added = s.debt_added;
    s.x_depth1 = s.depth1;
    s.x_depth2 = s.depth2;
    s.x_depth3 = s.depth3;
    s.x_graces = s.gap1_graces;
    s.x_tip_stale = s.inv_tip_stale;
    s.x_runway = s.inv_runway;
    s.x_cushion = s.cushion_waits;
}

int request_delay(int delay) { return dnet_session_request_delay_change(session(), delay); }

}  // namespace dnet_sched

using namespace dnet_sched;

extern "C" {

void dnet_sched_reset_session(void) {
    // Delay history and cached settings survive, so the next session still honours the hold time
    // after the last automatic change.
    g_mod.s = Session{};
}

void dnet_sched_bind(const DNetSchedBinding* binding) {
    dnet_sched_reset_session();
    // The structure is copied, but the variables it points at stay the host's and must outlive the
    // binding. A null argument unbinds.
    g_mod.b = binding ? *binding : DNetSchedBinding{};
    g_mod.bound = binding != nullptr;
}

void dnet_sched_reset_process_state(void) {
    g_mod.m = Memory{};
    // -1 marks that there is no earlier target, which auto_delay must be able to tell from a real
    // lower one.
    g_mod.m.last_target = -1;
    g_mod.set = Settings{};
    dnet_sched_reset_session();
}

int dnet_sched_real_delay_enabled(void) { return settings().zero_delay ? 0 : 1; }

uint32_t dnet_sched_wire_for_sim(uint32_t sim_tick) {
    // With real delay the offset is applied where local input is stored, so guest and wire ticks
    // are equal here.
    if (dnet_sched_real_delay_enabled()) return sim_tick;
    const int d = delay_or(-1);
    if (d < 0) return sim_tick;
    // Legacy mode only: sim tick 100 with D=3 plays wire tick 103. The offset stops at 255.
    return sim_tick + static_cast<uint32_t>(d < 255 ? d : 255);
}

void dnet_sched_sync_delay_from_session(void) {
    if (!session() || !g_mod.b.delay) return;
    uint32_t c = dnet_session_committed_delay(session());
    // A committed delay below 2 is ignored and the host's value stays.
    if (c < 2) return;
    const int* floor = g_mod.b.rollback_floor;
    // A committed 2 becomes 3 when the host's rollback floor flag is set and real delay is on. The
    // host variable then differs from the session's figure on purpose.
    if (c == 2 && floor && *floor && dnet_sched_real_delay_enabled()) {
        c = 3;
        if (!g_mod.m.floor_logged)
            log_line("rbe: delay floor %u → %u (rollback min D; lobby seed was undersized)", 2u, 3u);
        g_mod.m.floor_logged = true;
    }
    // A reference into the host's own variable, so the assignment below changes the delay for the
    // host as well.
    int& d = *g_mod.b.delay;
    if (static_cast<int>(c) == d) return;
    log_line("rbe: delay committed %d → %u (session)", d, c);
    d = static_cast<int>(c);
}

int dnet_sched_pre_admit(uint32_t sim_tick, uint32_t wire_tick, const DNetSessionStats* stats) {
    if (!stats) return 0;
    Session& s = g_mod.s;
    const DNetSchedBinding& b = g_mod.b;
    settings();
    const uint32_t now = now_ms();
    const uint32_t tip = stats->highest_remote_tick;
    const int32_t lead = static_cast<int32_t>(stats->lead);
    // Runs ahead of both holds, so arrivals are still timed while admission is stalled.
    track_tip(s, tip, now);
    const char* text = nullptr;
    // A host hold comes before pacing. While it lasts, pace does not run and no debt is paid.
    if (b.pre_admit_hold && b.pre_admit_hold(b.user, sim_tick, wire_tick, &text)) {
        set_tag(text && *text ? text : "pre_admit_hold");
        cross_line(sim_tick, stats, now);
        return 1;
    }
    // Episodes skip pacing but keep the debt, which is paid off afterwards.
    if (!truth(b.episode_active) && settings().timesync && pace(s, wire_tick, now)) {
        set_tag("timesync_pace");
        cross_line(sim_tick, stats, now);
        return 1;
    }
    // From here on only polls that passed both holds are counted. Debt added by ahead_streak takes
    // effect at a later wire tick, since pace has already run for this one.
    add_stat(s.lead, lead);
    ahead_streak(s, lead);
    runway_line(s, sim_tick, wire_tick, tip, lead, now);
    phase_line(s, sim_tick, lead, now);
    cross_line(sim_tick, stats, now);
    // Must come before the scorecard and the cushion check, because both read the transit estimate
    // it updates.
    auto_delay(s, g_mod.m, now);
    scorecard(s, g_mod.m, sim_tick, wire_tick, lead, now);
    cushion(s, lead, now);
    return 0;
}

void dnet_sched_post_admit(int log_stats) {
    Session& s = g_mod.s;
    const uint32_t now = now_ms();
    set_tag(nullptr);
    // An admitted tick ends the freeze, so the exit is logged once for each freeze.
    if (s.frozen) {
        s.frozen = false;
        log_line("rbe: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u", delay_or(0), s.pcap_enters);
    }
    if (log_stats) admit_stats_line(now);
    if (!session()) return;
    DNetSessionStats st;
    dnet_session_get_stats(session(), &st);
    cross_line(st.sim_tick, &st, now);
}

void dnet_sched_note_remote_hit(void) {
    Session& s = g_mod.s;
    // Any remote hit ends the gap-one streak, even when no miss was waiting to be timed.
    s.gap1_streak = 0;
    if (!s.miss_pending) return;
    s.miss_pending = false;
    const uint32_t late = now_ms() - s.miss_pending_ms;
    // An answer 2 seconds or more late is dropped as a sample, so one long outage does not
    // dominate the average that sizes the delay.
    if (late >= kLateMaxMs) return;
    ++s.late_count;
    s.late_sum += late;
    if (late > s.late_max) s.late_max = late;
}

void dnet_sched_note_mispredict(uint32_t age_ticks) {
    Session& s = g_mod.s;
    const DNetSchedBinding& b = g_mod.b;
    ++s.mispredicts;
    s.mispredict_age_sum += age_ticks;
    if (age_ticks > s.mispredict_age_max) s.mispredict_age_max = age_ticks;
    if (!settings().timesync) return;
    // The mispredict is already counted above; in these states it just adds no debt.
    if (truth(b.episode_active) || truth(b.tip_holding) || truth(b.media_active)) {
        ++s.suppressed_rb;
        return;
    }
    const uint32_t now = now_ms();
    if (s.off_set && ms_diff(now, s.off_until) < 0) {
        ++s.suppressed_off;
        return;
    }
    s.off_set = false;
    // One and a quarter ticks: an average of 16 gives 20 ms with a cap of 48.
    uint32_t add = s.tick_ema ? 5 * s.tick_ema / 4 : 20;
    const uint32_t cap = s.tick_ema ? 3 * s.tick_ema : 50;
    const int d = delay_or(0) <= 0 ? 2 : delay_or(0);
    // Each tick of age beyond the delay adds another quarter: D=4, age 8 and a base of 20 give 20
    // + 4 * 20 / 4 = 40.
    if (age_ticks > static_cast<uint32_t>(d)) add += (age_ticks - static_cast<uint32_t>(d)) * add / 4;
    // Tested before adding, so the note that fills the debt does not count as pegged; only those
    // finding it already full do.
    if (s.debt >= cap) {
        if (++s.pegged_streak > kPeggedLimit) {
            s.off_set = true;
            s.off_until = now + kTimesyncOffMs;
            s.pegged_streak = 0;
            s.debt = 0;
            log_line("rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not phase "
                     "skew)");
        }
        return;
    }
    // One note that finds room under the cap breaks the streak, so only an unbroken run switches
    // timesync off.
    s.pegged_streak = 0;
    s.debt = s.debt + add > cap ? cap : s.debt + add;
    ++s.notes_applied;
    s.debt_added += add;
}

void dnet_sched_note_episode_boundary(void) {
    Session& s = g_mod.s;
    s.pegged_streak = 0;
    // A further boundary during a rebuild keeps the first start time, so a run of episodes does
    // not restart the 400 ms wait.
    if (s.rebuild) return;
    const uint32_t now = now_ms();
    s.rebuild = true;
    s.rebuild_since = now ? now : 1;
}

void dnet_sched_timesync_on_episode_boundary(void) { dnet_sched_note_episode_boundary(); }

void dnet_sched_arm_absurd_invent_catchup(void) {
    const uint32_t deadline = now_ms() + kCatchupMs;
    // 0 means not armed, so a deadline that wraps to exactly 0 is stored as 1.
    g_mod.s.catchup_deadline = deadline ? deadline : 1;
    log_line("rbe: absurd invent catchup armed %u ms (baseline-abort realign — invent allowed despite absurd lead)",
             kCatchupMs);
}

void dnet_sched_set_admit_stall(const char* text) { set_tag(text && *text ? text : nullptr); }
void dnet_sched_clear_admit_stall(void) { set_tag(nullptr); }
// Points into the module's own buffer: it is never null, is empty when nothing stalls, and its
// text changes with the next tag or reset.
const char* dnet_sched_admit_stall_tag(void) { return g_mod.s.tag; }

}  // extern "C"

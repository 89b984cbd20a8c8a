// State shared by the scheduler's pacing (dnet_sched.cpp) and its
// missing-input decision (dnet_sched_miss.cpp).
#pragma once

#include <cstdint>

#include "net/rollback/dnet_sched.h"

struct DNetSessionStats;

namespace dnet_sched {

// Longest text in characters, without the terminator; the buffers below are one larger, so index
// 79 is free for the closing zero.
constexpr int kTagMax = 79;
constexpr int kSeats = 8;

struct Settings {
    bool loaded;
    bool zero_delay;
    bool timesync;
    bool auto_delay;
    bool adapt_delay;
    bool gap1_invent;
    bool gap1_flat;
    int gap1_cap_ms;
    int grace_floor_ms;
    bool cross_os_diag;
};

// The have flag tells a limiter that has not fired yet from one that last fired at clock value 0.
struct Limiter {
    bool have;
    uint32_t last;
};

struct Stats {
    int32_t min, max;
    int64_t sum;
    uint32_t count;
};

// Zeroed by a session reset.
struct Session {
    // remote tip
    bool tip_seen, tip_advanced;
    uint32_t tip, tip_change_ms, tip_ema;
    // timesync
    uint32_t debt, debt_added;
    bool stall_set, stall_logged;
    uint32_t stall_until;
    // The have flag is needed because 0 is a valid wire tick and a valid clock reading.
    bool have_wire;
    uint32_t last_wire, last_wire_ms, tick_ema;
    uint32_t ahead_streak, pegged_streak;
    bool off_set;
    uint32_t off_until;
    uint32_t mispredicts, mispredict_age_sum, mispredict_age_max, notes_applied, suppressed_rb, suppressed_off;
    Stats lead;
    // automatic delay window
    uint32_t ad_ticks, ad_misses, late_count, late_sum, late_max;
    int64_t ad_lead_sum;
    bool ad_lead_min_set;
    int32_t ad_lead_min;
    // Set at the first miss of a wire tick. An invention clears it and takes that miss back out of
    // ad_misses.
    bool miss_pending;
    uint32_t miss_pending_ms;
    bool have_transit;
    int32_t transit16;
    // invention
    char tag[kTagMax + 1];
    char stall_text[kTagMax + 1];
    uint32_t inv_runway, inv_tip_stale, inv_gap1, depth1, depth2, depth3;
    uint32_t gap1_case_a, gap1_case_b, gap1_graces, cushion_waits;
    uint32_t gap1_streak;
    bool shrink_set;
    uint32_t shrink_until;
    // Wire tick whose wait was last counted. The same tick is asked about again while it stalls,
    // and the wait counters must rise once for it.
    bool have_counted_wire;
    uint32_t counted_wire;
    bool have_missed_wire;
    uint32_t missed_wire;
    Limiter invent_line;
    uint32_t invent_burst;
    // capture freeze
    bool frozen;
    // Entries count the edge into a freeze, stalls count every refused admission during it.
    uint32_t pcap_enters, pcap_stalls;
    bool have_enter;
    uint32_t last_enter_ms;
    bool have_window;
    uint32_t window_start, window_enters;
    bool have_bump;
    uint32_t last_bump_ms;
    // cushion
    bool rebuild;
    // A catchup_deadline of 0 means that none is armed.
    uint32_t rebuild_since, catchup_deadline;
    bool boot_logged;
    // scorecard
    bool sc_started;
    uint32_t sc_start_ms, sc_episodes, sc_replay, sc_gap1, sc_tip_stale, sc_miss_need;
    Stats sc_lead;
    uint64_t slack_sum;
    uint32_t slack_min, slack_max, slack_n;
    // rate limits
    Limiter runway_line, phase_line, admit_line, cross_line, cushion_line, hole_line;
    uint32_t hole_need, hole_tip;
    // the cross-platform line's previous counters
    uint32_t x_debt_added, x_depth1, x_depth2, x_depth3, x_graces, x_tip_stale, x_runway, x_cushion;
};

// One wait per seat, tied to a single wire tick. Once expired is set, further questions about that
// tick pass without another wait and without counting the expiry again.
struct Grace {
    bool have, expired, logged;
    uint32_t wire, start;
};

// Kept across session resets.
struct Memory {
    Grace grace[kSeats];
    // grace_ema averages the milliseconds between waits on consecutive wire ticks, 0 meaning no
    // sample yet. grace_streak counts expired waits up to the switch-off.
    uint32_t grace_ema, grace_streak;
    bool grace_off_set;
    uint32_t grace_off_until;
    bool have_eval;
    uint32_t last_eval_ms, agreement;
    int32_t last_target = -1;  // none
    bool have_change;
    uint32_t last_change_ms;
    // Start of the wait for the current missing wire tick. The decision measures its time limits
    // from here, not from the latest question.
    bool have_miss_start;
    uint32_t miss_start_wire, miss_start_ms;
    bool have_last_sim;
    uint32_t last_sim;
    bool floor_logged;
};

struct Module {
    DNetSchedBinding b;
    bool bound;
    Session s;
    Memory m;
    Settings set;
};

Module& mod();
const Settings& settings();
uint32_t now_ms();
uint32_t rtt_raw();
bool hook(int (*fn)(void*));
int delay_or(int fallback);
int prediction();
int local_slot();
DNetSession* session();
int synth_rtt();
void set_tag(const char* text);
// Signed distance of a and b on the wrapping millisecond clock.
inline int32_t ms_diff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
bool limiter_due(Limiter& l, uint32_t now, uint32_t period_ms);
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void admit_stats_line(uint32_t now);
void cross_line(uint32_t sim, const DNetSessionStats* st, uint32_t now);
// A result of 0 makes the delay bump leave its spacing timer and window as they were, so a later
// freeze can ask again.
int request_delay(int delay);

}  // namespace dnet_sched

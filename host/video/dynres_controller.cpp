// The dynamic-resolution controllers. Measurements gather in windows that
// close when the summed target intervals reach the window length; every
// decision is taken when a window closes (the frame-time controller's up
// step waits for a frame with enough slack instead). A down step is chosen
// by predicting how the load falls with the pixel count and is verified two
// windows later; the prediction's one coefficient, the scaled share, is
// learned from each verified step.
#include "host/video/dynres_controller.h"

#include <algorithm>

namespace {

// A time far in the past, so elapsed-time tests pass and blocks count as expired without a
// separate "not set" flag.
constexpr double kNever = -1e9;
// Sums of fractions such as thirty times 1/60 can end just under 0.5; this slack closes the window
// then, not one frame later.
constexpr double kEps = 1e-9;

// The controllers keep pointers to these texts and do not copy them, which their static lifetime
// allows.
const char* const kStart = "start";
const char* const kForced = "forced";
const char* const kReleased = "force released";
const char* const kGap = "gap";
const char* const kHeadroom = "headroom";
const char* const kBusyLate = "busy with late frames";
const char* const kBusyTwo = "busy for two windows";
const char* const kNotBound = "down step did not lower the load (not resolution-bound)";
const char* const kUndo = "undo";
const char* const kOverBudget = "render cost over budget";
const char* const kOverInterval = "render cost over the interval";
const char* const kQueueFull = "queue full (render thread behind)";
const char* const kAtFloor = "over budget at the floor";
const char* const kGuestBound = "guest-bound (no step)";
const char* const kOneStrike = "down step removed less than predicted (one strike)";
const char* const kTwoStrikes = "two down steps did not lower the cost: undone, down steps blocked";
const char* const kFastDescent = "fast descent (predicted from area)";

// Frame-time parameters (0-based indices of the documented order).
enum ResParam {
    // The order is a contract with kResDefaults and with params arrays given to dynres_init. The
    // host also reads index 1, the late factor, directly.
    R_WINDOW, R_LATE, R_GAP, R_GAP_HOLD, R_BUSY_LOAD, R_BUSY_LATE, R_BUSY_TWO, R_DOWN_TARGET, R_DOWN_SPACING,
    R_SPACING_LATE, R_SHORTFALL, R_UNDO_DELAY, R_DOWN_BLOCK, R_DOWN_BLOCK_MAX, R_DOWN_QUIET, R_UP_LOAD, R_UP_SECONDS,
    R_UP_AFTER_UP, R_UP_AFTER_DOWN, R_REVERSAL, R_UP_BLOCK, R_UP_BLOCK_MAX, R_FORGIVE, R_SHARE, R_LEARN, R_STEP_COST
};
// Read by position: the window is 0.5 s, a frame is late beyond 1.1 periods, and down blocks run
// from 30 to 480 s.
constexpr double kResDefaults[kDynresParams] = {0.5, 1.1, 4.0,  1.0,  0.9, 2,  0.92, 0.8, 2.0,
                                                6,   0.3, 1.0,  30,   480, 300, 0.75, 3,   3,
                                                5,   10,  10,   160,  60,  0.6, 0.3,  0.004};

// Render-budget parameters.
enum RtParam {
    // Indexes kRtDefaults in the same way. The host reads index 1, the margin, to find the budget.
    T_WINDOW, T_MARGIN, T_OVER_WINDOWS, T_ONE_WINDOW, T_BP_FULL, T_BP_EMPTY, T_GUEST_INTERVAL, T_GUEST_COST,
    T_UP_LOAD, T_UP_SECONDS, T_UP_SPACING, T_SHORTFALL, T_DOWN_BLOCK, T_DOWN_BLOCK_MAX, T_DOWN_QUIET, T_STRIKE_S,
    T_REVERSAL, T_UP_BLOCK, T_UP_BLOCK_MAX, T_FORGIVE, T_SHARE, T_LEARN, T_GAP, T_GAP_HOLD, T_MIN_FRAMES,
    T_DESCENT_S, T_DESCENT_LOAD
};
// Read by position: windows of 0.25 s, a margin of 0.15 that puts the budget at 0.85, and down
// blocks from 20 to 320 s.
constexpr double kRtDefaults[kDynrtParams] = {0.25, 0.15, 2,   1.0,  0.05, 0.01, 1.03, 0.9, 0.7,
                                              3.0,  2.0,  0.3, 20,   320,  300,  2.0,  10,   10,
                                              160,  60,   0.8, 0.3,  4.0,  1.0,  0.5,  6.0,  0.78};

// Only the scaled share of the load follows the pixel count, which grows with the square of the
// level. Share 0.6 and load 1.0 from level 4 to 3 give 0.6 * 9/16 + 0.4 = 0.7375. A level of 0 or
// less returns the load unchanged.
double predict(double share, double load, int32_t from, int32_t to) {
    if (from <= 0 || to <= 0) return load;
    const double ratio = static_cast<double>(to) * to / (static_cast<double>(from) * from);
    return load * (share * ratio + (1.0 - share));
}

// The share learned from a verified step: how much of the load followed
// the pixel count.
double learn_share(double share, double rate, double before, double after, int32_t from, int32_t to) {
    // A tiny load would make the quotient meaningless, and equal levels would divide by zero, so
    // both keep the old share.
    if (before <= 0.05 || from == to || from <= 0 || to <= 0) return share;
    const double ratio = static_cast<double>(to) * to / (static_cast<double>(from) * from);
    // A load falling from 1.0 to 0.8 between levels 4 and 3 gives -0.2 / -0.4375 = 0.457. With
    // rate 0.3 a share of 0.6 moves to 0.557. The clamp keeps one odd measurement from pushing the
    // share to an extreme.
    const double r = std::clamp((after / before - 1.0) / (ratio - 1.0), 0.1, 0.95);
    return share + rate * (r - share);
}

// A down step that removed less than the given share of its predicted drop.
bool fell_short(double before, double predicted, double after, double ratio) {
    // With a load of 1.0, 0.7375 predicted and ratio 0.3, at least 0.079 must go: ending at 0.95
    // falls short, ending at 0.9 does not.
    const double drop = before - predicted;
    return drop > 0.0 && drop * ratio > before - after;
}

// The time is stored with the text so the host can tell a decision of this tick from an older one.
template <typename Ctl>
void set_reason(Ctl* c, const char* reason, double now) {
    c->reason = reason;
    c->reason_time = now;
}

// Limits the ceiling to 1..32 and the floor to 1..ceiling before clamping the start level, so the
// bounds are in order whatever the caller passes.
template <typename Ctl>
void init_common(Ctl* c, int32_t floor, int32_t ceiling, int32_t start, double up_block) {
    c->ceiling = ceiling <= 0 ? 1 : std::min(ceiling, 32);
    c->floor = floor <= 0 ? 1 : std::min(floor, c->ceiling);
    c->level = std::clamp(start, c->floor, c->ceiling);
    for (int i = 0; i < kDynresLevels; ++i) {
        c->up_time[i] = kNever;
        c->up_block_until[i] = kNever;
        c->up_block_s[i] = up_block;
    }
    c->hold_until = c->last_change = c->down_block_until = kNever;
    c->reason = kStart;
    c->reason_time = kNever;
}

// Seconds until an up step into this level is allowed again; a null controller or a level outside
// the table gives 0.
template <typename Ctl>
double up_blocked(const Ctl* c, int32_t level, double now) {
    if (!c || level < 0 || level >= kDynresLevels) return 0.0;
    return std::max(c->up_block_until[level] - now, 0.0);
}

// A level left by a down step soon after the up step into it gets its up
// step blocked, for twice as long at each reversal.
template <typename Ctl>
void quick_reversal(Ctl* c, double now, double window, double longest) {
    // This must still be the old level, so callers run it before they assign the new one. With a
    // first block of 10 s, repeated reversals block for 10, 20, 40, 80 and then 160 s.
    const int32_t l = c->level;
    if (now - c->up_time[l] < window) {
        c->up_block_until[l] = now + c->up_block_s[l];
        c->up_block_s[l] = std::min(longest, 2.0 * c->up_block_s[l]);
        ++c->relapses;
    }
    // Forgets the up step once the level is left, so a later departure is not measured against it.
    c->up_time[l] = kNever;
}

// A hold discards the open window; so does a force or its release.
template <typename Ctl>
void hold_common(Ctl* c, double now, double seconds, void (*reset)(Ctl*)) {
    // A hold can only lengthen a running one, and a negative length counts as zero, but the open
    // window is dropped either way.
    c->hold_until = std::max(c->hold_until, now + std::max(seconds, 0.0));
    reset(c);
}

// A level above 0 is clamped and stays fixed, since the sample functions return early while forced
// is set. A release keeps the present level and lets measuring begin again with an empty window.
// The reason's time is not touched.
template <typename Ctl>
int32_t force_common(Ctl* c, int32_t level, void (*reset)(Ctl*)) {
    c->pend = 0;
    if (level > 0) {
        c->forced = c->level = std::clamp(level, c->floor, c->ceiling);
        c->reason = kForced;
    } else {
        c->forced = 0;
        c->reason = kReleased;
    }
    reset(c);
    return c->level;
}

// After long enough on a level since the up step into it, the next block starts at its first
// length again. A block already running is not lifted.
template <typename Ctl>
void forgive(Ctl* c, double now, double after, double first_block) {
    const int32_t l = c->level;
    if (now - c->up_time[l] >= after) {
        c->up_time[l] = kNever;
        c->up_block_s[l] = first_block;
    }
}

// ---- frame-time controller ----

void res_reset(DynresCtl* c) {
    if (c->win_count > 0) ++c->held_windows;
    c->win_target = c->win_busy = c->win_interval = 0.0;
    c->win_count = c->win_late = 0;
    c->headroom_s = 0.0;
    c->up_armed = 0;
    // Stands for no previous window: -1 can never exceed the two-window busy limit, so that rule
    // needs two fresh windows.
    c->prev_load = -1.0;
    c->pend = 0;
}

// Notes what a step should achieve, for res_judge. It reads c->level as the starting point, so it
// has to run before the level changes.
void res_pend(DynresCtl* c, int32_t to, int32_t down, double load) {
    c->pend = 1;
    c->pend_from = c->level;
    c->pend_to = to;
    c->pend_windows = 0;
    c->pend_down = down;
    c->pend_load = load;
    c->pend_predicted = predict(c->scaled_share, load, c->level, to);
}

// Frame with enough slack for the learned step cost: take the armed up step.
bool res_up_now(DynresCtl* c, double now, const DynresSample* s) {
    // With a 16.7 ms period and 13 ms busy, 3.7 ms is left, less than the initial cost of 4 ms, so
    // the armed step waits for a lighter frame.
    const double busy = std::max(s->busy_s, 0.0);
    if (!c->up_armed || s->period_s - busy < c->step_cost || c->level >= c->ceiling) return false;
    res_pend(c, c->level + 1, 0, c->load);
    ++c->level;
    // Starts the clock for quick_reversal and forgive at the new level.
    c->up_time[c->level] = now;
    ++c->ups;
    c->last_change_up = 1;
    c->headroom_s = 0.0;
    c->up_armed = 0;
    c->prev_load = -1.0;
    c->last_change = now;
    set_reason(c, kHeadroom, now);
    return true;
}

// Decides whether the last step did what was predicted. A down step that fell short plans its own
// undo and blocks further down steps; any other step, up or down, teaches the scaled share.
void res_judge(DynresCtl* c, double now) {
    const double* p = c->params;
    c->pend = 0;
    if (c->pend_down && fell_short(c->pend_load, c->pend_predicted, c->load, p[R_SHORTFALL])) {
        // Each failure doubles the next block: 30, 60, 120, 240, then 480 s. More than 300 s since
        // the last failure starts again at 30.
        if (now - c->last_not_bound > p[R_DOWN_QUIET]) c->down_block_s = p[R_DOWN_BLOCK];
        c->down_block_until = now + c->down_block_s;
        c->down_block_s = std::min(p[R_DOWN_BLOCK_MAX], 2.0 * c->down_block_s);
        c->last_not_bound = now;
        c->undo_level = c->pend_from;
        // The return is only scheduled here; res_undo carries it out at the first closed window
        // after the delay.
        c->undo_time = now + p[R_UNDO_DELAY];
        set_reason(c, kNotBound, now);
        return;
    }
    c->scaled_share = learn_share(c->scaled_share, p[R_LEARN], c->pend_load, c->load, c->pend_from, c->pend_to);
}

// An undo_level of 0 means none is planned. True tells res_window that the level changed, so the
// load just measured no longer fits it and must not lead to another decision.
bool res_undo(DynresCtl* c, double now) {
    if (c->undo_level == 0 || now < c->undo_time) return false;
    const int32_t target = std::clamp(c->undo_level, c->floor, c->ceiling);
    c->undo_level = 0;
    if (target == c->level) return false;
    c->level = target;
    ++c->undos;
    c->prev_load = -1.0;
    // Counts as an up step, so the next one needs the shorter spacing of 3 s instead of 5.
    c->last_change_up = 1;
    c->headroom_s = 0.0;
    c->up_armed = 0;
    c->last_change = now;
    set_reason(c, kUndo, now);
    return true;
}

// Finds the highest lower level predicted to fit 0.8. From level 4 with share 0.6, load 1.0 gives
// 0.7375 at level 3 and stops there; load 1.3 gives 0.96 at 3 and 0.715 at 2, so it takes 2. If
// none fits, the floor is used.
int32_t res_down_target(const DynresCtl* c) {
    for (int32_t l = c->level - 1; l >= c->floor; --l)
        if (predict(c->scaled_share, c->load, c->level, l) <= c->params[R_DOWN_TARGET]) return l;
    return c->floor;
}

void res_busy(DynresCtl* c, double now) {
    const double* p = c->params;
    c->headroom_s = 0.0;
    c->up_armed = 0;
    // Down steps are normally 2 s apart, but a window with 6 or more late frames does not wait.
    const bool spaced = now - c->last_down >= p[R_DOWN_SPACING] || c->late >= p[R_SPACING_LATE];
    if (c->level <= c->floor || now < c->down_block_until || !spaced) return;
    set_reason(c, c->late >= p[R_BUSY_LATE] ? kBusyLate : kBusyTwo, now);
    // The target, the reversal check and the pending record all read the old level, so the
    // assignment comes after them.
    const int32_t to = res_down_target(c);
    quick_reversal(c, now, p[R_REVERSAL], p[R_UP_BLOCK_MAX]);
    res_pend(c, to, 1, c->load);
    c->level = to;
    ++c->downs;
    c->prev_load = -1.0;
    c->last_change_up = 0;
    c->last_change = c->last_down = now;
}

// Gathers proof that the next level would fit and only arms the up step; res_up_now takes it later
// on a frame with slack.
void res_idle(DynresCtl* c, double now, double window_target) {
    const double* p = c->params;
    if (c->level >= c->ceiling) {
        c->headroom_s = 0.0;
        c->up_armed = 0;
        return;
    }
    // One late frame, or a predicted load above 0.75 one level up, starts the count again. At 0.5
    // s a window, six good windows in a row make the 3 s needed. Level + 1 is within range because
    // of the return above.
    if (c->late > 0 || predict(c->scaled_share, c->load, c->level, c->level + 1) > p[R_UP_LOAD]) {
        c->headroom_s = 0.0;
    } else {
        c->headroom_s += window_target;
    }
    const double spacing = c->last_change_up ? p[R_UP_AFTER_UP] : p[R_UP_AFTER_DOWN];
    c->up_armed = c->headroom_s >= p[R_UP_SECONDS] - kEps && now - c->last_change >= spacing &&
                  now >= c->up_block_until[c->level + 1];
}

// A closed window: verification, undo, forgiveness, then the decision.
void res_window(DynresCtl* c, double now) {
    const double* p = c->params;
    // Kept because the sum is cleared below, while res_idle still needs the window's length.
    const double window_target = c->win_target;
    c->load = c->win_busy / c->win_target;
    c->vblank_hz = c->win_interval > 0.0 ? c->win_count / c->win_interval : 0.0;
    c->late = c->win_late;
    ++c->windows;
    c->win_target = c->win_busy = c->win_interval = 0.0;
    c->win_count = c->win_late = 0;
    bool waiting = false;
    if (c->pend) {
        // The first window after a step is skipped. An up step comes in mid-window, so that window
        // mixes frames of both levels.
        if (++c->pend_windows > 1) {
            res_judge(c, now);
        } else {
            waiting = true;
        }
    }
    if (res_undo(c, now)) return;
    forgive(c, now, p[R_FORGIVE], p[R_UP_BLOCK]);
    const double prev = c->prev_load;
    c->prev_load = c->load;
    // No new step while one is unverified or an undo is planned, so a measured change in load
    // belongs to a single step.
    if (waiting || c->undo_level != 0) return;
    // Either one window at 0.9 with two late frames, or two in a row above 0.92 without needing
    // late ones.
    const bool busy = (c->load >= p[R_BUSY_LOAD] && c->late >= p[R_BUSY_LATE]) ||
                      (c->load > p[R_BUSY_TWO] && prev > p[R_BUSY_TWO]);
    if (busy) {
        res_busy(c, now);
    } else {
        res_idle(c, now, window_target);
    }
}

// ---- render-budget controller ----

void rt_reset(DynrtCtl* c) {
    if (c->win_count > 0) ++c->held_windows;
    c->win_target = c->win_interval = c->win_cost = c->win_bp = c->win_gen = 0.0;
    c->win_count = 0;
    c->win_frames = 0;
    c->streak = 0;
    c->headroom_s = 0.0;
    c->pend = 0;
}

// Also keeps the queue share before the step, so rt_judge can see whether the step emptied a full
// queue.
void rt_pend(DynrtCtl* c, int32_t to, int32_t down) {
    c->pend = 1;
    c->pend_from = c->level;
    c->pend_to = to;
    c->pend_windows = 0;
    c->pend_down = down;
    c->pend_load = c->load;
    c->pend_bp = c->bp_share;
    c->pend_predicted = predict(c->scaled_share, c->load, c->level, to);
}

// Second strike: back to the level before the first struck step, down steps
// blocked. Returns true when that ends the window.
bool rt_judge(DynrtCtl* c, double now) {
    const double* p = c->params;
    c->pend = 0;
    // A step that took the blocked share from 5 percent or more to under 1 percent did its job,
    // even if the load hardly fell.
    const bool relieved = c->pend_bp >= p[T_BP_FULL] && c->bp_share < p[T_BP_EMPTY];
    if (c->pend_down && !relieved && fell_short(c->pend_load, c->pend_predicted, c->load, p[T_SHORTFALL])) {
        c->descent_armed = 0;
        if (!c->strike) {
            // One weak result may be noise, so the first strike only records where it began and
            // lets the window go on to its decision.
            c->strike = 1;
            c->strike_level = c->pend_from;
            c->strike_time = now;
            set_reason(c, kOneStrike, now);
            return false;
        }
        c->strike = 0;
        if (now - c->last_down_block > p[T_DOWN_QUIET]) c->down_block_s = p[T_DOWN_BLOCK];
        // Returns to the higher starting point of the two steps: if 5 to 4 and then 4 to 3 both
        // fell short, the level goes back to 5.
        const int32_t target = std::clamp(std::max(c->pend_from, c->strike_level), c->floor, c->ceiling);
        c->down_block_until = now + c->down_block_s;
        c->down_block_s = std::min(p[T_DOWN_BLOCK_MAX], 2.0 * c->down_block_s);
        c->last_down_block = now;
        if (target != c->level) {
            c->level = target;
            ++c->undos;
            c->last_change = now;
        }
        c->headroom_s = 0.0;
        c->streak = 0;
        set_reason(c, kTwoStrikes, now);
        return true;
    }
    if (c->pend_down) c->strike = 0;
    c->scaled_share = learn_share(c->scaled_share, p[T_LEARN], c->pend_load, c->load, c->pend_from, c->pend_to);
    return false;
}

// Goes down one level, or several while a descent is armed and the load, not just a full queue,
// calls for it. The level is assigned after quick_reversal and rt_pend because both read the old
// one.
void rt_step_down(DynrtCtl* c, double now) {
    const double* p = c->params;
    int32_t to = c->level - 1;
    if (c->descent_armed) {
        if (c->load >= p[T_ONE_WINDOW] || c->streak >= p[T_OVER_WINDOWS]) {
            to = dynrt_descent_target(c, c->load, c->level);
            if (to < c->level - 1) {
                ++c->fast_downs;
                set_reason(c, kFastDescent, now);
            }
        }
        // Marks that the armed descent has been used; rt_decide then ends it at the first window
        // no longer over budget.
        c->descent_taken = 1;
    }
    quick_reversal(c, now, p[T_REVERSAL], p[T_UP_BLOCK_MAX]);
    rt_pend(c, to, 1);
    c->level = to;
    ++c->downs;
    c->streak = 0;
    c->last_change = now;
}

// Needs 3 s of windows with a nearly empty queue and a predicted load of at most 0.7 one level up.
// Unlike the frame-time controller it steps at once when the window closes.
void rt_up_test(DynrtCtl* c, double now, double window_target) {
    const double* p = c->params;
    if (c->level >= c->ceiling) {
        c->headroom_s = 0.0;
        return;
    }
    if (c->bp_share >= p[T_BP_EMPTY] || predict(c->scaled_share, c->load, c->level, c->level + 1) > p[T_UP_LOAD]) {
        c->headroom_s = 0.0;
    } else {
        c->headroom_s += window_target;
    }
    if (c->headroom_s < p[T_UP_SECONDS] - kEps || now - c->last_change < p[T_UP_SPACING] ||
        now < c->up_block_until[c->level + 1])
        return;
    // Going up means the load has settled, so later down steps go one level at a time again.
    c->descent_armed = 0;
    rt_pend(c, c->level + 1, 0);
    ++c->level;
    c->up_time[c->level] = now;
    ++c->ups;
    c->headroom_s = 0.0;
    c->last_change = now;
    set_reason(c, kHeadroom, now);
}

// Sorts the window into over budget or not. A guest-bound window is never treated as over, since a
// lower scale would not speed the guest up, but it may still lead to an up step.
void rt_decide(DynrtCtl* c, double now, double window_target) {
    const double* p = c->params;
    const bool over_budget = c->load >= 1.0 - p[T_MARGIN];
    const bool full = c->bp_share >= p[T_BP_FULL];
    if (c->guest_bound || !(over_budget || full)) {
        c->over = 0;
        c->streak = 0;
        if (c->descent_taken) c->descent_armed = 0;
        if (c->guest_bound) set_reason(c, kGuestBound, now);
        rt_up_test(c, now, window_target);
        return;
    }
    c->over = 1;
    c->headroom_s = 0.0;
    ++c->streak;
    if (c->level <= c->floor) {
        set_reason(c, kAtFloor, now);
        return;
    }
    // During a block the streak keeps growing, so a step can follow in the first window after it
    // ends.
    if (now < c->down_block_until) return;
    // A full queue or a load of 1.0 acts after one window. A load between 0.85 and 1.0 needs two
    // in a row, so a single spike costs no resolution.
    if (full) {
        set_reason(c, kQueueFull, now);
    } else if (c->load >= p[T_ONE_WINDOW]) {
        set_reason(c, kOverInterval, now);
    } else if (c->streak >= p[T_OVER_WINDOWS]) {
        set_reason(c, kOverBudget, now);
    } else {
        return;
    }
    rt_step_down(c, now);
}

void rt_window(DynrtCtl* c, double now) {
    const double* p = c->params;
    ++c->windows;
    // The sums are copied out and cleared first, so each early return below leaves an empty window
    // for the next sample.
    const double target = c->win_target, interval = c->win_interval, cost = c->win_cost, bp = c->win_bp,
                 gen = c->win_gen;
    const int32_t count = c->win_count;
    const uint64_t frames = c->win_frames;
    c->win_target = c->win_interval = c->win_cost = c->win_bp = c->win_gen = 0.0;
    c->win_count = 0;
    c->win_frames = 0;
    // Too few rendered frames make a poor average, so under 0.5 frames per sample the window is
    // counted as thin and the pending check is dropped. The zero test also protects the divisions.
    if (frames == 0 || static_cast<double>(frames) < p[T_MIN_FRAMES] * count) {
        ++c->thin_windows;
        c->streak = 0;
        c->headroom_s = 0.0;
        c->pend = 0;
        return;
    }
    const double per_frame = cost / static_cast<double>(frames), mean_target = target / count;
    // Cost per rendered frame over the mean target. Fifteen frames costing 0.15 s are 10 ms each,
    // which against 16.7 ms gives a load of 0.6.
    c->load = per_frame / mean_target;
    c->load_nogen = (cost - gen) / static_cast<double>(frames) / mean_target;
    c->bp_share = interval > 0.0 ? bp / interval : 0.0;
    c->guest_hz = interval > 0.0 ? count / interval : 0.0;
    if (c->descent_armed) {
        // The 6 s limit starts at the first usable window after arming, so a hold in between does
        // not use it up.
        if (c->descent_deadline == 0.0) c->descent_deadline = now + p[T_DESCENT_S];
        if (c->descent_deadline < now) c->descent_armed = 0;
    }
    const double mean_interval = interval / count;
    // The guest is the slow part when the queue is empty, intervals run 3 percent over target and
    // the render cost fits in 90 percent of them. An interval of 20 ms for a 16.7 ms target with
    // 10 ms of cost qualifies.
    c->guest_bound = c->bp_share < p[T_BP_EMPTY] && mean_interval > p[T_GUEST_INTERVAL] * mean_target &&
                     p[T_GUEST_COST] * mean_interval > per_frame;
    if (c->guest_bound) ++c->guest_bound_windows;
    bool first_after_step = false;
    if (c->pend) {
        if (++c->pend_windows > 1) {
            if (rt_judge(c, now)) return;
        } else {
            first_after_step = true;
        }
    }
    // Comes after the judgement, so a second failure is weighed against the old strike before it
    // expires.
    if (c->strike && now - c->strike_time > p[T_STRIKE_S]) c->strike = 0;
    forgive(c, now, p[T_FORGIVE], p[T_UP_BLOCK]);
    if (first_after_step) return;
    rt_decide(c, now, target);
}

}  // namespace

extern "C" {

void dynres_default_params(double* params) {
    if (params) std::copy(kResDefaults, kResDefaults + kDynresParams, params);
}

// Null params select the defaults; otherwise kDynresParams values are read. The structure is
// cleared completely, so a force, learned values and counters are lost.
const char* dynres_init(DynresCtl* c, const double* params, int32_t floor, int32_t ceiling, int32_t start) {
    if (!c) return kStart;
    *c = DynresCtl{};
    const double* src = params ? params : kResDefaults;
    std::copy(src, src + kDynresParams, c->params);
    init_common(c, floor, ceiling, start, c->params[R_UP_BLOCK]);
    c->scaled_share = c->params[R_SHARE];
    c->step_cost = c->params[R_STEP_COST];
    c->down_block_s = c->params[R_DOWN_BLOCK];
    c->prev_load = -1.0;
    c->last_down = c->last_not_bound = c->undo_time = kNever;
    return kStart;
}

void dynres_hold(DynresCtl* c, double now, double seconds) {
    if (c) hold_common(c, now, seconds, res_reset);
}

int32_t dynres_force(DynresCtl* c, int32_t level) {
    if (!c) return 0;
    // A new force cancels a planned undo, which would otherwise move the level after the release.
    if (level > 0) c->undo_level = 0;
    return force_common(c, level, res_reset);
}

void dynres_note_step_cost(DynresCtl* c, double seconds) {
    // Moves 30 percent of the way to each new measurement: 4 ms followed by a 14 ms step gives 7
    // ms.
    if (c && seconds > 0.0) c->step_cost += 0.3 * (seconds - c->step_cost);
}

// Takes one frame and returns the level to use. Forced, transient and held frames leave before
// anything is summed, so windows contain only normal play.
int32_t dynres_sample(DynresCtl* c, double now, const DynresSample* s) {
    if (!c) return 0;
    // Written as a negated comparison so that a NaN period is refused along with zero and negative
    // ones.
    if (c->forced > 0 || !s || !(s->period_s > 0.0)) return c->level;
    if (s->transient) {
        res_reset(c);
        return c->level;
    }
    if (now < c->hold_until) {
        if (c->win_count > 0) res_reset(c);
        return c->level;
    }
    const double* p = c->params;
    // An interval beyond four periods is a stall and not load; it starts a 1 s hold instead of
    // spoiling the window.
    if (s->interval_s > s->period_s * p[R_GAP]) {
        c->hold_until = std::max(c->hold_until, now + std::max(p[R_GAP_HOLD], 0.0));
        res_reset(c);
        set_reason(c, kGap, now);
        return c->level;
    }
    // Tried before the frame is added, so the frame on which the step is taken does not enter the
    // window.
    if (res_up_now(c, now, s)) return c->level;
    c->win_target += s->period_s;
    c->win_busy += std::max(s->busy_s, 0.0);
    c->win_interval += s->interval_s;
    ++c->win_count;
    if (s->interval_s > s->period_s * p[R_LATE]) ++c->win_late;
    if (c->win_target >= p[R_WINDOW] - kEps) res_window(c, now);
    return c->level;
}

double dynres_up_blocked_s(const DynresCtl* c, int32_t level, double now) {
    return up_blocked(c, level, now);
}

double dynres_predict(const DynresCtl* c, double load, int32_t from, int32_t to) {
    return c ? predict(c->scaled_share, load, from, to) : load;
}

void dynrt_default_params(double* params) {
    if (params) std::copy(kRtDefaults, kRtDefaults + kDynrtParams, params);
}

const char* dynrt_init(DynrtCtl* c, const double* params, int32_t floor, int32_t ceiling, int32_t start) {
    if (!c) return kStart;
    *c = DynrtCtl{};
    const double* src = params ? params : kRtDefaults;
    std::copy(src, src + kDynrtParams, c->params);
    init_common(c, floor, ceiling, start, c->params[T_UP_BLOCK]);
    c->scaled_share = c->params[T_SHARE];
    c->down_block_s = c->params[T_DOWN_BLOCK];
    c->last_down_block = c->strike_time = kNever;
    // A new controller may make one fast descent straight away, unless the parameters switch it
    // off with a time of 0.
    c->descent_armed = c->params[T_DESCENT_S] > 0.0 ? 1 : 0;
    return kStart;
}

void dynrt_hold(DynrtCtl* c, double now, double seconds) {
    if (c) hold_common(c, now, seconds, rt_reset);
}

int32_t dynrt_force(DynrtCtl* c, int32_t level) {
    return c ? force_common(c, level, rt_reset) : 0;
}

// Setting the deadline to 0 makes rt_window start the time limit afresh, even if an earlier
// descent was still running.
void dynrt_arm_descent(DynrtCtl* c) {
    if (!c || !(c->params[T_DESCENT_S] > 0.0)) return;
    c->descent_armed = 1;
    c->descent_taken = 0;
    c->descent_deadline = 0.0;
}

int32_t dynrt_sample(DynrtCtl* c, double now, const DynrtSample* s) {
    if (!c) return 0;
    if (c->forced > 0 || !s || !(s->period_s > 0.0)) return c->level;
    if (s->transient) {
        rt_reset(c);
        return c->level;
    }
    if (now < c->hold_until) {
        if (c->win_count > 0) rt_reset(c);
        return c->level;
    }
    const double* p = c->params;
    // Time spent blocked on the render thread is queue pressure, not a stall, so it is taken off
    // first. At a 16.7 ms period the limit is 66.7 ms: 80 ms with 30 ms blocked is no gap.
    if (s->interval_s - std::max(s->blocked_s, 0.0) > s->period_s * p[T_GAP]) {
        c->hold_until = std::max(c->hold_until, now + std::max(p[T_GAP_HOLD], 0.0));
        rt_reset(c);
        set_reason(c, kGap, now);
        return c->level;
    }
    c->win_target += s->period_s;
    c->win_interval += s->interval_s;
    ++c->win_count;
    // A tick without frames still adds its interval and target, but its cost is left out, as there
    // is no frame to charge it to.
    if (s->frames > 0 && s->busy_s >= 0.0) {
        c->win_frames += s->frames;
        c->win_cost += s->busy_s;
        // Capped at the busy time so that the load without generation cannot go below zero.
        c->win_gen += std::min(s->busy_s, std::max(s->gen_s, 0.0));
    }
    if (s->blocked_s > 0.0) c->win_bp += s->blocked_s;
    if (c->win_target >= p[T_WINDOW] - kEps) rt_window(c, now);
    return c->level;
}

double dynrt_up_blocked_s(const DynrtCtl* c, int32_t level, double now) {
    return up_blocked(c, level, now);
}

double dynrt_predict(const DynrtCtl* c, double load, int32_t from, int32_t to) {
    return c ? predict(c->scaled_share, load, from, to) : load;
}

// Assumes the whole load follows the pixel count, unlike dynrt_predict. Load 1.5 at level 5 gives
// 0.96 at level 4 and 0.54 at level 3, so with a limit of 0.78 it picks 3.
int32_t dynrt_descent_target(const DynrtCtl* c, double load, int32_t level) {
    if (!c) return level;
    // With at most one level above the floor there is nothing to search; a level already below the
    // floor is returned as it is, not raised.
    if (level - 1 <= c->floor) return std::min(level, c->floor);
    const double limit = c->params[T_DESCENT_LOAD];
    for (int32_t l = level - 1; l > c->floor; --l)
        if (load * l * l / (static_cast<double>(level) * level) <= limit) return l;
    return c->floor;
}

}  // extern "C"

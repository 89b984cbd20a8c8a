// The two dynamic-resolution controllers of the frame pipeline: the
// frame-time controller (dynres_), which judges the host's own frame timing,
// and the render-budget controller (dynrt_), which judges the render
// thread's cost per frame and the producer's back-pressure. Both are pure
// state machines over a record the caller owns: no clock, thread, lock or
// allocation. The host side (dynamic_resolution) feeds them one sample per
// frame and applies the level they return.
#pragma once

#include <cstdint>

constexpr int kDynresParams = 26;
constexpr int kDynrtParams = 27;
constexpr int kDynresLevels = 33;  // levels 0..32 (0 never used)

struct DynresSample {
    double period_s, interval_s, busy_s;
    int32_t transient;  // the frame is not representative
};

// The frame-time controller's state. The params array holds the 26
// parameters in their documented order (counts stored as doubles).
struct DynresCtl {
    double params[kDynresParams];
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    // The open window.
    double win_target, win_busy, win_interval;
    int32_t win_count, win_late;
    // The last closed window.
    double load, vblank_hz;
    int32_t late;
    double prev_load;  // -1: none
    double hold_until, headroom_s;
    int32_t up_armed, last_change_up;
    double last_change, last_down;
    double up_time[kDynresLevels], up_block_until[kDynresLevels], up_block_s[kDynresLevels];
    double down_block_until, down_block_s, last_not_bound;
    // The pending verification of the last step.
    int32_t pend, pend_from, pend_to, pend_windows, pend_down;
    double pend_load, pend_predicted;
    // The pending undo of a step that did not lower the load.
    int32_t undo_level;
    double undo_time;
    double step_cost;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char* reason;
    double reason_time;
};

struct DynrtSample {
    double period_s, interval_s;
    uint64_t frames;  // frames the render thread completed
    double busy_s;    // their render cost, frame generation included
    double blocked_s; // producer back-pressure
    int32_t transient;
    double gen_s;     // frame-generation share of busy_s
};

// The render-budget controller's state (27 parameters).
struct DynrtCtl {
    double params[kDynrtParams];
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    double win_target, win_interval, win_cost, win_bp, win_gen;
    int32_t win_count;
    uint64_t win_frames;
    double load, bp_share, guest_hz, load_nogen;
    int32_t guest_bound, over, streak;
    double hold_until, headroom_s, last_change;
    double up_time[kDynresLevels], up_block_until[kDynresLevels], up_block_s[kDynresLevels];
    double down_block_until, down_block_s, last_down_block;
    int32_t pend, pend_from, pend_to, pend_windows, pend_down;
    double pend_load, pend_predicted, pend_bp;
    int32_t strike, strike_level;
    double strike_time;
    int32_t descent_armed, descent_taken;
    double descent_deadline;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char* reason;
    double reason_time;
};

extern "C" {
void dynres_default_params(double* params);
// Clamps ceiling to 1..32, floor to 1..ceiling and start into range; null
// params give the defaults. Returns "start".
const char* dynres_init(DynresCtl* ctl, const double* params, int32_t floor, int32_t ceiling, int32_t start);
int32_t dynres_force(DynresCtl* ctl, int32_t level);
void dynres_hold(DynresCtl* ctl, double now_s, double seconds);
void dynres_note_step_cost(DynresCtl* ctl, double seconds);
int32_t dynres_sample(DynresCtl* ctl, double now_s, const DynresSample* sample);
double dynres_up_blocked_s(const DynresCtl* ctl, int32_t level, double now_s);
double dynres_predict(const DynresCtl* ctl, double load, int32_t from, int32_t to);

void dynrt_default_params(double* params);
const char* dynrt_init(DynrtCtl* ctl, const double* params, int32_t floor, int32_t ceiling, int32_t start);
int32_t dynrt_force(DynrtCtl* ctl, int32_t level);
void dynrt_hold(DynrtCtl* ctl, double now_s, double seconds);
void dynrt_arm_descent(DynrtCtl* ctl);
int32_t dynrt_sample(DynrtCtl* ctl, double now_s, const DynrtSample* sample);
double dynrt_up_blocked_s(const DynrtCtl* ctl, int32_t level, double now_s);
double dynrt_predict(const DynrtCtl* ctl, double load, int32_t from, int32_t to);
int32_t dynrt_descent_target(const DynrtCtl* ctl, double load, int32_t level);
}

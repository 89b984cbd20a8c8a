// The two dynamic-resolution controllers of the frame pipeline: one measured
// per VBlank, one on the render thread. The host side (dynamic_resolution)
// feeds them samples and applies the level they return.
#pragma once

#include <cstdint>

constexpr int kDynresParams = 26;
constexpr int kDynrtParams = 8;
constexpr int kDynresLevels = 33;  // levels 0..32

struct DynresSample {
    double period_s, interval_s, busy_s;
    int32_t transient;
};

struct DynresCtl {
    double params[kDynresParams];
    int32_t floor, ceiling, level, forced;
    double hold_until, load;
    int32_t late;
    double vblank_hz, scaled_share;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    double down_block_until;
    double up_block_until[kDynresLevels];
    double step_cost;
    const char* reason;
    double reason_time;
    int32_t window_frames;
};

struct DynrtSample {
    double period_s, interval_s;
    uint64_t frames;
    double busy_s, blocked_s;
    int32_t transient;
    double gen_s;
};

struct DynrtCtl {
    double params[kDynrtParams];
    int32_t floor, ceiling, level, forced;
    double hold_until, load, bp_share, guest_hz, scaled_share;
    int32_t guest_bound, over, descent_armed;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    double down_block_until;
    double up_block_until[kDynresLevels];
    const char* reason;
    double reason_time;
    int32_t window_frames;
};

extern "C" {
void dynres_default_params(double* params);
const char* dynres_init(DynresCtl* ctl, const double* params, int32_t floor, int32_t ceiling, int32_t start);
int32_t dynres_force(DynresCtl* ctl, int32_t level);
void dynres_hold(DynresCtl* ctl, double now_s, double seconds);
void dynres_note_step_cost(DynresCtl* ctl, double seconds);
int32_t dynres_sample(DynresCtl* ctl, double now_s, const DynresSample* sample);
double dynres_up_blocked_s(const DynresCtl* ctl, int32_t level, double now_s);

void dynrt_default_params(double* params);
const char* dynrt_init(DynrtCtl* ctl, const double* params, int32_t floor, int32_t ceiling, int32_t start);
int32_t dynrt_force(DynrtCtl* ctl, int32_t level);
void dynrt_hold(DynrtCtl* ctl, double now_s, double seconds);
void dynrt_arm_descent(DynrtCtl* ctl);
int32_t dynrt_sample(DynrtCtl* ctl, double now_s, const DynrtSample* sample);
double dynrt_up_blocked_s(const DynrtCtl* ctl, int32_t level, double now_s);
}

// Blend timing for frame interpolation: the schedule plans, for one guest
// frame interval, the host ticks at which blended pictures are presented and
// their blend factors; the flip tracker learns how many vertical blanks one
// game frame lasts, so games at 30 or 20 frames/s blend across their whole
// frame. Plain value records with pure arithmetic; none allocates, and every
// operation accepts a null record.
#pragma once

#include <stdint.h>

extern "C" {

struct FrameInterpolationSchedule {
    double anchor_end;    // end of the last planned window; the next continues from it
    double next_present;  // tick of the next planned present
    double window_start;  // blend factor 0 of the window
    double window_end;    // blend factor 1
    double host_period;   // ticks between presents; <= 0 means "no schedule"
    double blend_from;    // blend value at the window start, 0..1
    double blend_to;      // blend value at the window end, never below blend_from
};

struct FrameFlipTracker {
    uint32_t since_flip;  // blanks since the last flip, saturating at 65,535
    uint32_t cadence;     // blanks per game frame, 1..4
    uint32_t flips;       // flips seen, saturating
};

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* schedule);
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* schedule, uint64_t now, uint64_t ticks_per_second,
                                       double guest_hz, double host_hz);
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* schedule, uint64_t now,
                                             uint64_t ticks_per_second, double guest_hz, double host_hz,
                                             double blend_from, double blend_to);
int frame_interpolation_schedule_next(FrameInterpolationSchedule* schedule, uint64_t now, uint64_t* out_tick,
                                      float* out_alpha);
int frame_interpolation_schedule_due(FrameInterpolationSchedule* schedule, uint64_t now, double limit,
                                     uint64_t* out_tick);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule* schedule);
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* schedule);

void frame_flip_tracker_reset(FrameFlipTracker* tracker);
int frame_flip_is_new_frame(int32_t geometry_changed, int32_t no_capture_yet, int32_t forced, int32_t x, int32_t y,
                            int32_t previous_x, int32_t previous_y);
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* tracker, int32_t flipped, double* out_phase,
                                   double* out_next_phase);
}

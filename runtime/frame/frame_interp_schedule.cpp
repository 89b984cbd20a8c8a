/*
 * Maps host presents onto guest frame windows and measures how many blanks a game frame lasts. A
 * begin call sets the window and blend range; presents are then taken either with next, which
 * advances by itself, or with due followed by consume. The present grid and the window end carry
 * over into the following begin, so consecutive windows join without a jump. The flip tracker is a
 * separate record, called once per vertical blank, whose phases lie in the same 0..1 range as the
 * blend limits.
 */
#include "runtime/frame/frame_interp_schedule.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kMaxSinceFlip = 65535;
constexpr uint32_t kMaxCadence = 4;
constexpr double kMaxRate = 1000.0;
// A kept phase survives a late begin of up to this many guest periods.
constexpr double kPhaseSlackPeriods = 4.0;

uint64_t round_tick(double t) {
    if (!(t > 0.0)) return 0;
    const double r = t + 0.5;
    // Casting a double outside the uint64_t range is undefined, so such values saturate first.
    if (r >= 18446744073709551616.0) return UINT64_MAX;
    if (r >= 9223372036854775808.0) {
        return static_cast<uint64_t>(r - 9223372036854775808.0) + (uint64_t{1} << 63);
    }
    return static_cast<uint64_t>(r);
}

bool rates_usable(double guest_hz, double host_hz) {
    if (!std::isfinite(guest_hz) || !std::isfinite(host_hz)) return false;
    return guest_hz >= 1.0 && guest_hz <= host_hz && guest_hz <= kMaxRate && host_hz <= kMaxRate;
}

}  // namespace

extern "C" {

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t ticks_per_second,
                                       double guest_hz, double host_hz) {
    return frame_interpolation_schedule_begin_phase(s, now, ticks_per_second, guest_hz, host_hz, 0.0, 1.0);
}

// At 60000 ticks/s, guest 30 Hz and host 60 Hz, a first begin at 10000 makes the window
// 10000..12000 with presents at 11000 and 12000, blends 0.5 and 1. A begin at 12000 continues with
// 13000. Presents at least one host period old are skipped; unusable rates reset the record and
// return 0.
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now_ticks,
                                             uint64_t ticks_per_second, double guest_hz, double host_hz,
                                             double blend_from, double blend_to) {
    if (!s) return 0;
    if (ticks_per_second == 0 || !rates_usable(guest_hz, host_hz)) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double f = static_cast<double>(ticks_per_second);
    const double guest_period = f / guest_hz;
    const double host_period = f / host_hz;
    if (guest_period < 1.0 || host_period < 1.0) {
        frame_interpolation_schedule_reset(s);
        return 0;
    }
    const double now = static_cast<double>(now_ticks);
    // The old phase holds only if the last window ends at most one guest period ahead of now and
    // is not too far behind; otherwise the window restarts at now.
    const bool keep_phase = s->anchor_end > 0.0 && s->anchor_end <= now + guest_period &&
                            now <= s->anchor_end + kPhaseSlackPeriods * guest_period;
    double start = now;
    if (keep_phase) {
        start = s->anchor_end;
    } else {
        s->next_present = now + host_period;
    }
    s->window_start = start;
    s->window_end = s->anchor_end = start + guest_period;
    s->host_period = host_period;
    const bool from_given = blend_from > 0.0;
    s->blend_from = from_given ? std::min(1.0, blend_from) : 0.0;
    s->blend_to = blend_to > 0.0 ? std::min(1.0, blend_to) : 0.0;
    if (from_given) s->blend_to = std::max(s->blend_to, s->blend_from);
    while (now >= s->next_present + host_period) s->next_present += host_period;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_tick,
                                      float* out_alpha) {
    // The half tick of slack keeps a present at the window end from being lost to rounding of the
    // added periods.
    if (!s || s->host_period <= 0.0 || s->next_present > s->window_end + 0.5) return 0;
    double t = std::max(static_cast<double>(now), s->next_present);
    // A late call is pinned to the window end, so the tick returned can lie before now.
    t = std::min(t, s->window_end);
    s->next_present += s->host_period;
    const double length = s->window_end - s->window_start;
    const double f = length > 0.0 ? std::clamp((t - s->window_start) / length, 0.0, 1.0) : 1.0;
    if (out_tick) *out_tick = round_tick(t);
    if (out_alpha) *out_alpha = static_cast<float>(s->blend_from + (s->blend_to - s->blend_from) * f);
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now_ticks, double limit,
                                     uint64_t* out_tick) {
    if (!s || s->host_period <= 0.0 || s->next_present <= 0.0) return 0;
    const double now = static_cast<double>(now_ticks);
    // Drops a missed present only if its successor is also due within the limit. With period 1000,
    // next 11000, now 13500 and limit 12500, it stops at 12000. That tick is reported again until
    // consume advances it.
    while (s->next_present + s->host_period <= now && s->next_present + s->host_period <= limit) {
        s->next_present += s->host_period;
    }
    if (s->next_present > now || s->next_present > limit) return 0;
    if (out_tick) *out_tick = round_tick(s->next_present);
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule* s) {
    if (s && s->host_period > 0.0) s->next_present += s->host_period;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    if (!s || s->window_end <= 0.0) return 0;
    return round_tick(s->window_end);
}

void frame_flip_tracker_reset(FrameFlipTracker* t) {
    if (t) *t = FrameFlipTracker{0, 1, 0};
}

int frame_flip_is_new_frame(int32_t geometry_changed, int32_t no_capture_yet, int32_t forced, int32_t x, int32_t y,
                            int32_t previous_x, int32_t previous_y) {
    return geometry_changed || no_capture_yet || forced || x != previous_x || y != previous_y ? 1 : 0;
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int32_t flipped, double* out_phase, double* out_next_phase) {
    double phase = 0.0;
    double next = 1.0;
    uint32_t result = 0;
    if (t) {
        // A zeroed record has cadence 0, which would divide by zero below.
        if (t->cadence == 0) t->cadence = 1;
        const double cadence = static_cast<double>(t->cadence);
        if (flipped || t->since_flip == 0) {
            // The first flip only starts the count, since no full flip-to-flip distance is known
            // yet. Later ones set the cadence, so 7 blanks between flips are held to 4.
            if (flipped && t->flips > 0) {
                t->cadence = std::clamp<uint32_t>(t->since_flip, 1, kMaxCadence);
                if (t->flips != UINT32_MAX) ++t->flips;
            } else if (flipped) {
                t->flips = 1;
            }
            next = 1.0 / static_cast<double>(t->cadence);
            t->since_flip = 1;
        } else {
            const uint32_t s = t->since_flip;
            // With cadence 2, the flip blank yields phase 0 and next 0.5, the following blank 0.5
            // and 1. A flip that comes late holds both at 1.
            phase = std::min(1.0, s / cadence);
            next = std::min(1.0, (s + 1) / cadence);
            if (s < kMaxSinceFlip) t->since_flip = s + 1;
            result = s;
        }
    }
    if (out_phase) *out_phase = phase;
    if (out_next_phase) *out_next_phase = next;
    return result;
}
}

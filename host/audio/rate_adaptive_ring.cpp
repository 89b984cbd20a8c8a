/*
 * Keeps pushed 16-bit frames as floats in a circular buffer and pulls them out through a
 * precomputed filter table, reading slightly faster or slower as the buffer fills or drains.
 * rab_init must succeed before any call that uses the buffer. write_pos and read_pos only grow;
 * just the buffer indexes wrap at the capacity. Each pull measures the fill, steers the step once
 * for the whole block, then makes its frames. Nothing here locks, and a push can move read_pos
 * too, so calls from two threads must be serialized by the caller.
 */
#include "host/audio/rate_adaptive_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

double blackman(double u) {
    if (u <= -1.0 || u >= 1.0) return 0.0;
    return 0.42 - 0.5 * std::cos(kPi * (u + 1.0)) + 0.08 * std::cos(2.0 * kPi * (u + 1.0));
}

double scaled_sinc(double c, double x) {
    const double y = c * x;
    if (std::fabs(y) < 1e-9) return c;
    return c * std::sin(kPi * y) / (kPi * y);
}

// Each phase is normalised to unity gain so a steady signal passes unchanged
// whatever the fractional read position.
void build_filter(RabState* r) {
    const RabConfig& c = r->cfg;
    // 1.0 stands for half the source rate. When the output rate is lower, the cutoff shrinks with
    // it to keep aliases out: 48000 to 44100 gives 0.92 * 0.91875, about 0.845.
    const double cutoff = c.src_rate > c.dst_rate ? 0.92 * c.dst_rate / c.src_rate : 0.92;
    for (int32_t i = 0; i < c.phases; ++i) {
        const double f = static_cast<double>(i) / c.phases;
        float* row = r->filter + static_cast<size_t>(i) * c.taps;
        double sum = 0.0;
        for (int32_t j = 0; j < c.taps; ++j) {
            // Distance of tap j from the read point: with 32 taps the window covers frames k - 15
            // to k + 16 around read frame k.
            const double x = (1 - r->half_taps + j) - f;
            const double v = blackman(x / r->half_taps) * scaled_sinc(cutoff, x);
            row[j] = static_cast<float>(v);
            sum += v;
        }
        if (sum > 1e-12)
            for (int32_t j = 0; j < c.taps; ++j) row[j] = static_cast<float>(row[j] / sum);
    }
}

double fill_frames(const RabState* r) {
    return std::max(0.0, static_cast<double>(r->write_pos) - r->read_pos);
}

// Steps 2-7 of a pull: filter the fill error and slew the ratio correction.
void steer(RabState* r, uint32_t frames) {
    const RabConfig& c = r->cfg;
    const double dt_ms = std::clamp(frames * 1000.0 / c.dst_rate, 0.1, 100.0);
    const double dt_s = dt_ms / 1000.0;
    const double diff = r->fill_ms - c.target_ms;
    // The error is a fraction of the target: a fill of 198 ms against 180 gives 0.1, and a
    // positive error speeds up reading.
    const double err = std::fabs(diff) < c.deadband_ms ? 0.0 : diff / c.target_ms;
    r->err_filtered += dt_ms / (c.error_tau_ms + dt_ms) * (err - r->err_filtered);
    double w = c.kp * r->err_filtered + r->integral;
    const bool inside = w >= -c.max_adjust && w <= c.max_adjust;
    // The integral stops growing while the output is beyond its limit, unless the error already
    // pulls it back; otherwise it would wind up and overshoot later.
    if (inside || (w > c.max_adjust && r->err_filtered < 0) || (w < -c.max_adjust && r->err_filtered > 0))
        r->integral = std::clamp(r->integral + r->err_filtered * c.ki * dt_s, -c.max_adjust, c.max_adjust);
    w = std::clamp(w, -c.max_adjust, c.max_adjust);
    // Limits how fast the pitch can change: at 0.75 percent per second, a 10 ms block may move the
    // ratio by 0.000075.
    const double d = c.slew_pct_per_s / 100.0 * dt_s;
    r->adjust += std::clamp(w - r->adjust, -d, d);
    r->last_adjust = r->adjust;
    r->step = c.src_rate / c.dst_rate * (1.0 + r->adjust);
}

float interpolate(const RabState* r, int64_t k, int32_t phase, int32_t channel) {
    const int32_t taps = r->cfg.taps;
    const int32_t channels = r->cfg.channels;
    const float* coef = r->filter + static_cast<size_t>(phase) * taps;
    const int64_t cap = r->capacity;
    // k is at least half_taps - 1, where read_pos starts, so the remainder is never negative.
    int64_t idx = (k - r->half_taps + 1) % cap;
    float acc = 0.0f;
    for (int32_t j = 0; j < taps; ++j) {
        acc += coef[j] * r->buf[idx * channels + channel];
        if (++idx == cap) idx = 0;
    }
    return acc;
}

int16_t to_s16(float sample, double gain) {
    // Full scale 1.0 gives 32768, one above the int16_t range, and the filter can overshoot, so
    // the clamp must come before the cast.
    const double v = std::nearbyint(sample * gain * 32768.0);
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

extern "C" {

void rab_config_defaults(RabConfig* cfg) {
    if (!cfg) return;
    *cfg =
        RabConfig{2, 48000.0, 48000.0, 32, 32, 180.0, 280.0, 0.02, 0.0, 0.005, 75.0, 0.75, 1.0, 12.0, 235.0};
}

// Codes 1 to 5 return before the state is touched. After them memset forgets any buffers held, so
// a live ring needs rab_free first.
int32_t rab_init(RabState* ring, const RabConfig* cfg) {
    if (!ring || !cfg) return 1;
    if (cfg->channels != 1 && cfg->channels != 2) return 2;
    if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
    if (cfg->phases < 16) return 4;
    if (!(cfg->src_rate > 0.0) || !(cfg->dst_rate > 0.0)) return 5;
    std::memset(ring, 0, sizeof *ring);
    ring->cfg = *cfg;
    ring->half_taps = cfg->taps / 2;
    ring->filter =
        static_cast<float*>(std::calloc(static_cast<size_t>(cfg->phases) * cfg->taps, sizeof(float)));
    if (!ring->filter) return 6;
    build_filter(ring);
    const double span_ms = std::max(40.0 + cfg->target_ms, cfg->max_ms);
    ring->capacity = static_cast<int64_t>(std::floor(span_ms * cfg->src_rate / 1000.0)) + cfg->taps + 2;
    ring->buf =
        static_cast<float*>(std::calloc(static_cast<size_t>(ring->capacity) * cfg->channels, sizeof(float)));
    if (!ring->buf) {
        std::free(ring->filter);
        ring->filter = nullptr;
        return 7;
    }
    ring->read_pos = ring->half_taps - 1;
    ring->step = cfg->src_rate / cfg->dst_rate;
    return 0;
}

void rab_free(RabState* ring) {
    if (!ring) return;
    std::free(ring->filter);
    std::free(ring->buf);
    ring->filter = nullptr;
    ring->buf = nullptr;
}

void rab_push(RabState* ring, const int16_t* pcm, uint32_t frames) {
    const int32_t channels = ring->cfg.channels;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t pos = ring->write_pos + i;
        // A full ring drops its oldest unread frame, so new sound is kept and the latency stays
        // bounded.
        if (static_cast<double>(pos) - ring->read_pos >= static_cast<double>(ring->capacity - 1)) {
            ring->read_pos += 1.0;
            ++ring->overflow_drops;
        }
        float* dst = ring->buf + static_cast<size_t>(pos % static_cast<uint64_t>(ring->capacity)) * channels;
        for (int32_t c = 0; c < channels; ++c)
            dst[c] = pcm[static_cast<size_t>(i) * channels + c] * (1.0f / 32768.0f);
    }
    ring->write_pos += frames;
    ring->frames_pushed += frames;
}

uint32_t rab_pull(RabState* ring, int16_t* out, uint32_t frames) {
    const RabConfig& c = ring->cfg;
    ring->fill_ms = fill_frames(ring) * 1000.0 / c.src_rate;
    // Until the fill first reaches the target nothing is read, and the wait is not counted as
    // underruns.
    if (!ring->started && ring->fill_ms >= c.target_ms) ring->started = 1;
    steer(ring, frames);
    const double ramp = 1.0 / (c.dst_rate * 0.003);
    for (uint32_t i = 0; i < frames; ++i) {
        const int64_t k = static_cast<int64_t>(std::floor(ring->read_pos));
        double target = 0.0;
        // The filter's newest tap is frame k + half_taps: with 32 taps, k = 100 needs frame 116
        // written.
        if (ring->started && static_cast<uint64_t>(ring->half_taps + k) < ring->write_pos) {
            const int32_t phase =
                std::min(static_cast<int32_t>((ring->read_pos - k) * c.phases), c.phases - 1);
            ring->last_l = interpolate(ring, k, phase, 0);
            if (c.channels == 2) ring->last_r = interpolate(ring, k, phase, 1);
            ring->read_pos += ring->step;
            target = 1.0;
        } else if (ring->started) {
            // read_pos stays put and the last sample repeats while the gain falls, which fades out
            // over 3 ms instead of clicking.
            ++ring->underruns;
        }
        if (ring->gain < target)
            ring->gain = std::min(target, ring->gain + ramp);
        else
            ring->gain = std::max(target, ring->gain - ramp);
        out[static_cast<size_t>(i) * c.channels] = to_s16(ring->last_l, ring->gain);
        if (c.channels == 2) out[static_cast<size_t>(i) * 2 + 1] = to_s16(ring->last_r, ring->gain);
    }
    ring->frames_pulled += frames;
    return frames;
}

double rab_fill_ms(const RabState* ring) {
    return fill_frames(ring) * 1000.0 / ring->cfg.src_rate;
}

void rab_resume_after_sink(RabState* ring) {
    // A ring below target refills before reading resumes; a fuller one carries on. The correction
    // restarts from zero either way, so errors gathered earlier do not bend the pitch.
    if (rab_fill_ms(ring) < ring->cfg.target_ms) ring->started = 0;
    ring->integral = 0.0;
    ring->adjust = 0.0;
    ring->err_filtered = 0.0;
    ring->step = ring->cfg.src_rate / ring->cfg.dst_rate;
}

void rab_get_stats(const RabState* ring, RabStats* out) {
    *out = RabStats{ring->frames_pushed,  ring->frames_pulled, ring->underruns,
                    ring->overflow_drops, ring->fill_ms,       ring->last_adjust};
}
}

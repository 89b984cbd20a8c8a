// The rate-adaptive sample ring between the emulated sound output (producer,
// main thread) and the host audio device's callback (consumer). The reader
// resamples through a polyphase windowed-sinc filter whose step is nudged so
// the ring stays near a target latency: small clock differences between the
// guest and the real device are absorbed without pitch jumps or dropouts.
#pragma once

#include <cstdint>

struct RabConfig {
    int32_t channels;
    double src_rate;
    double dst_rate;
    int32_t taps;
    int32_t phases;
    double target_ms;
    double max_ms;
    double kp;
    double ki;
    double max_adjust;
    double error_tau_ms;
    double slew_pct_per_s;
    double deadband_ms;
    double reserved_low_ms;   // kept for layout; the ring does not read it
    double reserved_high_ms;  // kept for layout; the ring does not read it
};

struct RabState {
    RabConfig cfg;
    int32_t half_taps;
    float* filter;
    float* buf;
    int64_t capacity;
    uint64_t write_pos;
    double read_pos;
    double step;
    double err_filtered;
    double adjust;
    double integral;
    double gain;
    int32_t started;
    float last_l, last_r;
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underruns;
    uint64_t overflow_drops;
    double fill_ms;
    double last_adjust;
};

struct RabStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underruns;
    uint64_t overflow_drops;
    double fill_ms;
    double last_adjust;
};

extern "C" {
void rab_config_defaults(RabConfig* cfg);
// 0 ok, 1 null argument, 2 bad channel count, 3 bad taps, 4 too few phases,
// 5 a rate not positive, 6 no memory for the filter, 7 no memory for the ring.
int32_t rab_init(RabState* ring, const RabConfig* cfg);
void rab_free(RabState* ring);
void rab_push(RabState* ring, const int16_t* pcm, uint32_t frames);
uint32_t rab_pull(RabState* ring, int16_t* out, uint32_t frames);
double rab_fill_ms(const RabState* ring);
void rab_resume_after_sink(RabState* ring);
void rab_get_stats(const RabState* ring, RabStats* out);
}

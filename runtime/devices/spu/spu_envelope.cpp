// ADSR envelopes and volume sweeps. Both run on one rate engine: a counter that fires a step when
// it reaches bit 15, and a step size from a 7-bit rate (5-bit shift, 2-bit step).
#include "runtime/devices/spu/spu_internal.h"

namespace spu {

namespace {

constexpr int32_t kMaxLevel = 32767;

struct Rate {
    uint32_t shift;
    uint32_t step;
    bool decrease;
    bool exponential;
    bool frozen;  // the slowest setting never steps (the counter increment stays 0)
};

inline Rate rate_of(uint32_t rate7, bool decrease, bool exponential) {
    return {rate7 >> 2, rate7 & 3, decrease, exponential, rate7 == 0x7F};
}

// One sample of the rate engine. `magnitude` is the level as a non-negative value for the
// exponential decrease; `level` decides the slower exponential increase above 0x5FFF. Answers
// whether the counter fired, with the step in `delta`.
bool rate_tick(const Rate& rate, int32_t magnitude, int32_t level, uint32_t& counter, int32_t& delta) {
    int32_t d = rate.decrease ? (int32_t)rate.step - 8 : 7 - (int32_t)rate.step;
    uint32_t increment = 0x8000;
    if (rate.shift < 11) {
        d *= 1 << (11 - rate.shift);
    } else {
        increment = 0x8000u >> (rate.shift - 11);
    }
    if (rate.exponential) {
        if (rate.decrease) {
            d = (d * magnitude) >> 15;
        } else if (level > 0x5FFF) {
            // The "exponential" increase is a slower linear one near the top.
            if (rate.shift < 10) {
                d >>= 2;
            } else if (rate.shift == 10) {
                d >>= 1;
                increment = 0x4000;
            } else {
                increment >>= 2;
            }
        }
    }
    if (increment == 0 && !rate.frozen) increment = 1;
    counter += increment;
    if (!(counter & 0x8000)) return false;
    counter = 0;
    delta = d;
    return true;
}

inline int32_t clamp_level(int32_t v) {
    return v < 0 ? 0 : (v > kMaxLevel ? kMaxLevel : v);
}

void decay_step(Voice& voice, uint32_t adsr) {
    const Rate rate{(adsr >> 4) & 0xF, 0, true, true, false};
    int32_t delta = 0;
    if (!rate_tick(rate, voice.env_level, voice.env_level, voice.env_counter, delta)) return;
    const int32_t level = voice.env_level + delta;
    voice.env_level = (int16_t)(level < 0 ? 0 : level);
    const int32_t sustain_level = (int32_t)((adsr & 0xF) + 1) * 2048;
    if (voice.env_level < sustain_level) voice.env_phase = kSustain;
}

void attack_step(Voice& voice, uint32_t adsr) {
    const Rate rate = rate_of((adsr >> 8) & 0x7F, false, (adsr & 0x8000) != 0);
    int32_t delta = 0;
    if (!rate_tick(rate, voice.env_level, voice.env_level, voice.env_counter, delta)) return;
    const int32_t level = voice.env_level + delta;
    voice.env_level = (int16_t)(level > kMaxLevel ? kMaxLevel : level);
}

void sustain_step(Voice& voice, uint32_t adsr) {
    const uint32_t high = adsr >> 16;
    const Rate rate = rate_of((high >> 6) & 0x7F, (high & 0x4000) != 0, (high & 0x8000) != 0);
    int32_t delta = 0;
    if (!rate_tick(rate, voice.env_level, voice.env_level, voice.env_counter, delta)) return;
    voice.env_level = (int16_t)clamp_level(voice.env_level + delta);
}

void release_step(Voice& voice, uint32_t adsr) {
    const uint32_t high = adsr >> 16;
    const uint32_t shift = high & 0x1F;
    const Rate rate{shift, 0, true, (high & 0x20) != 0, shift == 31};
    int32_t delta = 0;
    if (!rate_tick(rate, voice.env_level, voice.env_level, voice.env_counter, delta)) return;
    const int32_t level = voice.env_level + delta;
    voice.env_level = (int16_t)(level < 0 ? 0 : level);
}

}  // namespace

void adsr_run(Voice& voice, uint32_t adsr) {
    switch (voice.env_phase) {
        case kAttack:
            // The key-timing model leaves the attack as soon as a step passes 32,766.
            if (g_spu.source_key_timing) {
                attack_step(voice, adsr);
                if (voice.env_level > kMaxLevel - 1) voice.env_phase = kDecay;
                return;
            }
            if (voice.env_level == kMaxLevel) {
                voice.env_phase = kDecay;
                return decay_step(voice, adsr);
            }
            return attack_step(voice, adsr);
        case kDecay:
            return decay_step(voice, adsr);
        case kSustain:
            return sustain_step(voice, adsr);
        case kRelease:
            return release_step(voice, adsr);
        default:
            return;
    }
}

// A sweep moves the magnitude (up to 32,767 or down to 0); phase invert only picks the sign.
void sweep_env_step(Sweep& sweep, uint16_t reg) {
    const bool invert = (reg & 0x1000) != 0;
    const int32_t m = invert ? -(int32_t)sweep.level : sweep.level;
    const int32_t magnitude = clamp_level(m);
    const Rate rate = rate_of(reg & 0x7F, (reg & 0x2000) != 0, (reg & 0x4000) != 0);
    int32_t delta = 0;
    if (!rate_tick(rate, magnitude, m, sweep.counter, delta)) return;
    const int32_t level = clamp_level(magnitude + delta);
    sweep.level = (int16_t)(invert ? -level : level);
}

}  // namespace spu

/*
 * Builds a second, floating-point mix from the tapped voices and compares its loudness outline
 * with that of the canonical chunk to decide which of the two stays in the caller's buffer.
 * spu_shadow_process drives each chunk: the CD check first, then mix_frame and
 * shadow_verifier_judge frame by frame, then publish, and last the overwrite if the verifier is
 * active. After 1,024 points of 64 frames, 65,536 frames in all, judge_window gives a verdict and
 * settle turns verdicts into activation or revert. The state is file-level and unlocked, and
 * spu_shadow_reset must run before the first chunk, because a merely zeroed verifier has gain 0.
 */
#include "runtime/devices/spu/spu_shadow.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_internal.h"

using namespace spu;

namespace {

// Moves the envelope 0.75% of the way per frame, a time constant of about 133 frames or two
// points, so points follow loudness and not the waveform.
constexpr float kEnvelopeRate = 0.0075f;
constexpr double kSilentLevel = 0.002;
constexpr double kFlatVariance = 1e-10;
constexpr double kFlatChannel = 1e-12;
constexpr uint32_t kLags = 29;
// The largest shift is 2 x (kLags - 1) = 56 points, so j - shift in pearson never drops below 0.
// Raising kLags means raising this too.
constexpr uint32_t kFirstPoint = 56;
constexpr uint32_t kMaxRatios = 6;
constexpr uint32_t kStrikesToRevert = 2;  // reverted once strikes exceed this
constexpr int kNoDecision = 0;
constexpr int kPass = 1;
constexpr int kFail = 2;
constexpr uint16_t kCtrlCdAudio = 0x0001;
constexpr float kFullScale = 32768.0f;
constexpr const char* kCdReason = "CD/XA input uses the complete canonical mix";

// -1 means undecided; spu_shadow_enabled then fills in 0 or 1.
int32_t s_enabled = -1;
int32_t s_cfg = 0;
int32_t s_cd_bypass = 0;
uint64_t s_cd_consumed = 0;
float shadow_l[kChunkFrames];
float shadow_r[kChunkFrames];
ShadowVerifier s_verifier;
SpuShadowInfo s_info;

// First character 1, T, t, Y or y turns the shadow on; a value beginning with o or O only
// when it is "on" (so "off" stays off); anything else, also an empty value, turns it off.
int decide_from_text(const char* v) {
    switch (v[0]) {
        case '1':
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return 1;
        case 'o':
        case 'O':
            return strcasecmp(v, "on") == 0 ? 1 : 0;
        default:
            return 0;
    }
}

bool in_level_band(double r) {
    return r >= 0.55 && r <= 1.6;
}

// The result is the sum of squared deviations, not yet divided by the point count. judge_window
// divides it before comparing with kFlatVariance, while pearson holds its own undivided sums
// against kFlatChannel.
double channel_variance_sum(const float (*points)[2], int ch) {
    double mean = 0;
    for (uint32_t i = 0; i < kShadowPoints; ++i) mean += points[i][ch];
    mean /= kShadowPoints;
    double ss = 0;
    for (uint32_t i = 0; i < kShadowPoints; ++i) ss += (points[i][ch] - mean) * (points[i][ch] - mean);
    return ss;
}

// Pearson correlation of canonical points 56..1,023 with the shadow points `shift` earlier;
// false when either side is flat.
bool pearson(const ShadowVerifier& v, int ch, uint32_t shift, double* out) {
    // Each shift uses the same 968 canonical points, which keeps the results of different lags
    // comparable.
    const uint32_t n = kShadowPoints - kFirstPoint;
    double mc = 0, ms = 0;
    for (uint32_t j = kFirstPoint; j < kShadowPoints; ++j) {
        mc += v.canonical[j][ch];
        ms += v.shadow[j - shift][ch];
    }
    mc /= n;
    ms /= n;
    double sc = 0, ss = 0, cross = 0;
    for (uint32_t j = kFirstPoint; j < kShadowPoints; ++j) {
        const double c = v.canonical[j][ch] - mc, s = v.shadow[j - shift][ch] - ms;
        sc += c * c;
        ss += s * s;
        cross += c * s;
    }
    // Also keeps the square root below from being a zero divisor; *out stays unwritten on false.
    if (sc <= kFlatChannel || ss <= kFlatChannel) return false;
    *out = cross / std::sqrt(sc * ss);
    return true;
}

// Best lag value; false when no lag had a usable channel.
bool best_correlation(const ShadowVerifier& v, double* k) {
    // Lags go in steps of two points (128 frames) and only cover a canonical mix that trails the
    // shadow. Averaging over usable channels alone lets a sound present on one side still score
    // fully. The start of -2 lies below any correlation.
    bool any = false;
    double best = -2.0;
    for (uint32_t lag = 0; lag < kLags; ++lag) {
        double sum = 0;
        int usable = 0;
        for (int ch = 0; ch < 2; ++ch) {
            double r;
            if (pearson(v, ch, 2 * lag, &r)) {
                sum += r;
                usable++;
            }
        }
        if (usable == 0) continue;
        any = true;
        best = std::max(best, sum / usable);
    }
    if (any) *k = best;
    return any;
}

// Looks for a steady level offset between the mixes. A ratio near 1 passes at once and leaves
// calibration open; one beyond 0.2..5 fails. Others are collected, and when the latest three lie
// within 10% of their mean, the gain is divided by it: 0.5, 0.7, 0.5, 0.5, 0.5 settles on the
// fifth, and gain 1 becomes 2. After six collected ratios without agreement only the level band
// decides.
int calibrate(ShadowVerifier& v, double r) {
    if (r >= 0.85 && r <= 1.15) return kPass;
    if (r < 0.2 || r > 5.0) return kFail;
    if (v.calibration_count >= kMaxRatios) return in_level_band(r) ? kPass : kFail;
    v.calibration_ratios[v.calibration_count % 3] = float(r);
    v.calibration_count++;
    if (v.calibration_count >= 3) {
        const double w = (double(v.calibration_ratios[0]) + v.calibration_ratios[1] + v.calibration_ratios[2]) / 3.0;
        bool close = true;
        for (float x : v.calibration_ratios) close = close && std::fabs(x - w) <= 0.1 * w;
        if (close) {
            v.gain = std::clamp(float(v.gain / w), 0.25f, 4.0f);
            v.calibrated = 1;
            v.strikes = 0;
        }
    }
    // Neither a pass nor a strike: the new gain first shows in the next window.
    return kNoDecision;
}

// Gain and calibration survive a revert; only the way back gets longer, needing 2, 4, 8 and then
// 16 passes. The reason text waits here until publish reports it.
void revert(ShadowVerifier& v, double k, double r) {
    std::snprintf(v.reason, sizeof v.reason,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", k, r);
    v.required_passes = std::min(v.required_passes * 2, kShadowMaxPasses);
    v.active = 0;
    v.passes = 0;
    v.strikes = 0;
    v.reverts++;
}

// While inactive, passes must come without a failure between them, though undecided windows do not
// break the run. While active, a pass works off one strike, so fail, fail, pass, fail, fail counts
// 1, 2, 1, 2, 3 and reverts at the last.
int settle(ShadowVerifier& v, int result, double k, double r) {
    if (result == kPass) {
        if (v.active) {
            if (v.strikes) v.strikes--;
        } else if (++v.passes >= v.required_passes) {
            v.active = 1;
            v.strikes = 0;
            v.passes = 0;
        }
    } else if (result == kFail) {
        if (!v.active) {
            v.passes = 0;
        } else if (++v.strikes > kStrikesToRevert) {
            revert(v, k, r);
        }
    }
    return result;
}

int judge_window(ShadowVerifier& v) {
    double canon = 0, shadow = 0;
    for (uint32_t i = 0; i < kShadowPoints; ++i) {
        canon += v.canonical[i][0] + v.canonical[i][1];
        shadow += v.shadow[i][0] + v.shadow[i][1];
    }
    const double c = canon / (2.0 * kShadowPoints);
    // Near silence says nothing about a match, and this also keeps c from being a zero divisor
    // below.
    if (c < kSilentLevel) return kNoDecision;
    const double r = shadow / (2.0 * kShadowPoints) / c;
    v.last_level_ratio = float(r);
    const double flat = (channel_variance_sum(v.canonical, 0) + channel_variance_sum(v.canonical, 1)) / kShadowPoints;
    // A steady canonical level has no outline to correlate, so the level ratio decides alone and
    // the correlation is reported as 1.
    if (flat <= kFlatVariance) {
        v.last_correlation = 1.0f;
        if (!v.calibrated) return settle(v, calibrate(v, r), 1.0, r);
        return settle(v, in_level_band(r) ? kPass : kFail, 1.0, r);
    }
    double k = 0;
    // The canonical side does vary here, so having no usable lag counts as a failure.
    if (!best_correlation(v, &k)) {
        v.last_correlation = 0.0f;
        return settle(v, kFail, 0.0, r);
    }
    v.last_correlation = float(k);
    // Only a strong match may set the gain; an uncalibrated window between 0.5 and 0.7 can still
    // pass on level.
    if (!v.calibrated && k >= 0.7) return settle(v, calibrate(v, r), k, r);
    return settle(v, in_level_band(r) && k >= 0.5 ? kPass : kFail, k, r);
}

// Interpolates between samples[1] at step 0 and samples[2] at step 1; the outer two only shape the
// curve.
float catmull_rom(const SpuShadowVoice& e) {
    const float p0 = e.samples[0], p1 = e.samples[1], p2 = e.samples[2], p3 = e.samples[3];
    const float t = e.step;
    const float a3 = 1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3;
    const float a2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float a1 = 0.5f * (p2 - p0);
    return ((a3 * t + a2) * t + a1) * t + p1;
}

// Volumes count 16384 as unity and the envelope 32768. A sample of 16384 at full envelope and
// voice volume, with main volume 8192 and gain 1, gives 0.25. Nothing saturates here; to_sample
// does that.
void mix_frame(const SpuShadowFrame& f, float gain, float* left, float* right) {
    *left = *right = 0.0f;
    if (!f.enabled) return;
    float sum_l = 0.0f, sum_r = 0.0f;
    for (const SpuShadowVoice& e : f.voices) {
        if (!e.valid) continue;
        const float y = catmull_rom(e) * float(uint16_t(e.env)) / 32768.0f;
        sum_l += y * e.vol_l / 16384.0f;
        sum_r += y * e.vol_r / 16384.0f;
    }
    *left = f.main_l / 16384.0f * sum_l * gain / 32768.0f;
    *right = f.main_r / 16384.0f * sum_r * gain / 32768.0f;
}

int16_t to_sample(float v) {
    const float s = v * kFullScale;
    // Limits come before the cast because converting an out-of-range float to int16_t is
    // undefined.
    if (s > 32767.0f) return 32767;
    if (s < -32768.0f) return -32768;
    return int16_t(s);
}

// True while CD or XA audio feeds the SPU with its CD input enabled.
bool cd_audio_flowing() {
    // Frames pushed but no longer queued. A change since the last call reveals CD input even when
    // the ring ran empty within the chunk. Each call updates the remembered value, so call this
    // once per chunk.
    const uint64_t consumed = g_cd_ring.pushed - g_cd_ring.count;
    const bool moving = g_cd_ring.count > 0 || consumed != s_cd_consumed;
    s_cd_consumed = consumed;
    return moving && (g_spu.regs[kRegCtrl] & kCtrlCdAudio);
}

void enter_cd_bypass() {
    s_cd_bypass = 1;
    // Drops gain, calibration and pass history, so the shadow has to qualify afresh once CD input
    // ends.
    shadow_verifier_init(&s_verifier);
    s_info.active = 0;
    s_info.last_correlation = 0.0f;
    s_info.last_level_ratio = 0.0f;
    s_info.gain = 1.0f;
    std::snprintf(s_info.reason, sizeof s_info.reason, "%s", kCdReason);
    std::fputs("[spu_shadow] CD/XA input: canonical mix immediately\n", stderr);
}

void publish(bool was_active) {
    const ShadowVerifier& v = s_verifier;
    s_info.enabled = 1;
    s_info.active = v.active;
    s_info.reverts = v.reverts;
    s_info.last_correlation = v.last_correlation;
    s_info.last_level_ratio = v.last_level_ratio;
    s_info.gain = v.gain;
    if (was_active && !v.active && v.reason[0]) {
        std::snprintf(s_info.reason, sizeof s_info.reason, "%s", v.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", v.reason);
        // Cleared after copying so that one revert is reported once; s_info keeps the text.
        s_verifier.reason[0] = '\0';
    }
}

}  // namespace

extern "C" {

void spu_shadow_set_enabled(int32_t on) {
    s_cfg = on ? 1 : 0;
    s_enabled = -1;
}

int spu_shadow_enabled(void) {
    if (s_enabled < 0) {
        const char* v = std::getenv("PSX_AUDIO_SHADOW");
        s_enabled = v ? decide_from_text(v) : s_cfg;
    }
    return s_enabled;
}

int spu_shadow_reset(void) {
    s_cd_bypass = 0;
    // Agrees with a freshly reset CD ring, where pushed minus count is 0 too.
    s_cd_consumed = 0;
    shadow_verifier_init(&s_verifier);
    s_info = SpuShadowInfo{};
    s_info.enabled = spu_shadow_enabled();
    s_info.gain = 1.0f;
    return s_info.enabled;
}

void spu_shadow_process(int16_t* frames, int32_t count) {
    if (!frames || count <= 0 || !spu_shadow_enabled()) return;
    if (cd_audio_flowing()) {
        if (!s_cd_bypass) enter_cd_bypass();
        return;
    }
    s_cd_bypass = 0;
    // Bounded by the tap and by shadow_l and shadow_r; frames past n keep the canonical mix.
    const int32_t n = std::min<int32_t>({count, spu_shadow_tap_count(), int32_t(kChunkFrames)});
    if (n <= 0) return;
    const SpuShadowFrame* tap = spu_shadow_tap_buffer();
    const bool was_active = s_verifier.active != 0;
    // The whole chunk is judged before anything is overwritten, since frames must still hold the
    // canonical samples. Gain is read anew for each frame, so a calibration in mid-chunk applies
    // from the next frame on.
    for (int32_t i = 0; i < n; ++i) {
        mix_frame(tap[i], s_verifier.gain, &shadow_l[i], &shadow_r[i]);
        shadow_verifier_judge(&s_verifier, frames[2 * i] / kFullScale, frames[2 * i + 1] / kFullScale, shadow_l[i],
                              shadow_r[i]);
    }
    publish(was_active);
    if (!s_verifier.active) return;
    for (int32_t i = 0; i < n; ++i) {
        frames[2 * i] = to_sample(shadow_l[i]);
        frames[2 * i + 1] = to_sample(shadow_r[i]);
    }
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) *out = s_info;
}

void shadow_verifier_init(ShadowVerifier* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    // These two cannot start at zero: gain 0 would mute the shadow, and doubling a required_passes
    // of 0 in revert would leave it at 0.
    v->gain = 1.0f;
    v->required_passes = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r) {
    if (!v) return kNoDecision;
    const float m[4] = {std::fabs(canon_l), std::fabs(canon_r), std::fabs(shadow_l), std::fabs(shadow_r)};
    // Envelopes run on across windows; only the frame and point counters restart.
    for (int i = 0; i < 4; ++i) v->envelope[i] += kEnvelopeRate * (m[i] - v->envelope[i]);
    if (++v->frame_counter < kShadowPointFrames) return kNoDecision;
    v->frame_counter = 0;
    const uint32_t p = v->point_index;
    v->canonical[p][0] = v->envelope[0];
    v->canonical[p][1] = v->envelope[1];
    v->shadow[p][0] = v->envelope[2];
    v->shadow[p][1] = v->envelope[3];
    if (++v->point_index < kShadowPoints) return kNoDecision;
    v->point_index = 0;
    return judge_window(*v);
}

}  // extern "C"

// XA-ADPCM playback: picks the real-time audio sectors of a data read, decodes their sound
// groups, resamples them to the SPU's 44,100 Hz and hands them over through the volume matrix.
#include <algorithm>
#include <cstring>

#include "runtime/devices/cdrom/cdrom_internal.h"

namespace {

constexpr int32_t kPhaseUnit = 6300;
constexpr int32_t kPhases = 44100 / kPhaseUnit;
constexpr int32_t kGroups = 18;
constexpr int32_t kGroupBytes = 128;
constexpr int32_t kAudioStart = 24;
constexpr int32_t kUnitSamples = 28;
constexpr int32_t kSilentRunFrames = 64;
constexpr uint32_t kResampledRunFlag = 0x10000000;

constexpr int32_t k0[5] = {0, 60, 115, 98, 122};
constexpr int32_t k1[5] = {0, 0, -52, -55, -60};

// Working buffers of one sector; the main thread is the only user.
int16_t s_decoded[kXaDecodedFrames * 2];
int16_t s_output[kXaOutputFrames * 2];

int16_t clamp16(int32_t v) {
    return int16_t(std::clamp(v, -32768, 32767));
}

// A sound unit's header: the shift applied to its nibbles and its prediction filter.
struct Unit {
    int32_t lshift;
    int32_t f0;
    int32_t f1;
};

Unit unit_header(uint8_t header) {
    const int32_t shift = header & 0x0F;
    const int32_t filter = (header >> 4) & 3;
    return {shift >= 13 ? 0 : 12 - shift, k0[filter], k1[filter]};
}

// One sample through history (s1, s2) of its channel.
int16_t decode_sample(const Unit& u, int32_t nibble, int32_t* hist) {
    const int32_t t = (nibble ^ 8) - 8;
    const int16_t s = clamp16(t * (1 << u.lshift) + ((hist[0] * u.f0 + hist[1] * u.f1 + 32) >> 6));
    hist[1] = hist[0];
    hist[0] = s;
    return s;
}

// Units 2k (left, low nibbles) and 2k+1 (right, high nibbles) side by side: the two
// histories are independent, so their dependency chains overlap.
void decode_stereo_pair(const uint8_t* group, int32_t k, int32_t* left, int32_t* right, int16_t* out) {
    const Unit l = unit_header(group[4 + 2 * k]);
    const Unit r = unit_header(group[5 + 2 * k]);
    int32_t hl[2] = {left[0], left[1]};
    int32_t hr[2] = {right[0], right[1]};
    for (int32_t j = 0; j < kUnitSamples; ++j) {
        const uint8_t byte = group[16 + 4 * j + k];
        out[2 * j] = decode_sample(l, byte & 0x0F, hl);
        out[2 * j + 1] = decode_sample(r, byte >> 4, hr);
    }
    std::copy(hl, hl + 2, left);
    std::copy(hr, hr + 2, right);
}

// Unit u of a mono group, played on both sides.
void decode_mono_unit(const uint8_t* group, int32_t u, int32_t* hist, int16_t* out) {
    const Unit h = unit_header(group[4 + u]);
    const int32_t byte = u >> 1;
    const int32_t nibble_shift = (u & 1) * 4;
    int32_t local[2] = {hist[0], hist[1]};
    for (int32_t j = 0; j < kUnitSamples; ++j) {
        const int16_t s = decode_sample(h, (group[16 + 4 * j + byte] >> nibble_shift) & 0x0F, local);
        out[2 * j] = s;
        out[2 * j + 1] = s;
    }
    std::copy(local, local + 2, hist);
}

// Both input rates and 44,100 are multiples of 6,300, so the resampler's fractional position
// is always k/7 of a step: (d * 6300k) / 44100 truncates exactly like (d * k) / 7.
int16_t lerp(int32_t a, int32_t b, int32_t k) {
    return int16_t(a + (b - a) * k / kPhases);
}

// Phase and input offset of each of the 7 output frames that one block of `step` input frames
// yields.
struct PhaseTable {
    int32_t phase[kPhases];
    int32_t offset[kPhases];
};

constexpr PhaseTable phase_table(int32_t step) {
    PhaseTable t{};
    for (int32_t i = 0, k = 0, j = 0; i < kPhases; ++i) {
        t.phase[i] = k;
        t.offset[i] = j;
        k += step;
        if (k >= kPhases) {
            k -= kPhases;
            ++j;
        }
    }
    return t;
}

// Whole blocks of 7 output frames, each taking `kStep` input frames (6 at 37,800 Hz, 3 at
// 18,900 Hz) with the phases unrolled, while every successor is still a real input frame.
// Answers the frames written and leaves *j_out at the next input frame (phase 0).
template <int32_t kStep>
int32_t resample_blocks(const int16_t* in, int32_t count, int16_t* out, int32_t* j_out) {
    static constexpr PhaseTable t = phase_table(kStep);
    int32_t j = 0;
    int32_t n = 0;
    while (j + kStep < count && n + kPhases <= kXaOutputFrames) {
        const int16_t* a = in + 2 * j;
        int16_t* o = out + 2 * n;
#pragma GCC unroll 7
        for (int32_t i = 0; i < kPhases; ++i) {
            const int16_t* p = a + 2 * t.offset[i];
            o[2 * i] = lerp(p[0], p[2], t.phase[i]);
            o[2 * i + 1] = lerp(p[1], p[3], t.phase[i]);
        }
        j += kStep;
        n += kPhases;
    }
    *j_out = j;
    return n;
}

// Diagnostics: each run of 64 or more silent frames, as (length | start << 14).
void report_silent_runs(const int16_t* frames, int32_t count, int32_t lba, uint32_t flag) {
    int32_t run = 0;
    for (int32_t i = 0; i <= count; ++i) {
        if (i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0) {
            ++run;
            continue;
        }
        if (run >= kSilentRunFrames) {
            const uint32_t start = uint32_t(i - run);
            audio_trace_event(9, uint32_t(lba), (uint32_t(std::min(run, 16383)) | start << 14) + flag);
        }
        run = 0;
    }
}

uint32_t stream_value(const uint8_t* header) {
    return uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[4];
}

}  // namespace

int32_t xa_decode_sector(const uint8_t* raw, bool stereo, int16_t* out) {
    int32_t* left = g_cd.xa_hist_l;
    int32_t* right = g_cd.xa_hist_r;
    for (int32_t g = 0; g < kGroups; ++g) {
        const uint8_t* group = raw + kAudioStart + g * kGroupBytes;
        if (stereo) {
            int16_t* frames = out + g * 4 * kUnitSamples * 2;
            for (int32_t k = 0; k < 4; ++k)
                decode_stereo_pair(group, k, left, right, frames + k * kUnitSamples * 2);
        } else {
            int16_t* frames = out + g * 8 * kUnitSamples * 2;
            for (int32_t u = 0; u < 8; ++u) decode_mono_unit(group, u, left, frames + u * kUnitSamples * 2);
        }
    }
    if (!stereo) std::copy(left, left + 2, right);
    return kGroups * kUnitSamples * (stereo ? 4 : 8);
}

int32_t xa_resample(const int16_t* in, int32_t count, int32_t rate, int16_t* out) {
    const bool half_rate = rate == 18900;
    int32_t j = 0;
    int32_t n = half_rate ? resample_blocks<3>(in, count, out, &j) : resample_blocks<6>(in, count, out, &j);
    // The sector's end: the last input frame is held as its own successor.
    const int32_t step = rate / kPhaseUnit;
    int32_t k = 0;
    while (j < count && n < kXaOutputFrames) {
        const int16_t* a = in + 2 * j;
        const int16_t* b = j + 1 < count ? a + 2 : a;
        out[2 * n] = lerp(a[0], b[0], k);
        out[2 * n + 1] = lerp(a[1], b[1], k);
        ++n;
        k += step;
        if (k >= kPhases) {
            k -= kPhases;
            ++j;
        }
    }
    return n;
}

void cd_apply_volume(int16_t* frames, int32_t count) {
    const uint8_t* v = g_cd.cd_decode_vol;
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
    const int32_t ll = v[0], lr = v[1], rl = v[2], rr = v[3];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t l = frames[2 * i];
        const int32_t r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((ll * l) >> 7) + ((rl * r) >> 7));
        frames[2 * i + 1] = clamp16(((lr * l) >> 7) + ((rr * r) >> 7));
    }
}

void cd_apply_decode_volume(int16_t* frames) {
    cd_apply_volume(frames, kCddaSectorFrames);
}

int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba, const uint8_t* header) {
    if (!(g_cd.mode_reg & kModeXaAdpcm) || g_cd.cd_muted) return 0;
    const uint8_t file = header[1], channel = header[2], submode = header[3], coding = header[4];
    if (header[0] != 2 || (submode & 0x44) != 0x44) return 0;
    if ((g_cd.mode_reg & kModeXaFilter) && (file != g_cd.filter_file || channel != g_cd.filter_channel)) {
        trace_cdrom('a', 0, stream_value(header), 0);
        return 0;
    }
    const int32_t rate_field = (coding >> 2) & 3;
    if (rate_field > 1 || ((coding >> 4) & 3) != 0) {
        // 8-bit and the reserved rates are not audio; the history is left as it was.
        trace_cdrom('X', 0, stream_value(header), 0);
        return 0;
    }
    const bool continues = g_cd.xa_stream_active && file == g_cd.xa_stream_file &&
                           channel == g_cd.xa_stream_channel && coding == g_cd.xa_stream_coding;
    if (!continues) {
        xa_stream_reset();
        g_cd.xa_stream_file = file;
        g_cd.xa_stream_channel = channel;
        g_cd.xa_stream_coding = coding;
        g_cd.xa_stream_active = 1;
    }
    const int32_t decoded = xa_decode_sector(raw, (coding & 1) != 0, s_decoded);
    report_silent_runs(s_decoded, decoded, lba, 0);
    const int32_t frames = xa_resample(s_decoded, decoded, rate_field ? 18900 : 37800, s_output);
    report_silent_runs(s_output, frames, lba, kResampledRunFlag);
    cd_apply_volume(s_output, frames);
    spu_cd_audio_push(s_output, frames);
    trace_cdrom('A', 0,
                uint32_t(file) << 24 | uint32_t(channel) << 16 | uint32_t(coding) << 8 |
                    ((uint32_t(frames) >> 5) & 0xFF),
                0);
    return 1;
}

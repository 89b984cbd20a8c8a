// Shadow SPU mix: a floating-point re-mix of the voices with cubic interpolation that
// replaces the SPU's own integer mix only while a verifier keeps confirming that both carry
// the same sound. CD or XA input always keeps the canonical mix. Main thread only.
#pragma once

#include <cstdint>

constexpr uint32_t kShadowPoints = 1024;
constexpr uint32_t kShadowPointFrames = 64;
constexpr uint32_t kShadowMaxPasses = 16;

struct ShadowVerifier {
    float envelope[4];  // canonical left, right, shadow left, right
    float canonical[kShadowPoints][2];
    float shadow[kShadowPoints][2];
    uint32_t point_index;
    uint32_t frame_counter;
    uint32_t strikes;
    float gain;  // 0.25..4.0
    uint8_t calibrated;
    float calibration_ratios[3];
    uint32_t calibration_count;
    uint8_t active;
    uint32_t required_passes;  // 1, doubled at every revert, at most 16
    uint32_t passes;
    uint64_t reverts;
    char reason[160];
    float last_correlation;
    float last_level_ratio;
};

struct SpuShadowInfo {
    int32_t enabled;
    int32_t active;
    uint64_t reverts;
    float last_correlation;
    float last_level_ratio;
    float gain;
    char reason[160];
};

extern "C" {

// Stores the host's setting and forgets the cached decision.
void spu_shadow_set_enabled(int32_t on);
// PSX_AUDIO_SHADOW when set, else the host's setting; cached until the next set.
int spu_shadow_enabled(void);
// SPU initialisation: clears the CD bypass, re-initialises the verifier and the status;
// answers the decision.
int spu_shadow_reset(void);
// Verifies, and while the verifier is active replaces, one block of canonical stereo frames.
void spu_shadow_process(int16_t* frames, int32_t count);
void spu_shadow_get_info(SpuShadowInfo* out);

void shadow_verifier_init(ShadowVerifier* v);
// Feeds one frame (full scale 1.0); answers 0 no decision, 1 pass, 2 fail.
int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);

}  // extern "C"

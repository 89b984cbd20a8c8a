// The analog-stick input contract: judges a correction, that is a received
// input that differs from the prediction already played. Sticks jitter, so a
// correction whose stick moved only a little may replace the prediction
// silently instead of costing a rollback; differing buttons always count.
// Stateless; the caller owns every record.
#pragma once

#include <cstdint>

// The reduced view of an input the contract judges.
struct DNetStickSample {
    uint32_t tick;
    uint16_t buttons;
    int8_t stick_x;
    int8_t stick_y;
    uint8_t invented;  // 0 or 1
};

// Thresholds in signed-offset stick units (0..128).
struct DNetContractParams {
    int32_t release_zone;
    int32_t rest_zone;
    int32_t jitter_max;
    int32_t drift_max;
    int32_t analog_deadzone;
    int32_t sign_min;
    int32_t spare_zone;
    int32_t flip_min;
    int32_t jump_max;
    int32_t dash_gate;
    int8_t digital_value;
};

// Optional callbacks; each answers a truth value and receives `user` first.
struct DNetStickHooks {
    void* user;
    int (*on_identical)(void* user, const DNetStickSample* corrected, int analog, const DNetContractParams* p);
    int (*on_same_buttons)(void* user, const DNetStickSample* corrected, int analog);
    int (*on_analog)(void* user, int dx, int dy, int jitter_max, int predicted_invented);
    int (*veto)(void* user);
    int (*on_invented_drift)(void* user);
    int (*on_digital)(void* user, const DNetStickSample* corrected);
};

extern "C" {

void dnet_input_contract_params_init_defaults(DNetContractParams* p);
int dnet_input_contract_stick_looks_analog(int x, int y, const DNetContractParams* p);
int dnet_input_contract_stick_same_analog_intent(int px, int py, int cx, int cy, const DNetContractParams* p);
int dnet_input_contract_stick_dash_gate_disagree_x(int px, int cx, const DNetContractParams* p);
int dnet_input_contract_stick_replace_is_release(const DNetStickSample* predicted, const DNetStickSample* corrected,
                                                 const int32_t* release_zone);
int dnet_input_contract_correction_is_significant(const DNetStickSample* predicted,
                                                  const DNetStickSample* corrected, int relaxed,
                                                  const DNetContractParams* p);
// Class 0 buttons, 1 release, 2 press from rest, 3 jitter, 4 drift, 5 other.
int dnet_input_contract_classify_correction(const DNetStickSample* predicted, const DNetStickSample* corrected,
                                            const DNetContractParams* p);
// 0 and 1 ask for a rollback; 2..9 let the received input replace the
// prediction silently.
int dnet_input_contract_stick_replace_decide(const DNetStickSample* predicted, const DNetStickSample* corrected,
                                             int analog, const DNetContractParams* p, const DNetStickHooks* hooks);

}  // extern "C"

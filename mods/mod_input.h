// Records mods exchange with the host about controller input: the state a
// mod controller source supplies, the frame and output of a mod pad
// transform and its registration, the facts handed to a controller-
// presentation policy and the local mouse policy with its events and
// samples. Fixed binary layouts.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXModControllerState {
    uint32_t struct_size;  // 28
    uint32_t buttons;      // active low, at most 0xFFFF
    uint32_t lx, ly, rx, ry;
    uint32_t analog;  // 0 or 1
} PSXModControllerState;

typedef struct PSXModPadFrame {
    uint32_t struct_size;  // 44
    uint32_t port;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
    uint32_t pad_type;
    uint32_t flags;  // bit 0 host gamepad, 1 left trigger, 2 right trigger, 3 mod source drove the port
    uint32_t extra1, extra2;
} PSXModPadFrame;

typedef struct PSXModPadOutput {
    uint32_t struct_size;  // 40
    uint32_t buttons;
    uint32_t pad_type;
    uint32_t lx, ly, rx, ry;
    uint32_t negcon_i, negcon_ii, negcon_l;
} PSXModPadOutput;

// A mod's controller source fills the whole pad of a player once per frame.
typedef int (*PSXModControllerSourceFn)(PSXModControllerState* state);
// A mod's pad transform rewrites the pad the host is about to deliver;
// returning 0 keeps the proposal.
typedef int (*PSXModPadTransformFn)(const PSXModPadFrame* frame, PSXModPadOutput* output);

typedef struct PSXModPadTransform {
    uint32_t struct_size;    // 24
    uint32_t allowed_types;  // bit n allows pad type n (0..3); 1..15
    uint32_t initial_type;   // 0..3, allowed
    uint32_t reserved;
    PSXModPadTransformFn callback;
} PSXModPadTransform;

typedef struct PSXModControllerPolicyInput {
    uint32_t struct_size;  // 48
    uint32_t player;       // 1 or 2
    uint32_t port;         // 0 or 1
    uint32_t requested_mode;
    uint32_t default_mode;
    uint32_t stick_active;
    uint32_t dpad_active;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
} PSXModControllerPolicyInput;

typedef int32_t (*PSXModControllerPolicyFn)(const PSXModControllerPolicyInput* input);

typedef struct PSXModMouseEvent {
    uint32_t struct_size;  // 32
    uint32_t kind;         // 0 neutral, 1 capture, 2 motion, 3 hold began, 4 hold ended, 5 wheel
    uint64_t time_ns;
    double x, y;
} PSXModMouseEvent;

typedef struct PSXModMouseSample {
    uint32_t struct_size;  // 16
    uint32_t active;
    uint32_t x, y;
} PSXModMouseSample;

typedef struct PSXModMousePolicy {
    uint32_t struct_size;  // 32
    uint32_t mode;         // 0 no hold control, 1 right button, 2 Left Alt
    int32_t (*allow)(uint32_t buttons);
    void (*on_event)(const PSXModMouseEvent* event);
    void (*sample)(uint64_t time_ns, PSXModMouseSample* sample);
} PSXModMousePolicy;

#ifdef __cplusplus
}
static_assert(sizeof(PSXModControllerState) == 28);
static_assert(sizeof(PSXModPadFrame) == 44);
static_assert(sizeof(PSXModPadOutput) == 40);
static_assert(sizeof(PSXModPadTransform) == 24);
static_assert(sizeof(PSXModControllerPolicyInput) == 48);
static_assert(sizeof(PSXModMouseEvent) == 32);
static_assert(sizeof(PSXModMouseSample) == 16);
static_assert(sizeof(PSXModMousePolicy) == 32);
#endif

// The local player's pad as one sample, for the pad-extension pipeline,
// netplay and replay recording, and the host's side of the pad-extension
// callback table.
#pragma once

#include <cstdint>

#include "host/input/pad_ext/pad_ext.h"
#include "mods/runtime/mod_controller_source.h"
#include "mods/runtime/mod_pad_transform.h"

extern "C" {

// The shared capture: 1 with a valid sample, 0 when the port has no local
// device (mouse and GunCon players never have one here). `neutral` asks
// for a valid released pad; `host_view` reports sticks and analog buttons
// whatever the presented mode.
int capture_pad_slot_view(int32_t port, PsxNetPad* pad, int neutral, int host_view);
// From the player's own device only: no keyboard merge, no development
// input, no host UI blanking. The flag is ignored.
int capture_pad_slot_exclusive(int32_t port, PsxNetPad* pad, int flag);

int pad_ext_guard_active(void* context);
int pad_ext_capture_local(void* context, int32_t port, PsxNetPad* pad, int guard);
int pad_ext_source_sample(void* context, int32_t port, PSXModControllerState* state, int* released);
int32_t pad_ext_source_release(void* context, int32_t port, PsxNetPad* pad);
void pad_ext_source_resolve(void* context, int32_t port, const PSXModControllerState* state, int guard,
                            PsxNetPad* pad);
void pad_ext_mouse_reset(void* context);
void pad_ext_mouse_fold(void* context, int valid, int pad_type, uint16_t buttons, uint8_t* a, uint8_t* b);
void pad_ext_host_extras(void* context, int32_t port, uint32_t* flags, uint32_t* l2, uint32_t* r2);
int pad_ext_pad_transform(void* context, int32_t port, const PSXModPadFrame* frame, const PSXModPadOutput* in,
                          PSXModPadOutput* out);
int pad_ext_host_pad(void* context, int32_t port, uint16_t* buttons, uint8_t sticks[4]);

// The host's table with a null context.
PadExtHost pad_ext_host_table(void);

// Whether an in-game host UI takes keyboard, mouse and pad input.
int psx_host_ui_capture_active(void);
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* x, uint8_t* y);

}  // extern "C"

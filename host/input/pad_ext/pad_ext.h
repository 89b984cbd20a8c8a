// One console port's pad sample resolved through the host's callbacks: a
// mod controller source may supply the port, a mod pad transform may reshape
// the pad, and on port 1 the local mouse policy may drive two stick bytes.
#pragma once

#include <cstdint>

#include "mods/mod_input.h"
#include "netplay/session/netplay_config.h"

extern "C" {

struct PadExtHost {
    void* context;
    int (*guard_active)(void* context);
    int (*capture_local)(void* context, int32_t port, PsxNetPad* pad, int guard);
    int (*source_sample)(void* context, int32_t port, PSXModControllerState* state, int* release);
    int32_t (*source_release)(void* context, int32_t port, PsxNetPad* pad);
    void (*source_resolve)(void* context, int32_t port, const PSXModControllerState* state, int guard,
                           PsxNetPad* pad);
    void (*mouse_reset)(void* context);
    void (*mouse_fold)(void* context, int valid, int pad_type, uint16_t buttons, uint8_t* a, uint8_t* b);
    void (*host_extras)(void* context, int32_t port, uint32_t* flags, uint32_t* extra1, uint32_t* extra2);
    int (*pad_transform)(void* context, int32_t port, const PSXModPadFrame* frame, const PSXModPadOutput* in,
                         PSXModPadOutput* out);
    int (*host_pad)(void* context, int32_t port, uint16_t* buttons, uint8_t sticks[4]);
};

// What keeps local mouse input from the game; each flag non-zero blocks.
struct PadExtLiveState {
    uint32_t route_override, headless, netplay, netplay_resim, selfcheck_locked, selfcheck_resim,
        render_pass, savestate_menu, rewind_open, input_guard, host_ui;
};

// 1 when `pad` holds a sample for the port (port 0 is console port 1).
int pad_ext_resolve(const PadExtHost* host, int32_t port, PsxNetPad* pad);
int pad_ext_live(const PadExtLiveState* state);

}  // extern "C"

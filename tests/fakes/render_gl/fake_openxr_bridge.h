// A VR bridge with a session, as the renderer's swapchain copies see it:
// the status record and the floating surfaces come from the test while it
// is switched on, and a head-mounted display frame begins, places its quad
// and ends by calling the copy it is handed with the test's swapchain
// image; otherwise the real (inert) bridge answers. Linked in front of the
// bridge with --wrap of psx_openxr_stats, psx_openxr_surface_get,
// psx_openxr_begin, psx_openxr_quad, psx_openxr_native_metadata and
// psx_openxr_end.
#pragma once

#include "runtime/frame/vr_bridge.h"

struct FakeOpenxrBridge {
    bool on = false;
    PsxOpenxrStats stats{};
    PsxOpenxrSurface surfaces[2]{};
    bool submitted[2] = {};
    // The frame calls as made, and the swapchain image a copy goes to.
    int32_t begins = 0, begin_w = 0, begin_h = 0;
    double units = 0.0, quad[3] = {};
    uint64_t native_frame = 0;
    int32_t ends = 0, end_ok = -1, copy_result = -1;
    uint32_t swapchain_tex = 0;
    int32_t swapchain_w = 0, swapchain_h = 0;
};

FakeOpenxrBridge& fake_openxr_bridge();
// Switches the fake off and clears what a test put in it.
void fake_openxr_bridge_reset();

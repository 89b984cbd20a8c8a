// What the renderers' presents ask of the host: its on-screen images (each
// returns non-zero with 0xAARRGGBB pixels, rows packed, when it has one), the
// rewind overlay's slide, the end-of-present notice and the video telemetry.
// Stand-ins in present_defaults.cpp; the menu image is host/menu/disc_menu.h's.
#pragma once

#include "runtime/gpu/video_telemetry.h"
#include <stdint.h>

extern "C" {
int host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int host_osd_volume_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int host_osd_rec_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int psx_host_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
double psx_rewind_slide(void);
void host_osd_present_done(void);
}

// What the OpenGL presents ask beyond the renderers' shared host calls
// (present_neighbours.h): the HUD and overlay drawers, the present-shot
// requests, whether the OSD or vsync needs a present, whether frame
// interpolation owns the cadence, and the host's deadline wait. The host's stand-ins are weak, in
// gl_renderer_defaults.cpp.
#pragma once

#include <stdint.h>

#include "runtime/gpu/present_neighbours.h"

extern "C" {
void psx_host_hud_draw(int32_t width, int32_t height);
void psx_host_overlay_draw(int32_t width, int32_t height);
int32_t host_osd_needs_present(void);
bool psx_present_vsync_owns_cadence(void);
int present_shot_take(char* buffer, int32_t size);
void present_shot_done(int ok);
int gl_renderer_interpolation_owns_cadence(void);
int gl_renderer_interpolation_enabled(void);
// The host's deadline wait (host/frame/host_time.h): waits until `deadline`,
// pulled in to now + max_ticks when further away; returns the ticks waited.
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max_ticks);
}

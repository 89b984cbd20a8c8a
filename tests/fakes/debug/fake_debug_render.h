// A scripted renderer, host video layer and texture session for the debug
// server's enhancement controls. Setters store what they are given after
// the same normalisation the renderer applies (dithering and post AA to
// their ranges, anisotropy to 1..16); the host video layer keeps one
// settings record; the texture session has a root only once set.
#pragma once

#include <cstdint>

// The settings record psx_video_apply_live last received (restart bits
// returned: 4 when supersampling changed).
void fake_render_applied(int32_t* internal_res, int32_t* ss_milli);
// Dynamic resolution: off (the force answers -1) or on with a ceiling.
void fake_render_set_dynres(int on, int ceiling);
int32_t fake_render_forced_level(void);
// The texture pack root ("" none) and the last configure call.
void fake_render_set_pack_root(const char* root);
int fake_render_configure_calls(void);
// The last path given to gl_renderer_set_post_shader ("" none).
const char* fake_render_post_shader(void);
// Restores every setting to its start value.
void fake_render_reset(void);

// The projection (field-of-view) scale rule shared by game.toml's
// [video] fov_scale and PSX_GTE_FOV_SCALE: a number above 0 and at most 8.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Finite, above 0 and at most 8.
bool psx_projection_scale_usable(double scale);
// The whole text a decimal number (strtod syntax) followed only by white
// space, and usable; false leaves *out untouched.
bool psx_projection_scale_parse(const char* text, double* out);

#ifdef __cplusplus
}
#endif

// The eleven builtin plug-ins: they turn the feature options of the builtin
// enhancement packages into host settings (disc speed, load acceleration,
// precise geometry, bezel, 8 MB RAM, HD textures) or into the host's
// enhancement requests (CRT look, image filtering, enhanced audio, rewind,
// internal resolution). They register from static initialisers; the
// functions below do that and are public for programs that clear the
// registry and need them again.
#pragma once

extern "C" {
void psx_register_builtin_speed_plugins(void);
void psx_register_builtin_pgxp_plugin(void);
void psx_register_builtin_bezel_plugin(void);
void psx_register_builtin_ram_plugins(void);
void psx_register_builtin_hd_textures_plugin(void);
void psx_register_builtin_crt_filter_plugin(void);
void psx_register_builtin_image_filtering_plugin(void);
void psx_register_builtin_enhanced_audio_plugin(void);
void psx_register_builtin_rewind_plugin(void);
void psx_register_builtin_internal_resolution_plugin(void);
// All of the above, in that order (what the static initialiser runs).
void psx_register_builtin_plugins(void);
}

// The host-enhancement request block the builtin plug-ins fill while they
// activate and the host reads when it sets up the session's look, audio,
// rewind and resolution; the live appliers the host installs; the option
// parsers of the builtins; and the internal resolution a title plug-in asks
// for. Everything runs on the main thread.
#pragma once

#include <stdint.h>

#include "host/video/video_neighbours.h"

extern "C" {

void psx_host_enh_reset(void);
void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength);
void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int32_t depth, int32_t interval);
void psx_host_enh_request_resolution(int32_t value);
// 1 when a look applier is installed (and it ran), else 0.
int psx_host_enh_apply_live(void);
// The resolution applier's result (it reads the value from the block); 0
// when none is installed.
int psx_host_enh_apply_resolution_live(int32_t value);

// Texts compared exactly; null and "" give the fallback.
int32_t psx_host_enh_parse_screen_kind(const char* text);
int32_t psx_host_enh_parse_tristate(const char* text);
int32_t psx_host_enh_parse_strength(const char* text);
int32_t psx_host_enh_parse_smoothing(const char* text);
int32_t psx_host_enh_parse_texture_filter(const char* text);
int32_t psx_host_enh_parse_fmv_filter(const char* text);
int32_t psx_host_enh_parse_rewind_depth(const char* text);
int32_t psx_host_enh_parse_rewind_interval(const char* text);
int32_t psx_host_enh_parse_internal_resolution(const char* text);

// 1 and stored for 0 (none) or 120..8192 lines; else 0, nothing changes.
int psx_mod_set_internal_resolution(uint32_t lines);
void psx_mod_internal_resolution_reset(void);
}

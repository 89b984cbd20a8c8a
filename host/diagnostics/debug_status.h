// Read-only status the local debug server (and the crash report) asks the
// host for. JSON providers fill the caller's buffer with an object body and
// return the length snprintf reports (callers clamp it to their buffer);
// every out-parameter may be null.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Video standard, guest and pacer rates, vsync and swap, fast-forward, the
// SPU shadow mixer and the renderer's swap timing.
int32_t psx_display_timing_json(char* buf, size_t size);
// The in-game menu host: provider, open and pause state, netplay, its video
// settings and the disc tray.
int32_t psx_debug_menu_host_json(char* buf, size_t size);
// Renderer (0 headless, 1 software, 2 OpenGL, 3 Vulkan), internal resolution
// (-1 dynamic), aspect numerator and denominator, widescreen in effect.
void psx_video_config_telemetry(int32_t out[5]);
// A screenshot request as the screenshot hotkey makes one: `name` is a bare
// ".png" name in the screenshots folder. 1 when accepted.
int psx_video_telemetry_capture(const char* name);
// Movie-skipping settings and the active game.toml path ("(null)" when none).
void debug_get_fmv_config(uint32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, uint32_t* no_xa_hold,
                          const char** config_path);
// Debug key toggles are not offered in this build: the key is ignored and
// `message` (when given) explains why. Always 0.
int32_t psx_debug_toggle_key(int32_t key, char* message, size_t size);
}

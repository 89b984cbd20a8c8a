// Notices over the game picture: a timed toast, a status line, two
// diagnostic lines, the volume bar and the REC marker, each rendered into a
// small ARGB image with the built-in 8 x 8 font and drawn onto the SDL
// renderer of the software presenter. Also owns the host output volume.
#pragma once

#include <cstdint>

struct SDL_Renderer;

extern "C" {

void host_osd_push(const char* text, int32_t duration_ms);
int32_t host_osd_set_status(const char* text);
int32_t host_osd_set_diagnostics(const char* line1, const char* line2);
void host_osd_show_volume(int32_t percent, int32_t duration_ms);
int32_t host_volume_get(void);
void host_volume_set(int32_t volume);
int32_t host_volume_adjust(int32_t delta);
void host_osd_set_rec(int on);
int host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int host_osd_volume_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int host_osd_rec_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int32_t host_osd_needs_present(void);
void host_osd_present_done(void);
void host_osd_draw_sdl(SDL_Renderer* renderer);
// 1 when the menu overlay host_osd_draw_sdl will draw over the whole picture
// has no translucent pixel, so nothing drawn under it shows.
int host_osd_menu_hides_picture(SDL_Renderer* renderer);

}  // extern "C"

// The current toast text, or null when none is shown (expired ones removed).
const char* host_osd_toast(void);
// Scale and margin for a target of `height` lines (0 or less: unknown).
void host_osd_layout(int32_t height, int32_t* scale, int32_t* margin);
// Forgets every element and sets the volume back to 100.
void host_osd_reset_for_tests(void);

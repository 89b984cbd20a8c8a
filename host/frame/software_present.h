// The SDL software presenter: the host pixel buffer, the streaming texture
// drawn letterboxed with the on-screen display on top, the slow-present
// guard, and the screenshot handshake with its stored-deflate PNG writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/render_gl/gl_renderer.h"  // the watchdogs' shared vsync flag and count

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
struct GpuDisplayInfo;

extern "C" {

extern SDL_Window* sdl_window;
extern SDL_Renderer* sdl_renderer;
extern SDL_Texture* sdl_texture;
extern int32_t sdl_texture_width, sdl_texture_height;
extern uint32_t* sdl_pixel_buf;
extern size_t sdl_pixel_buf_capacity;
extern int32_t g_logical_w;
// Netplay's presentation overrides: any of them keeps the picture at scale 1.
extern int32_t s_netplay_sim_native_scale, s_netplay_gl_present, s_netplay_sw_gpu_locked;
extern int32_t s_d24_cutover_blank;

int ensure_sw_sdl_present(void);
int ensure_sdl_present_texture(int32_t width, int32_t height);
bool ensure_sdl_pixel_buf_capacity(size_t pixels);
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int32_t width);
void software_present_with_telemetry(SDL_Renderer* renderer);
void software_present_capture(SDL_Renderer* renderer);

int present_shot_request(const char* name);
int present_shot_take(char* buffer, int32_t size);
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int32_t present_shot_ok(void);

}  // extern "C"

struct SwPresentRect {
    int32_t x, y, w, h;
};

// The netplay presentation overrides are in force.
bool sw_present_override(void);
// Where a w x h image lands in the logical area at scale `scale`.
SwPresentRect sw_present_destination(int32_t w, int32_t h, bool plain_43, int32_t scale, int32_t logical_w);
// Where an image of h lines lands in a window of win_w x win_h pixels: 4:3
// (plain_43, lines below 240 letterboxed) or the display aspect num:den.
SwPresentRect sw_present_window_rect(int32_t h, bool plain_43, int32_t num, int32_t den, int32_t win_w,
                                     int32_t win_h);
// Letterboxed logical size for the display aspect at scale `scale`.
void sw_present_logical_size(int32_t scale, int32_t* width, int32_t* height);
// Uploads a CPU image, draws it with the on-screen display and presents.
void software_present_image(const uint32_t* pixels, int32_t w, int32_t h, bool plain_43, bool depth24,
                            int32_t display_x, int32_t display_y);
// Clears the window to black, draws the on-screen display and presents.
void software_present_blank(void);
// The paused present: the held frame (when there is one) with the
// on-screen display and overlays, presented again.
void software_present_held_frame(void);
// Whether a frame is held to be presented again.
bool software_present_has_held_frame(void);
// Destroys texture and renderer and frees the pixel buffer.
void software_present_release(void);

// A PNG of `width` x `height` RGB rows (3 bytes a pixel) in stored deflate
// blocks.
std::vector<uint8_t> png_encode_rgb(const uint8_t* rgb, uint32_t width, uint32_t height);
// The folder screenshots are written to ("screenshots" beside the
// executable) and whether a requested name may be used there.
bool screenshot_name_ok(const char* name);
std::string screenshot_folder(void);
// Slow presents are timed with this clock (milliseconds); tests replace it.
using SwPresentClockFn = uint64_t (*)(void);
void sw_present_set_clock(SwPresentClockFn clock);
void software_present_reset_for_tests(void);

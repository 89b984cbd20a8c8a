// Pictures written on request of debug clients: the displayed VRAM area at
// native resolution, raw VRAM rows, the on-screen-display layer and the
// in-game panels, and the staged capture of the presented window. Files are PNG (stored deflate, byte-predictable) and are opened
// only through the confined output helper.
#pragma once

#include <cstdint>

extern "C" {

void handle_screenshot(int id, const char* line);
void handle_screenshot_file(int id, const char* line);
void handle_screenshot_hires(int id, const char* line);
void handle_wide_shot(int id, const char* line);
void handle_screenshot_wide_hires(int id, const char* line);
void handle_wide_full(int id, const char* line);
void handle_dump_buffer(int id, const char* line);
void handle_present_shot(int id, const char* line);
void handle_present_shot_seq(int id, const char* line);
void handle_host_osd_shot(int id, const char* line);
void handle_overlay_image(int id, const char* line);

// Opens `path` through the confined output helper, encodes the packed RGB
// picture and closes: null, or the refusal, "cannot open file" or "png
// encode failed" (a close failure included).
const char* debug_picture_save_rgb(const char* path, const uint8_t* rgb, int width, int height);

// Writes the displayed part of the native-wide surface to `path`: null on
// success (width and height through the non-null pointers), else the error.
const char* write_wide_png(const char* path, int* out_width, int* out_height);

}  // extern "C"

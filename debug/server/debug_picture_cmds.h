// Pictures written on request of debug clients: the displayed VRAM area at
// native resolution, raw VRAM rows, the on-screen-display layer and the
// in-game panels, and the staged capture of the presented window. Files are PNG (stored deflate, byte-predictable) and are opened
// only through the confined output helper.
#pragma once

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

// Writes the displayed part of the native-wide surface to `path`: null on
// success (width and height through the non-null pointers), else the error.
const char* write_wide_png(const char* path, int* out_width, int* out_height);

}  // extern "C"

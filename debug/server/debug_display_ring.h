// The last 64 frames' VRAM, each with the display description of its frame,
// kept by the frame recorder so a client can read back pictures it did not
// capture in time; and the commands that read it and the presented-image
// ring. The capture mark freezes both.
#pragma once

#include <cstdint>

extern "C" {

// Records the current frame (called by the frame recorder before the frame
// counter advances). Off when PSX_DISPLAY_RING begins with "0"; nothing is
// recorded while the capture mark holds the rings frozen.
void debug_server_display_ring_fill(void);
// Lowest and highest frame held (0 and 0 when none or not started).
void debug_display_ring_span(uint32_t* oldest, uint32_t* newest);
// 1 once the 64 MiB store was allocated.
int debug_display_ring_started(void);

void handle_display_ring_stats(int id, const char* line);
void handle_display_ring_get(int id, const char* line);
void handle_display_ring_aux(int id, const char* line);
void handle_present_image_ring_stats(int id, const char* line);
void handle_present_image_ring_get(int id, const char* line);

}  // extern "C"

// Test seam: forget every frame, free the store and re-read the switch.
void debug_display_ring_reset(void);

// GPU diagnostics for debug clients: the display, CRTC and drawing state,
// raw VRAM, per-opcode GP0 counters, the GP0 packet ring's figures, the GP1
// trace, the GPU timeline, the OpenGL renderer's VRAM surface against the CPU
// copy, the shaded-quad capture, the capture-freeze frame and the capture
// mark that freezes the diagnostic rings.
#pragma once

#include "debug/server/debug_capture_mark.h"

extern "C" {

void handle_vram_peek(int id, const char* line);
void handle_gpu_opcodes(int id, const char* line);
void handle_gpu_ring_stats(int id, const char* line);
void handle_gpu_frame_dump(int id, const char* line);
void handle_capture_quads(int id, const char* line);
void handle_get_quads(int id, const char* line);
void handle_capture_freeze(int id, const char* line);
void handle_gpu_timeline(int id, const char* line);
void handle_gl_fbo_peek(int id, const char* line);
void handle_gl_vram_diff(int id, const char* line);
void handle_gpu_state(int id, const char* line);
void handle_gp1_dump(int id, const char* line);
void handle_capture_mark(int id, const char* line);

// Allocates (once) and empties the GP1 trace ring.
void debug_gp1_trace_setup(void);

}  // extern "C"

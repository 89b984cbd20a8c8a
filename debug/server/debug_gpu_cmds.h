// GPU diagnostics for debug clients: raw VRAM, per-opcode GP0 counters, the
// GP0 packet ring's figures, the GPU timeline, the OpenGL renderer's VRAM
// surface against the CPU copy, the shaded-quad capture and the
// capture-freeze frame.
#pragma once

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

}  // extern "C"

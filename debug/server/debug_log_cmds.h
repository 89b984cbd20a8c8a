// Presentation, coherence and frame-timing logs for debug clients: windows
// of the host present ring, the OpenGL presentation and coherence rings, the
// host frame stamps and the per-frame fingerprints (kept here, filled by the
// frame recorder), the frame trace, latency, cadence, Vulkan present
// timings, the render-thread and frame-generation state, the OpenGL frame
// performance aggregates and the host PC sampler.
#pragma once

#include <cstdint>

extern "C" {

void handle_present_ring(int id, const char* line);
void handle_gl_present_ring(int id, const char* line);
void handle_gl_coh_ring(int id, const char* line);
void handle_frame_wall_ring(int id, const char* line);
void handle_frame_fingerprint(int id, const char* line);
void handle_frame_trace(int id, const char* line);
void handle_frame_perf(int id, const char* line);
void handle_host_profile(int id, const char* line);
void handle_latency(int id, const char* line);
void handle_perf(int id, const char* line);
void handle_vk_perf(int id, const char* line);
void handle_render_thread(int id, const char* line);
void handle_frame_gen(int id, const char* line);

// The frame recorder's entry: the frame counter after it advanced, the
// fingerprint accumulator and the guest cycle count.
void debug_server_fingerprint_append(uint32_t frame, uint64_t cycle);
// After a save-state load (called by debug_server_note_savestate_loaded):
// an armed fingerprint reset empties the ring and restarts the
// accumulator. 1 when the reset happened.
int debug_server_fingerprint_reset_on_load(void);

}  // extern "C"

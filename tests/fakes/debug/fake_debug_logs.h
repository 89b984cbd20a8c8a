// Scripted logs for the debug server's log commands: host present records,
// OpenGL presentation and coherence events (the rings hold the last 4,096
// and 65,536), a frame-trace document, latency and Vulkan fragments and the
// render-thread and frame-generation fragments (empty until set).
#pragma once

#include <cstdint>

void fake_logs_add_presents(int n);
void fake_logs_add_coherence(int n, uint32_t frame_step);
void fake_logs_set_render_thread(const char* fragment);
void fake_logs_reset(void);

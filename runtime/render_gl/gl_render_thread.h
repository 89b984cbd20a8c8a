// The render thread as the rest of the renderer sees it: entry points that
// are not recorded take the OpenGL context back under a tag first.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {
// Takes the context from the render thread (when it runs, the caller is
// not the render thread and does not hold it) under tag (static text).
void gl_renderer_render_thread_sync(const char* tag);
int gl_renderer_render_thread_running(void);
int gl_renderer_render_thread_active(void);
int gl_renderer_present_thread_active(void);
// 1 when render-thread mode is on after the call; frames ahead clamped 1..8.
int gl_renderer_render_thread_start(int32_t frames_ahead);
void gl_renderer_render_thread_stop(void);
// Once per guest frame: gives a held context back when eligible, parks the
// render thread when not, and ends the frame on the ring.
void gl_renderer_render_thread_frame_boundary(void);
int gl_renderer_render_thread_json(char* buf, size_t size);
// Frame-cost measurement on the render thread: returns the previous request.
int gl_renderer_render_thread_measure(int32_t on);
// frames, cost ns, CPU ns, GPU ns, GPU frames, dropped frames.
void gl_renderer_render_thread_costs(uint64_t out[6]);
// Recorded commands that could not be reserved and ran directly.
uint64_t gl_renderer_rth_record_failures(void);
}

// Whether the render thread may run now (context, pipeline, no dual CPU
// authority, no 24-bit band or display, no interpolation, render pass or
// netplay, the OpenGL back end selected).
int gl_rth_eligible(void);

// The OpenGL side of the present thread (internal): the slot the rendering
// thread draws into, the swap that submits it, and start/end alongside the
// render thread.
#pragma once

#include <cstdint>

extern int32_t s_pt_on;

// The current slot's framebuffer at the window's size (created or resized
// here); 0 when no slot is current.
int pt_target_fbo(void);
// Swaps the window, or submits the current slot to the present thread.
void gl_present_swap(void);
// Makes the renderer's context current on the calling thread: without a
// surface while the present thread owns the window's, else on the window.
bool gl_make_render_context_current(void);
// The render thread runs each command between these two; when the first
// answers false, the process has begun to exit and the command makes no GL
// call (the driver's state goes with the exit handlers).
bool gl_render_thread_gate_enter(void);
void gl_render_thread_gate_leave(void);
// Starts the present thread when asked for (prints its outcome).
void gl_present_thread_begin(void);
// Stops the present thread and frees its objects; framebuffer 0 is the
// window again.
void pt_end(void);

// What the texture-replacement session asks of the OpenGL renderer. The
// renderer defines them; hd_texture_session_defaults.cpp holds quiet weak
// stand-ins for programs that carry the session without the renderer.
#pragma once

#include <cstdint>

extern "C" {
void gl_renderer_set_hd_texture_mode(int on);
void gl_renderer_clear_hd_texture_cache(void);
// 1 with the size when the renderer's cache holds that key and generation.
int gl_renderer_hd_texture_cached(uint64_t key, uint64_t generation, int32_t* width, int32_t* height);
void gl_renderer_render_thread_sync(const char* tag);
}

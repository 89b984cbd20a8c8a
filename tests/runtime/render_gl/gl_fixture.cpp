#include "gl_fixture.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

#include "fakes/gpu/gpu_fakes.h"
#include "golden_harness.h"
#include "runtime/render_gl/gl_renderer.h"

namespace {
SDL_Window* s_window = nullptr;
bool s_ready = false;
std::string s_failure;

bool ci() {
    const char* v = std::getenv("CI");
    return v && std::strcmp(v, "true") == 0;
}
}  // namespace

void gl_fixture_after_reset() {
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_set_dithering(1);
    gl_renderer_set_accurate_blending(1);
    gl_renderer_restage_vram_after_savestate();
}

void gl_fixture_before_capture() {
    gl_renderer_sync_cpu();
}

void GlContextTest::SetUpTestSuite() {
    if (s_ready || !s_failure.empty()) return;
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        s_failure = std::string("no video driver: ") + SDL_GetError();
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_window = SDL_CreateWindow("quelvaron-gl-test", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!s_window) {
        s_failure = std::string("no OpenGL window: ") + SDL_GetError();
        return;
    }
    if (!gl_renderer_init_context(s_window)) {
        s_failure = "no OpenGL 3.3 context";
        return;
    }
    // GL_BACKEND's own gl_backend_get replaces the GPU fakes' recorder.
    if (gl_backend_get() != &GL_BACKEND) {
        s_failure = "gl_backend_get does not hand out GL_BACKEND";
        return;
    }
    s_ready = true;
    golden_set_backend_hooks(gl_fixture_after_reset, gl_fixture_before_capture);
}

void GlContextTest::TearDownTestSuite() {
    // The context lives for the whole test program; the process ends it.
}

void GlContextTest::SetUp() {
    if (!s_ready) {
        if (ci()) FAIL() << s_failure;
        GTEST_SKIP() << s_failure;
    }
    gpu_fakes_reset();
    golden_reset_gpu(1);
}

void GlContextTest::TearDown() {
    if (s_ready) golden_reset_gpu(0);
}

SDL_Window* GlContextTest::window() {
    return s_window;
}
bool GlContextTest::ready() {
    return s_ready;
}
const std::string& GlContextTest::failure() {
    return s_failure;
}

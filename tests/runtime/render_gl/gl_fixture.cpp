/*
 * Keeps one hidden window and one OpenGL 3.3 core context for the whole test program and resets
 * the GPU around each test. The first suite to start makes both and registers the golden-harness
 * hooks; later suites reuse them or meet the stored reason for the failure. The helpers run
 * scenes, read pixels back, rebuild the renderer on the same window at another scale, or start
 * this program again as a child.
 */
#include "gl_fixture.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sstream>
#include <string>

#include "fakes/gpu/gpu_fakes.h"
#include "golden_harness.h"
#include "platform/plat_process.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_renderer.h"
#include "support/test_paths.h"

namespace {
SDL_Window* s_window = nullptr;
bool s_ready = false;
// Non-empty after a failed attempt, which also keeps later suites from trying again.
std::string s_failure;

bool ci() {
    // Only the exact text "true" counts; "1" does not.
    const char* v = std::getenv("CI");
    return v && std::strcmp(v, "true") == 0;
}
}  // namespace

bool gl_fixture_show_depth24() {
    // The top byte is the GP1 command: 05 sets the display start, 08 the mode, with bit 0 for 320
    // wide and bit 4 for 24-bit colour, and 03 with 0 turns the display on.
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x08000011);
    gpu_write_gp1(0x03000000);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.depth24 == 1;
}

void gl_fixture_run_golden_scene(const char* name) {
    const std::string dir = std::string(test_paths::source_dir) + "/tests/runtime/gpu/golden";
    std::istringstream in(golden_read_file(dir + "/" + name + ".scene"));
    std::string text, line;
    while (std::getline(in, line)) {
        // A prefix test: any line that begins with either word is dropped.
        if (line.rfind("scale", 0) == 0 || line.rfind("filter", 0) == 0) continue;
        text += line + "\n";
    }
    std::string error;
    EXPECT_TRUE(golden_run_scene(text, dir, &error)) << name << ": " << error;
}

std::vector<std::string> gl_fixture_lines_across_thread_counts(const std::string& filter, const char* child_flag,
                                                               const std::string& prefix) {
    std::vector<std::string> lines(2);
    const char* threads[2] = {"LP_NUM_THREADS=0", "LP_NUM_THREADS=4"};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0) env.emplace_back(*e);
        // The inherited setting was left out above, so the child sees this value and no second
        // one.
        env.emplace_back(threads[i]);
        env.emplace_back(std::string(child_flag) + "=1");
        plat_process proc;
        std::string err;
        if (!plat_spawn({"/proc/self/exe", "--gtest_filter=" + filter}, &env, "", {}, &proc, &err)) {
            ADD_FAILURE() << err;
            continue;
        }
        std::string line;
        // Each matching line replaces the one before. Any result other than a line ends the loop.
        while (plat_process_read_line(&proc, &line, 60000) == PLAT_READ_LINE)
            if (line.rfind(prefix, 0) == 0) lines[i] = line;
        // Starts at -1 so that a wait that stores no exit code fails the check below.
        int32_t code = -1;
        plat_process_wait(&proc, &code, &err);
        EXPECT_EQ(code, 0) << threads[i];
    }
    return lines;
}

uint32_t gl_fixture_pixel(unsigned fbo, int x, int y) {
    uint32_t p = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // On a little-endian machine the four BGRA bytes read as 0xAARRGGBB.
    glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &p);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return p;
}

int gl_fixture_stencil(unsigned fbo, int x, int y) {
    uint8_t v = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // One byte per row is read, so the packing is set to 1 and then returned to OpenGL's default
    // of 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
}

bool gl_fixture_rescale(int n) {
    gl_renderer_shutdown();
    // Set between shutdown and init, so that the new context is built at this scale.
    GL_BACKEND.set_scale(n);
    const bool ok = gl_renderer_init_context(s_window) != 0;
    golden_reset_gpu(1);
    return ok;
}

void gl_fixture_after_reset() {
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_set_dithering(1);
    gl_renderer_set_accurate_blending(1);
    gl_renderer_restage_vram_after_savestate();
}

void gl_fixture_take_gpu_copy() {
    // Overwrites the whole 1024 x 512 array, so what the software rasteriser drew there is lost.
    gl_renderer_fbo_peek(0, 0, 1024, 512, gpu_get_vram());
}

void gl_fixture_before_capture() {
    gl_fixture_take_gpu_copy();
}

void GlContextTest::SetUpTestSuite() {
    // Runs for every suite, but only the first call does the work, whether it succeeded or failed.
    if (s_ready || !s_failure.empty()) return;
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        s_failure = std::string("no video driver: ") + SDL_GetError();
        return;
    }
    // SDL reads these attributes when it creates the window, so they have to come first.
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
    // Set only after every check has passed; SetUp relies on it.
    s_ready = true;
    golden_set_backend_hooks(gl_fixture_after_reset, gl_fixture_before_capture);
}

void GlContextTest::TearDownTestSuite() {
    // The context lives for the whole test program; the process ends it.
}

void GlContextTest::SetUp() {
    if (!s_ready) {
        // Both macros return from this function, so the resets below need a working context.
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

// Speed of the per-frame host work, reported as shares of a 16.68 ms frame:
// the host work of one headless VBlank with the neighbours' stand-ins, the
// software present of a 320 x 240 frame at scale 1 and 4, and the pacer's
// period and deadline accuracy over 600 frames on the real clock; and the
// CPU time of the demo's frame drawn and presented by the software renderer
// and by OpenGL (Mesa llvmpipe), interleaved in one run.
// (Google Benchmark prints an inverted rate with a time suffix: read
// share_of_frame as a plain ratio, e.g. "0.0174s" is 1.74 % of a frame.)
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "guest/demo/demo.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/host_time.h"
#include "host/frame/present_cadence.h"
#include "host/frame/present_step.h"
#include "host/frame/software_present.h"
#include "host/frame/vblank_routine.h"
#include "host/process_state/process_state.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_state.h"

namespace {

constexpr double kFrameSeconds = kNtscFramePeriodMs / 1000.0;  // share = time per iteration / frame

void BM_HeadlessVblankHostWork(benchmark::State& state) {
    g_headless = 1;
    sio_init();
    vblank_routine_reset_for_tests();
    for (auto _ : state) sdl_vblank_present();
    state.counters["share_of_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    g_headless = 0;
}
BENCHMARK(BM_HeadlessVblankHostWork);

void BM_SoftwarePresent320x240(benchmark::State& state) {
    const int32_t scale = static_cast<int32_t>(state.range(0));
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    g_video_scale = scale;
    software_present_reset_for_tests();
    sdl_window = SDL_CreateWindow("bench", 640, 480, SDL_WINDOW_HIDDEN);
    if (!sdl_window || ensure_sw_sdl_present() != 0) {
        state.SkipWithError("no SDL presenter");
        return;
    }
    std::vector<uint32_t> image(static_cast<size_t>(320 * scale) * (240 * scale), 0xFF336699u);
    for (auto _ : state) software_present_image(image.data(), 320 * scale, 240 * scale, true, false, 0, 0);
    state.counters["share_of_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    software_present_reset_for_tests();
    SDL_DestroyWindow(sdl_window);
    sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_video_scale = 1;
}
BENCHMARK(BM_SoftwarePresent320x240)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// 600 paced frames: the mean period against 16.6834 ms and the share of
// frames whose wait ended within 1 ms of the deadline.
void BM_PacerAccuracy(benchmark::State& state) {
    constexpr int kFrames = 600;
    for (auto _ : state) {
        uint64_t deadline = 0;
        frame_pacer_wait(&deadline, kNtscFramePeriodMs);
        const uint64_t start = host_time_now();
        int on_time = 0;
        for (int i = 0; i < kFrames; ++i) {
            const uint64_t due = deadline;
            frame_pacer_wait(&deadline, kNtscFramePeriodMs);
            const double late_ms = (static_cast<double>(host_time_now()) - static_cast<double>(due)) / 1e6;
            on_time += std::fabs(late_ms) <= 1.0;
        }
        const double mean_ms = static_cast<double>(host_time_now() - start) / 1e6 / kFrames;
        state.counters["period_ratio"] = mean_ms / kNtscFramePeriodMs;
        state.counters["within_1ms_share"] = static_cast<double>(on_time) / kFrames;
    }
}
BENCHMARK(BM_PacerAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond);

// The demo's drawing frame as guest/demo/main.c sends it: the display set-up,
// then the fill, the flat rectangle, the Gouraud triangle, the texture
// upload and the textured rectangle.
uint32_t xy(uint32_t x, uint32_t y) {
    return y << 16 | x;
}

void demo_display() {
    for (uint32_t w : {0x08000001u, 0x05000000u, 0x06000000u | 0x260u | (0x260u + 320u * 8u) << 12,
                       0x07000000u | 16u | (16u + 240u) << 10, 0x03000000u})
        gpu_write_gp1(w);
}

void demo_draw() {
    for (uint32_t w : {0xE1000000u | 0x400u | 0x100u | (DEMO_TEX_VRAM_X / 64), 0xE3000000u,
                       0xE4000000u | (DEMO_WIDTH - 1) | (DEMO_HEIGHT - 1) << 10, 0xE5000000u,
                       0x02000000u | DEMO_BACKGROUND, xy(0, 0), xy(DEMO_WIDTH, DEMO_HEIGHT),
                       0x60000000u | DEMO_FLAT, xy(DEMO_FLAT_X, DEMO_FLAT_Y), xy(DEMO_FLAT_W, DEMO_FLAT_H),
                       0x30000000u | 0x0000F8u, xy(DEMO_TRI_X0, DEMO_TRI_Y0), 0x00F800u,
                       xy(DEMO_TRI_X1, DEMO_TRI_Y1), 0xF80000u, xy(DEMO_TRI_X2, DEMO_TRI_Y2), 0xA0000000u,
                       xy(DEMO_TEX_VRAM_X, 0), xy(DEMO_TEX_SIZE, DEMO_TEX_SIZE)})
        gpu_write_gp0(w);
    for (uint32_t y = 0; y < DEMO_TEX_SIZE; ++y)
        for (uint32_t x = 0; x < DEMO_TEX_SIZE; x += 2) {
            const uint32_t a = ((x / 4 + y / 4) & 1) ? DEMO_TEX_B : DEMO_TEX_A;
            const uint32_t b = (((x + 1) / 4 + y / 4) & 1) ? DEMO_TEX_B : DEMO_TEX_A;
            gpu_write_gp0(a | b << 16);
        }
    for (uint32_t w : {0x65000000u, xy(DEMO_TEX_X, DEMO_TEX_Y), 0u, xy(DEMO_TEX_SIZE, DEMO_TEX_SIZE)})
        gpu_write_gp0(w);
}

// CPU time of the whole process (llvmpipe draws on its own threads).
double process_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One renderer with its own window at a scale, the way a session sets it up.
struct DemoRenderer {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool gl = false;
};

// Makes the renderer current for the host's present step. The software
// presenter's SDL renderer draws with an OpenGL context of its own: the
// OpenGL renderer's context is made current again before its frames.
void use(const DemoRenderer& r, int32_t scale) {
    if (r.gl) SDL_GL_MakeCurrent(r.window, static_cast<SDL_GLContext>(s_ctx));
    sdl_window = r.window;
    sdl_renderer = r.renderer;
    sdl_texture = r.texture;
    g_gl_active = r.gl;
    g_video_scale = scale;
    gr_set_backend(r.gl ? 1 : 0);
    gr_set_scale(r.gl ? 1 : scale);
    gpu_init();
    demo_display();
}

bool open_software(DemoRenderer* r, int32_t scale) {
    g_video_scale = scale;
    software_present_reset_for_tests();
    r->window = sdl_window = SDL_CreateWindow("demo software", 320 * std::min(scale, 2) * 2,
                                              240 * std::min(scale, 2) * 2, SDL_WINDOW_HIDDEN);
    if (!r->window || ensure_sw_sdl_present() != 0) return false;
    r->renderer = sdl_renderer;
    r->texture = sdl_texture;
    return true;
}

bool open_opengl(DemoRenderer* r, int32_t scale) {
    r->window = SDL_CreateWindow("demo opengl", 320 * std::min(scale, 2) * 2, 240 * std::min(scale, 2) * 2,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gr_set_backend(1);
    gr_set_scale(scale);
    r->gl = true;
    return r->window && gl_renderer_init_context(r->window) && gl_renderer_hr_scale() == scale;
}

// The demo frame (drawn and presented) on the software renderer and on
// OpenGL at the internal scale of arg 0, interleaved: 8 frames each per
// iteration. Counters: CPU milliseconds of a frame on each (the whole
// process) and their ratio. The window is 640 x 480 at 1x, 1280 x 960
// above.
void BM_DemoFrameCpu(benchmark::State& state) {
    const int32_t scale = static_cast<int32_t>(state.range(0));
    constexpr int kFrames = 8;
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    DemoRenderer sw, gl;
    if (!open_software(&sw, scale) || !open_opengl(&gl, scale)) {
        state.SkipWithError("no software presenter or no OpenGL 3.3 context");
        return;
    }
    double sw_ms = 0, gl_ms = 0;
    for (auto _ : state) {
        for (const DemoRenderer* r : {&sw, &gl}) {
            use(*r, scale);
            const double t0 = process_cpu_ms();
            for (int i = 0; i < kFrames; ++i) {
                demo_draw();
                host_present_frame();
            }
            (r->gl ? gl_ms : sw_ms) += process_cpu_ms() - t0;
        }
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["sw_cpu_ms"] = sw_ms / frames;
    state.counters["gl_cpu_ms"] = gl_ms / frames;
    state.counters["gl_over_sw"] = sw_ms > 0 ? gl_ms / sw_ms : 0;
    gl_renderer_shutdown();
    g_gl_active = false;
    gr_set_backend(0);
    sdl_window = sw.window;
    software_present_reset_for_tests();
    SDL_DestroyWindow(sw.window);
    SDL_DestroyWindow(gl.window);
    sdl_window = nullptr;
    g_video_scale = 1;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_DemoFrameCpu)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

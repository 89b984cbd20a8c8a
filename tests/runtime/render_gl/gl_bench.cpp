// The software renderer's benchmark scene and the golden scenes drawn by the
// OpenGL renderer at scale 1 and 4, each frame ended with a read-back so the
// GPU work is done. Compare frames/s with BM_SoftwareScene at the same scale.
#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fakes/gpu/gpu_fakes.h"
#include "gl_fixture.h"
#include "golden_harness.h"
#include "gpu_bench_scene.h"
#include "host/config_layer/config_neighbours.h"
#include "runtime/frame/render_ring.h"
#include "runtime/gpu/gpu.h"
#include "runtime/render_gl/framegen/gl_fg_draw.h"
#include "runtime/render_gl/framegen/gl_fg_reproject.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_dyn_step.h"
#include "runtime/render_gl/gl_dynres.h"
#include "runtime/render_gl/gl_flat.h"
#include "runtime/render_gl/gl_glb.h"
#include "runtime/render_gl/gl_hd_cache.h"
#include "runtime/render_gl/gl_interp.h"
#include "runtime/render_gl/gl_neighbours.h"
#include "runtime/render_gl/gl_pgxp.h"
#include "runtime/render_gl/gl_postfx.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/gl_rth.h"
#include "runtime/render_gl/gl_state.h"
#include "runtime/render_gl/gl_textured.h"
#include "runtime/render_gl/passes/gl_pass.h"
#include "support/test_paths.h"

namespace {

// Triangles the benchmark frame draws: 3,000 Gouraud-textured triangles and
// 783 sprites of two triangles each.
constexpr double kSceneTrianglesDrawn = 3000 + 2 * 783;

SDL_Window* s_window = nullptr;

// (Re)creates the context at the scale; false when no context can be made.
bool gl_at_scale(int scale) {
    if (!s_window) {
        if (!SDL_Init(SDL_INIT_VIDEO)) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        s_window = SDL_CreateWindow("quelvaron-gl-bench", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!s_window) return false;
        golden_set_backend_hooks(gl_fixture_after_reset, gl_fixture_before_capture);
    }
    gl_renderer_shutdown();
    GL_BACKEND.set_scale(scale);
    return gl_renderer_init_context(s_window) != 0 && GL_BACKEND.scale() == scale;
}

// The benchmark scene's textures loaded on a fresh GPU at the scale of
// arg 0; false (the run skipped) without a context.
bool scene_ready(benchmark::State& state) {
    if (!gl_at_scale(static_cast<int>(state.range(0)))) {
        state.SkipWithError("no OpenGL 3.3 context");
        return false;
    }
    gpu_fakes_reset();
    golden_reset_gpu(1);
    bench_scene_textures().send();
    return true;
}

void BM_GlScene(benchmark::State& state) {
    if (!scene_ready(state)) return;
    const Gp0Stream frame = bench_scene();
    uint64_t reasons[8];
    const uint64_t batches = gl_renderer_batch_diag(reasons);
    for (auto _ : state) {
        frame.send();
        gl_renderer_sync_cpu();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double drawn = static_cast<double>(gl_renderer_batch_diag(reasons) - batches);
    state.counters["tri/batch"] =
        drawn > 0 ? kSceneTrianglesDrawn * static_cast<double>(state.iterations()) / drawn : 0;
    golden_reset_gpu(0);
}
BENCHMARK(BM_GlScene)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The benchmark frame as a native-wide scene: a 426-wide surface with
// 53-column margins mirrors framebuffer 0, and each frame ends with the wide
// read-back. Scale 2, the centre fast path off (arg 1 = 0) or on (1);
// fb_binds and draws are per frame.
void BM_GlWideScene(benchmark::State& state) {
    if (!scene_ready(state)) return;
    gl_renderer_set_wide_fast(static_cast<int32_t>(state.range(1)));
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    const Gp0Stream frame = bench_scene();
    std::vector<uint32_t> wide(static_cast<size_t>(426) * 512 * 4);
    const uint64_t binds = gl_api_fb_binds(), draws = gl_api_draw_calls();
    for (auto _ : state) {
        frame.send();
        int w = 0, h = 0;
        GL_BACKEND.wide_dump_full(wide.data(), static_cast<int>(wide.size()), &w, &h, 0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["fb_binds"] = static_cast<double>(gl_api_fb_binds() - binds) / n;
    state.counters["draws"] = static_cast<double>(gl_api_draw_calls() - draws) / n;
    GL_BACKEND.wide_configure(0, 0);
    gl_renderer_set_wide_fast(1);
    golden_reset_gpu(0);
}
BENCHMARK(BM_GlWideScene)->Args({2, 0})->Args({2, 1})->UseRealTime()->Unit(benchmark::kMillisecond);

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The full path of a frame: the benchmark scene drawn, presented and
// swapped, directly (arg 1 = 0) or through the render thread (1, two frames
// ahead). main_ms is the main thread's CPU time per frame.
void BM_GlScenePresent(benchmark::State& state) {
    if (!scene_ready(state)) return;
    const Gp0Stream frame = bench_scene();
    if (state.range(1) && !gl_renderer_render_thread_start(2)) {
        state.SkipWithError("render thread did not start");
        return;
    }
    const double cpu0 = thread_cpu_ms();
    for (auto _ : state) {
        frame.send();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_render_thread_frame_boundary();
    }
    gl_renderer_render_thread_sync("bench_end");
    state.counters["main_ms"] = (thread_cpu_ms() - cpu0) / static_cast<double>(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    gl_renderer_render_thread_stop();
    golden_reset_gpu(0);
}
// The post-processing chain's cost on a 1280 x 960 window: a plain present
// (arg 0), with FXAA (1), high-quality FXAA (2) and bloom (3); compare each
// with arg 0 for the chain's ratio (llvmpipe rasterises on the CPU).
void BM_GlPostChainPresent(benchmark::State& state) {
    if (!gl_at_scale(1)) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    gl_renderer_shutdown();
    SDL_Window* big = SDL_CreateWindow("quelvaron-gl-post", 1280, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!big || !gl_renderer_init_context(big)) {
        state.SkipWithError("no 1280 x 960 OpenGL window");
        if (big) SDL_DestroyWindow(big);
        return;
    }
    gpu_fakes_reset();
    golden_reset_gpu(1);
    bench_scene_textures().send();
    bench_scene().send();
    const int32_t mode = static_cast<int32_t>(state.range(0));
    gl_renderer_set_post_aa(mode == 1 || mode == 2 ? mode : 0);
    gl_renderer_set_bloom(mode == 3 ? 1.0f : 0.0f);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // programs built, targets made
    glFinish();
    for (auto _ : state) {
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        glFinish();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    gl_postfx_reset_for_tests();
    golden_reset_gpu(0);
    gl_renderer_shutdown();
    SDL_DestroyWindow(big);
    gl_renderer_init_context(s_window);
}
BENCHMARK(BM_GlPostChainPresent)->DenseRange(0, 3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_GlScenePresent)->Args({1, 0})->Args({1, 1})->Args({4, 0})->Args({4, 1})->UseRealTime()->Unit(benchmark::kMillisecond);

// A frame of 5,000 small flat rectangles, ended by reading VRAM back:
// directly (arg 0) or recorded and executed on the render thread (arg 1).
void BM_GlCommandFrame(benchmark::State& state) {
    if (!gl_at_scale(1)) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    gpu_fakes_reset();
    golden_reset_gpu(1);
    if (state.range(0) && !gl_renderer_render_thread_start(2)) {
        state.SkipWithError("render thread did not start");
        return;
    }
    const GpuRenderBackend* b = gl_backend_get();
    for (auto _ : state) {
        for (int i = 0; i < 5000; ++i) b->draw_flat_rect((i * 7) % 1000, (i * 3) % 500, 4, 4, static_cast<uint16_t>(i));
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_sync_cpu();
    }
    gl_renderer_render_thread_stop();
    golden_reset_gpu(0);
}
BENCHMARK(BM_GlCommandFrame)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GlGoldenScene(benchmark::State& state) {
    static const char* const kNames[] = {"all_primitives", "interlaced"};
    const char* name = kNames[state.range(1)];
    if (!gl_at_scale(static_cast<int>(state.range(0)))) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    const std::string dir = std::string(test_paths::source_dir) + "/tests/runtime/gpu/golden";
    const std::string text = golden_read_file(dir + "/" + name + ".scene");
    for (auto _ : state) {
        gpu_fakes_reset();
        golden_reset_gpu(1);
        std::string error;
        golden_run_scene(text, dir, &error);
        gl_renderer_sync_cpu();
    }
    state.SetLabel(name);
    golden_reset_gpu(0);
}
BENCHMARK(BM_GlGoldenScene)->ArgsProduct({{1, 4}, {0, 1}})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

extern "C" int gl_renderer_set_pgxp_depth(int on);

namespace {

// 2,000 opaque 3D triangles (1,000 flat, then 1,000 textured) with precise positions and
// depths, at scale 2, with PGXP depth testing off (arg 0) or on (arg 1);
// each frame starts a new depth buffer and ends with a read-back.
void BM_GlPgxpDepthScene(benchmark::State& state) {
    if (!gl_at_scale(2)) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    gpu_fakes_reset();
    golden_reset_gpu(1);
    gl_renderer_set_pgxp_depth(static_cast<int>(state.range(0)));
    const uint16_t c[3] = {0x1234, 0x4321, 0x7FFF};
    const float col[9] = {.5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f, .5f};
    const int us[3] = {0, 32, 0}, vs[3] = {0, 0, 32};
    for (auto _ : state) {
        depth_request_clear(4);
        for (int i = 0; i < 2000; ++i) {
            const float x = float((i * 37) % 280), y = float((i * 53) % 200);
            const float xs[3] = {x, x + 40, x}, ys[3] = {y, y, y + 40};
            glb_set_precise_triangle(1, int32_t(xs[0] * 65536), int32_t(ys[0] * 65536), int32_t(xs[1] * 65536),
                                     int32_t(ys[1] * 65536), int32_t(xs[2] * 65536), int32_t(ys[2] * 65536));
            const float z = float(2000 + (i * 7919) % 3000);
            glb_set_depth_triangle(1, z, z + 10, z + 20);
            if (i >= 1000)
                gpu_textured_triangle(xs, ys, us, vs, col, 10, 0, 0, 1, -1, nullptr);
            else
                gpu_geometry_triangle(xs, ys, c, -1);
        }
        uint16_t word = 0;
        gl_renderer_fbo_peek(0, 0, 1, 1, &word);
    }
    gl_renderer_set_pgxp_depth(0);
    state.counters["depth_tested"] = static_cast<double>(s_depth_tris);
}
BENCHMARK(BM_GlPgxpDepthScene)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Hits on a cached replacement image: the counter shows the scans per hit
// (0: the hint answers every hit after the first).
// One internal-scale step back and forth between the two scales of the
// args (1 <-> 2, 2 <-> 4), with the step's phases as counters in
// milliseconds and the whole step as a share of a 60 Hz frame in percent.
void BM_GlDynStep(benchmark::State& state) {
    const int low = static_cast<int>(state.range(0)), high = static_cast<int>(state.range(1));
    if (!gl_at_scale(high) || gl_renderer_set_dynamic_resolution(1) != high) {
        state.SkipWithError("no OpenGL context at the scale");
        return;
    }
    golden_reset_gpu(1);
    // The timing line's split waits for the GPU after each phase.
    setenv("PSX_DYNRES_TIMING", "1", 1);
    dyn_timing_reread();
    bool down = true;
    double total = 0, prep = 0, seed = 0, rects = 0, wide = 0;
    for (auto _ : state) {
        gl_renderer_step_internal_scale_now(down ? low : high);
        down = !down;
        GlDynresStats st{};
        gl_renderer_dynres_stats(&st);
        total += st.last_ms;
        prep += st.last_prep_ms;
        seed += st.last_seed_ms;
        rects += st.last_rects_ms;
        wide += st.last_wide_ms;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["step_ms"] = total / n;
    state.counters["drain_ms"] = prep / n;
    state.counters["seed_ms"] = seed / n;
    state.counters["rects_ms"] = rects / n;
    state.counters["wide_ms"] = wide / n;
    state.counters["frame_pct"] = total / n / 16.683 * 100.0;
    unsetenv("PSX_DYNRES_TIMING");
    dyn_timing_reread();
    gl_renderer_set_dynamic_resolution(0);
    gl_at_scale(1);
}
BENCHMARK(BM_GlDynStep)->Args({1, 2})->Args({2, 4})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GlHdCacheHit(benchmark::State& state) {
    if (!gl_at_scale(1)) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    static const uint8_t px[16] = {};
    GpuHdTextureImage image{};
    image.pixels = px;
    image.width = image.height = 2;
    image.stride = 8;
    image.native_w = image.native_h = 16;
    for (uint64_t k = 0; k < 1000; ++k) {
        image.key = k;
        hd_gl_texture_for(&image);
    }
    image.key = 999;
    hd_gl_texture_for(&image);
    const uint64_t scans = hd_gl_scans();
    uint64_t hits = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hd_gl_texture_for(&image));
        ++hits;
    }
    state.counters["scans_per_hit"] = double(hd_gl_scans() - scans) / double(hits ? hits : 1);
}
BENCHMARK(BM_GlHdCacheHit);

// ---- Frame generation ----

// One real frame of a panning 3D grid (24 x 18 cells, 864 triangles with
// their guest sources) drawn into the buffer at y, captured as the render
// thread's executor would.
void fg_frame(int frame, int32_t y, bool capture = true) {
    auto run = [capture](uint16_t op, const std::vector<int32_t>& w) {
        if (capture)
            fg_capture(op, reinterpret_cast<const uint8_t*>(w.data()), static_cast<uint32_t>(4 * w.size()));
        rth_dispatch(op, reinterpret_cast<const uint8_t*>(w.data()));
    };
    run(RTH_SET_DRAW_AREA, {0, y, 319, y + 239});
    run(RTH_FILL_RECT, {0, y, 320, 240, 0});
    constexpr int kCols = 25, kRows = 19;
    auto vertex = [&](int i, int32_t* xyz, int32_t* sx, int32_t* sy) {
        xyz[0] = -360 + 30 * (i % kCols) - 12 * frame;
        xyz[1] = -270 + 30 * (i / kCols);
        xyz[2] = 500 + 4 * (i / kCols) + 2 * (i % kCols);
        *sx = 160 + static_cast<int32_t>(std::lround(xyz[0] * 200.0 / xyz[2]));
        *sy = y + 120 + static_cast<int32_t>(std::lround(xyz[1] * 200.0 / xyz[2]));
    };
    for (int r = 0; r + 1 < kRows; ++r)
        for (int c = 0; c + 1 < kCols; ++c) {
            const int q[4] = {r * kCols + c, r * kCols + c + 1, (r + 1) * kCols + c, (r + 1) * kCols + c + 1};
            for (int half = 0; half < 2; ++half) {
                const int idx[3] = {q[half], q[half + 1 + (half ? 1 : 0)], q[2]};
                std::vector<int32_t> src(21), tri(7);
                for (int k = 0; k < 3; ++k) {
                    src[k] = idx[k] + 1;
                    vertex(idx[k], &src[9 + 3 * k], &src[3 + 2 * k], &src[4 + 2 * k]);
                    src[18 + k] = 200;
                    tri[2 * k] = src[3 + 2 * k];
                    tri[2 * k + 1] = src[4 + 2 * k];
                }
                tri[6] = 0x1f | (c % 31) << 5 | (r % 31) << 10 | half << 14;
                if (capture) fg_capture(RTH_FG_SOURCE, reinterpret_cast<const uint8_t*>(src.data()), 84);
                run(RTH_DRAW_FLAT_TRIANGLE, tri);
            }
        }
    glFinish();
}

// A recorded VRAM present at y, run as the executor runs it (held when a
// generation is planned).
void fg_present(int32_t y) {
    int32_t head[22] = {};
    const int32_t args[6] = {0, y, 320, 240, 0, 1};
    std::memcpy(head + 13, args, sizeof args);
    const auto* payload = reinterpret_cast<const uint8_t*>(head);
    if (fg_real_present(RTH_PRESENT_VRAM, payload) != FG_PRESENT_HOLD) return;
    fg_hold_begin();
    gl_renderer_present_vram(0, y, 320, 240, 0, 1);
    fg_hold_end(payload, sizeof head);
}

// One generated picture at 320 x 240, scale 2, between two real frames of
// the panning grid: arg 0 replays the whole list, arg 1 reprojects (its
// depth maps already made) and replays the objects. Counters: the
// picture's time as a share of drawing one real frame and of a 16.7 ms
// frame.
void BM_GlFrameGenPicture(benchmark::State& state) {
    if (!gl_at_scale(2)) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    golden_reset_gpu(1);
    gl_fg_reset();
    gl_fg_test_hide_queries(1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_set_frame_generation_method(static_cast<int32_t>(state.range(0)));
    s_fg_force = 1;
    fg_present(0);
    fg_present(256);
    fg_frame(1, 0);
    fg_present(0);
    fg_frame(2, 256);
    fg_present(256);
    // A real frame's draw, uncaptured, into the other buffer (averaged).
    constexpr int kRealFrames = 8;
    const uint64_t real0 = rt_now_ns();
    for (int i = 0; i < kRealFrames; ++i) fg_frame(1, 0, false);
    const double real_ns = static_cast<double>(rt_now_ns() - real0) / kRealFrames;
    uint64_t now = 1000000000ull;
    auto picture = [&now] {
        s_fg_pending = 1;
        s_fg_k = 1;
        s_fg_n = 1;
        s_fg_t0 = s_fg_due = now;
        s_fg_step_ns = 1000;
        s_fg_flip_ns = 2000;
        fg_tick(nullptr, now);
        glFinish();
        now += 1000000;
    };
    auto finish = [] {
        s_fg_force = 0;
        s_fg_pending = 0;
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(0);
        gl_fg_test_hide_queries(0);
        gl_fg_reset();
    };
    picture();  // makes the depth maps
    if (!s_fg_fit.ok || s_fg_k != 2 || (state.range(0) == 1 && s_rp_frames == 0)) {
        state.SkipWithError("no picture was drawn");
        finish();
        return;
    }
    for (auto _ : state) picture();
    state.counters["real_frame_ms"] = real_ns * 1e-6;
    state.counters["share_of_real"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * real_ns * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["share_of_16.7ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.0167,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["reprojected"] = static_cast<double>(s_rp_frames);
    state.counters["depth_passes"] = static_cast<double>(s_rp_zpasses);
    finish();
}
BENCHMARK(BM_GlFrameGenPicture)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The OpenGL side of one plain render pass at scale 2 over a 320 x 240
// rectangle: begin (backups), one fill inside and one journaled outside,
// end (picture captured, every surface blitted back). Arg 1 = 1 lets begin reuse the
// backups of the previous pass, as passes of one plan do; "reused" counts
// the passes that did.
void BM_GlRenderPass(benchmark::State& state) {
    if (!scene_ready(state)) return;
    const Gp0Stream frame = bench_scene();
    gl_renderer_set_interpolation(1, 120, 0, 60, 2);
    gl_renderer_set_interpolation_source(1);
    frame.send();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    const uint64_t reused0 = gl_renderer_pass_backups_reused();
    int32_t open = 1;
    uint32_t phase = 1;
    for (auto _ : state) {
        if (!gl_renderer_pass_begin(0, 0, 320, 240, open, 1, static_cast<int32_t>(state.range(1)))) {
            state.SkipWithError("pass refused");
            break;
        }
        GL_BACKEND.fill_rect(16, 16, 64, 64, static_cast<uint16_t>(phase));
        GL_BACKEND.fill_rect(512, 0, 16, 16, 0x7FFF);
        gl_renderer_pass_end(phase, 1);
        // A generation holds at most 16 pictures: a new one every 15 passes.
        open = phase % 15 == 0;
        phase = phase % 15 + 1;
        gl_renderer_sync_cpu();
    }
    state.counters["reused"] = static_cast<double>(gl_renderer_pass_backups_reused() - reused0);
    state.counters["passes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    gl_renderer_set_interpolation_source(0);
    gl_renderer_set_interpolation(0, 60, 0, 59.94, 0);
    golden_reset_gpu(0);
}
BENCHMARK(BM_GlRenderPass)->Args({2, 0})->Args({2, 1})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

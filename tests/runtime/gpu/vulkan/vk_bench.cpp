// Frames per second of the Vulkan renderer on lavapipe at factor 1, on the
// software renderer's benchmark scene, and the ratio between the two. Run
// under xvfb-run with the loader pointed at lavapipe (run_headless.sh).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "gpu_bench_scene.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_renderer.h"
#include "vk_harness.h"

namespace {

double software_frames_per_second(const Gp0Stream& frame) {
    golden_reset_gpu();
    bench_scene_textures().send();
    constexpr int kFrames = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) frame.send();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return kFrames / took.count();
}

// One frame is the scene's packets plus the read of one pixel, which waits
// for the GPU to finish it.
void BM_VulkanScene(benchmark::State& state) {
    std::string reason;
    if (!vk_harness_start(&reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    const Gp0Stream frame = bench_scene();
    const double software_fps = software_frames_per_second(frame);
    vk_harness_reset_gpu();
    bench_scene_textures().send();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame.send();
        benchmark::DoNotOptimize(gr_vram_read(0, 0));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double vulkan_fps = static_cast<double>(state.iterations()) / took.count();
    state.counters["frames/s"] = vulkan_fps;
    state.counters["software frames/s"] = software_fps;
    state.counters["ratio to software"] = vulkan_fps / software_fps;
    state.counters["pixels/frame"] = bench_scene_pixels();
}
BENCHMARK(BM_VulkanScene)->Unit(benchmark::kMillisecond)->UseRealTime();

// The newest closed performance record's acquire and present microseconds.
void last_present_costs(double* acquire_us, double* present_us) {
    char buf[1024];
    vk_perf_json(buf, sizeof buf, 1);
    unsigned acquire = 0, present = 0;
    if (const char* a = std::strstr(buf, "\"acquire_us\":")) std::sscanf(a, "\"acquire_us\":%u", &acquire);
    if (const char* p = std::strstr(buf, "\"present_us\":")) std::sscanf(p, "\"present_us\":%u", &present);
    *acquire_us = acquire;
    *present_us = present;
}

// One VRAM present per iteration (the 320 x 240 display area of the scene);
// acquire and present times come from the performance ring and are reported
// as shares of a 16.7 ms frame.
void BM_VulkanPresent(benchmark::State& state) {
    std::string reason;
    if (!vk_harness_start(&reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    vk_harness_reset_gpu();
    bench_scene_textures().send();
    bench_scene().send();
    double acquire_sum = 0, present_sum = 0;
    for (auto _ : state) {
        vk_renderer_present_vram(0, 0, 320, 240, 0, 1);
        double a = 0, p = 0;
        last_present_costs(&a, &p);
        acquire_sum += a;
        present_sum += p;
    }
    const double n = static_cast<double>(state.iterations());
    constexpr double kFrameUs = 16700.0;
    state.counters["acquire us"] = acquire_sum / n;
    state.counters["present us"] = present_sum / n;
    state.counters["acquire/frame"] = acquire_sum / n / kFrameUs;
    state.counters["present/frame"] = present_sum / n / kFrameUs;
}
BENCHMARK(BM_VulkanPresent)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Frames per second of the Vulkan renderer on lavapipe at factor 1, on the
// software renderer's benchmark scene, and the ratio between the two. Run
// under xvfb-run with the loader pointed at lavapipe (run_headless.sh).
#include <benchmark/benchmark.h>

#include <chrono>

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

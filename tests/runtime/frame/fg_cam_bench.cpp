// The camera fit of one frame pair: 3,000 triangles (9,000 vertices) of a
// grid moved by a small rigid motion, as a share of a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/frame/fg_cam.h"
#include "runtime/frame/fg_scene.h"

namespace {

using namespace fg_test;

void BM_fg_cam_fit(benchmark::State& state) {
    const Mesh m = grid_mesh(50, 30, 100, 1);  // 3,000 triangles
    FgPrimList older{}, newer{};
    add_mesh(&older, m, m.points);
    add_mesh(&newer, m, moved(m.points, Motion{{0, 1, 0}, 0.05, {2, 0, 3}}));
    FgCamParams params;
    fg_cam_defaults(&params);
    FgCamFit fit{};
    std::vector<FgVertexState> states(3ull * newer.len);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fg_cam_fit(&older, &newer, &params, &fit, states.data()));
    }
    state.counters["prims"] = newer.len;
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.0167,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fg_prims_free(&older);
    fg_prims_free(&newer);
}
BENCHMARK(BM_fg_cam_fit)->Name("fg_cam_fit")->Unit(benchmark::kMicrosecond);

void BM_fg_cam_place(benchmark::State& state) {
    const Mesh m = grid_mesh(50, 30, 100, 1);
    FgPrimList older{}, newer{};
    add_mesh(&older, m, m.points);
    add_mesh(&newer, m, moved(m.points, Motion{{0, 1, 0}, 0.05, {2, 0, 3}}));
    FgCamParams params;
    fg_cam_defaults(&params);
    FgCamFit fit{};
    std::vector<FgVertexState> states(3ull * newer.len);
    fg_cam_fit(&older, &newer, &params, &fit, states.data());
    std::vector<float> xs(3ull * newer.len), ys(3ull * newer.len);
    for (auto _ : state) fg_cam_place(&newer, &fit, states.data(), 0.5f, xs.data(), ys.data(), nullptr);
    fg_prims_free(&older);
    fg_prims_free(&newer);
}
BENCHMARK(BM_fg_cam_place)->Name("fg_cam_place")->Unit(benchmark::kMicrosecond);

}  // namespace

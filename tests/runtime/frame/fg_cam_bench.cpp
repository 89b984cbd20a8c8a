// The camera fit of one frame pair: 3,000 triangles (9,000 vertices) of a
// grid moved by a small rigid motion, as a share of a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/frame/fg_cam.h"
#include "runtime/frame/fg_scene.h"

namespace {

using namespace fg_test;

// The grid and its moved copy, with the fit's parameters and vertex states.
struct FramePair {
    FgPrimList older{}, newer{};
    FgCamParams params{};
    FgCamFit fit{};
    std::vector<FgVertexState> states;

    FramePair() {
        const Mesh m = grid_mesh(50, 30, 100, 1);  // 3,000 triangles
        add_mesh(&older, m, m.points);
        add_mesh(&newer, m, moved(m.points, Motion{{0, 1, 0}, 0.05, {2, 0, 3}}));
        fg_cam_defaults(&params);
        states.resize(3ull * newer.len);
    }
    ~FramePair() {
        fg_prims_free(&older);
        fg_prims_free(&newer);
    }
    int fit_once() { return fg_cam_fit(&older, &newer, &params, &fit, states.data()); }
};

void BM_fg_cam_fit(benchmark::State& state) {
    FramePair p;
    for (auto _ : state) benchmark::DoNotOptimize(p.fit_once());
    state.counters["prims"] = p.newer.len;
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.0167,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_fg_cam_fit)->Name("fg_cam_fit")->Unit(benchmark::kMicrosecond);

void BM_fg_cam_place(benchmark::State& state) {
    FramePair p;
    p.fit_once();
    std::vector<float> xs(3ull * p.newer.len), ys(3ull * p.newer.len);
    for (auto _ : state) fg_cam_place(&p.newer, &p.fit, p.states.data(), 0.5f, xs.data(), ys.data(), nullptr);
}
BENCHMARK(BM_fg_cam_place)->Name("fg_cam_place")->Unit(benchmark::kMicrosecond);

}  // namespace

// The poll's cost at every interrupt check, serial-port access and
// interpreter dispatch: against an empty function call (the fake watchdog
// feed), with the server not started and with it started but idle. And the
// event ring's append, which the device models make on every event.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "debug/server/debug_event_ring.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "runtime/render_gl/gl_png.h"

#include <cstring>
#include <vector>

namespace {

void BM_EmptyCall(benchmark::State& state) {
    for (auto _ : state) starvation_watchdog_heartbeat();
}
BENCHMARK(BM_EmptyCall);

void BM_PollNotStarted(benchmark::State& state) {
    for (auto _ : state) debug_server_poll();
}
BENCHMARK(BM_PollNotStarted);

void BM_PollIdleServer(benchmark::State& state) {
    static bool started = false;
    if (!started) {
        static char dir[] = "/tmp/qv-dbgbench-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        setenv("XDG_RUNTIME_DIR", dir, 1);
        debug_server_init(20000 + static_cast<int>(getpid() % 10000));
        started = true;
    }
    for (auto _ : state) debug_server_poll();
}
BENCHMARK(BM_PollIdleServer);

void BM_EventRingRecord(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(event_ring_record_aux(kEventDmaKick, 2, ++i));
}
BENCHMARK(BM_EventRingRecord);

}  // namespace

// A 640 x 480 screenshot through the stored-block PNG writer, and a copy of
// the same filtered bytes for comparison (the writer aims at most 4x that).
static void BM_PngEncode640x480(benchmark::State& state) {
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31);
    for (auto _ : state) {
        uint8_t* out = nullptr;
        const size_t size = png_encode_channels(rgb.data(), 640, 480, 3, &out);
        benchmark::DoNotOptimize(size);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 480 * (640 * 3 + 1));
}
BENCHMARK(BM_PngEncode640x480);

// The same picture streamed through the file writer the picture commands
// use (to /dev/null, so the disk is not measured).
static void BM_PngWrite640x480(benchmark::State& state) {
    std::vector<uint8_t> rgb(640 * 480 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 31);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink) return state.SkipWithError("no /dev/null");
    for (auto _ : state) benchmark::DoNotOptimize(png_write_channels(sink, rgb.data(), 640, 480, 3));
    std::fclose(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 480 * (640 * 3 + 1));
}
BENCHMARK(BM_PngWrite640x480);

static void BM_MemcpyFiltered640x480(benchmark::State& state) {
    const size_t bytes = 480 * (640 * 3 + 1);
    std::vector<uint8_t> src(bytes, 7);
    std::vector<uint8_t> dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_MemcpyFiltered640x480);

// The poll's cost at every interrupt check, serial-port access and
// interpreter dispatch: against an empty function call (the fake watchdog
// feed), with the server not started and with it started but idle. And the
// event ring's append, which the device models make on every event.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "debug/server/debug_event_ring.h"
#include "debug/server/debug_phase_sampler.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_server_neighbours.h"
#include "debug/traces/fntrace.h"
#include "debug/traces/host_span_ring.h"
#include "runtime/include/cpu_state.h"
#include "runtime/render_gl/gl_png.h"

#include <sys/resource.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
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

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The phase sampler thread's share of a core over ten seconds, measured as
// the process's CPU time while the benchmark's own thread sleeps (run it
// alone: --benchmark_filter=PhaseSampler). The thread runs to the end.
void BM_PhaseSamplerCpuShare(benchmark::State& state) {
    std::thread(phase_sampler_main).detach();
    for (auto _ : state) {
        const double cpu0 = cpu_seconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["cpu_share_pct"] = 100.0 * (cpu_seconds() - cpu0) / wall;
    }
}
BENCHMARK(BM_PhaseSamplerCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

void BM_EventRingRecord(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(event_ring_record_aux(kEventDmaKick, 2, ++i));
}
BENCHMARK(BM_EventRingRecord);

// Every dispatch recorded, translation and the parity trace off.
void BM_FnTraceRecordAll(benchmark::State& state) {
    static CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00;
    fntrace_arm(-1);
    uint32_t target = 0x80010000;
    for (auto _ : state) {
        fntrace_record(&cpu, target);
        target += 4;
    }
    benchmark::DoNotOptimize(g_fntrace_seq);
    fntrace_arm_clear();
}
BENCHMARK(BM_FnTraceRecordAll);

// What every dispatch pays in a run that records nothing: the consumers,
// the dispatch tail and the checks.
void BM_FnTraceRecordNothingArmed(benchmark::State& state) {
    static CPUState cpu{};
    cpu.gpr[29] = 0x801FFF00;
    uint32_t target = 0x80010000;
    for (auto _ : state) {
        fntrace_record(&cpu, target);
        target += 4;
    }
    benchmark::DoNotOptimize(g_disp_tail_seq);
}
BENCHMARK(BM_FnTraceRecordNothingArmed);

// A span too short to keep against the clock read it is made of.
void BM_HostSpanEndShort(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(host_span_end(1, host_span_begin(), 0));
}
BENCHMARK(BM_HostSpanEndShort);

void BM_ClockGettime(benchmark::State& state) {
    timespec ts{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &ts);
        benchmark::DoNotOptimize(ts);
    }
}
BENCHMARK(BM_ClockGettime);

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

// The diagnostics ticks: frame report, timed exit, bench window, frame-rate
// telemetry and its percentile, on an injected clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakes/host/fake_clock.h"
#include "fakes/host/fake_frame_neighbours.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/vblank_routine.h"
#include "host/test_support.h"
#include "runtime/machine/vblank.h"

// The renderer's running totals of generated and real pictures, scripted
// per frame while a test asks for it (two generated and one real each).
bool g_script_gen_counts = false;
extern "C" void __real_gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real);
extern "C" void __wrap_gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real) {
    if (!g_script_gen_counts) {
        __real_gl_renderer_frame_gen_counts(generated, real);
        return;
    }
    if (generated) *generated = 2 * s_frame_count;
    if (real) *real = s_frame_count;
}

namespace {

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class FrameTelemetry : public testing::Test {
  protected:
    ScopedEnv env_{{"PSX_FRAME_REPORT_MS", std::nullopt},   {"PSX_EXIT_AFTER_MS", std::nullopt},
                   {"PSX_RUNTIME_PERF_DIAG", std::nullopt}, {"PSX_RUNTIME_PERF_DIAG_MS", std::nullopt},
                   {"PSX_BENCH_WINDOW", std::nullopt},      {"PSX_FPS_TELEMETRY", std::nullopt},
                   {"PSX_NETPLAY_TIMING", std::nullopt}};
    void SetUp() override {
        frame_telemetry_reset_for_tests();
        host_osd_reset_for_tests();
    }
    // Runs `frames` VBlanks `ms_each` apart through `tick`; returns stdout
    // and stderr together.
    std::string run(void (*tick)(uint64_t), int frames, double ms_each, ScopedFakeClock& clock) {
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int f = 1; f <= frames; ++f) {
            s_frame_count = static_cast<uint64_t>(f);
            tick(static_cast<uint64_t>(f));
            clock.advance_ms(ms_each);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        std::string out = testing::internal::GetCapturedStdout();
        return out + testing::internal::GetCapturedStderr();
    }
};

TEST_F(FrameTelemetry, FrameReportPrintsOneLinePerInterval) {
    ScopedFakeClock clock;
    ScopedEnv report{{"PSX_FRAME_REPORT_MS", "1000"}};
    const std::string out = run(frame_report_tick, 300, 1000.0 / 60.0, clock);  // five seconds
    EXPECT_EQ(count_of(out, "quelvaron: frame report every 1000 ms\n"), 1);
    EXPECT_EQ(count_of(out, "quelvaron: frames="), 4) << out;
    EXPECT_NE(out.find(" fps=60.0 "), std::string::npos) << out;

    SetUp();
    ScopedEnv off{{"PSX_FRAME_REPORT_MS", "0"}};
    EXPECT_EQ(run(frame_report_tick, 120, 16.7, clock), "");
}

TEST_F(FrameTelemetry, FrameReportRatesCountOnlyTheLastInterval) {
    ScopedFakeClock clock;
    ScopedEnv report{{"PSX_FRAME_REPORT_MS", "1000"}};
    g_script_gen_counts = true;
    const std::string out = run(frame_report_tick, 300, 1000.0 / 60.0, clock);
    g_script_gen_counts = false;
    std::vector<double> gen, real;
    for (size_t at = out.find("gen_fps="); at != std::string::npos; at = out.find("gen_fps=", at + 1)) {
        gen.push_back(std::strtod(out.c_str() + at + 8, nullptr));
        real.push_back(std::strtod(out.c_str() + out.find("real_fps=", at) + 9, nullptr));
    }
    ASSERT_EQ(gen.size(), 4u) << out;
    for (size_t i = 1; i < gen.size(); ++i) {  // the first interval starts at the first tick
        EXPECT_NEAR(gen[i], 120.0, 2.5) << out;
        EXPECT_NEAR(real[i], 60.0, 1.5) << out;
    }
}

TEST_F(FrameTelemetry, BenchWindowParsing) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {{"10:20", true}, {"5:5", false}, {"0:10", false}, {"20:10", false},
                          {"10:", false},  {"a:b", false}, {"-1:5", false}, {"10:20x", false}};
    for (const Case& c : cases) {
        uint64_t a = 0, b = 0;
        EXPECT_EQ(bench_window_parse(c.text, &a, &b), c.ok) << c.text;
    }
}

TEST_F(FrameTelemetry, BenchWindowReportsOnceAndRejectsBadWindows) {
    ScopedFakeClock clock;
    ScopedEnv diag{{"PSX_RUNTIME_PERF_DIAG", "1"}, {"PSX_BENCH_WINDOW", "10:20"}};
    std::string out = run(runtime_perf_bench_tick, 40, 16.0, clock);
    EXPECT_EQ(count_of(out, "quelvaron: runtime perf diagnostics enabled: interval=5000 ms, bench=10:20\n"),
              1);
    EXPECT_EQ(count_of(out, "[BENCH] window=10:20 frames=10 "), 1) << out;

    for (const char* bad : {"5:5", "0:10"}) {
        SetUp();
        ScopedEnv w{{"PSX_BENCH_WINDOW", bad}, {"PSX_RUNTIME_PERF_DIAG_MS", "100"}};
        out = run(runtime_perf_bench_tick, 12, 16.0, clock);
        EXPECT_NE(out.find(std::string("quelvaron: ignoring invalid PSX_BENCH_WINDOW='") + bad +
                           "' (expected start:end, start >= 1, end > start)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("interval=250 ms\n"), std::string::npos) << "100 clamps to 250: " << out;
        EXPECT_EQ(out.find("[BENCH]"), std::string::npos);
    }
}

TEST_F(FrameTelemetry, PalGameAtFullSpeedShows50Fps) {
    EXPECT_EQ(fps_status_line(50.0, true, 0.0), "Game 50 FPS  1.00x");
    EXPECT_EQ(fps_status_line(59.94, false, 120.0), "Game 60 FPS  1.00x | Display 120 FPS");

    ScopedFakeClock clock;
    ScopedEnv fps{{"PSX_FPS_TELEMETRY", "1"}};
    psx_video_timing_set_pal(1);
    const std::string out = run(fps_telemetry_tick, 101, 20.0, clock);  // two seconds at 50 Hz
    psx_video_timing_set_pal(0);
    EXPECT_NE(out.find("[FPS] game: 50.0 fps (1.00x) | frames: 51\n"), std::string::npos) << out;
}

TEST_F(FrameTelemetry, PresentGapPercentileIsTheSortedIndex) {
    std::vector<uint32_t> gaps;
    for (uint32_t i = 20; i >= 1; --i) gaps.push_back(i * 10);  // 200 .. 10
    EXPECT_EQ(present_gap_p95(gaps.data(), 20), 190u) << "index (20 - 1) * 95 / 100 = 18";
    EXPECT_EQ(present_gap_p95(gaps.data(), 0), 0u);
}

TEST_F(FrameTelemetry, ExitAfterEndsTheProcessWithItsOrigin) {
    ScopedEnv exit_after{{"PSX_EXIT_AFTER_MS", "200"}};
    EXPECT_EXIT(
        {
            ScopedFakeClock clock;
            std::atexit([] { std::fprintf(stderr, "origin=%s\n", fake_frame().exit_origin.c_str()); });
            for (int f = 0; f < 100; ++f) {
                exit_after_tick();
                clock.advance_ms(16.7);
            }
            std::exit(3);
        },
        testing::ExitedWithCode(0), "origin=exit_after_ms");
    ScopedFakeClock clock;
    const std::string out = run([](uint64_t) { exit_after_tick(); }, 11, 16.7, clock);  // 167 ms: not yet
    EXPECT_EQ(out, "quelvaron: will exit after 200 ms (PSX_EXIT_AFTER_MS)\n");
}

}  // namespace

namespace {

void fill_stack_profile(uint32_t samples) {
    g_stack_prof_seq = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        g_stack_prof[g_stack_prof_seq % kStackProfRecords] = {i * 128, 100 + i};
        ++g_stack_prof_seq;
    }
    g_stack_frame_now = samples * 128;
    g_stack_used_now_kb = 7;
    g_stack_used_max_kb = 9;
}

TEST(StackProfileJson, ListsTheKeptSamplesOldestFirst) {
    std::vector<char> buf(64 * 1024);
    fill_stack_profile(3);
    std::string text(buf.data(), static_cast<size_t>(stack_profile_json(buf.data(), buf.size())));
    EXPECT_EQ(text, "{\"now\":{\"f\":384,\"kb\":7},\"max_kb\":9,\"stride\":128,\"count\":3,\"samples\":["
                    "{\"f\":0,\"kb\":100},{\"f\":128,\"kb\":101},{\"f\":256,\"kb\":102}]}");

    fill_stack_profile(600);  // 88 overwritten: sample 88 is the oldest kept
    text.assign(buf.data(), static_cast<size_t>(stack_profile_json(buf.data(), buf.size())));
    EXPECT_NE(text.find("\"count\":512,\"samples\":[{\"f\":11264,\"kb\":188},"), std::string::npos);
    EXPECT_EQ(count_of(text, "{\"f\":"), 1 + 512);  // "now" plus the samples
    EXPECT_NE(text.find("{\"f\":76672,\"kb\":699}]}"), std::string::npos);
}

TEST(StackProfileJson, SmallBuffersStayInsideAndClose) {
    fill_stack_profile(600);
    for (size_t size : {3u, 4u, 20u, 60u, 100u, 200u, 1000u}) {
        SCOPED_TRACE(size);
        std::vector<char> buf(size + 16, '#');
        const int32_t len = stack_profile_json(buf.data(), size);
        ASSERT_GE(len, 2);
        ASSERT_LT(static_cast<size_t>(len), size);
        EXPECT_EQ(std::string(buf.data() + len - 2), "]}");
        for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#');
    }
    char one[1] = {'#'};
    EXPECT_EQ(stack_profile_json(one, 1), 0);
    EXPECT_EQ(one[0], '\0');
}

}  // namespace

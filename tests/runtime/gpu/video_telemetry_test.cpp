/*
 * Drives the present telemetry with made-up timestamps, so intervals are exact and no test waits
 * on a real clock. The fixture resets the cadence series and records one present as its baseline;
 * each later successful present with a later time adds one interval. Tests then compare the
 * computed statistics, the JSON text and the running totals with values worked by hand.
 */
#include "runtime/gpu/video_telemetry.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Each test starts a new series: a reset request, then one present.
class PresentCadence : public ::testing::Test {
  protected:
    // Microseconds, moved forward by present_after alone.
    uint64_t now_ = 1000000;
    void SetUp() override {
        psx_video_telemetry_cadence(0, 1, nullptr);
        present_after(0);
    }
    void present_after(uint64_t gap_us, int result = 1) {
        now_ += gap_us;
        // A failed present still moves now_ on, so its gap becomes part of the next successful
        // interval.
        psx_video_telemetry_present_at(result, now_);
    }
    HostPresentCadenceStats cadence(int window_ms = 0) {
        HostPresentCadenceStats st{};
        // The reset argument is 0 here, so a test can read repeatedly without ending the series.
        psx_video_telemetry_cadence(window_ms, 0, &st);
        return st;
    }
};

TEST_F(PresentCadence, PercentilesMaximumAndHitches) {
    for (uint64_t gap : {16667u, 16667u, 16667u, 40000u}) present_after(gap);
    const HostPresentCadenceStats st = cadence();
    EXPECT_EQ(st.valid, 1);
    EXPECT_EQ(st.count, 4u);
    // Percentile ranks round down: with four samples even p99 is 16667, and the single 40000 shows
    // only in max_us and hitches.
    EXPECT_EQ(st.p50_us, 16667u);
    EXPECT_EQ(st.max_us, 40000u);
    EXPECT_EQ(st.hitches, 1u);
    EXPECT_EQ(st.mean_us, (3 * 16667u + 40000u) / 4);
    // 3 * 16667 + 40000 = 90001 us; the JSON rounds this to 90.0, and 4 / 0.090001 s gives 44.44
    // fps.
    EXPECT_DOUBLE_EQ(st.span_ms, 90.001);
    char json[512];
    psx_video_telemetry_cadence_json(0, 0, json, sizeof json);
    EXPECT_EQ(
        std::string(json),
        "\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":4,\"span_ms\":90.0,\"fps\":44.44,"
        "\"mean_us\":22500,\"p50_us\":16667,\"p95_us\":16667,\"p99_us\":16667,\"max_us\":40000,\"hitches\":"
        "1");
}

TEST_F(PresentCadence, FailuresResetsAndClocksThatDoNotAdvance) {
    // Totals are compared as differences, because SetUp has already counted a present.
    PsxVideoTelemetrySnapshot before{};
    psx_video_telemetry_snapshot(&before);
    present_after(10000, 0);  // failed: counted, no interval
    present_after(10000);     // measured from the last success: 20,000
    present_after(0);         // not later: nothing stored
    PsxVideoTelemetrySnapshot after{};
    psx_video_telemetry_snapshot(&after);
    EXPECT_EQ(after.errors, before.errors + 1);
    // The present at an unchanged time counts here although it adds no interval.
    EXPECT_EQ(after.presents, before.presents + 2);
    HostPresentCadenceStats st = cadence();
    EXPECT_EQ(st.count, 1u);
    EXPECT_EQ(st.max_us, 20000u);

    HostPresentCadenceStats pending{};
    psx_video_telemetry_cadence(0, 1, &pending);  // reset: the next present starts a series
    present_after(5000);
    st = cadence();
    EXPECT_EQ(st.valid, 1);
    // The 5000 gap spans the reset, so it is dropped while the series is already valid.
    EXPECT_EQ(st.count, 0u);
    present_after(7000);
    st = cadence();
    EXPECT_EQ(st.count, 1u);
    EXPECT_EQ(st.max_us, 7000u);
}

TEST_F(PresentCadence, AOneSecondWindowHoldsAboutSixtyIntervalsAt60Hz) {
    for (int i = 0; i < 200; ++i) present_after(16667);
    const HostPresentCadenceStats st = cadence(1000);
    // 1000 ms / 16.667 ms is just under 60, so the interval at the window's edge decides between
    // 59 and 60.
    EXPECT_GE(st.count, 59u);
    EXPECT_LE(st.count, 60u);
    EXPECT_NEAR(st.fps, 60.0, 0.1);
    // A window of 0 covers the whole series, here about 3.3 s.
    EXPECT_EQ(cadence().count, 200u);
}

TEST(PresentComposition, SnapshotCopiesTheLatestComposition) {
    psx_video_telemetry_compose(2, 3, 640, 480, 0, 0, 1920, 1080);
    PsxVideoTelemetrySnapshot snap{};
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.composition_valid, 1);
    const int32_t want[8] = {2, 3, 640, 480, 0, 0, 1920, 1080};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(snap.composition[i], want[i]) << i;
}

}  // namespace

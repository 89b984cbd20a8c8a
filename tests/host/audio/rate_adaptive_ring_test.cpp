// The rate-adaptive ring on its own: validation, sizing, priming, the rate
// controller's steering, overflow and underrun handling.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/audio/rate_adaptive_ring.h"

namespace {

// The fixture owns one ring, and TearDown frees it even if a test has not set it up. A test that
// wants a second configuration frees the ring before calling init again.
class Ring : public ::testing::Test {
  protected:
    void TearDown() override { rab_free(&ring_); }
    void init(const RabConfig& cfg) { ASSERT_EQ(rab_init(&ring_, &cfg), 0); }
    static RabConfig defaults() {
        RabConfig cfg;
        rab_config_defaults(&cfg);
        return cfg;
    }
    void push_constant(uint32_t frames, int16_t value) {
        std::vector<int16_t> pcm(frames * 2u, value);
        rab_push(&ring_, pcm.data(), frames);
    }
    std::vector<int16_t> pull(uint32_t frames) {
        // The filler is not silence, so frames that rab_pull failed to write would show up in the
        // zero checks. The count returned equals the request even when the ring is starved.
        std::vector<int16_t> out(frames * 2u, 0x7777);
        EXPECT_EQ(rab_pull(&ring_, out.data(), frames), frames);
        return out;
    }
    // The write position is a whole frame number, but the read position has a fraction because
    // resampling can stop between source frames.
    double fill_frames() const { return static_cast<double>(ring_.write_pos) - ring_.read_pos; }
    RabState ring_{};
};

TEST_F(Ring, InitValidatesItsConfiguration) {
    struct Case {
        const char* what;
        void (*edit)(RabConfig&);
        int32_t code;
    };
    // One code per kind of fault: 2 channels, 3 taps, 4 phases, 5 rates, and 1 for null arguments
    // further down. NaN has its own case because it compares false with everything, so a plain
    // "rate <= 0" test would let it through.
    const Case cases[] = {
        {"one channel", [](RabConfig& c) { c.channels = 1; }, 0},
        {"three channels", [](RabConfig& c) { c.channels = 3; }, 2},
        {"no channels", [](RabConfig& c) { c.channels = 0; }, 2},
        {"odd taps", [](RabConfig& c) { c.taps = 33; }, 3},
        {"two taps", [](RabConfig& c) { c.taps = 2; }, 3},
        {"eight phases", [](RabConfig& c) { c.phases = 8; }, 4},
        {"zero source rate", [](RabConfig& c) { c.src_rate = 0; }, 5},
        {"negative destination rate", [](RabConfig& c) { c.dst_rate = -1; }, 5},
        {"NaN rate", [](RabConfig& c) { c.src_rate = std::nan(""); }, 5},
    };
    for (const Case& c : cases) {
        RabConfig cfg = defaults();
        c.edit(cfg);
        RabState r{};
        EXPECT_EQ(rab_init(&r, &cfg), c.code) << c.what;
        // Freeing has to work after a refused init as well as a good one, and leaves no filter
        // pointer behind.
        rab_free(&r);
        EXPECT_EQ(r.filter, nullptr) << c.what;
    }
    RabConfig cfg = defaults();
    EXPECT_EQ(rab_init(nullptr, &cfg), 1);
    EXPECT_EQ(rab_init(&ring_, nullptr), 1);
    rab_free(nullptr);
}

TEST_F(Ring, CapacityCoversTheLargerOfTargetPlusFortyAndTheMaximum) {
    init(defaults());
    EXPECT_EQ(ring_.capacity, 13474);  // 280 ms at 48 kHz + 32 taps + 2
    EXPECT_EQ(ring_.half_taps, 16);
    // Half the taps less one: the filter needs 15 earlier frames behind the first one it plays.
    EXPECT_DOUBLE_EQ(ring_.read_pos, 15.0);
    rab_free(&ring_);
    RabConfig cfg = defaults();
    cfg.src_rate = 44100;
    cfg.target_ms = 260;  // 300 ms beats the 280 ms maximum
    init(cfg);
    EXPECT_EQ(ring_.capacity, 13230 + 34);
}

TEST_F(Ring, EachPhaseOfTheFilterSumsToOne) {
    RabConfig cfg = defaults();
    cfg.src_rate = 48000;
    cfg.dst_rate = 44100;  // downsampling lowers the cut-off
    init(cfg);
    for (int32_t p = 0; p < cfg.phases; ++p) {
        double sum = 0;
        for (int32_t t = 0; t < cfg.taps; ++t) sum += ring_.filter[p * cfg.taps + t];
        // A sum of one keeps a constant signal at its level wherever reading falls between two
        // frames; otherwise the level would ripple with the phase.
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
    }
    // Phase 0 sits on a source frame: its centre tap (x = 0) is the largest.
    const float* row = ring_.filter;
    for (int32_t t = 0; t < cfg.taps; ++t)
        if (t != ring_.half_taps - 1) {
            EXPECT_LT(row[t], row[ring_.half_taps - 1]);
        }
}

TEST_F(Ring, StaysSilentUntilTheTargetIsFirstReachedThenPlaysTheSignal) {
    init(defaults());
    push_constant(179 * 48, 16384);  // 179 ms: one short of the target
    for (int16_t s : pull(480)) EXPECT_EQ(s, 0);
    EXPECT_EQ(ring_.started, 0);
    EXPECT_EQ(ring_.underruns, 0u) << "starving before the start is not an underrun";
    // 48 frames bring the total pushed to 8,640, or 180 ms, but reading starts at frame 15 and the
    // fill would measure 15 short. The extra 480 make up for that.
    push_constant(48 + 480, 16384);
    // This block holds the whole 144-frame ramp, so it is thrown away and the next one shows the
    // steady level.
    pull(480);
    EXPECT_EQ(ring_.started, 1);
    // The gain ramps over 3 ms (144 frames at 48 kHz); a steady 0.5 then passes at unity.
    const std::vector<int16_t> out = pull(480);
    EXPECT_NEAR(out[0], 16384, 1);
    EXPECT_NEAR(out[959], 16384, 1);
}

TEST_F(Ring, ASteadyExcessFillSteersTowardsTheProportionalCorrection) {
    init(defaults());
    const double target_frames = 190.0 * 48;  // 10 ms above the 180 ms target
    double prev = 0;
    for (int i = 0; i < 3000; ++i) {  // 30 s of 10 ms pulls, topped up to the same fill
        // Each pull drains about 480 frames; without topping up, the excess the controller should
        // react to would vanish.
        const double missing = target_frames - fill_frames();
        if (missing > 0) push_constant(static_cast<uint32_t>(std::lround(missing)), 1000);
        pull(480);
        // The correction may move by 0.0075 per second, which is 0.000075 for a 10 ms pull.
        // Reaching the final value of about 0.00111 therefore takes at least 15 pulls.
        EXPECT_LE(std::fabs(ring_.adjust - prev), 0.0075 * 0.01 + 1e-12) << "slew at pull " << i;
        prev = ring_.adjust;
    }
    EXPECT_NEAR(ring_.adjust, 0.02 * 10 / 180, 0.00005);
    EXPECT_GT(ring_.step, 1.0) << "a fuller ring drains faster";
}

TEST_F(Ring, CorrectionNeverExceedsItsLimitAndTheDeadBandHoldsStill) {
    init(defaults());
    push_constant(270 * 48, 1000);  // 90 ms over: 0.02 x 0.5 = 0.01 asked, 0.005 allowed
    for (int i = 0; i < 2000; ++i) {
        const double missing = 270.0 * 48 - fill_frames();
        if (missing > 0) push_constant(static_cast<uint32_t>(std::lround(missing)), 1000);
        pull(480);
        ASSERT_LE(std::fabs(ring_.adjust), 0.005);
    }
    EXPECT_DOUBLE_EQ(ring_.adjust, 0.005);
    // The first ring's buffers belong to the state, so they are released before init fills it
    // again.
    rab_free(&ring_);

    init(defaults());
    push_constant(180 * 48 + 24, 1000);  // 0.5 ms over: inside the 1 ms dead band
    for (int i = 0; i < 10; ++i) {
        // Holds the fill at 8,664 frames. The first round adds just the 15 frames by which reading
        // starts ahead.
        push_constant(static_cast<uint32_t>(std::lround(180.5 * 48 - fill_frames())), 1000);
        pull(480);
        EXPECT_EQ(ring_.adjust, 0.0);
        // Exactly zero: an error inside the band does not build up in the filter either.
        EXPECT_EQ(ring_.err_filtered, 0.0);
    }
}

TEST_F(Ring, PushingPastCapacityDropsOneOldFramePerFrame) {
    init(defaults());
    // Reading starts at frame 15, so capacity + 14 frames fit before the first drop.
    push_constant(static_cast<uint32_t>(ring_.capacity + 14), 1);
    EXPECT_EQ(ring_.overflow_drops, 0u);
    push_constant(5, 1);
    EXPECT_EQ(ring_.overflow_drops, 5u);
    // 15 + 5: each frame too many pushes the reader on by one, so the oldest sound is lost and the
    // newest kept.
    EXPECT_DOUBLE_EQ(ring_.read_pos, 20.0);
    EXPECT_EQ(ring_.frames_pushed, static_cast<uint64_t>(ring_.capacity + 19));
}

TEST_F(Ring, AnUnderrunHoldsTheLastSampleFadingOverThreeMilliseconds) {
    RabConfig cfg = defaults();
    cfg.target_ms = 10;
    init(cfg);
    // 496 frames less the 15 skipped at the start leave 481, just over the 480 of the 10 ms
    // target.
    push_constant(480 + 16, 8000);
    pull(480 - 200);  // started; enough left for a few frames more
    std::vector<int16_t> out = pull(400);
    EXPECT_GT(ring_.underruns, 0u);
    EXPECT_LT(ring_.underruns, 400u);
    // Once the ring runs dry, every remaining frame of the pull is an underrun. With 215 of them,
    // for example, the first would be frame 185.
    const uint64_t first_underrun = 400 - ring_.underruns;
    EXPECT_NEAR(out[first_underrun * 2], 8000, 60) << "the held sample starts near the last level";
    EXPECT_EQ(out[(first_underrun + 144) * 2], 0) << "and reaches silence after 144 frames";
    EXPECT_EQ(out[799], 0);
    RabStats st;
    rab_get_stats(&ring_, &st);
    EXPECT_EQ(st.underruns, ring_.underruns);
    // 280 + 400: held and silent frames count as pulled too.
    EXPECT_EQ(st.frames_pulled, 680u);
    EXPECT_EQ(st.frames_pushed, 496u);
}

TEST_F(Ring, ResumeAfterSinkPrimesAgainOnlyWhenLow) {
    init(defaults());
    push_constant(200 * 48, 1000);
    // Leaves about 9,105 frames, or 189.7 ms, which is still above the 180 ms target.
    pull(480);
    // Planted by hand to show that resuming clears the steering even when playback goes on.
    ring_.adjust = 0.003;
    rab_resume_after_sink(&ring_);
    EXPECT_EQ(ring_.started, 1) << "still above the target";
    EXPECT_EQ(ring_.adjust, 0.0);
    EXPECT_DOUBLE_EQ(ring_.step, 1.0);
    // Asks for 19,200 frames, far more than the ring holds, so it ends up below the target and
    // must prime again.
    pull(40 * 480);  // drain below the target
    rab_resume_after_sink(&ring_);
    EXPECT_EQ(ring_.started, 0);
    EXPECT_NEAR(rab_fill_ms(&ring_), fill_frames() / 48.0, 1e-9);
}

}  // namespace

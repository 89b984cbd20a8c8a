// Shadow SPU mix: the switch's decision table, the verifier on synthetic envelopes (silence,
// agreement, disagreement, the growing number of passes after each revert), the CD/XA bypass
// and the replacement of the canonical block, clamped to 16 bits.
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>

#include "spu_test_support.h"

namespace {

using namespace spu_test;

constexpr uint32_t kWindow = kShadowPoints * kShadowPointFrames;  // 65,536 frames
constexpr double kPi = 3.14159265358979323846;

// A slowly swinging level, and the same swing turned upside down.
float level(uint64_t t, bool inverted) {
    // The period is 16,384 frames, so a window holds four whole swings. The level stays between
    // 0.1 and 0.5, and the inverted one mirrors it around 0.3, which gives a clearly negative
    // correlation.
    const double s = 0.2 * std::sin(2.0 * kPi * double(t) / 16384.0);
    return float(0.3 + (inverted ? -s : s));
}

// Owns a verifier and a frame clock that runs on from window to window, so the swing has no jump
// at a window boundary.
struct Feed {
    ShadowVerifier v;
    uint64_t t = 0;
    Feed() { shadow_verifier_init(&v); }

    // One full window; answers the window's result.
    int window(bool agree, float canon_scale = 1.0f) {
        // The verifier answers 0 for frames that complete nothing, 1 for a passed window and 2 for
        // a failed one. Keeping the last non-zero answer yields the window's verdict wherever in
        // the window it arrives.
        int result = 0;
        for (uint32_t i = 0; i < kWindow; ++i, ++t) {
            const float c = level(t, false) * canon_scale;
            // An agreeing shadow copies the canonical level after scaling, so canon_scale changes
            // both sides; a disagreeing one is left unscaled.
            const float s = agree ? c : level(t, true);
            const int r = shadow_verifier_judge(&v, c, -c, s, -s);
            if (r) result = r;
        }
        return result;
    }
};

class SpuShadow : public SpuTest {
  protected:
    void SetUp() override {
        // The variable has to go before spu_shadow_set_enabled, which is the call that reads and
        // caches it. In the other order a value left in the environment would override the 0.
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
        SpuTest::SetUp();
    }
    void TearDown() override {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
    }

    // Tap frame `f`: one voice holding `sample` at full envelope, with voice and main volume
    // `volume`; the canonical frame carries `canonical` on both sides.
    static void frame(uint32_t f, int16_t sample, int16_t volume, int16_t canonical, int16_t* frames) {
        SpuShadowFrame* tap = spu::shadow_tap_frame(f);
        ASSERT_NE(tap, nullptr);
        SpuShadowVoice& v = tap->voices[0];
        // With all samples equal, interpolating between them gives the same value at any position,
        // so the voice contributes a flat level.
        for (int16_t& p : v.samples) p = sample;
        v.env = 0x7FFF;
        v.vol_l = v.vol_r = volume;
        v.valid = 1;
        tap->main_l = tap->main_r = volume;
        tap->enabled = 1;
        frames[2 * f] = frames[2 * f + 1] = canonical;
    }

    static void block(int16_t sample, int16_t volume, int16_t canonical, int16_t* frames, uint32_t n) {
        // The tap must be opened for n frames before frame() asks for its slots, which it requires
        // to be non-null.
        spu::shadow_tap_begin(n);
        for (uint32_t f = 0; f < n; ++f) frame(f, sample, volume, canonical, frames);
    }
};

// A recognised value of the variable wins over the host's request, and the host decides only when
// the variable is unset. "onward" comes out off, so starting with "on" is not enough.
TEST_F(SpuShadow, SwitchDecidesWhateverTheHostSays) {
    struct Case {
        const char* value;
        int32_t host;
        int expected;
    };
    const Case cases[] = {
        {"yes", 0, 1},   {"Y1", 0, 1},   {"true", 0, 1}, {"on", 0, 1},  {"ON", 0, 1}, {"1", 0, 1},
        {"0", 1, 0},     {"no", 1, 0},   {"false", 1, 0}, {"", 1, 0},   {"off", 1, 0}, {"Off", 1, 0},
        {"onward", 1, 0}, {nullptr, 1, 1}, {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("PSX_AUDIO_SHADOW", c.value, 1);
        else
            unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(c.host);
        EXPECT_EQ(spu_shadow_enabled(), c.expected);
    }
    setenv("PSX_AUDIO_SHADOW", "1", 1);
    spu_shadow_set_enabled(0);
    EXPECT_EQ(spu_shadow_enabled(), 1);
    // Changing the environment alone has no effect: the decision made by the last set call stays
    // until the next one.
    setenv("PSX_AUDIO_SHADOW", "0", 1);
    EXPECT_EQ(spu_shadow_enabled(), 1) << "cached until the next set";
}

TEST_F(SpuShadow, SilenceNeverActivates) {
    auto f = std::make_unique<Feed>();
    for (int w = 0; w < 3; ++w) {
        // The two signals are identical yet too quiet to judge, so not even a pass is recorded.
        // Without that rule silence alone would activate the shadow.
        for (uint32_t i = 0; i < kWindow; ++i) EXPECT_EQ(shadow_verifier_judge(&f->v, 0.001f, 0.001f, 0.001f, 0.001f), 0);
    }
    EXPECT_EQ(f->v.active, 0);
    EXPECT_EQ(f->v.passes, 0u);
}

TEST_F(SpuShadow, RevertsAfterThreeStrikesAndAsksForMorePassesEachTime) {
    auto f = std::make_unique<Feed>();
    EXPECT_EQ(f->window(true), 1);
    EXPECT_EQ(f->v.active, 1);
    EXPECT_NEAR(f->v.last_correlation, 1.0f, 1e-3);
    // The first activation takes one pass. Each revert doubles the number needed, 2, 4, 8, then
    // 16, and the repeated 16 shows that the growth stops there.
    for (uint32_t required : {2u, 4u, 8u, 16u, 16u}) {
        SCOPED_TRACE(required);
        EXPECT_EQ(f->window(false), 2);
        EXPECT_EQ(f->window(false), 2);
        EXPECT_EQ(f->v.active, 1) << "two strikes are not enough";
        EXPECT_EQ(f->window(false), 2);
        ASSERT_EQ(f->v.active, 0);
        EXPECT_EQ(f->v.required_passes, required);
        EXPECT_LT(f->v.last_correlation, 0.0f);
        // rfind with position 0 tests for a prefix. The minus sign is part of it, because the
        // inverted swing correlates negatively.
        EXPECT_EQ(std::string(f->v.reason).rfind("shadow/canon correlation -", 0), 0u) << f->v.reason;
        for (uint32_t p = 1; p < required; ++p) {
            // Each window passes on its own and returns 1, but the shadow stays inactive until the
            // required number has been collected.
            EXPECT_EQ(f->window(true), 1);
            ASSERT_EQ(f->v.active, 0) << "after " << p << " passes";
        }
        EXPECT_EQ(f->window(true), 1);
        ASSERT_EQ(f->v.active, 1);
    }
    EXPECT_EQ(f->v.reverts, 5u);
}

TEST_F(SpuShadow, APassForgivesAStrike) {
    auto f = std::make_unique<Feed>();
    f->window(true);
    f->window(false);
    f->window(false);
    EXPECT_EQ(f->v.strikes, 2u);
    // A pass removes one strike and does not clear them all: 2 falls to 1, and two more failures
    // reach the limit of three.
    f->window(true);
    EXPECT_EQ(f->v.strikes, 1u);
    f->window(false);
    f->window(false);
    EXPECT_EQ(f->v.active, 0);
}

TEST_F(SpuShadow, CdInputKeepsTheCanonicalMixAndSaysSoOncePerEntry) {
    spu_shadow_set_enabled(1);
    spu_shadow_reset();
    write(kCtrl, 0x8001);  // SPU on, CD audio in
    int16_t frames[2 * 64];
    // The CD frames are all zero, so it is their presence in the queue and not their loudness that
    // selects the canonical mix.
    const int16_t cd[2 * 16] = {};
    spu_cd_audio_push(cd, 16);
    block(16384, 0x4000, 100, frames, 64);
    testing::internal::CaptureStderr();
    spu_shadow_process(frames, 64);
    spu_shadow_process(frames, 64);  // still queued: no second line
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[spu_shadow] CD/XA input: canonical mix immediately\n");
    EXPECT_EQ(frames[0], 100);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_STREQ(info.reason, "CD/XA input uses the complete canonical mix");
    EXPECT_EQ(info.active, 0);

    spu_cd_audio_reset();  // the queue empties and nothing more flows: the bypass ends
    spu_shadow_process(frames, 64);
    spu_shadow_process(frames, 64);
    // The bypass has ended by now, so this push counts as a new entry and must print its line
    // again.
    spu_cd_audio_push(cd, 16);
    testing::internal::CaptureStderr();
    spu_shadow_process(frames, 64);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[spu_shadow] CD/XA input: canonical mix immediately\n");
}

TEST_F(SpuShadow, ActiveShadowReplacesTheBlockClampedAndRevertsWithOneLine) {
    spu_shadow_set_enabled(1);
    spu_shadow_reset();
    int16_t frames[2 * 2048];
    // Shadow and canonical swing together: one window of agreement activates the shadow.
    uint64_t t = 0;
    // 65,536 / 2,048 = 32 blocks, exactly one window. Volume 16384 is unity gain, so the voice
    // reproduces the sample that is also written as the canonical frame.
    for (uint32_t b = 0; b < kWindow / 2048; ++b) {
        spu::shadow_tap_begin(2048);
        for (uint32_t f = 0; f < 2048; ++f, ++t) {
            const int16_t s = int16_t(32767 * level(t, false));
            frame(f, s, 16384, s, frames);
        }
        spu_shadow_process(frames, 2048);
    }
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.active, 1);
    EXPECT_EQ(info.enabled, 1);

    // Sample and envelope are near 1.0 and each volume of 32767 is near 2.0, hence 1 * 2 * 2 = 4.
    // Four frames are far too few to finish a window, so the shadow stays active while both clamps
    // are checked.
    block(32767, 32767, 1000, frames, 4);  // the shadow mix comes out near 4.0
    spu_shadow_process(frames, 4);
    EXPECT_EQ(frames[0], 32767);
    EXPECT_EQ(frames[1], 32767);
    block(-32768, 32767, 1000, frames, 4);
    spu_shadow_process(frames, 4);
    EXPECT_EQ(frames[0], -32768);

    // The canonical level swings while the shadow stays flat: three failing windows revert.
    testing::internal::CaptureStderr();
    for (uint32_t b = 0; b < 3 * kWindow / 2048; ++b) {
        block(16384, 16384, 0, frames, 2048);
        // block() fills in a canonical value of 0 first, so the swing has to be written after it
        // and before the block is processed.
        for (uint32_t i = 0; i < 2048; ++i, ++t) frames[2 * i] = frames[2 * i + 1] = int16_t(32767 * level(t, false));
        spu_shadow_process(frames, 2048);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.active, 0);
    EXPECT_EQ(info.reverts, 1u);
    EXPECT_EQ(err.rfind("[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 shadow/canon correlation ", 0),
              0u)
        << err;
    // The first newline being the final character proves that exactly one line was printed, across
    // all 96 blocks.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line";
    EXPECT_EQ(std::string(info.reason).rfind("shadow/canon correlation ", 0), 0u);
}

}  // namespace

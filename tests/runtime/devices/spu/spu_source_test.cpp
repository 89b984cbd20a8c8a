// The key-timing model: keys at the end of the frame, the four-frame play delay, the pitch
// limit, volumes refreshed per frame, the key-off variant, and the arithmetic checked against
// spu_source_model.py (halfword ADPCM rule, half-band filters, sweep rule).
#include <stdlib.h>

#include "platform/plat_env.h"
#include "spu_source_vectors.inc"
#include "spu_test_support.h"

namespace spu_test {
namespace {

struct NibbleVector {
    int32_t nibble, shift, filter, s1, s2, sample;
};
const NibbleVector kNibbles[] = {SPU_SOURCE_NIBBLE_VECTORS};

struct HalfbandVector {
    uint32_t pos;
    int16_t down, up;
    int16_t ring64[64];
    int16_t ring32[32];
};
const HalfbandVector kHalfbands[] = {SPU_SOURCE_HALFBAND_VECTORS};

struct SweepVector {
    uint16_t reg;
    int16_t level;
    uint32_t counter;
    uint32_t frames;
    int16_t level_after;
    uint32_t counter_after;
};
const SweepVector kSweeps[] = {SPU_SOURCE_SWEEP_VECTORS};

void set_env(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
    plat_env_reset_cache();
}

class SpuSource : public SpuTest {
  protected:
    void SetUp() override {
        set_env("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-bounded-linked-list");
        SpuTest::SetUp();
        ASSERT_EQ(spu::g_spu.source_key_timing, 1u);
        write(kCtrl, kEnable | 0x4000);
        put_block(0x1000, block(0x00, spu::kFlagLoopStart | spu::kFlagLoopEnd | spu::kFlagRepeat, 0x35));
        setup_voice(0, 0x1000, 0x1000, 0x0000, 0x1FC0);  // fastest attack, sustain held
    }
    void TearDown() override {
        set_env("PSX_GPU_DMA_MODEL", nullptr);
        set_env("PSX_SPU_KEYOFF_MODEL", nullptr);
        SpuTest::TearDown();
    }

    static uint8_t delay(uint32_t v) { return spu::g_spu.source.play_delay[v]; }
};

TEST_F(SpuSource, ArithmeticMatchesTheIndependentModel) {
    for (const NibbleVector& n : kNibbles) {
        EXPECT_EQ(spu::source_decode_nibble(n.nibble, n.shift, n.filter, n.s1, n.s2), n.sample)
            << n.nibble << " " << n.shift << " " << n.filter << " " << n.s1 << " " << n.s2;
    }
    for (const HalfbandVector& h : kHalfbands) {
        EXPECT_EQ(spu::source_halfband_down(h.ring64, h.pos), h.down) << h.pos;
        EXPECT_EQ(spu::source_halfband_up(h.ring32, h.pos), h.up) << h.pos;
    }
    for (const SweepVector& s : kSweeps) {
        spu::Sweep sweep{s.level, s.counter};
        for (uint32_t f = 0; f < s.frames; ++f) spu::source_sweep_step(sweep, s.reg);
        EXPECT_EQ(sweep.level, s.level_after) << std::hex << s.reg << std::dec << " " << s.level;
        EXPECT_EQ(sweep.counter, s.counter_after) << std::hex << s.reg;
    }
}

// A few cases worked out by hand from the rules, apart from the generated tables.
TEST_F(SpuSource, HandWorkedCases) {
    const NibbleVector nibbles[] = {
        {0x8, 13, 0, 0, 0, -128},     {0x7, 15, 0, 0, 0, 0},    {0x7, 0, 0, 0, 0, 28672},
        {0x1, 12, 1, 100, 0, 94},     {0x0, 12, 1, -100, 0, -94},
        {0x0, 12, 2, 100, 100, 97},  // 179 - 82: no rounding term (with one it would be 98)
    };
    for (const NibbleVector& n : nibbles)
        EXPECT_EQ(spu::source_decode_nibble(n.nibble, n.shift, n.filter, n.s1, n.s2), n.sample) << n.sample;

    int16_t ring64[64] = {};
    int16_t ring32[32] = {};
    const uint32_t pos = 41;
    ring64[(pos - 19) & 63] = 16384;  // centre tap: x 0x4000 >> 15
    EXPECT_EQ(spu::source_halfband_down(ring64, pos), 8192);
    ring64[(pos - 19) & 63] = 0;
    ring64[(pos - 20) & 63] = 1000;  // tap 9 (10,246)
    EXPECT_EQ(spu::source_halfband_down(ring64, pos), 312);
    ring32[(pos / 2 - 10) & 31] = -1000;  // tap 9 of the upsampler, >> 14 rounds down
    EXPECT_EQ(spu::source_halfband_up(ring32, pos), -626);

    const struct {
        uint16_t reg;
        int16_t before, after;
    } sweeps[] = {
        {0x802C, 100, 107},    // linear increase, shift 11: +7 every frame
        {0xA02C, 100, 92},     // linear decrease: -8
        {0xB02C, -100, -93},   // decrease with bit 12: delta reversed, level stays at or below 0
        {0xB02C, -3, 0},       //   and stops at 0
        {0x1234, 555, 0x2468}, // fixed: twice the register
    };
    for (const auto& c : sweeps) {
        spu::Sweep sweep{c.before, 0};
        spu::source_sweep_step(sweep, c.reg);
        EXPECT_EQ(sweep.level, c.after) << std::hex << c.reg;
    }
}

TEST_F(SpuSource, VoicesStartInReleaseAndKeysWaitForTheFrameEnd) {
    for (uint32_t v = 0; v < 24; ++v) EXPECT_EQ(voice(v).env_phase, spu::kRelease) << v;
    key_on(1);
    EXPECT_EQ(voice(0).active, 0u);
    run_frames(1);
    EXPECT_EQ(voice(0).active, 1u);
    EXPECT_EQ(delay(0), 4);
    // The envelope first steps in the fifth frame after the key-on.
    for (int f = 1; f <= 4; ++f) {
        run_frames(1);
        EXPECT_EQ(voice(0).env_level, 0) << f;
    }
    run_frames(1);
    EXPECT_GT(voice(0).env_level, 0);
}

TEST_F(SpuSource, KeyOffAndKeyOnInOneFrameRestartTheVoice) {
    key_on(1);
    run_frames(30);
    ASSERT_EQ(voice(0).env_phase, spu::kSustain);
    key_on(1);
    key_off(1);
    run_frames(1);
    EXPECT_EQ(voice(0).env_phase, spu::kAttack);
    EXPECT_EQ(delay(0), 4);
    const std::vector<Event> events = spu_test::events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].kind, spu::kEventKeyOff);
    EXPECT_EQ(events.back().kind, spu::kEventKeyOn);
}

TEST_F(SpuSource, DisabledSpuReleasesAVoiceKeyedInTheSameFrame) {
    write(kCtrl, 0x4000);
    key_on(1);
    run_frames(1);
    EXPECT_EQ(voice(0).env_phase, spu::kRelease);
    EXPECT_EQ(voice(0).env_level, 0);
    run_frames(8);
    EXPECT_EQ(voice(0).env_level, 0);
}

TEST_F(SpuSource, PitchIsLimitedBelowFourSamplesAFrame) {
    write(voice_reg(0, spu::kPitch), 0x4000);
    key_on(1);
    run_frames(5);  // the key-on frame and four frames of delay: nothing moved yet
    EXPECT_EQ(voice(0).index, 0);
    EXPECT_EQ(voice(0).frac, 0u);
    run_frames(1);
    EXPECT_EQ(voice(0).index, 3);
    EXPECT_EQ(voice(0).frac, 0xFFFu);
}

TEST_F(SpuSource, FixedVolumeShowsOnlyAfterTheNextFrame) {
    run_frames(1);
    const uint16_t before = read(0x1F801E00);
    write(voice_reg(0, spu::kVolL), 0x1234);
    EXPECT_EQ(read(voice_reg(0, spu::kVolL)), 0x1234);
    EXPECT_EQ(read(0x1F801E00), before);
    run_frames(1);
    EXPECT_EQ(read(0x1F801E00), 0x2468);
}

TEST_F(SpuSource, EarlyKeyOffNeedsTheKeyOffVariant) {
    for (const char* variant : {static_cast<const char*>(nullptr), "octoshock-1.11.9"}) {
        SCOPED_TRACE(variant ? variant : "no variant");
        set_env("PSX_SPU_KEYOFF_MODEL", variant);
        SetUp();
        key_on(1);
        run_frames(1);
        key_off(1);
        run_frames(1);  // the key-off lands with the play delay at 3
        EXPECT_EQ(voice(0).env_phase == spu::kRelease, variant != nullptr);
        if (variant) continue;
        run_frames(1);
        key_off(1);
        run_frames(1);  // at 1 it is honoured either way
        EXPECT_EQ(voice(0).env_phase, spu::kRelease);
    }
}

TEST_F(SpuSource, ReverbRunsEveryFrameAndDisabledSpuStillMixesIt) {
    write(kRevStart, 0xE000);
    for (uint32_t r = 0x1F801DC0; r < 0x1F801E00; r += 2) write(r, 0x0400);
    write(0x1F801DC4, 0x7000);  // reflection volume
    write(0x1F801D84, 0x7FFF);  // reverb output volumes
    write(0x1F801D86, 0x7FFF);
    write(kMainVolL, 0x3FFF);
    write(kMainVolR, 0x3FFF);
    write(kEon, 1);
    write(kCtrl, kEnable | 0x4000 | 0x80);
    key_on(1);
    run_frames(200);
    const uint32_t rev_cur = spu::g_spu.rev_cur;
    EXPECT_NE(rev_cur, 0u);
    write(kCtrl, 0x80);
    pop_all();
    run_frames(64);
    EXPECT_EQ(spu::g_spu.rev_cur, rev_cur + 64);  // two bytes every second frame
    const std::vector<int16_t> out = pop_all();
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; }));
}

}  // namespace
}  // namespace spu_test

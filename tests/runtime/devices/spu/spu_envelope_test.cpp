// ADSR envelopes and volume sweeps: hand-computed steps and the reference model's rate engine.
#include "spu_test_support.h"
#include "spu_vectors.inc"

namespace spu_test {
namespace {

struct EnvelopeCase {
    const char* name;
    uint16_t adsr_lo;
    uint16_t adsr_hi;
    uint8_t phase;
    int16_t level;
    // Expected level and phase after each call, in order.
    std::vector<std::pair<int16_t, uint8_t>> steps;
};

using spu::kAttack;
using spu::kDecay;
using spu::kRelease;
using spu::kSustain;

TEST(SpuEnvelope, StepsByPhase) {
    const EnvelopeCase cases[] = {
        // Attack shift 0 step 0: +7 << 11 each frame, clamped, then a decay step (N = 15 ends it).
        {"linear attack",
         0x000F,
         0,
         kAttack,
         0,
         {{14336, kAttack}, {28672, kAttack}, {32767, kAttack}, {16383, kSustain}}},
        // Above 0x5FFF the exponential attack takes a quarter step.
        {"exponential attack",
         0x800F,
         0,
         kAttack,
         0,
         {{14336, kAttack}, {28672, kAttack}, {32256, kAttack}, {32767, kAttack}}},
        // Shift 12: the counter gains 0x4000 a frame, so +7 every second frame.
        {"slow attack", 0x3000, 0, kAttack, 0, {{0, kAttack}, {7, kAttack}, {7, kAttack}, {14, kAttack}}},
        // Decay is exponential: -16,384 x level >> 15 (floored) until below (N + 1) x 2,048.
        {"decay to N = 0",
         0x0000,
         0,
         kDecay,
         32767,
         {{16383, kDecay}, {8191, kDecay}, {4095, kDecay}, {2047, kSustain}}},
        {"decreasing sustain", 0, 0x4000, kSustain, 20000, {{3616, kSustain}, {0, kSustain}, {0, kSustain}}},
        {"increasing sustain", 0, 0x0000, kSustain, 20000, {{32767, kSustain}, {32767, kSustain}}},
        {"linear release", 0, 0x0000, kRelease, 20000, {{3616, kRelease}, {0, kRelease}}},
        {"exponential release",
         0,
         0x0020,
         kRelease,
         20000,
         {{10000, kRelease}, {5000, kRelease}, {2500, kRelease}}},
        {"phase out of range", 0, 0, 7, 1000, {{1000, 7}, {1000, 7}}},
    };
    for (const EnvelopeCase& c : cases) {
        spu::Voice v{};
        v.env_phase = c.phase;
        v.env_level = c.level;
        for (size_t i = 0; i < c.steps.size(); i++) {
            spu::adsr_run(v, c.adsr_lo | (uint32_t)c.adsr_hi << 16);
            EXPECT_EQ(v.env_level, c.steps[i].first) << c.name << " step " << i;
            EXPECT_EQ(v.env_phase, c.steps[i].second) << c.name << " step " << i;
        }
    }
}

TEST(SpuEnvelope, SlowestRatesNeverOrRarelyStep) {
    struct Case {
        const char* name;
        uint16_t adsr_lo;
        uint16_t adsr_hi;
        uint8_t phase;
        uint32_t frames;
        int16_t level_before;  // after frames - 1 calls
        int16_t level_after;   // after frames calls
    };
    const Case cases[] = {
        {"attack rate 127", 0x7F00, 0, kAttack, 200000, 1000, 1000},
        {"release shift 31", 0, 0x001F, kRelease, 200000, 1000, 1000},
        // Shift 30: the increment 0x8000 >> 19 is 0, raised to 1.
        {"release shift 30", 0, 0x001E, kRelease, 32768, 1000, 992},
        {"sustain rate 127", 0, 0x1FC0, kSustain, 200000, 1000, 1000},
    };
    for (const Case& c : cases) {
        spu::Voice v{};
        v.env_phase = c.phase;
        v.env_level = 1000;
        for (uint32_t i = 0; i + 1 < c.frames; i++) spu::adsr_run(v, c.adsr_lo | (uint32_t)c.adsr_hi << 16);
        EXPECT_EQ(v.env_level, c.level_before) << c.name;
        spu::adsr_run(v, c.adsr_lo | (uint32_t)c.adsr_hi << 16);
        EXPECT_EQ(v.env_level, c.level_after) << c.name;
        EXPECT_EQ(v.env_phase, c.phase) << c.name;
    }
}

TEST(SpuSweep, PhaseInvertMovesTheMagnitudeWithANegativeSign) {
    spu::Sweep s{0, 0};
    const int16_t expected[] = {-14336, -28672, -32767, -32767};
    for (int16_t level : expected) {
        spu::sweep_env_step(s, 0x9000);  // sweep, increase, linear, phase invert, rate 0
        EXPECT_EQ(s.level, level);
    }
    // Decreasing with phase invert brings a negative level back to 0.
    spu::sweep_env_step(s, 0xB000);
    EXPECT_EQ(s.level, -16383);
}

TEST(SpuSweep, DecreasingExponentialAlwaysReachesZero) {
    // The floor of the scaled step is at least -1 for any level above 0: 1 with delta -8 gives -1.
    struct Case {
        uint16_t reg;
        int16_t start;
        uint32_t within;
    };
    const Case cases[] = {{0xE000, 1, 1}, {0xE000, 32767, 16}, {0xE02F, 32767, 40000}, {0xE07E, 1, 32768}};
    for (const Case& c : cases) {
        spu::Sweep s{c.start, 0};
        for (uint32_t i = 0; i < c.within; i++) spu::sweep_env_step(s, c.reg);
        EXPECT_EQ(s.level, 0) << std::hex << c.reg << std::dec << " from " << c.start;
    }
}

TEST(SpuSweep, FollowsTheReferenceRateEngineForEveryRate) {
    struct RateVector {
        uint16_t reg;
        int16_t start;
        int16_t levels[15];
    };
    static const RateVector kRates[] = {SPU_RATE_VECTORS};
    static const uint32_t kCheckpoints[] = {1,   2,    3,    4,     5,     8,     16,    64,
                                            256, 1024, 4096, 16384, 32768, 65536, 100000};
    ASSERT_EQ(std::size(kRates), 128u * 2 * 2);
    for (const RateVector& r : kRates) {
        spu::Sweep s{r.start, 0};
        uint32_t frame = 0;
        for (size_t k = 0; k < std::size(kCheckpoints); k++) {
            while (frame < kCheckpoints[k]) {
                spu::sweep_env_step(s, r.reg);
                frame++;
            }
            ASSERT_EQ(s.level, r.levels[k])
                << std::hex << "register 0x" << r.reg << std::dec << " frame " << frame;
        }
    }
}

using SpuVolumeRegisters = SpuTest;

TEST_F(SpuVolumeRegisters, FixedVolumesAreDoubledAndSweepsStartFromTheCurrentLevel) {
    struct Case {
        uint16_t value;
        uint16_t current;
    };
    const Case cases[] = {{0x3FFF, 32766}, {0x4000, 0x8000}, {0x7FFF, 0xFFFE}, {0x0001, 2}};
    for (const Case& c : cases) {
        write(voice_reg(3, spu::kVolL), c.value);
        EXPECT_EQ(read(0x1F801E0C), c.current) << std::hex << c.value;
    }
    spu::g_spu.voice_sweep[3][0].counter = 0x4000;
    write(voice_reg(3, spu::kVolL), 0x807F);
    EXPECT_EQ(spu::g_spu.voice_sweep[3][0].counter, 0u);
    EXPECT_EQ(read(0x1F801E0C), 2);
}

}  // namespace
}  // namespace spu_test

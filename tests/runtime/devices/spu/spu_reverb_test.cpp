// Reverb: work-area addressing, the 22,050 Hz cadence, the master enable, IRQs in the work area
// and a long run against the reference model.
#include "spu_test_support.h"
#include "spu_vectors.inc"

namespace spu_test {
namespace {

constexpr uint32_t kRevInL = 0x1F801DFC;
constexpr uint32_t kRevReflVol = 0x1F801DC4;
constexpr uint32_t kRevSameL = 0x1F801DD4;
constexpr uint32_t kRevApf1L = 0x1F801DF4;
constexpr uint32_t kRevApf1R = 0x1F801DF6;
constexpr uint32_t kRevApf2L = 0x1F801DF8;
constexpr uint32_t kRevApf2R = 0x1F801DFA;
constexpr uint32_t kRevOutL = 0x1F801D84;
constexpr uint32_t kRevOutR = 0x1F801D86;

// reverb_frame alternates between held and stepping frames, so calls made in pairs keep the same
// phase. The second call overwrites both outputs, and the pair returned therefore belongs to the
// stepping frame.
class SpuReverb : public SpuTest {
  protected:
    // Two frames: the first is held, the second runs one reverb step.
    static std::pair<int32_t, int32_t> step(int32_t rl, int32_t rr, bool write_enable = true) {
        int32_t ol = 0;
        int32_t orr = 0;
        spu::reverb_frame(rl, rr, write_enable, &ol, &orr);
        spu::reverb_frame(rl, rr, write_enable, &ol, &orr);
        return {ol, orr};
    }
    // Stores the low byte first. The address is in bytes and is not wrapped, so a caller must keep
    // address + 1 inside sound RAM.
    static void set_half(uint32_t address, int16_t value) {
        ram()[address] = (uint8_t)value;
        ram()[address + 1] = (uint8_t)((uint16_t)value >> 8);
    }
};

TEST_F(SpuReverb, SmallestWorkAreaCyclesThroughItsLastEightBytes) {
    write(kRevStart, 0xFFFF);
    // Work-area registers count units of 8 bytes: 0xFFFF * 8 = 0x7FFF8, which leaves four
    // halfwords before 0x80000. The cursor moves 2 bytes a step and returns from 0x7FFFE to
    // 0x7FFF8, not to 0.
    EXPECT_EQ(spu::g_spu.rev_cur, 0x7FFF8u);
    for (uint32_t expected : {0x7FFFAu, 0x7FFFCu, 0x7FFFEu, 0x7FFF8u, 0x7FFFAu}) {
        step(0, 0);
        EXPECT_EQ(spu::g_spu.rev_cur, expected);
    }
}

TEST_F(SpuReverb, TheSampleBeforeTheAreaStartIsTheLastHalfwordOfSoundRam) {
    write(kRevStart, 0xFFF0);  // the area is 0x7FF80-0x7FFFF
    // Same-side reflection at offset 0 with a reflection volume of 0 copies [R - 2] into [R].
    for (uint32_t reg : {kRevApf1L, kRevApf1R, kRevApf2L, kRevApf2R}) write(reg, 0x0004);
    // At the first step [R - 2] would be 0x7FF7E, just below the area. Adding the area size of
    // 0x80 wraps it to 0x7FFFE, where the marker is planted.
    set_half(0x7FFFE, 0x1234);
    step(0, 0);
    EXPECT_EQ(ram_half(0x7FF80), 0x1234);
}

TEST_F(SpuReverb, InputIsTheClampedAverageOfTwoFrames) {
    struct Case {
        int32_t sum;
        int16_t stored;
    };
    // Input volume -32,768 negates exactly; reflection volume 0x4000 halves: [R] = -input / 2.
    const Case cases[] = {{30000, -15000}, {-40000, 16384}, {-32768, 16384}, {40000, -16384}, {1, -1}};
    // Both frames of a step carry the same sum, so their average is the sum itself before
    // clamping. 40000 clamps to 32767, is negated to -32767 and halves to -16383.5, which rounds
    // down to -16384; 1 becomes -1 in the same way.
    for (const Case& c : cases) {
        spu_init();
        write(kRevStart, 0xF000);
        write(kRevInL, 0x8000);
        write(kRevReflVol, 0x4000);
        // Offset 0x0100 is 0x800 bytes past the area start at 0x78000, the address checked below.
        // The all-pass offsets of 0x0200 lie at 0x1000 bytes, so their writes do not land on the
        // result.
        write(kRevSameL, 0x0100);
        for (uint32_t reg : {kRevApf1L, kRevApf1R, kRevApf2L, kRevApf2R}) write(reg, 0x0200);
        step(c.sum, 0);
        EXPECT_EQ(ram_half(0x78000 + 0x800), c.stored) << c.sum;
    }
}

TEST_F(SpuReverb, MasterEnableOffNeverWritesYetTheOutputPlays) {
    write(kRevStart, 0xF000);
    // With all-pass and comb volumes 0 the output is the sample at the second all-pass address.
    write(kRevApf2L, 0x0010);
    write(kRevApf2R, 0x0020);
    write(kRevOutL, 0x7FFF);
    write(kRevOutR, 0x4000);
    // Input and reflection volumes are at full scale and the input is loud, so a write that
    // slipped past the disabled enable would alter the patterned area.
    write(kRevInL, 0x7FFF);
    write(kRevReflVol, 0x7FFF);
    for (uint32_t a = 0x78000; a < 0x80000; a += 2) set_half(a, (int16_t)(a * 7));
    std::vector<uint8_t> before(ram() + 0x78000, ram() + 0x80000);
    bool sounded = false;
    for (int i = 0; i < 100; i++) {
        // The cursor is read before the step because the step advances it. The two outputs come
        // from 0x10 * 8 = 0x80 and 0x20 * 8 = 0x100 bytes past the old position; 100 steps cover
        // only 200 bytes, so no wrap is needed here.
        const uint32_t cur = spu::g_spu.rev_cur;
        step(20000, -20000, false);
        const int32_t left = (ram_half(cur + 0x80) * 0x7FFF) >> 15;
        const int32_t right = (ram_half(cur + 0x100) * 0x4000) >> 15;
        EXPECT_EQ(spu::g_spu.rev_out_l, left) << i;
        EXPECT_EQ(spu::g_spu.rev_out_r, right) << i;
        sounded = sounded || left != 0;
    }
    EXPECT_TRUE(sounded);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram() + 0x78000));
}

TEST_F(SpuReverb, OutputAveragesTheOldAndNewStepOnTheSecondFrame) {
    write(kRevStart, 0xF000);
    write(kRevApf2L, 0x0010);
    write(kRevOutL, 0x7FFF);
    // Two steps read neighbouring halfwords, since the cursor moves by 2. Volume 0x7FFF is just
    // under one, so 1000 gives 999 and 3000 gives 2999; the first stepping frame then returns (0 +
    // 999) >> 1 = 499.
    set_half(0x78080, 1000);
    set_half(0x78082, 3000);
    int32_t ol = -1;
    int32_t orr = -1;
    spu::reverb_frame(0, 0, false, &ol, &orr);
    EXPECT_EQ(ol, 0);  // held frame: the output as it stands
    spu::reverb_frame(0, 0, false, &ol, &orr);
    EXPECT_EQ(spu::g_spu.rev_out_l, 999);
    EXPECT_EQ(ol, 499);
    spu::reverb_frame(0, 0, false, &ol, &orr);
    EXPECT_EQ(ol, 999);
    spu::reverb_frame(0, 0, false, &ol, &orr);
    EXPECT_EQ(spu::g_spu.rev_out_l, 2999);
    EXPECT_EQ(ol, (999 + 2999) >> 1);
}

TEST_F(SpuReverb, WorkAreaAccessesHitTheIrqAddress) {
    write(kRevStart, 0xFFF0);
    write(kIrqAddr, 0xFFFF);  // the unit holding 0x7FFFE, read as [R - 2] at the area start
    write(kCtrl, kEnable | kIrqOn);
    // Writes are off, so it is a read of the work area that raises the interrupt. The reported
    // detail is the start of the 8-byte unit, not the halfword touched.
    step(0, 0, false);
    ASSERT_EQ(device_harness::irq_count(9), 1);
    EXPECT_EQ(device_harness::irqs()[0].detail, 0x7FFF8u);
}

uint32_t lcg_next(uint32_t& x) {
    x = x * 1103515245u + 12345u;
    return x >> 8;
}

TEST_F(SpuReverb, LongRunMatchesTheReferenceModel) {
    struct Reg {
        uint32_t address;
        uint16_t value;
    };
    static const Reg kRegs[] = {SPU_REVERB_REGISTERS};
    static const int32_t kOut[][2] = {SPU_REVERB_OUTPUT};
    ASSERT_EQ(std::size(kOut), (size_t)SPU_REVERB_FRAMES);
    for (const Reg& r : kRegs) write(r.address, r.value);
    uint32_t x = SPU_REVERB_SEED;
    // The first table entry has to be the area start register, because the fill below and the
    // final hash both begin at its value times 8.
    const uint32_t base = (uint32_t)kRegs[0].value * 8;
    for (uint32_t a = base; a < 0x80000; a += 2) set_half(a, (int16_t)(lcg_next(x) & 0xFFFF));
    for (int f = 0; f < SPU_REVERB_FRAMES; f++) {
        // One generator state serves the RAM fill and then left and right of each frame, so the
        // order of draws must match the reference. Values span -50000 to 50000, which goes beyond
        // 16 bits and exercises the input clamp.
        const int32_t rl = (int32_t)(lcg_next(x) % 100001) - 50000;
        const int32_t rr = (int32_t)(lcg_next(x) % 100001) - 50000;
        int32_t ol = 0;
        int32_t orr = 0;
        spu::reverb_frame(rl, rr, true, &ol, &orr);
        ASSERT_EQ(ol, kOut[f][0]) << "frame " << f;
        ASSERT_EQ(orr, kOut[f][1]) << "frame " << f;
    }
    EXPECT_EQ(spu::g_spu.rev_cur, (uint32_t)SPU_REVERB_END_CURSOR);
    // 32-bit FNV-1a over the whole area, one byte at a time, which catches a wrong write that
    // never reached the output.
    uint32_t h = 0x811C9DC5u;
    for (uint32_t a = base; a < 0x80000; a++) h = (h ^ ram()[a]) * 0x01000193u;
    EXPECT_EQ(h, (uint32_t)SPU_REVERB_AREA_FNV);
}

}  // namespace
}  // namespace spu_test

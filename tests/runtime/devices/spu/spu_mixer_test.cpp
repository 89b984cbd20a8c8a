// The mixer: ADPCM decode and interpolation against the reference model, block flags, pitch,
// pitch modulation, noise, CD audio, capture, the main stage and allocation-free rendering.
#include "spu_test_support.h"
#include "spu_vectors.inc"
#include "support/allocation_counter.h"

namespace spu_test {
namespace {

using SpuMixer = SpuTest;

// One 16-byte ADPCM block and its output: two header bytes, then 14 data bytes of two 4-bit
// samples each, which makes 28 samples.
struct AdpcmVector {
    uint8_t block[16];
    int16_t out[28];
};
const AdpcmVector kAdpcm[] = {SPU_ADPCM_VECTORS};

// Four neighbouring samples, a table position g from 0 to 255 between them, and the expected
// interpolated value.
struct GaussVector {
    int32_t x[4];
    uint32_t g;
    int32_t result;
};
const GaussVector kGauss[] = {SPU_GAUSS_VECTORS};

TEST(SpuGaussTable, MatchesTheConsoleAnchorsAndSumsToUnity) {
    const int16_t* t = spu::kGaussTable;
    for (int i = 0; i < 16; i++) EXPECT_EQ(t[i], -1) << i;
    for (int i = 16; i < 23; i++) EXPECT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[23], 1);
    EXPECT_EQ(t[248], 4374);
    EXPECT_EQ(t[255], 4807);
    EXPECT_EQ(t[256], 4871);
    EXPECT_EQ(t[511], 22963);
    for (int i = 24; i < 512; i++) EXPECT_GE(t[i], t[i - 1]) << i;
    // The four weights used at position g must add up to about 32,640, just under 32,768. For g =
    // 0 that is 4,807 + 22,963 + 4,871 - 1 = 32,640.
    for (int g = 0; g < 256; g++) {
        const int sum = t[255 - g] + t[511 - g] + t[256 + g] + t[g];
        EXPECT_GE(sum, 32639) << g;
        EXPECT_LE(sum, 32641) << g;
    }
}

TEST(SpuAdpcm, DecodesEveryShiftAndFilterLikeTheReferenceModel) {
    // One voice decodes all the vectors in turn. The filters use the two samples before each
    // block, so the expected output depends on the order of the table, and entries can't be
    // reordered or removed alone.
    spu::Voice v{};
    for (size_t n = 0; n < std::size(kAdpcm); n++) {
        // The buffer has 31 entries: three carried over and 28 new. Decoding must move entries 28
        // to 30 to the front so that interpolation can reach back across the block boundary.
        const int16_t last_three[3] = {v.samples[28], v.samples[29], v.samples[30]};
        spu::decode_block(v, kAdpcm[n].block);
        for (int i = 0; i < 3; i++) EXPECT_EQ(v.samples[i], last_three[i]) << "block " << n;
        for (int i = 0; i < 28; i++)
            ASSERT_EQ(v.samples[3 + i], kAdpcm[n].out[i]) << "block " << n << " sample " << i;
        // The filter history holds the newest sample in s1 and the one before it in s2.
        EXPECT_EQ(v.adpcm_s1, kAdpcm[n].out[27]);
        EXPECT_EQ(v.adpcm_s2, kAdpcm[n].out[26]);
    }
}

TEST(SpuAdpcm, InterpolatesLikeTheReferenceModel) {
    for (const GaussVector& c : kGauss) {
        const int16_t samples[4] = {(int16_t)c.x[0], (int16_t)c.x[1], (int16_t)c.x[2], (int16_t)c.x[3]};
        // The fraction has 12 bits and its upper eight select the weights, so g is shifted up by
        // 4: 0x80 becomes 0x800, halfway between two samples.
        EXPECT_EQ(spu::gauss_interpolate(samples, 0, c.g << 4), c.result) << c.g;
    }
}

// Voice 0 on one block at 0x1000 at four samples a frame (seven frames a block), full envelope.
class SpuVoiceFlags : public SpuTest {
  protected:
    void start(uint8_t flags, uint32_t repeat) {
        put_block(0x1000, block(0x00, flags, 0x11));
        write(kCtrl, kEnable);
        write(kMainVolL, 0x3FFF);
        write(kMainVolR, 0x3FFF);
        setup_voice(0, 0x1000, 0x4000);
        // The repeat register takes units of 8 bytes, so 0x2000 is written as 0x400.
        write(voice_reg(0, spu::kRepeat), repeat / 8);
        key_on(1);
    }
};

TEST_F(SpuVoiceFlags, LoopEndWithoutRepeatReleasesAtZeroAtTheNextFetch) {
    start(spu::kFlagLoopEnd, 0x2000);
    run_frames(1);
    EXPECT_EQ(read(kEndx), 1);  // set when the flagged block is decoded
    run_frames(6);
    EXPECT_EQ(voice(0).active, 1u);
    run_frames(1);  // the next fetch jumps to the repeat address and ends the voice
    EXPECT_EQ(voice(0).active, 0u);
    EXPECT_EQ(voice(0).env_phase, spu::kRelease);
    EXPECT_EQ(voice(0).env_level, 0);
    // A fetch moves the address on by one block even when it ends the voice: 0x2000 + 16.
    EXPECT_EQ(voice(0).cur_addr, 0x2010u);
    run_frames(20);
    const std::vector<int16_t> out = pop_all();
    ASSERT_EQ(out.size(), 2u * 28);
    EXPECT_NE(out[2 * 3], 0);
    // Output is interleaved stereo. The voice ends in the eighth frame, so the left side is silent
    // from frame index 7 on.
    for (size_t f = 7; f < 28; f++) EXPECT_EQ(out[2 * f], 0) << f;
    ASSERT_EQ(spu_test::events().size(), 2u);
    EXPECT_EQ(spu_test::events()[1].kind, spu::kEventEnd);
}

TEST_F(SpuVoiceFlags, LoopEndWithRepeatLoops) {
    start(spu::kFlagLoopEnd | spu::kFlagRepeat, 0x1000);
    run_frames(8);
    EXPECT_EQ(voice(0).active, 1u);
    EXPECT_EQ(voice(0).cur_addr, 0x1010u);
    EXPECT_EQ(read(kEndx), 1);
    ASSERT_EQ(spu_test::events().size(), 2u);
    EXPECT_EQ(spu_test::events()[1].kind, spu::kEventLoop);
}

TEST_F(SpuVoiceFlags, LoopStartSetsTheRepeatAddressAndRegister) {
    // The repeat register starts at 0, so a value of 0x0200 afterwards can only come from the flag
    // in the block at 0x1000.
    start(spu::kFlagLoopStart, 0x0000);
    run_frames(1);
    EXPECT_EQ(voice(0).repeat_addr, 0x1000u);
    EXPECT_EQ(read(voice_reg(0, spu::kRepeat)), 0x0200);
    EXPECT_EQ(read(kEndx), 0);
}

TEST_F(SpuMixer, PitchAdvancesTheSamplePosition) {
    put_block(0x1000, block(0x00, spu::kFlagLoopEnd | spu::kFlagRepeat));
    write(kCtrl, kEnable);
    for (uint16_t pitch : {0x1000, 0x0800, 0x4000, 0xFFFF, 0x8000, 0x1234, 0x0000}) {
        setup_voice(2, 0x1000, pitch);
        write(voice_reg(2, spu::kRepeat), 0x1000 / 8);
        key_on(1 << 2);
        // Pitch is unsigned and limited to four samples a frame, so 0x8000 and 0xFFFF both step by
        // 0x4000.
        const uint32_t step = pitch > 0x4000 ? 0x4000 : pitch;
        // Six frames at the highest step cover 24 samples, fewer than the 28 in a block, so index
        // never wraps. For pitch 0x1234, frame 6 is at 0x6D38: index 6, fraction 0xD38.
        for (uint32_t f = 1; f <= 6; f++) {
            run_frames(1);
            const uint32_t position = f * step;
            EXPECT_EQ(voice(2).index, (int32_t)(position >> 12)) << std::hex << pitch << " frame " << f;
            EXPECT_EQ(voice(2).frac, position & 0xFFF) << std::hex << pitch << " frame " << f;
        }
    }
}

TEST_F(SpuMixer, PitchModulationScalesByThePreviousVoicesOutput) {
    // The step is pitch x (output + 32,768) >> 15. Output -32,767 gives 4,096 x 1 >> 15 = 0, and
    // 32,766 gives 4,096 x 65,534 >> 15 = 0x1FFF. A silent voice 0 leaves the pitch as it is.
    struct Case {
        bool voice0_sounds;
        uint16_t noise;
        uint32_t step;
    };
    // A noise voice at full level puts out noise x 32,767 >> 15: -32,767 and 32,766 at the ends.
    const Case cases[] = {
        {false, 0, 0x1000}, {true, 0x8000, 0x0000}, {true, 0x7FFF, 0x1FFF}, {true, 0x0000, 0x1000}};
    for (const Case& c : cases) {
        spu_init();
        write(kCtrl, kEnable);
        write(kNon, 1);
        write(kPmon, 0x3);                          // voice 0's bit has nothing to modulate it
        write(voice_reg(0, spu::kAdsrHi), 0x1FC0);  // sustain that never steps
        spu::Voice& v0 = voice(0);
        // Voice 0 is put straight into sustain at full level. A key-on would start it in attack,
        // and its output in the first frame would not be the one the cases assume.
        v0.active = c.voice0_sounds;
        v0.env_phase = spu::kSustain;
        v0.env_level = 32767;
        spu::g_spu.noise_lfsr = c.noise;
        // A timer this long keeps the noise value from shifting before the frame is rendered.
        spu::g_spu.noise_timer = 1 << 30;
        setup_voice(1, 0x1000, 0x1000);
        key_on(1 << 1);
        run_frames(1);
        EXPECT_EQ(voice(1).index * 4096 + (int32_t)voice(1).frac, (int32_t)c.step) << std::hex << c.noise;
    }
}

TEST_F(SpuMixer, InactiveVoicesWithPitchKeepFetchingBlocks) {
    put_block(0x1000, block(0x00, spu::kFlagLoopEnd));
    write(kIrqAddr, 0x1000 / 8);
    write(kCtrl, kEnable | kIrqOn);
    write(voice_reg(4, spu::kPitch), 0x4000);
    // The voice is never keyed on. It has only a pitch and an address, which is enough to move it
    // through its first 28 samples to the fetch at 0x1000. That fetch raises the IRQ and sets the
    // ENDX bit but records no end event.
    voice(4).cur_addr = 0x1000;
    run_frames(7);
    EXPECT_EQ(device_harness::irq_count(9), 0);
    run_frames(1);  // four samples a frame: the block boundary comes in the eighth frame
    EXPECT_EQ(device_harness::irq_count(9), 1);
    EXPECT_EQ(read(kEndx), 1 << 4);
    EXPECT_EQ(voice(4).active, 0u);
    const std::vector<Event> events = spu_test::events();
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const Event& e) { return e.kind == spu::kEventEnd; }));
}

// Two noise voices at full level, volume 0x3FFF: each adds -32,765 to the left side.
void sound_two_noise_voices(uint16_t noise) {
    // The voice state is set by hand, without a key-on, so both voices sound at full level from
    // the first frame. spu_init would undo this, so callers that reset must do it first.
    spu::g_spu.noise_lfsr = noise;
    spu::g_spu.noise_timer = 1 << 30;
    spu_write(0x1F801D94, 0x3);
    for (uint32_t v = 0; v < 2; v++) {
        spu_write(voice_reg(v, spu::kVolL), 0x3FFF);
        spu_write(voice_reg(v, spu::kVolR), 0x0000);
        spu_write(voice_reg(v, spu::kAdsrHi), 0x1FC0);
        spu::g_spu.voices[v].active = 1;
        spu::g_spu.voices[v].env_phase = spu::kSustain;
        spu::g_spu.voices[v].env_level = 32767;
    }
}

TEST_F(SpuMixer, MainVolumeIsTheLastStage) {
    struct Case {
        uint16_t main;
        int16_t left;
        int16_t right;
    };
    // CD frame (1000, -2000) at CD volume 0x7FFF gives a dry mix of (999, -2000).
    const Case cd_cases[] = {
        {0x4000, -999, 2000}, {0x3FFF, 998, -2000}, {0x0000, 0, 0}, {0x2000, 499, -1000}};
    // Products are shifted down by 15 and round toward minus infinity. Main volume 0x2000 is level
    // 16,384: 999 x 16,384 >> 15 = 499, and -2,000 becomes -1,000. At 0x3FFF, level 32,766, the
    // left side drops to 998 but the right stays at -2,000.
    for (const Case& c : cd_cases) {
        spu_init();
        write(kCtrl, kEnable | spu::kCtrlCdEnable);
        write(kCdVolL, 0x7FFF);
        write(kCdVolR, 0x7FFF);
        write(kMainVolL, c.main);
        write(kMainVolR, c.main);
        const int16_t frame[2] = {1000, -2000};
        spu_cd_audio_push(frame, 1);
        run_frames(1);
        const std::vector<int16_t> out = pop_all();
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], c.left) << std::hex << c.main;
        EXPECT_EQ(out[1], c.right) << std::hex << c.main;
    }
    // A dry mix clamped to -32,768 under main volume -32,768 saturates instead of wrapping.
    const Case loud_cases[] = {{0x4000, 32767, 0}, {0x3FFF, -32766, 0}};
    // At 0x4000 the product is -32,768 x -32,768 >> 15 = 32,768, one more than a 16-bit sample can
    // hold, so it must stop at 32,767. At 0x3FFF it is -32,766 and fits.
    for (const Case& c : loud_cases) {
        spu_init();
        write(kCtrl, kEnable);
        write(kMainVolL, c.main);
        sound_two_noise_voices(0x8000);
        run_frames(1);
        const std::vector<int16_t> out = pop_all();
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], c.left) << std::hex << c.main;
        EXPECT_EQ(out[1], c.right);
    }
}

TEST_F(SpuMixer, DisabledSpuCapturesZerosAndLeavesCdAudioQueued) {
    // The fill pattern tells zeros that were written from memory that was not touched. Four frames
    // of 2 bytes clear the first 8 bytes of each capture area and leave the next 8 alone.
    for (uint32_t area : {0x000u, 0x400u, 0x800u, 0xC00u}) std::memset(ram() + area, 0xAA, 16);
    write(kCtrl, spu::kCtrlCdEnable);
    std::vector<int16_t> cd(20, 1234);
    spu_cd_audio_push(cd.data(), 10);
    run_frames(4);
    for (uint32_t area : {0x000u, 0x400u, 0x800u, 0xC00u}) {
        for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(ram()[area + i], 0) << area;
        for (uint32_t i = 8; i < 16; i++) EXPECT_EQ(ram()[area + i], 0xAA) << area;
    }
    // The snapshot is 4 bytes plus 4 for each queued stereo frame, so 44 means that none of the
    // ten frames was taken.
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u + 4 * 10);
    EXPECT_EQ(pop_all(), std::vector<int16_t>(8, 0));
}

TEST_F(SpuMixer, CdFramesAreTakenAndCapturedWhateverTheCdEnableBit) {
    write(kCtrl, kEnable);
    const int16_t frames[6] = {100, 200, 300, 400, 500, 600};
    spu_cd_audio_push(frames, 3);
    run_frames(4);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u);
    // The pushed frames are interleaved left and right, and capture splits them into two areas.
    // Only three were pushed, so the fourth captured sample is 0.
    const int16_t left[4] = {100, 300, 500, 0};
    const int16_t right[4] = {200, 400, 600, 0};
    for (uint32_t f = 0; f < 4; f++) {
        EXPECT_EQ(ram_half(0x000 + 2 * f), left[f]);
        EXPECT_EQ(ram_half(0x400 + 2 * f), right[f]);
    }
    EXPECT_EQ(pop_all(), std::vector<int16_t>(8, 0));
    EXPECT_EQ(spu::g_cd_ring.underflow, 0u);  // CD audio off: an empty ring is no underflow
}

TEST_F(SpuMixer, CaptureHoldsVoicesOneAndThreeAfterTheEnvelope) {
    sound_two_noise_voices(0x4000);  // voice 1 puts out 0x4000 x 32,767 >> 15 = 16,383
    write(kCtrl, kEnable);
    run_frames(1);
    // Capture comes before the voice volume. With volume 0x3FFF applied, the value would be 16,382
    // instead of 16,383.
    EXPECT_EQ(ram_half(0x800), 16383);
    EXPECT_EQ(ram_half(0xC00), 0);
}

TEST_F(SpuMixer, NoiseShiftsOnItsOwnClock) {
    // Shift 15, step 3: the timer runs out every frame.
    write(kCtrl, kEnable | 0x3C00 | 0x0300);
    // Each shift brings in the inverse of bits 15, 12, 11 and 10 XORed together, so the register
    // can leave its starting value of 0. The first 0 comes in when bit 10 is set: 0x07FF becomes
    // 0x0FFE.
    const uint16_t expected[] = {0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F,
                                 0x00FF, 0x01FF, 0x03FF, 0x07FF, 0x0FFE, 0x1FFD, 0x3FFA};
    for (uint16_t value : expected) {
        run_frames(1);
        EXPECT_EQ(spu::g_spu.noise_lfsr, value);
    }
    // Shift 0, step 0: 131,072 / 4 frames between shifts after the first one.
    spu_init();
    write(kCtrl, kEnable);
    run_frames(1);
    EXPECT_EQ(spu::g_spu.noise_lfsr, 0x0001);
    // The first shift came in the first frame. The next is due 32,768 frames later, so 32,767
    // frames must leave the value unchanged and one more must change it.
    run_frames(32767);
    EXPECT_EQ(spu::g_spu.noise_lfsr, 0x0001);
    run_frames(1);
    EXPECT_EQ(spu::g_spu.noise_lfsr, 0x0003);
}

TEST_F(SpuMixer, VoiceVolumeSweepsStandStillWhileNoVoiceIsBusy) {
    write(kCtrl, kEnable);
    write(voice_reg(0, spu::kVolL), 0x8000);  // fastest linear increase
    write(kMainVolL, 0x8000);
    // The main sweep runs even with all voices idle. It rises by 14,336 a frame: 14,336, then
    // 28,672, then held at 32,767.
    run_frames(3);
    EXPECT_EQ(spu::g_spu.voice_sweep[0][0].level, 0);
    EXPECT_EQ(spu::g_spu.main_sweep[0].level, 32767);
    write(voice_reg(5, spu::kPitch), 0x1000);  // a pitched voice makes the chunk busy
    run_frames(1);
    // Exactly one step: the three idle frames are not made up for later. Voice 5's pitch is enough
    // to move voice 0's sweep.
    EXPECT_EQ(spu::g_spu.voice_sweep[0][0].level, 14336);
}

TEST_F(SpuMixer, ReverbSendFollowsEon) {
    for (bool eon : {false, true}) {
        spu_init();
        write(kCtrl, kEnable | spu::kCtrlReverbWrite);
        // The work area starts at 0xE000 x 8 = 0x70000 and reaches the end of sound RAM, which is
        // the range scanned below.
        write(kRevStart, 0xE000);
        write(0x1F801DFC, 0x7FFF);  // input volume left
        write(0x1F801DC4, 0x7FFF);  // reflection volume
        write(0x1F801DD4, 0x0010);  // same-side reflection left
        sound_two_noise_voices(0x4000);
        // Only voice 1's send bit changes between the two passes. The pass without it shows that
        // the voices reach the work area through the send alone.
        write(kEon, eon ? 0x2 : 0x0);
        run_frames(64);
        bool written = false;
        for (uint32_t a = 0x70000; a < 0x80000; a++) written = written || ram()[a] != 0;
        EXPECT_EQ(written, eon);
    }
}

TEST_F(SpuMixer, RenderingDoesNotAllocate) {
    std::vector<uint8_t> adpcm(16 * 64);
    for (size_t i = 0; i < adpcm.size(); i++) adpcm[i] = (uint8_t)(i * 37 + 11);
    for (size_t b = 0; b < 64; b++) {
        // Blocks 0 to 63 give header bytes 0x00 to 0x3F, which cover all 16 shift values with
        // filters 0 to 3.
        adpcm[16 * b] = (uint8_t)(b % 0x4C);
        // Block 0 marks the loop start and block 63 ends with repeat, so the voices loop and none
        // stops during the measurement.
        adpcm[16 * b + 1] = b == 63 ? 0x03 : (b == 0 ? 0x04 : 0);
    }
    std::memcpy(ram() + 0x1000, adpcm.data(), adpcm.size());
    write(kCtrl, kEnable | spu::kCtrlReverbWrite | spu::kCtrlCdEnable | spu::kCtrlCdReverb);
    write(kRevStart, 0xC000);
    write(0x1F801DFC, 0x7FFF);
    write(0x1F801DFE, 0x7FFF);
    write(0x1F801D84, 0x4000);
    write(0x1F801D86, 0x4000);
    write(kMainVolL, 0x3FFF);
    write(kMainVolR, 0x3FFF);
    write(kEon, 0xFFFF);
    write(kEon + 2, 0xFF);
    for (uint32_t v = 0; v < 24; v++) setup_voice(v, 0x1000, (uint16_t)(0x0800 + 0x100 * v));
    key_on(0xFFFFFF);
    // Allocated before counting starts, so that only rendering and popping are measured. It holds
    // 16,384 stereo frames, enough to empty the ring after each pass.
    std::vector<int16_t> sink(2 * 16384);
    test_support::start_counting_allocations();
    // Each pass renders 14,700 frames, so the three together make one second of audio.
    for (int second = 0; second < 3; second++) {
        run_frames(44100 / 3);
        spu_output_pop(sink.data(), 16384);
    }
    EXPECT_EQ(test_support::stop_counting_allocations(), 0u);
    // Guards against passing on silence: the frames rendered must include some that are not zero.
    EXPECT_GT(spu::g_spu.nonzero_frames, 0u);
}

}  // namespace
}  // namespace spu_test

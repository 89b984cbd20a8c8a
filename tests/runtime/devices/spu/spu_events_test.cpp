// SPU diagnostics: the event ring, the shadow tap and the debug server's summary records.
#include "spu_test_support.h"

namespace spu_test {
namespace {

using SpuEvents = SpuTest;

// Records come back in order of recording, with seq counting from 0. Voice records carry a copy of
// the voice's registers, and the start address is in bytes, not in the register's units of 8.
TEST_F(SpuEvents, RingAnswersTheNewestRecordsOldestFirst) {
    put_block(0x1000, block(0x00, 0x00, 0x11));
    setup_voice(4, 0x1000, 0x1234, 0x5678, 0x9ABC, 0x1111, 0x2222);
    device_harness::set_frame_count(77);
    key_on(1u << 4);
    key_off(1u << 4);
    // Recorded directly with voice 0xFF, which stands for no voice, so the pitch and volume fields
    // must come back as zero instead of voice 4's values.
    spu_event_record(spu::kEventIrq, 0xFF, 0x2000);
    EXPECT_EQ(spu_event_total(), 3u);

    SpuEventRecord records[10] = {};
    ASSERT_EQ(spu_event_get(records, 10), 3u);
    EXPECT_EQ(records[0].seq, 0u);
    EXPECT_EQ(records[0].kind, spu::kEventKeyOn);
    EXPECT_EQ(records[0].voice, 4);
    EXPECT_EQ(records[0].frame, 77u);
    EXPECT_EQ(records[0].address, 0x1000u);
    EXPECT_EQ(records[0].pitch, 0x1234);
    EXPECT_EQ(records[0].adsr_lo, 0x5678);
    EXPECT_EQ(records[0].adsr_hi, 0x9ABC);
    EXPECT_EQ(records[0].vol_l, 0x1111);
    EXPECT_EQ(records[0].vol_r, 0x2222);
    EXPECT_EQ(records[1].kind, spu::kEventKeyOff);
    EXPECT_EQ(records[2].kind, spu::kEventIrq);
    EXPECT_EQ(records[2].voice, 0xFF);
    EXPECT_EQ(records[2].address, 0x2000u);
    EXPECT_EQ(records[2].pitch, 0);
    EXPECT_EQ(records[2].vol_r, 0);

    // With room for two of the three records the oldest is left out: the answer is key-off then
    // IRQ, still oldest first.
    ASSERT_EQ(spu_event_get(records, 2), 2u);
    EXPECT_EQ(records[0].kind, spu::kEventKeyOff);
    EXPECT_EQ(spu_event_get(nullptr, 2), 0u);
    spu_event_reset();
    EXPECT_EQ(spu_event_get(records, 10), 0u);
    EXPECT_EQ(spu_event_total(), 0u);
}

// Three kinds of record show the same state in different units. Volumes appear either as raw
// registers, as current levels (a fixed volume is doubled, so 0x2000 reads 0x4000), or as half the
// level in the main volume fields.
TEST_F(SpuEvents, DebugRecordsSummariseTheState) {
    put_block(0x1000, block(0x00, spu::kFlagLoopStart | spu::kFlagLoopEnd | spu::kFlagRepeat, 0x35));
    write(kCtrl, kEnable | 0x80);
    write(kMainVolL, 0x4000);  // -16,384 as a 15-bit value
    write(kMainVolR, 0xC07F);  // sweep mode
    write(kCdVolL, 0x1234);
    write(kPmon, 0x0002);
    write(kNon, 0x0004);
    write(kEon, 0x0008);
    write(kIrqAddr, 0x0100);
    write(kRevStart, 0xF000);
    // The left volume has bit 15 set, so it is a sweep, while the right one is fixed. The sweep
    // masks and current levels checked below depend on this difference.
    setup_voice(2, 0x1000, 0x1000, 0x000F, 0x0000, 0x8000 | 0x7F, 0x2000);
    key_on(1u << 2);
    run_frames(3);

    SpuDebugInfo info{};
    spu_debug_info(&info);
    EXPECT_EQ(info.ctrl, uint32_t(kEnable | 0x80));
    EXPECT_EQ(info.active_mask, 1u << 2);
    EXPECT_EQ(info.main_vol_l, -16384);
    EXPECT_EQ(info.main_vol_r, spu::g_spu.main_sweep[1].level / 2);
    EXPECT_EQ(info.cd_vol_l, 0x1234);
    EXPECT_EQ(info.key_on_count, 1u);
    EXPECT_EQ(info.frames_rendered, 3u);
    spu_debug_info(nullptr);

    SpuVoiceState v{};
    ASSERT_EQ(spu_get_voice_state(2, &v), &v);
    EXPECT_EQ(v.active, 1u);
    EXPECT_EQ(v.pitch, 0x1000);
    EXPECT_EQ(v.start, 0x1000 / 8);
    EXPECT_EQ(v.vol_l, 0x807F);
    EXPECT_EQ(v.vol_r, 0x2000);
    EXPECT_EQ(v.index, uint8_t(voice(2).index));
    EXPECT_EQ(v.env_level, uint16_t(voice(2).env_level));
    EXPECT_EQ(v.cur_vol_l, spu::g_spu.voice_sweep[2][0].level);
    EXPECT_EQ(v.cur_vol_r, 0x4000);
    // Voices run from 0 to 23. Number 24 must clear the record, which still holds voice 2's values
    // from the call above, so stale data would show up in the comparison.
    spu_get_voice_state(24, &v);
    const SpuVoiceState zero{};
    EXPECT_EQ(std::memcmp(&v, &zero, sizeof v), 0);

    SpuGlobalState g{};
    spu_get_global_state(&g);
    EXPECT_EQ(g.ctrl, uint16_t(kEnable | 0x80));
    EXPECT_EQ(g.main_vol_r, 0xC07F);
    EXPECT_EQ(g.kon_latch, 1u << 2);
    EXPECT_EQ(g.pmon, 2u);
    EXPECT_EQ(g.non, 4u);
    EXPECT_EQ(g.eon, 8u);
    EXPECT_EQ(g.active_mask, 1u << 2);
    EXPECT_EQ(g.reverb_enable, 1);
    // Address registers count units of 8 bytes and the record gives bytes: 0x0100 x 8 = 0x800.
    EXPECT_EQ(g.irq_addr, 0x800u);
    EXPECT_EQ(g.rev_start, 0xF000u * 8);
    // Capture writes one 16-bit sample a frame to each area, so three frames move the position by
    // 6 bytes.
    EXPECT_EQ(g.capture_pos, 6u);
    EXPECT_EQ(g.sweep_l_mask, 1u << 2);
    EXPECT_EQ(g.sweep_r_mask, 0u);
    // Bit 0 is the left side and bit 1 the right. Only the right main volume was written in sweep
    // mode, which gives 2.
    EXPECT_EQ(g.main_sweep, 2u);
}

TEST_F(SpuEvents, ShadowTapRecordsTheVoicesOfEachFrameWhileEnabled) {
    put_block(0x1000, block(0x00, spu::kFlagLoopStart | spu::kFlagLoopEnd | spu::kFlagRepeat, 0x35));
    write(kCtrl, kEnable);
    write(kMainVolL, 0x2000);
    setup_voice(1, 0x1000, 0x1800, 0x000F, 0x0000, 0x1000, 0x0800);
    key_on(1u << 1);
    run_frames(2);
    EXPECT_EQ(spu_shadow_tap_count(), 0);

    spu_shadow_set_enabled(1);
    // Taken before rendering because the tap holds the state each frame starts from. Two frames at
    // pitch 0x1800 advance 2 x 1.5 samples, so index is 3 here.
    const int32_t index = voice(1).index;
    const int16_t env = voice(1).env_level;
    run_frames(3);
    ASSERT_EQ(spu_shadow_tap_count(), 3);
    const SpuShadowFrame* tap = spu_shadow_tap_buffer();
    const SpuShadowVoice& first = tap[0].voices[1];
    EXPECT_EQ(first.valid, 1);
    EXPECT_EQ(first.env, env);
    EXPECT_EQ(first.vol_l, 0x1000);
    EXPECT_EQ(first.vol_r, 0x0800);
    // The decode buffer begins with three samples of the previous block, hence the offset of 3.
    // Five frames cover only 7.5 samples, so the buffer still holds the same block when it is
    // compared.
    EXPECT_EQ(first.samples[1], voice(1).samples[3 + index]);
    EXPECT_EQ(tap[2].main_l, 0x2000);
    EXPECT_EQ(tap[2].enabled, 1u);
    EXPECT_EQ(tap[2].voices[0].valid, 0);
    spu_shadow_set_enabled(0);
}

}  // namespace
}  // namespace spu_test

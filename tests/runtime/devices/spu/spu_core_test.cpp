// Register block, lazy clock, chunk hand-off, key on/off and IRQ 9.
#include "spu_test_support.h"

namespace spu_test {
namespace {

using SpuCore = SpuTest;

// A frame takes 768 cycles. The remainder has to survive between calls: the 5 cycles left after
// two frames need 763 more, so 762 render nothing and one more completes the frame.
TEST_F(SpuCore, RendersOneFramePerWholeSamplePeriodAndKeepsTheRemainder) {
    run_frames(0, 767);
    EXPECT_EQ(spu_output_available(), 0u);
    run_frames(0, 1);
    EXPECT_EQ(spu_output_available(), 1u);
    run_frames(2, 5);
    EXPECT_EQ(spu_output_available(), 3u);
    run_frames(0, 762);  // 5 + 762 = 767 cycles
    EXPECT_EQ(spu_output_available(), 3u);
    run_frames(0, 1);
    EXPECT_EQ(spu_output_available(), 4u);
}

TEST_F(SpuCore, GuestClockGoingBackRestartsWithoutRendering) {
    run_frames(10);
    // The clock now lies behind the last catch-up. An unsigned difference would wrap to a huge
    // number of pending frames; instead counting restarts here, and a full 768 cycles are needed
    // for the next frame.
    device_harness::set_cycles(device_harness::cycles() - 5000);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 10u);
    run_frames(0, 767);
    EXPECT_EQ(spu_output_available(), 10u);
    run_frames(0, 1);
    EXPECT_EQ(spu_output_available(), 11u);
}

void record_overlay(int16_t* frames, int32_t count) {
    (void)frames;
    // Notes how full the ring is at the time of the call, which shows whether the chunk has
    // already been put there.
    recorded().handoffs.push_back({"overlay", count, spu_output_available()});
}

TEST_F(SpuCore, PendingFramesRenderInChunksHandedOnInOrder) {
    write(kCtrl, kEnable);
    spu_set_pcm_overlay(record_overlay);
    recorded().record_handoffs = true;
    run_frames(5000);
    // 5000 frames split into 2048 + 2048 + 904. The second number is what the ring holds before
    // that chunk is added.
    const std::vector<std::pair<int32_t, uint32_t>> chunks = {{2048, 0}, {2048, 2048}, {904, 4096}};
    ASSERT_EQ(recorded().handoffs.size(), 3 * chunks.size());
    for (size_t c = 0; c < chunks.size(); c++) {
        const char* order[] = {"tap3", "overlay", "tap0"};
        for (size_t k = 0; k < 3; k++) {
            const Handoff& h = recorded().handoffs[3 * c + k];
            EXPECT_EQ(h.what, order[k]) << "chunk " << c;
            EXPECT_EQ(h.frames, chunks[c].first) << "chunk " << c;
            // All three hand-offs of a chunk see the same fill level, so the chunk enters the ring
            // only after tap 0 has had it. An overlay called later than that could no longer
            // change the output.
            EXPECT_EQ(h.ring_available, chunks[c].second) << "chunk " << c << " " << h.what;
        }
    }
    EXPECT_EQ(spu_output_available(), 5000u);
    EXPECT_EQ(spu::g_spu.render_frames, 5000u);
}

TEST_F(SpuCore, DisabledSpuReportsNoVoiceSums) {
    recorded().record_handoffs = true;
    run_frames(3);
    ASSERT_EQ(recorded().handoffs.size(), 1u);
    EXPECT_EQ(recorded().handoffs[0].what, "tap0");
}

TEST_F(SpuCore, StatusShowsControlBitsOnlyAfterTheNextRenderedFrame) {
    write(kCtrl, kEnable | 0x31);
    EXPECT_EQ(read(kStat), 0x0000);
    run_frames(1);
    EXPECT_EQ(read(kStat), 0x00B1);  // bit 7 repeats bit 5
    write(kCtrl, kEnable | 0x10);
    // 700 cycles are short of a frame, so the old bits stay; the 68 below complete the 768.
    run_frames(0, 700);
    EXPECT_EQ(read(kStat), 0x00B1);
    run_frames(0, 68);
    EXPECT_EQ(read(kStat), 0x0010);
    run_frames(255);  // 256 frames: the capture position is in the second half
    EXPECT_EQ(read(kStat), 0x0810);
}

TEST_F(SpuCore, RegisterReadsShowCurrentLevels) {
    write(voice_reg(0, spu::kVolL), 0x1234);
    write(voice_reg(0, spu::kVolR), 0x1234);
    // The sweep takes over the current level, 2 x 0x1234 = 0x2468, which is why the fixed volume
    // is written first.
    write(voice_reg(0, spu::kVolR), 0x807F);  // sweep that never steps: keeps the level
    write(kMainVolL, 0x4000);
    // Also a sweep, but from level 0. No frame is rendered in this test, so it still reads 0.
    write(kMainVolR, 0x9000);
    write(0x1F801C04, 0xABCD1234);  // a 32-bit store keeps its low half
    voice(0).env_level = 777;
    // Spread over two registers: the low half reads 0xC3F0 and the upper eight voices 0x00A5.
    spu::g_spu.endx = 0xA5C3F0;

    struct Case {
        uint32_t address;
        uint16_t value;
    };
    const Case cases[] = {
        {voice_reg(0, spu::kVolL), 0x1234},
        {voice_reg(0, spu::kVolR), 0x2468},
        {0x1F801C04, 0x1234},
        {0x1F801C06, 0x0000},
        {0x1F801C0C, 777},
        {kMainVolL, 0x4000},
        {kMainVolR, 0x0000},
        {0x1F801DB8, 0x8000},
        {0x1F801DBA, 0x0000},
        {kEndx, 0xC3F0},
        {kEndx + 2, 0x00A5},
        {0x1F801E00, 0x2468},
        {0x1F801E02, 0x2468},
        {0x1F801E5C, 0x0000},
        {0x1F801E60, 0x0000},
        {0x1F801FFE, 0x0000},
        {0x1F801BFE, 0x0000},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.address), c.value) << std::hex << c.address;

    write(0x1F801E00, 0x7777);  // the current-volume registers are read-only
    EXPECT_EQ(read(0x1F801E00), 0x2468);
}

TEST_F(SpuCore, KeyOnStartsTheVoiceFromItsStartAddress) {
    write(voice_reg(17, spu::kStart), 0x0203);
    write(voice_reg(17, spu::kRepeat), 0x0405);
    // Set beforehand so that its clearing by key-on can be seen.
    spu::g_spu.endx = 1u << 17;
    key_on(1u << 17);
    const spu::Voice& v = voice(17);
    EXPECT_EQ(v.active, 1u);
    // A block holds 28 samples, so index 28 means the current one is used up and the first block
    // is decoded when the voice next needs a sample.
    EXPECT_EQ(v.index, 28);
    EXPECT_EQ(v.cur_addr, 0x1010u);  // 0x1018 kept to a whole block
    // 0x0405 x 8 = 0x2028, rounded down to the 16-byte block at 0x2020.
    EXPECT_EQ(v.repeat_addr, 0x2020u);
    EXPECT_EQ(v.env_phase, spu::kAttack);
    EXPECT_EQ(spu::g_spu.endx, 0u);
    EXPECT_EQ(spu::g_spu.key_on_count, 1u);
    EXPECT_EQ(spu::g_spu.kon_latch, 0x00020000u);
    ASSERT_EQ(spu_test::events().size(), 1u);
    EXPECT_EQ(spu_test::events()[0].kind, spu::kEventKeyOn);
    EXPECT_EQ(spu_test::events()[0].voice, 17);
}

TEST_F(SpuCore, KeyOffReleasesActiveVoicesOnly) {
    key_on(0x1);
    voice(0).env_level = 1234;
    voice(0).env_counter = 99;
    // A copy of the whole voice, so the comparison below catches a change to any of its fields.
    const spu::Voice idle = voice(5);
    spu_event_reset();
    // Bits 0 and 5: one voice that is playing and one that is not. The idle voice must neither
    // change nor produce an event.
    key_off(0x21);
    EXPECT_EQ(voice(0).env_phase, spu::kRelease);
    EXPECT_EQ(voice(0).env_counter, 0u);
    // The level stays, so the release falls from where the envelope stood; only the step counter
    // starts again.
    EXPECT_EQ(voice(0).env_level, 1234);
    EXPECT_EQ(std::memcmp(&voice(5), &idle, sizeof(idle)), 0);
    ASSERT_EQ(spu_test::events().size(), 1u);
    EXPECT_EQ(spu_test::events()[0].kind, spu::kEventKeyOff);
    EXPECT_EQ(spu_test::events()[0].voice, 0);
}

TEST_F(SpuCore, CaptureStoreRaisesOnceUntilAcknowledged) {
    // The address counts units of 8 bytes and each frame stores 2 bytes per capture buffer, so the
    // fifth frame writes at 4 x 2 = 8, the first byte of the unit.
    write(kIrqAddr, 0x0001);  // bytes 8-15: the fifth frame's capture stores
    write(kCtrl, kEnable | kIrqOn);
    run_frames(4);
    EXPECT_EQ(device_harness::irq_count(9), 0);
    run_frames(1);
    ASSERT_EQ(device_harness::irq_count(9), 1);
    EXPECT_EQ(device_harness::irqs()[0].detail, 8u);
    EXPECT_EQ(read(kStat) & 0x40, 0x40);
    // The capture buffers wrap after 512 frames, so 600 are enough to reach bytes 8-15 again while
    // the flag is still set.
    run_frames(600);  // the capture position passes the unit again
    EXPECT_EQ(device_harness::irq_count(9), 1);

    write(kCtrl, kEnable);  // acknowledge
    EXPECT_EQ(read(kStat) & 0x40, 0);
    write(kCtrl, kEnable | kIrqOn);
    // One full turn of the capture buffer. It stores into the unit four times, at 8, 10, 12 and
    // 14, but raises a single interrupt.
    run_frames(512);
    EXPECT_EQ(device_harness::irq_count(9), 2);
    const std::vector<Event> events = spu_test::events();
    const size_t irq_events =
        std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind == spu::kEventIrq; });
    EXPECT_EQ(irq_events, 2u);
}

TEST_F(SpuCore, RegisterWritesCheckTheTransferAddressOnlyWhileArmed) {
    write(kIrqAddr, 0x0000);  // transfer address 0 is inside unit 0
    write(kCtrl, kIrqOn);     // SPU disabled: no check
    EXPECT_EQ(device_harness::irq_count(9), 0);
    // The control write itself makes the check: the interrupt is there although no frame has been
    // rendered.
    write(kCtrl, kEnable | kIrqOn);
    EXPECT_EQ(device_harness::irq_count(9), 1);
    EXPECT_EQ(device_harness::irqs()[0].detail, 0u);
}

TEST_F(SpuCore, InitClearsStateAndRestartsTheClockAtTheCurrentCycle) {
    write(kCtrl, kEnable);
    key_on(0xFFFFFF);
    spu_get_ram_ptr()[0x1234] = 0x55;
    run_frames(3);
    // Leaves part of a frame pending. If `spu_init` kept these 500 cycles, a frame would appear
    // after another 268 and the 767-cycle check below would fail.
    device_harness::advance_cycles(500);
    spu_init();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(spu_ctrl_read(), 0);
    EXPECT_EQ(voice(23).active, 0u);
    EXPECT_EQ(spu_get_ram_ptr()[0x1234], 0);
    run_frames(0, 767);
    EXPECT_EQ(spu_output_available(), 0u);
    run_frames(0, 1);
    EXPECT_EQ(spu_output_available(), 1u);
}

}  // namespace
}  // namespace spu_test

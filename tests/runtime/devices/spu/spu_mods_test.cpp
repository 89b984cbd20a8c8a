// Services for mods and the host: sample banks, bank binding, private voices, the PCM overlay and
// the output gate.
#include "spu_test_support.h"

namespace spu_test {
namespace {

using SpuMods = SpuTest;

// Repeatable contents in which every byte depends on the seed, so two seeds give banks that differ
// from the first byte on.
std::vector<uint8_t> bank_bytes(uint32_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; i++) bytes[i] = (uint8_t)(seed + i * 13);
    return bytes;
}

// A looping bank block of loud samples: header shift 0, filter 0, flags loop end + repeat.
std::vector<uint8_t> loud_bank() {
    std::vector<uint8_t> bytes(32, 0x44);
    bytes[0] = 0x00;
    bytes[1] = spu::kFlagLoopEnd | spu::kFlagRepeat;
    bytes[16] = 0x00;
    bytes[17] = spu::kFlagLoopEnd | spu::kFlagRepeat;
    return bytes;
}

// Registering a number again with the same length and bytes succeeds and changes nothing.
// Different bytes are refused, and so is a shorter length, even though those 48 bytes match the
// start of the bank.
TEST_F(SpuMods, RegisteredBanksAreNeverReplaced) {
    const std::vector<uint8_t> a = bank_bytes(64, 1);
    const std::vector<uint8_t> b = bank_bytes(64, 2);
    EXPECT_EQ(spu_register_sample_bank(5, a.data(), 64), 1);
    EXPECT_EQ(spu_register_sample_bank(5, a.data(), 64), 1);
    EXPECT_EQ(spu_register_sample_bank(5, b.data(), 64), 0);
    EXPECT_EQ(spu_register_sample_bank(5, a.data(), 48), 0);
    ASSERT_EQ(spu::g_spu.banks[5].length, 64u);
    EXPECT_EQ(std::memcmp(spu::g_spu.banks[5].data, a.data(), 64), 0);
    EXPECT_NE(spu::g_spu.banks[5].data, a.data());  // the bank owns a copy
}

TEST_F(SpuMods, BankNumbersAndLengthsAreChecked) {
    // One block larger than sound RAM, so the over-long case is backed by real bytes.
    const std::vector<uint8_t> bytes = bank_bytes(spu::kRamBytes + 16, 3);
    struct Case {
        uint32_t bank;
        uint32_t length;
        int result;
    };
    // A length must be a multiple of 16 from 16 to 524,288, and a bank number must be from 1 to
    // 31. Number 0 means sound RAM when binding. Each accepted row has its own number, because a
    // registered bank refuses other contents.
    const Case cases[] = {{1, 0, 0},      {1, 8, 0},  {1, 524304, 0}, {1, 24, 0}, {2, 16, 1},
                          {3, 524288, 1}, {0, 16, 0}, {32, 16, 0},    {31, 16, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(spu_register_sample_bank(c.bank, bytes.data(), c.length), c.result)
            << c.bank << " " << c.length;
    }
    EXPECT_EQ(spu_register_sample_bank(4, nullptr, 16), 0);
}

TEST_F(SpuMods, BindingAppliesToTheNextKeyOnOnly) {
    const std::vector<uint8_t> bank = loud_bank();
    ASSERT_EQ(spu_register_sample_bank(5, bank.data(), (uint32_t)bank.size()), 1);
    EXPECT_EQ(spu_bind_next_voice_bank(24, 5), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(3, 32), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(3, 7), 0);  // not registered

    EXPECT_EQ(spu_bind_next_voice_bank(3, 5), 1);
    // Binding bank 0 replaces the pending bank 5, so the key-on that follows plays from sound RAM.
    EXPECT_EQ(spu_bind_next_voice_bank(3, 0), 1);  // back to sound RAM
    key_on(1 << 3);
    EXPECT_EQ(voice(3).bank, 0u);

    write(kCtrl, kEnable);
    setup_voice(3, 0x0000, 0x1000);
    ASSERT_EQ(spu_bind_next_voice_bank(3, 5), 1);
    key_on(1 << 3);
    EXPECT_EQ(voice(3).bank, 5u);
    // Key-on moves the pending bank into the voice and clears it, which is why the second key-on
    // below goes back to sound RAM without another bind.
    EXPECT_EQ(voice(3).next_bank, 0u);
    run_frames(1);
    // The first three entries are history from the previous block, so entry 3 is the first decoded
    // sample: data nibble 4 at shift 0, or 16,384.
    EXPECT_EQ(voice(3).samples[3], 4 << 12);  // from the bank, not the (silent) sound RAM
    key_on(1 << 3);
    EXPECT_EQ(voice(3).bank, 0u);
}

TEST_F(SpuMods, RefusedPrivatePlaysLeavePrivateVoicesOff) {
    const std::vector<uint8_t> bank = loud_bank();
    ASSERT_EQ(spu_register_sample_bank(6, bank.data(), (uint32_t)bank.size()), 1);
    // The eight halfwords follow the order of a voice's registers: left and right volume, pitch,
    // start, ADSR low and high, current envelope, repeat.
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x000F, 0, 0, 0};
    // Each refused call differs in one argument from a play of bank 6 on voice 0 with a last
    // argument of 0. A refusal must come before any state changes, so the enable flag stays clear.
    EXPECT_EQ(spu_private_voice_play(0, 6, regs, 4), 0);
    EXPECT_EQ(spu_private_voice_play(0, 9, regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 0, regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(24, 6, regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 6, nullptr, 0), 0);
    EXPECT_EQ(spu::g_spu.private_enabled, 0u);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);
}

TEST_F(SpuMods, PrivateVoicePlaysFromItsBankAndStops) {
    const std::vector<uint8_t> bank = loud_bank();
    ASSERT_EQ(spu_register_sample_bank(6, bank.data(), (uint32_t)bank.size()), 1);
    write(kCtrl, kEnable);
    write(kMainVolL, 0x3FFF);
    write(kMainVolR, 0x3FFF);
    ASSERT_EQ(spu_private_voice_volume(2, 0x0000, 0x1000), 1);  // right level 8,192
    // The right volume 0xC000 is in sweep mode and gives no level of its own, so it goes on from
    // the 8,192 set by the volume call. Start 0x0002 counts units of 8 bytes from the beginning of
    // the bank, which is byte 16, its second block.
    const uint16_t regs[8] = {0x2000, 0xC000, 0x1000, 0x0002, 0x000F, 0x0000, 0, 0x0002};
    ASSERT_EQ(spu_private_voice_play(2, 6, regs, 0), 1);
    // Private voices follow the 24 hardware voices in the shared arrays, so private voice 2 is
    // entry 26. The active and stop masks still use bit 2.
    EXPECT_EQ(spu::g_spu.voice_sweep[26][0].level, 16384);
    EXPECT_EQ(spu::g_spu.voice_sweep[26][1].level, 8192);  // a sweep keeps the old level
    EXPECT_EQ(spu_private_voice_active(), 1u << 2);
    EXPECT_EQ(voice(26).cur_addr, 16u);
    EXPECT_EQ(spu::g_spu.key_on_count, 1u);
    run_frames(8);
    std::vector<int16_t> out = pop_all();
    EXPECT_NE(out[2 * 7], 0);
    EXPECT_EQ(read(kEndx), 0);  // private voices set no ENDX bits
    EXPECT_EQ(ram_half(0x800), 0);

    // Stopping only starts the release. The voice remains active until its envelope reaches zero,
    // which at this release rate takes no more than four frames.
    spu_private_voice_stop(1u << 2);
    EXPECT_EQ(voice(26).env_phase, spu::kRelease);
    run_frames(4);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    const std::vector<Event> events = spu_test::events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, spu::kEventKeyOn);
    EXPECT_EQ(events[0].voice, 26);
    EXPECT_EQ(events[1].kind, spu::kEventKeyOff);
    EXPECT_EQ(events[1].voice, 26);
}

TEST_F(SpuMods, ABlockPastTheBankEndsTheVoice) {
    const std::vector<uint8_t> bank = loud_bank();
    ASSERT_EQ(spu_register_sample_bank(6, bank.data(), (uint32_t)bank.size()), 1);
    write(kCtrl, kEnable);
    // The bank is 32 bytes long, so even the first block lies past its end. The play is still
    // accepted, and the voice ends at the following fetch, after 28 samples at four a frame, which
    // is in the eighth frame.
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x4000, 0x0004, 0x000F, 0, 0, 0};  // start at byte 32
    ASSERT_EQ(spu_private_voice_play(0, 6, regs, 0), 1);
    run_frames(7);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    run_frames(1);
    EXPECT_EQ(spu_private_voice_active(), 0u);
}

TEST_F(SpuMods, ResetChangesTheEpochAndForgetsBanks) {
    const std::vector<uint8_t> bank = loud_bank();
    ASSERT_EQ(spu_register_sample_bank(5, bank.data(), (uint32_t)bank.size()), 1);
    const uint32_t epoch = spu_sample_bank_epoch();
    spu_init();
    EXPECT_NE(spu_sample_bank_epoch(), epoch);
    EXPECT_NE(spu_sample_bank_epoch(), 0u);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 5), 0);
    // The epoch goes up by one at each reset. From its highest value it would wrap to 0, so it
    // skips to 1 and 0 is never a current epoch.
    spu::g_spu.bank_epoch = 0xFFFFFFFFu;
    spu_init();
    EXPECT_EQ(spu_sample_bank_epoch(), 1u);
}

int g_gate_closed = 0;
// A nonzero answer closes the gate.
int gate() {
    return g_gate_closed;
}

TEST_F(SpuMods, GateKeepsFramesOutWhileTheSpuAdvances) {
    spu_set_output_gate(gate);
    g_gate_closed = 1;
    run_frames(100);
    EXPECT_EQ(spu_output_available(), 0u);
    // Rendering goes on behind a closed gate and its frames are dropped, not held back: once the
    // gate opens, only the 5 new frames are available.
    EXPECT_EQ(spu::g_spu.render_frames, 100u);
    g_gate_closed = 0;
    run_frames(5);
    EXPECT_EQ(spu_output_available(), 5u);
}

int g_overlay_frames = 0;
void overlay(int16_t* frames, int32_t count) {
    // count is in stereo frames, while frames[0] is a single sample, the left one of the chunk's
    // first frame.
    g_overlay_frames += count;
    frames[0] = 1234;  // overlays mix in place
}

TEST_F(SpuMods, OverlaySeesEveryChunkAndItsChangesReachTheRing) {
    spu_set_pcm_overlay(overlay);
    g_overlay_frames = 0;
    run_frames(3000);
    EXPECT_EQ(g_overlay_frames, 3000);
    const std::vector<int16_t> out = pop_all();
    EXPECT_EQ(out[0], 1234);
    // A new chunk starts at frame 2,048, so the marker appears there again. The index is doubled
    // because the samples are interleaved.
    EXPECT_EQ(out[2 * 2048], 1234);
    spu_init();  // the overlay stays installed across resets
    run_frames(1);
    EXPECT_EQ(g_overlay_frames, 3001);
}

}  // namespace
}  // namespace spu_test

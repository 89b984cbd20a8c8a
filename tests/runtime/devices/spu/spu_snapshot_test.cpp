// The SPU's snapshot: round trips with voices in every phase (with and without the key-timing
// model), the four lengths, private voices, the restored sample clock, the part digests and
// refusals that change nothing.
#include <stdlib.h>

#include "platform/plat_env.h"
#include "runtime/devices/digest.h"
#include "spu_test_support.h"

namespace spu_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The lengths add up from the layout: 512 bytes of registers, 24 voices of 114 (2,736) reach
// 3,248, 64 bytes of globals reach 3,312, and a 20-byte tail ends at 3,332. Private voices insert
// 24 * 131 = 3,144 bytes before the tail, and the key-timing model inserts 2,101.
constexpr uint32_t kShort = 3332;
constexpr uint32_t kWithPrivates = 6476;
constexpr uint32_t kWithModel = 5433;
constexpr uint32_t kVoiceAt = 512;
constexpr uint32_t kGlobalsAt = 3248;
constexpr uint32_t kPrivatesAt = 3312;
constexpr const char* kModelSwitch = "PSX_GPU_DMA_MODEL";

Bytes snapshot() {
    Bytes out(spu_snapshot_bytes());
    EXPECT_EQ(spu_snapshot_write(out.data()), out.size());
    return out;
}

// Writes little-endian at any offset, since the packed fields are not aligned. There is no bounds
// check, so at + 3 must lie inside the buffer.
void put_u32(Bytes& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A copy of `good` with one field (1 or 4 bytes wide) replaced.
Bytes with_field(const Bytes& good, uint32_t at, uint32_t value, uint32_t width) {
    Bytes bad = good;
    if (width == 1) {
        bad[at] = uint8_t(value);
    } else {
        put_u32(bad, at, value);
    }
    return bad;
}

// Loud looping samples for every voice at 0x1000, and a looping bank for private voices.
const Block kLoop = block(0x00, spu::kFlagLoopStart | spu::kFlagLoopEnd | spu::kFlagRepeat, 0x35);

std::vector<uint8_t> bank() {
    std::vector<uint8_t> bytes(kLoop.bytes, kLoop.bytes + 16);
    return bytes;
}

void set_model(bool on) {
    if (on) {
        setenv(kModelSwitch, "octoshock-2.2.2-bounded-quad", 1);
    } else {
        unsetenv(kModelSwitch);
    }
    // Environment values are cached, so without this reset the next SPU start would still see the
    // previous setting.
    plat_env_reset_cache();
}

class SpuSnapshot : public SpuTest {
  protected:
    void TearDown() override {
        set_model(false);
        SpuTest::TearDown();
    }

    void restart(bool model) {
        // The switch must be set before SetUp, because the SPU picks its model while it is being
        // initialised.
        set_model(model);
        SetUp();
    }

    // Voice 0 in attack, 1 in decay, 2 in sustain, 3 in release, and a private voice playing.
    void start_voices() {
        write(kCtrl, kEnable | 0x4000 | 0x80);
        write(kMainVolL, 0x3FFF);
        write(kMainVolR, 0x3FFF);
        put_block(0x1000, kLoop);
        setup_voice(0, 0x1000, 0x1000, 0x6000);
        setup_voice(1, 0x1000, 0x0800, 0x00F0);
        setup_voice(2, 0x1000, 0x1200, 0x000F, 0x1FC0);
        setup_voice(3, 0x1000, 0x0C00, 0x0000, 0x0014);
        write(kEon, 0x000F);
        key_on(0xF);
        run_frames(60);
        key_off(0x8);
        run_frames(10);
        const Bytes b = bank();
        ASSERT_EQ(spu_register_sample_bank(3, b.data(), uint32_t(b.size())), 1);
        const uint16_t regs[8] = {0x2000, 0x2000, 0x1000, 0, 0x000F, 0x0000, 0, 0};
        ASSERT_EQ(spu_private_voice_play(2, 3, regs, 2), 1);
        // The extra 100 cycles stop the clock partway through a frame, so the round trip also has
        // to carry a clock phase that is not zero.
        run_frames(3, 100);
        EXPECT_EQ(voice(0).env_phase, spu::kAttack);
        EXPECT_EQ(voice(1).env_phase, spu::kDecay);
        EXPECT_EQ(voice(2).env_phase, spu::kSustain);
        EXPECT_EQ(voice(3).env_phase, spu::kRelease);
        // A release that had already run down to level 0 would no longer test a voice in motion,
        // so the timing above must leave some envelope.
        EXPECT_NE(voice(3).env_level, 0);
    }

    // Writes, runs on, then restores into a fresh SPU (sound RAM and banks put back as the host
    // would) at the same cycle: both runs mix the same frames and end in the same bytes.
    void expect_round_trip(bool model) {
        // The cycle is noted together with the snapshot, because the restored SPU has to resume at
        // the same point of the device clock for its frames to fall at the same times.
        const uint64_t at = device_harness::cycles();
        const Bytes saved = snapshot();
        const Bytes sound(ram(), ram() + spu::kRamBytes);
        // Frames mixed before the save are discarded; otherwise they would appear in the first
        // run's output but not in the second's.
        pop_all();
        run_frames(400, 300);
        const std::vector<int16_t> mixed = pop_all();
        const Bytes end = snapshot();
        // Guards against two silent runs comparing equal.
        EXPECT_TRUE(std::any_of(mixed.begin(), mixed.end(), [](int16_t s) { return s != 0; }));

        restart(model);
        const Bytes b = bank();
        ASSERT_EQ(spu_register_sample_bank(3, b.data(), uint32_t(b.size())), 1);
        // Sound RAM and the sample banks are not in the snapshot, so both are supplied before the
        // restored voices run again.
        std::memcpy(ram(), sound.data(), sound.size());
        device_harness::set_cycles(at);
        ASSERT_EQ(spu_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
        // Writing straight after the read must reproduce the saved bytes, which shows a lost field
        // before any mixing can hide it.
        EXPECT_EQ(snapshot(), saved);
        run_frames(400, 300);
        EXPECT_EQ(pop_all(), mixed);
        EXPECT_EQ(snapshot(), end);
    }
};

TEST_F(SpuSnapshot, VoicesInEveryPhaseRoundTrip) {
    for (bool model : {false, true}) {
        SCOPED_TRACE(model ? "key-timing model" : "native");
        restart(model);
        start_voices();
        // 6,476 + 2,101 = 8,577: private voices and the key-timing section together.
        EXPECT_EQ(spu_snapshot_bytes(), model ? 8577u : kWithPrivates);
        expect_round_trip(model);
    }
}

TEST_F(SpuSnapshot, EachModelAcceptsOnlyItsOwnLengths) {
    const Bytes native = snapshot();
    EXPECT_EQ(native.size(), kShort);
    restart(true);
    const Bytes model = snapshot();
    EXPECT_EQ(model.size(), kWithModel);
    EXPECT_EQ(spu_snapshot_validate(native.data(), kShort), 0);
    EXPECT_EQ(spu_snapshot_len_ok(kShort), 0);
    EXPECT_EQ(spu_snapshot_len_ok(8577), 1);
    EXPECT_EQ(spu_snapshot_read(model.data(), kWithModel), 1);
    restart(false);
    EXPECT_EQ(spu_snapshot_validate(model.data(), kWithModel), 0);
    EXPECT_EQ(spu_snapshot_validate(native.data(), kShort), 1);
    EXPECT_EQ(spu_snapshot_validate(nullptr, kShort), 0);
}

TEST_F(SpuSnapshot, ShortSnapshotSwitchesPrivateVoicesOff) {
    const Bytes without = snapshot();
    start_voices();
    ASSERT_NE(spu_private_voice_active(), 0u);
    // A snapshot without the private section means that no private voice existed, so reading it
    // clears the enable mask and the registers instead of keeping the current ones.
    ASSERT_EQ(spu_snapshot_read(without.data(), kShort), 1);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu::g_spu.private_enabled, 0u);
    EXPECT_EQ(spu::g_spu.private_regs[2][spu::kPitch], 0);
    EXPECT_EQ(spu_snapshot_bytes(), kShort);
}

TEST_F(SpuSnapshot, ClockPhaseAndOutputRing) {
    device_harness::set_cycles(1000000);
    spu_init();
    run_frames(3);
    Bytes saved = snapshot();
    // The last four bytes hold the clock phase in cycles. A frame lasts 768 cycles, so from phase
    // 100 another 667 reach 767 and mix nothing, and one more completes the frame.
    put_u32(saved, kShort - 4, 100);
    run_frames(2);
    ASSERT_GT(spu_output_available(), 0u);
    ASSERT_EQ(spu_snapshot_read(saved.data(), kShort), 1);
    EXPECT_EQ(spu_output_available(), 0u);
    const uint64_t rendered = spu::g_spu.render_frames;
    run_frames(0, 667);
    EXPECT_EQ(spu::g_spu.render_frames, rendered);
    run_frames(0, 1);
    EXPECT_EQ(spu::g_spu.render_frames, rendered + 1);
}

TEST_F(SpuSnapshot, PartDigestsLocateADifference) {
    start_voices();
    SpuPartDigests a{}, b{};
    spu_snapshot_part_digests(&a);
    spu_snapshot_part_digests(&b);
    EXPECT_EQ(a.registers, b.registers);
    EXPECT_EQ(a.voices, b.voices);
    EXPECT_EQ(a.rest, b.rest);
    EXPECT_NE(a.registers, 0u);
    const Bytes s = snapshot();
    EXPECT_EQ(a.registers, crc32_compute(s.data(), kVoiceAt));

    // Voice 5 was never keyed, so its new pitch is only a register value. The registers digest
    // must change while the voice and remaining digests stay put.
    write(voice_reg(5, spu::kPitch), 0x0123);
    spu_snapshot_part_digests(&b);
    EXPECT_NE(b.registers, a.registers);
    EXPECT_EQ(b.voices, a.voices);
    EXPECT_EQ(b.rest, a.rest);
}

// Fields that index sound RAM, the decoded block or a bank are refused, and a refused read
// leaves the SPU as it was.
TEST_F(SpuSnapshot, OutOfRangeFieldsAreRefusedAndChangeNothing) {
    start_voices();
    const Bytes good = snapshot();
    const uint32_t voice3 = kVoiceAt + 3 * 114;
    // A private entry is 131 bytes: 16 of registers, a mode byte at offset 16, then a 114-byte
    // voice from offset 17. That is why its sample index is at 17 + 82.
    const uint32_t private2 = kPrivatesAt + 2 * 131;
    const struct {
        const char* what;
        uint32_t at;
        uint32_t value;
        uint32_t width;
    } cases[] = {
        {"bank 32", voice3 + 12, 32, 4},
        {"next bank 32", voice3 + 16, 32, 4},
        {"sample index 40", voice3 + 82, 40, 4},
        {"sample index -1", voice3 + 82, 0xFFFFFFFF, 4},
        {"pitch fraction 0x1000", voice3 + 86, 0x1000, 4},
        {"envelope phase 4", voice3 + 101, 4, 1},
        {"transfer address 0x80000", kGlobalsAt, 0x80000, 4},
        {"noise timer -1", kGlobalsAt + 23, 0xFFFFFFFF, 4},
        {"reverb address 0x80000", kGlobalsAt + 27, 0x80000, 4},
        {"capture position 0x400", kGlobalsAt + 48, 0x400, 4},
        {"private mode 4", private2 + 16, 4, 1},
        {"private sample index 32", private2 + 17 + 82, 32, 4},
        {"sample-event carry 768", kWithPrivates - 12, 768, 4},
        {"clock phase 768", kWithPrivates - 4, 768, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bad = with_field(good, c.at, c.value, c.width);
        EXPECT_EQ(spu_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(spu_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        // Comparing complete snapshots shows that the refusal came before any field was stored; a
        // partly applied read would differ here.
        EXPECT_EQ(snapshot(), good);
    }
    // The largest accepted values: the capture position must stay below 0x400, and 31 is the last
    // valid sample index.
    Bytes edge = good;
    put_u32(edge, kGlobalsAt + 48, 0x3FE);
    put_u32(edge, voice3 + 82, 31);
    EXPECT_EQ(spu_snapshot_validate(edge.data(), uint32_t(edge.size())), 1);
}

TEST_F(SpuSnapshot, KeyTimingSectionIsChecked) {
    restart(true);
    const Bytes good = snapshot();
    // No private voice is playing, so the key-timing section begins where private voices otherwise
    // would. Its 24 one-byte play delays run from offset 12 to 36, another 64 bytes follow, and
    // then the first decoder at offset 100.
    const uint32_t section = kPrivatesAt;
    const uint32_t decoder0 = section + 36 + 64;  // read, write, count, shift, filter, repeat flag
    const struct {
        const char* what;
        uint32_t at;
        uint32_t value;
        uint32_t width;
    } cases[] = {
        {"magic", section + 3, 0x34, 1},         {"key-on mask bit 24", section + 4, 1u << 24, 4},
        {"key-off mask bit 24", section + 8, 1u << 24, 4}, {"play delay 5", section + 12 + 7, 5, 1},
        {"read index 32", decoder0, 32, 1},      {"write index 32", decoder0 + 1, 32, 1},
        {"count 15", decoder0 + 2, 15, 1},       {"shift 16", decoder0 + 3, 16, 1},
        {"filter 16", decoder0 + 4, 16, 1},      {"repeat flag 2", decoder0 + 5, 2, 1},
        {"reverb position 64", section + 2100, 64, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages one field of an otherwise valid snapshot, so a refusal can be traced
        // to that field's own limit.
        const Bytes bad = with_field(good, c.at, c.value, c.width);
        EXPECT_EQ(spu_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
    }
}

}  // namespace
}  // namespace spu_test

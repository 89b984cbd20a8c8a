// Host audio output over the real sound processor's output ring: the pump's
// limits and shaping, the per-VBlank mute, fade and sinks, the legacy queue
// and a session pulling through SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/audio/host_audio.h"
#include "host/audio/sdl_audio_stream.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/on_screen_display.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/machine/clock.h"

namespace {

// What the wrapped turbo query below answers; SetUp puts it back to 0.
int s_turbo = 0;
int16_t s_left = 0, s_right = 0;

// Every rendered chunk becomes the test's constant frame.
void constant_overlay(int16_t* frames, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        frames[2 * i] = s_left;
        frames[2 * i + 1] = s_right;
    }
}

}  // namespace

// With the linker's --wrap option, calls to host_load_accel_turbo land here, so a test turns turbo
// on by setting s_turbo. C linkage keeps the name unmangled, as the linker must match it exactly.
extern "C" int __wrap_host_load_accel_turbo(void) {
    return s_turbo;
}

namespace {

// Guest clock cycles per stereo sample frame: produce(735) moves the clock on by 564,480 cycles.
constexpr uint64_t kCyclesPerFrame = 768;

class HostAudio : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must be set before a device is opened, since SDL chooses its driver when audio starts.
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        unsetenv("QUELVARON_AUDIO_LEGACY");
        host_audio_reset_for_test();
        spu_init();
        spu_set_pcm_overlay(constant_overlay);
        spu_catch_up();  // starts the sound clock
        host_volume_set(100);
        s_turbo = 0;
        g_turbo_audio_sink_enabled = 0;
        // An odd and a negative value, so that halving shows the rounding: truncation gives 5000
        // and -1, where an arithmetic shift would turn -3 into -2.
        s_left = 10001;
        s_right = -3;
    }
    void TearDown() override {
        host_audio_reset_for_test();
        // The overlay and the gate are process-wide hooks and would otherwise stay in place for
        // later tests.
        spu_set_pcm_overlay(nullptr);
        spu_set_output_gate(nullptr);
        unsetenv("QUELVARON_AUDIO_LEGACY");
    }
    // Lets the guest clock run `frames` sample periods and renders them.
    static void produce(uint32_t frames) {
        // Moving the clock renders nothing by itself; spu_catch_up then makes the frames that have
        // fallen due.
        psx_cycle_count += frames * kCyclesPerFrame;
        spu_catch_up();
    }
    // Opens the dummy device, paused so that nothing drains what a test inspects.
    static void open_paused() {
        host_audio_open(1, 180);
        ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
        psx_sdl_audio_set_paused(sdl_audio_device, 1);
    }
    // Reads a frame by its running number, wrapped into the ring. Samples are interleaved floats
    // scaled by 1/32768, so scaling back and rounding recovers the 16-bit value.
    static int16_t ring_sample(uint64_t frame, int channel) {
        const float v = s_drc.buf[(frame % s_drc.capacity) * 2 + channel];
        return static_cast<int16_t>(std::lround(v * 32768.0f));
    }
};

TEST_F(HostAudio, LegacySwitchReadsTheEnvironmentOnce) {
    struct Case {
        const char* value;  // null: unset
        bool legacy;
    };
    // Unset, empty and anything starting with "0" mean off, even "0yes"; other text means on.
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false},
                          {"0yes", false},  {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        // Drops the cached answer, without which every case after the first would see the first
        // one's result.
        host_audio_reset_for_test();
        if (c.value)
            setenv("QUELVARON_AUDIO_LEGACY", c.value, 1);
        else
            unsetenv("QUELVARON_AUDIO_LEGACY");
        EXPECT_EQ(audio_legacy_mode(), c.legacy) << (c.value ? c.value : "(unset)");
        // The variable now says the opposite, so an unchanged answer can only come from the cache.
        setenv("QUELVARON_AUDIO_LEGACY", c.legacy ? "0" : "1", 1);
        EXPECT_EQ(audio_legacy_mode(), c.legacy) << "cached";
    }
}

TEST_F(HostAudio, WithoutADeviceTheSessionIsSilentButStillConsumesTheOutput) {
    host_audio_open(0, 180);
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_EQ(s_drc_ready, 0);
    // More than the 2,048 frames one pump takes, which leaves 952 to be dropped.
    produce(3000);
    ASSERT_EQ(spu_output_available(), 3000u);
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 0u) << "2,048 taken, the excess dropped";
    EXPECT_EQ(g_turbo_audio_sink_frames, 0u) << "only a sink counts what it discards";
    // Left uninitialised, so the zeros checked below must be written by the callback.
    uint8_t block[64];
    sdl_drc_callback(nullptr, block, sizeof block);
    for (uint8_t b : block) EXPECT_EQ(b, 0) << "no ring: the callback plays silence";
    double fill, target, adjust;
    uint64_t underruns, overflows;
    int32_t legacy, rate;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &overflows, &adjust, &legacy, &rate), 0);
    EXPECT_EQ(fill, 0.0);
}

TEST_F(HostAudio, PumpTakesAtMost2048FramesIntoTheRingWithFadeInAndVolume) {
    open_paused();
    ASSERT_EQ(s_drc_ready, 1);
    EXPECT_EQ(s_drc.capacity, 12382);  // 280 ms at 44.1 kHz + 34
    // 452 frames more than one pump takes; they are dropped, not kept for the next pump.
    produce(2500);
    // 1,764 frames are 40 ms at 44.1 kHz. Set by hand here, so the ramp starts at the ring's frame
    // 0.
    sdl_audio_fadein_left = 1764;
    host_volume_set(50);
    sdl_audio_pump(false);
    EXPECT_EQ(s_drc.write_pos, 2048u);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(sdl_audio_fadein_left, 0);
    // Frame j of the fade has gain 1 - (1764 - j) / 1764; then the volume halves, truncating.
    struct Case {
        uint64_t frame;
        int16_t left, right;
    };
    // Frame 882 has gain 0.5: 10001 becomes 5000, then 2500 at half volume, while -3 becomes -1,
    // then 0. From frame 1764 on only the volume acts.
    const Case cases[] = {{0, 0, 0},        {882, 2500, 0},   {1000, 2834, 0},
                          {1763, 4997, -1}, {1764, 5000, -1}, {2047, 5000, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ring_sample(c.frame, 0), c.left) << "frame " << c.frame;
        EXPECT_EQ(ring_sample(c.frame, 1), c.right) << "frame " << c.frame;
    }
}

TEST_F(HostAudio, AMovieSkipMutesWithAnEightVblankHangoverThenFadesIn) {
    host_audio_open(0, 180);
    produce(100);
    // The first muted VBlank still takes the 100 frames already rendered; frames made after it are
    // withheld at the source.
    sdl_audio_update(1, 0);
    EXPECT_EQ(s_audio_gate, 1);
    EXPECT_EQ(spu_output_available(), 0u) << "the tail was faded out and taken";
    EXPECT_TRUE(spu_output_suppressed());
    produce(735);
    EXPECT_EQ(spu_output_available(), 0u) << "the sound processor's output is held back while muted";
    sdl_audio_update(1, 0);
    // The hangover counts from the last skipped VBlank. Eight more updates stay muted and the
    // ninth opens the gate.
    for (int i = 0; i < 8; ++i) {
        sdl_audio_update(0, 0);
        EXPECT_EQ(s_audio_gate, 1) << "hangover frame " << i;
    }
    sdl_audio_update(0, 0);
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_FALSE(spu_output_suppressed());
    EXPECT_EQ(sdl_audio_fadein_left, 1764);
    EXPECT_EQ(g_audio_unmute_resync, 1);
}

TEST_F(HostAudio, TheTurboSinkDiscardsAndCountsThenFadesBackIn) {
    host_audio_open(0, 180);
    g_turbo_audio_sink_enabled = 1;
    s_turbo = 1;
    produce(2100);
    // Gate 2 is the turbo sink, as opposed to gate 1, the mute. It needs both the sink switched on
    // and turbo running; the end of this test takes the first away.
    sdl_audio_update_frame(0);
    EXPECT_EQ(s_audio_gate, 2);
    EXPECT_EQ(g_turbo_audio_sink_active, 1);
    EXPECT_EQ(g_turbo_audio_sink_frames, 2100u) << "the excess over 2,048 counts as sunk too";
    produce(300);
    sdl_audio_pump_midframe();
    EXPECT_EQ(g_turbo_audio_sink_frames, 2400u) << "the mid-frame pump sinks while the gate is 2";
    s_turbo = 0;
    sdl_audio_update_frame(0);
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_EQ(g_turbo_audio_sink_active, 0);
    EXPECT_EQ(sdl_audio_fadein_left, 1764);
    g_turbo_audio_sink_enabled = 0;
    s_turbo = 1;
    produce(10);
    sdl_audio_update_frame(0);
    EXPECT_EQ(s_audio_gate, 0) << "turbo without the sink switched on keeps the sound";
}

TEST_F(HostAudio, LegacyQueueAbove200msDiscardsTheNextBlock) {
    setenv("QUELVARON_AUDIO_LEGACY", "1", 1);
    open_paused();
    EXPECT_EQ(s_drc_ready, 0);
    sdl_audio_fadein_left = 0;
    uint32_t queued = 0;
    for (int i = 0; i < 5; ++i) {
        // Each block is 2,048 frames of 4 bytes, or 8,192 bytes. The fifth still goes in because
        // it finds 32,768 queued, under the limit of 35,280 (200 ms).
        produce(2048);
        sdl_audio_pump(false);
        EXPECT_EQ(psx_sdl_audio_queued_size(), queued + 8192) << "pump " << i;
        queued = psx_sdl_audio_queued_size();
    }
    ASSERT_GT(queued, 35280u);
    // Now 40,960 bytes are queued, so this block is taken from the sound processor but not passed
    // on to the device.
    produce(2048);
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(), queued);
    EXPECT_EQ(spu_output_available(), 0u);
    psx_sdl_audio_clear();
    sdl_audio_pump(false);
    EXPECT_EQ(g_legacy_underruns, 1u) << "an empty queue after audio had been queued";
}

TEST_F(HostAudio, TheDummyDriverPullsThroughTheRing) {
    // A 20 ms target is 882 frames, so two blocks of 735 are enough to reach it.
    host_audio_open(1, 20);
    ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
    ASSERT_EQ(s_drc_ready, 1);
    EXPECT_EQ(g_audio_host_rate, 44100);
    // Keep the ring fed until SDL's audio thread has pulled some of it.
    for (int i = 0; i < 400 && s_drc.frames_pulled == 0; ++i) {
        produce(735);
        sdl_audio_update_frame(0);
        SDL_Delay(5);
    }
    // SDL's audio thread changes the ring, so the count is read under the device lock.
    psx_sdl_audio_lock(sdl_audio_device);
    const uint64_t pulled = s_drc.frames_pulled;
    psx_sdl_audio_unlock(sdl_audio_device);
    EXPECT_GT(pulled, 0u);
    double fill, target, adjust;
    uint64_t underruns, overflows;
    int32_t legacy, rate;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &overflows, &adjust, &legacy, &rate), 1);
    EXPECT_EQ(target, 20.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
}

}  // namespace

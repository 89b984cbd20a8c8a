// Audio trace and audio sync: tap rates and accounting, the event ring and its counters, and
// a second thread feeding the host tap while the main thread records. The suite is built with
// ThreadSanitizer (outside sanitizer and fuzz builds), which fails it on any data race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "runtime/devices/spu/audio_trace.h"

namespace {

class AudioTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        audio_trace_init();
        psx_audio_sync_set_enabled(0);
    }
};

TEST_F(AudioTrace, TapRates) {
    EXPECT_EQ(audio_trace_tap_rate(7), 44100);
    EXPECT_EQ(audio_trace_tap_rate(-1), 44100);
    audio_trace_set_tap_rate(2, 48000);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000);
    audio_trace_set_tap_rate(1, 0);
    EXPECT_EQ(audio_trace_tap_rate(1), 44100);
    audio_trace_set_tap_rate(4, 22050);
    EXPECT_EQ(audio_trace_tap_rate(4), 44100);
    audio_trace_set_tap_rate(2, 44100);
}

TEST_F(AudioTrace, PcmAccountingPerTap) {
    const int16_t frames[] = {0, 0, 3, -2, -32768, 10, 200, 257};
    audio_trace_pcm(1, frames, 4);
    audio_trace_pcm(1, nullptr, 4);
    audio_trace_pcm(1, frames, 0);
    audio_trace_pcm(4, frames, 4);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.samples[1], 4u);
    EXPECT_EQ(s.nonzero[1], 3u);
    EXPECT_EQ(s.loud[1], 2u);  // 32,768 and 257
    EXPECT_EQ(s.peak[1], 32768);
    EXPECT_EQ(s.samples[0], 0u);
    // Four frames at a time and the one left over: the peak in the last.
    const int16_t five[] = {0, 0, 1, 0, 0, -1, 256, -256, -32768, 0};
    audio_trace_pcm(3, five, 5);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.nonzero[3], 4u);
    EXPECT_EQ(s.loud[3], 1u);
    EXPECT_EQ(s.peak[3], 32768);
    EXPECT_EQ(audio_trace_tap_total(1), 4u);
    EXPECT_EQ(audio_trace_tap_total(9), 0u);
    audio_trace_get_stats(nullptr);
}

TEST_F(AudioTrace, EventsAndTheirCounters) {
    const int16_t frames[4] = {1, 1, 1, 1};
    audio_trace_pcm(0, frames, 2);
    audio_trace_note_frame(77);
    audio_trace_event(2, 0, 30);
    audio_trace_event(2, 0, 5);
    audio_trace_event(2, 0, 12);
    for (int type : {3, 4, 4, 5, 6, 6, 6, 1, 7}) audio_trace_event(type, 9, 0);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 3u);
    EXPECT_EQ(s.queue_hiwater, 30u);
    EXPECT_EQ(s.queue_lowater, 5u);
    EXPECT_EQ(s.pump_skips, 1u);
    EXPECT_EQ(s.underruns, 2u);
    EXPECT_EQ(s.mute_events, 1u);
    EXPECT_EQ(s.unmute_events, 3u);
    EXPECT_EQ(s.events, 12u);
    EXPECT_EQ(audio_trace_events_total(), 12u);

    AudioTraceEvent out[20];
    ASSERT_EQ(audio_trace_events_get(out, 3), 3u);
    EXPECT_EQ(out[0].seq, 9u);  // the newest three, oldest first
    EXPECT_EQ(out[2].type, 7);
    EXPECT_EQ(out[2].a, 9);
    EXPECT_EQ(out[2].frame, 77);
    EXPECT_EQ(out[2].tap0_total, 2u);
    EXPECT_EQ(audio_trace_events_get(nullptr, 3), 0u);
    EXPECT_EQ(audio_trace_events_get(out, 0), 0u);

    audio_trace_init();
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.queue_lowater, 0u) << "none recorded";
    EXPECT_EQ(s.events, 0u);
    for (int i = 0; i < 3; ++i) audio_trace_event(1, uint32_t(i), 0);
    EXPECT_EQ(audio_trace_events_get(out, 10), 3u);
    EXPECT_EQ(out[0].a, 0);
}

TEST_F(AudioTrace, WavDumpAndSyncTarget) {
    EXPECT_EQ(audio_trace_dump_wav(0), -1);
    EXPECT_EQ(psx_audio_sync_target(45), 45);
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(psx_audio_sync_enabled(), 1);
    EXPECT_EQ(psx_audio_sync_target(45), 80);
    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_target(45), 45);
}

// The host audio callback feeds tap 2 and records underruns while the main thread records
// SPU output, events and reads the statistics.
TEST_F(AudioTrace, CallbackThreadAndMainThreadShareTheTraceWithoutRaces) {
    std::atomic<bool> go{false};
    const std::vector<int16_t> block(2 * 256, 300);
    std::thread callback([&] {
        while (!go.load()) {
        }
        for (int i = 0; i < 2000; ++i) {
            audio_trace_pcm(2, block.data(), 256);
            if (i % 50 == 0) audio_trace_event(4, 1, 0);
        }
    });
    go = true;
    AudioTraceEvent out[16];
    AudioTraceStats s;
    for (int i = 0; i < 2000; ++i) {
        audio_trace_pcm(0, block.data(), 256);
        audio_trace_event(2, 0, uint32_t(i % 64));
        if (i % 100 == 0) {
            audio_trace_get_stats(&s);
            audio_trace_events_get(out, 16);
        }
    }
    callback.join();
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.samples[2], 2000u * 256);
    EXPECT_EQ(s.samples[0], 2000u * 256);
    EXPECT_EQ(s.underruns, 40u);
    EXPECT_EQ(s.events, 2040u);
    EXPECT_EQ(s.peak[2], 300);
}

}  // namespace

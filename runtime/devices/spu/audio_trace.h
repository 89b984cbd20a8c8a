// Audio trace: sample accounting at four taps along the audio path, a ring of audio events
// with summary counters, and the audio sync flag. Fed from the main thread and from the host
// audio device's callback thread (tap 2), so every shared value is a relaxed atomic; readers
// accept slightly stale values.
#pragma once

#include <cstdint>

constexpr uint32_t kAudioTraceTaps = 4;
// Written in every run: sized to what the debug commands show
// (docs/diagnostics.md has the budget).
constexpr uint32_t kAudioTraceEvents = 65536;
constexpr int32_t kAudioTraceDefaultRate = 44100;
constexpr int32_t kAudioSyncTarget = 80;

// Taps: 0 the SPU's mixed output, 1 CD/XA audio pushed into the SPU, 2 the host audio device
// output, 3 the SPU's voice sums before the main stage.
// Event types with counters: 2 host queue level (b = level), 3 pump skip, 4 underrun, 5 mute,
// 6 unmute; others (1 SPU register write, 7 CD-audio push, DMA and XA events) are only kept.
struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_total;
    int32_t frame;
    uint16_t type;
    uint16_t zero;
    int32_t a;
    uint32_t b;
};

struct AudioTraceStats {
    uint64_t samples[kAudioTraceTaps];
    uint64_t nonzero[kAudioTraceTaps];
    uint64_t loud[kAudioTraceTaps];  // above 256
    int32_t peak[kAudioTraceTaps];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater;  // 0 when none was recorded
    uint64_t mute_events;
    uint64_t unmute_events;
    uint64_t events;
};

extern "C" {

// Zeroes the taps, the event count, the counters and the noted frame; old event records stay
// until overwritten.
void audio_trace_init(void);
// Ignored for tap > 3 or rate 0.
void audio_trace_set_tap_rate(int tap, int32_t rate);
// 44,100 for tap > 3.
int32_t audio_trace_tap_rate(int tap);
void audio_trace_note_frame(uint64_t frame);
// Accounts a block of stereo i16 frames (nothing for a null block, count <= 0 or tap > 3).
void audio_trace_pcm(int tap, const int16_t* frames, int32_t count);
void audio_trace_event(int type, uint32_t a, uint32_t b);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total(void);
// Copies the newest events, oldest first: at most `count` and at most the ring's size.
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t count);
// Writing a tap to a WAV file is not provided: always -1.
int audio_trace_dump_wav(int tap);

void psx_audio_sync_set_enabled(int on);
int psx_audio_sync_enabled(void);
// 80 while the flag is set, otherwise `value`.
int psx_audio_sync_target(int value);

}  // extern "C"

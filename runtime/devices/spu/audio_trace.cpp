/*
 * Keeps running totals for each tap and a ring of recent events in file-wide atomics, with no
 * locks. Sample blocks are measured into locals first and then added to their tap, so a block of
 * any length costs a few shared updates. An event claims its ring slot from the shared head, is
 * stamped with tap 0's running total and the last noted frame, and then bumps the counter for its
 * type. Readers load each value separately, so figures taken while audio is being fed need not
 * belong to one moment.
 */
#include "runtime/devices/spu/audio_trace.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// A comparison between two of these gives -1 in each lane where it holds and 0 elsewhere.
typedef int32_t Lanes4 __attribute__((vector_size(16)));

// Works as a modulo only while the ring size is a power of two: event 65,536 lands in slot 0
// again.
constexpr uint32_t kEventMask = kAudioTraceEvents - 1;
// Marks that no queue level was recorded; as the largest value, it gives way to any smaller level.
constexpr uint32_t kNoLowWater = 0xFFFFFFFFu;
constexpr int32_t kLoudLevel = 256;
constexpr auto kRelaxed = std::memory_order_relaxed;

// Totals are in stereo frames, not single samples: a block of 100 frames adds 100 to samples. A
// frame counts once in nonzero or loud even when both sides qualify.
struct Tap {
    std::atomic<uint64_t> samples{0};
    std::atomic<uint64_t> nonzero{0};
    std::atomic<uint64_t> loud{0};
    std::atomic<int32_t> peak{0};
};

Tap s_taps[kAudioTraceTaps];
std::atomic<int32_t> s_tap_rate[kAudioTraceTaps] = {kAudioTraceDefaultRate, kAudioTraceDefaultRate,
                                                    kAudioTraceDefaultRate, kAudioTraceDefaultRate};
// Static and zero until written; fields are written and read through atomic_ref so that the
// two feeding threads and the readers never race.
AudioTraceEvent s_events[kAudioTraceEvents];
// Counts events since the last reset and never wraps to the ring size; only its low 16 bits pick
// the slot.
std::atomic<uint64_t> s_event_head{0};
std::atomic<int32_t> s_noted_frame{0};
std::atomic<uint64_t> s_pump_calls{0};
std::atomic<uint64_t> s_pump_skips{0};
std::atomic<uint64_t> s_underruns{0};
std::atomic<uint64_t> s_mute_events{0};
std::atomic<uint64_t> s_unmute_events{0};
std::atomic<uint32_t> s_queue_hiwater{0};
std::atomic<uint32_t> s_queue_lowater{kNoLowWater};
std::atomic<int> s_audio_sync{0};

template <typename T>
void put(T& field, T value) {
    std::atomic_ref<T>(field).store(value, kRelaxed);
}

template <typename T>
T get(T& field) {
    return std::atomic_ref<T>(field).load(kRelaxed);
}

bool tap_ok(int tap) {
    return tap >= 0 && uint32_t(tap) < kAudioTraceTaps;
}

// A failed exchange reloads cur, so the loop ends as soon as another thread has stored an equal or
// higher level.
void raise_to(std::atomic<uint32_t>& v, uint32_t level) {
    uint32_t cur = v.load(kRelaxed);
    while (level > cur && !v.compare_exchange_weak(cur, level, kRelaxed)) {
    }
}

void lower_to(std::atomic<uint32_t>& v, uint32_t level) {
    uint32_t cur = v.load(kRelaxed);
    while (level < cur && !v.compare_exchange_weak(cur, level, kRelaxed)) {
    }
}

// Only type 2 uses b, as the queue level; both water marks follow from it.
void count_event(int type, uint32_t b) {
    switch (type) {
        case 2:
            s_pump_calls.fetch_add(1, kRelaxed);
            raise_to(s_queue_hiwater, b);
            lower_to(s_queue_lowater, b);
            break;
        case 3:
            s_pump_skips.fetch_add(1, kRelaxed);
            break;
        case 4:
            s_underruns.fetch_add(1, kRelaxed);
            break;
        case 5:
            s_mute_events.fetch_add(1, kRelaxed);
            break;
        case 6:
            s_unmute_events.fetch_add(1, kRelaxed);
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" {

// Tap rates and the sync flag are left as they were.
void audio_trace_init(void) {
    for (Tap& t : s_taps) {
        t.samples.exchange(0, kRelaxed);
        t.nonzero.store(0, kRelaxed);
        t.loud.store(0, kRelaxed);
        t.peak.store(0, kRelaxed);
    }
    s_event_head.exchange(0, kRelaxed);
    s_noted_frame.exchange(0, kRelaxed);
    for (auto* c : {&s_pump_calls, &s_pump_skips, &s_underruns, &s_mute_events, &s_unmute_events})
        c->store(0, kRelaxed);
    s_queue_hiwater.store(0, kRelaxed);
    // Zero would not do here, because lower_to could then never record a level.
    s_queue_lowater.store(kNoLowWater, kRelaxed);
}

void audio_trace_set_tap_rate(int tap, int32_t rate) {
    if (!tap_ok(tap) || rate == 0) return;
    s_tap_rate[tap].store(rate, kRelaxed);
}

int32_t audio_trace_tap_rate(int tap) {
    return tap_ok(tap) ? s_tap_rate[tap].load(kRelaxed) : kAudioTraceDefaultRate;
}

void audio_trace_note_frame(uint64_t frame) {
    // Keeps the low 32 bits only, so frame 0x100000005 is noted as 5.
    s_noted_frame.store(int32_t(frame), kRelaxed);
}

// Judges each frame by the larger magnitude of its two samples. The totals gather in locals, and
// the shared tap is touched only at the end.
void audio_trace_pcm(int tap, const int16_t* frames, int32_t count) {
    if (!frames || count <= 0 || !tap_ok(tap)) return;
    uint64_t nonzero = 0, loud = 0;
    int32_t peak = 0;
    int32_t i = 0;
    if (count >= 4) {
        // Four frames at a time, the same sums: a frame's two samples are the
        // halves of one 32-bit lane (the left one the lower), taken apart and
        // made magnitudes in 32 bits (|-32768| fits).
        Lanes4 nonzero4 = {}, loud4 = {}, peak4 = {};
        for (; i + 4 <= count; i += 4) {
            Lanes4 w;
            // The copy avoids any alignment demand on the caller's pointer; 16 bytes are four
            // frames.
            std::memcpy(&w, frames + 2 * i, sizeof w);
            // Shifting up and back down sign-extends the lower half. A lane of 0x0003FFFE gives
            // left -2 and right 3, hence a magnitude of 3 below.
            Lanes4 l = (w << 16) >> 16, r = w >> 16;
            l = l < 0 ? -l : l;
            r = r < 0 ? -r : r;
            const Lanes4 m = l > r ? l : r;
            // Subtracting the -1 of a true lane adds one to that lane's count.
            nonzero4 -= m > 0;
            loud4 -= m > kLoudLevel;
            peak4 = peak4 > m ? peak4 : m;
        }
        for (int k = 0; k < 4; ++k) {
            nonzero += static_cast<uint32_t>(nonzero4[k]);
            loud += static_cast<uint32_t>(loud4[k]);
            peak = std::max(peak, peak4[k]);
        }
    }
    // Takes the frames left over from the groups of four: with a count of 10, the last 2.
    for (; i < count; ++i) {
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        const int32_t m = std::max(l < 0 ? -l : l, r < 0 ? -r : r);
        nonzero += m > 0;
        loud += m > kLoudLevel;
        peak = std::max(peak, m);
    }
    Tap& t = s_taps[tap];
    t.nonzero.fetch_add(nonzero, kRelaxed);
    t.loud.fetch_add(loud, kRelaxed);
    int32_t cur = t.peak.load(kRelaxed);
    while (peak > cur && !t.peak.compare_exchange_weak(cur, peak, kRelaxed)) {
    }
    t.samples.fetch_add(uint64_t(count), kRelaxed);
}

void audio_trace_event(int type, uint32_t a, uint32_t b) {
    // The atomic add gives threads logging at once different sequence numbers, and so different
    // slots unless they are a whole ring apart.
    const uint64_t seq = s_event_head.fetch_add(1, kRelaxed);
    AudioTraceEvent& e = s_events[seq & kEventMask];
    put(e.seq, seq);
    // Ties the event to a position in the SPU's mixed output, in frames.
    put(e.tap0_total, s_taps[0].samples.load(kRelaxed));
    put(e.frame, s_noted_frame.load(kRelaxed));
    put(e.type, uint16_t(type));
    put(e.zero, uint16_t(0));
    put(e.a, int32_t(a));
    put(e.b, b);
    count_event(type, b);
}

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    *out = AudioTraceStats{};
    for (uint32_t i = 0; i < kAudioTraceTaps; ++i) {
        out->samples[i] = s_taps[i].samples.load(kRelaxed);
        out->nonzero[i] = s_taps[i].nonzero.load(kRelaxed);
        out->loud[i] = s_taps[i].loud.load(kRelaxed);
        out->peak[i] = s_taps[i].peak.load(kRelaxed);
    }
    out->pump_calls = s_pump_calls.load(kRelaxed);
    out->pump_skips = s_pump_skips.load(kRelaxed);
    out->underruns = s_underruns.load(kRelaxed);
    out->queue_hiwater = s_queue_hiwater.load(kRelaxed);
    const uint32_t low = s_queue_lowater.load(kRelaxed);
    // A recorded level of 0 and no record at all both read as 0.
    out->queue_lowater = low == kNoLowWater ? 0 : low;
    out->mute_events = s_mute_events.load(kRelaxed);
    out->unmute_events = s_unmute_events.load(kRelaxed);
    out->events = s_event_head.load(kRelaxed);
}

uint64_t audio_trace_tap_total(int tap) {
    return tap_ok(tap) ? s_taps[tap].samples.load(kRelaxed) : 0;
}

uint64_t audio_trace_events_total(void) {
    return s_event_head.load(kRelaxed);
}

uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t count) {
    if (!out || count == 0) return 0;
    // Read once, so events added during the copy do not shift the window.
    const uint64_t head = s_event_head.load(kRelaxed);
    const uint32_t n = uint32_t(std::min<uint64_t>({uint64_t(count), head, uint64_t(kAudioTraceEvents)}));
    for (uint32_t i = 0; i < n; ++i) {
        // With a head of 70,000 and n of 3, this reads events 69,997 to 69,999 from slots 4,461 to
        // 4,463.
        AudioTraceEvent& e = s_events[(head - n + i) & kEventMask];
        out[i] = AudioTraceEvent{get(e.seq), get(e.tap0_total), get(e.frame), get(e.type),
                                 get(e.zero), get(e.a),   get(e.b)};
    }
    return n;
}

int audio_trace_dump_wav(int tap) {
    (void)tap;
    return -1;
}

void psx_audio_sync_set_enabled(int on) {
    s_audio_sync.store(on ? 1 : 0, kRelaxed);
}

int psx_audio_sync_enabled(void) {
    return s_audio_sync.load(kRelaxed);
}

int psx_audio_sync_target(int value) {
    return psx_audio_sync_enabled() ? kAudioSyncTarget : value;
}

}  // extern "C"

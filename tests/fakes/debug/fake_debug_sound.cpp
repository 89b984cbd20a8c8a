/*
 * Answers the sound commands from two growing event lists and from fixed statistics. Tests append
 * events with the two add functions, and the C getters copy the newest ones out through one shared
 * helper. SPU RAM has no storage: each byte is computed from its position. The SPU list can be
 * cleared through spu_event_reset, whereas the audio list only grows, so its totals carry over
 * between tests.
 */
#include "tests/fakes/debug/fake_debug_sound.h"

#include "host/audio/host_audio.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr uint32_t kSpuRamBytes = 512 * 1024;
std::vector<SpuEventRecord>& spu_events() {
    static std::vector<SpuEventRecord> events;
    return events;
}
std::vector<AudioTraceEvent>& audio_events() {
    static std::vector<AudioTraceEvent> events;
    return events;
}
// The newest min(count, held) of `all`, oldest first.
template <typename T>
uint32_t copy_newest(const std::vector<T>& all, T* out, uint32_t count) {
    // With 5 events held and 3 asked for, events 2, 3 and 4 are copied in that order; with 2 held
    // and 8 asked for, both are. An empty list gives 0 and leaves out untouched.
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(all.size()));
    std::copy(all.end() - n, all.end(), out);
    return n;
}
}  // namespace

void fake_spu_event_add(uint8_t kind) {
    SpuEventRecord r{};
    // The number is taken before the event is stored, so the first gets 0 and the next one always
    // equals spu_event_total. After a reset numbering starts again at 0.
    r.seq = spu_events().size();
    r.kind = kind;
    r.voice = 3;
    spu_events().push_back(r);
}

void fake_audio_event_add(uint16_t kind) {
    AudioTraceEvent e{};
    e.seq = audio_events().size();
    e.type = kind;
    e.a = 0x10;
    audio_events().push_back(e);
}

extern "C" {

uint32_t spu_ram_peek(uint32_t position, uint8_t* destination, uint32_t length) {
    // The start must be checked first, or the subtraction below would wrap for a position past the
    // end.
    if (position >= kSpuRamBytes) return 0;
    // A read across the end is shortened: position 0x7FFFE with length 4 gives 2 bytes, 0xFE and
    // 0xFF, the low bytes of their positions.
    const uint32_t n = std::min(length, kSpuRamBytes - position);
    for (uint32_t i = 0; i < n; ++i) destination[i] = static_cast<uint8_t>(position + i);
    return n;
}
void spu_event_reset(void) {
    spu_events().clear();
}
uint64_t spu_event_total(void) {
    return spu_events().size();
}
uint32_t spu_event_get(SpuEventRecord* destination, uint32_t count) {
    return copy_newest(spu_events(), destination, count);
}
uint32_t spu_output_available(void) {
    return 0;
}
uint64_t spu_output_overflow_drops(void) {
    return 0;
}
uint64_t audio_trace_events_total(void) {
    return audio_events().size();
}
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t count) {
    return copy_newest(audio_events(), out, count);
}
void audio_trace_get_stats(AudioTraceStats* out) {
    *out = AudioTraceStats{};
}
int32_t audio_trace_tap_rate(int) {
    return 44100;
}
uint64_t audio_trace_tap_total(int) {
    return 0;
}
int audio_trace_dump_wav(int) {
    return -1;
}
// The outputs are written without a null test, so the caller must pass all of them. Only the host
// rate is non-zero.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows, double* adjust,
                        int32_t* legacy, int32_t* host_rate) {
    *fill_ms = *target_ms = *adjust = 0;
    *underruns = *overflows = 0;
    *legacy = 0;
    *host_rate = 48000;
    return 0;
}

void spu_debug_info(SpuDebugInfo* destination) {
    *destination = SpuDebugInfo{};
    destination->cd_vol_l = 0xFFFF;  // -1 as the register reads
}
void spu_get_global_state(SpuGlobalState* destination) {
    *destination = SpuGlobalState{};
    destination->ctrl = 0xC080;
}
SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* destination) {
    *destination = SpuVoiceState{};
    // The start depends on the voice, so mixed-up voices can be told apart: voice 3 gives 0x203.
    // The voice number is not range checked.
    destination->start = static_cast<uint16_t>(0x200 + voice);
    destination->cur_vol_l = -2;
    return destination;
}

}  // extern "C"

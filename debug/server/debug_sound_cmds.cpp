/*
 * Answers the sound commands by copying state out of the SPU, the audio trace and the host output,
 * then formatting it as JSON. Each handler takes the request id and sends one reply that carries
 * this id; failures go through send_err. Fixed-size answers are formatted straight into the send
 * call, while the voice list and the two event lists are built in a heap buffer first. The event
 * handlers fetch the records before they size the text, because the size follows from the number
 * of records returned. Heap memory is held by Owned, so the early error returns release it too.
 */
#include "debug/server/debug_sound_cmds.h"

#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "host/audio/host_audio.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/spu/spu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Also the size of a stack array in handle_spu_ram, so raising it enlarges that handler's stack
// frame. The reply needs two hex digits per byte: 4096 bytes become 8192 characters.
constexpr int kSpuRamPeekMax = 4096;
constexpr int kSpuEventsMax = 4096;
constexpr int kAudioEventsMax = 8192;

// alloc_array takes its memory from malloc, so it must go back through free; the default deleter
// of unique_ptr would call delete instead.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// The elements are raw storage: no constructor runs and nothing is zeroed, so this suits plain
// records and characters that are written before they are read. Null means the allocation failed,
// and the callers test for it before using the pointer.
template <typename T>
Owned<T> alloc_array(size_t n) {
    return Owned<T>(static_cast<T*>(std::malloc(sizeof(T) * n)));
}

// The text is put between the quotes without escaping, so it must hold no quote, backslash or
// control character.
void send_err(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text);
}

// The result lies between 1 and max, so an array of this many records is never empty. With a max
// of 4096, a count of 5000 becomes 4096, and 0 or -3 becomes 1; 256 is the fallback handed to the
// reader.
int clamp_count(const char* line, int max) {
    const int count = json_get_int(line, "count", 256);
    return count < 1 ? 1 : std::min(count, max);
}

// The kind is the index into the table, so the order of the names matters. The bound 6 must grow
// with the table, or a new name would still print as "?".
const char* spu_kind_name(uint8_t kind) {
    static const char* const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind < 6 ? names[kind] : "?";
}

// Same scheme with eleven entries: kind 7 gives "CD_PUSH", while 0 and anything from 11 up give
// "?".
const char* audio_kind_name(uint16_t kind) {
    static const char* const names[] = {"?",      "REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                        "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
    return kind < 11 ? names[kind] : "?";
}

}  // namespace

extern "C" {

// Combines two snapshots taken one after the other, the debug counters and the global register
// state. Both structs start zeroed. The format string and its arguments are matched by position
// alone, so a new field has to be added at the same place in both.
void handle_spu_status(int id, const char*) {
    SpuDebugInfo d{};
    spu_debug_info(&d);
    SpuGlobalState g{};
    spu_get_global_state(&g);
    // The CD volumes are cast to int16_t so that %d shows their sign: 0xC000 prints as -16384. The
    // 24-bit masks hold one bit per voice. reverb_on is bit 7 of the control word, so 0x0080 gives
    // 1.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
        "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
        "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
        "\"sweep_main\":%u}",
        id, d.ctrl, d.active_mask, d.main_vol_l, d.main_vol_r, static_cast<int16_t>(d.cd_vol_l),
        static_cast<int16_t>(d.cd_vol_r), d.key_on_count, static_cast<unsigned long long>(d.frames_rendered),
        static_cast<unsigned long long>(d.frames_nonsilent), static_cast<int>(d.last_peak), static_cast<int>(d.peak),
        d.cd_frames_queued, static_cast<unsigned long long>(d.cd_frames_pushed),
        static_cast<unsigned long long>(d.cd_frames_overflowed), static_cast<unsigned long long>(d.cd_frames_underflowed),
        g.pmon & 0xFFFFFF, g.non & 0xFFFFFF, g.eon & 0xFFFFFF, g.endx & 0xFFFFFF, g.irq_flag ? 1u : 0u,
        g.irq_addr & 0x7FFFF, (g.ctrl >> 7) & 1u, g.rev_start & 0x7FFFF, g.rev_cur & 0xFFFFF, g.capture_pos & 0xFFF,
        g.noise, g.sweep_l_mask, g.sweep_r_mask, g.main_sweep);
}

// Builds the whole list in one buffer and sends it once. A voice takes roughly 300 characters, so
// 24 of them fill about half of the 16384 bytes; more fields per voice eat into that reserve.
void handle_spu_voices(int id, const char*) {
    constexpr size_t kSize = 16384;
    Owned<char> text = alloc_array<char>(kSize);
    if (!text) return send_err(id, "alloc");
    SpuGlobalState g{};
    spu_get_global_state(&g);
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, kSize, &pos,
           "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
           "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
           "\"active_mask\":\"0x%06X\",\"voices\":[",
           id, g.ctrl, g.main_vol_l, g.main_vol_r, g.kon_latch & 0xFFFFFF, g.koff_latch & 0xFFFFFF, g.pmon & 0xFFFFFF,
           g.non & 0xFFFFFF, g.eon & 0xFFFFFF, g.endx & 0xFFFFFF, g.active_mask & 0xFFFFFF);
    for (uint32_t v = 0; v < 24; ++v) {
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // start and repeat are held in units of 8 bytes and are multiplied here to print byte
        // addresses: 0x0200 becomes 0x01000. cur_addr and repeat_addr are printed as they come.
        // The comma goes before every voice except voice 0, which keeps the array valid.
        json_appendf(out, kSize, &pos,
               "%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
               "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
               "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,\"phase\":\"0x%04X\",\"env\":\"0x%04X\","
               "\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
               v ? "," : "", static_cast<int>(v), static_cast<int>(s.active), s.vol_l, s.vol_r, s.pitch,
               static_cast<uint32_t>(s.start) * 8, static_cast<uint32_t>(s.repeat) * 8, s.adsr_lo, s.adsr_hi,
               s.cur_addr, s.repeat_addr, s.flags, s.index, s.frac, s.env_level, s.env_phase, s.cur_vol_l,
               s.cur_vol_r);
    }
    json_appendf(out, kSize, &pos, "]}");
    // The finished text is passed as an argument and not as the format, so a percent sign in it
    // would not be interpreted.
    debug_server_send_fmt("%s", out);
}

// The length is clamped to 1..4096 before the peek, since the bytes land in a fixed array. From
// there on the count that the peek returned decides the size of the text and the reported "len",
// not the length asked for.
void handle_spu_ram(int id, const char* line) {
    const uint32_t addr = static_cast<uint32_t>(json_get_int(line, "addr", 0));
    const int len = std::clamp(json_get_int(line, "len", 16), 1, kSpuRamPeekMax);
    uint8_t bytes[kSpuRamPeekMax];
    const uint32_t n = spu_ram_peek(addr, bytes, static_cast<uint32_t>(len));
    Owned<char> hex = alloc_array<char>(2 * static_cast<size_t>(n) + 1);
    if (!hex) return send_err(id, "alloc");
    // Ends the string up front, so that a peek of zero bytes sends an empty "hex" and not
    // uninitialised memory.
    hex.get()[0] = 0;
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // For n = 3 the writes start at 0, 2 and 4, and the last terminator lands at index 6 of the 7
    // bytes.
    for (uint32_t i = 0; i < n; ++i) std::snprintf(hex.get() + 2 * i, 3, "%02X", bytes[i]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, addr, n,
                          hex.get());
}

void handle_spu_events(int id, const char* line) {
    const int count = clamp_count(line, kSpuEventsMax);
    Owned<SpuEventRecord> records = alloc_array<SpuEventRecord>(static_cast<size_t>(count));
    if (!records) return send_err(id, "alloc");
    const uint32_t n = spu_event_get(records.get(), static_cast<uint32_t>(count));
    const uint64_t total = spu_event_total();
    // Allows 256 characters per record and one further share for the opening fields and the
    // closing brackets, so with no records there is still room for the empty form.
    const size_t size = (static_cast<size_t>(n) + 1) * 256;
    Owned<char> text = alloc_array<char>(size);
    if (!text) return send_err(id, "alloc");
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
           static_cast<unsigned long long>(total), n);
    for (uint32_t i = 0; i < n; ++i) {
        const SpuEventRecord& r = records.get()[i];
        json_appendf(out, size, &pos,
               "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
               "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
               i ? "," : "", static_cast<unsigned long long>(r.seq), r.frame, spu_kind_name(r.kind), r.voice,
               r.pitch, r.address, r.adsr_lo, r.adsr_hi, r.vol_l, r.vol_r);
    }
    json_appendf(out, size, &pos, "]}");
    debug_server_send_fmt("%s", out);
}

void handle_spu_events_reset(int id, const char*) {
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

// Joins the trace's own counters with those of the host output. "underruns" therefore appears
// twice: the outer one comes from the trace, the one inside "out" from psx_audio_out_stats.
void handle_audio_stats(int id, const char*) {
    AudioTraceStats st{};
    audio_trace_get_stats(&st);
    double fill_ms = 0;
    double target_ms = 0;
    double correction = 0;
    uint64_t underruns = 0;
    uint64_t overflows = 0;
    int32_t legacy = 0;
    int32_t host_rate = 0;
    const int active = psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy,
                                           &host_rate);
    // Room for one JSON object per tap. With every counter at its full twenty digits the longest
    // object is about 147 characters; a longer name or another field can pass 160, and snprintf
    // would then cut off the closing brace.
    char taps[3][160];
    static const char* const names[] = {"spu_out", "cd_in", "host"};
    // The index is the tap number, used alike for the name, the four counters and the rate, so the
    // names must stay in tap order.
    for (int t = 0; t < 3; ++t)
        std::snprintf(taps[t], sizeof taps[t],
                      "{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}",
                      names[t], static_cast<unsigned long long>(st.samples[t]),
                      static_cast<unsigned long long>(st.nonzero[t]), static_cast<unsigned long long>(st.loud[t]),
                      st.peak[t], static_cast<unsigned>(audio_trace_tap_rate(t)));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"taps\":[%s,%s,%s],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,"
        "\"queue_hiwater\":%u,\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,"
        "\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,"
        "\"overflow_drops\":%llu,\"correction\":%.5f},\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
        id, taps[0], taps[1], taps[2], static_cast<unsigned long long>(st.pump_calls),
        static_cast<unsigned long long>(st.pump_skips), static_cast<unsigned long long>(st.underruns),
        st.queue_hiwater, st.queue_lowater, static_cast<unsigned long long>(st.mute_events),
        static_cast<unsigned long long>(st.unmute_events), static_cast<unsigned long long>(audio_trace_events_total()),
        active, legacy ? "legacy-push" : "bridge-pull", host_rate, fill_ms, target_ms,
        static_cast<unsigned long long>(underruns), static_cast<unsigned long long>(overflows), correction,
        spu_output_available(), static_cast<unsigned long long>(spu_output_overflow_drops()));
}

void handle_audio_events(int id, const char* line) {
    const int count = clamp_count(line, kAudioEventsMax);
    Owned<AudioTraceEvent> events = alloc_array<AudioTraceEvent>(static_cast<size_t>(count));
    if (!events) return send_err(id, "alloc");
    const uint32_t n = audio_trace_events_get(events.get(), static_cast<uint32_t>(count));
    const uint64_t total = audio_trace_events_total();
    // 192 characters per event plus 256 for the frame around them. It uses n, the number really
    // returned, so a nearly empty ring costs little even when the client asks for 8192.
    const size_t size = static_cast<size_t>(n) * 192 + 256;
    Owned<char> text = alloc_array<char>(size);
    if (!text) return send_err(id, "alloc");
    char* out = text.get();
    size_t pos = 0;
    json_appendf(out, size, &pos, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
           static_cast<unsigned long long>(total), n);
    for (uint32_t i = 0; i < n; ++i) {
        const AudioTraceEvent& e = events.get()[i];
        json_appendf(out, size, &pos, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
               i ? "," : "", static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.tap0_total),
               static_cast<uint32_t>(e.frame), audio_kind_name(e.type), static_cast<uint32_t>(e.a), e.b);
    }
    json_appendf(out, size, &pos, "]}");
    debug_server_send_fmt("%s", out);
}

void handle_audio_wav(int id, const char* line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path)) return send_err(id, "missing path");
    // The dump may only ever land where the other debug dumps may.
    if (!debug_out_path_allowed(path)) return send_err(id, kDebugPathRefused);
    const int tap = json_get_int(line, "tap", 0);
    const int64_t frames = audio_trace_dump_wav(tap);
    // A negative frame count is the failure sign; any count from zero up is answered as a success.
    if (frames < 0) return send_err(id, "dump failed (bad tap/path or empty ring)");
    // The total is asked for with taps 0 to 3 and is reported as 0 for any other number.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                          static_cast<long long>(frames), static_cast<unsigned>(audio_trace_tap_rate(tap)),
                          static_cast<unsigned long long>(tap >= 0 && tap <= 3 ? audio_trace_tap_total(tap) : 0));
}

}  // extern "C"

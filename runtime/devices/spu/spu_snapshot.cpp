// The SPU's snapshot: registers, the 24 guest voices, the globals, the private voices when any
// were started, the key-timing model's section when that model runs, and a trailer with the
// sample clock's phase. Sound RAM and the CD-audio ring are saved on their own. A snapshot is
// parsed into a copy of the state and committed only once all of it has been checked.
#include <cstring>
#include <initializer_list>

#include "runtime/devices/digest.h"
#include "runtime/devices/pst_cursor.h"
#include "runtime/devices/spu/spu_internal.h"

namespace spu {

namespace {

// The section sizes below add up what the put functions write, so a new field needs its bytes
// counted here and a matching read in the get function. A voice is 114 bytes: 20 for five words,
// 62 for 31 samples, 8 for index and fraction, 4 for the decoder history, 8 for flags and envelope
// and 12 for two sweeps.
constexpr uint32_t kRegBytes = 512;
constexpr uint32_t kVoiceBytes = 114;
constexpr uint32_t kGlobalsAt = kRegBytes + kGuestVoices * kVoiceBytes;  // 3,248
constexpr uint32_t kGlobalBytes = 64;
// Each private voice takes 131 bytes, its registers, a mode byte and the voice itself, which makes
// 3,144 for 24 of them.
constexpr uint32_t kPrivateBytes = kGuestVoices * (16 + 1 + kVoiceBytes);
// The magic, the pending masks and the delays take 36 bytes, the 24 decoders 70 each, the reverb
// rings 256 and 128, and the ring position 1: 36 + 1,680 + 384 + 1 = 2,101.
constexpr uint32_t kKeyTimingBytes = 2101;
constexpr uint32_t kTrailerBytes = 20;
constexpr uint32_t kShortBytes = kGlobalsAt + kGlobalBytes + kTrailerBytes;  // 3,332
constexpr uint32_t kLongestBytes = kShortBytes + kPrivateBytes + kKeyTimingBytes;
constexpr uint8_t kKeyMagic[4] = {'S', 'P', 'K', '3'};
constexpr uint32_t kMaxBank = 31;
constexpr uint32_t kMaxCarry = kCyclesPerFrame - 1;
// The key-timing model stores its ring read position in a voice's index, so values up to 31 are
// legal.
constexpr int32_t kMaxSampleIndex = 31;
constexpr uint32_t kMaxCapturePos = 0x3FE;
constexpr uint32_t kMaxPitchFraction = 0xFFF;
// The noise timer rests between 0 and its longest reload after every frame.
constexpr int32_t kMaxNoiseTimer = 0x20000;
// Equal to the delay source_key_on gives a voice, from which the model only counts down.
constexpr uint8_t kMaxPlayDelay = 4;

// Everything the snapshot restores, parsed before any of it goes live.
struct Parsed {
    uint16_t regs[kRegCount];
    Voice voices[kVoices];
    Sweep voice_sweep[kVoices][2];
    Sweep main_sweep[2];
    uint32_t transfer_addr, key_on_count, endx, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    uint32_t capture_pos;
    bool privates;
    uint16_t private_regs[kGuestVoices][kVoiceRegs];
    uint8_t private_modes[kGuestVoices];
    SourceSpu source;
    uint64_t sample_event_last, sample_event_carry;
    uint32_t clock_phase;
};

// Main thread only.
Parsed s_parsed;
uint8_t s_digest_buffer[kLongestBytes];

// The four results, 3,332, 5,433, 6,476 and 8,577 bytes, all differ, so parse can tell from the
// length alone whether private voices are present.
uint32_t length_for(bool privates, bool key_timing) {
    return kShortBytes + (privates ? kPrivateBytes : 0) + (key_timing ? kKeyTimingBytes : 0);
}

// Both the size and the body are decided by this test, so they agree as long as private_enabled
// does not change between them.
bool privates_saved() {
    return g_spu.private_enabled != 0;
}

// ---- writing ----

void put_i16(PstOut& w, int16_t v) {
    w.u16((uint16_t)v);
}

// The order of the writes is the format: get_voice must read the same fields in the same widths.
void put_voice(PstOut& w, uint32_t v) {
    const Voice& voice = g_spu.voices[v];
    for (uint32_t x : {voice.active, voice.cur_addr, voice.repeat_addr, voice.bank, voice.next_bank}) w.u32(x);
    // The 28 samples from index 3 go out before the three at the front, and get_voice undoes the
    // same split.
    for (uint32_t i = 0; i < 28; i++) put_i16(w, voice.samples[3 + i]);
    for (uint32_t i = 0; i < 3; i++) put_i16(w, voice.samples[i]);
    w.u32((uint32_t)voice.index);
    w.u32(voice.frac);
    put_i16(w, voice.adpcm_s1);
    put_i16(w, voice.adpcm_s2);
    w.u8(voice.flags);
    put_i16(w, voice.env_level);
    w.u32(voice.env_counter);
    w.u8(voice.env_phase);
    for (const Sweep& s : g_spu.voice_sweep[v]) {
        put_i16(w, s.level);
        w.u32(s.counter);
    }
}

void put_globals(PstOut& w) {
    for (uint32_t x : {g_spu.transfer_addr, g_spu.key_on_count, g_spu.endx, g_spu.kon_latch, g_spu.koff_latch})
        w.u32(x);
    w.u8(g_spu.irq_flag);
    w.u16(g_spu.noise_lfsr);
    w.u32((uint32_t)g_spu.noise_timer);
    w.u32(g_spu.rev_cur);
    w.u8(g_spu.rev_phase);
    for (int32_t x : {g_spu.rev_in_hold_l, g_spu.rev_in_hold_r, g_spu.rev_out_l, g_spu.rev_out_r}) w.u32((uint32_t)x);
    w.u32(g_spu.capture_pos);
    for (const Sweep& s : g_spu.main_sweep) {
        put_i16(w, s.level);
        w.u32(s.counter);
    }
}

// The rings are written whole, old entries included, so that the saved read and write positions
// still point at the same samples after loading.
void put_key_timing(PstOut& w) {
    const SourceSpu& m = g_spu.source;
    w.bytes(kKeyMagic, 4);
    w.u32(m.key_on_pending);
    w.u32(m.key_off_pending);
    w.bytes(m.play_delay, kGuestVoices);
    for (const SourceDecoder& d : m.decode) {
        for (int16_t s : d.ring) put_i16(w, s);
        for (uint8_t b : {d.read, d.write, d.count, d.shift, d.filter, d.repeat_set}) w.u8(b);
    }
    for (const auto& side : m.rvb_in)
        for (int16_t s : side) put_i16(w, s);
    for (const auto& side : m.rvb_out)
        for (int16_t s : side) put_i16(w, s);
    w.u8(m.rvb_pos);
}

void put_all(PstOut& w) {
    for (uint16_t r : g_spu.regs) w.u16(r);
    for (uint32_t v = 0; v < kGuestVoices; v++) put_voice(w, v);
    put_globals(w);
    if (privates_saved()) {
        for (uint32_t v = 0; v < kGuestVoices; v++) {
            for (uint16_t r : g_spu.private_regs[v]) w.u16(r);
            w.u8(g_spu.private_modes[v]);
            // Private voice v lives in slot kGuestVoices + v of the shared voice array.
            put_voice(w, kGuestVoices + v);
        }
    }
    if (g_spu.source_key_timing) put_key_timing(w);
    w.u64(g_spu.sample_event_last);
    w.u64(g_spu.sample_event_carry);
    // A distance goes out instead of an absolute time; commit subtracts it from whatever the cycle
    // counter reads on loading.
    w.u32((uint32_t)(psx_cycle_count - g_spu.clock));
}

// Returns the bytes written, or 0 when the writer failed. The catch-up comes first because a clock
// lagging by a whole frame or more would give a phase that parse refuses.
uint32_t write_into(uint8_t* destination) {
    spu_catch_up();
    PstOut w{pst_writer(destination, spu_snapshot_bytes())};
    put_all(w);
    return w.ok ? w.w.count : 0;
}

// ---- parsing ----

// Checked here: banks (index the bank table), the sample index and the pitch fraction (together
// they place the taps in the decoded block), the envelope phase (a switch with no default).
bool get_voice(PstIn& r, Voice& voice, Sweep* sweep) {
    voice.active = r.u32();
    voice.cur_addr = r.u32();
    voice.repeat_addr = r.u32();
    voice.bank = r.u32();
    voice.next_bank = r.u32();
    for (uint32_t i = 0; i < 28; i++) voice.samples[3 + i] = (int16_t)r.u16();
    for (uint32_t i = 0; i < 3; i++) voice.samples[i] = (int16_t)r.u16();
    voice.index = (int32_t)r.u32();
    voice.frac = r.u32();
    voice.adpcm_s1 = (int16_t)r.u16();
    voice.adpcm_s2 = (int16_t)r.u16();
    voice.flags = r.u8();
    voice.env_level = (int16_t)r.u16();
    voice.env_counter = r.u32();
    voice.env_phase = r.u8();
    for (int side = 0; side < 2; side++) {
        sweep[side].level = (int16_t)r.u16();
        sweep[side].counter = r.u32();
    }
    // The reader's state is tested once, after all the reads. On false the voice may hold partial
    // values, so the caller must drop the whole parse.
    return r.ok && voice.bank <= kMaxBank && voice.next_bank <= kMaxBank && voice.index >= 0 &&
           voice.index <= kMaxSampleIndex && voice.frac <= kMaxPitchFraction && voice.env_phase <= kRelease;
}

bool get_globals(PstIn& r, Parsed& p) {
    p.transfer_addr = r.u32();
    p.key_on_count = r.u32();
    p.endx = r.u32();
    p.kon_latch = r.u32();
    p.koff_latch = r.u32();
    p.irq_flag = r.u8();
    p.noise_lfsr = r.u16();
    p.noise_timer = (int32_t)r.u32();
    p.rev_cur = r.u32();
    p.rev_phase = r.u8();
    p.rev_in_hold_l = (int32_t)r.u32();
    p.rev_in_hold_r = (int32_t)r.u32();
    p.rev_out_l = (int32_t)r.u32();
    p.rev_out_r = (int32_t)r.u32();
    p.capture_pos = r.u32();
    for (Sweep& s : p.main_sweep) {
        s.level = (int16_t)r.u16();
        s.counter = r.u32();
    }
    // transfer_fifo_write indexes sound RAM with transfer_addr unmasked, so an address past the
    // end has to be stopped here.
    return r.ok && p.transfer_addr < kRamBytes && p.rev_cur < kRamBytes && p.capture_pos <= kMaxCapturePos &&
           p.noise_timer >= 0 && p.noise_timer <= kMaxNoiseTimer;
}

// These are the limits the model keeps while running: ring positions are masked to 5 bits, shift
// and filter are nibbles, and a fetch adds 4 samples only at a count of 10 or less, so 14 is the
// top.
bool decoder_ok(const SourceDecoder& d) {
    return d.read < 32 && d.write < 32 && d.count <= 14 && d.shift <= 15 && d.filter <= 15 && d.repeat_set <= 1;
}

bool get_key_timing(PstIn& r, SourceSpu& m) {
    uint8_t magic[4] = {};
    r.bytes(magic, 4);
    m.key_on_pending = r.u32();
    m.key_off_pending = r.u32();
    r.bytes(m.play_delay, kGuestVoices);
    for (SourceDecoder& d : m.decode) {
        for (int16_t& s : d.ring) s = (int16_t)r.u16();
        for (uint8_t* b : {&d.read, &d.write, &d.count, &d.shift, &d.filter, &d.repeat_set}) *b = r.u8();
        // A bad decoder ends the parse before the magic is compared; the result is the same
        // refusal.
        if (!decoder_ok(d)) return false;
    }
    for (auto& side : m.rvb_in)
        for (int16_t& s : side) s = (int16_t)r.u16();
    for (auto& side : m.rvb_out)
        for (int16_t& s : side) s = (int16_t)r.u16();
    m.rvb_pos = r.u8();
    if (!r.ok || std::memcmp(magic, kKeyMagic, 4) != 0) return false;
    for (uint8_t delay : m.play_delay)
        if (delay > kMaxPlayDelay) return false;
    // source_reverb_frame uses rvb_pos unmasked as an index into 64-entry rings, hence the limit.
    return m.key_on_pending <= kGuestVoiceMask && m.key_off_pending <= kGuestVoiceMask && m.rvb_pos < 64;
}

// Fills the slots after the guest voices and stops at the first mode above 3 or the first voice
// that fails its checks.
bool get_privates(PstIn& r, Parsed& p) {
    for (uint32_t v = 0; v < kGuestVoices; v++) {
        for (uint16_t& reg : p.private_regs[v]) reg = r.u16();
        p.private_modes[v] = r.u8();
        if (p.private_modes[v] > 3) return false;
        if (!get_voice(r, p.voices[kGuestVoices + v], p.voice_sweep[kGuestVoices + v])) return false;
    }
    return r.ok;
}

// The layout depends on the running model, so a snapshot taken with key timing on is refused while
// it is off, and the reverse. On false, p may be half filled and must not be committed.
bool parse(const uint8_t* data, uint32_t length, Parsed& p) {
    if (!data) return false;
    const bool key_timing = g_spu.source_key_timing != 0;
    bool privates;
    if (length == length_for(false, key_timing)) {
        privates = false;
    } else if (length == length_for(true, key_timing)) {
        privates = true;
    } else {
        return false;
    }
    PstIn r{pst_reader(data, length)};
    for (uint16_t& reg : p.regs) reg = r.u16();
    for (uint32_t v = 0; v < kGuestVoices; v++)
        if (!get_voice(r, p.voices[v], p.voice_sweep[v])) return false;
    if (!get_globals(r, p)) return false;
    p.privates = privates;
    if (privates) {
        if (!get_privates(r, p)) return false;
    } else {
        // With no private section these are zeroed, so that commit clears any private voices of
        // the state being replaced.
        std::memset(p.private_regs, 0, sizeof p.private_regs);
        std::memset(p.private_modes, 0, sizeof p.private_modes);
        std::memset(&p.voices[kGuestVoices], 0, kGuestVoices * sizeof(Voice));
        std::memset(&p.voice_sweep[kGuestVoices], 0, kGuestVoices * sizeof p.voice_sweep[0]);
    }
    if (key_timing) {
        if (!get_key_timing(r, p.source)) return false;
    } else {
        // commit copies source in either case; taking the live one here makes that copy change
        // nothing.
        p.source = g_spu.source;
    }
    p.sample_event_last = r.u64();
    p.sample_event_carry = r.u64();
    p.clock_phase = r.u32();
    // Nothing may be left over, so a mismatch between the section sizes and the fields read shows
    // up here instead of loading shifted values.
    return r.ok && r.left() == 0 && p.sample_event_carry <= kMaxCarry && p.clock_phase <= kMaxCarry;
}

// Has no failure path, so a snapshot is applied whole or not at all. The sample clock is rebuilt
// from psx_cycle_count, so that counter must already hold its final value when this runs.
void commit(const Parsed& p) {
    std::memcpy(g_spu.regs, p.regs, sizeof g_spu.regs);
    std::memcpy(g_spu.voices, p.voices, sizeof g_spu.voices);
    std::memcpy(g_spu.voice_sweep, p.voice_sweep, sizeof g_spu.voice_sweep);
    std::memcpy(g_spu.main_sweep, p.main_sweep, sizeof g_spu.main_sweep);
    g_spu.transfer_addr = p.transfer_addr;
    g_spu.key_on_count = p.key_on_count;
    g_spu.endx = p.endx;
    g_spu.kon_latch = p.kon_latch;
    g_spu.koff_latch = p.koff_latch;
    g_spu.irq_flag = p.irq_flag;
    g_spu.noise_lfsr = p.noise_lfsr;
    g_spu.noise_timer = p.noise_timer;
    g_spu.rev_cur = p.rev_cur;
    g_spu.rev_phase = p.rev_phase;
    g_spu.rev_in_hold_l = p.rev_in_hold_l;
    g_spu.rev_in_hold_r = p.rev_in_hold_r;
    g_spu.rev_out_l = p.rev_out_l;
    g_spu.rev_out_r = p.rev_out_r;
    g_spu.capture_pos = p.capture_pos;
    g_spu.private_enabled = p.privates ? 1 : 0;
    std::memcpy(g_spu.private_regs, p.private_regs, sizeof g_spu.private_regs);
    std::memcpy(g_spu.private_modes, p.private_modes, sizeof g_spu.private_modes);
    g_spu.source = p.source;
    g_spu.sample_event_last = p.sample_event_last;
    g_spu.sample_event_carry = p.sample_event_carry;
    const uint64_t now = psx_cycle_count;
    const uint64_t back = p.clock_phase % kCyclesPerFrame;
    // The test keeps the unsigned subtraction from wrapping. With a phase of 10, a counter at
    // 1,000 gives a clock of 990, while a counter at 5 gives 5 and drops the phase.
    g_spu.clock = now >= back ? now - back : now;
    g_spu.clock_valid = 1;
    g_spu.clock_carry = 0;
    spu_output_flush();
}

}  // namespace

}  // namespace spu

using namespace spu;

extern "C" {

// The size follows the live state, so ask for it right before the write and not once at start-up.
uint32_t spu_snapshot_bytes(void) {
    return length_for(privates_saved(), g_spu.source_key_timing != 0);
}

// The destination must hold spu_snapshot_bytes() bytes. A return of 0 means a null destination or
// a failed write.
uint32_t spu_snapshot_write(uint8_t* destination) {
    if (!destination) return 0;
    return write_into(destination);
}

// Runs the same checks as a load but leaves g_spu alone. It does overwrite s_parsed, so it shares
// the main-thread rule.
int spu_snapshot_validate(const uint8_t* data, uint32_t length) {
    return parse(data, length, s_parsed) ? 1 : 0;
}

// Parses again by itself and does not depend on an earlier validate call.
int spu_snapshot_read(const uint8_t* data, uint32_t length) {
    if (!parse(data, length, s_parsed)) return 0;
    commit(s_parsed);
    return 1;
}

// Tests the length only, against the same two sizes parse accepts; the contents can still be
// refused.
int spu_snapshot_len_ok(uint32_t length) {
    const bool key_timing = g_spu.source_key_timing != 0;
    return length == length_for(false, key_timing) || length == length_for(true, key_timing) ? 1 : 0;
}

// Taking digests also catches the SPU up, because they are computed over a freshly written
// snapshot.
void spu_snapshot_part_digests(SpuPartDigests* out) {
    if (!out) return;
    *out = SpuPartDigests{};
    const uint32_t n = write_into(s_digest_buffer);
    // Covers a failed write, which returns 0; the digests then stay at their cleared values.
    if (n < kShortBytes) return;
    auto crc = [](const uint8_t* p, uint32_t len) { return crc32_compute(p, len); };
    out->registers = crc(s_digest_buffer, kRegBytes);
    out->voices = crc(s_digest_buffer + kRegBytes, kGlobalsAt - kRegBytes);
    // Everything from byte 3,248 on: the globals, but also the private voices, the key-timing
    // section and the clock trailer when present.
    out->rest = crc(s_digest_buffer + kGlobalsAt, n - kGlobalsAt);
}

}  // extern "C"

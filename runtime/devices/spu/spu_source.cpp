// The key-timing model: an SPU that keys voices on and off only at the end of a frame, starts a
// keyed voice four frames late, decodes ADPCM one halfword at a time into a 32-sample ring,
// sweeps volumes by its own rule and runs reverb every frame through half-band filters. It
// reproduces the timing of the reference core the GPU/DMA reference switches name.
#include <cstring>

#include "platform/plat_env.h"
#include "runtime/devices/spu/spu_internal.h"

namespace spu {

namespace {

constexpr uint8_t kPlayDelay = 4;
// A fetch adds 4 samples, so fetching at 10 or less keeps the count at 14 or below, the cap
// advance_pitch also applies.
constexpr uint8_t kDecodeAhead = 10;  // more buffered samples than this: no fetch this frame
constexpr int32_t kMaxStep = 0x3FFF;
constexpr uint32_t kCaptureVoice1 = 0x800;
constexpr uint32_t kCaptureVoice3 = 0xC00;

constexpr int32_t kCoefPos[5] = {0, 60, 115, 98, 122};
constexpr int32_t kCoefNeg[5] = {0, 0, -52, -55, -60};

// The non-zero outer taps of the 39-tap half-band filter; the centre tap is 0x4000.
constexpr int32_t kHalfband[20] = {-1,    2,     -10,  35,   -103, 266,  -616, 1332, -2960, 10246,
                                   10246, -2960, 1332, -616, 266,  -103, 35,   -10,  2,     -1};
// The outer taps add up to 16,382, so with the centre the filter sums to 32,766, just under a gain
// of 1 after a shift by 15.
constexpr int32_t kHalfbandCentre = 0x4000;

// An unset variable counts as no match, and the comparison is exact.
bool env_is(const char* name, const char* value) {
    const char* v = plat_env_cached(name);
    return v && std::strcmp(v, value) == 0;
}

// ---- sound RAM access with the IRQ test on the halfword's address or its block's start ----

bool irq_hits(uint32_t address) {
    if (!irq_armed()) return false;
    const uint32_t target = (uint32_t)g_spu.regs[kRegIrqAddr] * 8;
    return target == (address & kRamMask) || target == (address & kBlockMask);
}

void irq_test(uint32_t address) {
    // The target address is passed on, not the one being read, since a hit on the block's start
    // may come from a later halfword. Nothing is raised again while the flag is set.
    if (irq_hits(address) && !g_spu.irq_flag) irq_check(g_spu.regs[kRegIrqAddr] * 8u, 1);
}

// Bank 0 is sound RAM and takes the IRQ test; other banks are fetched by block, with no test, and
// the low address bits pick the halfword inside it.
const uint8_t* halfword_at(const Voice& voice, uint32_t address) {
    if (voice.bank == 0) {
        irq_test(address);
        return g_spu.ram + (address & 0x7FFFE);
    }
    return bank_block(voice.bank, address & kBlockMask) + (address & 0xE);
}

// ---- decoding ----

void block_start(uint32_t v, SourceDecoder& d) {
    Voice& voice = g_spu.voices[v];
    // These are still the flags of the block just finished; the new header is read only after the
    // jump they ask for.
    if (voice.flags & kFlagLoopEnd) {
        g_spu.endx |= 1u << v;
        voice.cur_addr = voice.repeat_addr;
        spu_event_record((voice.flags & kFlagRepeat) ? kEventLoop : kEventEnd, (uint8_t)v, voice.cur_addr);
        // A block that ends without repeat silences its voice, except when the voice plays noise,
        // which does not come from the samples.
        if (!(voice.flags & kFlagRepeat) && !(reg_pair(kRegNonLo) & (1u << v))) {
            voice.env_phase = kRelease;
            voice.env_level = 0;
        }
    }
    const uint32_t block = voice.cur_addr & kBlockMask;
    const uint8_t* header = halfword_at(voice, block);
    d.shift = header[0] & 0xF;
    d.filter = header[0] >> 4;
    voice.flags = header[1];
    // While repeat_set is non-zero a loop-start flag leaves the repeat address alone;
    // source_key_on clears it.
    if ((voice.flags & kFlagLoopStart) && !d.repeat_set) {
        voice.repeat_addr = block;
        g_spu.regs[v * kVoiceRegs + kRepeat] = (uint16_t)(block >> 3);
    }
    // Skips the two header bytes. Seven data halfwords follow, giving 28 samples, and then the
    // address is again a multiple of 16.
    voice.cur_addr = (block + 2) & kRamMask;
}

// Decodes four samples into the ring. The caller must have checked that the count is 10 or less.
void decode_halfword(uint32_t v, SourceDecoder& d) {
    Voice& voice = g_spu.voices[v];
    if ((voice.cur_addr & 0xF) == 0) block_start(v, d);
    const uint8_t* half = halfword_at(voice, voice.cur_addr);
    int32_t s1 = voice.adpcm_s1;
    int32_t s2 = voice.adpcm_s2;
    for (uint32_t n = 0; n < 4; n++) {
        const uint8_t byte = half[n >> 1];
        // Low nibbles come first: bytes 0x21 and 0x43 give 1, 2, 3, 4.
        const int32_t nibble = (n & 1) ? byte >> 4 : byte & 0xF;
        const int16_t s = source_decode_nibble(nibble, d.shift, d.filter, s1, s2);
        d.ring[d.write & 31] = s;
        d.write = (uint8_t)((d.write + 1) & 31);
        s2 = s1;
        s1 = s;
    }
    voice.adpcm_s1 = (int16_t)s1;
    voice.adpcm_s2 = (int16_t)s2;
    d.count = (uint8_t)(d.count + 4);
    voice.cur_addr = (voice.cur_addr + 2) & kRamMask;
}

// Noise replaces the samples but not the decoding, which run_voice carries on regardless.
int32_t raw_sample(const SourceDecoder& d, const Voice& voice, bool noise) {
    if (noise) return (int16_t)g_spu.noise_lfsr;
    int16_t taps[4];
    for (uint32_t k = 0; k < 4; k++) taps[k] = d.ring[(d.read + k) & 31];
    return gauss_interpolate(taps, 0, voice.frac);
}

// Moves the read position by a 12-bit fixed-point step. With pitch 4,096, a previous voice's
// output of 16,384 and fraction 0, the modulated step is 4,096 + 2,048 = 6,144: one sample forward
// and a fraction of 2,048.
void advance_pitch(uint32_t v, SourceDecoder& d, bool modulated) {
    Voice& voice = g_spu.voices[v];
    const uint16_t pitch = g_spu.regs[v * kVoiceRegs + kPitch];
    int32_t step = pitch;
    if (modulated) step = pitch + (((int32_t)(int16_t)pitch * g_spu.source.prev_out) >> 15);
    // With this cap a frame uses at most (0xFFF + 0x3FFF) >> 12 = 4 samples, as many as one
    // halfword supplies.
    if (step > kMaxStep) step = kMaxStep;
    const int32_t t = (int32_t)voice.frac + step;
    const int32_t advance = t >> 12;
    voice.frac = (uint32_t)(t & 0xFFF);
    const int32_t count = (int32_t)d.count - advance;
    d.count = (uint8_t)(count < 0 ? 0 : (count > 14 ? 14 : count));
    d.read = (uint8_t)((d.read + advance) & 31);
}

// One guest voice for one frame; answers its output.
int32_t run_voice(uint32_t v, uint32_t pmon, uint32_t non) {
    Voice& voice = g_spu.voices[v];
    SourceDecoder& d = g_spu.source.decode[v];
    const uint32_t bit = 1u << v;
    if (d.count > kDecodeAhead) {
        // With enough samples buffered nothing is fetched, but the last halfword's address is
        // still tested for the IRQ.
        irq_test((voice.cur_addr - 2) & kRamMask);
    } else {
        decode_halfword(v, d);
    }
    const int32_t out = (voice.env_level * raw_sample(d, voice, non & bit)) >> 15;
    uint8_t& delay = g_spu.source.play_delay[v];
    // A delayed voice goes on decoding while its envelope and pitch stand still. From an empty
    // ring the count runs 4, 8, 12, 12 over the four frames, so the voice starts moving with 12
    // samples ready.
    if (delay) {
        delay--;
    } else {
        adsr_run(voice, voice_adsr(&g_spu.regs[v * kVoiceRegs]));
        // Voice 0 has no voice before it and is not modulated.
        advance_pitch(v, d, v != 0 && (pmon & bit));
    }
    g_spu.source.prev_out = out;
    voice.index = d.read;
    return out;
}

// ---- reverb ----

int32_t rvb_h(int64_t x) {
    if (x > 0xFFFF) return 32767;
    if (x < -0x10000) return -32768;
    return (int32_t)(x >> 1);
}

struct RvbArea {
    bool armed;
    bool write;
};

// Reverb memory in halfwords from the moving buffer address, wrapping into the work area.
uint32_t rvb_address(uint32_t reg_value_units, int32_t offset) {
    // Registers count in 8-byte units, four halfwords each, while offset is in halfwords and may
    // be negative.
    uint32_t h = g_spu.rev_cur / 2 + (((uint32_t)reg_value_units * 4 + (uint32_t)offset) & 0x3FFFF);
    // Past the end of RAM the address continues from the start of the work area. With rev_cur
    // 0x7FF00, a register of 0x20 and a start of 0xE000, h is 0x40000, becomes 0x78000, and the
    // final mask gives byte address 0x70000, which is the start.
    if (h >= 0x40000) h += (uint32_t)g_spu.regs[kRegRevStart] * 4;
    return (h * 2) & 0x7FFFE;
}

int32_t rvb_read(const RvbArea& area, uint32_t reg, int32_t offset) {
    const uint32_t a = rvb_address(g_spu.regs[reg], offset);
    if (area.armed) irq_check(a, 2);
    return (int16_t)(g_spu.ram[a] | g_spu.ram[a + 1] << 8);
}

void rvb_write(const RvbArea& area, uint32_t reg, int32_t offset, int32_t value) {
    const uint32_t a = rvb_address(g_spu.regs[reg], offset);
    if (area.armed) irq_check(a, 2);
    // The IRQ check comes before this, so a step with writes disabled can still raise the
    // interrupt.
    if (!area.write) return;
    g_spu.ram[a] = (uint8_t)value;
    g_spu.ram[a + 1] = (uint8_t)(value >> 8);
}

inline int32_t vol(uint32_t reg) {
    return (int16_t)g_spu.regs[reg];
}

// Negating -32,768 would give 32,768, which does not fit in 16 bits.
inline int32_t negated(int32_t v) {
    return v == -32768 ? 32767 : -v;
}

// [dst] = H(in x vIIR >> 14 + [dst - 1] x (32,768 - vIIR) >> 14).
void reflect(const RvbArea& area, uint32_t dst, int32_t in) {
    const int32_t iir = vol(kRevReflVol);
    // Two extremes depart from the formula above: a volume of -32,768 uses -65,536 here, and an
    // old value of -32,768 contributes nothing. In the ordinary case, input 1,000, volume 16,384
    // and old value 2,000 give H(1,000 + 2,000) = 1,500.
    const int32_t factor = iir == -32768 ? -65536 : 32768 - iir;
    // The buffer address moves one halfword per step, so this is the value the previous step
    // wrote.
    const int32_t before = rvb_read(area, dst, -1);
    const int64_t keep = before == -32768 ? 0 : ((int64_t)before * factor) >> 14;
    rvb_write(area, dst, 0, rvb_h((((int64_t)in * iir) >> 14) + keep));
}

// One side of one reverb step; answers the side's output sample.
int32_t reverb_side(const RvbArea& area, int32_t x, bool right) {
    const uint32_t s = right ? 1 : 0;
    const int64_t input = ((int64_t)x * vol(kRevInVolL + s)) >> 14;
    const int32_t wall = vol(kRevWallVol);
    const int32_t same = rvb_h(input + (((int64_t)wall * rvb_read(area, kRevSameSrcL + s, 0)) >> 14));
    // Subtracting s swaps the sides, so each one is fed from the other's source register. This and
    // the additions of s need the left and right registers to be neighbours.
    const int32_t cross = rvb_h(input + (((int64_t)wall * rvb_read(area, kRevDiffSrcR - s, 0)) >> 14));
    reflect(area, kRevSameL + s, same);
    reflect(area, kRevDiffL + s, cross);

    const int32_t d1 = -(int32_t)g_spu.regs[kRevApfDisp1] * 4;
    const int32_t d2 = -(int32_t)g_spu.regs[kRevApfDisp2] * 4;
    const int32_t apf1 = vol(kRevApf1Vol);
    const int32_t apf2 = vol(kRevApf2Vol);
    int64_t combs = 0;
    for (uint32_t k = 0; k < 4; k++) {
        static constexpr uint32_t kComb[4] = {kRevComb1L, kRevComb2L, kRevComb3L, kRevComb4L};
        combs += ((int64_t)rvb_read(area, kComb[k] + s, 0) * vol(kRevComb1Vol + k)) >> 14;
    }
    // Both delayed taps are read before the writes below; with a displacement of 0 a tap is the
    // very cell that gets overwritten.
    const int32_t first = rvb_read(area, kRevApf1L + s, d1);
    const int32_t a = rvb_h(combs + (((int64_t)first * negated(apf1)) >> 14));
    const int32_t second = rvb_read(area, kRevApf2L + s, d2);
    const int32_t b =
        clamp16(first + (int32_t)(((((int64_t)a * apf1) >> 14) + (((int64_t)second * negated(apf2)) >> 14)) >> 1));
    rvb_write(area, kRevApf1L + s, 0, a);
    rvb_write(area, kRevApf2L + s, 0, b);
    return clamp16(second + (int32_t)(((int64_t)b * apf2) >> 15));
}

}  // namespace

// Sign-extends the nibble, scales it and adds the prediction from the last two samples. Nibble 9
// is -7; with shift 4 it becomes -7 x 256 = -1,792, and filter 1 with s1 = 640 adds 600, giving
// -1,192. Filters above 4 predict nothing.
int16_t source_decode_nibble(int32_t nibble, uint32_t shift, uint32_t filter, int32_t s1, int32_t s2) {
    nibble &= 0xF;
    int32_t term;
    if (shift <= 12) {
        term = ((nibble << 28) >> 28) * (1 << (12 - shift));
    } else {
        // Shifts of 13 to 15 ignore the nibble's size and keep only its sign.
        term = (nibble & 8) ? -128 : 0;
    }
    const int32_t k0 = filter < 5 ? kCoefPos[filter] : 0;
    const int32_t k1 = filter < 5 ? kCoefNeg[filter] : 0;
    return (int16_t)clamp16(term + ((k0 * s1) >> 6) + ((k1 * s2) >> 6));
}

// pos is the newest sample and the window reaches back 38 from it, so the output lags by 19. A
// steady 1,000 comes out as 999.
int16_t source_halfband_down(const int16_t* ring64, uint32_t pos) {
    int64_t sum = (int64_t)ring64[(pos - 19) & 63] * kHalfbandCentre;
    for (uint32_t j = 0; j < 20; j++) sum += (int64_t)kHalfband[j] * ring64[(pos - 38 + 2 * j) & 63];
    return (int16_t)clamp16((int32_t)(sum >> 15));
}

// The shift is 14 and not 15 because only the outer taps, which sum to about half, meet stored
// samples in this phase. The other phase is the centre tap alone, and source_reverb_frame reads
// that sample directly.
int16_t source_halfband_up(const int16_t* ring32, uint32_t pos) {
    int64_t sum = 0;
    for (uint32_t j = 0; j < 20; j++) sum += (int64_t)kHalfband[j] * ring32[(pos / 2 - 19 + j) & 31];
    return (int16_t)clamp16((int32_t)(sum >> 14));
}

void source_select_models(void) {
    g_spu.source_key_timing = (env_is("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-bounded-linked-list") ||
                               env_is("PSX_GPU_DMA_MODEL", "octoshock-2.2.2-bounded-quad"))
                                  ? 1
                                  : 0;
    g_spu.source_keyoff_1119 = env_is("PSX_SPU_KEYOFF_MODEL", "octoshock-1.11.9") ? 1 : 0;
    if (!g_spu.source_key_timing) return;
    // Starts the guest voices as released, a phase in which source_key_off ignores them.
    for (uint32_t v = 0; v < kGuestVoices; v++) g_spu.voices[v].env_phase = kRelease;
}

// Empties the voice's ring by resetting its positions and count, without clearing the samples, and
// lets the next block set the loop point again.
void source_key_on(uint32_t mask) {
    mask &= kGuestVoiceMask;
    for (uint32_t v = 0; mask; v++, mask >>= 1) {
        if (!(mask & 1)) continue;
        SourceDecoder& d = g_spu.source.decode[v];
        d.read = 0;
        d.write = 0;
        d.count = 0;
        d.repeat_set = 0;
        g_spu.source.play_delay[v] = kPlayDelay;
        g_spu.voices[v].index = 0;
    }
}

void source_key_off(uint32_t mask) {
    mask &= kGuestVoiceMask;
    for (uint32_t v = 0; mask; v++, mask >>= 1) {
        Voice& voice = g_spu.voices[v];
        if (!(mask & 1) || voice.env_phase == kRelease) continue;
        // The delay is 3 at the end of the first frame after a key-on, so a key-off arriving then
        // is lost, since its pending bit is already cleared. One frame later the delay is 2 and
        // the key-off works.
        if (!g_spu.source_keyoff_1119 && g_spu.source.play_delay[v] > 2) continue;
        spu_event_record(kEventKeyOff, (uint8_t)v, voice.cur_addr);
        voice.env_phase = kRelease;
        voice.env_counter = 0;
    }
}

void source_sweep_step(Sweep& sweep, uint16_t reg) {
    if (!(reg & kVolSweepMode)) {
        sweep.level = fixed_volume(reg);
        return;
    }
    const uint32_t step = reg & 3;
    const uint32_t shift = (reg >> 2) & 0x1F;
    const bool decrease = (reg & 0x2000) != 0;
    const bool exponential = (reg & 0x4000) != 0;
    // Bit 13 selects decrease and bit 12 the negative side. Rising on the positive side and
    // falling on the negative side both need a positive delta; the other two pairings need a
    // negative one.
    int32_t delta = ((reg >> 12) & 1) == ((reg >> 13) & 1) ? 7 - (int32_t)step : (int32_t)step - 8;
    uint32_t increment = 0x8000;
    // Small shifts enlarge the step, large ones make it rarer. Step 0 with shift 5 adds 7 x 64 =
    // 448 every frame; shift 13 adds 0x2000 to the counter, so the level moves every fourth frame.
    if (shift < 11) {
        delta *= 1 << (11 - shift);
    } else if (shift > 11) {
        increment = shift >= 27 ? 0 : 0x8000u >> (shift - 11);
    }
    const int32_t level = sweep.level;
    // Exponential rises run at a quarter of the speed from 0x6000 up. The cut falls on the delta,
    // the increment or half on each, depending on which can be divided without losing bits.
    if (exponential && !decrease && level >= 0x6000) {
        if (shift < 10) {
            delta >>= 2;
        } else if (shift == 10) {
            delta >>= 1;
            increment >>= 1;
        } else {
            increment >>= 2;
        }
    } else if (exponential && decrease) {
        delta = (delta * level) >> 15;
    }
    // A rate too slow for the counter still moves once in 32,768 frames; only with all seven low
    // bits set does the level stand still.
    if (increment == 0 && (reg & 0x7F) != 0x7F) increment = 1;
    sweep.counter += increment;
    if (!(sweep.counter & 0x8000)) return;
    sweep.counter = 0;
    const int32_t next = level + delta;
    // Rises saturate at the 16-bit limits, while falls stop at 0 from whichever side they come.
    if (!decrease) {
        sweep.level = (int16_t)clamp16(next);
    } else if (reg & 0x1000) {
        sweep.level = (int16_t)(next > 0 ? 0 : (next < -32768 ? -32768 : next));
    } else {
        sweep.level = (int16_t)(next < 0 ? 0 : (next > 32767 ? 32767 : next));
    }
}

// Adds to sums, so the caller must clear them first: 0 and 1 are the dry mix, 2 and 3 the reverb
// input. Voices run in rising order because each can modulate the next through prev_out.
void source_run_voices(uint32_t pmon, uint32_t non, uint32_t eon, bool capture_armed, SpuShadowFrame* tap,
                       int32_t* sums) {
    g_spu.source.prev_out = 0;
    for (uint32_t v = 0; v < kGuestVoices; v++) {
        const int32_t out = run_voice(v, pmon, non);
        // Captures take the voice's output before its volume is applied.
        if (v == 1 || v == 3) capture_store(v == 1 ? kCaptureVoice1 : kCaptureVoice3, out, capture_armed);
        const int32_t vol_l = g_spu.voice_sweep[v][0].level;
        const int32_t vol_r = g_spu.voice_sweep[v][1].level;
        if (tap && g_spu.voices[v].active) {
            const SourceDecoder& d = g_spu.source.decode[v];
            int16_t window[28];
            // The window starts one sample before the read position, so the current sample is at
            // index 1.
            for (uint32_t k = 0; k < 28; k++) window[k] = d.ring[(d.read - 1 + k) & 31];
            shadow_tap_voice(tap, v, window, 1, g_spu.voices[v].frac, g_spu.voices[v].env_level, vol_l, vol_r);
        }
        const int32_t l = (out * vol_l) >> 15;
        const int32_t r = (out * vol_r) >> 15;
        sums[0] += l;
        sums[1] += r;
        if (eon & (1u << v)) {
            sums[2] += l;
            sums[3] += r;
        }
    }
}

void source_reverb_frame(int32_t rl, int32_t rr, bool write_enable, int32_t* ol, int32_t* orr) {
    SourceSpu& m = g_spu.source;
    const uint32_t pos = m.rvb_pos;
    m.rvb_in[0][pos] = (int16_t)clamp16(rl);
    m.rvb_in[1][pos] = (int16_t)clamp16(rr);
    int32_t out[2];
    // Reverb runs at half rate, on odd positions, while input is stored every frame.
    if (pos & 1) {
        const RvbArea area{irq_armed(), write_enable};
        for (uint32_t side = 0; side < 2; side++) {
            const int32_t x = source_halfband_down(m.rvb_in[side], pos);
            m.rvb_out[side][(pos >> 1) & 31] = (int16_t)reverb_side(area, x, side == 1);
        }
        const uint32_t next = (g_spu.rev_cur + 2) & 0x7FFFE;
        // A wrapped address of 0 restarts at the work area, not at the bottom of sound RAM.
        g_spu.rev_cur = next ? next : (uint32_t)g_spu.regs[kRegRevStart] * 8;
        for (uint32_t side = 0; side < 2; side++) out[side] = source_halfband_up(m.rvb_out[side], pos);
    } else {
        // Even positions output a stored sample unfiltered. Position 41 interpolates between
        // entries 10 and 11, and position 42 then outputs entry 11, so the two phases line up.
        for (uint32_t side = 0; side < 2; side++) out[side] = m.rvb_out[side][((pos >> 1) - 10) & 31];
    }
    *ol = (out[0] * vol(kRegRevOutL)) >> 15;
    *orr = (out[1] * vol(kRegRevOutR)) >> 15;
    m.rvb_pos = (uint8_t)((pos + 1) & 63);
}

void source_end_frame(uint16_t ctrl) {
    SourceSpu& m = g_spu.source;
    const uint32_t off = m.key_off_pending;
    const uint32_t on = m.key_on_pending;
    m.key_off_pending = 0;
    m.key_on_pending = 0;
    // Key-offs run before key-ons, so a voice with both pending ends up started.
    source_key_off(off);
    key_on(on);
    // With the SPU disabled the voices are silenced after the key-ons, so those started just now
    // are silenced too.
    if (ctrl & kCtrlEnable) return;
    for (uint32_t v = 0; v < kGuestVoices; v++) {
        g_spu.voices[v].env_phase = kRelease;
        g_spu.voices[v].env_level = 0;
    }
}

}  // namespace spu

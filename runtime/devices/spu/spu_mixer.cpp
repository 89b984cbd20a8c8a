// The SPU mixer: one chunk of stereo frames at a time, with ADPCM block fetch and decode, 4-point
// interpolation, pitch, noise, CD audio, capture, reverb and the main volume.
#include <cstring>
#include <initializer_list>

#include "runtime/devices/spu/spu_internal.h"

namespace spu {

// The extern declaration in spu_internal.h is what gives this const table external linkage;
// without it other source files could not link to it.
const int16_t kGaussTable[512] = {
#include "runtime/devices/spu/spu_gauss_table.inc"
};

namespace {

// Predictor weights in 64ths, the first set for the previous sample and the second for the one
// before it.
constexpr int32_t kFilterPos[5] = {0, 60, 115, 98, 122};
constexpr int32_t kFilterNeg[5] = {0, 0, -52, -55, -60};

// Byte offsets in sound RAM of four capture areas of 0x400 bytes each, all written at the same
// capture_pos.
constexpr uint32_t kCaptureCdLeft = 0x000;
constexpr uint32_t kCaptureCdRight = 0x400;
constexpr uint32_t kCaptureVoice1 = 0x800;
constexpr uint32_t kCaptureVoice3 = 0xC00;

// Control values latched once per chunk: nothing can write the registers while it renders.
struct Latch {
    uint16_t ctrl;
    int32_t cd_vol_l;
    int32_t cd_vol_r;
    uint32_t eon;
    uint32_t pmon;
    uint32_t non;
    bool privates;
    bool source;  // the key-timing model renders
};

// What the voices of one frame leave for the rest of the frame.
struct VoiceMix {
    // Sums stay unclamped until finish_frame. Each of the 48 voices adds at most 32768 in
    // magnitude, so 32 bits are ample.
    int32_t l = 0;
    int32_t r = 0;
    int32_t rl = 0;
    int32_t rr = 0;
    // Voice outputs after the envelope but before the volume.
    int32_t capture1 = 0;
    int32_t capture3 = 0;
};

struct ChunkOut {
    int16_t* block;
    int16_t* sums;
    int32_t peak;
};

inline int32_t voice_volume(uint16_t reg, const Sweep& sweep) {
    return (reg & kVolSweepMode) ? sweep.level : fixed_volume(reg);
}

// An inactive guest voice with a nonzero pitch still counts as busy: run_voice keeps moving it
// through its blocks, and those fetches can set ENDX or meet the IRQ address. Inactive private
// voices are skipped when rendering, so only their active flag matters.
bool any_voice_busy(bool privates) {
    for (uint32_t v = 0; v < kGuestVoices; v++) {
        const Voice& voice = g_spu.voices[v];
        if (voice.active || g_spu.regs[v * kVoiceRegs + kPitch] != 0 || voice.index > 27) return true;
    }
    if (privates) {
        for (uint32_t v = kGuestVoices; v < kVoices; v++)
            if (g_spu.voices[v].active) return true;
    }
    return false;
}

// The main volume of this frame is taken before its sweep steps.
int32_t main_volume(uint32_t side) {
    const uint16_t reg = g_spu.regs[kRegMainVolL + side];
    if (!(reg & kVolSweepMode)) return fixed_volume(reg);
    Sweep& sweep = g_spu.main_sweep[side];
    const int32_t volume = sweep.level;
    sweep_env_step(sweep, reg);
    return volume;
}

// Left and right sweep separately, and a side with a fixed volume leaves its sweep state
// untouched.
void step_voice_sweeps(uint32_t voices) {
    for (uint32_t v = 0; v < voices; v++) {
        const uint16_t* regs = voice_regs(v);
        if (regs[kVolL] & kVolSweepMode) sweep_env_step(g_spu.voice_sweep[v][0], regs[kVolL]);
        if (regs[kVolR] & kVolSweepMode) sweep_env_step(g_spu.voice_sweep[v][1], regs[kVolR]);
    }
}

// One voice for one frame: block fetch, sample, envelope, pitch. Answers the voice's output.
int32_t run_voice(uint32_t v, const uint16_t* regs, bool modulated, bool noise, int32_t prev) {
    Voice& voice = g_spu.voices[v];
    if (voice.index >= 28) {
        // Subtracting keeps the overshoot, since a step can cross several samples: index 30
        // becomes sample 2 of the new block.
        voice.index -= 28;
        fetch_block(v);
    }
    const uint16_t pitch = regs[kPitch];
    if (!voice.active && pitch == 0 && voice.index <= 27) return 0;
    int32_t out = 0;
    if (voice.active) {
        const int32_t raw =
            noise ? (int16_t)g_spu.noise_lfsr : gauss_interpolate(voice.samples, voice.index, voice.frac);
        // The envelope level is in 32768ths. This frame uses the level from before adsr_run steps
        // it.
        out = clamp16((raw * voice.env_level) >> 15);
        adsr_run(voice, voice_adsr(regs));
        // fetch_block also forces release at level 0 when a block ends without repeat, so such a
        // voice is silent in that frame already.
        if (voice.env_phase == kRelease && voice.env_level == 0) voice.active = 0;
    }
    uint32_t step = pitch;
    // The previous voice's output scales the pitch from 0 to just under 2: with pitch 0x1000, an
    // output of 0 leaves it unchanged and 16384 gives 0x1800. The pitch is taken as signed here; a
    // negative product becomes large after the mask and meets the cap below.
    if (modulated) step = (uint32_t)(((int32_t)(int16_t)pitch * (prev + 32768)) >> 15) & 0xFFFF;
    // At most four samples per frame.
    if (step > 0x4000) step = 0x4000;
    const uint32_t t = voice.frac + step;
    // The low 12 bits are the fraction and the rest whole samples: 0xF00 + 0x1200 = 0x2100 leaves
    // 0x100 and moves two samples on. The block this may run into is fetched in the next frame.
    voice.frac = t & 0xFFF;
    voice.index += (int32_t)(t >> 12);
    return out;
}

inline void add_voice(VoiceMix& mix, uint32_t v, const uint16_t* regs, int32_t out, bool to_reverb) {
    if (out == 0) return;
    const int32_t l = (out * voice_volume(regs[kVolL], g_spu.voice_sweep[v][0])) >> 15;
    const int32_t r = (out * voice_volume(regs[kVolR], g_spu.voice_sweep[v][1])) >> 15;
    mix.l += l;
    mix.r += r;
    if (to_reverb) {
        mix.rl += l;
        mix.rr += r;
    }
}

// The voice's inputs for this frame, noted before it moves on.
void tap_voice(SpuShadowFrame* tap, uint32_t v, const uint16_t* regs) {
    const Voice& voice = g_spu.voices[v];
    if (!tap || !voice.active) return;
    // The first three entries belong to the previous block, so the current block starts at samples
    // + 3.
    shadow_tap_voice(tap, v, voice.samples + 3, voice.index, voice.frac, voice.env_level,
                     voice_volume(regs[kVolL], g_spu.voice_sweep[v][0]),
                     voice_volume(regs[kVolR], g_spu.voice_sweep[v][1]));
}

// Private voices take noise and reverb from mode bits 0 and 1 instead of the registers. They are
// never pitch modulated, hence the previous output of 0.
void run_private_voices(VoiceMix& mix, SpuShadowFrame* tap) {
    for (uint32_t v = kGuestVoices; v < kVoices; v++) {
        if (!g_spu.voices[v].active) continue;
        const uint16_t* regs = voice_regs(v);
        const uint8_t mode = g_spu.private_modes[v - kGuestVoices];
        tap_voice(tap, v, regs);
        const int32_t out = run_voice(v, regs, false, mode & 1, 0);
        add_voice(mix, v, regs, out, mode & 2);
    }
}

void run_voices(const Latch& latch, VoiceMix& mix, SpuShadowFrame* tap) {
    // Voices must run in ascending order, because each modulated one uses its predecessor's output
    // of this same frame, taken before volume.
    int32_t prev = 0;
    for (uint32_t v = 0; v < kGuestVoices; v++) {
        const uint16_t* regs = &g_spu.regs[v * kVoiceRegs];
        const uint32_t bit = 1u << v;
        // Voice 0 has nothing before it to modulate it.
        const bool modulated = v != 0 && (latch.pmon & bit);
        tap_voice(tap, v, regs);
        const int32_t out = run_voice(v, regs, modulated, latch.non & bit, prev);
        prev = out;
        if (v == 1) mix.capture1 = out;
        if (v == 3) mix.capture3 = out;
        add_voice(mix, v, regs, out, latch.eon & bit);
    }
    if (latch.privates) run_private_voices(mix, tap);
}

void step_noise(uint16_t ctrl) {
    // The timer loses 4 to 7 per frame, chosen by control bits 8-9.
    g_spu.noise_timer -= (int32_t)((ctrl >> 8) & 3) + 4;
    if (g_spu.noise_timer >= 0) return;
    const uint32_t old = g_spu.noise_lfsr;
    // The inverted feedback lets the register leave zero: state 0 steps to 1.
    const uint32_t parity = ~((old >> 15) ^ (old >> 12) ^ (old >> 11) ^ (old >> 10)) & 1;
    g_spu.noise_lfsr = (uint16_t)((old << 1) | parity);
    // Control bits 10-13 halve the reload from 131072 down to 4.
    const int32_t reload = 0x20000 >> ((ctrl >> 10) & 0xF);
    g_spu.noise_timer += reload;
    // The smallest reload can be less than one step. From timer 0 a step of 7 gives -7, then -3,
    // then 1 after this second reload. The shift register still moves only once per frame.
    if (g_spu.noise_timer < 0) g_spu.noise_timer += reload;
}

inline int16_t final_sample(int32_t dry, int32_t main) {
    const int32_t product = clamp16(dry) * main;
    // Only -32,768 x -32,768 reaches 0x40000000; it saturates instead of wrapping.
    return (int16_t)(product >= 0x40000000 ? 32767 : product >> 15);
}

// The part of a frame after the voices: CD audio, capture, noise, reverb and the final mix.
void finish_frame(const Latch& latch, VoiceMix mix, int32_t main_l, int32_t main_r, ChunkOut& out,
                  uint32_t f) {
    // The sums hold the voices alone, so they are stored before CD audio and reverb join the mix.
    out.sums[2 * f] = (int16_t)clamp16(mix.l);
    out.sums[2 * f + 1] = (int16_t)clamp16(mix.r);

    int16_t cd_l = 0;
    int16_t cd_r = 0;
    // Called whether or not CD audio is enabled; the control bit only decides if the frame is
    // mixed in.
    const bool took = cd_take(&cd_l, &cd_r);
    if (latch.ctrl & kCtrlCdEnable) {
        if (took) {
            const int32_t l = (cd_l * latch.cd_vol_l) >> 15;
            const int32_t r = (cd_r * latch.cd_vol_r) >> 15;
            mix.l += l;
            mix.r += r;
            if (latch.ctrl & kCtrlCdReverb) {
                mix.rl += l;
                mix.rr += r;
            }
        } else if (g_cd_ring.pushed) {
            // A missing frame counts as an underflow only once something has been pushed, so games
            // that play no CD audio don't raise it.
            g_cd_ring.underflow++;
        }
    }

    const bool armed = (latch.ctrl & kCtrlIrqArmed) == kCtrlIrqArmed;
    // CD audio is captured before its volume is applied, and as zero when no frame was taken.
    capture_store(kCaptureCdLeft, cd_l, armed);
    capture_store(kCaptureCdRight, cd_r, armed);
    // The key-timing model captures its voices as they render.
    if (!latch.source) {
        capture_store(kCaptureVoice1, mix.capture1, armed);
        capture_store(kCaptureVoice3, mix.capture3, armed);
    }
    // One 16-bit sample further, from 0x3FE back to 0. This must follow all the stores of the
    // frame, which share one position.
    g_spu.capture_pos = (g_spu.capture_pos + 2) & 0x3FF;

    step_noise(latch.ctrl);

    int32_t rev_l = 0;
    int32_t rev_r = 0;
    if (latch.source) {
        source_reverb_frame(mix.rl, mix.rr, latch.ctrl & kCtrlReverbWrite, &rev_l, &rev_r);
    } else {
        reverb_frame(mix.rl, mix.rr, latch.ctrl & kCtrlReverbWrite, &rev_l, &rev_r);
    }

    const int16_t left = final_sample(mix.l + rev_l, main_l);
    const int16_t right = final_sample(mix.r + rev_r, main_r);
    out.block[2 * f] = left;
    out.block[2 * f + 1] = right;
    if (left | right) {
        g_spu.nonzero_frames++;
        // Widened to 32 bits because the magnitude of -32768 does not fit in 16.
        const int32_t m = left < 0 ? -left : left;
        const int32_t n = right < 0 ? -right : right;
        if (m > out.peak) out.peak = m;
        if (n > out.peak) out.peak = n;
    }
}

// A disabled SPU only keeps its capture position moving (writing silence); voices, sweeps, CD
// audio, noise and reverb stand still.
void render_disabled(ChunkOut& out, uint32_t frames) {
    for (uint32_t f = 0; f < frames; f++) {
        for (uint32_t area : {kCaptureCdLeft, kCaptureCdRight, kCaptureVoice1, kCaptureVoice3}) {
            g_spu.ram[area + g_spu.capture_pos] = 0;
            g_spu.ram[area + g_spu.capture_pos + 1] = 0;
        }
        g_spu.capture_pos = (g_spu.capture_pos + 2) & 0x3FF;
    }
    // Four bytes per frame: two 16-bit samples.
    std::memset(out.block, 0, frames * 4);
}

// No voice can sound or move: voice volume sweeps stand still too.
void render_idle(const Latch& latch, ChunkOut& out, uint32_t frames) {
    // The main volume sweep, CD audio, capture, noise and reverb go on without voices, so a reverb
    // tail can still be heard.
    for (uint32_t f = 0; f < frames; f++) {
        const int32_t main_l = main_volume(0);
        const int32_t main_r = main_volume(1);
        finish_frame(latch, VoiceMix{}, main_l, main_r, out, f);
    }
}

void tap_frame(SpuShadowFrame* tap, int32_t main_l, int32_t main_r, uint16_t ctrl) {
    if (!tap) return;
    // Halved to the same scale as the voice volumes that shadow_tap_voice stores.
    tap->main_l = (int16_t)(main_l / 2);
    tap->main_r = (int16_t)(main_r / 2);
    tap->enabled = (ctrl & kCtrlEnable) ? 1 : 0;
}

void render_full(const Latch& latch, ChunkOut& out, uint32_t frames) {
    const uint32_t swept = latch.privates ? kVoices : kGuestVoices;
    for (uint32_t f = 0; f < frames; f++) {
        const int32_t main_l = main_volume(0);
        const int32_t main_r = main_volume(1);
        SpuShadowFrame* tap = shadow_tap_frame(f);
        tap_frame(tap, main_l, main_r, latch.ctrl);
        // Voice sweeps step before the voices use their levels, while the main volume above was
        // read before its own step.
        step_voice_sweeps(swept);
        VoiceMix mix;
        run_voices(latch, mix, tap);
        finish_frame(latch, mix, main_l, main_r, out, f);
    }
}

// The key-timing model: every voice runs every frame, enabled or not, and keys change only at
// the end of a frame.
void render_source(const Latch& latch, ChunkOut& out, uint32_t frames) {
    const bool armed = (latch.ctrl & kCtrlIrqArmed) == kCtrlIrqArmed;
    for (uint32_t f = 0; f < frames; f++) {
        // Stepped for fixed volumes too, since main_l and main_r are read from the sweep levels
        // below without looking at the register mode.
        source_sweep_step(g_spu.main_sweep[0], g_spu.regs[kRegMainVolL]);
        source_sweep_step(g_spu.main_sweep[1], g_spu.regs[kRegMainVolR]);
        for (uint32_t v = 0; v < kGuestVoices; v++) {
            source_sweep_step(g_spu.voice_sweep[v][0], g_spu.regs[v * kVoiceRegs + kVolL]);
            source_sweep_step(g_spu.voice_sweep[v][1], g_spu.regs[v * kVoiceRegs + kVolR]);
        }
        if (latch.privates) {
            for (uint32_t v = kGuestVoices; v < kVoices; v++) {
                const uint16_t* regs = voice_regs(v);
                // Private voices keep the standard sweep rule even under this model.
                if (regs[kVolL] & kVolSweepMode) sweep_env_step(g_spu.voice_sweep[v][0], regs[kVolL]);
                if (regs[kVolR] & kVolSweepMode) sweep_env_step(g_spu.voice_sweep[v][1], regs[kVolR]);
            }
        }
        const int32_t main_l = g_spu.main_sweep[0].level;
        const int32_t main_r = g_spu.main_sweep[1].level;
        SpuShadowFrame* tap = shadow_tap_frame(f);
        tap_frame(tap, main_l, main_r, latch.ctrl);
        int32_t sums[4] = {0, 0, 0, 0};
        source_run_voices(latch.pmon, latch.non, latch.eon, armed, tap, sums);
        VoiceMix mix;
        mix.l = sums[0];
        mix.r = sums[1];
        mix.rl = sums[2];
        mix.rr = sums[3];
        if (latch.privates) run_private_voices(mix, tap);
        // Muting comes after the voices have run, so their positions and envelopes still advance.
        // CD audio and reverb output are added later and are not cleared here.
        if (!(latch.ctrl & kCtrlUnmute)) mix.l = mix.r = mix.rl = mix.rr = 0;
        finish_frame(latch, mix, main_l, main_r, out, f);
        source_end_frame(latch.ctrl);
    }
}

}  // namespace

void capture_store(uint32_t area, int32_t value, bool armed) {
    // The mask makes the offset even and at most 0x3FE, so both bytes stay inside the area.
    const uint32_t address = area + (g_spu.capture_pos & 0x3FE);
    if (armed) irq_check(address, 2);
    g_spu.ram[address] = (uint8_t)value;
    g_spu.ram[address + 1] = (uint8_t)(value >> 8);
}

void decode_block(Voice& voice, const uint8_t* block) {
    // Shift values 13 to 15 act as 12.
    const uint32_t shift = (block[0] & 0xF) > 12 ? 12 : (block[0] & 0xF);
    const uint32_t filter = block[0] >> 4;
    // Filter numbers above 4 predict nothing.
    const int32_t k0 = filter < 5 ? kFilterPos[filter] : 0;
    const int32_t k1 = filter < 5 ? kFilterNeg[filter] : 0;
    // The last three samples move to the front before the block is overwritten, so that
    // interpolation runs smoothly across the block boundary.
    voice.samples[0] = voice.samples[28];
    voice.samples[1] = voice.samples[29];
    voice.samples[2] = voice.samples[30];
    int32_t s1 = voice.adpcm_s1;
    int32_t s2 = voice.adpcm_s2;
    for (uint32_t i = 0; i < 28; i++) {
        const uint32_t byte = block[2 + i / 2];
        // The low nibble of each byte comes first. Moving it to the top and shifting back extends
        // its sign: 0xF becomes -1.
        const int32_t nibble = (int32_t)(((i & 1) ? byte >> 4 : byte) << 28) >> 28;
        // A nibble of 7 gives 28672 at shift 0 and 7 at shift 12. The 32 rounds the prediction,
        // and the clamped result feeds the next samples.
        const int32_t s = clamp16(((nibble * 4096) >> shift) + ((k0 * s1 + k1 * s2 + 32) >> 6));
        voice.samples[3 + i] = (int16_t)s;
        s2 = s1;
        s1 = s;
    }
    // The last two samples carry over, as the next block's prediction starts from them.
    voice.adpcm_s1 = (int16_t)s1;
    voice.adpcm_s2 = (int16_t)s2;
}

int32_t gauss_interpolate(const int16_t* samples, int32_t index, uint32_t frac) {
    // The top 8 of the 12 fraction bits choose the weights; fraction 0 reads entries 255, 511, 256
    // and 0. The index must be 0 to 27, as index 27 already reaches the last of the 31 samples.
    const uint32_t g = (frac >> 4) & 0xFF;
    const int16_t* x = samples + index;
    return (x[0] * kGaussTable[255 - g] + x[1] * kGaussTable[511 - g] + x[2] * kGaussTable[256 + g] +
            x[3] * kGaussTable[g]) >>
           15;
}

void fetch_block(uint32_t v) {
    Voice& voice = g_spu.voices[v];
    // These are the flags of the block just finished: its loop end takes effect only now, when the
    // next block is needed.
    if (voice.flags & kFlagLoopEnd) {
        voice.cur_addr = voice.repeat_addr;
        if (voice.flags & kFlagRepeat) {
            // Inactive voices keep fetching blocks but record no events.
            if (voice.active) spu_event_record(kEventLoop, (uint8_t)v, voice.cur_addr);
        } else {
            if (voice.active) spu_event_record(kEventEnd, (uint8_t)v, voice.cur_addr);
            voice.env_phase = kRelease;
            voice.env_level = 0;
            voice.env_counter = 0;
        }
    }
    // Block addresses stay 16-byte aligned, so a block never reaches past the end of sound RAM.
    const uint32_t a = voice.cur_addr & kBlockMask;
    const uint8_t* block;
    // Bank 0 is sound RAM, the only source tested against the IRQ address.
    if (voice.bank == 0) {
        if (irq_armed()) irq_check(a, 16);
        block = g_spu.ram + a;
    } else {
        block = bank_block(voice.bank, a);
    }
    decode_block(voice, block);
    const uint8_t flags = block[1];
    const bool guest = v < kGuestVoices;
    if (flags & kFlagLoopStart) {
        voice.repeat_addr = a;
        // The register holds 8-byte units: address 0x1010 is stored as 0x202.
        if (guest) g_spu.regs[v * kVoiceRegs + kRepeat] = (uint16_t)(a >> 3);
    }
    voice.flags = flags;
    voice.cur_addr = (a + 16) & kRamMask;
    // ENDX is set as the end block is decoded, before its samples have played.
    if ((flags & kFlagLoopEnd) && guest) g_spu.endx |= 1u << v;
}

int32_t render_chunk(int16_t* block, int16_t* sums, uint32_t frames, bool* enabled) {
    Latch latch;
    latch.ctrl = g_spu.regs[kRegCtrl];
    latch.cd_vol_l = (int16_t)g_spu.regs[kRegCdVolL];
    latch.cd_vol_r = (int16_t)g_spu.regs[kRegCdVolR];
    latch.eon = reg_pair(kRegEonLo);
    latch.pmon = reg_pair(kRegPmonLo);
    latch.non = reg_pair(kRegNonLo);
    latch.privates = g_spu.private_enabled != 0;
    latch.source = g_spu.source_key_timing != 0;
    // Must precede the renderers, which ask shadow_tap_frame for their records.
    shadow_tap_begin(frames);
    // The low six status bits follow the control register, once per chunk.
    g_spu.regs[kRegStat] = (uint16_t)((g_spu.regs[kRegStat] & ~0x3Fu) | (latch.ctrl & 0x3F));

    ChunkOut out{block, sums, 0};
    *enabled = (latch.ctrl & kCtrlEnable) != 0;
    // Tested first, because this model runs its voices even while the SPU is disabled.
    if (latch.source) {
        render_source(latch, out, frames);
    } else if (!*enabled) {
        render_disabled(out, frames);
    } else if (!any_voice_busy(latch.privates)) {
        render_idle(latch, out, frames);
    } else {
        render_full(latch, out, frames);
    }
    return out.peak;
}

}  // namespace spu

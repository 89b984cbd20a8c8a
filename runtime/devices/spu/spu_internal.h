// State record and internal routines shared by the SPU's source files. Nothing outside
// runtime/devices/spu/ (and its tests) includes this.
#pragma once

#include <cstdint>

#include "runtime/devices/spu/spu.h"
#include "runtime/devices/spu/spu_neighbours.h"

namespace spu {

constexpr uint32_t kRamBytes = 0x80000;
constexpr uint32_t kRamMask = 0x7FFFF;
constexpr uint32_t kBlockMask = 0x7FFF0;
constexpr uint32_t kCyclesPerFrame = 768;
constexpr uint32_t kChunkFrames = 2048;
constexpr uint32_t kGuestVoices = 24;
constexpr uint32_t kVoices = 48;
constexpr uint32_t kBanks = 32;
constexpr uint32_t kCdRingFrames = 352800;
constexpr uint32_t kOutRingFrames = 16384;
constexpr uint32_t kOutRingMask = kOutRingFrames - 1;
constexpr uint32_t kGuestVoiceMask = 0xFFFFFF;

constexpr uint32_t kRegBase = 0x1F801C00;
constexpr uint32_t kRegEnd = 0x1F801E00;
constexpr uint32_t kCurVolEnd = 0x1F801E60;

// The eight halfword registers of a voice, at 0x1F801C00 + 16v (and a private voice's image).
enum VoiceReg : uint32_t { kVolL, kVolR, kPitch, kStart, kAdsrLo, kAdsrHi, kAdsrVol, kRepeat, kVoiceRegs };

// Register indexes: (address - 0x1F801C00) / 2.
enum Reg : uint32_t {
    kRegMainVolL = 0xC0,
    kRegMainVolR,
    kRegRevOutL,
    kRegRevOutR,
    kRegKonLo,
    kRegKonHi,
    kRegKoffLo,
    kRegKoffHi,
    kRegPmonLo,
    kRegPmonHi,
    kRegNonLo,
    kRegNonHi,
    kRegEonLo,
    kRegEonHi,
    kRegEndxLo,
    kRegEndxHi,
    kRegDA0,
    kRegRevStart,
    kRegIrqAddr,
    kRegTransferAddr,
    kRegFifo,
    kRegCtrl,
    kRegTransferCtrl,
    kRegStat,
    kRegCdVolL,
    kRegCdVolR,
    kRegExtVolL,
    kRegExtVolR,
    kRegCurMainL,
    kRegCurMainR,
    kRegDBC,
    kRegDBE,
    // Reverb parameters, 0x1F801DC0-0x1F801DFE. Addresses and displacements count 8-byte units.
    kRevApfDisp1,
    kRevApfDisp2,
    kRevReflVol,
    kRevComb1Vol,
    kRevComb2Vol,
    kRevComb3Vol,
    kRevComb4Vol,
    kRevWallVol,
    kRevApf1Vol,
    kRevApf2Vol,
    kRevSameL,
    kRevSameR,
    kRevComb1L,
    kRevComb1R,
    kRevComb2L,
    kRevComb2R,
    kRevSameSrcL,
    kRevSameSrcR,
    kRevDiffL,
    kRevDiffR,
    kRevComb3L,
    kRevComb3R,
    kRevComb4L,
    kRevComb4R,
    kRevDiffSrcL,
    kRevDiffSrcR,
    kRevApf1L,
    kRevApf1R,
    kRevApf2L,
    kRevApf2R,
    kRevInVolL,
    kRevInVolR,
    kRegCount
};
static_assert(kRegCount == 256, "the register block is 512 bytes");

// SPUCNT bits.
constexpr uint16_t kCtrlEnable = 0x8000;
constexpr uint16_t kCtrlUnmute = 0x4000;
constexpr uint16_t kCtrlReverbWrite = 0x0080;
constexpr uint16_t kCtrlIrqEnable = 0x0040;
constexpr uint16_t kCtrlCdReverb = 0x0004;
constexpr uint16_t kCtrlCdEnable = 0x0001;
// IRQ checks only run while the SPU and its interrupt are both enabled.
constexpr uint16_t kCtrlIrqArmed = kCtrlEnable | kCtrlIrqEnable;

// Volume registers: bit 15 selects sweep mode, else bits 14-0 are half the volume.
constexpr uint16_t kVolSweepMode = 0x8000;

// ADPCM block flags.
constexpr uint8_t kFlagLoopEnd = 0x01;
constexpr uint8_t kFlagRepeat = 0x02;
constexpr uint8_t kFlagLoopStart = 0x04;

enum EnvPhase : uint8_t { kAttack, kDecay, kSustain, kRelease };

enum EventKind : uint8_t { kEventKeyOn = 1, kEventKeyOff = 2, kEventEnd = 3, kEventLoop = 4, kEventIrq = 5 };

struct Sweep {
    int16_t level;
    uint32_t counter;
};

struct Voice {
    uint32_t active;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint32_t bank;
    uint32_t next_bank;
    // samples[0..2] hold samples 25-27 of the previous block, samples[3..30] the current block,
    // so the four interpolation taps of index i are samples[i..i+3].
    int16_t samples[31];
    int32_t index;
    uint32_t frac;
    int16_t adpcm_s1;
    int16_t adpcm_s2;
    uint8_t flags;
    int16_t env_level;
    uint32_t env_counter;
    uint8_t env_phase;
};

// Key-timing model: the decoder of one guest voice, a 32-sample ring fed one halfword at a time.
struct SourceDecoder {
    int16_t ring[32];
    uint8_t read;
    uint8_t write;
    uint8_t count;
    uint8_t shift;
    uint8_t filter;
    uint8_t repeat_set;
};

// Key-timing model state (cleared at reset, carried by the snapshot's key-timing section).
struct SourceSpu {
    uint32_t key_on_pending;
    uint32_t key_off_pending;
    uint8_t play_delay[kGuestVoices];
    SourceDecoder decode[kGuestVoices];
    int32_t prev_out;
    int16_t rvb_in[2][64];
    int16_t rvb_out[2][32];
    uint8_t rvb_pos;
};

struct SampleBank {
    uint8_t* data;
    uint32_t length;
};

struct SpuState {
    alignas(16) uint8_t ram[kRamBytes];
    uint16_t regs[kRegCount];
    Voice voices[kVoices];
    Sweep voice_sweep[kVoices][2];
    Sweep main_sweep[2];
    uint32_t endx;
    uint32_t kon_latch;
    uint32_t koff_latch;
    uint32_t key_on_count;
    uint8_t irq_flag;
    uint32_t transfer_addr;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    // Reverb.
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l;
    int32_t rev_in_hold_r;
    int32_t rev_out_l;
    int32_t rev_out_r;
    // Clock: the guest cycle at which the next unrendered sample period starts.
    uint64_t clock;
    uint32_t clock_valid;
    uint32_t clock_carry;
    uint32_t catching_up;
    // Sample-event words carried by snapshots only.
    uint64_t sample_event_last;
    uint64_t sample_event_carry;
    // Mixing statistics.
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t last_peak;
    int32_t peak;
    // Mod services.
    uint16_t private_regs[kGuestVoices][kVoiceRegs];
    uint8_t private_modes[kGuestVoices];
    uint32_t private_enabled;
    SampleBank banks[kBanks];
    uint32_t bank_epoch;
    SpuPcmOverlayFn overlay;
    SpuOutputGateFn gate;
    // Key-timing model: chosen at reset from the environment.
    uint32_t source_key_timing;
    uint32_t source_keyoff_1119;
    SourceSpu source;
};

struct CdRing {
    int16_t frames[kCdRingFrames][2];
    uint32_t read_pos;
    uint32_t write_pos;
    uint32_t count;
    uint64_t pushed;
    uint64_t overflow;
    uint64_t underflow;
    bool dirty;  // frames were stored since the last zero fill
};

struct OutRing {
    int16_t frames[kOutRingFrames][2];
    uint32_t head;
    uint32_t count;
    uint64_t drops;
};

extern SpuState g_spu;
extern CdRing g_cd_ring;
extern OutRing g_out_ring;

// The console's 4-point interpolation weights, generated from spu_gauss_table.txt at build time.
extern const int16_t kGaussTable[512];
// Loop end without repeat and silence: what a missing or short bank yields.
extern const uint8_t kSilentEnd[16];

inline int32_t clamp16(int32_t v) {
    return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}
inline int16_t fixed_volume(uint16_t reg) {
    return (int16_t)(uint16_t)(reg << 1);
}
inline bool irq_armed() {
    return (g_spu.regs[kRegCtrl] & kCtrlIrqArmed) == kCtrlIrqArmed;
}
// Guest voices read their registers from the block, private voices from their own image.
inline const uint16_t* voice_regs(uint32_t v) {
    return v < kGuestVoices ? &g_spu.regs[v * kVoiceRegs] : g_spu.private_regs[v - kGuestVoices];
}
inline uint32_t voice_adsr(const uint16_t* regs) {
    return regs[kAdsrLo] | (uint32_t)regs[kAdsrHi] << 16;
}
inline uint32_t reg_pair(uint32_t lo) {
    return (g_spu.regs[lo] | (uint32_t)g_spu.regs[lo + 1] << 16) & kGuestVoiceMask;
}

// spu_core.cpp
void irq_check(uint32_t address, uint32_t length);
void key_on(uint32_t mask);
void key_off(uint32_t mask);
void clear_voice(uint32_t v);

// spu_mixer.cpp
// Renders one chunk into block (and the voice sums into sums); answers the chunk's peak.
int32_t render_chunk(int16_t* block, int16_t* sums, uint32_t frames, bool* enabled);
void fetch_block(uint32_t v);
void decode_block(Voice& voice, const uint8_t* block);
int32_t gauss_interpolate(const int16_t* samples, int32_t index, uint32_t frac);
// Stores one capture sample at area + the capture position (with the IRQ test when armed).
void capture_store(uint32_t area, int32_t value, bool armed);

// spu_envelope.cpp
void adsr_run(Voice& voice, uint32_t adsr);
void sweep_env_step(Sweep& sweep, uint16_t reg);

// spu_reverb.cpp: one frame of reverb sums in, the frame's reverb output out.
void reverb_frame(int32_t rl, int32_t rr, bool write_enable, int32_t* ol, int32_t* orr);

// spu_rings.cpp
void rings_reset(void);
bool cd_take(int16_t* left, int16_t* right);
void out_append(const int16_t* frames, uint32_t count);

// spu_transfer.cpp
void transfer_set_address(uint16_t value);
void transfer_fifo_write(uint16_t value);

// spu_source.cpp: the key-timing model.
// Reads the model switches (at reset).
void source_select_models(void);
// The extra work of a key-on under the model (after the standard key-on of the same voices).
void source_key_on(uint32_t mask);
void source_key_off(uint32_t mask);
// The 24 guest voices of one frame: adds the dry sums and reverb sums into sums[0..3]; voices
// 1 and 3 are captured at once. `tap` is the frame's shadow record or null.
void source_run_voices(uint32_t pmon, uint32_t non, uint32_t eon, bool capture_armed, SpuShadowFrame* tap,
                       int32_t* sums);
void source_reverb_frame(int32_t rl, int32_t rr, bool write_enable, int32_t* ol, int32_t* orr);
// After the final mix: pending key-offs, then key-ons; a disabled SPU silences its guest voices.
void source_end_frame(uint16_t ctrl);
// One step of the model's volume sweep rule.
void source_sweep_step(Sweep& sweep, uint16_t reg);
// The model's ADPCM nibble rule and its half-band reverb filters, exposed for tests.
int16_t source_decode_nibble(int32_t nibble, uint32_t shift, uint32_t filter, int32_t s1, int32_t s2);
int16_t source_halfband_down(const int16_t* ring64, uint32_t pos);
int16_t source_halfband_up(const int16_t* ring32, uint32_t pos);

// spu_events.cpp: the shadow tap of the frames being rendered.
// Non-null while the tap records: the record of chunk frame f.
SpuShadowFrame* shadow_tap_frame(uint32_t f);
// Notes voice v's output inputs for frame f (the four taps around `index`, clamped to 0..27).
void shadow_tap_voice(SpuShadowFrame* frame, uint32_t v, const int16_t* block28, int32_t index, uint32_t frac,
                      int16_t env, int32_t vol_l, int32_t vol_r);
// Called at every chunk start with the chunk's frame count.
void shadow_tap_begin(uint32_t frames);

// spu_mods.cpp
void mods_reset(void);
const uint8_t* bank_block(uint32_t bank, uint32_t address);

}  // namespace spu

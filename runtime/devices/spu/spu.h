// Sound processor: the register block at 0x1F801C00-0x1F801DFF and the current-volume
// registers at 0x1F801E00-0x1F801E5F, 512 KiB of sound RAM, 24 guest voices, 24 private voices
// for mods, noise, capture, reverb, the CD-audio input ring and the host output ring. It renders
// lazily: nothing is mixed until spu_catch_up, which renders every whole 768-cycle sample period
// that has passed on the guest clock (44,100 stereo frames a second).
#pragma once

#include <cstdint>

extern "C" {

// Full reset: sound RAM, registers, voices, rings, banks; the clock restarts at the current cycle.
void spu_init(void);

// Register access as the bus routes it (one 16-bit access each; a 32-bit write stores its low
// half). Both catch the SPU up first. Reads outside both ranges give 0; writes outside
// 0x1F801C00-0x1F801DFF are ignored.
uint16_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
// SPUCNT without catching up (the interrupt controller's sample-event schedule).
uint16_t spu_ctrl_read(void);
// Renders every whole sample period up to the current guest cycle.
void spu_catch_up(void);

// Sound RAM transfers: DMA channel 4 words and raw access.
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);
uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
// Copies min(length, 0x80000 - position) bytes; 0 for a null destination or a position past the end.
uint32_t spu_ram_peek(uint32_t position, uint8_t* destination, uint32_t length);

// CD-audio input ring (8 seconds of 44,100 Hz stereo frames, interleaved i16 pairs).
void spu_cd_audio_push(const int16_t* frames, int32_t count);
void spu_cd_audio_reset(void);
uint32_t spu_cd_snapshot_bytes(void);
// Writes spu_cd_snapshot_bytes() bytes; answers the bytes written (0 for a null destination).
uint32_t spu_cd_snapshot_write(uint8_t* destination);
int spu_cd_snapshot_validate(const uint8_t* data, uint32_t length);
int spu_cd_snapshot_read(const uint8_t* data, uint32_t length);
// Set when the CD ring was restored from a snapshot; the rollback loader reads and clears it.
extern int g_spu_cd_restored;

// Host output ring (16,384 stereo frames).
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t* destination, uint32_t count);
void spu_output_drop(uint32_t count);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);

// Mod sample banks 1..31 (bank 0 is sound RAM) and private voices 0..23.
int spu_register_sample_bank(uint32_t bank, const uint8_t* bytes, uint32_t length);
uint32_t spu_sample_bank_epoch(void);
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
// Register image: volume left, volume right, pitch, start, ADSR low, ADSR high, current ADSR
// volume (kept, never read), repeat. Mode bit 0: noise; bit 1: send to reverb.
int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* registers, uint32_t mode);
void spu_private_voice_stop(uint32_t mask);
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
uint32_t spu_private_voice_active(void);

// Called once per rendered chunk with the chunk's interleaved stereo frames, changeable in place.
typedef void (*SpuPcmOverlayFn)(int16_t* frames, int32_t count);
void spu_set_pcm_overlay(SpuPcmOverlayFn overlay);
// Asked once per catch-up; non-zero keeps that call's frames out of the output ring.
typedef int (*SpuOutputGateFn)(void);
void spu_set_output_gate(SpuOutputGateFn gate);

// ---- snapshot ----
// Four lengths: 3,332 bytes, plus 3,144 with private voices and 2,101 under the key-timing model.
uint32_t spu_snapshot_bytes(void);
// Catches the SPU up, then writes spu_snapshot_bytes() bytes; answers the bytes written.
uint32_t spu_snapshot_write(uint8_t* destination);
// Checks only; 1 when acceptable.
int spu_snapshot_validate(const uint8_t* data, uint32_t length);
// Checks, then restores; 0 (and nothing changed) when refused.
int spu_snapshot_read(const uint8_t* data, uint32_t length);
int spu_snapshot_len_ok(uint32_t length);
// CRC-32 of the register block, the guest voices and everything after them.
typedef struct SpuPartDigests {
    uint32_t registers;
    uint32_t voices;
    uint32_t rest;
} SpuPartDigests;
void spu_snapshot_part_digests(SpuPartDigests* out);

// ---- diagnostics ----
// Event ring: 1 key on, 2 key off, 3 end, 4 loop, 5 IRQ 9 (voice 0xFF, address the IRQ address).
// Voices 24-47 are the private voices, whose register fields come from their own image.
typedef struct SpuEventRecord {
    uint64_t seq;
    uint32_t frame;
    uint8_t kind;
    uint8_t voice;
    uint16_t pitch;
    uint32_t address;
    uint16_t adsr_lo;
    uint16_t adsr_hi;
    uint16_t vol_l;
    uint16_t vol_r;
} SpuEventRecord;
void spu_event_record(uint8_t kind, uint8_t voice, uint32_t address);
void spu_event_reset(void);
uint64_t spu_event_total(void);
// Copies the newest min(count, held) records, oldest first; answers how many.
uint32_t spu_event_get(SpuEventRecord* destination, uint32_t count);

// Shadow tap: per-frame voice inputs of the chunk being rendered, while the shadow mixer runs.
typedef struct SpuShadowVoice {
    int16_t samples[4];
    float step;
    int16_t env;
    int16_t vol_l;
    int16_t vol_r;
    uint8_t valid;
} SpuShadowVoice;
typedef struct SpuShadowFrame {
    SpuShadowVoice voices[48];
    int16_t main_l;
    int16_t main_r;
    uint32_t enabled;
} SpuShadowFrame;
const SpuShadowFrame* spu_shadow_tap_buffer(void);
int spu_shadow_tap_count(void);

typedef struct SpuDebugInfo {
    uint32_t ctrl;
    uint32_t active_mask;
    int16_t main_vol_l;
    int16_t main_vol_r;
    uint16_t cd_vol_l;
    uint16_t cd_vol_r;
    uint32_t key_on_count;
    uint64_t frames_rendered;
    uint64_t frames_nonsilent;
    uint32_t last_peak;
    uint32_t peak;
    uint32_t cd_frames_queued;
    uint64_t cd_frames_pushed;
    uint64_t cd_frames_overflowed;
    uint64_t cd_frames_underflowed;
} SpuDebugInfo;
void spu_debug_info(SpuDebugInfo* destination);

typedef struct SpuVoiceState {
    uint32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, repeat;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint8_t flags;
    uint8_t index;
    uint16_t frac;
    uint16_t env_level;
    uint8_t env_phase;
    int16_t cur_vol_l;
    int16_t cur_vol_r;
} SpuVoiceState;
// Guest voices 0..23; all zero for another voice. Answers the destination.
SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* destination);

typedef struct SpuGlobalState {
    uint16_t ctrl, main_vol_l, main_vol_r;
    uint32_t kon_latch, koff_latch;
    uint32_t pmon, non, eon;
    uint32_t endx;
    uint32_t active_mask;
    uint16_t irq_flag, reverb_enable;
    uint32_t irq_addr, rev_start, rev_cur, capture_pos;
    uint16_t noise;
    uint32_t sweep_l_mask, sweep_r_mask;
    uint32_t main_sweep;
} SpuGlobalState;
void spu_get_global_state(SpuGlobalState* destination);

}  // extern "C"

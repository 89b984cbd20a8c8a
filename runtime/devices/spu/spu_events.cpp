// SPU diagnostics: the event ring (key on/off, block ends and loops, IRQ 9), the shadow tap of
// per-frame voice inputs for the shadow mixer check, and the summary records of the debug
// server's queries. Nothing here changes what the SPU renders.
#include <cstring>

#include "runtime/devices/spu/spu_internal.h"

namespace spu {

namespace {

// Written in every run: sized to the minutes of events the debug commands
// show (docs/diagnostics.md has the budget).
constexpr uint32_t kEventRing = 1u << 16;
// The ring size is a power of two, so a mask does the work of a modulo: event 65536 lands in slot
// 0 again.
constexpr uint32_t kEventMask = kEventRing - 1;

SpuEventRecord s_events[kEventRing];
// Events since the last reset, and the number the next one gets. s_event_idx is this count modulo
// the ring size; the two must advance and reset together, because spu_event_get finds its slots
// from s_event_seq alone.
uint64_t s_event_seq = 0;
uint32_t s_event_idx = 0;

SpuShadowFrame s_shadow_tap[kChunkFrames];
int s_shadow_tap_frame = 0;
bool s_shadow_recording = false;

// Answers both modes at half scale. For a fixed volume the left shift drops bit 15 and the
// arithmetic right shift copies bit 14 into the sign: 0x3FFF stays 16383, while 0x7FFF becomes -1.
int16_t shown_volume(uint16_t reg, const Sweep& sweep) {
    return (reg & kVolSweepMode) ? (int16_t)(sweep.level / 2) : (int16_t)(uint16_t)(reg << 1) >> 1;
}

// Full scale, twice what shown_volume answers: a fixed 0x3FFF gives 32766.
int16_t current_volume(uint16_t reg, const Sweep& sweep) {
    return (reg & kVolSweepMode) ? sweep.level : fixed_volume(reg);
}

uint32_t active_guest_mask() {
    uint32_t mask = 0;
    for (uint32_t v = 0; v < kGuestVoices; v++)
        if (g_spu.voices[v].active) mask |= 1u << v;
    return mask;
}

}  // namespace

// A null answer is how the renderers learn that nothing is being recorded, so callers must test it
// before writing.
SpuShadowFrame* shadow_tap_frame(uint32_t f) {
    return s_shadow_recording && f < kChunkFrames ? &s_shadow_tap[f] : nullptr;
}

void shadow_tap_voice(SpuShadowFrame* frame, uint32_t v, const int16_t* block28, int32_t index, uint32_t frac,
                      int16_t env, int32_t vol_l, int32_t vol_r) {
    SpuShadowVoice& e = frame->voices[v];
    for (int32_t k = 0; k < 4; k++) {
        // The index may already be 28 or more, because the tap runs before the next block is
        // fetched. Clamping keeps every read inside the 28 samples: index 0 takes 0, 0, 1, 2 and
        // index 27 takes 26, 27, 27, 27.
        int32_t i = index - 1 + k;
        i = i < 0 ? 0 : (i > 27 ? 27 : i);
        e.samples[k] = block28[i];
    }
    // The 12-bit fraction becomes 0 to just under 1: 0x800 gives 0.5.
    e.step = (float)frac / 4096.0f;
    e.env = env;
    e.vol_l = (int16_t)(vol_l / 2);
    e.vol_r = (int16_t)(vol_r / 2);
    e.valid = 1;
}

void shadow_tap_begin(uint32_t frames) {
    s_shadow_recording = spu_shadow_enabled() != 0;
    // Zeroed before the early return, so that readers don't take an earlier chunk's frames for
    // current ones.
    s_shadow_tap_frame = 0;
    if (!s_shadow_recording) return;
    if (frames > kChunkFrames) frames = kChunkFrames;
    // Voices that are not tapped in a frame keep valid at 0 through this clear. Idle and disabled
    // chunks tap nothing, so their counted frames stay all zero.
    std::memset(s_shadow_tap, 0, frames * sizeof(SpuShadowFrame));
    s_shadow_tap_frame = (int)frames;
}

}  // namespace spu

using namespace spu;

extern "C" {

void spu_event_record(uint8_t kind, uint8_t voice, uint32_t address) {
    SpuEventRecord& e = s_events[s_event_idx & kEventMask];
    // The slot may hold an overwritten event, whose register fields would otherwise survive in a
    // record without a valid voice.
    e = SpuEventRecord{};
    e.seq = s_event_seq;
    e.frame = (uint32_t)s_frame_count;
    e.kind = kind;
    e.voice = voice;
    e.address = address;
    // A voice number of 48 or more has no registers to read, so those fields stay zero.
    if (voice < kVoices) {
        const uint16_t* regs = voice_regs(voice);
        e.pitch = regs[kPitch];
        e.adsr_lo = regs[kAdsrLo];
        e.adsr_hi = regs[kAdsrHi];
        e.vol_l = regs[kVolL];
        e.vol_r = regs[kVolR];
    }
    s_event_seq++;
    s_event_idx = (s_event_idx + 1) & kEventMask;
}

// Records past the counters are never read, so emptying the ring needs no clearing pass.
void spu_event_reset(void) {
    s_event_seq = 0;
    s_event_idx = 0;
}

uint64_t spu_event_total(void) {
    return s_event_seq;
}

// Copies the newest events, oldest first, limited by the request, the events recorded and the ring
// size.
uint32_t spu_event_get(SpuEventRecord* destination, uint32_t count) {
    if (!destination || s_event_seq == 0) return 0;
    uint64_t n = count;
    if (n > s_event_seq) n = s_event_seq;
    if (n > kEventRing) n = kEventRing;
    const uint64_t first = s_event_seq - n;
    // With 70000 events and a count of 100, first is 69900, which is slot 4364.
    for (uint64_t i = 0; i < n; i++) destination[i] = s_events[(first + i) & kEventMask];
    return (uint32_t)n;
}

const SpuShadowFrame* spu_shadow_tap_buffer(void) {
    return s_shadow_tap;
}

int spu_shadow_tap_count(void) {
    return s_shadow_tap_frame;
}

void spu_debug_info(SpuDebugInfo* d) {
    if (!d) return;
    *d = SpuDebugInfo{};
    d->ctrl = g_spu.regs[kRegCtrl];
    d->active_mask = active_guest_mask();
    d->main_vol_l = shown_volume(g_spu.regs[kRegMainVolL], g_spu.main_sweep[0]);
    d->main_vol_r = shown_volume(g_spu.regs[kRegMainVolR], g_spu.main_sweep[1]);
    d->cd_vol_l = g_spu.regs[kRegCdVolL];
    d->cd_vol_r = g_spu.regs[kRegCdVolR];
    d->key_on_count = g_spu.key_on_count;
    d->frames_rendered = g_spu.render_frames;
    d->frames_nonsilent = g_spu.nonzero_frames;
    d->last_peak = (uint32_t)g_spu.last_peak;
    d->peak = (uint32_t)g_spu.peak;
    d->cd_frames_queued = g_cd_ring.count;
    d->cd_frames_pushed = g_cd_ring.pushed;
    d->cd_frames_overflowed = g_cd_ring.overflow;
    d->cd_frames_underflowed = g_cd_ring.underflow;
}

// A voice number past the guest voices gives a zeroed record; private voices can't be queried
// here.
SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* d) {
    if (!d) return d;
    *d = SpuVoiceState{};
    if (voice >= kGuestVoices) return d;
    const Voice& v = g_spu.voices[voice];
    const uint16_t* regs = voice_regs(voice);
    d->active = v.active;
    d->vol_l = regs[kVolL];
    d->vol_r = regs[kVolR];
    d->pitch = regs[kPitch];
    d->start = regs[kStart];
    d->adsr_lo = regs[kAdsrLo];
    d->adsr_hi = regs[kAdsrHi];
    d->repeat = regs[kRepeat];
    d->cur_addr = v.cur_addr;
    d->repeat_addr = v.repeat_addr;
    d->flags = v.flags;
    d->index = (uint8_t)v.index;
    d->frac = (uint16_t)v.frac;
    d->env_level = (uint16_t)v.env_level;
    d->env_phase = v.env_phase;
    // The volume in effect now, at full scale, whereas vol_l and vol_r above are the raw register
    // values.
    d->cur_vol_l = current_volume(regs[kVolL], g_spu.voice_sweep[voice][0]);
    d->cur_vol_r = current_volume(regs[kVolR], g_spu.voice_sweep[voice][1]);
    return d;
}

void spu_get_global_state(SpuGlobalState* d) {
    if (!d) return;
    *d = SpuGlobalState{};
    const uint16_t* r = g_spu.regs;
    d->ctrl = r[kRegCtrl];
    d->main_vol_l = r[kRegMainVolL];
    d->main_vol_r = r[kRegMainVolR];
    d->kon_latch = g_spu.kon_latch & kGuestVoiceMask;
    d->koff_latch = g_spu.koff_latch & kGuestVoiceMask;
    d->pmon = reg_pair(kRegPmonLo);
    d->non = reg_pair(kRegNonLo);
    d->eon = reg_pair(kRegEonLo);
    d->endx = g_spu.endx & kGuestVoiceMask;
    d->active_mask = active_guest_mask();
    d->irq_flag = g_spu.irq_flag;
    d->reverb_enable = (r[kRegCtrl] & kCtrlReverbWrite) ? 1 : 0;
    // The register counts 8-byte units: 0x200 means byte address 0x1000.
    d->irq_addr = (uint32_t)r[kRegIrqAddr] * 8;
    d->rev_start = (uint32_t)r[kRegRevStart] * 8;
    d->rev_cur = g_spu.rev_cur;
    d->capture_pos = g_spu.capture_pos;
    d->noise = g_spu.noise_lfsr;
    for (uint32_t v = 0; v < kGuestVoices; v++) {
        // Each voice owns eight consecutive halfwords, so voice 3 has its left volume at index 24
        // and its right at 25.
        if (r[v * kVoiceRegs + kVolL] & kVolSweepMode) d->sweep_l_mask |= 1u << v;
        if (r[v * kVoiceRegs + kVolR] & kVolSweepMode) d->sweep_r_mask |= 1u << v;
    }
    if (r[kRegMainVolL] & kVolSweepMode) d->main_sweep |= 1;
    if (r[kRegMainVolR] & kVolSweepMode) d->main_sweep |= 2;
}

}  // extern "C"

// SPU register block, reset, key on/off, the IRQ 9 address check and the lazy sample clock.
#include <cstring>

#include "runtime/devices/spu/spu_internal.h"

namespace spu {

// spu_init clears this whole structure bytewise and puts back only what it saved, so a new field
// starts at zero after each reset.
SpuState g_spu;

namespace {

// Voice registers come first in the block: index / kVoiceRegs is the voice, and the remainder is
// the register within it.
constexpr uint32_t kGuestVoiceRegCount = kGuestVoices * kVoiceRegs;

// Fixed module buffers: rendering never allocates.
int16_t s_block[kChunkFrames * 2];
// Voice sums, kept apart from the finished mix so that tap 3 can measure them.
int16_t s_sums[kChunkFrames * 2];

// The key-timing model always shows the sweep level, which it refreshes every frame.
uint16_t current_volume(uint16_t reg, const Sweep& sweep) {
    if (g_spu.source_key_timing) return (uint16_t)sweep.level;
    return (uint16_t)((reg & kVolSweepMode) ? sweep.level : fixed_volume(reg));
}

// A fixed volume takes effect at once; a sweep setting restarts its counter from the current level.
// Under the key-timing model the register only takes effect when the next frame renders.
void write_volume(Sweep& sweep, uint16_t value) {
    if (g_spu.source_key_timing) return;
    if (!(value & kVolSweepMode)) sweep.level = fixed_volume(value);
    sweep.counter = 0;
}

// Bits 0-5 are the SPUCNT bits latched when the last chunk started, so a mode change shows
// only once the SPU has rendered past it.
uint16_t read_status() {
    const uint16_t latched = g_spu.regs[kRegStat] & 0x3F;
    if (g_spu.source_key_timing) {
        uint16_t value = latched;
        // Under this model only the value 2 in bits 4-5 sets bit 7. The other path copies bit 5
        // up, so 2 and 3 both set it.
        if (((latched >> 4) & 3) == 2) value |= 0x80;
        if (g_spu.irq_flag) value |= 0x40;
        // The flag trails the capture position by 2: at 0x201 it is still clear here but already
        // set in the other model.
        if ((g_spu.capture_pos - 2) & 0x200) value |= 0x800;
        return value;
    }
    uint16_t value = latched | (uint16_t)((latched & 0x20) << 2);
    if (g_spu.irq_flag) value |= 0x40;
    if (g_spu.capture_pos & 0x200) value |= 0x800;
    return value;
}

// Most registers read back as last written. The exceptions are values the SPU changes itself:
// sweep levels, envelope levels, the end flags and the status.
uint16_t read_register(uint32_t index) {
    const uint16_t reg = g_spu.regs[index];
    if (index < kGuestVoiceRegCount) {
        const uint32_t v = index / kVoiceRegs;
        const uint32_t r = index % kVoiceRegs;
        if ((r == kVolL || r == kVolR) && !g_spu.source_key_timing)
            return (reg & kVolSweepMode) ? (uint16_t)g_spu.voice_sweep[v][r].level : reg;
        if (r == kAdsrVol) return (uint16_t)g_spu.voices[v].env_level;
        return reg;
    }
    switch (index) {
        case kRegMainVolL:
        case kRegMainVolR: {
            // The register shows the written setting under this model; the moving level is still
            // readable through the current-volume registers.
            if (g_spu.source_key_timing) return reg;
            const Sweep& s = g_spu.main_sweep[index - kRegMainVolL];
            return (reg & kVolSweepMode) ? (uint16_t)s.level : reg;
        }
        case kRegEndxLo:
            return (uint16_t)g_spu.endx;
        case kRegEndxHi:
            return (uint16_t)(g_spu.endx >> 16);
        case kRegStat:
            return read_status();
        case kRegCurMainL:
        case kRegCurMainR: {
            // Relies on left and right being neighbours in both register pairs and in main_sweep.
            const uint32_t side = index - kRegCurMainL;
            return current_volume(g_spu.regs[kRegMainVolL + side], g_spu.main_sweep[side]);
        }
        default:
            return reg;
    }
}

// The raw value is already in g_spu.regs; this only applies its side effects on the voice.
void write_voice_register(uint32_t index, uint16_t value) {
    const uint32_t v = index / kVoiceRegs;
    const uint32_t r = index % kVoiceRegs;
    if (r == kVolL || r == kVolR) {
        write_volume(g_spu.voice_sweep[v][r], value);
    } else if (r == kRepeat) {
        // Registers hold addresses in 8-byte units, so 0x0200 means byte 0x1000.
        g_spu.voices[v].repeat_addr = ((uint32_t)value * 8) & kBlockMask;
        if (g_spu.source_key_timing) g_spu.source.decode[v].repeat_set = 1;
    } else if (r == kAdsrVol && g_spu.source_key_timing) {
        // Without the key-timing model such a write changes only the register image, and reads
        // keep giving the live envelope.
        g_spu.voices[v].env_level = (int16_t)value;
    }
}

// Key on and key off take voices 0-15 from the low register and 16-23 from the high one.
uint32_t latch_half(uint32_t& latch, bool high, uint16_t value) {
    // Only the bits just written are returned, so writing one half does not key the other half's
    // voices again. Writing 3 to the high register yields 0x30000, voices 16 and 17.
    const uint32_t bits = high ? (uint32_t)value << 16 : value;
    latch = (latch & (high ? 0x0000FFFFu : 0xFFFF0000u)) | bits;
    return bits;
}

// Must run after the new value is stored, because irq_check reads the IRQ address from g_spu.regs.
void write_register(uint32_t index, uint16_t value) {
    if (index < kGuestVoiceRegCount) return write_voice_register(index, value);
    switch (index) {
        case kRegMainVolL:
        case kRegMainVolR:
            write_volume(g_spu.main_sweep[index - kRegMainVolL], value);
            break;
        case kRegKonLo:
        case kRegKonHi: {
            const uint32_t bits = latch_half(g_spu.kon_latch, index == kRegKonHi, value);
            // The key-timing model keys voices at the end of the frame.
            if (g_spu.source_key_timing) {
                // Bits accumulate, so a second write before the frame ends adds voices instead of
                // replacing the first set.
                g_spu.source.key_on_pending |= bits & kGuestVoiceMask;
            } else {
                key_on(bits);
            }
            break;
        }
        case kRegKoffLo:
        case kRegKoffHi: {
            const uint32_t bits = latch_half(g_spu.koff_latch, index == kRegKoffHi, value);
            if (g_spu.source_key_timing) {
                g_spu.source.key_off_pending |= bits & kGuestVoiceMask;
            } else {
                key_off(bits);
            }
            break;
        }
        case kRegRevStart:
            // Moving the start of the reverb area also restarts its current position there.
            g_spu.rev_cur = (uint32_t)value * 8;
            break;
        case kRegIrqAddr:
            // The new address may already match the pending transfer position, in which case the
            // interrupt is raised at once.
            if (irq_armed()) irq_check(g_spu.transfer_addr, 2);
            break;
        case kRegTransferAddr:
            transfer_set_address(value);
            break;
        case kRegFifo:
            transfer_fifo_write(value);
            break;
        case kRegCtrl:
            // Clearing the enable bit is the acknowledge.
            if (!(value & kCtrlIrqEnable)) {
                g_spu.irq_flag = 0;
            } else if (irq_armed()) {
                irq_check(g_spu.transfer_addr, 2);
            }
            break;
        default:
            break;
    }
}

// The order matters: the shadow mixer and the overlay get the block in place before tap 0 measures
// it and the output ring takes it. The peak was taken earlier, at rendering. Suppression skips
// only the ring, so the taps and totals still advance.
void hand_off_chunk(uint32_t frames, bool enabled, int32_t chunk_peak, bool suppressed) {
    const int32_t count = (int32_t)frames;
    if (enabled) audio_trace_pcm(3, s_sums, count);
    g_spu.render_frames += frames;
    g_spu.last_peak = chunk_peak;
    if (chunk_peak > g_spu.peak) g_spu.peak = chunk_peak;
    spu_shadow_process(s_block, count);
    if (g_spu.overlay) g_spu.overlay(s_block, count);
    audio_trace_pcm(0, s_block, count);
    if (!suppressed) out_append(s_block, frames);
}

}  // namespace

void clear_voice(uint32_t v) {
    std::memset(&g_spu.voices[v], 0, sizeof(Voice));
}

void key_on(uint32_t mask) {
    mask &= kGuestVoiceMask;
    // The loop shifts mask down to zero, so the key-timing step needs its own copy.
    const uint32_t keyed = mask;
    for (uint32_t v = 0; mask; v++, mask >>= 1) {
        if (!(mask & 1)) continue;
        Voice& voice = g_spu.voices[v];
        // Saved across the clear, which also resets next_bank to 0: a bank binding lasts for one
        // key-on, and the next one plays from sound RAM.
        const uint32_t bank = voice.next_bank;
        clear_voice(v);
        voice.bank = bank;
        voice.active = 1;
        voice.env_phase = kAttack;
        voice.index = 28;  // the first frame fetches the first block
        const uint16_t* regs = voice_regs(v);
        voice.cur_addr = ((uint32_t)regs[kStart] * 8) & kBlockMask;
        voice.repeat_addr = ((uint32_t)regs[kRepeat] * 8) & kBlockMask;
        g_spu.endx &= ~(1u << v);
        g_spu.key_on_count++;
        // Comes after the address set-up so that the record carries the new start address.
        spu_event_record(kEventKeyOn, (uint8_t)v, voice.cur_addr);
    }
    if (g_spu.source_key_timing) source_key_on(keyed);
}

void key_off(uint32_t mask) {
    if (g_spu.source_key_timing) return source_key_off(mask);
    mask &= kGuestVoiceMask;
    for (uint32_t v = 0; mask; v++, mask >>= 1) {
        Voice& voice = g_spu.voices[v];
        // A voice that is not playing is skipped without an event.
        if (!(mask & 1) || !voice.active) continue;
        spu_event_record(kEventKeyOff, (uint8_t)v, voice.cur_addr);
        voice.env_phase = kRelease;
        // Release starts with an empty counter instead of inheriting progress from the previous
        // phase.
        voice.env_counter = 0;
    }
}

// Callers test irq_armed() first. The IRQ address names an 8-byte unit; any access touching it
// raises once until the guest acknowledges through SPUCNT bit 6.
void irq_check(uint32_t address, uint32_t length) {
    // Compares whole 8-byte units. An access of 4 bytes at 0x1006 touches units 0x200 and 0x201,
    // and either one matches.
    const uint32_t a = address & kRamMask;
    const uint32_t unit = g_spu.regs[kRegIrqAddr];
    if (g_spu.irq_flag || unit < (a >> 3) || unit > ((a + length - 1) >> 3)) return;
    g_spu.irq_flag = 1;
    psx_irq_raise(9, unit * 8);
    spu_event_record(kEventIrq, 0xFF, unit * 8);
}

}  // namespace spu

using namespace spu;

extern "C" {

// The overlay and the gate belong to the host, so they are carried across the reset.
void spu_init(void) {
    const SpuPcmOverlayFn overlay = g_spu.overlay;
    const SpuOutputGateFn gate = g_spu.gate;
    mods_reset();
    // Read after mods_reset, so that a change made there survives the clearing below.
    const uint32_t epoch = g_spu.bank_epoch;
    std::memset(&g_spu, 0, sizeof(g_spu));
    g_spu.bank_epoch = epoch;
    g_spu.overlay = overlay;
    g_spu.gate = gate;
    spu_event_reset();
    rings_reset();
    spu_shadow_reset();
    g_spu.clock = psx_cycle_count;
    g_spu.clock_valid = 1;
    // Has to follow the memset, which would wipe any choice stored in g_spu.
    source_select_models();
}

uint16_t spu_read(uint32_t address) {
    spu_catch_up();
    if (address >= kRegBase && address < kRegEnd) return read_register((address - kRegBase) >> 1);
    if (address >= kRegEnd && address < kCurVolEnd) {
        // Each voice takes four bytes, left then right: 0x1F801E06 is voice 1, right.
        const uint32_t v = (address - kRegEnd) >> 2;
        const uint32_t side = (address >> 1) & 1;
        return current_volume(g_spu.regs[v * kVoiceRegs + side], g_spu.voice_sweep[v][side]);
    }
    return 0;
}

void spu_write(uint32_t address, uint32_t value) {
    // Frames due before this write must be rendered with the old register values.
    spu_catch_up();
    if (address < kRegBase || address >= kRegEnd) return;
    const uint16_t v = (uint16_t)value;
    audio_trace_event(1, address, v);
    const uint32_t index = (address - kRegBase) >> 1;
    g_spu.regs[index] = v;
    write_register(index, v);
}

uint16_t spu_ctrl_read(void) {
    return g_spu.regs[kRegCtrl];
}

void spu_catch_up(void) {
    const uint64_t now = psx_cycle_count;
    if (!g_spu.clock_valid) {
        g_spu.clock = now;
        g_spu.clock_valid = 1;
        g_spu.clock_carry = 0;
        return;
    }
    // The guest clock only goes back when a state is loaded: start over from there.
    if (now < g_spu.clock) {
        g_spu.clock = now;
        return;
    }
    // The catching_up test stops a callback that touches the SPU during rendering from starting a
    // second render into the same buffers.
    if (now - g_spu.clock < kCyclesPerFrame || g_spu.catching_up) return;
    uint64_t pending = (now - g_spu.clock) / kCyclesPerFrame;
    // Advances by whole periods only, so the remainder counts towards the next call: 2,000 cycles
    // give 2 frames and leave 464.
    g_spu.clock += pending * kCyclesPerFrame;
    g_spu.catching_up = 1;
    const bool suppressed = g_spu.gate && g_spu.gate() != 0;
    while (pending) {
        // The block buffers hold kChunkFrames frames, so a long gap is rendered in several pieces.
        const uint32_t frames = pending > kChunkFrames ? kChunkFrames : (uint32_t)pending;
        bool enabled = false;
        const int32_t chunk_peak = render_chunk(s_block, s_sums, frames, &enabled);
        hand_off_chunk(frames, enabled, chunk_peak, suppressed);
        pending -= frames;
    }
    g_spu.catching_up = 0;
}

}  // extern "C"

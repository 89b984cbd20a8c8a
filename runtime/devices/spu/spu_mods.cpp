// SPU services for mods and the host: sample banks beside sound RAM, guest voices bound to a bank
// for one key-on, private voices the game never sees, the PCM overlay and the output gate.
#include <cstdlib>
#include <cstring>

#include "runtime/devices/spu/spu_internal.h"

namespace spu {

const uint8_t kSilentEnd[16] = {0x00, kFlagLoopEnd};

namespace {

bool bank_registered(uint32_t bank) {
    return bank >= 1 && bank < kBanks && g_spu.banks[bank].data != nullptr;
}

// Fixed volumes take effect at once; both sweeps restart their counters.
void set_private_volumes(uint32_t voice, uint16_t left, uint16_t right) {
    uint16_t* regs = g_spu.private_regs[voice];
    regs[kVolL] = left;
    regs[kVolR] = right;
    Sweep* sweeps = g_spu.voice_sweep[kGuestVoices + voice];
    if (!(left & kVolSweepMode)) sweeps[0].level = fixed_volume(left);
    if (!(right & kVolSweepMode)) sweeps[1].level = fixed_volume(right);
    sweeps[0].counter = 0;
    sweeps[1].counter = 0;
}

}  // namespace

void mods_reset(void) {
    for (SampleBank& bank : g_spu.banks) {
        std::free(bank.data);
        bank = SampleBank{};
    }
    // 0 is skipped so that a mod's remembered epoch always differs after a reset.
    if (++g_spu.bank_epoch == 0) g_spu.bank_epoch = 1;
    std::memset(g_spu.private_regs, 0, sizeof(g_spu.private_regs));
    std::memset(g_spu.private_modes, 0, sizeof(g_spu.private_modes));
    g_spu.private_enabled = 0;
    for (uint32_t v = kGuestVoices; v < kVoices; v++) clear_voice(v);
}

// A block past the end of its bank, or of a bank that is gone, ends the voice.
const uint8_t* bank_block(uint32_t bank, uint32_t address) {
    if (!bank_registered(bank) || address + 16 > g_spu.banks[bank].length) return kSilentEnd;
    return g_spu.banks[bank].data + address;
}

}  // namespace spu

using namespace spu;

extern "C" {

int spu_register_sample_bank(uint32_t bank, const uint8_t* bytes, uint32_t length) {
    if (bank < 1 || bank >= kBanks || !bytes || length == 0 || length > kRamBytes || length % 16) return 0;
    SampleBank& slot = g_spu.banks[bank];
    if (slot.data) return slot.length == length && std::memcmp(slot.data, bytes, length) == 0 ? 1 : 0;
    uint8_t* copy = (uint8_t*)std::malloc(length);
    if (!copy) return 0;
    std::memcpy(copy, bytes, length);
    slot.data = copy;
    slot.length = length;
    return 1;
}

uint32_t spu_sample_bank_epoch(void) {
    return g_spu.bank_epoch;
}

int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
    if (voice >= kGuestVoices || bank >= kBanks) return 0;
    if (bank != 0 && !bank_registered(bank)) return 0;
    g_spu.voices[voice].next_bank = bank;
    return 1;
}

int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* registers, uint32_t mode) {
    if (!bank_registered(bank) || voice >= kGuestVoices || !registers || mode > 3) return 0;
    g_spu.private_enabled = 1;
    std::memcpy(g_spu.private_regs[voice], registers, sizeof(g_spu.private_regs[voice]));
    g_spu.private_modes[voice] = (uint8_t)mode;
    const uint32_t v = kGuestVoices + voice;
    clear_voice(v);
    Voice& record = g_spu.voices[v];
    record.bank = bank;
    record.env_phase = kAttack;
    record.active = 1;
    record.index = 28;
    record.cur_addr = ((uint32_t)registers[kStart] * 8) & kBlockMask;
    record.repeat_addr = ((uint32_t)registers[kRepeat] * 8) & kBlockMask;
    set_private_volumes(voice, registers[kVolL], registers[kVolR]);
    g_spu.key_on_count++;
    spu_event_record(kEventKeyOn, (uint8_t)v, record.cur_addr);
    return 1;
}

void spu_private_voice_stop(uint32_t mask) {
    for (uint32_t voice = 0; voice < kGuestVoices; voice++) {
        Voice& record = g_spu.voices[kGuestVoices + voice];
        if (!(mask & (1u << voice)) || !record.active) continue;
        spu_event_record(kEventKeyOff, (uint8_t)(kGuestVoices + voice), record.cur_addr);
        record.env_phase = kRelease;
        record.env_counter = 0;
    }
}

int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
    if (voice >= kGuestVoices) return 0;
    set_private_volumes(voice, left, right);
    return 1;
}

uint32_t spu_private_voice_active(void) {
    uint32_t mask = 0;
    for (uint32_t voice = 0; voice < kGuestVoices; voice++)
        if (g_spu.voices[kGuestVoices + voice].active) mask |= 1u << voice;
    return mask;
}

void spu_set_pcm_overlay(SpuPcmOverlayFn overlay) {
    g_spu.overlay = overlay;
}

void spu_set_output_gate(SpuOutputGateFn gate) {
    g_spu.gate = gate;
}

}  // extern "C"

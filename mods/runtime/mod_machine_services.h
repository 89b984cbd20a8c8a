// What native mod code may do that the game itself would do: call a guest
// function (charged or not), store into guest RAM as the host or a CD-ROM
// DMA would, upload samples to sound RAM and pictures to VRAM, complete a
// pending CD read from memory, and use the sound processor's sample banks
// and private voices. Every service that changes the machine refuses (0)
// inside a netplay host-output scope; every refusal is silent and changes
// nothing. Main thread only, where the machine runs.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

extern "C" {

// The function's r2; every register, pc, hi and lo come back as they were.
uint32_t psx_mod_call_guest(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);
// The same without charging guest time; overrun is 1 when the call ran past
// cycle_limit (its timing then stays as the call left it).
uint32_t psx_mod_call_guest_uncharged(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit, int32_t* overrun);
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* cpu, uint32_t address, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                              int32_t* overrun, uint64_t* cycles);

int psx_mod_dma_write_ram(uint32_t address, const uint8_t* data, uint32_t length, int32_t tag);
// Bytes, then whole words from the first aligned address, then bytes;
// refuses a negative length and any range outside guest RAM.
int psx_mod_host_write_ram(uint32_t address, const uint8_t* data, int32_t length);
int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_source, uint32_t length, int stop);
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t guest_source);
int psx_mod_resident_cd_read(uint32_t guest_destination, const uint8_t* data, uint32_t lba, uint32_t count);
int psx_mod_resident_cd_sector(uint32_t lba, const void* sector);

int psx_mod_spu_sample_bank(uint32_t bank, const void* adpcm, uint32_t length);
uint32_t psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* registers, uint32_t mode);
void psx_mod_spu_private_voice_stop(uint32_t mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
uint32_t psx_mod_spu_private_voice_active(void);

}  // extern "C"

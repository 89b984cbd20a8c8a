// Functions and globals of other subsystems that the CD-ROM controller uses.
#pragma once

#include <cstdint>

#include "runtime/machine/event_ring.h"

extern "C" {

// Guest machine core: cycle counter, interrupt controller, DMA channel 3.
extern uint64_t psx_cycle_count;
uint64_t psx_get_cycle_count(void);
void psx_irq_raise(int line, uint32_t detail);
extern uint32_t i_stat;
extern uint32_t i_mask;
uint32_t interrupts_get_cycles_since_vblank(void);
int dma_cdrom_transfer_active(void);
extern uint32_t g_debug_last_store_pc;

// Guest code execution: the function being run, for record stamps only.
extern uint32_t g_debug_current_func_addr;

// Diagnostics: the frame counter (the event ring is declared with its owner).
extern uint64_t s_frame_count;
uint32_t debug_guest_ra(void);

// Netplay.
int psx_netplay_active(void);
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);

// SPU CD-audio input: 44,100 Hz stereo frames in, or the queued frames dropped.
void spu_cd_audio_push(const int16_t* frames, int32_t count);
void spu_cd_audio_reset(void);

// Audio trace: kind 9 reports a run of silent XA frames.
void audio_trace_event(int kind, uint32_t a, uint32_t b);

// Save states and rewind, told about disc changes. The rewind discard answers the number of
// snapshots dropped.
void savestate_set_disc_scope(int number);
int psx_rewind_discard_history(void);
void psx_savestate_menu_note_slots_changed(void);

}  // extern "C"

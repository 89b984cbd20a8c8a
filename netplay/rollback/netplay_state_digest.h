// Per-component CRC-32 digests of the running console that peers exchange to
// prove they hold identical machines, and to tell which component differs
// when they do not. Every digest covers a fixed list of bytes in a fixed
// order; two builds agree only if those lists agree. Main thread only: the
// scratch buffers make the functions non-reentrant.
#pragma once

#include <cstdint>

#include "runtime/include/cpu_state.h"

struct RbeSnapRing;

extern "C" {

// The seven core words: cpu, clock and interrupts, timers, RAM, dirty-page
// bitmap, the title profile's digest (0 without one), and their combination.
struct NetplayCoreDigest {
    uint32_t cpu;
    uint32_t clock_irq;
    uint32_t timers;
    uint32_t ram;
    uint32_t dirty;
    uint32_t mod;
    uint32_t combined;
};

void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigest* record);
uint32_t netplay_core_digest(const CPUState* cpu);
uint32_t netplay_master_digest(const CPUState* cpu);

uint32_t netplay_cdrom_digest(void);
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
uint32_t netplay_baseline_ext_digest(void);
// The five SIO section digests; without a record, the snapshot's length.
uint32_t netplay_sio_digest_parts(uint32_t record[5]);

// Captures the console into the ring entry for `tick`; 1 when stored.
int netplay_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word);
// Loads the blob held for `tick`; 0 when there is none.
int netplay_snap_ring_load(const RbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word);
// One audit line for a saved blob when PSX_RB_SNAP_AUDIT names a folder.
void netplay_snap_audit_note(uint32_t tick, const uint8_t* blob, uint64_t length);

}  // extern "C"

// Data shards: the memoised effect of one call of a guest function (the
// bytes it read with their values, the bytes it wrote with their final
// values, the caller-visible registers it left and the guest cycles it took).
// A later call with the same a0-a3 whose read bytes still hold the recorded
// values is replayed instead of run. Captures are armed at the entry hook,
// fed by the guest memory access layer and closed at the return hook; shards
// persist as ".dss" files under the overlay cache. Off until ds_set_enabled.
// Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kDsMagic = 0x31534450,  // "PDS1"
    kDsHeaderBytes = 124,
    kDsSpaceBytes = 0x800400,  // RAM (8 MB backing) then the 1 KiB scratchpad
    kDsScratchBase = 0x800000,
    kDsPageBytes = 4096,
    kDsTouchBudget = 0x400000,
    kDsBuckets = 64,
    kDsLoadedKeysMax = 256,
    kDsCyclePiece = 2048,
    kDsRegisters = 19,  // r1-r15, r24, r25, HI, LO
};

// Poison causes.
enum { kDsPoisonMmio = 0, kDsPoisonDma, kDsPoisonThread, kDsPoisonBudget, kDsPoisonStale, kDsPoisonCauses };

extern int g_ds_recording;

// Shard folder "<cache>/<game id>/datashards", created 0700. A game id that
// cannot be a folder name leaves data shards without a folder (nothing is
// read or written; memoisation in memory still works).
void ds_init(const char* cache_dir, const char* game_id);
void ds_set_enabled(int flag);
// 1 when a shard was replayed (cpu->pc = return address), 0 to run the function.
int psx_datashard_enter(CPUState* cpu, uint32_t key);
void psx_datashard_ret(CPUState* cpu);

// Capture hooks of the guest memory access layer, the thread switch and DMA.
void ds_note_read(uint32_t address, uint32_t size);
void ds_note_write(uint32_t address, uint32_t size);
void ds_note_mmio(void);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);

size_t ds_stats_json(char* buffer, size_t size);

// The shard folder ("" when none).
const char* ds_directory(void);

// Test support: the clock work of a replay (charge, then the interrupt check
// at the return address), null for the real one; and everything back to the
// start state (shards, statistics, folder, captures).
typedef struct DsReplayClock {
    void (*charge)(uint32_t cycles);
    void (*check)(CPUState* cpu, uint32_t pc);
} DsReplayClock;
void ds_set_replay_clock_for_tests(const DsReplayClock* clock);
void ds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

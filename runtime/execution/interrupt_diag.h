// What the interrupt check remembers about its deliveries: one record per
// delivered exception in a ring, counters for every path the check takes, and
// the queries save states, rewind, netplay and the freeze watchdog ask before
// capturing a console state. Nothing here changes guest behaviour.
#pragma once

#include <stdint.h>

#include "runtime/include/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kIrqCtxRingSize = 4096,
    kIrqCtxSourceSlots = 12,  // request bits 0-10, then 11 for a software interrupt
    kIrqCtxProbeAddress = 0x80079D44u,
};

// 120 bytes, little-endian, the layout the rollback diagnostics read.
typedef struct IrqCtxRecord {
    uint64_t seq;
    uint64_t entry_cycle;
    uint32_t frame;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t sr;
    uint32_t probe_word;
    uint32_t cdrom_dma_active;
    uint32_t vblank;
    uint32_t dma_depth;
    uint32_t resume_candidate;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_saved;
    uint32_t v1_exit, v1_saved;
    uint32_t ra_exit, ra_saved;
    uint32_t restore_dispatches;
    uint32_t sp_entry;
    uint32_t pump_site;
    uint32_t zero;
    uint64_t exit_cycle;
} IrqCtxRecord;

// Counters of the check's paths and of the delivery-decision query; the
// interrupt check increments them.
typedef struct IrqPathCounters {
    uint64_t entry, fast_sr, fast_none, eval;
    uint64_t need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested;
} IrqPathCounters;

extern IrqCtxRecord g_irqctx_ring[kIrqCtxRingSize];
extern uint64_t g_irqctx_seq;
extern IrqPathCounters g_irq_paths;
extern uint64_t g_irq_deliver_count;
extern uint64_t g_vblank_deliver_count;
extern uint64_t g_cdrom_deliver_count;
extern uint64_t exception_entries_total;
extern uint64_t exception_reentry_blocks;
extern uint64_t g_nestgate_depth, g_nestgate_rfepend, g_nestgate_escreason, g_nestgate_iec;
extern uint64_t g_exc_exits_total;
extern uint64_t g_exc_cycles_total;
extern uint64_t g_exc_src_deliveries[kIrqCtxSourceSlots];
extern uint64_t g_exc_src_cycles[kIrqCtxSourceSlots];
extern uint32_t g_psx_irq_delivering;

// Opens the next record (zeroed, entry fields filled from the machine now).
IrqCtxRecord* irqctx_open(CPUState* cpu, uint32_t resume_candidate, uint32_t epc);
// Stamps the exit cycle and adds the record's time to the per-source totals.
void irqctx_close(IrqCtxRecord* record);

void psx_interrupt_delivery_diag(uint64_t* defer, uint64_t* irq, uint64_t* none, uint64_t* sr,
                                 uint64_t* cooldown, uint64_t* nested);
void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* total,
                                   uint64_t* evaluations, uint64_t* deliveries);
void psx_get_freeze_diag(uint64_t* total_checks, uint32_t* dispatch_count_out, uint32_t* in_exception,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks);
void interrupts_log_last_vblank_irqctx(const char* label);
// Folds the frame position, the last serial-port progress cycle and the
// handler flag into h (FNV-1a 64), so two runs can compare interrupt timing.
uint64_t interrupts_cosim_hash(uint64_t h);
void interrupts_cosim_dump(uint32_t* position, uint32_t* in_exception);

void psx_snapshot_host_call_begin(void);
uint32_t psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
uint32_t psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(uint32_t depth);

uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);

// Test support: forget every record and counter.
void interrupt_diag_reset(void);

#ifdef __cplusplus
}
#endif

static_assert(sizeof(IrqCtxRecord) == 120, "exception record is 120 bytes");

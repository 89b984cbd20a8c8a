// The checkpoint of a render pass: everything a guest span can disturb (the
// CPU, RAM, scratchpad, I-cache tags, interrupts, timers, DMA, the GPU's
// pass state and the host's nesting), taken before the span and put back
// after it, and the host's nesting as it stands now to compare with it.
#pragma once

#include <cstdint>

#include "runtime/execution/execution_neighbours.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/icache.h"

inline constexpr uint32_t kRenderPassScratchpadBytes = 1024;

struct RenderPassCheckpoint {
    CPUState cpu;
    uint8_t scratchpad[kRenderPassScratchpadBytes];
    uint32_t icache_tv[kIcacheWords];
    uint32_t i_stat, i_mask, since_vblank;
    uint16_t timer_count[3], timer_target[3];
    uint32_t timer_mode[3], timer_toggle[3], timer_frac[3];
    uint64_t store_count, mmio_count;
    uint32_t last_store_pc, current_func;
    int32_t dispatch_depth;
    uint32_t call_bail;
    uint32_t dma_size, ram_size;
    // Host nesting: what native code, the DMA engines and the interpreter
    // were in the middle of when the pass began.
    uint32_t call_unit_depth;
    int32_t dma_exec_depth, dma_channel, host_store_depth;
    uint32_t dma_madr, dma_bcr, dma_initiator_pc;
    int32_t interp_active, exec_phase;
    uint32_t precise_mode, safe_resume_pc;
    uint32_t ld_delay[4];
    int32_t shard_depth;
    uint32_t shard_entry;
    void (*flush_hook)(void);
    PsxModEntryContext mod_entry;
    uint32_t host_call_depth;
    GteRenderPose pose;
    uint32_t span_lo, span_hi;
};

// The host nesting as it stands now, in the checkpoint's fields.
struct RenderPassNesting {
    uint32_t call_unit_depth;
    int32_t dma_exec_depth, host_store_depth, interp_active, exec_phase;
    uint32_t precise_mode;
    int32_t shard_depth;
    uint32_t shard_entry;
    void (*flush_hook)(void);
    PsxModEntryContext mod_entry;
    uint32_t host_call_depth, span_lo, span_hi;
    uint32_t ld_pending;
};

// The checkpoint last taken.
const RenderPassCheckpoint& render_pass_checkpoint();
// Takes the checkpoint: 0, or the stage that failed (1 RAM, 2 DMA, 3 GPU).
int render_pass_checkpoint_take(const CPUState* cpu);
// Puts the machine back as the checkpoint holds it.
void render_pass_checkpoint_restore(CPUState* cpu);
// Whether the held RAM and DMA copies still fit the machine, so the next
// eye of a pair may start from them.
bool render_pass_checkpoint_reusable();
// Whether a DMA copy has been made (the state hash covers DMA from then on).
bool render_pass_checkpoint_dma_held();
RenderPassNesting render_pass_nesting_now();

// Takes and restores a render pass's checkpoint of the machine.
#include "runtime/frame/render_pass_checkpoint.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/sio_snapshot.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/precise/checkpoints.h"
#include "runtime/frame/frame_neighbours.h"
#include "runtime/frame/frame_trace.h"
#include "runtime/frame/stereo_shed.h"
#include "runtime/gpu/gpu_precise.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/gte/gte_timeline.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/mod_memory.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"

extern "C" {
extern uint32_t g_debug_last_store_pc;
extern int32_t g_psx_dispatch_depth;
extern uint32_t g_precise_mode;
}

namespace {

constexpr uint32_t kScratchpadBytes = kRenderPassScratchpadBytes;

// One record for the whole process: each successful take overwrites the one before, so checkpoints
// do not nest.
RenderPassCheckpoint s_ck;
// The bulk copies live outside the record, so clearing s_ck on each take keeps their allocations
// for the next pass.
std::vector<uint8_t> s_ram_copy;
std::vector<uint8_t> s_dma_copy;

}  // namespace

// Hands out the live record, not a copy; the next successful take changes what the reference
// shows.
const RenderPassCheckpoint& render_pass_checkpoint() {
    return s_ck;
}

// Returns 0 when taken, 1 when the RAM buffer cannot be allocated and 3 when the GPU save is
// refused. Both of those steps come before s_ck is cleared, so a return of 1 or 3 leaves the
// earlier record's fields as they were.
int render_pass_checkpoint_take(const CPUState* cpu) {
    const uint32_t ram = g_psx_ram_size;
    // The buffer only grows. After an 8 MB take, a 2 MB take still owns 8 MB but fills the first 2
    // MB, so s_ck.ram_size, not the vector's size, is the valid length.
    if (s_ram_copy.size() < ram) {
        try {
            s_ram_copy.resize(ram);
        } catch (...) {
            return 1;
        }
    }
    // At least one byte is allocated even for a zero-sized snapshot, because a non-empty buffer is
    // what render_pass_checkpoint_dma_held tests.
    if (s_dma_copy.empty()) s_dma_copy.resize(dma_snapshot_bytes() ? dma_snapshot_bytes() : 1);
    if (!gpu_pass_checkpoint_save()) return 3;
    s_ck = RenderPassCheckpoint{};
    s_ck.cpu = *cpu;
    std::memcpy(s_ck.scratchpad, g_psx_scratchpad, kScratchpadBytes);
    std::memcpy(s_ck.icache_tv, g_psx_icache_tv, sizeof(s_ck.icache_tv));
    s_ck.i_stat = i_stat;
    s_ck.i_mask = i_mask;
    s_ck.since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(s_ck.timer_count, s_ck.timer_mode, s_ck.timer_target, s_ck.timer_toggle, s_ck.timer_frac);
    s_ck.store_count = g_guest_store_count;
    s_ck.mmio_count = g_mmio_access_count;
    s_ck.last_store_pc = g_debug_last_store_pc;
    s_ck.current_func = g_debug_current_func_addr;
    s_ck.dispatch_depth = g_psx_dispatch_depth;
    s_ck.call_bail = g_psx_call_bail;
    s_ck.dma_size = dma_snapshot_bytes();
    s_ck.ram_size = ram;
    s_ck.call_unit_depth = g_call_unit_depth;
    s_ck.dma_exec_depth = g_dma_exec_depth;
    s_ck.dma_channel = g_dma_cur_ch;
    s_ck.host_store_depth = g_host_store_depth;
    s_ck.dma_madr = g_dma_cur_madr;
    s_ck.dma_bcr = g_dma_cur_bcr;
    s_ck.dma_initiator_pc = g_dma_initiator_pc;
    s_ck.interp_active = g_dirty_interp_active;
    s_ck.exec_phase = g_exec_phase;
    s_ck.precise_mode = g_precise_mode;
    s_ck.safe_resume_pc = g_dirty_safe_resume_pc;
    dirty_ram_ld_delay_save(s_ck.ld_delay);
    overlay_loader_native_nesting(&s_ck.shard_depth, &s_ck.shard_entry);
    s_ck.flush_hook = g_overlay_flush_pending_cycles;
    mod_runtime_function_entry_context_save(&s_ck.mod_entry);
    s_ck.host_call_depth = psx_snapshot_host_call_depth();
    gte_render_pose_get(&s_ck.pose);
    dirty_ram_span_get(&s_ck.span_lo, &s_ck.span_hi);
    // The sizing above runs just while the buffer is empty; this one covers a snapshot that has
    // grown since.
    if (s_dma_copy.size() < s_ck.dma_size) s_dma_copy.resize(s_ck.dma_size);
    dma_snapshot_write(s_dma_copy.data());
    std::memcpy(s_ram_copy.data(), g_psx_ram, ram);
    // Opened last, once no failure return remains, and paired with the rollback that ends the
    // restore.
    gte_precision_checkpoint_begin();
    return 0;
}

// Needs an earlier take that returned 0, which it does not check: a zeroed record would be written
// over the machine. The record and buffers are not cleared afterwards.
void render_pass_checkpoint_restore(CPUState* cpu) {
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_copy.data(), s_ck.dma_size);
    timers_set_snapshot(s_ck.timer_count, s_ck.timer_mode, s_ck.timer_target, s_ck.timer_toggle, s_ck.timer_frac);
    interrupts_set_cycles_since_vblank(s_ck.since_vblank);
    i_stat = s_ck.i_stat;
    i_mask = s_ck.i_mask;
    std::memcpy(g_psx_ram, s_ram_copy.data(), s_ck.ram_size);
    // The memcpy goes around the guest store path, so the whole rewritten range is reported by
    // hand.
    psx_kernel_bless_note_range(0, s_ck.ram_size);
    std::memcpy(g_psx_scratchpad, s_ck.scratchpad, kScratchpadBytes);
    std::memcpy(g_psx_icache_tv, s_ck.icache_tv, sizeof(s_ck.icache_tv));
    // The tags were also overwritten directly, so the cache code is told once they are in place.
    psx_icache_note_tags_rewritten();
    *cpu = s_ck.cpu;
    // Must follow both the i_stat and i_mask writes and the CPU copy: the interrupt-pending bit in
    // Cause derives from the first two, and the copy would overwrite an earlier refresh.
    psx_irq_refresh_cause_ip2();
    g_guest_store_count = s_ck.store_count;
    g_mmio_access_count = s_ck.mmio_count;
    g_debug_last_store_pc = s_ck.last_store_pc;
    g_debug_current_func_addr = s_ck.current_func;
    g_psx_dispatch_depth = s_ck.dispatch_depth;
    g_psx_call_bail = s_ck.call_bail;
    // Depths are assigned their saved values rather than counted down, so they come out right even
    // when an aborted span skipped its own exits.
    g_call_unit_depth = s_ck.call_unit_depth;
    g_dma_exec_depth = s_ck.dma_exec_depth;
    g_host_store_depth = s_ck.host_store_depth;
    g_dma_cur_ch = s_ck.dma_channel;
    g_dma_cur_madr = s_ck.dma_madr;
    g_dma_cur_bcr = s_ck.dma_bcr;
    g_dma_initiator_pc = s_ck.dma_initiator_pc;
    g_dirty_interp_active = s_ck.interp_active;
    g_exec_phase = s_ck.exec_phase;
    g_precise_mode = s_ck.precise_mode;
    g_dirty_safe_resume_pc = s_ck.safe_resume_pc;
    dirty_ram_ld_delay_restore(s_ck.ld_delay);
    overlay_loader_set_native_nesting(s_ck.shard_depth, s_ck.shard_entry);
    g_overlay_flush_pending_cycles = s_ck.flush_hook;
    mod_runtime_function_entry_context_restore(&s_ck.mod_entry);
    psx_snapshot_host_call_restore(s_ck.host_call_depth);
    gte_render_pose_set(&s_ck.pose);
    dirty_ram_span_set(s_ck.span_lo, s_ck.span_hi);
    render_pass_mod_arenas_rollback();
    // Closes what gte_precision_checkpoint_begin opened at the end of the take.
    gte_precision_checkpoint_rollback();
}

// Compares sizes, not contents: a checkpoint taken with 2 MB of RAM is refused once the machine
// has 8 MB, but one made stale by guest code still passes. The caller has to know that nothing ran
// since the take.
bool render_pass_checkpoint_reusable() {
    return !s_ram_copy.empty() && !s_dma_copy.empty() && s_ck.ram_size == g_psx_ram_size &&
           s_ck.dma_size == dma_snapshot_bytes() && s_ram_copy.size() >= g_psx_ram_size;
}

// Tells that the DMA buffer exists, not that a checkpoint succeeded; it is sized before the GPU
// save, so a take that returned 3 also makes this true.
bool render_pass_checkpoint_dma_held() {
    return !s_dma_copy.empty();
}

// Samples the live nesting state through the same globals and getters as the take, without
// touching s_ck, so the result can be set against a held checkpoint.
RenderPassNesting render_pass_nesting_now() {
    RenderPassNesting n{};
    n.call_unit_depth = g_call_unit_depth;
    n.dma_exec_depth = g_dma_exec_depth;
    n.host_store_depth = g_host_store_depth;
    n.interp_active = g_dirty_interp_active;
    n.exec_phase = g_exec_phase;
    n.precise_mode = g_precise_mode;
    overlay_loader_native_nesting(&n.shard_depth, &n.shard_entry);
    n.flush_hook = g_overlay_flush_pending_cycles;
    mod_runtime_function_entry_context_save(&n.mod_entry);
    n.host_call_depth = psx_snapshot_host_call_depth();
    dirty_ram_span_get(&n.span_lo, &n.span_hi);
    // The save call fills four words, of which the last alone is kept here; the checkpoint holds
    // the full set.
    uint32_t ld[4];
    dirty_ram_ld_delay_save(ld);
    n.ld_pending = ld[3];
    return n;
}

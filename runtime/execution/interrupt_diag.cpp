/*
 * Records each delivered exception and answers questions about the interrupt check's state. A
 * delivery opens a ring record before the handler runs, fills in its exit fields afterwards and
 * closes it, which charges the elapsed cycles to the sources that were pending. The query
 * functions copy counters out through optional pointers. A separate host call depth, together with
 * the pump site and the resume PC latch, decides whether a console state may be captured at a
 * given PC.
 */
#include "runtime/execution/interrupt_diag.h"

#include <stdio.h>
#include <string.h>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupts.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/vblank.h"

extern "C" {

// A record sits at its sequence number modulo 4096, so record 4096 overwrites record 0. A pointer
// into the ring is good until that many further records have been opened.
IrqCtxRecord g_irqctx_ring[kIrqCtxRingSize];
uint64_t g_irqctx_seq = 0;
IrqPathCounters g_irq_paths = {};
uint64_t g_irq_deliver_count = 0;
uint64_t g_vblank_deliver_count = 0;
uint64_t g_cdrom_deliver_count = 0;
uint64_t exception_entries_total = 0;
uint64_t exception_reentry_blocks = 0;
uint64_t g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
uint64_t g_exc_exits_total = 0;
uint64_t g_exc_cycles_total = 0;
uint64_t g_exc_src_deliveries[kIrqCtxSourceSlots];
uint64_t g_exc_src_cycles[kIrqCtxSourceSlots];
// Raised while the delivery models the fetch of the interrupted instruction, and lowered before
// the handler is entered.
uint32_t g_psx_irq_delivering = 0;

}  // extern "C"

namespace {

constexpr uint32_t kSourceBits = 11;
constexpr uint32_t kSoftwareSlot = 11;

uint32_t s_snapshot_host_call_depth = 0;

constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Bytes taken least significant first, whatever the host's byte order.
uint64_t fnv1a_le(uint64_t h, uint64_t value, int bytes) {
    // Two bytes of 0x1234 are folded as 0x34, then 0x12; bytes of the value above the given width
    // are ignored.
    for (int i = 0; i < bytes; i++) {
        h ^= (value >> (8 * i)) & 0xFF;
        h *= kFnvPrime;
    }
    return h;
}

void put64(uint64_t* out, uint64_t v) {
    if (out) *out = v;
}

// Site kinds whose resume point the interpreter can re-enter exactly.
bool site_kind_resumable(uint32_t site) {
    return (site >= 1 && site <= 4) || site == 6;
}

}  // namespace

extern "C" {

// Must run before the exception is entered, because SR, the request bits and the stack pointer are
// sampled as the interrupted code left them. The exit fields stay zero until the delivery fills
// them in.
IrqCtxRecord* irqctx_open(CPUState* cpu, uint32_t resume_candidate, uint32_t epc) {
    IrqCtxRecord* r = &g_irqctx_ring[g_irqctx_seq % kIrqCtxRingSize];
    memset(r, 0, sizeof(*r));
    r->seq = g_irqctx_seq++;
    r->entry_cycle = psx_get_cycle_count();
    r->frame = (uint32_t)s_frame_count;
    r->i_stat = i_stat;
    r->i_mask = i_mask;
    r->sr = cpu->cop0[kCop0Sr];
    r->probe_word = cpu->read_word ? cpu->read_word(kIrqCtxProbeAddress) : 0;
    r->cdrom_dma_active = (uint32_t)dma_cdrom_transfer_active();
    // Bit 0 must be both requested and unmasked; a masked VBlank does not mark the record.
    r->vblank = (i_stat & i_mask & 1u) ? 1u : 0u;
    r->dma_depth = (uint32_t)g_dma_exec_depth;
    r->resume_candidate = resume_candidate;
    r->epc = epc;
    r->sp_entry = cpu->gpr[29];
    r->pump_site = (uint32_t)g_cosim_dirty_pump_site;
    return r;
}

void irqctx_close(IrqCtxRecord* r) {
    r->exit_cycle = psx_get_cycle_count();
    uint64_t dt = r->exit_cycle - r->entry_cycle;
    g_exc_exits_total++;
    g_exc_cycles_total += dt;
    // Uses the request bits sampled at entry, since the handler has normally acknowledged them by
    // now.
    uint32_t pending = r->i_stat & r->i_mask & ((1u << kSourceBits) - 1);
    if (pending == 0) {
        g_exc_src_deliveries[kSoftwareSlot]++;
        g_exc_src_cycles[kSoftwareSlot] += dt;
        return;
    }
    for (uint32_t i = 0; i < kSourceBits; i++) {
        if (!(pending & (1u << i))) continue;
        g_exc_src_deliveries[i]++;
        // Every pending source is charged the whole time. With sources 0 and 2 pending for 300
        // cycles, both slots gain 300 while the overall total gains 300 once, so the slots can add
        // up to more than the total.
        g_exc_src_cycles[i] += dt;
    }
}

void psx_interrupt_delivery_diag(uint64_t* defer, uint64_t* irq, uint64_t* none, uint64_t* sr,
                                 uint64_t* cooldown, uint64_t* nested) {
    put64(defer, g_irq_paths.need_defer);
    put64(irq, g_irq_paths.need_irq);
    put64(none, g_irq_paths.skip_none);
    put64(sr, g_irq_paths.skip_sr);
    put64(cooldown, g_irq_paths.skip_cooldown);
    put64(nested, g_irq_paths.skip_nested);
}

void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_sr, uint64_t* fast_none, uint64_t* total,
                                   uint64_t* evaluations, uint64_t* deliveries) {
    put64(entries, g_irq_paths.entry);
    put64(fast_sr, g_irq_paths.fast_sr);
    put64(fast_none, g_irq_paths.fast_none);
    put64(total, psx_interrupt_total_checks());
    put64(evaluations, g_irq_paths.eval);
    put64(deliveries, g_irq_deliver_count);
}

void psx_get_freeze_diag(uint64_t* total_checks, uint32_t* dispatch_count_out, uint32_t* in_exception,
                         uint64_t* cooldown_left, uint64_t* entries, uint64_t* reentry_blocks) {
    put64(total_checks, psx_interrupt_total_checks());
    if (dispatch_count_out) *dispatch_count_out = dispatch_count;
    if (in_exception) *in_exception = (uint32_t)psx_get_in_exception();
    if (cooldown_left) {
        // The deadline is an absolute cycle and may lie in the past; the comparison keeps the
        // unsigned difference from wrapping. A deadline of 1000 at cycle 900 gives 100, and at
        // cycle 1200 gives 0.
        uint64_t until = psx_interrupt_cooldown_deadline();
        uint64_t now = psx_get_cycle_count();
        *cooldown_left = until > now ? until - now : 0;
    }
    put64(entries, exception_entries_total);
    put64(reentry_blocks, exception_reentry_blocks);
}

// Walks back from the newest record and prints the first one marked as a VBlank. The span stops at
// the records actually written, so unused zeroed slots are not visited.
void interrupts_log_last_vblank_irqctx(const char* label) {
    if (g_irqctx_seq == 0) return;
    uint64_t span = g_irqctx_seq < (uint64_t)kIrqCtxRingSize ? g_irqctx_seq : (uint64_t)kIrqCtxRingSize;
    for (uint64_t k = 1; k <= span; k++) {
        const IrqCtxRecord& r = g_irqctx_ring[(g_irqctx_seq - k) % kIrqCtxRingSize];
        if (!r.vblank) continue;
        fprintf(stderr,
                "quelvaron: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                label ? label : "?", (unsigned long long)r.seq, (unsigned long long)r.entry_cycle, r.restored,
                r.same_thread, r.reason, r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
        fflush(stderr);
        return;
    }
}

// Order and byte widths are part of the result: two runs can be compared only if both fold 4, 8
// and 1 bytes in this sequence.
uint64_t interrupts_cosim_hash(uint64_t h) {
    h = fnv1a_le(h, interrupts_get_cycles_since_vblank(), 4);
    h = fnv1a_le(h, interrupts_last_sio_progress_cycle(), 8);
    return fnv1a_le(h, (uint8_t)psx_get_in_exception(), 1);
}

void interrupts_cosim_dump(uint32_t* position, uint32_t* in_exception) {
    if (position) *position = interrupts_get_cycles_since_vblank();
    if (in_exception) *in_exception = (uint32_t)psx_get_in_exception();
}

void psx_snapshot_host_call_begin(void) {
    s_snapshot_host_call_depth++;
}

// An end without a matching begin leaves the depth at 0 instead of wrapping, which would block
// captures for good.
uint32_t psx_snapshot_host_call_end(void) {
    if (s_snapshot_host_call_depth) s_snapshot_host_call_depth--;
    return s_snapshot_host_call_depth;
}

void psx_snapshot_host_call_reset(void) {
    s_snapshot_host_call_depth = 0;
}
void psx_snapshot_host_call_depth_reset(void) {
    s_snapshot_host_call_depth = 0;
}
uint32_t psx_snapshot_host_call_depth(void) {
    return s_snapshot_host_call_depth;
}
// A long jump out of a handler skips the pending end calls, so the delivery puts back the depth it
// saved on entry.
void psx_snapshot_host_call_restore(uint32_t depth) {
    s_snapshot_host_call_depth = depth;
}

uint32_t psx_irq_resume_context_snapshot_site(void) {
    return (uint32_t)g_cosim_dirty_pump_site;
}
uint32_t psx_irq_resume_context_snapshot_pc(void) {
    return g_dirty_safe_resume_pc;
}

// Outside a pump (site 0) the absence of a mod function and of a host call is enough. Inside one,
// the capture also needs a shallow dispatch, no handler, no native call unit and a resumable site,
// because the host stack is not part of the state.
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if (psx_mod_function_entry_active() || s_snapshot_host_call_depth) return 0;
    uint32_t site = (uint32_t)g_cosim_dirty_pump_site;
    if (site == 0) return 1;
    return g_psx_dispatch_depth <= 1 && pc != 0 && (pc & 3) == 0 && !psx_get_in_exception() &&
           g_call_unit_depth == 0 && g_dirty_safe_resume_pc != 0 &&
           ((g_dirty_safe_resume_pc ^ pc) & 0x1FFFFFFFu) == 0 && site_kind_resumable(site);
}

int psx_irq_resume_context_snapshot_safe(void) {
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

void interrupt_diag_reset(void) {
    // No delivery may be open here: its record would lose the entry cycle, and closing it would
    // charge all time since cycle 0.
    memset(g_irqctx_ring, 0, sizeof(g_irqctx_ring));
    g_irqctx_seq = 0;
    g_irq_paths = IrqPathCounters{};
    g_irq_deliver_count = g_vblank_deliver_count = g_cdrom_deliver_count = 0;
    exception_entries_total = exception_reentry_blocks = 0;
    g_nestgate_depth = g_nestgate_rfepend = g_nestgate_escreason = g_nestgate_iec = 0;
    g_exc_exits_total = g_exc_cycles_total = 0;
    memset(g_exc_src_deliveries, 0, sizeof(g_exc_src_deliveries));
    memset(g_exc_src_cycles, 0, sizeof(g_exc_src_cycles));
    g_psx_irq_delivering = 0;
    s_snapshot_host_call_depth = 0;
}

}  // extern "C"

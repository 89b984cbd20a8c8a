// Kept apart from the register file so that a test build may stand in a
// recording DMA device for the clock without pulling these definitions in.
#include "runtime/machine/dma/dma_clock.h"

#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma_internal.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/neighbours.h"

using namespace qdma;

namespace {

uint32_t min_u32(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

bool channel_delivers(int ch) {
    return ((g_core.dicr >> (16 + ch)) & 1) && (g_core.dicr & kDicrMasterEnable);
}

// Branch-free, so the device table's every scan and step pays a few
// instructions for the usual case of no delayed completion.
bool any_delayed() {
    uint32_t any = 0;
#pragma GCC unroll 8
    for (const Delayed& d : g_core.delayed) any |= d.pending;
    return any != 0;
}

void advance_delayed(uint32_t elapsed) {
    if (!any_delayed()) return;
    for (int ch = 0; ch < kDmaChannels; ch++) {
        Delayed& d = g_core.delayed[ch];
        if (!d.pending) continue;
        if (d.cycles > elapsed) {
            d.cycles -= elapsed;
            continue;
        }
        d = Delayed{};
        complete_transfer(ch);
    }
}

uint32_t to_next_edge() {
    return kDsmEdge - (uint32_t)(psx_get_cycle_count() & (kDsmEdge - 1));
}

// The interrupt answers count an edge only for a running row whose channel
// could raise interrupt 3 at it.
bool model_edge_counts(bool irq_form) {
    if (!irq_form) return dsm_any_running() || mdec_source_active();
    for (int row = 0; row < kDsmRows; row++)
        if (dsm[row].running && channel_delivers(dsm_row_channel(row))) return true;
    return false;
}

uint32_t engine_irq_term(const Engine& e) {
    if (!e.active || !e.left) return kNone;
    return e.credit >= e.left ? 0 : e.left - e.credit;
}

// No engine, walker or delayed completion.
bool nothing_in_flight() {
    const uint32_t busy = g_core.gpu_block.active | g_core.mdec[0].active | g_core.mdec[1].active |
                          g_core.cdrom.active | g_core.walker.active;
    return busy == 0 && !any_delayed();
}

// Nothing in flight, no model row running and no MDEC model: every term of
// next_event answers "none".
bool idle() {
    return nothing_in_flight() && !dsm_any_running() && !mdec_source_active();
}

// What next_event answers when not idle; out of line, so that the usual
// idle answer needs no stack frame.
__attribute__((noinline)) uint32_t busy_next_event(bool irq_form, bool deliverable) {
    uint32_t m = kNone;
    auto counts = [&](int ch) { return !deliverable || channel_delivers(ch); };
    if (counts(kChGpu)) m = min_u32(m, gpu_block_cycles_to_event());
    for (int ch = kChMdecIn; ch <= kChMdecOut; ch++) {
        if (!counts(ch)) continue;
        m = min_u32(m, irq_form ? engine_irq_term(g_core.mdec[ch]) : mdec_cycles_to_event(ch, false));
    }
    if (counts(kChCdrom) && !g_models.cd) {
        m = irq_form ? min_u32(m, engine_irq_term(g_core.cdrom)) : cdrom_cycles_to_event(false, m);
    }
    if (counts(kChGpu)) m = min_u32(m, walker_channel_cycles_to_event());
    if (any_delayed())
        for (int ch = 0; ch < kDmaChannels; ch++)
            if (g_core.delayed[ch].pending && counts(ch)) m = min_u32(m, g_core.delayed[ch].cycles);
    if (model_edge_counts(irq_form)) m = min_u32(m, to_next_edge());
    return m;
}

uint32_t next_event(bool irq_form, bool deliverable) {
    return idle() ? kNone : busy_next_event(irq_form, deliverable);
}

// A step with nothing in flight and no model selected (whose edges are
// serviced on every step) changes nothing.
bool step_changes_nothing() {
    return nothing_in_flight() && !dsm_models_selected() && !mdec_source_active();
}

__attribute__((noinline)) void advance_busy(uint32_t elapsed) {
    g_dma_exec_depth++;
    if ((dsm_models_selected() || mdec_source_active()) && !source_gpu_runtime_active())
        dsm_service_edges(psx_get_cycle_count());
    if (g_core.mdec[0].active) advance_mdec_channel(kChMdecIn, elapsed);
    if (g_core.mdec[1].active) advance_mdec_channel(kChMdecOut, elapsed);
    if (walker_runs()) walker_drive(elapsed);
    if (g_core.gpu_block.active && dpcr_enabled(kChGpu) && (g_core.ch[kChGpu].chcr & kChcrStart))
        advance_gpu_block(elapsed);
    if (!g_models.cd && g_core.cdrom.active) advance_cdrom(elapsed);
    advance_delayed(elapsed);
    g_dma_exec_depth--;
}

}  // namespace

extern "C" {

void dma_advance(uint32_t elapsed) {
    if (elapsed == 0 || step_changes_nothing()) return;
    advance_busy(elapsed);
}

uint32_t dma_cycles_to_internal_event(void) {
    return next_event(false, false);
}

uint32_t dma_cycles_to_irq(uint32_t mask) {
    return (mask & (1u << 3)) ? next_event(true, false) : kNone;
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) {
    return (mask & (1u << 3)) ? next_event(true, true) : kNone;
}

uint32_t dma_cpu_read_penalty(void) {
    return g_dma_cpu_read_wait;
}

}  // extern "C"

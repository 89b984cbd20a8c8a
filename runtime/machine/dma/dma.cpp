/*
 * Turns guest accesses to the DMA registers into transfers. A write passes through write_register
 * to the native or the model CHCR rules, and both can end in try_execute, which tests the start
 * conditions and hands the channel to its runner. A runner either moves its words at once and then
 * completes or parks a delayed completion, or arms an engine that the clock drives later.
 * Completion updates CHCR, sets the channel's flag in DICR and raises the interrupt only when the
 * master flag goes from clear to set. The register state is shared through g_core, and the master
 * flag is computed when DICR is read.
 */
#include "runtime/machine/dma/dma.h"

#include <stdio.h>
#include <string.h>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dma/dma_internal.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/fatal.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

extern "C" {
int g_dma_exec_depth = 0;
// Minus one means that no channel is current; dma_init puts it back to that.
int g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;
uint32_t g_dma_initiator_pc = 0;
}

namespace qdma {

Core g_core;
ModelSelect g_models;

// Whatever bit the caller passes as the master flag is dropped and computed again: the force bit
// sets it alone, otherwise the master enable and at least one channel flag are both needed.
uint32_t dicr_with_master(uint32_t dicr) {
    bool master = (dicr & kDicrForce) || ((dicr & kDicrMasterEnable) && (dicr & kDicrFlags));
    return (dicr & ~kDicrMasterFlag) | (master ? kDicrMasterFlag : 0);
}

// Clears the two low bits, so a MADR of 0x1007 starts at 0x1004, and wraps the address into RAM.
uint32_t ram_start(uint32_t madr) {
    return madr & g_psx_ram_mask & 0x7FFFFC;
}

// Wraps at both ends of RAM: with a 2 MB mask of 0x1FFFFF, stepping down from 0 gives 0x1FFFFC.
uint32_t ram_step(uint32_t address, uint32_t chcr) {
    uint32_t next = (chcr & kChcrDecrement) ? address - 4 : address + 4;
    return next & g_psx_ram_mask & 0x7FFFFF;
}

// The block count matters only in sync mode 1; the other modes take the block size alone as the
// length.
uint32_t block_words(uint32_t bcr, uint32_t chcr) {
    return sync_mode(chcr) == 1 ? bs_of(bcr) * ba_of(bcr) : bs_of(bcr);
}

bool any_model_active() {
    return dsm_models_selected() || mdec_source_active();
}

// The interrupt follows the edge of the master flag. If another channel's flag already holds it
// up, this channel's flag is still set but no second interrupt is raised. The extra bits go only
// into the interrupt's detail argument, not into DICR.
void flag_and_raise(int ch, uint32_t extra) {
    uint32_t old = g_core.dicr;
    // Enable bits start at 16 and flags at 24, so channel 2 tests bit 18 and sets bit 26.
    bool enabled = (g_core.dicr >> (16 + ch)) & 1;
    // Without any timing model the flag also needs the master enable; the
    // recorded reference timing sets it from the channel enable alone.
    if (enabled && (any_model_active() || (g_core.dicr & kDicrMasterEnable))) g_core.dicr |= 1u << (24 + ch);
    if (!master_on(old) && master_on(g_core.dicr))
        psx_irq_raise(kPsxIrqDma, (int)(((g_core.dicr >> 24) & 0x7F) | extra));
}

void complete_transfer(int ch) {
    // Both values are sampled before the flag and the interrupt change them, so that the trace
    // entry can show before and after.
    uint32_t dicr_before = dma_get_dicr();
    uint32_t istat_before = i_stat;
    g_core.ch[ch].chcr &= kChcrDoneClear;
    flag_and_raise(ch, 0);
    trace_write(kDmaTraceComplete, ch, 0, 0, 0, dicr_before, istat_before);
    event_ring_record_aux(6, ch, (int)g_core.ch[ch].chcr);
    event_ring_record_aux(10, ch + 1, (int)g_core.ch[ch].chcr);
}

// Ends the transfer through the force bit instead of the channel's flag, so the interrupt does not
// depend on the channel's enable bit. It is still raised only if the master flag was clear.
void raise_bus_error(int ch) {
    uint32_t old = g_core.dicr;
    g_core.ch[ch].chcr &= kChcrDoneClear;
    g_core.dicr |= kDicrForce;
    if (!master_on(old)) psx_irq_raise(kPsxIrqDma, (int)((g_core.dicr >> 24) & 0x7F));
}

namespace {

// A zero block size on the CD-ROM channel stands for the sector length the drive reports: at 512
// words, sync mode 1 with a block count of 2 gives 1024.
uint32_t start_word_count(int ch) {
    const Regs& r = g_core.ch[ch];
    if (ch == kChCdrom && (r.bcr & 0xFFFF) == 0) {
        uint32_t sector = (uint32_t)cdrom_dma_sector_word_count();
        return sync_mode(r.chcr) == 1 ? sector * ba_of(r.bcr) : sector;
    }
    return block_words(r.bcr, r.chcr);
}

// Sync mode 1 multiplies two fields and can give absurd lengths. Exactly 0x80000 words passes;
// 0x1000 words times 0x81 blocks is 0x81000 and halts.
void check_length(int ch) {
    const Regs& r = g_core.ch[ch];
    if (sync_mode(r.chcr) != 1) return;
    uint32_t words = start_word_count(ch);
    if (words <= kDmaInsaneWords) return;
    char msg[160];
    snprintf(msg, sizeof msg,
             "DMA ch%d insane transfer length 0x%X words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)", ch, words,
             r.madr, r.bcr, r.chcr);
    psx_fatal_halt(msg);
}

// The data has already moved when this is called; only the completion waits, counted down by
// dma_advance. During a render pass it completes at once instead.
void park_delayed(int ch, uint32_t words, uint32_t cycles) {
    if (g_psx_render_pass_active) return complete_transfer(ch);
    g_core.delayed[ch] = Delayed{1, words, cycles};
}

// Only sync mode 1 moves data. A BCR of 0x00040010 reads 16 times 4, or 64 words, and completes 64
// cycles later; a count of zero leaves MADR alone and completes immediately.
void run_gpu_vram_read() {
    Regs& r = g_core.ch[kChGpu];
    bool blocks = sync_mode(r.chcr) == 1;
    // No substitution for zero here: a zero field reads nothing.
    uint32_t count = blocks ? (r.bcr & 0xFFFF) * (r.bcr >> 16) : 0;
    uint32_t address = ram_start(r.madr);
    for (uint32_t i = 0; i < count; i++) {
        psx_write_word(address, gpu_read_gpuread());
        address = ram_step(address, r.chcr);
    }
    if (count) r.madr = address & kMadrMask;
    if (count) return park_delayed(kChGpu, count, count);
    complete_transfer(kChGpu);
}

void run_gpu_linked_list() {
    Regs& r = g_core.ch[kChGpu];
    if (r.madr & kMadrBusError) return raise_bus_error(kChGpu);
    // An active walk is continued, not begun again; a new one is set up only when none is active.
    // Either way the CPU hold follows.
    if (g_core.walker.active) {
        if ((r.madr & kMadrMask) != (g_core.walker.node & kMadrMask)) ot_note_restart();
    } else {
        walker_start_channel();
    }
    walker_hold_cpu();
}

// All words move in this call, in the direction CHCR gives, and MADR is left just past the last
// one. Only the completion is spread over time.
void run_spu() {
    Regs& r = g_core.ch[kChSpu];
    uint32_t words = block_words(r.bcr, r.chcr);
    uint32_t address = ram_start(r.madr);
    bool to_spu = r.chcr & kChcrToDevice;
    audio_trace_event(to_spu ? 8 : 11, words, address);
    for (uint32_t i = 0; i < words; i++) {
        if (to_spu) {
            spu_dma_write(psx_read_word(address));
        } else {
            psx_write_word(address, spu_dma_read());
        }
        address = ram_step(address, r.chcr);
    }
    r.madr = address & kMadrMask;
    // The product is taken in 64 bits and capped, since a wrapped 32-bit value would complete a
    // long transfer far too early.
    uint64_t cycles = (uint64_t)words * kSpuCyclesPerWord;
    park_delayed(kChSpu, words, cycles > kNone ? kNone : (uint32_t)cycles);
}

// No device answers on this channel: transfers to RAM store zeros, transfers from RAM read and
// discard the words, and completion is immediate.
void run_pio() {
    Regs& r = g_core.ch[kChPio];
    uint32_t words = block_words(r.bcr, r.chcr);
    uint32_t address = ram_start(r.madr);
    for (uint32_t i = 0; i < words; i++) {
        if (r.chcr & kChcrToDevice) {
            (void)psx_read_word(address);
        } else {
            psx_write_word(address, 0);
        }
        address = ram_step(address, r.chcr);
    }
    r.madr = address & kMadrMask;
    complete_transfer(kChPio);
}

// Builds a list backwards through RAM whatever direction CHCR holds, and leaves MADR unchanged.
// With MADR 0x1008 and a count of 3, 0x1008 links to 0x1004, 0x1004 links to 0x1000, and 0x1000
// gets the end word.
void run_otc() {
    Regs& r = g_core.ch[kChOtc];
    uint32_t count = bs_of(r.bcr);
    uint32_t address = ram_start(r.madr);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t link = (i + 1 == count) ? kOtcLastWord : (address - 4) & kMadrMask;
        psx_write_word(address, link);
        address = (address - 4) & g_psx_ram_mask & 0x7FFFFF;
    }
    complete_transfer(kChOtc);
}

// Runs between context_enter and context_leave in try_execute, after the start conditions have
// been met.
void run_channel(int ch) {
    Regs& r = g_core.ch[ch];
    bool to_device = r.chcr & kChcrToDevice;
    switch (ch) {
        case kChMdecIn:
        case kChMdecOut:
            return arm_mdec(ch);
        case kChGpu:
            if (!to_device) return run_gpu_vram_read();
            if (sync_mode(r.chcr) == 2) return run_gpu_linked_list();
            // The engine must be armed before the CPU hold, which works on the armed block.
            arm_gpu_block();
            return gpu_block_hold_cpu();
        case kChCdrom:
            if (!to_device) return start_async_cdrom_transfer();
            // Towards the drive nothing moves and nothing is flagged.
            r.chcr &= kChcrDoneClear;
            return;
        case kChSpu:
            return run_spu();
        case kChPio:
            return run_pio();
        default:
            return run_otc();
    }
}

void write_dicr(uint32_t value, uint32_t mask) {
    uint32_t dicr_before = dma_get_dicr();
    uint32_t istat_before = i_stat;
    // This bit cannot be set by a write while a timing model is active.
    if (any_model_active()) value &= ~kDicrBit6;
    uint32_t old = g_core.dicr;
    uint32_t m = mask & kDicrWritable;
    uint32_t next = (old & ~m) | (value & m);
    // Writing one to a channel flag acknowledges it. The mask applies too, so a byte write to the
    // low bits leaves pending flags alone.
    next &= ~(value & mask & kDicrFlags);
    g_core.dicr = next & ~kDicrMasterFlag;
    // A register write can raise the interrupt by itself, for instance by turning on the master
    // enable while a channel flag is pending.
    if (!master_on(old) && master_on(g_core.dicr))
        psx_irq_raise(kPsxIrqDma, (int)((g_core.dicr >> 24) & 0x7F));
    trace_write(kDmaTraceDicrWrite, -1, 0, value, mask, dicr_before, istat_before);
}

// Handles CHCR writes while a linked-list walk is held. Without the start bit in the mask, the
// write only stores the other bits and neither starts nor stops the walk.
void write_chcr_walking(uint32_t merged, uint32_t mask) {
    Regs& r = g_core.ch[kChGpu];
    if (!(r.chcr & kChcrStart)) {
        // A paused or finished walk: the same list resumes only from where it stopped.
        if ((mask & kChcrStart) && (merged & kChcrStart)) {
            // Any other mode or address means a different transfer, so the old walk is dropped
            // before try_execute sees the channel.
            if (!(sync_mode(merged) == 2 && r.madr == (g_core.walker.node & kMadrMask)))
                cancel_async_transfer(kChGpu);
            r.chcr = merged;
            return try_execute(kChGpu);
        }
        r.chcr = merged;
        return;
    }
    if (!(mask & kChcrStart)) {
        r.chcr = merged;
        return;
    }
    if (merged & kChcrStart) {
        r.chcr = merged;
        return try_execute(kChGpu);
    }
    // Outside a payload the walk can be cancelled on the spot. Inside one, CHCR is not stored
    // here; walker_pause_write receives the merged value.
    if (g_core.walker.stage != kDmaLlStagePayload) {
        r.chcr = merged;
        return cancel_async_transfer(kChGpu);
    }
    walker_pause_write(merged);
}

void write_chcr_native(int ch, uint32_t value, uint32_t mask) {
    Regs& r = g_core.ch[ch];
    uint32_t merged = (value & mask) | (r.chcr & ~mask);
    // A started walk whose channel is disabled in DPCR takes the plain path below instead.
    if (ch == kChGpu && g_core.walker.active && ((r.chcr & kChcrStart) == 0 || dpcr_enabled(kChGpu)))
        return write_chcr_walking(merged, mask);
    r.chcr = merged;
    if (!(mask & kChcrStart)) return;
    if (!(merged & kChcrStart)) return cancel_async_transfer(ch);
    try_execute(ch);
}

// Applies the write rules used under a timing model: fewer writable bits, a fixed decrement
// direction for OTC, and a start only on a rising start bit when a model row takes the channel.
void write_chcr_model(int ch, uint32_t value, uint32_t mask) {
    Regs& r = g_core.ch[ch];
    uint32_t writable = ch == kChOtc ? kChcrOtcModelWritable : kChcrModelWritable;
    uint32_t m = mask & writable;
    uint32_t old = r.chcr;
    uint32_t merged = (value & m) | (old & ~m);
    if (ch == kChOtc) merged |= kChcrDecrement;
    int running = dsm_running_row_of(ch);
    // A row that is already running is never started again by a write; clearing the start bit
    // stops it.
    if (running >= 0) {
        r.chcr = merged;
        if (!(merged & kChcrStart)) dsm_stop_row(running);
        return;
    }
    if (ch == kChPio) {
        r.chcr = merged;
        return;
    }
    bool rising = !(old & kChcrStart) && (merged & kChcrStart);
    // dsm_kick_machine receives only the channel number, so the new CHCR is put in the register
    // for the query. The old value is then restored because write_chcr_native merges against it.
    uint32_t saved = r.chcr;
    r.chcr = merged;
    bool has_row = dsm_kick_machine(ch) >= 0;
    r.chcr = saved;
    if (rising && has_row) {
        r.chcr = merged;
        return try_execute(ch);
    }
    if (ch == kChOtc && !has_row) {
        r.chcr = merged;
        if (rising) return try_execute(ch);
        // Clearing the start bit drops a parked completion, so no flag or interrupt comes from it
        // later.
        if ((old & kChcrStart) && !(merged & kChcrStart)) g_core.delayed[ch] = Delayed{};
        return;
    }
    write_chcr_native(ch, value, m);
}

void write_register(uint32_t address, uint32_t value, uint32_t mask) {
    if (address == kDmaRegDpcr) {
        g_core.dpcr = (value & mask) | (g_core.dpcr & ~mask);
        return;
    }
    if (address == kDmaRegDicr) return write_dicr(value, mask);
    if (address < kDmaRegBase || address >= kDmaRegChannelEnd) {
        g_io_openbus_writes++;
        return;
    }
    // Each channel has 16 bytes of registers: 0x1F8010A8 is channel 2, offset 8, its CHCR.
    int ch = (int)((address - kDmaRegBase) >> 4);
    Regs& r = g_core.ch[ch];
    switch (address & 0xF) {
        case 0x0:
            r.madr = ((value & mask) | (r.madr & ~mask)) & kMadrMask;
            return;
        case 0x4:
            r.bcr = (value & mask) | (r.bcr & ~mask);
            return;
        case 0x8:
            if (any_model_active()) return write_chcr_model(ch, value, mask);
            return write_chcr_native(ch, value, mask);
        case 0xC:
            // The CHCR mirror exists only under the recorded reference timing.
            if (any_model_active()) write_chcr_model(ch, value, mask);
            return;
        default:
            g_io_openbus_writes++;
    }
}

}  // namespace

// The model row is asked before the DPCR enable is tested, so a channel taken by a row never
// reaches that test here.
void try_execute(int ch) {
    Regs& r = g_core.ch[ch];
    if (!(r.chcr & kChcrStart)) return;
    int row = dsm_kick_machine(ch);
    if (row >= 0) return dsm_arm(row, ch);
    if (ch == kChPio && any_model_active()) return;
    if (!dpcr_enabled(ch)) return;
    if (!any_model_active()) r.chcr &= ~kChcrTrigger;
    // Counted and traced before the run, because the runners may change MADR and CHCR.
    uint32_t words = start_word_count(ch);
    trace_write(kDmaTraceStart, ch, words, 0, 0, dma_get_dicr(), i_stat);
    event_ring_record_aux(5, ch, (int)r.chcr);
    event_ring_record_aux(9, ch + 1, (int)words);
    if (!(ch == kChGpu && sync_mode(r.chcr) == 2)) check_length(ch);
    // Kept per channel, since an engine may still be moving data long after other stores have
    // replaced the debug value.
    g_core.initiator_pc[ch] = g_debug_last_store_pc;
    Context saved = context_enter(ch, r.madr, r.bcr);
    run_channel(ch);
    context_leave(saved);
}

}  // namespace qdma

using namespace qdma;

extern "C" {

void dma_init(void) {
    models_reset_rows(psx_get_cycle_count());
    g_dma_cpu_read_wait = 0;
    dsm_wait_live = 0;
    g_models = ModelSelect{};
    models_init();
    memset(&g_core, 0, sizeof g_core);
    engines_reset();
    // The choice needs models_init to have run. Neither value enables a channel: no digit of
    // 0x07654321 has its bit 3 set.
    g_core.dpcr = any_model_active() ? 0 : 0x07654321u;
    g_core.dicr = 0;
    g_dma_exec_depth = 0;
    g_dma_cur_ch = -1;
    g_dma_cur_madr = 0;
    g_dma_cur_bcr = 0;
    g_dma_initiator_pc = 0;
    diag_reset();
}

uint32_t dma_read(uint32_t address) {
    if (address == kDmaRegDpcr) return g_core.dpcr;
    if (address == kDmaRegDicr) return dma_get_dicr();
    if (address < kDmaRegBase || address >= kDmaRegChannelEnd) {
        g_io_openbus_reads++;
        return 0;
    }
    int ch = (int)((address - kDmaRegBase) >> 4);
    const Regs& r = g_core.ch[ch];
    switch (address & 0xF) {
        case 0x0:
            return r.madr;
        case 0x4:
            return r.bcr;
        case 0x8:
            // Reading CHCR of the GPU channel is also counted as a poll for the walk statistics.
            if (ch == kChGpu) ot_note_chcr_read(g_core.walker.active != 0);
            return r.chcr;
        case 0xC:
            return any_model_active() ? r.chcr : 0;
        default:
            g_io_openbus_reads++;
            return 0;
    }
}

void dma_write(uint32_t address, uint32_t value) {
    dma_write_masked(address, value, 0xFFFFFFFFu);
}

void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) {
    // Decided once, so that the service before and the service after the write stay paired.
    bool service = any_model_active() && !g_models.write_serviced;
    if (service) dsm_write_service_before();
    write_register(address, value, mask);
    if (service) dsm_write_service_after();
}

uint32_t dma_get_dpcr(void) {
    return g_core.dpcr;
}
uint32_t dma_get_dicr(void) {
    return dicr_with_master(g_core.dicr);
}

// Bit n is the start bit of channel n, so a transfer whose data has moved but whose completion is
// parked still counts as busy.
uint32_t dma_channels_busy_mask(void) {
    uint32_t mask = 0;
    for (int ch = 0; ch < kDmaChannels; ch++)
        if (g_core.ch[ch].chcr & kChcrStart) mask |= 1u << ch;
    return mask;
}

int dma_gpu_linked_list_active(void) {
    return g_core.walker.active || dsm[kDsmRowLl].running;
}

// An armed engine is not enough: a cleared start bit or a channel disabled in DPCR makes the
// answer zero.
int dma_cdrom_transfer_active(void) {
    const Regs& r = g_core.ch[kChCdrom];
    return g_core.cdrom.active && (r.chcr & kChcrStart) && !(r.chcr & kChcrToDevice) &&
           dpcr_enabled(kChCdrom);
}

}  // extern "C"

/*
 * Records DMA activity for debug readers: register and completion events, CD-ROM transfers,
 * ordering-table walks and CPU holds. Each ring is indexed by a running count masked to the ring
 * size, so new entries overwrite the oldest while the count keeps growing. A CD-ROM record is
 * opened, fed word by word and closed, and enters its ring only at the close. The ring getters
 * hand out pointers to the live storage, so its contents can change after the call.
 */
#include "runtime/machine/dma/dma_diag.h"

#include <string.h>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/machine/dma/dma_internal.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

// A change that alters a record's size stops the build here; swapping fields of equal size does
// not.
static_assert(sizeof(DmaTraceRecord) == 88, "trace record layout");
static_assert(sizeof(DmaCdHistoryRecord) == 224, "CD-ROM history record layout");
static_assert(sizeof(DmaOtStats) == 288, "ordering-table statistics layout");
static_assert(sizeof(DmaDebugState) == 176, "state record layout");

namespace {

// The ring holds closed transfers only, and seq counts those; the one in progress stays in
// active_entry.
struct CdHistory {
    DmaCdHistoryRecord active_entry;
    DmaCdHistoryRecord ring[kDmaCdHistoryRecords];
    uint64_t seq;
    bool active;
};

struct Trace {
    DmaTraceRecord ring[kDmaTraceRecords];
    uint64_t seq;
};

// The poll count and the start cycle belong to the current walk, while stats accumulates over all
// walks.
struct OtTracking {
    DmaOtStats stats;
    uint32_t polls_this_walk;
    uint64_t walk_start_cycle;
};

struct Holds {
    DmaHoldRecord ring[kDmaHoldRecords];
    DmaHoldStats stats;
};

Trace s_trace;
CdHistory s_cd;
OtTracking s_ot;
Holds s_holds;

// Saturates instead of truncating: 0x100000005 becomes 0xFFFFFFFF, not 5.
uint32_t sat32(uint64_t v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)v;
}

// Without a drive snapshot the fields keep the zeros that cd_history_open gave the record.
void note_cd_start(DmaCdHistoryRecord& rec) {
    CdromDebugSnapshot cd;
    if (!cdrom_debug_snapshot(&cd)) return;
    rec.lba = (int32_t)cd.last_block;
    rec.sector_size = (int32_t)cd.fifo_size;
    rec.sector_read_pos_start = (int32_t)cd.fifo_pos;
    rec.mode = cd.mode;
    rec.sector_available_start = (uint8_t)(cd.fifo_has_data != 0);
}

void note_cd_end(DmaCdHistoryRecord& rec) {
    CdromDebugSnapshot cd;
    if (!cdrom_debug_snapshot(&cd)) return;
    rec.sector_read_pos_end = (int32_t)cd.fifo_pos;
    rec.sector_available_end = (uint8_t)(cd.fifo_has_data != 0);
}

}  // namespace

namespace qdma {

// Clears the trace and the CD-ROM history only; walk and hold statistics carry on across dma_init.
void diag_reset() {
    memset(&s_trace, 0, sizeof s_trace);
    memset(&s_cd, 0, sizeof s_cd);
}

// Call it after the change being traced: the caller supplies DICR and the interrupt status from
// before, and the values after are read here.
void trace_write(uint32_t kind, int ch, uint32_t words, uint32_t value, uint32_t mask, uint32_t dicr_before,
                 uint32_t istat_before) {
    // The mask replaces a modulo, which works only while the ring size is a power of two.
    DmaTraceRecord& r = s_trace.ring[s_trace.seq & (kDmaTraceRecords - 1)];
    r = DmaTraceRecord{};
    r.sequence = s_trace.seq++;
    r.cycle = psx_get_cycle_count();
    r.frame = (uint32_t)s_frame_count;
    r.kind = kind;
    r.channel = ch;
    r.words = words;
    // A DICR write belongs to no channel and passes -1, so it records the register, value and mask
    // in place of the channel's registers.
    if (kind == kDmaTraceDicrWrite) {
        r.reg_address = kDmaRegDicr;
        r.value = value;
        r.mask = mask;
    } else if (ch >= 0) {
        r.madr = g_core.ch[ch].madr;
        r.bcr = g_core.ch[ch].bcr;
        r.chcr = g_core.ch[ch].chcr;
    }
    r.dpcr = g_core.dpcr;
    r.dicr_before = dicr_before;
    r.dicr_after = dma_get_dicr();
    r.istat_before = istat_before;
    r.istat_after = i_stat;
    r.function = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
}

// ---- CD-ROM history ----
void cd_history_open() {
    // A record still open is closed with reason 0 first, so a new transfer does not overwrite it
    // unsaved.
    if (s_cd.active) cd_history_close(0);
    const Regs& r = g_core.ch[kChCdrom];
    DmaCdHistoryRecord& rec = s_cd.active_entry;
    rec = DmaCdHistoryRecord{};
    rec.frame_start = (uint32_t)s_frame_count;
    rec.start_address = ram_start(r.madr);
    rec.address = rec.start_address;
    // The engine's total must already be set for the new transfer when the record is opened.
    rec.total_words = g_core.cdrom.total;
    rec.bcr = r.bcr;
    rec.chcr = r.chcr;
    rec.dpcr = g_core.dpcr;
    rec.dicr_start = dma_get_dicr();
    rec.istat_start = i_stat;
    rec.function = g_debug_current_func_addr;
    rec.store_pc = g_debug_last_store_pc;
    note_cd_start(rec);
    s_cd.active = true;
}

// Keeps the first 16 and the last 16 words. After 20 words, first_words holds words 0 to 15 and
// last_words holds words 4 to 19; a transfer of 16 or fewer appears whole in both.
void cd_history_word(uint32_t address, uint32_t word) {
    if (!s_cd.active) return;
    DmaCdHistoryRecord& rec = s_cd.active_entry;
    rec.address = address & g_psx_ram_mask;
    rec.words_done++;
    if (rec.first_count < 16) rec.first_words[rec.first_count++] = word;
    if (rec.last_count < 16) {
        rec.last_words[rec.last_count++] = word;
        return;
    }
    // Once full, the oldest word is shifted out so that the array stays in transfer order.
    memmove(rec.last_words, rec.last_words + 1, 15 * sizeof(uint32_t));
    rec.last_words[15] = word;
}

// Does nothing when no record is open, so a second close adds no duplicate entry.
void cd_history_close(uint8_t reason) {
    if (!s_cd.active) return;
    DmaCdHistoryRecord& rec = s_cd.active_entry;
    // Numbered at the close, so sequence numbers match the order of the ring entries, with no
    // gaps.
    rec.sequence = s_cd.seq;
    rec.frame_end = (uint32_t)s_frame_count;
    rec.dicr_end = dma_get_dicr();
    rec.istat_end = i_stat;
    note_cd_end(rec);
    rec.end_reason = reason;
    s_cd.ring[s_cd.seq & (kDmaCdHistoryRecords - 1)] = rec;
    s_cd.seq++;
    s_cd.active = false;
}

// ---- ordering-table statistics ----
void ot_note_walk_start(uint64_t cycle) {
    s_ot.polls_this_walk = 0;
    s_ot.stats.walks_started++;
    s_ot.walk_start_cycle = cycle;
}

void ot_note_restart() {
    s_ot.stats.restarts++;
}

// Every read adds to the total; only reads during a walk count as polls, which a cancelled walk's
// entry then reports.
void ot_note_chcr_read(bool walk_active) {
    s_ot.stats.chcr_reads++;
    if (!walk_active) return;
    s_ot.stats.chcr_reads_in_walk++;
    s_ot.polls_this_walk++;
}

// Both outcomes update the last and maximum figures, but only a cancelled walk leaves a detailed
// entry. A walk begun at cycle 1000 and closed at 1600 counts as 600 cycles.
void ot_close_walk(bool cancelled, const DmaGpuLinkedList& ll, uint64_t now) {
    DmaOtStats& st = s_ot.stats;
    uint64_t cycles = now - s_ot.walk_start_cycle;
    if (cancelled) {
        st.walks_cancelled++;
        DmaOtCancel& c = st.cancels[st.cancel_count & (kDmaOtCancelEntries - 1)];
        c = DmaOtCancel{g_debug_last_store_pc, g_core.ch[kChGpu].chcr, ll.nodes, ll.steps,
                        sat32(cycles),         s_ot.polls_this_walk};
        st.cancel_count++;
    } else {
        st.walks_completed++;
    }
    st.last_nodes = ll.nodes;
    st.last_steps = ll.steps;
    st.last_cycles = cycles;
    if (ll.nodes > st.max_nodes) st.max_nodes = ll.nodes;
    if (ll.steps > st.max_steps) st.max_steps = ll.steps;
    if (cycles > st.max_cycles) st.max_cycles = cycles;
}

// ---- CPU holds ----
void hold_record(uint8_t kind, uint64_t start_cycle, uint32_t cycles, uint32_t steps, uint32_t iterations,
                 uint64_t host_us) {
    DmaHoldStats& st = s_holds.stats;
    // The hold count serves as slot and as record number, so it must not be raised until the
    // record is filled.
    DmaHoldRecord& r = s_holds.ring[st.holds & (kDmaHoldRecords - 1)];
    r = DmaHoldRecord{};
    r.hold = st.holds;
    r.start_cycle = start_cycle;
    r.cycles = cycles;
    r.steps = steps;
    r.iterations = iterations;
    r.host_us = sat32(host_us);
    r.frame = (uint32_t)s_frame_count;
    r.store_pc = g_debug_last_store_pc;
    // Sampled when the hold is recorded, so it shows how far the channel's address had come by
    // then.
    r.madr_after = g_core.ch[kChGpu].madr;
    r.in_exception = (uint8_t)(psx_get_in_exception() != 0);
    // The kind selects which transfer is looked at, the block engine or the list walker. A set
    // value means it was still active when the hold was recorded.
    r.walk_active = kind == kDmaHoldBlock ? g_core.gpu_block.active : g_core.walker.active;
    r.kind = kind;
    st.holds++;
    st.cycles += cycles;
    st.host_us += host_us;
    st.steps += steps;
    st.iterations += iterations;
    // Holds inside an exception are counted in both sets of totals, so the exception figures are a
    // part of the overall ones and must not be added to them.
    if (!r.in_exception) return;
    st.exception_holds++;
    st.exception_cycles += cycles;
    st.exception_host_us += host_us;
}

}  // namespace qdma

using namespace qdma;

namespace {

// The last three fields change meaning: for an active engine they are 1, the words left and its
// credit, otherwise the parked completion's pending mark, words and remaining cycles.
DmaDebugChannel engine_view(int ch, const Engine& e) {
    const Regs& r = g_core.ch[ch];
    const Delayed& d = g_core.delayed[ch];
    if (e.active) return DmaDebugChannel{r.madr, r.bcr, r.chcr, 1, e.left, e.credit};
    return DmaDebugChannel{r.madr, r.bcr, r.chcr, d.pending, d.words, d.cycles};
}

DmaDebugChannel channel_view(int ch) {
    const Regs& r = g_core.ch[ch];
    const Delayed& d = g_core.delayed[ch];
    const DmaGpuLinkedList& ll = g_core.walker;
    switch (ch) {
        case kChMdecIn:
        case kChMdecOut:
            return engine_view(ch, g_core.mdec[ch]);
        case kChGpu:
            // For a walk, the word field is what remains of the walker's current word count, not
            // of the whole list.
            if (ll.active) return DmaDebugChannel{r.madr, r.bcr, r.chcr, 1, ll.words - ll.done, ll.wait};
            return DmaDebugChannel{r.madr, r.bcr, r.chcr, d.pending, d.words, d.cycles};
        case kChCdrom:
            return engine_view(ch, g_core.cdrom);
        default:
            return DmaDebugChannel{r.madr, r.bcr, r.chcr, d.pending, d.words, d.cycles};
    }
}

}  // namespace

extern "C" {

// Returns the number of entries ever written since the last clear, which can exceed the ring size;
// the newest is at that number minus one, masked. A null pointer asks for the count alone.
uint64_t dma_debug_get_trace(const DmaTraceRecord** out) {
    if (out) *out = s_trace.ring;
    return s_trace.seq;
}

void dma_debug_clear_trace(void) {
    memset(&s_trace, 0, sizeof s_trace);
}

uint64_t dma_debug_get_cdrom_history(const DmaCdHistoryRecord** out) {
    if (out) *out = s_cd.ring;
    return s_cd.seq;
}

// Also drops a record in progress: its remaining words and its close are then ignored until the
// next open.
void dma_debug_clear_cdrom_history(void) {
    memset(&s_cd, 0, sizeof s_cd);
}

// The statistics are copied, but the ring is passed as a pointer to live storage. Either argument
// may be null.
void dma_debug_get_gpu_hold(DmaHoldStats* out_stats, const DmaHoldRecord** out_ring) {
    if (out_stats) *out_stats = s_holds.stats;
    if (out_ring) *out_ring = s_holds.ring;
}

void dma_debug_get_gpu_ot_stats(DmaOtStats* out) {
    if (!out) return;
    *out = s_ot.stats;
    // These two are filled in on the copy from the controller's current state, since the recorders
    // above do not maintain them.
    out->walk_active = g_core.walker.active;
    out->initiator_pc = g_core.initiator_pc[kChGpu];
}

// Returns its argument, so a null pointer comes back as null with nothing written.
DmaDebugState* dma_debug_get_state(DmaDebugState* out) {
    if (!out) return out;
    out->dpcr = g_core.dpcr;
    out->dicr = dma_get_dicr();
    for (int ch = 0; ch < kDmaChannels; ch++) out->channels[ch] = channel_view(ch);
    return out;
}

}  // extern "C"

/*
 * Moves words between guest RAM and the MDEC, the CD-ROM drive and the GPU at a pace set by guest
 * cycles. Starting a channel fills an Engine in g_core with the word count taken from BCR and
 * CHCR; the advance functions then spend cycles on words while the device is ready, keep MADR
 * current and complete the channel when nothing is left. The cycles-to-event functions report how
 * soon the next advance could do something. Word transfers run between context_enter and
 * context_leave, which must stay paired. CD-ROM loads, by DMA or from host bytes, also go to
 * overlay capture and to a ring log.
 */
#include "runtime/machine/dma/dma_engines.h"

#include <string.h>

#include "runtime/include/psx_memory.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma_internal.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace qdma {
namespace {

// The tag is the drive's setloc LBA for a guest DMA and the caller's own tag for a host load; the
// length is in bytes.
struct CdLogEntry {
    int32_t tag;
    uint32_t address;
    uint32_t length;
};

// The 16-bit head wraps by itself at 65,536, which is the ring size, and stays equal to the low 16
// bits of total. Another ring size needs a new head type and a new mask in cd_dma_log_get_entry.
struct CdLog {
    CdLogEntry entries[kDmaCdLogEntries];
    uint16_t head;
    uint32_t total;
};

CdLog s_cd_log;

// Stops at kNone instead of wrapping: 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF, where a plain sum
// would leave a credit of 0x10.
uint32_t add_sat(uint32_t a, uint32_t b) {
    return a > kNone - b ? kNone : a + b;
}
uint32_t min_u32(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// Callers test the start address alone, so a load that begins below the hole and runs into it is
// still captured.
bool in_capture_hole(uint32_t address) {
    return address >= kCaptureHoleLo && address < kCaptureHoleHi;
}

// Takes the byte count in 64 bits because a word total times 4 can pass 32 bits. With 2 MB of RAM,
// start 0x1BF000 and 0x100000 bytes give 0x41000.
uint32_t bytes_to_ram_end(uint32_t start, uint64_t bytes) {
    uint64_t room = g_psx_ram_size > start ? g_psx_ram_size - start : 0;
    return (uint32_t)(bytes < room ? bytes : room);
}

bool mdec_wrong_way(int ch) {
    bool to_device = g_core.ch[ch].chcr & kChcrToDevice;
    return ch == kChMdecIn ? !to_device : to_device;
}

bool mdec_ready(int ch) {
    return ch == kChMdecIn ? mdec_dma_write_ready() != 0 : mdec_dma_read_ready() != 0;
}

uint32_t mdec_cost(int ch) {
    return ch == kChMdecIn ? kDmaMdecInCost : kDmaMdecOutCost;
}

// A saturated credit counts as unlimited for input. The output constant is 0xFFFFFFFF / 14 rounded
// down, so multiplying it by the cost again still fits in 32 bits.
uint32_t mdec_affordable(int ch, uint32_t credit) {
    if (credit == kNone) return ch == kChMdecIn ? kNone : 0x12492492u;
    return credit / mdec_cost(ch);
}

void mdec_end_hook(int ch, uint32_t address, uint32_t words) {
    if (ch == kChMdecIn) {
        mdec_debug_dma_in_end(address, words);
    } else {
        mdec_debug_dma_out_end(address, words);
    }
}

// The hook needs the armed total, so it must run before the Engine is cleared.
void mdec_finish(int ch, uint32_t address) {
    mdec_end_hook(ch, address, g_core.mdec[ch].total);
    g_core.mdec[ch] = Engine{};
    g_core.delayed[ch] = Delayed{};
    complete_transfer(ch);
}

// Asks the decoder before each word, since a read can use up its output. The address goes back by
// reference so that the caller can store it in MADR.
uint32_t mdec_move_out(Engine& e, uint32_t& address, uint32_t affordable) {
    uint32_t chcr = g_core.ch[kChMdecOut].chcr;
    uint32_t moved = 0;
    while (moved < affordable && e.left && mdec_dma_read_ready()) {
        g_dma_cur_madr = address;
        psx_write_word(address, mdec_dma_read_word());
        address = ram_step(address, chcr);
        e.left--;
        moved++;
    }
    return moved;
}

// Hands the decoder a pointer straight into RAM, so it suits only ascending transfers; descending
// ones go through mdec_move_in_words.
uint32_t mdec_move_in_bulk(Engine& e, uint32_t& address, uint32_t affordable) {
    uint32_t moved = 0;
    while (moved < affordable && e.left && mdec_dma_write_ready()) {
        // A run must stop at the end of RAM because the decoder reads through a host pointer. With
        // 2 MB and address 0x1FFFF8 that is 2 words; the mask below then brings the address back
        // into RAM for the next run.
        uint32_t to_end = address < g_psx_ram_size ? (g_psx_ram_size - address) / 4 : 0;
        if (to_end == 0) break;
        uint32_t n = min_u32(min_u32(e.left, affordable - moved), to_end);
        const uint32_t* words = (const uint32_t*)(memory_get_ram_ptr() + address);
        uint32_t took = mdec_dma_write_words(words, n);
        if (took == 0) break;
        // Keeps left and the affordable count from going below zero if the decoder reports more
        // words than it was offered.
        if (took > n) took = n;
        address = (address + took * 4) & g_psx_ram_mask & 0x7FFFFF;
        e.left -= took;
        moved += took;
    }
    return moved;
}

uint32_t mdec_move_in_words(Engine& e, uint32_t& address, uint32_t affordable) {
    uint32_t chcr = g_core.ch[kChMdecIn].chcr;
    uint32_t moved = 0;
    while (moved < affordable && e.left && mdec_dma_write_ready()) {
        mdec_dma_write_word(psx_read_word(address));
        address = ram_step(address, chcr);
        e.left--;
        moved++;
    }
    return moved;
}

}  // namespace

// Clears the load log alone; the engines live in g_core and are not touched here.
void engines_reset() {
    memset(&s_cd_log, 0, sizeof s_cd_log);
}

// ---- MDEC ----
void arm_mdec(int ch) {
    Engine& e = g_core.mdec[ch];
    if (e.active) return;  // a running transfer is not restarted
    const Regs& r = g_core.ch[ch];
    uint32_t words = block_words(r.bcr, r.chcr);
    e = Engine{1, 1, words, words, 0, 0};
    if (ch == kChMdecIn) {
        mdec_debug_dma_in_start(r.madr);
    } else {
        mdec_debug_dma_out_start(r.madr);
    }
}

// Ends a transfer at once if its direction does not suit the channel. Cycles that pass while the
// decoder is not ready are not banked, because credit is added after the ready test.
void advance_mdec_channel(int ch, uint32_t cycles) {
    Regs& r = g_core.ch[ch];
    Engine& e = g_core.mdec[ch];
    if (!(r.chcr & kChcrStart) || !dpcr_enabled(ch)) return;
    if (mdec_wrong_way(ch)) return mdec_finish(ch, ram_start(r.madr));
    if (!mdec_ready(ch)) return;
    e.credit = add_sat(e.credit, cycles);
    // Channel 1 pays 14 cycles a word, so a burst needs 448. With 100 words left and a credit of
    // 400, 28 words are affordable, nothing moves and the credit waits for the next call.
    uint32_t affordable = mdec_affordable(ch, e.credit);
    // The decoder moves whole 32-word bursts; a shorter tail waits for its own cost.
    if (affordable < min_u32(e.left, kDmaMdecBurst)) return;
    uint32_t address = ram_start(r.madr);
    Context saved = context_enter(ch, address, r.bcr);
    uint32_t moved;
    if (ch == kChMdecOut) {
        moved = mdec_move_out(e, address, affordable);
    } else if (r.chcr & kChcrDecrement) {
        moved = mdec_move_in_words(e, address, affordable);
    } else {
        moved = mdec_move_in_bulk(e, address, affordable);
    }
    context_leave(saved);
    if (moved) {
        // Charges just the words that moved. On channel 1 a credit of 500 buys 35 words for 490
        // and keeps 10.
        uint64_t spent = (uint64_t)moved * mdec_cost(ch);
        e.credit = spent >= e.credit ? 0 : e.credit - (uint32_t)spent;
        r.madr = address & kMadrMask;
    }
    if (e.left == 0) mdec_finish(ch, address);
}

// Gives kNone when no time can be named, else at least 1. Channel 1 with 100 words left and a
// credit of 400 needs 448, so the answer is 48.
uint32_t mdec_cycles_to_event(int ch, bool irq_form) {
    (void)irq_form;
    const Engine& e = g_core.mdec[ch];
    const Regs& r = g_core.ch[ch];
    if (!e.active || !e.left || !(r.chcr & kChcrStart) || !dpcr_enabled(ch)) return kNone;
    if (mdec_wrong_way(ch)) return 1;
    if (!mdec_ready(ch)) return kNone;
    uint64_t need = (uint64_t)min_u32(e.left, kDmaMdecBurst) * mdec_cost(ch);
    return e.credit >= need ? 1 : (uint32_t)(need - e.credit);
}

// ---- CD-ROM ----
void start_async_cdrom_transfer() {
    Engine& e = g_core.cdrom;
    if (e.active) return;
    const Regs& r = g_core.ch[kChCdrom];
    uint32_t words;
    // With a BS of 0 the drive's sector size sets the count, times BA in sync mode 1: BCR
    // 0x00020000 and a 512-word sector make 1024 words.
    if ((r.bcr & 0xFFFF) == 0) {
        uint32_t sector = (uint32_t)cdrom_dma_sector_word_count();
        words = sync_mode(r.chcr) == 1 ? sector * ba_of(r.bcr) : sector;
    } else {
        words = block_words(r.bcr, r.chcr);
    }
    // The last field keeps the start address, which MADR loses as words arrive; capture and the
    // load log need it at the end.
    e = Engine{1, 0, words, words, 0, ram_start(r.madr)};
    cd_history_open();
    if (words) return;
    // A transfer of no words has to complete here, since advance_cdrom moves nothing for an
    // inactive engine.
    cd_history_close(1);
    e = Engine{};
    g_core.delayed[kChCdrom] = Delayed{};
    complete_transfer(kChCdrom);
}

// Each word costs one cycle. Credit left when the drive runs dry is kept, but cycles that pass
// while it is not ready add none.
void advance_cdrom(uint32_t cycles) {
    Engine& e = g_core.cdrom;
    Regs& r = g_core.ch[kChCdrom];
    if (!e.active || !(r.chcr & kChcrStart) || (r.chcr & kChcrToDevice) || !dpcr_enabled(kChCdrom)) return;
    if (!cdrom_dma_ready()) return;
    e.credit = add_sat(e.credit, cycles);
    // The count still equals the total until the first word moves, so capture sees the RAM as it
    // was before the load.
    if (e.left == e.total && !in_capture_hole(e.fifth))
        overlay_capture_before_dma(e.fifth, bytes_to_ram_end(e.fifth, (uint64_t)e.total * 4));
    uint32_t address = ram_start(r.madr);
    Context saved = context_enter(kChCdrom, address, r.bcr);
    uint32_t moved = 0;
    while (moved < e.credit && e.left && cdrom_dma_ready()) {
        uint32_t word = cdrom_dma_read();
        g_dma_cur_madr = address;
        psx_write_word(address, word);
        cd_history_word(address, word);
        dirty_ram_mark_executable_range(address, 4);
        address = ram_step(address, r.chcr);
        e.left--;
        moved++;
    }
    context_leave(saved);
    e.credit -= moved;
    r.madr = address & kMadrMask;
    if (e.left == 0) finish_async_cdrom_transfer(address);
}

// Lowers current_min to 1 when this channel has an event due and otherwise passes it through, so
// the result can be chained with other channels.
uint32_t cdrom_cycles_to_event(bool irq_form, uint32_t current_min) {
    (void)irq_form;
    const Engine& e = g_core.cdrom;
    const Regs& r = g_core.ch[kChCdrom];
    if (!e.active || !e.left || !(r.chcr & kChcrStart) || !dpcr_enabled(kChCdrom)) return current_min;
    if (r.chcr & kChcrToDevice) return min_u32(current_min, 1);
    if (cdrom_dma_ready()) return min_u32(current_min, 1);
    return current_min;
}

// Also called by the CD row of the DMA models, so g_core.cdrom must still hold the start and total
// on entry.
void finish_async_cdrom_transfer(uint32_t final_address) {
    Engine& e = g_core.cdrom;
    Regs& r = g_core.ch[kChCdrom];
    cd_history_close(1);
    uint32_t start = e.fifth;
    // A descending transfer fills RAM below its start, so start plus length would describe the
    // wrong range. A negative LBA skips the log but not the capture.
    if (!(r.chcr & kChcrDecrement) && e.total && !in_capture_hole(start)) {
        uint32_t length = bytes_to_ram_end(start, (uint64_t)e.total * 4);
        int lba = cdrom_get_setloc_lba();
        if (lba >= 0) cd_log_add(lba, start, length);
        overlay_capture_on_dma(start, length, memory_get_ram_ptr() + start);
    }
    // Both registers are sampled before the flag is raised, so that the trace record can show the
    // state before completion.
    uint32_t dicr_before = dma_get_dicr();
    uint32_t istat_before = i_stat;
    r.madr = final_address & kMadrMask;
    r.chcr &= kChcrDoneClear;
    e = Engine{};
    g_core.delayed[kChCdrom] = Delayed{};
    flag_and_raise(kChCdrom, 1u << 3);
    trace_write(kDmaTraceComplete, kChCdrom, 0, 0, 0, dicr_before, istat_before);
    event_ring_record_aux(6, kChCdrom, (int)r.chcr);
    event_ring_record_aux(10, kChCdrom + 1, (int)r.chcr);
}

// ---- GPU block upload ----
void arm_gpu_block() {
    const Regs& r = g_core.ch[kChGpu];
    uint32_t words = block_words(r.bcr, r.chcr);
    g_core.gpu_block = Engine{1, 0, words, words, 0, 0};
}

// Sends one word a cycle and keeps no credit: cycles left over when the GPU queue fills are
// dropped. MADR itself is the cursor, so it is exact after each word.
void advance_gpu_block(uint32_t cycles) {
    Engine& e = g_core.gpu_block;
    Regs& r = g_core.ch[kChGpu];
    Context saved = context_enter(kChGpu, r.madr, r.bcr);
    uint32_t sent = 0;
    while (sent < cycles && e.left && gpu_queue_has_space()) {
        uint32_t address = r.madr & 0x1FFFFC;
        g_dma_cur_madr = address;
        gpu_set_gp0_source(address);
        gpu_write_gp0(psx_read_word(address));
        // Wraps within 2 MB: ascending from 0x1FFFFC continues at 0.
        r.madr = ((r.chcr & kChcrDecrement) ? address - 4 : address + 4) & 0x1FFFFC;
        e.left--;
        sent++;
    }
    context_leave(saved);
    if (e.left) return;
    e = Engine{};
    complete_transfer(kChGpu);
}

uint32_t gpu_block_cycles_to_event() {
    if (!g_core.gpu_block.active || !dpcr_enabled(kChGpu)) return kNone;
    return gpu_queue_has_space() ? 1 : gpu_queue_cycles_to_event();
}

// Without chopping the controller keeps the bus for the whole block, so the
// CPU gets no cycle (and cannot touch the source buffer) until the last word
// has gone out. A full GPU queue with nothing due to drain it, or a queue
// event that freed no space, lets the CPU go; the engine then carries on from
// dma_advance.
void gpu_block_hold_cpu() {
    const Regs& r = g_core.ch[kChGpu];
    Engine& e = g_core.gpu_block;
    if ((r.chcr & kChcrChopping) || !hold_possible()) return;
    HoldStart at = hold_begin();
    uint32_t moved = 0;
    uint32_t iterations = 0;
    while (e.active && (r.chcr & kChcrStart) && dpcr_enabled(kChGpu)) {
        uint32_t cycles = gpu_block_cycles_to_event();
        if (cycles == kNone) break;
        // Words go out while hold_advance moves guest time, so progress shows as the drop in left.
        // A finished block has cleared its Engine and counts as 0 left.
        uint32_t left = e.left;
        // A wait of 0 becomes 1 so that guest time moves on each pass.
        hold_advance(cycles ? cycles : 1);
        iterations++;
        uint32_t now_left = e.active ? e.left : 0;
        moved += left - now_left;
        if (now_left == 0 || now_left == left) break;
    }
    hold_end(at, kDmaHoldBlock, moved, iterations);
}

// ---- CD-ROM load log ----
void cd_log_add(int32_t tag, uint32_t address, uint32_t length) {
    s_cd_log.entries[s_cd_log.head] = CdLogEntry{tag, address, length};
    s_cd_log.head++;
    s_cd_log.total++;
}

}  // namespace qdma

using namespace qdma;

extern "C" {

// Leaves CHCR alone. The CD history closes with reason 0, which marks a cancelled transfer, before
// the engine is cleared.
void cancel_async_transfer(int channel) {
    if (channel < 0 || channel >= kDmaChannels) return;
    if (channel == kChMdecIn || channel == kChMdecOut) g_core.mdec[channel] = Engine{};
    if (channel == kChCdrom) {
        cd_history_close(0);
        g_core.cdrom = Engine{};
    }
    if (channel == kChGpu) {
        g_core.gpu_block = Engine{};
        walker_cancel_channel();
    }
    g_core.delayed[channel] = Delayed{};
}

int dma_host_cdrom_write(uint32_t address, const void* data, uint32_t length, int32_t tag) {
    if ((address & 3) || (length & 3)) return 0;
    if (!data && length) return 0;
    if (length == 0) return 1;
    uint32_t start = address & g_psx_ram_mask & 0x7FFFFC;
    // Testing start first keeps the subtraction from wrapping, and subtracting avoids the overflow
    // that start + length could have.
    if (start >= g_psx_ram_size || length > g_psx_ram_size - start) return 0;
    Context saved = context_enter(kChCdrom, start, length / 4);
    bool logged = !in_capture_hole(start);
    if (logged) overlay_capture_before_dma(start, length);
    const uint8_t* bytes = (const uint8_t*)data;
    for (uint32_t i = 0; i < length; i += 4) {
        uint32_t word;
        // The host buffer need not be aligned, so each word is copied out bytewise.
        memcpy(&word, bytes + i, 4);
        g_dma_cur_madr = start + i;
        psx_write_word(start + i, word);
    }
    dirty_ram_mark_executable_range(start, length);
    if (logged && tag >= 0) cd_log_add(tag, start, length);
    if (logged) overlay_capture_on_dma(start, length, memory_get_ram_ptr() + start);
    context_leave(saved);
    return 1;
}

uint32_t cd_dma_log_get_total(void) {
    return s_cd_log.total;
}

uint32_t cd_dma_log_get_entry(uint32_t index, int32_t* out_tag, uint32_t* out_address, uint32_t* out_length) {
    uint32_t total = s_cd_log.total;
    // With a total of 70,000 the oldest kept index is 4,464; 4,463 gets tag -1, and its address
    // and length outputs are left unwritten.
    bool kept = index < total && total - index <= (uint32_t)kDmaCdLogEntries;
    if (!kept) {
        if (out_tag) *out_tag = -1;
        return total;
    }
    const CdLogEntry& e = s_cd_log.entries[index & 0xFFFF];
    if (out_tag) *out_tag = e.tag;
    if (out_address) *out_address = e.address;
    if (out_length) *out_length = e.length;
    return total;
}

}  // extern "C"

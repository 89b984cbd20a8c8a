/*
 * Runs the selected DMA channels as seven rows that move words against a credit of guest cycles.
 * dsm_kick_machine picks the row for a channel, dsm_arm checks and starts it, and the service
 * functions turn elapsed time into credit that the step functions spend until credit, device or
 * transfer runs out. Rows work on the channel registers in g_core, and the CD row also shares the
 * CD-ROM engine's state. After rows change, dsm_eval_halt_stall must run, because it derives the
 * CPU halt and the read wait from them. The wire functions save, check and restore the whole
 * state.
 */
#include "runtime/machine/dma/dma_models.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/plat_env.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma_internal.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

extern "C" {
DsmRow dsm[kDsmRows];
uint32_t dsm_flags = 0;
uint64_t dsm_mdec_clock = 0;
// Set by dsm_eval_halt_stall from the GPU upload row; between 0 and kDsmWaitMax.
uint32_t dsm_wait_live = 0;
// The published copy of dsm_wait_live. While the source GPU runtime is active it follows only at
// dma_cpu_read_wait_boundary; otherwise each evaluation updates it too.
uint32_t g_dma_cpu_read_wait = 0;
}

namespace qdma {
namespace {

// Indexed by row, in the same order as kRowNames. Channel 2 appears twice because the upload and
// linked-list rows share the GPU registers.
constexpr int kRowChannel[kDsmRows] = {6, 2, 2, 3, 4, 0, 1};
// Rows served earlier change RAM and device state that later rows then see, so this order is part
// of the result.
constexpr int kServeOrder[kDsmRows] = {kDsmRowMdecIn, kDsmRowMdecOut, kDsmRowUpload, kDsmRowLl,
                                       kDsmRowCd,     kDsmRowSpu,     kDsmRowOtc};
// Far enough below the int32_t limit that a capped credit cannot overflow.
constexpr int32_t kCreditCap = 0x40000000;
// Used when checking a loaded row: a deeper debt than this is refused.
constexpr int32_t kCreditFloor = -2048;
// Bounds the work done when a row is stopped in the middle of a block.
constexpr uint32_t kFlushBudget = 2048;
// After this many edge-sized steps the MDEC clock takes very large ones, which bounds the loop
// after a long gap.
constexpr uint32_t kMdecClockSteps = 4096;

const char* const kGpuVramUpload = "octoshock-2.2.2-vram-upload";
const char* const kGpuBoundedList = "octoshock-2.2.2-bounded-linked-list";
const char* const kGpuBoundedQuad = "octoshock-2.2.2-bounded-quad";

// A replay that would leave the recorded timing must not go on.
[[noreturn]] void dsm_fail(const char* message) {
    fprintf(stderr, "[dma-model] %s\n", message);
    fflush(stderr);
    exit(2);
}

// An empty variable counts as unset.
bool is_set(const char* v) {
    return v && v[0];
}

// Returns 0xFF for an unknown name, which models_init turns into a fatal error instead of running
// without a model.
uint32_t gpu_model_of(const char* v) {
    if (!is_set(v)) return 0;
    if (!strcmp(v, kGpuVramUpload)) return 1;
    if (!strcmp(v, kGpuBoundedList)) return 2;
    if (!strcmp(v, kGpuBoundedQuad)) return 3;
    return 0xFF;
}

uint64_t now() {
    return psx_get_cycle_count();
}

Regs& row_regs(int row) {
    return g_core.ch[kRowChannel[row]];
}

// Asked only before a block is loaded, so a block that has begun runs on without another device
// test. GPU reads and the CD and SPU rows are not gated here.
bool block_ready(int row) {
    switch (row) {
        case kDsmRowUpload:
            return !(row_regs(row).chcr & kChcrToDevice) || gpu_dma_source_ll_ready() != 0;
        case kDsmRowMdecIn:
            return mdec_dma_write_ready() != 0;
        case kDsmRowMdecOut:
            return mdec_dma_read_ready() != 0;
        default:
            return true;
    }
}

// Leaves the cursor in place, which complete_row still reads afterwards.
void row_clear_motion(DsmRow& r) {
    r.running = 0;
    r.halts_cpu = 0;
    r.stage = 0;
    r.held = 0;
    r.words_left = 0;
    r.credit = 0;
}

// The CD row owns the CD-ROM engine's state, so that is cleared as well; otherwise the engine
// would stay active after the error.
void dsm_bus_error(int row) {
    row_clear_motion(dsm[row]);
    if (row == kDsmRowCd) {
        cd_history_close(0);
        g_core.cdrom = Engine{};
        g_core.delayed[kChCdrom] = Delayed{};
    }
    raise_bus_error(kRowChannel[row]);
}

void complete_row(int row) {
    DsmRow& r = dsm[row];
    row_clear_motion(r);
    Regs& regs = row_regs(row);
    if (row == kDsmRowCd && !(regs.chcr & kChcrToDevice)) {
        // finish_async_cdrom_transfer writes its final address to MADR. The row has already left
        // MADR as its sync mode requires, unchanged in mode 0 without chopping, so that value is
        // put back.
        uint32_t madr = regs.madr;
        finish_async_cdrom_transfer(r.cursor & g_psx_ram_mask & 0x7FFFFC);
        regs.madr = madr;
        return;
    }
    complete_transfer(kRowChannel[row]);
}

// SPU and CD costs are chosen before the chopping bit is looked at, so chopping does not change
// them. A 512-word CD read costs 4,608.
int32_t word_cost(int ch, uint32_t chcr) {
    if (ch == kChSpu) return (int32_t)kSpuCyclesPerWord;
    if (ch == kChCdrom) return (chcr & kChcrToDevice) ? 1 : 9;
    return (chcr & kChcrChopping) ? 8 : 1;
}

void move_word(int ch, DsmRow& r, uint32_t a, bool to_device) {
    switch (ch) {
        case kChMdecIn:
            if (to_device) return mdec_dma_write_word(psx_read_word(a));
            // An input channel pointed towards RAM has no data to give, so it writes zeros; the
            // reverse case on the output channel reads RAM and drops the word.
            return psx_write_word(a, 0);
        case kChMdecOut: {
            if (to_device) return (void)psx_read_word(a);
            uint32_t offset = 0;
            uint32_t word = mdec_source_dma_read(&offset);
            // The decoder returns each word with its place relative to the cursor, counted in
            // words, so an offset of 3 lands 12 bytes further on. The sum is masked after adding
            // so that it stays in RAM.
            return psx_write_word((r.cursor + 4 * offset) & g_psx_ram_mask & 0x7FFFFC, word);
        }
        case kChGpu:
            if (to_device) {
                gpu_set_gp0_source(a);
                return gpu_write_gp0(psx_read_word(a));
            }
            return psx_write_word(a, gpu_read_gpuread());
        case kChCdrom: {
            if (to_device) return (void)psx_read_word(a);
            uint32_t word = cdrom_dma_read_padded();
            psx_write_word(a, word);
            cd_history_word(a, word);
            return dirty_ram_mark_executable_range(a, 4);
        }
        // Of the channels that reach this function, the SPU is the one left over; OTC and linked
        // lists have their own steps.
        default:
            if (to_device) return spu_dma_write(psx_read_word(a));
            return psx_write_word(a, spu_dma_read());
    }
}

// One word of a block row; false after a bus error ended the row.
bool dsm_block_word(int row) {
    DsmRow& r = dsm[row];
    int ch = kRowChannel[row];
    Regs& regs = g_core.ch[ch];
    bool chopping = sync_mode(regs.chcr) == 0 && (regs.chcr & kChcrChopping);
    if (chopping) {
        // A chopped transfer lets the CPU run between words. Both registers are written back after
        // each word, so a difference in the low 16 bits means the CPU changed them and the row
        // reloads. A count of 0x10000 matches a BS field of 0 and is not reloaded.
        if ((r.cursor & 0xFFFF) != (regs.madr & 0xFFFF)) r.cursor = regs.madr & kMadrMask;
        if ((r.words_left & 0xFFFF) != (regs.bcr & 0xFFFF)) r.words_left = bs_of(regs.bcr);
    }
    // Bit 23 set means the cursor has reached 0x800000 or beyond; the row ends before that word is
    // accessed.
    if (r.cursor & kMadrBusError) {
        dsm_bus_error(row);
        return false;
    }
    uint32_t a = r.cursor & g_psx_ram_mask & 0x7FFFFC;
    g_dma_cur_madr = a;
    move_word(ch, r, a, regs.chcr & kChcrToDevice);
    // The cost is taken after the word has moved, so credit can fall below zero; the debt is paid
    // from later time.
    r.credit -= word_cost(ch, regs.chcr);
    r.words_left--;
    r.blk_pos++;
    r.cursor = ((regs.chcr & kChcrDecrement) ? r.cursor - 4 : r.cursor + 4) & kMadrMask;
    // Keeps the engine's remaining count in step, since here the row moves the words and not
    // advance_cdrom.
    if (row == kDsmRowCd) g_core.cdrom.left = r.words_left;
    if (chopping) {
        regs.madr = r.cursor;
        regs.bcr = (regs.bcr & 0xFFFF0000u) | (r.words_left & 0xFFFF);
    }
    return true;
}

void load_block(int row) {
    DsmRow& r = dsm[row];
    Regs& regs = row_regs(row);
    r.stage = 1;
    r.held = 0;
    r.node_count++;
    r.blk_pos = 0;
    r.words_left = r.blk_words = bs_of(regs.bcr);
    r.cursor = regs.madr & kMadrMask;
    if (sync_mode(regs.chcr) != 1) return;
    // BA counts down as each block is loaded, and steps_block ends the transfer when it finds 0
    // after a block. A BA of 0 wraps to 0xFFFF first and so gives 65,536 blocks.
    regs.bcr -= 0x10000;
    // Each sync mode 1 block costs 7 on top of its words: two 16-word GPU blocks without chopping
    // cost 2 x (7 + 16) = 46.
    r.credit -= 7;
    r.link = r.cursor;
}

// Goes on until credit drops below 1, the device refuses a new block, or the transfer ends. Sync
// mode 0 is a single block; in mode 1 MADR moves on once per finished block.
void steps_block(int row) {
    DsmRow& r = dsm[row];
    Regs& regs = row_regs(row);
    if (r.credit < 1) return;
    for (;;) {
        if (!r.stage) {
            if (!block_ready(row)) {
                // The row stays running, and the next service asks the device again.
                r.held = 1;
                return;
            }
            load_block(row);
        }
        if (!dsm_block_word(row)) return;
        if (r.words_left == 0) {
            if (sync_mode(regs.chcr) != 1) return complete_row(row);
            r.stage = 0;
            regs.madr = r.cursor;
            if ((regs.bcr >> 16) == 0) return complete_row(row);
        }
        if (r.credit < 1) return;
    }
}

// One OTC word; false once the row has ended.
bool otc_word(DsmRow& r) {
    if (r.cursor & kMadrBusError) {
        dsm_bus_error(kDsmRowOtc);
        return false;
    }
    uint32_t a = r.cursor & g_psx_ram_mask & 0x7FFFFC;
    g_dma_cur_madr = a;
    psx_write_word(a, r.words_left == 1 ? kOtcLastWord : (r.cursor - 4) & 0x1FFFFF);
    r.words_left--;
    r.cursor = (r.cursor - 4) & kMadrMask;
    r.credit--;
    if (r.words_left) return true;
    complete_row(kDsmRowOtc);
    return false;
}

void steps_otc() {
    DsmRow& r = dsm[kDsmRowOtc];
    Regs& regs = g_core.ch[kChOtc];
    while (r.credit > 0) {
        if (r.stage) {
            if (!otc_word(r)) return;
            continue;
        }
        // Without the trigger bit the row is held before it loads anything; once loaded, the bit
        // is not asked for again.
        if (!(regs.chcr & kChcrTrigger)) {
            r.held = 1;
            return;
        }
        r.node_count++;
        r.stage = 1;
        r.held = 0;
        r.words_left = r.blk_words = bs_of(regs.bcr);
        r.cursor = regs.madr & kMadrMask;
    }
}

bool ll_payload_word(DsmRow& r) {
    if (r.cursor & kMadrBusError) {
        dsm_bus_error(kDsmRowLl);
        return false;
    }
    uint32_t word = psx_read_word(r.cursor & g_psx_ram_mask & 0x7FFFFC);
    // Lets through words up to 0x01FFFFFF and those with a top byte of 0xE1 to 0xE6. Any other
    // word ends the process unless the source GPU runtime is active.
    bool in_profile = word <= 0x01FFFFFF || (word >= 0xE1000000u && word <= 0xE6FFFFFFu);
    if (!in_profile && !source_gpu_runtime_active())
        dsm_fail("source GPU linked list: command outside the bounded profile");
    g_dma_cur_madr = r.cursor;
    gpu_set_gp0_source(r.cursor);
    gpu_write_gp0(word);
    r.cursor += 4;
    r.words_left--;
    r.credit--;
    return true;
}

// Reads the next header; false when the row must stop for now or ended.
bool ll_header(DsmRow& r, Regs& regs) {
    if (regs.chcr & kChcrToDevice) {
        int ready = gpu_dma_source_ll_ready();
        if (ready < 0) dsm_fail("source GPU linked list: GPU state outside the profile");
        if (ready == 0) {
            r.held = 1;
            return false;
        }
    }
    r.held = 0;
    if (regs.madr & kMadrBusError) {
        dsm_bus_error(kDsmRowLl);
        return false;
    }
    uint32_t node = regs.madr & 0x1FFFFC;
    uint32_t header = psx_read_word(node);
    // MADR takes the next link before the payload is sent, so the payload is addressed through the
    // cursor. Header 0x03001000 means 3 words after this node, then the node at 0x001000.
    regs.madr = header & kMadrMask;
    uint32_t n = header >> 24;
    gpu_set_gp0_linked_list_node(node, n);
    r.node_count++;
    r.cursor = node + 4;
    r.words_left = n;
    // An empty node costs 10; one with 3 words costs 15 + 3 = 18.
    r.credit -= n ? 15 : 10;
    // An empty node leaves the stage at 0, so steps_ll goes straight to the end test.
    if (n) r.stage = 1;
    return true;
}

void steps_ll() {
    DsmRow& r = dsm[kDsmRowLl];
    Regs& regs = g_core.ch[kChGpu];
    while (r.credit > 0) {
        if (!r.stage && !ll_header(r, regs)) return;
        while (r.stage && r.words_left && r.credit > 0)
            if (!ll_payload_word(r)) return;
        // Words remain only when credit ran out; the next service resumes in the middle of the
        // node.
        if (r.words_left) return;
        r.stage = 0;
        // Tested after the payload, so the words of the node that carries the end mark are still
        // sent.
        if (regs.madr & kDmaLlEndBit) {
            r.running = 0;
            r.held = 0;
            r.words_left = 0;
            r.credit = 0;
            return complete_transfer(kChGpu);
        }
    }
}

void dsm_take_steps(int row) {
    if (!dsm[row].running) return;
    Context saved = context_enter(kRowChannel[row], row_regs(row).madr, row_regs(row).bcr);
    if (row == kDsmRowOtc) {
        steps_otc();
    } else if (row == kDsmRowLl) {
        steps_ll();
    } else {
        steps_block(row);
    }
    context_leave(saved);
}

// Without an early exit: the seven rows are read in one straight run (the
// CPU boundary asks this before every interpreted instruction it checks).
bool any_halts() {
    static_assert(kDsmRows == 7, "one term per row");
    return (dsm[0].halts_cpu | dsm[1].halts_cpu | dsm[2].halts_cpu | dsm[3].halts_cpu | dsm[4].halts_cpu |
            dsm[5].halts_cpu | dsm[6].halts_cpu) != 0;
}

// Refuses a start that the rows cannot reproduce; each refusal ends the process.
void arm_checks(int row, const Regs& regs) {
    bool to_device = regs.chcr & kChcrToDevice;
    uint32_t mode = sync_mode(regs.chcr);
    if (row == kDsmRowLl && !to_device) dsm_fail("source GPU linked list: direction to RAM");
    if (row != kDsmRowOtc && row != kDsmRowLl && mode >= 2)
        dsm_fail("source DMA: SyncMode 2/3 outside channel 2");
    if (row != kDsmRowUpload || mode != 1 || !to_device) return;
    uint32_t bs = regs.bcr & 0xFFFF;
    uint32_t ba = regs.bcr >> 16;
    // Follows the block count in load_block, where a BA of 0 means 65,536 blocks. BCR 0x00020010
    // makes 32 words, and the GPU must be expecting at least that many.
    uint64_t words = (uint64_t)(bs ? bs : 0x10000) * (ba ? ba : 0x10000);
    if ((bs == 0 && ba == 0) || gpu_dma_vram_upload_words() < words)
        dsm_fail("source GPU upload: the GPU is not expecting this many VRAM words");
}

bool halt_possible() {
    return !psx_in_device_service && !g_ls_replay_active && !g_psx_guest_time_frozen;
}

// The CPU stays halted while a row holds the bus: guest time moves edge by
// edge through the ordinary catch-up, which serves the rows.
void hold_while_halted() {
    while (any_halts() && !source_gpu_runtime_active()) {
        uint64_t t = now();
        // The mask relies on kDsmEdge being a power of two. Exactly on an edge this is a full
        // kDsmEdge and not 0, so the loop cannot stand still.
        uint32_t to_edge = kDsmEdge - (uint32_t)(t & (kDsmEdge - 1));
        if (!halt_possible()) return;  // the catch-up in progress serves the rows
        // Pending charges are folded in first so that the advance starts from the full cycle
        // count.
        psx_cycles_fold_pending();
        psx_advance_cycles(to_edge);
        // Needed only if the advance itself left the devices behind the CPU.
        if (psx_devices_synced_cycle() < psx_cycle_count) psx_devices_service_to_now();
    }
}

// Sends what is left of the block already loaded and does not load another. Block rows pay word
// costs from the budget, so at 9 a word the CD row moves at most 228 words; the linked list counts
// words instead.
void flush_block_row(int row) {
    DsmRow& r = dsm[row];
    r.credit = (int32_t)kFlushBudget;
    if (row == kDsmRowOtc) {
        while (r.stage && r.words_left && r.credit > 0 && otc_word(r)) {
        }
        return;
    }
    if (row == kDsmRowLl) {
        uint32_t words = 0;
        while (r.stage && r.words_left && words++ < kFlushBudget && ll_payload_word(r)) {
        }
        return;
    }
    while (r.running && r.stage && r.words_left && r.credit > 0 && dsm_block_word(row)) {
    }
}

}  // namespace

int dsm_row_channel(int row) {
    return kRowChannel[row];
}

void models_init() {
    const char* gpu = plat_env_cached("PSX_GPU_DMA_MODEL");
    const char* cd = plat_env_cached("PSX_CD_DMA_MODEL");
    const char* otc = plat_env_cached("PSX_INPUT_ROUTE_DMA_MODEL");
    // A model is accepted only together with an input route file.
    bool route = plat_env_cached("PSX_INPUT_ROUTE_FILE") != nullptr;
    uint32_t gpu_model = gpu_model_of(gpu);
    if (is_set(gpu) && (gpu_model == 0xFF || !route)) dsm_fail("invalid source GPU model or missing route");
    if (is_set(cd) && (strcmp(cd, "octoshock-2.2.2") || !route))
        dsm_fail("invalid source CD model or missing route");
    if (is_set(otc) && (strcmp(otc, "octoshock-2.2.2-otc") || !route))
        dsm_fail("invalid source OTC model or missing route");
    g_models.gpu_model = gpu_model;
    // Any GPU model also selects the SPU row; linked lists need model 2 or 3.
    g_models.upload = g_models.spu = gpu_model != 0;
    g_models.ll = gpu_model >= 2;
    g_models.cd = is_set(cd);
    g_models.otc = is_set(otc);
    // The low two bits hold the GPU model. The bounded list model with the CD model and no source
    // GPU runtime gives 2 + 4 + 16 = 22.
    dsm_flags = gpu_model | (g_models.cd ? 4u : 0) | (g_models.otc ? 8u : 0) | (g_models.spu ? 16u : 0) |
                (source_gpu_runtime_active() ? 32u : 0);
}

// Rows and MDEC clock start at t, not 0, or the first service with the MDEC active would walk
// every edge since cycle 0.
void models_reset_rows(uint64_t t) {
    memset(dsm, 0, sizeof dsm);
    for (DsmRow& r : dsm) r.served_until = t;
    dsm_mdec_clock = t;
    g_models.write_serviced = false;
}

int dsm_running_row_of(int ch) {
    for (int row = 0; row < kDsmRows; row++)
        if (dsm[row].running && kRowChannel[row] == ch) return row;
    return -1;
}

bool dsm_any_running() {
    uint32_t any = 0;  // branch-free: every device scan asks
#pragma GCC unroll 8
    for (const DsmRow& r : dsm) any |= r.running;
    return any != 0;
}

// Takes the first steps at once from a starting credit, then publishes the halt state and, if the
// row now holds the bus, keeps the CPU stopped until it lets go.
void dsm_arm(int row, int ch) {
    Regs& regs = g_core.ch[ch];
    // Must be stored before context_enter, which copies it into the current-transfer context.
    g_core.initiator_pc[ch] = g_debug_last_store_pc;
    Context saved = context_enter(ch, regs.madr, regs.bcr);
    arm_checks(row, regs);
    // Opens the CD history and records the start and total that finish_async_cdrom_transfer reads
    // when the row completes.
    if (row == kDsmRowCd && !(regs.chcr & kChcrToDevice)) start_async_cdrom_transfer();
    if (row == kDsmRowSpu)
        audio_trace_event((regs.chcr & kChcrToDevice) ? 8 : 11, block_words(regs.bcr, regs.chcr),
                          ram_start(regs.madr));
    DsmRow& r = dsm[row];
    r = DsmRow{};
    r.running = 1;
    r.credit = kDsmArmCredit;
    r.served_until = now();
    dsm_take_steps(row);
    // Starting credit that the first steps did not use is dropped, while a debt is kept.
    if (r.running && r.credit > 0) r.credit = 0;
    dsm_eval_halt_stall();
    context_leave(saved);
    // Runs after the context is restored, because the service calls inside it enter contexts of
    // their own.
    hold_while_halted();
}

// The flush comes first because it needs the row's count and cursor, which the clear then resets.
void dsm_stop_row(int row) {
    Context saved = context_enter(kRowChannel[row], row_regs(row).madr, row_regs(row).bcr);
    flush_block_row(row);
    context_leave(saved);
    row_clear_motion(dsm[row]);
    if (row == kDsmRowCd) {
        cd_history_close(0);
        g_core.cdrom = Engine{};
        g_core.delayed[kChCdrom] = Delayed{};
    }
    dsm_eval_halt_stall();
}

// Brings the rows up to the current cycle, so that time already passed is charged under the old
// register values. write_serviced stays set until dsm_write_service_after clears it, so the two
// belong together.
void dsm_write_service_before() {
    g_models.write_serviced = true;
    if (source_gpu_runtime_active()) return source_gpu_runtime_dma_write();
    dma_source_gpu_service_at(now());
}

void dsm_write_service_after() {
    dsm_eval_halt_stall();
    g_models.write_serviced = false;
}

// Little-endian on every host: 4 flag bytes, seven 32-bit words from offset 4, then served_until
// at 32, which makes 40 bytes. dsm_row_get must read the same layout.
void dsm_row_put(uint8_t* out, const DsmRow& r) {
    out[0] = r.running;
    out[1] = r.halts_cpu;
    out[2] = r.stage;
    out[3] = r.held;
    const uint32_t words[7] = {r.cursor,     r.words_left, r.blk_words,       r.blk_pos,
                               r.node_count, r.link,       (uint32_t)r.credit};
    for (int i = 0; i < 7; i++) psx_le_store(out + 4 + 4 * i, words[i], 4);
    psx_le_store(out + 32, (uint32_t)r.served_until, 4);
    psx_le_store(out + 36, (uint32_t)(r.served_until >> 32), 4);
}

DsmRow dsm_row_get(const uint8_t* in) {
    DsmRow r{};
    r.running = in[0];
    r.halts_cpu = in[1];
    r.stage = in[2];
    r.held = in[3];
    r.cursor = psx_le_load(in + 4, 4);
    r.words_left = psx_le_load(in + 8, 4);
    r.blk_words = psx_le_load(in + 12, 4);
    r.blk_pos = psx_le_load(in + 16, 4);
    r.node_count = psx_le_load(in + 20, 4);
    r.link = psx_le_load(in + 24, 4);
    r.credit = (int32_t)psx_le_load(in + 28, 4);
    r.served_until = psx_le_load(in + 32, 4) | ((uint64_t)psx_le_load(in + 36, 4) << 32);
    return r;
}

// Keeps values that no running row could hold out of the live state. An idle row may neither halt
// the CPU nor have a block loaded, and counts go up to 0x10000, the size a BS of 0 stands for.
bool dsm_row_valid(const DsmRow& r, uint64_t clock) {
    if (r.running > 1 || r.halts_cpu > 1 || r.stage > 1 || r.held > 1) return false;
    if (!r.running && (r.halts_cpu || r.stage)) return false;
    if (r.cursor > kMadrMask || r.link > kMadrMask) return false;
    if (r.words_left > 0x10000 || r.blk_words > 0x10000) return false;
    if (r.credit < kCreditFloor || r.credit > kCreditCap) return false;
    // A row served beyond the clock would earn nothing until time caught up with it.
    return r.served_until <= clock;
}

}  // namespace qdma

using namespace qdma;

namespace {

constexpr const char* kRowNames[kDsmRows] = {"otc", "upload", "ll", "cd", "spu", "mdec_in", "mdec_out"};

// An idle decoder just has its clock pulled forward. An active one is stepped at most one edge at
// a time for the first kMdecClockSteps steps.
void advance_mdec_clock(uint64_t t) {
    if (!mdec_source_active()) {
        if (dsm_mdec_clock < t) dsm_mdec_clock = t;
        return;
    }
    uint32_t steps = 0;
    while (dsm_mdec_clock < t) {
        uint64_t gap = t - dsm_mdec_clock;
        uint64_t limit = steps < kMdecClockSteps ? (uint64_t)kDsmEdge : 0x7FFFFFFFull;
        uint32_t d = (uint32_t)(gap < limit ? gap : limit);
        mdec_source_advance(d);
        dsm_mdec_clock += d;
        steps++;
    }
}

// Time since the last service becomes credit: with a debt of 4, served at 100 and now at 120, the
// row has 16 to spend.
void serve_row(int row, uint64_t t) {
    DsmRow& r = dsm[row];
    if (r.served_until < t) {
        if (r.running) {
            uint64_t gain = t - r.served_until;
            int64_t credit =
                (int64_t)r.credit + (int64_t)(gain < (uint64_t)kCreditCap ? gain : (uint64_t)kCreditCap);
            r.credit = (int32_t)(credit > kCreditCap ? kCreditCap : credit);
        }
        r.served_until = t;
    }
    if (!r.running) return;
    dsm_take_steps(row);
    // Unspent credit is lost, so a row that waits for its device cannot save up time and burst
    // later.
    if (r.running && r.credit > 0) r.credit = 0;
}

bool any_behind(uint64_t t) {
    for (const DsmRow& r : dsm)
        if (r.served_until < t) return true;
    return false;
}

void put_wire(uint8_t* out) {
    for (int row = 0; row < kDsmRows; row++) dsm_row_put(out + row * kDsmRowBytes, dsm[row]);
    uint8_t* tail = out + kDsmRows * kDsmRowBytes;
    psx_le_store(tail, dsm_wait_live, 4);
    psx_le_store(tail + 4, g_dma_cpu_read_wait, 4);
    psx_le_store(tail + 8, (uint32_t)dsm_mdec_clock, 4);
    psx_le_store(tail + 12, (uint32_t)(dsm_mdec_clock >> 32), 4);
}

void flip_u32(uint32_t& v) {
    v ^= 1;
}

// Flips the lowest bit of the named field and returns 1, or returns 0 for an unknown name.
int perturb_row(DsmRow& r, const char* field) {
    struct {
        const char* name;
        uint8_t* byte;
        uint32_t* word;
    } fields[] = {
        {"running", &r.running, nullptr},
        {"halts_cpu", &r.halts_cpu, nullptr},
        {"stage", &r.stage, nullptr},
        {"held", &r.held, nullptr},
        {"cursor", nullptr, &r.cursor},
        {"words_left", nullptr, &r.words_left},
        {"blk_words", nullptr, &r.blk_words},
        {"blk_pos", nullptr, &r.blk_pos},
        {"node_count", nullptr, &r.node_count},
        {"link", nullptr, &r.link},
        {"credit", nullptr, (uint32_t*)&r.credit},
    };
    for (auto& f : fields) {
        if (strcmp(f.name, field)) continue;
        if (f.byte) *f.byte ^= 1;
        if (f.word) flip_u32(*f.word);
        return 1;
    }
    if (!strcmp(field, "served_until")) {
        r.served_until ^= 1;
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" {

// Returns -1 when no model covers the channel. For channel 2 the sync mode in CHCR decides between
// list and upload, so CHCR must be written first.
int dsm_kick_machine(int channel) {
    switch (channel) {
        case kChMdecIn:
            return mdec_source_active() ? kDsmRowMdecIn : -1;
        case kChMdecOut:
            return mdec_source_active() ? kDsmRowMdecOut : -1;
        case kChGpu:
            if (sync_mode(g_core.ch[kChGpu].chcr) == 2) return g_models.ll ? kDsmRowLl : -1;
            return g_models.upload ? kDsmRowUpload : -1;
        case kChCdrom:
            return g_models.cd ? kDsmRowCd : -1;
        case kChSpu:
            return g_models.spu ? kDsmRowSpu : -1;
        case kChOtc:
            return g_models.otc ? kDsmRowOtc : -1;
        default:
            return -1;
    }
}

void dsm_service_edges(uint64_t t) {
    uint64_t latest = 0;
    for (const DsmRow& r : dsm)
        if (r.served_until > latest) latest = r.served_until;
    // The first edge after the latest service. With an edge length E, a latest service at 2E + 5
    // and t at 5E + 1, the rows are served at 3E, 4E and 5E; the last cycle is left to the caller.
    uint64_t next = (latest & ~(uint64_t)(kDsmEdge - 1)) + kDsmEdge;
    if (t < next) return;
    if (dsm_any_running() || mdec_source_active()) {
        for (uint64_t edge = next; edge <= t; edge += kDsmEdge) dsm_serve_at(edge);
        return;
    }
    // Nothing runs: skip the idle edges in one step.
    uint64_t aligned = t & ~(uint64_t)(kDsmEdge - 1);
    // The aligned time is at least the next edge, so no row moves back.
    for (DsmRow& r : dsm) r.served_until = aligned;
    if (dsm_mdec_clock < aligned) dsm_mdec_clock = aligned;
    dsm_eval_halt_stall();
}

void dsm_serve_at(uint64_t t) {
    // The decoder must reach t before its rows ask whether it has data or room.
    advance_mdec_clock(t);
    for (int row : kServeOrder) serve_row(row, t);
    dsm_eval_halt_stall();
}

void dsm_eval_halt_stall(void) {
    bool halted = false;
    for (int row = 0; row < kDsmRows; row++) {
        DsmRow& r = dsm[row];
        // Neither chopping nor a sync mode: such a transfer keeps the bus until its block is done,
        // so the CPU halts while words remain. Linked lists are excluded.
        bool plain = (row_regs(row).chcr & kChcrModeBits) == 0;
        r.halts_cpu = row != kDsmRowLl && r.running && r.stage && r.words_left && plain;
        halted = halted || r.halts_cpu;
    }
    const Regs& gpu = g_core.ch[kChGpu];
    // Applies to an upload row in sync mode 1 without chopping, when no row halts the CPU and the
    // GPU can take data or the direction is to RAM.
    bool wait = !halted && dsm[kDsmRowUpload].running && (gpu.chcr & kChcrModeBits) == 0x200 &&
                (!(gpu.chcr & kChcrToDevice) || gpu_dma_source_ll_ready() != 0);
    uint32_t bs = gpu.bcr & 0xFFFF;
    uint32_t cap = kDsmWaitMax;
    // One less than the block size, with a limit: BS 16 gives 15, BS 512 gives 200 and BS 0 gives
    // none.
    dsm_wait_live = (wait && bs) ? (bs - 1 < cap ? bs - 1 : cap) : 0;
    if (!source_gpu_runtime_active()) g_dma_cpu_read_wait = dsm_wait_live;
}

// Serves the rows at each edge up to t and then at t itself, so that credit arrives in edge-sized
// portions.
void dma_source_gpu_service_at(uint64_t t) {
    if (!dsm_any_running() && !mdec_source_active()) {
        // Nothing runs: what the edges and the serve would leave, every row
        // served to t and the MDEC clock brought up with them.
        bool behind = false;
        for (DsmRow& r : dsm) {
            if (r.served_until >= t) continue;
            r.served_until = t;
            behind = true;
        }
        if (behind && dsm_mdec_clock < t) dsm_mdec_clock = t;
        dsm_eval_halt_stall();
        return;
    }
    dsm_service_edges(t);
    if (any_behind(t)) {
        dsm_serve_at(t);
    } else {
        dsm_eval_halt_stall();
    }
}

// Goes to t in one step without stopping at the edges between, so each row gets the whole gap as a
// single credit.
void dma_source_gpu_service_at_exact(uint64_t t) {
    if (any_behind(t)) {
        dsm_serve_at(t);
    } else {
        dsm_eval_halt_stall();
    }
}

void dma_source_mdec_service_at_exact(uint64_t t) {
    dma_source_gpu_service_at_exact(t);
}

void dma_cpu_read_wait_boundary(void) {
    g_dma_cpu_read_wait = dsm_wait_live;
}

int dma_cpu_source_halted(void) {
    return any_halts() ? 1 : 0;
}

// Returns 1 when the CPU boundary has nothing to do: the published wait is current and no row
// holds the bus.
int dma_cpu_boundary_quiet(void) {
    return g_dma_cpu_read_wait == dsm_wait_live && !any_halts() ? 1 : 0;
}

int dma_source_transfer_active(void) {
    return dsm_any_running() ? 1 : 0;
}

// Bits are channel numbers, not rows, so upload and linked list both set bit 2.
uint32_t dma_source_transfer_active_mask(void) {
    uint32_t mask = 0;
    for (int row = 0; row < kDsmRows; row++)
        if (dsm[row].running) mask |= 1u << kRowChannel[row];
    return mask;
}

void dma_source_dma_live(int* upload, int* ll, int* spu) {
    if (upload) *upload = dsm[kDsmRowUpload].running;
    if (ll) *ll = dsm[kDsmRowLl].running;
    if (spu) *spu = dsm[kDsmRowSpu].running;
}

// The linked-list and SPU models need no test of their own, because either one implies the upload
// model.
int dma_src_active(void) {
    return (g_models.upload || g_models.cd || g_models.otc || mdec_source_active()) ? 1 : 0;
}

uint32_t dma_src_wire_bytes(void) {
    return kDsmWireBytes;
}

// With a null buffer it still returns the size.
uint32_t dma_src_wire_write(uint8_t* out) {
    if (out) put_wire(out);
    return kDsmWireBytes;
}

int dma_src_wire_read(const uint8_t* in, uint32_t length) {
    if (!in || length != kDsmWireBytes) return 0;
    // The wire state comes from a peer or a file: check it like a snapshot tail.
    const uint8_t* tail = in + kDsmRows * kDsmRowBytes;
    uint32_t wait_live = psx_le_load(tail, 4);
    uint32_t wait_published = psx_le_load(tail + 4, 4);
    uint64_t clock = psx_le_load(tail + 8, 4) | ((uint64_t)psx_le_load(tail + 12, 4) << 32);
    if (wait_live > kDsmWaitMax || wait_published > kDsmWaitMax) return 0;
    // Rows are decoded and checked in a local copy first, so refused input leaves the live state
    // unchanged.
    DsmRow rows[kDsmRows];
    for (int row = 0; row < kDsmRows; row++) {
        rows[row] = dsm_row_get(in + row * kDsmRowBytes);
        if (!dsm_row_valid(rows[row], clock)) return 0;
    }
    memcpy(dsm, rows, sizeof dsm);
    dsm_wait_live = wait_live;
    g_dma_cpu_read_wait = wait_published;
    dsm_mdec_clock = clock;
    return 1;
}

// Accepts the three dotted names below or a row name and field, such as "cd.cursor".
int dma_src_perturb(const char* name) {
    if (!name) return 0;
    if (!strcmp(name, "wait.live")) return dsm_wait_live ^= 1, 1;
    if (!strcmp(name, "wait.published")) return g_dma_cpu_read_wait ^= 1, 1;
    if (!strcmp(name, "mdec.clock")) return dsm_mdec_clock ^= 1, 1;
    const char* dot = strchr(name, '.');
    if (!dot) return 0;
    for (int row = 0; row < kDsmRows; row++) {
        size_t len = strlen(kRowNames[row]);
        // Comparing the length as well keeps a shorter prefix from matching a row name.
        if ((size_t)(dot - name) == len && !strncmp(name, kRowNames[row], len))
            return perturb_row(dsm[row], dot + 1);
    }
    return 0;
}

}  // extern "C"

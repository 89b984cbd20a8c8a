// State and helpers shared by the DMA controller's source files; not part of
// the interface other modules see.
#pragma once

#include <stdint.h>

#include "runtime/machine/dma/dma.h"
#include "runtime/machine/dma/dma_diag.h"
#include "runtime/machine/dma/dma_engines.h"
#include "runtime/machine/dma/dma_models.h"
#include "runtime/machine/dma/dma_walker.h"

namespace qdma {

constexpr uint32_t kChcrToDevice = 1u << 0;
constexpr uint32_t kChcrDecrement = 1u << 1;
constexpr uint32_t kChcrChopping = 1u << 8;
constexpr uint32_t kChcrSyncShift = 9;
constexpr uint32_t kChcrSyncMask = 3u << kChcrSyncShift;
constexpr uint32_t kChcrModeBits = 0x700;  // chopping and sync mode
constexpr uint32_t kChcrStart = 1u << 24;
constexpr uint32_t kChcrTrigger = 1u << 28;
constexpr uint32_t kChcrDoneClear = 0xEEFFFFFFu;  // clears start and trigger together
constexpr uint32_t kChcrModelWritable = 0x71770703u;
constexpr uint32_t kChcrOtcModelWritable = kChcrStart | kChcrTrigger | (1u << 30);

constexpr uint32_t kDicrForce = 1u << 15;
constexpr uint32_t kDicrMasterEnable = 1u << 23;
constexpr uint32_t kDicrFlags = 0x7F000000u;
constexpr uint32_t kDicrWritable = 0x00FF807Fu;
constexpr uint32_t kDicrMasterFlag = 1u << 31;
constexpr uint32_t kDicrBit6 = 1u << 6;

constexpr uint32_t kMadrMask = 0xFFFFFF;
constexpr uint32_t kMadrBusError = 1u << 23;
constexpr uint32_t kOtcLastWord = 0xFFFFFF;
constexpr uint32_t kSpuCyclesPerWord = 48;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kCaptureHoleLo = 0x1C0000;  // top 256 KB of a 2 MB RAM: never logged
constexpr uint32_t kCaptureHoleHi = 0x200000;

enum Channel : int {
    kChMdecIn = 0,
    kChMdecOut = 1,
    kChGpu = 2,
    kChCdrom = 3,
    kChSpu = 4,
    kChPio = 5,
    kChOtc = 6
};

struct Regs {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
};

// In memory 20 bytes; the snapshot keeps the first 18.
struct Engine {
    uint8_t active;
    uint8_t started;
    uint32_t total;
    uint32_t left;
    uint32_t credit;
    uint32_t fifth;  // the CD-ROM engine's start address
};

struct Delayed {
    uint8_t pending;
    uint32_t words;
    uint32_t cycles;
};

struct Core {
    Regs ch[kDmaChannels];
    uint32_t dpcr;
    uint32_t dicr;
    Engine mdec[2];
    Engine cdrom;
    Engine gpu_block;
    DmaGpuLinkedList walker;
    Delayed delayed[kDmaChannels];
    uint32_t initiator_pc[kDmaChannels];
};

struct ModelSelect {
    uint32_t gpu_model;  // 0 none, 1 vram upload, 2 bounded linked list, 3 bounded quad
    bool upload;
    bool ll;
    bool cd;
    bool otc;
    bool spu;
    bool write_serviced;
};

extern Core g_core;
extern ModelSelect g_models;

// ---- register helpers ----
inline uint32_t sync_mode(uint32_t chcr) {
    return (chcr & kChcrSyncMask) >> kChcrSyncShift;
}
inline bool dpcr_enabled(int ch) {
    return (g_core.dpcr >> (4 * ch + 3)) & 1;
}
inline uint32_t bs_of(uint32_t bcr) {
    return (bcr & 0xFFFF) ? (bcr & 0xFFFF) : 0x10000;
}
inline uint32_t ba_of(uint32_t bcr) {
    return (bcr >> 16) ? (bcr >> 16) : 1;
}
uint32_t dicr_with_master(uint32_t dicr);
inline bool master_on(uint32_t dicr) {
    return (dicr_with_master(dicr) & kDicrMasterFlag) != 0;
}
uint32_t ram_start(uint32_t madr);
uint32_t ram_step(uint32_t address, uint32_t chcr);
// Words of a native start: BS x BA in sync mode 1, else BS (substitutions for 0).
uint32_t block_words(uint32_t bcr, uint32_t chcr);
bool any_model_active();
// Any DMA source model (not the MDEC one). Inline: every catch-up step asks.
inline bool dsm_models_selected() {
    return g_models.upload || g_models.ll || g_models.cd || g_models.otc || g_models.spu;
}

// ---- controller paths (dma.cpp) ----
void complete_transfer(int ch);
// Sets the channel's flag under the flag rule and raises interrupt 3 when the
// master flag rises; `extra` is ORed into the raised bits.
void flag_and_raise(int ch, uint32_t extra);
void raise_bus_error(int ch);
void try_execute(int ch);

// A saved current-transfer context; raised depth until restored.
struct Context {
    int ch;
    uint32_t madr;
    uint32_t bcr;
    uint32_t pc;
};
// Inline: a held walk enters and leaves once a node.
inline Context context_enter(int ch, uint32_t madr, uint32_t bcr) {
    Context saved{g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr, g_dma_initiator_pc};
    g_dma_cur_ch = ch;
    g_dma_cur_madr = madr;
    g_dma_cur_bcr = bcr;
    if (ch >= 0) g_dma_initiator_pc = g_core.initiator_pc[ch];
    g_dma_exec_depth++;
    return saved;
}

inline void context_leave(const Context& saved) {
    g_dma_exec_depth--;
    g_dma_cur_ch = saved.ch;
    g_dma_cur_madr = saved.madr;
    g_dma_cur_bcr = saved.bcr;
    g_dma_initiator_pc = saved.pc;
}

// ---- engines (dma_engines.cpp) ----
void engines_reset();
void arm_mdec(int ch);
void advance_mdec_channel(int ch, uint32_t cycles);
uint32_t mdec_cycles_to_event(int ch, bool irq_form);
void start_async_cdrom_transfer();
void advance_cdrom(uint32_t cycles);
uint32_t cdrom_cycles_to_event(bool irq_form, uint32_t current_min);
void finish_async_cdrom_transfer(uint32_t final_address);
void arm_gpu_block();
void gpu_block_hold_cpu();
void advance_gpu_block(uint32_t cycles);
uint32_t gpu_block_cycles_to_event();

// ---- CPU holds (dma_walker.cpp) ----
// A hold cannot run inside a device catch-up, a load/store replay or frozen
// guest time; it moves guest time by folding pending charges first, and ends
// with a record in the hold ring.
struct HoldStart {
    uint64_t cycle;
    uint64_t host_us;
};
bool hold_possible();
void hold_advance(uint32_t cycles);
HoldStart hold_begin();
void hold_end(const HoldStart& at, uint8_t kind, uint32_t steps, uint32_t iterations);

// ---- walker (dma_walker.cpp) ----
void walker_start_channel();
void walker_drive(uint32_t cycles);
uint32_t walker_channel_cycles_to_event();
void walker_cancel_channel();
void walker_hold_cpu();
void walker_pause_write(uint32_t merged);
bool walker_runs();

// ---- diagnostics (dma_diag.cpp) ----
void diag_reset();
void trace_write(uint32_t kind, int ch, uint32_t words, uint32_t value, uint32_t mask, uint32_t dicr_before,
                 uint32_t istat_before);
void cd_history_open();
void cd_history_word(uint32_t address, uint32_t word);
void cd_history_close(uint8_t reason);
void cd_log_add(int32_t tag, uint32_t address, uint32_t length);
void ot_note_walk_start(uint64_t cycle);
void ot_note_restart();
void ot_note_chcr_read(bool walk_active);
void ot_close_walk(bool cancelled, const DmaGpuLinkedList& ll, uint64_t now);
void hold_record(uint8_t kind, uint64_t start_cycle, uint32_t cycles, uint32_t steps, uint32_t iterations,
                 uint64_t host_us);

// ---- models (dma_models.cpp) ----
void models_init();
void models_reset_rows(uint64_t now);
void dsm_arm(int row, int ch);
int dsm_running_row_of(int ch);
int dsm_row_channel(int row);
void dsm_stop_row(int row);
bool dsm_any_running();
void dsm_write_service_before();
void dsm_write_service_after();
// The 40-byte row form shared by the wire state and the snapshot tail.
constexpr uint32_t kDsmRowBytes = 40;
void dsm_row_put(uint8_t* out, const DsmRow& row);
DsmRow dsm_row_get(const uint8_t* in);
bool dsm_row_valid(const DsmRow& row, uint64_t clock);
constexpr uint32_t kDsmWaitMax = 200;

}  // namespace qdma

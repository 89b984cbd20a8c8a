// DMA diagnostics: the register/transfer trace ring, the CD-ROM transfer
// history, the GPU hold and ordering-table statistics and the state record.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kDmaTraceRecords = 16384,
    kDmaCdHistoryRecords = 8192,
    kDmaHoldRecords = 4096,
    kDmaOtCancelEntries = 8,
    kDmaTraceStart = 'S',
    kDmaTraceComplete = 'C',
    kDmaTraceDicrWrite = 'W',
    // What held the CPU (DmaHoldRecord.kind).
    kDmaHoldLinkedList = 0,
    kDmaHoldBlock = 1,
};

typedef struct DmaTraceRecord {
    uint64_t sequence;
    uint64_t cycle;
    uint32_t frame;
    uint32_t kind;
    int32_t channel;
    uint32_t words;
    uint32_t reg_address;
    uint32_t value;
    uint32_t mask;
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_before;
    uint32_t dicr_after;
    uint32_t istat_before;
    uint32_t istat_after;
    uint32_t function;
    uint32_t store_pc;
    uint32_t spare;
} DmaTraceRecord;

#pragma pack(push, 1)
typedef struct DmaCdHistoryRecord {
    uint64_t sequence;
    uint32_t frame_start;
    uint32_t frame_end;
    uint32_t start_address;
    uint32_t address;
    uint32_t total_words;
    uint32_t words_done;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_start;
    uint32_t dicr_end;
    uint32_t istat_start;
    uint32_t istat_end;
    uint32_t function;
    uint32_t store_pc;
    // The drive at the start of the transfer: the last delivered sector's LBA, the data
    // FIFO's size, and the mode byte; the FIFO's read position and whether unread bytes
    // remained, at the start and at the end.
    int32_t lba;
    int32_t sector_size;
    int32_t sector_read_pos_start;
    int32_t sector_read_pos_end;
    uint8_t mode;
    uint8_t sector_available_start;
    uint8_t sector_available_end;
    uint8_t end_reason;  // 1 finished, 0 cancelled, stopped or bus error
    uint8_t first_count;
    uint8_t last_count;
    uint8_t pad[2];
    uint32_t first_words[16];
    uint32_t last_words[16];  // sliding window of the latest words
    uint32_t spare;
} DmaCdHistoryRecord;
#pragma pack(pop)

typedef struct DmaHoldRecord {
    uint64_t hold;
    uint64_t start_cycle;
    uint32_t cycles;
    uint32_t steps;
    uint32_t iterations;
    uint32_t host_us;
    uint32_t frame;
    uint32_t store_pc;
    uint32_t madr_after;
    uint8_t in_exception;
    uint8_t walk_active;  // the held transfer (list walk or block) still runs
    uint8_t kind;         // kDmaHoldLinkedList or kDmaHoldBlock
} DmaHoldRecord;

typedef struct DmaHoldStats {
    uint64_t holds;
    uint64_t cycles;
    uint64_t host_us;
    uint64_t steps;
    uint64_t iterations;
    uint64_t exception_holds;
    uint64_t exception_cycles;
    uint64_t exception_host_us;
} DmaHoldStats;

typedef struct DmaOtCancel {
    uint32_t store_pc;
    uint32_t chcr;
    uint32_t nodes;
    uint32_t steps;
    uint32_t cycles;
    uint32_t polls;
} DmaOtCancel;

typedef struct DmaOtStats {
    uint64_t walks_started;
    uint64_t restarts;
    uint64_t walks_completed;
    uint64_t walks_cancelled;
    uint32_t last_nodes;
    uint32_t max_nodes;
    uint32_t last_steps;
    uint32_t max_steps;
    uint64_t last_cycles;
    uint64_t max_cycles;
    uint32_t walk_active;
    uint64_t chcr_reads;
    uint64_t chcr_reads_in_walk;
    uint32_t initiator_pc;
    uint32_t cancel_count;
    DmaOtCancel cancels[kDmaOtCancelEntries];
} DmaOtStats;

typedef struct DmaDebugChannel {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t busy;
    uint32_t words;
    uint32_t cycles;
} DmaDebugChannel;

typedef struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr;
    DmaDebugChannel channels[7];
} DmaDebugState;

uint64_t dma_debug_get_trace(const DmaTraceRecord** out);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdHistoryRecord** out);
void dma_debug_clear_cdrom_history(void);
void dma_debug_get_gpu_hold(DmaHoldStats* out_stats, const DmaHoldRecord** out_ring);
void dma_debug_get_gpu_ot_stats(DmaOtStats* out);
DmaDebugState* dma_debug_get_state(DmaDebugState* out);

#ifdef __cplusplus
}
#endif

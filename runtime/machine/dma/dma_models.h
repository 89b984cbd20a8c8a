// DMA source timing models: optional per-channel rows that follow a recorded
// reference timing (credit in guest cycles, service at every multiple of 128
// cycles, CPU halt and read wait), selected by PSX_GPU_DMA_MODEL,
// PSX_CD_DMA_MODEL and PSX_INPUT_ROUTE_DMA_MODEL.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kDsmRows = 7,
    kDsmRowOtc = 0,
    kDsmRowUpload = 1,
    kDsmRowLl = 2,
    kDsmRowCd = 3,
    kDsmRowSpu = 4,
    kDsmRowMdecIn = 5,
    kDsmRowMdecOut = 6,
    kDsmEdge = 128,
    kDsmWireBytes = 296,
    kDsmArmCredit = 64,
};

typedef struct DsmRow {
    uint8_t running;
    uint8_t halts_cpu;
    uint8_t stage;
    uint8_t held;
    uint32_t cursor;
    uint32_t words_left;
    uint32_t blk_words;
    uint32_t blk_pos;
    uint32_t node_count;
    uint32_t link;
    int32_t credit;
    uint64_t served_until;
} DsmRow;

extern DsmRow dsm[kDsmRows];
extern uint32_t dsm_flags;
extern uint64_t dsm_mdec_clock;
extern uint32_t dsm_wait_live;
extern uint32_t g_dma_cpu_read_wait;

int dsm_kick_machine(int channel);
void dsm_service_edges(uint64_t now);
void dsm_serve_at(uint64_t t);
void dsm_eval_halt_stall(void);

void dma_source_gpu_service_at(uint64_t t);
void dma_source_gpu_service_at_exact(uint64_t t);
void dma_source_mdec_service_at_exact(uint64_t t);
void dma_cpu_read_wait_boundary(void);
int dma_cpu_source_halted(void);
// 1 when a CPU boundary has no DMA work: the read wait already matches the
// live one and no row holds the CPU.
int dma_cpu_boundary_quiet(void);
int dma_source_transfer_active(void);
uint32_t dma_source_transfer_active_mask(void);
void dma_source_dma_live(int* upload, int* ll, int* spu);
int dma_src_active(void);
uint32_t dma_src_wire_bytes(void);
uint32_t dma_src_wire_write(uint8_t* out);
int dma_src_wire_read(const uint8_t* in, uint32_t length);
int dma_src_perturb(const char* name);

#ifdef __cplusplus
}
#endif

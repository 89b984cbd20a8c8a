// DMA controller: the seven channel register sets, DPCR and DICR, the start,
// pause and cancel rules of CHCR, completion with its interrupt, and the DMA
// part of the console snapshot. The clock face (advance, cycles to the next
// event) is in dma_clock.h; the engines, the linked-list walker and the
// diagnostics in dma_engines.h, dma_walker.h and dma_diag.h; the source
// timing models in dma_models.h.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kDmaChannels = 7,
    kDmaRegBase = 0x1F801080,
    kDmaRegChannelEnd = 0x1F8010F0,
    kDmaRegDpcr = 0x1F8010F0,
    kDmaRegDicr = 0x1F8010F4,
    kDmaInsaneWords = 0x80000,
    kDmaSnapshotBase = 271,
    kDmaSnapshotMdecTail = 56,
    kDmaSnapshotModelTail = 308,
};

// Current-transfer context, published while a transfer moves data.
extern int g_dma_exec_depth;
extern int g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

uint32_t dma_get_dpcr(void);
uint32_t dma_get_dicr(void);  // with the master flag in bit 31
uint32_t dma_channels_busy_mask(void);
int dma_gpu_linked_list_active(void);
int dma_cdrom_transfer_active(void);

// Snapshot quartet: 271 bytes, plus a 56-byte MDEC source tail and a 308-byte
// source-model tail when those models are active.
uint32_t dma_snapshot_bytes(void);
uint32_t dma_snapshot_write(uint8_t* out);
int dma_snapshot_validate(const uint8_t* in, uint32_t length);
int dma_snapshot_read(const uint8_t* in, uint32_t length);

#ifdef __cplusplus
}
#endif

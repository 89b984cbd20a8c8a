// GPU linked-list walker: one header or payload word per guest cycle, driven
// through an operations table so that the same walk serves the channel and
// any other caller that wants the GPU's view of an ordering table.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kDmaLlStageHeader = 1,
    kDmaLlStageBegin = 2,
    kDmaLlStagePayload = 3,
    kDmaLlNodeLimit = 0x40000,
    kDmaLlEnd = 0xFFFFFF,  // the usual end marker, and MADR2 after a list ends
    // The controller ends a list on this bit of the next address; no RAM
    // address has it, so 0xFFFFFF is only the common way to set it. Links
    // that the resolve entry keeps in the mod GPU-DMA arena are followed.
    kDmaLlEndBit = 0x800000,
};

typedef struct DmaGpuLinkedList {
    uint8_t active;
    uint8_t stage;
    uint8_t emit;
    uint8_t error;
    uint32_t start;
    uint32_t node;
    uint32_t next;
    uint32_t words;
    uint32_t done;
    uint32_t wait;
    uint32_t nodes;
    uint32_t node_limit;
    uint32_t steps;
    int32_t rank;
} DmaGpuLinkedList;

// Every entry takes the caller's context first; all but read may be null.
typedef struct DmaGpuLlOps {
    uint32_t (*resolve_address)(void* ctx, uint32_t address);
    uint32_t (*read_word)(void* ctx, uint32_t address);
    void (*observe_header)(void* ctx, uint32_t address, uint32_t header);
    int (*begin_node)(void* ctx, uint32_t address, uint32_t words);
    void (*emit_word)(void* ctx, uint32_t address, uint32_t word);
    void (*complete)(void* ctx, int error);
} DmaGpuLlOps;

void dma_gpu_ll_start(DmaGpuLinkedList* ll, uint32_t address, uint32_t node_limit);
void dma_gpu_ll_cancel(DmaGpuLinkedList* ll);
uint32_t dma_gpu_ll_cycles_to_event(const DmaGpuLinkedList* ll);
void dma_gpu_ll_advance(DmaGpuLinkedList* ll, uint32_t cycles, const DmaGpuLlOps* ops, void* ctx);

// The channel's own operations (the bus, the GPU and its widescreen checks).
extern const DmaGpuLlOps gpu_ll_ops;

#ifdef __cplusplus
}
#endif

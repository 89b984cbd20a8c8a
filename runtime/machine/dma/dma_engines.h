// DMA transfer engines that take guest time: MDEC input and output, CD-ROM
// towards RAM and the GPU block upload; the host-side CD-ROM load and the log
// of CD-ROM loads into RAM.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kDmaCdLogEntries = 65536,
    kDmaMdecInCost = 1,
    kDmaMdecOutCost = 14,
    kDmaMdecBurst = 32,
};

// Ends the channel's engine transfer without completion (no flag, no
// interrupt) and clears its delayed completion.
void cancel_async_transfer(int channel);

// Loads host bytes into guest RAM as a CD-ROM DMA would. 1 on success, 0 when
// refused (unaligned address or length, null data with a length, or a range
// that passes the end of RAM); a tag at or above 0 is logged.
int dma_host_cdrom_write(uint32_t address, const void* data, uint32_t length, int32_t tag);

uint32_t cd_dma_log_get_total(void);
// Fills the entry while it is among the last 65,536 loads, else sets the tag
// to -1. Returns the total.
uint32_t cd_dma_log_get_entry(uint32_t index, int32_t* out_tag, uint32_t* out_address, uint32_t* out_length);

#ifdef __cplusplus
}
#endif

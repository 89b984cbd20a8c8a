// Interrupt controller: devices raise numbered requests into I_STAT (held by
// the bus, which also performs the guest's register reads and writes), and
// CAUSE bit 10 (IP2) follows I_STAT AND I_MASK.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPsxIrqVblank = 0,
    kPsxIrqCdrom = 2,
    kPsxIrqDma = 3,
    kPsxIrqTimer0 = 4,
    kPsxIrqSio = 7,
    kPsxIrqSpu = 9,
    kPsxIrqLines = 0x7FF,
    kPsxCauseIp2 = 1u << 10,
    kPsxIrqSourceRecordBytes = 92,
};

void psx_irq_raise(int irq, int tag);
void psx_irq_refresh_cause_ip2(void);
void psx_irq_set_cause_ptr(uint32_t* cause);

// Start-up reset of the registers, the VBlank clock and the delivery state.
void interrupts_init(void);

// The reference raster clock's source record (92 bytes: "ISR1", version 3
// with the GPU status model or 1 without, the undelivered edge count, the
// raster state); empty while that clock is off.
uint32_t interrupts_source_snapshot_bytes(void);
uint8_t* interrupts_source_snapshot_write(uint8_t* out);
int interrupts_source_snapshot_read(const uint8_t* in, uint32_t len, int apply);

#ifdef __cplusplus
}
#endif

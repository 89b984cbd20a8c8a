// Quiet stand-ins for the guest bus devices other than the GPU (CD-ROM,
// serial port, SPU, MDEC) for guest program runs against the real DMA
// controller and GPU: no device here ever has an event or data to give.
// Suites that link the real devices leave this file out.
#include "runtime/devices/cdrom/cdrom_diag.h"
#include "runtime/gpu/gpu_neighbours.h"
#include "runtime/machine/gte/gte_neighbours.h"
#include "runtime/machine/neighbours.h"

extern "C" {

// ---- guest bus devices other than the GPU ----
uint8_t cdrom_read(uint32_t) {
    return 0;
}
void cdrom_write(uint32_t, uint8_t) {}
int cdrom_index_write_untimed(void) {
    return 1;
}
int cdrom_irq_read_untimed(void) {
    return 1;
}
uint32_t sio_read(uint32_t) {
    return 0;
}
void sio_write(uint32_t, uint32_t) {}
void sio_tick(uint32_t) {}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
int card_data_writes_check(uint32_t, uint32_t, uint32_t) {
    return 0;
}
const bool* card_data_writes_armed(void) {
    static const bool off = false;
    return &off;
}
uint16_t spu_read(uint32_t) {
    return 0;
}
void spu_write(uint32_t, uint32_t) {}
uint32_t mdec_read(uint32_t) {
    return 0;
}
void mdec_write(uint32_t, uint32_t) {}

// ---- timed devices: never an event ----
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) {
    return 0xFFFFFFFFu;
}
uint32_t sio_get_seq(void) {
    return 0;
}
int sio_i_stat_read_untimed(void) {
    return 1;
}
int sio_card_protocol_active(void) {
    return 0;
}
int sio_hold_present_for_card(void) {
    return 0;
}
void cdrom_advance(uint32_t) {}
int cdrom_load_in_progress(void) {
    return 0;
}
uint32_t cdrom_cycles_to_irq(uint32_t) {
    return 0xFFFFFFFFu;
}
uint16_t spu_ctrl_read(void) {
    return 0;
}

// ---- what the DMA controller moves besides the GPU ----
int cdrom_dma_ready(void) {
    return 0;
}
uint32_t cdrom_dma_read(void) {
    return 0;
}
uint32_t cdrom_dma_read_padded(void) {
    return 0;
}
int cdrom_dma_sector_word_count(void) {
    return 512;
}
int cdrom_get_setloc_lba(void) {
    return -1;
}
__attribute__((weak)) CdromDebugSnapshot* cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (out) *out = CdromDebugSnapshot{};
    return out;
}
void spu_dma_write(uint32_t) {}
uint32_t spu_dma_read(void) {
    return 0;
}
void audio_trace_event(int, uint32_t, uint32_t) {}
int mdec_dma_write_ready(void) {
    return 0;
}
void mdec_dma_write_word(uint32_t) {}
uint32_t mdec_dma_write_words(const uint32_t*, uint32_t) {
    return 0;
}
int mdec_dma_read_ready(void) {
    return 0;
}
uint32_t mdec_dma_read_word(void) {
    return 0;
}
int mdec_source_active(void) {
    return 0;
}
void mdec_source_advance(uint32_t) {}
uint32_t mdec_source_dma_read(uint32_t* out_offset) {
    *out_offset = 0;
    return 0;
}
void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t) {}
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
int mdec_recently_active(unsigned) {
    return 0;
}

}  // extern "C"

// The memory card as the guest sees it on the serial port: read, write and identify with the
// FLAG byte, checksums and end codes, one protocol context per slot, and the holds by which
// the rest of the machine waits for a card exchange to finish.
#pragma once

#include <cstdint>

extern "C" {

// 1 while the live transaction or either slot's saved one is open.
int sio_card_protocol_active(void);
// The GPU's present hold during netplay: 1 while a card exchange progresses or has shown no
// progress for less than ten NTSC frames; 0 (and disarmed) when no exchange is open.
int sio_hold_present_for_card(void);
// The bus reports every I_MASK write.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

// The hand-off log: how the guest hands a card exchange to its interrupt handler.
enum { kSioCardHandoffCap = 256 };
typedef struct SioCardHandoffEvent {
    uint8_t kind;  // 1 abort after 81 52, 2/3 I_MASK bit 7 set/cleared, 4 card byte, 5 card /ACK interrupt
    uint8_t byte;
    uint16_t i_mask;
    uint32_t store_pc;
    uint32_t function;
    uint16_t ctrl;
    uint16_t stat;
    uint32_t card_state;
    uint64_t cycle;
} SioCardHandoffEvent;
const SioCardHandoffEvent* sio_get_card_handoff(uint32_t* out_index, uint32_t* out_count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);

// Card protocol counters.
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint16_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);

}  // extern "C"

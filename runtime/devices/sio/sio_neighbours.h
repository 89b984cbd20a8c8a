// Functions and globals of other subsystems that the serial port uses. The debug-server
// hooks have stand-ins in sio_defaults.cpp until their owner lands; the diagnostic rings are
// sio_diag.cpp.
#pragma once

#include <cstdint>

#include "runtime/machine/event_ring.h"

extern "C" {

// Guest machine core: cycle counter, interrupt controller, bus stamps.
extern uint64_t psx_cycle_count;
void psx_irq_raise(int line, uint32_t detail);
extern uint32_t i_stat;
extern uint32_t i_mask;
extern uint32_t g_debug_last_store_pc;

// Guest machine core, read only for the byte trace: inside an exception handler, the CPU's
// status register and a guest RAM byte.
int psx_get_in_exception(void);
uint32_t memory_get_sr(void);
uint8_t psx_read_byte(uint32_t address);

// Guest code execution: the function being run, for record stamps only.
extern uint32_t g_debug_current_func_addr;

// Debug server: the command mailbox, the input-update hook (answers the button word to
// send; -1 sends 0xFFFF), the register-write log and the starvation ring.
void debug_server_poll(void);
int debug_server_update_poll(int port, int word, int pad_type);
void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width);
void starvation_ring_record(int kind, uint32_t port_state);

// Serial-port diagnostics: byte trace, interrupt trace, card transaction log, read summary
// and the card-data store watch.
void sio_trace_append(uint32_t seq, uint8_t tx, uint8_t rx, uint8_t card_before, uint8_t card_after,
                      uint8_t device_before, uint8_t device_after, uint16_t ctrl, uint8_t aborted);
void sio_irq_trace_append(uint32_t byte_seq, uint32_t i_stat_before, uint32_t card_state, uint32_t device,
                          uint16_t ctrl, uint8_t source, uint8_t slot, uint16_t delay);
void sio_txn_open(uint32_t slot, uint32_t byte_seq);
void sio_txn_byte(uint8_t tx, uint8_t rx, int acknowledged, uint32_t card_state);
void sio_txn_close(uint32_t type, uint32_t card_state);
void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum,
                              uint32_t data_index, const uint8_t* data);
void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index, uint32_t slot);
// The bus calls it on guest stores.
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width);

}  // extern "C"

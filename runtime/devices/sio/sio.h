// SIO0 serial port at 0x1F801040-0x1F80105F: the registers, the byte shifter with its
// 1,088-cycle byte time, the device /ACK with interrupt 7, and the routing of each byte to
// the controller (sio_pad.h) or the memory card (sio_card.h) of the selected port.
#pragma once

#include <cstdint>

extern "C" {

// Resets the port, both controllers and the card protocol, and reads the input-route model
// switches. An unsupported switch value prints its message and aborts the process.
int sio_init(void);

uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);

// Device catch-up: `cycles` elapsed since the previous call.
void sio_advance(uint32_t cycles);
// Walks `cycles` (if any), then steps the interrupt countdown a restored state may carry.
void sio_tick(uint32_t cycles);
void sio_tick_quantum(void);
// Cycles until the next port event, or 0xFFFFFFFF when none or bit 7 of `mask` is clear.
uint32_t sio_cycles_to_irq(uint32_t mask);

// Byte progress counter: one step per byte routed to the devices, answered or not.
uint32_t sio_get_seq(void);
// 1 when an I_STAT read's tick (sio_tick(0)) does nothing and no step moves
// the port: no acknowledge countdown armed and no paced transfer timing.
int sio_i_stat_read_untimed(void);

uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
int32_t sio_peek_ack_visible_reads(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
// 1 while a paced countdown runs (sio_advance has work), else 0.
int sio_get_timing_active(void);

// Transmit counters: data writes, writes dropped with transmit disabled, CTRL at the last one.
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint16_t sio_get_last_ctrl_on_tx(void);

// The freeze watchdog's view, safe to call from its own thread; every out may be null.
void sio_get_freeze_diag(int* irq_pending, uint32_t* irq_countdown, uint16_t* stat, uint16_t* ctrl,
                         int* card_active);

}  // extern "C"

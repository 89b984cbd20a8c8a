// Stand-ins for what the serial port calls in modules that are not built yet: the debug
// server's hooks and the serial-port diagnostic rings. Each is weak and keeps its final
// signature, so the owner replaces it without touching the port; delete each one when its
// owner lands.
#include <cstdint>

#include "runtime/devices/sio/sio_neighbours.h"

#define QUELVARON_DEFAULT_HOOK __attribute__((weak))

extern "C" {

// ---- debug server ----

// Replaced by the debug server: no server runs, so there is never a request to service.
QUELVARON_DEFAULT_HOOK void debug_server_poll(void) {}

// Replaced by the debug server: its input-update feature is off, so the word goes through.
QUELVARON_DEFAULT_HOOK int debug_server_update_poll(int port, int word, int pad_type) {
    (void)port;
    (void)pad_type;
    return word;
}

QUELVARON_DEFAULT_HOOK void debug_server_log_sio_write(uint32_t address, uint32_t value, uint32_t width) {
    (void)address;
    (void)value;
    (void)width;
}

QUELVARON_DEFAULT_HOOK void starvation_ring_record(int kind, uint32_t port_state) {
    (void)kind;
    (void)port_state;
}

// ---- serial-port diagnostics ----

// Replaced by the 1,048,576-record byte trace.
QUELVARON_DEFAULT_HOOK void sio_trace_append(uint32_t seq, uint8_t tx, uint8_t rx, uint8_t card_before,
                                             uint8_t card_after, uint8_t device_before, uint8_t device_after,
                                             uint16_t ctrl, uint8_t aborted) {
    (void)seq;
    (void)tx;
    (void)rx;
    (void)card_before;
    (void)card_after;
    (void)device_before;
    (void)device_after;
    (void)ctrl;
    (void)aborted;
}

// Replaced by the 1,048,576-record interrupt trace.
QUELVARON_DEFAULT_HOOK void sio_irq_trace_append(uint32_t byte_seq, uint32_t i_stat_before,
                                                 uint32_t card_state, uint32_t device, uint16_t ctrl,
                                                 uint8_t source, uint8_t slot, uint16_t delay) {
    (void)byte_seq;
    (void)i_stat_before;
    (void)card_state;
    (void)device;
    (void)ctrl;
    (void)source;
    (void)slot;
    (void)delay;
}

// Replaced by the 65,536-record card transaction log.
QUELVARON_DEFAULT_HOOK void sio_txn_open(uint32_t slot, uint32_t byte_seq) {
    (void)slot;
    (void)byte_seq;
}
QUELVARON_DEFAULT_HOOK void sio_txn_byte(uint8_t tx, uint8_t rx, int acknowledged, uint32_t card_state) {
    (void)tx;
    (void)rx;
    (void)acknowledged;
    (void)card_state;
}
QUELVARON_DEFAULT_HOOK void sio_txn_close(uint32_t type, uint32_t card_state) {
    (void)type;
    (void)card_state;
}

// Replaced by the 32-record card read summary.
QUELVARON_DEFAULT_HOOK void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector,
                                                     uint8_t checksum, uint32_t data_index,
                                                     const uint8_t* data) {
    (void)slot;
    (void)command;
    (void)sector;
    (void)checksum;
    (void)data_index;
    (void)data;
}

// Replaced by the 4,096-record card-data store watch: nothing is armed, nothing recorded.
QUELVARON_DEFAULT_HOOK void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index,
                                                 uint32_t slot) {
    (void)byte;
    (void)card_state;
    (void)data_index;
    (void)slot;
}
QUELVARON_DEFAULT_HOOK int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width) {
    (void)address;
    (void)value;
    (void)width;
    return 0;
}

}  // extern "C"

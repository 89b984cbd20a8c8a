// The serial port as the debug server's suite sees it: nothing attached and
// no traffic, so every counter is 0, every ring empty and both card slots
// empty (the freeze check's counters come from fake_debug_execution.cpp).
// The serial-port commands' own suite runs on the real port.
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_card.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/devices/sio/sio_pad.h"

#include <cstring>

extern "C" {

uint8_t sio_peek_rx_data(void) {
    return 0xFF;
}
uint32_t sio_get_tx_gated(void) {
    return 0;
}
uint16_t sio_get_last_ctrl_on_tx(void) {
    return 0;
}
int sio_get_timing_active(void) {
    return 0;
}
uint32_t sio_get_mc_probe_count(void) {
    return 0;
}
uint32_t sio_get_mc_ack_count(void) {
    return 0;
}
uint32_t sio_get_mc_cmd_count(void) {
    return 0;
}
uint32_t sio_get_mc_read_count(void) {
    return 0;
}
uint32_t sio_get_mc_last_caller(void) {
    return 0;
}
uint32_t sio_get_mc_abort_state(void) {
    return 0;
}
uint16_t sio_get_mc_abort_ctrl(void) {
    return 0;
}
// Each output may be null and is then skipped. The path becomes an empty string rather than null,
// so it can be printed as it is.
int memcard_debug_info(int, const char** out_path, uint8_t* out_first_two, int* out_present, int* out_dirty) {
    if (out_path) *out_path = "";
    if (out_first_two) std::memset(out_first_two, 0, 2);
    if (out_present) *out_present = 0;
    if (out_dirty) *out_dirty = 0;
    return 0;
}
int memcard_last_flush_result(int) {
    return 0;
}
// No bytes are copied and the destination is left as it was, so a caller must go by the returned 0
// and not read the buffer.
uint32_t memcard_debug_read_buffer(int, uint32_t, uint32_t, uint8_t*) {
    return 0;
}
// Pad buttons are active low: with all sixteen bits set, no button is held.
int sio_get_pad_buttons_slot(int) {
    return 0xFFFF;
}
int sio_get_pad_connected(int) {
    return 0;
}
int sio_get_pad_analog(int) {
    return 0;
}
void sio_get_pad_sticks(int, uint8_t out[4]) {
    // 0x80 is the middle of a byte's range, so all four axes read as centred; zero would be a
    // stick pushed fully to one side.
    std::memset(out, 0x80, 4);
}
void sio_get_pad_negcon(int, uint8_t out[3]) {
    std::memset(out, 0, 3);
}
int sio_get_pad_mode_locked(int) {
    return 0;
}
int sio_get_pad_mode_button(int) {
    return 0;
}
int sio_get_pad_config_capable(int) {
    return 0;
}
int sio_get_multitap(void) {
    return 0;
}
// A file route's words and sticks go nowhere: nothing is attached.
void sio_set_pad_state_slot(int, int) {}
void sio_set_pad_sticks(int, int, int, int, int) {}
void sio_set_pad_mode_button(int, int) {}
// The caller's array must hold all 16 values, since 128 bytes are cleared whatever it uses.
void sio_get_pace_state(uint64_t out[16]) {
    std::memset(out, 0, 16 * sizeof(uint64_t));
}
void sio_get_burst_stats(void* out) {
    // The pointer carries no type, so the size stands here as a plain number: the caller's buffer
    // must have at least 80 bytes, and the two have to change together.
    std::memset(out, 0, 80);
}
void sio_get_card_arm_audit(SioArmAudit* out) {
    *out = SioArmAudit{};
}
uint32_t sio_get_card_arm_countdown_after(void) {
    return 0;
}
// With no records the ring pointer is null, so the count of 0 must be checked before the ring is
// indexed.
uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index) {
    if (ring) *ring = nullptr;
    if (index) *index = 0;
    return 0;
}
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open) {
    if (ring) *ring = nullptr;
    if (index) *index = 0;
    // No transaction is open, which agrees with the null from sio_get_card_txn_live.
    if (open) *open = 0;
    return 0;
}
const SioCardTxn* sio_get_card_txn_live(void) {
    return nullptr;
}
// Here the ring is the return value and the count an output, the reverse of the trace and
// transaction getters. Null goes with a count of 0.
const SioCardHandoffEvent* sio_get_card_handoff(uint32_t* out_index, uint32_t* out_count) {
    if (out_index) *out_index = 0;
    if (out_count) *out_count = 0;
    return nullptr;
}
uint32_t sio_card_handoff_cap(void) {
    // The capacity is the real constant even though the ring is empty, so it does not follow the
    // reported count of 0.
    return kSioCardHandoffCap;
}
int sio_card_handoff_armed(void) {
    return 0;
}
uint32_t card_data_writes_get(const SioCardDataWrite** ring, uint64_t* sequence, uint32_t* head) {
    if (ring) *ring = nullptr;
    if (sequence) *sequence = 0;
    if (head) *head = 0;
    return 0;
}
// The getters answer with constants, so there is nothing for a reset to clear.
void card_data_writes_reset(void) {}
uint32_t card_read_summary_get(const SioCardReadSummary** out) {
    if (out) *out = nullptr;
    return 0;
}
void card_read_summary_reset(void) {}

}  // extern "C"

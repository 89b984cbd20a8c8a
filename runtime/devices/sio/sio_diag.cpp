/*
 * Keeps in-memory records of the serial port's traffic for later reading. The port and the card
 * protocol call the append, open, byte, close and record hooks, which stamp each record with guest
 * state sampled at that moment. Readers then get pointers straight into the static arrays, plus an
 * index and a running count. Nothing here takes a lock, so hooks and readers must share a thread.
 * Card transactions have a required order: open, then bytes, then close.
 */
#include "runtime/devices/sio/sio_diag.h"

#include <algorithm>
#include <cstring>

#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_internal.h"

namespace {

constexpr uint32_t kWatchedRamByte = 0x00007514;
constexpr uint32_t kSectorSentAfter = 6;  // 0x81, command, two ID bytes, MSB, LSB

// Static and zero until written.
SioTraceRecord s_trace[kSioTraceRing];
// The index wraps and the count runs on. After 65,537 appends the count is 65,537 and the index 1,
// which is also the oldest record. While the count is below the ring size, slots from the count
// upwards are still zero.
uint32_t s_trace_idx = 0;
uint32_t s_trace_seq = 0;

SioIrqRecord s_irq[kSioIrqRing];
uint32_t s_irq_idx = 0;
uint32_t s_irq_seq = 0;

SioCardTxn s_txn[kSioTxnRing];
// Built up here and copied to the ring on close, so the ring holds finished transactions only.
SioCardTxn s_txn_cur;
bool s_txn_open = false;
uint32_t s_txn_seq = 0;
uint32_t s_txn_idx = 0;

// Not a ring: it keeps the first 32 reads after a reset and drops later ones.
SioCardReadSummary s_summary[kCardReadSummaryMax];
uint32_t s_summary_count = 0;
uint64_t s_summary_seq = 0;

// A one-shot watch: the context of the armed byte is kept here until a matching store copies it
// into a record.
struct Watch {
    bool armed = false;
    uint8_t byte = 0;
    uint16_t card_state = 0;
    uint8_t data_index = 0;
    uint8_t slot = 0;
};
Watch s_watch;
SioCardDataWrite s_writes[kCardDataWatchRing];
// Serves as count and position at once: the slot is this value modulo the ring size.
uint64_t s_writes_seq = 0;

SioArmAudit s_audit;

uint32_t legacy_countdown() {
    uint32_t countdown = 0;
    sio_get_freeze_diag(nullptr, &countdown, nullptr, nullptr, nullptr);
    return countdown;
}

// Any kind other than card or pad lands in the third entry, so the index stays in range.
SioArmAuditRecord& audit_of(int kind) {
    // Stored in the order card, pad, no device.
    return s_audit.kinds[kind == kSioAuditCard ? 0 : kind == kSioAuditPad ? 1 : 2];
}

// Decodes the sector once. Six bytes must be logged first, because the number comes from sent[4]
// and sent[5]: 0x01 and 0x2C give 300.
void txn_note_sector(SioCardTxn& t, uint32_t state) {
    if (t.sector >= 0 || t.logged < kSectorSentAfter) return;
    if (state == 6 || state == 13) t.sector = int16_t(uint16_t(t.sent[4] << 8 | t.sent[5]));
}

}  // namespace

extern "C" {

// ---- hooks the port and the card protocol call ----

void sio_trace_append(uint32_t seq, uint8_t tx, uint8_t rx, uint8_t card_before, uint8_t card_after,
                      uint8_t device_before, uint8_t device_after, uint16_t ctrl, uint8_t aborted) {
    SioTraceRecord& r = s_trace[s_trace_idx];
    r.seq = seq;
    r.tx = tx;
    r.rx = rx;
    r.card_before = card_before;
    r.card_after = card_after;
    r.device_before = device_before;
    r.device_after = device_after;
    r.ctrl = ctrl;
    r.function = g_debug_current_func_addr;
    r.aborted = aborted;
    // Saturates to fit a byte: a countdown of 1258 is stored as 255.
    r.legacy_countdown = uint8_t(std::min<uint32_t>(legacy_countdown(), 255));
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    r.ram_7514 = psx_read_byte(kWatchedRamByte);
    r.sr = memory_get_sr();
    r.slot_state[0] = uint8_t(sio::card_saved_state(0));
    r.slot_state[1] = uint8_t(sio::card_saved_state(1));
    s_trace_idx = (s_trace_idx + 1) % kSioTraceRing;
    s_trace_seq++;
}

void sio_irq_trace_append(uint32_t byte_seq, uint32_t i_stat_before, uint32_t card_state, uint32_t device,
                          uint16_t ctrl, uint8_t source, uint8_t slot, uint16_t delay) {
    SioIrqRecord& r = s_irq[s_irq_idx];
    r.seq = s_irq_seq;
    r.byte_seq = byte_seq;
    r.i_stat_before = i_stat_before;
    // Sampled now, while the earlier value is passed in, so a change shows only if the interrupt
    // was raised before this call.
    r.i_stat_after = i_stat;
    r.card_state = card_state;
    r.device = device;
    r.ctrl = ctrl;
    r.function = g_debug_current_func_addr;
    r.ram_7514 = psx_read_byte(kWatchedRamByte);
    r.source = source;
    r.slot = slot;
    r.ack_delay = delay;
    s_irq_idx = (s_irq_idx + 1) % kSioIrqRing;
    s_irq_seq++;
}

// Starts a fresh record. One that is still open is overwritten without reaching the ring, so the
// caller closes it first.
void sio_txn_open(uint32_t slot, uint32_t byte_seq) {
    s_txn_cur = SioCardTxn{};
    s_txn_cur.number = s_txn_seq;
    s_txn_cur.seq_open = byte_seq;
    s_txn_cur.seq_last = byte_seq;
    s_txn_cur.function_open = g_debug_current_func_addr;
    s_txn_cur.slot = uint8_t(slot);
    // Zero is a valid sector number, so "not yet known" needs a negative value.
    s_txn_cur.sector = -1;
    s_txn_open = true;
}

void sio_txn_byte(uint8_t tx, uint8_t rx, int acknowledged, uint32_t card_state) {
    if (!s_txn_open) return;
    SioCardTxn& t = s_txn_cur;
    t.seq_last = sio_get_seq();
    // Bytes past the 256th are counted but not stored; readers must limit the logged count to the
    // array size.
    if (t.logged < kSioTxnBytes) {
        t.sent[t.logged] = tx;
        t.replies[t.logged] = rx;
    }
    if (t.logged < UINT16_MAX) t.logged++;
    // The count already includes this byte, so above 1 means the address byte has passed. Zero
    // bytes are skipped until a command appears.
    if (t.command == 0 && t.logged > 1) t.command = tx;
    if (acknowledged) t.acked++;
    txn_note_sector(t, card_state);
}

// Ignored when nothing is open, so a second close adds no duplicate record.
void sio_txn_close(uint32_t type, uint32_t card_state) {
    if (!s_txn_open) return;
    s_txn_cur.end_state = uint8_t(card_state);
    s_txn_cur.type = uint8_t(type);
    s_txn_cur.function_close = g_debug_current_func_addr;
    s_txn[s_txn_idx] = s_txn_cur;
    s_txn_idx = (s_txn_idx + 1) % kSioTxnRing;
    s_txn_seq++;
    s_txn_open = false;
}

void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum,
                              uint32_t data_index, const uint8_t* data) {
    if (s_summary_count >= kCardReadSummaryMax) return;
    SioCardReadSummary& r = s_summary[s_summary_count++];
    // Clears the slot, so the destination reads 0 until card_read_summary_set_dest fills it in.
    r = SioCardReadSummary{};
    r.seq = s_summary_seq++;
    r.cycle = psx_cycle_count;
    r.function = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.sector = sector;
    r.slot = uint8_t(slot);
    r.command = command;
    r.checksum = checksum;
    r.data_index = uint8_t(data_index);
    // Copies the full 16 bytes, so a non-null pointer must have that many readable.
    if (data) std::memcpy(r.data, data, sizeof r.data);
}

// Arming again replaces the byte still being waited for; there is no queue.
void card_data_writes_arm(uint8_t byte, uint32_t card_state, uint32_t data_index, uint32_t slot) {
    s_watch = Watch{true, byte, uint16_t(card_state), uint8_t(data_index), uint8_t(slot)};
}

// Called on every guest store: one flag test while nothing is armed.
int card_data_writes_check(uint32_t address, uint32_t value, uint32_t width) {
    if (__builtin_expect(!s_watch.armed, 1)) return 0;
    // Compares the low byte whatever the store's width: a 32-bit store of 0x12345678 matches an
    // armed 0x78.
    if (uint8_t(value) != s_watch.byte) return 0;
    SioCardDataWrite& r = s_writes[s_writes_seq % kCardDataWatchRing];
    r.seq = s_writes_seq++;
    r.cycle = psx_cycle_count;
    r.address = address;
    r.store_pc = g_debug_last_store_pc;
    r.function = g_debug_current_func_addr;
    r.value = value;
    r.card_state = s_watch.card_state;
    r.data_index = s_watch.data_index;
    r.width = uint8_t(width);
    r.slot = s_watch.slot;
    s_watch.armed = false;
    return 1;
}

// The watch is a static object assigned in place, so the caller may keep this pointer; arming and
// resetting never move it.
const bool* card_data_writes_armed(void) {
    return &s_watch.armed;
}

// ---- readers ----

uint32_t sio_get_trace(const SioTraceRecord** ring, uint32_t* index) {
    if (ring) *ring = s_trace;
    if (index) *index = s_trace_idx;
    return s_trace_seq;
}

uint32_t sio_get_irq_ring(const SioIrqRecord** ring, uint32_t* index) {
    if (ring) *ring = s_irq;
    if (index) *index = s_irq_idx;
    return s_irq_seq;
}

uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open) {
    if (ring) *ring = s_txn;
    if (index) *index = s_txn_idx;
    if (open) *open = s_txn_open ? 1 : 0;
    return s_txn_seq;
}

// Points at the record being built: its contents change with each byte, and the next open reuses
// it.
const SioCardTxn* sio_get_card_txn_live(void) {
    return s_txn_open ? &s_txn_cur : nullptr;
}

void sio_get_card_arm_audit(SioArmAudit* out) {
    if (out) *out = s_audit;
}

uint32_t sio_get_card_arm_countdown_after(void) {
    return audit_of(kSioAuditCard).last_countdown;
}

void sio_card_arm_audit_record(int kind, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               uint32_t countdown) {
    SioArmAuditRecord& r = audit_of(kind);
    r.exchanges++;
    if (armed) r.armed++;
    const bool acked = (stat_after & sio::kStatAck) != 0;
    if (!acked) r.no_ack++;
    // Counts acknowledges that arrive while the control word has the /ACK interrupt disabled.
    if (acked && !(ctrl & sio::kCtrlAckIrqEnable)) r.ack_without_irq_enable++;
    r.last_ctrl = ctrl;
    r.last_stat_before = stat_before;
    r.last_stat_after = stat_after;
    r.last_countdown = countdown;
}

void sio_get_burst_stats(void* out) {
    if (out) std::memset(out, 0, 80);
}

uint32_t card_read_summary_get(const SioCardReadSummary** out) {
    if (out) *out = s_summary;
    return s_summary_count;
}

void card_read_summary_reset(void) {
    std::memset(s_summary, 0, sizeof s_summary);
    s_summary_count = 0;
    s_summary_seq = 0;
}

// Applies to the newest summary, so it must follow the record call it belongs to. With none held
// it does nothing.
void card_read_summary_set_dest(int32_t destination) {
    if (s_summary_count > 0) s_summary[s_summary_count - 1].destination = destination;
}

// After 5,000 matches it answers 4,096 held, a sequence of 5,000 and a head of 904, where the
// oldest record sits.
uint32_t card_data_writes_get(const SioCardDataWrite** ring, uint64_t* sequence, uint32_t* head) {
    if (ring) *ring = s_writes;
    if (sequence) *sequence = s_writes_seq;
    if (head) *head = uint32_t(s_writes_seq % kCardDataWatchRing);
    return uint32_t(std::min<uint64_t>(s_writes_seq, kCardDataWatchRing));
}

void card_data_writes_reset(void) {
    if (s_writes_seq) std::memset(s_writes, 0, sizeof s_writes);
    s_writes_seq = 0;
    // Also disarms, so a byte armed before the reset cannot produce a record after it.
    s_watch = Watch{};
}

}  // extern "C"

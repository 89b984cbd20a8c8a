/*
 * Answers the guest's card traffic one byte at a time through a numbered state machine, where the
 * state says which byte of a read, write or identify exchange comes next. card_select opens an
 * exchange, mc_process_byte feeds it, and every byte passes through step, which sets the reply and
 * the following state. The live context belongs to one slot at a time; card_set_aside parks it in
 * that slot's saved copy and card_try_resume brings it back. card_select_period_end drops
 * unfinished exchanges but carries the FLAG byte over. Around this sit a transaction log, a
 * hand-off ring, debug counters and the present hold, which observe the protocol without steering
 * it.
 */
#include "runtime/devices/sio/sio_card.h"

#include <cstring>

#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_internal.h"

using namespace sio;

namespace {

constexpr uint8_t kCmdRead = 0x52;   // 'R'
constexpr uint8_t kCmdWrite = 0x57;  // 'W'
constexpr uint8_t kCmdId = 0x53;     // 'S'
constexpr uint8_t kEndGood = 0x47;   // 'G'
constexpr uint8_t kEndBad = 0x4E;    // 'N'
constexpr uint8_t kEndBadSector = 0xFF;
constexpr uint8_t kFlagFresh = 0x08;  // directory not read since the card was inserted
// A write the card could not keep: shown from the command after it (the
// real card's FLAG bit 2 shows write errors on the next command).
constexpr uint8_t kFlagWriteError = 0x04;
constexpr uint32_t kLastState = 23;   // a dead transaction of the reference model

// Transaction log close reasons.
constexpr uint32_t kTxnCompleted = 1;
constexpr uint32_t kTxnReselected = 2;
constexpr uint32_t kTxnReset = 3;
constexpr uint32_t kTxnSlotSwitch = 4;
constexpr uint32_t kTxnRefused = 5;
constexpr uint32_t kTxnOther = 6;

// One card's protocol context; the state lives beside it because the watchdog reads it.
struct Context {
    uint8_t cmd = 0;
    // Built as msb << 8 | lsb, so the guest can send up to 65,535 while only 0 to 1,023 exist;
    // each use has to check the range.
    uint16_t sector = 0;
    uint8_t msb = 0;
    uint8_t lsb = 0;
    uint8_t data[kMemcardSectorBytes] = {};
    // Bytes of data already moved, 0 to 128; 128 ends the data phase.
    uint32_t data_idx = 0;
    uint8_t checksum = 0;  // a read's computed checksum; a write's end code
    uint8_t flag = kFlagFresh;
};

// Totals for the debug getters; no protocol decision reads them and card_power_on leaves them
// running. The abort_ fields describe the latest abort only. max_state is taken after each byte,
// so a completed default-model read peaks at 12 and a write at 18.
struct Counters {
    uint32_t probes = 0;
    uint32_t acks = 0;
    uint32_t commands = 0;
    uint32_t reads = 0;
    uint32_t reads_done = 0;
    uint32_t last_caller = 0;
    uint32_t aborts = 0;
    uint32_t abort_state = 0;
    uint16_t abort_ctrl = 0;
    uint32_t max_state = 0;
};

struct Handoff {
    SioCardHandoffEvent ring[kSioCardHandoffCap] = {};
    uint32_t index = 0;
    uint32_t count = 0;
    // Nothing in the log disarms this: once set, later card events keep being recorded.
    bool armed = false;
};

struct PresentHold {
    bool armed = false;
    uint32_t seq = 0;
    uint64_t cycle = 0;
};

Context s_live;
Watched<uint32_t> s_live_state{0};
uint32_t s_slot = 0;  // slot of the last card transaction
Context s_saved[2];
Watched<uint32_t> s_saved_state[2];
uint32_t s_txn_bytes = 0;  // bytes since the 0x81 that opened the transaction
bool s_txn_open = false;
// Holds a close reason, 0 meaning none.
uint32_t s_txn_end = 0;  // a transaction ended by the byte being answered: closed once it is logged
Counters s_count;
Handoff s_handoff;
PresentHold s_hold;

bool source_model() {
    return g_bus.models.card;
}

uint8_t xor_checksum(const Context& c) {
    uint8_t x = uint8_t(c.msb ^ c.lsb);
    for (uint8_t b : c.data) x ^= b;
    return x;
}

// The index wraps at 256 while the count keeps growing. After 300 events the index is 44 and the
// count 300, so the oldest surviving entry is at 44 and the newest at 43.
void handoff_record(uint8_t kind, uint8_t byte) {
    SioCardHandoffEvent& e = s_handoff.ring[s_handoff.index];
    e.kind = kind;
    e.byte = byte;
    e.i_mask = uint16_t(i_mask & 0x7FF);
    e.store_pc = g_debug_last_store_pc;
    e.function = g_debug_current_func_addr;
    e.ctrl = g_bus.ctrl;
    e.stat = g_bus.stat;
    e.card_state = s_live_state;
    e.cycle = psx_cycle_count;
    s_handoff.index = (s_handoff.index + 1) % kSioCardHandoffCap;
    s_handoff.count++;
}

// Does nothing without an open transaction, so every path that might end one can call it, and the
// first reason given wins.
void txn_close(uint32_t type) {
    if (!s_txn_open) return;
    s_txn_open = false;
    sio_txn_close(type, s_live_state);
}

// Must run before the caller zeroes the live state or replaces the context, because it records
// both the state and the command that were cut off.
void count_abort(uint32_t type) {
    s_count.aborts++;
    s_count.abort_state = s_live_state;
    s_count.abort_ctrl = g_bus.ctrl;
    txn_close(type);
    // The kernel's card probe gives up after 81 52 when it hands the exchange to its
    // interrupt handler; that is where the hand-off log starts watching.
    if (s_txn_bytes == 2 && s_live.cmd == kCmdRead) {
        s_handoff.armed = true;
        handoff_record(1, kCmdRead);
    }
}

// Overwrites the live context without saving it. Whatever must survive has to be in the slot's
// saved copy first, through card_set_aside or, for the FLAG byte, card_select_period_end.
void load_context(uint32_t slot) {
    s_live = s_saved[slot];
    s_live_state = s_saved_state[slot].get();
}

// Leaves flag and data alone: FLAG has to outlive the exchange, and the data buffer is refilled by
// the next read or write.
void clear_transaction(Context& c) {
    c.cmd = 0;
    c.sector = 0;
    c.msb = 0;
    c.lsb = 0;
    c.data_idx = 0;
    c.checksum = 0;
}

uint16_t reply(uint8_t byte, uint32_t next, bool ack = true) {
    s_live_state = next;
    return device_reply(byte, ack);
}

// The last byte gets no /ACK. The close is only requested here, since mc_process_byte still has to
// log this byte inside the transaction.
uint16_t finish(uint8_t byte, uint32_t next) {
    s_live_state = next;
    s_txn_end = kTxnCompleted;
    return device_reply(byte, false);
}

void form_read_sector() {
    Context& c = s_live;
    c.sector = uint16_t(c.msb << 8 | c.lsb);
    // An out-of-range sector reads as 128 bytes of 0xFF, which cancel out in the XOR. Sector
    // 0x0400 therefore gets checksum 0x04 ^ 0x00 = 0x04, and state 12 ends it with 0xFF.
    if (c.sector >= kMemcardSectors)
        std::memset(c.data, 0xFF, sizeof c.data);
    else
        memcard_read_sector(int(s_slot), c.sector, c.data);  // no card: the buffer keeps what it held
    c.checksum = xor_checksum(c);
    c.data_idx = 0;
}

// Where a write lands: the default model writes and saves the card at the checksum byte.
uint8_t write_end_code(bool match) {
    Context& c = s_live;
    if (!match) return kEndBad;
    if (c.sector >= kMemcardSectors) return kEndBadSector;
    // The reference model only promises the good end code here; its write happens in state 17.
    if (source_model()) return kEndGood;
    if (memcard_write_sector(int(s_slot), c.sector, c.data) != 0) return kEndBad;
    memcard_flush(int(s_slot));
    // A card file that cannot be saved (a full disk): the write ends bad and
    // the next command's FLAG shows the write error, as a failing card does.
    const bool kept = memcard_last_flush_result(int(s_slot)) >= 0;
    c.flag = kept ? uint8_t(c.flag & ~kFlagWriteError) : uint8_t(c.flag | kFlagWriteError);
    return kept ? kEndGood : kEndBad;
}

uint16_t command(uint8_t byte) {
    s_count.commands++;
    s_live.cmd = byte;
    if (byte == kCmdRead) s_count.reads++;
    if (byte == kCmdRead || byte == kCmdWrite || (byte == kCmdId && !source_model()))
        return reply(s_live.flag, 2);
    // Unknown commands end here, and so does identify in the reference model. That model still
    // shows FLAG and goes dead, while the default one answers 0xFF and returns to idle.
    s_txn_end = kTxnRefused;
    if (source_model()) return reply(s_live.flag, kLastState, false);
    return reply(0xFF, 0, false);
}

// Replies depend on the state, not on the byte arriving with them, except where a command is
// chosen. A read walks 0 to 12, staying in 10 for 128 bytes: 10 + 128 + 2 = 140 bytes. A write
// walks 0 to 5, then 13 to 18, with 127 bytes in 14: 6 + 1 + 127 + 4 = 138. Identify goes from 3
// to 19.
uint16_t step(uint8_t byte) {
    Context& c = s_live;
    const bool ref = source_model();
    switch (s_live_state.get()) {
        case 0:
            // An empty slot answers 0xFF without /ACK and stays idle, so no transaction is opened.
            if (byte != kAddrCard || !memcard_is_present(int(s_slot))) return reply(0xFF, 0, false);
            s_count.acks++;
            s_txn_bytes = 0;
            s_txn_open = true;
            sio_txn_open(s_slot, sio_get_seq());
            return reply(0xFF, 1);
        case 1:
            return command(byte);
        case 2:
            return reply(0x5A, 3);
        case 3:
            return reply(0x5D, c.cmd == kCmdId ? 19 : 4);
        case 4:
            c.msb = byte;
            return reply(0x00, 5);
        case 5:
            c.lsb = byte;
            c.sector = uint16_t(c.msb << 8 | c.lsb);
            if (c.cmd == kCmdRead) {
                // The whole sector is copied now, before the first data byte is due; state 10 only
                // plays back this buffer.
                form_read_sector();
                return reply(ref ? c.msb : 0x00, 6);
            }
            c.data_idx = 0;
            return reply(c.msb, 13);
        case 6:
            return reply(0x5C, 7);
        case 7:
            return reply(0x5D, 8);
        case 8:
            return reply(ref && c.sector >= kMemcardSectors ? 0xFF : c.msb, 9);
        case 9:
            if (ref && c.sector >= kMemcardSectors) return reply(0xFF, kLastState, false);
            return reply(c.lsb, 10);
        case 10: {
            // Normal flow leaves for state 11 at 128, so this guards the array against an index
            // carried in by a restored snapshot.
            if (c.data_idx >= kMemcardSectorBytes) return reply(0xFF, 0, false);
            const uint8_t out = c.data[c.data_idx++];
            return reply(out, c.data_idx >= kMemcardSectorBytes ? 11 : 10);
        }
        case 11:
            return reply(c.checksum, 12);
        case 12:
            s_count.reads_done++;
            card_read_summary_record(s_slot, c.cmd, c.sector, c.checksum, c.data_idx, c.data);
            return finish(c.sector >= kMemcardSectors ? kEndBadSector : kEndGood, ref ? kLastState : 0);
        case 13:
            c.data[0] = byte;
            c.data_idx = 1;
            return reply(c.lsb, 14);
        case 14: {
            // An index of 0 would make the lookup of the previous byte read before the array.
            // State 13 always leaves 1, so only a restored snapshot can bring 0 here.
            if (c.data_idx == 0 || c.data_idx >= kMemcardSectorBytes) return reply(0xFF, 0, false);
            const uint8_t previous = c.data[c.data_idx - 1];
            c.data[c.data_idx++] = byte;
            return reply(ref ? previous : 0x00, c.data_idx >= kMemcardSectorBytes ? 15 : 14);
        }
        case 15:
            // From here on checksum holds the end code to send in state 18, no longer a checksum.
            c.checksum = write_end_code(byte == xor_checksum(c));
            return reply(ref ? c.data[kMemcardSectorBytes - 1] : 0x00, 16);
        case 16:
            return reply(0x5C, 17);
        case 17:
            // In this model the card changes two bytes after the checksum, so an exchange dropped
            // before this point leaves the sector as it was.
            if (ref && c.checksum == kEndGood) {
                memcard_write_sector(int(s_slot), c.sector, c.data);
                memcard_flush(int(s_slot));
                c.flag = 0;
            }
            return reply(0x5D, 18);
        case 18:
            // A fresh card whose save failed has 0x08 | 0x04 = 0x0C and keeps 0x04 for the next
            // command; after a kept write 0x08 becomes 0x00.
            if (!ref) c.flag &= kFlagWriteError;  // bit 3 is cleared by any finished write, good or not
            return finish(c.checksum, ref ? kLastState : 0);
        case 19:
            return reply(0x04, 20);
        case 20:
            return reply(0x00, 21);
        case 21:
            return reply(0x00, 22);
        case 22:
            return finish(0x80, 0);
        case kLastState:
            // Stays silent for every further byte until a new select, the end of the select period
            // or a port reset zeroes the state.
            return reply(0xFF, kLastState, false);
        default:  // only a damaged restored state gets here
            return reply(0xFF, 0, false);
    }
}

}  // namespace

namespace sio {

void card_power_on() {
    s_live = Context{};
    s_live_state = 0;
    s_slot = 0;
    for (int i = 0; i < 2; ++i) {
        s_saved[i] = Context{};
        s_saved_state[i] = 0;
    }
    s_txn_bytes = 0;
    s_txn_open = false;
    s_hold = PresentHold{};
}

namespace {

void context_out(CardSnap& out, const Context& c, uint32_t state) {
    out.state = state;
    out.cmd = c.cmd;
    out.sector = c.sector;
    out.msb = c.msb;
    out.lsb = c.lsb;
    std::memcpy(out.data, c.data, sizeof out.data);
    out.data_idx = c.data_idx;
    out.checksum = c.checksum;
    out.flag = c.flag;
}

void context_in(Context& c, const CardSnap& in) {
    c.cmd = in.cmd;
    c.sector = in.sector;
    c.msb = in.msb;
    c.lsb = in.lsb;
    std::memcpy(c.data, in.data, sizeof c.data);
    c.data_idx = in.data_idx;
    c.checksum = in.checksum;
    c.flag = in.flag;
}

}  // namespace

// Saves the protocol contexts and the slot. Counters, the hand-off ring and the transaction log's
// bookkeeping are not part of the snapshot and keep their current values across a load.
void card_snap_save(SioSnap& s) {
    context_out(s.live, s_live, s_live_state);
    s.card_slot = s_slot;
    for (int i = 0; i < 2; i++) context_out(s.saved[i], s_saved[i], s_saved_state[i]);
}

void card_snap_load(const SioSnap& s) {
    context_in(s_live, s.live);
    s_live_state = s.live.state;
    s_slot = s.card_slot;
    for (int i = 0; i < 2; i++) {
        context_in(s_saved[i], s.saved[i]);
        s_saved_state[i] = s.saved[i].state;
    }
}

uint32_t card_state() {
    return s_live_state;
}

uint16_t mc_process_byte(uint8_t byte) {
    const uint16_t stat = step(byte);
    const uint32_t state = s_live_state;
    if (state > s_count.max_state) s_count.max_state = state;
    // State 0 resets this count while handling 0x81, so it is 1 after that byte and 2 after 81 52,
    // the value count_abort looks for.
    s_txn_bytes++;
    sio_txn_byte(byte, g_bus.rx_data, (stat & kStatAck) ? 1 : 0, state);
    if (s_txn_end != 0) {
        txn_close(s_txn_end);
        s_txn_end = 0;
    }
    return stat;
}

// A saved exchange still open for this slot is counted as aborted, then the new one starts from
// state 0. The slot has to be set before the byte is processed, because state 0 asks whether that
// slot's card is present.
uint16_t card_select(int slot) {
    load_context(uint32_t(slot));
    if (s_live_state != 0) {
        count_abort(kTxnReselected);
        s_live_state = 0;
    }
    g_bus.active_device = kDeviceCard;
    s_count.probes++;
    s_count.last_caller = g_debug_current_func_addr;
    s_slot = uint32_t(slot);
    return mc_process_byte(kAddrCard);
}

// An idle context is not copied; a FLAG changed by a finished exchange reaches the saved copy
// through card_select_period_end instead.
void card_set_aside() {
    if (s_live_state == 0) return;
    s_saved[s_slot] = s_live;
    s_saved_state[s_slot] = s_live_state.get();
    s_live_state = 0;
}

// Continues only if the saved exchange is open and its slot was the last one used. Otherwise the
// byte is not consumed, the log entry closes as a slot switch and the caller gets false with stat
// untouched.
bool card_try_resume(int slot, uint8_t byte, uint16_t* stat) {
    load_context(uint32_t(slot));
    if (s_live_state != 0 && uint32_t(slot) == s_slot) {
        g_bus.active_device = kDeviceCard;
        *stat = mc_process_byte(byte);
        return true;
    }
    txn_close(kTxnSlotSwitch);
    s_live_state = 0;
    return false;
}

void card_select_period_end(bool card_active) {
    if (card_active) {
        if (s_live_state != 0) count_abort(kTxnOther);
        // The next select reloads the live context from this copy, so without this line a FLAG bit
        // cleared by a write would reappear.
        s_saved[s_slot].flag = s_live.flag;
    }
    s_live_state = 0;
    clear_transaction(s_live);
    for (int i = 0; i < 2; ++i) {
        s_saved_state[i] = 0;
        clear_transaction(s_saved[i]);
    }
}

void card_port_reset() {
    if (s_live_state != 0) count_abort(kTxnReset);
    s_live_state = 0;
    s_saved_state[0] = 0;
    s_saved_state[1] = 0;
}

void card_note_tx_byte(uint8_t byte, uint16_t ctrl) {
    if (byte == kAddrCard && (ctrl & kCtrlSelect)) {
        s_handoff.armed = true;
        handoff_record(4, byte);
    } else if (s_handoff.armed &&
               (byte == kAddrCard || byte == kCmdRead || byte == kCmdId || byte == kCmdWrite)) {
        handoff_record(4, byte);
    }
}

// The state has already moved past the byte being read: 10 with index 0 means the sector's low
// byte, 11 the last data byte and 12 the checksum.
void card_note_data_read(uint8_t byte) {
    const uint32_t state = s_live_state;
    if (state >= 10 && state <= 12) card_data_writes_arm(byte, state, s_live.data_idx, s_slot);
}

void card_note_ack_irq() {
    if (s_handoff.armed) handoff_record(5, 0);
}

uint32_t card_txn_aborted_count() {
    return s_count.aborts;
}

uint32_t card_saved_state(int slot) {
    return slot == 0 || slot == 1 ? s_saved_state[slot].get() : 0;
}

}  // namespace sio

extern "C" {

int sio_card_protocol_active(void) {
    return (s_live_state != 0 || s_saved_state[0] != 0 || s_saved_state[1] != 0) ? 1 : 0;
}

// Each change of the byte counter restarts the time limit. The subtraction is unsigned, so a cycle
// count that has gone backwards gives a huge difference and releases the hold.
int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_hold.armed = false;
        return 0;
    }
    const uint32_t seq = sio_get_seq();
    const uint64_t now = psx_cycle_count;
    if (!s_hold.armed || seq != s_hold.seq) {
        s_hold = PresentHold{true, seq, now};
        return 1;
    }
    return now - s_hold.cycle < kCardHoldCycles ? 1 : 0;
}

// Logs only changes of the serial interrupt's bit; a mask write that leaves it as it was adds
// nothing.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_handoff.armed) return;
    const uint32_t bit = 1u << kSioIrqLine;
    if (!(old_mask & bit) && (new_mask & bit)) handoff_record(2, 0);
    if ((old_mask & bit) && !(new_mask & bit)) handoff_record(3, 0);
}

// Returns the live ring, not a copy, so later events overwrite entries while the caller holds the
// pointer.
const SioCardHandoffEvent* sio_get_card_handoff(uint32_t* out_index, uint32_t* out_count) {
    if (out_index) *out_index = s_handoff.index;
    if (out_count) *out_count = s_handoff.count;
    return s_handoff.ring;
}

uint32_t sio_card_handoff_cap(void) {
    return kSioCardHandoffCap;
}

int sio_card_handoff_armed(void) {
    return s_handoff.armed ? 1 : 0;
}

// Counts every select, card present or not; the /ACK count rises only when a card answered.
uint32_t sio_get_mc_probe_count(void) {
    return s_count.probes;
}
uint32_t sio_get_mc_ack_count(void) {
    return s_count.acks;
}
uint32_t sio_get_mc_cmd_count(void) {
    return s_count.commands;
}
uint32_t sio_get_mc_read_count(void) {
    return s_count.reads;
}
// Counts reads that reached their end byte, including out-of-range ones in the default model,
// whereas the read count rises at the command byte.
uint32_t sio_get_mc_read_done(void) {
    return s_count.reads_done;
}
uint32_t sio_get_mc_last_caller(void) {
    return s_count.last_caller;
}
uint32_t sio_get_mc_abort_count(void) {
    return s_count.aborts;
}
uint32_t sio_get_mc_abort_state(void) {
    return s_count.abort_state;
}
uint16_t sio_get_mc_abort_ctrl(void) {
    return s_count.abort_ctrl;
}
uint32_t sio_get_mc_max_state(void) {
    return s_count.max_state;
}

}  // extern "C"

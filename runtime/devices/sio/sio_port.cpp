/*
 * Emulates the serial port behind the controllers and memory cards at register level: guest reads
 * and writes enter through sio_read and sio_write, and each transmitted byte ends up in
 * route_byte, which hands it to the pad or card code. Normally a byte first spends its shift time
 * in s_pace, and its answer's /ACK then waits out a second countdown before it shows and may raise
 * the interrupt. Those countdowns move only when the host calls sio_advance or sio_tick. Control
 * writes open and end select periods, resetting the pacing and the answering device. g_bus holds
 * the state shared with the device code, and sio_init must run first because it picks the timing
 * models and powers the devices on.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/plat_env.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_card.h"
#include "runtime/devices/sio/sio_diag.h"
#include "runtime/devices/sio/sio_internal.h"
#include "runtime/devices/sio/sio_snapshot.h"

namespace sio {
Bus g_bus;
}

using namespace sio;

namespace {

constexpr uint32_t kDebugPollPeriod = 1024;
// Kinds for the starvation ring: register reads, register writes and pacing walks share one record
// stream.
constexpr int kStarvationRead = 0;
constexpr int kStarvationWrite = 1;
constexpr int kStarvationPace = 2;

// The byte shifter, the one-byte transmit buffer and the device /ACK countdowns.
struct Pacing {
    // Gate for all the countdowns below: sio_advance and sio_tick skip the walk while this is
    // false, so whatever starts a countdown must set it too.
    bool timing_active = false;
    bool shift_active = false;
    int32_t shift_remaining = 0;
    uint8_t shift_byte = 0;
    // The /ACK interrupt enable as it stood when the byte was written. It travels with the byte,
    // so clearing the control bit while the byte shifts does not lose its interrupt.
    bool shift_ack_irq_en = false;
    bool tx_buffered = false;
    uint8_t tx_buffer = 0;
    bool tx_buffer_ack_irq_en = false;
    bool pending_ack = false;
    int32_t ack_remaining = 0;
    // Chooses how the status /ACK ends: true means after kAckPulse cycles, false means after two
    // status reads.
    bool pending_ack_timed = false;
    bool pending_ack_irq_en = false;
    int32_t ack_pulse_remaining = 0;
    // Set from the first byte written in a select period; the immediate exchange sets it to the
    // pad at every byte.
    uint32_t bus_owner = kOwnerNone;
    uint32_t bus_byte_index = 0;
};

// Who answered the byte whose /ACK is pending, for the interrupt records.
struct AnswerShadow {
    uint8_t source = 0;  // 1 card, 2 pad
    uint8_t slot = 0;
    int32_t delay = 0;
    uint32_t card_state = 0;
    uint32_t byte_seq = 0;
};

// Plain latches that drive no timing here. Status, control and received data live in g_bus
// instead, because routing and pacing act on them.
struct Registers {
    uint8_t tx_data = 0;
    uint16_t mode = 0;
    uint16_t baud = 0;
    uint16_t sio1_mode = 0;
    uint16_t sio1_ctrl = 0;
    uint16_t sio1_baud = 0;
};

// What the pacing did, for the diagnostics' pacing view.
struct PaceCounters {
    uint64_t writes_buffered = 0;
    uint64_t writes_dropped_busy = 0;
    uint64_t buffered_to_shifter = 0;
    // Counted by bus owner, so it covers bytes written during a select period that opened with the
    // card address.
    uint64_t buffered_to_shifter_card = 0;
    uint64_t pad_bytes_during_card_data = 0;
};

Registers s_regs;
Pacing s_pace;
PaceCounters s_pace_count;
AnswerShadow s_shadow;
int s_sync_rx = -1;  // PSX_SIO_PAD_SYNC_RX, read at the first data write after sio_init
uint32_t s_access_count = 0;

// Read by the freeze watchdog from its own thread.
Watched<int32_t> s_ack_visible_reads{0};
// Set only by port_snap_load; it marks a legacy countdown that legacy_countdown_step has yet to
// finish.
Watched<int32_t> s_irq_pending{0};
Watched<int32_t> s_irq_countdown{0};
// Number of the next byte to route; the byte just answered is therefore s_seq - 1.
Watched<uint32_t> s_seq{0};
uint32_t s_irq_seq = 0;  // interrupts raised (the interrupt trace's count)
Watched<uint64_t> s_advance_called{0};
Watched<uint64_t> s_advance_with_work{0};
Watched<uint32_t> s_tx_writes{0};
Watched<uint32_t> s_tx_gated{0};
Watched<uint16_t> s_last_ctrl_on_tx{0};

// ---- input-route model switches ----

bool text_set(const char* v) {
    // An empty variable counts as unset, so exporting one with no value leaves the default model
    // in place.
    return v != nullptr && v[0] != '\0';
}

bool one_of(const char* v, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(v, n) == 0) return true;
    return false;
}

// A replayed input route recorded under a model we cannot reproduce would desynchronise
// silently, so an unknown value stops the run here.
[[noreturn]] void refuse(const char* format, const char* value) {
    std::fprintf(stderr, format, value);
    std::fflush(stderr);
    std::abort();
}

// Each variable sets its own fields, and an unset one leaves the Models defaults. pad_mode makes
// ctrl_write apply the mode button when a select period ends, and a nonzero pad_ack turns on the
// pad select tracking there and in route_byte.
Models read_models() {
    Models m;
    if (const char* v = plat_env_cached("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL"); text_set(v)) {
        if (std::strcmp(v, "pin-f") != 0) refuse("Unsupported pad command model: %s\n", v);
        m.pin_f_commands = true;
    }
    if (const char* v = plat_env_cached("PSX_INPUT_ROUTE_MODE_MODEL"); text_set(v)) {
        if (std::strcmp(v, "nymashock-1.29.0") == 0) {
            m.pad_mode = true;
            m.pad_mode_on_input = true;
        } else if (std::strcmp(v, "octoshock-2.4.2") == 0) {
            m.pad_mode = true;
        }
    }
    if (const char* v = plat_env_cached("PSX_INPUT_ROUTE_CARD_MODEL"); text_set(v)) {
        if (!one_of(v, {"nymashock-1.29.0", "nymashock-1.32.1", "nymashock-2.8"}))
            refuse("Unsupported input route card model: %s\n", v);
        m.card = true;
    }
    if (const char* v = plat_env_cached("PSX_INPUT_ROUTE_PAD_ACK_MODEL"); text_set(v)) {
        if (std::strcmp(v, "octoshock-2.2.2-digital") == 0) {
            m.pad_ack = 1;
        } else if (one_of(v, {"nymashock-1.29.0-dualshock", "nymashock-1.32.1-dualshock"})) {
            m.pad_ack = 2;
        } else if (std::strcmp(v, "nymashock-2.8-gamepad") == 0) {
            m.pad_ack = 2;
            m.pad_plain = true;
        } else {
            refuse("Unsupported input route pad ACK model: %s\n", v);
        }
    }
    // The immediate exchange arms a fixed kAckDelaySyncPad and does not ask the pad for its delay,
    // so a pad ACK model would have no effect on those bytes. The combination is refused rather
    // than run with the wrong timing.
    if (m.pad_ack != 0 && plat_env_starts_with("PSX_SIO_PAD_SYNC_RX", '1')) {
        std::fputs("Source pad ACK timing requires cycle-paced RX\n", stderr);
        std::fflush(stderr);
        std::abort();
    }
    return m;
}

bool sync_rx() {
    // Cached after the first look; sio_init puts -1 back so that a new session reads the variable
    // again.
    if (s_sync_rx < 0) s_sync_rx = plat_env_starts_with("PSX_SIO_PAD_SYNC_RX", '1') ? 1 : 0;
    return s_sync_rx != 0;
}

// ---- interrupts ----

uint32_t port_state_word() {
    // Status sits in bits 0-15, the active device in 16-23 and the timing flag in bit 24. For
    // example, status 0x0005 with device value 1 while timing gives 0x01010005.
    return uint32_t(g_bus.stat.get()) | uint32_t(g_bus.active_device) << 16 |
           (s_pace.timing_active ? 1u << 24 : 0);
}

void raise_irq(uint32_t detail) {
    // Taken before the raise so the trace shows what was already pending. Callers first check that
    // kStatIrq is clear, which gives one interrupt per acknowledge. The detail is 0 for an expired
    // /ACK and 1 for the legacy countdown; only the former is reported to the card code.
    const uint32_t before = i_stat;
    g_bus.stat.set_bits(kStatIrq);
    s_irq_seq++;
    psx_irq_raise(kSioIrqLine, detail);
    sio_irq_trace_append(s_shadow.byte_seq, before, s_shadow.card_state, g_bus.active_device, g_bus.ctrl,
                         s_shadow.source, s_shadow.slot, uint16_t(s_shadow.delay));
    event_ring_record_aux(10, 28, int(detail));
    if (detail == 0 && s_shadow.source == 1) card_note_ack_irq();
}

// Only a restored older state carries this countdown; it counts register accesses.
int legacy_countdown_step() {
    // Starting from 3, two steps leave 2 and then 1 and return 0; the third reaches 0, shows /ACK
    // for two status reads and raises the interrupt unless one is already flagged. sio_tick steps
    // it as well, once per call whatever its cycle count.
    const int32_t n = s_irq_countdown;
    if (!s_irq_pending || n <= 0) return 0;
    s_irq_countdown = n - 1;
    if (n > 1) return 0;
    s_irq_pending = 0;
    s_ack_visible_reads = 2;
    g_bus.stat.set_bits(kStatReset | kStatAck);
    if (!(g_bus.stat & kStatIrq)) raise_irq(1);
    return 1;
}

void note_access(int kind) {
    // Polls the debug server on every 1024th register access, so a guest spinning on a register
    // still lets it run.
    if (++s_access_count % kDebugPollPeriod == 0) debug_server_poll();
    starvation_ring_record(kind, port_state_word());
}

// ---- routing ----

uint16_t route_from_idle(uint8_t byte, int port, bool muted, bool card_turn_ended) {
    // The slot is latched here, when no device holds the bus, and not on later bytes of an
    // exchange. With card_turn_ended set, the card gets neither a new select nor a resume, and a
    // pad address does not set it aside: the finished card has already given up its turn.
    g_bus.selected_slot = uint8_t(port);
    g_bus.active_device = kDeviceNone;
    if (!card_turn_ended && byte == kAddrCard) return card_select(port);
    if (byte == kAddrPad && !muted) {
        if (!card_turn_ended) card_set_aside();
        g_bus.active_device = kDevicePad;
        return pad_process_byte(byte);
    }
    uint16_t stat = 0;
    if (!card_turn_ended && card_try_resume(port, byte, &stat)) return stat;
    return no_reply();
}

uint16_t route_byte(uint8_t byte) {
    // Device, card state and abort count are sampled before routing because the device code may
    // change them; the trace entry needs both sides to show what this byte did.
    const uint8_t device_before = g_bus.active_device;
    const uint32_t card_before = card_state();
    const uint32_t aborts_before = card_txn_aborted_count();
    const int port = ctrl_port(g_bus.ctrl);
    // Asked for every byte under a pad ACK model, whichever device is answering, though only the
    // idle route uses the result. A muted pad address falls through to the card resume attempt or
    // to no reply.
    const bool muted = g_bus.models.pad_ack != 0 && pad_select_muted(port, byte);
    uint16_t stat;
    if (g_bus.active_device == kDevicePad) {
        stat = pad_process_byte(byte);
    } else if (g_bus.active_device == kDeviceCard) {
        // A finished card keeps the bus for another 0x81; anything else ends its turn.
        if (card_state() != 0 || byte == kAddrCard)
            stat = mc_process_byte(byte);
        else
            stat = route_from_idle(byte, port, muted, true);
    } else {
        stat = route_from_idle(byte, port, muted, false);
    }
    const uint32_t seq = s_seq;
    sio_trace_append(seq, byte, g_bus.rx_data, uint8_t(card_before), uint8_t(card_state()), device_before,
                     g_bus.active_device, g_bus.ctrl, card_txn_aborted_count() != aborts_before ? 1 : 0);
    // Advanced only after the trace entry is written, so the entry carries the number note_answer
    // later derives as s_seq - 1.
    s_seq = seq + 1;
    return stat;
}

int32_t answer_ack_delay() {
    // Depends on active_device as routing left it, so it must be called after route_byte and not
    // before.
    if (g_bus.active_device == kDeviceCard) return g_bus.models.card ? kAckDelayCardModel : kAckDelay;
    if (g_bus.active_device == kDevicePad) return pad_ack_delay();
    return kAckDelay;
}

void note_answer(int32_t delay) {
    // Filled in when the byte is answered, because by the time the /ACK expires a buffered byte
    // may be shifting and the live state may have moved on.
    s_shadow.source = g_bus.active_device == kDeviceCard ? 1 : g_bus.active_device == kDevicePad ? 2 : 0;
    s_shadow.slot = g_bus.selected_slot;
    s_shadow.delay = delay;
    s_shadow.card_state = card_state();
    s_shadow.byte_seq = s_seq - 1;
}

// ---- pacing ----

bool anything_pending() {
    // Covers the pulse as well as the transfers: while the status /ACK still has cycles to run,
    // the walk must keep going or the bit would never drop.
    return s_pace.shift_active || s_pace.tx_buffered || s_pace.pending_ack || s_pace.ack_pulse_remaining > 0;
}

void start_shift(uint8_t byte, bool ack_irq_en) {
    // Restarts the full byte time and overwrites the shifter, so callers make sure it is empty
    // first.
    s_pace.shift_active = true;
    s_pace.shift_remaining = kByteCycles;
    s_pace.shift_byte = byte;
    s_pace.shift_ack_irq_en = ack_irq_en;
    s_pace.timing_active = true;
}

void complete_byte() {
    s_pace.shift_active = false;
    // Diagnostic only: counts pad address bytes that arrive while the card state is between 10 and
    // 12.
    if (s_pace.shift_byte == kAddrPad && card_state() >= 10 && card_state() <= 12)
        s_pace_count.pad_bytes_during_card_data++;
    const bool ack_irq_en = s_pace.shift_ack_irq_en;
    const uint16_t answer = route_byte(s_pace.shift_byte);
    const int32_t delay = answer_ack_delay();
    note_answer(delay);
    // The /ACK only shows once the device's delay has run.
    g_bus.stat = uint16_t((answer & ~kStatAck) | kStatReplied);
    // An answer without /ACK arms nothing: no countdown, and no interrupt for this byte.
    if (answer & kStatAck) {
        s_pace.pending_ack = true;
        s_pace.ack_remaining = delay;
        // The kind of /ACK is inferred from the delay value itself, so a changed or added delay
        // constant has to be checked against this line.
        s_pace.pending_ack_timed = delay == kAckDelayFast || delay == kAckDelayCardModel;
        s_pace.pending_ack_irq_en = ack_irq_en;
    }
    // The waiting byte starts at once, without waiting for the previous byte's /ACK, so both
    // countdowns can run side by side.
    if (s_pace.tx_buffered) {
        s_pace.tx_buffered = false;
        s_pace_count.buffered_to_shifter++;
        if (s_pace.bus_owner == kOwnerCard) s_pace_count.buffered_to_shifter_card++;
        start_shift(s_pace.tx_buffer, s_pace.tx_buffer_ack_irq_en);
    } else if (!s_pace.pending_ack && s_pace.ack_pulse_remaining <= 0) {
        s_pace.timing_active = false;
    }
}

void expire_ack() {
    s_pace.pending_ack = false;
    g_bus.stat.set_bits(kStatAck);
    // A timed /ACK also zeroes the read counter, otherwise a leftover count would let status reads
    // clear the bit before the pulse ends.
    if (s_pace.pending_ack_timed) {
        s_pace.ack_pulse_remaining = kAckPulse;
        s_ack_visible_reads = 0;
    } else {
        s_ack_visible_reads = 2;
    }
    // Either the enable latched with the byte or the current control bit is enough, so a guest
    // that enables the interrupt while the /ACK is pending still gets it.
    if (s_pace.pending_ack_irq_en || (g_bus.ctrl & kCtrlAckIrqEnable)) {
        s_pace.pending_ack_irq_en = false;
        if (!(g_bus.stat & kStatIrq)) raise_irq(0);
    }
    if (!anything_pending()) s_pace.timing_active = false;
}

void count_down(int32_t n) {
    // Takes the same span off every running countdown, which keeps overlapping events in their
    // relative order.
    if (s_pace.shift_active) s_pace.shift_remaining -= n;
    if (s_pace.pending_ack) s_pace.ack_remaining -= n;
    if (s_pace.ack_pulse_remaining > 0) s_pace.ack_pulse_remaining -= n;
}

// Jumps from event to event rather than cycle by cycle.
void pace_walk(uint32_t cycles) {
    starvation_ring_record(kStarvationPace, port_state_word());
    // Example with 50 cycles, 100 left in the shifter and 30 until an untimed /ACK: the first jump
    // is 30, the /ACK expires, 20 cycles remain, and the shifter ends at 50. An event due exactly
    // at the end of the span still fires in this call.
    int64_t left = cycles;
    for (;;) {
        int32_t next = INT32_MAX;
        if (s_pace.shift_active && s_pace.shift_remaining < next) next = s_pace.shift_remaining;
        if (s_pace.pending_ack && s_pace.ack_remaining < next) next = s_pace.ack_remaining;
        if (s_pace.ack_pulse_remaining > 0 && s_pace.ack_pulse_remaining < next)
            next = s_pace.ack_pulse_remaining;
        // INT32_MAX means no countdown is running, so the remaining cycles have nothing to act on.
        if (next == INT32_MAX) break;
        // An overdue countdown is handled now with a jump of 0; a negative jump would add cycles
        // to the budget and to the other countdowns.
        if (next < 0) next = 0;
        // Here left is below next, which is at most INT32_MAX, so the narrowing cast cannot
        // overflow.
        if (next > left) {
            count_down(int32_t(left));
            break;
        }
        const bool pulsing = s_pace.ack_pulse_remaining > 0;
        count_down(next);
        left -= next;
        // The old pulse is ended before new events are handled. If another /ACK expires at the
        // same moment, its status bit is set after this clear and survives.
        if (pulsing && s_pace.ack_pulse_remaining <= 0) {
            s_pace.ack_pulse_remaining = 0;
            g_bus.stat.clear_bits(kStatAck);
        }
        if (s_pace.shift_active && s_pace.shift_remaining <= 0) complete_byte();
        if (s_pace.pending_ack && s_pace.ack_remaining <= 0) expire_ack();
    }
    // The end of a pulse does not drop the flag by itself. Under a reference model it drops here;
    // otherwise it stays up until a later event or the end of the select period.
    if (g_bus.models.any_reference() && !anything_pending()) s_pace.timing_active = false;
}

void cancel_transfer() {
    // Leaves a running /ACK pulse and timing_active alone; the caller decides about those. Stale
    // counts may remain, since they are ignored while their flags are off.
    s_pace.shift_active = false;
    s_pace.shift_ack_irq_en = false;
    s_pace.tx_buffered = false;
    s_pace.tx_buffer_ack_irq_en = false;
    s_pace.pending_ack = false;
    s_pace.pending_ack_irq_en = false;
}

// ---- data register ----

// The controller-side exchange some recorded routes were made with: the byte is answered at
// once and only its /ACK waits.
void exchange_sync(uint8_t byte) {
    s_pace.bus_byte_index++;
    cancel_transfer();
    // Keeps later bytes of this select period on the immediate path even if no pad is the active
    // device, because data_write tests the owner.
    s_pace.bus_owner = kOwnerPad;
    s_pace.timing_active = false;
    const uint16_t stat_before = g_bus.stat;
    const uint16_t answer = route_byte(byte);
    // With the /ACK interrupt disabled no countdown starts, and timing stays off after the byte.
    const bool arm = (answer & kStatAck) && (g_bus.ctrl & kCtrlAckIrqEnable);
    const int audit = g_bus.active_device == kDeviceCard  ? kSioAuditCard
                      : g_bus.active_device == kDevicePad ? kSioAuditPad
                                                          : kSioAuditNone;
    sio_card_arm_audit_record(audit, g_bus.ctrl, stat_before, answer, arm ? 1 : 0,
                              uint32_t(s_irq_countdown.get()));
    if (arm) {
        g_bus.stat.clear_bits(kStatTxReady | kStatTxIdle | kStatAck);
        s_pace.pending_ack = true;
        s_pace.ack_remaining = kAckDelaySyncPad;
        s_pace.pending_ack_timed = false;
        // The enable was just tested, so it is latched: the interrupt comes even if the guest
        // clears the control bit during the delay.
        s_pace.pending_ack_irq_en = true;
        s_pace.timing_active = true;
        note_answer(kAckDelaySyncPad);
        event_ring_record_aux(9, 28, kAckDelaySyncPad);
    } else {
        g_bus.stat.set_bits(kStatReset);
    }
}

void exchange_paced(uint8_t byte) {
    if (s_pace.bus_byte_index == 0)
        s_pace.bus_owner = byte == kAddrCard ? kOwnerCard : byte == kAddrPad ? kOwnerPad : kOwnerOther;
    // Counts writes rather than completed bytes, so a write dropped below for lack of room has
    // still advanced it.
    s_pace.bus_byte_index++;
    const bool ack_irq_en = (g_bus.ctrl & kCtrlAckIrqEnable) != 0;
    // Three quick writes A, B, C: A shifts, B waits in the buffer, C is dropped and counted. B
    // keeps the interrupt enable from its own write, not from A's.
    if (s_pace.shift_active) {
        if (s_pace.tx_buffered) {  // one byte in the shifter, one waiting: no room
            s_pace_count.writes_dropped_busy++;
            return;
        }
        s_pace_count.writes_buffered++;
        s_pace.tx_buffered = true;
        s_pace.tx_buffer = byte;
        s_pace.tx_buffer_ack_irq_en = ack_irq_en;
        g_bus.stat.clear_bits(kStatTxIdle);
        return;
    }
    start_shift(byte, ack_irq_en);
    g_bus.stat.clear_bits(kStatTxReady | kStatTxIdle);
}

void data_write(uint8_t byte) {
    // Counted before the transmit gate, so a write made with transmission disabled shows up in
    // both s_tx_writes and s_tx_gated and still latches tx_data.
    s_tx_writes.add(1);
    s_regs.tx_data = byte;
    const uint16_t ctrl = g_bus.ctrl;
    s_last_ctrl_on_tx = ctrl;
    card_note_tx_byte(byte, ctrl);
    if (!(ctrl & kCtrlTxEnable)) {
        s_tx_gated.add(1);
        return;
    }
    // The immediate path needs the switch and a byte that belongs to the pad. Bytes for an
    // answering card stay paced even with the switch on.
    if (sync_rx() && g_bus.active_device != kDeviceCard &&
        (g_bus.active_device == kDevicePad || s_pace.bus_owner == kOwnerPad || byte == kAddrPad)) {
        exchange_sync(byte);
    } else {
        exchange_paced(byte);
    }
}

// ---- control register ----

void port_reset() {
    // Control goes back to 0 here, replacing the value ctrl_write has just stored, so the guest
    // reads 0 after a reset. The received byte, tx_data and the SIO1 registers keep their values.
    card_port_reset();
    g_bus.stat = kStatReset;
    g_bus.ctrl = 0;
    s_regs.mode = 0;
    s_regs.baud = 0;
    pad_protocol_idle();
    g_bus.active_device = kDeviceNone;
    s_irq_pending = 0;
    s_irq_countdown = 0;
    s_ack_visible_reads = 0;
    s_pace = Pacing{};
}

void select_period_end() {
    // Must come before active_device is cleared, since the card code is told whether it was the
    // one answering.
    card_select_period_end(g_bus.active_device == kDeviceCard);
    pad_protocol_idle();
    g_bus.active_device = kDeviceNone;
    s_pace = Pacing{};
    g_bus.stat.set_bits(kStatReset);
    if (g_bus.models.any_reference()) g_bus.stat.clear_bits(kStatAck);
}

void ctrl_write(uint16_t now) {
    // The rest compares this old value with the new one. The local copies stay valid even when
    // port_reset zeroes g_bus.ctrl midway, so a reset that also deselects still runs
    // select_period_end.
    const uint16_t old = g_bus.ctrl;
    g_bus.ctrl = now;
    const bool was_selected = old & kCtrlSelect;
    const bool selected = now & kCtrlSelect;
    const bool port_changed = (old ^ now) & kCtrlPort2;
    const int old_port = ctrl_port(old);

    // Deselecting, resetting or switching ports while selected ends the old port's period, so the
    // button press is applied to that port and not to the newly chosen one.
    if (g_bus.models.pad_mode && was_selected && ((now & kCtrlReset) || !selected || port_changed))
        pad_apply_mode_button(old_port);
    if (g_bus.models.pad_ack != 0) {
        if (!was_selected && selected) {
            // Moving to the other port without deselecting counts as an end on the old port
            // followed by a fresh select on the new one.
            pad_select_fresh(ctrl_port(now));
        } else if (was_selected && selected && port_changed) {
            pad_select_end(old_port);
            pad_select_fresh(ctrl_port(now));
        }
        if (was_selected && (!selected || (now & kCtrlReset))) pad_select_end(old_port);
    }
    if (now & kCtrlAcknowledge) {
        g_bus.stat.clear_bits(kStatIrq);
        // During a timed pulse the /ACK bit stays up; pace_walk clears it when the pulse runs out.
        if (s_pace.ack_pulse_remaining <= 0) g_bus.stat.clear_bits(kStatAck);
        s_ack_visible_reads = 0;
    }
    if (now & kCtrlReset) port_reset();
    // Turning transmission off in mid-transfer discards the shifting byte, the buffered one and
    // the waiting /ACK, so none of them can raise an interrupt later. Timing continues only for a
    // pulse already under way.
    if ((old & kCtrlTxEnable) && !(now & kCtrlTxEnable) &&
        (s_pace.shift_active || s_pace.tx_buffered || s_pace.pending_ack)) {
        cancel_transfer();
        g_bus.stat.set_bits(kStatReset);
        s_pace.timing_active = s_pace.ack_pulse_remaining > 0;
        if (!selected) {
            s_pace.bus_owner = kOwnerNone;
            s_pace.bus_byte_index = 0;
        }
    }
    // A fresh period starts with no owner and index 0, which lets its first byte name the owner in
    // exchange_paced.
    if (!was_selected && selected) {
        s_pace.bus_owner = kOwnerNone;
        s_pace.bus_byte_index = 0;
    }
    // Comes last because it replaces all pacing state, including a pulse the steps above had
    // preserved.
    if (was_selected && !selected) select_period_end();
}

}  // namespace

namespace sio {

// Pairs field by field with port_snap_load, so a new pacing field belongs in both. The SIO1
// registers, the pace counters and the chosen models are not written here.
void port_snap_save(SioSnap& s) {
    s.tx_data = s_regs.tx_data;
    s.rx_data = g_bus.rx_data;
    s.stat = g_bus.stat;
    s.mode = s_regs.mode;
    s.ctrl = g_bus.ctrl;
    s.baud = s_regs.baud;
    s.selected_slot = g_bus.selected_slot;
    s.active_device = g_bus.active_device;
    s.timing_active = s_pace.timing_active;
    s.shift_active = s_pace.shift_active;
    s.shift_byte = s_pace.shift_byte;
    // Signed countdowns are stored as unsigned and cast back on load, so -1 travels as 0xFFFFFFFF
    // and returns as -1.
    s.shift_remaining = uint32_t(s_pace.shift_remaining);
    s.tx_buffered = s_pace.tx_buffered;
    s.tx_buffer = s_pace.tx_buffer;
    s.shift_ack_irq_en = s_pace.shift_ack_irq_en;
    s.tx_buffer_ack_irq_en = s_pace.tx_buffer_ack_irq_en;
    s.pending_ack = s_pace.pending_ack;
    s.ack_remaining = uint32_t(s_pace.ack_remaining);
    s.pending_ack_irq_en = s_pace.pending_ack_irq_en;
    s.bus_owner = s_pace.bus_owner;
    s.bus_byte_index = s_pace.bus_byte_index;
    s.irq_pending = uint32_t(s_irq_pending.get());
    s.irq_countdown = uint32_t(s_irq_countdown.get());
    s.ack_visible_reads = uint32_t(s_ack_visible_reads.get());
    s.irq_source = s_shadow.source;
    s.irq_slot = s_shadow.slot;
    // Only the low 8 bits are kept, so 300 would come back as 44. This copy feeds the interrupt
    // records; the live delay is in ack_remaining.
    s.irq_delay = uint8_t(s_shadow.delay);
    s.irq_card_state = uint8_t(s_shadow.card_state);
    s.irq_byte_seq = s_shadow.byte_seq;
    s.irq_seq = s_irq_seq;
    s.ack_pulse_remaining = uint32_t(s_pace.ack_pulse_remaining);
    s.pending_ack_timed = s_pace.pending_ack_timed;
}

// The byte progress counter resumes from the byte whose answer was last noted; a restored
// interrupt flag re-arms the legacy countdown.
void port_snap_load(const SioSnap& s) {
    s_regs.tx_data = s.tx_data;
    g_bus.rx_data = s.rx_data;
    g_bus.stat = s.stat;
    s_regs.mode = s.mode;
    g_bus.ctrl = s.ctrl;
    s_regs.baud = s.baud;
    g_bus.selected_slot = uint8_t(s.selected_slot);
    g_bus.active_device = uint8_t(s.active_device);
    s_pace.timing_active = s.timing_active != 0;
    s_pace.shift_active = s.shift_active != 0;
    s_pace.shift_byte = s.shift_byte;
    s_pace.shift_remaining = int32_t(s.shift_remaining);
    s_pace.tx_buffered = s.tx_buffered != 0;
    s_pace.tx_buffer = s.tx_buffer;
    s_pace.shift_ack_irq_en = s.shift_ack_irq_en != 0;
    s_pace.tx_buffer_ack_irq_en = s.tx_buffer_ack_irq_en != 0;
    s_pace.pending_ack = s.pending_ack != 0;
    s_pace.ack_remaining = int32_t(s.ack_remaining);
    s_pace.pending_ack_irq_en = s.pending_ack_irq_en != 0;
    s_pace.bus_owner = s.bus_owner;
    s_pace.bus_byte_index = s.bus_byte_index;
    s_irq_pending = s.irq_pending ? 1 : 0;
    // Without the pending flag the countdown is forced to 0, so a leftover count in the snapshot
    // cannot start anything.
    s_irq_countdown = s.irq_pending ? int32_t(s.irq_countdown) : 0;
    s_ack_visible_reads = int32_t(s.ack_visible_reads);
    s_shadow.source = s.irq_source;
    s_shadow.slot = s.irq_slot;
    s_shadow.delay = s.irq_delay;
    s_shadow.card_state = s.irq_card_state;
    s_shadow.byte_seq = s.irq_byte_seq;
    // After ten routed bytes the last noted number is 9, so the first byte after a load is
    // numbered 9 again.
    s_seq = s.irq_byte_seq;
    s_irq_seq = s.irq_seq;
    s_pace.ack_pulse_remaining = int32_t(s.ack_pulse_remaining);
    s_pace.pending_ack_timed = s.pending_ack_timed != 0;
}

}  // namespace sio

extern "C" {

int sio_init(void) {
    // Read before the devices power on, because pad_power_on depends on the pad ACK model. The
    // byte number and the access and write counters are not reset here and run on across sessions.
    g_bus.models = read_models();
    s_regs = Registers{};
    g_bus.rx_data = 0xFF;
    g_bus.stat = kStatReset;
    g_bus.ctrl = 0;
    g_bus.active_device = kDeviceNone;
    g_bus.selected_slot = 0;
    s_pace = Pacing{};
    s_pace_count = PaceCounters{};
    s_shadow = AnswerShadow{};
    s_ack_visible_reads = 0;
    s_irq_pending = 0;
    s_irq_countdown = 0;
    s_irq_seq = 0;
    s_sync_rx = -1;
    pad_power_on(g_bus.models.pad_ack == 1);
    card_power_on();
    return 0;
}

uint32_t sio_read(uint32_t address) {
    note_access(kStarvationRead);
    // Stepped before the register is read, so a status read that finishes the countdown already
    // sees the /ACK and uses up one of its two visible reads.
    legacy_countdown_step();
    switch (address) {
        case kRegData: {
            const uint8_t value = g_bus.rx_data;
            // Reading does not consume the byte itself: a second read returns the same value until
            // another one replaces it.
            g_bus.stat.clear_bits(kStatRxReady);
            if (g_bus.active_device == kDeviceCard) card_note_data_read(value);
            return value;
        }
        case kRegStat: {
            // The value is taken before the bit is cleared. With a count of 2, two reads show /ACK
            // and the third does not.
            const uint16_t value = g_bus.stat;
            const int32_t reads = s_ack_visible_reads;
            if (reads > 0) {
                s_ack_visible_reads = reads - 1;
                if (reads == 1) g_bus.stat.clear_bits(kStatAck);
            }
            return value;
        }
        case kRegMode:
            return s_regs.mode;
        case kRegCtrl:
            return g_bus.ctrl;
        case kRegBaud:
            return s_regs.baud;
        case kRegSio1Mode:
            return s_regs.sio1_mode;
        case kRegSio1Ctrl:
            return s_regs.sio1_ctrl;
        case kRegSio1Baud:
            return s_regs.sio1_baud;
        default:
            return 0;
    }
}

void sio_write(uint32_t address, uint32_t value) {
    note_access(kStarvationWrite);
    debug_server_log_sio_write(address, value, address == kRegData ? 8 : 16);
    switch (address) {
        case kRegData:
            data_write(uint8_t(value));
            break;
        case kRegMode:
            s_regs.mode = uint16_t(value);
            break;
        case kRegCtrl:
            ctrl_write(uint16_t(value));
            break;
        case kRegBaud:
            s_regs.baud = uint16_t(value);
            break;
        case kRegSio1Mode:
            s_regs.sio1_mode = uint16_t(value);
            break;
        case kRegSio1Ctrl:
            // The mask drops bits 4 and 6: writing 0x0057 stores 0x0007.
            s_regs.sio1_ctrl = uint16_t(value & 0xFFAF);  // its acknowledge and reset bits do not stick
            break;
        case kRegSio1Baud:
            s_regs.sio1_baud = uint16_t(value);
            break;
        default:
            break;
    }
    // Stepped after the write has taken effect, so an acknowledge is applied first and cannot wipe
    // an interrupt this step raises.
    legacy_countdown_step();
}

int sio_get_timing_active(void) {
    return s_pace.timing_active ? 1 : 0;
}

void sio_advance(uint32_t cycles) {
    // Unlike sio_tick it leaves the legacy countdown alone. The two counters tell calls that came
    // with cycles from those that found timing active.
    if (cycles == 0) return;
    s_advance_called.add(1);
    if (!s_pace.timing_active) return;
    s_advance_with_work.add(1);
    pace_walk(cycles);
}

void sio_tick(uint32_t cycles) {
    if (cycles > 0 && s_pace.timing_active) pace_walk(cycles);
    legacy_countdown_step();
}

void sio_tick_quantum(void) {
    sio_tick(64);
}

uint32_t sio_cycles_to_irq(uint32_t mask) {
    // The result is the earliest cycle at which an interrupt could come, not a promise of one: a
    // finished shift may only arm an /ACK, and the interrupt enable is not checked. With 200 left
    // for an /ACK and 900 for the shifter it answers 200; 0xFFFFFFFF means nothing is due or the
    // mask leaves this line out. The pulse is left out because its end raises nothing.
    uint32_t best = 0xFFFFFFFFu;
    if (!(mask & (1u << kSioIrqLine))) return best;
    auto consider = [&best](int32_t n) {
        if (n > 0 && uint32_t(n) < best) best = uint32_t(n);
    };
    if (s_irq_pending) consider(s_irq_countdown);
    if (s_pace.timing_active) {
        if (s_pace.pending_ack) consider(s_pace.ack_remaining);
        if (s_pace.shift_active) consider(s_pace.shift_remaining);
    }
    return best;
}

uint32_t sio_get_seq(void) {
    return s_seq;
}

int sio_i_stat_read_untimed(void) {
    // Answers 1 when neither the legacy countdown nor the pacing is running.
    return !s_irq_pending && !s_pace.timing_active ? 1 : 0;
}

uint16_t sio_peek_stat(void) {
    // The peeks have none of sio_read's side effects: no visible /ACK read is used up and the
    // receive flag stays set.
    return g_bus.stat;
}
uint16_t sio_peek_ctrl(void) {
    return g_bus.ctrl;
}
uint8_t sio_peek_rx_data(void) {
    return g_bus.rx_data;
}
int32_t sio_peek_ack_visible_reads(void) {
    return s_ack_visible_reads;
}
uint64_t sio_get_advance_called(void) {
    return s_advance_called;
}
uint64_t sio_get_advance_with_work(void) {
    return s_advance_with_work;
}
uint32_t sio_get_tx_writes(void) {
    return s_tx_writes;
}
uint32_t sio_get_tx_gated(void) {
    return s_tx_gated;
}
uint16_t sio_get_last_ctrl_on_tx(void) {
    return s_last_ctrl_on_tx;
}

int sio_source_fsm_live(int* pad, int* card) {
    const Models& m = g_bus.models;
    // Any countdown in flight counts as pad activity under a pad ACK model, even if the byte was
    // for the card.
    const bool pad_live = m.pad_ack != 0 && (s_pace.bus_owner == kOwnerPad || anything_pending());
    bool card_live = false;
    if (m.card) card_live = s_pace.bus_owner == kOwnerCard || sio_card_protocol_active() != 0;
    if (pad) *pad = pad_live ? 1 : 0;
    if (card) *card = card_live ? 1 : 0;
    return (pad_live || card_live) ? 1 : 0;
}

void sio_get_pace_state(uint64_t out[16]) {
    if (!out) return;
    // The order is fixed by position for the reader of the array; slots 11 and 15 always hold 0.
    // Countdowns are widened through int64_t, so a negative one stays recognisable as negative.
    const uint64_t v[16] = {1,
                            64,
                            s_pace.shift_active,
                            uint64_t(int64_t(s_pace.shift_remaining)),
                            s_pace.tx_buffered,
                            s_pace.pending_ack,
                            uint64_t(int64_t(s_pace.ack_remaining)),
                            s_pace.bus_owner,
                            s_pace.bus_byte_index,
                            s_pace_count.writes_buffered,
                            s_pace_count.writes_dropped_busy,
                            0,
                            s_pace_count.buffered_to_shifter,
                            s_pace_count.buffered_to_shifter_card,
                            s_pace_count.pad_bytes_during_card_data,
                            0};
    std::memcpy(out, v, sizeof v);
}

void sio_get_freeze_diag(int* irq_pending, uint32_t* irq_countdown, uint16_t* stat, uint16_t* ctrl,
                         int* card_active) {
    // Each output is optional; a null pointer skips that value.
    if (irq_pending) *irq_pending = s_irq_pending;
    if (irq_countdown) *irq_countdown = uint32_t(s_irq_countdown.get());
    if (stat) *stat = g_bus.stat;
    if (ctrl) *ctrl = g_bus.ctrl;
    if (card_active) *card_active = sio_card_protocol_active();
}

}  // extern "C"

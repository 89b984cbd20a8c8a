// The serial port's snapshot: a body (registers, pad protocol, card protocol with both slot
// contexts, pacing, motor maps and the extra state of the selected input-route models) and a
// short tail. The layout follows the models chosen at sio_init; with none selected, three
// older, shorter layouts stay loadable. A snapshot is parsed into a copy and committed only
// once every field has been read and checked.
#include "runtime/devices/sio/sio_snapshot.h"

#include <cstring>
#include <initializer_list>

#include "runtime/devices/pst_cursor.h"
#include "runtime/devices/sio/sio_internal.h"

using namespace sio;

namespace {

// In a body of this length the last field is `irq_seq`. Replay reads accept it whenever no
// acknowledge or card model is active, and full snapshots accept it under the stricter
// `legacy_allowed`.
constexpr uint32_t kLegacyBody = 545;  // up to the interrupt sequence, before the motor maps
// 545 plus 12 bytes of motor maps and two pairs of motor levels: 545 + 12 + 2 + 2 = 561. These
// sizes are kept by hand, so a field added to `put_body` has to be counted here or in
// `current_shape`, and read back at the same position.
constexpr uint32_t kPlainBody = 561;
constexpr uint32_t kMotorBytes = kPlainBody - kLegacyBody;
// Running offsets into the body, not lengths. The first is 10 because two single bytes and four
// 16-bit registers come first; the card section ends at 475, just after `active_device`.
constexpr uint32_t kSectionEnds[4] = {10, 38, 475, 533};
// Given to both slots when a 545-byte body is loaded, because such a body stops before the motor
// fields.
constexpr uint8_t kLegacyMotorMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kMaxAckPulse = 32;
constexpr uint32_t kCardBufferBytes = 128;
constexpr uint32_t kReplyBytes = 8;

// Which optional fields the current models put in the body.
struct Shape {
    bool model;       // any pad-acknowledge model or the card model
    bool lock_body;   // lock and configuration support travel in the body
    bool dtr;         // select-period flags
    bool power_on;    // first-reply flags
    bool mode;        // ANALOG button state
    uint32_t body;
    uint32_t tail;
};

// Works out the layout from the live model selection. Nothing in the written bytes records that
// selection, so a snapshot must be read with the same models it was written with. Example:
// `pad_ack` 1 without the card model or `pad_mode` gives a body of 561 + 20 + 4 + 2 = 587 and a
// tail of 8.
Shape current_shape() {
    const Models& m = g_bus.models;
    Shape s{};
    s.model = m.pad_ack != 0 || m.card;
    s.lock_body = m.pad_ack == 2 || m.card;
    s.dtr = m.pad_ack != 0;
    s.power_on = m.pad_ack == 1;
    // `pad_mode` alone adds no bytes; the button state travels only beside another model.
    s.mode = s.model && m.pad_mode;
    s.body = kPlainBody;
    // Two 32-bit values, two 16-bit button words and eight stick bytes: 8 + 4 + 8 = 20.
    if (s.model) s.body += 20;
    if (s.lock_body) s.body += 4;
    if (s.dtr) s.body += 4;
    if (s.power_on) s.body += 2;
    if (s.mode) s.body += 4;
    // The lock pair is stored exactly once. When the body carries it, the tail drops it and
    // shrinks from 8 bytes to 6.
    s.tail = s.lock_body ? 6 : 8;
    return s;
}

// Older sizes are only accepted when nothing model-dependent is in play.
bool legacy_allowed() {
    const Models& m = g_bus.models;
    return m.pad_ack == 0 && !m.card && !m.pad_mode;
}

void put_pair(PstOut& w, const uint8_t* v) {
    w.u8(v[0]);
    w.u8(v[1]);
}

// Takes 139 bytes, or 143 with the state word. The live context is written without it because its
// state goes out earlier, ahead of `card_slot`.
void put_card(PstOut& w, const CardSnap& c, bool with_state) {
    if (with_state) w.u32(c.state);
    w.u8(c.cmd);
    w.u16(c.sector);
    w.u8(c.msb);
    w.u8(c.lsb);
    w.bytes(c.data, kCardBufferBytes);
    w.u32(c.data_idx);
    w.u8(c.checksum);
    w.u8(c.flag);
}

// Field order and widths are the format. `get_protocols`, `get_pacing` and `get_model_fields` must
// read in this same order, and optional groups must follow the same `Shape` flags, or every later
// field shifts.
void put_body(PstOut& w, const SioSnap& s, const Shape& shape) {
    w.u8(s.tx_data);
    w.u8(s.rx_data);
    for (uint16_t v : {s.stat, s.mode, s.ctrl, s.baud}) w.u16(v);
    put_pair(w, s.pad_type);
    w.u8(s.connected);
    w.u32(s.pad_state);
    w.u32(s.selected_slot);
    w.bytes(s.response, kReplyBytes);
    w.u8(s.response_len);
    w.u8(s.response_idx);
    w.u8(s.current_cmd);
    put_pair(w, s.in_config);
    // Each request is one signed byte widened to 16 bits with its sign, so 0xFF is written as
    // 0xFFFF. The reader keeps only the low byte and gets 0xFF back.
    for (uint8_t req : s.type_req) w.u16(uint16_t(int16_t(int8_t(req))));
    w.u32(s.live.state);
    w.u32(s.card_slot);
    put_card(w, s.live, false);
    for (const CardSnap& c : s.saved) put_card(w, c, true);
    w.u32(s.active_device);
    for (uint32_t v : {s.timing_active, s.shift_active}) w.u32(v);
    w.u8(s.shift_byte);
    w.u32(s.shift_remaining);
    w.u32(s.tx_buffered);
    w.u8(s.tx_buffer);
    for (uint32_t v : {s.shift_ack_irq_en, s.tx_buffer_ack_irq_en, s.pending_ack, s.ack_remaining,
                       s.pending_ack_irq_en, s.bus_owner, s.bus_byte_index, s.irq_pending, s.irq_countdown,
                       s.ack_visible_reads})
        w.u32(v);
    for (uint8_t v : {s.irq_source, s.irq_slot, s.irq_delay, s.irq_card_state}) w.u8(v);
    w.u32(s.irq_byte_seq);
    w.u32(s.irq_seq);
    w.bytes(s.rumble_map, 12);
    put_pair(w, s.rumble_small);
    put_pair(w, s.rumble_large);
    // Without a model the body is complete here, at 561 bytes.
    if (!shape.model) return;
    w.u32(s.ack_pulse_remaining);
    w.u32(s.pending_ack_timed);
    w.u16(s.buttons[0]);
    w.u16(s.buttons[1]);
    w.bytes(s.stick, 8);
    if (shape.lock_body) {
        put_pair(w, s.locked);
        put_pair(w, s.supports_config);
    }
    if (shape.dtr) {
        put_pair(w, s.select_first);
        put_pair(w, s.select_mute);
    }
    if (shape.power_on) put_pair(w, s.power_on_first);
    if (shape.mode) {
        put_pair(w, s.mode_button);
        put_pair(w, s.mode_previous);
    }
}

void put_tail(PstOut& w, const SioSnap& s, const Shape& shape) {
    w.u8(uint8_t(s.jog_last[0]));
    w.u8(uint8_t(s.jog_last[1]));
    put_pair(w, s.jog_command);
    if (!shape.lock_body) put_pair(w, s.locked);
    put_pair(w, s.analog_device);
}

// Clears the struct first so that anything the three save calls leave unset reads as zero rather
// than as remains of an earlier use of the buffer.
void capture(SioSnap& s) {
    std::memset(&s, 0, sizeof s);
    port_snap_save(s);
    pad_snap_save(s);
    card_snap_save(s);
}

// ---- parsing ----

void get_pair(PstIn& r, uint8_t* v) {
    v[0] = r.u8();
    v[1] = r.u8();
}

bool get_card(PstIn& r, CardSnap& c, bool with_state) {
    if (with_state) c.state = r.u32();
    c.cmd = r.u8();
    c.sector = r.u16();
    c.msb = r.u8();
    c.lsb = r.u8();
    r.bytes(c.data, kCardBufferBytes);
    c.data_idx = r.u32();
    c.checksum = r.u8();
    c.flag = r.u8();
    // An index equal to the buffer size is accepted, since 128 can stand for a position just past
    // the last byte; 129 is refused.
    return r.ok && c.data_idx <= kCardBufferBytes;
}

bool pair_flags(const uint8_t* v) {
    return v[0] <= 1 && v[1] <= 1;
}

// Registers, pad protocol and card protocol (through `active_device`).
bool get_protocols(PstIn& r, SioSnap& s) {
    s.tx_data = r.u8();
    s.rx_data = r.u8();
    for (uint16_t* v : {&s.stat, &s.mode, &s.ctrl, &s.baud}) *v = r.u16();
    get_pair(r, s.pad_type);
    s.connected = r.u8();
    s.pad_state = r.u32();
    s.selected_slot = r.u32();
    r.bytes(s.response, kReplyBytes);
    s.response_len = r.u8();
    s.response_idx = r.u8();
    s.current_cmd = r.u8();
    get_pair(r, s.in_config);
    for (uint8_t& req : s.type_req) req = uint8_t(r.u16());
    s.live.state = r.u32();
    s.card_slot = r.u32();
    if (!get_card(r, s.live, false)) return false;
    for (CardSnap& c : s.saved)
        if (!get_card(r, c, true)) return false;
    s.active_device = r.u32();
    // The reply index and the card slot address fixed arrays.
    return r.ok && s.response_idx <= kReplyBytes && s.card_slot <= 1;
}

bool get_pacing(PstIn& r, SioSnap& s) {
    for (uint32_t* v : {&s.timing_active, &s.shift_active}) *v = r.u32();
    s.shift_byte = r.u8();
    s.shift_remaining = r.u32();
    s.tx_buffered = r.u32();
    s.tx_buffer = r.u8();
    for (uint32_t* v : {&s.shift_ack_irq_en, &s.tx_buffer_ack_irq_en, &s.pending_ack, &s.ack_remaining,
                        &s.pending_ack_irq_en, &s.bus_owner, &s.bus_byte_index, &s.irq_pending,
                        &s.irq_countdown, &s.ack_visible_reads})
        *v = r.u32();
    for (uint8_t* v : {&s.irq_source, &s.irq_slot, &s.irq_delay, &s.irq_card_state}) *v = r.u8();
    s.irq_byte_seq = r.u32();
    s.irq_seq = r.u32();
    return r.ok;
}

// Called only when a model is active. Each optional pair is a set of flags, and any value other
// than 0 or 1 refuses the whole snapshot.
bool get_model_fields(PstIn& r, SioSnap& s, const Shape& shape) {
    s.ack_pulse_remaining = r.u32();
    s.pending_ack_timed = r.u32();
    s.buttons[0] = r.u16();
    s.buttons[1] = r.u16();
    r.bytes(s.stick, 8);
    bool flags_ok = true;
    // Reads the pair before testing it and remembers a failure, so the cursor keeps moving through
    // the layout and the verdict is given once at the end.
    auto flag_pair = [&](uint8_t* v) {
        get_pair(r, v);
        flags_ok = flags_ok && pair_flags(v);
    };
    if (shape.lock_body) {
        flag_pair(s.locked);
        flag_pair(s.supports_config);
    }
    if (shape.dtr) {
        flag_pair(s.select_first);
        flag_pair(s.select_mute);
    }
    if (shape.power_on) flag_pair(s.power_on_first);
    if (shape.mode) {
        flag_pair(s.mode_button);
        flag_pair(s.mode_previous);
    }
    return r.ok && flags_ok && s.ack_pulse_remaining <= kMaxAckPulse && s.pending_ack_timed <= 1;
}

// Parses the body (exactly `length` bytes) over the current values in `s`.
bool parse_body(const uint8_t* data, uint32_t length, SioSnap& s, const Shape& shape) {
    // The short body is recognised by length alone, and only when no acknowledge or card model is
    // active.
    const bool legacy = !shape.model && length == kLegacyBody;
    if (length != shape.body && !legacy) return false;
    PstIn r{pst_reader(data, length)};
    if (!get_protocols(r, s) || !get_pacing(r, s)) return false;
    if (legacy) {
        for (int i = 0; i < 2; i++) {
            std::memcpy(s.rumble_map[i], kLegacyMotorMap, 6);
            s.rumble_small[i] = 0;
            s.rumble_large[i] = 0;
        }
    } else {
        r.bytes(s.rumble_map, 12);
        get_pair(r, s.rumble_small);
        get_pair(r, s.rumble_large);
        if (shape.model && !get_model_fields(r, s, shape)) return false;
    }
    // Unread bytes also mean refusal, which catches a size in `Shape` that disagrees with the
    // fields actually read.
    return r.ok && r.left() == 0;
}

// The tail is 0, 4, 6 or 8 bytes. What it does not carry takes its default.
bool parse_tail(const uint8_t* data, uint32_t length, SioSnap& s, const Shape& shape) {
    for (int i = 0; i < 2; i++) {
        // The position is a signed byte stored raw: -3 is written as 0xFD and the cast restores
        // -3.
        s.jog_last[i] = length >= 4 ? int8_t(data[i]) : 0;
        s.jog_command[i] = length >= 4 ? data[2 + i] : 0;
        if (s.jog_command[i] > 15) return false;
    }
    // Only a complete tail holds the device pair. A tail of 0 or 4 bytes leaves both slots at
    // device 1.
    const bool full = length == shape.tail && length >= 6;
    // In an 8-byte tail the lock pair takes offsets 4 and 5, pushing the devices to 6. In a 6-byte
    // tail the devices follow the jog commands directly.
    const uint32_t device_at = length == 8 ? 6 : 4;
    for (int i = 0; i < 2; i++) {
        // With `lock_body` set, the value already parsed from the body is left alone.
        if (!shape.lock_body) s.locked[i] = length == 8 ? data[4 + i] : 0;
        if (s.locked[i] > 1) return false;
        s.analog_device[i] = full ? data[device_at + i] : 1;
        if (s.analog_device[i] != 1 && s.analog_device[i] != 2) return false;
    }
    return true;
}

// Which body and tail lengths a snapshot of `length` bytes splits into; false when refused.
bool split(uint32_t length, const Shape& shape, uint32_t* body, uint32_t* tail) {
    const uint32_t full = shape.body + shape.tail;
    if (length == full) {
        *body = shape.body;
        *tail = shape.tail;
        return true;
    }
    if (!legacy_allowed()) return false;
    // With no models the full size is 561 + 8 = 569. A length of 565 has just the four jog bytes
    // as its tail, and 561 has no tail.
    if (length == full - 4 || length == full - 8) {
        *body = shape.body;
        *tail = length - shape.body;
        return true;
    }
    // 569 - 24 = 545: both the 16 motor bytes and the 8 tail bytes are absent.
    if (length == full - 24) {
        *body = kLegacyBody;
        *tail = 0;
        return true;
    }
    return false;
}

// Main thread only.
SioSnap s_parsed;

bool parse(const uint8_t* data, uint32_t length, SioSnap& s) {
    if (!data) return false;
    const Shape shape = current_shape();
    uint32_t body = 0;
    uint32_t tail = 0;
    if (!split(length, shape, &body, &tail)) return false;
    // Starting from the live state matters because `commit` loads the whole struct. A field the
    // current layout does not carry is then put back with its present value instead of zero.
    capture(s);
    return parse_body(data, body, s, shape) && parse_tail(data + body, tail, s, shape);
}

void commit(const SioSnap& s) {
    port_snap_load(s);
    pad_snap_load(s);
    card_snap_load(s);
}

// There is no tail here, so jog state, analog device and, unless the body carries them, the lock
// flags keep their live values through a replay load.
bool parse_body_only(const uint8_t* data, uint32_t length, SioSnap& s) {
    if (!data) return false;
    capture(s);
    return parse_body(data, length, s, current_shape());
}

}  // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void) {
    const Shape shape = current_shape();
    return shape.body + shape.tail;
}

// The caller's buffer must hold at least `sio_snapshot_bytes()` bytes under the current models; no
// length is passed in to check against.
void sio_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    const Shape shape = current_shape();
    capture(s_parsed);
    PstOut w{pst_writer(buffer, shape.body + shape.tail)};
    put_body(w, s_parsed, shape);
    put_tail(w, s_parsed, shape);
}

// Judges the length only. A snapshot that passes can still be refused by `sio_snapshot_validate`
// for its contents.
int sio_snapshot_shape_ok(uint32_t length) {
    uint32_t body = 0;
    uint32_t tail = 0;
    return split(length, current_shape(), &body, &tail) ? 1 : 0;
}

// Runs the same parse as a read but stops before `commit`, so the port, pads and cards are
// untouched.
int sio_snapshot_validate(const uint8_t* data, uint32_t length) {
    return parse(data, length, s_parsed) ? 1 : 0;
}

int sio_snapshot_read(const uint8_t* data, uint32_t length) {
    if (!parse(data, length, s_parsed)) return 0;
    commit(s_parsed);
    return 1;
}

// `out` receives cumulative end offsets, the last being the full size with the tail included. It
// may be null when only the total is wanted.
uint32_t sio_snapshot_section_ends(uint32_t out[5]) {
    const uint32_t total = sio_snapshot_bytes();
    if (out) {
        for (int i = 0; i < 4; i++) out[i] = kSectionEnds[i];
        out[4] = total;
    }
    return total;
}

uint32_t sio_replay_snapshot_bytes(void) {
    return current_shape().body;
}

void sio_replay_snapshot_write(uint8_t* buffer) {
    if (!buffer) return;
    const Shape shape = current_shape();
    capture(s_parsed);
    PstOut w{pst_writer(buffer, shape.body)};
    put_body(w, s_parsed, shape);
}

// Must accept the same lengths as `parse_body`, which repeats the test on the actual data.
int sio_replay_snapshot_shape_ok(uint32_t length) {
    const Shape shape = current_shape();
    return length == shape.body || (!shape.model && length == kLegacyBody) ? 1 : 0;
}

int sio_replay_snapshot_validate(const uint8_t* data, uint32_t length) {
    return parse_body_only(data, length, s_parsed) ? 1 : 0;
}

int sio_replay_snapshot_read(const uint8_t* data, uint32_t length) {
    if (!parse_body_only(data, length, s_parsed)) return 0;
    commit(s_parsed);
    return 1;
}

uint32_t sio_source_survey_sizes(uint32_t out[5]) {
    const uint32_t no_model = g_bus.models.any_reference() ? 0 : 8;
    if (out) {
        // This and the next two are section lengths, the differences between neighbouring
        // `kSectionEnds`: 38 - 10 = 28, 475 - 38 = 437 and 533 - 475 = 58. They have to change
        // together with that table.
        out[0] = 28;
        out[1] = 437;
        out[2] = 58;
        out[3] = no_model;
        out[4] = 296;
    }
    return no_model;
}

}  // extern "C"

/*
 * Turns message fields into datagram bytes and back, and keeps recent inputs in a small ring. An
 * encoder checks the capacity, lays down the header and a zeroed body, fills fields at fixed
 * offsets and closes with finish, which checksums all that precedes the trailer. Two steps may
 * follow, in this order: the epoch tag, which rebuilds the trailer, then the match-key tag, which
 * covers that trailer. A receiver goes backwards: verifying the tag yields the inner length, and
 * decoding checks key, trailer and minimum size before decode_body picks out the fields. Buffers,
 * messages and rings all belong to the caller.
 */
#include "net/dnet_proto.h"

#include <cstring>

#include "platform/plat_crypto.h"

namespace {

// Protocol key (4), type (2) and session id (4). The literal offsets in the encoders and decoders
// count from the start of the datagram, so changing this means changing all of them.
constexpr int kHeader = 10;
constexpr int kTrailer = 4;

// Little-endian whatever the host: 0x1234 goes out as 34 12. The byte writes also need no
// alignment, which matters because some fields sit at odd offsets.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Writes the fixed header and zeroes the body; the caller fills the body.
void begin(uint8_t* buf, uint32_t key, uint16_t type, uint32_t sid, int body) {
    put32(buf, key);
    put16(buf + 4, type);
    put32(buf + 6, sid);
    // Padding bytes that no encoder fills therefore go out as zero instead of old buffer contents.
    // Only `body` bytes are cleared: rows, chunk data and text lie beyond them and must be copied
    // in by the caller.
    std::memset(buf + kHeader, 0, static_cast<size_t>(body));
}

// Appends the trailer after `len` bytes: the datagram's length.
int finish(uint8_t* buf, int len) {
    // The sum includes the header, so every field must be final by now. A later change to any byte
    // needs a new trailer, as dnet_proto_tag_rb_epoch shows.
    put32(buf + len, dnet_proto_checksum(buf, static_cast<size_t>(len)));
    return len + kTrailer;
}

// A message whose body is only the slot byte and fixed fields.
int small(uint8_t* buf, int cap, int bound, uint32_t key, uint16_t type, uint32_t sid, int body) {
    // `bound` is the capacity demanded of the caller, trailer included. It is never below the
    // finished size but can be above it: HELLO takes 10 + 4 + 4 = 18 bytes and asks for 20.
    if (!buf || cap < bound) return -1;
    begin(buf, key, type, sid, body);
    return kHeader + body;
}

// Fixed body size of each rollback control type (between header and trailer).
int rb_body(uint16_t type) {
    switch (type) {
        case DNET_MSG_RB_SYNC: return 20;
        // The size with no rows; decode_rb adds 9 bytes for each row.
        case DNET_MSG_RB_SEAL_ROWS: return 20;
        // Slot, one zero byte, then six words: 1 + 1 + 24.
        case DNET_MSG_RB_BASELINE: return 26;
        case DNET_MSG_RB_POST: return 18;
        case DNET_MSG_RB_FRAME_COMMIT: return 10;
        case DNET_MSG_RB_RESOLVED: return 6;
        default: return -1;
    }
}

// The least bytes between offset 10 and the trailer; -1 for an unknown type.
int min_payload(uint16_t type) {
    // These minimums are what let decode_body read its fixed offsets without further checks.
    // Raising an offset there without raising the number here would let a short datagram be read
    // past its end. Variable parts are checked separately by their own decoders.
    switch (type) {
        case DNET_MSG_HELLO:
        case DNET_MSG_READY:
        case DNET_MSG_START:
        case DNET_MSG_BYE:
        case DNET_MSG_MODSET:
        case DNET_MSG_MODSET_ACK: return 4;
        case DNET_MSG_INPUT:
        case DNET_MSG_DELAY_SYNC: return 8;
        case DNET_MSG_INPUT_CONFIRM:
        case DNET_MSG_STATE_ACK:
        case DNET_MSG_STATE_PROBE:
        case DNET_MSG_STATE_PROBE_REPLY:
        case DNET_MSG_STATE_PROBE_DONE: return 12;
        case DNET_MSG_SIO_MULTI_XFER: return 10;
        case DNET_MSG_STATE_BEGIN:
        case DNET_MSG_STATE_CHUNK: return 16;
        default: return rb_body(type);
    }
}

// Writes everything of an INPUT message but the trailer and returns the offset reached, so that a
// caller can still append ack words before finish. All lengths are checked before the first byte
// is written, so a refusal leaves the buffer untouched.
int write_input(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint16_t epoch, uint32_t ack_tick,
                const DNetInputEntry* entries, int count) {
    if (!buf || !entries || cap < 32 || count < 1 || count > DNET_PROTO_MAX_ENTRIES) return -1;
    // Header and fixed fields take 18 bytes, and each entry adds 6 for its tick and length.
    // Entries of 2 and 4 bytes need 22 + 8 + 10 = 40.
    int need = 18 + kTrailer;
    for (int i = 0; i < count; ++i) {
        if (entries[i].length > DNET_PROTO_MAX_PAYLOAD) return -1;
        need += 6 + entries[i].length;
    }
    if (need > cap) return -1;
    begin(buf, key, DNET_MSG_INPUT, sid, 8);
    buf[10] = slot;
    buf[11] = static_cast<uint8_t>(count);
    put16(buf + 12, epoch);
    put32(buf + 14, ack_tick);
    int pos = 18;
    for (int i = 0; i < count; ++i) {
        put32(buf + pos, entries[i].tick);
        put16(buf + pos + 4, entries[i].length);
        std::memcpy(buf + pos + 6, entries[i].payload, entries[i].length);
        pos += 6 + entries[i].length;
    }
    return pos;
}

// Shared by both mod-set messages; `second` is byte 11, zero for MODSET and the answer for its
// ack. A null text is sent as an empty one.
int write_text(uint8_t* buf, int cap, uint32_t key, uint16_t type, uint32_t sid, uint8_t slot, uint8_t second,
               const char* text, size_t limit) {
    // strnlen stops at `limit`, so a longer text is cut there and need not be terminated within
    // that range. The cut text is still sent, with n equal to `limit`.
    const size_t n = text ? strnlen(text, limit) : 0;
    if (!buf || cap < static_cast<int>(18 + n)) return -1;
    begin(buf, key, type, sid, 4);
    buf[10] = slot;
    buf[11] = second;
    put16(buf + 12, static_cast<uint16_t>(n));
    if (n) std::memcpy(buf + 14, text, n);
    return finish(buf, static_cast<int>(14 + n));
}

// Reads the entries in sequence, since each one's position depends on the lengths before it. On
// false, entries read so far remain in `m`, but the caller sees the decode fail as a whole.
bool decode_input(const uint8_t* d, int length, DNetMsg* m) {
    const int end = length - kTrailer;
    m->slot = d[10];
    const int n = d[11];
    if (n < 1 || n > DNET_PROTO_MAX_ENTRIES) return false;
    m->epoch = get16(d + 12);
    m->ack_tick = get32(d + 14);
    int pos = 18;
    for (int i = 0; i < n; ++i) {
        // The 6-byte entry header must fit before its length field may be read; the next check
        // then covers the payload. Both measure against `end`, so the trailer is never taken for
        // entry data.
        if (pos + 6 > end) return false;
        const uint16_t len = get16(d + pos + 4);
        if (len > DNET_PROTO_MAX_PAYLOAD || pos + 6 + len > end) return false;
        DNetInputEntry& e = m->entries[i];
        e.tick = get32(d + pos);
        e.length = len;
        std::memcpy(e.payload, d + pos + 6, len);
        // This flag is not on the wire. dnet_ring_store ignores entries without it, so setting it
        // here makes a decoded entry ready to store.
        e.valid = 1;
        pos += 6 + len;
    }
    m->entry_count = n;
    if (pos == end) return true;
    // Bytes left over after the entries must be one count byte and exactly that many words: 3
    // words make 13 bytes, 8 make 33. Anything else refuses the whole message. Without leftovers
    // ack_word_count stays 0.
    const int k = d[pos];
    if (k < 3 || k > 8 || pos + 1 + 4 * k != end) return false;
    m->ack_word_count = static_cast<uint8_t>(k);
    for (int i = 0; i < k; ++i) m->ack_words[i] = get32(d + pos + 1 + 4 * i);
    return true;
}

bool decode_text(const uint8_t* d, int length, size_t limit, char* text, uint16_t* out_len) {
    const uint16_t n = get16(d + 12);
    // The length must stay strictly below `limit`, because the terminator goes to text[n]: a
    // 1024-byte field takes at most 1023 characters. The 18 is the 14 bytes before the text plus
    // the trailer.
    if (n >= limit || n > length - 18) return false;
    std::memcpy(text, d + 14, n);
    text[n] = 0;
    *out_len = n;
    return true;
}

// Reads the fields of one rollback control type, then accounts for every byte of the body. Unlike
// most other messages, these may not carry surplus bytes, because a surplus of two means an epoch.
bool decode_rb(const uint8_t* d, int length, DNetMsg* m) {
    int body = rb_body(m->type);
    m->slot = d[10];
    switch (m->type) {
        case DNET_MSG_RB_SYNC:
            std::memcpy(m->rb_bytes, d + 11, 3);
            for (int i = 0; i < 4; ++i) m->rb_words[i] = get32(d + 14 + 4 * i);
            break;
        case DNET_MSG_RB_SEAL_ROWS: {
            const uint16_t r = get16(d + 12);
            // 34 is the 30 bytes before the rows plus the trailer, so the claimed rows must fit in
            // what arrived. Two rows need at least 34 + 18 = 52 bytes.
            if (r > DNET_PROTO_MAX_SEAL_ROWS || 9 * r > length - 34) return false;
            m->rb_bytes[0] = d[11];
            m->rb_row_count = r;
            for (int i = 0; i < 3; ++i) m->rb_words[i] = get32(d + 14 + 4 * i);
            // For this type the field holds the encoder's `first_tick`; FRAME_COMMIT uses the same
            // field for its own tick.
            m->rb_commit_tick = get32(d + 26);
            std::memcpy(m->rb_rows, d + 30, 9u * r);
            body += 9 * r;
            break;
        }
        case DNET_MSG_RB_BASELINE:
            for (int i = 0; i < 6; ++i) m->rb_words[i] = get32(d + 12 + 4 * i);
            break;
        case DNET_MSG_RB_POST:
            m->rb_post_flag = d[11];
            for (int i = 0; i < 4; ++i) m->rb_words[i] = get32(d + 12 + 4 * i);
            break;
        case DNET_MSG_RB_FRAME_COMMIT:
            m->rb_commit_tick = get32(d + 12);
            m->rb_commit_digest = get32(d + 16);
            break;
        default: m->rb_resolved_tick = get32(d + 12); break;
    }
    // Finds out whether dnet_proto_tag_rb_epoch was applied. A RESOLVED message of 20 bytes leaves
    // 0 and one of 22 leaves 2, the epoch. An untagged message keeps epoch 0, so it reads the same
    // as one tagged with epoch 0.
    const int extra = length - kHeader - kTrailer - body;
    if (extra == 2) {
        m->epoch = get16(d + kHeader + body);
    } else if (extra != 0) {
        return false;
    }
    return true;
}

// Relies on dnet_proto_decode having zeroed `m`, set its type and checked the minimum size. Fields
// that the type does not carry stay zero.
bool decode_body(const uint8_t* d, int length, DNetMsg* m) {
    switch (m->type) {
        case DNET_MSG_HELLO:
            m->slot = d[10];
            m->hello_seats = d[11];
            m->hello_delay = d[12];
            m->hello_version = d[13];
            return true;
        case DNET_MSG_READY:
        case DNET_MSG_BYE: m->slot = d[10]; return true;
        case DNET_MSG_START: m->start_tick = get32(d + 10); return true;
        case DNET_MSG_INPUT: return decode_input(d, length, m);
        case DNET_MSG_DELAY_SYNC:
            m->delay = d[10];
            m->delay_tick = get32(d + 14);
            return true;
        case DNET_MSG_INPUT_CONFIRM:
            m->slot = d[10];
            // The epoch sits at the odd offset 11, right after the slot; byte 13 is padding.
            m->epoch = get16(d + 11);
            m->confirm_tick = get32(d + 14);
            m->confirm_checksum = get32(d + 18);
            return true;
        case DNET_MSG_STATE_BEGIN:
            m->slot = d[10];
            m->state_op = d[11];
            m->state_slot = d[12];
            m->transfer_id = get32(d + 14);
            m->size = get32(d + 18);
            m->value = get32(d + 22);
            return true;
        case DNET_MSG_STATE_CHUNK: {
            m->slot = d[10];
            m->transfer_id = get32(d + 14);
            m->chunk_offset = get32(d + 18);
            const uint16_t n = get16(d + 22);
            // The data starts at 26 and the trailer takes 4, hence 30. An empty chunk is refused
            // here as in the encoder.
            if (n < 1 || n > DNET_PROTO_CHUNK_BYTES || n > length - 30) return false;
            m->chunk_length = n;
            std::memcpy(m->chunk, d + 26, n);
            return true;
        }
        case DNET_MSG_STATE_ACK:
            m->slot = d[10];
            m->transfer_id = get32(d + 14);
            m->acked_bytes = get32(d + 18);
            return true;
        case DNET_MSG_STATE_PROBE:
        case DNET_MSG_STATE_PROBE_REPLY:
        case DNET_MSG_STATE_PROBE_DONE:
            m->slot = d[10];
            m->state_op = d[11];
            m->state_slot = d[12];
            // Byte 13 depends on the type: a skip mask in a probe, the match result in a reply,
            // and unused in a done message.
            if (m->type == DNET_MSG_STATE_PROBE) m->probe_skip_mask = d[13];
            if (m->type == DNET_MSG_STATE_PROBE_REPLY) m->probe_match = d[13];
            m->size = get32(d + 14);
            m->value = get32(d + 18);
            return true;
        case DNET_MSG_SIO_MULTI_XFER:
            m->slot = d[10];
            m->sio_a = d[11];
            m->sio_b = get32(d + 12);
            m->sio_c = get16(d + 16);
            m->sio_d = get16(d + 18);
            return true;
        case DNET_MSG_MODSET:
            m->slot = d[10];
            return decode_text(d, length, DNET_PROTO_MODSET_TEXT, m->modset_text, &m->modset_length);
        case DNET_MSG_MODSET_ACK:
            m->slot = d[10];
            m->answer_byte = d[11];
            // The length of the answer text goes to modset_length too, so the message type tells
            // which of the two texts it measures.
            return decode_text(d, length, DNET_PROTO_MODSET_ANSWER_TEXT, m->answer_text, &m->modset_length);
        // Only the rollback types arrive here, since min_payload has already turned away unknown
        // ones.
        default: return decode_rb(d, length, m);
    }
}

}  // namespace

extern "C" {

uint32_t dnet_proto_checksum(const void* bytes, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The standard 32-bit FNV-1a starting value, which is also the result for zero bytes.
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < length; ++i) {
        // FNV-1a mixes the byte in before multiplying. Swapping the two steps would give FNV-1 and
        // different trailers, so peers would refuse each other's datagrams. The multiplication
        // wraps modulo 2^32 by design.
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

uint32_t dnet_checksum(const void* bytes, size_t length) { return dnet_proto_checksum(bytes, length); }

// A range test over types 20 to 25. It depends on the rollback types staying contiguous; the
// mod-set types 26 and 27 fall just outside.
int dnet_proto_is_rb_control(uint16_t type) { return type >= DNET_MSG_RB_SYNC && type <= DNET_MSG_RB_RESOLVED; }

int dnet_proto_encode_hello(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t seats,
                            uint8_t delay, uint8_t version) {
    const int n = small(buf, cap, 20, key, DNET_MSG_HELLO, sid, 4);
    if (n < 0) return -1;
    buf[10] = slot;
    buf[11] = seats;
    buf[12] = delay;
    buf[13] = version;
    return finish(buf, n);
}

int dnet_proto_encode_ready(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot) {
    const int n = small(buf, cap, 18, key, DNET_MSG_READY, sid, 4);
    if (n < 0) return -1;
    buf[10] = slot;
    return finish(buf, n);
}

int dnet_proto_encode_bye(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot) {
    const int n = small(buf, cap, 18, key, DNET_MSG_BYE, sid, 4);
    if (n < 0) return -1;
    buf[10] = slot;
    return finish(buf, n);
}

int dnet_proto_encode_start(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint32_t tick) {
    const int n = small(buf, cap, 20, key, DNET_MSG_START, sid, 4);
    if (n < 0) return -1;
    // START carries no slot, so its tick takes the place where most other messages have the slot
    // byte.
    put32(buf + 10, tick);
    return finish(buf, n);
}

int dnet_proto_encode_input(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint16_t epoch,
                            uint32_t ack_tick, const DNetInputEntry* entries, int count) {
    const int n = write_input(buf, cap, key, sid, slot, epoch, ack_tick, entries, count);
    return n < 0 ? -1 : finish(buf, n);
}

// An INPUT message with 3 to 8 ack words behind its entries. It keeps the same type; the receiver
// recognises the words by the bytes left over after the last entry.
int dnet_proto_encode_input_acks(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint16_t epoch,
                                 uint32_t ack_tick, const DNetInputEntry* entries, int count, const uint32_t* words,
                                 int word_count) {
    if (!words || word_count < 3 || word_count > 8) return -1;
    const int n = write_input(buf, cap, key, sid, slot, epoch, ack_tick, entries, count);
    // write_input only made room for entries and trailer, so the extra part is checked again here.
    // By now the buffer has been partly written even when -1 is returned.
    if (n < 0 || n + 1 + 4 * word_count + kTrailer > cap) return -1;
    buf[n] = static_cast<uint8_t>(word_count);
    for (int i = 0; i < word_count; ++i) put32(buf + n + 1 + 4 * i, words[i]);
    return finish(buf, n + 1 + 4 * word_count);
}

int dnet_proto_encode_delay_sync(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t delay, uint32_t tick) {
    const int n = small(buf, cap, 24, key, DNET_MSG_DELAY_SYNC, sid, 8);
    if (n < 0) return -1;
    buf[10] = delay;
    put32(buf + 14, tick);
    return finish(buf, n);
}

int dnet_proto_encode_input_confirm(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint16_t epoch,
                                    uint32_t tick, uint32_t checksum) {
    const int n = small(buf, cap, 28, key, DNET_MSG_INPUT_CONFIRM, sid, 12);
    if (n < 0) return -1;
    buf[10] = slot;
    put16(buf + 11, epoch);
    put32(buf + 14, tick);
    put32(buf + 18, checksum);
    return finish(buf, n);
}

int dnet_proto_encode_state_begin(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                  uint8_t state_slot, uint32_t id, uint32_t size, uint32_t value) {
    const int n = small(buf, cap, 32, key, DNET_MSG_STATE_BEGIN, sid, 16);
    if (n < 0) return -1;
    buf[10] = slot;
    buf[11] = op;
    buf[12] = state_slot;
    put32(buf + 14, id);
    put32(buf + 18, size);
    put32(buf + 22, value);
    return finish(buf, n);
}

int dnet_proto_encode_state_chunk(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t id,
                                  uint32_t offset, const uint8_t* data, int length) {
    if (!data || length < 1 || length > DNET_PROTO_CHUNK_BYTES) return -1;
    const int n = small(buf, cap, length + 30, key, DNET_MSG_STATE_CHUNK, sid, 16);
    // Only the 16 fixed bytes go through the zeroing, while the capacity covers the data as well.
    // A full chunk of 1120 bytes makes a datagram of 1150, below the 1200 limit.
    if (n < 0) return -1;
    buf[10] = slot;
    put32(buf + 14, id);
    put32(buf + 18, offset);
    put16(buf + 22, static_cast<uint16_t>(length));
    std::memcpy(buf + 26, data, static_cast<size_t>(length));
    return finish(buf, 26 + length);
}

int dnet_proto_encode_state_ack(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t id,
                                uint32_t acked) {
    const int n = small(buf, cap, 26, key, DNET_MSG_STATE_ACK, sid, 12);
    if (n < 0) return -1;
    buf[10] = slot;
    put32(buf + 14, id);
    put32(buf + 18, acked);
    return finish(buf, n);
}

// The common layout of the three probe messages. `byte13` is the only field whose meaning changes
// with the type, and callers without a use for it pass 0.
static int encode_probe(uint8_t* buf, int cap, uint32_t key, uint16_t type, uint32_t sid, uint8_t slot, uint8_t op,
                        uint8_t state_slot, uint8_t byte13, uint32_t size, uint32_t value) {
    const int n = small(buf, cap, 28, key, type, sid, 12);
    if (n < 0) return -1;
    buf[10] = slot;
    buf[11] = op;
    buf[12] = state_slot;
    buf[13] = byte13;
    put32(buf + 14, size);
    put32(buf + 18, value);
    return finish(buf, n);
}

int dnet_proto_encode_state_probe(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                  uint8_t state_slot, uint32_t size, uint32_t value) {
    // The same datagram as the _ex variant with an empty skip mask.
    return encode_probe(buf, cap, key, DNET_MSG_STATE_PROBE, sid, slot, op, state_slot, 0, size, value);
}

int dnet_proto_encode_state_probe_ex(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                     uint8_t state_slot, uint8_t skip_mask, uint32_t size, uint32_t value) {
    return encode_probe(buf, cap, key, DNET_MSG_STATE_PROBE, sid, slot, op, state_slot, skip_mask, size, value);
}

int dnet_proto_encode_state_probe_reply(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                        uint8_t state_slot, uint8_t match, uint32_t size, uint32_t value) {
    return encode_probe(buf, cap, key, DNET_MSG_STATE_PROBE_REPLY, sid, slot, op, state_slot, match, size, value);
}

int dnet_proto_encode_state_probe_done(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                       uint8_t state_slot, uint32_t size, uint32_t value) {
    return encode_probe(buf, cap, key, DNET_MSG_STATE_PROBE_DONE, sid, slot, op, state_slot, 0, size, value);
}

int dnet_proto_encode_sio_multi_xfer(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t a,
                                     uint32_t b, uint16_t c, uint16_t d) {
    const int n = small(buf, cap, 24, key, DNET_MSG_SIO_MULTI_XFER, sid, 10);
    if (n < 0) return -1;
    buf[10] = slot;
    buf[11] = a;
    put32(buf + 12, b);
    put16(buf + 16, c);
    put16(buf + 18, d);
    return finish(buf, n);
}

int dnet_proto_encode_rb_sync(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, uint8_t b1, uint8_t b2, uint8_t b3) {
    const int n = small(buf, cap, 36, key, DNET_MSG_RB_SYNC, sid, 20);
    if (n < 0) return -1;
    buf[10] = slot;
    buf[11] = b1;
    buf[12] = b2;
    buf[13] = b3;
    // The three bytes fill offsets 11 to 13, so the words start at 14 here, not at 12 as in the
    // baseline and post messages.
    const uint32_t w[4] = {w1, w2, w3, w4};
    for (int i = 0; i < 4; ++i) put32(buf + 14 + 4 * i, w[i]);
    return finish(buf, n);
}

int dnet_proto_encode_rb_seal_rows(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t w1,
                                   uint32_t w2, uint32_t w3, uint8_t b1, uint32_t first_tick, const uint8_t* rows,
                                   int row_count) {
    if (row_count < 0 || (row_count > 0 && !rows)) return -1;
    // Cutting comes before the size is worked out, so capacity, row count field and copy all
    // agree. The largest result is 34 + 24 * 9 = 250 bytes.
    if (row_count > DNET_PROTO_MAX_SEAL_ROWS) row_count = DNET_PROTO_MAX_SEAL_ROWS;
    const int bytes = DNET_PROTO_SEAL_ROW_BYTES * row_count;
    const int n = small(buf, cap, 34 + bytes, key, DNET_MSG_RB_SEAL_ROWS, sid, 20);
    if (n < 0) return -1;
    buf[10] = slot;
    buf[11] = b1;
    put16(buf + 12, static_cast<uint16_t>(row_count));
    put32(buf + 14, w1);
    put32(buf + 18, w2);
    put32(buf + 22, w3);
    put32(buf + 26, first_tick);
    if (bytes) std::memcpy(buf + 30, rows, static_cast<size_t>(bytes));
    // The length is counted from the rows' offset because `n` covers the fixed body alone and
    // would put the trailer over the first row.
    return finish(buf, 30 + bytes);
}

int dnet_proto_encode_rb_baseline(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot,
                                  const uint32_t words[6]) {
    if (!words) return -1;
    const int n = small(buf, cap, 40, key, DNET_MSG_RB_BASELINE, sid, 26);
    if (n < 0) return -1;
    buf[10] = slot;
    for (int i = 0; i < 6; ++i) put32(buf + 12 + 4 * i, words[i]);
    return finish(buf, n);
}

int dnet_proto_encode_rb_post(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, uint8_t flag) {
    const int n = small(buf, cap, 32, key, DNET_MSG_RB_POST, sid, 18);
    if (n < 0) return -1;
    buf[10] = slot;
    buf[11] = flag;
    const uint32_t w[4] = {w1, w2, w3, w4};
    for (int i = 0; i < 4; ++i) put32(buf + 12 + 4 * i, w[i]);
    return finish(buf, n);
}

int dnet_proto_encode_rb_frame_commit(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t tick,
                                      uint32_t digest) {
    const int n = small(buf, cap, 24, key, DNET_MSG_RB_FRAME_COMMIT, sid, 10);
    if (n < 0) return -1;
    buf[10] = slot;
    put32(buf + 12, tick);
    put32(buf + 16, digest);
    return finish(buf, n);
}

int dnet_proto_encode_rb_resolved(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t tick) {
    const int n = small(buf, cap, 20, key, DNET_MSG_RB_RESOLVED, sid, 6);
    if (n < 0) return -1;
    buf[10] = slot;
    put32(buf + 12, tick);
    return finish(buf, n);
}

int dnet_proto_encode_modset(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, const char* text) {
    return write_text(buf, cap, key, DNET_MSG_MODSET, sid, slot, 0, text, DNET_PROTO_MODSET_TEXT);
}

int dnet_proto_encode_modset_ack(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t answer,
                                 const char* text) {
    return write_text(buf, cap, key, DNET_MSG_MODSET_ACK, sid, slot, answer, text, DNET_PROTO_MODSET_ANSWER_TEXT);
}

// Meant for a finished rollback control message. decode_rb accepts exactly two surplus bytes, so a
// second application makes the message undecodable. It must come before dnet_proto_tag_append,
// whose tag would no longer match the changed bytes.
int dnet_proto_tag_rb_epoch(uint8_t* buf, int length, int cap, uint16_t epoch) {
    if (!buf || length < DNET_PROTO_MIN_DATAGRAM || cap < length + 2) return -1;
    // The epoch overwrites the first half of the old trailer, and a new one follows it. For a
    // 20-byte message the epoch lands at 16, the trailer at 18, and the result is 22.
    put16(buf + length - kTrailer, epoch);
    return finish(buf, length - 2);
}

// Expects the length without the match-key tag, as dnet_proto_tag_verify returns it. The session
// id is reported but not compared; that is left to the caller or to dnet_proto_frame_plausible.
int dnet_proto_decode(const uint8_t* d, int length, uint32_t key, DNetMsg* out) {
    if (!out) return -1;
    // Clearing first means that nothing from an earlier message survives, even on failure. A
    // refusal further down can still leave some fields set, so `out` counts only when 0 is
    // returned.
    std::memset(out, 0, sizeof *out);
    // 14 bytes are exactly header plus trailer, which keeps the fixed reads below, including the
    // one counted back from the end, inside the datagram.
    if (!d || length < DNET_PROTO_MIN_DATAGRAM) return -1;
    if (get32(d) != key) return -1;
    out->type = get16(d + 4);
    out->session_id = get32(d + 6);
    if (get32(d + length - kTrailer) != dnet_proto_checksum(d, static_cast<size_t>(length - kTrailer))) return -1;
    const int need = min_payload(out->type);
    // Runs after the trailer check and before any body field is read; decode_body depends on it.
    if (need < 0 || length - kHeader - kTrailer < need) return -1;
    return decode_body(d, length, out) ? 0 : -1;
}

int dnet_proto_frame_plausible(const uint8_t* d, int length, uint32_t key, uint32_t session_id) {
    if (!d || length < DNET_PROTO_MIN_DATAGRAM || length > DNET_PROTO_MAX_DATAGRAM) return 0;
    if (get32(d) != key || get32(d + 6) != session_id) return 0;
    return get32(d + length - kTrailer) == dnet_proto_checksum(d, static_cast<size_t>(length - kTrailer)) ? 1 : 0;
}

// Writes the tag behind the datagram in the same buffer, which therefore needs 16 spare bytes. The
// tag lies outside the trailer's sum, so the trailer remains valid.
int dnet_proto_tag_append(uint8_t* buf, int length, int cap, const uint8_t key[DNET_MATCH_KEY_BYTES]) {
    if (!buf || !key || length < DNET_PROTO_MIN_DATAGRAM || length > DNET_PROTO_MAX_DATAGRAM ||
        cap < length + DNET_PROTO_TAG_BYTES)
        return -1;
    uint8_t mac[PLAT_HMAC_SHA256_BYTES];
    // The full 32-byte MAC goes to a local array, as only its first 16 bytes have room in the
    // datagram.
    plat_hmac_sha256(key, DNET_MATCH_KEY_BYTES, buf, static_cast<size_t>(length), mac);
    std::memcpy(buf + length, mac, DNET_PROTO_TAG_BYTES);
    return length + DNET_PROTO_TAG_BYTES;
}

// The shortest accepted length is 14 + 16 = 30 and the longest 1216. The result is the length to
// pass on to dnet_proto_decode.
int dnet_proto_tag_verify(const uint8_t* buf, int length, const uint8_t key[DNET_MATCH_KEY_BYTES]) {
    if (!buf || !key || length < DNET_PROTO_MIN_DATAGRAM + DNET_PROTO_TAG_BYTES || length > DNET_PROTO_MAX_TAGGED)
        return -1;
    const int inner = length - DNET_PROTO_TAG_BYTES;
    uint8_t mac[PLAT_HMAC_SHA256_BYTES];
    plat_hmac_sha256(key, DNET_MATCH_KEY_BYTES, buf, static_cast<size_t>(inner), mac);
    // A constant-time comparison does not reveal through its duration how many leading bytes of a
    // wrong tag were right.
    return plat_equal_const_time(mac, buf + inner, DNET_PROTO_TAG_BYTES) ? inner : -1;
}

// All-zero slots have `valid` at 0 and so count as empty. A ring in uninitialised memory needs
// this before its first use.
void dnet_ring_clear(DNetInputRing* ring) {
    if (ring) std::memset(ring, 0, sizeof *ring);
}

void dnet_ring_store(DNetInputRing* ring, const DNetInputEntry* entry) {
    if (!ring || !entry || !entry->valid) return;
    // Ticks 128 apart share a slot, and the last one stored wins: tick 133 replaces tick 5 in slot
    // 5. Storing the same tick again replaces its payload. 128 divides 2^32, so neighbouring ticks
    // keep neighbouring slots even when the counter wraps.
    ring->slots[entry->tick % 128u] = *entry;
}

int dnet_ring_get(const DNetInputRing* ring, uint32_t tick, DNetInputEntry* out) {
    if (!ring) return 0;
    const DNetInputEntry& e = ring->slots[tick % 128u];
    // The stored tick is compared because the slot may hold another one that maps there. After
    // tick 133 was stored, asking for 5 gives 0, and `out` is left unchanged.
    if (!e.valid || e.tick != tick) return 0;
    if (out) *out = e;
    return 1;
}

// Scans all slots, as their order says nothing about the newest tick. 0 stands for a null ring, an
// empty one, or one whose highest tick is 0; dnet_ring_get with tick 0 tells the last two apart.
uint32_t dnet_ring_highest_valid(const DNetInputRing* ring) {
    if (!ring) return 0;
    uint32_t best = 0;
    for (const DNetInputEntry& e : ring->slots)
        if (e.valid && e.tick > best) best = e.tick;
    return best;
}

}  // extern "C"

// The peer wire format: every datagram the peers of a match exchange, its
// encoders and decoder, the FNV-1a trailer, the rollback-epoch tag, the
// match-key tag, and the per-seat input ring. Pure: no sockets, no clock, no
// global state.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t DNET_PROTOCOL_KEY = 0x444E4554u;  // "DNET"
inline constexpr int DNET_PROTO_MAX_DATAGRAM = 1200;
inline constexpr int DNET_PROTO_MIN_DATAGRAM = 14;
inline constexpr int DNET_PROTO_WIRE_VERSION = 2;
inline constexpr int DNET_PROTO_MAX_ENTRIES = 21;
inline constexpr int DNET_PROTO_MAX_PAYLOAD = 32;
inline constexpr int DNET_PROTO_CHUNK_BYTES = 1120;
inline constexpr int DNET_PROTO_MAX_SEAL_ROWS = 24;
inline constexpr int DNET_PROTO_SEAL_ROW_BYTES = 9;
inline constexpr int DNET_PROTO_MODSET_TEXT = 1024;
inline constexpr int DNET_PROTO_MODSET_ANSWER_TEXT = 96;
// Match-key authentication: a 32-byte key, and a 16-byte tag (the first half
// of HMAC-SHA256 over the whole datagram, trailer included) appended after
// the trailer.
inline constexpr int DNET_MATCH_KEY_BYTES = 32;
inline constexpr int DNET_PROTO_TAG_BYTES = 16;
inline constexpr int DNET_PROTO_MAX_TAGGED = DNET_PROTO_MAX_DATAGRAM + DNET_PROTO_TAG_BYTES;

enum DNetMsgType : uint16_t {
    DNET_MSG_HELLO = 1,
    DNET_MSG_READY = 2,
    DNET_MSG_START = 3,
    DNET_MSG_INPUT = 4,
    DNET_MSG_DELAY_SYNC = 5,
    DNET_MSG_INPUT_CONFIRM = 6,
    DNET_MSG_BYE = 7,
    DNET_MSG_STATE_BEGIN = 8,
    DNET_MSG_STATE_CHUNK = 9,
    DNET_MSG_STATE_ACK = 10,
    DNET_MSG_STATE_PROBE = 11,
    DNET_MSG_STATE_PROBE_REPLY = 12,
    DNET_MSG_SIO_MULTI_XFER = 13,
    DNET_MSG_STATE_PROBE_DONE = 14,
    DNET_MSG_RB_SYNC = 20,
    DNET_MSG_RB_SEAL_ROWS = 21,
    DNET_MSG_RB_BASELINE = 22,
    DNET_MSG_RB_POST = 23,
    DNET_MSG_RB_FRAME_COMMIT = 24,
    DNET_MSG_RB_RESOLVED = 25,
    DNET_MSG_MODSET = 26,
    DNET_MSG_MODSET_ACK = 27,
};

struct DNetInputEntry {
    uint32_t tick;
    uint16_t length;  // 0..32
    uint8_t payload[DNET_PROTO_MAX_PAYLOAD];
    uint8_t valid;
    uint8_t spare;
};

struct DNetInputRing {
    DNetInputEntry slots[128];
};

struct DNetMsg {
    uint16_t type;
    uint32_t session_id;
    uint8_t slot;
    uint8_t hello_seats, hello_delay, hello_version;
    uint32_t start_tick;
    uint32_t ack_tick;
    uint8_t ack_word_count;
    uint32_t ack_words[8];
    int32_t entry_count;
    DNetInputEntry entries[DNET_PROTO_MAX_ENTRIES];
    uint8_t delay;
    uint32_t delay_tick;
    uint32_t confirm_tick, confirm_checksum;
    uint16_t epoch;
    uint8_t state_op, state_slot;
    uint32_t transfer_id, size, value, chunk_offset;
    uint16_t chunk_length;
    uint32_t acked_bytes;
    uint8_t chunk[DNET_PROTO_CHUNK_BYTES];
    uint8_t probe_match, probe_skip_mask;
    uint8_t rb_bytes[3];  // bytes 1..3
    uint32_t rb_words[6];  // words 1..6
    uint8_t rb_post_flag;
    uint16_t rb_row_count;
    uint8_t rb_rows[DNET_PROTO_MAX_SEAL_ROWS][DNET_PROTO_SEAL_ROW_BYTES];
    uint32_t rb_commit_tick, rb_commit_digest;
    uint32_t rb_resolved_tick;
    char modset_text[DNET_PROTO_MODSET_TEXT];
    uint16_t modset_length;
    uint8_t answer_byte;
    char answer_text[DNET_PROTO_MODSET_ANSWER_TEXT];
    uint8_t sio_a;
    uint32_t sio_b;
    uint16_t sio_c, sio_d;
};

extern "C" {

uint32_t dnet_proto_checksum(const void* bytes, size_t length);
uint32_t dnet_checksum(const void* bytes, size_t length);
int dnet_proto_is_rb_control(uint16_t type);

// Encoders: (buffer, capacity, key, session id, slot, fields); the length or -1.
int dnet_proto_encode_hello(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t seats,
                            uint8_t delay, uint8_t version);
int dnet_proto_encode_ready(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot);
int dnet_proto_encode_bye(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot);
int dnet_proto_encode_start(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint32_t tick);
int dnet_proto_encode_input(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint16_t epoch,
                            uint32_t ack_tick, const DNetInputEntry* entries, int count);
int dnet_proto_encode_input_acks(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint16_t epoch,
                                 uint32_t ack_tick, const DNetInputEntry* entries, int count, const uint32_t* words,
                                 int word_count);
int dnet_proto_encode_delay_sync(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t delay, uint32_t tick);
int dnet_proto_encode_input_confirm(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint16_t epoch,
                                    uint32_t tick, uint32_t checksum);
int dnet_proto_encode_state_begin(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                  uint8_t state_slot, uint32_t id, uint32_t size, uint32_t value);
int dnet_proto_encode_state_chunk(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t id,
                                  uint32_t offset, const uint8_t* data, int length);
int dnet_proto_encode_state_ack(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t id,
                                uint32_t acked);
int dnet_proto_encode_state_probe(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                  uint8_t state_slot, uint32_t size, uint32_t value);
int dnet_proto_encode_state_probe_ex(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                     uint8_t state_slot, uint8_t skip_mask, uint32_t size, uint32_t value);
int dnet_proto_encode_state_probe_reply(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                        uint8_t state_slot, uint8_t match, uint32_t size, uint32_t value);
int dnet_proto_encode_state_probe_done(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t op,
                                       uint8_t state_slot, uint32_t size, uint32_t value);
int dnet_proto_encode_sio_multi_xfer(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t a,
                                     uint32_t b, uint16_t c, uint16_t d);
int dnet_proto_encode_rb_sync(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, uint8_t b1, uint8_t b2, uint8_t b3);
// `rows` are 9-byte wire rows; more than 24 are cut to 24.
int dnet_proto_encode_rb_seal_rows(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t w1,
                                   uint32_t w2, uint32_t w3, uint8_t b1, uint32_t first_tick, const uint8_t* rows,
                                   int row_count);
int dnet_proto_encode_rb_baseline(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot,
                                  const uint32_t words[6]);
int dnet_proto_encode_rb_post(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t w1,
                              uint32_t w2, uint32_t w3, uint32_t w4, uint8_t flag);
int dnet_proto_encode_rb_frame_commit(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t tick,
                                      uint32_t digest);
int dnet_proto_encode_rb_resolved(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint32_t tick);
// Texts are cut at 1024 (mod set) and 96 (answer) bytes; receivers refuse
// texts that long, so senders must check the length first.
int dnet_proto_encode_modset(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, const char* text);
int dnet_proto_encode_modset_ack(uint8_t* buf, int cap, uint32_t key, uint32_t sid, uint8_t slot, uint8_t answer,
                                 const char* text);

// Inserts the rollback epoch before a new trailer: length + 2, or -1.
int dnet_proto_tag_rb_epoch(uint8_t* buf, int length, int cap, uint16_t epoch);
// 0 with `out` filled, or -1. Never reads past `length`.
int dnet_proto_decode(const uint8_t* datagram, int length, uint32_t key, DNetMsg* out);

// The checks that cost no key: the datagram (without its tag, `length`
// bytes) carries the protocol key and the session id and its trailer sums.
// 1 when they hold, else 0. A datagram that fails them is dropped before its
// tag is computed.
int dnet_proto_frame_plausible(const uint8_t* datagram, int length, uint32_t key, uint32_t session_id);
// Appends the match-key tag: length + 16, or -1.
int dnet_proto_tag_append(uint8_t* buf, int length, int cap, const uint8_t key[DNET_MATCH_KEY_BYTES]);
// The length without the tag when the tag matches, else -1.
int dnet_proto_tag_verify(const uint8_t* buf, int length, const uint8_t key[DNET_MATCH_KEY_BYTES]);

void dnet_ring_clear(DNetInputRing* ring);
void dnet_ring_store(DNetInputRing* ring, const DNetInputEntry* entry);
int dnet_ring_get(const DNetInputRing* ring, uint32_t tick, DNetInputEntry* out);
uint32_t dnet_ring_highest_valid(const DNetInputRing* ring);

}  // extern "C"

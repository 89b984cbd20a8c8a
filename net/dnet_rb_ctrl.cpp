/*
 * Moves rollback control records, mod-set texts and serial transfers between the host program and
 * a peer session. On the way out, a send function checks the session state, encodes into the
 * shared buffer s->tx and passes the bytes to dn_send; rollback kinds go through send_rb, which
 * adds the epoch first. On the way in, dn_on_control sorts a decoded message into a bounded queue
 * or a single slot per kind, and the take and poll functions later hand records out oldest first.
 * A take returns 1 with a record and 0 without one, skips null output pointers, and for kinds
 * other than serial transfers and mod-set texts stores the sender for
 * dnet_session_rb_last_take_from.
 */
#include "net/dnet_rb_ctrl.h"

#include <cstdio>
#include <cstring>

#include "net/dnet_session_internal.h"

namespace {

// Leaves two bytes of room in a full datagram for the epoch tag that send_rb adds.
constexpr int kMaxTaggable = DNET_PROTO_MAX_DATAGRAM - 2;
// Input-row byte carried by each byte of a 9-byte wire row.
constexpr int kWireRowFrom[DNET_PROTO_SEAL_ROW_BYTES] = {4, 5, 6, 7, 10, 8, 9, 11, 12};

// Accepts null, so callers can test the session and its state in one step.
bool running(const DNetSession* s) { return s && s->state == DNET_SESSION_RUNNING; }

// Tags with the rollback epoch and sends; 0, or -1 when encoding failed.
int send_rb(DNetSession* s, int n) {
    // The argument is an encoder's result, and the encoder has already filled s->tx by the time
    // this runs. A negative length is passed on as -1.
    if (n < 0) return -1;
    // A record too long to tag is not sent, yet reports 0 like a sent one.
    if (n > kMaxTaggable) return 0;
    n = dnet_proto_tag_rb_epoch(s->tx, n, DNET_PROTO_MAX_DATAGRAM, s->epoch);
    if (n < 0) return -1;
    // The transport's result is not looked at, so 0 means handed over, not delivered.
    dn_send(s, n);
    return 0;
}

// Compares by signed difference so that the order survives wrap-around of the 32-bit counter:
// queued 0xFFFFFFFE against incoming 1 gives 0xFFFFFFFD, which is -3, so the queued one is older.
// This holds while the two are less than 2^31 apart.
bool older_episode(uint32_t queued, uint32_t incoming) { return static_cast<int32_t>(queued - incoming) < 0; }

void report_drop(DNetSession* s, const char* kind) {
    ++s->rb_dropped;
    // Prints for drop 1, 64, 128 and so on, so a host that stopped draining does not flood stderr.
    if (s->rb_dropped == 1 || s->rb_dropped % 64 == 0)
        std::fprintf(stderr,
                     "dorvik_net: %s dropped -- episode-control queue full (%d entries, %u dropped this session); "
                     "the host is not draining rb_* messages between pumps\n",
                     kind, 32, s->rb_dropped);
}

// Appends to an episode kind: a full queue first evicts records of older
// episodes (by word 1), else the record is dropped and counted.
template <typename T, int N>
void push_episode(DNetSession* s, DNetFifo<T, N>& q, const T& v, const char* kind) {
    while (q.count == N && older_episode(q.at(0).w[0], v.w[0])) q.pop();
    // Still full means the front record belongs to the same episode as the new one or to a later
    // one. Records behind the front are not searched for older episodes.
    if (q.count == N) {
        report_drop(s, kind);
        return;
    }
    q.push(v);
}

// For kinds without an episode order: what is queued stays, and the newcomer is dropped and
// counted when there is no room.
template <typename T, int N>
void push_plain(DNetSession* s, DNetFifo<T, N>& q, const T& v, const char* kind) {
    if (q.count == N) {
        report_drop(s, kind);
        return;
    }
    q.push(v);
}

// A record equal in sender, words and bytes to one still queued is ignored, so resends take no
// extra room. Once the first copy has been taken, a later copy is queued again.
void on_sync(DNetSession* s, const DNetMsg& m) {
    DNetRbSync v{};
    std::memcpy(v.w, m.rb_words, sizeof v.w);
    std::memcpy(v.b, m.rb_bytes, sizeof v.b);
    v.sender = static_cast<int8_t>(m.slot);
    for (int i = 0; i < s->q_sync.count; ++i) {
        const DNetRbSync& q = s->q_sync.at(i);
        if (q.sender == v.sender && !std::memcmp(q.w, v.w, sizeof v.w) && !std::memcmp(q.b, v.b, sizeof v.b)) return;
    }
    push_plain(s, s->q_sync, v, "RB_SYNC");
}

// Repeats are recognised by sender, words, b1, first tick and row count. The rows are not
// compared, so the record queued first stays as it is.
void on_seal(DNetSession* s, const DNetMsg& m) {
    DNetRbSeal v{};
    std::memcpy(v.w, m.rb_words, sizeof v.w);
    v.b1 = m.rb_bytes[0];
    v.first_tick = m.rb_commit_tick;
    v.count = m.rb_row_count;
    std::memcpy(v.rows, m.rb_rows, sizeof v.rows);
    v.sender = static_cast<int8_t>(m.slot);
    for (int i = 0; i < s->q_seal.count; ++i) {
        const DNetRbSeal& q = s->q_seal.at(i);
        if (q.sender == v.sender && !std::memcmp(q.w, v.w, sizeof v.w) && q.b1 == v.b1 &&
            q.first_tick == v.first_tick && q.count == v.count)
            return;
    }
    push_episode(s, s->q_seal, v, "RB_SEAL_ROWS");
}

// Sender and the first two words identify a baseline. A repeat overwrites the other four words in
// place, so the host reads the latest values and the record keeps its position in the queue.
void on_baseline(DNetSession* s, const DNetMsg& m) {
    DNetRbBaseline v{};
    std::memcpy(v.w, m.rb_words, sizeof v.w);
    v.sender = static_cast<int8_t>(m.slot);
    for (int i = 0; i < s->q_baseline.count; ++i) {
        DNetRbBaseline& q = s->q_baseline.at(i);
        if (q.sender == v.sender && q.w[0] == v.w[0] && q.w[1] == v.w[1]) {
            std::memcpy(q.w + 2, v.w + 2, 4 * sizeof v.w[0]);
            return;
        }
    }
    push_episode(s, s->q_baseline, v, "RB_BASELINE");
}

// Works like on_baseline: a repeat with the same sender and first two words updates the other two
// words and the flag in place instead of taking a second entry.
void on_post(DNetSession* s, const DNetMsg& m) {
    DNetRbPost v{};
    std::memcpy(v.w, m.rb_words, sizeof v.w);
    v.flag = m.rb_post_flag;
    v.sender = static_cast<int8_t>(m.slot);
    for (int i = 0; i < s->q_post.count; ++i) {
        DNetRbPost& q = s->q_post.at(i);
        if (q.sender == v.sender && q.w[0] == v.w[0] && q.w[1] == v.w[1]) {
            q.w[2] = v.w[2];
            q.w[3] = v.w[3];
            q.flag = v.flag;
            return;
        }
    }
    push_episode(s, s->q_post, v, "RB_POST");
}

// Keeps at most one entry for a sender, holding the highest tick received.
void on_resolved(DNetSession* s, const DNetMsg& m) {
    const DNetRbResolved v{m.rb_resolved_tick, static_cast<int8_t>(m.slot)};
    for (int i = 0; i < s->q_resolved.count; ++i) {
        DNetRbResolved& q = s->q_resolved.at(i);
        if (q.sender != v.sender) continue;
        // The signed difference keeps the order right across wrap-around. With 100 queued, an
        // incoming 98 changes nothing and 105 replaces it.
        if (static_cast<int32_t>(v.tick - q.tick) > 0) q.tick = v.tick;
        return;
    }
    push_plain(s, s->q_resolved, v, "RB_RESOLVED");
}

// Once a peer slot is set, sync, baseline and post records from other slots are ignored; seal
// rows, commits and resolved ticks still come from any slot. A negative rb_peer_slot turns the
// filter off.
bool ignored_from_peer_slot(const DNetSession* s, const DNetMsg& m) {
    if (s->rb_peer_slot < 0 || s->rb_peer_slot == m.slot) return false;
    return m.type == DNET_MSG_RB_SYNC || m.type == DNET_MSG_RB_BASELINE || m.type == DNET_MSG_RB_POST;
}

// Truncates to fit and terminates the result: with cap 8, at most 7 characters are copied. A null
// or empty destination is left alone.
void copy_text(char* dst, int cap, const char* src) {
    if (!dst || cap <= 0) return;
    const size_t n = strnlen(src, static_cast<size_t>(cap - 1));
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Copies the front record out before popping it, and reports false for a null session or an empty
// queue.
template <typename T, int N>
bool take_front(DNetSession* s, DNetFifo<T, N>& q, T* out) {
    if (!s || q.count == 0) return false;
    *out = q.at(0);
    q.pop();
    return true;
}

}  // namespace

void dn_on_control(DNetSession* s, const DNetMsg& m) {
    // A message bearing this side's own wire slot is its own traffic coming back, so it is dropped
    // before it can reach a queue.
    if (m.slot == s->wire_slot || ignored_from_peer_slot(s, m)) return;
    switch (m.type) {
        case DNET_MSG_RB_SYNC: on_sync(s, m); break;
        case DNET_MSG_RB_SEAL_ROWS: on_seal(s, m); break;
        case DNET_MSG_RB_BASELINE: on_baseline(s, m); break;
        case DNET_MSG_RB_POST: on_post(s, m); break;
        case DNET_MSG_RB_FRAME_COMMIT:
            // Commits use push_overwrite rather than push_plain, so no drop is counted or printed
            // for them here.
            s->q_commit.push_overwrite({m.rb_commit_tick, m.rb_commit_digest, static_cast<int8_t>(m.slot)});
            break;
        case DNET_MSG_RB_RESOLVED: on_resolved(s, m); break;
        case DNET_MSG_MODSET:
            // There is one slot for the text, so a newer one replaces a text the host has not
            // taken yet.
            std::memcpy(s->modset_text, m.modset_text, sizeof s->modset_text);
            s->modset_pending = 1;
            break;
        case DNET_MSG_MODSET_ACK:
            // answer_pending has one bit per slot in eight bits, which is why slots from 8 up are
            // ignored. A second answer from the same slot replaces the first.
            if (m.slot < 8) {
                std::memcpy(s->answer_text[m.slot], m.answer_text, sizeof s->answer_text[m.slot]);
                s->answer_byte[m.slot] = m.answer_byte;
                s->answer_pending |= static_cast<uint8_t>(1u << m.slot);
            }
            break;
        case DNET_MSG_SIO_MULTI_XFER: s->q_sio.push_overwrite({m.sio_a, m.sio_b, m.sio_c, m.sio_d}); break;
        default: break;
    }
}

// Empties the six rollback queues and forgets the last sender. Serial transfers, mod-set texts,
// answers and the drop count are left as they are.
void dn_clear_rb_queues(DNetSession* s) {
    s->q_sync.head = s->q_sync.count = 0;
    s->q_seal.head = s->q_seal.count = 0;
    s->q_baseline.head = s->q_baseline.count = 0;
    s->q_post.head = s->q_post.count = 0;
    s->q_commit.head = s->q_commit.count = 0;
    s->q_resolved.head = s->q_resolved.count = 0;
    s->last_take_seat = -1;
}

extern "C" {

int dnet_session_send_rb_sync(DNetSession* s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t b1,
                              uint8_t b2, uint8_t b3) {
    if (!running(s)) return -1;
    return send_rb(s, dnet_proto_encode_rb_sync(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                s->cfg.session_id, s->wire_slot, w1, w2, w3, w4, b1, b2, b3));
}

int dnet_session_send_rb_seal_rows(DNetSession* s, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t b1,
                                   uint32_t first_tick, const uint8_t* rows, int row_count) {
    // A count of zero is accepted and sends a record without rows.
    if (!running(s) || !rows || row_count < 0) return -1;
    const int n = row_count < DNET_PROTO_MAX_SEAL_ROWS ? row_count : DNET_PROTO_MAX_SEAL_ROWS;
    uint8_t wire[DNET_PROTO_MAX_SEAL_ROWS][DNET_PROTO_SEAL_ROW_BYTES];
    // Input rows lie 16 bytes apart and are packed through kWireRowFrom: byte 4 of wire row 2
    // comes from rows[16 * 2 + 10], which is rows[42]. Bytes 0 to 3 are not packed, because the
    // receiver rebuilds them from first_tick.
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < DNET_PROTO_SEAL_ROW_BYTES; ++k) wire[r][k] = rows[16 * r + kWireRowFrom[k]];
    return send_rb(s, dnet_proto_encode_rb_seal_rows(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                     s->cfg.session_id, s->wire_slot, w1, w2, w3, b1, first_tick,
                                                     &wire[0][0], n));
}

int dnet_session_send_rb_baseline(DNetSession* s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5,
                                  uint32_t w6) {
    if (!running(s)) return -1;
    const uint32_t w[6] = {w1, w2, w3, w4, w5, w6};
    return send_rb(s, dnet_proto_encode_rb_baseline(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                    s->cfg.session_id, s->wire_slot, w));
}

int dnet_session_send_rb_post(DNetSession* s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t flag) {
    if (!running(s)) return -1;
    return send_rb(s, dnet_proto_encode_rb_post(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                s->cfg.session_id, s->wire_slot, w1, w2, w3, w4, flag));
}

int dnet_session_send_rb_frame_commit(DNetSession* s, uint32_t tick, uint32_t digest) {
    if (!running(s)) return -1;
    return send_rb(s, dnet_proto_encode_rb_frame_commit(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                        s->cfg.session_id, s->wire_slot, tick, digest));
}

int dnet_session_send_rb_resolved(DNetSession* s, uint32_t tick) {
    if (!running(s)) return -1;
    return send_rb(s, dnet_proto_encode_rb_resolved(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                    s->cfg.session_id, s->wire_slot, tick));
}

int dnet_session_send_modset(DNetSession* s, const char* text) {
    // strnlen stops at the limit, so an unterminated text is not read past it; a text that fills
    // the limit is refused.
    if (!running(s) || !text || strnlen(text, DNET_PROTO_MODSET_TEXT) >= DNET_PROTO_MODSET_TEXT) return -1;
    const int n = dnet_proto_encode_modset(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key, s->cfg.session_id,
                                           s->wire_slot, text);
    if (n < 0) return -1;
    // Goes straight to dn_send, so unlike the records sent by send_rb it carries no epoch tag.
    dn_send(s, n);
    return 0;
}

int dnet_session_send_modset_ack(DNetSession* s, uint8_t answer, const char* text) {
    // A null text is allowed here, unlike in dnet_session_send_modset, and is passed on to the
    // encoder.
    if (!running(s) || (text && strnlen(text, DNET_PROTO_MODSET_ANSWER_TEXT) >= DNET_PROTO_MODSET_ANSWER_TEXT))
        return -1;
    const int n = dnet_proto_encode_modset_ack(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                               s->cfg.session_id, s->wire_slot, answer, text);
    if (n < 0) return -1;
    dn_send(s, n);
    return 0;
}

int dnet_session_send_sio_multi_xfer(DNetSession* s, uint8_t a, uint32_t b, uint16_t c, uint16_t d) {
    // Also allowed in PEER_HEARD, before the session runs, while the rollback and mod-set sends
    // need RUNNING.
    if (!s || (s->state != DNET_SESSION_PEER_HEARD && s->state != DNET_SESSION_RUNNING) ||
        s->transport.mode == DNET_TRANSPORT_NONE)
        return -1;
    // Two copies go out, so the loss of one still leaves the other. dn_on_control does not compare
    // them with each other.
    for (int i = 0; i < 2; ++i) {
        const int n = dnet_proto_encode_sio_multi_xfer(s->tx, DNET_PROTO_MAX_DATAGRAM, s->cfg.protocol_key,
                                                       s->cfg.session_id, s->wire_slot, a, b, c, d);
        if (n < 0) return -1;
        dn_send(s, n);
    }
    return 0;
}

int dnet_session_take_rb_sync(DNetSession* s, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint32_t* w4, uint8_t* b1,
                              uint8_t* b2, uint8_t* b3) {
    DNetRbSync v;
    if (!take_front(s, s->q_sync, &v)) return 0;
    uint32_t* w[4] = {w1, w2, w3, w4};
    for (int i = 0; i < 4; ++i)
        if (w[i]) *w[i] = v.w[i];
    uint8_t* b[3] = {b1, b2, b3};
    for (int i = 0; i < 3; ++i)
        if (b[i]) *b[i] = v.b[i];
    s->last_take_seat = v.sender;
    return 1;
}

int dnet_session_take_rb_seal_rows(DNetSession* s, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint8_t* b1,
                                   uint32_t* first_tick, uint8_t* rows, int* row_count) {
    if (!s) return 0;
    // Refers to the record inside the queue rather than copying it with its rows, so nothing may
    // pop the queue until the last read below.
    DNetRbSeal& v = s->q_seal.items[s->q_seal.head];
    if (s->q_seal.count == 0) return 0;
    uint32_t* w[3] = {w1, w2, w3};
    for (int i = 0; i < 3; ++i)
        if (w[i]) *w[i] = v.w[i];
    if (b1) *b1 = v.b1;
    if (first_tick) *first_tick = v.first_tick;
    if (row_count) *row_count = v.count;
    // With null rows the loop is skipped, but the record is still consumed. Otherwise the caller's
    // buffer needs 16 bytes for each row of the record.
    for (int r = 0; rows && r < v.count; ++r) {
        uint8_t* row = rows + 16 * r;
        const uint32_t tick = v.first_tick + static_cast<uint32_t>(r);
        // Rebuilds the row's tick in its first four bytes, lowest byte first: first_tick 300 and
        // row 2 give 302, stored as 46, 1, 0, 0.
        for (int i = 0; i < 4; ++i) row[i] = static_cast<uint8_t>(tick >> (8 * i));
        for (int k = 0; k < DNET_PROTO_SEAL_ROW_BYTES; ++k) row[kWireRowFrom[k]] = v.rows[r][k];
    }
    s->last_take_seat = v.sender;
    s->q_seal.pop();
    return 1;
}

int dnet_session_take_rb_baseline(DNetSession* s, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint32_t* w4,
                                  uint32_t* w5, uint32_t* w6) {
    DNetRbBaseline v;
    if (!take_front(s, s->q_baseline, &v)) return 0;
    uint32_t* w[6] = {w1, w2, w3, w4, w5, w6};
    for (int i = 0; i < 6; ++i)
        if (w[i]) *w[i] = v.w[i];
    s->last_take_seat = v.sender;
    return 1;
}

int dnet_session_take_rb_post(DNetSession* s, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint32_t* w4, uint8_t* flag) {
    DNetRbPost v;
    if (!take_front(s, s->q_post, &v)) return 0;
    uint32_t* w[4] = {w1, w2, w3, w4};
    for (int i = 0; i < 4; ++i)
        if (w[i]) *w[i] = v.w[i];
    if (flag) *flag = v.flag;
    s->last_take_seat = v.sender;
    return 1;
}

int dnet_session_take_rb_frame_commit(DNetSession* s, uint32_t* tick, uint32_t* digest) {
    DNetRbCommit v;
    if (!take_front(s, s->q_commit, &v)) return 0;
    if (tick) *tick = v.tick;
    if (digest) *digest = v.digest;
    s->last_take_seat = v.sender;
    return 1;
}

int dnet_session_take_rb_resolved(DNetSession* s, uint32_t* tick) {
    DNetRbResolved v;
    if (!take_front(s, s->q_resolved, &v)) return 0;
    if (tick) *tick = v.tick;
    s->last_take_seat = v.sender;
    return 1;
}

int dnet_session_poll_sio_multi_xfer(DNetSession* s, uint8_t* a, uint32_t* b, uint16_t* c, uint16_t* d) {
    DNetSio v;
    if (!take_front(s, s->q_sio, &v)) return 0;
    if (a) *a = v.a;
    if (b) *b = v.b;
    if (c) *c = v.c;
    if (d) *d = v.d;
    return 1;
}

int dnet_session_take_modset(DNetSession* s, char* buf, int cap) {
    if (!s || !s->modset_pending) return 0;
    // Cleared before the size check, so a text that does not fit the buffer also counts as taken
    // and the call returns 0.
    s->modset_pending = 0;
    const size_t n = strnlen(s->modset_text, sizeof s->modset_text);
    // Room for the terminator is required: a text of 10 characters needs cap 11.
    if (!buf || cap <= 0 || n >= static_cast<size_t>(cap)) return 0;
    std::memcpy(buf, s->modset_text, n + 1);
    return 1;
}

int dnet_session_take_modset_ack(DNetSession* s, uint8_t* answer, char* buf, int cap) {
    // Hands out one answer a call, lowest seat first. A mask of 0b0110 gives seat 1 and leaves
    // 0b0100. The test for zero here is also what guarantees that the search below ends.
    if (!s || !s->answer_pending) return 0;
    int seat = 0;
    while (!((s->answer_pending >> seat) & 1u)) ++seat;
    s->answer_pending = static_cast<uint8_t>(s->answer_pending & ~(1u << seat));
    s->last_take_seat = seat;
    if (answer) *answer = s->answer_byte[seat];
    // An answer longer than the buffer is cut short, where dnet_session_take_modset would refuse
    // it.
    copy_text(buf, cap, s->answer_text[seat]);
    return 1;
}

// Read this right after a successful take: the next one overwrites it, while an empty take leaves
// the earlier seat in place. It is -1 before the first take and after dn_clear_rb_queues.
int dnet_session_rb_last_take_from(DNetSession* s) { return s ? s->last_take_seat : -1; }
uint32_t dnet_session_rb_ctrl_dropped(DNetSession* s) { return s ? s->rb_dropped : 0; }

// Returns 0 when no mismatch was heard, else the peer's version. on_hello stores a peer version of
// 0 as 255, and that value comes back as -1.
int dnet_session_peer_wire_version_mismatch(DNetSession* s) {
    if (!s || !s->peer_wire_version) return 0;
    return s->peer_wire_version == 255 ? -1 : s->peer_wire_version;
}

void dnet_session_set_rb_peer_slot(DNetSession* s, int seat) {
    // Any negative seat becomes -1, which lifts the filter in ignored_from_peer_slot.
    if (s) s->rb_peer_slot = seat < 0 ? -1 : seat;
}

}  // extern "C"

// What the peer session does with a datagram that passed the decoder is
// outside input too: the handshake, input and its confirms, delay sync, the
// state transfer (begin, chunks, acknowledgements, probes) and the rollback
// control records, mod-set texts and serial transfers, each reached through
// the session's dispatcher.
//
// Input: datagrams, each two length bytes (big-endian) and its bytes, given
// the session's protocol key and a right checksum, decoded and handed to a
// running four-seat session (the host's seat, then a guest's, picked by the
// first byte); what the handlers queued is then taken as the game would.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/dnet_proto.h"
#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/dnet_session_internal.h"
#include "net/dnet_state_xfer.h"

namespace {

constexpr uint32_t kKey = 0x444E4554u;
uint64_t s_clock = 1000;

uint64_t now_ms(void*) {
    return s_clock;
}
void sample(uint32_t tick, DNetInputEntry* e, void*) {
    e->length = 1;
    e->payload[0] = static_cast<uint8_t>(tick);
}
void publish(uint32_t, const DNetInputEntry*, int, void*) {}

DNetSession* running_session(uint8_t slot) {
    DNetSessionConfig c{};
    c.seats = 4;
    c.local_slot = slot;
    c.input_delay = 3;
    c.redundancy = 3;
    c.session_id = 1;
    c.protocol_key = kKey;
    c.has_match_key = 1;
    DNetSessionCallbacks cb{};
    cb.sample_local = sample;
    cb.publish = publish;
    cb.now_ms = now_ms;
    DNetSession* s = dnet_session_create(&c, &cb);
    if (!s) return nullptr;
    // The host's start puts the session in the running state.
    DNetMsg start{};
    start.type = DNET_MSG_START;
    dn_dispatch(s, start);
    return s;
}

// Everything the handlers may have queued, taken as the game takes it.
void drain(DNetSession* s) {
    uint8_t op = 0, slot = 0, b1 = 0, b2 = 0, b3 = 0;
    const uint8_t* blob = nullptr;
    uint32_t size = 0, w[6] = {}, tick = 0, digest = 0;
    int seat = 0, matched = 0, rows_n = 0;
    volatile uint8_t checksum = 0;  // the blob's last byte is read: its length must be right
    static uint8_t rows[24 * 16];
    for (int i = 0; i < 16 && dnet_session_state_take_ready_from(s, &seat, &op, &slot, &blob, &size) == 1;
         ++i) {
        if (size) checksum ^= blob[size - 1];
        dnet_session_state_finish_from(s, seat, 0);
    }
    dnet_session_state_probe_pending(s, &op, &slot, &size, &w[0]);
    dnet_session_state_probe_take_reply(s, &matched);
    for (int i = 0; i < 64 && dnet_session_take_rb_sync(s, &w[0], &w[1], &w[2], &w[3], &b1, &b2, &b3) == 1;
         ++i) {
    }
    for (int i = 0;
         i < 64 && dnet_session_take_rb_seal_rows(s, &w[0], &w[1], &w[2], &b1, &tick, rows, &rows_n) == 1;
         ++i) {
    }
    for (int i = 0; i < 64 && dnet_session_take_rb_baseline(s, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5]) == 1;
         ++i) {
    }
    for (int i = 0; i < 64 && dnet_session_take_rb_post(s, &w[0], &w[1], &w[2], &w[3], &b1) == 1; ++i) {
    }
    for (int i = 0; i < 64 && dnet_session_take_rb_frame_commit(s, &tick, &digest) == 1; ++i) {
    }
    for (int i = 0; i < 64 && dnet_session_take_rb_resolved(s, &tick) == 1; ++i) {
    }
    uint16_t c = 0, d = 0;
    for (int i = 0; i < 64 && dnet_session_poll_sio_multi_xfer(s, &b1, &w[0], &c, &d) == 1; ++i) {
    }
    char text[1024];
    for (int i = 0; i < 64 && dnet_session_take_modset(s, text, sizeof text) > 0; ++i) {
    }
    for (int i = 0; i < 64 && dnet_session_take_modset_ack(s, &b1, text, sizeof text) > 0; ++i) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    DNetSession* s = running_session(data[0] & 1 ? 1 : 0);
    if (!s) return 0;
    s_clock = 1000;
    static DNetMsg msg;
    std::vector<uint8_t> datagram;
    for (size_t at = 1; at + 2 <= size;) {
        const size_t n = std::min<size_t>(size_t(data[at]) << 8 | data[at + 1], size - at - 2);
        at += 2;
        datagram.assign(data + at, data + at + n);
        at += n;
        if (n < size_t(DNET_PROTO_MIN_DATAGRAM) || n > size_t(DNET_PROTO_MAX_DATAGRAM)) continue;
        std::memcpy(datagram.data(), &kKey, 4);
        const uint32_t sum = dnet_proto_checksum(datagram.data(), n - 4);
        std::memcpy(datagram.data() + n - 4, &sum, 4);
        if (dnet_proto_decode(datagram.data(), static_cast<int>(n), kKey, &msg) != 0) continue;
        s_clock += 7;
        dn_dispatch(s, msg);
        dnet_session_pump(s);
    }
    drain(s);
    dnet_session_destroy(s);
    return 0;
}

/*
 * Opens, feeds and drains the datagram path of one DNetTransport. The start functions shut the old
 * state down, then set mode and flags, and send and recv branch on those. Received UDP data passes
 * recv_udp, which filters by peer or relays for a hub, then an optional simulator that may hold it
 * back, and note_sender records whose datagram was finally delivered. A learning peer stays a mere
 * candidate until dnet_transport_accept_pending_peer is called. The struct must go through
 * dnet_transport_init first, because shutdown reads its mode, socket and simulator pointer.
 */
#include "net/dnet_transport.h"

#include <cstring>

#include "net/dnet_netsim.h"

namespace {

constexpr int kRecvBuffer = 262144;

// Compares field by field, because sockaddr_in also carries padding that a memcmp would take into
// account.
bool same_addr(const DNetSockAddr& a, const DNetSockAddr& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

int bind_udp(DNetTransport* t, const char* bind_text) {
    // Starting again on a used struct first releases its old socket, learned slots and simulator.
    dnet_transport_shutdown(t);
    dnet_os_startup();
    char host[129];
    uint16_t port = 0;
    DNetSockAddr addr{};
    if (!bind_text || dnet_os_parse_hostport(bind_text, host, sizeof host, &port) != 0 ||
        dnet_os_resolve_sockaddr(host, port, &addr) != 0)
        return -1;
    t->socket = dnet_os_socket_create_dgram();
    // No address reuse: on Linux it would let two sessions share one port,
    // and a busy port must fail with EADDRINUSE.
    if (!dnet_os_socket_valid(t->socket) || dnet_os_setsockopt_recvbuf(t->socket, kRecvBuffer) != 0 ||
        dnet_os_bind(t->socket, &addr) != 0 || dnet_os_set_nonblocking(t->socket) != 0) {
        // The mode is still NONE here, so a later shutdown would not close this socket; it has to
        // be closed on the spot.
        dnet_os_socket_destroy(&t->socket);
        return -1;
    }
    t->mode = DNET_TRANSPORT_UDP;
    return 0;
}

// A hub learns from and relays only datagrams that pass the match-key tag
// and decode under the session's key and id: anything else could redirect
// or flood a seat's traffic.
bool hub_checked(DNetTransport* t, const uint8_t* data, int length) {
    int inner = length;
    // The verify result replaces the length, so the decoder sees what the tag check accepted; a
    // negative result means the tag did not match.
    if (t->has_match_key) inner = dnet_proto_tag_verify(data, length, t->match_key);
    if (inner < 0 || inner > DNET_PROTO_MAX_DATAGRAM) return false;
    // Decoding fills t->scratch, which hub_relay_udp reads straight afterwards, so nothing may
    // reuse scratch between the two.
    return dnet_proto_decode(data, inner, t->protocol_key, &t->scratch) == 0 &&
           t->scratch.session_id == t->session_id;
}

// Learns the sender's address for its slot, then forwards the datagram unchanged, tag included, to
// the other known addresses.
void hub_relay_udp(DNetTransport* t, const uint8_t* data, int length, const DNetSockAddr& from) {
    if (length < DNET_PROTO_MIN_DATAGRAM || !hub_checked(t, data, length)) return;
    const DNetMsg& m = t->scratch;
    // START and DELAY_SYNC never teach an address, and the bound on slot keeps the index inside
    // the eight-entry arrays.
    if (m.type != DNET_MSG_START && m.type != DNET_MSG_DELAY_SYNC && m.slot < 8) {
        const uint8_t s = m.slot;
        // A learned address is sticky: if slot 3 is known at one address, a datagram claiming slot
        // 3 from another does not move it until slot 3 has said BYE.
        if (!t->slot_known[s] || t->slot_left[s]) {
            t->slot_addr[s] = from;
            t->slot_known[s] = 1;
            t->slot_left[s] = 0;
            t->peer_set = 1;
        }
        // A BYE counts only from the slot's own address. The address itself stays known and is
        // still sent to until a new one replaces it.
        if (m.type == DNET_MSG_BYE && same_addr(t->slot_addr[s], from)) t->slot_left[s] = 1;
    }
    for (int s = 0; s < 8; ++s)
        if (t->slot_known[s] && !same_addr(t->slot_addr[s], from)) dnet_os_sendto(t->socket, data, length, &t->slot_addr[s]);
}

// One raw datagram from the socket: length, 0 when none, -1 on error.
int recv_udp(DNetTransport* t, uint8_t* buf, int cap, DNetSockAddr* from) {
    for (;;) {
        int would_block = 0;
        const int n = dnet_os_recvfrom(t->socket, buf, cap, from, &would_block);
        if (n < 0) return would_block ? 0 : -1;
        // A hub hands the datagram to its own caller whether or not the relay accepted it.
        if (t->hub) {
            hub_relay_udp(t, buf, n, *from);
            return n;
        }
        // Strangers are skipped inside the loop; returning 0 for one would tell the caller the
        // socket is empty while the peer's datagrams still wait.
        if (t->peer_set && !same_addr(*from, t->peer)) continue;
        return n;
    }
}

// Polls the agents round robin from cursor and returns one datagram after passing it to the other
// agents. With cursor at 3 the order is 3, 4, 5, 6, 7, 1, 2, slot 0 being skipped.
int recv_ice_hub(DNetTransport* t, uint8_t* buf, int cap) {
    for (int step = 0; step < 8; ++step) {
        const int slot = (t->cursor + step) % 8;
        if (slot == 0 || !t->agents[slot]) continue;
        for (;;) {
            int n = 0;
            if (t->recv_fn(t->agents[slot], buf, cap, &n) != 0) break;
            // Too short to be a protocol datagram: dropped, and the same agent is read again.
            if (n < DNET_PROTO_MIN_DATAGRAM) continue;
            t->slot_known[slot] = 1;
            t->peer_set = 1;
            for (int other = 1; other < 8; ++other)
                if (other != slot && t->agents[other]) t->send_fn(t->agents[other], buf, n);
            // The next call begins after this slot, so one busy agent cannot starve the others.
            t->cursor = static_cast<uint8_t>((slot + 1) % 8);
            return n;
        }
    }
    return 0;
}

int recv_raw(DNetTransport* t, uint8_t* buf, int cap, DNetSockAddr* from, bool* has_from) {
    *has_from = false;
    if (t->mode == DNET_TRANSPORT_UDP) {
        const int n = recv_udp(t, buf, cap, from);
        *has_from = n > 0;
        return n;
    }
    if (t->mode == DNET_TRANSPORT_ICE) {
        int n = 0;
        // A failing callback means there is nothing to read, so in ICE mode this never yields an
        // error.
        if (!t->recv_fn || t->recv_fn(t->cb_ctx, buf, cap, &n) != 0) return 0;
        return n;
    }
    return -1;
}

// Called at delivery, not at reception, so a datagram held by the simulator names its sender only
// once the caller gets it. While learning, the newest sender replaces the earlier candidate.
void note_sender(DNetTransport* t, const DNetSockAddr& from) {
    if (t->mode == DNET_TRANSPORT_UDP) {
        t->last_sender = from;
        t->last_sender_valid = 1;
    }
    if (t->mode == DNET_TRANSPORT_UDP && t->learn && !t->hub && !t->peer_set) {
        t->pending_peer = from;
        t->pending_valid = 1;
    }
}

}  // namespace

extern "C" {

void dnet_transport_init(DNetTransport* t) {
    if (!t) return;
    std::memset(t, 0, sizeof *t);
    t->socket = DNET_SOCKET_INVALID;
}

// Returns the struct to NONE but keeps the keys from dnet_transport_set_auth, so they may be set
// before a start function, which itself calls this.
void dnet_transport_shutdown(DNetTransport* t) {
    if (!t) return;
    if (t->mode == DNET_TRANSPORT_UDP) dnet_os_socket_destroy(&t->socket);
    t->mode = DNET_TRANSPORT_NONE;
    std::memset(&t->peer, 0, sizeof t->peer);
    std::memset(&t->pending_peer, 0, sizeof t->pending_peer);
    t->peer_set = t->pending_valid = t->learn = t->hub = t->last_sender_valid = 0;
    std::memset(t->slot_known, 0, sizeof t->slot_known);
    std::memset(t->slot_left, 0, sizeof t->slot_left);
    std::memset(t->slot_addr, 0, sizeof t->slot_addr);
    t->send_fn = nullptr;
    t->recv_fn = nullptr;
    t->cb_ctx = nullptr;
    std::memset(t->agents, 0, sizeof t->agents);
    t->cursor = 0;
    dnet_netsim_destroy(t->sim);
    t->sim = nullptr;
    t->sim_attempted = 0;
}

void dnet_transport_set_auth(DNetTransport* t, uint32_t protocol_key, uint32_t session_id, const uint8_t* match_key) {
    if (!t) return;
    t->protocol_key = protocol_key;
    t->session_id = session_id;
    t->has_match_key = match_key ? 1 : 0;
    if (match_key) std::memcpy(t->match_key, match_key, DNET_MATCH_KEY_BYTES);
}

int dnet_transport_start_lan(DNetTransport* t, const char* bind_text, const char* peer_text) {
    if (!t || bind_udp(t, bind_text) != 0) return -1;
    // Without a peer address the transport learns: sends fail until a pending peer is accepted.
    if (!peer_text || !*peer_text) {
        t->learn = 1;
        return 0;
    }
    char host[129];
    uint16_t port = 0;
    if (dnet_os_parse_hostport(peer_text, host, sizeof host, &port) != 0 || port == 0 ||
        dnet_os_resolve_sockaddr(host, port, &t->peer) != 0) {
        dnet_transport_shutdown(t);
        return -1;
    }
    t->peer_set = 1;
    return 0;
}

int dnet_transport_start_lan_hub(DNetTransport* t, const char* bind_text) {
    if (!t || bind_udp(t, bind_text) != 0) return -1;
    t->hub = 1;
    return 0;
}

int dnet_transport_start_ice_hub(DNetTransport* t, DNetTransportSendFn send_fn, DNetTransportRecvFn recv_fn,
                                 void* const agents[8]) {
    if (!t || !send_fn || !recv_fn || !agents) return -1;
    bool any = false;
    for (int i = 1; i < 8; ++i) any = any || agents[i];
    // Checked before the shutdown, so a call with unusable arguments leaves a running transport as
    // it was.
    if (!any) return -1;
    dnet_transport_shutdown(t);
    for (int i = 1; i < 8; ++i) t->agents[i] = agents[i];
    t->send_fn = send_fn;
    t->recv_fn = recv_fn;
    t->mode = DNET_TRANSPORT_ICE_HUB;
    t->hub = 1;
    return 0;
}

int dnet_transport_send(DNetTransport* t, const uint8_t* data, int length) {
    if (!t || !data || length <= 0) return -1;
    switch (t->mode) {
        case DNET_TRANSPORT_UDP: {
            if (!dnet_os_socket_valid(t->socket)) return -1;
            if (!t->hub) return t->peer_set ? dnet_os_sendto(t->socket, data, length, &t->peer) : -1;
            // The hub result is the size of the last send that worked, or 0 when no slot is known
            // or each send failed; one failing guest does not stop the rest.
            int result = 0;
            for (int s = 1; s < 8; ++s) {
                if (!t->slot_known[s]) continue;
                const int n = dnet_os_sendto(t->socket, data, length, &t->slot_addr[s]);
                if (n >= 0) result = n;
            }
            return result;
        }
        case DNET_TRANSPORT_ICE: return t->send_fn ? t->send_fn(t->cb_ctx, data, length) : -1;
        case DNET_TRANSPORT_ICE_HUB: {
            if (!t->send_fn) return -1;
            int result = 0;
            for (int s = 1; s < 8; ++s) {
                if (!t->agents[s]) continue;
                const int n = t->send_fn(t->agents[s], data, length);
                if (n >= 0) result = n;
            }
            return result;
        }
        default: return -1;
    }
}

int dnet_transport_recv(DNetTransport* t, uint8_t* buf, int cap) {
    if (!t || !buf || cap <= 0) return -1;
    if (t->mode == DNET_TRANSPORT_ICE_HUB) return recv_ice_hub(t, buf, cap);
    if (t->mode == DNET_TRANSPORT_NONE) return -1;
    if (!t->sim_attempted) {
        // Marked before the attempt, so a null simulator is not asked for again until shutdown
        // clears the flag.
        t->sim_attempted = 1;
        t->sim = dnet_netsim_create();
    }
    DNetSockAddr from{};
    bool has_from = false;
    if (!t->sim) {
        const int n = recv_raw(t, buf, cap, &from, &has_from);
        if (n > 0 && has_from) note_sender(t, from);
        return n;
    }
    dnet_netsim_heartbeat(t->sim);
    uint8_t scratch[DNET_PROTO_MAX_TAGGED];
    int raw = 0;
    // Moves waiting datagrams into the simulator until the socket is empty or the simulator
    // declines one, which is then delivered at once.
    for (;;) {
        raw = recv_raw(t, scratch, sizeof scratch, &from, &has_from);
        if (raw <= 0) break;
        if (dnet_netsim_hold(t->sim, scratch, raw, has_from ? &from : nullptr)) continue;
        // A datagram that does not fit the caller's buffer is dropped rather than cut.
        if (raw <= cap) {
            std::memcpy(buf, scratch, static_cast<size_t>(raw));
            if (has_from) note_sender(t, from);
            return raw;
        }
        break;
    }
    const int n = dnet_netsim_due(t->sim, buf, cap, &from);
    if (n > 0) {
        // Only a datagram held with its UDP address has a sender to note.
        if (from.sin_family == AF_INET) note_sender(t, from);
        return n;
    }
    // A socket error surfaces only when no held datagram was due.
    return raw < 0 ? -1 : 0;
}

int dnet_transport_send_to_last_sender(DNetTransport* t, const uint8_t* data, int length) {
    if (!t || !data || length <= 0 || t->mode != DNET_TRANSPORT_UDP || !t->last_sender_valid) return -1;
    if (!dnet_os_socket_valid(t->socket)) return -1;
    return dnet_os_sendto(t->socket, data, length, &t->last_sender);
}

int dnet_transport_send_slot(DNetTransport* t, int slot, const uint8_t* data, int length) {
    if (!t || !data || length <= 0 || slot < 1 || slot > 7) return -1;
    if (t->mode == DNET_TRANSPORT_UDP && t->hub && t->slot_known[slot] && dnet_os_socket_valid(t->socket))
        return dnet_os_sendto(t->socket, data, length, &t->slot_addr[slot]);
    if (t->mode == DNET_TRANSPORT_ICE_HUB && t->send_fn && t->agents[slot])
        return t->send_fn(t->agents[slot], data, length);
    return -1;
}

void dnet_transport_accept_pending_peer(DNetTransport* t) {
    // Does nothing unless a learning, non-hub transport has a candidate and no peer yet; from then
    // on recv_udp drops other senders.
    if (!t || !t->learn || t->hub || t->peer_set || !t->pending_valid) return;
    t->peer = t->pending_peer;
    t->peer_set = 1;
    t->pending_valid = 0;
}

}  // extern "C"

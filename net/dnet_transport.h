// Moves whole datagrams between a peer session and its peers: one UDP socket
// (a fixed or learned peer), a UDP relay hub, one ICE agent or a hub of ICE
// agents (both through callbacks). A hub relays every checked datagram to
// every other guest, so guests never talk to each other directly.
#pragma once

#include <cstdint>

#include "net/dnet_os.h"
#include "net/dnet_proto.h"

struct DNetNetsim;

enum DNetTransportMode : uint8_t {
    DNET_TRANSPORT_NONE = 0,
    DNET_TRANSPORT_UDP = 1,
    DNET_TRANSPORT_ICE = 2,
    DNET_TRANSPORT_ICE_HUB = 3,
};

// send: bytes sent or negative. recv: 0 when a datagram was read.
typedef int (*DNetTransportSendFn)(void* ctx, const uint8_t* data, int length);
typedef int (*DNetTransportRecvFn)(void* ctx, uint8_t* buf, int cap, int* out_length);

struct DNetTransport {
    uint8_t mode;
    DNetSocket socket;
    DNetSockAddr peer, pending_peer;
    uint8_t peer_set, pending_valid, learn, hub;
    // The sender of the last datagram delivered from the UDP socket.
    DNetSockAddr last_sender;
    uint8_t last_sender_valid;
    uint8_t slot_known[8];
    uint8_t slot_left[8];  // the seat said BYE: its address may be learned again
    DNetSockAddr slot_addr[8];
    DNetTransportSendFn send_fn;
    DNetTransportRecvFn recv_fn;
    void* cb_ctx;
    void* agents[8];
    uint8_t cursor;
    DNetNetsim* sim;
    uint8_t sim_attempted;
    // What a UDP hub checks before it learns or relays a datagram.
    uint32_t protocol_key, session_id;
    uint8_t match_key[DNET_MATCH_KEY_BYTES];
    uint8_t has_match_key;
    DNetMsg scratch;
};

extern "C" {

void dnet_transport_init(DNetTransport* t);
void dnet_transport_shutdown(DNetTransport* t);
// The keys a hub checks relayed datagrams with (`match_key` may be null).
void dnet_transport_set_auth(DNetTransport* t, uint32_t protocol_key, uint32_t session_id, const uint8_t* match_key);
int dnet_transport_start_lan(DNetTransport* t, const char* bind_text, const char* peer_text);
int dnet_transport_start_lan_hub(DNetTransport* t, const char* bind_text);
int dnet_transport_start_ice_hub(DNetTransport* t, DNetTransportSendFn send_fn, DNetTransportRecvFn recv_fn,
                                 void* const agents[8]);
int dnet_transport_send(DNetTransport* t, const uint8_t* data, int length);
// The length of one delivered datagram, 0 for none, -1 on error.
int dnet_transport_recv(DNetTransport* t, uint8_t* buf, int cap);
void dnet_transport_accept_pending_peer(DNetTransport* t);
// Sends to the sender of the last datagram delivered, on UDP only (a host
// answering a dialler it has not taken as a peer); -1 when there is none.
int dnet_transport_send_to_last_sender(DNetTransport* t, const uint8_t* data, int length);
// A hub's datagram to one learned slot only (UDP or ICE hub); -1 when the
// slot is unknown or this is no hub.
int dnet_transport_send_slot(DNetTransport* t, int slot, const uint8_t* data, int length);

}  // extern "C"

// State blobs of up to 8 MiB moved between the peers of a running session:
// windowed chunks with contiguous acknowledgements and go-back resends, a
// blob offered to the caller only once its checksum verified, and probes
// that skip a transfer when every receiver already holds the blob.
#pragma once

#include <cstdint>

struct DNetSession;

extern "C" {

int dnet_session_state_begin(DNetSession* s, uint8_t op, uint8_t state_slot, const uint8_t* data, uint32_t size);
int dnet_session_state_busy(DNetSession* s);
int dnet_session_state_take_ready(DNetSession* s, uint8_t* op, uint8_t* state_slot, const uint8_t** data,
                                  uint32_t* size);
int dnet_session_state_take_ready_from(DNetSession* s, int* seat, uint8_t* op, uint8_t* state_slot,
                                       const uint8_t** data, uint32_t* size);
void dnet_session_state_finish(DNetSession* s, int resync);
void dnet_session_state_finish_from(DNetSession* s, int seat, int resync);
int dnet_session_state_drop_peer(DNetSession* s, int seat);
int dnet_session_state_progress(DNetSession* s, int seat, uint32_t* acked, uint32_t* size);
uint32_t dnet_session_state_pending_receivers(DNetSession* s);
uint32_t dnet_session_state_inbound_mask(DNetSession* s);
int dnet_session_state_probe(DNetSession* s, uint8_t op, uint8_t state_slot, uint32_t size, uint32_t value);
int dnet_session_state_probe_pending(DNetSession* s, uint8_t* op, uint8_t* state_slot, uint32_t* size,
                                     uint32_t* value);
int dnet_session_state_probe_reply(DNetSession* s, int match);
int dnet_session_state_probe_take_reply(DNetSession* s, int* all_matched);
int dnet_session_state_probe_take_reply_from(DNetSession* s, int seat, int* matched);
int dnet_session_state_probe_replies(DNetSession* s, uint32_t* receivers, uint32_t* replied, uint32_t* matched);
void dnet_session_state_probe_finish(DNetSession* s);
// The host's probe for its spectators, of a blob the players already
// settled on: sent to every watcher slot that has not answered it with a
// match (at most every 100 ms), never waited for. A watcher's match ends its
// probe (the host says done) and it is offered no more; a probe of other
// words starts again for every watcher. The count sent, -1 off a running
// host or for an empty blob.
int dnet_session_state_probe_watchers(DNetSession* s, uint8_t op, uint8_t state_slot, uint32_t size,
                                      uint32_t value);

}  // extern "C"

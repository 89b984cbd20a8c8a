// The rollback integration's control records, mod-set texts and the serial
// side channel carried by a peer session: send functions that encode, tag
// and transmit, and take functions over bounded per-kind queues.
#pragma once

#include <cstdint>

struct DNetSession;

extern "C" {

// 0 when sent (or silently too long to tag), -1 when not running or refused.
int dnet_session_send_rb_sync(DNetSession* s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t b1,
                              uint8_t b2, uint8_t b3);
// `rows` are 16-byte input rows; at most 24 are sent.
int dnet_session_send_rb_seal_rows(DNetSession* s, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t b1,
                                   uint32_t first_tick, const uint8_t* rows, int row_count);
int dnet_session_send_rb_baseline(DNetSession* s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5,
                                  uint32_t w6);
int dnet_session_send_rb_post(DNetSession* s, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint8_t flag);
int dnet_session_send_rb_frame_commit(DNetSession* s, uint32_t tick, uint32_t digest);
int dnet_session_send_rb_resolved(DNetSession* s, uint32_t tick);
// -1 also for a text of 1,024 bytes or more (answers: 96 or more), which no
// receiver would accept.
int dnet_session_send_modset(DNetSession* s, const char* text);
int dnet_session_send_modset_ack(DNetSession* s, uint8_t answer, const char* text);
int dnet_session_send_sio_multi_xfer(DNetSession* s, uint8_t a, uint32_t b, uint16_t c, uint16_t d);

int dnet_session_take_rb_sync(DNetSession* s, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint32_t* w4, uint8_t* b1,
                              uint8_t* b2, uint8_t* b3);
// `rows` receives up to 24 expanded 16-byte input rows.
int dnet_session_take_rb_seal_rows(DNetSession* s, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint8_t* b1,
                                   uint32_t* first_tick, uint8_t* rows, int* row_count);
int dnet_session_take_rb_baseline(DNetSession* s, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint32_t* w4,
                                  uint32_t* w5, uint32_t* w6);
int dnet_session_take_rb_post(DNetSession* s, uint32_t* w1, uint32_t* w2, uint32_t* w3, uint32_t* w4, uint8_t* flag);
int dnet_session_take_rb_frame_commit(DNetSession* s, uint32_t* tick, uint32_t* digest);
int dnet_session_take_rb_resolved(DNetSession* s, uint32_t* tick);
int dnet_session_poll_sio_multi_xfer(DNetSession* s, uint8_t* a, uint32_t* b, uint16_t* c, uint16_t* d);
int dnet_session_take_modset(DNetSession* s, char* buf, int cap);
int dnet_session_take_modset_ack(DNetSession* s, uint8_t* answer, char* buf, int cap);
int dnet_session_rb_last_take_from(DNetSession* s);
uint32_t dnet_session_rb_ctrl_dropped(DNetSession* s);
int dnet_session_peer_wire_version_mismatch(DNetSession* s);
void dnet_session_set_rb_peer_slot(DNetSession* s, int seat);

}  // extern "C"

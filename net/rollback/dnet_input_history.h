// Per-seat input history of rollback netplay: a ring of the last 128 input
// frames of up to 8 seats, with hold-last and idle invention of a missing
// input and promotion of a received frame over an invented one. Pure data;
// the caller owns the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/rollback/dnet_stick_contract.h"

// One seat's input for one wire tick. Sealed rows are exported byte for byte
// to the rollback control messages, so the layout is fixed (little-endian).
struct DNetInputFrame {
    uint32_t tick;
    uint16_t buttons;  // active low; 0xFFFF: nothing pressed
    int8_t stick_x;    // left stick, pad byte minus 128
    int8_t stick_y;
    uint8_t invented;
    uint8_t valid;
    uint8_t pad_type;  // 0..3
    uint8_t right_x;   // right stick, raw pad byte
    uint8_t right_y;
    uint8_t spare[3];  // zero in invented frames; not read
};
static_assert(sizeof(DNetInputFrame) == 16);
static_assert(offsetof(DNetInputFrame, buttons) == 4 && offsetof(DNetInputFrame, stick_x) == 6 &&
              offsetof(DNetInputFrame, stick_y) == 7 && offsetof(DNetInputFrame, invented) == 8 &&
              offsetof(DNetInputFrame, valid) == 9 && offsetof(DNetInputFrame, pad_type) == 10 &&
              offsetof(DNetInputFrame, right_x) == 11 && offsetof(DNetInputFrame, right_y) == 12 &&
              offsetof(DNetInputFrame, spare) == 13);

enum { DNET_IH_SEATS = 8, DNET_IH_DEPTH = 128 };

struct DNetInputHistory {
    DNetInputFrame frames[DNET_IH_SEATS][DNET_IH_DEPTH];  // tick t of a seat in slot t % 128
    int32_t seat_count;                                   // 1..8
    uint32_t invented_count;
    uint32_t promoted_count;
    uint32_t reserved;
    DNetInputFrame neutral[DNET_IH_SEATS];  // each seat's idle input
};

extern "C" {

// All return 1 on success, 0 on a null record, a bad seat or a missing entry.
int dnet_ih_reset(DNetInputHistory* h, int seat_count);
int dnet_ih_set_neutral(DNetInputHistory* h, int seat, const DNetInputFrame* frame);
int dnet_ih_put(DNetInputHistory* h, int seat, const DNetInputFrame* frame);
int dnet_ih_get(const DNetInputHistory* h, int seat, uint32_t tick, DNetInputFrame* out);
int dnet_ih_invent_hold_last(DNetInputHistory* h, int seat, uint32_t tick, DNetInputFrame* out);
int dnet_ih_invent_idle(DNetInputHistory* h, int seat, uint32_t tick, DNetInputFrame* out);
int dnet_ih_promote(DNetInputHistory* h, int seat, const DNetInputFrame* received);
int dnet_ih_frame_to_contract(const DNetInputFrame* frame, DNetStickSample* out);

}  // extern "C"

/*
 * Keeps each seat's recent input in a ring where a frame counts as present only if its stored tick
 * matches the one asked for. Missing input is invented either from the latest stored frame or from
 * the seat's neutral frame, and is stored like any other, so later inventions can build on it. A
 * received frame then replaces the invented one through promotion. The record must be reset before
 * use, and neutral frames set after that, because the reset overwrites them.
 */
#include "net/rollback/dnet_input_history.h"

#include <cstring>

namespace {

// The input fields of a frame: buttons, both sticks and the pad type.
void copy_inputs(DNetInputFrame& to, const DNetInputFrame& from) {
    to.buttons = from.buttons;
    to.stick_x = from.stick_x;
    to.stick_y = from.stick_y;
    to.pad_type = from.pad_type;
    to.right_x = from.right_x;
    to.right_y = from.right_y;
}

bool seat_ok(const DNetInputHistory* h, int seat) { return h && seat >= 0 && seat < h->seat_count; }

DNetInputFrame& slot(DNetInputHistory* h, int seat, uint32_t tick) {
    return h->frames[seat][tick % DNET_IH_DEPTH];
}

// The most recent stored frame within 127 ticks before `tick`, or null.
const DNetInputFrame* last_known(const DNetInputHistory* h, int seat, uint32_t tick) {
    // The bound on tick stops the search at tick 0 instead of wrapping below it.
    for (uint32_t back = 1; back < DNET_IH_DEPTH && back <= tick; ++back) {
        const uint32_t t = tick - back;
        const DNetInputFrame& f = h->frames[seat][t % DNET_IH_DEPTH];
        if (f.valid && f.tick == t) return &f;
    }
    return nullptr;
}

// Overwrites whatever the slot held, a received frame included. As the result is stored, repeated
// hold-last calls carry the same input forward from tick to tick.
int store_invented(DNetInputHistory* h, int seat, uint32_t tick, bool hold, DNetInputFrame* out) {
    if (!seat_ok(h, seat)) return 0;
    const DNetInputFrame& n = h->neutral[seat];
    const DNetInputFrame* last = last_known(h, seat, tick);
    const DNetInputFrame& src = hold && last ? *last : n;
    DNetInputFrame f{};
    copy_inputs(f, src);
    f.tick = tick;
    // The pad type follows the last known frame even for idle input, so a gap does not look like a
    // change of pad.
    f.pad_type = last ? last->pad_type : n.pad_type;
    f.invented = 1;
    f.valid = 1;
    slot(h, seat, tick) = f;
    ++h->invented_count;
    if (out) *out = f;
    return 1;
}

}  // namespace

extern "C" {

int dnet_ih_reset(DNetInputHistory* h, int seat_count) {
    if (!h) return 0;
    std::memset(h, 0, sizeof *h);
    // A count of zero or less becomes 1, and one above the limit becomes 8.
    h->seat_count = seat_count <= 0 ? 1 : seat_count > DNET_IH_SEATS ? DNET_IH_SEATS : seat_count;
    // Buttons are active low, so the zeros left by memset would mean everything pressed.
    for (DNetInputFrame& n : h->neutral) n.buttons = 0xFFFF;
    return 1;
}

// Accepts any of the eight seats, even one beyond the current seat count.
int dnet_ih_set_neutral(DNetInputHistory* h, int seat, const DNetInputFrame* frame) {
    if (!h || !frame || seat < 0 || seat >= DNET_IH_SEATS) return 0;
    DNetInputFrame n{};
    copy_inputs(n, *frame);
    h->neutral[seat] = n;
    return 1;
}

// Stores the frame whole, with its invented flag as given, unlike dnet_ih_promote.
int dnet_ih_put(DNetInputHistory* h, int seat, const DNetInputFrame* frame) {
    if (!seat_ok(h, seat) || !frame || !frame->valid) return 0;
    slot(h, seat, frame->tick) = *frame;
    return 1;
}

int dnet_ih_get(const DNetInputHistory* h, int seat, uint32_t tick, DNetInputFrame* out) {
    if (!seat_ok(h, seat) || !out) return 0;
    const DNetInputFrame& f = h->frames[seat][tick % DNET_IH_DEPTH];
    // Ticks 5 and 133 share slot 5, so the tick must match as well.
    if (!f.valid || f.tick != tick) return 0;
    *out = f;
    return 1;
}

int dnet_ih_invent_hold_last(DNetInputHistory* h, int seat, uint32_t tick, DNetInputFrame* out) {
    return store_invented(h, seat, tick, true, out);
}

int dnet_ih_invent_idle(DNetInputHistory* h, int seat, uint32_t tick, DNetInputFrame* out) {
    return store_invented(h, seat, tick, false, out);
}

int dnet_ih_promote(DNetInputHistory* h, int seat, const DNetInputFrame* received) {
    if (!seat_ok(h, seat) || !received || !received->valid) return 0;
    // Starting from zero clears the invented flag whatever the received frame says. The slot's
    // earlier content is not examined, so the counter rises on each accepted call.
    DNetInputFrame f{};
    copy_inputs(f, *received);
    f.tick = received->tick;
    f.valid = 1;
    slot(h, seat, received->tick) = f;
    ++h->promoted_count;
    return 1;
}

// A null frame still leaves the sample cleared, but returns 0.
int dnet_ih_frame_to_contract(const DNetInputFrame* frame, DNetStickSample* out) {
    if (!out) return 0;
    *out = DNetStickSample{};
    if (!frame) return 0;
    out->tick = frame->tick;
    out->buttons = frame->buttons;
    out->stick_x = frame->stick_x;
    out->stick_y = frame->stick_y;
    out->invented = frame->invented ? 1 : 0;
    return 1;
}

}  // extern "C"

/*
 * Reads fixed-size route records from an open file and folds each run of equal input into one step
 * with a repeat count. The three record readers differ in layout and field checks but share one
 * append routine. The legacy reader puts a header check in front of the digital or DualShock
 * reader and an end-of-file check behind it. Each reader answers null or a refusal text, and
 * writes its step count only on success.
 */
#include "runtime/replay/input_route_records.h"

#include <cstring>

#include "runtime/replay/replay_bytes.h"

namespace {

using replay_bytes::rd16;
using replay_bytes::rd32;

constexpr uint16_t kNeutral = 0xFFFF;
constexpr uint32_t kMaxFrames = 1000000;
constexpr uint8_t kMagic1[8] = {'P', 'S', 'X', 'R', 'T', 'I', '1', 0};
constexpr uint8_t kMagic2[8] = {'P', 'S', 'X', 'R', 'T', 'I', '2', 0};

// The repeat count is left out of the comparison, since it grows while the input stays the same.
bool same_input(const InputRouteStep& a, const InputRouteStep& b) {
    return a.port1 == b.port1 && a.port2 == b.port2;
}

bool same_input(const InputRouteDualStep& a, const InputRouteDualStep& b) {
    return a.buttons == b.buttons && std::memcmp(a.sticks, b.sticks, 4) == 0 && a.mode == b.mode;
}

// One frame's input: the last step repeats when it holds the same input,
// else a new step starts (null, or "step capacity" when there is no room).
template <class Step>
const char* append_frame(Step* steps, uint32_t capacity, uint32_t& n, const Step& frame) {
    // Testing n first keeps the first record from looking at steps[-1]. Inputs A, A, B become {2,
    // A} and {1, B}.
    if (n && same_input(steps[n - 1], frame)) {
        ++steps[n - 1].repeat;
        return nullptr;
    }
    // Capacity matters only when a new step is needed, so a full array still takes further repeats
    // of its last step.
    if (n >= capacity) return "step capacity";
    steps[n++] = frame;
    return nullptr;
}

}  // namespace

extern "C" {

const char* input_route_read_digital(std::FILE* f, uint32_t frames, InputRouteStep* steps, uint32_t capacity,
                                     uint32_t* count) {
    uint32_t n = 0;
    uint8_t r[8];
    for (uint32_t i = 0; i < frames; ++i) {
        if (std::fread(r, 1, 8, f) != 8) return "short record";
        // Records are numbered from 1, so a lost, doubled or reordered record is refused here.
        if (rd32(r) != i + 1 || r[6] || r[7]) return "record sequence/reserved";
        if (const char* e = append_frame(steps, capacity, n, InputRouteStep{1, rd16(r + 4), kNeutral})) return e;
    }
    *count = n;
    return nullptr;
}

const char* input_route_read_dualshock(std::FILE* f, uint32_t frames, InputRouteDualStep* steps, uint32_t capacity,
                                       uint32_t* count) {
    uint32_t n = 0;
    uint8_t r[12];
    for (uint32_t i = 0; i < frames; ++i) {
        if (std::fread(r, 1, 12, f) != 12) return "short record";
        // Byte 10 is the mode button and may be only 0 or 1; byte 11 must be zero.
        if (rd32(r) != i + 1 || r[10] > 1 || r[11]) return "record sequence/button/reserved";
        const InputRouteDualStep st{1, rd16(r + 4), {r[6], r[7], r[8], r[9]}, r[10]};
        if (const char* e = append_frame(steps, capacity, n, st)) return e;
    }
    *count = n;
    return nullptr;
}

const char* input_route_read_two_digital(std::FILE* f, uint32_t frames, InputRouteStep* steps, uint32_t capacity,
                                         uint32_t* count) {
    uint32_t n = 0;
    uint8_t r[12];
    for (uint32_t i = 0; i < frames; ++i) {
        if (std::fread(r, 1, 12, f) != 12) return "short two-port record";
        if (rd32(r) != i + 1) return "two-port record sequence";
        // Each port's 16-bit word is followed by two bytes that must be zero.
        if (r[6] || r[7] || r[10] || r[11]) return "two-port record reserved";
        if (const char* e = append_frame(steps, capacity, n, InputRouteStep{1, rd16(r + 4), rd16(r + 8)})) return e;
    }
    *count = n;
    return nullptr;
}

const char* input_route_read_end(std::FILE* f) {
    // fgetc answers EOF both at the end and on a read error, so ferror has to tell them apart.
    return std::fgetc(f) != EOF || std::ferror(f) ? "trailing bytes/read error" : nullptr;
}

const char* input_route_read_legacy(std::FILE* f, int dualshock, InputRouteStep* digital, InputRouteDualStep* dual,
                                    uint32_t capacity, uint32_t* frames, uint32_t* steps) {
    uint8_t h[24];
    if (std::fread(h, 1, 24, f) != 24) return "short header";
    const bool ds = dualshock != 0;
    // Magic, version and record size must all agree: 1 with 8 bytes, or 2 with 12.
    if (std::memcmp(h, ds ? kMagic2 : kMagic1, 8) || rd32(h + 8) != (ds ? 2u : 1u) || rd32(h + 12) != (ds ? 12u : 8u))
        return "header identity";
    const uint32_t n = rd32(h + 16);
    // Refusing 0 frames guarantees a first step, which the session reads without a test when it
    // loads the route.
    if (rd32(h + 20) || n < 1 || n > kMaxFrames) return ds ? "frame count/reserved" : "frame count";
    *frames = n;
    const char* e = ds ? input_route_read_dualshock(f, n, dual, capacity, steps)
                       : input_route_read_digital(f, n, digital, capacity, steps);
    return e ? e : input_route_read_end(f);
}

}  // extern "C"

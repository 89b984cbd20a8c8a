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

}  // namespace

extern "C" {

const char* input_route_read_digital(std::FILE* f, uint32_t frames, InputRouteStep* steps, uint32_t capacity,
                                     uint32_t* count) {
    uint32_t n = 0;
    uint8_t r[8];
    for (uint32_t i = 0; i < frames; ++i) {
        if (std::fread(r, 1, 8, f) != 8) return "short record";
        if (rd32(r) != i + 1 || r[6] || r[7]) return "record sequence/reserved";
        const uint16_t w = rd16(r + 4);
        if (n && steps[n - 1].port1 == w) {
            ++steps[n - 1].repeat;
            continue;
        }
        if (n >= capacity) return "step capacity";
        steps[n++] = InputRouteStep{1, w, kNeutral};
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
        if (rd32(r) != i + 1 || r[10] > 1 || r[11]) return "record sequence/button/reserved";
        InputRouteDualStep st{1, rd16(r + 4), {r[6], r[7], r[8], r[9]}, r[10]};
        if (n) {
            InputRouteDualStep& last = steps[n - 1];
            if (last.buttons == st.buttons && std::memcmp(last.sticks, st.sticks, 4) == 0 && last.mode == st.mode) {
                ++last.repeat;
                continue;
            }
        }
        if (n >= capacity) return "step capacity";
        steps[n++] = st;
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
        if (r[6] || r[7] || r[10] || r[11]) return "two-port record reserved";
        const uint16_t p1 = rd16(r + 4), p2 = rd16(r + 8);
        if (n && steps[n - 1].port1 == p1 && steps[n - 1].port2 == p2) {
            ++steps[n - 1].repeat;
            continue;
        }
        if (n >= capacity) return "step capacity";
        steps[n++] = InputRouteStep{1, p1, p2};
    }
    *count = n;
    return nullptr;
}

const char* input_route_read_end(std::FILE* f) {
    return std::fgetc(f) != EOF || std::ferror(f) ? "trailing bytes/read error" : nullptr;
}

const char* input_route_read_legacy(std::FILE* f, int dualshock, InputRouteStep* digital, InputRouteDualStep* dual,
                                    uint32_t capacity, uint32_t* frames, uint32_t* steps) {
    uint8_t h[24];
    if (std::fread(h, 1, 24, f) != 24) return "short header";
    const bool ds = dualshock != 0;
    if (std::memcmp(h, ds ? kMagic2 : kMagic1, 8) || rd32(h + 8) != (ds ? 2u : 1u) || rd32(h + 12) != (ds ? 12u : 8u))
        return "header identity";
    const uint32_t n = rd32(h + 16);
    if (rd32(h + 20) || n < 1 || n > kMaxFrames) return ds ? "frame count/reserved" : "frame count";
    *frames = n;
    const char* e = ds ? input_route_read_dualshock(f, n, dual, capacity, steps)
                       : input_route_read_digital(f, n, digital, capacity, steps);
    return e ? e : input_route_read_end(f);
}

}  // extern "C"

/*
 * Holds up to eight pause reasons as plain pointers in a fixed array, where the depth serves both
 * as the count and as the next free slot.
 */
#include "host/ingame/host_pause.h"

#include <cstdint>

namespace {

constexpr int32_t kMaxReasons = 8;

PsxHostPauseRefuseProbe s_pause_refuse = nullptr;
int32_t s_pause_depth = 0;
const char* s_pause_reason[kMaxReasons] = {};

}  // namespace

extern "C" {

int psx_host_pause_push(const char* reason) {
    // The probe sees the reason as passed, so a null reaches it before "host" is substituted.
    if (s_pause_refuse && s_pause_refuse(reason)) return 0;
    if (s_pause_depth >= kMaxReasons) return 0;
    s_pause_reason[s_pause_depth++] = reason ? reason : "host";
    return 1;
}

void psx_host_pause_pop(void) {
    if (s_pause_depth <= 0) return;
    s_pause_reason[--s_pause_depth] = nullptr;
}

int psx_host_pause_depth(void) {
    return s_pause_depth;
}

const char* psx_host_pause_reason(void) {
    return s_pause_depth > 0 ? s_pause_reason[s_pause_depth - 1] : nullptr;
}

void psx_host_pause_set_refuse_probe(PsxHostPauseRefuseProbe probe) {
    s_pause_refuse = probe;
}

}  // extern "C"

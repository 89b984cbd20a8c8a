#include "tests/fakes/debug/fake_debug_execution.h"

#include "runtime/execution/bios_threads.h"

ThreadCtxRecord g_thread_ctx_ring[kThreadCtxRingSize];
uint64_t g_thread_ctx_ring_seq = 0;

void fake_thread_ctx_add(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++g_thread_ctx_ring_seq) {
        const uint32_t seq = static_cast<uint32_t>(g_thread_ctx_ring_seq);
        g_thread_ctx_ring[g_thread_ctx_ring_seq % kThreadCtxRingSize] =
            ThreadCtxRecord{seq, seq / 2, static_cast<uint8_t>(seq & 1), 0x80100000u + seq, 0x80010000u, 0x801FFF00u,
                            0x80020000u, 0x404u, 0x80030000u};
    }
}

#include "host/frame/frame_telemetry.h"
#include "runtime/execution/precise/interp_probes.h"
#include "runtime/execution/trace/ls_shadow.h"
#include "runtime/machine/idle_skip.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
FakeProfileCalls s_calls;
std::vector<uint32_t> s_xprobe_targets;
}  // namespace

FakeProfileCalls& fake_profile_calls() {
    return s_calls;
}

int32_t g_idle_skip_enabled = 0;
uint64_t g_idle_skip_count = 7;
uint64_t g_idle_skip_cycles = 9000;
uint32_t g_idle_skip_last_pc = 0x80011234u;
uint32_t g_idle_skip_last_quantum = 64;

void ls_set_window(uint32_t lo, uint32_t hi) {
    s_calls.window_lo = lo;
    s_calls.window_hi = hi;
}
void ls_set_record_only(int flag) {
    s_calls.record_only = flag;
}
void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_calls.func_lo = lo;
    s_calls.func_hi = hi;
}
void ls_func_set_record_only(int flag) {
    s_calls.func_record_only = flag;
}
size_t ls_get_diverge_json(char* buffer, size_t size) {
    return static_cast<size_t>(std::snprintf(buffer, size, "{\"diverged\":0}"));
}
size_t ls_get_func_json(char* buffer, size_t size) {
    return static_cast<size_t>(std::snprintf(buffer, size, "{\"funcs\":[]}"));
}
int32_t stack_profile_json(char* buf, size_t size) {
    return std::snprintf(buf, size, "{\"cur\":0,\"samples\":[]}");
}
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_calls.xprobe_frame_trip = frame_trip;
    s_calls.xprobe_stk_kb = stk_kb;
    s_calls.xprobe_warmup = warmup;
}
void dirty_ram_xprobe_watch_set(const char* text) {
    s_xprobe_targets.clear();
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 0);
        if (end == p) break;
        s_xprobe_targets.push_back(static_cast<uint32_t>(v));
        p = *end ? end + 1 : end;
    }
}
int dirty_ram_xprobe_watch_get(int index, uint32_t* addr) {
    if (index < 0 || index >= static_cast<int>(s_xprobe_targets.size())) return 0;
    *addr = s_xprobe_targets[static_cast<size_t>(index)];
    return 1;
}
int dirty_ram_xprobe_watch_count(void) {
    return static_cast<int>(s_xprobe_targets.size());
}
int dirty_ram_xprobe_json(char* buf, size_t size) {
    return std::snprintf(buf, size, "{\n  \"armed\": 0\n}");
}

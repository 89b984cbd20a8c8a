// The performance ring: one record of counters per present, the last 256
// kept, and the JSON document the debug server serves from it.
#include <SDL3/SDL_timer.h>

#include <cstdio>
#include <cstring>

#include "runtime/gpu/vulkan/vk_internal.h"

namespace vkr {

VkPerfRecord s_perf_cur{};

namespace {

constexpr uint32_t kRingRecords = 256;

VkPerfRecord s_perf_ring[kRingRecords]{};
uint32_t s_perf_head = 0;
uint32_t s_present_idx = 0;

int format_record(char* out, size_t size, const char* sep, const VkPerfRecord& r) {
    return std::snprintf(out, size,
                         "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,"
                         "\"alloc\":%u,\"alloc_kb\":%u,\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,"
                         "\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
                         sep, r.f, static_cast<unsigned long long>(r.qpc), r.wait_us, r.acquire_us, r.present_us,
                         r.alloc, r.alloc_kb, r.oneshot, r.submit, r.sync, r.pack, r.blit, r.upload, r.copy, r.geo,
                         r.tex, r.wide, r.wclr);
}

}  // namespace

void perf_close() {
    s_perf_cur.f = s_present_idx++;
    s_perf_cur.qpc = SDL_GetPerformanceCounter();
    s_perf_ring[s_perf_head % kRingRecords] = s_perf_cur;
    s_perf_head += 1;
    s_perf_cur = VkPerfRecord{};
}

}  // namespace vkr

using namespace vkr;

extern "C" const VkPerfRecord* vk_perf_current(void) {
    return &s_perf_cur;
}

// Every record is bounded by the room left (one byte stays for "]" and one
// for the terminator), so the document always closes, whatever the size.
extern "C" int vk_perf_json(char* buf, int size, int n) {
    if (!buf || size < 3) return 0;
    uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (count > s_perf_head) count = s_perf_head;
    if (count > kRingRecords) count = kRingRecords;
    const size_t room = static_cast<size_t>(size) - 1;  // terminator
    size_t len = 0;
    buf[len++] = '[';
    char record[512];
    for (uint32_t i = 0; i < count; ++i) {
        const VkPerfRecord& r = s_perf_ring[(s_perf_head - count + i) % kRingRecords];
        const int m = format_record(record, sizeof record, i ? "," : "", r);
        if (m <= 0 || len + static_cast<size_t>(m) + 1 > room) break;
        std::memcpy(buf + len, record, static_cast<size_t>(m));
        len += static_cast<size_t>(m);
        if (size > 256 && len >= static_cast<size_t>(size) - 256) break;
    }
    buf[len++] = ']';
    buf[len] = '\0';
    return static_cast<int>(len);
}

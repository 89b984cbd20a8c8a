/*
 * Serves the log readers from two vectors, present records and coherence events, that tests fill
 * through the fake_logs_ functions, and gives fixed or empty answers for the other logs. Both
 * vectors keep every record until fake_logs_reset, while ring_get limits what can be read to the
 * size a real ring would hold. The JSON functions follow snprintf and return the length of the
 * whole text, even when the buffer was too small for it.
 */
#include "tests/fakes/debug/fake_debug_logs.h"

#include "host/frame/present_step.h"
#include "runtime/frame/frame_trace.h"
#include "runtime/frame/latency_ring.h"
#include "runtime/gpu/vulkan/vk_renderer.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_renderer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {
std::vector<PresentRingRecord> s_presents;
std::vector<GlCohEvent> s_coherence;
std::string s_render_thread;

template <typename T>
int ring_get(const std::vector<T>& ring, uint64_t index, uint64_t held, T* out) {
    // The index counts from the first record since the last reset. With 5000 records and 4096
    // held, 904 to 4999 answer; older and future indices return 0 and leave out untouched.
    if (index >= ring.size() || ring.size() - index > held) return 0;
    *out = ring[index];
    return 1;
}
}  // namespace

void fake_logs_add_presents(int n) {
    for (int i = 0; i < n; ++i) {
        PresentRingRecord r{};
        // Each record carries its own index here, so a reader can check that it got the right one.
        // Since the index comes from the vector's size, numbering continues across calls.
        r.ws_diag_word = static_cast<uint32_t>(s_presents.size());
        r.kind = static_cast<uint8_t>(s_presents.size() % 5);
        r.display_width = 320;
        r.height = 240;
        r.present_width = 426;
        // The largest signed 32-bit value, so adding to it in 32 bits would overflow.
        r.ws_position_delta = 2147483647;
        s_presents.push_back(r);
    }
}
void fake_logs_add_coherence(int n, uint32_t frame_step) {
    for (int i = 0; i < n; ++i) {
        GlCohEvent e{};
        // A step of 0 puts all events of the call in frame 0; a step of 2 gives frames 0, 2, 4 and
        // so on, following the event's index.
        e.frame = static_cast<uint32_t>(s_coherence.size()) * frame_step;
        e.kind = static_cast<uint8_t>(s_coherence.size() % 13);
        e.x0 = -1;
        e.x1 = 1023;
        s_coherence.push_back(e);
    }
}
void fake_logs_set_render_thread(const char* fragment) {
    // The text is copied, so the caller's buffer may go away afterwards, but the pointer must not
    // be null.
    s_render_thread = fragment;
}
void fake_logs_reset(void) {
    s_presents.clear();
    s_coherence.clear();
    s_render_thread.clear();
}

extern "C" {
uint64_t present_ring_total(void) {
    return s_presents.size();
}
int present_ring_get(uint64_t index, PresentRingRecord* out) {
    return ring_get(s_presents, index, 4096, out);
}
uint64_t gl_renderer_pres_total(void) {
    return 0;
}
int gl_renderer_pres_get(uint64_t, GlPresRecord*) {
    return 0;
}
uint64_t gl_renderer_coh_total(void) {
    return s_coherence.size();
}
int gl_renderer_coh_get(uint64_t n, GlCohEvent* out) {
    return ring_get(s_coherence, n, 65536, out);
}
int gl_renderer_perf_aggregate(int32_t, double out[18]) {
    for (int i = 0; i < 18; ++i) out[i] = 0.0;
    return 0;
}
uint64_t gl_renderer_perf_prim_split(double* share) {
    *share = 0.0;
    return 0;
}
uint64_t gl_renderer_batch_diag(uint64_t reasons[8]) {
    for (int i = 0; i < 8; ++i) reasons[i] = 0;
    return 0;
}
int gl_renderer_render_thread_json(char* buf, size_t size) {
    return std::snprintf(buf, size, "%s", s_render_thread.c_str());
}
int gl_renderer_frame_gen_json(char* buf, int32_t size) {
    return std::snprintf(buf, static_cast<size_t>(size), "\"enabled\":1,\"method\":2");
}
int32_t psx_frame_trace_enabled(void) {
    return 0;
}
uint32_t psx_frame_trace_capacity(void) {
    return 600;
}
uint64_t psx_frame_trace_committed(void) {
    return 0;
}
uint64_t psx_frame_trace_dropped(void) {
    return 0;
}
uint64_t psx_frame_trace_missing(void) {
    return 0;
}
static int32_t trace_doc(const char* doc, char* out, int32_t size) {
    // Measures first, so that a call with a null buffer or zero size still learns the length,
    // without the terminator. The 14 characters of the empty records document give 14 even if an
    // 8-byte buffer took just 7 of them.
    const int n = std::snprintf(nullptr, 0, "%s", doc);
    if (out && size > 0) std::snprintf(out, static_cast<size_t>(size), "%s", doc);
    return n;
}
int32_t psx_frame_trace_to_json(char* out, int32_t size, uint32_t) {
    return trace_doc("{\"records\":[]}", out, size);
}
int32_t psx_frame_trace_to_chrome_json(char* out, int32_t size, uint32_t) {
    return trace_doc("{\"traceEvents\":[]}", out, size);
}
int latency_ring_summary_json(char* buf, size_t size, int32_t frames) {
    return std::snprintf(buf, size, "{\"frames\":%d}", frames);
}
int latency_ring_dump_json(char* buf, size_t size, int32_t frames) {
    return std::snprintf(buf, size, "[%d]", frames);
}
int vk_perf_json(char* buf, int size, int) {
    return std::snprintf(buf, static_cast<size_t>(size), "[]");
}
}  // extern "C"

// Cost of each guest frame on the render thread: the CPU time between two
// frame marks (wall time less the thread's idle and swap time) and, where
// timer queries work, the GPU time of the frame's commands. The counters are
// read by the main thread.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "runtime/frame/render_ring.h"
#include "runtime/render_gl/framegen/gl_fg.h"
#include "runtime/render_gl/gl_api.h"
#include "runtime/render_gl/gl_render_thread.h"
#include "runtime/render_gl/gl_rth.h"

int32_t s_rthf_want = 0;
std::atomic<uint64_t> s_rthf_swap_ns{0};

namespace {
constexpr int kSlots = 8;
constexpr int kSegments = 4;

struct FrameCost {
    bool open = false, tainted = false, query = false;
    uint64_t start = 0, idle0 = 0, swap0 = 0;
    // Generated pictures drawn inside the frame: the pause's start and
    // swap total, the time they took; the GPU time is measured in up to
    // four segments around the pauses.
    bool paused = false, query_running = false;
    uint64_t pause_at = 0, pause_swap = 0, excluded = 0;
    int32_t segments = 0;
};
FrameCost s_cost;
std::atomic<uint64_t> s_frames{0}, s_cost_ns{0}, s_cpu_ns{0}, s_gpu_ns{0}, s_gpu_frames{0}, s_dropped{0};

// Timer queries: -1 not probed, 0 unusable, 1 usable; per frame slot up to
// four segment queries, results read back up to 8 frames later.
int32_t s_query_state = -1;
GLuint s_queries[kSlots][kSegments] = {};
int32_t s_slot_segments[kSlots] = {};
uint64_t s_slot_cpu[kSlots] = {};
uint64_t s_head = 0, s_tail = 0;

bool queries_usable() {
    if (s_query_state < 0) {
        const char* v = std::getenv("PSX_DYNRES_GPU_TIMER");
        const bool present = p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v &&
                             p_glGetQueryObjectiv;
        s_query_state = present && !(v && v[0] == '0') ? 1 : 0;
        if (s_query_state) p_glGenQueries(kSlots * kSegments, &s_queries[0][0]);
    }
    return s_query_state == 1;
}

void add_frame(uint64_t cpu, uint64_t gpu, bool timed) {
    s_cpu_ns.fetch_add(cpu);
    if (timed) {
        s_gpu_ns.fetch_add(gpu);
        s_gpu_frames.fetch_add(1);
    }
    s_cost_ns.fetch_add(std::max(cpu, gpu));
    s_frames.fetch_add(1);
}

// Frames whose query result is in, oldest first.
void harvest() {
    while (s_tail < s_head) {
        const int slot = static_cast<int>(s_tail % kSlots);
        uint64_t gpu = 0;
        for (int i = 0; i < s_slot_segments[slot]; ++i) {
            GLint ready = 0;
            p_glGetQueryObjectiv(s_queries[slot][i], GL_QUERY_RESULT_AVAILABLE, &ready);
            if (!ready) return;
        }
        for (int i = 0; i < s_slot_segments[slot]; ++i) {
            GLuint64 part = 0;
            p_glGetQueryObjectui64v(s_queries[slot][i], GL_QUERY_RESULT, &part);
            gpu += part;
        }
        add_frame(s_slot_cpu[slot], gpu, true);
        ++s_tail;
    }
}
}  // namespace

void rth_cost_open(void) {
    if (s_cost.open || !(s_rthf_want || s_fg_on)) return;
    s_cost = FrameCost{true, false, false, rt_now_ns(), rt_render_idle_ns(), s_rthf_swap_ns.load()};
    if (queries_usable() && s_head - s_tail < kSlots) {
        s_cost.query = s_cost.query_running = true;
        s_cost.segments = 1;
        p_glBeginQuery(GL_TIME_ELAPSED, s_queries[s_head % kSlots][0]);
    }
}

void rth_cost_pause(void) {
    if (!s_cost.open || s_cost.paused) return;
    s_cost.paused = true;
    s_cost.pause_at = rt_now_ns();
    s_cost.pause_swap = s_rthf_swap_ns.load();
    if (s_cost.query_running) {
        p_glEndQuery(GL_TIME_ELAPSED);  // one time query at a time: the picture's own comes next
        s_cost.query_running = false;
    }
}

void rth_cost_resume(void) {
    if (!s_cost.open || !s_cost.paused) return;
    s_cost.paused = false;
    // The pause's swaps are already excluded with the swap total.
    const uint64_t took = rt_now_ns() - s_cost.pause_at, swaps = s_rthf_swap_ns.load() - s_cost.pause_swap;
    s_cost.excluded += took > swaps ? took - swaps : 0;
    if (s_cost.query && !s_cost.query_running && s_cost.segments < kSegments) {
        p_glBeginQuery(GL_TIME_ELAPSED, s_queries[s_head % kSlots][s_cost.segments++]);
        s_cost.query_running = true;
    }
}

void rth_cost_close(void) {
    if (!s_cost.open) return;
    s_cost.open = false;
    if (s_cost.query_running) p_glEndQuery(GL_TIME_ELAPSED);
    if (s_cost.query) glFlush();  // the frame's commands go to the GPU so its result arrives
    if (s_cost.tainted) {
        if (s_cost.query) s_tail = ++s_head;  // pending results are dropped with it
        s_dropped.fetch_add(1);
        return;
    }
    const uint64_t wall = rt_now_ns() - s_cost.start;
    const uint64_t away =
        (rt_render_idle_ns() - s_cost.idle0) + (s_rthf_swap_ns.load() - s_cost.swap0) + s_cost.excluded;
    const uint64_t cpu = wall > away ? wall - away : 0;
    if (s_cost.query) {
        s_slot_cpu[s_head % kSlots] = cpu;
        s_slot_segments[s_head % kSlots] = s_cost.segments;
        ++s_head;
    } else {
        add_frame(cpu, 0, false);
    }
    if (s_query_state == 1) harvest();
}

int rth_cost_segments(void) {
    return s_cost.open ? s_cost.segments : 0;
}

void rth_cost_taint(void) {
    if (s_cost.open) s_cost.tainted = true;
}

void rth_cost_context_lost(void) {
    if (s_cost.open && s_cost.query_running && p_glEndQuery) p_glEndQuery(GL_TIME_ELAPSED);
    s_cost = FrameCost{};
    if (s_query_state == 1 && p_glDeleteQueries) p_glDeleteQueries(kSlots * kSegments, &s_queries[0][0]);
    s_query_state = -1;
    s_head = s_tail = 0;
}

extern "C" int gl_renderer_render_thread_measure(int32_t on) {
    const int32_t was = s_rthf_want;
    s_rthf_want = on != 0;
    return was;
}

extern "C" void gl_renderer_render_thread_costs(uint64_t out[6]) {
    if (!out) return;
    out[0] = s_frames.load();
    out[1] = s_cost_ns.load();
    out[2] = s_cpu_ns.load();
    out[3] = s_gpu_ns.load();
    out[4] = s_gpu_frames.load();
    out[5] = s_dropped.load();
}

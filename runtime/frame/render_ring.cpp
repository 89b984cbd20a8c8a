#include "runtime/frame/render_ring.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/plat_thread.h"

namespace {
constexpr uint64_t kMinRing = 1ull << 20;
constexpr uint16_t kFrameEnd = 0x8000;
constexpr uint64_t kWakeCommands = 255, kWakeBytes = 131071;
constexpr int kSpins = 4096;
constexpr int kEvents = 64;

struct State {
    uint8_t* buf = nullptr;
    uint64_t cap = 0, mask = 0;
    std::atomic<uint64_t> write{0}, read{0};
    bool open = false;
    uint64_t open_start = 0, open_total = 0;
    uint32_t seq = 0;
    uint64_t pend_bytes = 0, pend_cmds = 0;
    std::atomic<uint64_t> frames_submitted{0}, frames_done{0};
    int32_t max_ahead = 1;
    std::atomic<int32_t> running{0}, held{0}, acquire_req{0}, stop_req{0}, released{0};
    std::atomic<int32_t> consumer_sleeping{0}, producer_waiting{0};
    std::mutex lock;
    std::condition_variable consumer_wake, producer_wake;
    std::atomic<uint64_t> tick_deadline{0};
    RtConfig cfg{};
    // Statistics.
    uint64_t commands = 0, bytes = 0, acquires = 0, releases = 0, oversize = 0;
    uint64_t frame_waits = 0, space_waits = 0, frame_wait_ns = 0, space_wait_ns = 0, acquire_wait_ns = 0;
    uint64_t max_occupancy = 0;
    std::atomic<uint64_t> busy_ns{0}, idle_ns{0}, backpressure{0}, lock_takes{0};
    RtAcquireEvent events[kEvents] = {};
    uint64_t event_count = 0;
    // Not destroyed at process exit: a thread still running when the
    // program exits must not end it through std::terminate.
    std::thread* thread = nullptr;
};

// Never destroyed: the render thread may still wait on its lock and
// condition variables when the process exits.
State& R = *new State;
thread_local int32_t t_render = 0;
uint64_t (*s_clock)(void) = nullptr;

uint64_t now_ns() {
    return rt_now_ns();
}

std::unique_lock<std::mutex> take_lock() {
    if (!t_render) R.lock_takes.fetch_add(1, std::memory_order_relaxed);
    return std::unique_lock<std::mutex>(R.lock);
}

RtRecordHeader* header_at(uint64_t index) {
    return reinterpret_cast<RtRecordHeader*>(R.buf + (index & R.mask));
}

void write_header(uint64_t index, uint32_t size, uint16_t opcode, uint16_t flags, uint32_t n, uint32_t seq) {
    RtRecordHeader* h = header_at(index);
    h->size = size;
    h->opcode = opcode;
    h->flags = flags;
    h->payload_bytes = n;
    h->sequence = seq;
}

void wake_consumer() {
    R.pend_bytes = R.pend_cmds = 0;
    if (R.consumer_sleeping.load()) {
        auto l = take_lock();
        R.consumer_wake.notify_all();
    }
}

template <typename Ready>
void producer_wait(Ready ready) {
    wake_consumer();
    auto l = take_lock();
    R.producer_waiting.store(1);
    while (!ready()) R.producer_wake.wait(l);
    R.producer_waiting.store(0);
}

uint64_t occupancy_free_after(uint64_t end) {
    return end - R.read.load();
}

void clear_state() {
    R.write.store(0);
    R.read.store(0);
    R.open = false;
    R.open_start = R.open_total = 0;
    R.seq = 0;
    R.pend_bytes = R.pend_cmds = 0;
    R.frames_submitted.store(0);
    R.frames_done.store(0);
    R.held.store(0);
    R.acquire_req.store(0);
    R.stop_req.store(0);
    R.released.store(0);
    R.consumer_sleeping.store(0);
    R.producer_waiting.store(0);
    R.tick_deadline.store(0);
    R.commands = R.bytes = R.acquires = R.releases = R.oversize = 0;
    R.frame_waits = R.space_waits = R.frame_wait_ns = R.space_wait_ns = R.acquire_wait_ns = 0;
    R.max_occupancy = 0;
    R.busy_ns.store(0);
    R.idle_ns.store(0);
    R.backpressure.store(0);
    R.lock_takes.store(0);
    std::memset(R.events, 0, sizeof(R.events));
    R.event_count = 0;
}

void run_tick() {
    const uint64_t d = R.tick_deadline.load();
    if (!R.cfg.tick || d == 0) return;
    const uint64_t t = now_ns();
    if (t < d) return;
    R.tick_deadline.store(0);
    const uint64_t next = R.cfg.tick(R.cfg.user, t);
    const uint64_t cur = R.tick_deadline.load();
    if (next != 0 && (cur == 0 || next <= cur - 1)) R.tick_deadline.store(next);
    R.busy_ns.fetch_add(now_ns() - t);
}

// Executes one record at the local read index; returns the new index.
uint64_t consume(uint64_t r) {
    const uint64_t t = now_ns();
    const RtRecordHeader* h = header_at(r);
    if (h->opcode != 0) {
        R.cfg.execute(R.cfg.user, h, h + 1);
    } else if (h->flags & kFrameEnd) {
        R.frames_done.fetch_add(1);
    }
    r += h->size;
    R.read.exchange(r);
    R.busy_ns.fetch_add(now_ns() - t);
    if (R.producer_waiting.load()) {
        auto l = take_lock();
        R.producer_wake.notify_all();
    }
    return r;
}

bool spin_for_work(uint64_t r) {
    for (int i = 0; i < kSpins; ++i) {
        if (R.write.load() != r) return true;
        plat_cpu_relax();
    }
    return R.write.load() != r;
}

void sleep_until_work(std::unique_lock<std::mutex>& l, uint64_t r) {
    R.consumer_sleeping.store(1);
    for (;;) {
        if (R.write.load() != r || R.acquire_req.load() || R.stop_req.load()) break;
        const uint64_t d = R.tick_deadline.load();
        if (d == 0) {
            R.consumer_wake.wait(l);
            continue;
        }
        const uint64_t t = now_ns();
        if (t >= d) break;
        const uint64_t ms = std::max<uint64_t>(1, (d - t + 999999) / 1000000);
        R.consumer_wake.wait_for(l, std::chrono::milliseconds(ms));
    }
    R.consumer_sleeping.store(0);
}

void render_main() {
    t_render = 1;
    plat_thread_set_name("render");
    plat_thread_raise_priority();
    R.cfg.context(R.cfg.user, 1);
    uint64_t r = R.read.load();
    bool owns = true;
    for (;;) {
        run_tick();
        if (R.write.load() != r) {
            r = consume(r);
            continue;
        }
        if (spin_for_work(r)) continue;
        const uint64_t idle_from = now_ns();
        auto l = take_lock();
        sleep_until_work(l, r);
        if (R.acquire_req.load() && R.write.load() == r) {
            l.unlock();
            R.cfg.context(R.cfg.user, 0);
            l.lock();
            R.released.store(1);
            R.producer_wake.notify_all();
            while (R.acquire_req.load() && !R.stop_req.load()) R.consumer_wake.wait(l);
            R.released.store(0);
            if (R.stop_req.load()) {
                owns = false;
            } else {
                l.unlock();
                R.cfg.context(R.cfg.user, 1);
                l.lock();
            }
        }
        const bool stop = R.stop_req.load() != 0;
        const bool empty = R.write.load() == r;
        l.unlock();
        R.idle_ns.fetch_add(now_ns() - idle_from);
        if (stop && empty) break;
    }
    if (owns) R.cfg.context(R.cfg.user, 0);
    t_render = 0;
}

void request_stop_and_join() {
    {
        auto l = take_lock();
        R.acquire_req.store(0);
        R.stop_req.store(1);
        R.consumer_wake.notify_all();
    }
    R.thread->join();
    delete R.thread;
    R.thread = nullptr;
    R.running.store(0);
    R.held.store(0);
    std::free(R.buf);
    R.buf = nullptr;
}
}  // namespace

void rt_set_clock(uint64_t (*now)(void)) {
    s_clock = now;
}

extern "C" {

uint64_t rt_now_ns(void) {
    if (s_clock) return s_clock();
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f ? static_cast<uint64_t>(static_cast<double>(SDL_GetPerformanceCounter()) * 1e9 / static_cast<double>(f))
             : 0;
}

int rt_start(const RtConfig* config) {
    if (!config || R.running.load() || !config->execute || !config->context) return 0;
    const uint64_t size = config->ring_bytes;
    if (size < kMinRing || (size & (size - 1)) != 0) return 0;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size));
    if (!buf) return 0;
    clear_state();
    R.buf = buf;
    R.cap = size;
    R.mask = size - 1;
    R.max_ahead = std::max(1, config->max_frames_ahead);
    R.cfg = *config;
    R.cfg.context(R.cfg.user, 0);
    R.running.store(1);
    try {
        R.thread = new std::thread(render_main);
    } catch (...) {
        R.running.store(0);
        R.cfg.context(R.cfg.user, 1);
        std::free(R.buf);
        R.buf = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop(void) {
    if (!R.running.load()) return;
    if (R.held.load()) {
        request_stop_and_join();
        return;
    }
    rt_drain();
    request_stop_and_join();
    R.cfg.context(R.cfg.user, 1);
}

int rt_running(void) {
    return R.running.load();
}

int rt_on_render_thread(void) {
    return t_render;
}

int rt_held(void) {
    return R.held.load();
}

void* rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_bytes) {
    if (!R.running.load() || R.open || opcode == 0) return nullptr;
    const uint64_t total = (uint64_t{payload_bytes} + 31) & ~uint64_t{15};
    if (total > R.cap / 2) {
        ++R.oversize;
        return nullptr;
    }
    const uint64_t w = R.write.load(std::memory_order_relaxed);
    const uint64_t p = w & R.mask;
    const uint64_t pad = p + total > R.cap ? R.cap - p : 0;
    const uint64_t start = w + pad;
    if (occupancy_free_after(start + total) > R.cap) {
        const uint64_t t0 = now_ns();
        ++R.space_waits;
        if (occupancy_free_after(start + total) > R.cap)
            producer_wait([&] { return start + total - R.read.load() <= R.cap; });
        R.space_wait_ns += now_ns() - t0;
        R.backpressure.fetch_add(1);
    }
    if (pad) write_header(w, static_cast<uint32_t>(pad), 0, 0, 0, 0);
    write_header(start, static_cast<uint32_t>(total), opcode, flags, payload_bytes, R.seq++);
    R.open = true;
    R.open_start = start;
    R.open_total = total;
    return header_at(start) + 1;
}

void rt_cmd_commit(void) {
    if (!R.open) return;
    R.open = false;
    const uint64_t w = R.open_start + R.open_total;
    R.write.exchange(w);
    ++R.commands;
    R.bytes += R.open_total;
    R.max_occupancy = std::max(R.max_occupancy, w - R.read.load());
    R.pend_bytes += R.open_total;
    if (R.pend_cmds + 1 > kWakeCommands || R.pend_bytes > kWakeBytes) {
        wake_consumer();
    } else {
        ++R.pend_cmds;
    }
}

void rt_frame_end(void) {
    if (!R.running.load()) return;
    if (R.held.load()) {
        R.frames_submitted.fetch_add(1);
        R.frames_done.fetch_add(1);
        return;
    }
    R.frames_submitted.fetch_add(1);
    const uint64_t w = R.write.load(std::memory_order_relaxed);
    if (w + 16 - R.read.load() > R.cap) producer_wait([&] { return w + 16 - R.read.load() <= R.cap; });
    write_header(w, 16, 0, kFrameEnd, 0, R.seq++);
    R.write.exchange(w + 16);
    wake_consumer();
    const auto ahead = [] {
        return static_cast<int64_t>(R.frames_submitted.load() - R.frames_done.load()) > R.max_ahead;
    };
    if (ahead()) {
        const uint64_t t0 = now_ns();
        ++R.frame_waits;
        if (ahead()) producer_wait([&] { return !ahead(); });
        R.frame_wait_ns += now_ns() - t0;
        R.backpressure.fetch_add(1);
    }
}

int rt_frames_ahead(void) {
    const int64_t a = static_cast<int64_t>(R.frames_submitted.load() - R.frames_done.load()) - 1;
    return a > 0 ? static_cast<int>(a) : 0;
}

void rt_drain(void) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t target = R.write.load();
    if (R.read.load() == target) return;
    producer_wait([&] { return R.read.load() == target; });
}

void rt_acquire(const char* reason) {
    if (!R.running.load() || R.held.load()) return;
    const uint64_t t0 = now_ns();
    rt_drain();
    {
        auto l = take_lock();
        R.acquire_req.store(1);
        R.consumer_wake.notify_all();
    }
    if (!R.released.load()) producer_wait([] { return R.released.load() != 0; });
    R.cfg.context(R.cfg.user, 1);
    R.held.store(1);
    ++R.acquires;
    const uint64_t wait = now_ns() - t0;
    R.acquire_wait_ns += wait;
    R.events[R.event_count % kEvents] = {R.frames_submitted.load(), wait, reason ? reason : "?"};
    ++R.event_count;
}

void rt_release(void) {
    if (!R.running.load() || !R.held.load()) return;
    R.cfg.context(R.cfg.user, 0);
    {
        auto l = take_lock();
        R.acquire_req.store(0);
        R.consumer_wake.notify_all();
    }
    ++R.releases;
    R.held.store(0);
}

void rt_get_stats(RtStats* out) {
    if (!out) return;
    *out = RtStats{R.commands,
                   R.bytes,
                   R.frames_submitted.load(),
                   R.frames_done.load(),
                   R.acquires,
                   R.releases,
                   R.oversize,
                   R.frame_waits,
                   R.space_waits,
                   R.frame_wait_ns,
                   R.space_wait_ns,
                   R.acquire_wait_ns,
                   R.busy_ns.load(),
                   R.idle_ns.load(),
                   R.max_occupancy,
                   R.max_ahead,
                   R.running.load(),
                   R.held.load()};
}

int rt_acquire_events(RtAcquireEvent* out, int max) {
    if (!out || max <= 0) return 0;
    const uint64_t n = std::min<uint64_t>({uint64_t{kEvents}, static_cast<uint64_t>(max), R.event_count});
    for (uint64_t i = 0; i < n; ++i) out[i] = R.events[(R.event_count - 1 - i) % kEvents];
    return static_cast<int>(n);
}

uint64_t rt_render_idle_ns(void) {
    return R.idle_ns.load();
}

uint64_t rt_backpressure_events(void) {
    return R.backpressure.load();
}

void rt_tick_at(uint64_t deadline_ns) {
    if (!t_render || deadline_ns == 0) return;
    const uint64_t cur = R.tick_deadline.load();
    if (cur == 0 || deadline_ns < cur) R.tick_deadline.store(deadline_ns);
}

uint64_t rt_lock_acquisitions(void) {
    return R.lock_takes.load();
}

int rt_consumer_asleep(void) {
    return R.consumer_sleeping.load();
}

}  // extern "C"

/*
 * Keeps the timestamps of the last 4096 frames in a ring and turns them into JSON statistics or a
 * per-frame listing. latency_ring_frame_begin claims a slot and stamps the input time, and later
 * marks go to that newest frame until the next begin. Each slot also stores its frame index, by
 * which readers tell a kept frame from an overwritten one. A stage value of 0 means the stage was
 * not reached. The summary passes its samples through one shared scratch array, so two summaries
 * must not run at the same time.
 */
#include "runtime/frame/latency_ring.h"

#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
// Must stay a power of two: slots are found with i & (kRing - 1).
constexpr uint32_t kRing = 4096;

// Written by the main thread and the swapping thread, read by the debug
// server without a lock: single relaxed 64-bit stores and loads.
struct Record {
    std::atomic<uint64_t> stage[4];
    // The full index, not the slot number, so frames 5 and 4101, which share slot 5, can be told
    // apart.
    std::atomic<uint64_t> frame;
};

Record s_ring[kRing];
// Index the next frame will get, which is also the number of frames begun since the reset. The
// newest frame is s_head - 1.
std::atomic<uint64_t> s_head{0};
char s_backend[16] = "";
int32_t s_present_mode = 0;
// Filled by interval_samples or period_samples and then sorted in place by stat_json, so each set
// must be formatted before the next is gathered.
double s_scratch[kRing];
uint64_t (*s_now)(void) = nullptr;
uint64_t s_freq = 0;

uint64_t now_ticks() {
    return s_now ? s_now() : SDL_GetPerformanceCounter();
}

double us_per_tick() {
    const uint64_t f = s_now ? s_freq : SDL_GetPerformanceFrequency();
    // A 10 MHz counter gives 0.1 us per tick. A frequency of 0 is treated as one tick per second,
    // which avoids the division by zero.
    return f > 0 ? 1000000.0 / static_cast<double>(f) : 1000000.0;
}

uint64_t load(const std::atomic<uint64_t>& v) {
    return v.load(std::memory_order_relaxed);
}

// False once a newer frame has taken the slot, and for slots cleared by the reset.
bool valid(uint64_t i) {
    return load(s_ring[i & (kRing - 1)].frame) == i;
}

uint64_t stage_of(uint64_t i, int s) {
    return load(s_ring[i & (kRing - 1)].stage[s]);
}

// First index of the last n frames still in the ring.
uint64_t range_begin(uint64_t head, int32_t n) {
    // The min keeps the subtraction from wrapping: with 100 frames begun and n = 240 the range
    // starts at 0. It does not limit n to the ring; callers skip overwritten frames with valid.
    return head - std::min<uint64_t>(head, static_cast<uint64_t>(n));
}

int interval_samples(uint64_t head, int32_t n, int a, int b) {
    int count = 0;
    const double k = us_per_tick();
    // The bound on count protects s_scratch, as n may be larger than the ring and head may have
    // moved on since it was read.
    for (uint64_t i = range_begin(head, n); i < head && count < static_cast<int>(kRing); ++i) {
        if (!valid(i)) continue;
        const uint64_t ta = stage_of(i, a), tb = stage_of(i, b);
        // Leaves out frames where either stage was not reached, and pairs in reverse order, whose
        // unsigned difference would wrap to a huge time.
        if (ta && tb && tb >= ta) s_scratch[count++] = static_cast<double>(tb - ta) * k;
    }
    return count;
}

int period_samples(uint64_t head, int32_t n) {
    int count = 0;
    const double k = us_per_tick();
    for (uint64_t i = range_begin(head, n); i < head && count < static_cast<int>(kRing); ++i) {
        // A period needs two neighbouring frames, so frame 0 has none. The predecessor may lie
        // just before the requested range, so n frames can give n periods.
        if (i == 0 || !valid(i) || !valid(i - 1)) continue;
        const uint64_t prev = stage_of(i - 1, 0), cur = stage_of(i, 0);
        if (prev && prev <= cur) s_scratch[count++] = static_cast<double>(cur - prev) * k;
    }
    return count;
}

int stat_json(char* buf, size_t size, const char* name, int n) {
    double mn = 0, mx = 0, mean = 0, p50 = 0, p95 = 0;
    // With no samples all figures stay 0 and "n":0 tells the reader that they carry no meaning.
    if (n > 0) {
        std::sort(s_scratch, s_scratch + n);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += s_scratch[i];
        mn = s_scratch[0];
        mx = s_scratch[n - 1];
        mean = sum / n;
        // Percentiles take a sample by rank, without interpolation: with n = 10, p50 is index 5
        // and p95 is index 9. Both factors are below 1, so the index stays under n.
        p50 = s_scratch[static_cast<int>(0.5 * n)];
        p95 = s_scratch[static_cast<int>(0.95 * n)];
    }
    return std::snprintf(buf, size,
                         "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,"
                         "\"n\":%d}",
                         name, mean, mn, mx, p50, p95, n);
}

// snprintf into the rest of buf, keeping the total as snprintf counts it.
struct Writer {
    char* buf;
    size_t size;
    size_t total = 0;
    template <typename Fn>
    void put(Fn fn) {
        // When the buffer is full fn gets null and size 0, so it only counts; total goes on
        // growing and can exceed size.
        const size_t at = std::min(total, size);
        const int n = fn(size > at ? buf + at : nullptr, size > at ? size - at : 0);
        if (n > 0) total += static_cast<size_t>(n);
    }
};
}  // namespace

void latency_ring_set_clock(uint64_t (*now)(void), uint64_t frequency) {
    s_now = now;
    s_freq = frequency;
}

void latency_ring_reset(void) {
    for (Record& r : s_ring) {
        for (auto& s : r.stage) s.store(0, std::memory_order_relaxed);
        // No frame reaches the all-ones index, so every slot reads as invalid. Zero would make
        // slot 0 look like frame 0.
        r.frame.store(~0ull, std::memory_order_relaxed);
    }
    s_head.store(0, std::memory_order_relaxed);
}

extern "C" {

uint64_t latency_ring_frame_begin(void) {
    const uint64_t i = load(s_head);
    Record& r = s_ring[i & (kRing - 1)];
    // Times from the slot's former frame must go, or a stage not marked this time would show a
    // value from 4096 frames ago.
    for (auto& s : r.stage) s.store(0, std::memory_order_relaxed);
    r.frame.store(i, std::memory_order_relaxed);
    s_head.store(i + 1, std::memory_order_relaxed);
    // The clock is read last, so the bookkeeping above is not counted in the frame's latency.
    const uint64_t t = now_ticks();
    r.stage[0].store(t, std::memory_order_relaxed);
    return t;
}

void latency_ring_mark(int32_t stage) {
    const uint64_t head = load(s_head);
    if (stage < 1 || stage > 3 || head == 0) return;
    // Goes to the newest frame, so a swap end must be marked before the next frame begins. Marking
    // a stage again replaces its time.
    s_ring[(head - 1) & (kRing - 1)].stage[stage].store(now_ticks(), std::memory_order_relaxed);
}

void latency_ring_restamp_input(void) {
    const uint64_t head = load(s_head);
    if (head == 0) return;
    // Moves the input time of the newest frame to now, for input sampled again after the frame
    // began. Both the input intervals and the frame periods use the new value.
    s_ring[(head - 1) & (kRing - 1)].stage[0].store(now_ticks(), std::memory_order_relaxed);
}

void latency_ring_set_backend(const char* name) {
    if (!name) return;
    std::snprintf(s_backend, sizeof(s_backend), "%s", name);
}

void latency_ring_set_present_mode(int32_t mode) {
    s_present_mode = mode;
}

int latency_ring_summary_json(char* buf, size_t size, int32_t frames) {
    const int32_t n = frames > 0 ? frames : 240;
    // The head is read once so that all four statistics cover the same frames.
    const uint64_t head = load(s_head);
    Writer w{buf, size};
    w.put([&](char* b, size_t s) {
        return std::snprintf(b, s, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                             s_present_mode, static_cast<unsigned long long>(head));
    });
    // The samples are gathered while the arguments are evaluated, before stat_json sorts and
    // formats them, so each put uses the scratch array from start to finish.
    w.put([&](char* b, size_t s) { return stat_json(b, s, "frame_period", period_samples(head, n)); });
    w.put([&](char* b, size_t s) { return std::snprintf(b, s, ","); });
    w.put([&](char* b, size_t s) { return stat_json(b, s, "input_to_swap", interval_samples(head, n, 0, 2)); });
    w.put([&](char* b, size_t s) { return std::snprintf(b, s, ","); });
    w.put([&](char* b, size_t s) { return stat_json(b, s, "swap_block", interval_samples(head, n, 2, 3)); });
    w.put([&](char* b, size_t s) { return std::snprintf(b, s, ","); });
    w.put([&](char* b, size_t s) { return stat_json(b, s, "input_to_paced", interval_samples(head, n, 0, 1)); });
    w.put([&](char* b, size_t s) { return std::snprintf(b, s, "}"); });
    return static_cast<int>(w.total);
}

int latency_ring_dump_json(char* buf, size_t size, int32_t frames) {
    const int32_t n = frames > 0 ? frames : 120;
    const uint64_t head = load(s_head);
    const double k = us_per_tick();
    Writer w{buf, size};
    w.put([&](char* b, size_t s) { return std::snprintf(b, s, "["); });
    bool first = true;
    uint64_t origin = 0;
    for (uint64_t i = range_begin(head, n); i < head; ++i) {
        if (!valid(i)) continue;
        // Times are relative to the input of the first listed frame, which keeps the numbers
        // short.
        if (first) origin = stage_of(i, 0);
        double t[4];
        for (int s = 0; s < 4; ++s) {
            const uint64_t v = stage_of(i, s);
            // At 10 MHz with origin 5000, a stage at 25000 prints 2000.0. A stage not reached
            // prints -1.0. Subtracting as doubles lets a time before the origin come out negative.
            t[s] = v ? (static_cast<double>(v) - static_cast<double>(origin)) * k : -1.0;
        }
        w.put([&](char* b, size_t s) {
            return std::snprintf(b, s, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                                 first ? "" : ",", static_cast<unsigned long long>(i), t[0], t[1], t[2], t[3]);
        });
        first = false;
        // Holds 128 characters back for another record and the closing bracket. Frames are listed
        // oldest first, so the newest are the ones left out when the buffer is short.
        if (w.total + 128 > size) break;
    }
    w.put([&](char* b, size_t s) { return std::snprintf(b, s, "]"); });
    return static_cast<int>(w.total);
}

}  // extern "C"

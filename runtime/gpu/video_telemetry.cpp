/*
 * Counts presents and errors, keeps a ring of the gaps between presents and holds the latest set
 * of eight composition values, all in atomics so that readers take no lock. A writer makes a
 * version counter odd, changes its values and makes it even again; a reader discards what it read
 * if the counter was odd or has moved. This needs one writer at a time for each counter, as two
 * overlapping writers would make it even in mid-change. A cadence reset is only requested by the
 * reader and carried out by the next counted present, so the ring has a single writing side.
 */
#include "runtime/gpu/video_telemetry.h"

#include "platform/plat_time.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Bounds the attempts, so a reader gives up and reports invalid data instead of spinning while a
// writer is busy.
constexpr int kTries = 3;
constexpr int kFields = 8;

std::atomic<uint64_t> s_presents{0};
std::atomic<uint64_t> s_errors{0};
std::atomic<int32_t> s_status_available{0};
std::atomic<int32_t> s_fields[kFields];
std::atomic<uint32_t> s_generation{0};
std::atomic<uint32_t> s_intervals[kPresentIntervals];
// Counts the gaps stored since the last reset and does not wrap at the ring size; the slot is this
// count modulo kPresentIntervals.
std::atomic<uint64_t> s_cadence_count{0};
std::atomic<uint32_t> s_cadence_version{0};
std::atomic<int32_t> s_cadence_reset{0};
std::atomic<uint64_t> s_last_present_us{0};
std::atomic<int32_t> s_have_last_present{0};

// The newest intervals that fit in the window, newest first, under one
// version; false when a present changed the ring meanwhile.
bool collect(int window_ms, uint32_t* out, uint32_t* n, uint64_t* sum) {
    const uint32_t version = s_cadence_version.load(std::memory_order_acquire);
    if (version & 1) return false;
    *n = 0;
    *sum = 0;
    // A pending reset already counts as an empty ring: the result is valid with n = 0.
    if (!s_cadence_reset.load(std::memory_order_acquire)) {
        const uint64_t count = s_cadence_count.load(std::memory_order_acquire);
        const uint64_t kept = std::min<uint64_t>(count, kPresentIntervals);
        const uint64_t limit = static_cast<uint64_t>(window_ms) * 1000;
        for (uint64_t i = 0; i < kept; ++i) {
            const uint32_t v =
                s_intervals[(count - 1 - i) % kPresentIntervals].load(std::memory_order_relaxed);
            // A window below 1 ms means no limit. Otherwise the first gap that would pass the
            // limit ends the walk: at 50 ms, gaps of 16667 us give two entries, since three add up
            // to 50001.
            if (window_ms >= 1 && *sum + v > limit) break;
            out[(*n)++] = v;
            *sum += v;
        }
    }
    // Keeps the relaxed reads above from moving past the second look at the version, which would
    // let a mixed set pass as valid.
    std::atomic_thread_fence(std::memory_order_acquire);
    return s_cadence_version.load(std::memory_order_relaxed) == version;
}

}  // namespace

extern "C" {

int psx_video_telemetry_compose(int32_t kind, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                                int32_t v6, int32_t v7) {
    const int32_t values[kFields] = {kind, v1, v2, v3, v4, v5, v6, v7};
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < kFields; ++i) s_fields[i].store(values[i], std::memory_order_relaxed);
    s_generation.fetch_add(1, std::memory_order_release);
    return 1;
}

void psx_video_telemetry_present(int result) {
    psx_video_telemetry_present_at(result, plat_time_ns() / 1000);
}

void psx_video_telemetry_present_at(int result, uint64_t time_us) {
    // A negative result marks the status as unavailable but still counts as a present below; only
    // 0 is an error.
    s_status_available.store(result >= 0 ? 1 : 0, std::memory_order_relaxed);
    if (result == 0) {
        s_errors.fetch_add(1, std::memory_order_relaxed);
        // An error leaves the last time alone, so the next gap spans the failed attempt.
        return;
    }
    s_presents.fetch_add(1, std::memory_order_relaxed);
    s_cadence_version.fetch_add(1, std::memory_order_acq_rel);
    // The present that carries out a reset stores no gap; its time becomes the start of the first
    // new one.
    if (s_cadence_reset.exchange(0, std::memory_order_acq_rel)) {
        s_cadence_count.store(0, std::memory_order_relaxed);
    } else if (s_have_last_present.load(std::memory_order_relaxed) &&
               time_us > s_last_present_us.load(std::memory_order_relaxed)) {
        // Reached only when the time has moved forward, so the unsigned difference cannot wrap.
        const uint64_t gap = time_us - s_last_present_us.load(std::memory_order_relaxed);
        const uint64_t count = s_cadence_count.load(std::memory_order_relaxed);
        s_intervals[count % kPresentIntervals].store(
            gap > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(gap), std::memory_order_relaxed);
        s_cadence_count.store(count + 1, std::memory_order_relaxed);
    }
    s_last_present_us.store(time_us, std::memory_order_relaxed);
    s_have_last_present.store(1, std::memory_order_relaxed);
    s_cadence_version.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_cadence(int window_ms, int reset, HostPresentCadenceStats* out) {
    HostPresentCadenceStats r{};
    // One buffer per thread, kept off the stack, so concurrent callers do not sort each other's
    // data.
    static thread_local uint32_t v[kPresentIntervals];
    uint32_t n = 0;
    uint64_t sum = 0;
    bool valid = false;
    for (int i = 0; i < kTries && !valid; ++i) valid = collect(window_ms, v, &n, &sum);
    // Requested after collecting, so this call still returns the figures from before the reset.
    if (reset) s_cadence_reset.store(1, std::memory_order_release);
    if (valid) r.valid = 1;
    if (valid && n > 0) {
        std::sort(v, v + n);
        r.count = n;
        r.mean_us = static_cast<uint32_t>(sum / n);
        // The samples are sorted, so percentiles are plain indices, rounded down: for n = 100 they
        // are 50, 94 and 98.
        r.p50_us = v[n / 2];
        r.p95_us = v[(95 * n - 95) / 100];
        r.p99_us = v[(99 * n - 99) / 100];
        r.max_us = v[n - 1];
        // A hitch is longer than 1.5 times the median, tested in 64-bit integers: with a median of
        // 16667, 25001 counts and 25000 does not.
        for (uint32_t i = 0; i < n; ++i)
            if (2ull * v[i] > 3ull * r.p50_us) ++r.hitches;
        r.span_ms = static_cast<double>(sum) / 1000.0;
        r.fps = sum ? static_cast<double>(n) * 1000000.0 / static_cast<double>(sum) : 0.0;
    }
    // A null out is allowed, which lets a caller request a reset alone.
    if (out) *out = r;
}

int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buf, int size) {
    HostPresentCadenceStats r{};
    psx_video_telemetry_cadence(window_ms, reset, &r);
    // Writes the members without enclosing braces, which the caller has to add. The return value
    // is the full length needed, so a result of size or more means the text was cut; a null buf
    // only measures.
    return std::snprintf(
        buf, buf ? static_cast<size_t>(size < 0 ? 0 : size) : 0,
        "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
        "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
        "\"hitches\":%u",
        r.valid ? "true" : "false", r.count, r.span_ms, r.fps, r.mean_us, r.p50_us, r.p95_us, r.p99_us,
        r.max_us, r.hitches);
}

void psx_video_telemetry_snapshot(PsxVideoTelemetrySnapshot* out) {
    if (out == nullptr) return;
    *out = PsxVideoTelemetrySnapshot{};
    // These three are read separately and may come from different moments; only the composition
    // below is checked as a set.
    out->presents = s_presents.load(std::memory_order_relaxed);
    out->errors = s_errors.load(std::memory_order_relaxed);
    out->status_available = s_status_available.load(std::memory_order_relaxed);
    for (int i = 0; i < kTries && !out->composition_valid; ++i) {
        const uint32_t generation = s_generation.load(std::memory_order_acquire);
        if (generation & 1) continue;
        for (int f = 0; f < kFields; ++f) out->composition[f] = s_fields[f].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        out->composition_valid = s_generation.load(std::memory_order_relaxed) == generation ? 1 : 0;
    }
    // After the last failed try the array may hold a mixture of two sets, so it is cleared.
    if (!out->composition_valid)
        for (int32_t& f : out->composition) f = 0;
}

}  // extern "C"

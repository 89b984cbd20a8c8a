/*
 * Times nested steps through scope objects and keeps the newest results in a fixed ring. Opening a
 * scope takes an id and makes it the thread's current one; closing it restores the previous scope
 * and writes the finished record. The ring's mutex guards ids, slots and counters, while the
 * current scope is per thread and needs no lock.
 */
#include "host/launch/launch_timing.h"

#include <cstring>
#include <mutex>

#include "platform/plat_time.h"

namespace QuelvaronV4 {

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingRecord slots[kLaunchTimingSlots];
    uint64_t next_scope_id;
    uint64_t records_written;
};

namespace {

struct CurrentScope {
    HostLaunchTimingRing* ring;
    uint64_t id;
};

thread_local CurrentScope t_current = {nullptr, 0};

uint64_t now_us() {
    return plat_time_ns() / 1000u;
}

// Copies at most 63 characters; true when the text was longer.
bool copy_cut(char (&dst)[kLaunchTimingLabelBytes], const char* src) {
    // Writes no terminator; the zeroed record supplies it. A 64-character text keeps 63 and
    // reports a cut.
    if (!src) return false;
    const size_t len = strnlen(src, kLaunchTimingLabelBytes);
    const size_t keep = len < kLaunchTimingLabelBytes ? len : kLaunchTimingLabelBytes - 1;
    std::memcpy(dst, src, keep);
    return len > keep;
}

// Indexed by the stage's numeric value, so the order must follow the enum.
constexpr const char* kStageNames[] = {
    "provider_commit", "runtime_commit", "commit",          "disc_hash",
    "prepare_resources", "media_provider", "resolve",       "overlay_verify",
    "derived_disc",    "save_state",     "build_disc_index", "overlay_worker",
    "overlay_join",    "plugin_activation", "plugin_callback", "provider_netplay_commit",
};

}  // namespace

HostLaunchTimingRing* host_launch_timing_ring() {
    // Zero-initialised static storage; the function-local static is
    // created once, thread-safely, and destroyed at exit.
    static HostLaunchTimingRing ring{};
    return &ring;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing* ring)
    : ring_(ring), record_{}, saved_ring_(t_current.ring), saved_id_(t_current.id) {
    {
        std::lock_guard<std::mutex> lock(ring_->mutex);
        // Incremented before use, so ids start at 1 and 0 can mean no parent.
        record_.scope_id = ++ring_->next_scope_id;
    }
    // Ids are unique per ring only, so a scope open on another ring isn't taken as the parent.
    record_.parent_id = saved_ring_ == ring_ ? saved_id_ : 0;
    record_.stage = stage;
    const bool package_cut = copy_cut(record_.package, package);
    const bool feature_cut = copy_cut(record_.feature, feature);
    record_.labels_truncated = package_cut || feature_cut ? 1u : 0u;
    record_.start_us = now_us();
    t_current = {ring_, record_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // Read before the lock is taken, so waiting for it isn't counted in the duration.
    record_.duration_us = now_us() - record_.start_us;
    // Relies on scopes closing on their own thread in reverse order of opening.
    t_current = {saved_ring_, saved_id_};
    std::lock_guard<std::mutex> lock(ring_->mutex);
    record_.seq = ++ring_->records_written;
    // Record 257 lands in slot 0 and replaces record 1.
    ring_->slots[(record_.seq - 1) % kLaunchTimingSlots] = record_;
}

uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord* records, uint32_t max, uint64_t* written,
                                     uint64_t* overwritten) {
    HostLaunchTimingRing* ring = host_launch_timing_ring();
    std::lock_guard<std::mutex> lock(ring->mutex);
    const uint64_t total = ring->records_written;
    const uint64_t held = total < kLaunchTimingSlots ? total : kLaunchTimingSlots;
    if (written) *written = total;
    if (overwritten) *overwritten = total - held;
    uint32_t count = static_cast<uint32_t>(held < max ? held : max);
    if (!records) count = 0;
    // The newest `count` records, oldest first.
    for (uint32_t i = 0; i < count; ++i) {
        // With 300 written and max 10, this runs from 291 to 300, and record 291 is in slot 34.
        const uint64_t seq = total - count + 1 + i;
        records[i] = ring->slots[(seq - 1) % kLaunchTimingSlots];
    }
    return count;
}

const char* host_launch_timing_stage_name(HostLaunchStage stage) {
    const uint32_t v = static_cast<uint32_t>(stage);
    return v < sizeof(kStageNames) / sizeof(kStageNames[0]) ? kStageNames[v] : "unknown";
}

}  // namespace QuelvaronV4

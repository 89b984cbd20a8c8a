#pragma once
// Launch timing: scoped timers around the steps of starting a game, each
// appending one record to a process-wide ring of the newest 256 records.
#include <cstddef>
#include <cstdint>

namespace QuelvaronV4 {

enum class HostLaunchStage : uint32_t {
    ProviderCommit = 0,
    RuntimeCommit = 1,
    Commit = 2,
    DiscHash = 3,
    PrepareResources = 4,
    MediaProvider = 5,
    Resolve = 6,
    OverlayVerify = 7,
    DerivedDisc = 8,
    SaveState = 9,
    BuildDiscIndex = 10,
    OverlayWorker = 11,
    OverlayJoin = 12,
    PluginActivation = 13,
    PluginCallback = 14,
    ProviderNetplayCommit = 15,
};

constexpr uint32_t kLaunchTimingLabelBytes = 64;
constexpr uint32_t kLaunchTimingSlots = 256;

struct HostLaunchTimingRecord {
    uint64_t seq;        // 1-based position in write order
    uint64_t scope_id;
    uint64_t parent_id;  // the scope current on the same thread at opening; 0 for none
    uint64_t start_us;   // steady clock
    uint64_t duration_us;
    HostLaunchStage stage;
    uint32_t ok;                // 1 when the owner marked the stage successful
    uint32_t labels_truncated;  // 1 when a label was longer than 63 characters
    char package[kLaunchTimingLabelBytes];
    char feature[kLaunchTimingLabelBytes];
};

struct HostLaunchTimingRing;

// The process-wide ring, created on first use; never fails.
HostLaunchTimingRing* host_launch_timing_ring();

class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                          HostLaunchTimingRing* ring);
    ~HostLaunchTimingScope();
    // The owner marks the stage successful before the scope closes; a scope
    // left by an early return or an exception records 0.
    void set_ok(bool ok) { record_.ok = ok ? 1u : 0u; }
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

private:
    HostLaunchTimingRing* ring_;
    HostLaunchTimingRecord record_;
    HostLaunchTimingRing* saved_ring_;
    uint64_t saved_id_;
};

// Copies the newest records (at most `max`, at most 256) oldest first and
// returns how many were copied; `written` gets the total ever written and
// `overwritten` how many of those have left the ring. Either may be null.
uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord* records, uint32_t max, uint64_t* written,
                                     uint64_t* overwritten);
// The stage's name; "unknown" for any value outside the table.
const char* host_launch_timing_stage_name(HostLaunchStage stage);

}  // namespace QuelvaronV4

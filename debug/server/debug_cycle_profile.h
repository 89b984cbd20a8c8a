// The guest cycle profile: every fixed number of guest cycles the machine's
// cycle-sample hook writes what the guest is doing into a 524,288-sample
// ring. Installed when the CPU record is registered with the debug server.
#pragma once

#include <cstdint>

extern "C" {

// About eight seconds of guest time at the default period: the freeze
// watchdog reads the last two, and the profile is always running
// (docs/diagnostics.md has the budget).
inline constexpr uint32_t kGcpCapacity = 65536;
inline constexpr uint32_t kGcpDefaultPeriod = 4096;

struct GcpSample {
    uint64_t cycle;
    uint32_t frame;
    uint32_t block;
    uint32_t fn;
    uint32_t ra;
    uint32_t native;
    uint32_t disp;
    uint32_t weight;  // sampling periods this sample stands for
    uint8_t phase;
    uint8_t flags;  // 1 while a guest exception handler runs
};

// Period from PSX_GCP_PERIOD (C notation) or 4,096; 0 switches sampling
// off. Sets the machine's hook and period; returns the period.
uint32_t guest_cycle_profile_install(void);
// The machine's cycle-sample hook: one sample.
void gcp_record(uint64_t cycle, uint32_t weight, uint64_t first_due);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
// 1 and the sample when seq is among the last 524,288 written.
int guest_cycle_profile_get(uint64_t seq, GcpSample* out);
// Writes the kept samples whose frame lies in [frame_lo, frame_hi] as CSV
// through the debug output path rules, counting the rows and summing their
// weights (either may be null). 0 when the file cannot be opened, else 1.
int guest_cycle_profile_write_csv(const char* path, uint32_t frame_lo, uint64_t frame_hi, uint64_t* rows,
                                  uint64_t* weight);

// gcp_ring: the summary, the CSV ("path") or the addresses ranked by
// sampled weight ("key": b block, r ra, n native, d disp, else fn).
void handle_gcp_ring(int id, const char* line);

}  // extern "C"

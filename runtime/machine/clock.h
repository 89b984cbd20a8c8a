// Guest cycle clock: one 64-bit count of guest CPU cycles (33,868,800 per
// second), the charge paths, the device catch-up in a fixed device order,
// frozen and uncharged spans, the cycle replay span and the re-bases.
#pragma once

#include <stdint.h>

#include "runtime/machine/cpu_timing.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kPsxCyclesPerSecond = 33868800,
    kPsxServiceSpan = 16384,  // longest distance between two device services
    kPsxWatchdogPeriod = 65536,
    kPsxPcSamplePeriod = 1048576,
    kPsxFreezeRecordBytes = 64,
    // Most cycles a charge batch holds before it folds: the longest distance
    // between two services, so a batch runs up to the next service point.
    // Every reader of guest time adds the open batch or syncs first, and
    // generated code calls out only where its charges reach that point.
    kPsxCycBatchLimitMax = kPsxServiceSpan,
};

extern uint64_t psx_cycle_count;
// The charge batch: cycles charged but not yet added to psx_cycle_count. A
// batch is open while its limit is non-zero (it may hold no cycles yet, as
// after a charge that reached the service point); charges join it while
// they leave it below the limit, which stops at the next service point.
// Whatever closes it zeroes both.
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern int32_t g_psx_cyc_bb_defer;
extern uint32_t* g_psx_cyc_local_acc;
extern uint64_t psx_next_service_cycle;
extern uint32_t psx_in_device_service;
extern uint64_t g_psx_cycle_fast_limit;
extern uint32_t g_event_step_conservative;
extern uint32_t g_psx_guest_time_frozen;
extern uint32_t g_psx_render_pass_active;
extern uint32_t g_ls_replay_active;  // owned by the load/store replay
extern uint32_t g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;
// Counts the points where a device may change other than at an instruction
// boundary: each service or step of the devices, each I/O sync, a restore or
// boot reset (and owners' own changes they count, such as a latch set by
// compiled code). A device query answered at one count holds while the
// count stays the same.
extern uint64_t g_psx_device_epoch;
// Set by a device whose answer to the last scan lay past its next step
// because, quiet, it replays its steps when served late. An access that may
// wake it (any that asks for a rescan) then brings the service point back to
// the next charge.
extern uint32_t g_psx_service_point_lazy;
// Non-zero while a charge cannot simply join the open batch for a reason
// other than a replay: a local accumulator, a guest cycle scale other than
// one, conservative event stepping or a device service running. Generated
// code reads this one word (with the replay switch) after each call-out in
// place of the four; every writer of one of them calls
// psx_clock_note_switches() after it.
extern uint32_t g_psx_clock_odd;

typedef void (*PsxCycleSampleHook)(uint64_t now, uint32_t count, uint64_t first_due);
extern PsxCycleSampleHook psx_cycle_sample_hook;
extern uint32_t psx_cycle_sample_period;

// The clock as saved by a freeze or an uncharged span (little-endian).
typedef struct PsxCycleFreezeRecord {
    uint8_t bytes[kPsxFreezeRecordBytes];
} PsxCycleFreezeRecord;
typedef void (*PsxFreezeOverrunFn)(void);

void psx_advance_cycles(uint32_t n);
void psx_advance_cycles_slow(uint32_t n);
// The batching per-instruction charger: scales by the guest cycle scale and
// may defer the fold into g_psx_cyc_batch or the local accumulator.
void psx_cyc_charge(uint32_t n);
// Folds the local accumulator and the batch into psx_cycle_count.
void psx_cycles_fold_pending(void);
// Charges at once the whole iterations of `period` cycles that end before the
// next device service, with the batch folded: what charging them one by one
// would leave, since no charge before the service point does anything else.
// Only in the plain state (unit scale, no batch deferral, replay, stepping,
// frozen time, service or local accumulator); returns the iterations taken,
// at most `most`.
uint32_t psx_cycles_skip_iterations(uint32_t period, uint32_t most);

void psx_devices_service_to_now(void);
// A device asks for a service at the next charge (something moved its next
// event earlier): the service point goes to 0, and an open batch ends with
// the charge that follows instead of running on to the limit it was opened
// with.
void psx_service_at_next_charge(void);
void psx_devices_mmio_sync(void);
// For an I/O access that changes nothing a device step reads and moves no
// event: answers 1 when the devices may stay
// where they are, the next sync or service catching them up over this
// access's cycle in the same steps (an open batch stays open; a local
// accumulator is folded). That holds in the plain state (no frozen
// time, service, replay, conservative stepping or netplay, whose pump runs
// at syncs) while the last device scan still holds and the count lies before
// the nearest event it found (so no event comes due) and, with the cycle
// sampler on, before the service point (its next sample), and the serial
// port's progress is noted.
int psx_devices_sync_deferrable(void);
// A device changed other than by the passage of time (an I/O access that may
// move its next event): the next sync scans the device table again.
void psx_devices_rescan_needed(void);
// Devices whose next event the clock keeps between scans. Such a device says
// when its next event moves other than by the passage of time (its own step
// reaches a target or wraps, an access or a transfer changes its state); the
// next scan then asks it again. An event the devices have reached is asked
// again anyway.
enum {
    kPsxEventTimers = 1u << 0,
};
void psx_devices_event_moved(uint32_t devices);
// A CD-ROM register access (with no CD-ROM transfer in flight, whose DMA
// channel waits on the drive): it can move only the CD-ROM's own event.
void psx_devices_cdrom_moved(void);
void psx_event_step_conservative_env_init(void);

int psx_cycle_freeze_begin(PsxCycleFreezeRecord* record, uint64_t limit, PsxFreezeOverrunFn overrun);
void psx_cycle_freeze_end(const PsxCycleFreezeRecord* record);
int psx_cycle_uncharged_begin(PsxCycleFreezeRecord* record, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(const PsxCycleFreezeRecord* record);

int psx_cycle_replay_begin(uint64_t cycle);
uint64_t psx_cycle_replay_end(void);

void psx_cycles_resync_after_restore(void);
void psx_cycles_reset_for_boot(void);
uint32_t psx_idle_cycles_to_next_observable_event(void);
// The count up to which every device has been advanced.
uint64_t psx_devices_synced_cycle(void);
// The first cycle at which a device service would do work that depends on
// the cycle it is made at (the watchdog, the PC sample, the cycle-profile
// sample; the count itself while the profile's next sample is yet to be
// placed or under conservative stepping). Services before it differ only in
// how far they step the devices.
uint64_t psx_devices_periodic_due(void);

void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

static inline uint64_t psx_get_cycle_count_inline(void) {
    return psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0u);
}
uint64_t psx_get_cycle_count(void);

// The charge fast path, copied into hot callers. Anything unusual (a pending
// batch, a replay, conservative stepping) takes the out-of-line charge.
static inline void psx_advance_cycles_inline(uint32_t n) {
    if (__builtin_expect((g_psx_cyc_batch | g_psx_cyc_batch_limit | g_ls_replay_active | g_event_step_conservative) !=
                             0,
                         0)) {
        psx_advance_cycles(n);
        return;
    }
    if (n == 0) return;
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

// The limit of a batch opened at count `at`: the cycles to the next service
// point, at most kPsxCycBatchLimitMax (0 where the point is not ahead).
static inline uint32_t psx_cyc_batch_limit_at(uint64_t at) {
    if (psx_next_service_cycle <= at) return 0;
    const uint64_t to_service = psx_next_service_cycle - at;
    const uint64_t most = kPsxCycBatchLimitMax;
    return (uint32_t)(to_service < most ? to_service : most);
}

// A charge the open batch does not take (psx_cyc_batch_charge_room's way
// out, kept out of line): a full batch folds and, when that services
// nothing, the charge opens the next batch; otherwise the charge advances the
// clock, and after a service the next batch opens empty in the plain state,
// so that the charges after it join it (generated code adds only to an open
// batch, and would call out again to open one). Answers the room left, 0
// where no batch is left open.
uint32_t psx_cyc_batch_charge_past(uint32_t n);

// Adds a charge to the batch, opening it with a limit that stops short of the
// next device service; a charge that does not fit advances the clock and
// opens the next batch empty where it can (psx_cyc_batch_charge_past).
// Answers how many more cycles later charges can add before one of them would
// not fit (0 where no batch is left open).
static inline uint32_t psx_cyc_batch_charge_room(uint32_t n) {
    if (g_psx_cyc_batch_limit == 0) {
        const uint32_t limit = psx_cyc_batch_limit_at(psx_cycle_count);
        g_psx_cyc_batch_limit = limit == 0 ? 1 : limit;
    }
    uint64_t grown = (uint64_t)g_psx_cyc_batch + n;
    if (grown <= 0xFFFFFFFFull && g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = (uint32_t)grown;
        return 0xFFFFFFFFu - (uint32_t)grown;
    }
    if (grown < g_psx_cyc_batch_limit) {
        g_psx_cyc_batch = (uint32_t)grown;
        return g_psx_cyc_batch_limit - (uint32_t)grown - 1;
    }
    return psx_cyc_batch_charge_past(n);
}

static inline void psx_cyc_batch_charge(uint32_t n) {
    (void)psx_cyc_batch_charge_room(n);
}

// The per-instruction charge's common case, copied into hot callers: no
// scale, replay, stepping, service or local accumulator. Anything else takes
// psx_cyc_charge.
static inline int psx_cyc_charge_goes_to_batch(void) {
    return ((g_psx_gcs_recip_q16 ^ kPsxGcsUnity) | g_ls_replay_active | g_event_step_conservative |
            psx_in_device_service) == 0 &&
           g_psx_cyc_local_acc == 0;
}

static inline void psx_cyc_charge_inline(uint32_t n) {
    if (__builtin_expect(!psx_cyc_charge_goes_to_batch(), 0)) {
        psx_cyc_charge(n);
        return;
    }
    psx_cyc_batch_charge(n);
}

static inline void psx_clock_note_switches(void) {
    g_psx_clock_odd = (uint32_t)(g_psx_cyc_local_acc != 0) | (uint32_t)(g_psx_gcs_recip_q16 != kPsxGcsUnity) |
                      (uint32_t)(g_event_step_conservative != 0) | (uint32_t)(psx_in_device_service != 0);
}

// psx_cycles_fold_pending's common case, copied into hot callers: a batch and
// no local accumulator, replay or conservative stepping.
static inline void psx_cycles_fold_pending_inline(void) {
    if (__builtin_expect((g_ls_replay_active | g_event_step_conservative) != 0 || g_psx_cyc_local_acc != 0, 0)) {
        psx_cycles_fold_pending();
        return;
    }
    uint32_t batch = g_psx_cyc_batch;
    g_psx_cyc_batch_limit = 0;
    if (batch == 0) return;
    g_psx_cyc_batch = 0;
    psx_cycle_count += batch;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

#ifdef __cplusplus
}
#endif

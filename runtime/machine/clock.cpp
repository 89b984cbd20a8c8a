#include "runtime/machine/clock.h"

#include "platform/plat_env.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/models/source_timers.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/timers.h"
#include "runtime/machine/vblank.h"

extern "C" {
uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
int32_t g_psx_cyc_bb_defer = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
uint64_t psx_next_service_cycle = 0;
uint32_t psx_in_device_service = 0;
uint64_t g_psx_cycle_fast_limit = 0;
uint32_t g_event_step_conservative = 0;
uint32_t g_psx_clock_odd = 0;
uint32_t g_psx_guest_time_frozen = 0;
uint32_t g_psx_render_pass_active = 0;
uint32_t g_plp_cycle_diag = 0;
uint64_t g_plp_svc_calls = 0;
uint64_t g_psx_device_epoch = 0;
uint32_t g_psx_service_point_lazy = 0;
PsxCycleSampleHook psx_cycle_sample_hook = nullptr;
uint32_t psx_cycle_sample_period = 0;
}

namespace {
constexpr uint32_t kLocalAccMax = 0x0FFFFFFF;
constexpr uint32_t kAllIrqs = 0xFFFFFFFFu;
constexpr uint32_t kSpuIrqBit = 1u << 9;

struct FrozenSpan {
    uint64_t start;
    uint64_t limit;  // 0 = none
    PsxFreezeOverrunFn overrun;
    uint32_t uncharged_active;
    uint32_t uncharged_thawed;
};

struct Periodic {
    uint64_t next_watchdog;
    uint64_t next_pc_sample;
    uint64_t next_cycle_sample;  // 0 = not armed
    uint32_t net_pump_throttle;
};

struct ReplaySpan {
    uint32_t active;
    uint64_t live;
};

// The last scan of the device table. Until a device changes other than by
// the passage of time (an I/O access, a service point moved by a device, a
// restore), a scan at the same synced cycle gives the same answer, so an I/O
// sync before that answer's service point can step the devices without it.
struct LastScan {
    uint64_t synced;  // the synced cycle it was taken at
    uint64_t event;   // the nearest device event it found
    uint64_t rest;    // the nearest one but the CD-ROM's (~0: none)
    uint64_t next;    // the service point it set
    uint32_t valid;
};

// Next events of the devices that report what moves them, as absolute cycles
// (kNever: none), each valid while its bit in `stale` is clear and the
// devices have not reached it.
enum : uint32_t { kCachedTimers = 0, kCachedDevices = 1 };
constexpr uint64_t kNever = ~0ull;
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

struct EventCache {
    uint64_t at[kCachedDevices];
    uint32_t stale;
};

uint64_t s_devices_synced_cycle = 0;
uint32_t s_catch_up_serviced_again = 0;  // the last catch-up serviced the scheduled events after a step
EventCache s_cache = {{}, ~0u};
FrozenSpan s_freeze;
Periodic s_periodic;
ReplaySpan s_replay;
LastScan s_scan;

// Something other than time may have moved any device's event.
void forget_scans() {
    s_scan.valid = 0;
    s_cache.stale = ~0u;
}

uint32_t min_u32(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// ---- cached device events ----
// Devices read the time as the count plus any open batch or local
// accumulator; kept events are measured from the count alone, so they are
// used and kept only while time is plain.
bool time_is_plain() {
    return psx_get_cycle_count_inline() == psx_cycle_count && (g_ls_replay_active | g_event_step_conservative) == 0;
}

// The device's answer at the current count: the kept one while it holds,
// else asked and kept.
template <typename Ask>
uint32_t cached_event(uint32_t slot, bool plain, Ask ask) {
    const uint32_t bit = 1u << slot;
    const uint64_t now = psx_cycle_count;
    const uint64_t at = s_cache.at[slot];
    if (plain && !(s_cache.stale & bit) && at > now) return at == kNever ? kNoEvent : (uint32_t)(at - now);
    const uint32_t ev = ask();
    s_cache.at[slot] = ev == kNoEvent ? kNever : now + ev;
    s_cache.stale = plain ? s_cache.stale & ~bit : s_cache.stale | bit;
    return ev;
}

// The reference counter models keep their own deadlines: asked every time.
uint32_t timers_event(bool plain) {
    if (source_timer1_enabled | source_timer2_enabled) return timers_cycles_to_irq(kAllIrqs);
    return cached_event(kCachedTimers, plain, [] { return timers_cycles_to_irq(kAllIrqs); });
}

// ---- device table (the service order is part of the contract) ----
// One scan's answers: the CD-ROM's apart, since its register accesses move
// only its own event.
struct TableScan {
    uint32_t cdrom;
    uint32_t rest;
};

TableScan scan_devices() {
    // A DMA transfer stepping every cycle (or due now) makes the next cycle
    // the nearest event whatever the others answer: their answers could only
    // move a kept event that lies before the next cycle, which is clamped to
    // it anyway.
    const uint32_t dma = dma_cycles_to_internal_event();
    if (dma <= 1) return TableScan{kNoEvent, dma};
    const bool plain = time_is_plain();
    TableScan s;
    uint32_t ev = sio_cycles_to_irq(kAllIrqs);
    s.cdrom = cdrom_cycles_to_irq(kAllIrqs);
    ev = min_u32(ev, source_gpu_runtime_cycles_to_service());
    ev = min_u32(ev, gpu_queue_cycles_to_event());
    ev = min_u32(ev, dma);
    ev = min_u32(ev, timers_event(plain));
    ev = min_u32(ev, interrupts_cycles_to_vblank());
    s.rest = min_u32(ev, psx_spu_sample_event_cycles_to_next());
    return s;
}

uint32_t nearest(const TableScan& s) {
    const uint32_t ev = min_u32(s.cdrom, s.rest);
    return ev == 0 ? 1 : ev;
}

uint32_t devices_cycles_to_event() {
    return nearest(scan_devices());
}

uint64_t event_cycle(uint32_t ev) {
    return ev == kNoEvent ? kNever : psx_cycle_count + ev;
}

// Answers 1 when the sound's sample event ran the audio pump after the
// interrupt controller's scheduled events were serviced.
uint32_t devices_step(uint32_t n) {
    g_psx_device_epoch++;
    psx_cycle_count += n;
    sio_advance(n);
    cdrom_advance(n);
    source_gpu_runtime_advance();
    gpu_queue_service();
    dma_advance(n);
    timers_advance(n);
    interrupts_advance_cycles(n);
    return psx_spu_sample_event_service();
}

// ---- frozen time ----
void apply_overrun_rule() {
    if (!s_freeze.limit || psx_cycle_count - s_freeze.start <= s_freeze.limit) return;
    if (s_freeze.uncharged_active) {
        // The span's cycles become real time: the next charge catches every
        // device up over them.
        g_psx_guest_time_frozen = 0;
        s_freeze.limit = 0;
        s_freeze.uncharged_thawed = 1;
        psx_next_service_cycle = 0;
        return;
    }
    PsxFreezeOverrunFn fn = s_freeze.overrun;
    s_freeze.overrun = nullptr;
    if (fn) fn();
}

void rearm_frozen() {
    g_psx_cycle_fast_limit = 0;
    psx_next_service_cycle = psx_cycle_count + kPsxServiceSpan;
    apply_overrun_rule();
}

void add_and_service(uint32_t n) {
    psx_cycle_count += n;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

// ---- device service ----
// first_event: the device table's answer at the synced cycle when the caller
// already knows it (0: scan for it).
void catch_up_to(uint64_t target, uint32_t first_event) {
    s_catch_up_serviced_again = 0;
    psx_cycle_count = s_devices_synced_cycle;
    interrupts_service_scheduled_events();
    while (psx_cycle_count < target) {
        uint64_t gap = target - psx_cycle_count;
        uint32_t left = gap > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)gap;
        // One cycle left is one step whatever the next event: no scan.
        uint32_t ev = first_event ? first_event : left == 1 ? 1 : devices_cycles_to_event();
        first_event = 0;
        uint32_t step = min_u32(ev, left);
        uint32_t pumped;
        if (step == 1 || left < ev) {
            pumped = devices_step(step);
        } else {
            // The step ends on a device event: the event cycle is delivered
            // as its own one-cycle advance so every device sees it exactly.
            pumped = devices_step(step - 1);
            pumped |= devices_step(1);
        }
        // Each step ends by servicing the scheduled events; only the audio
        // pump, which runs after that, can leave them something new. The
        // raster clock fires one pending edge per service, so it is always
        // serviced again.
        if (pumped | input_route_source_raster) {
            interrupts_service_scheduled_events();
            s_catch_up_serviced_again = 1;
        }
    }
    s_devices_synced_cycle = target;
}

// The cycle-profile samples fall due at the multiples of the period: a clock
// restored to another count (a state load, a netplay rollback) meets them,
// and the service points they set, where an unbroken run does.
uint64_t next_sample_after(uint64_t cycle, uint32_t period) {
    return (cycle / period + 1) * period;
}

// The sample edge the last service point was set towards: the service point
// of the next catch-up before that edge follows from it without a division.
struct SampleEdge {
    uint64_t at;  // a multiple of period
    uint32_t period;
};
SampleEdge s_sample_edge = {0, 0};

uint64_t sample_edge_after(uint64_t cycle, uint32_t period) {
    SampleEdge& e = s_sample_edge;
    if (e.period != period || cycle >= e.at || cycle + period < e.at)
        e = SampleEdge{next_sample_after(cycle, period), period};
    return e.at;
}

void take_cycle_sample(uint64_t target) {
    uint32_t p = psx_cycle_sample_period;
    if (!p || !psx_cycle_sample_hook) return;
    uint64_t next = s_periodic.next_cycle_sample;
    if (next == 0 || next > target + p) {
        s_periodic.next_cycle_sample = next_sample_after(target, p);
        return;
    }
    if (target < next) return;
    uint64_t k = (target - next) / p + 1;
    s_periodic.next_cycle_sample = next + k * p;
    psx_cycle_sample_hook(target, k > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)k, next);
}

// The service point from the nearest device event `found` cycles ahead
// (rest: the nearest but the CD-ROM's, absolute).
void set_service_point(uint32_t found, uint64_t rest) {
    uint32_t ev = min_u32(found, kPsxServiceSpan);
    if (psx_cycle_sample_period) {
        const uint64_t to_sample =
            sample_edge_after(psx_cycle_count, psx_cycle_sample_period) - psx_cycle_count;
        if (to_sample < ev) ev = (uint32_t)to_sample;
    }
    psx_in_device_service = 0;
    psx_clock_note_switches();
    psx_next_service_cycle = psx_cycle_count + ev;
    // Devices read the time as the count plus any open batch or local
    // accumulator; a scan made with either open is not kept.
    const bool plain = psx_get_cycle_count_inline() == psx_cycle_count;
    s_scan = LastScan{s_devices_synced_cycle, psx_cycle_count + found, rest, psx_next_service_cycle,
                      plain && s_devices_synced_cycle == psx_cycle_count ? 1u : 0u};
}

void set_next_service_point() {
    const TableScan scan = scan_devices();
    set_service_point(nearest(scan), event_cycle(scan.rest));
}

// After a catch-up that only let time pass up to a point before the last
// scan's event (nothing asked for a rescan, no scheduled event serviced after
// a step), every device's next event still lies where that scan found it: a
// step short of an event moves each device's distance by the step and
// nothing else. The service point follows from the kept answer.
bool keep_last_scan() {
    if (!s_scan.valid || s_catch_up_serviced_again || psx_cycle_count >= s_scan.event ||
        psx_get_cycle_count_inline() != psx_cycle_count)
        return false;
    const uint64_t ahead = s_scan.event - psx_cycle_count;
    set_service_point(ahead > kNoEvent ? kNoEvent : (uint32_t)ahead, s_scan.rest);
    return true;
}

void run_periodic_hooks(uint64_t target) {
    if (target >= s_periodic.next_watchdog) {
        s_periodic.next_watchdog = target + kPsxWatchdogPeriod;
        psx_cycles_watchdog_fire();
        if (psx_netplay_active()) psx_netplay_pump();
        forget_scans();  // the pump may hand devices new input
    }
    if (target >= s_periodic.next_pc_sample) {
        s_periodic.next_pc_sample = target + kPsxPcSamplePeriod;
        psx_cycles_pc_sample_fire();
        forget_scans();
    }
}

// The last scan still answers at cycle now: nothing but time has changed
// since, no service point has come, and no replay or conservative stepping.
bool last_scan_holds_at(uint64_t now) {
    return s_scan.valid && psx_next_service_cycle == s_scan.next && now < s_scan.next &&
           s_scan.synced == s_devices_synced_cycle && (g_ls_replay_active | g_event_step_conservative) == 0;
}

// ... at the count, with time plain (no open batch or local accumulator).
bool last_scan_holds() {
    return psx_get_cycle_count_inline() == psx_cycle_count && last_scan_holds_at(psx_cycle_count);
}

// ---- conservative stepping ----
void conservative_step(uint32_t n) {
    devices_step(n);
    interrupts_service_scheduled_events();
}

void conservative_charge(uint32_t n) {
    g_psx_device_epoch++;
    psx_in_device_service = 1;
    psx_clock_note_switches();
    interrupts_service_scheduled_events();
    uint32_t left = n;
    while (g_event_step_conservative && left > 1) {
        conservative_step(1);
        left--;
    }
    while (g_event_step_conservative) {
        uint32_t to_vblank = interrupts_cycles_to_vblank();
        if (to_vblank == 0 || to_vblank >= left) break;
        conservative_step(to_vblank);
        left -= to_vblank;
    }
    if (left) devices_step(left);
    interrupts_service_scheduled_events();
    psx_in_device_service = 0;
    psx_clock_note_switches();
    psx_next_service_cycle = 0;  // the next charge comes back here
    s_devices_synced_cycle = psx_cycle_count;
}

void pump_netplay_after(uint32_t n) {
    s_periodic.net_pump_throttle += n;
    if (s_periodic.net_pump_throttle <= 0xFFFF) return;
    s_periodic.net_pump_throttle = 0;
    if (psx_netplay_active()) psx_netplay_pump();
}

// ---- frozen-time record ----
enum : uint32_t {
    kRecCount = 0,
    kRecService = 8,
    kRecFastLimit = 16,
    kRecBatch = 24,
    kRecBatchLimit = 28,
    kRecLocalAcc = 32,
    kRecLocalValue = 40,
    kRecInService = 44,
    kRecDefer = 48,
    kRecGcs = 52,  // fraction, mod gate, RAM gates
};

void save_clock(PsxCycleFreezeRecord* record) {
    uint8_t* b = record->bytes;
    psx_le_store64(b + kRecCount, psx_cycle_count);
    psx_le_store64(b + kRecService, psx_next_service_cycle);
    psx_le_store64(b + kRecFastLimit, g_psx_cycle_fast_limit);
    psx_le_store(b + kRecBatch, g_psx_cyc_batch, 4);
    psx_le_store(b + kRecBatchLimit, g_psx_cyc_batch_limit, 4);
    psx_le_store64(b + kRecLocalAcc, (uint64_t)(uintptr_t)g_psx_cyc_local_acc);
    psx_le_store(b + kRecLocalValue, g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0, 4);
    psx_le_store(b + kRecInService, psx_in_device_service, 4);
    psx_le_store(b + kRecDefer, (uint32_t)g_psx_cyc_bb_defer, 4);
    uint32_t gcs[3];
    psx_guest_cycle_scale_snapshot(gcs);
    for (int i = 0; i < 3; i++) psx_le_store(b + kRecGcs + 4 * i, gcs[i], 4);
}

void restore_pending(const PsxCycleFreezeRecord* record) {
    const uint8_t* b = record->bytes;
    g_psx_cyc_batch = psx_le_load(b + kRecBatch, 4);
    g_psx_cyc_batch_limit = psx_le_load(b + kRecBatchLimit, 4);
    g_psx_cyc_local_acc = (uint32_t*)(uintptr_t)psx_le_load64(b + kRecLocalAcc);
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = psx_le_load(b + kRecLocalValue, 4);
    psx_in_device_service = psx_le_load(b + kRecInService, 4);
    psx_clock_note_switches();
    g_psx_cyc_bb_defer = (int32_t)psx_le_load(b + kRecDefer, 4);
}

void restore_time(const PsxCycleFreezeRecord* record) {
    psx_cycle_count = psx_le_load64(record->bytes + kRecCount);
    psx_next_service_cycle = psx_le_load64(record->bytes + kRecService);
    g_psx_cycle_fast_limit = psx_le_load64(record->bytes + kRecFastLimit);
}

int begin_frozen(PsxCycleFreezeRecord* record, uint64_t limit, PsxFreezeOverrunFn overrun) {
    if (!record || g_psx_guest_time_frozen) return 0;
    forget_scans();
    save_clock(record);
    s_freeze.start = psx_cycle_count;
    psx_next_service_cycle = psx_cycle_count + kPsxServiceSpan;
    g_psx_cyc_local_acc = nullptr;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_in_device_service = 0;
    psx_clock_note_switches();
    s_freeze.limit = limit;
    s_freeze.overrun = overrun;
    g_psx_guest_time_frozen = 1;
    g_psx_cycle_fast_limit = 0;
    return 1;
}

void detach_local_acc() {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr;
    psx_clock_note_switches();
}

bool conservative_env() {
    // Only a leading '1' turns it on.
    return plat_env_starts_with("PSX_EVENT_STEP_CONSERVATIVE", '1') != 0;
}
}  // namespace

extern "C" {

uint64_t psx_get_cycle_count(void) {
    return psx_get_cycle_count_inline();
}

void psx_advance_cycles(uint32_t n) {
    g_psx_cyc_batch_limit = 0;
    if (g_psx_cyc_batch) {
        uint32_t batch = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        if ((uint64_t)batch + n <= 0xFFFFFFFFull) {
            n += batch;
        } else {
            add_and_service(batch);  // folded in two parts so nothing wraps
        }
    }
    if (n == 0) return;
    if (g_ls_replay_active || g_event_step_conservative) return psx_advance_cycles_slow(n);
    add_and_service(n);
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (s_replay.active) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) rearm_frozen();
        return;
    }
    if (g_event_step_conservative && !psx_in_device_service) {
        conservative_charge(n);
    } else {
        add_and_service(n);
    }
    pump_netplay_after(n);
}

void psx_cyc_charge(uint32_t n) {
    bool scaled = g_psx_gcs_recip_q16 != kPsxGcsUnity;
    if (scaled) {
        n = psx_gcs_scale(n);
        if (n == 0) return;
    }
    if (g_ls_replay_active || g_event_step_conservative) return psx_advance_cycles_slow(n);
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    if (!scaled && g_psx_cyc_local_acc) {
        uint32_t* acc = g_psx_cyc_local_acc;
        if ((uint64_t)*acc + n <= kLocalAccMax) {
            *acc += n;
            return;
        }
        uint32_t old = *acc;
        g_psx_cyc_local_acc = nullptr;
        psx_clock_note_switches();
        *acc = 0;
        psx_advance_cycles(old);
        *acc = n;
        g_psx_cyc_local_acc = acc;
        psx_clock_note_switches();
        return;
    }
    if (scaled && !g_psx_gcs_batch) return psx_advance_cycles(n);
    psx_cyc_batch_charge(n);
}

void psx_cycles_fold_pending(void) {
    if (g_psx_cyc_local_acc) {
        uint32_t* acc = g_psx_cyc_local_acc;
        uint32_t value = *acc;
        g_psx_cyc_local_acc = nullptr;
        psx_clock_note_switches();
        *acc = 0;
        psx_advance_cycles(value);
        g_psx_cyc_local_acc = acc;
        psx_clock_note_switches();
        return;
    }
    if (g_psx_cyc_batch | g_psx_cyc_batch_limit) psx_advance_cycles(0);
}

uint32_t psx_cyc_batch_charge_past(uint32_t n) {
    const uint64_t folded = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_batch != 0 && folded < psx_next_service_cycle) {
        // The fold services nothing: the charge opens the next batch instead
        // of closing it. One that does not fit the new batch advances the
        // clock as before, so the devices are serviced at the same cycles.
        const uint32_t limit = psx_cyc_batch_limit_at(folded);
        psx_cycle_count = folded;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (n < limit) {
            g_psx_cyc_batch = n;
            g_psx_cyc_batch_limit = limit;
            return limit - n - 1;
        }
    }
    psx_advance_cycles(n);
    if ((g_ls_replay_active | g_event_step_conservative | g_psx_guest_time_frozen | psx_in_device_service) != 0 ||
        g_psx_cyc_local_acc != nullptr || g_psx_cyc_bb_defer > 0 || g_psx_cyc_batch != 0 ||
        psx_next_service_cycle <= psx_cycle_count + 1)
        return 0;
    g_psx_cyc_batch_limit = psx_cyc_batch_limit_at(psx_cycle_count);
    return g_psx_cyc_batch_limit - 1;
}

uint32_t psx_cycles_skip_iterations(uint32_t period, uint32_t most) {
    if (period == 0 || !psx_cyc_charge_goes_to_batch() || g_psx_cyc_bb_defer > 0 || g_psx_guest_time_frozen)
        return 0;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    if (now + period >= psx_next_service_cycle) return 0;
    uint64_t k = (psx_next_service_cycle - 1 - now) / period;
    if (k > most) k = most;
    psx_cycle_count = now + k * period;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    return (uint32_t)k;
}

}  // extern "C"

namespace {
// scan_holds: the last scan still answers at the synced cycle (first_event
// is its distance), so the catch-up may keep it.
void service_to(uint64_t target, uint32_t first_event, bool scan_holds = false) {
    g_psx_device_epoch++;
    if (g_plp_cycle_diag) g_plp_svc_calls++;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    psx_clock_note_switches();
    if (s_devices_synced_cycle < target) catch_up_to(target, first_event);
    take_cycle_sample(target);
    if (!scan_holds || !keep_last_scan()) set_next_service_point();
    run_periodic_hooks(target);
    interrupts_maintenance_tick();
}
}  // namespace

extern "C" {

void psx_devices_service_to_now(void) {
    if (g_psx_guest_time_frozen) return rearm_frozen();
    if (psx_in_device_service) return;
    // The service point the last scan set has come with nothing but time
    // changed since: that scan, taken at the synced cycle, is the catch-up's
    // first answer, which a new scan there would repeat. Only when it found
    // nothing due within a cycle: a device due then (a pending raster edge)
    // may answer otherwise once the catch-up's first scheduled service ran.
    if (s_scan.valid && s_scan.synced == s_devices_synced_cycle && psx_next_service_cycle == s_scan.next &&
        s_scan.event > s_devices_synced_cycle + 1 && s_devices_synced_cycle < psx_cycle_count &&
        (g_ls_replay_active | g_event_step_conservative) == 0) {
        const uint64_t ahead = s_scan.event - s_devices_synced_cycle;
        return service_to(psx_cycle_count, ahead > kNoEvent ? kNoEvent : (uint32_t)ahead, true);
    }
    service_to(psx_cycle_count, 0);
}

void psx_devices_mmio_sync(void) {
    g_psx_device_epoch++;  // the access that follows may change a device
    psx_cycles_fold_pending();
    if (g_psx_guest_time_frozen) return rearm_frozen();
    if (psx_in_device_service) return;
    if (last_scan_holds()) {
        // A rescan at the synced cycle would find the same event, which lies
        // past now: the devices take one step to now, as the full catch-up
        // would, and a sync with nothing elapsed leaves everything as it is.
        if (s_devices_synced_cycle == psx_cycle_count) return;
        const uint64_t ahead = s_scan.event - s_devices_synced_cycle;
        return service_to(psx_cycle_count, ahead > kNoEvent ? kNoEvent : (uint32_t)ahead, true);
    }
    if (s_devices_synced_cycle != psx_cycle_count) return psx_devices_service_to_now();
    set_next_service_point();
}

int psx_devices_sync_deferrable(void) {
    // An open batch stays open: folded, it would only join the count (a
    // batch that reaches the service point leaves the access to the sync,
    // which folds it and services), and generated code adds its charges
    // itself only to an open batch.
    if (g_psx_cyc_local_acc) psx_cycles_fold_pending();
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
    // The last scan's event, not the service point: a CD-ROM access moves
    // the kept event without moving the service point.
    // With the cycle sampler on, the service point is also its next sample's
    // edge: an access before it leaves the sample where it falls; one at or
    // past it syncs, and the service takes the sample there.
    if ((g_psx_guest_time_frozen | psx_in_device_service) != 0 ||
        (psx_cycle_sample_period != 0 && now >= psx_next_service_cycle) || !last_scan_holds_at(now) ||
        now >= s_scan.event)
        return 0;
    return interrupts_card_progress_noted() && !psx_netplay_active() ? 1 : 0;
}

void psx_service_at_next_charge(void) {
    psx_next_service_cycle = 0;
    if (g_psx_cyc_batch_limit) g_psx_cyc_batch_limit = g_psx_cyc_batch + 1;
}

void psx_devices_rescan_needed(void) {
    forget_scans();
    if (!g_psx_service_point_lazy) return;
    g_psx_service_point_lazy = 0;
    psx_service_at_next_charge();
    g_psx_cycle_fast_limit = 0;
}

void psx_devices_cdrom_moved(void) {
    if (!last_scan_holds() || s_devices_synced_cycle != psx_cycle_count) return forget_scans();
    // The rest of the last scan holds: only the CD-ROM is asked again, as
    // the next sync's scan would ask it here.
    const uint64_t cdrom = event_cycle(cdrom_cycles_to_irq(kAllIrqs));
    const uint64_t event = cdrom < s_scan.rest ? cdrom : s_scan.rest;
    s_scan.event = event > psx_cycle_count ? event : psx_cycle_count + 1;
}

void psx_devices_event_moved(uint32_t devices) {
    s_scan.valid = 0;
    s_cache.stale |= devices;
}

void psx_event_step_conservative_env_init(void) {
    g_event_step_conservative = conservative_env() ? 1 : 0;
    psx_clock_note_switches();
}

int psx_cycle_freeze_begin(PsxCycleFreezeRecord* record, uint64_t limit, PsxFreezeOverrunFn overrun) {
    if (!begin_frozen(record, limit, overrun)) return 0;
    g_psx_render_pass_active = 1;
    return 1;
}

void psx_cycle_freeze_end(const PsxCycleFreezeRecord* record) {
    g_psx_render_pass_active = 0;
    g_psx_guest_time_frozen = 0;
    s_freeze.overrun = nullptr;
    s_freeze.limit = 0;
    if (!record) return;
    restore_time(record);
    restore_pending(record);
    uint32_t gcs[3];
    for (int i = 0; i < 3; i++) gcs[i] = psx_le_load(record->bytes + kRecGcs + 4 * i, 4);
    psx_guest_cycle_scale_restore(gcs);
}

int psx_cycle_uncharged_begin(PsxCycleFreezeRecord* record, uint64_t limit) {
    if (!begin_frozen(record, limit, nullptr)) return 0;
    s_freeze.uncharged_active = 1;
    s_freeze.uncharged_thawed = 0;
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    if (!s_freeze.uncharged_active) return 0;
    return psx_cycle_count + g_psx_cyc_batch - s_freeze.start;
}

int psx_cycle_uncharged_end(const PsxCycleFreezeRecord* record) {
    uint32_t thawed = s_freeze.uncharged_thawed;
    g_psx_guest_time_frozen = 0;
    s_freeze.uncharged_active = 0;
    s_freeze.uncharged_thawed = 0;
    s_freeze.limit = 0;
    if (!record) return 0;
    if (!thawed) restore_time(record);
    restore_pending(record);
    return thawed ? 0 : 1;
}

int psx_cycle_replay_begin(uint64_t cycle) {
    if (!g_ls_replay_active || s_replay.active) return 0;
    forget_scans();
    s_replay.live = psx_cycle_count;
    psx_cycle_count = cycle;
    s_replay.active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t reached = psx_cycle_count;
    if (!s_replay.active) return reached;
    psx_cycle_count = s_replay.live;
    s_replay.active = 0;
    return reached;
}

void psx_cycles_resync_after_restore(void) {
    g_psx_device_epoch++;
    forget_scans();
    detach_local_acc();
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_clock_note_switches();
    psx_idle_skip_reset_after_restore(psx_cycle_count);
    g_psx_cycle_fast_limit = 0;
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_reset_for_boot(void) {
    g_psx_device_epoch++;
    forget_scans();
    detach_local_acc();
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_clock_note_switches();
    g_psx_cycle_fast_limit = 0;
    s_periodic.next_watchdog = 0;
    s_periodic.next_pc_sample = 0;
    s_periodic.next_cycle_sample = 0;
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    uint32_t ev = interrupts_cycles_to_vblank();
    ev = min_u32(ev, timers_cycles_to_irq(i_mask));
    ev = min_u32(ev, cdrom_cycles_to_irq(i_mask));
    ev = min_u32(ev, dma_cycles_to_deliverable_irq(i_mask));
    ev = min_u32(ev, sio_cycles_to_irq(i_mask));
    if (i_mask & kSpuIrqBit) ev = min_u32(ev, psx_spu_sample_event_cycles_to_next());
    return ev == 0 ? 1 : ev;
}

uint64_t psx_devices_synced_cycle(void) {
    return s_devices_synced_cycle;
}

uint64_t psx_devices_periodic_due(void) {
    if (g_event_step_conservative) return psx_cycle_count;
    uint64_t due = s_periodic.next_watchdog < s_periodic.next_pc_sample ? s_periodic.next_watchdog
                                                                         : s_periodic.next_pc_sample;
    const uint32_t p = psx_cycle_sample_period;
    if (p && psx_cycle_sample_hook) {
        // take_cycle_sample places an unset (or too distant) sample from the
        // service's own cycle.
        const uint64_t next = s_periodic.next_cycle_sample;
        if (next == 0 || next > psx_cycle_count + p) return psx_cycle_count;
        if (next < due) due = next;
    }
    return due;
}

void psx_cycles_watchdog_fire(void) {
    starvation_watchdog_check();
}
void psx_cycles_pc_sample_fire(void) {
    starvation_ring_pc_sample();
}

}  // extern "C"

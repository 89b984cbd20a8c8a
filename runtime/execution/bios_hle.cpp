/*
 * Carries out a few BIOS event calls natively, working directly on the kernel's event table in
 * guest memory, and can answer the BIOS shell's entry once so that the shell does not run. Control
 * enters through bios_hle_dispatch, which returns 1 when the call is done and 0 when the BIOS must
 * run it. psx_bios_hle_configure publishes that function in g_psx_bios_hle_hook, and only while
 * one of the two features is on. A handled event call gets its result in v0 and a cycle charge,
 * and a ring of records logs calls, folding repeats together.
 */
#include "runtime/execution/bios_hle.h"

#include <string.h>

#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interrupts.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/memory.h"

namespace {

constexpr uint32_t kVecA0 = 0xA0, kVecB0 = 0xB0, kVecC0 = 0xC0;
// These kernel words hold the event table's address and its size in bytes; they are read through
// the uncached mirror.
constexpr uint32_t kEventTable = 0xA0000120u;
constexpr uint32_t kEventTableBytes = 0xA0000124u;
constexpr uint32_t kKernelPcb = 0xA0000108u;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kUncached = 0xA0000000u;
constexpr uint32_t kEvClass = 0x00, kEvStatus = 0x04, kEvSpec = 0x08, kEvMode = 0x0C, kEvHandler = 0x10;
constexpr uint32_t kEvFree = 0, kEvDisabled = 0x1000, kEvEnabled = 0x2000, kEvDelivered = 0x4000;
constexpr uint32_t kModeCall = 0x1000, kModeMark = 0x2000;
// A handle is this base plus the table index, so entry 3 is 0xF1000003.
constexpr uint32_t kHandleBase = 0xF1000000u;
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
constexpr uint32_t kFoldWindow = 8;
constexpr uint32_t kRegV0 = 2, kRegA0 = 4, kRegT1 = 9, kRegRa = 31;
constexpr uint32_t kFnDeliver = 7, kFnOpen = 8, kFnClose = 9, kFnTest = 11, kFnEnable = 12, kFnDisable = 13;

struct HleState {
    int call_hle_on;
    int boot_skip_on;
    // One-shot latch: once the shell entry has been answered, later arrivals go to the BIOS until
    // configure or reset clears it.
    int shell_skipped;
};

HleState s_hle;
BiosHleRecord s_ring[kHleRingSize];
// Counts the records ever stored, not the calls; the next one goes to this number modulo the ring
// size.
uint64_t s_ring_seq = 0;

// With no BIOS image or no known address this is 0, which keeps the boot skip off.
uint32_t shell_anchor() {
    return psx_bios_image ? psx_bios_image->shell_entry_anchor : 0;
}
uint32_t deliver_anchor() {
    return psx_bios_image ? psx_bios_image->deliver_event_anchor : 0;
}

// Follows the kernel's pointer only when it is non-null and lies in RAM, otherwise answers 0. A
// pointer of 0x80001000 is read as 0xA0001000.
uint32_t current_tcb(CPUState* cpu) {
    uint32_t p = cpu->read_word(kKernelPcb);
    if (!p || (p & kPhysMask) >= g_psx_ram_size) return 0;
    return cpu->read_word((p & kPhysMask) | kUncached);
}

// A call that matches one of the last eight records in everything but time only raises that
// record's count, so a polling loop does not flush the ring.
void record(CPUState* cpu, uint32_t vector, uint32_t function, uint32_t result, uint8_t outcome) {
    BiosHleRecord probe = {};
    probe.vector = vector;
    probe.function = function;
    for (int i = 0; i < 4; i++) probe.a[i] = cpu->gpr[kRegA0 + i];
    probe.ra = cpu->gpr[kRegRa];
    probe.result = result;
    probe.current_tcb = current_tcb(cpu);
    probe.outcome = outcome;
    probe.in_exception = (uint8_t)(psx_get_in_exception() != 0);
    uint64_t now = psx_get_cycle_count();
    // Limited to the records that exist, so that s_ring_seq - k cannot go below zero.
    uint64_t window = s_ring_seq < kFoldWindow ? s_ring_seq : kFoldWindow;
    for (uint64_t k = 1; k <= window; k++) {
        BiosHleRecord& r = s_ring[(s_ring_seq - k) % kHleRingSize];
        if (r.vector == probe.vector && r.function == probe.function && r.outcome == probe.outcome &&
            memcmp(r.a, probe.a, sizeof(r.a)) == 0 && r.ra == probe.ra && r.result == probe.result &&
            r.current_tcb == probe.current_tcb && r.in_exception == probe.in_exception) {
            r.count++;
            r.last_cycle = now;
            return;
        }
    }
    probe.seq = s_ring_seq;
    probe.first_cycle = probe.last_cycle = now;
    probe.count = 1;
    s_ring[s_ring_seq % kHleRingSize] = probe;
    s_ring_seq++;
}

// Charged like an instruction: scaled by the guest cycle scale, with the
// shared fraction carried between charges.
void charge(uint32_t cycles) {
    uint32_t amount = psx_gcs_scale(cycles);
    if (amount) psx_advance_cycles(amount);
}

// Fields are read from and written to guest memory on each access, so changes a handler makes to
// the table are seen by the rest of the walk. The base and count stay as they were read at the
// start.
struct EventTable {
    CPUState* cpu;
    uint32_t base;
    uint32_t count;
    uint32_t at(uint32_t i, uint32_t field) const { return cpu->read_word(base + i * kHleEvcbBytes + field); }
    void set(uint32_t i, uint32_t field, uint32_t v) const {
        cpu->write_word(base + i * kHleEvcbBytes + field, v);
    }
};

// Visits every entry, since several can match. Only enabled ones count: a marked event becomes
// delivered and does not match again until it is re-enabled.
void deliver_event(const EventTable& t, uint32_t cls, uint32_t spec) {
    CPUState* cpu = t.cpu;
    for (uint32_t i = 0; i < t.count; i++) {
        if (t.at(i, kEvStatus) != kEvEnabled || t.at(i, kEvClass) != cls || t.at(i, kEvSpec) != spec)
            continue;
        uint32_t mode = t.at(i, kEvMode);
        if (mode == kModeMark) {
            t.set(i, kEvStatus, kEvDelivered);
        } else if (mode == kModeCall) {
            uint32_t handler = t.at(i, kEvHandler);
            uint32_t anchor = deliver_anchor();
            if (!handler || !anchor) continue;
            // The handler is guest code run to completion inside this loop. It returns to the
            // anchor address, so ra and the execution phase are saved around it and put back for
            // the caller.
            uint32_t saved_ra = cpu->gpr[kRegRa];
            int saved_phase = g_exec_phase;
            cpu->gpr[kRegRa] = anchor;
            g_exec_phase = 3;
            // The kernel's own call of the handler would reach the dispatch hook.
            fntrace_record(cpu, handler);
            psx_dispatch_call(cpu, handler, anchor);
            g_exec_phase = saved_phase;
            cpu->gpr[kRegRa] = saved_ra;
        }
    }
}

// Takes the first free entry and leaves it disabled until it is enabled by a separate call. The
// cost grows with the search: entry 0 costs 46 cycles, entry 5 costs 76, and a full table of 16
// costs 136.
uint32_t open_event(const EventTable& t, const uint32_t a[4], uint32_t* cycles) {
    for (uint32_t i = 0; i < t.count; i++) {
        if (t.at(i, kEvStatus) != kEvFree) continue;
        t.set(i, kEvClass, a[0]);
        t.set(i, kEvSpec, a[1]);
        t.set(i, kEvMode, a[2]);
        t.set(i, kEvHandler, a[3]);
        t.set(i, kEvStatus, kEvDisabled);
        *cycles = 6 * i + 46;
        return kHandleBase | i;
    }
    *cycles = 6 * t.count + 40;
    return kNoHandle;
}

// Returns false when the call is left to the BIOS. A handle's low 16 bits
// index the table; an index past its end is not ours to touch.
bool perform(const EventTable& t, uint32_t fn, uint32_t* v0, uint32_t* cycles) {
    CPUState* cpu = t.cpu;
    uint32_t a[4] = {cpu->gpr[4], cpu->gpr[5], cpu->gpr[6], cpu->gpr[7]};
    // Deliver and open come before the index check because their first argument is an event class,
    // not a handle.
    if (fn == kFnDeliver) {
        deliver_event(t, a[0], a[1]);
        *v0 = 0;
        *cycles = 12 * t.count + 36;
        return true;
    }
    if (fn == kFnOpen) {
        *v0 = open_event(t, a, cycles);
        return true;
    }
    uint32_t i = a[0] & 0xFFFF;
    if (i >= t.count) return false;
    uint32_t status = t.at(i, kEvStatus);
    switch (fn) {
        case kFnClose:
            t.set(i, kEvStatus, kEvFree);
            *v0 = 1;
            *cycles = 36;
            return true;
        case kFnTest:
            *v0 = status == kEvDelivered ? 1 : 0;
            // A successful test re-arms the event, so each delivery is reported once.
            if (*v0) t.set(i, kEvStatus, kEvEnabled);
            *cycles = 40;
            return true;
        case kFnEnable:
            // A free entry stays free, though the call still answers 1. Enabling or disabling a
            // delivered event discards its mark.
            if (status) t.set(i, kEvStatus, kEvEnabled);
            *v0 = 1;
            *cycles = 40;
            return true;
        case kFnDisable:
            if (status) t.set(i, kEvStatus, kEvDisabled);
            *v0 = 1;
            *cycles = 40;
            return true;
        default:
            return false;
    }
}

bool hle_function(uint32_t fn) {
    return fn == kFnDeliver || fn == kFnOpen || fn == kFnClose || fn == kFnTest || fn == kFnEnable ||
           fn == kFnDisable;
}

// Leaves the call to the BIOS when the table is missing, empty or too large, or the function is
// not handled here.
int b0_call(CPUState* cpu) {
    uint32_t fn = cpu->gpr[kRegT1];
    if (!s_hle.call_hle_on) {
        record(cpu, kVecB0, fn, 0, kHleOutcomeBios);
        return 0;
    }
    EventTable t = {cpu, cpu->read_word(kEventTable), cpu->read_word(kEventTableBytes) / kHleEvcbBytes};
    uint32_t v0 = 0, cycles = 0;
    // perform must come last in this chain, because it changes guest state as soon as it accepts a
    // call.
    if (!t.base || t.count < 1 || t.count > kHleMaxEvents || !hle_function(fn) ||
        !perform(t, fn, &v0, &cycles)) {
        record(cpu, kVecB0, fn, 0, kHleOutcomeBios);
        return 0;
    }
    cpu->gpr[kRegV0] = v0;
    charge(cycles);
    record(cpu, kVecB0, fn, v0, kHleOutcomeHandled);
    return 1;
}

}  // namespace

extern "C" {

void* g_psx_bios_hle_hook = nullptr;

// Calls to A0 and C0 are only logged.
int bios_hle_dispatch(CPUState* cpu, uint32_t vector) {
    if (vector == kVecA0 || vector == kVecC0) {
        record(cpu, vector, cpu->gpr[kRegT1], 0, kHleOutcomeBios);
        return 0;
    }
    uint32_t anchor = shell_anchor();
    if (anchor && vector == anchor) {
        // The skip is refused once a game has started, so a later jump to the shell really runs
        // it.
        if (!s_hle.boot_skip_on || s_hle.shell_skipped || fntrace_is_game_started()) return 0;
        s_hle.shell_skipped = 1;
        cpu->gpr[kRegV0] = 0;
        record(cpu, anchor, 0, 0, kHleOutcomeShellSkipped);
        return 1;
    }
    if (vector != kVecB0) return 0;
    return b0_call(cpu);
}

// Each feature needs its address in the BIOS image, so the image must be set before this is
// called. With both off the hook is null and nothing is logged.
void psx_bios_hle_configure(int call_hle, int boot_skip) {
    int skip = (boot_skip && shell_anchor()) ? 1 : 0;
    s_hle.call_hle_on = (call_hle && deliver_anchor()) ? 1 : 0;
    s_hle.boot_skip_on = skip;
    g_psx_bios_hle_hook =
        (s_hle.call_hle_on || s_hle.boot_skip_on) ? reinterpret_cast<void*>(&bios_hle_dispatch) : nullptr;
    s_hle.shell_skipped = 0;
}

// Works out the settings without applying them. Requesting HLE also brings the boot skip, so HLE
// alone, with the skip permitted and both addresses known, turns both on. A refused flag means a
// feature was wanted but its address is unknown.
BiosHlePlan* psx_bios_hle_plan(BiosHlePlan* out, const BiosHleRequest* r) {
    *out = BiosHlePlan{};
    if (r->hle_requested) {
        out->hle_on = r->deliver_event_anchor ? 1 : 0;
        out->hle_refused = r->deliver_event_anchor ? 0 : 1;
        // Keeping the intro cancels only the implied skip; an explicit boot-skip request still
        // wins.
        if (r->keep_intro_requested && !r->boot_skip_requested) return out;
    }
    if (!r->hle_requested && !r->boot_skip_requested) return out;
    if (r->boot_skip_permitted) {
        out->boot_skip_on = r->shell_anchor ? 1 : 0;
        out->boot_skip_refused = r->shell_anchor ? 0 : 1;
    }
    return out;
}

int psx_bios_hle_enabled(void) {
    return s_hle.call_hle_on;
}
int psx_bios_hle_boot_skip_enabled(void) {
    return s_hle.boot_skip_on;
}
// Stays true after the shell has been skipped, until the game starts.
int psx_bios_hle_boot_turbo_active(void) {
    return s_hle.boot_skip_on && !fntrace_is_game_started();
}

const char* psx_bios_hle_backend_name(void) {
    return s_hle.call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) {
    return s_ring_seq;
}

// Answers null for numbers not yet stored or already overwritten. The pointer is into the live
// ring, so its record can still change.
const BiosHleRecord* psx_hle_ring_entry(uint64_t seq) {
    if (seq >= s_ring_seq || s_ring_seq - seq > kHleRingSize) return nullptr;
    return &s_ring[seq % kHleRingSize];
}

// Also removes the hook, so configure must run again before any call is handled.
void bios_hle_reset(void) {
    s_hle = HleState{};
    memset(s_ring, 0, sizeof(s_ring));
    s_ring_seq = 0;
    g_psx_bios_hle_hook = nullptr;
}

}  // extern "C"

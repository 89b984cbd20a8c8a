/*
 * Recognises guest loops that only wait and fast-forwards them by moving the clock many iterations
 * at once. Each check enters through psx_idle_note_check, passes the gate and is compared with a
 * snapshot taken at an anchor pc; matching iterations build a streak that lets try_skip choose a
 * count and apply it. One global detector holds anchor, snapshot and streak, so a single loop is
 * followed at a time.
 */
#include "runtime/machine/idle_skip.h"

#include "platform/plat_env.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"

extern "C" {
int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;
uint32_t g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;
}

namespace {
constexpr int kNoRegister = -2;
constexpr uint32_t kMaxStreak = 1000000;
// A streak must exceed this, so the fourth matching iteration is the first that can skip.
constexpr uint32_t kMinStreak = 3;
constexpr uint32_t kMaxEdges = 8;
constexpr uint32_t kScratchpadEnd = 0x1F800400;

struct Snapshot {
    bool valid;
    uint32_t gpr[32];
    uint32_t hi;
    uint32_t lo;
};

// The shape of one loop iteration; the streak grows only while it repeats.
struct Iteration {
    uint64_t period;
    int countdown_reg;
    int32_t step;
    bool memory;
    uint32_t edges;
    bool operator==(const Iteration&) const = default;
};

struct Detector {
    uint32_t pc;
    Snapshot snap;
    uint64_t last_cycle;
    uint64_t last_stores;
    uint64_t last_io;
    Iteration last;
    uint32_t streak;
    uint32_t edges;  // other check points passed in this iteration
    bool mem_valid;  // the memory counter below has been seen
    uint32_t mem_address;
    uint32_t mem_value;
};

struct Inputs {
    PsxIdleHostWriter writer;
    uint32_t* track_flag;
    uint32_t* last_address;
    uint32_t* last_value;
    uint32_t sites[kIdleSkipMaxSites];
    int site_count;
    int audited_only;
};

// Targets used when no tracker is set, so the pointers are never null; memory_counter_store
// refuses the address 0xFFFFFFFF, so no store is accepted then.
uint32_t s_dummy_flag = 0;
uint32_t s_dummy_address = 0xFFFFFFFFu;
uint32_t s_dummy_value = 0xFFFFFFFFu;
Detector s_det;
Inputs s_in = {nullptr, &s_dummy_flag, &s_dummy_address, &s_dummy_value, {}, 0, 0};

bool skip_env() {
    if (g_idle_skip_enabled < 0) g_idle_skip_enabled = plat_env_starts_with("PSX_IDLE_SKIP", '1') != 0;
    return g_idle_skip_enabled != 0;
}
bool memory_variant() {
    if (g_idle_skip_ext < 0) g_idle_skip_ext = plat_env_starts_with("PSX_IDLE_SKIP_EXT", '1') != 0;
    return g_idle_skip_ext != 0;
}

bool is_site(uint32_t pc) {
    for (int i = 0; i < s_in.site_count; i++)
        if (s_in.sites[i] == pc) return true;
    return false;
}

void reset_detector() {
    s_det = Detector{};
    // No accepted iteration carries this value, so the first one after a reset starts its streak
    // at 1.
    s_det.last.countdown_reg = kNoRegister;
    if (s_in.audited_only) *s_in.track_flag = 0;
}

void take_snapshot(const CPUState* cpu, uint64_t now, uint64_t stores, uint64_t io) {
    s_det.snap.valid = true;
    for (int r = 0; r < 32; r++) s_det.snap.gpr[r] = cpu->gpr[r];
    s_det.snap.hi = cpu->hi;
    s_det.snap.lo = cpu->lo;
    s_det.last_cycle = now;
    s_det.last_stores = stores;
    s_det.last_io = io;
    s_det.edges = 0;
}

void restart_at(uint32_t pc) {
    s_det.pc = pc;
    s_det.snap.valid = false;
    s_det.streak = 0;
    s_det.edges = 0;
}

// The one register allowed to change, by exactly -1 per iteration; -1 when
// none changed; kNoRegister when the registers rule out a wait loop.
int countdown_register(const CPUState* cpu) {
    if (cpu->hi != s_det.snap.hi || cpu->lo != s_det.snap.lo) return kNoRegister;
    int found = -1;
    // Register 0 is hardwired to zero on MIPS. Register 2 going from 10 to 9 gives 2; a second
    // changed register or any other difference rules the loop out.
    for (int r = 1; r < 32; r++) {
        if (cpu->gpr[r] == s_det.snap.gpr[r]) continue;
        if (found >= 0 || cpu->gpr[r] != s_det.snap.gpr[r] - 1) return kNoRegister;
        found = r;
    }
    return found;
}

bool in_ram_or_scratchpad(uint32_t address) {
    uint32_t p = address & kPsxPhysMask;
    return (address & kPsxRamWindowBits) == 0 || (p >= kPsxScratchpadBase && p < kScratchpadEnd);
}

// One store per iteration is accepted when it counts a memory word down.
bool memory_counter_store(const CPUState* cpu, int reg) {
    uint32_t address = *s_in.last_address;
    uint32_t value = *s_in.last_value;
    if (address == 0xFFFFFFFFu || !in_ram_or_scratchpad(address)) return false;
    address &= ~3u;
    bool continues =
        s_det.mem_valid && s_det.mem_address == address && value >= 2 && value == s_det.mem_value - 1;
    // Recorded even when refused, so that the next store has something to continue: of 9, 8, 7 the
    // 9 only sets the base and the 8 is accepted.
    s_det.mem_valid = true;
    s_det.mem_address = address;
    s_det.mem_value = value;
    // A register that counts as well must equal the stored word, since skip() lowers both by k.
    return continues && (reg < 0 || cpu->gpr[reg] == value);
}

uint32_t skip_quantum(const Iteration& it, uint64_t devices_lag) {
    uint64_t ev = psx_idle_cycles_to_next_observable_event();
    if (it.edges || it.memory) {
        if (devices_lag >= ev) return 0;
        ev -= devices_lag;
    }
    if (it.period >= ev) return 0;
    // With 100 cycles to the event and a period of 30, a loop with edges gets 99 / 30 = 3
    // iterations and stops short at 90; one without gets 129 / 30 = 4 and runs past to 120.
    uint64_t k = it.edges ? (ev - 1) / it.period : (ev + it.period - 1) / it.period;
    return (uint32_t)(k > 0xFFFFFFFFull ? 0xFFFFFFFFu : k);
}

void skip(CPUState* cpu, const Iteration& it, uint32_t k) {
    if (it.countdown_reg > 0) cpu->gpr[it.countdown_reg] -= k;
    if (it.memory && s_in.writer) {
        s_in.writer(s_det.mem_address, s_det.mem_value - k);
        s_det.mem_value -= k;
    }
    uint32_t cycles = (uint32_t)(k * it.period);
    g_idle_skip_count++;
    g_idle_skip_cycles += cycles;
    g_idle_skip_last_pc = s_det.pc;
    g_idle_skip_last_quantum = k;
    // The clock moves last, when the register and the memory word already show the skipped
    // iterations.
    psx_advance_cycles(cycles);
}

void try_skip(CPUState* cpu, const Iteration& it) {
    if (s_det.streak <= kMinStreak || (it.edges && !it.memory)) return;
    uint64_t synced = psx_devices_synced_cycle();
    const uint64_t now = psx_get_cycle_count_inline();  // the open charge batch included
    uint32_t k = skip_quantum(it, now > synced ? now - synced : 0);
    if (it.countdown_reg > 0) {
        uint32_t left = cpu->gpr[it.countdown_reg];
        // Leaves the loop its own final count: a register at 5 allows at most 4.
        if (k > left - 1) k = left ? left - 1 : 0;
    }
    // An accepted memory counter is at least 2, so the subtraction cannot wrap and 1 or more
    // remains.
    if (it.memory && k > s_det.mem_value - 1) k = s_det.mem_value - 1;
    if (k == 0 || (uint64_t)k * it.period > kIdleSkipMaxCycles) return;
    skip(cpu, it, k);
    s_det.streak = 0;
    // The snapshot from evaluate() predates the skip; kept, it would show a countdown falling by k
    // + 1 at the next visit.
    take_snapshot(cpu, psx_get_cycle_count_inline(), g_guest_store_count, g_mmio_access_count);
}

// Replay and suppression leave the detector and the flag untouched, whereas a pc outside the site
// list in audited mode wipes both.
bool gated_off(uint32_t pc) {
    if (g_ls_replay_active || g_idle_note_suppress) return true;
    if (psx_netplay_active() || psx_selfcheck_enabled() || !skip_env()) {
        if (s_in.audited_only) *s_in.track_flag = 0;
        return true;
    }
    if (s_in.audited_only && !is_site(pc)) {
        reset_detector();
        return true;
    }
    return pc == 0 || psx_get_in_exception() || g_precise_mode || g_ls_mode || g_psx_call_bail;
}

void evaluate(CPUState* cpu, uint32_t pc) {
    uint64_t now = psx_get_cycle_count_inline();
    uint64_t stores = g_guest_store_count;
    uint64_t io = g_mmio_access_count;
    if (pc != s_det.pc || io != s_det.last_io) {
        // Another listed site inside the loop counts as an edge and leaves the anchor in place; an
        // I/O access or a ninth edge moves the anchor here.
        bool tolerated = memory_variant() && s_det.snap.valid && io == s_det.last_io && is_site(pc) &&
                         s_det.edges < kMaxEdges;
        if (tolerated) {
            s_det.edges++;
            return;
        }
        restart_at(pc);
        s_det.last_stores = stores;
        s_det.last_io = io;
    }
    if (!s_det.snap.valid) {
        if (stores == s_det.last_stores && io == s_det.last_io) take_snapshot(cpu, now, stores, io);
        s_det.last_stores = stores;
        return;
    }
    Iteration it{now - s_det.last_cycle, countdown_register(cpu), -1, false, s_det.edges};
    bool ok = it.countdown_reg != kNoRegister && it.period >= 1 && it.period <= kIdleSkipMaxPeriod;
    uint64_t new_stores = stores - s_det.last_stores;
    // One store is accepted only as a memory countdown; more than one, or one without the memory
    // variant, ends the streak.
    if (ok && new_stores == 1 && memory_variant()) {
        it.memory = memory_counter_store(cpu, it.countdown_reg);
        ok = it.memory;
    } else if (new_stores != 0) {
        ok = false;
    }
    if (!ok) {
        s_det.streak = 0;
    } else if (it == s_det.last) {
        if (s_det.streak < kMaxStreak) s_det.streak++;
    } else {
        s_det.streak = 1;
        s_det.last = it;
    }
    // Taken after a failed iteration too, so the next visit is compared with this one.
    take_snapshot(cpu, now, stores, io);
    if (ok) try_skip(cpu, it);
}
}  // namespace

extern "C" {

int psx_idle_skip_is_enabled(void) {
    if (psx_netplay_active() || psx_selfcheck_enabled()) return 0;
    return skip_env() ? 1 : 0;
}

void psx_idle_skip_set_host_writer(PsxIdleHostWriter writer) {
    s_in.writer = writer;
}

void psx_idle_skip_set_store_tracker(uint32_t* track_flag, uint32_t* last_address, uint32_t* last_value) {
    s_in.track_flag = track_flag ? track_flag : &s_dummy_flag;
    s_in.last_address = last_address ? last_address : &s_dummy_address;
    s_in.last_value = last_value ? last_value : &s_dummy_value;
}

// Null or a negative count leaves the list empty, which in audited mode gates off every check;
// entries past the limit are dropped.
void psx_idle_skip_set_store_counter_sites(const uint32_t* pcs, int count) {
    s_in.site_count = 0;
    if (!pcs || count < 0) return;
    for (int i = 0; i < count && i < kIdleSkipMaxSites; i++) s_in.sites[s_in.site_count++] = pcs[i];
}

int psx_idle_skip_set_audited_only(int on) {
    s_in.audited_only = on != 0;
    reset_detector();
    if (on) *s_in.track_flag = 0;
    return s_in.audited_only;
}

void psx_idle_note_check(CPUState* cpu, uint32_t pc) {
    if (gated_off(pc)) return;
    if (memory_variant()) *s_in.track_flag = 1;
    evaluate(cpu, pc);
}

// Snapshot, streak and memory counter describe the time before the restore. The reset puts pc at
// 0, which the gate refuses, so the next accepted check sets a new anchor.
void psx_idle_skip_reset_after_restore(uint64_t cycle) {
    reset_detector();
    s_det.last_cycle = cycle;
}

}  // extern "C"

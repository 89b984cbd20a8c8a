/*
 * Watches the machine for a fixed number of VBlanks after a state load and prints what moved and
 * what stood still. Arming takes a baseline of all counters; each VBlank then reads them again,
 * works out the differences and makes the new reading the next baseline. A VBlank without GP0
 * traffic counts as stalled, is always printed and adds its program counters to two small tables,
 * which are printed and emptied when traffic returns. All state sits in one file-level record, and
 * g_plp_cycle_diag is on only while the probe is armed.
 */
#include "host/diagnostics/post_load_probe.h"

#include <cstdio>
#include <cstring>

#include "host/frame/frame_neighbours.h"
#include "host/frame/host_time.h"
#include "host/frame/renderer_calls.h"
#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interpreter.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/execution/precise/load_accel.h"
#include "runtime/execution/scheduler.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_gp0.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"
#include "runtime/machine/vblank.h"

namespace {

constexpr int kPcTableSize = 8;
constexpr uint32_t kCountMax = 0xFFFFFFFFu;
constexpr int32_t kEveryNth = 15;
constexpr int32_t kFirstLines = 32;

// The first eight distinct program counters with their hit counts. Only the first `used` entries
// are valid.
struct PcTable {
    uint32_t pc[kPcTableSize];
    uint32_t n[kPcTableSize];
    int used;
};

// Counters whose change per probe VBlank is printed; the baseline is the
// previous reading.
enum Counter {
    // The order is free, because counters are reached by name only, but kCounterCount has to stay
    // last: it sizes the arrays and ends the difference loop.
    kGp0,
    kVbRaise,
    kVbDeliver,
    kVbAck,
    kDirtyBlocks,
    kChkEntry,
    kChkFsr,
    kChkNone,
    kChkMid,
    kChkEval,
    kChkDeliv,
    kCycles,
    kCiUnit,
    kCiSupp,
    kCiNone,
    kCiSr,
    kCiDeliv,
    kCiEnter,
    kAdvCalls,
    kAdvSum,
    kSvcCalls,
    kDirtyInsns,
    kDirtyPump,
    kStores,
    kIdleCount,
    kIdleCycles,
    kHorizonHits,
    kHorizonCycles,
    kCounterCount
};

struct Probe {
    int32_t enabled = -1;  // -1: switch not read yet
    int32_t left = 0, i = 0;
    uint64_t swap_tot = 0, skip_tot = 0, dirty_tot = 0, gp0_tot = 0;
    // Previous reading of each counter, replaced on every probe VBlank.
    uint64_t base[kCounterCount] = {};
    uint64_t host_t0 = 0;
    int32_t in_stall = 0, stall_run = 0;
    // stall collects interrupt-check, resume and function addresses, live the CPU's own pc, both
    // for the current stall only.
    PcTable stall{}, live{};
};

Probe s_probe;

// Fills all kCounterCount entries with running totals. A new counter must be set here, or its
// difference is taken from an uninitialised value.
void read_counters(uint64_t* v) {
    v[kGp0] = gpu_get_gp0_count();
    v[kVbRaise] = g_vblank_raise_count;
    v[kVbDeliver] = g_vblank_deliver_count;
    v[kVbAck] = g_vblank_ack_count;
    v[kDirtyBlocks] = g_dirty_ram_blocks_run;
    psx_interrupt_check_path_diag(&v[kChkEntry], &v[kChkFsr], &v[kChkNone], &v[kChkMid], &v[kChkEval],
                                  &v[kChkDeliv]);
    v[kCycles] = psx_get_cycle_count();
    overlay_loader_get_ci_skip_diag(&v[kCiUnit], &v[kCiSupp], &v[kCiNone], &v[kCiSr], &v[kCiDeliv], &v[kCiEnter]);
    v[kAdvCalls] = g_plp_adv_calls;
    v[kAdvSum] = g_plp_adv_sum;
    v[kSvcCalls] = g_plp_svc_calls;
    v[kDirtyInsns] = g_dirty_ram_insns_run;
    v[kDirtyPump] = g_dirty_pump_count;
    v[kStores] = g_guest_store_count;
    v[kIdleCount] = g_idle_skip_count;
    v[kIdleCycles] = g_idle_skip_cycles;
    psx_vsync_query_hle_horizon_totals(&v[kHorizonHits], &v[kHorizonCycles]);
}

// Known addresses are counted even when the table is full; new ones are then dropped. Counts stop
// at the 32-bit maximum instead of wrapping to 0.
void count_pc(PcTable* t, uint32_t pc) {
    for (int k = 0; k < t->used; ++k) {
        if (t->pc[k] != pc) continue;
        if (t->n[k] != kCountMax) ++t->n[k];
        return;
    }
    if (t->used >= kPcTableSize) return;
    t->pc[t->used] = pc;
    t->n[t->used] = 1;
    ++t->used;
}

void dump_table(const char* what, const PcTable& t, const char* tag) {
    if (t.used == 0) return;
    std::fprintf(stderr, "post_load_probe %s (%s):", what, tag);
    for (int k = 0; k < t.used; ++k) std::fprintf(stderr, " 0x%08X\xC3\x97%u", t.pc[k], t.n[k]);
    std::fprintf(stderr, "\n");
}

void dump_tables(const char* tag) {
    dump_table("stall_pcs", s_probe.stall, tag);
    dump_table("live_pcs", s_probe.live, tag);
}

// The CPU values of one probe VBlank; all 0 without a registered CPU.
struct CpuView {
    uint32_t gp, w9f8, wa48, tcb, sr, cause, pc, ra;
};

CpuView read_cpu() {
    CpuView c{};
    CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return c;
    // Under the MIPS register convention, 28 is the global pointer and 31, read below, the return
    // address.
    c.gp = cpu->gpr[28];
    // Guest reads need the CPU's read operation; without one they read 0.
    if (cpu->read_word) {
        c.w9f8 = cpu->read_word(c.gp + 0x9F8u);
        c.wa48 = cpu->read_word(c.gp + 0xA48u);
        c.tcb = psx_sched_current_tcb(cpu);
    }
    c.sr = cpu->cop0[kCop0Sr];
    c.cause = cpu->cop0[kCop0Cause];
    c.pc = cpu->pc;
    c.ra = cpu->gpr[31];
    return c;
}

}  // namespace

void post_load_probe_reset_for_tests(void) {
    // Back to -1 in `enabled`, so the next state load reads the switch again.
    s_probe = Probe{};
    g_plp_cycle_diag = 0;
}

extern "C" {

void post_load_probe_on_state_loaded(void) {
    if (s_probe.enabled == -1) {
        const char* v = plat_env_cached("PSX_POST_LOAD_PROBE");
        // Only a value that begins with '1' turns the probe on; unset, empty or "0" leaves it off.
        s_probe.enabled = v && v[0] == '1' ? 1 : 0;
    }
    if (!s_probe.enabled) {
        s_probe.left = 0;
        g_plp_cycle_diag = 0;
        return;
    }
    // A load during a running probe starts it over: the count, totals, baseline and stall tables
    // all begin again.
    s_probe.left = kPostLoadProbeVblanks;
    s_probe.i = 0;
    g_plp_cycle_diag = 1;
    // These have to be cleared before read_counters() takes the baseline. With a baseline of 1000
    // and a counter cleared afterwards, the first unsigned difference would wrap to a huge number.
    g_plp_adv_calls = g_plp_adv_sum = 0;
    g_plp_adv_max_chunk = 0;
    g_plp_svc_calls = 0;
    s_probe.swap_tot = s_probe.skip_tot = s_probe.dirty_tot = s_probe.gp0_tot = 0;
    read_counters(s_probe.base);
    s_probe.host_t0 = host_time_now();
    s_probe.in_stall = s_probe.stall_run = 0;
    s_probe.stall = PcTable{};
    s_probe.live = PcTable{};
    gl_renderer_present_probe_reset();
    // The 300 in this text is written out, so it has to be changed together with
    // kPostLoadProbeVblanks.
    std::fprintf(stderr, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_on_vblank(int turbo, int reached) {
    Probe& p = s_probe;
    if (p.left <= 0) return;
    // Counting down first makes the last VBlank see left == 0, so it still prints its own line and
    // then the summary in the same call. i runs from 1 to 300.
    --p.left;
    ++p.i;

    uint64_t skip = 0, swap = 0, dirty_marks = 0;
    int32_t force = 0;
    gl_renderer_present_probe_take(&skip, &swap, &dirty_marks, &force);
    p.skip_tot += skip;
    p.swap_tot += swap;
    p.dirty_tot += dirty_marks;

    uint64_t now[kCounterCount];
    read_counters(now);
    uint64_t d[kCounterCount];
    for (int k = 0; k < kCounterCount; ++k) {
        // Totals become per-VBlank amounts: 1000 before and 1250 now gives 250. Unsigned
        // subtraction stays right if a counter wraps once.
        d[k] = now[k] - p.base[k];
        p.base[k] = now[k];
    }
    p.gp0_tot += d[kGp0];
    // A maximum cannot be taken as a difference, so it is read and cleared on every VBlank.
    const uint32_t adv_max = g_plp_adv_max_chunk;
    g_plp_adv_max_chunk = 0;

    const CpuView cpu = read_cpu();
    const uint64_t counter = host_time_now();
    const uint64_t freq = host_time_frequency();
    // Host time since the previous probe VBlank, or since arming for the first. With a frequency
    // of 10000000, 166000 ticks are 16.6 ms.
    const double host_ms = freq ? static_cast<double>(counter - p.host_t0) * 1000.0 / static_cast<double>(freq) : 0.0;
    p.host_t0 = counter;

    GpuDisplayInfo fb{};
    gpu_get_display_info(&fb);
    // With no width or height there is no rectangle to ask about, and 0 is printed.
    const int rect_dirty = fb.width && fb.picture_height
                               ? gl_renderer_present_rect_dirty(static_cast<uint32_t>(fb.x), static_cast<uint32_t>(fb.y),
                                                                static_cast<uint32_t>(fb.width),
                                                                static_cast<uint32_t>(fb.picture_height))
                               : 0;
    const PostLoadProbeCdrom cd = post_load_probe_read_cdrom();

    const uint32_t irq_pc = psx_last_irq_check_pc();
    const uint32_t resume = psx_compiled_irq_resume_pc();
    const uint32_t func = g_debug_current_func_addr;
    const int unit = static_cast<int>(overlay_loader_call_unit_depth());
    const int disp = g_psx_dispatch_depth;
    uint32_t in_exc = 0;
    uint64_t cool = 0;
    psx_get_freeze_diag(nullptr, nullptr, &in_exc, &cool, nullptr, nullptr);

    const bool stalled = d[kGp0] == 0;
    bool print = stalled;
    if (stalled) {
        ++p.stall_run;
        p.in_stall = 1;
        // The resume address only stands in when there is no interrupt-check address, and the
        // function address is counted as well. One VBlank can therefore add two hits, so the
        // counts need not sum to the stall length.
        if (irq_pc) {
            count_pc(&p.stall, irq_pc);
        } else if (resume) {
            count_pc(&p.stall, resume);
        }
        if (func) count_pc(&p.stall, func);
        if (cpu.pc) count_pc(&p.live, cpu.pc);
    } else {
        if (p.in_stall) {
            // Printed on the first VBlank with traffic again, so the addresses are from that one
            // and the stall's own are in the tables. If #40 to #44 had no GP0 traffic, #45 reports
            // 5 vblanks.
            std::fprintf(stderr,
                         "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X "
                         "func=0x%08X live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                         p.i, p.stall_run, irq_pc, resume, func, cpu.pc, cpu.ra, unit, disp);
            dump_tables("end");
            p.in_stall = p.stall_run = 0;
            p.stall = PcTable{};
            p.live = PcTable{};
        }
        // Without a stall, #1 to #32 are printed, then every fifteenth (#45, #60 and so on), and
        // the last.
        print = p.i <= kFirstLines || p.i % kEveryNth == 0 || p.left == 0;
    }

    if (print) {
        // uint64_t is not unsigned long long on every platform, while %llu demands it, hence the
        // cast for each 64-bit argument.
        auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
        // Values from d[] are changes since the previous VBlank; registers, depths, display and
        // CD-ROM fields are present values. Format and arguments pair up by position, so a new
        // field has to go into both at the same place.
        std::fprintf(
            stderr,
            "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
            "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
            "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d "
            "xa=%d wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X "
            "gp9f8=%d gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d "
            "cause=0x%08X cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
            "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u "
            "svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
            p.i, cpu.pc, cpu.ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc, unit, disp, turbo,
            reached, ull(swap), ull(skip), ull(dirty_marks), force, rect_dirty, static_cast<uint32_t>(fb.width),
            static_cast<uint32_t>(fb.picture_height), static_cast<uint32_t>(fb.x), static_cast<uint32_t>(fb.y),
            fb.display_disabled ? 1 : 0, fb.depth24 ? 1 : 0, ull(d[kGp0]), cd.ctl.pending, cd.ctl.command,
            cd.ctl.due_cycles, cd.ctl.reading, cd.ctl.read_delay, cd.xa, cd.wait, cd.boost, in_exc ? 1 : 0, static_cast<int>(cool), i_stat, i_mask,
            ull(d[kVbRaise]), ull(d[kVbDeliver]), ull(d[kVbAck]), cpu.tcb, static_cast<int32_t>(cpu.w9f8),
            static_cast<int32_t>(cpu.wa48), ull(d[kDirtyBlocks]), ull(d[kDirtyInsns]), ull(d[kDirtyPump]),
            ull(d[kStores]), cpu.sr, static_cast<int>(cpu.sr & 1u), static_cast<int>((cpu.sr >> 10) & 1u), cpu.cause,
            ull(d[kCycles]), host_ms, ull(d[kChkEntry]), ull(d[kChkFsr]), ull(d[kChkNone]), ull(d[kChkMid]),
            ull(d[kChkEval]), ull(d[kChkDeliv]), ull(d[kCiUnit]), ull(d[kCiSupp]), ull(d[kCiNone]), ull(d[kCiSr]),
            ull(d[kCiDeliv]), ull(d[kCiEnter]), ull(d[kAdvCalls]), ull(d[kAdvSum]), adv_max, ull(d[kSvcCalls]),
            ull(d[kIdleCount]), ull(d[kIdleCycles]), ull(d[kHorizonHits]), ull(d[kHorizonCycles]));
    }

    if (p.left == 0) {
        // A stall still open here gets no STALL_END line, so its tables are printed now under a
        // different tag.
        if (p.in_stall) dump_tables("done-still-stalled");
        g_plp_cycle_diag = 0;
        std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                     p.i, static_cast<unsigned long long>(p.swap_tot), static_cast<unsigned long long>(p.skip_tot),
                     static_cast<unsigned long long>(p.dirty_tot), static_cast<unsigned long long>(p.gp0_tot));
    }
}

}  // extern "C"

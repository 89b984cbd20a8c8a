/*
 * Records calls, crossings and markers in fixed rings and prints the probe data as JSON text. Each
 * ring has a running counter taken modulo its size, so new records overwrite the oldest and the
 * reports work out the oldest surviving number from the counter. A noted call passes the watch
 * list, is counted into the current frame, stored in detail and then held against the thresholds,
 * which may end in a trap. Environment switches are read on first use and remembered until the
 * reset.
 */
#include "runtime/execution/precise/interp_probes.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/plat_env.h"
#include "runtime/execution/dirty_dispatch.h"
#include "runtime/execution/execution_neighbours.h"
#include "runtime/execution/interrupt_diag.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/traps.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/memory.h"

extern "C" {
CallRetEntry g_callret_ring[kCallRetRing];
uint64_t g_callret_seq = 0;
uint32_t g_callret_lo = 0;
uint32_t g_callret_hi = 0;
int g_xprobe_frame_trip = 0;
int g_xprobe_stk_kb = 0;
int g_xprobe_warmup = 0;
int g_mixed_depth = 0;
XprobeSummary g_xsum[kXprobeSummaries];
uint64_t g_xsum_seq = 0;
XprobeDetail g_xdet[kXprobeDetails];
uint64_t g_xdet_seq = 0;
InsnLogRecord g_insn_log[kInsnLogRecords];
uint64_t g_insn_log_seq = 0;
uint32_t g_sd_watch_off = 0;
int g_insn_log_frozen = 0;
uint32_t g_insn_freeze_addr = 0, g_insn_freeze_nth = 0, g_insn_freeze_count = 0;
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kSite954 = 0x8001A954u;
constexpr uint32_t kDetailContext = 24;
// Space a report loop demands before it starts another row. A full row is shorter than its limit,
// so rows are left out whole rather than cut.
constexpr size_t kWatchedRoom = 240;
constexpr size_t kSummaryRoom = 160;
constexpr size_t kHistoryRoom = 96;
constexpr uint32_t kMarkerKindBase = 56;
constexpr const char* kOpNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

struct FrameSummary {
    int64_t frame = -1;  // none yet
    uint32_t crossings = 0;
    uint32_t a954 = 0;
    uint32_t depth_max = 0;
    uint32_t stk_max_kb = 0;
    uint64_t cycle_start = 0;
    uint32_t first_depth_frame = 0;
    uint64_t first_depth_cycle = 0;
    bool first_depth_seen = false;
};

struct Xprobe {
    uint32_t watch[kXprobeWatchMax] = {};
    int watch_n = 0;
    bool watch_read = false;
    bool thresholds_read = false;
    bool tripped = false;
    FrameSummary cur;
};

struct SdWatch {
    int read = 0;  // 0 not read yet
    uint32_t pc = 0;
    uint32_t printed = 0;
};

Xprobe s_xp;
SdWatch s_sd;
// The instrumented interpreter re-entry site has a record that nothing in
// this program updates; the report still lists it.
DirtyDispatchSite s_site_interp;

// ---- small bounded appender for the JSON reports ----
struct Out {
    char* buf;
    size_t size;
    size_t len;

    size_t room() const { return len < size ? size - len : 0; }
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!buf || len >= size) return;
        va_list ap;
        va_start(ap, fmt);
        int n = vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        // On truncation vsnprintf returns the length it wanted, so the length is held at size - 1,
        // where the terminator sits: size 16, len 10 and a 20-character result give 15.
        len = (size_t)n < size - len ? len + (size_t)n : size - 1;
    }
};

uint32_t frame_now() {
    return (uint32_t)s_frame_count;
}

// Measures from the top of the thread's stack down to this frame, in whole KiB. The bounds are
// asked for once per thread; a failed query yields 0 and is tried again at the next call.
uint32_t host_stack_kb() {
    static thread_local uintptr_t base = 0, size = 0;
    if (!base) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
        void* addr = nullptr;
        size_t sz = 0;
        pthread_attr_getstack(&attr, &addr, &sz);
        pthread_attr_destroy(&attr);
        base = (uintptr_t)addr + sz;
        size = sz;
    }
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    // On a guest-thread fiber the stack is not the thread's: nothing to measure.
    if (here > base || base - here > size) return 0;
    return (uint32_t)((base - here) / 1024);
}

// Compares without the top three address bits, so 0x8001A954 and 0xA001A954 both match the entry
// 0x0001A954. An empty list matches nothing, and then no call is recorded.
bool watched(uint32_t target) {
    uint32_t p = target & kPhysMask;
    for (int i = 0; i < s_xp.watch_n; i++)
        if (s_xp.watch[i] == p) return true;
    return false;
}

// Replaces the list; null empties it. Base 0 makes strtoul read 0x as hexadecimal, a leading 0 as
// octal and the rest as decimal. Parsing stops at the first token that is not a number and keeps
// the entries before it. "0x8001A954;0x80046264" gives 0x0001A954 and 0x00046264.
void parse_watch(const char* text) {
    s_xp.watch_n = 0;
    if (!text) return;
    const char* p = text;
    while (*p && s_xp.watch_n < kXprobeWatchMax) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') p++;
        if (!*p) break;
        char* end = nullptr;
        unsigned long v = strtoul(p, &end, 0);
        if (end == p) break;
        s_xp.watch[s_xp.watch_n++] = (uint32_t)v & kPhysMask;
        p = end;
    }
}

void read_thresholds() {
    if (s_xp.thresholds_read) return;
    s_xp.thresholds_read = true;
    struct Var {
        const char* name;
        int* value;
    } vars[] = {{"PSX_XPROBE_FRAME_TRIP", &g_xprobe_frame_trip},
                {"PSX_XPROBE_STK_KB", &g_xprobe_stk_kb},
                {"PSX_XPROBE_WARMUP", &g_xprobe_warmup}};
    for (const Var& v : vars) {
        const char* text = plat_env_cached(v.name);
        if (text && *text) *v.value = atoi(text);
    }
}

// The cycle count runs from the frame's first watched crossing to the moment of this push, not to
// the end of the frame.
void push_summary() {
    const FrameSummary& c = s_xp.cur;
    if (c.frame < 0) return;
    g_xsum[g_xsum_seq % kXprobeSummaries] = {
        (uint32_t)c.frame, c.crossings,  c.a954,
        c.depth_max,       c.stk_max_kb, psx_get_cycle_count() - c.cycle_start};
    g_xsum_seq++;
}

void count_crossing(uint32_t target) {
    FrameSummary& c = s_xp.cur;
    const uint32_t frame = frame_now();
    const uint32_t a954 = (target & kPhysMask) == (kSite954 & kPhysMask) ? 1 : 0;
    // The signed 64-bit -1 differs from every 32-bit frame number, so frame 0 also opens a summary
    // of its own.
    if (c.frame != (int64_t)frame) {
        push_summary();
        g_mixed_depth = 0;
        c.frame = frame;
        c.crossings = 1;
        c.a954 = a954;
        c.depth_max = 0;
        c.stk_max_kb = 0;
        c.cycle_start = psx_get_cycle_count();
        return;
    }
    c.crossings++;
    c.a954 += a954;
    if ((uint32_t)g_mixed_depth > c.depth_max) c.depth_max = (uint32_t)g_mixed_depth;
    if (g_mixed_depth > 0 && !c.first_depth_seen) {
        c.first_depth_seen = true;
        c.first_depth_frame = frame;
        c.first_depth_cycle = psx_get_cycle_count();
    }
}

// The report lists pass different limits: with 6, op 6 prints as RES; with 5, it prints as "?".
// The limit must stay below 7, the table length.
const char* op_name(uint8_t op, uint8_t last_named) {
    return op <= last_named ? kOpNames[op] : "?";
}

void put_detail(Out& o, const XprobeDetail& d, bool first, uint8_t last_named, bool with_irq) {
    o.put(
        "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":"
        "\"0x%08X\","
        "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
        first ? "" : ",", d.frame, (unsigned long long)d.cycle, op_name(d.op, last_named), d.site, d.source,
        d.target, d.r2_or_r4, d.sp, d.ra, d.depth, d.stk_kb);
    if (with_irq) o.put(",\"ist\":\"0x%X\",\"imk\":\"0x%X\"", d.istat, d.imask);
    o.put("}");
}

// After 16390 records this is 6, since records 0 to 5 have been overwritten.
uint64_t oldest_detail() {
    return g_xdet_seq > kXprobeDetails ? g_xdet_seq - kXprobeDetails : 0;
}

// The text ends in a comma and a newline, so it is a fragment to be placed inside an object with
// another member after it.
void put_site(Out& o, const char* name, const DirtyDispatchSite& s) {
    o.put("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name,
          s.max_per_frame, s.cur_frame, s.cur_count);
    uint32_t first = s.frame_changes > kDirtySiteHistory ? s.frame_changes - kDirtySiteHistory : 0;
    for (uint32_t i = first; i < s.frame_changes && o.room() >= kHistoryRoom; i++) {
        const DirtySiteFrame& h = s.history[i % kDirtySiteHistory];
        o.put("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", i == first ? "" : ",", h.frame, h.count,
              (unsigned long long)h.cycle);
    }
    o.put("]},\n");
}

// Counters are cut to 32 bits at both ends of a call. The unsigned difference still holds across a
// wrap: 3 minus 0xFFFFFFFE is 5.
uint32_t low32(uint64_t v) {
    return (uint32_t)v;
}

uint64_t native_dispatches() {
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
    return n;
}

uint32_t freeze_counter() {
    uint64_t checks = 0;
    psx_get_freeze_diag(&checks, nullptr, nullptr, nullptr, nullptr, nullptr);
    return low32(checks);
}

}  // namespace

extern "C" {

int callret_armed(void) {
    return g_callret_lo < g_callret_hi ? 1 : 0;
}

CallRetEntry* callret_begin(CPUState* cpu, uint32_t pc, uint32_t target) {
    // The range is half open and pc is compared as given, without masking, so the bounds must use
    // the same address segment as pc.
    if (!callret_armed() || pc < g_callret_lo || pc >= g_callret_hi) return nullptr;
    // The returned pointer is a ring slot, so it belongs to this call only until 64 further calls
    // have been opened.
    CallRetEntry* e = &g_callret_ring[g_callret_seq++ % kCallRetRing];
    *e = CallRetEntry{};
    e->cycle = psx_get_cycle_count();
    e->frame = frame_now();
    e->pc = pc;
    e->target = target;
    e->sp = cpu->gpr[29];
    e->ra = cpu->gpr[31];
    e->r16 = cpu->gpr[16];
    e->r19 = cpu->gpr[19];
    e->native_hits = low32(native_dispatches());
    e->interp_runs = low32(g_dirty_ram_blocks_run);
    e->freeze_diag = freeze_counter();
    return e;
}

void callret_end(CallRetEntry* e, CPUState* cpu, uint32_t outcome) {
    if (!e) return;
    e->outcome = outcome;
    e->pc_after = cpu->pc;
    e->ra_after = cpu->gpr[31];
    e->sp_after = cpu->gpr[29];
    e->r16_after = cpu->gpr[16];
    e->r19_after = cpu->gpr[19];
    e->r2_after = cpu->gpr[2];
    e->bail_after = g_psx_call_bail;
    e->rfe_escape_pending = g_rfe_escape_pending;
    e->escape_reason = g_exc_escape_reason;
    e->in_exception = psx_get_in_exception() ? 1 : 0;
    e->native_hits = low32(native_dispatches()) - e->native_hits;
    e->interp_runs = low32(g_dirty_ram_blocks_run) - e->interp_runs;
    e->freeze_diag = freeze_counter() - e->freeze_diag;
    e->func_end = g_debug_current_func_addr;
}

void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_xp.tripped = false;
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stk_kb;
    g_xprobe_warmup = warmup;
}

void dirty_ram_xprobe_watch_set(const char* text) {
    parse_watch(text);
    // Marked as read so that the environment's list cannot replace this one at the next noted
    // call.
    s_xp.watch_read = true;
}

int dirty_ram_xprobe_watch_get(int index, uint32_t* addr) {
    if (index < 0 || index >= s_xp.watch_n) return 0;
    if (addr) *addr = s_xp.watch[index];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) {
    return s_xp.watch_n;
}

void dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t source, int kind) {
    if (!s_xp.watch_read) {
        s_xp.watch_read = true;
        const char* env = plat_env_cached("PSX_XPROBE_WATCH");
        if (env && *env) parse_watch(env);
    }
    if (!watched(target)) return;
    // Must come before the detail is stored, since it makes cur describe the present frame, which
    // the stack maximum and the threshold checks rely on.
    count_crossing(target);
    FrameSummary& c = s_xp.cur;
    const uint32_t stk = host_stack_kb();
    if (stk > c.stk_max_kb) c.stk_max_kb = stk;
    XprobeDetail& d = g_xdet[g_xdet_seq++ % kXprobeDetails];
    // A nonzero kind stores r2, which holds a function result in the MIPS calling convention; kind
    // 0 stores r4, the first argument. The depth is limited to 0..65535 to fit its 16-bit field.
    d = {frame_now(),
         psx_get_cycle_count(),
         source,
         target,
         kind ? cpu->gpr[2] : cpu->gpr[4],
         cpu->gpr[29],
         cpu->gpr[31],
         stk,
         i_stat,
         i_mask,
         (uint16_t)(g_mixed_depth > 0xFFFF ? 0xFFFF : (g_mixed_depth < 0 ? 0 : g_mixed_depth)),
         kXprobeOpCallNote,
         (uint8_t)(kind + kXprobeSiteBase)};
    read_thresholds();
    // Frames below the warm-up number are recorded but cannot trip: with a warm-up of 60, frame 60
    // is the first that can.
    if (s_xp.tripped || c.frame < g_xprobe_warmup) return;
    // The comparison is strict, so a limit of 100 fires on crossing 101 of one frame; 0 or less
    // turns the check off.
    const bool crossings = g_xprobe_frame_trip > 0 && c.crossings > (uint32_t)g_xprobe_frame_trip;
    const bool stack = g_xprobe_stk_kb > 0 && stk > (uint32_t)g_xprobe_stk_kb;
    if (!crossings && !stack) return;
    // Set before the trap, so a report written from it already says tripped, and later calls
    // return above until the probe is armed again.
    s_xp.tripped = true;
    trap_crash(
        "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold "
        "— see "
        "xprobe rings)");
}

int dirty_ram_xprobe_json(char* buf, size_t size) {
    // Adds a row for the frame still being counted, so its figures so far appear in the summary;
    // the same frame gets another row at its next push.
    push_summary();
    Out o{buf, size, 0};
    if (buf && size) buf[0] = 0;
    const FrameSummary& c = s_xp.cur;
    o.put(
        "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    \"first_depth_frame\": "
        "%u, "
        "\"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
        s_xp.tripped ? 1 : 0, (uint32_t)c.frame, g_mixed_depth, c.first_depth_frame,
        (unsigned long long)c.first_depth_cycle, g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup);
    o.put("    \"watched\": [");
    bool first = true;
    for (uint64_t i = oldest_detail(); i < g_xdet_seq && o.room() >= kWatchedRoom; i++) {
        const XprobeDetail& d = g_xdet[i % kXprobeDetails];
        if (!watched(d.target)) continue;
        put_detail(o, d, first, 6, false);
        first = false;
    }
    o.put("],\n    \"summary\": [");
    const uint64_t sum_first = g_xsum_seq > kXprobeSummaries ? g_xsum_seq - kXprobeSummaries : 0;
    for (uint64_t i = sum_first; i < g_xsum_seq && o.room() >= kSummaryRoom; i++) {
        const XprobeSummary& s = g_xsum[i % kXprobeSummaries];
        o.put("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
              i == sum_first ? "" : ",", s.frame, s.crossings, s.a954, (int)s.depth_max, s.stk_kb,
              (unsigned long long)s.cycles);
    }
    o.put("],\n    \"detail\": [");
    // The detail begins 24 records ahead of the first one held from the current frame, or 24 from
    // the end when there is none. A first record at 100 gives 76, one at 10 gives 0.
    uint64_t start = g_xdet_seq > kDetailContext ? g_xdet_seq - kDetailContext : 0;
    for (uint64_t i = oldest_detail(); i < g_xdet_seq; i++) {
        if ((int64_t)g_xdet[i % kXprobeDetails].frame != c.frame) continue;
        start = i > kDetailContext ? i - kDetailContext : 0;
        break;
    }
    // The added context may reach back to overwritten records, so the start is moved up to the
    // oldest one held.
    if (start < oldest_detail()) start = oldest_detail();
    for (uint64_t i = start; i < g_xdet_seq && o.room() >= kWatchedRoom; i++)
        put_detail(o, g_xdet[i % kXprobeDetails], i == start, 5, true);
    o.put("]\n  }");
    return (int)o.len;
}

int dirty_ram_re954_json(char* buf, size_t size) {
    Out o{buf, size, 0};
    if (buf && size) buf[0] = 0;
    put_site(o, "reentry_interp_8001A954", s_site_interp);
    put_site(o, "dispatch_8001A954", g_site_dd954);
    put_site(o, "dispatch_80046264", g_site_dd264);
    return (int)o.len;
}

// The variable is read as hexadecimal, with or without 0x, and a missing or zero value turns the
// watch off. After the eighth line the next call raises the off flag, whatever its pc. A null cpu
// is accepted and prints sr as 0.
void sd_watch(const char* label, CPUState* cpu, uint32_t pc, int result) {
    if (!s_sd.read) {
        const char* v = plat_env_cached("SD_WATCH_PC");
        s_sd.pc = v ? (uint32_t)strtoul(v, nullptr, 16) : 0;
        s_sd.read = 1;
    }
    if (!s_sd.pc || s_sd.printed >= kSdWatchLines) {
        g_sd_watch_off = 1;
        return;
    }
    if (pc != s_sd.pc) return;
    s_sd.printed++;
    fprintf(stderr,
            "[sd-watch] %s pc=%08X cycle=%llu precise=%d istat=%08X imask=%08X sr=%08X inexc=%d cooldown=%d "
            "result=%d\n",
            label, pc, (unsigned long long)psx_get_cycle_count(), (int)g_precise_mode, i_stat, i_mask,
            cpu ? cpu->cop0[kCop0Sr] : 0, psx_get_in_exception(), psx_interrupt_cooldown_active(), result);
}

uint32_t dirty_ram_log_marker(uint32_t a, uint32_t b, uint32_t kind) {
    const uint32_t frame = frame_now();
    if (g_insn_log_frozen) return frame;
    InsnLogRecord& r = g_insn_log[g_insn_log_seq % kInsnLogRecords];
    r = InsnLogRecord{};
    r.seq = g_insn_log_seq++;
    r.a = a;
    r.b = b;
    r.frame = frame;
    // The kind is stored relative to 56, so 58 becomes 2; values from 56 to 311 fit the byte.
    r.kind = (uint8_t)(kind - kMarkerKindBase);
    return frame;
}

void dirty_ram_insn_freeze_note(uint32_t target) {
    // Only the target is masked here, so the stored address must already be physical to match.
    if (!g_insn_freeze_addr || (target & kPhysMask) != g_insn_freeze_addr) return;
    // Testing for equality freezes the log once: with nth 3 the third match does it, and the
    // matches after it leave the flag alone.
    if (++g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
}

void interp_probes_reset(void) {
    memset(g_callret_ring, 0, sizeof(g_callret_ring));
    g_callret_seq = 0;
    g_callret_lo = g_callret_hi = 0;
    g_xprobe_frame_trip = g_xprobe_stk_kb = g_xprobe_warmup = 0;
    g_mixed_depth = 0;
    // Only the counters go back to zero; the reports read no row at or beyond them, so the old
    // rows stay unseen.
    g_xsum_seq = g_xdet_seq = 0;
    g_insn_log_seq = 0;
    g_insn_log_frozen = 0;
    s_xp = Xprobe{};
    s_sd = SdWatch{};
    g_sd_watch_off = 0;
}

}  // extern "C"

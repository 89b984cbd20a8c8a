#include "debug/traces/fntrace.h"

#include "debug/traces/parity_trace.h"
#include "debug/traces/traces_neighbours.h"
#include "platform/plat_env.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/dispatch_watch.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kSegmentHeadMask = 0x1FFFFFC0u;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kCurrentThreadWord = 0x108u;
constexpr uint32_t kRegionMask = 0xFFFFu;
constexpr int kRegA0 = 4, kRegS3 = 19, kRegSp = 29, kRegRa = 31;

int s_arm_record_all = 0;
int s_arm_count = 0;
uint32_t s_arm_targets[kFnTraceMaxTargets];
int s_env_record_all = -1;  // not read yet
// s_arm_record_all | s_arm_count | s_env_record_all, kept by their setters
// with the dispatch watch's record bit.
int s_record_any = -1;
uint32_t s_spdom_prev_sp = 0;
uint64_t s_bail_seen = 0;

bool is_armed_target(uint32_t target) {
    for (int i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == target) return true;
    return false;
}

void note_recording() {
    s_record_any = s_arm_record_all | s_arm_count | s_env_record_all;
    psx_dispatch_watch_set(kDispatchWatchRecord, s_record_any != 0);
}

bool env_record_all() {
    if (s_env_record_all < 0) {
        s_env_record_all = plat_env_flag("PSX_FNTRACE_ALL");
        note_recording();
    }
    return s_env_record_all != 0;
}

uint32_t parity_rw_cb(CPUState* cpu, uint32_t address) {
    return cpu && cpu->read_word ? cpu->read_word(address) : 0;
}

// A dispatch whose stack pointer left the 64 KiB region of the one before.
[[gnu::noinline]] void note_stack_region(uint32_t target, uint32_t ra, uint32_t sp) {
    if (s_spdom_prev_sp != 0) {
        uint32_t word = psx_read_word(kCurrentThreadWord);
        if (word != 0) word = psx_read_word(word & kPhysMask);
        SpDomRecord& r = g_spdom_ring[g_spdom_seq % kSpDomEntries];
        r = SpDomRecord{g_spdom_seq,
                        psx_get_cycle_count(),
                        s_spdom_prev_sp,
                        sp,
                        target,
                        ra,
                        word,
                        static_cast<uint32_t>(s_frame_count)};
        ++g_spdom_seq;
    }
    s_spdom_prev_sp = sp;
}

// What follows the dispatch tail of a dispatch that traces or records.
[[gnu::noinline]] void record_rest(CPUState* cpu, uint32_t target, uint32_t ra, uint32_t sp) {
    if (g_parity_trace_armed) parity_trace_record(0, target, ra, sp, target, parity_rw_cb, cpu);
    if (g_psx_bail_flattened != s_bail_seen) {
        s_bail_seen = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }
    if (!g_psx_game_started) fntrace_maybe_mark_game_started(cpu, target);

    const int frozen = g_insn_log_frozen;
    if ((target & kSegmentHeadMask) == 0) g_insn_log_frozen = 1;
    if (!env_record_all() && !s_arm_record_all && !is_armed_target(target)) return;
    if (frozen) return;
    FnTraceRecord& e = g_fntrace_ring[g_fntrace_seq % kFnTraceEntries];
    e = FnTraceRecord{static_cast<uint32_t>(s_frame_count),
                      target,
                      ra,
                      cpu->gpr[kRegA0],
                      cpu->gpr[kRegA0 + 1],
                      cpu->gpr[kRegA0 + 2],
                      cpu->gpr[kRegA0 + 3],
                      cpu->gpr[kRegS3],
                      sp};
    ++g_fntrace_seq;
}

[[gnu::always_inline]] inline void note_tail(uint32_t target, uint32_t ra, uint32_t sp) {
    const uint64_t seq = g_disp_tail_seq;
    DispTailRecord* tail = &g_disp_tail[seq % kDispTailEntries];
    tail->cycle = psx_get_cycle_count_inline();
    // Relaxed stores keep the compiler from pairing these two through the
    // vector registers, which costs more than two plain stores.
    __atomic_store_n(&tail->target, target, __ATOMIC_RELAXED);
    __atomic_store_n(&tail->ra, ra, __ATOMIC_RELAXED);
    tail->sp = sp;
    g_disp_tail_seq = seq + 1;
}

// A dispatch with a hook armed, a stack change or anything to trace.
[[gnu::noinline]] void record_full(CPUState* cpu, uint32_t target) {
    if (g_ls_replay_active) return;
    const uint32_t ra = cpu->gpr[kRegRa];
    const uint32_t sp = cpu->gpr[kRegSp];
    if (g_mod_runtime_dispatch_armed) mod_runtime_on_dispatch(target);
    note_tail(target, ra, sp);
    if ((s_spdom_prev_sp ^ sp) > kRegionMask) note_stack_region(target, ra, sp);
    if (g_text_xlate_dispatch_armed) text_xlate_on_dispatch(cpu, target);
    if (g_parity_trace_armed == 0 && g_psx_bail_flattened == s_bail_seen &&
        s_record_any == 0 && g_psx_game_started) {
        if ((target & kSegmentHeadMask) == 0) g_insn_log_frozen = 1;
        return;
    }
    record_rest(cpu, target, ra, sp);
}

bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';';
}

}  // namespace

extern "C" {

// Zero static storage: pages are committed only once written.
FnTraceRecord g_fntrace_ring[kFnTraceEntries];
uint64_t g_fntrace_seq = 0;
DispTailRecord g_disp_tail[kDispTailEntries];
uint64_t g_disp_tail_seq = 0;
SpDomRecord g_spdom_ring[kSpDomEntries];
uint64_t g_spdom_seq = 0;

int fntrace_dispatched(CPUState* cpu, uint32_t target) {
    const uint32_t sp = cpu->gpr[kRegSp];
    // The usual dispatch: nothing in the dispatch watch (no replay, no mod or
    // translation hook armed, no parity trace, nothing armed or pending to
    // record, the game running), the stack in the region of the dispatch
    // before and no new flattened bail. It only writes the tail ring, so it
    // needs no stack frame; anything else takes the full record, which may
    // reach much of the runtime (a replay records nothing and changes
    // nothing, so it answers the usual case).
    if (__builtin_expect(g_dispatch_watch != 0 || (s_spdom_prev_sp ^ sp) > kRegionMask ||
                             g_psx_bail_flattened != s_bail_seen,
                         0)) {
        if (g_ls_replay_active) return 1;
        record_full(cpu, target);
        return 0;
    }
    note_tail(target, cpu->gpr[kRegRa], sp);
    if ((target & kSegmentHeadMask) == 0) g_insn_log_frozen = 1;
    return 1;
}

void fntrace_record(CPUState* cpu, uint32_t target) {
    (void)fntrace_dispatched(cpu, target);
}

void fntrace_arm(int value) {
    if (value == 0) {
        fntrace_arm_clear();
        return;
    }
    if (value == -1) {
        s_arm_record_all = 1;
        note_recording();
        return;
    }
    const uint32_t target = static_cast<uint32_t>(value);
    if (is_armed_target(target) || s_arm_count >= kFnTraceMaxTargets) return;
    s_arm_targets[s_arm_count++] = target;
    note_recording();
}

void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
    note_recording();
    std::memset(s_arm_targets, 0, sizeof(s_arm_targets));
}

int fntrace_arm_count(void) {
    return s_arm_count;
}

uint32_t fntrace_arm_get(unsigned i) {
    return i < static_cast<unsigned>(s_arm_count) ? s_arm_targets[i] : 0;
}

void fntrace_arm_from_env(const char* name) {
    const char* p = name ? std::getenv(name) : nullptr;
    if (p == nullptr) return;
    while (*p) {
        if (is_separator(*p)) {
            ++p;
            continue;
        }
        if (strncasecmp(p, "ALL", 3) == 0 && (p[3] == '\0' || is_separator(p[3]))) {
            fntrace_arm(-1);
            p += 3;
            continue;
        }
        char* end = nullptr;
        const unsigned long value =
            std::isdigit(static_cast<unsigned char>(*p)) ? std::strtoul(p, &end, 0) : 0;
        if (end == nullptr || end == p) {
            while (*p && !is_separator(*p)) ++p;
            continue;
        }
        fntrace_arm(static_cast<int>(static_cast<uint32_t>(value)));
        p = end;
    }
}

void fntrace_clear(void) {
    g_fntrace_seq = 0;
}

uint64_t psx_fntrace_seq(void) {
    return g_fntrace_seq;
}

void psx_fntrace_entry(uint32_t index, PsxFnTraceEntry* out) {
    if (out == nullptr) return;
    const FnTraceRecord& e = g_fntrace_ring[index % kFnTraceEntries];
    *out = PsxFnTraceEntry{index, e.frame, e.target, e.ra, e.sp, e.a0, e.a1};
}

}  // extern "C"

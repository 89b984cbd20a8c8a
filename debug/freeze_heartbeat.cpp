/*
 * A watchdog thread ticks about every 100 ms: it snapshots the machine, adds a sample to a ring,
 * judges the newest samples for a wedge and rewrites a small JSON heartbeat file. When the dump
 * policy agrees, write_dump streams a larger JSON file with the ring, the debug server's traces,
 * main-thread stacks and the CPU state. A dump can also be requested for a frame through
 * PSX_DUMP_AT_FRAME, or come from a fatal stop on the calling thread. Dumps share static buffers,
 * so an atomic flag admits one at a time. Attach comes before the first tick, as it sets the
 * backend name and the thread to sample.
 */
#include "debug/freeze_heartbeat.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "debug/crash_trace.h"
#include "debug/crash_trace_sources.h"
#include "runtime/machine/fatal.h"
#include "debug/report_text.h"
#include "debug/server/debug_dirty_diag.h"
#include "debug/server/debug_fn_trace.h"
#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_thread_trace.h"
#include "debug/server/debug_wtrace_cmds.h"
#include "platform/plat_crash.h"
#include "platform/plat_thread.h"

#ifdef QUELVARON_HAVE_LIBDW
#include <elfutils/libdwfl.h>
#endif

namespace {

// Must not drop below kSpinTicks: classify_ring looks back that many samples and reports no spin
// while the ring holds fewer.
constexpr uint32_t kRingSize = 64;
// Samples judged for a wedge. At about 100 ms a tick, 20 of them span some 1.9 seconds.
constexpr uint32_t kWindow = 20;
// A spin must stay pinned for twice the window, about 4 seconds, before it counts.
constexpr uint32_t kSpinTicks = 40;
// Tied to the nine-value limit in freeze_distinct_add: the ninth distinct function is what exceeds
// this maximum.
constexpr int32_t kDiversityMax = 8;
constexpr uint64_t kReentryStormPerFrame = 20000;
constexpr uint64_t kSlowFrames = 9;
constexpr uint32_t kEpisodeHealthy = 20;
// About a minute of ticks without a wedge, after which a used dump slot may be refilled.
constexpr uint32_t kRefillHealthy = 600;
constexpr uint32_t kSlotFailures = 3;
// Two slots (hard and other), each used once and refilled at most once, give 2 x 2 = 4. This value
// is only reported in the heartbeat; the limiting is done by the slot flags in FreezeDumpPolicy,
// so the two must be kept in step.
constexpr uint32_t kAutomaticDumpLimit = 4;
constexpr uint32_t kStackFrames = 128;
constexpr uint32_t kStackSamples = 8;
constexpr unsigned kFrameHistoryExport = 3600;
constexpr uint32_t kSampleTimeoutMs = 200;
constexpr size_t kHeartbeatBytes = 65536;
constexpr size_t kDumpBufferBytes = 65536;
constexpr size_t kReasonField = 384;
constexpr const char* kHeartbeatFile = "psx_freeze_heartbeat.json";
constexpr const char* kHeartbeatTemp = "psx_freeze_heartbeat.json.tmp";
constexpr const char* kDumpAtFrameRefused =
    "[freeze] PSX_DUMP_AT_FRAME is not a frame count of 1 or more; no dump is requested\n";

// One tick's reading. The counters are running totals, so rates come from the difference between
// two samples, and a pair of profile_total values bounds the profile entries recorded between
// them.
struct Sample {
    uint64_t frame, cycles, reentry_blocks, insns;
    uint32_t cur_fn, store_pc, i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exception, mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    uint64_t profile_total;
};

char s_backend[32] = "psx-runtime";
plat_sample_target s_main{};
bool s_main_known = false;
std::atomic<bool> s_started{false};
std::atomic<int32_t> s_paused{0};
int32_t s_last_wedge_kind = 0;
// Consecutive ticks, the current one included, on which same_place held; 0 while paused.
uint32_t s_spin_pinned_ticks = 0;
// Pins that lasted 20 to 39 ticks and then moved on: long waits that ended before they could count
// as a spin.
uint32_t s_spin_waits_ended = 0;
FreezeDumpPolicy s_policy{};
// Guards s_dump_buffer and the stack arrays, since the watchdog and a fatal stop on another thread
// can both ask for a dump.
std::atomic<int32_t> s_dump_in_progress{0};
std::atomic<uint32_t> s_dump_sequence{0};
// 0 means that no dump was requested; the parser refuses 0 as a frame, so the two cannot be
// confused.
uint64_t s_requested_dump_frame = 0;
uint32_t s_requested_dumps = 0;
uint32_t s_requested_dump_attempts = 0;
bool s_requested_dump_parsed = false;
std::atomic<bool> s_fatal_dumped{false};
Sample s_ring[kRingSize];
// Slot the next sample goes to. Once the ring is full this is also the oldest sample, which gets
// overwritten.
uint32_t s_ring_head = 0;
uint32_t s_ring_count = 0;
// Epoch seconds of the current tick. It is set before take_sample and write_dump run, because both
// read it for the sample's time and the dump's file name.
int64_t s_tick_wall = 0;

std::thread s_thread;
std::mutex s_stop_mutex;
std::condition_variable s_stop_cv;
bool s_stop = false;

// The heartbeat has a buffer apart from the dump's, so building one never disturbs the other. Both
// are static, which avoids allocation and keeps 64 KiB off the stack of whichever thread writes.
char s_heartbeat[kHeartbeatBytes];
char s_dump_buffer[kDumpBufferBytes];
// One row of program counters per stack sample. The matching s_stack_counts entry holds the row's
// depth, or a negative number when the thread gave no stack.
uint64_t s_stack_pcs[kStackSamples][kStackFrames];
int32_t s_stack_counts[kStackSamples];

// ---- environment ----

void parse_dump_at_frame(void) {
    // The flag makes a repeated attach harmless: the variable is read, and a bad value reported,
    // only once.
    if (s_requested_dump_parsed) return;
    s_requested_dump_parsed = true;
    const char* text = std::getenv("PSX_DUMP_AT_FRAME");
    if (!text || !*text) return;
    uint64_t value = 0;
    bool ok = true;
    for (const char* p = text; *p && ok; p++) {
        // The limit is tested before multiplying. The largest value let through gives
        // 1844674407370955160 x 10 + 9 = 18446744073709551609, which still fits in 64 bits. Signs,
        // spaces and hex digits are refused too.
        if (*p < '0' || *p > '9' || value > 1844674407370955160ull) ok = false;
        else value = value * 10 + (uint64_t)(*p - '0');
    }
    if (!ok || value == 0) {
        std::fputs(kDumpAtFrameRefused, stderr);
        return;
    }
    s_requested_dump_frame = value;
}

// ---- samples ----

Sample take_sample(const FreezeSnapshot& f) {
    // Zero-initialised first, so a field that is added to Sample but not copied here reads 0.
    Sample s{};
    s.frame = f.frame;
    s.cycles = f.cycles;
    s.reentry_blocks = f.reentry_blocks;
    s.insns = f.insns_run;
    s.cur_fn = f.cur_fn;
    s.store_pc = f.store_pc;
    s.i_stat = f.i_stat;
    s.sio_stat = f.sio_stat;
    s.sio_ctrl = f.sio_ctrl;
    s.in_exception = (uint8_t)(f.in_exception ? 1 : 0);
    s.mc_max = (uint8_t)f.mc_max_state;
    s.wall = s_tick_wall;
    s.tcp_ms = f.tcp_send_stall_ms;
    s.t1_count = f.t1_count;
    s.t1_irq_fired = f.t1_irq_fired;
    s.profile_total = f.profile_total;
    return s;
}

// The i-th held sample, oldest first.
const Sample& held(uint32_t i) {
    // Adding kRingSize before subtracting keeps the unsigned sum from wrapping. With head 3 and a
    // full ring, i = 0 gives (3 + 64 - 64) % 64 = slot 3; with head 5 and 5 samples it gives slot
    // 0. The caller must keep i below s_ring_count.
    return s_ring[(s_ring_head + kRingSize - s_ring_count + i) % kRingSize];
}

// Frame and cycle counts are left out on purpose: they keep advancing during a spin, while these
// three stand still.
bool same_place(const Sample& a, const Sample& b) {
    return a.cur_fn == b.cur_fn && a.store_pc == b.store_pc && a.insns == b.insns;
}

// Has the callback signature freeze_wedge_classify expects, so the classifier itself needs no link
// to the machine.
int32_t mdec_active(uint32_t frames) {
    return crash_source_mdec_recently_active(frames);
}

// Judges the newest kWindow samples; the caller must make sure the ring holds that many. Other
// wedge kinds are returned from the first pass, while a spin has to survive three further tests:
// the profile's function diversity, the longer pin, and MDEC activity over that longer span.
int32_t classify_ring(void) {
    FreezeWindowSample window[kWindow];
    for (uint32_t i = 0; i < kWindow; i++) {
        const Sample& s = held(s_ring_count - kWindow + i);
        window[i] = FreezeWindowSample{s.frame, s.reentry_blocks, s.insns, s.cur_fn, s.store_pc};
    }
    // A diversity of -1 means unknown and does not rule out a spin. The profile is scanned only if
    // this cheaper pass already suspects one.
    int32_t kind = freeze_wedge_classify(window, kWindow, -1, mdec_active);
    if (kind != FREEZE_WEDGE_SPIN) return kind;
    const Sample& oldest = held(s_ring_count - kWindow);
    const Sample& newest = held(s_ring_count - 1);
    // Samples look at one instant per tick, so a busy program can appear to sit in one function by
    // chance. The profile entries recorded between the two ends show whether it really did.
    int32_t diversity = freeze_window_fn_diversity(oldest.profile_total, newest.profile_total,
                                                   crash_source_profile_oldest(), crash_source_profile_sample);
    kind = freeze_wedge_classify(window, kWindow, diversity, mdec_active);
    if (kind != FREEZE_WEDGE_SPIN) return kind;
    // Both tests are needed: the second keeps the look-back below inside the held samples.
    if (s_spin_pinned_ticks < kSpinTicks || s_ring_count < kSpinTicks) return FREEZE_WEDGE_NONE;
    // Repeats the MDEC question for the full 40 samples, as the classifier asked only about 20. If
    // they run from frame 1000 to 1240, it asks about 241 frames.
    uint64_t frames = newest.frame - held(s_ring_count - kSpinTicks).frame;
    return mdec_active((uint32_t)(frames + 1)) ? FREEZE_WEDGE_NONE : FREEZE_WEDGE_SPIN;
}

// ---- text pieces shared by the dump and the heartbeat ----

const char* wedge_name(int32_t kind) {
    static const char* const kNames[] = {"unknown", "hard_freeze", "reentry_storm", "slow_frames", "fatal",
                                         "spin_freeze"};
    // Kinds outside 1 to 5 read as "unknown", so the table is never indexed out of bounds.
    return (kind >= 1 && kind <= 5) ? kNames[kind] : "unknown";
}

void put_sample(ReportText* t, const Sample& s) {
    report_text_put(t,
                    "{\"wall\": %lld, \"frame\": %llu, \"cyc\": %llu, \"exc_re\": %llu, \"dirty_insns\": %llu, "
                    "\"cur_fn\": \"0x%08X\", \"store_pc\": \"0x%08X\", \"i_stat\": \"0x%08X\", \"sio_stat\": \"0x%04X\", "
                    "\"sio_ctrl\": \"0x%04X\", \"in_exc\": %u, \"mc_max\": %u, \"t1_count\": %u, \"t1_irq_fired\": %llu, "
                    "\"tcp_ms\": %llu}",
                    (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles,
                    (unsigned long long)s.reentry_blocks, (unsigned long long)s.insns, s.cur_fn, s.store_pc, s.i_stat,
                    s.sio_stat, s.sio_ctrl, s.in_exception, s.mc_max, s.t1_count,
                    (unsigned long long)s.t1_irq_fired, (unsigned long long)s.tcp_ms);
}

// Opens the JSON object and leaves it open after a trailing comma; the caller must add more fields
// and the closing brace. The heartbeat flag adds the cooldown and pending serial interrupt fields,
// which dumps do not carry.
void put_head(ReportText* t, const FreezeSnapshot& f, bool heartbeat) {
    report_text_put(t,
                    "{\n  \"backend\": \"%s\",\n  \"wall_clock_epoch\": %lld,\n  \"frame_count\": %llu,\n"
                    "  \"psx_cycle_count\": %llu,\n  \"current_func\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n"
                    "  \"total_checks\": %llu,\n  \"dispatch_count\": %u,\n  \"in_exception\": %u,\n",
                    s_backend, (long long)s_tick_wall, (unsigned long long)f.frame, (unsigned long long)f.cycles,
                    f.cur_fn, f.store_pc, (unsigned long long)f.total_checks, f.dispatch_count, f.in_exception);
    if (heartbeat)
        report_text_put(t, "  \"post_exception_cooldown\": %llu,\n", (unsigned long long)f.cooldown_left);
    report_text_put(t, "  \"exception_entries\": %llu,\n  \"exception_reentry_blocks\": %llu,\n",
                    (unsigned long long)f.exception_entries, (unsigned long long)f.reentry_blocks);
    if (heartbeat)
        report_text_put(t, "  \"sio_irq_pending\": %d,\n  \"sio_irq_countdown\": %u,\n", f.sio_irq_pending,
                        f.sio_irq_countdown);
    report_text_put(t,
                    "  \"sio_stat\": \"0x%04X\",\n  \"sio_ctrl\": \"0x%04X\",\n  \"sio_card_active\": %d,\n"
                    "  \"i_stat\": \"0x%08X\",\n  \"i_mask\": \"0x%08X\",\n  \"mc_max_state\": %u,\n  \"tx_writes\": %u,\n"
                    "  \"dirty_ram_blocks\": %llu,\n  \"dirty_ram_insns\": %llu,\n  \"dirty_pump_max_gap_insns\": %llu,\n"
                    "  \"dirty_pump_count\": %llu,\n",
                    f.sio_stat, f.sio_ctrl, f.sio_card_active, f.i_stat, f.i_mask, f.mc_max_state, f.tx_writes,
                    (unsigned long long)f.blocks_run, (unsigned long long)f.insns_run,
                    (unsigned long long)f.pump_max_gap_insns, (unsigned long long)f.pump_count);
}

// The bail counters the runtime keeps; flattened and anomalous bails are not counted there.
void put_bail_counts(ReportText* t, const FreezeSnapshot& f) {
    report_text_put(t,
                    "  \"tcp_send_stall_ms\": %llu,\n  \"tcp_clients_dropped\": %llu,\n  \"bail_first\": %llu,\n"
                    "  \"bail_resolved\": %llu,\n  \"bail_flattened\": 0,\n  \"bail_anomaly\": 0,\n",
                    (unsigned long long)f.tcp_send_stall_ms, (unsigned long long)f.tcp_clients_dropped,
                    (unsigned long long)f.bail_first, (unsigned long long)f.bail_resolved);
}

// Writes the last fields, without a trailing comma. Both callers keep 8192 bytes free for it, of
// which the scratchpad alone takes 2048 as hex digits.
void put_cpu_text(ReportText* t) {
    static const CPUState kNone{};
    const CPUState* cpu = crash_source_cpu();
    // With no CPU registered the fields are still written, all zero, so the JSON keeps its shape.
    if (!cpu) cpu = &kNone;
    uint32_t sr = cpu->cop0[12];
    report_text_put(t,
                    "  \"cpu\": {\"pc\": \"0x%08X\", \"hi\": \"0x%08X\", \"lo\": \"0x%08X\", \"sr\": \"0x%08X\", "
                    "\"cause\": \"0x%08X\", \"epc\": \"0x%08X\", \"iec\": %u, \"im2\": %u, \"gpr\": [",
                    cpu->pc, cpu->hi, cpu->lo, sr, cpu->cop0[13], cpu->cop0[14], sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; i++) report_text_put(t, "%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
    report_text_put(t, "]},\n  \"scratchpad\": \"");
    const uint8_t* pad = crash_source_scratchpad();
    // A null scratchpad leaves an empty string. The loop stops at the first piece of 64 bytes that
    // is not accepted.
    for (uint32_t i = 0; pad && i < 1024; i += 64)
        if (!report_text_put_hex_bytes(t, pad + i, 64)) break;
    report_text_put(t, "\",\n  \"ram_peeks\": {");
    crash_put_guest_peeks(t, cpu, false);
    report_text_put(t, "}");
}

// ---- heartbeat ----

void write_heartbeat(const FreezeSnapshot& f) {
    // The whole report is built in memory and handed over in one call, unlike a dump, so its size
    // is bounded by the buffer and the ring gives way first.
    ReportText t;
    report_text_init(&t, s_heartbeat, kHeartbeatBytes);
    put_head(&t, f, true);
    // The clock source is bits 8-9 of the timer mode and the interrupt-on-target flag is bit 4: a
    // mode of 0x0158 gives 1 and 1.
    report_text_put(&t,
                    "  \"t1_count\": %u,\n  \"t1_target\": %u,\n  \"t1_mode\": \"0x%04X\",\n  \"t1_clock_src\": %u,\n"
                    "  \"t1_irq_on_target\": %u,\n  \"t1_irq_fired\": %llu,\n",
                    f.t1_count, f.t1_target, f.t1_mode, (f.t1_mode >> 8) & 3u, (f.t1_mode >> 4) & 1u,
                    (unsigned long long)f.t1_irq_fired);
    report_text_put(&t,
                    "  \"bail_top_site_ra\": \"0x%08X\",\n  \"bail_top_wild_pc\": \"0x%08X\",\n"
                    "  \"bail_top_site_sp\": \"0x%08X\",\n  \"bail_top_guest_sp\": \"0x%08X\",\n  \"bail_top_count\": %llu,\n"
                    "  \"bail_unique_keys\": %u,\n",
                    f.bail_top_site_ra, f.bail_top_wild_pc, f.bail_top_site_sp, f.bail_top_guest_sp,
                    (unsigned long long)f.bail_top_count, f.bail_unique_keys);
    // The runtime keeps no record of the first bail or the return-address
    // tripwire's latch; they read as none.
    report_text_put(&t,
                    "  \"bail_first_site_ra\": \"0x00000000\",\n  \"bail_first_wild_pc\": \"0x00000000\",\n"
                    "  \"bail_first_frame\": 0,\n  \"bail_first_in_exc\": 0,\n  \"ra_tw_latched\": 0,\n"
                    "  \"ra_tw_site\": \"0x00000000\",\n  \"ra_tw_pc\": \"0x00000000\",\n  \"ra_tw_prev_ra\": \"0x00000000\",\n"
                    "  \"ra_tw_frame\": 0,\n  \"ra_tw_in_exc\": 0,\n  \"ra_tw_sp\": \"0x00000000\",\n");
    report_text_put(&t,
                    "  \"vblank_raise_count\": %llu,\n  \"vblank_deliver_count\": %llu,\n  \"vblank_ack_count\": %llu,\n"
                    "  \"irq_deliver_count\": %llu,\n",
                    (unsigned long long)f.vblank_raise, (unsigned long long)f.vblank_deliver,
                    (unsigned long long)f.vblank_ack, (unsigned long long)f.irq_deliver);
    put_bail_counts(&t, f);
    report_text_put(&t,
                    "  \"automatic_freeze_dumps\": %u,\n  \"failed_freeze_dumps\": %u,\n  \"suppressed_freeze_events\": %u,\n"
                    "  \"automatic_freeze_dump_limit\": %u,\n  \"refilled_freeze_dump_slots\": %u,\n"
                    "  \"requested_dump_frame\": %llu,\n  \"requested_dumps\": %u,\n  \"spin_pinned_ticks\": %u,\n"
                    "  \"spin_waits_ended\": %u,\n  \"fatal\": ",
                    s_policy.dumps_written, s_policy.dumps_failed, s_policy.events_suppressed, kAutomaticDumpLimit,
                    s_policy.other_refilled + s_policy.hard_refilled, (unsigned long long)s_requested_dump_frame,
                    s_requested_dumps, s_spin_pinned_ticks, s_spin_waits_ended);
    // Read once into a local, so that the test and the text use the same pointer even if another
    // thread sets the reason meanwhile.
    const char* fatal = g_psx_fatal_reason;
    if (fatal) {
        report_text_put(&t, "\"");
        report_text_put_escaped(&t, fatal, kReasonField, REPORT_BLANK_CONTROLS);
        report_text_put(&t, "\",\n");
    } else {
        report_text_put(&t, "null,\n");
    }
    report_text_put(&t, "  \"ring\": [");
    // Leaves room for the CPU text and the closing lines.
    const size_t ring_limit = kHeartbeatBytes - 1 - 8192;
    for (uint32_t i = 0; i < s_ring_count && t.pos < ring_limit; i++) {
        report_text_put(&t, "%s\n    ", i ? "," : "");
        put_sample(&t, held(i));
    }
    report_text_put(&t, "%s]", s_ring_count ? "\n  " : "");
    // The comma goes out only if the CPU text will follow it; otherwise the object would end on a
    // dangling comma.
    if (t.cap - t.pos >= 64) {
        report_text_put(&t, ",\n");
        put_cpu_text(&t);
    }
    report_text_put(&t, "\n}\n");
    plat_crash_replace_file(kHeartbeatTemp, kHeartbeatFile, s_heartbeat, t.pos);
}

// ---- dumps ----

struct DumpStream {
    int32_t fd;
    bool error;
    ReportText t;
};

// Writes out the collected text and starts the buffer afresh. Text that was cut for lack of room
// counts as an error too, since the JSON would be broken; callers avoid that by calling dump_room
// before each larger piece.
void dump_flush(DumpStream* d) {
    if (d->t.pos && !plat_crash_write_all(d->fd, d->t.buf, d->t.pos)) d->error = true;
    if (d->t.cut) d->error = true;
    report_text_init(&d->t, s_dump_buffer, kDumpBufferBytes);
}

// Makes room for a piece of up to `need` bytes.
void dump_room(DumpStream* d, size_t need) {
    if (d->t.cap - d->t.pos <= need) dump_flush(d);
}

// Appends the symbol and module fields to a frame object that put_stack has already opened. Each
// part is left out when it cannot be found, so a frame may carry nothing but its address.
void symbolise_frame(ReportText* t, uint64_t addr) {
#ifdef QUELVARON_HAVE_LIBDW
    static Dwfl* s_dwfl = nullptr;
    // The module list is built on first use and kept for later frames and dumps.
    if (!s_dwfl) {
        static const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                                  nullptr};
        Dwfl* dwfl = dwfl_begin(&kCallbacks);
        if (dwfl && dwfl_linux_proc_report(dwfl, getpid()) == 0 && dwfl_report_end(dwfl, nullptr, nullptr) == 0)
            s_dwfl = dwfl;
        else if (dwfl)
            dwfl_end(dwfl);  // tried again at the next stack
    }
    Dwfl_Module* module = s_dwfl ? dwfl_addrmodule(s_dwfl, (Dwarf_Addr)addr) : nullptr;
    const char* name = nullptr;
    GElf_Off offset = 0;
    GElf_Sym sym;
    if (module) name = dwfl_module_addrinfo(module, (GElf_Addr)addr, &offset, &sym, nullptr, nullptr, nullptr);
#else
    const char* name = nullptr;
    uint64_t offset = 0;
#endif
    Dl_info info{};
    // Asked even when libdw has supplied the name, because the module's file name and load base
    // come from here.
    bool have_module = dladdr(reinterpret_cast<void*>(addr), &info) && info.dli_fname;
    if (!name && have_module && info.dli_sname) {
        name = info.dli_sname;
        offset = addr - (uint64_t)(uintptr_t)info.dli_saddr;
    }
    if (name) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        // Names that are not mangled C++, such as plain C functions, fail to demangle and are
        // shown as they are.
        const char* shown = status == 0 && demangled ? demangled : name;
        char clean[511];
        size_t n = 0;
        // Quotes, backslashes and control characters would break the JSON string, so they become
        // '_'; names are cut at 510 characters.
        for (; shown[n] && n < sizeof clean - 1; n++)
            clean[n] = (shown[n] == '"' || shown[n] == '\\' || (unsigned char)shown[n] < 32) ? '_' : shown[n];
        clean[n] = 0;
        // Must follow the copy, as shown may point into this buffer. The demangler allocates it
        // with malloc, and freeing null is harmless.
        std::free(demangled);
        report_text_put(t, ",\"symbol\":\"%s\",\"displacement\":%llu", clean, (unsigned long long)offset);
    }
    if (have_module) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        report_text_put(t, ",\"module\":\"");
        report_text_put_escaped(t, slash ? slash + 1 : info.dli_fname, 256, REPORT_DROP_CONTROLS);
        // The address relative to the module's load base, which does not change with address
        // randomisation: 0x7F0000001234 in a module loaded at 0x7F0000000000 gives 0x1234.
        report_text_put(t, "\",\"rva\":\"0x%llX\"", (unsigned long long)(addr - (uint64_t)(uintptr_t)info.dli_fbase));
    }
}

void put_stack(DumpStream* d, const uint64_t* pcs, int32_t count) {
    report_text_put(&d->t, "[");
    for (int32_t i = 0; i < count; i++) {
        // Covers one frame: a symbol of up to 510 characters, a module name limited to 256, and
        // the numbers around them.
        dump_room(d, 2048);
        report_text_put(&d->t, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i, (unsigned long long)pcs[i]);
        symbolise_frame(&d->t, pcs[i]);
        report_text_put(&d->t, "}");
    }
    report_text_put(&d->t, "]");
}

// Passed to the stack sampler as its hook; it forwards to the starvation heartbeat.
void park_hook(void) {
    crash_source_starvation_heartbeat();
}

// Takes `samples` stacks of the main thread (2 ms apart) while it runs; the
// symbols are looked up afterwards, once the thread is released. A thread
// that did not answer once will not answer the next: its later samples stay
// empty instead of each waiting as long again.
uint32_t sample_main_stacks(uint32_t samples) {
    // Returns 0 when the main thread was never registered or is the caller itself, which cannot
    // wait for its own answer. Otherwise the result is the number of rows filled in, including
    // those marked -1.
    if (!s_main_known || s_main.tid == plat_crash_thread_id()) return 0;
    bool answers = true;
    for (uint32_t i = 0; i < samples; i++) {
        if (i && answers) plat_crash_sleep_ms(2);
        s_stack_counts[i] =
            answers ? plat_thread_sample_stack(&s_main, s_stack_pcs[i], kStackFrames, kSampleTimeoutMs, park_hook) : -1;
        answers = s_stack_counts[i] >= 0;
    }
    return samples;
}

// A hard freeze gets a single stack under "main_stack"; a storm, slow frames or a spin get eight
// under "main_stack_samples", which show where a moving thread spends its time. Fatal and
// requested dumps take none. Both fields are always written, empty if need be.
void put_main_stacks(DumpStream* d, int32_t kind) {
    uint32_t taken = 0;
    if (kind == FREEZE_WEDGE_HARD) taken = sample_main_stacks(1);
    else if (kind == FREEZE_WEDGE_REENTRY_STORM || kind == FREEZE_WEDGE_SLOW_FRAMES || kind == FREEZE_WEDGE_SPIN)
        taken = sample_main_stacks(kStackSamples);
    dump_room(d, 256);
    report_text_put(&d->t, "  \"main_stack\": ");
    // A negative count marks a failed sample and is written as an empty stack.
    if (kind == FREEZE_WEDGE_HARD && taken) put_stack(d, s_stack_pcs[0], s_stack_counts[0] > 0 ? s_stack_counts[0] : 0);
    else report_text_put(&d->t, "[]");
    report_text_put(&d->t, ",\n  \"main_stack_samples\": [");
    for (uint32_t i = 0; kind != FREEZE_WEDGE_HARD && i < taken; i++) {
        dump_room(d, 256);
        report_text_put(&d->t, "%s", i ? "," : "");
        put_stack(d, s_stack_pcs[i], s_stack_counts[i] > 0 ? s_stack_counts[i] : 0);
    }
    report_text_put(&d->t, "],\n");
}

// One of the debug server's rings (its newest `count` records), written by
// its exporter through a stream of its own after the text so far has gone
// out. A fatal dump may run in a signal handler, where a stream (it
// allocates) is not safe: "[]".
void put_exported(DumpStream* d, int32_t kind, void (*exporter)(FILE*, unsigned), unsigned count) {
    if (kind == FREEZE_WEDGE_FATAL) {
        report_text_put(&d->t, "[]");
        return;
    }
    // The stream writes straight to the file, so the text still in the buffer has to go out first
    // or it would land after the ring.
    dump_flush(d);
    // fclose closes its descriptor, and the dump still needs its own. The duplicate shares the
    // file offset, so later text continues where the exporter stopped.
    const int fd = ::dup(d->fd);
    FILE* f = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        report_text_put(&d->t, "[]");
        return;
    }
    exporter(f, count);
    // Buffered data may reach the file only at the close, so a full disk can first show here.
    if (std::fclose(f) != 0) d->error = true;
}

// Returns 1 only when a complete file was written; 0 means that another dump was running, the file
// could not be opened, or a write failed. It reads s_tick_wall and the ring, so the caller must
// have set the time beforehand.
int32_t write_dump(const FreezeSnapshot& f, int32_t kind) {
    int32_t idle = 0;
    if (!s_dump_in_progress.compare_exchange_strong(idle, 1)) return 0;
    // Tells apart dumps made within the same second. A number is used up even if the open below
    // fails.
    uint32_t n = s_dump_sequence.fetch_add(1);
    char path[128];
    DumpStream d{-1, false, {}};
    // A path that does not fit is never opened, and fd stays -1.
    if (freeze_dump_format_path(path, sizeof path, s_backend, s_tick_wall, n)) d.fd = plat_crash_open(path, true);
    if (d.fd < 0) {
        s_dump_in_progress.store(0);
        return 0;
    }
    report_text_init(&d.t, s_dump_buffer, kDumpBufferBytes);
    put_head(&d.t, f, false);
    put_bail_counts(&d.t, f);
    // The present step's slow-present counters are not kept by the host.
    report_text_put(&d.t,
                    "  \"present_slow_count\": 0,\n  \"present_vsync_disabled\": 0,\n  \"wedge_kind\": %d,\n"
                    "  \"wedge_kind_name\": \"%s\",\n  \"caps\": {\"wtrace_all\":262144,\"wtrace\":65536,"
                    "\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,\"restore\":65536,\"fn_entry\":65536,"
                    "\"dirty_block\":262144},\n  \"heartbeat_ring\": [",
                    kind, wedge_name(kind));
    for (uint32_t i = 0; i < s_ring_count; i++) {
        // Ample for one sample, even with every counter at 20 digits.
        dump_room(&d, 1024);
        report_text_put(&d.t, "%s\n    ", i ? "," : "");
        put_sample(&d.t, held(i));
    }
    report_text_put(&d.t, "%s],\n", s_ring_count ? "\n  " : "");
    // The debug server's rings, newest records last; the serial-port PC ring
    // is not kept ("[]").
    const struct {
        const char* name;
        void (*exporter)(FILE*, unsigned);
        unsigned count;
    } rings[] = {
        {"wtrace_all", debug_server_freeze_dump_wtrace_all_json, 262144},
        {"wtrace", debug_server_freeze_dump_wtrace_json, 65536},
        {"frame_history", debug_server_freeze_dump_frame_history_json, kFrameHistoryExport},
        {"sio_pc_trace", nullptr, 0},
        {"thread_trace", debug_server_freeze_dump_thread_trace_json, 65536},
        {"restore_trace", debug_server_freeze_dump_restore_trace_json, 65536},
        {"fn_entry", debug_server_freeze_dump_fn_entry_json, 65536},
        {"dirty_block", debug_server_freeze_dump_dirty_block_json, 262144},
    };
    for (const auto& r : rings) {
        report_text_put(&d.t, "  \"%s\": ", r.name);
        if (r.exporter) put_exported(&d, kind, r.exporter, r.count);
        else report_text_put(&d.t, "[]");
        report_text_put(&d.t, ",\n");
    }
    put_main_stacks(&d, kind);
    // put_cpu_text makes no room of its own, so its whole share is reserved here.
    dump_room(&d, 8192);
    put_cpu_text(&d.t);
    report_text_put(&d.t, "\n}\n");
    dump_flush(&d);
    plat_crash_close(d.fd);
    // A partial dump would not parse as JSON, so it is removed rather than left behind.
    if (d.error) plat_crash_unlink(path);
    // Cleared last: until then the buffers still belong to this dump.
    s_dump_in_progress.store(0);
    return d.error ? 0 : 1;
}

// ---- the watchdog ----

void watchdog_thread(void) {
    plat_thread_set_name("psx-freeze-wd");
    plat_crash_thread_enter();
    std::unique_lock<std::mutex> lock(s_stop_mutex);
    while (!s_stop) {
        // The tick runs without the lock, so freeze_heartbeat_stop can set the flag while a slow
        // dump is being written; the flag is seen once the tick ends.
        lock.unlock();
        freeze_heartbeat_tick();
        lock.lock();
        // The pause comes after the tick, so the period is 100 ms plus the tick's own time. A stop
        // request ends the wait early.
        s_stop_cv.wait_for(lock, std::chrono::milliseconds(100), [] { return s_stop; });
    }
}

}  // namespace

// A null or empty name keeps the default backend name; a longer one is cut to 31 characters. The
// name appears in the reports and in the dump file names.
void freeze_heartbeat_attach(const char* name) {
    if (name && *name) std::snprintf(s_backend, sizeof s_backend, "%s", name);
    s_main_known = plat_thread_sample_enable(&s_main);
    parse_dump_at_frame();
}

// One watchdog step: sample, judge, perhaps dump, then rewrite the heartbeat. The heartbeat comes
// last so that its dump counters include what this tick did.
void freeze_heartbeat_tick(void) {
    s_tick_wall = plat_crash_epoch_seconds();
    FreezeSnapshot f;
    crash_source_freeze_snapshot(&f);
    Sample sample = take_sample(f);
    s_ring[s_ring_head] = sample;
    s_ring_head = (s_ring_head + 1) % kRingSize;
    if (s_ring_count < kRingSize) s_ring_count++;
    const bool paused = s_paused.load(std::memory_order_relaxed) != 0;
    int32_t kind = FREEZE_WEDGE_NONE;
    if (paused) {
        // Emptying the ring on each paused tick means that time spent paused is never judged as a
        // freeze. After resuming, 20 new samples are needed before a verdict. The policy is not
        // consulted either, so a pause does not count as healthy time.
        s_ring_count = 0;
        s_spin_pinned_ticks = 0;
        s_last_wedge_kind = 0;
    } else {
        // The newest sample is already in the ring, so the one before it is at count - 2. With
        // only one held there is nothing to compare and the pin starts at 1.
        if (s_ring_count == 1 || !same_place(held(s_ring_count - 2), sample)) {
            if (s_spin_pinned_ticks >= kWindow && s_spin_pinned_ticks < kSpinTicks) s_spin_waits_ended++;
            s_spin_pinned_ticks = 1;
        } else if (s_spin_pinned_ticks < 0xFFFFFFFFu) {
            s_spin_pinned_ticks++;
        }
        if (s_ring_count >= kWindow) kind = classify_ring();
        if (freeze_dump_policy_observe(&s_policy, kind, g_psx_fatal_reason ? 1 : 0)) {
            s_last_wedge_kind = kind;
            // Each accepted observation must be followed by its result, since the policy marks a
            // slot as used only here.
            freeze_dump_policy_record_result(&s_policy, write_dump(f, kind));
        }
    }
    // A requested dump bypasses the policy and takes none of its slots. It also runs while paused,
    // and is tried on at most three ticks (attempts 0, 1 and 2) before it is given up.
    if (s_requested_dump_frame && !s_requested_dumps && f.frame >= s_requested_dump_frame && !g_psx_fatal_reason &&
        s_requested_dump_attempts <= 2) {
        s_last_wedge_kind = FREEZE_WEDGE_REQUESTED;
        if (write_dump(f, FREEZE_WEDGE_REQUESTED)) s_requested_dumps = 1;
        else s_requested_dump_attempts++;
    }
    write_heartbeat(f);
}

// Points at the live state that the ticks update, not at a copy.
const FreezeDumpPolicy* freeze_heartbeat_policy(void) {
    return &s_policy;
}

extern "C" {

// Works once per process: s_started is never cleared, so a start after a stop does nothing.
void freeze_heartbeat_start(const char* name) {
    if (s_started.exchange(true)) return;
    // Before the thread is created, because the watchdog reads the name and the sampling target
    // without a lock.
    freeze_heartbeat_attach(name);
    s_thread = std::thread(watchdog_thread);
    // Destroying a std::thread that is still joinable terminates the process, so it is joined at
    // exit, before the static objects are destroyed.
    std::atexit(freeze_heartbeat_stop);
}

void freeze_heartbeat_stop(void) {
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the watchdog's
        // test of s_stop and its sleep.
        std::lock_guard<std::mutex> lock(s_stop_mutex);
        s_stop = true;
    }
    s_stop_cv.notify_all();
    // The watchdog may itself be the thread that ends the process; joining itself would never
    // finish. A second call finds nothing left to join.
    if (s_thread.joinable() && s_thread.get_id() != std::this_thread::get_id()) s_thread.join();
}

int freeze_heartbeat_set_paused(int paused) {
    int value = paused ? 1 : 0;
    s_paused.store(value, std::memory_order_relaxed);
    return value;
}

// Only the first call in the process has an effect. It takes a fresh snapshot on the calling
// thread rather than waiting for the next tick, and adds no sample to the ring.
void freeze_heartbeat_fatal_dump(const char*) {
    if (s_fatal_dumped.exchange(true)) return;
    s_tick_wall = plat_crash_epoch_seconds();
    FreezeSnapshot f;
    crash_source_freeze_snapshot(&f);
    s_last_wedge_kind = FREEZE_WEDGE_FATAL;
    write_dump(f, FREEZE_WEDGE_FATAL);
}

// Pure decision on a window ordered oldest first. The order of tests matters: a frame count that
// stands still is a hard freeze whatever else holds, and ruling it out first also keeps the
// division below from dividing by zero.
int32_t freeze_wedge_classify(const FreezeWindowSample* window, uint32_t n, int32_t diversity,
                              int32_t (*mdec)(uint32_t frames)) {
    if (!window || n == 0) return FREEZE_WEDGE_NONE;
    const FreezeWindowSample& first = window[0];
    const FreezeWindowSample& last = window[n - 1];
    if (last.frame <= first.frame) return FREEZE_WEDGE_HARD;
    const uint64_t frames = last.frame - first.frame;
    // The comparison guards the unsigned subtraction against a counter that went backwards. Over
    // 10 frames, 200,010 blocks give 20,001 a frame, a storm; 200,009 round down to 20,000 and do
    // not.
    if (last.reentry_blocks >= first.reentry_blocks &&
        (last.reentry_blocks - first.reentry_blocks) / frames > kReentryStormPerFrame)
        return FREEZE_WEDGE_REENTRY_STORM;
    // One to nine frames across the window count as slow; from ten on, only a spin remains
    // possible.
    if (frames <= kSlowFrames) return FREEZE_WEDGE_SLOW_FRAMES;
    for (uint32_t i = 1; i < n; i++)
        if (window[i].cur_fn != first.cur_fn || window[i].store_pc != first.store_pc || window[i].insns != first.insns)
            return FREEZE_WEDGE_NONE;
    // -1 (unknown) passes, as do 0 to 8; nine or more distinct functions mean that the program is
    // doing varied work.
    if (diversity < -1 || diversity > kDiversityMax) return FREEZE_WEDGE_NONE;
    if (mdec && mdec((uint32_t)(frames + 1))) return FREEZE_WEDGE_NONE;
    return FREEZE_WEDGE_SPIN;
}

// Counts the distinct functions in profile entries from up to but not including to, skipping
// unreadable entries and those taken inside an exception. Returns -1 when no entry was usable, and
// stops at nine, as more cannot change the verdict.
int32_t freeze_window_fn_diversity(uint64_t from, uint64_t to, uint64_t floor, FreezeProfileSample sample) {
    if (!sample) return -1;
    FreezeDistinctSet set{};
    bool any = false;
    // Entries below floor are skipped, so the scan starts at the oldest index the caller says is
    // available.
    for (uint64_t i = from < floor ? floor : from; i < to; i++) {
        uint32_t fn = 0;
        bool in_exception = false;
        if (!sample(i, &fn, &in_exception) || in_exception) continue;
        any = true;
        if (freeze_distinct_add(&set, fn)) return kDiversityMax + 1;
    }
    return any ? (int32_t)set.count : -1;
}

// Called once per unpaused tick; returns 1 when a dump should be written now. A run of wedged
// ticks is one episode and yields at most one successful dump, plus another if it worsens into a
// hard freeze. Suppression leaves all state untouched.
int32_t freeze_dump_policy_observe(FreezeDumpPolicy* p, int32_t kind, int32_t suppress) {
    if (suppress) return 0;
    if (kind == FREEZE_WEDGE_NONE) {
        if (p->healthy_ticks < kRefillHealthy) p->healthy_ticks++;
        // The counter stops at 600, so this test holds on each further healthy tick; the refilled
        // flags limit each slot to one refill.
        if (p->healthy_ticks == kRefillHealthy) {
            if (p->hard_done && !p->hard_refilled) p->hard_done = 0, p->hard_failures = 0, p->hard_refilled = 1;
            if (p->other_done && !p->other_refilled) p->other_done = 0, p->other_failures = 0, p->other_refilled = 1;
        }
        // An episode ends only after 20 healthy ticks in total since its last wedged tick, so a
        // brief recovery does not start a new one.
        if (p->armed && ++p->window_ticks >= kEpisodeHealthy) p->armed = 0, p->armed_kind = 0, p->window_ticks = 0;
        return 0;
    }
    if (kind == FREEZE_WEDGE_FATAL || kind > FREEZE_WEDGE_SPIN || kind < 0) return 0;
    p->window_ticks = 0;
    p->healthy_ticks = 0;
    if (p->armed) {
        // Within an episode, only the step from another kind up to a hard freeze gets through, and
        // it uses the hard slot.
        if (kind != FREEZE_WEDGE_HARD || p->armed_kind == FREEZE_WEDGE_HARD) return 0;
        p->armed_kind = FREEZE_WEDGE_HARD;
    } else {
        p->armed = 1;
        p->armed_kind = (uint32_t)kind;
    }
    // Hard freezes have a slot of their own, so earlier slow-frame or spin dumps cannot use it up.
    const bool done = kind == FREEZE_WEDGE_HARD ? p->hard_done : p->other_done;
    if (done) {
        // Counted once per episode and slot rather than per tick, since the episode is already
        // armed on the next tick.
        p->events_suppressed++;
        return 0;
    }
    p->pending_kind = (uint32_t)kind;
    return 1;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int32_t ok) {
    // Without a pending observation there is no slot to charge, so the call does nothing.
    if (!p->pending_kind) return;
    const bool hard = p->pending_kind == FREEZE_WEDGE_HARD;
    uint32_t& done = hard ? p->hard_done : p->other_done;
    uint32_t& failures = hard ? p->hard_failures : p->other_failures;
    if (ok) {
        done = 1;
        p->dumps_written++;
    } else {
        p->dumps_failed++;
        // Three failures use up the slot as a success would, so an unwritable directory is not
        // retried without end.
        if (++failures >= kSlotFailures) done = 1;
        // Disarming lets the next wedged tick open the episode again and retry the dump.
        p->armed = 0;
        p->armed_kind = 0;
        p->window_ticks = 0;
    }
    p->pending_kind = 0;
}

int32_t freeze_dump_format_path(char* buf, size_t size, const char* name, int64_t epoch, uint32_t n) {
    if (!buf || !size) return 0;
    size_t need = report_format(buf, size, "psx_freeze_dump_%s_%lld_%u.json", name ? name : "", (long long)epoch, n);
    // A length equal to size has no room for the terminator, so it counts as not fitting.
    return need < size ? 1 : 0;
}

// Returns 1 once the set holds nine values and 0 before that; a duplicate adds nothing. A full set
// returns 1 at once, even for a value it already holds, and never writes past its ninth entry.
int32_t freeze_distinct_add(FreezeDistinctSet* set, uint32_t value) {
    if (set->count >= 9) return 1;
    for (uint32_t i = 0; i < set->count; i++)
        if (set->values[i] == value) return 0;
    set->values[set->count++] = value;
    return set->count == 9 ? 1 : 0;
}

}  // extern "C"

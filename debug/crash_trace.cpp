/*
 * Builds a JSON report of the process and the emulated machine and writes it to disk on a fault,
 * an abort, a fatal halt, a stop signal or a normal exit. The handlers lead to
 * psx_crash_trace_dump, which admits one reporter at a time and has assemble append the sections
 * to one static buffer. The file is written twice: first closed early, before the native stack is
 * walked, then complete. g_psx_fatal_reason holds the first failure and keeps the abort, fault and
 * exit handlers from replacing its report.
 */
#include "debug/crash_trace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "debug/crash_trace_neighbours.h"
#include "debug/crash_trace_sources.h"
#include "runtime/machine/fatal.h"
#include "debug/freeze_heartbeat.h"
#include "debug/interp_report.h"
#include "debug/report_text.h"
#include "debug/server/debug_dispatch_tail.h"
#include "platform/plat_crash.h"
#include "platform/plat_thread.h"

namespace {

constexpr const char* kReportFile = "psx_last_run_report.json";
constexpr const char* kReportTemp = "psx_last_run_report.json.tmp";
constexpr size_t kReportBytes = 8388608;
constexpr size_t kReasonField = 384;
constexpr size_t kDegradedField = 640;
constexpr size_t kModuleField = 520;
constexpr uint32_t kScratchpadBase = 0x1F800000u;
// Also the size of the local buffer in put_peek, so a peek must not ask for more.
constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint32_t kDispatchTailMax = 256;
constexpr uint32_t kUnknownTailMax = 50;
constexpr uint32_t kSegmentTop = 50;
// 512 slots of eight bytes cover 4096 bytes of stack; the scan ends sooner once 24 module
// addresses are found.
constexpr uint32_t kStackScanSlots = 512;
constexpr uint32_t kStackScanEntries = 24;
constexpr uint32_t kNativeRunsMax = 256;
constexpr uint32_t kNativeHistogram = 24;
constexpr uint64_t kNativeFramesMax = 300000;
// Printed with a plain %s inside a JSON string, so the text must not contain double quotes,
// backslashes or line breaks.
constexpr const char* kBootKeysNotice =
    "settings.toml has fast_boot or bios_hle lines but no settings_format = 2 line. The two lines are ignored "
    "and the game's own values are used. To choose a value yourself, save the settings once in the launcher and "
    "add the line again.";
// Closes the JSON object right after the last section written before the stack walk, which is why
// those sections have to end in a comma.
constexpr const char* kReportTail = "  \"native_stack\": null\n}\n";

const char* s_exit_origin = "unknown";
int32_t s_settings_file_format = 0;
int32_t s_settings_current_format = 0;
int32_t s_settings_boot_keys_ignored = 0;
// Static because g_psx_fatal_reason goes on pointing at it after on_abort has formatted it.
char s_signal_reason[64];
bool s_installed = false;

// One report at a time: a second reporter waits up to a second, then skips.
std::atomic<int32_t> s_report_busy{0};

// This buffer and the scratch buffers below are shared by successive reports and guarded by
// s_report_busy. Eight megabytes could not be counted on to fit a thread's stack, least of all one
// that has just overflowed.
char s_report[kReportBytes];
char s_scratch_refusal[7072];
char s_scratch_launcher[3904];
char s_scratch_disc[6148];
char s_scratch_interp[16384];
char s_scratch_reentry[8192];
char s_scratch_stack_profile[24576];
char s_scratch_xprobe[1048576];
char s_scratch_ce_profile[49152];
char s_scratch_capture[512];
// Filled in put_start_and_threads and read again in put_loader, so those two must keep their
// order.
PsxInterpReportInput s_interp_input;

// ---- small writers ----

void put_reason(ReportText* t, const char* reason) {
    // The position tells whether anything was added: a reason made up of nothing but dropped
    // control characters also ends as "(unknown)".
    size_t start = t->pos;
    report_text_put_escaped(t, reason, kReasonField, REPORT_DROP_CONTROLS);
    if (t->pos == start) report_text_put(t, "(unknown)");
}

// A section writer's text, or the fallback when it yields nothing.
void put_section(ReportText* t, const char* name, char* buf, size_t size, int64_t len, const char* fallback) {
    // A length at or past the buffer size means the section did not fit. A cut-off value would
    // break the JSON of the whole report, so the fallback is written instead.
    bool have = len > 0 && (size_t)len < size && buf[0];
    report_text_put(t, "  \"%s\": %s,\n", name, have ? buf : fallback);
}

// Civil date from days since 1970 (no locale, no locks).
void utc_text(int64_t secs, char* out, size_t size) {
    int64_t days = secs / 86400, rem = secs % 86400;
    // Division rounds toward zero, so times before 1970 need a correction: secs = -1 gives day 0
    // and rem -1, which become day -1 and 86399, or 23:59:59 on 31 December 1969.
    if (rem < 0) {
        rem += 86400;
        days--;
    }
    // Shifts the count to start on 1 March of year 0 and splits it into eras of 400 years, 146097
    // days each. With years starting in March a leap day comes last and does not disturb the month
    // arithmetic.
    int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    // mp counts months from March, so January and February belong to the next calendar year. Day 0
    // of 1970 gives doe 135080, yoe 369, doy 306 and mp 10, which comes out as 1970-01-01.
    int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9, y = yoe + era * 400 + (m <= 2);
    report_format(out, size, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", (long long)y, (long long)m,
                  (long long)d, (long long)(rem / 3600), (long long)(rem / 60 % 60), (long long)(rem % 60));
}

// The printed length is what crash_peek_guest delivered, not what was asked for, so an unreadable
// address shows len 0 and an empty hex string.
void put_peek(ReportText* t, const char* name, uint32_t addr, uint32_t len, bool last) {
    uint8_t bytes[kScratchpadBytes];
    uint32_t got = len ? crash_peek_guest(addr, bytes, len) : 0;
    report_text_put(t, "\"%s\": {\"addr\": \"0x%08X\", \"len\": %u, \"hex\": \"", name, addr, got);
    report_text_put_hex_bytes(t, bytes, got);
    report_text_put(t, "\"}%s", last ? "" : ", ");
}

// ---- report members ----

void put_head(ReportText* t, const char* reason) {
    report_text_put(t, "{\n  \"reason\": \"");
    put_reason(t, reason);
    report_text_put(t, "\",\n  \"exit_origin\": \"%s\",\n", s_exit_origin);
    const char* degraded = crash_source_autocompile_degraded_reason();
    report_text_put(t, "  \"autocompile_degraded\": %d,\n  \"autocompile_degraded_reason\": \"", degraded ? 1 : 0);
    report_text_put_escaped(t, degraded, kDegradedField, REPORT_BLANK_CONTROLS);
    char when[32] = "";
    utc_text(plat_crash_epoch_seconds(), when, sizeof when);
    report_text_put(t, "\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n", crash_source_build_identity(), when);
    CrashCoreCounters c;
    crash_source_core_counters(&c);
    report_text_put(t,
                    "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
                    "  \"last_store_pc\": \"0x%08X\",\n",
                    (unsigned long long)c.frame, c.dispatch_depth, c.last_func_addr, c.last_store_pc);
    report_text_put(t,
                    "  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n    \"pc\": \"0x%08X\",\n"
                    "    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
                    "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
                    (unsigned long long)c.unsupported_midblock, c.unsupported_pc, c.unsupported_insn,
                    c.unsupported_reason ? c.unsupported_reason : "(none)", c.unsupported_entry, c.unsupported_entry_ra,
                    c.unsupported_entry_sp, c.unsupported_insns);
}

void put_start_and_threads(ReportText* t) {
    // The section text is produced while the arguments are evaluated, so the buffer is already
    // filled when put_section looks at its first byte.
    put_section(t, "start_refused", s_scratch_refusal, sizeof s_scratch_refusal,
                (int64_t)crash_source_start_refusal_json(s_scratch_refusal, sizeof s_scratch_refusal), "null");
    put_section(t, "launcher_status", s_scratch_launcher, sizeof s_scratch_launcher,
                (int64_t)crash_source_launcher_status_json(s_scratch_launcher, sizeof s_scratch_launcher), "null");
    put_section(t, "disc_warning", s_scratch_disc, sizeof s_scratch_disc,
                (int64_t)crash_source_disc_warning_json(s_scratch_disc, sizeof s_scratch_disc), "null");
    CrashThreadSwitches s;
    crash_source_changethread(&s);
    report_text_put(t,
                    "  \"changethread_in_handler\": {\n    \"switches\": %u,\n    \"same_thread\": %u,\n"
                    "    \"not_taken\": %u,\n    \"first_epc\": \"0x%08X\",\n    \"first_frame\": %u,\n"
                    "    \"first_target\": \"0x%08X\"\n  },\n",
                    s.switches, s.same_thread, s.not_taken, s.first_epc, s.first_frame, s.first_target);
    crash_source_interp_input(&s_interp_input);
    put_section(t, "interp_detail", s_scratch_interp, sizeof s_scratch_interp,
                psx_interp_report_json(s_scratch_interp, (int32_t)sizeof s_scratch_interp, &s_interp_input), "{}");
    put_section(t, "overlay_capture_queue", s_scratch_capture, sizeof s_scratch_capture,
                crash_source_capture_queue_json(s_scratch_capture, (int32_t)sizeof s_scratch_capture), "{}");
}

void put_settings_and_kbless(ReportText* t) {
    report_text_put(t,
                    "  \"settings\": {\"file_format\": %d, \"current_format\": %d, \"boot_keys_ignored\": %d, "
                    "\"notice\": \"%s\"},\n",
                    s_settings_file_format, s_settings_current_format, s_settings_boot_keys_ignored,
                    s_settings_boot_keys_ignored ? kBootKeysNotice : "");
    CrashKernelBless k;
    crash_source_kernel_bless(&k);
    report_text_put(t,
                    "  \"kbless\": {\n    \"table_entries\": %u,\n    \"capacity\": %u,\n"
                    "    \"disabled_by_overflow\": %d,\n    \"state\": %d,\n    \"off_reason\": \"%s\",\n",
                    k.table_entries, k.capacity, k.fits ? 0 : 1, k.state, k.off_reason ? k.off_reason : "");
    report_text_put(t,
                    "    \"clean\": %llu,\n    \"mismatch\": %llu,\n    \"native_hits\": %llu,\n    \"verifies\": %llu,\n"
                    "    \"invalidations\": %llu,\n",
                    (unsigned long long)k.clean, (unsigned long long)k.mismatch, (unsigned long long)k.native_hits,
                    (unsigned long long)k.verifies, (unsigned long long)k.invalidations);
    report_text_put(t,
                    "    \"paranoid\": %llu,\n    \"paranoid_checks\": %llu,\n    \"paranoid_bytes\": %llu,\n"
                    "    \"paranoid_stale_clean\": %llu,\n    \"paranoid_stale_mismatch\": %llu\n  },\n",
                    (unsigned long long)k.paranoid, (unsigned long long)k.paranoid_checks,
                    (unsigned long long)k.paranoid_bytes, (unsigned long long)k.paranoid_stale_clean,
                    (unsigned long long)k.paranoid_stale_mismatch);
    uint32_t brk[3] = {};
    crash_source_break_vector(brk);
    report_text_put(t,
                    "  \"break_guest_vector\": {\n    \"count\": %u,\n    \"first_pc\": \"0x%08X\",\n"
                    "    \"first_code\": \"0x%05X\"\n  },\n",
                    brk[0], brk[1], brk[2]);
}

// Where a scan of the faulting thread's stack may start: the stack pointer
// when it lies in the thread's recorded stack, the stack's low end when it
// ran just past it (an overflow into the guard), else nowhere (0), as on a
// fiber's stack of its own.
uint64_t scan_start(uint64_t sp, uintptr_t lo, uintptr_t hi) {
    // Reach of 1 MiB below the stack: with lo at 0x70000000, a stack pointer of 0x6FFFF000 is
    // 0x1000 short and the scan starts at lo, while 0x6FE00000 is 0x200000 short and gives 0.
    constexpr uint64_t kOverflowReach = 1u << 20;
    // Rounds down to an eight-byte slot, since both stack scans read whole 64-bit words.
    sp &= ~7ull;
    if (!hi) return 0;
    if (sp >= lo && sp < hi) return sp;
    if (sp < lo && lo - sp <= kOverflowReach) return lo;
    return 0;
}

const char* module_file_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Written just for machine faults; an abort or a normal exit has no context to show. Stack bounds
// and thread id are asked for without naming a thread, so this has to run on the one that faulted.
void put_fault(ReportText* t, const PsxCrashFault* f) {
    plat_crash_context c;
    plat_crash_read_context(f->info, f->ucontext, &c);
    const char* access = "?";
    // Signal 11 is SIGSEGV. In the x86 page-fault error code bit 1 marks a write and bit 4 an
    // instruction fetch, so an err of 6 is a write, 20 an execute and 4 a read. Other signals keep
    // "?".
    if (f->sig == 11) access = (c.err & 2) ? "write" : (c.err & 16) ? "execute" : "read";
    uintptr_t lo = 0, hi = 0;
    plat_crash_thread_stack(&lo, &hi);
    report_text_put(t,
                    "  \"seh\": {\n    \"code\": \"0x%08lX\",\n    \"address\": \"%p\",\n    \"access\": \"%s\",\n"
                    "    \"fault_addr\": \"%p\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n",
                    (unsigned long)f->sig, (void*)c.rip, access, (void*)c.fault_addr, (unsigned long long)c.rip,
                    (unsigned long long)c.rsp);
    // The stack grows downward, so its base is the high address and its limit the low one.
    report_text_put(t,
                    "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n    \"thread_id\": %lld,\n"
                    "    \"registers\": {\"rax\": \"0x%llX\", \"rcx\": \"0x%llX\", \"rdx\": \"0x%llX\", "
                    "\"r8\": \"0x%llX\", \"r9\": \"0x%llX\"},\n",
                    (unsigned long long)hi, (unsigned long long)lo, (long long)plat_crash_thread_id(),
                    (unsigned long long)c.rax, (unsigned long long)c.rcx, (unsigned long long)c.rdx,
                    (unsigned long long)c.r8, (unsigned long long)c.r9);
    // An instruction pointer outside the known modules, as after a jump through a bad pointer,
    // finds none: the path stays empty and base and offset print as zero.
    const plat_crash_module* m = plat_crash_module_at((uintptr_t)c.rip);
    report_text_put(t, "    \"module\": \"");
    if (m) report_text_put_escaped(t, m->path, kModuleField, REPORT_DROP_CONTROLS);
    report_text_put(t, "\",\n    \"module_base\": \"%p\",\n    \"module_offset\": \"0x%llX\",\n    \"stack_scan\": [",
                    (void*)(m ? m->base : 0), (unsigned long long)(m ? c.rip - m->base : 0));
    uint32_t entries = 0;
    uint64_t at = scan_start(c.rsp, lo, hi);
    // A start of 0 skips the loop, and at + 8 <= hi keeps the last read inside the stack.
    for (uint32_t slot = 0; at && slot < kStackScanSlots && entries < kStackScanEntries && at + 8 <= hi;
         slot++, at += 8) {
        uint64_t v = *reinterpret_cast<const uint64_t*>(at);
        // Values up to 0xFFFF are passed over without a lookup. The rest count as soon as they
        // fall in a module, with no test for a preceding call, so leftover pointers can appear
        // among real return addresses.
        const plat_crash_module* vm = v > 0xFFFF ? plat_crash_module_at((uintptr_t)v) : nullptr;
        if (!vm) continue;
        report_text_put(t, "%s\n      {\"module\": \"", entries ? "," : "");
        report_text_put_escaped(t, module_file_name(vm->path), kModuleField, REPORT_DROP_CONTROLS);
        report_text_put(t, "\", \"offset\": \"0x%llX\"}", (unsigned long long)(v - vm->base));
        entries++;
    }
    report_text_put(t, "%s]\n  },\n", entries ? "\n    " : "");
}

void put_cpu_and_peeks(ReportText* t) {
    const CPUState* cpu = crash_source_cpu();
    if (cpu) {
        // Coprocessor 0 registers 12, 13 and 14 are status, cause and exception pc. In the status
        // word bit 0 is the current interrupt enable and bit 10 the mask bit printed as im2.
        uint32_t sr = cpu->cop0[12];
        report_text_put(t,
                        "  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
                        "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n"
                        "    \"iec\": %u,\n    \"im2\": %u,\n    \"gpr\": [",
                        cpu->pc, cpu->hi, cpu->lo, sr, cpu->cop0[13], cpu->cop0[14], sr & 1u, (sr >> 10) & 1u);
        for (int i = 0; i < 32; i++) report_text_put(t, "%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
        report_text_put(t, "]\n  },\n");
    } else {
        report_text_put(t, "  \"cpu\": null,\n");
    }
    report_text_put(t, "  \"ram_peeks\": {");
    // Runs without a CPU state too; the peeks then take both registers as 0.
    crash_put_guest_peeks(t, cpu, true);
    report_text_put(t, "},\n");
    uint8_t low[16];
    if (crash_source_low_ram_at_entry(low)) {
        report_text_put(t, "  \"low_ram_at_entry\": \"");
        for (int g = 0; g < 4; g++) {
            if (g) report_text_put(t, " ");
            report_text_put_hex_bytes(t, low + g * 4, 4);
        }
        report_text_put(t, "\",\n");
    } else {
        report_text_put(t, "  \"low_ram_at_entry\": null,\n");
    }
}

void put_loader(ReportText* t) {
    uint64_t reads = 0, silent = 0, run = 0;
    crash_source_cdrom(&reads, &silent, &run);
    report_text_put(t, "  \"cdrom\": {\"read_starts\": %llu, \"silent_reads\": %llu, \"silent_run_max\": %llu},\n",
                    (unsigned long long)reads, (unsigned long long)silent, (unsigned long long)run);
    RewindReport rw;
    crash_source_rewind(&rw);
    report_text_put(t,
                    "  \"rewind\": {\"enabled\": %d, \"snapshots\": %d, \"taken\": %llu, \"depth\": %u, "
                    "\"interval\": %u},\n",
                    rw.ran, rw.held, (unsigned long long)rw.taken, rw.depth, rw.interval);
    CrashLoader l;
    crash_source_loader(&l);
    uint64_t preload = 0;
    for (int p = 0; p < 3; p++) preload += s_interp_input.preload.hits[p];
    // Without valid preload figures the whole interpreter count is taken as preload.
    if (!s_interp_input.preload.valid) preload = l.disp_interp;
    // loads_allowed is worked out here rather than fetched: it is 1 when loading is neither frozen
    // nor resimulating.
    report_text_put(t,
                    "  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
                    "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n"
                    "    \"registered\": %d,\n    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n"
                    "    \"last_file_found\": %d,\n",
                    l.inprogress, l.load_frozen, l.resimulating, (!l.load_frozen && !l.resimulating) ? 1 : 0, l.active,
                    l.valid_count, l.registered, l.regions_checked, l.last_crc, l.last_file_found);
    report_text_put(t,
                    "    \"loads\": %llu,\n    \"invalidations\": %llu,\n    \"revalidations\": %llu,\n"
                    "    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu,\n"
                    "    \"disp_interp_preload\": %llu,\n    \"disp_interp_after_game_entry\": %llu,\n",
                    (unsigned long long)l.loads, (unsigned long long)l.invalidations,
                    (unsigned long long)l.revalidations, (unsigned long long)l.stale_blocked,
                    (unsigned long long)l.disp_native, (unsigned long long)l.disp_interp, (unsigned long long)preload,
                    (unsigned long long)psx_interp_after_entry(l.disp_interp, preload,
                                                               (int32_t)s_interp_input.preload.valid));
    // The overlay figures are what remains after the kernel's share: 900 native dispatches with
    // 250 in the kernel print as 650.
    report_text_put(t,
                    "    \"disp_native_kernel\": %llu,\n    \"disp_interp_kernel\": %llu,\n"
                    "    \"disp_native_overlay\": %llu,\n    \"disp_interp_overlay\": %llu\n  },\n",
                    (unsigned long long)l.disp_native_kernel, (unsigned long long)l.disp_interp_kernel,
                    (unsigned long long)(l.disp_native - l.disp_native_kernel),
                    (unsigned long long)(l.disp_interp - l.disp_interp_kernel));
}

void put_recent_and_probes(ReportText* t) {
    CrashRecentFunctions r;
    crash_source_recent_functions(&r);
    report_text_put(t, "  \"recursion_func\": \"0x%08X\",\n", r.recursion_func);
    // The ring holds 64 addresses and is printed oldest first. After 70 calls the count is 64 and
    // printing starts at index 6, wraps past 63 and ends at index 5, the newest.
    uint32_t count = r.total < 64 ? r.total : 64;
    report_text_put(t, "  \"recent_fn\": {\n    \"total\": %u,\n    \"count\": %u,\n    \"addrs\": [", r.total, count);
    for (uint32_t i = 0; i < count; i++)
        report_text_put(t, "%s\"0x%08X\"", i ? "," : "", r.ring[(r.total - count + i) % 64]);
    report_text_put(t, "]\n  },\n");
    int len = crash_source_reentry_json(s_scratch_reentry, sizeof s_scratch_reentry);
    // This text goes in as it stands, so it must bring its own member name and trailing comma,
    // unlike the three profiles after it. A text too long for its buffer is left out altogether.
    if (len > 0 && (size_t)len < sizeof s_scratch_reentry) report_text_put(t, "%s", s_scratch_reentry);
    len = crash_source_stack_profile_json(s_scratch_stack_profile, sizeof s_scratch_stack_profile);
    if (len > 0 && (size_t)len < sizeof s_scratch_stack_profile)
        report_text_put(t, "  \"stack_profile\": %s,\n", s_scratch_stack_profile);
    len = crash_source_xprobe_json(s_scratch_xprobe, sizeof s_scratch_xprobe);
    if (len > 0 && (size_t)len < sizeof s_scratch_xprobe) report_text_put(t, "  \"xprobe\": %s,\n", s_scratch_xprobe);
    len = crash_source_ce_profile_json(s_scratch_ce_profile, sizeof s_scratch_ce_profile);
    if (len > 0 && (size_t)len < sizeof s_scratch_ce_profile)
        report_text_put(t, "  \"ce_profile\": %s,\n", s_scratch_ce_profile);
}

void put_tails(ReportText* t) {
    // The dispatch tail holds the last 128 dispatches: older ones are gone.
    uint64_t total = crash_source_dispatch_total();
    uint64_t count = std::min<uint64_t>({total, kDispatchTailMax, kDispTailEntries});
    report_text_put(t, "  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %llu,\n    \"addrs\": [",
                    (unsigned long long)total, (unsigned long long)count);
    for (uint64_t i = 0; i < count; i++)
        report_text_put(t, "%s\"0x%08X\"", i ? "," : "", crash_source_dispatch_at((uint32_t)((total - count + i) % 65536)));
    report_text_put(t, "]\n  },\n");

    total = crash_source_unknown_total();
    // With 120 unknown dispatches and a limit of 50, entries 70 to 119 are listed, oldest first;
    // seq is the position in the whole run, not in this list.
    count = total < kUnknownTailMax ? total : kUnknownTailMax;
    report_text_put(t, "  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %llu,\n    \"entries\": [",
                    (unsigned long long)total, (unsigned long long)count);
    for (uint64_t i = 0; i < count; i++) {
        // Zeroed first, so fields the lookup leaves alone print as zero.
        CrashUnknownDispatch u{};
        crash_source_unknown_at(total - count + i, &u);
        report_text_put(t,
                        "%s\n      {\"seq\": %llu, \"addr\": \"0x%08X\", \"phys\": \"0x%08X\", \"ra\": \"0x%08X\", "
                        "\"a0\": \"0x%08X\", \"a1\": \"0x%08X\", \"frame\": %llu}",
                        i ? "," : "", (unsigned long long)(total - count + i), u.addr, u.phys, u.ra, u.a0, u.a1,
                        (unsigned long long)u.frame);
    }
    report_text_put(t, "%s]\n  },\n", count ? "\n    " : "");

    // Static like the scratch buffers, and likewise dependent on the report slot for protection
    // against a second reporter.
    static uint32_t pcs[kSegmentTop], homes[kSegmentTop], kinds[kSegmentTop];
    static uint64_t counts[kSegmentTop];
    uint32_t n = crash_source_segment_misses(pcs, homes, counts, kinds, kSegmentTop);
    report_text_put(t, "  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
                    (unsigned long long)crash_source_segment_miss_total(), crash_source_segment_miss_unique());
    for (uint32_t i = 0; i < n && i < kSegmentTop; i++)
        report_text_put(t, "%s\n      {\"pc\": \"0x%08X\", \"home\": \"0x%08X\", \"count\": %llu, \"kind\": \"%s\"}",
                        i ? "," : "", pcs[i], homes[i], (unsigned long long)counts[i],
                        crash_source_segment_miss_kind_name(kinds[i]));
    report_text_put(t, "%s]\n  },\n", n ? "\n    " : "");

    CrashDirtyBlock d{};
    // The result is used as a running count: 0 means no block was seen, and the last one has
    // number seq - 1.
    uint64_t seq = crash_source_dirty_block_last(&d);
    report_text_put(t, "  \"dirty_block_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
                    (unsigned long long)seq, seq ? 1 : 0);
    if (seq)
        report_text_put(t,
                        "\n      {\"seq\": %llu, \"target\": \"0x%08X\", \"ra\": \"0x%08X\", \"a0\": \"0x%08X\", "
                        "\"a1\": \"0x%08X\", \"frame\": %llu}\n    ",
                        (unsigned long long)(seq - 1), d.target, d.ra, d.a0, d.a1, (unsigned long long)d.frame);
    // Closes the section and the whole report without a comma, so this has to stay the last thing
    // appended.
    report_text_put(t, "]\n  }\n}\n");
}

// Writes the text so far with tail behind it, whole, replacing the file (a
// write that fails keeps the report written before). A failure is said once,
// with the system's reason, and with whose report the file then holds.
void write_report(const ReportText* t, const char* tail) {
    // Both flags outlive the call. `written` picks the ending of the failure message, since a
    // failed second write still leaves the first one of this run on disk.
    static bool written = false, failure_said = false;
    size_t n = strlen(tail);
    // A tail that would run past the buffer is left off; the buffer's last byte is never used for
    // text.
    if (t->pos + n > kReportBytes - 1) n = 0;
    // Copies the tail behind the text without moving t->pos, so the next section appended after
    // the early write simply overwrites it.
    memcpy(s_report + t->pos, tail, n);
    if (plat_crash_replace_file(kReportTemp, kReportFile, s_report, t->pos + n)) {
        written = true;
        return;
    }
    if (failure_said) return;
    failure_said = true;
    const char* parts[] = {"quelvaron: the run report ", kReportFile, " could not be written (",
                           plat_crash_errno_text(errno),
                           written ? "); the one written earlier in this run stays\n"
                                   : "); any file of that name there is from an earlier run\n"};
    plat_crash_say(parts, 5);
}

bool take_report_slot(void) {
    // Tries 201 times, 5 ms apart. The slot knows no owner, so a thread that faults inside its own
    // report also waits here and gives up; what it had already written to disk remains.
    for (int waited = 0; waited <= 1000; waited += 5) {
        int32_t idle = 0;
        if (s_report_busy.compare_exchange_strong(idle, 1)) return true;
        plat_crash_sleep_ms(5);
    }
    return false;
}

void assemble(const char* reason, const PsxCrashFault* fault) {
    ReportText t;
    report_text_init(&t, s_report, kReportBytes);
    put_head(&t, reason);
    put_start_and_threads(&t);
    put_settings_and_kbless(&t);
    if (fault) put_fault(&t, fault);
    put_cpu_and_peeks(&t);
    put_loader(&t);
    put_recent_and_probes(&t);
    // The walk below reads raw stack words and code bytes and could fault itself. During a crash
    // report such a fault finds the reason already set and goes straight to the re-raise, leaving
    // this copy as the result.
    write_report(&t, kReportTail);

    uint64_t here = 0;
    // Without a fault context the address of a local stands in for the stack pointer, so the scan
    // starts in this function's own frame.
    uint64_t sp = (uint64_t)(uintptr_t)&here;
    plat_crash_context c{};
    if (fault) {
        plat_crash_read_context(fault->info, fault->ucontext, &c);
        sp = c.rsp;
    }
    uintptr_t lo = 0, hi = 0;
    plat_crash_thread_stack(&lo, &hi);
    uint64_t start = scan_start(sp, lo, hi);
    const uint64_t* from = reinterpret_cast<const uint64_t*>(start);
    // With no valid start both ends are equal and the scan sees an empty range; otherwise it runs
    // up to the high end of the stack.
    const uint64_t* to = start ? reinterpret_cast<const uint64_t*>(hi) : from;
    const plat_crash_module* self = plat_crash_main_module();
    // Without a main module the text bounds are 0, which turns the scan loop off but still writes
    // the section, so the JSON keeps its shape.
    crash_scan_native_stack(&t, from, to, self ? self->base : 0, self ? self->text_lo : 0, self ? self->text_hi : 0);
    put_tails(&t);
    write_report(&t, "");
}

// ---- handlers ----

void record_fatal(const char* reason) {
    // The first reason wins, so a failure that follows from an earlier one does not rename it.
    if (!g_psx_fatal_reason) g_psx_fatal_reason = reason;
}

void on_abort(int32_t sig, void*, void*) {
    // A crash in exit teardown after a fatal stop keeps the fatal report.
    if (!g_psx_fatal_reason) {
        report_format(s_signal_reason, sizeof s_signal_reason, "signal_%d", sig);
        // Recorded before the dump: a second abort or fault while the report is being written then
        // skips straight to the re-raise instead of starting another report.
        record_fatal(s_signal_reason);
        psx_crash_trace_dump(s_signal_reason, nullptr);
        freeze_heartbeat_fatal_dump(s_signal_reason);
    }
    plat_crash_reraise(sig);
}

void on_fault(int32_t sig, void* info, void* ucontext) {
    if (!g_psx_fatal_reason) {
        record_fatal("seh");
        // May live on this stack frame, because the dump is done with it before it returns.
        PsxCrashFault fault{sig, info, ucontext};
        psx_crash_trace_dump("seh", &fault);
        freeze_heartbeat_fatal_dump("seh");
    }
    plat_crash_reraise(sig);
}

void on_exit_report(void) {
    // end_now calls this as well, so a forced stop leaves the same kind of report as a normal
    // exit, and exit_origin tells them apart.
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

void on_fatal_halt(const char* reason) {
    psx_crash_trace_dump(reason, nullptr);
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
}

// A stop signal first asks the program to end on its own (the host takes
// the request at its next frame, or its event loop takes the quit it posts):
// ending from this thread while others still draw and run the game tears
// down what they use. Without a host to ask, the process exits from here.
// On a second stop signal, or when the program has not ended within the
// grace time, it ends at once, after the report the exit-time handler would
// have written: exit() from here would run the exit-time handlers and the
// destructors of statics while the main thread still runs on them, or runs
// them itself when the signal came during its own exit.
// The grace time covers the orderly shutdown too (the render thread's last
// frames, the renderers, the captured overlays): on a loaded machine that
// alone took longer than five seconds and was cut short.
constexpr int kStopGraceMs = 30000;

[[noreturn]] void end_now(void) {
    on_exit_report();
    plat_crash_exit_now(0);
}

// Stop signals are waited for on an ordinary thread, so the code here may start threads and call
// std::exit, which is not allowed inside a signal handler.
void signal_thread(void) {
    plat_thread_set_name("psx-signals");
    plat_crash_thread_enter();
    bool stopping = false;
    for (;;) {
        int32_t sig = plat_crash_wait_stop_signal();
        // Signals 2, 15 and 1 are SIGINT, SIGTERM and SIGHUP. Other values leave origin null and
        // the loop waits again.
        const char* origin = sig == 2    ? "signal_sigint"
                             : sig == 15 ? "signal_sigterm"
                             : sig == 1  ? "console_close"
                                         : nullptr;
        if (!origin) continue;
        // Set before the test below, so when a second signal of another kind arrives, the report
        // written by end_now names that one.
        psx_crash_trace_set_exit_origin(origin);
        if (stopping) end_now();
        // No host took the request. std::exit runs the exit-time handlers on this thread,
        // on_exit_report among them.
        if (!host_post_stop_request(origin)) std::exit(0);
        stopping = true;
        // Detached because nobody waits for it: if the program ends by itself within the 30
        // seconds, the sleeping thread goes with the process.
        std::thread([] {
            plat_thread_set_name("psx-stop-grace");
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopGraceMs));
            end_now();
        }).detach();
    }
}

// Guesses from the bytes before v whether it is a return address. This is pattern matching, not
// decoding, so other bytes can match by chance. It reads up to six bytes back, and the caller must
// make sure they are readable.
bool is_call_before(const uint8_t* v) {
    uint8_t m3 = v[-2], m4 = v[-3];
    // The direct near call: opcode E8 and a four-byte offset, five bytes in all.
    if (v[-5] == 0xE8) return true;
    if (v[-3] == 0xFF && ((m3 >= 0xD0 && m3 <= 0xD7) || (m3 >= 0x10 && m3 <= 0x17))) return true;
    // The indirect call through a rip-relative slot: FF 15 and a four-byte offset, six bytes in
    // all.
    if (v[-6] == 0xFF && v[-5] == 0x15) return true;
    return v[-4] == 0xFF && m4 >= 0x50 && m4 <= 0x57;
}

}  // namespace

// Looks at each eight-byte slot in [from, to) and keeps the values that point into the module's
// code just behind a call. They are printed as offsets from base, in stack order with repeats
// folded together, then as a histogram. The caller supplies aligned, readable bounds.
void crash_scan_native_stack(ReportText* t, const uint64_t* from, const uint64_t* to, uintptr_t base,
                             uintptr_t text_lo, uintptr_t text_hi) {
    report_text_put(t, "  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
                       "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
                    (unsigned long long)base, (unsigned long long)(text_lo ? text_lo - base : 0),
                    (unsigned long long)(text_hi ? text_hi - base : 0));
    uint32_t hist_rva[kNativeHistogram], hist_n[kNativeHistogram], hist_count = 0;
    uint64_t total = 0;
    uint32_t runs = 0, run_rva = 0, run_n = 0;
    // Writes out the run gathered so far. After 256 runs nothing more is emitted, while the total
    // and the histogram go on counting.
    auto close_run = [&]() {
        if (!run_n || runs >= kNativeRunsMax) return;
        report_text_put(t, "%s{\"rva\":\"0x%X\",\"n\":%u}", runs ? "," : "", run_rva, run_n);
        runs++;
    };
    // A text_hi of 0 means the code range is unknown and skips the scan. The frame limit counts
    // matches, not slots visited.
    for (const uint64_t* slot = from; text_hi && slot < to && total < kNativeFramesMax; slot++) {
        uint64_t v = *slot;
        // The margin of 7 keeps the look back from v inside the code range. The range tests must
        // come first, because is_call_before reads memory at whatever address it is given.
        if (v < text_lo + 7 || v >= text_hi || !is_call_before(reinterpret_cast<const uint8_t*>(v))) continue;
        uint32_t rva = (uint32_t)(v - base);
        total++;
        // Recursion leaves the same return address over and over: A A A B becomes one run of 3 and
        // one of 1. Slots that hold no return address do not break a run.
        if (run_n && rva == run_rva) {
            run_n++;
        } else {
            close_run();
            run_rva = rva;
            run_n = 1;
        }
        uint32_t h = 0;
        while (h < hist_count && hist_rva[h] != rva) h++;
        // The first 24 distinct addresses get a histogram place. Later newcomers raise the total
        // but are not listed, so the histogram may add up to less than total_frames.
        if (h < hist_count) hist_n[h]++;
        else if (hist_count < kNativeHistogram) {
            hist_rva[hist_count] = rva;
            hist_n[hist_count++] = 1;
        }
    }
    // The last run is still open when the loop ends and would otherwise be lost. With no matches
    // run_n is 0 and nothing is written.
    close_run();
    report_text_put(t, "],\n    \"total_frames\": %llu,\n    \"runs_emitted\": %u,\n    \"histogram\": [",
                    (unsigned long long)total, runs);
    for (uint32_t h = 0; h < hist_count; h++)
        report_text_put(t, "%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist_rva[h], hist_n[h]);
    report_text_put(t, "]\n  },\n");
}

void crash_put_guest_peeks(ReportText* t, const CPUState* cpu, bool scratchpad) {
    // Clears the two low bits for word alignment; without a CPU state the address is 0.
    uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
    uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    // Shows 32 bytes on either side of the return address. Below 32 the window starts at ra
    // itself, as the subtraction would wrap around.
    put_peek(t, "ra", ra >= 32 ? ra - 32 : ra, 64, false);
    put_peek(t, "s0", s0 > 15 ? s0 - 16 : s0, 48, false);
    uint8_t word[4];
    uint32_t target = 0;
    bool jump = false;
    // A MIPS call is followed by a delay slot and returns behind it, so the calling instruction
    // sits eight bytes before ra.
    if (ra >= 8 && crash_peek_guest(ra - 8, word, 4) == 4) {
        // Guest words are little-endian; building the value from bytes makes it independent of the
        // host.
        uint32_t insn = (uint32_t)word[0] | (uint32_t)word[1] << 8 | (uint32_t)word[2] << 16 | (uint32_t)word[3] << 24;
        // The top six bits are the opcode: 2 is j and 3 is jal. A call through a register carries
        // no target in the instruction.
        jump = (insn >> 26) == 2 || (insn >> 26) == 3;
        // The instruction holds a word index and the upper four bits come from its own address:
        // 0x0C004000 with ra 0x80020008 gives 0x80010000.
        target = ((ra - 8) & 0xF0000000u) | ((insn * 4u) & 0x0FFFFFFCu);
    }
    // When there was no direct jump the member is still written, with address 0 and no bytes.
    put_peek(t, "jal_target", jump ? target : 0, jump ? 64 : 0, false);
    // The last member must not end in a comma, and which one is last depends on the scratchpad
    // flag.
    put_peek(t, "overlay_80165000", 0x80165000u, 64, !scratchpad);
    if (scratchpad) put_peek(t, "scratchpad", kScratchpadBase, crash_source_scratchpad() ? kScratchpadBytes : 0, true);
}

extern "C" {

int32_t psx_crash_trace_install_handlers(void) {
    // A repeated call changes nothing and returns 0.
    if (s_installed) return 0;
    s_installed = true;
    // A report write killed in the middle left its temporary behind.
    plat_crash_unlink(kReportTemp);
    // SDL would install its own SIGINT/SIGTERM handlers; the signal thread owns them.
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    // Taken before the fault handlers go in, because put_fault looks up modules while a fault is
    // being handled.
    plat_crash_modules_snapshot();
    // A new thread inherits the signal mask of the one that starts it, so blocking has to come
    // before the signal thread and other threads are started.
    plat_crash_block_stop_signals();
    plat_crash_thread_enter();
    std::thread(signal_thread).detach();
    plat_crash_on_abort(on_abort);
    plat_crash_on_faults(on_fault);
    psx_fatal_set_reporter(on_fatal_halt);
    // Exit handlers run in reverse order of registration, so this report comes after those
    // registered later. A nonzero result means the registration failed.
    return std::atexit(on_exit_report);
}

void psx_crash_trace_set_exit_origin(const char* origin) {
    // Only the pointer is kept, so the string must live until the process ends. It is printed
    // unescaped and must not contain quotes or backslashes. Null leaves the current origin in
    // place.
    if (origin) s_exit_origin = origin;
}

const char* psx_crash_trace_exit_origin(void) {
    return s_exit_origin;
}

void psx_crash_trace_note_settings(int32_t file_format, int32_t current_format, int32_t boot_keys_ignored) {
    s_settings_file_format = file_format;
    s_settings_current_format = current_format;
    s_settings_boot_keys_ignored = boot_keys_ignored ? 1 : 0;
}

void psx_crash_trace_dump(const char* reason, const void* fault) {
    // Gives up without a word when another report holds the slot for the whole wait.
    if (!take_report_slot()) return;
    // The cast is unchecked: `fault` must be null or point to a PsxCrashFault. Null leaves out the
    // seh section and scans from the current stack frame.
    assemble(reason, static_cast<const PsxCrashFault*>(fault));
    s_report_busy.store(0);
}

uint32_t crash_peek_guest(uint32_t addr, void* dst, uint32_t len) {
    // Drops the segment bits, so 0x80010000 and 0xA0010000 both read physical 0x10000.
    uint32_t phys = addr & 0x1FFFFFFFu;
    // One unsigned comparison tests both ends: an address below the scratchpad wraps to a huge
    // value and fails as well.
    if (phys - kScratchpadBase < kScratchpadBytes) {
        const uint8_t* pad = crash_source_scratchpad();
        if (!pad) return 0;
        uint32_t off = phys - kScratchpadBase;
        // Cuts the read at the end of the scratchpad: 64 bytes from 0x1F8003F0 start at offset
        // 0x3F0 and yield 16.
        uint32_t n = len < kScratchpadBytes - off ? len : kScratchpadBytes - off;
        memcpy(dst, pad + off, n);
        return n;
    }
    // Refuses addresses with a bit set from 23 to 28, which leaves the lowest 8 MiB of each
    // segment for RAM. Hardware registers are thus never taken for memory.
    if (addr & 0x1F800000u) return 0;
    uint32_t size = 0, mask = 0;
    const uint8_t* ram = crash_source_ram(&size, &mask);
    // The mask folds mirrored addresses onto the one copy of RAM.
    uint32_t off = phys & mask;
    if (!ram || off >= size) return 0;
    // Stops at the end of RAM instead of wrapping to its start, so callers must use the returned
    // length.
    uint32_t n = len < size - off ? len : size - off;
    memcpy(dst, ram + off, n);
    return n;
}

}  // extern "C"

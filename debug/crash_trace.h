// Crash handlers and the run report: every way out of the process (a normal
// exit, a stop signal, a fault, an abort, a fatal halt) leaves
// psx_last_run_report.json in the working folder, saying why the run ended
// and holding the guest CPU, guest memory around it, the interpreter and
// loader counters, the dispatch tails and a scan of the host stack.
#pragma once

#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

// Installs, once: the stop-signal thread "psx-signals" (SIGINT, SIGTERM and
// SIGHUP are blocked in every thread and taken there), the abort and fault
// handlers on an alternate stack, the fatal-halt reporter and the exit-time
// report. Call on the main thread before any other thread starts. Returns
// the result of atexit (0 when registered).
int32_t psx_crash_trace_install_handlers(void);
// Why the process is ending; the text must outlive the process (a literal).
// A null pointer is ignored.
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);
// settings.toml's format, the format this program writes, and whether its
// fast_boot or bios_hle lines were ignored.
void psx_crash_trace_note_settings(int32_t file_format, int32_t current_format, int32_t boot_keys_ignored);
// Assembles the report and writes the file. fault is null except from the
// fault handler (a PsxCrashFault).
void psx_crash_trace_dump(const char* reason, const void* fault);
// Copies up to len guest bytes (RAM or scratchpad) without touching devices;
// returns the number copied.
uint32_t crash_peek_guest(uint32_t addr, void* dst, uint32_t len);

#ifdef __cplusplus
}

struct ReportText;
struct CPUState;

// A fault as the handler saw it (signal number, siginfo_t, ucontext_t).
struct PsxCrashFault {
    int32_t sig;
    const void* info;
    const void* ucontext;
};

// The scan of a host stack for return addresses into the program's text:
// slots [from, to) are read; text_lo..text_hi is the program's executable
// range and base its load address. Writes the "native_stack" object.
void crash_scan_native_stack(ReportText* t, const uint64_t* from, const uint64_t* to, uintptr_t base,
                             uintptr_t text_lo, uintptr_t text_hi);
// The peeks of guest memory around a CPU state (address 0 without one):
// "ra", "s0", "jal_target", "overlay_80165000" and, when asked, the whole
// "scratchpad", as the members of one line.
void crash_put_guest_peeks(ReportText* t, const CPUState* cpu, bool scratchpad);
#endif

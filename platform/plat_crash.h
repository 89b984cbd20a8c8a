#pragma once

#include <cstddef>
#include <cstdint>

// What a crash report needs from the system, set up before anything can
// fault: stop signals taken by one thread, fault handlers on an alternate
// stack, each thread's stack range and a table of the loaded modules. The
// lookups and the file helpers are safe inside a signal handler (no
// allocation, no locks, no stdio).

// Notes a stop signal (SIGINT, SIGTERM, SIGHUP) that arrives before
// plat_crash_block_stop_signals instead of ending the process there and
// then: that call hands it on to plat_crash_wait_stop_signal. A second one
// before it ends the process by the signal. For a program's first moment
// (its pre-initialisation), before its start-up code installs the stop
// handling.
bool plat_crash_early_stop_signals(void);
// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (threads it starts
// later inherit the mask) and ignores SIGPIPE. Call on the main thread
// before any other thread exists.
bool plat_crash_block_stop_signals(void);
// Waits for one of the blocked stop signals; returns its number, or -1.
int32_t plat_crash_wait_stop_signal(void);

// A 64 KiB alternate signal stack for the calling thread, and its stack
// range recorded for the fault path. Call at the start of every thread we
// create (and once on the main thread).
bool plat_crash_thread_enter(void);
// The calling thread's stack range as recorded by plat_crash_thread_enter;
// false when it was never recorded.
bool plat_crash_thread_stack(uintptr_t* lo, uintptr_t* hi);
// The kernel's id of the calling thread.
int64_t plat_crash_thread_id(void);

// Fault and abort handlers (SA_SIGINFO | SA_ONSTACK | SA_RESETHAND, so a
// second fault ends the process by the signal). Faults: SIGSEGV, SIGBUS,
// SIGILL, SIGFPE.
typedef void (*plat_crash_handler)(int32_t sig, void* info, void* ucontext);
bool plat_crash_on_faults(plat_crash_handler handler);
bool plat_crash_on_abort(plat_crash_handler handler);
// Puts back the default action of sig and raises it again on this thread.
void plat_crash_reraise(int32_t sig);
// Ends the process with code from any thread: standard output and error
// flushed, no exit-time handlers and no destructors of statics run (from a
// thread other than main they would free what main still uses).
[[noreturn]] void plat_crash_exit_now(int32_t code);

// Registers of a fault, read from the signal's context.
struct plat_crash_context {
    uint64_t rip, rsp, rbp;
    uint64_t rax, rcx, rdx, r8, r9;
    uint64_t err;        // page-fault error bits (1: write, 16: instruction fetch)
    uint64_t fault_addr; // the faulting data address
};
void plat_crash_read_context(const void* info, const void* ucontext, plat_crash_context* out);

// Loaded modules: base address, the executable ranges and the path.
struct plat_crash_module {
    uintptr_t base;
    uintptr_t text_lo, text_hi;  // the first executable segment
    char path[520];
};
// Takes a snapshot of the loaded modules (call at start and after a dlopen).
void plat_crash_modules_snapshot(void);
// The module whose executable segment holds addr, or null.
const plat_crash_module* plat_crash_module_at(uintptr_t addr);
// The program's own image, or null before the first snapshot.
const plat_crash_module* plat_crash_main_module(void);

// Creates or truncates a report file for writing, never through a symbolic
// link; -1 when it cannot. exclusive refuses a file that exists already.
int32_t plat_crash_open(const char* name, bool exclusive);
// Writes all bytes (retrying short writes); false on an error.
bool plat_crash_write_all(int32_t fd, const void* data, size_t size);
void plat_crash_close(int32_t fd);
void plat_crash_unlink(const char* name);
// Sleeps for about ms milliseconds.
void plat_crash_sleep_ms(uint32_t ms);
// Seconds since 1970.
int64_t plat_crash_epoch_seconds(void);

// Stack samples of another thread without its help: the sampler signals the
// thread, whose handler records RIP, RSP and RBP and parks; the sampler walks
// the parked stack by frame pointers, runs while_parked, and releases it.
// The target calls plat_thread_sample_enable once (it records its id and
// stack range); plat_thread_sample_stack then works from any other thread.
struct plat_sample_target {
    int64_t tid;
    uintptr_t stack_lo, stack_hi;
};
bool plat_thread_sample_enable(plat_sample_target* out);
// Up to max return addresses (the interrupted RIP first); the walk stops when
// the frame pointer leaves the stack range or does not rise. Returns the
// count, or -1 when the thread did not park within timeout_ms of its own
// processor time (a thread waiting for a processor is waited for, up to five
// seconds in all).
int32_t plat_thread_sample_stack(const plat_sample_target* target, uint64_t* pcs, uint32_t max, uint32_t timeout_ms,
                                 void (*while_parked)(void));
// Replaces the file name with data whole: written to temp, then renamed over
// name. A failed write (a full disk) removes temp and leaves name as it was;
// false then, with errno saying why. Safe in a signal handler.
bool plat_crash_replace_file(const char* temp, const char* name, const void* data, size_t size);
// The system's text for an errno value ("No space left on device"). Safe in
// a signal handler.
const char* plat_crash_errno_text(int32_t error_number);
// Writes the texts one after the other to standard error (null ones
// skipped), unbuffered. Safe in a signal handler.
void plat_crash_say(const char* const* parts, int32_t count);

/*
 * Supplies the process-level pieces of crash reporting: fault handlers, saved registers, a table
 * of loaded modules, thread stack bounds and direct file output. It also turns stop signals into
 * something one thread can wait for, and reads another thread's call stack by stopping it with a
 * signal. Stop signals go through three steps in order: early handlers, blocking, then waiting. A
 * thread calls plat_crash_thread_enter to get its alternate stack and bounds, and the module
 * lookups answer from the last plat_crash_modules_snapshot. Sampling runs through one shared state
 * word, so one sample is in progress at a time.
 */
#include "platform/plat_crash.h"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kMaxModules = 64;

// A fixed table filled ahead of time, so looking up an address in a crash handler needs neither
// allocation nor the loader.
plat_crash_module s_modules[kMaxModules];
int s_module_count = 0;
thread_local uintptr_t t_stack_lo = 0;
// Zero means this thread's bounds have not been recorded.
thread_local uintptr_t t_stack_hi = 0;
thread_local bool t_altstack = false;

// Handling, blocking and waiting all work from this one list; a signal missing from one of those
// steps would be lost or end the process.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void stop_set(sigset_t* set) {
    sigemptyset(set);
    for (int sig : kStopSignals) sigaddset(set, sig);
}

// The first stop signal that came before they were blocked, or 0, and the
// signals whose early handler is in place.
volatile sig_atomic_t s_early_stop = 0;
// Remembers which signals to put back to default later, so one that was ignored from the start is
// not reset.
sigset_t s_early_handled;

// Only the first signal is recorded. With SIGINT and then SIGTERM, s_early_stop stays SIGINT and
// SIGTERM ends the process.
void on_early_stop(int sig) {
    if (s_early_stop == 0) {
        s_early_stop = sig;
        return;
    }
    // A second one while the program is still starting: the user means it.
    signal(sig, SIG_DFL);
    // All signals are blocked while this handler runs, so the raised one takes effect when it
    // returns.
    raise(sig);
}

bool install(int sig, plat_crash_handler handler) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = reinterpret_cast<void (*)(int, siginfo_t*, void*)>(handler);
    // SA_ONSTACK lets the handler run after a stack overflow, on threads that have an alternate
    // stack. SA_RESETHAND restores the default action on entry, so a repeat of the signal does not
    // enter the handler again.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    return sigaction(sig, &sa, nullptr) == 0;
}

// Called by dl_iterate_phdr for each loaded object; a nonzero return ends the walk, here once the
// table is full.
int add_module(struct dl_phdr_info* info, size_t, void*) {
    if (s_module_count >= kMaxModules) return 1;
    plat_crash_module m{};
    m.base = (uintptr_t)info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        // Only the first executable segment is kept as the module's text range. With base
        // 0x7f0000000000 and p_vaddr 0x1000, text_lo is 0x7f0000001000.
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        m.text_lo = m.base + ph.p_vaddr;
        m.text_hi = m.text_lo + ph.p_memsz;
        break;
    }
    // An object with no executable segment takes no entry, and the walk goes on.
    if (!m.text_hi) return 0;
    const char* name = info->dlpi_name;
    // The loader reports the main program with an empty name, so its path comes from /proc
    // instead. readlink adds no terminator, and on failure the path is left empty.
    if (s_module_count == 0 && (!name || !*name)) {
        ssize_t n = readlink("/proc/self/exe", m.path, sizeof m.path - 1);
        m.path[n > 0 ? n : 0] = 0;
    } else if (name) {
        // m starts zeroed and the copy stops one byte short, so a long name is cut but still
        // terminated.
        strncpy(m.path, name, sizeof m.path - 1);
    }
    s_modules[s_module_count++] = m;
    return 0;
}

}  // namespace

// Covers the time until plat_crash_block_stop_signals runs: a stop request is noted instead of
// ending the program halfway through starting.
bool plat_crash_early_stop_signals(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_early_stop;
    sigfillset(&sa.sa_mask);
    sigemptyset(&s_early_handled);
    bool ok = true;
    for (int sig : kStopSignals) {
        // One the program was started to ignore (nohup) stays ignored.
        struct sigaction was;
        if (sigaction(sig, nullptr, &was) != 0) {
            ok = false;
        } else if (was.sa_handler != SIG_IGN) {
            ok = sigaction(sig, &sa, nullptr) == 0 && ok;
            sigaddset(&s_early_handled, sig);
        }
    }
    return ok;
}

// New threads inherit the signal mask, so this belongs before the first one is started; a thread
// without the block could be given the signal instead of the waiting one.
bool plat_crash_block_stop_signals(void) {
    sigset_t set;
    stop_set(&set);
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    const bool ok = pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
    // Done after blocking, since a signal arriving between a reset and the block would end the
    // program.
    for (int sig : kStopSignals)
        if (sigismember(&s_early_handled, sig) == 1) signal(sig, SIG_DFL);
    // Now blocked: sent again, it waits for plat_crash_wait_stop_signal.
    if (ok && s_early_stop != 0) kill(getpid(), s_early_stop);
    return ok;
}

// Works only for signals that are blocked. An interruption by another handler restarts the wait;
// any other failure returns -1.
int32_t plat_crash_wait_stop_signal(void) {
    sigset_t set;
    stop_set(&set);
    for (;;) {
        int sig = sigwaitinfo(&set, nullptr);
        if (sig >= 0) return sig;
        if (errno != EINTR) return -1;
    }
}

// Acts on the calling thread only. The result speaks for the alternate stack; whether the bounds
// were found is told by plat_crash_thread_stack.
bool plat_crash_thread_enter(void) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            size_t guard = 0;
            pthread_attr_getguardsize(&attr, &guard);
            // The guard size is left out at the low end, so code walking the stack does not read
            // into it.
            t_stack_lo = (uintptr_t)addr + guard;
            t_stack_hi = (uintptr_t)addr + size;
        }
        pthread_attr_destroy(&attr);
    }
    // A repeated call refreshes the bounds but keeps the alternate stack already in place.
    if (t_altstack) return true;
    // Never freed: a thread's alternate stack must outlive any signal it takes.
    alignas(16) static thread_local unsigned char t_stack[kAltStackBytes];
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = t_stack;
    ss.ss_size = sizeof t_stack;
    t_altstack = sigaltstack(&ss, nullptr) == 0;
    return t_altstack;
}

bool plat_crash_thread_stack(uintptr_t* lo, uintptr_t* hi) {
    *lo = t_stack_lo;
    *hi = t_stack_hi;
    return t_stack_hi != 0;
}

// The kernel's thread id, which tgkill and the per-thread clock need, not the pthread_t.
int64_t plat_crash_thread_id(void) {
    return (int64_t)syscall(SYS_gettid);
}

bool plat_crash_on_faults(plat_crash_handler handler) {
    bool ok = true;
    const int faults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    // install comes first in the expression so that one failure does not keep the remaining
    // signals from getting their handler.
    for (int sig : faults) ok = install(sig, handler) && ok;
    return ok;
}

bool plat_crash_on_abort(plat_crash_handler handler) {
    return install(SIGABRT, handler);
}

// A signal is normally blocked while its own handler runs, so it has to be unblocked before raise
// can act. With the default action restored, the process ends with the original signal as its
// cause.
void plat_crash_reraise(int32_t sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// Reads the x86-64 registers saved at the moment of the signal, not the handler's own. With no
// context they stay zero.
void plat_crash_read_context(const void* info, const void* ucontext, plat_crash_context* out) {
    memset(out, 0, sizeof *out);
    if (info) out->fault_addr = (uint64_t)(uintptr_t)static_cast<const siginfo_t*>(info)->si_addr;
    if (!ucontext) return;
    const greg_t* g = static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs;
    out->rip = (uint64_t)g[REG_RIP];
    out->rsp = (uint64_t)g[REG_RSP];
    out->rbp = (uint64_t)g[REG_RBP];
    out->rax = (uint64_t)g[REG_RAX];
    out->rcx = (uint64_t)g[REG_RCX];
    out->rdx = (uint64_t)g[REG_RDX];
    out->r8 = (uint64_t)g[REG_R8];
    out->r9 = (uint64_t)g[REG_R9];
    out->err = (uint64_t)g[REG_ERR];
}

// Rebuilds the table from the start; a library loaded afterwards is not found until the next call.
void plat_crash_modules_snapshot(void) {
    s_module_count = 0;
    dl_iterate_phdr(add_module, nullptr);
}

const plat_crash_module* plat_crash_module_at(uintptr_t addr) {
    for (int i = 0; i < s_module_count; i++)
        if (addr >= s_modules[i].text_lo && addr < s_modules[i].text_hi) return &s_modules[i];
    return nullptr;
}

// The main program is reported first by the loader, so it holds entry 0; null before a snapshot.
const plat_crash_module* plat_crash_main_module(void) {
    return s_module_count ? &s_modules[0] : nullptr;
}

int32_t plat_crash_open(const char* name, bool exclusive) {
    // Called from the crash handler, so no allocation: O_NONBLOCK keeps a
    // FIFO under the name from stopping the report, and only a regular file
    // is written.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = open(name, flags, 0644);
    struct stat st {};
    // Checked on the open descriptor rather than the name, so the file tested is the one that will
    // be written.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

// A write may take only part of the data: if 60 of 100 bytes go out, the next round sends the
// other 40. An interrupted call is repeated, and a write of nothing counts as failure so the loop
// cannot spin.
bool plat_crash_write_all(int32_t fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

void plat_crash_close(int32_t fd) {
    if (fd >= 0) close(fd);
}

void plat_crash_unlink(const char* name) {
    unlink(name);
}

// _exit skips exit handlers and static destructors, which is why the two streams are flushed by
// hand.
void plat_crash_exit_now(int32_t code) {
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}

void plat_crash_sleep_ms(uint32_t ms) {
    struct timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // nanosleep stores the time still left back into ts, so an interrupted sleep continues instead
    // of starting over. 1500 ms begins as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int64_t plat_crash_epoch_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec;
}

#include <linux/futex.h>

#include <atomic>

namespace {

// The sampler moves idle to requested, the target's handler moves that to parked, the sampler sets
// released, and the target returns it to idle. A sampler that gives up goes from requested
// straight back to idle.
enum SampleState : int32_t { kSampleIdle = 0, kSampleRequested = 1, kSampleParked = 2, kSampleReleased = 3 };
std::atomic<int32_t> s_sample_state{kSampleIdle};
uint64_t s_sample_rip, s_sample_rsp, s_sample_rbp;

// A function because SIGRTMIN is not a compile-time constant in glibc.
int sample_signal(void) {
    return SIGRTMIN + 2;
}

// The kernel sleeps only if the word still holds value, so a change just before the call is not
// missed. It can also return early, so callers read the state again in a loop.
void futex_wait(std::atomic<int32_t>* word, int32_t value, const struct timespec* timeout) {
    syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT_PRIVATE, value, timeout, nullptr, 0);
}

void futex_wake(std::atomic<int32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void on_sample(int, siginfo_t*, void* ucontext) {
    // The handler can interrupt code that is about to read errno, so its value is put back on
    // leaving.
    int saved_errno = errno;
    int32_t expected = kSampleRequested;
    // A request the sampler gave up on is not answered.
    if (s_sample_state.compare_exchange_strong(expected, kSampleParked)) {
        const greg_t* g = static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs;
        s_sample_rip = (uint64_t)g[REG_RIP];
        s_sample_rsp = (uint64_t)g[REG_RSP];
        s_sample_rbp = (uint64_t)g[REG_RBP];
        futex_wake(&s_sample_state);
        while (s_sample_state.load() == kSampleParked) futex_wait(&s_sample_state, kSampleParked, nullptr);
        // The target itself sets idle, so no new request can start while it is still in the wait
        // loop above.
        s_sample_state.store(kSampleIdle);
        futex_wake(&s_sample_state);
    }
    errno = saved_errno;
}

// The target answers the signal the next time it runs, and a busy machine
// can keep a runnable thread off the processors for longer than any fixed
// wait: the sampler's limit counts the target's own processor time, so it
// gives up on a thread that runs without answering (the signal blocked), and
// on one that does not run at all (stuck in the kernel) after the cap.
constexpr int64_t kSampleWaitCapNs = 5000ll * 1000000ll;
// The target's processor time can only be polled, so the sampler wakes this often to read it; a
// futex wake ends the wait sooner.
constexpr long kSampleRecheckNs = 10l * 1000000l;

int64_t monotonic_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

// The processor time a thread of this process has had, or -1 when it cannot
// be read (the thread ended). The clock id is the kernel's per-thread
// scheduler clock of that thread id.
int64_t thread_cpu_ns(int64_t tid) {
    // The inverted thread id sits above three low bits, where 4 means per thread and 2 the
    // scheduler clock. Thread id 1000 gives 0xFFFFE0BE.
    const clockid_t clock = (clockid_t)((~(uint32_t)tid) << 3) | 6;
    struct timespec ts;
    if (clock_gettime(clock, &ts) != 0) return -1;
    return (int64_t)ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

// Follows the frame-pointer chain, where each frame holds the caller's rbp and then the return
// address. Code built without frame pointers cuts the chain short or skips callers. The first
// entry is the interrupted instruction itself.
int32_t walk_frames(const plat_sample_target* target, uint64_t* pcs, uint32_t max) {
    uint32_t n = 0;
    if (max) pcs[n++] = s_sample_rip;
    uint64_t fp = s_sample_rbp, floor = s_sample_rsp;
    // Each pointer is tested before it is read: it must be 8-byte aligned, not below the frames
    // already passed, and have its 16 bytes inside the target's stack.
    while (n < max && fp >= floor && fp >= target->stack_lo && fp + 16 <= target->stack_hi && !(fp & 7)) {
        const uint64_t* frame = reinterpret_cast<const uint64_t*>(fp);
        uint64_t ret = frame[1], next = frame[0];
        if (!ret) break;
        pcs[n++] = ret;
        // Callers lie at higher addresses, so a pointer that does not climb ends the walk; this
        // also rules out an endless loop.
        if (next <= fp) break;
        floor = fp + 16;
        fp = next;
    }
    return (int32_t)n;
}

}  // namespace

// Must run on the thread that is to be sampled, since it records the caller's own id and stack
// bounds. The signal handler is installed once for the whole process.
bool plat_thread_sample_enable(plat_sample_target* out) {
    static std::atomic<bool> s_installed{false};
    if (!s_installed.exchange(true)) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = on_sample;
        // SA_RESTART resumes many interrupted system calls, so sampling disturbs the target less.
        // The handler stays installed, as it is used again for later samples.
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        if (sigaction(sample_signal(), &sa, nullptr) != 0) return false;
    }
    uintptr_t lo = 0, hi = 0;
    if (!plat_crash_thread_stack(&lo, &hi)) {
        plat_crash_thread_enter();
        plat_crash_thread_stack(&lo, &hi);
    }
    *out = plat_sample_target{plat_crash_thread_id(), lo, hi};
    return hi != 0;
}

// Returns the number of addresses written, or -1 when no sample was taken. The target stays
// stopped from parking until the release below.
int32_t plat_thread_sample_stack(const plat_sample_target* target, uint64_t* pcs, uint32_t max, uint32_t timeout_ms,
                                 void (*while_parked)(void)) {
    // A thread cannot sample itself: it would be both the one parked and the one meant to release
    // it.
    if (!target || !target->tid || target->tid == plat_crash_thread_id()) return -1;
    int32_t idle = kSampleIdle;
    // Claims the single sampling slot; a call made while another sample is running returns -1 at
    // once.
    if (!s_sample_state.compare_exchange_strong(idle, kSampleRequested)) return -1;
    const int64_t ran_before = thread_cpu_ns(target->tid);
    if (syscall(SYS_tgkill, getpid(), (pid_t)target->tid, sample_signal()) != 0) {
        s_sample_state.store(kSampleIdle);
        return -1;
    }
    const int64_t start = monotonic_ns();
    const int64_t limit_ns = (int64_t)timeout_ms * 1000000ll;
    for (;;) {
        int32_t state = s_sample_state.load();
        if (state == kSampleParked) break;
        const int64_t waited_ns = monotonic_ns() - start;
        const int64_t ran_now = ran_before >= 0 ? thread_cpu_ns(target->tid) : -1;
        // Falls back to elapsed time when the target's processor time cannot be read.
        const int64_t ran_ns = ran_now >= 0 ? ran_now - ran_before : waited_ns;
        // With timeout_ms 50, a thread that got 3 ms of processor time in 400 ms is still waited
        // for, and one that ran 50 ms without answering is given up.
        if (ran_ns >= limit_ns || waited_ns >= kSampleWaitCapNs) {
            int32_t requested = kSampleRequested;
            // Withdraws the request only if the target has not taken it. A signal delivered later
            // finds the state idle and returns without parking.
            if (s_sample_state.compare_exchange_strong(requested, kSampleIdle)) return -1;
            continue;  // it parked just now
        }
        struct timespec wait{0, kSampleRecheckNs};
        futex_wait(&s_sample_state, state, &wait);
    }
    int32_t n = walk_frames(target, pcs, max);
    // The target is still stopped here and may hold locks, so the callback must not wait for
    // anything that thread would have to release.
    if (while_parked) while_parked();
    // The wait that follows lasts until the target has set idle, so the slot is free again when
    // this returns.
    s_sample_state.store(kSampleReleased);
    futex_wake(&s_sample_state);
    while (s_sample_state.load() == kSampleReleased) futex_wait(&s_sample_state, kSampleReleased, nullptr);
    return n;
}

// Writes the whole file under temp and then renames it, so a failed write leaves the old file
// under name. Both names must be on the same file system for rename to work.
bool plat_crash_replace_file(const char* temp, const char* name, const void* data, size_t size) {
    const int32_t fd = plat_crash_open(temp, false);
    if (fd < 0) return false;
    // A write that stops without setting errno can then be told apart and is reported as EIO.
    errno = 0;
    bool ok = plat_crash_write_all(fd, data, size);
    int why = ok ? 0 : (errno ? errno : EIO);
    // close can be the first call to report a failed write, so its result counts too.
    if (close(fd) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (ok && rename(temp, name) == 0) return true;
    if (ok) why = errno;
    unlink(temp);
    // unlink may change errno, so the cause of the failure is put back for the caller.
    errno = why;
    return false;
}

const char* plat_crash_errno_text(int32_t error_number) {
    // The English text straight from the C library's table: no translation,
    // no allocation, so it may be called from a signal handler.
    const char* text = strerrordesc_np(error_number);
    return text ? text : "unknown error";
}

// Writes each part directly, with no buffer or formatting, and skips null ones. Since the parts
// are separate writes, output from other threads can land between them.
void plat_crash_say(const char* const* parts, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (parts[i]) plat_crash_write_all(STDERR_FILENO, parts[i], strlen(parts[i]));
}

#include "platform/plat_thread.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr size_t kMaxThreadName = 15;

std::atomic<bool> s_process_barrier_on{false};

// Only ever moves towards `value`: "lower" on a thread someone already put at
// nice 15 leaves it there instead of speeding it up.
bool set_own_nice(int32_t value, bool lower, std::atomic<bool>* reported, const char* direction) {
    // PRIO_PROCESS with a thread id changes only that thread on Linux, which is
    // what lets one worker run below the others.
    const id_t tid = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && (lower ? current >= value : current <= value)) return true;
    if (setpriority(PRIO_PROCESS, tid, value) == 0) return true;
    int e = errno;
    if (!reported->exchange(true)) {
        std::fprintf(stderr, "quelvaron: cannot %s thread priority (%s); continuing at the current one\n",
                     direction, std::strerror(e));
    }
    return false;
}

}  // namespace

bool plat_thread_set_name(const char* name) {
    char buf[kMaxThreadName + 1];
    size_t len = strnlen(name, kMaxThreadName + 1);
    if (len > kMaxThreadName) {
        len = kMaxThreadName;
        // Back off a cut multi-byte character so tools do not show a broken glyph.
        while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0u) == 0x80u) --len;
    }
    std::memcpy(buf, name, len);
    buf[len] = '\0';
    return pthread_setname_np(pthread_self(), buf) == 0;
}

bool plat_thread_lower_priority(void) {
    static std::atomic<bool> reported{false};
    return set_own_nice(PLAT_THREAD_NICE_LOW, true, &reported, "lower");
}

bool plat_thread_raise_priority(void) {
    static std::atomic<bool> reported{false};
    return set_own_nice(PLAT_THREAD_NICE_HIGH, false, &reported, "raise");
}

bool plat_process_barrier_enable(void) {
    static const bool enabled = [] {
        const long cmds = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        if (cmds < 0 || !(cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED)) return false;
        return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    }();
    s_process_barrier_on.store(enabled, std::memory_order_release);
    return enabled;
}

bool plat_process_barrier(void) {
    if (!s_process_barrier_on.load(std::memory_order_acquire)) return false;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void plat_cpu_relax(void) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

void plat_ignore_sigpipe(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPIPE, &sa, nullptr);
    });
}

/* Samples of where a benchmark's measuring windows spend their time, for
 * tools/host_work.py --profile: preloaded into the benchmark (LD_PRELOAD),
 * it interrupts the thread that loaded it every QV_WALL_SAMPLER_US
 * microseconds of wall time (default 200) and keeps the interrupted
 * instruction's address while a window is open (host_work_begin to
 * host_work_end, which tell it through qv_wall_sampler_window). At exit it
 * writes the file QV_WALL_SAMPLER_OUT names: a "maps" block (the process's executable
 * mappings, to find each address's file), then for each window "window ROW"
 * and its addresses in hexadecimal, one a line. Nothing is written without
 * QV_WALL_SAMPLER_OUT, and the benchmark's children do not see it. The samples are of the guest's thread alone: the
 * benchmarks run the guest on the thread that starts them. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

enum { kMaxSamples = 1 << 22, kMaxWindows = 4096 };

typedef struct {
    uint32_t first, end;  /* the window's samples: [first, end) */
    char row[48];
} Window;

static uintptr_t* s_pc;
static Window* s_windows;
static volatile uint32_t s_count;
static uint32_t s_windows_used;
static uint32_t s_open_at;
static volatile sig_atomic_t s_open;

static void on_sample(int sig, siginfo_t* info, void* context) {
    (void)sig;
    (void)info;
    if (!s_open || s_count >= kMaxSamples) return;
    const ucontext_t* uc = (const ucontext_t*)context;
#if defined(__x86_64__)
    s_pc[s_count] = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    s_pc[s_count] = (uintptr_t)uc->uc_mcontext.pc;
#else
    s_pc[s_count] = 0;
#endif
    s_count = s_count + 1;
}

/* Called by host_work_begin (on != 0, row null) and host_work_end (the row's name). */
void qv_wall_sampler_window(int on, const char* row) {
    if (!s_pc) return;
    if (on) {
        s_open_at = s_count;
        s_open = 1;
        return;
    }
    s_open = 0;
    if (!row) row = "?";
    /* (no sample is taken between windows, so a window of the same row as the last one only
       extends it: a benchmark that opens one per iteration keeps one entry) */
    Window* last = s_windows_used ? &s_windows[s_windows_used - 1] : NULL;
    if (last && last->end == s_open_at && strncmp(last->row, row, sizeof last->row - 1) == 0) {
        last->end = s_count;
        return;
    }
    if (s_windows_used >= kMaxWindows) return;
    Window* w = &s_windows[s_windows_used++];
    w->first = s_open_at;
    w->end = s_count;
    snprintf(w->row, sizeof w->row, "%s", row);
}

static char s_out[4096];
/* The executable mappings as they were at the start: the product moves its
 * own text onto anonymous huge pages (plat_code_to_huge_pages) at the same
 * addresses, where the maps at exit name no file for it. */
static char s_maps_at_start[1 << 16];

static void executable_maps(char* to, size_t cap) {
    FILE* maps = fopen("/proc/self/maps", "r");
    char line[4096];
    size_t used = 0;
    to[0] = 0;
    while (maps && fgets(line, sizeof line, maps)) {
        size_t n = strlen(line);
        if ((strstr(line, " r-xp ") || strstr(line, " --xp ")) && used + n < cap) {
            memcpy(to + used, line, n + 1);
            used += n;
        }
    }
    if (maps) fclose(maps);
}

static void write_samples(void) {
    const char* out = s_out;
    if (!s_pc) return;
    s_open = 0;
    FILE* f = fopen(out, "w");
    if (!f) return;
    /* (the start's first: an address is told by the first mapping that holds it) */
    static char now[1 << 16];
    executable_maps(now, sizeof now);
    fputs("maps\n", f);
    fputs(s_maps_at_start, f);
    fputs(now, f);
    for (uint32_t i = 0; i < s_windows_used; i++) {
        fprintf(f, "window %s\n", s_windows[i].row);
        for (uint32_t k = s_windows[i].first; k < s_windows[i].end; k++) fprintf(f, "%lx\n", (unsigned long)s_pc[k]);
    }
    fclose(f);
}

__attribute__((constructor)) static void start_sampling(void) {
    const char* out = getenv("QV_WALL_SAMPLER_OUT");
    if (!out || strlen(out) >= sizeof s_out) return;
    memcpy(s_out, out, strlen(out) + 1);
    /* (the benchmark's own children must not load the sampler too) */
    unsetenv("LD_PRELOAD");
    unsetenv("QV_WALL_SAMPLER_OUT");
    executable_maps(s_maps_at_start, sizeof s_maps_at_start);
    s_pc = (uintptr_t*)malloc(sizeof(*s_pc) * kMaxSamples);
    s_windows = (Window*)calloc(kMaxWindows, sizeof(*s_windows));
    if (!s_pc || !s_windows) {
        free(s_pc);
        s_pc = NULL;
        return;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_sample;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPROF, &sa, NULL);
    const char* us_text = getenv("QV_WALL_SAMPLER_US");
    long us = us_text ? atol(us_text) : 200;
    if (us < 50) us = 50;
    struct sigevent ev;
    memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = SIGPROF;
    ev._sigev_un._tid = (pid_t)syscall(SYS_gettid);
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) return;
    struct itimerspec every = {{us / 1000000, (us % 1000000) * 1000}, {us / 1000000, (us % 1000000) * 1000}};
    timer_settime(timer, 0, &every, NULL);
    atexit(write_samples);
}

// Installs the product's crash handlers, then ends the way argv[1] names:
//   exit          return from main (the exit-time report)
//   wait          print "ready" and wait for stop signals, never taking
//                 the host's stop request (an atexit handler prints
//                 "exit handlers ran")
//   frames        print "ready" and take the host's stop request as the
//                 frame loop does, every 10 ms
//   fatal         psx_fatal_halt with a GPU message; "fatal-null" with none
//   abort         abort()
//   write-fault   a write through the address in argv[2] (hexadecimal)
//   recurse       unbounded recursion on the main thread
//   peeks         registers a CPU record, guest bytes and one unresolved
//                 dispatch, then exits
//   full-disk     exits with files limited to 4 KiB, as on a full disk
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/crash_trace.h"
#include "debug/server/debug_dispatch_diag.h"
#include "debug/server/debug_dispatch_tail.h"
#include "host/input/event_drain.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/fatal.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/neighbours.h"

namespace {

volatile int s_sink = 0;

__attribute__((noinline)) int recurse(int depth) {
    volatile char pad[512];
    pad[0] = (char)depth;
    s_sink = s_sink + pad[0];
    return recurse(depth + 1) + pad[0];
}

void store_word(uint32_t phys, uint32_t word) {
    for (int i = 0; i < 4; i++) g_psx_ram[phys + i] = (uint8_t)(word >> (8 * i));
}

CPUState s_cpu;

int peeks(void) {
    // ra 8 bytes after a JAL at 0x80012000 to 0x80034560; the target's bytes are recognisable.
    store_word(0x12000, (3u << 26) | ((0x80034560u >> 2) & 0x03FFFFFFu));
    for (uint32_t i = 0; i < 64; i++) g_psx_ram[0x34560 + i] = (uint8_t)(0xA0 + i);
    for (uint32_t i = 0; i < 1024; i++) g_psx_scratchpad[i] = (uint8_t)i;
    s_cpu.gpr[31] = 0x80012008u;
    s_cpu.gpr[16] = 0x8001000Fu;
    s_cpu.pc = 0x80012345u;
    s_cpu.cop0[12] = 0x401u;
    debug_cpu_ptr = &s_cpu;
    psx_unknown_dispatch_record(0x80045678u, 0x00045678u, 0x80012008u, 1, 2);
    // 130 dispatches into the 128-entry tail: the first two are gone.
    for (uint32_t i = 0; i < 130; i++)
        g_disp_tail[i % kDispTailEntries] = DispTailEntry{i, 0x80050000u + i * 4, 0, 0};
    g_disp_tail_seq = 130;
    uint8_t bytes[64];
    std::printf("peek_scratch_end=%u peek_io=%u\n", crash_peek_guest(0x1F8003F0u, bytes, 64),
                crash_peek_guest(0x1F801070u, bytes, 4));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    psx_crash_trace_install_handlers();
    const char* mode = argc > 1 ? argv[1] : "exit";
    if (!std::strcmp(mode, "wait")) {
        std::atexit([] { std::printf("exit handlers ran\n"); });
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    if (!std::strcmp(mode, "frames")) {
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            drain_stop_request();
            usleep(10000);
        }
    }
    if (!std::strcmp(mode, "fatal")) psx_fatal_halt("GPU GP0 unknown command 0x02 (word 0x02000000)");
    if (!std::strcmp(mode, "fatal-null")) psx_fatal_halt(nullptr);
    if (!std::strcmp(mode, "abort")) std::abort();
    if (!std::strcmp(mode, "write-fault") && argc > 2) {
        *reinterpret_cast<volatile int*>(std::strtoull(argv[2], nullptr, 16)) = 1;
        return 0;
    }
    if (!std::strcmp(mode, "recurse")) return recurse(0);
    if (!std::strcmp(mode, "peeks")) return peeks();
    if (!std::strcmp(mode, "full-disk")) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    return 0;
}

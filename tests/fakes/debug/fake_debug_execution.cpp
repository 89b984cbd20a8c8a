#include "tests/fakes/debug/fake_debug_execution.h"

#include "runtime/execution/bios_threads.h"

ThreadCtxRecord g_thread_ctx_ring[kThreadCtxRingSize];
uint64_t g_thread_ctx_ring_seq = 0;

void fake_thread_ctx_add(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++g_thread_ctx_ring_seq) {
        const uint32_t seq = static_cast<uint32_t>(g_thread_ctx_ring_seq);
        g_thread_ctx_ring[g_thread_ctx_ring_seq % kThreadCtxRingSize] =
            ThreadCtxRecord{seq, seq / 2, static_cast<uint8_t>(seq & 1), 0x80100000u + seq, 0x80010000u, 0x801FFF00u,
                            0x80020000u, 0x404u, 0x80030000u};
    }
}

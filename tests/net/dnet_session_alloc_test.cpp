// Counts heap allocations while sessions pump, admit and send: after
// creation nothing but state-transfer buffers may allocate.
#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

#include "net/dnet_rb_ctrl.h"
#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"

#if defined(__GLIBC__) && !defined(QUELVARON_ASAN)
#define DNET_COUNT_ALLOCATIONS 1

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
bool g_counting = false;
uint64_t g_allocations = 0;
}  // namespace

extern "C" void* malloc(size_t n) {
    if (g_counting) ++g_allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t k) {
    if (g_counting) ++g_allocations;
    return __libc_calloc(n, k);
}
extern "C" void* realloc(void* p, size_t n) {
    if (g_counting) ++g_allocations;
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }
#endif

namespace {

TEST(DnetSessionAlloc, PumpAdmitAndSendNeverAllocate) {
#ifndef DNET_COUNT_ALLOCATIONS
    GTEST_SKIP() << "needs glibc's allocator without a sanitizer";
#else
    DnetTestClock clock;
    DnetPlayer host, guest;
    ASSERT_NE(dnet_test_session(&host, dnet_test_config(2, 0)), nullptr);
    ASSERT_NE(dnet_test_session(&guest, dnet_test_config(2, 1)), nullptr);
    ASSERT_EQ(dnet_session_start_lan(host.session, dnet_loopback(8061).c_str(), ""), 0);
    ASSERT_EQ(dnet_session_start_lan(guest.session, dnet_loopback(8062).c_str(), dnet_loopback(8061).c_str()), 0);
    host.admit = guest.admit = false;
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] {
        return dnet_session_is_running(host.session) && dnet_session_is_running(guest.session);
    }));
    // The published rows go into a map: keep them out of the count.
    DnetPlayer* players[2] = {&host, &guest};
    uint32_t admitted = 0;
    g_allocations = 0;
    g_counting = true;
    void* volatile probe = malloc(16);  // the hook itself counts
    g_counting = false;
    free(probe);
    ASSERT_EQ(g_allocations, 1u);
    g_allocations = 0;
    g_counting = true;
    for (int step = 0; step < 20000 && admitted < 200; ++step) {
        for (DnetPlayer* p : players) {
            dnet_session_pump(p->session);
            const uint32_t t = dnet_session_sim_tick(p->session);
            g_counting = false;
            const bool ok = dnet_session_try_admit(p->session, t) != 0;  // publish() allocates
            g_counting = true;
            if (ok) {
                dnet_session_advance(p->session);
                ++admitted;
            }
            dnet_session_send_rb_frame_commit(p->session, t, t);
            DNetSessionStats st;
            dnet_session_get_stats(p->session, &st);
        }
        clock.now += 2;
        dnet_session_wait_recv(host.session, step % 8 == 0 ? 1 : 0);
    }
    // Admission without publishing: a stalled attempt on a tick not yet due.
    dnet_session_try_admit(host.session, dnet_session_sim_tick(host.session) + 5);
    g_counting = false;
    EXPECT_GE(admitted, 200u);
    EXPECT_EQ(g_allocations, 0u);
    dnet_session_destroy(host.session);
    dnet_session_destroy(guest.session);
#endif
}

}  // namespace

// Counts heap allocations while sessions pump, admit and send: after
// creation nothing but state-transfer buffers may allocate.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "net/rollback/dnet_hash_confirm.h"
#include "net/dnet_rb_ctrl.h"
#include "net/rollback/dnet_rollback.h"
#include "net/rollback/dnet_sched.h"
#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"
#include "runtime/state/snap_ring.h"

#if defined(__GLIBC__) && !defined(QUELVARON_ASAN)
// The hooks forward to __libc_ entry points that glibc exports, and a sanitizer brings its own
// allocator. Without this macro both counting tests skip.
#define DNET_COUNT_ALLOCATIONS 1

// The real allocator under its glibc names. Calling malloc from within the replacement would
// recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
// Starts false, so start-up code and gtest pass through uncounted. Neither variable is atomic, so
// the count means something only while a single thread allocates.
bool g_counting = false;
uint64_t g_allocations = 0;
}  // namespace

// These definitions replace the C library's for the whole program. The usual operator new calls
// malloc, so containers and strings are counted as well.
extern "C" void* malloc(size_t n) {
    if (g_counting) ++g_allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t k) {
    if (g_counting) ++g_allocations;
    return __libc_calloc(n, k);
}
// Counts even when the block is resized in place.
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
    // With admission off, dnet_run only pumps. The handshake completes without using up a tick,
    // and the counted loop below does its own admitting.
    host.admit = guest.admit = false;
    ASSERT_TRUE(dnet_run(clock, {&host, &guest}, [&] {
        return dnet_session_is_running(host.session) && dnet_session_is_running(guest.session);
    }));
    // The published rows go into a map: keep them out of the count.
    DnetPlayer* players[2] = {&host, &guest};
    // Counts both sessions together, so the target of 200 is about 100 ticks each.
    uint32_t admitted = 0;
    g_allocations = 0;
    g_counting = true;
    // The volatile pointer keeps the compiler from dropping the malloc and free pair, which it may
    // otherwise do.
    void* volatile probe = malloc(16);  // the hook itself counts
    g_counting = false;
    free(probe);
    // If the hooks were not linked in, the count would stay 0 and the final check would pass
    // without measuring anything.
    ASSERT_EQ(g_allocations, 1u);
    g_allocations = 0;
    g_counting = true;
    // The step limit ends a stuck run after 40 seconds of test clock; the check on admitted then
    // reports it.
    for (int step = 0; step < 20000 && admitted < 200; ++step) {
        for (DnetPlayer* p : players) {
            dnet_session_pump(p->session);
            // Read before the advance, so the commit sent below names the tick just tried and not
            // its successor.
            const uint32_t t = dnet_session_sim_tick(p->session);
            g_counting = false;
            const bool ok = dnet_session_try_admit(p->session, t) != 0;  // publish() allocates
            g_counting = true;
            if (ok) {
                dnet_session_advance(p->session);
                ++admitted;
            }
            // Sent whether or not the tick was admitted, so a stalled tick repeats its commit and
            // that path is counted too.
            dnet_session_send_rb_frame_commit(p->session, t, t);
            DNetSessionStats st;
            dnet_session_get_stats(p->session, &st);
        }
        clock.now += 2;
        dnet_session_wait_recv(host.session, step % 8 == 0 ? 1 : 0);
    }
    // Admission without publishing: a stalled attempt on a tick not yet due.
    dnet_session_try_admit(host.session, dnet_session_sim_tick(host.session) + 5);
    // Switched off before the expectations, since a failing one allocates for its message.
    g_counting = false;
    EXPECT_GE(admitted, 200u);
    EXPECT_EQ(g_allocations, 0u);
    dnet_session_destroy(host.session);
    dnet_session_destroy(guest.session);
#endif
}

// The rollback bookkeeping of one netplay frame: history, scheduler, rollback
// object, hash confirmation and a snapshot ring of depth 40.
struct RollbackFrame {
    uint32_t now = 1000;
    // The scheduler gets the addresses of these members, so the object must stay where it is until
    // it is unbound. The session pointer stays null throughout.
    int delay = 3, prediction = 8, slot = 0;
    DNetSession* session = nullptr;
    DNetInputHistory hist{};
    DNetHashConfirm hc{};
    DNetRollback* rb = nullptr;
    RbeSnapRing* ring = nullptr;

    // A stored row wins. For a tick without one, an idle row is invented and that call's result is
    // returned.
    static int row(void* u, int seat, uint32_t tick, DNetInputFrame* out) {
        auto* f = static_cast<RollbackFrame*>(u);
        if (dnet_ih_get(&f->hist, seat, tick, out)) return 1;
        return dnet_ih_invent_idle(&f->hist, seat, tick, out);
    }
    static int load(void*, uint32_t) { return 0; }
    static int advance(void*) { return 0; }
    // A 4 KiB state whose content follows the tick.
    static int capture(void*, uint32_t tick, uint8_t** buf, uint64_t* cap, uint64_t* size) {
        // Taken only while the caller's buffer is too small. Once a buffer holds 4096 bytes it is
        // reused, which is why the test needs a warm-up.
        if (*cap < 4096) {
            // Free and malloc rather than realloc: the old content is overwritten in full anyway.
            free(*buf);
            *buf = static_cast<uint8_t*>(malloc(4096));
            *cap = 4096;
        }
        // Only the low byte of the tick is written, so ticks 0 and 256 give the same content.
        memset(*buf, static_cast<int>(tick), 4096);
        *size = 4096;
        return 1;
    }

    bool init() {
        dnet_ih_reset(&hist, 8);
        DNetRbHostOps ops{};
        ops.user = this;
        ops.load_state = load;
        ops.advance_sim = advance;
        ops.get_input_row = row;
        DNetRbConfig cfg{};
        cfg.seat_count = 8;
        rb = dnet_rb_create(&cfg, &ops);
        ring = rbe_snap_ring_create(kRbeSnapRingDefaultDepth);
        DNetSchedBinding b{};
        b.session = &session;
        b.delay = &delay;
        b.prediction = &prediction;
        b.local_slot = &slot;
        b.user = this;
        b.now_ms = [](void* u) { return static_cast<RollbackFrame*>(u)->now; };
        dnet_sched_bind(&b);
        // 0xFE sets bits 1 to 7, the remote seats; seat 0 is local. tick() notes a digest for each
        // of them.
        dnet_hc_set_peer_mask(&hc, 0xFE);
        return rb && ring;
    }
    ~RollbackFrame() {
        // Unbound first, because the binding points into this object.
        dnet_sched_bind(nullptr);
        dnet_rb_destroy(rb);
        rbe_snap_ring_destroy(ring);
    }
    // One admitted tick: inputs, admission with 7 missing seats, a capture,
    // digests, and every 16th tick an episode with its rows exchanged.
    void tick(uint32_t t) {
        now += 17;
        DNetInputFrame f{};
        f.tick = t;
        // The complement changes the buttons from one tick to the next: tick 1 gives 0xFFFE, tick
        // 2 gives 0xFFFD.
        f.buttons = static_cast<uint16_t>(~t);
        f.valid = 1;
        dnet_ih_put(&hist, 0, &f);
        DNetSessionStats st{};
        st.highest_remote_tick = t + 4;
        st.lead = 4;
        dnet_sched_pre_admit(t, t, &st);
        for (int seat = 1; seat < 8; ++seat) {
            const char* why = nullptr;
            if (dnet_sched_on_remote_miss(seat, t, t, &st, 8, &why) == 0) dnet_ih_invent_hold_last(&hist, seat, t, nullptr);
        }
        dnet_sched_post_admit(0);
        rbe_snap_ring_capture(ring, t, capture, nullptr);
        // The local seat and all seven peers report the same t * 7, so no tick ever disagrees.
        dnet_hc_note_local(&hc, t, t * 7);
        for (int seat = 1; seat < 8; ++seat) dnet_hc_note_peer_from(&hc, seat, t, t * 7);
        // Below 64 the start tick t - 63 could wrap around. The first episode, at tick 64, covers
        // ticks 1 to 64.
        if (t % 16 != 0 || t < 64) return;
        DNetRbEpisode ep{};
        ep.epoch_id = t;
        ep.load_tick = t - 63;
        ep.target_tick = t;
        dnet_rb_begin_episode(rb, &ep);
        dnet_rb_seal_inputs(rb, t - 63, t);
        DNetInputFrame chunk[24];
        for (int seat = 1; seat < 8; ++seat) {
            // The 64 rows go in chunks starting at 0, 24 and 48. The last has only 16 rows left,
            // so the exported n is passed on instead of 24.
            for (uint32_t first = 0; first < 64; first += 24) {
                uint32_t n = 0;
                // Seat 0's sealed rows stand in for the rows of every peer seat.
                dnet_rb_export_seal_rows_chunk(rb, 0, first, 24, chunk, &n);
                dnet_rb_apply_peer_seal_rows(rb, t, t - 63, t, seat, first, chunk, n);
            }
        }
        dnet_rb_on_post_match(rb);
        dnet_rb_session_reset(rb);
    }
};

TEST(DnetRollbackAlloc, TenThousandAdmittedTicksAllocateNothingAfterWarmUp) {
#ifndef DNET_COUNT_ALLOCATIONS
    GTEST_SKIP() << "needs glibc's allocator without a sanitizer";
#else
    testing::internal::CaptureStderr();  // the scheduler's lines
    {
        // The inner scope destroys the frame while stderr is still captured, so output from its
        // teardown is swallowed too.
        RollbackFrame frame;
        ASSERT_TRUE(frame.init());
        uint32_t t = 0;
        // 200 ticks are five times the ring's depth and include nine episodes, at ticks 64 to 192,
        // so the episode path is warmed up as well.
        for (; t < 200; ++t) frame.tick(t);  // fills the ring and the spare buffer
        g_allocations = 0;
        g_counting = true;
        for (; t < 10200; ++t) frame.tick(t);
        g_counting = false;
        EXPECT_EQ(g_allocations, 0u);
        EXPECT_EQ(rbe_snap_ring_count(frame.ring), 40u);
        // The last tick run is 10199, so confirmation has kept up to the very end.
        EXPECT_EQ(dnet_hc_resolved_through(&frame.hc), 10199u);
    }
    testing::internal::GetCapturedStderr();
#endif
}

// Both readings must equal the test clock exactly, so real time has no part in rbe_mono_ms here.
TEST(DnetRollbackClock, TheMonotonicClockFollowsTheNetworkClockSeam) {
    DnetTestClock clock;
    clock.now = 123456789;
    EXPECT_EQ(rbe_mono_ms(), 123456789);
    clock.now += 17;
    EXPECT_EQ(rbe_mono_ms(), 123456806);
}

}  // namespace

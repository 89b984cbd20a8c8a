#include "platform/plat_crash.h"

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

namespace {

std::atomic<int> s_phase{0};  // 0 spinning with the real-time signals blocked, 1 unblocked, 2 done
std::atomic<bool> s_ready{false};
plat_sample_target s_target{};

void blocking_spinner(void) {
    sigset_t rt;
    sigemptyset(&rt);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&rt, sig);
    pthread_sigmask(SIG_BLOCK, &rt, nullptr);
    plat_thread_sample_enable(&s_target);
    s_ready = true;
    while (s_phase.load() == 0) {
    }
    pthread_sigmask(SIG_UNBLOCK, &rt, nullptr);
    while (s_phase.load() == 1) {
    }
}

// A thread that runs without answering (its signals blocked) is given up on
// once it has run for the timeout; the request it never answered leaves the
// sampler free, and the same thread is sampled once it answers.
TEST(PlatCrash, SamplerGivesUpOnAThreadThatRunsWithoutAnswering) {
    std::thread t(blocking_spinner);
    while (!s_ready) std::this_thread::yield();
    uint64_t pcs[16];
    EXPECT_EQ(plat_thread_sample_stack(&s_target, pcs, 16, 50, nullptr), -1);
    s_phase = 1;
    // Real-time signals queue: the unanswered one is taken first as the
    // thread unblocks them, and ignored.
    EXPECT_GE(plat_thread_sample_stack(&s_target, pcs, 16, 1000, nullptr), 1);
    s_phase = 2;
    t.join();
}

// A stop signal before the stop handling exists is kept for it: the program
// goes on, and once the signals are blocked the signal waiter gets it. A
// second one before that ends the program by the signal; one the program was
// started to ignore stays ignored.
TEST(PlatCrash, EarlyStopSignalsWaitForTheStopHandling) {
    EXPECT_EXIT(
        {
            plat_crash_early_stop_signals();
            raise(SIGTERM);
            plat_crash_block_stop_signals();
            std::_Exit(plat_crash_wait_stop_signal() == SIGTERM ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            plat_crash_early_stop_signals();
            raise(SIGINT);
            raise(SIGINT);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            plat_crash_early_stop_signals();
            raise(SIGHUP);
            raise(SIGHUP);
            std::_Exit(5);
        },
        testing::ExitedWithCode(5), "");
}

}  // namespace

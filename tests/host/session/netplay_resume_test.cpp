// A loaded state resumes the guest from inside the admission barrier: the
// rollback driver's flush calls the scheduler's resume, a long jump back to
// the scheduler loop past the barrier's frames, which runs no destructors.
// Built with AddressSanitizer: a buffer the barrier still owned at that call
// would be reported as a leak at exit, and a stack object used after the
// jump as a use after scope.
#include <gtest/gtest.h>

#include <vector>

#include "debug/freeze_heartbeat.h"
#include "fakes/host/fake_session_neighbours.h"
#include "host/session/netplay_barrier.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/cpu_state.h"

namespace {

constexpr uint32_t kGuestEntry = 0x80010000u;
constexpr uint32_t kResumePc = 0x80010400u;

std::vector<uint32_t> s_dispatched;
int s_resumes_left = 0;
int s_resume_on_pass = 0;  // the barrier pass whose flush finds a loaded state

uint32_t no_kernel_tables(uint32_t) {
    return 0;
}

}  // namespace

// The rollback driver with a loaded state to resume: the scheduler takes
// over and never comes back here.
extern "C" void psx_netplay_rb_flush_resume(void) {
    if (s_resumes_left <= 0 || fake_session().wait.passes < s_resume_on_pass) return;
    --s_resumes_left;
    psx_scheduler_resume_at(kResumePc);
}

// The guest: its VBlank waits at the barrier for the next tick; the resumed
// code returns at once.
extern "C" void __wrap_psx_dispatch(CPUState*, uint32_t address) {
    s_dispatched.push_back(address);
    if (address == kGuestEntry) netplay_barrier_admit(-1);
}

namespace {

class NetplayResume : public ::testing::Test {
protected:
    void SetUp() override {
        fake_session_reset();
        fake_session_drive_clock(true);
        netplay_barrier_reset_for_tests();
        s_dispatched.clear();
    }
    void TearDown() override {
        fake_session_drive_clock(false);
        s_resumes_left = 0;
        s_resume_on_pass = 0;
    }
    static int run_guest() {
        CPUState cpu{};
        cpu.read_word = no_kernel_tables;
        cpu.pc = kGuestEntry;
        return psx_scheduler_run(&cpu);
    }
};

TEST_F(NetplayResume, ALoadedStateResumesTheGuestFromTheBarrier) {
    fake_session().wait.admit_on_pass = 0;  // the tick is never admitted: only the resume leaves
    s_resumes_left = 1;
    EXPECT_EQ(run_guest(), 0);
    EXPECT_EQ(s_dispatched, (std::vector<uint32_t>{kGuestEntry, kResumePc}));
    EXPECT_EQ(fake_session().wait.passes, 1);
    EXPECT_EQ(fake_session().wait.staged.size(), 1u) << "the pad was staged before the resume";
}

TEST_F(NetplayResume, AResumeAfterSeveralPassesLeavesTheNextWaitWhole) {
    // Reports, liveness and a desync note on the way; the freeze watchdog,
    // paused for the wait, is running again when the guest resumes.
    FakeSessionNeighbours::Wait& w = fake_session().wait;
    w.admit_on_pass = 0;
    w.desync_passes = 1;
    s_resume_on_pass = 4;
    s_resumes_left = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_guest(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_dispatched, (std::vector<uint32_t>{kGuestEntry, kResumePc}));
    EXPECT_EQ(w.passes, 4);
    EXPECT_EQ(freeze_heartbeat_set_paused(0), 0);
    // The next tick's wait after the resume is admitted normally.
    w.admit_on_pass = w.passes + 2;
    netplay_barrier_admit(-1);
    EXPECT_EQ(w.passes, 6);
    EXPECT_EQ(freeze_heartbeat_set_paused(0), 0);
}

}  // namespace

// The rollback scheduler bound to a hand-driven clock, round trip and game
// hooks; the "rbe: " lines it writes are captured.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/rollback/dnet_sched.h"
#include "net/dnet_session.h"
#include "net/dnet_session_fixture.h"

// Two sessions on loopback that reached the running state (the host is
// seat 0), so delay changes are accepted.
struct DnetRunningPair {
    int host_port, guest_port;
    // The handshake runs on this clock and not on the fixture's, so starting a pair does not
    // disturb the times that a test counts from 1000.
    DnetTestClock clock;
    DnetPlayer host, guest;
    DnetRunningPair(int h, int g) : host_port(h), guest_port(g) {}
    ~DnetRunningPair() {
        dnet_session_destroy(host.session);
        dnet_session_destroy(guest.session);
    }
    // Gives false at the first step that fails. The host is started before the guest, which is
    // given the host's address.
    bool start() {
        if (!dnet_test_session(&host, dnet_test_config(2, 0)) || !dnet_test_session(&guest, dnet_test_config(2, 1)))
            return false;
        if (dnet_session_start_lan(host.session, dnet_loopback(host_port).c_str(), "") != 0) return false;
        if (dnet_session_start_lan(guest.session, dnet_loopback(guest_port).c_str(),
                                   dnet_loopback(host_port).c_str()) != 0)
            return false;
        host.admit = guest.admit = false;
        // Both sides must report the running state; one alone is not enough for the pair to count
        // as started.
        return dnet_run(clock, {&host, &guest}, [&] {
            return dnet_session_is_running(host.session) && dnet_session_is_running(guest.session);
        });
    }
};

// The scheduler reads the plain fields through pointers and hooks, so a test changes the clock, D
// or a flag by assignment. After changing a member of the binding itself, the tests call bind()
// again.
struct DnetSchedFixture : testing::Test {
    uint32_t clock = 1000;
    uint32_t rtt = 0;
    int episode = 0, tip_hold = 0, lockstep = 0, media = 0, desync = 0, hold = 0;
    const char* hold_text = nullptr;
    int D = 4, P = 8, slot = 0;
    DNetSession* session = nullptr;
    DNetSchedBinding binding{};
    // Holds all text taken from stderr since SetUp, because reading a capture also ends it.
    std::string captured;

    // The hooks are lambdas without captures, so the fixture reaches them as the user pointer.
    // SetUp stores it as a pointer to this base type, which keeps the cast right for derived
    // fixtures too.
    static DnetSchedFixture* F(void* u) { return static_cast<DnetSchedFixture*>(u); }

    void SetUp() override {
        // Clears what the shell or an earlier test has left behind. This must come before the
        // reset, as the settings are read once afterwards.
        for (const char* name :
             {"RBE_RB_ZERO_DELAY", "PSX_RB_ZERO_DELAY", "RBE_RB_TIMESYNC", "PSX_RB_TIMESYNC", "RBE_RB_AUTO_DELAY",
              "PSX_RB_AUTO_DELAY", "RBE_RB_ADAPT_DELAY", "PSX_RB_ADAPT_DELAY", "RBE_RB_GAP1_INVENT",
              "PSX_RB_GAP1_INVENT", "RBE_RB_GAP1_GRACE_MS", "PSX_RB_GAP1_GRACE_MS", "RBE_RB_INVENT_GRACE_MS",
              "PSX_RB_INVENT_GRACE_MS", "RBE_CROSS_OS_PACING_DIAG", "PSX_NETPLAY_CROSS_OS_PACING_DIAG"})
            unsetenv(name);
        // Capturing starts before the reset and the bind, so lines written by either are kept.
        testing::internal::CaptureStderr();
        dnet_sched_reset_process_state();
        binding.session = &session;
        binding.delay = &D;
        binding.prediction = &P;
        binding.local_slot = &slot;
        binding.user = this;
        binding.now_ms = [](void* u) { return F(u)->clock; };
        binding.rtt_ms = [](void* u) { return F(u)->rtt; };
        binding.episode_active = [](void* u) { return F(u)->episode; };
        binding.tip_holding = [](void* u) { return F(u)->tip_hold; };
        binding.lockstep_no_invent = [](void* u) { return F(u)->lockstep; };
        binding.media_active = [](void* u) { return F(u)->media; };
        binding.desync_hold = [](void* u) { return F(u)->desync; };
        binding.pre_admit_hold = [](void* u, uint32_t, uint32_t, const char** text) {
            *text = F(u)->hold_text;
            return F(u)->hold;
        };
        bind();
    }
    void TearDown() override {
        // The binding points into this object, which is destroyed after TearDown, so the scheduler
        // has to let go of it here.
        dnet_sched_bind(nullptr);
        // GoogleTest allows one stderr capture at a time, so an open one would make the next SetUp
        // fail.
        testing::internal::GetCapturedStderr();
    }
    // Environment settings are read once per process: set, then restart.
    void setting(const char* name, const char* value) {
        setenv(name, value, 1);
        dnet_sched_reset_process_state();
        bind();
        dnet_sched_real_delay_enabled();  // reads them and writes their lines
    }
    void bind() { dnet_sched_bind(&binding); }

    static DNetSessionStats stats(uint32_t tip, int32_t lead) {
        DNetSessionStats st{};
        st.highest_remote_tick = tip;
        // A negative lead is stored as its unsigned bit pattern, so -1 becomes 4294967295.
        st.lead = static_cast<uint32_t>(lead);
        return st;
    }
    int admit(uint32_t sim, uint32_t wire, int32_t lead) {
        // The tip follows from the lead, and the unsigned sum wraps as needed: wire 50 with lead
        // -1 gives tip 49.
        const DNetSessionStats st = stats(wire + static_cast<uint32_t>(lead), lead);
        return dnet_sched_pre_admit(sim, wire, &st);
    }
    // Tip and lead are set apart here, so a test can combine values such as tip 50 and lead 20.
    // The cap is an argument of its own and does not follow P.
    int miss(int seat, uint32_t wire, uint32_t tip, int32_t lead, const char** why, int cap = 8) {
        const DNetSessionStats st = stats(tip, lead);
        return dnet_sched_on_remote_miss(seat, wire, wire, &st, cap, why);
    }

    // Takes the pending output, starts a new capture at once so that later lines are not lost, and
    // splits everything gathered so far. Results therefore grow during a test and never start
    // again from zero.
    std::vector<std::string> lines() {
        captured += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        std::vector<std::string> out;
        std::istringstream in(captured);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // A line matches only if it begins with the prefix; the same text further along does not
    // count.
    std::vector<std::string> lines_with(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    int count_lines(const std::string& prefix) { return static_cast<int>(lines_with(prefix).size()); }
    bool has_line(const std::string& prefix) { return count_lines(prefix) > 0; }
};

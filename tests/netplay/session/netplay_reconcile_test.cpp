// Wire reconciliation in rollback mode against inputs a second peer really
// sent: predictions placed in the input history are promoted, scrubbed or
// turned into rewinds by the rules of each case; the driver's answers come
// from stand-ins the tests set.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "netplay/session/netplay_reconcile.h"
#include "netplay/session/np_test_peer.h"

namespace {
int s_sweep = 0;
int s_grace = 0;
int s_accept_rewind = 1;
int s_tip_hold = 0;
uint32_t s_tip = 0;
uint32_t s_runway = 0;
std::vector<uint32_t> s_tip_extends;
std::vector<uint32_t> s_mispredict_ages;
}  // namespace

// The rollback driver and its scheduler as these tests set them.
extern "C" int psx_netplay_rb_begin_rewind(uint32_t tick, int seat) {
    np_test::rewinds.push_back({tick, seat});
    return s_accept_rewind;
}
extern "C" int psx_netplay_rb_take_promote_sweep(void) {
    return s_sweep;
}
extern "C" int psx_netplay_rb_fmv_unlock_grace_active(void) {
    return s_grace;
}
extern "C" void np_sched_note_mispredict(uint32_t age) {
    s_mispredict_ages.push_back(age);
}
extern "C" int psx_netplay_rb_tip_holding(void) {
    return s_tip_hold;
}
extern "C" uint32_t psx_netplay_rb_episode_target(void) {
    return s_tip;
}
extern "C" uint32_t psx_netplay_rb_tip_runway(void) {
    return s_runway;
}
extern "C" int psx_netplay_rb_tip_extend(uint32_t tick, int) {
    s_tip_extends.push_back(tick);
    return 1;
}

namespace {

using namespace np_test;

constexpr uint16_t kStart = 0x0008;

class Reconcile : public testing::Test {
protected:
    Peer guest;

    void SetUp() override {
        s_sweep = s_grace = s_tip_hold = 0;
        s_accept_rewind = 1;
        s_tip = s_runway = 0;
        s_tip_extends.clear();
        s_mispredict_ages.clear();
        rewinds.clear();
        guest.delay = 5;
        guest.open("127.0.0.1:41141", "127.0.0.1:41140", 0x11, 1);
        PsxNetplayConfig c = lan_config(0, "127.0.0.1:41140", "");
        c.rollback = 1;
        c.input_delay = 5;
        ASSERT_EQ(start(c).code, 0);
        // The guest's first inputs (ticks 0..5) have arrived.
        DNetInputEntry e{};
        ASSERT_TRUE(guest.until([&] { return dnet_session_peek_remote_input(g_np.session, 1, 5, &e) != 0; }));
        guest.admit = false;
    }
    void TearDown() override { psx_netplay_shutdown(); }

    // What arrived for the guest's seat at `tick`, as a history frame.
    DNetInputFrame received(uint32_t tick) {
        DNetInputEntry e{};
        EXPECT_NE(dnet_session_peek_remote_input(g_np.session, 1, tick, &e), 0) << tick;
        const PsxNetPad pad = np_pad_from_entry(&e);
        return np_pad_to_frame(&pad, tick, 0);
    }
    // A prediction for the guest's seat.
    void predict(uint32_t tick, DNetInputFrame f) {
        f.tick = tick;
        f.invented = 1;
        f.valid = 1;
        dnet_ih_put(&g_np.input_history, 1, &f);
    }
    DNetInputFrame history(uint32_t tick) {
        DNetInputFrame f{};
        EXPECT_NE(dnet_ih_get(&g_np.input_history, 1, tick, &f), 0) << tick;
        return f;
    }
    std::string pass(uint32_t sim) {
        dnet_session_set_sim_tick(g_np.session, sim);
        testing::internal::CaptureStderr();
        np_rollback_reconcile_wire();
        return testing::internal::GetCapturedStderr();
    }
    void fresh_history() { dnet_ih_reset(&g_np.input_history, 2); }
};

// The prediction `a` held Start where the received input `a` releases it.
DNetInputFrame holding_start(DNetInputFrame a) {
    a.buttons = static_cast<uint16_t>(a.buttons & ~kStart);
    return a;
}

TEST_F(Reconcile, EachDifferenceIsPromotedOrRewoundByItsCase) {
    for (uint32_t t = 0; t <= 5; ++t)
        ASSERT_NE(received(t).buttons & kStart, 0) << "the guest's pad must not hold Start at " << t;

    // A right prediction is confirmed without a word.
    fresh_history();
    predict(1, received(1));
    EXPECT_EQ(pass(3), "");
    EXPECT_EQ(history(1).invented, 0);
    EXPECT_TRUE(rewinds.empty());

    // Start released on a completed tick, no grace: rewind at that tick.
    fresh_history();
    predict(1, holding_start(received(1)));
    std::string lines = pass(3);
    EXPECT_EQ(rewinds, (std::vector<std::pair<uint32_t, int>>{{1, 1}}));
    EXPECT_EQ(s_mispredict_ages, std::vector<uint32_t>{2});
    EXPECT_NE(lines.find("quelvaron: rb wire rewind-request sim=3 t=1 slot=1 "), std::string::npos) << lines;
    EXPECT_NE(lines.find("→ episode_open=1 begin_refused=0 contract_promote=0"), std::string::npos) << lines;

    // The same with the unlock grace: promoted, and the later predictions
    // that still hold Start take the release.
    rewinds.clear();
    s_grace = 1;
    fresh_history();
    for (uint32_t t = 1; t <= 4; ++t) predict(t, holding_start(received(1)));
    lines = pass(3);
    // A second report at the same tick without an episode is only counted.
    EXPECT_EQ(lines.find("soft-promote"), std::string::npos) << lines;
    EXPECT_TRUE(rewinds.empty());
    for (uint32_t t = 2; t <= 4; ++t) EXPECT_NE(history(t).buttons & kStart, 0) << t;
    fresh_history();
    for (uint32_t t = 1; t <= 4; ++t) predict(t, holding_start(received(1)));
    lines = pass(4);
    EXPECT_TRUE(rewinds.empty());
    EXPECT_NE(lines.find("quelvaron: rb wire diag (+1 similar pumps suppressed)"), std::string::npos) << lines;
    EXPECT_NE(lines.find("soft-promote release-only sim=4 n=1 first_t=1 slot=1"), std::string::npos) << lines;
    EXPECT_NE(lines.find("reason=unlock-grace-release"), std::string::npos) << lines;
    EXPECT_NE(lines.find("quelvaron: rb scrub-ahead release slot=1 from=1 end=13 sim=4 n=3"), std::string::npos) << lines;
    for (uint32_t t = 2; t <= 4; ++t) EXPECT_NE(history(t).buttons & kStart, 0) << t;
    s_grace = 0;

    // A pad-type change: promoted by the contract on the current tick, a
    // rewind on an older one.
    rewinds.clear();
    fresh_history();
    DNetInputFrame typed = received(3);
    typed.pad_type = static_cast<uint8_t>(typed.pad_type == 1 ? 0 : 1);
    predict(3, typed);
    EXPECT_EQ(pass(3), "");
    EXPECT_TRUE(rewinds.empty());
    EXPECT_EQ(history(3).pad_type, received(3).pad_type);
    fresh_history();
    typed = received(2);
    typed.pad_type = static_cast<uint8_t>(typed.pad_type == 1 ? 0 : 1);
    predict(2, typed);
    pass(3);
    EXPECT_EQ(rewinds, (std::vector<std::pair<uint32_t, int>>{{2, 1}}));

    // Digests confirmed through the tick: the button difference only
    // corrects the history.
    rewinds.clear();
    s_mispredict_ages.clear();
    fresh_history();
    dnet_hc_prime_after(&g_np.hc, 2);
    predict(1, holding_start(received(1)));
    lines = pass(3);
    EXPECT_TRUE(rewinds.empty());
    EXPECT_TRUE(s_mispredict_ages.empty());
    EXPECT_NE(lines.find("quelvaron: rb wire hc-silent-promote sim=3 n=1 first_t=1 slot=1"), std::string::npos)
        << lines;
}

TEST_F(Reconcile, PromoteOnlyPassesDeferTheEarliestRewind) {
    s_sweep = 1;
    fresh_history();
    predict(2, holding_start(received(2)));
    predict(1, holding_start(received(1)));
    std::string lines = pass(4);
    EXPECT_TRUE(rewinds.empty());
    EXPECT_NE(lines.find("quelvaron: rb wire promote-no-resim sim=4 n=2 reason=sweep first_t=1 slot=1"),
              std::string::npos)
        << lines;
    // The next normal pass rewinds from the earliest of them, once.
    s_sweep = 0;
    lines = pass(4);
    EXPECT_EQ(rewinds, (std::vector<std::pair<uint32_t, int>>{{1, 1}}));
    EXPECT_NE(lines.find("quelvaron: rb deferred rewind t=1 slot=1 (completed-tick correction was promote-only in "
                         "cooldown)"),
              std::string::npos)
        << lines;
    pass(4);
    EXPECT_EQ(rewinds.size(), 1u);

    // Once the digests are confirmed past it, the deferred rewind is dropped.
    rewinds.clear();
    s_sweep = 1;
    fresh_history();
    predict(2, holding_start(received(2)));
    pass(4);
    s_sweep = 0;
    dnet_hc_prime_after(&g_np.hc, 2);
    pass(4);
    EXPECT_TRUE(rewinds.empty());
}

TEST_F(Reconcile, AHeldTipExtendsToTheFirstInputEdge) {
    // The guest's received inputs 1..5; the tip at 1 with a runway of 4.
    fresh_history();
    DNetInputFrame base = received(1);
    predict(1, base);
    uint32_t edge = 0;
    for (uint32_t e = 2; e <= 5 && edge == 0; ++e)
        if (received(e).buttons != base.buttons) edge = e;
    ASSERT_NE(edge, 0u) << "the scripted pads change within the runway";
    s_tip_hold = 1;
    s_tip = 1;
    s_runway = 4;
    const std::string lines = pass(1);
    EXPECT_EQ(s_tip_extends, std::vector<uint32_t>{edge});
    EXPECT_TRUE(rewinds.empty());
    EXPECT_NE(lines.find("quelvaron: rb tip-hold coalesce-ahead tip=1 edge=" + std::to_string(edge) + " slot=1"),
              std::string::npos)
        << lines;
}

}  // namespace

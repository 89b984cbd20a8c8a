/*
 * Checks which mod commit and which aspect ratio a netplay match ends up with, against a fake
 * session that logs the calls it receives as strings. A case sets the fake profile's aspect, the
 * lobby capabilities and the video globals, runs one function, then compares the logged calls in
 * order. The capabilities and the globals are shared by the whole process, so a case has to reset
 * the fake before it writes its own inputs.
 */
#include "host/session/netplay_mods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fakes/host/fake_session_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/session/session_neighbours.h"
#include "netplay/lobby/lobby_caps.h"

namespace {

// The ratio is compared by value: 42:18 gives 2 just as 21:9 does, while 64:27 (2.370 against
// 2.333) gives 0. A zero or negative term gives 0 too, so -16:-9 is not taken for 16:9 although
// the quotients are equal.
TEST(NetplayMods, AspectCodes) {
    struct Case {
        int32_t num, den, code;
    };
    const Case cases[] = {
        {21, 9, 2}, {42, 18, 2}, {64, 27, 0}, {16, 9, 1}, {32, 18, 1}, {4, 3, 0}, {16, 10, 0}, {0, 9, 0}, {-16, -9, 0}, {16, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(netplay_aspect_code(c.num, c.den), c.code) << c.num << ":" << c.den;
}

class NetplayCommitMods : public ::testing::Test {
protected:
    void SetUp() override {
        fake_session_reset();
        psx_lobby_match_caps_reset(psx_lobby_match_caps());
        negotiation_ = g_netplay_content_negotiation;
        num_ = g_video_aspect_num;
        den_ = g_video_aspect_den;
    }
    void TearDown() override {
        psx_lobby_match_caps_reset(psx_lobby_match_caps());
        g_netplay_content_negotiation = negotiation_;
        g_video_aspect_num = num_;
        g_video_aspect_den = den_;
    }
    int32_t negotiation_ = 0, num_ = 4, den_ = 3;
};

// The profile, the lobby's capabilities and content negotiation pick the
// commit; a profile is first asked for the match aspect (0 when it refuses).
TEST_F(NetplayCommitMods, PicksTheCommitForTheMatch) {
    struct Case {
        int32_t profile_aspect, accepted;  // profile_aspect 0: no title profile
        bool caps;
        int32_t caps_num, caps_den, video_num, video_den;
        int32_t negotiation;
        std::vector<std::string> calls;
    };
    // With capabilities present their ratio is the one asked for: 16:9 beats the 4:3 video setting
    // and asks for 1. In the second case 21:9 asks for 2, the profile accepts only 1, and a second
    // call with 0 follows before the commit. Without capabilities the video setting counts, so
    // 21:9 there asks for 2.
    const Case cases[] = {
        {1, 1, true, 16, 9, 4, 3, 0, {"psx_mod_netplay_set_aspect:1", "mod_runtime_commit_netplay"}},
        {1, 1, true, 21, 9, 16, 9, 1,
         {"psx_mod_netplay_set_aspect:2", "psx_mod_netplay_set_aspect:0", "mod_runtime_commit_netplay"}},
        {2, 2, false, 16, 9, 21, 9, 1, {"psx_mod_netplay_set_aspect:2", "mod_runtime_commit_netplay"}},
        {0, 0, true, 16, 9, 16, 9, 0, {"mod_runtime_commit_netplay_view"}},
        {0, 0, true, 16, 9, 16, 9, 1, {"mod_runtime_commit_for_netplay"}},
        {0, 0, false, 16, 9, 16, 9, 1, {"mod_runtime_commit_for_direct_netplay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls.back());
        // Clears the call log and the capabilities, so it has to run before the case's values are
        // written.
        SetUp();
        fake_session().mod_aspect = c.profile_aspect;
        fake_session().mod_aspect_accepted = c.accepted;
        PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
        caps->present = c.caps ? 1 : 0;
        caps->aspect_num = c.caps_num;
        caps->aspect_den = c.caps_den;
        g_video_aspect_num = c.video_num;
        g_video_aspect_den = c.video_den;
        g_netplay_content_negotiation = c.negotiation;
        std::string error;
        EXPECT_TRUE(QuelvaronV4::netplay_commit_mods("/game", error));
        std::vector<std::string> calls;
        for (const std::string& call : fake_session().calls) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. Other logged calls are dropped and the order of the rest is kept.
            if (call.rfind("psx_mod_netplay_set_aspect", 0) == 0 || call.rfind("mod_runtime_commit_", 0) == 0)
                calls.push_back(call);
        }
        EXPECT_EQ(calls, c.calls);
    }
}

// The caps a host offers carry the aspect the title profile holds: the
// asked one when it takes it, else what it kept after refusing.
TEST_F(NetplayCommitMods, TitleProfileSettlesTheCapsAspect) {
    struct Case {
        int32_t profile_aspect, accepted, num, den, want_num, want_den;
        std::vector<std::string> asked;
    };
    // 16:10 has code 0, so the profile gets a single call with 0 and its own 16:9 replaces the
    // ratio.
    const Case cases[] = {
        {2, 2, 21, 9, 21, 9, {"psx_mod_netplay_set_aspect:2"}},
        {1, 1, 21, 9, 16, 9, {"psx_mod_netplay_set_aspect:2", "psx_mod_netplay_set_aspect:0"}},
        {1, 1, 16, 10, 16, 9, {"psx_mod_netplay_set_aspect:0"}},
        {0, 0, 16, 10, 16, 10, {}},  // no title profile: untouched
    };
    for (const Case& c : cases) {
        // Gives each case its own number in a failure message: 2102, 2101, 1601 and 1600.
        SCOPED_TRACE(c.num * 100 + c.profile_aspect);
        fake_session_reset();
        fake_session().mod_aspect = c.profile_aspect;
        fake_session().mod_aspect_accepted = c.accepted;
        PsxLobbyMatchCaps caps{};
        caps.aspect_num = c.num;
        caps.aspect_den = c.den;
        title_netplay_fix_caps_view(&caps);
        EXPECT_EQ(caps.aspect_num, c.want_num);
        EXPECT_EQ(caps.aspect_den, c.want_den);
        std::vector<std::string> asked;
        for (const std::string& call : fake_session().calls)
            if (call.rfind("psx_mod_netplay_set_aspect", 0) == 0) asked.push_back(call);
        EXPECT_EQ(asked, c.asked);
    }
    // There is nothing to compare for null; the call only has to return.
    title_netplay_fix_caps_view(nullptr);
}

// The text expected is the fake's own, so the test fails if the message is replaced or extended on
// its way out.
TEST_F(NetplayCommitMods, AFailedCommitKeepsItsError) {
    fake_session().netplay_commit_ok = false;
    std::string error;
    EXPECT_FALSE(QuelvaronV4::netplay_commit_mods("/game", error));
    EXPECT_EQ(error, fake_session().commit_error);
}

}  // namespace

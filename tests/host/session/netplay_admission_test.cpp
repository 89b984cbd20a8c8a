#include "host/session/netplay_admission.h"

#include <gtest/gtest.h>

#include "host/config_layer/host_config_state.h"

namespace {

TEST(NetplayAdmission, SeatsFromALaunchRecord) {
    struct Case {
        int32_t slots, slot, players;
        bool spectates;
        int32_t game_players;
        int32_t seats, match_slots;
    };
    const Case cases[] = {
        {4, 1, 0, false, 2, 2, 4},  // a slot inside the match
        {0, 0, 0, true, 4, 3, 3},   // no slot count: the game's players, capped by the spectator seat
        {2, 3, 0, true, 2, 3, 2},   // a slot past the count
        {1, 0, 2, false, 4, 2, 1},  // the record's player count wins over the game's
        {0, 4, 0, false, 2, 2, 2},  // a slot past the wanted seats still caps at 2
    };
    for (const Case& c : cases) {
        PsxNetplayConfig cfg{};
        host_netplay_seats_from_launch(&cfg, c.slots, c.slot, c.players, c.spectates, c.game_players);
        EXPECT_EQ(cfg.seats, c.seats) << c.slots << "/" << c.slot;
        EXPECT_EQ(cfg.match_slots, c.match_slots) << c.slots << "/" << c.slot;
        EXPECT_EQ(cfg.host_spectates, c.spectates ? 1 : 0);
    }
}

TEST(NetplayAdmission, GuestCycleScaleFoldsIntoTheFingerprint) {
    const std::string zeros(56, 'a');
    EXPECT_EQ(netplay_scale_fingerprint(zeros + "00000000", 3, true), zeros + "6c800003");
    EXPECT_EQ(netplay_scale_fingerprint(zeros + "00000000", 3, false), zeros + "6c000003");
    // XOR digit by digit, lower case whatever the input's case.
    EXPECT_EQ(netplay_scale_fingerprint(zeros + "FFFFFFFF", 3, true), zeros + "937ffffc");
    EXPECT_EQ(netplay_scale_fingerprint(zeros + "12345678", 1, true), zeros + "12345678") << "scale 1: untouched";
    EXPECT_EQ(netplay_scale_fingerprint(zeros + "12345678", 0, true), zeros + "12345678") << "tag 0";
    // No plan fingerprint: every peer uses the same placeholder.
    const std::string placeholder = netplay_scale_fingerprint("", 3, true);
    ASSERT_EQ(placeholder.size(), 64u);
    EXPECT_EQ(placeholder.substr(56), "6c800003");
    EXPECT_EQ(netplay_scale_fingerprint("abc", 3, true), placeholder);
}

TEST(NetplayAdmission, SeatKinds) {
    EXPECT_EQ(netplay_seat_kind(3, 0), 1);  // mouse
    EXPECT_EQ(netplay_seat_kind(4, 1), 3);  // GunCon
    EXPECT_EQ(netplay_seat_kind(1, 3), 2);  // keyboard driving another pad id
    EXPECT_EQ(netplay_seat_kind(2, 3), 2);
    EXPECT_EQ(netplay_seat_kind(2, 1), 0);
    EXPECT_EQ(netplay_seat_kind(0, 3), 0);
}

}  // namespace

namespace {

// A disc of a set brings its own fingerprint (found by its file's upper-cased
// stem); any other disc keeps the game's, with the game's other requirements.
TEST(NetplayAdmission, EveryDiscOfASetIsCheckedAgainstItsOwnFingerprint) {
    g_netplay_disc_expect = HostNetplayDiscExpect{true, 3, true, 1234, "game-fp"};
    g_disc_netplay_fps = {{"DISC2", "disc2-fp"}};
    const QuelvaronV4::NetplayDiscExpect second = netplay_expect_for_disc("/games/Set/disc2.cue");
    EXPECT_EQ(second.toc_fingerprint, "disc2-fp");
    EXPECT_TRUE(second.require_full_cue);
    EXPECT_EQ(second.track_count, 3);
    EXPECT_TRUE(second.check_lead_out);
    EXPECT_EQ(second.lead_out, 1234u);
    EXPECT_EQ(netplay_expect_for_disc("/games/Set/disc1.cue").toc_fingerprint, "game-fp");
    g_disc_netplay_fps.clear();
    EXPECT_EQ(netplay_expect_for_disc("/games/Set/disc2.cue").toc_fingerprint, "game-fp");
    g_netplay_disc_expect = HostNetplayDiscExpect{};
}

}  // namespace

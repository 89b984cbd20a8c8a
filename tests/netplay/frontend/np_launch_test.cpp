/*
 * Checks the step from a lobby room to a match: seats are mapped to session slots, text is quoted
 * for JSON, and the launch record is filled from the room. The fixture builds a joined room with
 * the host in seat 0 and this peer, a guest, in seat 1, all inside the global lobby state. From
 * that state ae_np_fill_launch either fills the record and returns 1 or refuses with 0. A pending
 * LAN record goes ahead of the room, so it has to be empty when the room is under test.
 */
#include "netplay/frontend/np_launch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay/frontend/np_caps.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lobby/lobby_state.h"

namespace {

// Distinct, non-negative seats take slots in ascending order, and the mask has one bit per player.
// Seats {3, 0, 5} become slots 0, 3, 5, so the mask is 7 and local seat 5 plays in slot 2. A plan
// has at least two players: a host alone still gets mask 3, with -1 as the seat of the open slot.
// A local seat that is not in the list gives local slot -1.
TEST(SlotPlan, SeatsToSlots) {
    struct Case {
        const char* name;
        std::vector<int32_t> seats;
        int32_t host_seat, local_seat, local_is_host;
        int32_t players, mask, local_slot;
        std::vector<int32_t> slots;  // seats of slots 0, 1, 2
    } cases[] = {
        {"guests in seat order", {3, 0, 5}, 0, 5, 0, 3, 7, 2, {0, 3, 5}},
        {"a duplicate seat counts once", {0, 0, 1}, 0, 1, 0, 2, 3, 1, {0, 1, -1}},
        {"host alone, as host", {0}, 0, 0, 1, 2, 3, 0, {0, -1, -1}},
        {"host alone, as anybody else", {0}, 0, 4, 0, 2, 3, -1, {0, -1, -1}},
        {"no seats", {}, -1, -1, 0, 2, 3, -1, {-1, -1, -1}},
        {"negative seats skipped", {-1, 2, 0}, 0, 2, 0, 2, 3, 1, {0, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AeSlotPlan plan{};
        // For the row without seats data() may be null, so the count of 0 must be enough to keep
        // it from being read.
        ae_np_plan_session_slots(c.seats.data(), static_cast<int32_t>(c.seats.size()), c.host_seat, c.local_seat,
                                 c.local_is_host, &plan);
        EXPECT_EQ(plan.players, c.players);
        EXPECT_EQ(plan.slot_mask, c.mask);
        EXPECT_EQ(plan.local_slot, c.local_slot);
        for (size_t k = 0; k < c.slots.size(); ++k) EXPECT_EQ(plan.seat_of_slot[k], c.slots[k]) << k;
    }
}

TEST(JsonText, EscapesQuotesAndBlanksControls) {
    std::string out = "x";
    // The quoted text is appended, so the leading x stays. The tab turns into a blank, the quote
    // and the backslash each gain a backslash, and the two UTF-8 bytes at the end pass unchanged.
    EXPECT_STREQ(ae_np_json_escaped(&out, "a\tb\"c\\d\xc3\xa9"), "x\"a b\\\"c\\\\d\xc3\xa9\"");
    out.clear();
    ae_np_json_escaped(&out, nullptr);
    EXPECT_EQ(out, "\"\"");
}

class LaunchRecord : public testing::Test {
  protected:
    void SetUp() override {
        std::memset(&g_lc, 0, sizeof g_lc);
        // A valid record left here would be handed over in place of the room built below.
        g_lnch_pending_direct_launch = DorvikLauncherCNetplayLaunch{};
        PsxLobbyJoinInfo& j = g_lc.join;
        j.joined = 1;
        j.session_id = 41;
        std::snprintf(j.session_bind, sizeof j.session_bind, "0.0.0.0:7778");
        std::snprintf(j.peer_endpoint, sizeof j.peer_endpoint, "198.51.100.7:7777");
        g_lc.caps.present = 1;
        g_lc.caps.input_delay = 6;
        // Above the limit on purpose: the launch record must show 16.
        g_lc.caps.input_prediction = 40;
        std::snprintf(g_lc.player_id, sizeof g_lc.player_id, "guest");
        std::snprintf(g_lc.host_player_id, sizeof g_lc.host_player_id, "host");
        add(0, "host");
        add(1, "guest");
        j.local_slot = 1;
    }
    void TearDown() override {
        std::memset(&g_lc, 0, sizeof g_lc);
        ae_np_set_session_bios_token("", 0);
    }
    // Appends at member_count, so the members array must still have a free entry.
    void add(int32_t seat, const char* id) {
        PsxLobbyMember& m = g_lc.members[g_lc.member_count++];
        m.slot = seat;
        std::snprintf(m.player_id, sizeof m.player_id, "%s", id);
    }
};

TEST_F(LaunchRecord, GuestOfARoom) {
    std::snprintf(g_lc.caps.session_bios, sizeof g_lc.caps.session_bios, "scph1001");
    g_lc.caps.session_bios_crc = 0x37157331u;
    DorvikLauncherCNetplayLaunch r{};
    ASSERT_EQ(ae_np_fill_launch(nullptr, &r), 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.local_slot, 1);
    EXPECT_EQ(r.input_player, -1);
    EXPECT_STREQ(r.bind, "0.0.0.0:7778");
    EXPECT_STREQ(r.peer, "198.51.100.7:7777");
    EXPECT_EQ(r.session_id, 41u);
    EXPECT_EQ(r.input_prediction, 16);
    EXPECT_EQ(r.players, 2);
    EXPECT_EQ(r.slot_mask, 3u);
    EXPECT_EQ(r.plan_present, 1);
    EXPECT_EQ(r.host_seat, 0);
    // The host's seat is kept apart in host_seat, so this list begins with the first guest, in
    // seat 1.
    EXPECT_EQ(r.slot_seats[0], 1);
    EXPECT_EQ(r.force_input_relay, 0);
    EXPECT_EQ(r.session_bios, DORVIK_SESSION_BIOS_RETAIL);
    EXPECT_EQ(r.session_bios_crc, 0x37157331u);
    // Filling the record also settles the process-wide session BIOS, which is why TearDown clears
    // it.
    EXPECT_STREQ(g_lnch_session_bios, "scph1001");
}

// One address for host and guest with no direct transport: the inputs go
// through the lobby server's relay.
TEST_F(LaunchRecord, SameEndpointInfersTheRelay) {
    std::snprintf(g_lc.join.host_endpoint, sizeof g_lc.join.host_endpoint, "203.0.113.9:7777");
    std::snprintf(g_lc.join.guest_endpoint, sizeof g_lc.join.guest_endpoint, "203.0.113.9:7777");
    DorvikLauncherCNetplayLaunch r{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(ae_np_fill_launch(nullptr, &r), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.force_input_relay, 1);
    EXPECT_NE(err.find("quelvaron: launch force_input_relay inferred (host_endpoint==guest_endpoint=203.0.113.9:7777)"),
              std::string::npos)
        << err;
    // Both endpoints are still equal, so the direct transport alone turns the relay off. The
    // record is reused and holds 1 from the first call, so the fill has to write the 0.
    g_lc.join.transport_ice = 1;
    ASSERT_EQ(ae_np_fill_launch(nullptr, &r), 1);
    EXPECT_EQ(r.force_input_relay, 0);
}

// The steps build on one another: the room is never repaired, so each refusal adds to the state
// left by the one before.
TEST_F(LaunchRecord, IncompleteRoomsAreRefused) {
    DorvikLauncherCNetplayLaunch r{};
    // This peer is not in the start's seat table.
    std::snprintf(g_lc.player_id, sizeof g_lc.player_id, "stranger");
    g_lc.join.local_slot = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ae_np_fill_launch(nullptr, &r), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "netplay: this peer (seat 4) is not in the start's seat table - refusing to launch"),
              std::string::npos);
    // A spectator without a relay slot.
    g_lc.join.local_is_spectator = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ae_np_fill_launch(nullptr, &r), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("host published no spectator relay slot (lobby seat 4)"),
              std::string::npos);
    // No capabilities, or not joined.
    g_lc.caps.present = 0;
    EXPECT_EQ(ae_np_fill_launch(nullptr, &r), 0);
    EXPECT_EQ(ae_np_fill_launch(nullptr, nullptr), 0);
    // A LAN start's record is handed over whole.
    g_lnch_pending_direct_launch.valid = 1;
    // The room is still without capabilities and this peer still has no slot, yet the fill
    // succeeds: the pending record is taken before the room is looked at. Session 9 instead of the
    // room's 41 shows which one was used.
    g_lnch_pending_direct_launch.session_id = 9;
    EXPECT_EQ(ae_np_launch_pending(nullptr), 1);
    ASSERT_EQ(ae_np_fill_launch(nullptr, &r), 1);
    EXPECT_EQ(r.session_id, 9u);
    ae_np_clear_launch_pending(nullptr);
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0);
}

}  // namespace

// The lobby room against a scripted room: the snapshot, PLAY's gating and
// the start it asks for, the notices, the swap question, "Game ROM needed"
// and the footer, in renderer-less ImGui frames.
#include "launcher/netplay/lobby_room.h"

#include <cstring>

#include "launcher/netplay/netplay_fixture.h"
#include "launcher/pages/pick_request.h"

namespace {

using Member = DorvikLauncherCNetplayMember;

// Fixture of the room tests: each one scripts `fake` and `model`, then reads the result from
// snap(), from the text one drawn frame returns, or from `fake.room`, the list of requests the
// lobby received in order.
class LobbyRoom : public NetplayFrameTest {
protected:
    void SetUp() override {
        NetplayFrameTest::SetUp();
        // The room keeps state of its own outside the model, such as the thirty seconds of
        // declining and the "later" answer about the ROM, so without this reset one test would
        // start with what the last one left behind.
        lobby_room_reset_for_test();
        // Time moves only when a test adds to `s_clock`, so the declining period can be stepped
        // through to the exact second.
        lobby_room_set_clock(fake_now);
        // The table is the fixture's own value: a test may null or replace single slots and get
        // the full set back by assigning seats_table() again.
        table = fake.seats_table();
        model.profile_id = "psx";
        model.media_loaded = 1;
        std::snprintf(model.media_size_text, sizeof model.media_size_text, "1.00 MB");
        model.np_rollback = 1;
        model.np_room_limit = 2;
        model.view = LAUNCHER_VIEW_LOBBY;
    }
    void TearDown() override {
        // Takes the fake clock out again, so that tests outside this fixture do not run on a clock
        // that stands still.
        lobby_room_set_clock(nullptr);
        NetplayFrameTest::TearDown();
    }
    // Not a pure read: np_lobby_snapshot also stores a reported room size in
    // `model.np_room_limit`, so an earlier call can change the seat count of a later one when
    // nothing is reported.
    LobbySnapshot snap() {
        LobbySnapshot s;
        np_lobby_snapshot(&model, &table, &s);
        return s;
    }
    // Draws the page once and returns the text of that frame. Dialogs are checked in the second of
    // two calls, the first one giving them a frame to open.
    std::string room() {
        return frame([&] { draw_lobby(&model, theme); });
    }
    // The click in the "Game ROM needed" test aims at the point 980, 823, which fits these three
    // numbers; change them together.
    std::string footer() {
        return frame([&] { draw_lobby_footer(&model, theme, 8, 800, 1080); });
    }
    // Ann is the host and this machine's player with no latency known (-1); Bob is a ready guest
    // at 40 ms. It replaces the whole member list, so further players are pushed afterwards.
    void two_players() {
        fake.hosting = 1;
        fake.members = {FakeNetplay::member(0, "Ann", 1, 1, 1, -1), FakeNetplay::member(1, "Bob", 1, 0, 0, 40)};
    }
};

// The seat count is the first non-zero of the size reported, the size remembered and the game's
// own room size, then held between 2 and 8: 0, 0 and 1 give 2, while 12 reported gives 8.
// Spectator seats need permission and a base of at least 1, and stop at 4.
TEST_F(LobbyRoom, TheSnapshotSeatsWhatTheLobbyReportsAndDropsWhatFitsNoSeat) {
    struct Case {
        const char* what;
        int32_t reported, remembered, game_rooms, allow, most, base;
        uint32_t seats;
        int32_t watchers;
    } cases[] = {
        {"reported 12 shows 8", 12, 2, 2, 0, 0, 0, 8, 0},
        {"remembered count", 0, 4, 2, 0, 0, 0, 4, 0},
        {"the game's room size", 0, 0, 3, 0, 0, 0, 3, 0},
        {"at least 2", 0, 0, 1, 0, 0, 0, 2, 0},
        {"spectators only when allowed", 0, 2, 2, 0, 4, 8, 2, 0},
        {"at most four spectators", 0, 2, 2, 1, 6, 8, 2, 4},
        {"no spectators below base 1", 0, 2, 2, 1, 4, 0, 2, 0},
    };
    for (const Case& c : cases) {
        fake.max_slots = c.reported;
        // Set anew for each case because snap() writes it: the first case leaves 12 here, which
        // would otherwise decide the size of the cases that report nothing.
        model.np_room_limit = c.remembered;
        fake.room_online = c.game_rooms;
        fake.allow_spectators = c.allow;
        fake.max_spectators = c.most;
        fake.spectator_base = c.base;
        const LobbySnapshot s = snap();
        EXPECT_EQ(s.seat_count, c.seats) << c.what;
        EXPECT_EQ(s.watcher_count, c.watchers) << c.what;
        EXPECT_FALSE(s.link_mode) << c.what;  // this host fills neither link slot
    }
    // The last case reported 0, and a size of 0 does not overwrite what was remembered.
    EXPECT_EQ(model.np_room_limit, 2);
    fake.max_slots = 12;
    snap();
    EXPECT_EQ(model.np_room_limit, 12);  // remembered as reported

    // Slots 9 and -1 and a spectator below the base are dropped; nothing is
    // written outside the tables.
    fake.max_slots = 8;
    // With eight player seats, base 8 and two spectators, player slots run from 0 to 7 and
    // spectator slots are 8 and 9.
    fake.hosting = 1;
    fake.allow_spectators = 1;
    fake.max_spectators = 2;
    fake.spectator_base = 8;
    // Wes shares slot 9 with the player "Nine", but the spectator flag makes it 9 - 8 = 1, the
    // second spectator seat, where a player in slot 9 has no seat at all.
    Member watcher = FakeNetplay::member(9, "Wes");
    watcher.is_spectator = 1;
    // Slot 7 less the base is -1, an index ahead of the spectator table; the entry has to be
    // dropped before anything is written.
    Member low = FakeNetplay::member(7, "Low");
    low.is_spectator = 1;
    fake.members = {FakeNetplay::member(0, "Ann", 1, 1, 1), FakeNetplay::member(9, "Nine"),
                    FakeNetplay::member(-1, "Minus"), watcher, low, FakeNetplay::member(3, "")};
    const LobbySnapshot s = snap();
    // Of the six members reported only Ann counts as seated: Wes is seated too, but as a
    // spectator, and those are not part of this number.
    EXPECT_EQ(s.seated, 1);
    EXPECT_STREQ(s.seats[0].name, "Ann");
    EXPECT_EQ(s.seat_taken[3], 0);  // no name, no seat
    // A spectator below the base is not turned into a player either, although slot 7 is a valid
    // player seat.
    EXPECT_EQ(s.seat_taken[7], 0);
    EXPECT_EQ(s.watcher_taken[0], 0);
    EXPECT_STREQ(s.watchers[1].name, "Wes");
    EXPECT_EQ(s.watcher_taken[1], 1);
    EXPECT_TRUE(s.is_host);
    EXPECT_FALSE(s.rom_missing);
    model.media_loaded = 0;
    EXPECT_TRUE(snap().rom_missing);
}

// A link lobby needs both the lobby kind 1 and at least four seats. Slots 0 and 1 then belong to
// the first console, slots 2 and 3 to Console B.
TEST_F(LobbyRoom, ALinkRoomSplitsItsSeatsOverTwoConsoles) {
    // This host fills neither link slot; a table that does, with four seats.
    table.lobby_kind_get = [](void*) { return int32_t{1}; };
    fake.max_slots = 4;
    fake.hosting = 1;
    fake.members = {FakeNetplay::member(0, "Ann", 1, 1, 1), FakeNetplay::member(1, "Bob")};
    EXPECT_TRUE(snap().link_mode);
    std::string text = room();
    EXPECT_TRUE(has(text, "ZIV-Uzad lobby"));
    EXPECT_TRUE(has(text, "Console B \xE2\x80\x94 Players 3 & 4"));
    EXPECT_TRUE(has(text, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
    // One player in slot 3 is enough for Console B to count as occupied; slot 2 stays empty.
    fake.members.push_back(FakeNetplay::member(3, "Di"));
    EXPECT_FALSE(has(room(), "Console B is empty"));
    // The lobby kind is still 1 here, so the seat count alone switches the link off.
    fake.max_slots = 3;  // no link below four seats
    EXPECT_FALSE(snap().link_mode);
}

// Seven names of 61 characters joined by ", " come to 439 characters, and the files list adds
// codes in brackets on top, so both lists are pushed hard against fixed buffers.
TEST_F(LobbyRoom, TheHoldUpListsStayWithinTheirBuffers) {
    fake.max_slots = 8;
    const std::string long_name(60, 'x');
    fake.members = {FakeNetplay::member(0, "Ann", 1, 1, 1)};
    // Seven unready guests in slots 1 to 7; the odd ones, 1, 3, 5 and 7, also miss a file, which
    // gives the counts 7 and 4 below.
    for (int32_t i = 1; i < 8; ++i) {
        Member m = FakeNetplay::member(i, (long_name + std::to_string(i)).c_str(), 0);
        m.status_known = 1;
        m.missing_files = i % 2;
        std::snprintf(m.missing_file_codes, sizeof m.missing_file_codes, "pkg/feature%d", i);
        fake.members.push_back(m);
    }
    // The host, however unready, never holds up the start.
    fake.members[0].ready = 0;
    const LobbySnapshot s = snap();
    // The counts cover every player held up, whatever the name lists have room for.
    EXPECT_EQ(s.not_ready_count, 7);
    EXPECT_EQ(s.needs_files_count, 4);
    // A length below the size of the array means the terminating zero still lies inside it.
    EXPECT_LT(std::strlen(s.not_ready_names), sizeof s.not_ready_names);
    EXPECT_LT(std::strlen(s.needs_files_names), sizeof s.needs_files_names);
    // `rfind(x, 0) == 0` asks whether the text starts with x. Only the start is compared, as the
    // end of a long list may be cut.
    EXPECT_EQ(std::string(s.not_ready_names).rfind(long_name + "1, " + long_name + "2", 0), 0u);
    EXPECT_EQ(std::string(s.needs_files_names).rfind(long_name + "1 (", 0), 0u);
    // Missing mods hold a player up without counting as missing files.
    fake.members.resize(2);
    // Slot 1 keeps its known status from the loop. Being ready does not help it: the missing mod
    // puts it in the first list, and that keeps its missing file out of the second.
    fake.members[1].ready = 1;
    fake.members[1].missing_mods = 1;
    fake.members[1].missing_files = 1;
    const LobbySnapshot m = snap();
    EXPECT_EQ(m.not_ready_count, 1);
    EXPECT_EQ(m.needs_files_count, 0);
}

// Reasons are added from the weakest to the strongest and none is taken away, so each new message
// proves that it outranks all those before it. A new reason belongs at its place in this order.
TEST_F(LobbyRoom, PlayIsHeldBackForTheFirstReasonThatApplies) {
    // An all-zero snapshot with two players seated has nothing to wait for, and a null blocker is
    // what lets PLAY go ahead.
    LobbySnapshot s{};
    s.seated = 2;
    EXPECT_EQ(lobby_play_blocker(s), nullptr);
    s.needs_files_count = 1;
    EXPECT_STREQ(lobby_play_blocker(s), "Waiting for every player to select the files this lobby's mods need");
    s.not_ready_count = 1;
    EXPECT_STREQ(lobby_play_blocker(s),
                 "Waiting for every player to be ready (their copy of the game, or this lobby's mods)");
    s.local_missing_count = 1;
    EXPECT_STREQ(lobby_play_blocker(s), "Select the files this lobby's mods need first");
    s.rom_missing = true;
    EXPECT_STREQ(lobby_play_blocker(s), "Select your copy of the game first");
    // Too few players outranks even the missing ROM, which is still set here.
    s.seated = 1;
    EXPECT_STREQ(lobby_play_blocker(s), "Waiting for another player to join");
    // Only the host seated, everything else ready.
    fake.hosting = 1;
    // The same answers from real snapshots, which ties the hand-filled fields above to what
    // np_lobby_snapshot writes.
    fake.members = {FakeNetplay::member(0, "Ann", 1, 1, 1)};
    EXPECT_STREQ(lobby_play_blocker(snap()), "Waiting for another player to join");
    two_players();
    EXPECT_EQ(lobby_play_blocker(snap()), nullptr);
}

// With rollback the delay goes by bands: below 50 ms 4, below 80 5, below 120 7, below 160 8,
// below 200 9, and 10 from there on. Without it 1 to 33 ms gives 4, 34 to 66 gives 5, 67 gives 6
// and 600 ms gives 20; a negative latency counts like 0. The cases sit on both sides of each step.
TEST_F(LobbyRoom, TheAutomaticDelayFollowsTheHighestPeerLatency) {
    struct Case {
        bool rollback;
        int32_t ms, delay;
    } cases[] = {{true, 0, 4},    {true, 49, 4},   {true, 50, 5},   {true, 79, 5},   {true, 80, 7},
                 {true, 119, 7},  {true, 120, 8},  {true, 159, 8},  {true, 160, 9},  {true, 199, 9},
                 {true, 200, 10}, {true, 900, 10}, {false, 0, 4},   {false, 1, 4},   {false, 33, 4},
                 {false, 34, 5},  {false, 66, 5},  {false, 67, 6},  {false, 600, 20}, {false, -5, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(lobby_auto_delay(c.rollback, c.ms), c.delay) << c.rollback << " " << c.ms;
    // Pairs of delay and prediction: the prediction is the delay plus 4, held between 6 and 16. So
    // 3 gives 7, 1 is raised from 5 to 6, and 20 is cut from 24 to 16.
    const int32_t predictions[][2] = {{12, 16}, {3, 7}, {1, 6}, {4, 8}, {20, 16}};
    for (const auto& p : predictions) EXPECT_EQ(lobby_auto_prediction(p[0]), p[1]) << p[0];
}

// PLAY settles delay and prediction, tells the room, reports the host's readiness and then asks
// for the start. The whole request list is compared, so an extra request or another order fails as
// well.
TEST_F(LobbyRoom, PlaySendsTheMatchSettingsAndAsksForTheStart) {
    two_players();
    fake.members.push_back(FakeNetplay::member(2, "Cy", 1, 0, 0, 130));
    Member local = FakeNetplay::member(3, "Me", 1, 0, 1, 500);  // one's own latency never counts
    fake.members.push_back(local);
    lobby_play(&model);
    // The highest latency of the others is Cy's 130 ms, which falls in the band for delay 8, and
    // the prediction is 8 + 4 = 12. The settings go out ahead of "start", so the room knows them
    // when it is asked.
    EXPECT_EQ(fake.room, (std::vector<std::string>{"rollback 1", "delay 8", "prediction 12", "ready 1", "start"}));
    // The values sent are also written back to the model, so the settings shown are the ones the
    // match plays.
    EXPECT_EQ(model.np_input_delay, 8);
    EXPECT_EQ(model.np_frames, 12);
    EXPECT_STREQ(model.np_status, "Starting match\xE2\x80\xA6");

    // Manual values stay; rollback off leaves the prediction alone; missing
    // mods make the host not ready; a refused start says so.
    fake.room.clear();
    // A manual delay of 12 is already the room's and is not sent again; the automatic prediction
    // still follows it, 12 + 4 = 16.
    model.np_manual_delay = 1;
    model.np_input_delay = 12;
    lobby_play(&model);
    EXPECT_EQ(fake.asked("prediction"), std::vector<std::string>{"prediction 16"});
    EXPECT_TRUE(fake.asked("delay").empty());
    fake.room.clear();
    model.np_manual_delay = 0;
    // Without rollback 130 ms gives delay 7, and the 9 put into `np_frames` must survive because
    // no prediction is worked out.
    model.np_rollback = 0;
    model.np_frames = 9;
    // Missing mods turn the request into "ready 0" but do not stop PLAY from asking for the start;
    // the refusal comes from the lobby.
    fake.plan_missing = 1;
    fake.start_result = -1;
    lobby_play(&model);
    EXPECT_EQ(fake.room, (std::vector<std::string>{"rollback 0", "delay 7", "ready 0", "start"}));
    EXPECT_EQ(model.np_frames, 9);
    EXPECT_STREQ(model.np_status, "Could not start lobby (need at least two players, or server rejected start).");
    // A table without the start request ends in the same message as a refusal. The status is
    // emptied first, or the text of the previous attempt would satisfy the check.
    table.request_start = nullptr;
    model.np_status[0] = '\0';
    lobby_play(&model);
    EXPECT_STREQ(model.np_status, "Could not start lobby (need at least two players, or server rejected start).");

    // A rollback match plays at least delay 5: a shorter automatic or manual
    // delay is raised, and the room is told the delay the match plays.
    fake.start_result = 0;
    fake.plan_missing = 0;
    table = fake.seats_table();
    model.np_rollback = 1;
    // Bob's 20 ms gives an automatic delay of 4, one below the rollback minimum.
    fake.members = {FakeNetplay::member(0, "Ann", 1, 1, 1), FakeNetplay::member(1, "Bob", 1, 0, 0, 20)};
    for (const uint8_t manual : {0, 1}) {
        fake.room.clear();
        model.np_manual_delay = manual;
        model.np_manual_prediction = 0;
        // Set on each pass because PLAY writes 5 back; otherwise the manual pass would start with
        // a delay that needs no raising. A raised manual delay is sent, unlike the 12 above.
        model.np_input_delay = 3;
        lobby_play(&model);
        EXPECT_EQ(fake.asked("delay"), std::vector<std::string>{"delay 5"}) << int(manual);
        EXPECT_EQ(model.np_input_delay, 5);
        EXPECT_EQ(fake.asked("prediction"), std::vector<std::string>{"prediction 9"});
    }
    // The minimum of 5 belongs to rollback alone, and a delay already above it is left as it is.
    EXPECT_EQ(lobby_played_delay(false, 3), 3);
    EXPECT_EQ(lobby_played_delay(true, 6), 6);

    // A start the lobby takes at once goes straight to the hand-off.
    table = fake.seats_table();
    fake.start_result = 0;
    // The launch is already pending when the start is accepted, so this one call copies the launch
    // record into the settings, asks the launcher to exit and leaves no "Starting match" text
    // behind.
    fake.launch_pending = 1;
    fake.launch.valid = 1;
    fake.launch.session_id = 77;
    lobby_play(&model);
    EXPECT_EQ(model.exit_request, 1);
    EXPECT_EQ(model.settings.NetplayLaunch.session_id, 77u);
    EXPECT_STREQ(model.np_status, "");
}

// The host decides first: OpenBIOS selected, or no BIOS reported by the host, gives the first
// notice. Otherwise every guest must have reported a retail BIOS for the second; one that lacks
// it, or has not reported, gives the third.
TEST_F(LobbyRoom, TheBiosNoticeSaysWhichBiosTheSessionRuns) {
    // A host goes to slot 0 as Ann and a guest to slot 1 as Bob, so a pair of these never competes
    // for a seat.
    auto seat = [](bool host, bool reported, bool retail, bool openbios) {
        Member m = FakeNetplay::member(host ? 0 : 1, host ? "Ann" : "Bob", 1, host);
        m.bios_reported = reported;
        m.has_retail_bios = retail;
        m.uses_openbios = openbios;
        return m;
    };
    const char* kHostOpen = "Host has selected OpenBIOS for this session.\nNote: Save states are not cross "
                            "compatible with SCPH1001 and OpenBIOS sessions";
    const char* kAgree = "All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are "
                         "not cross compatible with SCPH1001 and OpenBIOS sessions";
    const char* kLacks = "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: "
                         "Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    struct Case {
        Member host, guest;
        const char* text;
        bool good;
    } cases[] = {
        {seat(true, true, true, true), seat(false, true, true, false), kHostOpen, true},
        {seat(true, false, false, false), seat(false, true, true, false), kHostOpen, true},  // host said nothing
        {seat(true, true, true, false), seat(false, true, true, false), kAgree, true},
        {seat(true, true, true, false), seat(false, true, false, false), kLacks, false},
        {seat(true, true, true, false), seat(false, false, true, false), kLacks, false},
    };
    for (const Case& c : cases) {
        fake.members = {c.host, c.guest};
        // Starts as the opposite of the expected value, so a call that leaves the output untouched
        // fails.
        bool good = !c.good;
        EXPECT_STREQ(lobby_bios_notice(snap(), &good), c.text);
        EXPECT_EQ(good, c.good);
    }
    // The host not in a player seat: no notice.
    fake.members = {seat(false, true, true, false)};
    bool good = false;
    EXPECT_EQ(lobby_bios_notice(snap(), &good), nullptr);
    // The room shows it for this system.
    fake.members = {seat(true, true, true, false), seat(false, true, true, false)};
    EXPECT_TRUE(has(room(), "All users agree on proprietary BIOS SCPH1001.bin"));
}

TEST_F(LobbyRoom, P2sMemoryCardNoticeAndTheOutgoingSwap) {
    two_players();
    // The notice needs all three: the card reported, present and offered.
    fake.members[1].memcard_reported = fake.members[1].has_memcard = fake.members[1].memcard_offered = 1;
    const char* kP2 = "P2 (Bob) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.";
    EXPECT_TRUE(has(room(), kP2));
    // The host's switch for guest cards hides the notice although Bob still offers the card.
    fake.guest_memcard = 0;
    EXPECT_FALSE(has(room(), kP2));
    // The room tells the lobby its own card every frame, leaving the offer.
    EXPECT_EQ(fake.asked("offer").back(), "offer 0 -1");  // slot 1 switched off
    // The first number of the offer follows the slot-1 setting on the next frame, with no click
    // needed; -1 leaves the offer itself as it was.
    model.settings.MemcardEnabled[0] = 1;
    room();
    EXPECT_EQ(fake.asked("offer").back(), "offer 1 -1");

    // The outgoing swap is 1 while waiting, -1 when refused and 2 when accepted.
    fake.swap_outgoing = 1;
    EXPECT_TRUE(has(room(), "Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
    fake.swap_outgoing = -1;
    // A refusal stays on the page until the player confirms it with OK, so drawing it must not
    // clear it.
    const std::string kept = room();
    EXPECT_TRUE(has(kept, "That player kept their seat."));
    EXPECT_TRUE(has(kept, "OK"));
    EXPECT_TRUE(fake.asked("swapclear").empty());
    fake.swap_outgoing = 2;  // accepted: cleared at once
    room();
    EXPECT_EQ(fake.asked("swapclear").size(), 1u);
    EXPECT_EQ(fake.swap_outgoing, 0);
}

// Declining once starts a thirty-second period in which further requests are refused without a
// question. The countdown rounds up: after 12.5 s the remaining 17.5 s read as 18.
TEST_F(LobbyRoom, KeepMySeatDeclinesFurtherRequestsForThirtySeconds) {
    two_players();
    fake.swap_incoming = 1;
    fake.swap_name = "Bob";
    fake.swap_from = 1;
    std::string text = room();
    text = room();
    EXPECT_TRUE(has(text, "Bob wants to swap seats with you."));
    EXPECT_TRUE(has(text, "They are in P2; you would move there."));
    lobby_swap_answer(&table, 0);
    EXPECT_EQ(fake.asked("respond"), std::vector<std::string>{"respond 0"});
    EXPECT_TRUE(has(room(), "Declining seat requests for another 30 s."));
    s_clock += 12.5;
    fake.swap_incoming = 1;  // asked again: answered without a question
    text = room();
    EXPECT_FALSE(has(text, "wants to swap seats"));
    EXPECT_TRUE(has(text, "Declining seat requests for another 18 s."));
    // The second refusal was sent by drawing the room, not by a call of the test.
    EXPECT_EQ(fake.asked("respond").size(), 2u);
    // 12.5 + 17.5 is exactly 30 s, and the period is over at that moment, not after it.
    s_clock += 17.5;
    EXPECT_EQ(lobby_decline_seconds_left(), 0);
    EXPECT_FALSE(has(room(), "Declining seat requests"));

    char where[128];
    // Slots count from 0 and labels from 1. With the spectator base 8, slot 9 is 9 - 8 + 1 = S2; a
    // base of 0 means no spectators, so slot 3 is P4; a negative slot gives an empty text.
    lobby_swap_where(9, 8, where, sizeof where);
    EXPECT_STREQ(where, "They are watching from S2; you would move there and they would take your seat.");
    lobby_swap_where(3, 0, where, sizeof where);
    EXPECT_STREQ(where, "They are in P4; you would move there.");
    lobby_swap_where(-1, 8, where, sizeof where);
    EXPECT_STREQ(where, "");
}

TEST_F(LobbyRoom, GameRomNeededUntilLaunchableOrLater) {
    two_players();
    model.media_loaded = 0;
    model.title = "Chrono Drift";
    model.media_noun = "Disc";
    const char* kAsk = "Every player runs the match from their own copy of Chrono Drift. Select your Disc so the "
                       "match can start.";
    room();
    EXPECT_TRUE(has(room(), kAsk));
    // "Later" hides the question only while the game stays missing in this room.
    lobby_rom_later();
    room();
    EXPECT_FALSE(has(room(), kAsk));
    // Launchable once: the dialog is armed again for the next time.
    model.media_loaded = 1;
    // This one frame with the game present is what arms the dialog again; without it the earlier
    // "later" would still hold.
    room();
    model.media_loaded = 0;
    room();
    EXPECT_TRUE(has(room(), kAsk));
    lobby_rom_later();
    room();
    // Leaving forgets the answer as well, so the next room asks again.
    lobby_leave(&model);
    EXPECT_TRUE(has(room(), kAsk));
    // A guest without the game is offered the pick in the footer instead of
    // a wait: a click asks the desktop for the Disc.
    static std::string s_title;
    // The picker takes plain function pointers, which cannot capture, so the title it is given
    // goes through a static string.
    const LauncherDesktopPicker picker{
        []() -> int32_t { return 1; },
        [](const char* title, const char* const*, int32_t, const char*, char*, size_t) -> int32_t {
            s_title = title;
            return 0;  // cancelled
        },
        nullptr, nullptr};
    launcher_set_desktop_picker(&picker);
    fake.hosting = 0;
    EXPECT_FALSE(has(footer(), "Waiting for the host to start"));
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(980, 823);  // the footer's right-hand button
    footer();
    // Move, press and release each get a frame of their own: ImGui finds the hovered button first
    // and fires it on the release over the same button.
    io.AddMouseButtonEvent(0, true);
    footer();
    io.AddMouseButtonEvent(0, false);
    footer();
    // Moves the mouse off the button so that the footer drawn next is not hovered.
    io.AddMousePosEvent(-100, -100);
    launcher_set_desktop_picker(nullptr);
    EXPECT_EQ(s_title, "Select Disc");
    model.media_loaded = 1;
    EXPECT_TRUE(has(footer(), "Waiting for the host to start\xE2\x80\xA6"));
}

TEST_F(LobbyRoom, TheFooterLeavesAndOpensTheRoomsDialogs) {
    two_players();
    std::string text = footer();
    EXPECT_TRUE(has(text, "Leave Lobby"));
    EXPECT_TRUE(has(text, "Settings"));
    EXPECT_FALSE(has(text, "Mods"));  // no mod provider
    fake.hosting = 0;
    text = footer();
    EXPECT_TRUE(has(text, "Room Info"));

    // Everything leaving has to reset is set to something else first, so a forgotten field shows
    // up.
    model.open_lobby_settings = model.open_lobby_mods = 1;
    launcher_net_dialogs().lan_room = true;
    model.np_room_limit = 4;
    model.lobby_list_shown = 1;
    lobby_leave(&model);
    EXPECT_EQ(fake.room.back(), "leave");
    EXPECT_EQ(model.view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_FALSE(launcher_net_dialogs().lan_room);
    EXPECT_EQ(model.open_lobby_settings + model.open_lobby_mods + model.lobby_list_shown, 0);
    // The remembered size must not follow the player into the next room, where it would outrank
    // the game's own room size until the lobby reports one.
    EXPECT_EQ(model.np_room_limit, 0);
    // Out of the room the page says so and draws no seats.
    fake.room_open = 0;
    text = room();
    EXPECT_TRUE(has(text, "Leaving lobby\xE2\x80\xA6"));
    EXPECT_FALSE(has(text, "PLAYERS"));
}

// A valid launch record wins over the names. Without one the first member bearing the player's
// name decides, by its slot or, when that is negative, by its place in the list; with no name at
// all the answer is 0.
TEST_F(LobbyRoom, TheLocalSeatComesFromTheLaunchRecordElseTheName) {
    fake.fill_result = 0;
    fake.members = {FakeNetplay::member(0, "Zed", 1, 1), FakeNetplay::member(2, "Ann"),
                    FakeNetplay::member(-1, "Ann")};
    EXPECT_EQ(np_guess_local_seat(&model), 2);
    // Zed and the Ann in slot -1 remain, so she is at list index 1.
    fake.members.erase(fake.members.begin() + 1);
    EXPECT_EQ(np_guess_local_seat(&model), 1);  // a negative slot: the list index
    fake.fill_result = 1;
    fake.launch.valid = 1;
    // No member sits in slot 5: the record is taken as it is, without a look at the list.
    fake.launch.input_player = 5;
    EXPECT_EQ(np_guess_local_seat(&model), 5);
    model.np_player_name[0] = '\0';
    fake.fill_result = 0;
    EXPECT_EQ(np_guess_local_seat(&model), 0);  // no name from the table either
}

}  // namespace

// The lobby room's seat rows: where a dropped row goes (moves, swap and seat
// requests and their refusals), the status words and their tooltips, the
// kick cell, P2's memory card, and the rows in renderer-less frames.
#include "launcher/netplay/lobby_seats.h"

#include "launcher/netplay/lobby_room.h"
#include "launcher/netplay/netplay_fixture.h"
#include "launcher/shell/launcher_emoji_atlas.h"

namespace {

using Member = DorvikLauncherCNetplayMember;

// Four player seats and two spectator seats (slots 8 and 9).
class LobbySeats : public NetplayFrameTest {
protected:
    // The seat functions are called directly with tables the test fills, so most tests need
    // neither a snapshot nor a drawn frame.
    void SetUp() override {
        NetplayFrameTest::SetUp();
        table = fake.seats_table();
        model.profile_id = "psx";
    }
    // Seats a copy of `m` in both the member array and the taken flags, which have to agree. The
    // slot given here replaces the member's own; it must be 0 to 11, since slots from 8 on index
    // the four watchers.
    void sit(int32_t slot, const Member& m) {
        Member& to = slot < 8 ? seats[slot] : watchers[slot - 8];
        to = m;
        to.slot = slot;
        if (slot < 8) seat_taken[slot] = 1;
        else watcher_taken[slot - 8] = 1;
    }
    // `row` counts inside the table dropped on, `from` is a slot of the whole room. So view 1, row
    // 1, from 8 takes the person in S1 to slot 9, the seat S2.
    void drop(bool host, int32_t view, int32_t row, int32_t from) {
        const LobbySeatView v[2] = {players(), spectators()};
        lobby_seat_drop(&model, &table, v, 2, host, v[view], row, from);
    }
    // A view points at the fixture's arrays and gives the number of rows, the first slot, whether
    // it holds spectators and the label's letter. Only four of the eight seats are shown here.
    LobbySeatView players() { return {seats, seat_taken, 4, 0, false, "P"}; }
    LobbySeatView spectators() { return {watchers, watcher_taken, 2, 8, true, "S"}; }
    Member seats[8]{};
    uint8_t seat_taken[8]{};
    Member watchers[4]{};
    uint8_t watcher_taken[4]{};
};

// What a guest's drop asks for depends on the target: an empty seat is a seat request, a taken one
// a swap request. Nobody else's row can be dropped by a guest.
TEST_F(LobbySeats, AGuestAsksForASeatOrASwap) {
    sit(0, FakeNetplay::member(0, "Host", 1, 1));
    sit(1, FakeNetplay::member(1, "Me", 1, 0, 1));
    sit(2, FakeNetplay::member(2, "Cy"));
    drop(false, 0, 3, 1);  // an empty seat
    drop(false, 0, 2, 1);  // a taken seat
    drop(false, 0, 1, 1);  // its own seat: nothing
    drop(false, 0, 1, 2);  // another guest's row: nothing
    drop(false, 0, 3, 7);  // a slot no table holds: ignored
    drop(false, 0, 3, -4);
    // Six drops leave two requests, and the four ignored ones do so silently: the status stays
    // empty.
    EXPECT_EQ(fake.room, (std::vector<std::string>{"seat 3", "swap 2"}));
    EXPECT_STREQ(model.np_status, "");

    // Row 2 is Cy's seat and row 3 is empty, so the row picks between swap and move; -1 is a
    // refusal.
    struct Refusal {
        int32_t row;
        int32_t move, swap;
        bool no_swap_slot, no_move_slot;
        const char* status;
    } refusals[] = {
        {2, 0, -1, false, false, "Could not ask Cy to swap seats."},
        {2, 0, 0, true, false, "P3 is taken."},
        {3, -1, 0, false, false, "Could not move to P4 (seat refused by the host)."},
        {3, 0, 0, false, true, "Could not move to P4 (seat refused by the host)."},
    };
    for (const Refusal& r : refusals) {
        // Restores the slots the previous case set to null.
        table = fake.seats_table();
        fake.seat_move_result = r.move;
        fake.swap_request_result = r.swap;
        if (r.no_swap_slot) table.seat_swap_request = nullptr;
        if (r.no_move_slot) table.seat_move_self = nullptr;
        // Emptied for each case, because two of them expect the same text and the older one would
        // pass for the newer.
        model.np_status[0] = '\0';
        // Without the swap slot a taken seat is reported as taken and no plain move is tried
        // instead. A missing move slot reads the same as a refused move.
        drop(false, 0, r.row, 1);
        EXPECT_STREQ(model.np_status, r.status) << r.status;
    }
}

// The host moves others with a move request from slot to slot, but changes its own player seat
// with the same seat request a guest uses.
TEST_F(LobbySeats, TheHostMovesPlayersAndItselfAcrossTheTables) {
    sit(0, FakeNetplay::member(0, "Me", 1, 1, 1));
    sit(1, FakeNetplay::member(1, "Bob"));
    sit(8, FakeNetplay::member(8, "Wes"));
    drop(true, 0, 2, 1);  // Bob to P3
    drop(true, 0, 1, 1);  // onto his own seat: nothing
    drop(true, 1, 1, 8);  // Wes to S2
    drop(true, 0, 3, 0);  // the host itself between player seats: a seat request
    EXPECT_EQ(fake.room, (std::vector<std::string>{"move 1 2", "move 8 9", "seat 3"}));
    // The drops so far only sent requests and left the test's tables alone, so Wes is still found
    // in slot 8.
    fake.move_result = -1;
    drop(true, 0, 3, 8);
    EXPECT_STREQ(model.np_status, "Could not move Wes to P4.");

    // Into the spectator table: only where the room lets the host watch.
    fake.room.clear();
    fake.move_result = 0;
    // The host's own drop onto the spectator table is answered on this machine: the status
    // explains it and no request goes out.
    drop(true, 1, 1, 0);
    EXPECT_STREQ(model.np_status, "This room cannot run the match with the host in the spectator table.");
    EXPECT_TRUE(fake.room.empty());
    fake.host_can_spectate = 1;
    // Once allowed, this goes out as a move, "move 0 9", not as the seat request used between
    // player seats.
    drop(true, 1, 1, 0);
    EXPECT_EQ(fake.room, std::vector<std::string>{"move 0 9"});
    // A guest cannot move anybody else.
    fake.room.clear();
    drop(false, 0, 3, 1);
    EXPECT_TRUE(fake.room.empty());
}

// Taking the host's seat is a swap, and a swap would put the host in slot 8 among the spectators.
// It is therefore held to the same rule as the host's own drop there.
TEST_F(LobbySeats, AWatchingGuestCannotTakeTheHostsSeatWhereTheHostCannotWatch) {
    sit(0, FakeNetplay::member(0, "Host", 1, 1));
    sit(8, FakeNetplay::member(8, "Me", 1, 0, 1));
    drop(false, 0, 0, 8);
    EXPECT_STREQ(model.np_status, "This room cannot run the match with the host in the spectator table.");
    EXPECT_TRUE(fake.room.empty());
    fake.host_can_spectate = 1;
    drop(false, 0, 0, 8);
    EXPECT_EQ(fake.room, std::vector<std::string>{"swap 0"});
}

// Other people's rows can be dragged by the host alone and only with a move slot in the table.
// One's own row goes by the seat and swap requests, and an empty row cannot be dragged.
TEST_F(LobbySeats, WhoCanPickUpARow) {
    sit(0, FakeNetplay::member(0, "Host", 1, 1, 1));
    sit(1, FakeNetplay::member(1, "Bob"));
    EXPECT_TRUE(lobby_seat_can_drag(&table, players(), 1, true));
    EXPECT_FALSE(lobby_seat_can_drag(&table, players(), 1, false));
    EXPECT_FALSE(lobby_seat_can_drag(&table, players(), 2, true));  // empty
    EXPECT_TRUE(lobby_seat_can_drag(&table, players(), 0, true));
    table.move_member = nullptr;
    EXPECT_FALSE(lobby_seat_can_drag(&table, players(), 1, true));
    table.seat_move_self = nullptr;
    table.seat_swap_request = nullptr;
    // Being the host does not help here: with the move, seat and swap slots all gone there is no
    // request a drop could send.
    EXPECT_FALSE(lobby_seat_can_drag(&table, players(), 0, true));
}

// The host's word comes first, whatever its readiness. Among spectators a guest is "Watching";
// among players "Not ready" comes next, then missing mods, then missing files, and "Connected" is
// what remains.
TEST_F(LobbySeats, StatusWordsAndTheirExplanations) {
    // The order of the arguments is host, ready, status known, missing mods, missing files.
    // Everyone made here reports OpenBIOS and has a file code, so the tips differ only by the
    // case.
    auto m = [](int32_t host, int32_t ready, int32_t known, int32_t mods, int32_t files) {
        Member r = FakeNetplay::member(1, "Bob", ready, host);
        r.status_known = known;
        r.missing_mods = mods;
        r.missing_files = files;
        std::snprintf(r.missing_file_codes, sizeof r.missing_file_codes, "pkg/donor");
        r.bios_reported = 1;
        r.uses_openbios = 1;
        return r;
    };
    struct Case {
        Member member;
        bool spectators;
        const char* word;
        const char* tip;  // a prefix
    } cases[] = {
        {m(1, 0, 0, 0, 0), false, "Host", "BIOS: OpenBIOS (no SCPH dump)"},
        {m(1, 0, 0, 0, 0), true, "Host", "Runs the match in sync. Its controllers do not reach the game."},
        {m(0, 1, 0, 0, 0), true, "Watching", "Runs the match in sync."},
        {m(0, 1, 0, 0, 0), false, "Connected", "BIOS: OpenBIOS"},
        {m(0, 0, 0, 0, 0), false, "Not ready", "Has not selected their copy of the game yet."},
        {m(0, 0, 0, 3, 2), false, "Not ready", "Has not selected their copy"},  // counts unknown
        {m(0, 1, 1, 2, 1), false, "Needs mods", "BIOS: "},
        {m(0, 1, 1, 0, 1), false, "Needs files", "Has to select: "},
        {m(0, 0, 1, 0, 0), false, "Not ready", "Has not selected"},
    };
    // The counts of missing mods and files matter only once the status is known: 3 and 2 with an
    // unknown status still read "Not ready" for the ROM alone.
    for (const Case& c : cases) {
        char tip[400];
        const LobbySeatStatus s = lobby_seat_status(&model, c.member, c.spectators, tip, sizeof tip);
        EXPECT_STREQ(s.word, c.word) << c.tip;
        // A prefix test, since further lines such as the BIOS may follow the part named in the
        // case.
        EXPECT_EQ(std::string(tip).rfind(c.tip, 0), 0u) << tip;
    }
    Member retail = m(0, 1, 0, 0, 0);
    retail.uses_openbios = 0;
    retail.has_retail_bios = 1;
    char tip[400];
    lobby_seat_status(&model, retail, false, tip, sizeof tip);
    // Compared in full, so a ready guest's tip holds the BIOS line and nothing else.
    EXPECT_STREQ(tip, "BIOS: SCPH-1001");
    // The retail flag is still set, but without a report it is not shown.
    retail.bios_reported = 0;
    lobby_seat_status(&model, retail, false, tip, sizeof tip);
    EXPECT_STREQ(tip, "");
}

// A kick button is live only for the host, on a taken row that is not the host's, with the kick
// slot present. Each dead cell says in its tip which of these fails.
TEST_F(LobbySeats, OnlyTheHostKicksAndTheBootIsAnEmojiSprite) {
    sit(0, FakeNetplay::member(0, "Host", 1, 1, 1));
    sit(1, FakeNetplay::member(1, "Bob"));
    struct Case {
        bool host;
        int32_t row;
        bool kick_slot, live;
        const char* tip;
    } cases[] = {
        {true, 1, true, true, "Kick player"},        {false, 1, true, false, "Only the host can kick"},
        {true, 0, true, false, "Cannot kick the host"}, {true, 1, false, false, "Kick unavailable"},
        {true, 2, true, false, "Open slot"},
    };
    for (const Case& c : cases) {
        // Set in both directions on each pass, so a case without the slot does not reach the next
        // one.
        table.kick_member = c.kick_slot ? fake.seats_table().kick_member : nullptr;
        const LobbyKickCell cell = lobby_kick_cell(&table, players(), c.row, c.host);
        EXPECT_EQ(cell.live, c.live) << c.tip;
        EXPECT_STREQ(cell.tip, c.tip);
    }
    // An empty spectator row has its own wording, "Open seat", where an empty player row says
    // "Open slot".
    EXPECT_STREQ(lobby_kick_cell(&table, spectators(), 1, true).tip, "Open seat");
    // Sprite characters are handed out in order of first use, so the atlas has to be empty for the
    // boot to get the first one, U+E000.
    launcher_emoji_reset_for_test();
    launcher_emoji_set_pixel_size(16);
    char glyph[16];
    EXPECT_STREQ(lobby_kick_glyph(glyph, sizeof glyph), "\xEE\x80\x80");  // the first sprite character
    size_t n = 0;
    // Looks the character up the other way, from the sprite back to the emoji it stands for.
    EXPECT_STREQ(launcher_emoji_sequence(0xE000, &n), "\xF0\x9F\xA5\xBE");
    // Leaves no sprites behind for tests that count on a fresh atlas.
    launcher_emoji_reset_for_test();
}

// The icon shows the card as in only when guest cards are on and P2 offers one. With them on, P2
// can click if a card is there and the host can click once it is in; with them off the host can
// always click to allow them, and other guests never can.
TEST_F(LobbySeats, P2sMemoryCardClicksAndTips) {
    // `own` marks P2 as this machine's player; the other three say whether the card state was
    // reported, a card is present and it is offered.
    auto p2 = [](bool own, bool reported, bool has, bool offered) {
        Member r = FakeNetplay::member(1, "Bob", 1, 0, own);
        r.memcard_reported = reported;
        r.has_memcard = has;
        r.memcard_offered = offered;
        return r;
    };
    struct Case {
        int32_t guests_on;
        Member member;
        bool host;
        bool clickable, card_in;
        const char* tip;  // a prefix
    } cases[] = {
        // Guest cards on.
        {1, p2(true, true, true, true), false, true, true, "P2's memory card is in: Bob brings"},
        {1, p2(true, true, true, false), false, true, false, "Bring your slot-1 memory card"},
        {1, p2(true, true, false, false), false, false, false, "No memory card enabled in your slot 1."},
        {1, p2(false, true, true, true), true, true, true, "P2's memory card is in"},
        {1, p2(false, true, true, false), true, false, false,
         "Bob has a memory card but has not offered it. Only Bob can turn\nthat on."},
        {1, p2(false, true, false, false), true, false, false, "Bob has no slot-1 memory card to bring."},
        {1, p2(false, false, false, false), true, false, false,
         "Bob's launcher cannot bring a memory card (older build)."},
        {1, p2(false, true, true, true), false, false, true, "P2's memory card is in"},
        // Guest cards off.
        {0, p2(true, true, true, true), false, true, false, "Guest memory cards are turned off by the host"},
        {0, p2(false, true, false, false), true, true, false, "Guest memory cards are turned off"},
        {0, p2(false, true, true, true), false, false, false, "Guest memory cards are turned off"},
        {0, p2(false, false, false, false), true, true, false, "Bob's launcher cannot bring a memory card"},
    };
    // The card's own state and the room's switch are separate inputs: the same offered card is in
    // with the switch at 1 and out with it at 0.
    for (const Case& c : cases) {
        fake.guest_memcard = c.guests_on;
        const LobbyMemcardIcon icon = lobby_memcard_icon(&table, c.member, c.host);
        EXPECT_EQ(icon.clickable, c.clickable) << c.tip;
        EXPECT_EQ(icon.card_in, c.card_in) << c.tip;
        EXPECT_EQ(std::string(icon.tip).rfind(c.tip, 0), 0u) << icon.tip;
    }
    fake.guest_memcard = 1;
    // The host's tip names the consequence as well as the click, because P2's card takes the place
    // of the host's slot 2.
    const LobbyMemcardIcon in = lobby_memcard_icon(&table, p2(false, true, true, true), true);
    EXPECT_TRUE(has(in.tip, "The host's slot-2 card is not used.\nClick to turn it off."));
    fake.guest_memcard = 0;
    EXPECT_TRUE(has(lobby_memcard_icon(&table, p2(false, true, false, false), true).tip, "\nClick to allow P2's card."));
    // Someone who is not the host gets the explanation without the invitation to click.
    EXPECT_FALSE(has(lobby_memcard_icon(&table, p2(false, true, false, false), false).tip, "Click"));

    // One's own card: the offer turned over with this machine's card; the
    // host's click turns guest cards on or off.
    model.settings.MemcardEnabled[0] = 1;
    // For one's own card the request carries this machine's card and then the opposite of the
    // present offer: not offered sends "offer 1 1", offered sends "offer 1 0".
    lobby_memcard_click(&model, &table, p2(true, true, true, false), false);
    lobby_memcard_click(&model, &table, p2(true, true, true, true), true);
    // For someone else's card the last argument is the switch's present state, which the click
    // turns over: true sends "guestcard 0" and false sends "guestcard 1". In lobby_memcard_icon
    // the last argument is the host role instead.
    lobby_memcard_click(&model, &table, p2(false, true, true, true), true);
    lobby_memcard_click(&model, &table, p2(false, true, true, true), false);
    EXPECT_EQ(fake.room, (std::vector<std::string>{"offer 1 1", "offer 1 0", "guestcard 0", "guestcard 1"}));
    // This machine's card: off, an inspected file, a file that failed inspection.
    model.settings.MemcardEnabled[0] = 0;
    EXPECT_EQ(lobby_memcard_has_card(&model), 0);
    model.settings.MemcardEnabled[0] = 1;
    std::snprintf(model.settings.MemcardPath[0], sizeof model.settings.MemcardPath[0], "card1.mcd");
    // An inspector that never succeeds: the slot is enabled and has a path, yet no card is
    // reported.
    model.inspect_memcard = [](const char*, DorvikLauncherCMemcard*) { return 0; };
    EXPECT_EQ(lobby_memcard_has_card(&model), 0);
    // A card already marked as inspected counts even with this inspector in place, so the mark is
    // taken at its word.
    model.memcard_inspected[0] = 1;
    EXPECT_EQ(lobby_memcard_has_card(&model), 1);
}

// Draws the whole room once, so the rows pass through np_lobby_snapshot and the page, unlike the
// hand-filled tables above.
TEST_F(LobbySeats, RowsInTheRoom) {
    fake.hosting = 1;
    fake.max_slots = 4;
    // The latency of one's own row must stay hidden even when the lobby reports a number for it;
    // Bob's 87 ms is the one to appear.
    Member me = FakeNetplay::member(0, "Ann", 1, 1, 1, 250);  // a latency reported for oneself
    Member bob = FakeNetplay::member(1, "Bob", 1, 0, 0, 87);
    bob.country[0] = 'S';
    bob.country[1] = 'E';
    // A latency of -1 means none is known yet.
    Member cy = FakeNetplay::member(2, "Cy", 1, 0, 0, -1);
    cy.status_known = 1;
    cy.missing_mods = 0;
    cy.missing_files = 0;
    fake.members = {me, bob, cy};
    const std::string text = frame([&] { draw_lobby(&model, theme); });
    EXPECT_TRUE(has(text, "PLAYERS"));
    // The fourth seat has nobody in it, so it counts in the total and shows as an open row.
    EXPECT_TRUE(has(text, "3 / 4 seated"));
    EXPECT_TRUE(has(text, "87 ms"));
    EXPECT_FALSE(has(text, "250 ms"));
    EXPECT_TRUE(has(text, "Open slot"));
    EXPECT_TRUE(has(text, "Waiting"));
    EXPECT_TRUE(has(text, "Drag a row to move a player to another seat."));
    // The chat heading is drawn without chat support too, with a line saying so in place of the
    // messages.
    EXPECT_TRUE(has(text, "CHAT"));
    EXPECT_TRUE(has(text, "This build does not have lobby chat."));
    EXPECT_FALSE(has(text, "Spectators"));
}

}  // namespace

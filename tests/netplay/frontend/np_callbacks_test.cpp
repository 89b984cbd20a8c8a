/*
 * Checks the launcher's netplay callback table and the status texts behind it without a server or
 * a network. The tests write lobby state straight into the global `g_lc`, or fill a relay or ICE
 * status by hand, and compare the returned codes, records and exact wording. The fixture zeroes
 * `g_lc` around each test, but not the callback table, so a test that calls through the table
 * fills it first with ae_np_fill_callback_slots().
 */
#include "netplay/frontend/np_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "net/connect/dnet_host_ice.h"
#include "net/connect/dnet_host_relay.h"
#include "netplay/lobby/lobby_state.h"

namespace {

constexpr int kSlots = 125;

// Reads the callback struct as an array of pointers, so a test can name an entry by position. This
// holds only while the struct consists of pointer-sized members alone, which the size check in
// SlotTable backs up.
const void* slot(int index) {
    const void* const* slots = reinterpret_cast<const void* const*>(&g_lnch_netplay_callbacks);
    return slots[index];
}

// Both ends are included: range(46, 52) holds seven numbers.
std::set<int> range(int first, int last) {
    std::set<int> s;
    for (int i = first; i <= last; ++i) s.insert(i);
    return s;
}

class NetplayCallbacks : public testing::Test {
  protected:
    void SetUp() override { std::memset(&g_lc, 0, sizeof g_lc); }
    void TearDown() override { std::memset(&g_lc, 0, sizeof g_lc); }
    // Appends a member to the lobby state. `slot` is the seat or spectator number and is
    // independent of the list position: the watcher in RelayHostLine has slot 8 at index 3.
    void add_member(int32_t slot, const char* id, const char* path, int32_t fresh, int32_t spectator = 0) {
        PsxLobbyMember& m = g_lc.members[g_lc.member_count++];
        m.slot = slot;
        std::snprintf(m.player_id, sizeof m.player_id, "%s", id);
        std::snprintf(m.path, sizeof m.path, "%s", path);
        m.path_fresh = fresh;
        m.is_spectator = spectator;
    }
};

// The launcher tests every slot for null: the slots this host does not
// offer stay null, and the mod-exchange slots only exist while peers
// negotiate content.
TEST_F(NetplayCallbacks, SlotTable) {
    // Adding or removing a callback breaks the build here, a reminder that the slot numbers below
    // must be revised with it.
    static_assert(sizeof(DorvikLauncherCNetplayCallbacks) == kSlots * sizeof(void*));
    // The three sets together cover every slot exactly once: 14 that stay null, 12 for mods and 99
    // that are offered make 125. A new slot has to be put into one of them, or it goes untested.
    std::set<int> never = {0, 53, 54, 55, 62, 63, 89, 122};
    never.merge(range(112, 117));
    const std::set<int> mods = [] {
        std::set<int> s = range(46, 52);
        s.merge(range(57, 61));
        return s;
    }();
    // Offered whatever the content rule: rooms, addresses, choices, seats,
    // chat, accounts, automatch, hand-off and relay status.
    std::set<int> offered = range(1, 45);
    offered.merge(range(64, 88));
    offered.merge(range(90, 111));
    offered.insert({56, 118, 119, 120, 121, 123, 124});
    // Filled without mods first and then with them, so the second pass also shows that slots left
    // null before get set.
    for (int negotiate : {0, 1}) {
        SCOPED_TRACE(negotiate);
        ae_np_fill_callback_slots(negotiate);
        for (int i : never) EXPECT_EQ(slot(i), nullptr) << "slot " << i;
        for (int i : offered) EXPECT_NE(slot(i), nullptr) << "slot " << i;
        for (int i : range(46, 52)) EXPECT_EQ(slot(i) != nullptr, negotiate == 1) << "slot " << i;
        for (int i : range(57, 61)) EXPECT_EQ(slot(i) != nullptr, negotiate == 1) << "slot " << i;
        if (!negotiate) {
            for (int i : mods) EXPECT_EQ(slot(i), nullptr) << "slot " << i;
        }
    }
    // Packages are never passed between players.
    ae_np_fill_callback_slots(1);
    const DorvikLauncherCNetplayCallbacks& t = g_lnch_netplay_callbacks;
    EXPECT_EQ(t.need_mods_can_transfer(nullptr), 0);
    EXPECT_EQ(t.mod_xfer_start(nullptr), -1);
    EXPECT_EQ(t.mod_xfer_progress(nullptr), -1);
    // Starts non-empty, so the check below shows that the call clears the text when there is no
    // failure to report.
    char text[8] = "x";
    EXPECT_EQ(t.mod_xfer_failed(nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(NetplayCallbacks, ChatTextRule) {
    // Carriage return and line feed each turn into a space, hence two between "a" and "b". Other
    // control characters, the tab included, are dropped, while 0x7f and UTF-8 bytes stay. Text
    // with nothing left gives -1, and 300 characters are cut to 255, which fills the 256-byte
    // buffer with its terminator.
    struct Case {
        std::string in;
        int32_t rc;
        std::string out;
    } cases[] = {
        {"a\r\nb", 0, "a  b"},
        {"\x01\x02\t\x1f", -1, ""},
        {"", -1, ""},
        {std::string(300, 'x'), 0, std::string(255, 'x')},
        {"caf\xc3\xa9 \x7f\tok", 0, "caf\xc3\xa9 \x7fok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        char out[256];
        EXPECT_EQ(ae_np_chat_text_clean(c.in.c_str(), out, sizeof out), c.rc);
        // After a refusal only the code is checked, not the content of the buffer.
        if (c.rc == 0) EXPECT_EQ(std::string(out), c.out);
    }
    EXPECT_EQ(ae_np_chat_text_clean(nullptr, nullptr, 0), -1);
}

// The server tags each online player with a leading part of its id.
TEST_F(NetplayCallbacks, OnlinePlayerMarksSelfByTag) {
    // Connected: the stream is only looked at, never used, by these slots.
    char stream = 0;
    g_lc.connected = 1;
    g_lc.stream = reinterpret_cast<DNetStream*>(&stream);
    std::snprintf(g_lc.player_id, sizeof g_lc.player_id, "p-4f2a91");
    // "p-4f" begins the local id "p-4f2a91" and marks the player itself; "p-99" does not. The
    // empty tag is a prefix of any id and must still not count as self.
    const char* tags[] = {"p-4f", "p-99", ""};
    for (const char* tag : tags) {
        PsxLobbyOnlinePlayer& p = g_lc.online[g_lc.online_count++];
        std::snprintf(p.tag, sizeof p.tag, "%s", tag);
        std::snprintf(p.display_name, sizeof p.display_name, "name-%s", tag);
    }
    // Only the second player names a room, which is what "in_lobby" reports.
    std::snprintf(g_lc.online[1].lobby_id, sizeof g_lc.online[1].lobby_id, "room-1");
    ae_np_fill_callback_slots(0);
    const DorvikLauncherCNetplayCallbacks& t = g_lnch_netplay_callbacks;
    ASSERT_EQ(t.online_count(nullptr), 3);
    const int32_t want_self[] = {1, 0, 0};
    const int32_t want_room[] = {0, 1, 0};
    for (int32_t i = 0; i < 3; ++i) {
        DorvikLauncherCNetplayOnlinePlayer r{};
        ASSERT_EQ(t.online_get(nullptr, i, &r), 1);
        EXPECT_EQ(r.self, want_self[i]) << i;
        EXPECT_EQ(r.in_lobby, want_room[i]) << i;
    }
    DorvikLauncherCNetplayOnlinePlayer r{};
    // Index 3 equals the count and is the first one out of range.
    EXPECT_EQ(t.online_get(nullptr, 3, &r), 0);
    EXPECT_EQ(t.online_get(nullptr, 0, nullptr), 0);
    // The count drops to 0 although `connected` and the three players are still set: without a
    // stream the list is not offered.
    g_lc.stream = nullptr;
    EXPECT_EQ(t.online_count(nullptr), 0);
}

// The host counts guests that reach it directly (fresh "direct" path);
// spectators and the host itself are not guests.
TEST_F(NetplayCallbacks, RelayHostLine) {
    std::snprintf(g_lc.host_player_id, sizeof g_lc.host_player_id, "host");
    add_member(0, "host", "", 0);
    add_member(1, "g1", "direct", 1);
    // The path is direct but not fresh, so this guest is counted in the total and not among those
    // who reach the host: 1 of 2.
    add_member(2, "g2", "direct", 0);
    add_member(8, "watcher", "", 0, 1);
    DNetHostRelayStatus s{};
    s.role = 1;
    s.port.done = 1;
    std::snprintf(s.port.endpoint, sizeof s.port.endpoint, "203.0.113.5:7777");
    std::snprintf(s.port.method, sizeof s.port.method, "upnp");
    char line[256];
    ASSERT_EQ(ae_np_relay_status_line(&s, nullptr, line, sizeof line), 1);
    EXPECT_STREQ(line,
                 "You carry the match at 203.0.113.5:7777 (upnp). Guests who can reach you: 1 of 2. Any guest who "
                 "cannot sends the match through the lobby server's relay.");
    // With both guests fresh the line reads 2 of 2, and the sentence about the relay must
    // disappear.
    g_lc.members[2].path_fresh = 1;
    ASSERT_EQ(ae_np_relay_status_line(&s, nullptr, line, sizeof line), 1);
    EXPECT_STREQ(line, "You carry the match at 203.0.113.5:7777 (upnp). Guests who can reach you: 2 of 2.");
    // While the port is not done, the text names the port being opened and leaves out the
    // endpoint, though that is still filled in.
    s.port.done = 0;
    s.port.port = 7777;
    ASSERT_EQ(ae_np_relay_status_line(&s, nullptr, line, sizeof line), 1);
    EXPECT_STREQ(line, "You carry the match. Opening UDP port 7777 (starting)...");
    // Relay host over ICE: only the ICE line speaks.
    PsxLobbyMatchCaps caps{};
    caps.present = caps.relay_host = caps.relay_via_ice = 1;
    // `line` still holds the text from the call before, so the empty result shows that the
    // function clears it even when it returns 0.
    EXPECT_EQ(ae_np_relay_status_line(&s, &caps, line, sizeof line), 0);
    EXPECT_STREQ(line, "");
}

TEST_F(NetplayCallbacks, RelayGuestLine) {
    DNetHostRelayStatus s{};
    s.role = 2;
    char line[256];
    struct Case {
        // One status is reused for all the cases, so each sets every field the text depends on.
        // Without a known endpoint the text speaks of "the host"; with one, an empty path still
        // reads as checking, while "direct" and "fail" give the outcome.
        const char* host;
        uint32_t probing;
        const char* path;
        const char* want;
    } cases[] = {
        {"", 1, "", "The host carries the match. Checking you can reach the host..."},
        {"198.51.100.7:7777", 0, "", "The host carries the match. Checking you can reach 198.51.100.7:7777..."},
        {"198.51.100.7:7777", 0, "direct", "The host carries the match; you reach it directly (198.51.100.7:7777)."},
        {"198.51.100.7:7777", 0, "fail",
         "The host's port did not answer (198.51.100.7:7777): the lobby server will relay this match. Retrying."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        std::snprintf(s.probed_endpoint, sizeof s.probed_endpoint, "%s", c.host);
        std::snprintf(s.path, sizeof s.path, "%s", c.path);
        s.probing = c.probing;
        ASSERT_EQ(ae_np_relay_status_line(&s, nullptr, line, sizeof line), 1);
        EXPECT_STREQ(line, c.want);
    }
    // With neither the host nor the guest role there is no line at all.
    s.role = 0;
    EXPECT_EQ(ae_np_relay_status_line(&s, nullptr, line, sizeof line), 0);
}

// The hub's host lists at most eight seats, however many guests the hub
// reports, and says why play has not started while some are not connected.
TEST_F(NetplayCallbacks, IceHostLines) {
    DNetHostIceStatus s{};
    s.mode = 1;
    char line[1024];
    ASSERT_EQ(ae_np_ice_status_line(&s, line, sizeof line), 1);
    EXPECT_STREQ(line, "Waiting for guests to connect through you...");
    // The count claims more than the eight entries filled in below; the text must stop at those
    // eight.
    s.count = 10;
    for (int i = 0; i < 8; ++i) {
        // The text shows the seat one higher than the stored number: entry 0 has seat 1 and reads
        // "Seat 2", entry 7 reads "Seat 9".
        s.entries[i].seat = i + 1;
        s.entries[i].ice_state = 4;
    }
    // Only this entry has a path type, so only its line gets one in brackets.
    std::snprintf(s.entries[0].path_type, sizeof s.entries[0].path_type, "relay");
    s.entries[1].ice_state = 5;
    ASSERT_EQ(ae_np_ice_status_line(&s, line, sizeof line), 1);
    const std::string text = line;
    // rfind() with position 0 can match only at the start, so this tests that the text begins with
    // these three lines.
    EXPECT_EQ(text.rfind("Seat 2: connected (relay)\nSeat 3: failed\nSeat 4: connected\n", 0), 0u) << text;
    EXPECT_NE(text.find("Seat 9: connected"), std::string::npos) << text;
    EXPECT_EQ(text.find("Seat 10"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPlay starts once every seat is connected."), std::string::npos);
    // A guest of the hub sees its own link only.
    s.mode = 2;
    ASSERT_EQ(ae_np_ice_status_line(&s, line, sizeof line), 1);
    EXPECT_STREQ(line, "Connection to the host: connected (relay).");
    s.entries[0].ice_state = 5;
    ASSERT_EQ(ae_np_ice_status_line(&s, line, sizeof line), 1);
    EXPECT_STREQ(line, "Connection to the host failed. Check that your firewall allows the game, then rejoin.");
    // A short buffer keeps whole lines only.
    s.mode = 1;
    s.entries[0].ice_state = 4;
    // The first line takes 25 characters, and the second with its line break 15 more. Those 40
    // need 41 bytes with the terminator, so the second line is dropped whole.
    ASSERT_EQ(ae_np_ice_status_line(&s, line, 40), 1);
    EXPECT_STREQ(line, "Seat 2: connected (relay)");
}

// Member records: the host is the one whose id the room names, the local
// player the one with this client's id; outside a room, the spectator flag
// is not copied.
TEST_F(NetplayCallbacks, MemberRecord) {
    std::snprintf(g_lc.player_id, sizeof g_lc.player_id, "me");
    std::snprintf(g_lc.host_player_id, sizeof g_lc.host_player_id, "boss");
    add_member(0, "me", "", 0);
    add_member(1, "boss", "", 0, 1);
    // These values go in by position and so depend on the member order in the struct's
    // declaration.
    g_lc.members[1].bios_offer = {1, 1, 1, 0, 0x37157331u};
    g_lc.members[1].memcard_offer = {1, 1, 1};
    std::snprintf(g_lc.members[1].account, sizeof g_lc.members[1].account, "acct-9");
    ae_np_fill_callback_slots(0);
    const DorvikLauncherCNetplayCallbacks& t = g_lnch_netplay_callbacks;
    DorvikLauncherCNetplayMember m{};
    ASSERT_EQ(t.member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.is_local, 1);
    EXPECT_EQ(m.is_host, 0);
    ASSERT_EQ(t.member_get(nullptr, 1, &m), 1);
    EXPECT_EQ(m.is_host, 1);
    // The record shows the account in place of the lobby id when there is one, yet the host is
    // still recognised by the lobby id "boss".
    EXPECT_STREQ(m.player_id, "acct-9");
    EXPECT_EQ(m.bios_reported, 1);
    EXPECT_EQ(m.uses_openbios, 0);
    EXPECT_EQ(m.has_retail_bios, 1);
    EXPECT_EQ(m.memcard_offered, 1);
    EXPECT_EQ(m.is_spectator, 0);
    // The same member again, now inside a room, where the spectator flag does come through.
    g_lc.in_lobby = 1;
    ASSERT_EQ(t.member_get(nullptr, 1, &m), 1);
    EXPECT_EQ(m.is_spectator, 1);
    EXPECT_EQ(t.member_get(nullptr, 2, &m), 0);
    EXPECT_EQ(t.member_get(nullptr, 0, nullptr), 0);
    // Without a host id the seat-0 member hosts.
    g_lc.host_player_id[0] = 0;
    ASSERT_EQ(t.member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.is_host, 1);
    // In a room the count is at least one.
    g_lc.member_count = 0;
    EXPECT_EQ(t.member_count(nullptr), 1);
    // The empty list that counted as one inside the room counts as none outside it.
    g_lc.in_lobby = 0;
    EXPECT_EQ(t.member_count(nullptr), 0);
}

}  // namespace

/*
 * Checks the LAN room beacon: which endpoints it accepts, the announce text it writes and parses,
 * and how a listener's room table refreshes, evicts and ages. Apart from the last test, datagrams
 * are handed straight to a listener through the inject call, so the parser and table are reached
 * without any network traffic. Tests that depend on age or send interval move a DnetTestClock by
 * hand, which makes the millisecond limits exact. The last test sends a real broadcast and skips
 * itself unless the environment selects the lan mode.
 */
#include "net/lobby/dnet_lan_beacon.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "net/dnet_test_clock.h"

namespace {

std::string announce(const char* name, const char* endpoint, const char* counts = "pw=1 players=2 max=4 started=0") {
    return std::string("DNETBC1\nANNOUNCE\n") + name + "\n" + endpoint + "\ngame\ntag\nnote\n" + counts + "\n";
}

// Owns one listening beacon for the length of a scope. gtest's fatal ASSERT macros cannot be used
// in a constructor, so a failed open is recorded here but does not stop the test.
struct Listener {
    DNetLanBeacon* b = nullptr;
    Listener() { EXPECT_EQ(dnet_lan_beacon_listen_open(&b, 0), 0); }
    ~Listener() { dnet_lan_beacon_close(&b); }
    int inject(const std::string& text) { return dnet_lan_beacon_listen_inject(b, text.data(), int(text.size())); }
};

TEST(DnetLanBeacon, OnlyPrivateEndpointsArePublishedOrAccepted) {
    struct Case {
        const char* endpoint;
        bool ok;
    } cases[] = {
        {"10.0.0.5:7777", true},       {"172.31.0.9:7777", true},      {"192.168.1.20:65535", true},
        {"203.0.113.7:7777", false},   {"127.0.0.1:7777", false},      {"172.32.0.9:7777", false},
        {"172.15.0.9:7777", false},    {"169.254.1.1:7777", false},    {"10.0.0.5:7777x", false},
        {"10.0.0.5:0", false},         {"10.0.0.5:70000", false},      {"10.0.0.5:", false},
        {":7777", false},              {"10.0.0.256:7777", false},     {"10.0.0:7777", false},
        {"lanhost:7777", false},       {"10.0.0.5.1:7777", false},     {"10.0.0.5 :7777", false},
    };
    DNetLanBeacon* pub = nullptr;
    ASSERT_EQ(dnet_lan_beacon_publish_open(&pub, 0), 0);
    Listener l;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // The same verdict is required at four places, each with its own return convention: 1 or 0
        // from the check, 0 or -1 from the publisher, a positive length from the formatter, and 1
        // or 0 from the listener.
        EXPECT_EQ(dnet_lan_endpoint_ok(c.endpoint), c.ok ? 1 : 0);
        EXPECT_EQ(dnet_lan_beacon_publish_set(pub, "room", c.endpoint, "game"), c.ok ? 0 : -1);
        char buf[512];
        DNetLanRoom r{};
        std::strcpy(r.name, "room");
        std::strcpy(r.endpoint, c.endpoint);
        EXPECT_EQ(dnet_lan_beacon_format_announce(&r, buf, sizeof buf) > 0, c.ok);
        // Accepted rows share the name "room", so after the first one the listener refreshes an
        // entry instead of adding one; that also returns 1.
        EXPECT_EQ(l.inject(announce("room", c.endpoint)), c.ok ? 1 : 0);
    }
    // A listener cannot publish and a publisher does not listen.
    EXPECT_EQ(dnet_lan_beacon_publish_set(l.b, "room", "10.0.0.5:7777", "game"), -1);
    const std::string text = announce("room", "10.0.0.5:7777");
    EXPECT_EQ(dnet_lan_beacon_listen_inject(pub, text.data(), int(text.size())), 0);
    dnet_lan_beacon_close(&pub);
    EXPECT_EQ(pub, nullptr);
}

TEST(DnetLanBeacon, AnnounceTextBlanksLineBreaksAndRoundTrips) {
    DNetLanRoom r{};
    // A line break inside a field would shift every later field by a line. Each break character
    // becomes one blank, so "\r\n" in the game text turns into two.
    std::strcpy(r.name, "my\nroom");
    std::strcpy(r.endpoint, "192.168.0.4:7777");
    std::strcpy(r.game, "Game\r\nTwo");
    std::strcpy(r.tag, "t");
    std::strcpy(r.note, "n");
    // The password field is a flag on the wire: 5 is written as pw=1 and reads back as 1.
    r.pw = 5;
    r.players = 2;
    r.max = 4;
    r.started = 1;
    char buf[512];
    const int n = dnet_lan_beacon_format_announce(&r, buf, sizeof buf);
    EXPECT_STREQ(buf, "DNETBC1\nANNOUNCE\nmy room\n192.168.0.4:7777\nGame  Two\nt\nn\npw=1 players=2 max=4 started=1\n");
    EXPECT_EQ(n, int(std::strlen(buf)));
    // The full text is 87 characters, so 40 and 31 bytes are both too small. The result is then
    // -1, not the length of a shortened text.
    char small[40];
    EXPECT_EQ(dnet_lan_beacon_format_announce(&r, small, sizeof small), -1);  // does not fit
    EXPECT_EQ(dnet_lan_beacon_format_announce(&r, small, 31), -1);

    Listener l;
    ASSERT_EQ(dnet_lan_beacon_listen_inject(l.b, buf, n), 1);
    DNetLanRoom got{};
    ASSERT_EQ(dnet_lan_beacon_get(l.b, 0, &got), 1);
    EXPECT_STREQ(got.name, "my room");
    EXPECT_STREQ(got.game, "Game  Two");
    EXPECT_EQ(got.pw, 1);
    EXPECT_EQ(got.players, 2);
    EXPECT_EQ(got.max, 4);
    EXPECT_EQ(got.started, 1);
}

TEST(DnetLanBeacon, ForeignOrDamagedDatagramsAreIgnoredOrZeroed) {
    Listener l;
    // In turn: another header, another verb, a blank name, no endpoint line, no data at all. The
    // count afterwards shows that none of them left an entry.
    EXPECT_EQ(l.inject("DNETBC2\nANNOUNCE\nr\n10.0.0.5:7777\n"), 0);
    EXPECT_EQ(l.inject("DNETBC1\nLEAVE\nr\n10.0.0.5:7777\n"), 0);
    EXPECT_EQ(l.inject("DNETBC1\nANNOUNCE\n\n10.0.0.5:7777\n"), 0);
    EXPECT_EQ(l.inject("DNETBC1\nANNOUNCE\nr\n"), 0);
    EXPECT_EQ(l.inject(""), 0);
    EXPECT_EQ(dnet_lan_beacon_count(l.b), 0);

    // Missing lines are empty; a damaged count line zeroes all four counts.
    EXPECT_EQ(l.inject("DNETBC1\r\nANNOUNCE\r\nshort\r\n10.1.2.3:9\r\n"), 1);
    // The stray x spoils only the count line. Name and endpoint are still good, so the room is
    // listed, but the readable players=3 is dropped along with the rest.
    EXPECT_EQ(l.inject(announce("damaged", "10.0.0.5:7777", "pw=1 players=3 max=4 started=1x")), 1);
    DNetLanRoom r{};
    ASSERT_EQ(dnet_lan_beacon_get(l.b, 1, &r), 1);
    EXPECT_STREQ(r.name, "damaged");
    EXPECT_EQ(r.pw + r.players + r.max + r.started, 0);
    // This entry came in with CR LF line ends; the exact endpoint match shows that the CR is not
    // kept as part of a field.
    ASSERT_EQ(dnet_lan_beacon_get(l.b, 0, &r), 1);
    EXPECT_STREQ(r.endpoint, "10.1.2.3:9");
    EXPECT_STREQ(r.game, "");

    // Over-long fields are cut to their sizes.
    const std::string long_name(100, 'n');
    EXPECT_EQ(l.inject(announce(long_name.c_str(), "10.0.0.6:1")), 1);
    char ep[64];
    // Of the 100 characters 39 are stored, and lookup compares with the stored name, so the
    // shortened name is the one to ask for.
    EXPECT_EQ(dnet_lan_beacon_lookup(l.b, long_name.substr(0, 39).c_str(), ep, sizeof ep), 1);
    EXPECT_STREQ(ep, "10.0.0.6:1");
}

TEST(DnetLanBeacon, TableKeepsThirtyTwoFreshRoomsAndReplacesTheStalest) {
    DnetTestClock clock;
    Listener l;
    // Each room is heard one millisecond after the one before, which gives a single stalest entry.
    // The whole fill takes 31 ms, so nothing expires on the way.
    for (int i = 0; i < 32; ++i) {
        clock.now = 1000 + uint64_t(i);
        const std::string name = "room" + std::to_string(i);
        ASSERT_EQ(l.inject(announce(name.c_str(), "10.0.0.5:7777")), 1);
    }
    // room0 refreshed in place: room1 is now the stalest.
    clock.now = 2000;
    // A known name updates the endpoint and the time heard but keeps its place, index 0.
    EXPECT_EQ(l.inject(announce("room0", "10.0.0.9:7000")), 1);
    // The table is full, so room32 takes over the slot of room1, last heard at 1001. That is why
    // it is found at index 1 below and the count stays at 32.
    EXPECT_EQ(l.inject(announce("room32", "10.0.0.5:7777")), 1);
    EXPECT_EQ(dnet_lan_beacon_count(l.b), 32);
    char ep[64] = "x";
    EXPECT_EQ(dnet_lan_beacon_lookup(l.b, "room1", ep, sizeof ep), 0);
    EXPECT_STREQ(ep, "");
    EXPECT_EQ(dnet_lan_beacon_lookup(l.b, "room0", ep, sizeof ep), 1);
    EXPECT_STREQ(ep, "10.0.0.9:7000");
    DNetLanRoom r{};
    ASSERT_EQ(dnet_lan_beacon_get(l.b, 0, &r), 1);
    EXPECT_STREQ(r.name, "room0");
    ASSERT_EQ(dnet_lan_beacon_get(l.b, 1, &r), 1);
    EXPECT_STREQ(r.name, "room32");

    // Found 5000 ms after it was heard, gone at 5001.
    clock.now = 7000;
    EXPECT_EQ(dnet_lan_beacon_lookup(l.b, "room0", ep, sizeof ep), 1);
    // room0 and room32 were both heard at 2000 and are exactly 5000 ms old. The others were heard
    // at 1031 or earlier, at least 5969 ms ago, and no longer count.
    EXPECT_EQ(dnet_lan_beacon_count(l.b), 2);
    clock.now = 7001;
    EXPECT_EQ(dnet_lan_beacon_lookup(l.b, "room0", ep, sizeof ep), 0);
    EXPECT_EQ(dnet_lan_beacon_count(l.b), 0);
    EXPECT_EQ(dnet_lan_beacon_get(l.b, 0, &r), 0);
}

// 10.77.0.1 and 10.77.0.2 share the namespace's loopback; the broadcast goes
// out through the default route and the listener on 0.0.0.0:48777 hears it.
TEST(DnetLanBeaconLan, ListenerHearsTheBroadcastOncePerSecond) {
    const char* mode = std::getenv("QV_NETNS_MODE");
    if (!mode || std::strcmp(mode, "lan") != 0) GTEST_SKIP() << "needs run_isolated.sh lan";
    DnetTestClock clock;
    Listener l;
    DNetLanBeacon* pub = nullptr;
    ASSERT_EQ(dnet_lan_beacon_publish_open(&pub, 0), 0);
    // A tick returns 0 whether or not it sends, so what went out can only be told from the
    // listener's side.
    EXPECT_EQ(dnet_lan_beacon_publish_tick(pub), 0);  // nothing to announce yet
    ASSERT_EQ(dnet_lan_beacon_publish_set(pub, "lanroom", "10.77.0.1:7777", "Demo"), 0);
    // Pumps up to 1000 times with 5 ms sleeps, about five seconds at most, since a real datagram
    // takes time to arrive. Any nonzero result ends the wait, and the callers then insist on 1.
    auto heard = [&] {
        int got = 0;
        for (int tries = 0; tries < 1000 && !got; ++tries) {
            got = dnet_lan_beacon_listen_pump(l.b);
            if (!got) dnet_os_sleep_micros(5000);
        }
        return got;
    };
    // The clock has not moved since the idle tick above, so a tick with nothing to announce does
    // not use up the interval.
    ASSERT_EQ(dnet_lan_beacon_publish_tick(pub), 0);
    ASSERT_EQ(heard(), 1);
    char ep[64];
    EXPECT_EQ(dnet_lan_beacon_lookup(l.b, "lanroom", ep, sizeof ep), 1);
    EXPECT_STREQ(ep, "10.77.0.1:7777");

    // Not due again within the second; due again after it.
    clock.now += 999;
    EXPECT_EQ(dnet_lan_beacon_publish_tick(pub), 0);
    EXPECT_EQ(dnet_lan_beacon_listen_pump(l.b), 0);
    // 999 + 1 makes exactly 1000 ms since the last send, the first moment at which the next one is
    // due.
    clock.now += 1;
    EXPECT_EQ(dnet_lan_beacon_publish_tick(pub), 0);
    EXPECT_EQ(heard(), 1);
    dnet_lan_beacon_close(&pub);
}

}  // namespace

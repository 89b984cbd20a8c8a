// The sentences of failed starts, ended matches and refused seats, and the
// shared boot settings.
#include "netplay/session/netplay_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds literal codes, addresses and system error numbers to the netplay text functions and
// compares the sentences that come back word for word, so a change of wording there needs the same
// change here. Two wrappers supply a 512-byte buffer and return a string: one gives the player's
// sentence, the other the report form, where "(address)" replaces the addresses. The other tests
// call the functions directly, since they are about buffer limits, null pointers and return
// values. The tests share no state and can run in any order.
std::string failure(int code, int has, const char* bind, const char* peer, int kind, int err, const char* msg) {
    char out[512];
    netplay_start_failure_text(code, has, bind, peer, kind, err, msg, out, sizeof out);
    return out;
}

std::string report(int code, const char* bind, const char* peer, int kind, int err) {
    char out[512];
    netplay_start_failure_report_text(code, 1, bind, peer, kind, err, "", out, sizeof out);
    return out;
}

TEST(NetplayTexts, StartFailureSentences) {
    struct Case {
        int code, has, kind, err;
        const char* bind;
        const char* peer;
        const char* msg;
        const char* want;
    };
    // A system message of 80 characters is still quoted, while one of 81 is left out whole rather
    // than cut. Both strings must outlive the table, which keeps only their c_str() pointers.
    const std::string long81(81, 'x'), long80(80, 'x');
    const Case cases[] = {
        {-3, 0, 1, 98, ":7777", "", "", "This build has no netplay: it was built without the netplay library."},
        {-3, 1, 1, 13, ":7777", "", "",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 13). The operating system does not allow "
         "this port. Choose another port and start again."},
        {-3, 1, 1, 10048, "192.168.1.20:123456", "", "",
         "Netplay could not open UDP port 12345 on 192.168.1.20 (system error 10048). Another program or the "
         "operating system holds that port. Choose another port and start again."},
        {-3, 1, 1, 99, "10.9.9.9:7777", "", "",
         "Netplay could not listen on 10.9.9.9 (system error 99). That address is not one of this computer's "
         "addresses. Check the listen address and start again."},
        {-3, 1, 1, 5, "0.0.0.0:7777", "", "Input/output error",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 5: Input/output error)."},
        {-3, 1, 1, 5, "0.0.0.0:7777", "", "line one\nline two",
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 5)."},
        {-3, 1, 3, 24, "0.0.0.0:7777", "", long81.c_str(),
         "Netplay could not open a network socket (system error 24)."},
        {-3, 1, 3, 24, "", "", long80.c_str(), nullptr},
        {-3, 1, 2, 0, "nonsense", "", "",
         "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
        {-3, 1, 4, 0, "0.0.0.0:7777", "host.invalid:1", "",
         "Netplay could not start: the other player's address \"host.invalid:1\" could not be used."},
        {-3, 1, 0, 0, "0.0.0.0:7777", "", "", "Netplay could not start its connection on 0.0.0.0:7777."},
        {-3, 1, 1, 13, "nocolon", "", "",
         "Netplay could not open UDP port  on  (system error 13). The operating system does not allow this port. "
         "Choose another port and start again."},
        {-4, 1, 0, 0, "", "", "", "Netplay could not start the online connection."},
        {-5, 1, 0, 0, "", "", "", "Netplay could not start (code -5)."},
    };
    for (const Case& k : cases) {
        const std::string got = failure(k.code, k.has, k.bind, k.peer, k.kind, k.err, k.msg);
        // A null want marks the one row whose sentence contains long80 and so has to be put
        // together at run time.
        const std::string want = k.want ? k.want : "Netplay could not open a network socket (system error 24: " + long80 + ").";
        // The pointer difference gives the row's index, which works only while k is a reference
        // into the array.
        EXPECT_EQ(got, want) << "case " << (&k - cases);
    }
    // Null bind, peer and message read as empty strings.
    EXPECT_EQ(failure(-3, 1, nullptr, nullptr, 4, 0, nullptr),
              "Netplay could not start: the other player's address \"\" could not be used.");
}

TEST(NetplayTexts, OutputIsBoundedAndOptional) {
    char out[16] = "untouched";
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", out, sizeof out);
    // Sixteen bytes hold 15 characters and the terminator, so the sentence stops after "Netplay
    // could n".
    EXPECT_EQ(std::string(out), "Netplay could n");
    // A size of 0 writes nothing, not even a terminator, so the earlier text stays.
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", out, 0);
    EXPECT_EQ(std::string(out), "Netplay could n");
    netplay_start_failure_text(-4, 1, "", "", 0, 0, "", nullptr, 16);
}

TEST(NetplayTexts, ReportsHideTheAddresses) {
    EXPECT_EQ(report(-3, "10.0.0.2:7777", "10.0.0.3:7777", 0, 0),
              "Netplay could not start its connection on (address):7777.");
    EXPECT_EQ(report(-3, "10.0.0.2:7777", "10.0.0.3:7777", 4, 0),
              "Netplay could not start: the other player's address \"(address)\" could not be used.");
    // The port survives only when it is a valid number; "123456" and "77x" make the whole text
    // become "(address)".
    EXPECT_EQ(report(-3, "10.0.0.2:123456", "", 0, 0), "Netplay could not start its connection on (address).");
    EXPECT_EQ(report(-3, "10.0.0.2:77x", "", 0, 0), "Netplay could not start its connection on (address).");
    EXPECT_EQ(report(-3, "10.0.0.2:7777", "", 1, 98),
              "Netplay could not open UDP port 7777 on (address) (system error 98). Another program or the "
              "operating system holds that port. Choose another port and start again.");
}

TEST(NetplayTexts, ExitReasons) {
    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    // A failed start is not an ended match and gives null, so callers must expect null as well as
    // a sentence.
    EXPECT_EQ(netplay_exit_reason_text("netplay_start_failed"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

TEST(NetplayTexts, SeatRefusals) {
    char out[200];
    EXPECT_EQ(netplay_seat_refusal(0, 1, out, sizeof out), 0);
    // An accepted seat still writes the buffer: it becomes an empty string.
    EXPECT_STREQ(out, "");
    const struct {
        int32_t kind;
        const char* name;
    } kinds[] = {{1, "PS1 Mouse"}, {2, "neGcon"}, {3, "GunCon"}, {9, "device that is not a pad"}};
    for (const auto& k : kinds) {
        EXPECT_EQ(netplay_seat_refusal(k.kind, 2, out, sizeof out), 1);
        EXPECT_EQ(std::string(out), std::string("Netplay needs a pad or the keyboard: port 2 is set to a ") + k.name +
                                        ". Change the controller for that port and start again.");
    }
    // The verdict does not depend on having a buffer for the sentence.
    EXPECT_EQ(netplay_seat_refusal(3, 1, nullptr, 0), 1);
}

TEST(NetplayTexts, BootSettings) {
    NetplayBootSwitches local{5, 0, 1};
    const NetplayBootSwitches required{1, 0, 7};
    // The local 5 and the required 1 are both true, so nothing counts as changed, yet 5 is stored
    // back as 1.
    EXPECT_EQ(netplay_boot_mode_settle(&required, &local), 0);  // equal as booleans
    EXPECT_EQ(local.bios_hle, 1);
    EXPECT_EQ(local.fast_boot, 1);
    const NetplayBootSwitches other{0, 2, 1};
    EXPECT_EQ(netplay_boot_mode_settle(&other, &local), 1);
    EXPECT_EQ(local.bios_hle, 0);
    EXPECT_EQ(local.bios_hle_keep_intro, 1);
    EXPECT_EQ(netplay_boot_mode_settle(nullptr, &local), 0);
    EXPECT_EQ(netplay_boot_mode_settle(&other, nullptr), 0);

    // A first argument of 0 is never final, however late the clock.
    EXPECT_EQ(netplay_boot_mismatch_final(0, 123456, 3000), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 3999, 3000), 0);
    // The limit is inclusive: 2999 ms is too early, 3000 ms is final.
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 4000, 3000), 1);
    // Unsigned subtraction carries across the wrap: 3000 - 0xFFFFFF00 is 3256, past the limit of
    // 3000.
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFF00u, 3000, 3000), 1);  // the clock wrapped
}

}  // namespace

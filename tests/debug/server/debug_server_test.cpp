/*
 * Drives the debug command server through real loopback TCP connections, and calls its JSON
 * readers, output path check and command table directly. A request goes from ask() or roundtrip()
 * to the server; its effects are read back from the reply line, the fake host's call log or the
 * server's own getters. Deadlines, wait limits, turbo, pause depth and the menu hook outlive a
 * case, so a case that changes deadlines or the hook puts them back. The restart case must run
 * before the quit case, because it frees the port on which the forked child listens.
 */
#include "debug/server/debug_json.h"
#include "debug/server/debug_out_path.h"
#include "debug/server/debug_server.h"
#include "debug/server/debug_session_cmds.h"
#include "host/ingame/host_pause.h"
#include "platform/plat_socket.h"
#include "tests/debug/server/debug_test_client.h"
#include "tests/fakes/debug/fake_debug_server_host.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct StrCase {
    const char* line;
    const char* key;
    // Null and "" are different results: {"b":1} has no "a" and gives null, while {"a":,"b":1} has
    // the key without a value and gives "".
    const char* want;  // null: absent
};

// The bare number 2147483648 is 2^31 and comes back as the text 0x80000000. The quoted 80000000
// keeps its text, so it does not gain a prefix, and a negative number also stays as written.
TEST(DebugJson, StringReaderRewritesBareDecimalsOnly) {
    const StrCase cases[] = {
        {R"({"a":2147483648})", "a", "0x80000000"},
        {R"({"a":"80000000"})", "a", "80000000"},
        {R"({"a":-1})", "a", "-1"},
        {R"({"a": "x y"})", "a", "x y"},
        {R"({"a":,"b":1})", "a", ""},
        {R"({"b":1})", "a", nullptr},
    };
    for (const StrCase& c : cases) {
        char buf[16];
        const char* got = json_get_str(c.line, c.key, buf, sizeof buf);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.line;
        } else {
            ASSERT_NE(got, nullptr) << c.line;
            EXPECT_STREQ(got, c.want) << c.line;
        }
    }
    // Four bytes hold three characters and the terminator, so a longer value is cut to "abc" and
    // is still a valid C string.
    char small[4];
    EXPECT_STREQ(json_get_str(R"({"a":"abcdef"})", "a", small, sizeof small), "abc");
}

// Numbers follow C prefixes, so 010 is octal 8 and 0xC is 12, quoted or not. A value without
// digits, a missing key and a line that is not JSON at all give the caller's default. That default
// is -5 here because no row holds it as a real value, so a fallback cannot pass for a parsed
// number.
TEST(DebugJson, IntReaderTakesCSyntaxAndDefaults) {
    const struct {
        const char* line;
        int want;
    } cases[] = {
        {R"({"id":010})", 8},   {R"({"id":true})", -5}, {R"({"id":"12"})", 12}, {R"({"id":0xC})", 12},
        {R"({"id":-3})", -3},   {R"({"x":1})", -5},     {"frame", -5},          {R"({"id":"zz"})", -5},
    };
    for (const auto& c : cases) EXPECT_EQ(json_get_int(c.line, "id", -5), c.want) << c.line;
}

TEST(DebugJson, EscapeAndWordArrayStayWellFormedWhenCut) {
    char out[32];
    json_escape_string(out, sizeof out, "a\"b\\c\x01\n");
    EXPECT_STREQ(out, "a\\\"b\\\\c\\u0001\\u000A");
    // "abcd" uses four of the eight bytes and the escape needs six more plus the terminator. It is
    // left out whole, since half an escape would make the JSON invalid.
    char tiny[8];
    json_escape_string(tiny, sizeof tiny, "abcd\x01");  // the escape does not fit
    EXPECT_STREQ(tiny, "abcd");
    // The buffer still holds "abcd" from the call above, so the empty result shows that a null
    // source writes a terminator.
    json_escape_string(tiny, sizeof tiny, nullptr);
    EXPECT_STREQ(tiny, "");

    const uint32_t words[8] = {0xDEADBEEF, 1, 2, 3, 4, 5, 6, 7};
    // A quoted word takes 12 characters, so three words, two commas and two brackets make 40, plus
    // the terminator. A fourth word would need 13 more and pass 48, so the array stops at three
    // but is still closed, and pos ends at 40.
    char buf[48];
    size_t pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 8);
    EXPECT_STREQ(buf, "[\"0xDEADBEEF\",\"0x00000001\",\"0x00000002\"]");
    EXPECT_EQ(pos, std::strlen(buf));
}

TEST(DebugOutPath, OnlyRelativePathsUnderTheRootAreWritten) {
    char tmpl[] = "/tmp/qv-dbgout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    setenv("PSX_DEBUG_OUT_DIR", root.c_str(), 1);
    // The link's target does not exist. An open that followed the link with create permission
    // would make it, which the lstat below would notice.
    ASSERT_EQ(symlink("/tmp/qv-dbgout-victim", (root + "/link.bin").c_str()), 0);
    // The list covers an absolute path, a parent step at the start, in the middle and alone, an
    // empty name, and a link inside the root. All six give -1 and the same message.
    for (const char* bad : {"/tmp/x.bin", "../x.bin", "a/../../x.bin", "..", "", "link.bin"}) {
        const char* err = nullptr;
        EXPECT_EQ(debug_out_open(bad, &err), -1) << bad;
        EXPECT_STREQ(err, kDebugPathRefused) << bad;
    }
    struct stat st {};
    EXPECT_NE(lstat("/tmp/qv-dbgout-victim", &st), 0);
    const char* err = nullptr;
    const int fd = debug_out_open("ok.bin", &err);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(stat((root + "/ok.bin").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    unsetenv("PSX_DEBUG_OUT_DIR");
}

const std::string& g_token = debug_test_token();

// Sends the payload exactly as given, so a case can leave out the token, the braces or the line
// feed, or send two lines at once.
std::string roundtrip(const std::string& payload) {
    return debug_test_roundtrip(payload);
}

// Takes only the members of the request object; the helper adds what makes them an accepted
// request. Cases about framing or tokens use roundtrip() instead.
std::string ask(const std::string& body) {
    return debug_test_ask(body);
}

class DebugServer : public ::testing::Test {
protected:
    // An empty call log lets a case count its own host calls from zero, and a push result of 1
    // makes injected input succeed. Deadlines, wait limits, turbo, the pause depth and the menu
    // hook are not reset here.
    void SetUp() override {
        debug_test_start_server();
        fake_debug_host_calls().clear();
        fake_debug_host_set_push_result(1);
    }
};

TEST_F(DebugServer, TokenFileIsPrivateAndEveryRequestNeedsIt) {
    struct stat st {};
    ASSERT_EQ(stat(debug_server_token_path(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The directory is the path up to its last slash. It must be closed to others as well (0700)
    // and belong to the user running the server.
    const std::string path = debug_server_token_path();
    ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());

    // A real token also has 64 characters, so this one can be refused only for its content, not
    // for its length.
    const std::string wrong(64, 'a');
    EXPECT_EQ(roundtrip("{\"cmd\":\"turbo\",\"enabled\":1,\"id\":4}\n"),
              "{\"id\":4,\"ok\":false,\"error\":\"bad token\"}\n");
    EXPECT_EQ(roundtrip("{\"cmd\":\"turbo\",\"enabled\":1,\"id\":5,\"token\":\"" + wrong + "\"}\n"),
              "{\"id\":5,\"ok\":false,\"error\":\"bad token\"}\n");
    EXPECT_EQ(roundtrip("{\"cmd\":\"ping\"}\n"), "{\"id\":0,\"ok\":false,\"error\":\"bad token\"}\n");
    // Both turbo requests above asked for 1, so a 0 here means that neither reached its handler.
    EXPECT_EQ(debug_server_turbo_enabled(), 0);  // refused requests run nothing
}

TEST_F(DebugServer, FramingAndDispatch) {
    // The closing brace is part of tok, so each payload below opens the object and ends it by
    // appending tok.
    const std::string tok = ",\"token\":\"" + g_token + "\"}";
    // One line per connection: the second line of the packet is ignored.
    EXPECT_EQ(roundtrip("{\"cmd\":\"turbo_state\",\"id\":7" + tok + "\n{\"cmd\":\"turbo\",\"enabled\":1" + tok + "\n"),
              "{\"id\":7,\"ok\":true,\"enabled\":0}\n");
    // A carriage return before the line feed is tolerated, and the id may be a quoted number, as
    // the integer reader allows.
    EXPECT_EQ(roundtrip("{\"cmd\":\"turbo_state\",\"id\":\"12\"" + tok + "\r\n"), "{\"id\":12,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(ask("\"cmd\":\"turbo_state\",\"id\":0xC"), "{\"id\":12,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(ask("\"cmd\":\"turbo_state\""), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
    // Unknown names.
    EXPECT_EQ(ask("\"cmd\":\"nope\",\"id\":3"), "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n");
    // An empty line gets no reply at all, not even an error.
    EXPECT_EQ(roundtrip("\n"), "");
    // A line of 8,191 bytes is a request; one byte more is refused whole,
    // with or without its line feed, and nothing of it runs.
    std::string big = "{\"cmd\":\"turbo_state\",\"id\":9" + tok;
    // The padding goes after the closing brace, so the JSON stays the same while the line grows to
    // exactly the limit, its line feed not counted.
    big.append(kDebugServerRequestMax - big.size(), ' ');
    EXPECT_EQ(roundtrip(big + "\n"), "{\"id\":9,\"ok\":true,\"enabled\":0}\n");
    // The id is 0 although the padded line carries 9, because a line that is too long is refused
    // without its fields being used.
    const std::string too_long = "{\"id\":0,\"ok\":false,\"error\":\"request line longer than 8191 bytes\"}\n";
    EXPECT_EQ(roundtrip(big + " "), too_long);
    EXPECT_EQ(roundtrip(big + " \n"), too_long);
    // The whole command stands in the first bytes, so a server that ran a truncated line would
    // switch turbo on. The getter at the end of the case would show it.
    std::string long_turbo = "{\"cmd\":\"turbo\",\"enabled\":1" + tok;
    long_turbo.append(200000, ' ');
    EXPECT_EQ(roundtrip(long_turbo + "\n"), too_long);
    EXPECT_EQ(roundtrip("{\"cmd\":\"ping\"" + tok + std::string(200000, ' ') + "\n"), too_long);
    EXPECT_EQ(debug_server_turbo_enabled(), 0);
}

// A client that sends nothing, or a byte now and then, holds up nobody: the
// others are served meanwhile, and it is let go at the idle deadline, or
// the read deadline, without anything of its line run.
TEST_F(DebugServer, SlowAndIdleClientsHoldUpNobody) {
    // The dripper needs 30 x 150 ms = 4.5 s for its bytes, well past this limit of 1.5 s. Its gaps
    // of 150 ms stay under the idle deadline, so it is the read deadline that ends it.
    debug_server_set_read_deadline(1500);
    const int idle = debug_test_connect();
    ASSERT_GE(idle, 0);
    const std::string drip_line = "{\"cmd\":\"turbo\",\"enabled\":1,\"token\":\"" + g_token + "\"}\n";
    std::string dripped;
    std::thread dripper([&] {
        const int fd = debug_test_connect();
        // Thirty bytes are fewer than the line has, since the token alone is 64, so the request is
        // never complete.
        for (size_t i = 0; i < 30 && fd >= 0; ++i) {
            // The server closes this connection while the loop is still sending. Without
            // MSG_NOSIGNAL the next send could raise SIGPIPE and end the whole test process.
            send(fd, drip_line.data() + i, 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        dripped = debug_test_read_reply(fd);
    });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask("\"cmd\":\"frame\",\"id\":4"), "{\"id\":4,\"ok\":true,\"frame\":0}\n");
    // The thread writes dripped, so the string may be read only after the join.
    dripper.join();
    const std::string late = "{\"id\":0,\"ok\":false,\"error\":\"request not complete within the read deadline\"}\n";
    EXPECT_EQ(dripped, late);
    EXPECT_EQ(debug_test_read_reply(idle),
              "{\"id\":0,\"ok\":false,\"error\":\"nothing received within the idle deadline\"}\n");
    EXPECT_EQ(debug_server_turbo_enabled(), 0);
    debug_server_set_read_deadline(5000);
}

// Eight clients that connect and send nothing give their slots back at the
// idle deadline, long before the read deadline: they cannot lock the others
// out.
TEST_F(DebugServer, IdleClientsGiveTheirSlotsBack) {
    // Two minutes puts the read deadline out of reach, so only the idle deadline can end these
    // clients.
    debug_server_set_read_deadline(120000);
    int idle[8];
    for (int& fd : idle) {
        fd = debug_test_connect();
        ASSERT_GE(fd, 0);
    }
    for (int fd : idle)
        EXPECT_EQ(debug_test_read_reply(fd),
                  "{\"id\":0,\"ok\":false,\"error\":\"nothing received within the idle deadline\"}\n");
    std::string after;
    // A slot comes back when its connection thread ends, which may be shortly after the client has
    // read its last line. A ping in that gap can still be refused, hence up to 100 tries.
    for (int i = 0; i < 100 && after.find("pong") == std::string::npos; ++i) {
        after = ask("\"cmd\":\"ping\"");
        if (after.find("pong") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the eight threads end
    }
    EXPECT_NE(after.find("pong"), std::string::npos) << after;
    debug_server_set_read_deadline(5000);
    // The next case needs all eight slots free, so this one waits until its own connections are
    // gone.
    EXPECT_EQ(debug_server_wait_connections_closed(30000), 1);
}

// Eight connections at once are served; a ninth is told so and closed.
TEST_F(DebugServer, ANinthConnectionAtOnceIsRefused) {
    // A leftover connection would occupy a slot, and then one of the eight below would be refused
    // instead of the ninth.
    ASSERT_EQ(debug_server_wait_connections_closed(30000), 1) << "an earlier case's connections still run";
    // The eight stay silent while the loop below may sleep for 100 x 20 ms = 2 s. With the usual
    // idle deadline of 1 s they could be dropped and free a slot for the ninth.
    debug_server_set_read_deadline(30000);
    debug_server_set_idle_deadline(30000);
    int open_fds[8];
    for (int& fd : open_fds) fd = debug_test_connect();
    // The eight are accepted (each answered ping proves a connection thread).
    for (int fd : open_fds) {
        ASSERT_GE(fd, 0);
    }
    std::string ninth;
    for (int i = 0; i < 100; ++i) {
        ninth = ask("\"cmd\":\"ping\"");
        if (ninth == "{\"id\":0,\"ok\":false,\"error\":\"too many connections\"}\n") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the eight are still being accepted
    }
    EXPECT_EQ(ninth, "{\"id\":0,\"ok\":false,\"error\":\"too many connections\"}\n");
    const std::string ping = "{\"cmd\":\"ping\",\"token\":\"" + g_token + "\"}\n";
    // An answer on each of the eight shows that they hold the slots and that the refusal did not
    // disturb them.
    for (int fd : open_fds) {
        send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
        EXPECT_EQ(debug_test_read_reply(fd), "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    }
    debug_server_set_read_deadline(5000);
    debug_server_set_idle_deadline(1000);
    std::string after;
    for (int i = 0; i < 100 && after.find("pong") == std::string::npos; ++i) {
        after = ask("\"cmd\":\"ping\"");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the eight threads end
    }
    EXPECT_NE(after.find("pong"), std::string::npos) << after;
}

TEST_F(DebugServer, QuotedPingIsAnsweredByTheIoThreadWhileEmulationIsHeld) {
    // With the emulation thread held, a request that waits for it would end in the busy reply, so
    // a pong can only come from the I/O thread. The hold must be lifted before the unquoted ping,
    // which does need that thread.
    debug_test_hold(true);
    EXPECT_EQ(ask("\"cmd\":\"ping\",\"id\":5"), "{\"id\":5,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
    debug_test_hold(false);
    // Unquoted, ping runs on the emulation thread with its counters.
    EXPECT_EQ(roundtrip("{\"cmd\":ping,\"id\":2,\"token\":\"" + g_token + "\"}\n"),
              "{\"id\":2,\"ok\":true,\"frame\":0,\"dispatch_miss_total\":0,\"dispatch_miss_unique\":0,"
              "\"segment_miss_total\":3}\n");
}

TEST_F(DebugServer, SecondListenerOnThePortIsRefused) {
    int err = 0;
    const char* stage = "";
    // A failure returns -1 and names the step that failed through stage, with the error number in
    // err.
    EXPECT_EQ(plat_tcp_listen_loopback(static_cast<uint16_t>(debug_test_port()), &err, &stage), -1);
    EXPECT_STREQ(stage, "bind");
    EXPECT_NE(err, 0);
}

TEST_F(DebugServer, HostInjectionPushesTheEdgesAsked) {
    EXPECT_EQ(ask("\"cmd\":\"host_key\",\"id\":1,\"name\":\"Return\",\"down\":0"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(ask("\"cmd\":\"host_key\",\"id\":1,\"name\":\"Return\",\"down\":5,\"mod\":3"), "{\"id\":1,\"ok\":true}\n");
    EXPECT_EQ(ask("\"cmd\":\"host_button\",\"id\":1,\"name\":\"south\""), "{\"id\":1,\"ok\":true}\n");
    const auto& c = fake_debug_host_calls();
    // Traced: down 0 is one release, down 5 counts as one press (a is 1) with mod 3 in b, and the
    // button without "down" is a press followed by a release. That makes 1 + 1 + 2 = 4 calls.
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].what + c[0].name, "keyReturn");
    EXPECT_EQ(c[0].a, 0);
    EXPECT_EQ(c[1].a, 1);
    EXPECT_EQ(c[1].b, 3);
    EXPECT_EQ(c[2].what, "button");
    EXPECT_EQ(c[2].a, 1);
    EXPECT_EQ(c[3].a, 0);

    // A failed press is not followed by a release.
    fake_debug_host_calls().clear();
    fake_debug_host_set_push_result(0);
    EXPECT_EQ(ask("\"cmd\":\"host_key\",\"id\":2,\"name\":\"Nope\""), "{\"id\":2,\"ok\":false}\n");
    EXPECT_EQ(fake_debug_host_calls().size(), 1u);
    fake_debug_host_set_push_result(1);

    fake_debug_host_calls().clear();
    EXPECT_EQ(ask("\"cmd\":\"host_mouse\",\"id\":3,\"x\":40,\"y\":30,\"wheel\":-2"), "{\"id\":3,\"ok\":true}\n");
    ASSERT_EQ(fake_debug_host_calls().size(), 1u);
    // The fake records a mouse call with x as text in name, y in a and the wheel in b.
    EXPECT_EQ(fake_debug_host_calls()[0].name, "40");
    EXPECT_EQ(fake_debug_host_calls()[0].a, 30);
    EXPECT_EQ(fake_debug_host_calls()[0].b, -2);
}

TEST_F(DebugServer, SessionCommands) {
    // The depth is a counter, so the numbers below hold only when it starts at 0: two pauses give
    // 2, one "on":0 leaves 1, and a request without "on" just reports it.
    ASSERT_EQ(psx_host_pause_depth(), 0);
    ask("\"cmd\":\"host_pause\",\"on\":1");
    ask("\"cmd\":\"host_pause\",\"on\":1");
    EXPECT_EQ(ask("\"cmd\":\"host_pause\",\"id\":4,\"on\":0"), "{\"id\":4,\"ok\":true,\"depth\":1}\n");
    EXPECT_EQ(ask("\"cmd\":\"host_pause\",\"id\":4"), "{\"id\":4,\"ok\":true,\"depth\":1}\n");
    // Takes back the remaining pause, so the depth is 0 again for whatever runs next.
    psx_host_pause_pop();

    // Keys 10 and 113 are refused with an empty state before the host is called. Key 7 does reach
    // the host, so its failure carries the host's own text, and 111 arrives there as "c".
    EXPECT_EQ(ask("\"cmd\":\"debug_key\",\"id\":1,\"key\":10"), "{\"id\":1,\"ok\":false,\"state\":\"\"}\n");
    EXPECT_EQ(ask("\"cmd\":\"debug_key\",\"id\":1,\"key\":113"), "{\"id\":1,\"ok\":false,\"state\":\"\"}\n");
    EXPECT_TRUE(fake_debug_host_calls().empty());
    EXPECT_EQ(ask("\"cmd\":\"debug_key\",\"id\":1,\"key\":7"),
              "{\"id\":1,\"ok\":false,\"state\":\"unavailable (debug tools not built)\"}\n");
    ask("\"cmd\":\"debug_key\",\"id\":1,\"key\":111");
    ASSERT_EQ(fake_debug_host_calls().size(), 2u);
    EXPECT_EQ(fake_debug_host_calls()[0].name, "7");
    EXPECT_EQ(fake_debug_host_calls()[1].name, "c");

    EXPECT_EQ(ask("\"cmd\":\"menu_host\",\"id\":2"), "{\"id\":2,\"ok\":true,\"provider\":\"fake\",\"open\":false}\n");
    EXPECT_EQ(ask("\"cmd\":\"runtime_menu\",\"id\":2,\"op\":\"select\",\"n\":0"),
              "{\"id\":2,\"ok\":false,\"open\":false,\"selected\":0,\"mounted\":1,\"tray_events\":0,\"last_result\":0}\n");

    // Every nonzero value counts as 1, and "on" is accepted in place of "enabled". With neither
    // key the request is an error and not a query.
    EXPECT_EQ(ask("\"cmd\":\"turbo\",\"id\":1,\"enabled\":7"), "{\"id\":1,\"ok\":true,\"enabled\":1}\n");
    EXPECT_EQ(debug_server_turbo_enabled(), 1);
    EXPECT_EQ(ask("\"cmd\":\"turbo\",\"id\":1,\"on\":0"), "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(ask("\"cmd\":\"turbo\",\"id\":1"), "{\"id\":1,\"ok\":false,\"error\":\"missing enabled\"}\n");

    // These names are still recognised: each gets its own explanation, where a name the server
    // does not know gets "unknown command".
    const struct {
        const char* cmd;
        const char* error;
    } removed[] = {
        {"pause", "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead "
                  "of synthesizing a snapshot"},
        {"continue", "continue is removed (pause is removed; nothing to resume)"},
        {"step", "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                 "synchronously"},
        {"run_to_frame",
         "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead"},
    };
    for (const auto& r : removed)
        EXPECT_EQ(ask(std::string("\"cmd\":\"") + r.cmd + "\",\"id\":6"),
                  std::string("{\"id\":6,\"ok\":false,\"error\":\"") + r.error + "\"}\n");
}

// The busy reply comes after the wait limit; the late request is executed at
// a later poll and its reply never reaches a newer request.
TEST_F(DebugServer, BusyReplyAndNoLateReplyForANewerRequest) {
    // The first number limits how long a request waits for the emulation thread, the second how
    // long a send may stall, both in milliseconds.
    debug_server_set_wait_limits(2000, 15000);
    debug_test_hold(true);
    EXPECT_EQ(ask("\"cmd\":\"turbo\",\"id\":1,\"enabled\":1"), "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n");
    // The longer wait is set before the thread is released, so the next request has time to be
    // served behind the late one.
    debug_server_set_wait_limits(30000, 15000);
    debug_test_hold(false);
    EXPECT_EQ(ask("\"cmd\":\"frame\",\"id\":2"), "{\"id\":2,\"ok\":true,\"frame\":0}\n");
    // Only the first 18 characters are compared, which pins the id but leaves open the turbo value
    // that the late request may have set.
    EXPECT_EQ(ask("\"cmd\":\"turbo_state\",\"id\":3").substr(0, 18), "{\"id\":3,\"ok\":true,");
}

// A reply line that would pass 67,108,864 bytes is lost alone; a poll from
// inside a handler does nothing.
TEST_F(DebugServer, ReplyOverTheCapLosesOnlyThatLine) {
    // The hook runs inside the menu_host handler, so its lines precede the handler's own reply in
    // the same answer. The nested poll must return at once, or the server would start on another
    // request in the middle of this one.
    fake_set_menu_host_hook([] {
        debug_server_poll();
        debug_server_send_line("first");
        debug_server_send_line(std::string(40u << 20, 'a').c_str());
        debug_server_send_line(std::string(30u << 20, 'b').c_str());  // 70 MB in all: lost
        debug_server_send_line("last");
    });
    const std::string reply = ask("\"cmd\":\"menu_host\",\"id\":8");
    fake_set_menu_host_hook(nullptr);
    // "first" and its line feed make 6 bytes, then come 41,943,040 and a line feed, then 5 for
    // "last", then the handler's reply. The 30 MiB line would pass the cap and adds nothing.
    EXPECT_EQ(reply.size(), 6 + (40u << 20) + 1 + 5 + std::strlen("{\"id\":8,\"ok\":true,\"provider\":\"fake\",\"open\":false}\n"));
    EXPECT_EQ(reply.substr(0, 8), "first\naa");
    EXPECT_EQ(reply.find('b'), std::string::npos);
    EXPECT_NE(reply.find("a\nlast\n{\"id\":8,"), std::string::npos);
}

// A client that never reads: the send is abandoned at the limit, the time is
// counted as stall, and the next client is served.
TEST_F(DebugServer, StalledSendIsAbandonedAndCounted) {
    debug_server_set_wait_limits(30000, 500);
    // 32 MiB stays under the reply cap, so the line is kept, yet it is far more than the socket
    // buffers take from a client that does not read.
    fake_set_menu_host_hook([] { debug_server_send_line(std::string(32u << 20, 'x').c_str()); });
    const uint64_t stall_before = debug_server_get_tcp_stall_ms();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    // The receive buffer has to be set before connect to limit the TCP window from the start,
    // which is why this case opens its own socket.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(debug_test_port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string line = "{\"cmd\":\"menu_host\",\"id\":1,\"token\":\"" + g_token + "\"}\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    // Polls for up to 1200 x 50 ms = 60 s until the stall counter moves, which happens once the
    // send has been given up.
    for (int i = 0; i < 1200 && debug_server_get_tcp_stall_ms() == stall_before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    fake_set_menu_host_hook(nullptr);
    EXPECT_GE(debug_server_get_tcp_stall_ms() - stall_before, 500u);
    close(fd);
    debug_server_set_wait_limits(30000, 15000);
    EXPECT_EQ(ask("\"cmd\":\"frame\",\"id\":2"), "{\"id\":2,\"ok\":true,\"frame\":0}\n");
}

// After 1,000 served connections (each leaving a closed socket behind on
// the port) a new listener binds the same port once the server is down.
TEST(DebugServerRestart, ThePortBindsAgainAfterAThousandConnections) {
    debug_test_start_server();
    int pongs = 0;
    // The comparison is evaluated before +=, so each exact pong adds 1.
    for (int i = 0; i < 1000; ++i) pongs += ask("\"cmd\":\"ping\"") == "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
    EXPECT_EQ(pongs, 1000);
    // The shared server stays down from here on, and the quit case relies on that.
    debug_server_shutdown();
    PsxDebugServerStatus st{};
    debug_server_get_status(&st);
    EXPECT_EQ(st.running, 0);
    int err = 0;
    const char* stage = "";
    // Closed connections can linger in TIME_WAIT, and a plain bind to their port is then refused,
    // so the listener must be able to bind despite them.
    const int fd = plat_tcp_listen_loopback(static_cast<uint16_t>(debug_test_port()), &err, &stage);
    EXPECT_GE(fd, 0) << stage << " " << err;
    if (fd >= 0) close(fd);
}

// `quit` answers first, then the process ends with 0 and names the reason.
TEST(DebugServerQuit, ReplyIsSentBeforeTheProcessEnds) {
    char dir[] = "/tmp/qv-dbgquit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Set before the fork so that the child inherits it and writes its token file under this
    // directory, where the parent looks for it.
    setenv("XDG_RUNTIME_DIR", dir, 1);
    const int port = debug_test_port();
    const std::string err_path = std::string(dir) + "/stderr.txt";
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's stderr goes to a file, because the parent has to search it for the exit
        // reason afterwards.
        const int efd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(efd, 2);
        debug_server_init(port);
        // The child serves for about 20 s at least. If no quit arrives it leaves with 3, which the
        // parent can tell from the expected 0, and _exit keeps it from running the remaining
        // tests.
        for (int i = 0; i < 20000; ++i) {
            debug_server_poll();
            usleep(1000);
        }
        _exit(3);
    }
    const std::string token_path = std::string(dir) + "/quelvaron/debug-" + std::to_string(port) + ".token";
    std::string token;
    // Waits up to 500 x 10 ms = 5 s for the file. The length test also rejects a token that is
    // only partly written.
    for (int i = 0; i < 500 && token.size() != 64; ++i) {
        std::ifstream in(token_path);
        std::getline(in, token);
        if (token.size() != 64) usleep(10000);
    }
    ASSERT_EQ(token.size(), 64u);
    // The child made its own token, so g_token would be refused here.
    EXPECT_EQ(roundtrip("{\"cmd\":\"quit\",\"id\":9,\"token\":\"" + token + "\"}\n"), "{\"id\":9,\"ok\":true}\n");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream err(err_path);
    // The extra parentheses around the first argument keep this line from being parsed as a
    // function declaration.
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("exit origin: tcp_quit"), std::string::npos) << text;
    struct stat st {};
    EXPECT_NE(stat(token_path.c_str(), &st), 0);  // the token file goes with the server
}

TEST(DebugCommands, TableHoldsEveryRowOnce) {
    int rows = 0;
    // A row with a null name ends the table and is not counted. Adding or removing a command
    // changes the number expected below.
    for (const DebugCommand* r = s_commands; r->name; ++r) ++rows;
    EXPECT_EQ(rows, 376);
}

}  // namespace

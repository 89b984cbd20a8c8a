// The session diagnostics file and the status texts: interval and escaping
// rules, the ICE path and NAT class, the admission wait text, and one real
// LAN session writing saves/netplay/net_diag.jsonl into a folder of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netplay/session/netplay_diag.h"
#include "np_test_peer.h"
#include "platform/plat_env.h"

namespace {

// The suite's clock: the real one, or held still at a value by a test that
// steps it by hand.

void set_env(const char* name, const char* value) {
    // A null value removes the variable instead of setting it empty. The resets come after the
    // change, so that values already read are dropped and the next tick sees the new setting.
    if (value) setenv(name, value, 1);
    else unsetenv(name);
    plat_env_reset_cache();
    np_diag_reset_switches();
}

// A file that does not exist gives an empty list, so a missing diagnostics file shows up as a
// wrong line count.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The 7 skips the characters of "t_ms": including both quotes and the colon, and strtoul stops at
// the first character after the digits. A line without the key reads as 0, the same as a real time
// of 0.
uint32_t t_ms_of(const std::string& line) {
    const size_t at = line.find("\"t_ms\":");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(line.c_str() + at + 7, nullptr, 10));
}

}  // namespace

// Zero in held_clock_ms means the real clock, so a test that holds the clock has to start from a
// nonzero time and put 0 back when done.
extern "C" uint64_t psx_host_mono_ms(void) {
    if (np_test::held_clock_ms) return np_test::held_clock_ms;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TEST(NetplayDiag, SampleIntervalFromTheRateSetting) {
    // The interval is 1000 divided by the rate, rounded down: 7 gives 142 and 30 gives 33. A rate
    // of 100 is held to the result for 30, zero or text counts as 1, and an unset or empty setting
    // counts as 2.
    const struct {
        const char* text;
        uint32_t ms;
    } cases[] = {{nullptr, 500}, {"", 500}, {"0", 1000}, {"x", 1000}, {"1", 1000},
                 {"2", 500},     {"7", 142}, {"30", 33},  {"100", 33}};
    for (const auto& c : cases) EXPECT_EQ(np_diag_interval_ms(c.text), c.ms) << (c.text ? c.text : "(unset)");
}

TEST(NetplayDiag, EscapedFieldsDropControlsEscapeQuotesAndStopAtTheLimit) {
    char out[300];
    // The limit counts output characters without the terminator, so the buffer needs one byte more
    // than the limit. The tab vanishes, while the quote and the backslash each grow to two
    // characters.
    np_diag_escape(out, 78, "lobby\"host\tname\\x:9000");
    EXPECT_STREQ(out, "lobby\\\"hostname\\\\x:9000");

    const std::string long_text(300, 'a');
    char cut[279];
    np_diag_escape(cut, 278, long_text.c_str());
    EXPECT_EQ(std::string(cut), std::string(278, 'a'));

    // An escape pair that would pass the limit ends the copy before it.
    np_diag_escape(out, 3, "ab\"c");
    // With limit 3, "ab" leaves room for one character but the escaped quote needs two, so no lone
    // backslash is left at the end. Limit 4 fits the pair exactly and drops the c.
    EXPECT_STREQ(out, "ab");
    np_diag_escape(out, 4, "ab\"c");
    EXPECT_STREQ(out, "ab\\\"");
}

TEST(NetplayDiag, IcePathNatClassAndTheFirstRecordGate) {
    // State 5 overrides the path text: "relay" there reads as failed. From state 3 on the gate is
    // open even with an empty text, while at state 2 it opens only once the text names a path. The
    // class needs an exact match, so "srflx2" is kept as the path but its class is unknown.
    const struct {
        int32_t ice;
        uint32_t state;
        const char* text;
        const char* path;
        const char* nat;
        bool gate;
    } cases[] = {
        {1, 2, "pending", "pending", "pending", false},
        {1, 2, "", "pending", "pending", false},
        {1, 1, "unknown", "unknown", "unknown", false},
        {1, 3, "", "unknown", "unknown", true},
        {1, 4, "host", "host", "host", true},
        {1, 5, "relay", "failed", "failed", true},
        {1, 2, "relay", "relay", "turn", true},
        {1, 3, "srflx", "srflx", "stun", true},
        {1, 3, "prflx", "prflx", "stun", true},
        {1, 3, "srflx2", "srflx2", "unknown", true},
        {0, 0, "", "lan", nullptr, false},
    };
    for (const auto& c : cases) {
        const char* path = np_diag_ice_path(c.ice, c.state, c.text);
        EXPECT_STREQ(path, c.path) << c.state << " " << c.text;
        // The class is asked for the path just returned, not for the raw text, which is why state
        // 5 with "relay" gives failed and not turn. The LAN row has no class or gate to check.
        if (c.nat) {
            EXPECT_STREQ(np_diag_ice_nat(path), c.nat) << path;
        }
        if (c.ice) {
            EXPECT_EQ(np_diag_ice_gate_open(c.state, c.text), c.gate) << c.state << " " << c.text;
        }
    }
    EXPECT_STREQ(np_diag_ice_nat(nullptr), "pending");
}

TEST(NetplayDiag, AdmissionWaitText) {
    // Facts not named here stay zero, so each case shows just what it sets. The stall text stands
    // alone or follows the "+" when the barrier has a text of its own.
    const auto facts = [](int32_t state) {
        NpWaitFacts f{};
        f.barrier_state = state;
        f.stall = "wait_remote_input";
        return f;
    };
    // The text is written without regard to the capacity; the loop below cuts it to what fits.
    struct Case {
        NpWaitFacts f;
        size_t cap;
        const char* text;
    };
    std::vector<Case> cases;
    // This one variable is reused: push_back stores a copy, and later cases build on the facts
    // still set. The load_ready case, for example, relies on load_applied from the case before it,
    // so their order matters.
    NpWaitFacts f = facts(8);
    f.xfer_done = 40000;
    f.xfer_total = 120000;
    cases.push_back({f, 96, "load_xfer_40000/120000"});
    cases.push_back({f, 8, "load_xfe"});
    cases.push_back({facts(8), 96, "load_xfer"});
    cases.push_back({facts(0), 96, "wait_remote_input"});
    f = facts(0);
    f.guest_card_wait = 1;
    cases.push_back({f, 96, "mc_guest_wait"});
    f = facts(9);
    // In state 9 a pending save state reads as load_applying, otherwise as load_apply_done.
    // Starvation adds "starv_" in front of the stall text.
    f.save_pending = 1;
    f.starved = 1;
    cases.push_back({f, 96, "load_applying+starv_wait_remote_input"});
    cases.push_back({facts(9), 96, "load_apply_done+wait_remote_input"});
    f = facts(10);
    f.load_applied = 1;
    cases.push_back({f, 96, "load_ready_wait_peer+wait_remote_input"});
    f.load_ready = 1;
    cases.push_back({f, 96, "load_ready_admit+wait_remote_input"});
    f = facts(6);
    f.content_enabled = 1;
    f.content_mismatch = 1;
    cases.push_back({f, 96, "content_mismatch"});
    f.content_mismatch = 0;
    cases.push_back({f, 96, "content_agreement"});
    f = facts(0);
    f.rollback = 1;
    f.rb_active = 1;
    f.rb_phase = 3;
    f.sched_tag = "prepare_tip";
    cases.push_back({f, 96, "rb_replay"});
    // A phase without a name is shown by its number. The phase stays 9 in the next case, which
    // shows that it is ignored once rb_active is 0 and the scheduler tag is used.
    f.rb_phase = 9;
    cases.push_back({f, 96, "rb_phase_9"});
    f.rb_active = 0;
    cases.push_back({f, 96, "prepare_tip"});
    for (const Case& c : cases) {
        char buf[128];
        // The buffer is larger than the biggest capacity, so the byte just past the capacity can
        // be checked for the fill. With capacity 8, "load_xfe" becomes the seven characters
        // "load_xf" and a terminator.
        std::memset(buf, 'Z', sizeof buf);
        np_admit_wait_text(c.f, buf, c.cap);
        const std::string expect = std::string(c.text).substr(0, c.cap - 1);
        EXPECT_EQ(std::string(buf), expect) << c.text;
        EXPECT_EQ(buf[c.cap], 'Z') << "wrote past the capacity for " << c.text;
    }
    char untouched[4] = {'Z', 'Z', 'Z', 'Z'};
    // At capacity 0 there is no room even for the terminator, so nothing may be written.
    np_admit_wait_text(facts(8), untouched, 0);
    EXPECT_EQ(untouched[0], 'Z');
}

TEST(NetplayDiag, StatusTextsWithoutASessionReadInactive) {
    psx_netplay_shutdown();
    char buf[16];
    // Both start at 7 so that the zeros below prove the call wrote them.
    uint32_t tick = 7;
    int32_t lead = 7;
    psx_netplay_admit_wait_info(buf, sizeof buf, &tick, &lead);
    EXPECT_STREQ(buf, "inactive");
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(lead, 0);
    psx_netplay_link_diag(buf, 5);
    EXPECT_STREQ(buf, "inac");
}

// One LAN session with the diagnostics on, in a folder of its own: the
// summary and a sample at once, no second sample within the interval, one
// after it; a new session truncates the file. The TURN credentials and the
// match key appear nowhere.
TEST(NetplayDiag, FileHoldsOneSummaryThenSamplesAndNoSecrets) {
    set_env("PSX_NET_DIAG", "1");
    set_env("PSX_NET_DIAG_HZ", "2");
    const std::filesystem::path base = std::filesystem::current_path() / "diag_base";
    const std::filesystem::path file = base / "saves" / "netplay" / "net_diag.jsonl";
    // Only the base folder is made here; saves/netplay below it has to come from the diagnostics.
    std::filesystem::create_directories(base);
    np_diag_set_base_dir(base.c_str());

    PsxNetplayConfig c = np_test::lan_config(0, "127.0.0.1:17861", "127.0.0.1:17862");
    const auto started = np_test::start(c);
    ASSERT_EQ(started.code, 0) << started.err;
    // These fields are filled before the first tick because that tick writes the summary. The
    // quote and the tab exercise the escaping in the file itself.
    std::snprintf(g_np.lobby_addr, sizeof g_np.lobby_addr, "%s", "lobby\"host\tname:9000");
    const char kTurnUser[] = "turnuser-7f3a";
    const char kTurnPass[] = "turnpass-c0ffee";
    std::snprintf(g_np.turn_user, sizeof g_np.turn_user, "%s", kTurnUser);
    std::snprintf(g_np.turn_pass, sizeof g_np.turn_pass, "%s", kTurnPass);
    std::snprintf(g_np.turn_host, sizeof g_np.turn_host, "%s", "turn.example");
    char key_hex[2 * kNetplayMatchKeyBytes + 1];
    // Each byte takes two digits, and the terminator written after them is overwritten by the next
    // byte's digits.
    for (uint32_t i = 0; i < kNetplayMatchKeyBytes; ++i)
        std::snprintf(key_hex + 2 * i, 3, "%02x", c.match_key[i]);

    testing::internal::CaptureStderr();
    // The ticks fall at 1000000, 1000499 and 1000500. The first writes the summary and a sample,
    // the second nothing and the third a sample, three lines in total.
    np_test::held_clock_ms = 1000000;
    psx_netplay_diag_tick();
    np_test::held_clock_ms += 499;
    psx_netplay_diag_tick();
    np_test::held_clock_ms += 1;
    psx_netplay_diag_tick();
    // Back to the real clock; a held value would carry over into later tests.
    np_test::held_clock_ms = 0;
    char wait[96], link[256];
    psx_netplay_admit_wait_info(wait, sizeof wait, nullptr, nullptr);
    psx_netplay_link_diag(link, sizeof link);
    const std::string err = testing::internal::GetCapturedStderr();

    const std::vector<std::string> lines = read_lines(file);
    // A fatal check, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);
    // rfind with position 0 looks only at the start of the line, which makes it a prefix test.
    EXPECT_EQ(lines[0].rfind("{\"type\":\"summary\",", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("\"match\":\"direct_ip\",\"lobby_server\":\"lobby\\\"hostname:9000\""), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"transport\":\"lan\",\"bind\":\"127.0.0.1:17861\",\"peer\":\"127.0.0.1:17862\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("\"ice_state\":\"idle\",\"ice_path\":\"lan\",\"ice_nat\":\"lan\""), std::string::npos);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(lines[i].rfind("{\"t_ms\":", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("\"slot\":0,\"transport\":\"lan\""), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].back(), '}');
    }
    EXPECT_EQ(t_ms_of(lines[2]) - t_ms_of(lines[1]), 500u);
    EXPECT_NE(err.find("psx_netplay: diag writing " + file.string() + " (PSX_NET_DIAG_HZ interval 500ms)"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::string(link).rfind("ice=idle path=lan local=- remote=- rx=", 0), 0u) << link;

    std::string file_text;
    for (const std::string& l : lines) file_text += l + "\n";
    for (const std::string& text : {file_text, err, std::string(wait), std::string(link)}) {
        EXPECT_EQ(text.find(kTurnUser), std::string::npos);
        EXPECT_EQ(text.find(kTurnPass), std::string::npos);
        EXPECT_EQ(text.find(key_hex), std::string::npos);
        // The first 16 digits are the first 8 key bytes, so a shortened key is caught too.
        EXPECT_EQ(text.find(std::string(key_hex).substr(0, 16)), std::string::npos);
    }

    // The next session opens the file afresh.
    const auto again = np_test::start(c);
    ASSERT_EQ(again.code, 0) << again.err;
    testing::internal::CaptureStderr();
    psx_netplay_diag_tick();
    testing::internal::GetCapturedStderr();
    // One summary and one sample; had the file been appended to, there would be five lines.
    EXPECT_EQ(read_lines(file).size(), 2u);

    psx_netplay_shutdown();
    // The folder and the variables belong to the whole process, so they are put back for the tests
    // that follow.
    np_diag_set_base_dir(nullptr);
    set_env("PSX_NET_DIAG", nullptr);
    set_env("PSX_NET_DIAG_HZ", nullptr);
}

// A folder that cannot be created leaves nothing written and nothing said;
// once it can be, the next step writes.
TEST(NetplayDiag, UnopenableFileIsRetriedSilently) {
    set_env("PSX_NET_DIAG", "1");
    const std::filesystem::path base = std::filesystem::current_path() / "diag_blocked";
    std::filesystem::create_directories(base);
    { std::ofstream(base / "saves") << "a file where the folder should be"; }
    // "saves" is a plain file here, so no folder can be created below it, whatever rights the user
    // running the test has.
    np_diag_set_base_dir(base.c_str());
    PsxNetplayConfig c = np_test::lan_config(0, "127.0.0.1:17863", "127.0.0.1:17864");
    const auto started = np_test::start(c);
    ASSERT_EQ(started.code, 0) << started.err;

    testing::internal::CaptureStderr();
    // Two ticks, so that the retry is shown to be as silent as the first attempt.
    psx_netplay_diag_tick();
    psx_netplay_diag_tick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("diag"), std::string::npos) << err;

    // The file has to go first, since a folder cannot be created under its name while it exists.
    std::filesystem::remove(base / "saves");
    std::filesystem::create_directories(base / "saves" / "netplay");
    testing::internal::CaptureStderr();
    psx_netplay_diag_tick();
    testing::internal::GetCapturedStderr();
    // The real clock runs here and this tick follows the failed ones closely, so a failed open
    // must not use up the sample interval. The summary is still owed as well, hence two lines.
    EXPECT_EQ(read_lines(base / "saves" / "netplay" / "net_diag.jsonl").size(), 2u);

    psx_netplay_shutdown();
    np_diag_set_base_dir(nullptr);
    set_env("PSX_NET_DIAG", nullptr);
}

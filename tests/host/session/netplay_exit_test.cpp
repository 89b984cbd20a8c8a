/*
 * Runs the real code that ends a match or explains a failed start, which the rest of the suite
 * reaches only through wraps. The tests set the lobby flag, the vsync flag and the fake's boot
 * mismatch time, call the __real_ function, then check the printed line, the stored sentence and
 * the lobby request. With the lobby flag set the call returns; with it clear the process exits, so
 * that case needs a death test. The start failure test uses a real UDP socket to make a port busy.
 */
#include "host/session/netplay_exit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fakes/host/fake_session_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/present_cadence.h"
#include "host/session/netplay_admission.h"
#include "runtime/execution/scheduler.h"
#include "runtime/frame/latency_ring.h"

// The suite wraps both (they would end the program or hide the probe); the
// tests reach the real ones.
extern "C" void __real_netplay_soft_exit(const char* reason);
extern "C" const char* __real_netplay_start_failure(int code, const PsxNetplayConfig* config);

// A live session until it is shut down (the suite wraps both).
namespace {
// While true, the session counts as active; while false, the real function answers, so false does
// not by itself force "no session".
bool s_session_live = false;
}
extern "C" int __real_psx_netplay_active(void);
extern "C" int __wrap_psx_netplay_active(void) {
    return s_session_live ? 1 : __real_psx_netplay_active();
}
extern "C" void __real_psx_netplay_shutdown(void);
// Clears the flag before passing the call on, so code that asks after the shutdown no longer sees
// the session this test pretended to have.
extern "C" void __wrap_psx_netplay_shutdown(void) {
    s_session_live = false;
    __real_psx_netplay_shutdown();
}

namespace {

class NetplayExit : public ::testing::Test {
protected:
    void SetUp() override {
        fake_session_reset();
        psx_clear_return_to_lobby();
        g_netplay_exit_reason_text.clear();
    }
    void TearDown() override {
        // A flag left at 1 would send a later exit down the lobby path instead of ending the
        // process.
        g_netplay_from_lobby = 0;
        g_netplay_vsync_forced_off = 0;
        psx_clear_return_to_lobby();
    }
};

TEST_F(NetplayExit, ALobbyMatchReturnsToTheLobbyWithItsSentence) {
    struct Case {
        const char* reason;
        uint32_t boot_mismatch_since;
        const char* key;
        const char* sentence_start;
    };
    // A boot mismatch time replaces the reason only for a peer disconnect: with the same 1234,
    // netplay_admit_stall keeps its own key and sentence. menu_quit has a key but no sentence.
    const Case cases[] = {
        {"netplay_peer_disconnect", 0, "netplay_peer_disconnect", "The match ended: the other player left"},
        {"netplay_peer_disconnect", 1234, "netplay_boot_mismatch", "The match ended: the players' consoles started"},
        {"netplay_admit_stall", 1234, "netplay_admit_stall", "The match ended: the players' games stopped"},
        {"menu_quit", 0, "menu_quit", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Run again for each case, so a lobby request or sentence left by the previous one cannot
        // pass for this one's.
        SetUp();
        g_netplay_from_lobby = 1;
        g_netplay_vsync_forced_off = 1;
        fake_session().boot_mismatch_since_ms = c.boot_mismatch_since;
        testing::internal::CaptureStdout();
        __real_netplay_soft_exit(c.reason);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string("quelvaron: netplay ended (") + c.key + ") — returning to lobby\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(psx_return_to_lobby_requested(), 1);
        EXPECT_EQ(g_netplay_vsync_forced_off, 0) << "vsync comes back";
        EXPECT_EQ(g_netplay_exit_reason_text.rfind(c.sentence_start, 0), 0u) << g_netplay_exit_reason_text;
        // The prefix check above holds for any text when the expected start is empty, so an absent
        // sentence needs its own check.
        if (!*c.sentence_start) EXPECT_TRUE(g_netplay_exit_reason_text.empty());
    }
}

TEST_F(NetplayExit, VsyncForcedOffForTheMatchComesBack) {
    // A 60 Hz panel for a 60 Hz guest with vsync on: the swap interval 1
    // once the session is gone, 0 while it lives.
    const int32_t vsync = g_video_vsync;
    const double period = g_frame_period_ms, refresh = g_host_refresh_hz;
    g_video_vsync = 1;
    g_frame_period_ms = 1000.0 / 60.0;
    g_host_refresh_hz = 60.0;
    g_netplay_from_lobby = 1;
    g_netplay_vsync_forced_off = 1;
    s_session_live = true;
    // Starts the recorded mode at 0, so the 1 found in the summary must come from the exit. That
    // needs the session shut down before the swap interval is worked out; otherwise the interval
    // would still be 0.
    latency_ring_set_present_mode(0);
    EXPECT_EQ(present_effective_swap_interval(), 0);
    testing::internal::CaptureStdout();
    __real_netplay_soft_exit("netplay_escape");
    testing::internal::GetCapturedStdout();
    char summary[512];
    latency_ring_summary_json(summary, sizeof summary, 1);
    EXPECT_NE(std::string(summary).find("\"present_mode\":1"), std::string::npos) << summary;
    EXPECT_EQ(g_netplay_vsync_forced_off, 0);
    g_video_vsync = vsync;
    g_frame_period_ms = period;
    g_host_refresh_hz = refresh;
    s_session_live = false;
}

TEST_F(NetplayExit, OutsideTheLobbyTheProgramEndsWithCodeZero) {
    g_netplay_from_lobby = 0;
    // The call runs in a child process, so its exit does not end the suite. The pattern is matched
    // against stderr.
    EXPECT_EXIT(__real_netplay_soft_exit("netplay_peer_disconnect"), testing::ExitedWithCode(0),
                "quelvaron: The match ended: the other player left or stopped responding\\.");
}

// A UDP port on the loopback held by a socket without SO_REUSEADDR.
int hold_port(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    // The zeroed port asks the system to pick a free one, and getsockname then reads which it was.
    // The caller owns the returned descriptor and closes it; -1 means no port is held.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

TEST_F(NetplayExit, StartFailuresProbeTheBindAddress) {
    uint16_t port = 0;
    // The socket must stay open until the call returns, since the probe has to find the port
    // taken; on Linux that is system error 98.
    const int held = hold_port(&port);
    ASSERT_GE(held, 0);
    PsxNetplayConfig c{};
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:%u", port);
    testing::internal::CaptureStderr();
    const std::string busy = __real_netplay_start_failure(-3, &c);
    const std::string line = testing::internal::GetCapturedStderr();
    close(held);
    EXPECT_EQ(busy, "Netplay could not open UDP port " + std::to_string(port) +
                        " on 127.0.0.1 (system error 98). Another program or the operating system holds that port. "
                        "Choose another port and start again.");
    EXPECT_EQ(line.rfind("quelvaron: netplay start failed (-3) — " + busy + " [system: ", 0), 0u) << line;
    // The slot 0 and the empty peer come from the zeroed config.
    EXPECT_NE(line.find("] (slot=0 bind=127.0.0.1:" + std::to_string(port) + " peer=)"), std::string::npos) << line;
    EXPECT_EQ(std::string(netplay_start_failure_report()).find("127.0.0.1"), std::string::npos)
        << "the report hides the address";

    std::snprintf(c.bind, sizeof c.bind, "nonsense");
    testing::internal::CaptureStderr();
    EXPECT_STREQ(__real_netplay_start_failure(-3, &c),
                 "Netplay could not start: \"nonsense\" is not an address and a port to listen on.");
    testing::internal::GetCapturedStderr();

    // Other codes are not probed.
    testing::internal::CaptureStderr();
    // The bind text is still "nonsense" here, yet code -4 gives the general sentence, so the
    // address is not looked at for this code.
    EXPECT_STREQ(__real_netplay_start_failure(-4, &c), "Netplay could not start the online connection.");
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[system:"), std::string::npos);
}

}  // namespace

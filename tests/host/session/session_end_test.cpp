// The end of a session: the exit trace's layout, the completion lines and
// the fatal halt, the order of the two teardowns, and the rematch loop's
// launcher answers, with recorders for the services not built yet.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/frame/present_cadence.h"
#include "host/session/netplay_admission.h"
#include "host/session/session_end.h"
#include "host/session/session_end_neighbours.h"
#include "host/session/session_rematch.h"
#include "host/test_support.h"
#include "launcher/dorvik_launcher.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/cpu_state.h"
#include "debug/traces/fntrace.h"

namespace {

// One log for all recorders, so the order between different services can be compared.
std::vector<std::string> s_calls;
int s_launcher_code = 1;

// Derives the word from its address, so a dump that reads the wrong place shows a wrong value:
// 0x801FFEC0 gives 0x25BAFEC0.
uint32_t word_at(uint32_t address) {
    return address ^ 0xA5A50000u;
}

}  // namespace

extern "C" {
// The linker's wrap option sends calls of the plain name to the __wrap_ function and keeps the
// original reachable under __real_. Recorders without the prefix are the definitions themselves.
void __wrap_replay_session_shutdown_unpin(void) {  // the replay driver's, recorded
    s_calls.push_back("replay_shutdown");
}
void psx_netplay_shutdown(void) {
    s_calls.push_back("netplay_shutdown");
}
void __real_psx_rewind_shutdown(void);
void __wrap_psx_rewind_shutdown(void) {  // the real rewind history, recorded
    s_calls.push_back("rewind_shutdown");
    // Passes the call on, so the real history is released as well as recorded.
    __real_psx_rewind_shutdown();
}
void __wrap_host_audio_close(void) {
    s_calls.push_back("audio_close");
}
void __wrap_close_player(PlayerInput*) {
    s_calls.push_back("close_player");
}
void __wrap_debug_server_shutdown(void) {
    s_calls.push_back("debug_server_shutdown");
}
void __wrap_replay_digest_join(void) {
    s_calls.push_back("digest_join");
}
void __wrap_gl_renderer_render_thread_stop(void) {
    s_calls.push_back("render_thread_stop");
}
void __wrap_gl_renderer_shutdown(void) {
    s_calls.push_back("gl_shutdown");
}
// Left out of the log, so the expected orders need no entry for it.
void __wrap_gl_renderer_print_path_counts(void) {}
void lobby_forget_launch(void) {
    s_calls.push_back("lobby_forget_launch");
}
int __wrap_psx_lobby_leave(void) {
    s_calls.push_back("lobby_leave");
    return 0;
}
void __wrap_psx_lobby_disconnect(void) {
    s_calls.push_back("lobby_disconnect");
}
// Answers at once with the code the test chose and opens no window.
int32_t __wrap_dorvik_launcher_run_window(const char*, DorvikLauncherCSettings*, const DorvikLauncherCGameInfo*,
                               const void*, const char*, char*, int32_t) {
    s_calls.push_back("launcher");
    return s_launcher_code;
}
}

namespace {

class SessionEnd : public testing::Test {
  protected:
    // Keeps a value from the developer's shell from turning an ordinary finish into a halt.
    ScopedEnv env_{{"PSX_EXIT_HALT", std::nullopt}};
    CPUState cpu_{};
    void SetUp() override {
        s_calls.clear();
        cpu_.pc = 0x80012345u;
        cpu_.gpr[31] = 0x80010ABCu;
        // Register 29 is the MIPS stack pointer and 31 the return address. This value is not a
        // multiple of 4, which lets the layout test see the stack dump being aligned.
        cpu_.gpr[29] = 0x801FFF02u;
        cpu_.read_word = word_at;
        // Five calls in the function-entry ring.
        for (uint32_t i = 0; i < 5; ++i)
            g_fntrace_ring[i] = FnTraceRecord{100 + i, 0x80010000u + i, 0x80020000u, i, 0, 0, 0, 0, 0x801FFF00u};
        // Has to agree with the loop above: five records written, in slots 0 to 4.
        g_fntrace_seq = 5;
    }
};

TEST_F(SessionEnd, ExitTraceLayout) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    write_exit_trace(&cpu_, f);
    // The buffer and its length can be relied on only after the stream is flushed or closed, so
    // the text is copied after this line.
    std::fclose(f);
    const std::string text(buf, len);
    std::free(buf);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The opening brace, four single values, the tail's opening line, five calls, two lines
    // between the lists, 40 stack words and two closing lines: 55 in all, so the last index is 54.
    ASSERT_EQ(lines.size(), 1u + 4 + 1 + 5 + 2 + 40 + 2);
    EXPECT_EQ(lines[0], "{");
    EXPECT_EQ(lines[1], "  \"final_pc\": \"0x80012345\",");
    EXPECT_EQ(lines[2], "  \"final_ra\": \"0x80010ABC\",");
    EXPECT_EQ(lines[3], "  \"final_sp\": \"0x801FFF02\",");
    EXPECT_EQ(lines[4], "  \"fntrace_seq\": 5,");
    EXPECT_EQ(lines[5], "  \"tail\": [");
    EXPECT_EQ(
        lines[6],
        "    {\"seq\":0,\"frame\":100,\"target\":\"0x80010000\",\"ra\":\"0x80020000\",\"sp\":\"0x801FFF00\","
        "\"a0\":\"0x00000000\",\"a1\":\"0x00000000\"},");
    // The 22 characters end at the first digit of frame 104.
    EXPECT_EQ(lines[10].substr(0, 22), "    {\"seq\":4,\"frame\":1");
    EXPECT_EQ(lines[10].back(), '}') << "the last entry has no comma";
    EXPECT_EQ(lines[11], "  ],");
    EXPECT_EQ(lines[12], "  \"stack\": [");
    // (0x801FFF02 - 64) AND NOT 3 = 0x801FFEC0
    EXPECT_EQ(lines[13], "    {\"addr\":\"0x801FFEC0\",\"val\":\"0x25BAFEC0\"},");
    // The fortieth word: 0x801FFEC0 + 39 * 4 = 0x801FFF5C.
    EXPECT_EQ(lines[52], "    {\"addr\":\"0x801FFF5C\",\"val\":\"0x25BAFF5C\"}");
    EXPECT_EQ(lines[53], "  ]");
    EXPECT_EQ(lines[54], "}");
}

TEST_F(SessionEnd, FinishWritesTheTraceAndTheCompletionLines) {
    // Empties the buffer first, so text printed earlier does not land in the capture and break the
    // prefix check.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(host_session_finish(&cpu_), 0);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the start is compared; the counters that follow are left open.
    EXPECT_EQ(out.rfind("quelvaron runtime: execution completed, PC=0x80012345\n"
                        "quelvaron runtime: [slice diag] slice_fired=",
                        0),
              0u)
        << out;
    // The trace goes to the current directory. Its first line is enough here, as the layout has
    // its own test.
    std::ifstream trace("psx_cps_exit_trace.json");
    std::string first;
    std::getline(trace, first);
    EXPECT_EQ(first, "{");
    // There is no render thread or renderer entry, since this test does not set g_gl_active. Two
    // close_player entries are expected.
    const std::vector<std::string> order = {"replay_shutdown",       "netplay_shutdown", "rewind_shutdown",
                                            "audio_close",           "close_player",     "close_player",
                                            "debug_server_shutdown", "digest_join"};
    EXPECT_EQ(s_calls, order) << "shutdown_runtime in its order";
}

// Every way out of the process shuts the runtime down and then exits: with
// the OpenGL renderer the render thread stops before anything it draws with
// goes, and the renderer after every worker, before the exit-time handlers.
TEST_F(SessionEnd, ShutdownStopsTheRenderThreadFirstAndTheRendererLast) {
    // The shutdown itself must clear this flag, which also leaves it off for the tests that
    // follow.
    g_gl_active = true;
    shutdown_runtime();
    EXPECT_FALSE(g_gl_active);
    const std::vector<std::string> order = {
        "render_thread_stop", "replay_shutdown", "netplay_shutdown",      "rewind_shutdown", "audio_close",
        "close_player",       "close_player",    "debug_server_shutdown", "digest_join",     "gl_shutdown"};
    EXPECT_EQ(s_calls, order);
}

TEST_F(SessionEnd, ExitHaltStopsForInspection) {
    ScopedEnv halt{{"PSX_EXIT_HALT", "1"}};
    // The call runs in a child process, so its exit does not end the test run. The pattern is a
    // regular expression matched against the child's stderr, hence the escaped bracket.
    EXPECT_EXIT(host_session_finish(&cpu_), testing::ExitedWithCode(1),
                "top-level dispatch returned PC=0 \\(abnormal boot exit");
}

TEST_F(SessionEnd, TeardownKeepingTheLobbyInOrder) {
    // Set beforehand so that the last check can show the teardown clearing the request.
    psx_request_return_to_lobby();
    teardown_game_session_keep_lobby();
    // Shorter than the full shutdown: the replay driver, debug server and digest worker are not
    // stopped, and the lobby is neither left nor disconnected.
    const std::vector<std::string> order = {"netplay_shutdown", "rewind_shutdown", "audio_close",
                                            "close_player",     "close_player",    "lobby_forget_launch"};
    EXPECT_EQ(s_calls, order);
    EXPECT_FALSE(psx_return_to_lobby_requested());
}

TEST_F(SessionEnd, RematchLauncherAnswers) {
    struct Case {
        int code;
        int rc;
        std::vector<std::string> tail;
    };
    // Answer 1 leaves the lobby before disconnecting, answer 2 only disconnects; both end with 0.
    const Case cases[] = {
        {1, 0, {"launcher", "lobby_leave", "lobby_disconnect"}},
        {2, 0, {"launcher", "lobby_disconnect"}},
    };
    for (const Case& c : cases) {
        s_calls.clear();
        s_launcher_code = c.code;
        HostStartupOptions o;
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        const int rc = host_session_rematch(&o);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.rc);
        // Guards the iterator arithmetic below, which would step before the beginning of a shorter
        // log. Only the end of the log is compared, so the teardown calls before the launcher need
        // not be listed.
        ASSERT_GE(s_calls.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(s_calls.end() - static_cast<std::ptrdiff_t>(c.tail.size()),
                                           s_calls.end()),
                  c.tail);
        EXPECT_EQ(s_calls.front(), "replay_shutdown") << "the session is torn down first";
    }
}

}  // namespace

// The headset readiness receipt in the test's own working folder, with the
// save-state status and the OpenXR bridge's statistics scripted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fakes/host/fake_clock.h"
#include "fakes/host/fake_openxr_stats.h"
#include "host/frame/frame_neighbours.h"
#include "host/diagnostics/openxr_ready.h"
#include "host/test_support.h"
#include "runtime/state/savestate_poll.h"

namespace fs = std::filesystem;

namespace {

// With status_scripted false, which is the default, the wrapper below hands the call on to the
// real function, so the script takes effect only once a test switches it on.
struct Scripted {
    bool status_scripted = false;
    SavestateStatus status{};
};
Scripted s_script;

}  // namespace

extern "C" {
void __real_savestate_get_status(SavestateStatus* out);
// The names follow the linker's --wrap convention: calls to savestate_get_status from other
// objects arrive here, and the __real_ name reaches the function it replaces.
void __wrap_savestate_get_status(SavestateStatus* out) {
    if (!s_script.status_scripted) return __real_savestate_get_status(out);
    *out = s_script.status;
}
}

namespace {

std::string read_file(const fs::path& p) {
    // A file that cannot be opened gives an empty string, not an error, so callers see a missing
    // receipt as text that does not match.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class OpenxrReady : public testing::Test {
  protected:
    ScopedFakeClock clock_;
    // The running test's name goes into the file name, so tests of this fixture do not share a
    // receipt. The test info is available here because gtest builds the fixture while the test is
    // already current.
    const fs::path path_ = fs::current_path() / ("ready-" + std::string(testing::UnitTest::GetInstance()
                                                                          ->current_test_info()
                                                                          ->name()) +
                                                 ".json");
    void SetUp() override {
        openxr_ready_reset_for_tests();
        s_script = Scripted{};
        s_script.status_scripted = true;
        fake_openxr_stats() = PsxOpenxrStats{};
        // A receipt left by an earlier run has to go, because the reporter refuses a path that
        // already exists. TearDown leaves the file in place.
        fs::remove(path_);
    }
    void TearDown() override {
        s_script = Scripted{};
        fake_openxr_stats() = PsxOpenxrStats{};
    }
    // Ticks `n` VBlanks from `frame`, `ms` apart; returns standard error.
    std::string ticks(uint64_t frame, int n = 1, double ms = 16.0) {
        // Text still buffered from before the call is pushed out first, or it would end up in the
        // capture and break the exact comparisons.
        std::fflush(stderr);
        testing::internal::CaptureStderr();
        for (int i = 0; i < n; ++i) {
            // The clock moves after the tick, so `ms` is the gap to the next tick, also across
            // separate calls.
            openxr_ready_report_tick(frame + static_cast<uint64_t>(i));
            clock_.advance_ms(ms);
        }
        std::fflush(stderr);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(OpenxrReady, UnsetWritesNothing) {
    // Slot 12 is invalid and yields a failure receipt on the first tick when a path is set, so the
    // silence here comes from the missing path alone.
    ScopedEnv env{{"PSX_OPENXR_READY_FILE", std::nullopt}, {"PSX_LOAD_SLOT", "12"}};
    EXPECT_EQ(ticks(1, 100), "");
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(OpenxrReady, ExistingPathIsRefusedOnceAndLeftAlone) {
    { std::ofstream(path_) << "theirs"; }
    ScopedEnv env{{"PSX_OPENXR_READY_FILE", path_.string()}, {"PSX_LOAD_SLOT", "12"}};
    // The whole captured text of 50 ticks is compared, so a second refusal message would fail the
    // test.
    EXPECT_EQ(ticks(1, 50), "quelvaron: refusing existing OpenXR readiness path '" + path_.string() + "'\n");
    EXPECT_EQ(read_file(path_), "theirs");
}

TEST_F(OpenxrReady, InvalidSlotFailsOnTheFirstVblankWithoutASession) {
    ScopedEnv env{{"PSX_OPENXR_READY_FILE", path_.string()}, {"PSX_LOAD_SLOT", "12"}};
    s_script.status = SavestateStatus{4, 0, 1, 0, 2};
    EXPECT_EQ(ticks(7), "");
    const std::string text = read_file(path_);
    // rfind with position 0 returns 0 only if the text starts with the pattern. The pattern stops
    // before the generation's value, which is not compared.
    EXPECT_EQ(text.rfind("{\"schema\":2,\"ready\":0,\"error\":\"state_load_request_invalid\",\"frame\":7,\"openxr\":{"
                         "\"session_generation\":0,\"submitted_session_generation\":0,\"running\":0,\"tracking\":0,"
                         "\"submitted\":0,\"empty\":0,\"failures\":0},\"savestate\":{\"generation\":",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.substr(text.size() - 3), "}}\n");
    // With the file removed, a second receipt from the next ten ticks would show up as a new file.
    fs::remove(path_);
    ticks(8, 10);
    EXPECT_FALSE(fs::exists(path_)) << "one receipt per session";
}

TEST_F(OpenxrReady, StagedLoadThatFailsIsReportedOnceTheServiceSaysSo) {
    ScopedEnv env{{"PSX_OPENXR_READY_FILE", path_.string()}, {"PSX_LOAD_SLOT", "3"}};
    s_script.status = SavestateStatus{10, 1, 1, 0, 0};
    openxr_ready_next_execution();
    openxr_ready_record_load_request(3, nullptr);  // the session staged it
    ticks(1, 5);
    EXPECT_FALSE(fs::exists(path_)) << "the load is still pending";
    // The last value is the slot: 2 here, while slot 3 was requested. The newer generation alone
    // must not count as the answer; the same status with slot 3 below does, and the receipt
    // carries frame 11 of that tick.
    s_script.status = SavestateStatus{11, 0, 0, 1, 2};  // another slot's load
    ticks(6, 5);
    EXPECT_FALSE(fs::exists(path_));
    s_script.status = SavestateStatus{12, 0, 0, 1, 3};
    ticks(11);
    EXPECT_NE(read_file(path_).find("\"ready\":0,\"error\":\"state_load_failed\",\"frame\":11,"), std::string::npos);
}

TEST_F(OpenxrReady, MissingFolderRetriesAboutOnceASecond) {
    const fs::path missing = fs::current_path() / "no-such-folder" / "ready.json";
    // "x" is no slot number, so a failure receipt is due at once and each attempt to write it
    // meets the missing folder.
    ScopedEnv env{{"PSX_OPENXR_READY_FILE", missing.string()}, {"PSX_LOAD_SLOT", "x"}};
    const std::string message = "quelvaron: cannot publish OpenXR startup receipt '" + missing.string() +
                                "': temporary write failed: No such file or directory\n";
    // The ticks fall at 0, 400, 999 and 1009 ms, so the test accepts a retry gap above 999 ms and
    // up to 1009 ms, measured from the first failure.
    EXPECT_EQ(ticks(1, 1, 400.0), message);
    EXPECT_EQ(ticks(2, 1, 599.0), "") << "400 ms later";
    EXPECT_EQ(ticks(3, 1, 10.0), "") << "999 ms later";
    EXPECT_EQ(ticks(4, 1, 10.0), message) << "1009 ms later";
}

TEST_F(OpenxrReady, SuccessNeedsARunningSessionWithAFrameSubmittedAfterTheLoad) {
    // Without a slot there is no load to wait for, and the receipt depends on the session alone.
    ScopedEnv env{{"PSX_OPENXR_READY_FILE", path_.string()}, {"PSX_LOAD_SLOT", std::nullopt}};
    ticks(1, 120);
    EXPECT_FALSE(fs::exists(path_)) << "the bridge is not built: no session, no receipt";

    PsxOpenxrStats& xr = fake_openxr_stats();  // a session runs in the headset
    xr.compiled = xr.enabled = xr.running = xr.tracking = 1;
    xr.session_generation = xr.submitted_session_generation = 1;
    // The tick at frame 121 sees the session for the first time and takes 40 as its starting
    // count. Only a higher count, 41 at frame 122, proves a new frame.
    xr.submitted = 40;
    ticks(121);
    EXPECT_FALSE(fs::exists(path_)) << "frames submitted before the session was seen do not count";
    xr.submitted = 41;
    ticks(122);
    EXPECT_NE(read_file(path_).find("{\"schema\":2,\"ready\":1,\"error\":\"\",\"frame\":122,"), std::string::npos);
}

}  // namespace

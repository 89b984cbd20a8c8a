/*
 * Runs the input-route observer up to its exits and reads back the files it leaves in a capture
 * folder. Some tests admit a route fixture through the session and play frames into the emulated
 * port; others call the observer directly, in the order boundary, input, applied. A finished or
 * failed run leaves the process, so EXPECT_EXIT plays it in a child: files written there stay on
 * disk, while changes to memory are lost and the test goes on from the state before the call.
 * Session, observer and environment are process-wide, so the fixture clears them before and after
 * a test.
 */
#include "runtime/replay/input_route_observer.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/device_harness/device_harness.h"
#include "fakes/replay/fake_route_machine.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/replay/input_route_session.h"
#include "support/test_paths.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

// SetUp and TearDown unset what is listed here. A variable that a test sets but this list lacks
// would leak into the tests that run after it in the same process.
constexpr const char* kObserverVariables[] = {"PSX_INPUT_ROUTE_CAPTURE_DIR",  "PSX_INPUT_ROUTE_CAPTURE_EVERY",
                                              "PSX_INPUT_ROUTE_NEUTRAL_TAIL", "PSX_INPUT_ROUTE_FULL_AUDIT",
                                              "PSX_INPUT_ROUTE_CARD2_SHA256", "PSX_INPUT_ROUTE_PORT2",
                                              "PSX_INPUT_ROUTE_TRACE"};

std::string route_file(const std::string& name) {
    return std::string(test_paths::route_fixtures) + "/" + name;
}

// A missing or empty file makes parse throw, which fails the test at the call.
nlohmann::json json_file(const fs::path& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// A file that cannot be opened gives an empty vector, not an error, so check the size before
// indexing. A blank line would throw, since each line has to be a whole JSON value.
std::vector<nlohmann::json> json_lines(const fs::path& path) {
    std::vector<nlohmann::json> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
}

class InputRouteObserverTest : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : kObserverVariables) unsetenv(v);
        input_route_session_reset_for_tests();
        input_route_observer_reset_for_tests();
        device_harness::reset();
        sio_init();
        fake_route_machine::set_display_disabled(false);
        // Zeroed here and counted up before the word is taken, so boundary 0 falls on runtime
        // frame 1 in the tests that play frames.
        s_frame_count = 0;
        // Named after the running test, so tests do not see each other's captures. TearDown leaves
        // the folder on disk; the removal below clears what an earlier run left, because old
        // output makes the observer refuse to start.
        dir_ = fs::current_path() /
               ("capture_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Set before any init or admission. Tests that need further variables set them in their
        // own body, also ahead of that call.
        setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        for (const char* v : kObserverVariables) unsetenv(v);
        input_route_session_reset_for_tests();
        input_route_observer_reset_for_tests();
    }

    // The host's per-frame order for a digital route: count the frame, take the word, put
    // it on port 1 as a digital pad.
    void play_digital_frames(uint32_t n) {
        sio_set_pad_connected(0, 1);
        for (uint32_t i = 0; i < n; ++i) {
            ++s_frame_count;
            const int32_t word = input_route_session_release_override();
            sio_set_pad_state_slot(0, word);
        }
    }
    // Has no sio calls of its own, unlike the digital loop: the release_dualshock call takes the
    // word and does the pad application.
    void play_dualshock_frames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            ++s_frame_count;
            input_route_session_release_dualshock((uint16_t)input_route_session_release_override());
        }
    }
    fs::path dir_;
};

TEST_F(InputRouteObserverTest, AnObservedRouteCapturesAtItsEndsAndCompletes) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(input_route_session_admit(route_file("v1_300.route").c_str()), 1);
    testing::internal::GetCapturedStdout();
    // 400 is only headroom. The exit comes in pass 301, when boundary 300 is reached and before
    // another sample is delivered; a loop that returned normally would fail the expectation.
    EXPECT_EXIT(play_digital_frames(400), testing::ExitedWithCode(0),
                "exit origin=input_route_capture_complete");

    // What the route supplied and the port delivered: the 300 words, little-endian.
    std::vector<uint8_t> words;
    for (int i = 0; i < 300; ++i) {
        // Rebuilds the fixture's words independently: 0xFFFF, 0xFFFE and so on down to 0xFFF9,
        // then 0xFFFF again at i = 7.
        const uint16_t w = (uint16_t)(0xFFFF - i % 7);
        words.push_back((uint8_t)w);
        words.push_back((uint8_t)(w >> 8));
    }
    uint8_t digest[32];
    SHA256(words.data(), words.size(), digest);
    char hex[65];
    // Size 3 leaves room for two digits and the terminator. The next pass overwrites that
    // terminator, and the last one lands in hex[64].
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);

    const std::vector<nlohmann::json> lines = json_lines(dir_ / "checkpoints.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["frame"], 0);
    EXPECT_EQ(lines[1]["frame"], 300);
    // Pass 1 reports boundary 0 at frame 1, so boundary 300 comes at frame 301.
    EXPECT_EQ(lines[1]["runtime_frame"], 301);
    EXPECT_EQ(lines[1]["applied_words_sha256"], hex);
    EXPECT_EQ(lines[1]["supplied_words_sha256"], hex);
    EXPECT_EQ(lines[1]["sio_samples"], 300);
    EXPECT_EQ(lines[1]["display_disabled"], false);
    EXPECT_EQ(json_file(dir_ / "input-end.json")["applied_words_sha256"], hex);
    const nlohmann::json complete = json_file(dir_ / "complete.json");
    EXPECT_EQ(complete["stop_reason"], "declared_observation_end_before_next_sample");
    EXPECT_EQ(complete["input_frames"], 300);
    EXPECT_TRUE(fs::exists(dir_ / "frame-000000.png"));
    int w = 0, h = 0, n = 0;
    unsigned char* rgb = stbi_load((dir_ / "frame-000300.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rgb[0] + 0, 10);
    // The image has 4 * 2 * 3 = 24 bytes, so index 23 is the last pixel's blue. Adding 0 promotes
    // the byte to int, so a failure prints a number and not a character.
    EXPECT_EQ(rgb[23] + 0, 30);
    stbi_image_free(rgb);
}

TEST_F(InputRouteObserverTest, TheCompletionLineCarriesTheDeliveredDigest) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(input_route_session_admit(route_file("v1_three.route").c_str()), 1);
    testing::internal::GetCapturedStdout();
    // EXPECT_EXIT matches standard error only, so the empty pattern leaves just the exit code to
    // be checked.
    EXPECT_EXIT(play_digital_frames(10), testing::ExitedWithCode(0), "")
        << "the line goes to standard output";
    EXPECT_TRUE(fs::exists(dir_ / "complete.json"));
    // A finished folder refuses the next admission.
    input_route_session_reset_for_tests();
    // The child's exit did not touch this process, which still holds the first admission. Both
    // resets are needed so that the refusal comes from complete.json on disk.
    input_route_observer_reset_for_tests();
    testing::internal::CaptureStderr();
    EXPECT_EQ(input_route_session_admit(route_file("v1_three.route").c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("already holds a finished capture"),
              std::string::npos);
}

TEST_F(InputRouteObserverTest, AFailedObservedRunRecordsItsExitOrigin) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(input_route_session_admit(route_file("v1_three.route").c_str()), 1);
    testing::internal::GetCapturedStdout();
    auto wrong_word = [] {
        sio_set_pad_connected(0, 1);
        // Has no bound of its own: the observer's exit on the wrong word is what ends it.
        for (;;) {
            const int32_t word = input_route_session_release_override();
            sio_set_pad_state_slot(0, word ^ 0x10);  // the port does not get what the route gave
        }
    };
    // The pattern needs both messages in this order; (.|\n)* lets other lines stand between them.
    EXPECT_EXIT(wrong_word(), testing::ExitedWithCode(3),
                "SIO delivery differs from digital route\n(.|\n)*exit origin=input_route_capture_failed");
}

TEST_F(InputRouteObserverTest, TailCapturesEverySixtyFrames) {
    setenv("PSX_INPUT_ROUTE_CAPTURE_EVERY", "1000", 1);
    setenv("PSX_INPUT_ROUTE_NEUTRAL_TAIL", "180", 1);
    ASSERT_EQ(input_route_observer_init(100), 1);
    auto run = [] {
        for (uint32_t b = 0;; ++b) {
            input_route_observer_boundary(b, b + 1);
            input_route_observer_input(0xFFFF);
            input_route_observer_applied(0xFFFF, 1, 0);
        }
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    std::vector<uint32_t> frames;
    for (const nlohmann::json& line : json_lines(dir_ / "checkpoints.jsonl")) frames.push_back(line["frame"]);
    // The end is 100 + 180 = 280. Frame 60 is absent because the sixty-frame step applies only in
    // the tail, where 120, 180 and 240 are its multiples; 0, the route's end at 100 and the final
    // 280 are captured as well. The interval of 1000 is never reached.
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 100, 120, 180, 240, 280}));
    EXPECT_EQ(json_lines(dir_ / "checkpoints.jsonl").back()["neutral_tail_ticks"], 180);
}

TEST_F(InputRouteObserverTest, DiscrepanciesAndOldOutputsAreFatal) {
    setenv("PSX_INPUT_ROUTE_NEUTRAL_TAIL", "5", 1);
    ASSERT_EQ(input_route_observer_init(2), 1);
    auto after_route = [] {
        for (uint32_t b = 0; b < 3; ++b) {
            input_route_observer_boundary(b, b);
            // The route has two frames, so b = 2 is the first sample of the tail, and there one
            // cleared bit is enough to be fatal.
            input_route_observer_input(b < 2 ? 0xFFFF : 0xFFFE);
            input_route_observer_applied(0xFFFF, 1, 0);
        }
    };
    EXPECT_EXIT(after_route(), testing::ExitedWithCode(3),
                "input route observation failed: post-input sample was not neutral");
    // The loop above ran in a child, so in this process nothing has been supplied or delivered
    // yet. That is also why boundary 1 is wrong in the next check.
    EXPECT_EXIT(input_route_observer_applied(0xFFFE, 1, 0), testing::ExitedWithCode(3),
                "SIO delivery differs from digital route");
    EXPECT_EXIT(input_route_observer_boundary(1, 1), testing::ExitedWithCode(3),
                "boundary does not follow exact SIO delivery count");
    input_route_observer_reset_for_tests();
    // The reset clears memory but not the folder, which still holds output from the runs above.
    EXPECT_EXIT(input_route_observer_init(2), testing::ExitedWithCode(3), "cannot create new output");
    setenv("PSX_INPUT_ROUTE_CAPTURE_DIR", "", 1);
    EXPECT_EQ(input_route_observer_init(2), 0);
}

TEST_F(InputRouteObserverTest, ADisabledDisplayGivesOneBlackPixel) {
    fake_route_machine::set_display_disabled(true);
    ASSERT_EQ(input_route_observer_init(5), 1);
    input_route_observer_boundary(0, 1);
    // Copies the element: the vector is a temporary that is gone after this statement, so a
    // reference would dangle.
    const nlohmann::json line = json_lines(dir_ / "checkpoints.jsonl")[0];
    EXPECT_EQ(line["display_disabled"], true);
    EXPECT_EQ(line["width"], 1);
    int w = 0, h = 0, n = 0;
    unsigned char* rgb = stbi_load((dir_ / "frame-000000.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w * h, 1);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
    stbi_image_free(rgb);
}

TEST_F(InputRouteObserverTest, DualShockRoutesCheckTheCardsFirst) {
    // No card variables: both slots must be empty (they are here), and the identities file says so.
    ASSERT_EQ(input_route_observer_dualshock_init(2), 1);
    const nlohmann::json cards = json_file(dir_ / "initial-cards.json");
    EXPECT_EQ(cards, nlohmann::json::parse(
                         R"({"card1_present":false,"card2_present":false,"card1_sha256":null,"bytes":0})"));
    // A second init needs both a reset and an empty folder. Without them the exit below could come
    // from the old output and not from the identity.
    input_route_observer_reset_for_tests();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("PSX_INPUT_ROUTE_CARD2_SHA256", "ABC", 1);
    // A SHA-256 in hex has 64 digits; this value has three.
    EXPECT_EXIT(input_route_observer_dualshock_init(2), testing::ExitedWithCode(3),
                "invalid initial card identity");
}

TEST_F(InputRouteObserverTest, FullAuditWritesOneRowPerBoundary) {
    setenv("PSX_INPUT_ROUTE_FULL_AUDIT", "1", 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(input_route_session_admit(route_file("v3_dual.route").c_str()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EXIT(play_dualshock_frames(5), testing::ExitedWithCode(0), "");
    std::ifstream in(dir_ / "applied-input-boundaries.bin", std::ios::binary);
    std::vector<uint8_t> rows((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two rows of 32 bytes, for boundaries 1 and 2. Boundary 0 has no row, as nothing was
    // delivered before it. The five frames played are headroom; the third reaches the end.
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(rows[0], 1);  // boundary 1
    EXPECT_EQ(rows[4], 2);  // host frame 2 (boundary 0 was frame 1)
    EXPECT_EQ(rows[12], 1);
    EXPECT_EQ(rows[13], 2);
    EXPECT_EQ(rows[16], 0xFF);  // port 1 buttons, then centred sticks
    EXPECT_EQ(rows[18], 128);
    // Offset 32 starts the second row, whose first byte is again the boundary number.
    EXPECT_EQ(rows[32], 2);
    const nlohmann::json complete = json_file(dir_ / "complete.json");
    EXPECT_EQ(complete["runtime_boundary_rows"], 2);
    EXPECT_EQ(complete["full_applied_original_frames"], 2);
    EXPECT_EQ(complete["controller_profile"], "nymashock-2.9.1-dualshock-neutral-analog");
    EXPECT_EQ(complete["full_applied_input_schema"].get<std::string>().size(), 24u);
}

TEST_F(InputRouteObserverTest, FullAuditOrderingViolationsAreFatal) {
    setenv("PSX_INPUT_ROUTE_FULL_AUDIT", "1", 1);
    ASSERT_EQ(input_route_observer_dualshock_init(4), 1);
    input_route_observer_boundary(0, 10);
    input_route_observer_source_frame(1);
    // Frame 1 was accepted just above, so this repeat is the duplicate. It happens in the child,
    // and here the audit stays at one source frame and can go on.
    EXPECT_EXIT(input_route_observer_source_frame(1), testing::ExitedWithCode(3),
                "full audit missing/duplicate/out-of-order source frame");
    const uint8_t centred[4] = {128, 128, 128, 128};
    input_route_observer_dualshock_input(0xFFFF, centred, 0);
    // Puts the port in the very state that the applied call reports, so the host frame is the only
    // thing wrong at the next boundary.
    sio_set_pad_connected(0, 1);
    sio_set_pad_config_capable(0, 1);
    sio_set_pad_state_slot(0, 0xFFFF);
    sio_set_pad_sticks(0, 128, 128, 128, 128);
    input_route_observer_dualshock_applied(0xFFFF, centred, 1, 1, 0);
    // Boundary 0 was at host frame 10, so boundary 1 belongs at 11; 12 is one frame late.
    EXPECT_EXIT(input_route_observer_boundary(1, 12), testing::ExitedWithCode(3),
                "full audit application is early or late from the boot boundary");
}

// As the debug server drives it (the release admission refuses the trace).
TEST_F(InputRouteObserverTest, ATracedRunExportsTheDeviceEventsAtItsEnd) {
    setenv("PSX_INPUT_ROUTE_TRACE", "1", 1);
    ASSERT_EQ(input_route_observer_init(1), 1);
    auto run = [] {
        input_route_observer_boundary(0, 1);
        input_route_observer_input(0xFFFF);
        input_route_observer_applied(0xFFFF, 1, 0);
        // The route has one frame, so this boundary is its end: the events are exported and the
        // process exits here.
        input_route_observer_boundary(1, 2);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(json_file(dir_ / "device-events.json"),
              nlohmann::json::parse(fake_route_machine::kDeviceEvents));
    EXPECT_TRUE(fs::exists(dir_ / "complete.json"));
}

TEST_F(InputRouteObserverTest, ResumeAndPortTwoRules) {
    ASSERT_EQ(input_route_observer_init(3), 1);
    EXPECT_EXIT(input_route_observer_port2_input(0xFFFF), testing::ExitedWithCode(3),
                "P2 input used without a two-pad route");
    // The interval is 3, so 2 is the last delivery count a run can resume from, as the accepted
    // call below shows.
    EXPECT_EXIT(input_route_observer_resume(3), testing::ExitedWithCode(3),
                "resume is past the observation interval");
    input_route_observer_resume(2);
    input_route_observer_boundary(2, 5);  // resumed at delivery 2: boundary 2 follows
    EXPECT_EQ(input_route_observer_checkpoint_active(), 0);

    input_route_observer_reset_for_tests();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("PSX_INPUT_ROUTE_FULL_AUDIT", "1", 1);
    ASSERT_EQ(input_route_observer_dualshock_init(2), 1);
    // Zero lies inside the interval, so the refusal comes from the full audit alone.
    EXPECT_EXIT(input_route_observer_resume(0), testing::ExitedWithCode(3),
                "full audit resume requires its verified actual observer checkpoint");

    input_route_observer_reset_for_tests();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(input_route_observer_two_digital_init(2), 1);
    // The word stays pending in this process, since the failing application below runs in a child.
    input_route_observer_port2_input(0xFFF7);
    EXPECT_EXIT(input_route_observer_port2_applied(0xFFFF, 1, 0), testing::ExitedWithCode(3),
                "SIO delivery differs from P2 route");
    // Boundary 0 is the right first number after an init. It fails here because a port 2 word was
    // supplied and never applied.
    EXPECT_EXIT(input_route_observer_boundary(0, 1), testing::ExitedWithCode(3),
                "boundary does not follow exact SIO delivery count");
}

}  // namespace

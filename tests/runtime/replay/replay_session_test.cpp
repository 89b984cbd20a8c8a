/*
 * Drives the replay session frame by frame against a fake host and checks recording, playback,
 * refusals and the verdict files. A call to the session's boundary function stands for one frame:
 * it takes the player's input and returns 1 when the session supplied the frame's input. Starting
 * and stopping are requests that take effect at a boundary, so tests follow them with one more
 * call. The fake host holds the RAM, cycle count, state digests and identity; tests change these
 * between recording and playback to provoke a divergence or a refusal. Shutdown ends whatever is
 * still running.
 */
#include "runtime/replay/replay_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fakes/replay/fake_replay_host.h"
#include "runtime/replay/replay_file.h"
#include "support/test_paths.h"

namespace {

// The resting position of the four stick axes; together with buttons 0xFFFF this is idle input.
const uint8_t kCentre[4] = {128, 128, 128, 128};

// Gives an empty string when the file is missing, so a verdict that was not written shows up as a
// failed comparison or parse.
std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

// Drives `frames` boundaries with a button pattern; returns how many the session supplied.
int drive(int frames, uint16_t (*buttons)(int) = nullptr) {
    int supplied = 0;
    for (int i = 0; i < frames; ++i) {
        // With no pattern the buttons stay at 0xFFFF. The fake cycle count is not advanced here,
        // so tests that compare cycles set it themselves or use record() and play().
        uint16_t out = 0;
        uint8_t sticks[4];
        supplied += replay_session_boundary(buttons ? buttons(i) : 0xFFFF, kCentre, &out, sticks);
    }
    return supplied;
}

// Clears bits 4 and 5 in turn, changing every 7 frames: frames 0-6 give 0xFFFF, 7-13 0xFFEF, 14-20
// 0xFFDF, 21-27 0xFFCF, and frame 28 starts over. Playback can therefore be checked from the frame
// number alone.
uint16_t pattern(int i) {
    return (uint16_t)(0xFFFF ^ (((i / 7) & 3) << 4));
}

// Gives a test a freshly installed fake host with uniform RAM, plus helpers that record and replay
// the same known pattern. The helpers move the clock by 1000 cycles a frame, so end cycles can be
// worked out by hand.
class ReplaySessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_replay_host_install();
        // Uniform contents of the full RAM size, so a single flipped bit later is a difference the
        // page comparison can count.
        g_fake_replay.ram.assign(kReplayRamBytes, 0x33);
    }
    // The session is global; one left running by a test would make the next test's start request
    // fail.
    void TearDown() override { replay_session_shutdown(); }

    // Records `frames` frames of the pattern into `path` from an anchor.
    void record(const char* path, int frames) {
        ASSERT_EQ(replay_session_record_to(path), 1);
        // The request alone records nothing: the session waits for the next boundary to take its
        // anchor.
        EXPECT_EQ(replay_session_state(), kReplayRecordWait);
        for (int i = 0; i < frames; ++i) {
            uint16_t out;
            uint8_t sticks[4];
            ASSERT_EQ(replay_session_boundary(pattern(i), kCentre, &out, sticks), 1) << i;
            // The clock moves after the boundary, so frame i is seen at the start cycle plus i *
            // 1000.
            g_fake_replay.cycle += 1000;
        }
        // The toggle only asks for a stop. The boundary below carries it out, returns 0 because
        // its input is not part of the recording, and leaves the file written.
        replay_session_toggle_record();
        uint16_t out;
        uint8_t sticks[4];
        EXPECT_EQ(replay_session_boundary(0xFFFF, kCentre, &out, sticks), 0);
        ASSERT_EQ(replay_session_state(), kReplayIdle);
        ASSERT_TRUE(exists(path)) << fake_replay_last_notice();
    }

    // Plays `path` back from the recorded start and runs it to its end with idle input.
    int play(const char* path, int frames, uint64_t start_cycle) {
        // Playback has to begin at the cycle where the recording began; a different start shows up
        // as a cycle difference at the end.
        g_fake_replay.cycle = start_cycle;
        // -1 means refused, which keeps it apart from a playback that supplied no frames.
        if (!replay_session_play_file(path)) return -1;
        int supplied = 0;
        // At most frames + 2 calls, so a playback that fails to end gives a wrong result instead
        // of an endless loop.
        for (int i = 0; i <= frames + 1 && replay_session_state() != kReplayIdle; ++i) {
            uint16_t out = 0;
            uint8_t sticks[4];
            // Only supplied frames are compared and advance the clock. The boundary that ends
            // playback does neither, so the final cycle is the start plus 1000 per frame.
            if (replay_session_boundary(0xFFFF, kCentre, &out, sticks)) {
                EXPECT_EQ(out, pattern(supplied)) << supplied;
                ++supplied;
                g_fake_replay.cycle += 1000;
            }
        }
        return supplied;
    }
};

TEST_F(ReplaySessionTest, StoppingEarlyCancelsOrSavesNothing) {
    // With the anchor refused the session stays in its waiting state, and the three boundaries
    // supply nothing.
    g_fake_replay.anchor_result = 0;
    ASSERT_EQ(replay_session_record_to("a.psxrpl"), 1);
    EXPECT_EQ(drive(3), 0);
    EXPECT_EQ(replay_session_toggle_record(), 1);
    // The anchor would succeed again by now, so the cancel notice shows that the pending stop is
    // honoured before a recording can begin.
    g_fake_replay.anchor_result = 1;
    drive(1);
    EXPECT_EQ(fake_replay_last_notice(), "Replay cancelled");
    EXPECT_EQ(replay_session_state(), kReplayIdle);

    // The same path can be used again because the cancelled attempt wrote no file.
    ASSERT_EQ(replay_session_record_to("a.psxrpl"), 1);
    drive(1);
    EXPECT_EQ(fake_replay_last_notice(), "Recording replay");
    replay_session_toggle_record();
    // Frame 0 was recorded by the call above: stopping now saves one frame; stop at frame 0
    // needs a stop before the first recorded boundary.
    drive(1);
    EXPECT_EQ(fake_replay_last_notice(), "Replay saved: a");

    g_fake_replay.anchor_result = 0;
    ASSERT_EQ(replay_session_record_to("b.psxrpl"), 1);
    drive(1);
    g_fake_replay.anchor_result = 1;
    replay_session_shutdown();  // state 1: dropped
    EXPECT_FALSE(exists("b.psxrpl"));
    // A power-on recording does not pass through the waiting state: stopped before its first
    // boundary it reports that nothing was recorded, not that it was cancelled.
    ASSERT_EQ(replay_session_record_power_on("b.psxrpl"), 1);
    replay_session_toggle_record();
    drive(1);
    EXPECT_EQ(fake_replay_last_notice(), "Replay not saved: nothing was recorded");
    EXPECT_FALSE(exists("b.psxrpl"));
    EXPECT_EQ(replay_session_record_to("a.psxrpl"), 0) << "an existing file is never a target";
}

TEST_F(ReplaySessionTest, PlaybackInSyncChecksDigestsAndWritesTheVerdict) {
    record("r.psxrpl", 200);
    replay_session_set_verdict_path("v.json");
    testing::internal::CaptureStdout();
    // 200 frames of 1000 cycles from cycle 1000 end at 201000, the figure expected twice in the
    // printed line.
    EXPECT_EQ(play("r.psxrpl", 200, 1000), 200);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(replay_session_last_result(), kReplayResultInSync);
    EXPECT_EQ(fake_replay_last_notice(), "Replay finished (in sync)");
    EXPECT_NE(out.find("replay_end: frames=200 result=in_sync cycle=201000 recorded_cycle=201000 differing_pages=0 "
                       "digests_checked=4 first_divergence=-1 divergence_parts=none"),
              std::string::npos)
        << out;
    const auto v = nlohmann::json::parse(read_text("v.json"));
    EXPECT_EQ(v["result"], "in_sync");
    EXPECT_EQ(v["digests_checked"], 4);
    // The settings of the recording are applied once and the player's own restored once, so a
    // playback leaves no changed settings behind.
    EXPECT_EQ(g_fake_replay.settings_applied, 1);
    EXPECT_EQ(g_fake_replay.settings_restored, 1);
}

// A session's end between two boundaries (a disc change ends the replay there) keeps the
// frames up to the last boundary, whose state is the end checkpoint: the replay plays in sync.
TEST_F(ReplaySessionTest, StopBetweenBoundariesKeepsTheFramesUpToTheLastOne) {
    ASSERT_EQ(replay_session_record_to("r.psxrpl"), 1);
    for (int i = 0; i < 50; ++i) {
        uint16_t out;
        uint8_t sticks[4];
        ASSERT_EQ(replay_session_boundary(pattern(i), kCentre, &out, sticks), 1) << i;
        g_fake_replay.cycle += 1000;
    }
    testing::internal::CaptureStdout();
    // Shutdown comes after the clock has moved past the last boundary. The end checkpoint still
    // belongs to that boundary, at cycle 50000, which is where 49 frames from cycle 1000 arrive.
    replay_session_shutdown();
    const std::string out = testing::internal::GetCapturedStdout();
    // Frame 49 opened an eighth step; 49 frames of the pattern hold seven.
    EXPECT_NE(out.find("replay_recorded: path=r.psxrpl frames=49 steps=7"), std::string::npos) << out;
    EXPECT_EQ(play("r.psxrpl", 49, 1000), 49);
    EXPECT_EQ(replay_session_last_result(), kReplayResultInSync) << fake_replay_last_notice();
}

// The picture's memory is machine state like the rest (the same under every
// renderer): a divergence in "av" alone, with RAM and the cycle count matching
// at the end, is no success; neither is one in RAM.
TEST_F(ReplaySessionTest, DivergenceInAvAloneOrInRamIsOutOfSync) {
    record("r.psxrpl", 130);
    // Changed after recording and constant from then on, so the very first comparison, at frame 0,
    // already differs. 99 is printed as 00000063.
    g_fake_replay.digest[1] = 99;
    replay_session_set_verdict_path("v.json");
    testing::internal::CaptureStdout();
    EXPECT_EQ(play("r.psxrpl", 130, 1000), 130);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("replay_diverged: frame=0 parts=av core=00000001/00000001 av=00000063/00000002 "
                       "aux=00000003/00000003 ext=00000004/00000004"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("result=out_of_sync"), std::string::npos) << out;
    EXPECT_EQ(replay_session_last_result(), kReplayResultOutOfSync);
    const auto v = nlohmann::json::parse(read_text("v.json"));
    // The verdict file says "diverged" where the printed line says out_of_sync; the two use
    // different words for this outcome.
    EXPECT_EQ(v["result"], "diverged");
    EXPECT_EQ(v["divergence_parts"], "av");
    replay_session_set_verdict_path(nullptr);

    // With the digest back to its recorded value, the RAM and the cycle count are the only things
    // left that can differ.
    g_fake_replay.digest[1] = 2;
    // The two offsets are far enough apart to be counted as two pages.
    g_fake_replay.ram[5000] ^= 1;
    g_fake_replay.ram[9000] ^= 1;
    // Starting 3 cycles late and adding the same 1000 per frame leaves exactly +3 at the end.
    EXPECT_EQ(play("r.psxrpl", 130, 1003), 130);
    EXPECT_EQ(replay_session_last_result(), kReplayResultOutOfSync);
    EXPECT_EQ(fake_replay_last_notice(), "Replay finished (out of sync: 2 RAM pages, cycle +3)");
}

TEST_F(ReplaySessionTest, TakeoverArmsOnlyAfterIdleInput) {
    record("r.psxrpl", 50);
    ASSERT_EQ(replay_session_play_file("r.psxrpl"), 1);
    // A second request is refused and leaves the running playback alone.
    EXPECT_EQ(replay_session_play_file("r.psxrpl"), 0);
    EXPECT_EQ(replay_session_play_slot(0), 0);
    EXPECT_EQ(fake_replay_last_notice(), "Replay not played: a replay is already recording or playing");
    uint16_t out;
    uint8_t sticks[4];
    // One axis 72 away from the centre while the buttons stay idle, so the sticks alone must be
    // enough to take over.
    const uint8_t pushed[4] = {128, 200, 128, 128};
    EXPECT_EQ(replay_session_boundary(0xFFFF, pushed, &out, sticks), 1);  // load completes
    // Input held since before playback, for example from choosing the replay, must not end it at
    // once. Takeover therefore waits for one idle boundary.
    EXPECT_EQ(replay_session_boundary(0xFFEF, kCentre, &out, sticks), 1);  // held: not armed
    EXPECT_EQ(replay_session_boundary(0xFFFF, kCentre, &out, sticks), 1);  // idle: armed
    // The same stick position that was ignored during loading now stops playback, and the return
    // of 0 leaves this frame to the player.
    EXPECT_EQ(replay_session_boundary(0xFFFF, pushed, &out, sticks), 0);
    EXPECT_EQ(replay_session_last_result(), kReplayResultStopped);
    EXPECT_EQ(fake_replay_last_notice(), "Playback stopped: you have control");
}

TEST_F(ReplaySessionTest, LengthLimitsStopAndSave) {
    g_fake_replay.ram.clear();  // no 2 MiB copy per frame: the limits are what is tested
    ASSERT_EQ(replay_session_record_to("steps.psxrpl"), 1);
    int frames = 0;
    for (;; ++frames) {
        uint16_t out;
        uint8_t sticks[4];
        // The button changes with every frame, so a frame costs one step. The loop ends at the
        // first refused boundary, so frames counts the accepted ones: 65536 frames are 65536
        // steps.
        if (!replay_session_boundary((uint16_t)(frames & 1 ? 0xFFEF : 0xFFFF), kCentre, &out, sticks)) break;
    }
    EXPECT_EQ(frames, 65536);
    // Second from the end, because the notice about the saved file comes after the one about the
    // limit.
    EXPECT_EQ(g_fake_replay.notices[g_fake_replay.notices.size() - 2], "Replay stopped: length limit reached");
    EXPECT_TRUE(exists("steps.psxrpl"));

    g_fake_replay.digests_on = false;
    ASSERT_EQ(replay_session_record_to("long.psxrpl"), 1);
    for (frames = 0;; ++frames) {
        uint16_t out;
        uint8_t sticks[4];
        // Constant input adds no new steps, so this run goes past 65536 frames and is ended by the
        // limit on frames instead.
        if (!replay_session_boundary(0xFFFF, kCentre, &out, sticks)) break;
    }
    EXPECT_EQ(frames, 1000000);
    EXPECT_TRUE(exists("long.psxrpl"));
}

TEST_F(ReplaySessionTest, PowerOnRecordingKeepsAValidPartialCopy) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(replay_session_record_power_on("boot.psxrpl"), 1);
    // One boundary more than 1800, since a frame is complete only when the next boundary arrives.
    // The 1800 calls further down bring the total to 3601 and the second copy to 3600 frames.
    for (int i = 0; i < 1801; ++i) drive(1);
    ASSERT_TRUE(exists("boot.partial.psxrpl"));
    // The temporary name must be gone once the partial copy is in place under its own name.
    EXPECT_FALSE(exists("boot.partial.psxrpl.tmp"));
    for (int i = 0; i < 1800; ++i) drive(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("replay_partial: path=boot.partial.psxrpl frames=1800\n"), std::string::npos);
    EXPECT_NE(out.find("replay_partial: path=boot.partial.psxrpl frames=3600\n"), std::string::npos);
    std::FILE* f = std::fopen("boot.partial.psxrpl", "rb");
    ASSERT_NE(f, nullptr);
    auto id = std::make_unique<ReplayFileIdentity>();
    auto header = std::make_unique<ReplayHeader>();
    // The reader takes bare pointers without lengths, so the arrays must have room for the
    // format's maximum counts, however short the file is.
    std::vector<ReplayStep> steps(kReplayMaxSteps);
    std::vector<ReplayMarker> markers(kReplayMaxMarkers);
    std::vector<ReplayCheckpoint> checkpoints(kReplayMaxCheckpoints);
    // Returns null on success, so this checks that the partial copy is a complete, readable replay
    // by itself.
    EXPECT_EQ(input_route_v3_read_impl_capacity(f, id.get(), steps.data(), markers.data(), checkpoints.data(),
                                                header.get()),
              nullptr);
    std::fclose(f);
    EXPECT_EQ(id->frame_count, 3600u);
    EXPECT_EQ(header->card_mask, 1u);
    // Shutting down during a recording saves it under its final name, after which the partial copy
    // is removed.
    replay_session_shutdown();
    EXPECT_TRUE(exists("boot.psxrpl"));
    EXPECT_FALSE(exists("boot.partial.psxrpl"));
}

TEST_F(ReplaySessionTest, RefusalsBecomeFailedVerdicts) {
    // An earlier run's verdict at the same path is replaced, never left standing.
    {
        std::FILE* stale = std::fopen("missing.json", "w");
        ASSERT_NE(stale, nullptr);
        std::fputs("{\"result\": \"in_sync\"}\n", stale);
        std::fclose(stale);
    }
    replay_session_set_verdict_path("missing.json");
    EXPECT_EQ(replay_session_play_file("absent.psxrpl"), 0);
    EXPECT_EQ(replay_session_last_result(), kReplayResultFailed);
    EXPECT_EQ(fake_replay_last_notice(), "Replay not played: cannot open the file");
    EXPECT_EQ(nlohmann::json::parse(read_text("missing.json"))["reason"], "Replay not played: cannot open the file");

    replay_session_set_verdict_path(nullptr);
    EXPECT_EQ(replay_session_play_slot(3), 0);
    EXPECT_EQ(fake_replay_last_notice(), "Replay not played: that slot is empty");

    record("r.psxrpl", 10);
    // The host's identity is changed after the recording, so the file carries the old boot mode
    // and the running machine the new one.
    std::strcpy(g_fake_replay.identity.boot_mode, "hle");
    EXPECT_EQ(replay_session_play_file("r.psxrpl"), 0);
    EXPECT_EQ(fake_replay_last_notice(), "Replay not played: it was recorded with a different boot mode");
    // The boot mode still differs here, yet the notice is about the disc: the disc is compared
    // first.
    std::strcpy(g_fake_replay.identity.disc_serial, "SLUS-00002");
    EXPECT_EQ(replay_session_play_file("r.psxrpl"), 0);
    EXPECT_EQ(fake_replay_last_notice(), "Replay not played: it was recorded on a different game or disc image");
}

// One verdict per result, compared with its golden file and parsed as JSON.
TEST_F(ReplaySessionTest, VerdictFilesMatchTheirGoldens) {
    // Recorded once and played by the cases below; its 70 frames run from cycle 1000 to 71000.
    record("r.psxrpl", 70);
    std::strcpy(g_fake_replay.identity.build_pin, "fedcba9876543210fedcba9876543210fedcba98");
    g_fake_replay.product = "codegen=00001234\nplatform=linux-x64\n";
    uint16_t out;
    uint8_t sticks[4];
    const uint8_t pushed[4] = {128, 128, 20, 128};
    // The run functions are plain pointers, so their lambdas cannot capture. The stopped case
    // needs the local stick buffers and therefore has no function; the loop plays it in its else
    // branch.
    const struct {
        const char* result;
        void (*run)();
    } cases[] = {
        {"incomplete",
         [] {
             // Five of 70 frames, then a shutdown in the middle of playback.
             replay_session_play_file("r.psxrpl");
             drive(5);
             replay_session_shutdown();
         }},
        {"in_sync",
         [] {
             g_fake_replay.cycle = 71000;  // the recording's end cycle; the fake clock stands still
             // 80 boundaries are more than the 70 recorded frames, so playback reaches its end.
             replay_session_play_file("r.psxrpl"), drive(80);
         }},
        {"diverged",
         [] {
             // Entries 0 and 3 are the parts printed as core and ext in the divergence line. The
             // flipped RAM bit and a cycle 5 past the recorded end add the other two kinds of
             // difference.
             g_fake_replay.digest[0] = 7;
             g_fake_replay.digest[3] = 9;
             g_fake_replay.ram[100] ^= 1;
             g_fake_replay.cycle = 71005;
             replay_session_play_file("r.psxrpl"), drive(80);
             g_fake_replay.ram[100] ^= 1;
         }},
        {"stopped_by_input", nullptr},
        {"failed", [] { replay_session_play_file("we\"ird\\\x01.psxrpl"); }},
    };
    for (const auto& c : cases) {
        // Installed again for each case, so digests changed by the diverged case do not reach the
        // next one. The pin and product text are then set again to the fixed values the golden
        // files expect.
        fake_replay_host_install();
        g_fake_replay.ram.assign(kReplayRamBytes, 0x33);
        std::strcpy(g_fake_replay.identity.build_pin, "fedcba9876543210fedcba9876543210fedcba98");
        g_fake_replay.product = "codegen=00001234\nplatform=linux-x64\n";
        g_fake_replay.cycle = 1000;
        // The result word names both the verdict written here and the golden file it is compared
        // with.
        const std::string verdict = std::string(c.result) + ".json";
        replay_session_set_verdict_path(verdict.c_str());
        testing::internal::CaptureStdout();
        if (c.run) {
            c.run();
        } else {
            replay_session_play_file("r.psxrpl");
            // This idle boundary arms the takeover; the pushed stick in the next call then stops
            // playback.
            replay_session_boundary(0xFFFF, kCentre, &out, sticks);
            replay_session_boundary(0xFFFF, pushed, &out, sticks);
        }
        // The printed lines are captured only to keep them out of the test output; the file is
        // what is checked.
        testing::internal::GetCapturedStdout();
        const std::string text = read_text(verdict);
        EXPECT_EQ(text, read_text(std::string(test_paths::replay_golden) + "/" + verdict)) << c.result;
        // ordered_json keeps the keys in file order. The default json type sorts them, and the
        // check for "schema" as the first key would then say nothing about the file.
        const auto json = nlohmann::ordered_json::parse(text);
        EXPECT_EQ(json["result"], c.result);
        EXPECT_EQ(json.begin().key(), "schema");
        EXPECT_EQ(text.back(), '\n');
    }
}

}  // namespace

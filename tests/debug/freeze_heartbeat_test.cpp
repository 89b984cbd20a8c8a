/*
 * Tests the freeze watchdog from its parts up to whole runs. The window classifier, the
 * distinct-function count and the dump policy are called directly with made-up samples. The later
 * tests attach a thread, set the global frame and instruction counters by hand, call the tick, and
 * read back the heartbeat and dump files from the current directory. Those tests count every dump
 * found there, so each needs a directory without earlier dumps. The requested dump frame is parsed
 * once per process, so the tests that set it need a process of their own.
 */
#include "debug/freeze_heartbeat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/machine/fatal.h"
#include "debug/server/debug_frame_history.h"
#include "debug/server/debug_server.h"
#include "host/frame/vblank_routine.h"
#include "runtime/execution/interpreter.h"
#include "runtime/include/cpu_state.h"
#include "runtime/machine/clock.h"

namespace freeze_heartbeat_cases {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so the text checks that follow fail instead
// of throwing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<fs::path> dumps(void) {
    std::vector<fs::path> found;
    // Searching backwards from position 0 can only match at the start of the name, so this is a
    // prefix test; the heartbeat file does not match it.
    for (const auto& entry : fs::directory_iterator(fs::current_path()))
        if (entry.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) found.push_back(entry.path());
    return found;
}

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

// A window of 20 samples: frames from `first` advancing by `step` in all,
// re-entry blocks rising by `reentry`, and the same place throughout unless
// `moving`.
std::vector<FreezeWindowSample> window(uint64_t first, uint64_t advanced, uint64_t reentry, bool moving) {
    std::vector<FreezeWindowSample> w(20);
    // Dividing by 19, the steps between 20 samples, puts the last sample exactly on the total:
    // with 9 frames from 100, sample 10 is 100 + 90 / 19 = 104 and sample 19 is 109.
    for (uint32_t i = 0; i < 20; i++)
        w[i] = FreezeWindowSample{first + advanced * i / 19, reentry * i / 19, moving ? i : 7u, 0x80010000u, 0x80020000u};
    return w;
}

int32_t movie_playing(uint32_t) {
    return 1;
}
int32_t no_movie(uint32_t) {
    return 0;
}

// Rows sit on both sides of each limit: 9 frames over the window are slow and 10 are not; 200010 /
// 10 = 20,001 re-entries a frame are a storm and 20,000 are not. Those rows use a moving place, so
// that a spin cannot be the verdict.
TEST(FreezeHeartbeatTest, ClassifiesWedgesOverTheWindow) {
    struct Case {
        const char* what;
        std::vector<FreezeWindowSample> w;
        // Number of distinct functions seen, or -1 when unknown; a pinned place then counts as a
        // spin without it.
        int32_t diversity;
        // May be null, which classifies a pinned place as if no movie were playing.
        int32_t (*mdec)(uint32_t);
        int32_t kind;
    } cases[] = {
        {"frame not advanced", window(100, 0, 0, true), -1, nullptr, FREEZE_WEDGE_HARD},
        {"frame went back", {FreezeWindowSample{9, 0, 0, 0, 0}, FreezeWindowSample{8, 0, 1, 0, 0}}, -1, nullptr,
         FREEZE_WEDGE_HARD},
        {"9 frames", window(100, 9, 0, true), -1, nullptr, FREEZE_WEDGE_SLOW_FRAMES},
        {"10 frames", window(100, 10, 0, true), -1, nullptr, FREEZE_WEDGE_NONE},
        {"20,001 re-entries a frame", window(100, 10, 200010, true), -1, nullptr, FREEZE_WEDGE_REENTRY_STORM},
        {"20,000 re-entries a frame", window(100, 10, 200000, true), -1, nullptr, FREEZE_WEDGE_NONE},
        {"pinned, frames advancing", window(100, 40, 0, false), -1, nullptr, FREEZE_WEDGE_SPIN},
        {"pinned, eight functions", window(100, 40, 0, false), 8, no_movie, FREEZE_WEDGE_SPIN},
        {"pinned, a ninth function", window(100, 40, 0, false), 9, no_movie, FREEZE_WEDGE_NONE},
        {"pinned, a movie playing", window(100, 40, 0, false), 3, movie_playing, FREEZE_WEDGE_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeze_wedge_classify(c.w.data(), (uint32_t)c.w.size(), c.diversity, c.mdec), c.kind) << c.what;
}

// Guest-cycle-profile samples: function i % functions, every third taken in
// an exception handler (those never count).
uint32_t s_functions = 0;
bool profile_sample(uint64_t index, uint32_t* fn, bool* in_exception) {
    *fn = 0x80010000u + (uint32_t)(index % s_functions) * 4;
    *in_exception = index % 3 == 2;
    // Handler samples carry an address no other sample has, so counting them by mistake would
    // show: four functions would come out as five.
    if (*in_exception) *fn = 0xBFC00000u;
    return true;
}

TEST(FreezeHeartbeatTest, CountsDistinctFunctionsUpToNine) {
    FreezeDistinctSet set{};
    for (uint32_t v = 0; v < 8; v++) EXPECT_EQ(freeze_distinct_add(&set, v), 0);
    // A value already in the set changes neither the count nor the answer.
    EXPECT_EQ(freeze_distinct_add(&set, 3), 0);
    EXPECT_EQ(set.count, 8u);
    // The ninth distinct value makes the answer 1. The set stops there: 100 is also new and
    // answers 1, but the count stays at 9.
    EXPECT_EQ(freeze_distinct_add(&set, 8), 1);
    EXPECT_EQ(freeze_distinct_add(&set, 100), 1);
    EXPECT_EQ(set.count, 9u);

    s_functions = 4;
    EXPECT_EQ(freeze_window_fn_diversity(0, 100, 0, profile_sample), 4);
    s_functions = 11;  // every function also shows outside the handler
    // Eleven functions are reported as 9, which is enough to tell that the limit of eight was
    // passed.
    EXPECT_EQ(freeze_window_fn_diversity(0, 100, 0, profile_sample), 9);
    // Only samples not older than the profile's oldest kept one count.
    EXPECT_EQ(freeze_window_fn_diversity(0, 5, 4, profile_sample), 1);
    // The end index is outside the window, so 2 to 3 covers sample 2 alone. That is a handler
    // sample (2 % 3 == 2), nothing is left to count, and the answer is -1 rather than 0.
    EXPECT_EQ(freeze_window_fn_diversity(2, 3, 0, profile_sample), -1);
    EXPECT_EQ(freeze_window_fn_diversity(0, 100, 0, nullptr), -1);
}

TEST(FreezeHeartbeatTest, PolicyDumpsOncePerEpisodeAndSlot) {
    FreezeDumpPolicy p{};
    // Feeds n samples of kind 0 and checks that none of them asks for a dump.
    auto healthy = [&](int n) {
        for (int i = 0; i < n; i++) EXPECT_EQ(freeze_dump_policy_observe(&p, 0, 0), 0);
    };
    // An answer of 1 only asks for a dump; the caller writes it and must report the outcome
    // through the record call, which updates the counts and the slot.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_SLOW_FRAMES, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_SLOW_FRAMES, 0), 0);  // same episode
    // A hard freeze upgrades the armed episode and has a slot of its own.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_HARD, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_HARD, 0), 0);
    EXPECT_EQ(p.dumps_written, 2u);
    // Nineteen healthy samples leave the episode armed and the twentieth ends it.
    healthy(19);
    EXPECT_EQ(p.armed, 1u);
    healthy(1);
    EXPECT_EQ(p.armed, 0u);
    // A new episode finds its slot done: counted, not dumped.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_SPIN, 0), 0);
    // A spin shares its slot with the slow frames dumped above; only a hard freeze has a separate
    // one.
    EXPECT_EQ(p.events_suppressed, 1u);
    // A recorded fatal reason suppresses everything, uncounted; fatal never dumps here.
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_HARD, 1), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_FATAL, 0), 0);
    EXPECT_EQ(p.events_suppressed, 1u);
    // 600 healthy samples refill each done slot once.
    healthy(600);
    EXPECT_EQ(p.hard_refilled + p.other_refilled, 2u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_REENTRY_STORM, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    // 620 samples cover the 20 that end the episode and the 600 that earned the first refill, so a
    // slot still done shows the refill limit and not too short a wait.
    healthy(620);
    EXPECT_EQ(p.other_done, 1u);  // no second refill
}

TEST(FreezeHeartbeatTest, PolicyClosesASlotAtItsThirdFailure) {
    FreezeDumpPolicy p{};
    for (int attempt = 0; attempt < 3; attempt++) {
        // A failure ends the episode, so the next wedge sample tries again.
        EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_HARD, 0), 1) << attempt;
        freeze_dump_policy_record_result(&p, 0);
    }
    EXPECT_EQ(p.dumps_failed, 3u);
    // The slot counts as done although no dump was written, so a target that keeps failing is not
    // tried for ever. The next wedge is only counted as suppressed.
    EXPECT_EQ(p.hard_done, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, FREEZE_WEDGE_HARD, 0), 0);
    EXPECT_EQ(p.events_suppressed, 1u);
}

TEST(FreezeHeartbeatTest, FormatsDumpPathsThatFit) {
    char buf[128];
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1765870000, 0), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1765870000_0.json");
    // The name takes 45 characters and a terminator. With 20 bytes the call reports 0 instead of
    // passing off a cut name as a path.
    EXPECT_EQ(freeze_dump_format_path(buf, 20, "psx-runtime", 1765870000, 0), 0);
}

// The sampled "main" thread of the hang test: attaches, then spins here.
std::atomic<bool> s_attached{false};
// Goes to true and is never reset, so a second Spinner in the same process would leave its loop at
// once.
std::atomic<bool> s_release{false};

// Kept out of line so that it has a stack frame of its own; inlined, the loop would belong to the
// caller and the dump could not name this function.
__attribute__((noinline)) void quelvaron_test_spin_in_place(void) {
    while (!s_release.load(std::memory_order_relaxed)) asm volatile("" ::: "memory");
}

// Attaches from inside the new thread, which makes that thread the sampled one. The flag is set
// only afterwards, so the test does not tick before there is a thread to sample.
void spinner(void) {
    freeze_heartbeat_attach(nullptr);
    s_attached = true;
    quelvaron_test_spin_in_place();
}

// Releases and joins the spinner however the test leaves (a failed ASSERT
// returns early; a joinable thread destroyed would end the process).
struct Spinner {
    std::thread thread{spinner};
    ~Spinner() {
        // Must come before the join, which would otherwise wait for a loop that never ends.
        s_release = true;
        thread.join();
    }
};

TEST(FreezeHeartbeatTest, HangGivesOneHardFreezeDumpNamingTheSpinningFunction) {
    Spinner main_like;
    while (!s_attached) std::this_thread::yield();
    // The frame count stays at 1000 through the next 20 ticks. Nineteen samples do not fill the
    // window, so no verdict is possible until the twentieth.
    s_frame_count = 1000;
    for (int i = 0; i < 19; i++) freeze_heartbeat_tick();
    EXPECT_TRUE(dumps().empty());
    freeze_heartbeat_tick();
    std::vector<fs::path> written = dumps();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(has(written[0].filename().string(), "psx_freeze_dump_psx-runtime_"));
    EXPECT_TRUE(has(written[0].filename().string(), "_0.json"));
    std::string dump = read_file(written[0]);
    EXPECT_TRUE(has(dump, "  \"wedge_kind\": 1,\n  \"wedge_kind_name\": \"hard_freeze\",\n"));
    size_t stack = dump.find("\"main_stack\": [{\"depth\":0");
    ASSERT_NE(stack, std::string::npos) << dump.substr(dump.find("\"main_stack\""), 300);
    // Only the text between the two stack members is searched, so the function's name elsewhere in
    // the dump cannot satisfy this.
    EXPECT_TRUE(has(dump.substr(stack, dump.find("\"main_stack_samples\"") - stack), "quelvaron_test_spin_in_place"))
        << dump.substr(stack, 600);
    EXPECT_TRUE(has(dump, "\"main_stack_samples\": []"));

    for (int i = 0; i < 10; i++) freeze_heartbeat_tick();  // the same episode writes nothing more
    EXPECT_EQ(dumps().size(), 1u);
    // 20 healthy samples end the episode. Frames come fast enough that the
    // next hang is hard at once rather than slow first.
    for (int i = 0; i < 40; i++) {
        // At 10 frames a tick the window's advance later drops from 10 straight to 0, skipping the
        // 1 to 9 frames that would be classified as slow.
        s_frame_count += 10;
        // Frames alone do not make a sample healthy: advancing frames over an unmoving place are a
        // spin, so the instruction count moves as well.
        g_dirty_ram_insns_run += 100;
        freeze_heartbeat_tick();
    }
    for (int i = 0; i < 20; i++) freeze_heartbeat_tick();  // a new hang: the slot is done
    EXPECT_EQ(dumps().size(), 1u);
    std::string beat = read_file("psx_freeze_heartbeat.json");
    // The limit of 4 fits two slots that can each dump once and be refilled once.
    EXPECT_TRUE(has(beat, "\"automatic_freeze_dumps\": 1,\n  \"failed_freeze_dumps\": 0,\n"
                          "  \"suppressed_freeze_events\": 1,\n  \"automatic_freeze_dump_limit\": 4,\n"));
    EXPECT_LE(beat.size(), 65535u);
    EXPECT_FALSE(fs::exists("psx_freeze_heartbeat.json.tmp"));
}

TEST(FreezeHeartbeatTest, PauseResetsClassificationWhileTheHeartbeatGoesOn) {
    freeze_heartbeat_attach("pause-test");
    s_frame_count = 50;
    for (int i = 0; i < 10; i++) freeze_heartbeat_tick();
    // The call answers with the state it has set: 1 here, 0 on resuming.
    EXPECT_EQ(freeze_heartbeat_set_paused(1), 1);
    for (int i = 0; i < 30; i++) {
        s_frame_count++;
        freeze_heartbeat_tick();
        std::string beat = read_file("psx_freeze_heartbeat.json");
        ASSERT_TRUE(has(beat, "\"frame_count\": " + std::to_string(s_frame_count) + ",")) << i;
        // An empty ring shows that paused ticks keep no samples, while the frame count above shows
        // that the file is still rewritten.
        ASSERT_TRUE(has(beat, "\"ring\": []")) << i;
    }
    EXPECT_TRUE(dumps().empty());
    EXPECT_EQ(freeze_heartbeat_set_paused(0), 0);
    // Classification needs 20 fresh samples after a pause.
    for (int i = 0; i < 19; i++) freeze_heartbeat_tick();
    // Had the ten samples from before the pause been kept, the tenth of these ticks would already
    // have filled the window and dumped.
    EXPECT_TRUE(dumps().empty());
    freeze_heartbeat_tick();
    ASSERT_EQ(dumps().size(), 1u);
    EXPECT_TRUE(has(dumps()[0].filename().string(), "psx_freeze_dump_pause-test_"));
    // Not the watchdog's "main" thread of its own: no stack for a dump taken
    // on the sampled thread itself.
    EXPECT_TRUE(has(read_file(dumps()[0]), "\"main_stack\": []"));
}

TEST(FreezeHeartbeatTest, FatalReasonStopsAutomaticDumpsAndShowsInTheHeartbeat) {
    freeze_heartbeat_attach(nullptr);
    // The quotes must come out escaped and the line break as a blank, or the heartbeat would not
    // be valid JSON.
    g_psx_fatal_reason = "GPU \"bad\"\nword";
    s_frame_count = 7;
    // Thirty ticks on one frame would be a hard freeze at the twentieth if no reason were
    // recorded.
    for (int i = 0; i < 30; i++) freeze_heartbeat_tick();
    EXPECT_TRUE(dumps().empty());
    EXPECT_TRUE(has(read_file("psx_freeze_heartbeat.json"), "  \"fatal\": \"GPU \\\"bad\\\" word\",\n"));
    freeze_heartbeat_fatal_dump("ignored");
    // The repeated call must not write a second dump.
    freeze_heartbeat_fatal_dump("ignored");
    std::vector<fs::path> written = dumps();
    ASSERT_EQ(written.size(), 1u);
    std::string dump = read_file(written[0]);
    EXPECT_TRUE(has(dump, "  \"wedge_kind\": 4,\n  \"wedge_kind_name\": \"fatal\",\n"));
    EXPECT_TRUE(has(dump, "\"main_stack\": [],\n  \"main_stack_samples\": [],\n"));
    // Cleared because a reason left behind would suppress the automatic dumps of any later test in
    // this process.
    g_psx_fatal_reason = nullptr;
}

TEST(FreezeHeartbeatTest, DumpAtFrameAsksForOneDumpAtThatFrame) {
    // Zero, trailing text, and 2^64, which is one more than 64 bits can hold.
    for (const char* bad : {"0", "12x", "18446744073709551616"}) {
        setenv("PSX_DUMP_AT_FRAME", bad, 1);
        // Parsed once per process; each value runs in a child.
        EXPECT_EXIT(
            {
                freeze_heartbeat_attach(nullptr);
                std::fflush(stderr);
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            "\\[freeze\\] PSX_DUMP_AT_FRAME is not a frame count of 1 or more; no dump is requested");
    }
    // The children above parsed their own values, so the attach below is the first to read the
    // variable here, provided nothing in this process attached earlier.
    setenv("PSX_DUMP_AT_FRAME", "500", 1);
    freeze_heartbeat_attach(nullptr);
    for (uint64_t frame = 480; frame < 500; frame++) {
        s_frame_count = frame;
        g_dirty_ram_insns_run += 5;
        freeze_heartbeat_tick();
    }
    EXPECT_TRUE(dumps().empty());
    s_frame_count = 500;
    freeze_heartbeat_tick();
    // One more tick past the requested frame shows that the request is served once.
    s_frame_count = 501;
    freeze_heartbeat_tick();
    std::vector<fs::path> written = dumps();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(has(read_file(written[0]), "  \"wedge_kind\": 6,\n  \"wedge_kind_name\": \"unknown\",\n"));
    EXPECT_TRUE(has(read_file("psx_freeze_heartbeat.json"), "\"requested_dump_frame\": 500,\n  \"requested_dumps\": 1,"));
    unsetenv("PSX_DUMP_AT_FRAME");
}

// A recording debug server's history goes into the dumps as it stands.
TEST(FreezeHeartbeatTest, DumpsCarryTheDebugServersFrameHistory) {
    static CPUState cpu{};
    cpu.cop0[kCop0Sr] = 0x401;
    frame_history_setup();
    debug_server_set_cpu(&cpu);
    psx_cycle_sample_hook = nullptr;
    s_frame_count = 0;
    // Each recorded frame also advances the frame count, from 0 to 3 here.
    for (int i = 0; i < 3; i++) debug_server_record_frame();
    ASSERT_EQ(s_frame_count, 3u);
    setenv("PSX_DUMP_AT_FRAME", "5", 1);
    freeze_heartbeat_attach(nullptr);
    for (uint64_t frame = 3; frame < 7; frame++) {
        s_frame_count = frame;
        g_dirty_ram_insns_run += 5;
        freeze_heartbeat_tick();
    }
    std::vector<fs::path> written = dumps();
    ASSERT_EQ(written.size(), 1u);
    const std::string dump = read_file(written[0]);
    EXPECT_TRUE(has(dump, "  \"frame_history\": [{\"frame\":0,\"verify\":-1,\"sr\":\"0x00000401\","))
        << dump.substr(dump.find("\"frame_history\""), 200);
    // The ticks above only set the counter and record nothing, so the history ends at frame 2.
    EXPECT_EQ(dump.find("{\"frame\":3,"), std::string::npos);
    EXPECT_TRUE(has(dump, "\"last_func\":\"(no tracking)\"}],\n  \"sio_pc_trace\": [],\n"));
    unsetenv("PSX_DUMP_AT_FRAME");
}

}  // namespace freeze_heartbeat_cases

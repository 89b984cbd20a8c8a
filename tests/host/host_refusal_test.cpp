/*
 * Checks how a refused start is reported: a line on stderr, a record that can be read back as JSON
 * and, in some starts, a message box. The fixture replaces the message box with a recording fake
 * and resets the host flags around each test. Refusals and warnings are linked by a message
 * sequence number: a caller notes it early, and a refusal that finds a newer message reuses that
 * message instead of showing a second box.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "fakes/host/fake_host_neighbours.h"
#include "host/host_refusal.h"
#include "host/test_support.h"

namespace {

// The buffer is turned into a string up to its first NUL, so a record used in these tests has to
// fit 2048 bytes with its terminator.
std::string refusal_json() {
    char buf[2048];
    psx_start_refusal_json(buf, sizeof buf);
    return buf;
}

class HostRefusal : public testing::Test {
  protected:
    // As a member it is built before SetUp runs, so the flags and fakes are reset with the
    // start-up environment already in place.
    ScopedEnv env_ = clean_startup_env();
    void SetUp() override {
        reset_host_flags();
        fake_host_neighbours_reset();
        fake_message_boxes_install();
    }
    void TearDown() override {
        reset_host_flags();
        // Takes the fake box out again, since the hook is process-wide and would outlive this
        // test.
        host_set_message_box(nullptr);
    }
    // Returns what refuse_start returns and puts the stderr text of that one call in err. The
    // value of seq decides whether an earlier message counts as already shown, so callers choose
    // when they read it.
    int refuse(const char* kind, const char* title, const std::string& text, uint32_t seq, std::string* err) {
        testing::internal::CaptureStderr();
        const int rc = refuse_start(kind, title, text, seq);
        std::fflush(stderr);
        *err = testing::internal::GetCapturedStderr();
        return rc;
    }
};

TEST_F(HostRefusal, RecordsFirstRefusalBoxesWhenInteractive) {
    host_set_start_interactive(true);
    std::string err;
    // The number is read right before the call, so no earlier message can stand in for this
    // refusal and its own title and text are used.
    EXPECT_EQ(refuse("no_disc", "No disc selected", "No disc image was selected, so the game cannot start.",
                     host_player_message_seq(), &err),
              1);
    EXPECT_EQ(err, "quelvaron: start refused (no_disc)\n");
    EXPECT_EQ(fake_host_neighbours().exit_origin, "start_refused");
    ASSERT_EQ(fake_message_boxes().size(), 1u);
    EXPECT_EQ(fake_message_boxes()[0].title, "No disc selected");

    // A second refusal still prints its line, but the record keeps the first.
    EXPECT_EQ(refuse("no_bios", "No PlayStation BIOS selected", "x", host_player_message_seq(), &err), 1);
    EXPECT_EQ(err, "quelvaron: start refused (no_bios)\n");
    // The JSON still names no_disc, although no_bios was refused last: later refusals do not
    // overwrite the record.
    EXPECT_EQ(refusal_json(),
              "{\"kind\": \"no_disc\", \"title\": \"No disc selected\", \"message\": \"No disc image was "
              "selected, so the game cannot start.\"}");
}

TEST_F(HostRefusal, NoBoxWhenNotInteractiveOrHeadless) {
    std::string err;
    host_set_start_interactive(false);
    refuse("no_disc", "t", "x", host_player_message_seq(), &err);
    // The record keeps its first refusal, so without this reset the kind checked at the end would
    // say nothing about the headless case.
    psx_start_refusal_reset();
    host_set_start_interactive(true);
    g_headless = 1;
    refuse("no_disc", "t", "x", host_player_message_seq(), &err);
    EXPECT_TRUE(fake_message_boxes().empty());
    EXPECT_STREQ(psx_start_refusal_kind(), "no_disc");
}

TEST_F(HostRefusal, RefusalAfterWarningKeepsTheWarningAndShowsOneBox) {
    host_set_start_interactive(true);
    // Read before the warning on purpose. The warning raises the number, and that difference tells
    // the refusal that the player has already been told.
    const uint32_t seq = host_player_message_seq();
    testing::internal::CaptureStderr();
    launcher_warning("Already running", "Another program of this game is running from this folder.");
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Already running: Another program of this game is running from this folder.\n");
    std::string err;
    refuse("already_running", "ignored title", "ignored text", seq, &err);
    // The single box is the warning's. The refusal adds its stderr line and its record but no box
    // of its own.
    ASSERT_EQ(fake_message_boxes().size(), 1u);
    EXPECT_EQ(fake_message_boxes()[0].title, "Already running");
    // The kind comes from the refusal, while title and message come from the warning. Neither
    // "ignored" text may appear.
    EXPECT_EQ(
        refusal_json(),
        "{\"kind\": \"already_running\", \"title\": \"Already running\", \"message\": \"Another program "
        "of this game is running from this folder.\"}");
    EXPECT_EQ(err, "quelvaron: start refused (already_running)\n");
}

TEST_F(HostRefusal, WarningBoxFollowsWindowNotInteractivity) {
    host_set_start_interactive(false);
    testing::internal::CaptureStderr();
    // The start is not interactive, yet the box appears, because a warning depends only on whether
    // there is a visible window.
    launcher_warning("W", "shown");
    g_hidden_window = 1;
    launcher_warning("W", "not shown");
    std::fflush(stderr);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(fake_message_boxes().size(), 1u);
    EXPECT_EQ(fake_message_boxes()[0].text, "shown");
}

TEST_F(HostRefusal, ReportedVariantShowsOneTextAndRecordsAnother) {
    host_set_start_interactive(true);
    testing::internal::CaptureStderr();
    // The third text goes to the player and the fourth into the record, so the two may differ in
    // detail.
    refuse_start_reported("netplay_start", "Match could not start", "shown", "recorded");
    std::fflush(stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quelvaron: start refused (netplay_start)\n");
    ASSERT_EQ(fake_message_boxes().size(), 1u);
    EXPECT_EQ(fake_message_boxes()[0].text, "shown");
    EXPECT_NE(refusal_json().find("\"message\": \"recorded\""), std::string::npos);
    EXPECT_EQ(fake_host_neighbours().exit_origin, "start_refused");
}

TEST_F(HostRefusal, StartIsInteractiveTable) {
    struct Case {
        int32_t headless, hidden;
        bool forced, suppressed, skip, no_launcher_env;
        bool want;
    };
    // The rows show the order of the rules. Headless or a hidden window gives false even with
    // forced set; after that forced gives true over the switch, the variable and the setting;
    // otherwise any one of those three gives false.
    const Case cases[] = {
        {0, 0, false, false, false, false, true},
        {1, 0, true, false, false, false, false},
        {0, 1, true, false, false, false, false},
        {0, 0, true, true, false, true, true},     // a requested launcher decides first
        {0, 0, false, true, false, false, false},  // switched off
        {0, 0, false, false, false, true, false},  // PSX_NO_LAUNCHER present, any value
        {0, 0, false, false, true, false, false},  // settings.toml skip_launcher (second evaluation)
        {0, 0, true, false, true, false, true},
    };
    for (const Case& c : cases) {
        // The value "0" is deliberate: a check that read the value instead of the presence would
        // get the sixth row wrong.
        ScopedEnv env{
            {"PSX_NO_LAUNCHER", c.no_launcher_env ? std::optional<std::string>("0") : std::nullopt}};
        g_headless = c.headless;
        g_hidden_window = c.hidden;
        EXPECT_EQ(start_is_interactive(c.forced, c.suppressed, c.skip), c.want)
            << c.headless << c.hidden << c.forced << c.suppressed << c.skip << c.no_launcher_env;
    }
}

}  // namespace

TEST_F(HostRefusal, RefusalNoticeBoxOnlyInInteractiveWindowedStart) {
    struct Case {
        bool interactive;
        int32_t headless;
        size_t boxes;
    } cases[] = {{true, 0, 1}, {false, 0, 0}, {true, 1, 0}};
    for (const Case& c : cases) {
        // SetUp runs once per test and not per row, so boxes from the row before have to be
        // dropped for the count to hold.
        fake_message_boxes().clear();
        host_set_start_interactive(c.interactive);
        g_headless = c.headless;
        const uint32_t seq = host_player_message_seq();
        testing::internal::CaptureStderr();
        player_refusal_notice("Disc verification failed", "This disc is SLUS-09999.");
        std::fflush(stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Disc verification failed: This disc is SLUS-09999.\n");
        // The number goes up by one even in the rows without a box, because the notice counts as a
        // message once it is printed.
        EXPECT_EQ(host_player_message_seq(), seq + 1);
        EXPECT_EQ(fake_message_boxes().size(), c.boxes) << c.interactive << c.headless;
    }
    // The notice is the latest player message, so a refusal right after it reuses it.
    std::string err;
    // Subtracting one gives the number as it was before the last notice, like a caller that had
    // read it earlier. The last row was headless, so the title is reused even though no box was
    // shown.
    refuse("wrong_disc", "ignored", "ignored", host_player_message_seq() - 1, &err);
    EXPECT_NE(refusal_json().find("\"title\": \"Disc verification failed\""), std::string::npos);
}

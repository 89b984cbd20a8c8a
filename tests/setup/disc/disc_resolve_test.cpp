/*
 * Checks which disc image is chosen from the command line, the settings, the disc.cfg beside the
 * executable and the file dialog, and what follows when a disc is swapped during a session.
 * `resolve` calls the resolver with SLUS-01234 as the needed serial, on small discs written to the
 * temp folder. The dialog is faked: answers are queued in g_fake_disc.picks beforehand, and
 * titles, warnings, refusals and step logs are read from g_fake_disc afterwards. That object is
 * global, so the base SetUp resets it before each test. The swap tests instead pass
 * on_disc_inserted a context that points at fixture members.
 */
#include "setup/disc/disc_resolve.h"

#include <algorithm>
#include <thread>

#include "config/user_settings.h"
#include "disc_test_support.h"
#include "runtime/devices/disc/chd_writer.h"
#include "mods/runtime/mod_session.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/disc/disc_neighbours.h"
#include "setup/disc/disc_validate.h"

using namespace disc_test;

namespace {

constexpr char kArgv0[] = "quelvaron";

class DiscResolve : public DiscTest {
  protected:
    // Both are .cue paths. `good` carries the needed serial; `wrong` reads as SLUS-09999 and is
    // refused.
    fs::path good, wrong;
    void SetUp() override {
        DiscTest::SetUp();
        place_executable("app/bin");
        good = write_game(dir / "discs", "Velk", "SLUS_012.34");
        wrong = write_game(dir / "discs", "Other", "SLUS_099.99");
    }
    fs::path exe_dir() const { return dir / "app" / "bin"; }
    // A null `command_line` means that no disc was named there, which lets the other sources be
    // tried.
    fs::path resolve(const fs::path& configured, const char* command_line) {
        fs::path result;
        testing::internal::CaptureStderr();
        result = resolve_disc_for_runtime(configured, command_line, "SLUS-01234", kArgv0);
        std::fflush(stderr);
        last_stderr = testing::internal::GetCapturedStderr();
        return result;
    }
    std::string last_stderr;
};

TEST_F(DiscResolve, NormalisationPicksTheImageToMount) {
    // The .bin gives way to the sheet beside it, while the .chd below is mounted as it is.
    EXPECT_EQ(normalize_disc_path_for_launch(dir / "discs" / "Velk.bin"), good);
    write_chd(dir / "v.chd", {ChdTrack{"MODE2_RAW", file_bytes(dir / "discs" / "Velk.bin")}});
    EXPECT_EQ(normalize_disc_path_for_launch(dir / "v.chd"), dir / "v.chd");
    // An empty setting stays empty instead of turning into the base folder.
    EXPECT_EQ(resolve_persisted_disc_path("", dir.path()), fs::path());
    // A relative path is joined to the base folder and then normalised like a chosen one, so a
    // stored .bin also ends at its .cue. An absolute path ignores the base.
    EXPECT_EQ(resolve_persisted_disc_path("discs/Velk.bin", dir.path()), good);
    EXPECT_EQ(resolve_persisted_disc_path(good, "/elsewhere"), good);
}

// What the player is told about the file chosen: a redirect to the cue
// sheet holding more tracks, a fall-back from a cue it cannot mount, a raw
// image without any cue sheet; nothing for a single-track or cooked image.
TEST_F(DiscResolve, TheLaunchNoteTellsHowTheChosenFileIsMounted) {
    const fs::path two = dir / "two";
    write_game(two, "Game", "SLUS_012.34");
    // Replaces the single-track sheet that write_game made. With two tracks listed, choosing the
    // .bin is worth a note; with one track the same redirect stays silent.
    write_text(two / "Game.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n");
    const fs::path wave = dir / "wave";
    write_game(wave, "Game", "SLUS_012.34");
    // The second track's file is WAVE, which cannot be mounted by sector, so the whole sheet is
    // given up and the note names the .bin used instead.
    write_text(wave / "Game.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                  "FILE \"Track 02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    fs::create_directories(dir / "loose");
    // All zeros is enough here: the note depends on the file type and on the lack of a sheet, not
    // on a readable file system.
    write_file(dir / "loose" / "Game.bin", std::vector<uint8_t>(16 * kRaw, 0));
    write_file(dir / "loose" / "Game.img", std::vector<uint8_t>(16 * kRaw, 0));
    write_file(dir / "loose" / "Game.iso", std::vector<uint8_t>(16 * 2048, 0));
    const struct {
        fs::path chosen;
        std::string note;
    } cases[] = {
        {two / "Game.bin",
         "Mounting \"Game.cue\" instead of \"Game.bin\" so the disc's 2 tracks (including CD audio) are available."},
        {two / "Game.cue", ""},
        {dir / "discs" / "Velk.bin", ""},  // a single-track sheet lists it
        {wave / "Game.cue",
         "The cue sheet \"Game.cue\" does not resolve to a usable BINARY payload; falling back to "
         "\"Game.bin\". CD "
         "audio tracks described by the cue will not be available. The cue sheet \"Game.cue\" references a "
         "non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and cannot be mounted."},
        {dir / "loose" / "Game.bin",
         "\"Game.bin\" has no cue sheet beside it, so its audio tracks are unknown and the disc plays without CD "
         "audio."},
        {dir / "loose" / "Game.img",
         "\"Game.img\" has no cue sheet beside it, so its audio tracks are unknown and the disc plays without CD "
         "audio."},
        {dir / "loose" / "Game.iso", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(disc_launch_note(c.chosen), c.note) << c.chosen;
}

TEST_F(DiscResolve, CommandLineDiscIsTheOnlySourceTried) {
    // The cache, the settings and the queued dialog answer all offer the right disc, so an empty
    // result shows that none of them was used after the command-line disc was refused.
    write_text(exe_dir() / "disc.cfg", good.string() + "\n");
    g_fake_disc.picks = {good.string()};
    EXPECT_EQ(resolve(good, wrong.c_str()), fs::path());
    EXPECT_EQ(s_wrong_disc_sentence, "This disc is SLUS-09999. This build needs SLUS-01234.");
    EXPECT_TRUE(g_fake_disc.pick_titles.empty());
    // A .bin on the command line mounts its .cue.
    EXPECT_EQ(resolve("", (dir / "discs" / "Velk.bin").c_str()), good);
}

// With the executable in app/bin, "media/Velk.bin" does not exist below that folder and is found
// one level up, in app. The .bin then leads to its .cue.
TEST_F(DiscResolve, ConfiguredRelativePathIsFoundInAParentOfTheExecutableFolder) {
    fs::create_directories(dir / "app" / "media");
    fs::copy(dir / "discs", dir / "app" / "media", fs::copy_options::recursive);
    EXPECT_EQ(resolve("media/Velk.bin", nullptr), dir / "app" / "media" / "Velk.cue");
    EXPECT_TRUE(g_fake_disc.pick_titles.empty());
}

TEST_F(DiscResolve, ConfiguredAndCachedDiscsFallThroughSilently) {
    // A relative cache entry is taken from the executable's folder: app/bin/../../discs is the
    // temp folder's discs. The ".." parts may stay in the result, hence lexically_normal before
    // comparing.
    write_text(exe_dir() / "disc.cfg", "../../discs/Velk.cue\n");
    EXPECT_EQ(resolve(dir / "gone.cue", nullptr).lexically_normal(), good);  // the configured disc is missing
    EXPECT_TRUE(g_fake_disc.warnings.empty());
    EXPECT_EQ(resolve(wrong, nullptr).lexically_normal(), good);  // the configured disc is refused
    // One refusal after two calls: a missing disc is passed over without being counted, and only
    // the wrong one is recorded.
    EXPECT_EQ(g_fake_disc.refusals.size(), 1u);
    // The sentence is empty again once a later source supplies an accepted disc.
    EXPECT_EQ(s_wrong_disc_sentence, "");
}

TEST_F(DiscResolve, DialogRepeatsUntilAPickPassesAndOnlyThenCachesIt) {
    write_text(exe_dir() / "disc.cfg", wrong.string() + "\n");
    // Answers are taken in order. The first is refused and opens the dialog again, the second is
    // accepted.
    g_fake_disc.picks = {wrong.string(), (dir / "discs" / "Velk.bin").string()};
    EXPECT_EQ(resolve("", nullptr), good);
    ASSERT_EQ(g_fake_disc.pick_titles.size(), 2u);
    EXPECT_EQ(g_fake_disc.pick_titles[0], "Select Velk disc image (.cue / .bin / .img / .iso / .car / .chd)");
    EXPECT_EQ(g_fake_disc.pick_options[0], "--disc");
    // The cache stores the .cue that is mounted, not the .bin that was picked.
    EXPECT_EQ(read_text(exe_dir() / "disc.cfg"), good.string() + "\n");
    // The refused pick never reached the cache: the cache was refused twice (start, pick).
    EXPECT_EQ(g_fake_disc.refusals.size(), 2u);
}

// With no answers queued the dialog counts as declined. It is shown once and not repeated, the
// sentence from the refused cache entry remains for the caller, and disc.cfg keeps its old line.
TEST_F(DiscResolve, DeclinedDialogEndsWithNothingAndTheLastRefusal) {
    write_text(exe_dir() / "disc.cfg", wrong.string() + "\n");
    EXPECT_EQ(resolve("", nullptr), fs::path());
    EXPECT_EQ(g_fake_disc.pick_options, std::vector<std::string>{"--disc"});
    EXPECT_EQ(s_wrong_disc_sentence, "This disc is SLUS-09999. This build needs SLUS-01234.");
    EXPECT_EQ(read_text(exe_dir() / "disc.cfg"), wrong.string() + "\n");
}

TEST_F(DiscResolve, ModPlanDiscReplacesTheStockDisc) {
    EXPECT_EQ(session_disc_path(good), good.string());
    // No such file is written, so the path is handed on without a check that it exists.
    QuelvaronV4::state().private_disc_path = dir / "mods" / "derived.cue";  // an installed derived disc
    std::string mounted;
    const std::string out = captured_stdout([&] { mounted = session_disc_path(good); });
    EXPECT_EQ(mounted, (dir / "mods" / "derived.cue").string());
    EXPECT_EQ(out, "quelvaron: stock disc remains " + good.string() + "; mounting private mod cache " +
                       (dir / "mods" / "derived.cue").string() + "\n");
    // This state is global and would otherwise redirect the stock disc in later tests.
    QuelvaronV4::state().private_disc_path.clear();
}

// Supplies a context whose pointers lead to the members below, so a test can read what
// on_disc_inserted changed. The "before" values would show a field left alone. The context must
// not outlive the fixture.
class DiscInserted : public DiscResolve {
  protected:
    int32_t number = 1;
    std::string path_text = "before";
    fs::path path = "before";
    DiscChangeContext context() { return {&number, &path_text, &path, dir / "settings.toml"}; }
};

TEST_F(DiscInserted, StepsRunInOrderAndTheNoticeShows) {
    s_replay_overlay_pinned = true;
    // A digest computation still running; it ends once it is asked to give up.
    s_replay_digest_thread = std::thread([] {
        while (!g_fake_disc.digest_cancel) std::this_thread::yield();
        g_fake_disc.log.push_back("digest_thread_ended");
    });
    DiscChangeContext ctx = context();
    on_disc_inserted(&ctx, 2, wrong.c_str());
    const std::vector<std::string> expected = {"replay_shutdown",
                                               "tier_release(0)",
                                               "cancel(1)",
                                               "digest_thread_ended",
                                               "cancel(0)",
                                               "replay_identity(SLUS-09999,Other.cue) locked",
                                               "route_identity(SLUS-09999,Other.cue) locked",
                                               "prefetch_start"};
    EXPECT_EQ(g_fake_disc.log, expected);
    EXPECT_FALSE(s_replay_overlay_pinned);
    // Joined, not merely told to stop: destroying or assigning over a std::thread that is still
    // joinable ends the program.
    EXPECT_FALSE(s_replay_digest_thread.joinable());
    EXPECT_EQ(s_replay_disc_serial, "SLUS-09999");
    EXPECT_EQ(number, 2);
    EXPECT_EQ(path_text, wrong.string());
    EXPECT_EQ(path, wrong);
    ASSERT_EQ(g_fake_disc.osd.size(), 1u);
    EXPECT_EQ(g_fake_disc.osd[0], (std::pair<std::string, int32_t>{"Disc 2 inserted", 2500}));
}

TEST_F(DiscInserted, ReplayHoldStaysWhileAReplayRuns) {
    s_replay_overlay_pinned = true;
    // In this state the pin survives the swap and tier_release(0) is not logged. Only that entry
    // is counted, because the other steps may still log theirs.
    g_fake_disc.replay_state = 4;
    DiscChangeContext ctx = context();
    on_disc_inserted(&ctx, 2, good.c_str());
    EXPECT_TRUE(s_replay_overlay_pinned);
    EXPECT_EQ(std::count(g_fake_disc.log.begin(), g_fake_disc.log.end(), "tier_release(0)"), 0);
}

TEST_F(DiscInserted, SettingsRememberTheNewDisc) {
    // An unrelated setting that has to survive the save; has_renderer below checks it.
    write_text(dir / "settings.toml", "[video]\nrenderer = \"software\"\n");
    DiscChangeContext ctx = context();
    on_disc_inserted(&ctx, 2, good.c_str());
    const QuelvaronV4::UserSettings s = QuelvaronV4::load_user_settings(dir / "settings.toml");
    EXPECT_FALSE(s.parse_error);
    EXPECT_TRUE(s.has_disc_selected);
    EXPECT_EQ(s.disc_selected, 2);
    EXPECT_TRUE(s.has_disc_path);
    // The stored text may be relative, so it is resolved against the settings folder before
    // comparing.
    EXPECT_EQ(QuelvaronV4::host_resolve(dir.path(), s.disc_path), good);
    EXPECT_TRUE(s.has_renderer);

    // The doubled "=" makes this invalid TOML. The file is then left byte for byte as it was,
    // while the disc number in memory still changes to 1.
    const std::string broken = "[disc\nselected = = 1\n";
    write_text(dir / "settings.toml", broken);
    on_disc_inserted(&ctx, 1, good.c_str());
    EXPECT_EQ(read_text(dir / "settings.toml"), broken);
    EXPECT_EQ(number, 1);
}

}  // namespace

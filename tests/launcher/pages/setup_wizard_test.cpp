// The first-run setup wizard over the model's real job machinery with
// fake host callbacks: who sees it, the toolchain step's two forms and zip
// pick, the BIOS and disc steps, Generate handing over to the progress
// modal in the same frame, the finishing rules, and the progress text.
#include "launcher/pages/setup_wizard.h"

#include <atomic>
#include <thread>

#include "launcher/launcher_neighbours.h"
#include "launcher/pages/launcher_artwork.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/pick_request.h"
#include "pages_fixture.h"

namespace {

// The fake Generate: reports half-way, then waits for the test to let it end.
std::atomic<bool> s_release{false};
// Atomic because the fake runs off the test's thread: it spins while the test goes on drawing
// frames.
std::atomic<int> s_generates{0};
// The path the fake hands back, or empty to hand back the disc it was given. It is a plain string,
// so a test sets it before Generate is clicked, while no job can be reading it.
std::string s_prepared;
// Counts the call, reports 0.5 with a step text, then spins until s_release is set, which holds
// the job in its running state for as long as a test needs to look at it. It returns 1 for
// success.
int fake_generate(const char* disc, char* out, size_t out_size, char*, size_t, DorvikLauncherProgressFn progress,
                  void* user) {
    ++s_generates;
    if (progress) progress(user, 0.5f, "Generating game sources\xE2\x80\xA6");
    while (!s_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::snprintf(out, out_size, "%s", s_prepared.empty() ? disc : s_prepared.c_str());
    return 1;
}
int toolchain_ready() {
    return 1;
}
int toolchain_missing() {
    return 0;
}
// Answers that an update exists, 1.0 installed against 1.1 offered, which puts the wizard on the
// update form with both versions shown.
int newer_pack(char* local, size_t ls, char* remote, size_t rs) {
    std::snprintf(local, ls, "%s", "1.0");
    std::snprintf(remote, rs, "%s", "1.1");
    return 1;
}
// Reports some progress before it fails, so the refusal in err has to replace a step text that was
// already on its way. The return of 0 marks the failure.
int failing_toolchain(int32_t, const char*, char* err, size_t size, DorvikLauncherProgressFn progress, void* user) {
    if (progress) progress(user, 0.3f, "Installing toolchain from zip\xE2\x80\xA6");
    std::snprintf(err, size, "%s", "Refused: the zip holds a member outside the pack (../bin/cc).");
    return 0;
}
// Only its presence matters: a host with this callback offers the Generate step. It would report
// failure if it ran.
int fake_sources(const char*, char*, size_t, char*, size_t, DorvikLauncherProgressFn, void*) {
    return 0;
}
std::string s_link_opened;
bool record_link(const char* url) {
    // A null address becomes an empty string, because assigning a null pointer to a std::string is
    // undefined.
    s_link_opened = url ? url : "";
    return true;
}
// Walks the text character by character, taking the length from the lead byte and requiring
// 10xxxxxx in the bytes that follow. E2 82 AC passes as one three-byte character; E2 82 at the end
// fails because i + 3 runs past the size. It looks at structure alone, which is what a cut in
// mid-character breaks.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A continuation byte (0x80 to 0xBF) in lead position gives length 0 and is refused on the
        // next line, so the loop cannot stall on n == 0.
        const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}
// The BIOS check: the built-in image is usable, any chosen file is valid
// but not in this build.
int not_in_build(const char* path, DorvikLauncherCBiosVerify* r) {
    *r = DorvikLauncherCBiosVerify{};
    // Null and the empty string both stand for the built-in image, the same empty value that
    // BiosPath holds after "Use OpenBIOS".
    if (path && *path) r->needs_preparation = 1;
    else r->usable = 1;
    return 1;
}
int32_t no_desktop() {
    return 0;
}
// Reports that no desktop picker is present, so a pick opens the built-in picker, whose title,
// patterns and result the tests can reach through g_picker.
const LauncherDesktopPicker kNoDesktop{no_desktop, nullptr, nullptr, nullptr};

class Wizard : public PagesTest {
protected:
    // The base set-up comes first because root and info are used right after it. The values put in
    // info here are a default host that can generate; a test changes them before it calls model().
    void SetUp() override {
        PagesTest::SetUp();
        lm_set_executable_dir(root.c_str());
        launcher_set_desktop_picker(&kNoDesktop);
        // These three are globals that outlive a test, so a value left by the previous one would
        // leak into this one.
        s_release = false;
        s_generates = 0;
        s_prepared.clear();
        info.offers_setup = 1;
        info.setup_required = 1;
        info.bios_prepare_offered = 1;
        info.prepare_generate = fake_generate;
    }
    // Undoes the global hooks even when a test stopped at a failed assertion with a job running or
    // a picker open.
    void TearDown() override {
        launcher_set_url_opener(nullptr);
        // A generate that still spins can return only after this, so it has to come before the job
        // is finished on the next line; the other order could wait without end.
        s_release = true;
        if (m) launcher_model_finish_job(m.get());
        // The picker's state is global. Finishing with null cancels the pick, so the next test
        // does not start with it open.
        if (g_picker.open) builtin_picker_finish(nullptr);
        launcher_set_desktop_picker(nullptr);
        lm_set_executable_dir(nullptr);
        PagesTest::TearDown();
    }
    // Chooses the toolchain step's form. With true the tools are ready but an update is on offer,
    // giving the update form; with false they are missing, giving the install form. A test that
    // wants ready tools and no toolchain step sets toolchain_update_available back to null.
    void toolchain_host(bool installed) {
        info.toolchain_offered = 1;
        info.toolchain_required = 1;
        info.toolchain_is_ready = installed ? toolchain_ready : toolchain_missing;
        if (installed) info.toolchain_update_available = newer_pack;
    }
    std::string wizard(LauncherModel& lm) {
        return drawn([&] { draw_setup_wizard_modal(&lm, &theme); });
    }
    // Draws once first because the hover pass needs the popup's rectangle, which exists only after
    // the popup has been drawn. With no popup the result is empty, so a check for a missing
    // tooltip should stand beside one that proves the wizard is there.
    std::string hover_wizard(LauncherModel& lm) {
        wizard(lm);
        ImGuiWindow* w = window_named("First-run setup");
        return w ? hovered_texts([&] { draw_setup_wizard_modal(&lm, &theme); }, w->Rect()) : std::string();
    }
    // Clicks item `label` of the wizard's popup.
    void click(LauncherModel& lm, const char* label) {
        // The item must have been drawn before it can be activated, and the frame after the
        // activation is the one in which the button acts. Callers can therefore check the outcome
        // at once.
        wizard(lm);
        // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
        ASSERT_TRUE(activate("First-run setup", label)) << label;
        wizard(lm);
    }
    static bool has(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(Wizard, ClassesPlaceholdersAndStepNumbers) {
    struct Case {
        const char* name;
        SetupPlatform want;
    } cases[] = {{"Sony PlayStation", SetupPlatform::PlayStation}, {"my psx build", SetupPlatform::PlayStation},
                 {"ps1", SetupPlatform::PlayStation},              {"Game Boy Advance", SetupPlatform::GameBoyAdvance},
                 {"SNES", SetupPlatform::SuperNintendo},          {"Sega Saturn", SetupPlatform::Other},
                 {nullptr, SetupPlatform::Other},                 {"", SetupPlatform::Other}};
    for (const Case& c : cases) EXPECT_EQ(setup_platform_class(c.name), c.want) << (c.name ? c.name : "(null)");

    open_imgui(1100, 900);
    // With an empty noun and an empty title the texts fall back to "ROM" and "this game".
    info.media_noun = "";
    toolchain_host(true);
    // Without this the offered update would open the wizard on step 0, not on step 1.
    info.toolchain_update_available = nullptr;
    LauncherModel& lm = model();
    lm.title = "";
    ASSERT_TRUE(lm.wizard_open) << "the setup host opens on the wizard while nothing is chosen";
    ASSERT_EQ(lm.wizard_step, 1) << "the build tools are ready";
    std::string text = wizard(lm);
    EXPECT_TRUE(has(text, "Setup required") && has(text, "this game needs a playable ROM before you can launch."))
        << text;
    EXPECT_TRUE(has(text, "1. ROM image") && has(text, "2. Generate from disc"));

    info.offers_bios_choice = 1;
    // A second model is made because info has changed. The BIOS step takes number 1, so the disc
    // moves from 1 to 2 and Generate from 2 to 3.
    LauncherModel& with_bios = model();
    with_bios.title = "";
    text = wizard(with_bios);
    EXPECT_TRUE(has(text, "this game needs a ROM to launch.") && has(text, "1. PlayStation BIOS (optional)") &&
                has(text, "2. ROM image") && has(text, "3. Generate from disc"))
        << text;
}

TEST_F(Wizard, ShownOnlyInTheSetupHostAndTheBrowserTakesTheWholeBody) {
    open_imgui(1100, 900);
    info.offers_setup = 0;
    LauncherModel& plain = model();
    // Forcing the flag shows that wizard_open alone is not enough: without offers_setup nothing is
    // drawn.
    plain.wizard_open = 1;
    wizard(plain);
    EXPECT_EQ(window_named("First-run setup"), nullptr);

    info.offers_setup = 1;
    LauncherModel& lm = model();
    std::string text = wizard(lm);
    ImGuiWindow* w = window_named("First-run setup");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 640.0f);
    EXPECT_TRUE(has(text, "Quit"));

    click(lm, "Browse Disc##setup");
    ASSERT_TRUE(g_picker.open && g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select Disc (.cue/.bin/.car/.chd)");
    // More frames are drawn before the size and text are read, so both come from a popup that
    // already holds the picker: 720 wide where the steps were 640, and without the step texts or
    // Quit.
    text = wizard(lm);
    text = wizard(lm);
    EXPECT_EQ(window_named("First-run setup")->Size.x, 720.0f);
    EXPECT_FALSE(has(text, "Quit") || has(text, "Setup required")) << text;
    builtin_picker_finish(nullptr);
    EXPECT_TRUE(has(wizard(lm), "Quit")) << "the steps come back";

    click(lm, "Quit");
    EXPECT_EQ(lm.exit_request, 2);
}

TEST_F(Wizard, AHostWithNothingToSetUpShowsItsNoticeAndQuitAlone) {
    open_imgui(1100, 900);
    // With no generate callback, no toolchain and no BIOS choice offered, there is no step left to
    // show, and the host's own notice takes the popup.
    info.prepare_generate = nullptr;
    info.setup_notice_title = "No game project found";
    info.setup_notice_text = "This is the setup program. To open a project, start it inside the project.";
    LauncherModel& lm = model();
    ASSERT_TRUE(lm.wizard_open);
    const std::string text = wizard(lm);
    EXPECT_TRUE(has(text, "No game project found") && has(text, "start it inside the project.")) << text;
    // No step and no button but Quit.
    EXPECT_FALSE(has(text, "Setup required") || has(text, "Browse") || has(text, "Continue to launcher")) << text;
    click(lm, "Quit");
    EXPECT_EQ(lm.exit_request, 2);
}

TEST_F(Wizard, ToolchainInstallFormAndItsZipPick) {
    open_imgui(1100, 900);
    toolchain_host(false);
    LauncherModel& lm = model();
    ASSERT_EQ(lm.wizard_step, 0);
    std::string text = wizard(lm);
    EXPECT_TRUE(has(text, "Build tools") && has(text, "Download latest portable toolchain")) << text;
    EXPECT_FALSE(has(text, "Installed:")) << "no versions to show";

    click(lm, "Download latest portable toolchain##tc");  // off: the zip section
    ASSERT_EQ(lm.toolchain_download, 0);
    EXPECT_TRUE(has(wizard(lm), "(none selected)"));
    // The tooltip of the disabled Next names both ways forward, since download is off and no zip
    // has been chosen.
    EXPECT_TRUE(has(hover_wizard(lm), "Enable automatic download or select a toolchain zip"));

    // Written straight into the model to stand for a refusal left by an earlier attempt; the new
    // pick has to clear it.
    std::snprintf(lm.status_line, sizeof lm.status_line, "%s", "The zip holds a link outside the pack.");
    click(lm, "Browse zip\xE2\x80\xA6##tc");
    ASSERT_TRUE(g_picker.open && g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select cmake-clang-v1 toolchain zip");
    EXPECT_EQ(g_picker.patterns, std::vector<std::string>{"*.zip"});
    EXPECT_EQ(g_picker.filter_label, "Toolchain zip archives");
    const std::string zip = file("cmake-clang-v1-linux.zip", 64);
    // Ends the pick with a path, as a choice in the picker would, without going through its list.
    builtin_picker_finish(zip.c_str());
    EXPECT_STREQ(lm.toolchain_zip, zip.c_str());
    EXPECT_STREQ(lm.status_line, "") << "a new zip clears the old refusal";

    // Switching the source of the toolchain must also drop an old message, as it no longer
    // describes the current choice.
    std::snprintf(lm.status_line, sizeof lm.status_line, "%s", "x");
    click(lm, "Download latest portable toolchain##tc");  // on again
    EXPECT_EQ(lm.toolchain_download, 1);
    EXPECT_STREQ(lm.status_line, "");
}

TEST_F(Wizard, AHostThatCannotDownloadStartsOnTheZipAndSaysWhy) {
    open_imgui(1100, 900);
    toolchain_host(false);
    // A note from the host switches the download off when the model is made, so the zip section is
    // open from the first frame.
    info.toolchain_download_note = "Download unavailable: this build names no toolchain release to download.";
    LauncherModel& lm = model();
    EXPECT_EQ(lm.toolchain_download, 0);
    const std::string text = wizard(lm);
    EXPECT_TRUE(has(text, "Download unavailable: this build names no toolchain release") &&
                has(text, "(none selected)"))
        << text;
    EXPECT_EQ(launcher_model_can_advance_toolchain(&lm), 0) << "Next waits for a zip";
}

TEST_F(Wizard, AFailedInstallShowsTheRefusalNeverSuccess) {
    open_imgui(1100, 900);
    toolchain_host(false);
    info.ensure_toolchain = failing_toolchain;
    LauncherModel& lm = model();
    click(lm, "Next##tc_next");
    // Bounded wait, at least 2 ms a round for up to 500 rounds. A job that does not end fails the
    // assertion below after about a second or more and does not hang the run. Drawing goes on
    // meanwhile, as it would in the launcher.
    for (int i = 0; i < 500 && lm.job_running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        wizard(lm);
    }
    ASSERT_EQ(lm.job_running, 0);
    // The wizard comes back after the progress modal and its first frame only measures the popup,
    // so the text is read from the second.
    wizard(lm);
    const std::string text = wizard(lm);
    EXPECT_TRUE(has(text, "Refused: the zip holds a member outside the pack (../bin/cc).")) << text;
    EXPECT_FALSE(has(text, "ready")) << text;
    EXPECT_TRUE(has(text, "Build tools")) << "still on the toolchain step";
}

TEST_F(Wizard, LinksGoThroughTheOpenerAndLongTextsAreCutOnACharacter) {
    open_imgui(1100, 900);
    launcher_set_url_opener(record_link);
    std::string title;
    // 600 bytes in all, far beyond the title buffer, and of three-byte characters so that a cut by
    // bytes alone would probably split one.
    for (int i = 0; i < 200; ++i) title += "\xE2\x82\xAC";  // three bytes each
    info.generate_title = title.c_str();
    info.toolchain_offered = 1;
    info.toolchain_required = 1;
    info.toolchain_is_ready = toolchain_ready;
    LauncherModel& lm = model();
    const std::string text = wizard(lm);
    EXPECT_TRUE(valid_utf8(text));
    const size_t at = text.find("2. \xE2\x82\xAC");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find('\n', at);
    // The buffer holds 127 bytes and the terminator. "2. " takes 3 and leaves 124, room for 41
    // characters of 3 bytes, or 123; 3 + 123 = 126. A 42nd would need 129 bytes.
    EXPECT_EQ(end - at, 126u) << "cut to the 128-byte title buffer before the character that did not fit";
    click(lm, "Open redumper");
    // rfind with position 0 matches at the start only, so this asks whether the address begins
    // with https.
    EXPECT_EQ(s_link_opened.rfind("https://", 0), 0u) << s_link_opened;
}

TEST_F(Wizard, GenerateWithoutTheChosenDiscAsksForOne) {
    open_imgui(1100, 900);
    info.prepare_generate = nullptr;
    // This callback alone keeps the Generate step on offer once prepare_generate is gone.
    info.generate_sources = fake_sources;
    toolchain_host(true);
    info.toolchain_update_available = nullptr;
    LauncherModel& lm = model();
    lm.wizard_step = 1;
    wizard(lm);
    click(lm, "Prepare disc\xE2\x80\xA6");
    ASSERT_TRUE(g_picker.open && g_picker.embedded);
    EXPECT_STREQ(g_picker.title, "Select disc (.cue/.bin/.car)");
    // The Generate pick takes three kinds of file; the .chd that "Browse Disc" accepts is not
    // among them.
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.car"}));
    EXPECT_EQ(g_picker.filter_label, "PlayStation disc (.cue/.bin/.car)");
}

TEST_F(Wizard, ToolchainUpdateFormSkipAndBack) {
    open_imgui(1100, 900);
    toolchain_host(true);
    LauncherModel& lm = model();
    ASSERT_EQ(lm.wizard_step, 0);
    std::string text = wizard(lm);
    EXPECT_TRUE(has(text, "Toolchain update") && has(text, "Installed: 1.0   Latest: 1.1") &&
                has(text, "Download toolchain update"))
        << text;
    // Skipping moves on without a job and leaves a remark in job_text. Back has to undo the whole
    // choice, both toolchain_kept and the remark, or the update form would not be offered again.
    click(lm, "Skip for now##tc_skip");
    EXPECT_EQ(lm.wizard_step, 1);
    text = wizard(lm);
    EXPECT_TRUE(has(text, "Setup required") && has(text, "Keeping current toolchain")) << text;
    click(lm, "Back");
    EXPECT_EQ(lm.wizard_step, 0);
    EXPECT_EQ(lm.toolchain_kept, 0);
    EXPECT_STREQ(lm.job_text, "");
    EXPECT_TRUE(has(wizard(lm), "Toolchain update"));
}

TEST_F(Wizard, BiosAndDiscSteps) {
    open_imgui(1100, 900);
    info.offers_bios_choice = 1;
    // Only disc 1 exists at first. The other two files are made between the two searches, so the
    // same button is seen both failing and succeeding.
    const std::string d1 = file("set/Game (Disc 1).cue", 64);
    const std::string d2 = root / "set/Game (Disc 2).cue";
    const std::string d3 = root / "set/Game (Disc 3).cue";
    // The folders do not exist, so the count starts at 0 of 3. The file names are what the search
    // later looks for beside the picked disc.
    const DorvikLauncherCDisc discs[] = {{1, nullptr, "/nowhere/Game (Disc 1).cue"},
                                         {2, nullptr, "/nowhere/Game (Disc 2).cue"},
                                         {3, nullptr, "/nowhere/Game (Disc 3).cue"}};
    info.discs = discs;
    info.disc_count = 3;
    LauncherModel& lm = model();
    std::string text = wizard(lm);
    EXPECT_TRUE(has(text, "0 of 3 located") && has(text, "Game (Disc 2).cue")) << text;
    std::string hover = hover_wizard(lm);
    EXPECT_TRUE(has(hover, "Pick one disc first, then this looks for the rest.")) << hover;
    EXPECT_TRUE(has(hover, "OpenBIOS is already selected."));

    // The second argument is an index, so 0 is disc number 1.
    launcher_model_set_disc_path(&lm, 0, d1.c_str());
    text = wizard(lm);
    EXPECT_TRUE(has(text, "1 of 3 located")) << text;
    click(lm, "Find other discs");
    EXPECT_STREQ(lm.job_text, "No sibling disc images found next to the one you picked -- browse for them.");
    file("set/Game (Disc 2).cue", 64);
    file("set/Game (Disc 3).cue", 64);
    // Discs 2 and 3 now lie beside disc 1, so the search adds 2 to the 1 already located, giving 3
    // of 3.
    click(lm, "Find other discs");
    EXPECT_STREQ(lm.job_text, "Located 2 more disc image(s).");
    EXPECT_TRUE(has(wizard(lm), "3 of 3 located"));
    EXPECT_FALSE(has(hover_wizard(lm), "Pick one disc first")) << "all located: disabled without a reason";
}

TEST_F(Wizard, TrackImagesUnreadableFilesAndGenerateBlockers) {
    open_imgui(1100, 900);
    // The capital extension shows that the track check ignores case, and the warning repeats it as
    // spelled.
    const std::string bin = file("game/Track 01.BIN", 64);
    LauncherModel& lm = model(bin.c_str());
    char warning[200], reason[96];
    setup_track_warning(&lm, warning, sizeof warning);
    EXPECT_TRUE(has(warning, "You picked a track image (.BIN).")) << warning;
    EXPECT_TRUE(has(wizard(lm), "You picked a track image (.BIN)."));

    LauncherModel& cue = model(file("game/game.cue", 64).c_str());
    setup_track_warning(&cue, warning, sizeof warning);
    EXPECT_STREQ(warning, "");

    // The size text "--" marks a file that could not be read. A path is set, yet the disc does not
    // count as verified and Generate stays blocked.
    std::snprintf(cue.media_size_text, sizeof cue.media_size_text, "%s", "--");
    EXPECT_STREQ(setup_generate_blocker(&cue, reason, sizeof reason), "Select a verified Disc first");
    const std::string text = wizard(cue);
    EXPECT_TRUE(has(text, "Needed")) << text;
    click(cue, "Generate & rebuild\xE2\x80\xA6");
    EXPECT_EQ(s_generates.load(), 0) << "disabled";
}

TEST_F(Wizard, GenerateHandsOverToTheProgressModalAndSetupEndsByItself) {
    open_imgui(1100, 900);
    info.toolchain_offered = 1;  // the generated sources are missing
    info.rebuild_offered = 0;
    // The answer is keyed by file name and stands in for reading the disc, since the file itself
    // is 64 bytes of filler.
    pages_disc_answers()["game.cue"] = pages_disc("SLUS-00001");
    LauncherModel& lm = model(file("game/game.cue", 64).c_str());
    // The fake returns the path already chosen, so the finished job leaves the selection as it
    // was. It is set before the click, ahead of the job's thread reading it.
    s_prepared = lm.media_path;
    lm.wizard_step = 1;
    wizard(lm);  // the popup's first frame measures it
    const std::string steps = wizard(lm);
    EXPECT_TRUE(has(steps, "1. Disc image") && has(steps, "2. Generate from disc")) << steps;
    // Calls activate directly because click would draw another frame after it, and the check is
    // that the progress modal appears in the very frame that handles the button.
    ASSERT_TRUE(activate("First-run setup", "Prepare disc\xE2\x80\xA6"));
    const std::string text = wizard(lm);
    ASSERT_EQ(lm.job_running, 1);
    EXPECT_NE(window_named("Setup progress"), nullptr) << "in the same frame";
    EXPECT_TRUE(has(text, "Please wait \xE2\x80\x94 Test Game is working. Do not close this window.")) << text;
    EXPECT_TRUE(has(text, "Preparing disc image")) << text;
    wizard(lm);
    EXPECT_EQ(window_named("First-run setup"), nullptr) << "only the progress modal while the job runs";

    // A negative value means that no progress has been reported yet; the wait ends when the fake's
    // 0.5 arrives. That number is exact in a float, so it can be compared for equality.
    for (int i = 0; i < 200 && lm.job_progress < 0.0f; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        wizard(lm);
    }
    EXPECT_EQ(lm.job_progress, 0.5f);
    EXPECT_TRUE(has(wizard(lm), "Generating game sources")) << "the job's step is the status";

    s_release = true;
    for (int i = 0; i < 500 && lm.job_running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        wizard(lm);
    }
    ASSERT_EQ(lm.job_running, 0);
    ASSERT_EQ(lm.sources_ready, 1);
    // One more frame after the job's end lets the wizard see sources_ready and close itself, with
    // no button pressed.
    wizard(lm);
    EXPECT_EQ(lm.wizard_open, 0) << "Generate done: the wizard finishes and closes by itself";
    wizard(lm);
    EXPECT_EQ(window_named("First-run setup"), nullptr);
}

TEST_F(Wizard, ABiosOutsideTheBuildOffersARebuildOrOpenBios) {
    open_imgui(1100, 900);
    info.offers_bios_choice = 1;
    info.verify_bios = not_in_build;
    info.prepare_generate = nullptr;  // no Generate step: the bottom row rebuilds
    LauncherModel& lm = model();
    // The content does not matter, as not_in_build asks for preparation for any non-empty path.
    launcher_model_request_bios_path(&lm, file("bios/scph5501.bin", 512).c_str());
    ASSERT_EQ(lm.bios_pending, 1) << "taken tentatively inside the wizard";
    ASSERT_TRUE(launcher_model_setup_needs_bios_regen(&lm));
    const std::string text = wizard(lm);
    EXPECT_TRUE(has(text, "Rebuild required for this BIOS") && has(text, "Generate & rebuild") &&
                has(text, "Use OpenBIOS"))
        << text;
    EXPECT_FALSE(has(text, "Continue to launcher")) << "no finishing button beside the rebuild";
    EXPECT_TRUE(has(hover_wizard(lm), "Generate is unavailable (project/SDK not found)"));
    // Drops the pending file and goes back to the built-in image, which an empty BiosPath stands
    // for.
    click(lm, "Use OpenBIOS");
    EXPECT_STREQ(lm.settings.BiosPath, "");
}

// Needs no frame, because the tooltip is worked out from the model's fields. Each block sets one
// obstacle and clears it before the next, following the order in which the reasons are reported.
TEST_F(Wizard, TheFinishingButtonSaysWhyNotInOrder) {
    info.offers_bios_choice = 1;
    info.netplay_available = 0;
    LauncherModel& lm = model();
    char buf[96];
    // Null means that nothing blocks the button; it is turned into "(none)" so that it can be
    // compared as a string.
    auto why = [&] {
        const char* r = setup_finish_tooltip(&lm, buf, sizeof buf);
        return std::string(r ? r : "(none)");
    };
    EXPECT_EQ(why(), "Select a Disc first");
    lm.media_loaded = 1;
    std::snprintf(lm.media_path, sizeof lm.media_path, "%s", "/games/game.cue");
    lm.job_running = 1;
    EXPECT_EQ(why(), "Wait for the current job to finish");
    lm.job_running = 0;
    lm.bios_needs_prepare = 1;
    // The flag only adds the second half of the sentence; the obstacle is the same without it.
    lm.bios_alternative = 1;
    EXPECT_EQ(why(), "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
    lm.bios_alternative = 0;
    EXPECT_EQ(why(), "Generate & rebuild with this BIOS first");
    lm.bios_needs_prepare = 0;
    lm.bios_usable = 0;
    EXPECT_EQ(why(), "BIOS check required");
    lm.bios_usable = 1;
    lm.netplay_available = 1;
    lm.is_disc_profile = 1;
    lm.disc_fp_ok = 0;
    EXPECT_EQ(why(), "Disc mount / track layout not accepted");
    lm.disc_fp_ok = 1;
    EXPECT_EQ(why(), "(none)");
}

TEST_F(Wizard, ProgressStatusIsCutOnACharacterAndWarningsStandOut) {
    open_imgui(1100, 900);
    std::string status;
    // The umlauts and the dash take more than one byte each, so a cut that counts bytes could land
    // inside a character.
    for (int i = 0; i < 5; ++i) status += "Übersetze Spielquellen — Schritt " + std::to_string(i) + " von fünf läuft. ";
    std::string cut, whole;
    frame([&] {
        char out[280];
        setup_fit_status(status.c_str(), 300.0f, out, sizeof out);
        cut = out;
        setup_fit_status("Working\xE2\x80\xA6", 300.0f, out, sizeof out);
        whole = out;
        // The cut text has to fit two lines when wrapped at 300; the extra 1.0 allows for
        // rounding. It is measured inside the frame because CalcTextSize needs the current font.
        EXPECT_LE(ImGui::CalcTextSize(cut.c_str(), nullptr, false, 300.0f).y, 2.0f * ImGui::GetTextLineHeight() + 1.0f);
    });
    EXPECT_EQ(whole, "Working\xE2\x80\xA6");
    ASSERT_GT(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    EXPECT_LT(cut.size(), status.size());
    // Without the three bytes of the ellipsis, what is left must be an unchanged beginning of the
    // status.
    const std::string body = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(status.compare(0, body.size(), body), 0);
    // Looks at the first byte that was dropped. If it were a continuation byte (10xxxxxx), the cut
    // would have split a character.
    EXPECT_NE(static_cast<unsigned char>(status[body.size()]) & 0xC0, 0x80) << "never inside a UTF-8 sequence";

    EXPECT_TRUE(setup_status_emphasised("WARNING: disc 2 is missing"));
    // The word counts in capitals only, while the next case shows that a status need not begin
    // with it to stand out.
    EXPECT_FALSE(setup_status_emphasised("warning: disc 2 is missing"));
    EXPECT_TRUE(setup_status_emphasised("Compiling. Do not close the launcher."));
}

}  // namespace

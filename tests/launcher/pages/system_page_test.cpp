// The System page: the BIOS controls form with OpenBIOS and the FMV
// rebuild, the named system file form, and what each shows for the
// model's BIOS state.
#include "launcher/pages/settings/system_page.h"

#include "launcher/launcher_neighbours.h"
#include "pages_fixture.h"

namespace {

int s_pgo_calls = 0;
int pgo(const char*, char*, size_t, char*, size_t, DorvikLauncherProgressFn, void*) {
    ++s_pgo_calls;
    return 0;
}

DorvikLauncherCBiosVerify s_refusal{};
// Returns 1 on both paths, so the verdict travels in *r and not in the return value. A non-empty
// path gets whatever s_refusal holds, with usable still zero, while a null or empty path counts as
// usable.
int refusing_check(const char* path, DorvikLauncherCBiosVerify* r) {
    *r = DorvikLauncherCBiosVerify{};
    if (path && *path) {
        *r = s_refusal;
        return 1;
    }
    r->usable = 1;  // the built-in image
    return 1;
}

// The tests edit info first and call model() afterwards, so that the model is built from the
// finished settings. SetUp follows the same order: the base class prepares info before the BIOS
// choice is switched on.
class SystemPage : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        info.offers_bios_choice = 1;
    }
    static bool has(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
    // Gathers the texts that appear while the pointer is over the top 600 by 200 area, which is
    // where the tests look for the sentence explaining the button's state.
    std::string hovered(LauncherModel& lm) {
        return hovered_texts([&] { draw_system_controls(&lm, theme); }, ImRect(0, 0, 600, 200));
    }
};

TEST_F(SystemPage, OpenBiosIsTheChoiceUntilAFileIsChosen) {
    open_imgui(600, 400);
    LauncherModel& lm = model();
    ASSERT_TRUE(avail_system(&lm));
    const std::string text = drawn([&] { draw_system_controls(&lm, theme); });
    EXPECT_TRUE(has(text, "OpenBIOS") && has(text, "Use OpenBIOS")) << text;
    EXPECT_TRUE(has(hovered(lm), "OpenBIOS is already selected."));

    const std::string bios = file("bios/scph1001.bin", 512);
    // An empty BiosPath is what stands for OpenBIOS. Writing the setting directly skips the check
    // that launcher_model_request_bios_path would run, so 512 arbitrary bytes will do as a file.
    std::snprintf(lm.settings.BiosPath, sizeof lm.settings.BiosPath, "%s", bios.c_str());
    EXPECT_TRUE(has(hovered(lm), "Switch to bundled OpenBIOS (no rebuild)."));
    frame([&] { draw_system_controls(&lm, theme); });
    activate("##host", "Use OpenBIOS");
    // The button does its work inside draw_system_controls, so another frame has to be drawn after
    // the activation before BiosPath can be seen to be empty.
    frame([&] { draw_system_controls(&lm, theme); });
    EXPECT_STREQ(lm.settings.BiosPath, "");
}

// The table fixes the precedence: with neither media nor a free job slot, the running job is the
// reason given. A size text of "--" marks a disc that could not be read, and it gives the same
// reason as no disc. A null reason means that nothing blocks the rebuild.
TEST_F(SystemPage, FmvRebuildNeedsAReadableDiscAndNoJob) {
    struct Case {
        bool media, unreadable, job;
        const char* reason;
    } cases[] = {{false, false, false, "Select a disc image first."},
                 {true, true, false, "Select a disc image first."},
                 {true, false, true, "A build job is already running."},
                 {false, false, true, "A build job is already running."},
                 {true, false, false, nullptr}};
    LauncherModel& lm = model();
    for (const Case& c : cases) {
        lm.media_loaded = c.media;
        std::snprintf(lm.media_path, sizeof lm.media_path, "%s", c.media ? "/games/disc.cue" : "");
        std::snprintf(lm.media_size_text, sizeof lm.media_size_text, "%s", c.unreadable ? "--" : "1.00 MB (8 Mbit)");
        lm.job_running = c.job;
        const char* reason = system_pgo_blocker(&lm);
        EXPECT_STREQ(reason ? reason : "(none)", c.reason ? c.reason : "(none)");
    }

    open_imgui(600, 400);
    info.bios_prepare_offered = 1;
    info.pgo_optimize = pgo;
    // A second model is made because info has changed since the first one, and this one is given a
    // file that exists, so no blocker is left to stop the click.
    LauncherModel& ready = model(file("disc.cue", 64).c_str());
    frame([&] { draw_system_controls(&ready, theme); });
    activate("##host", "Optimize FMV Playback");
    frame([&] { draw_system_controls(&ready, theme); });
    EXPECT_EQ(ready.pgo_confirm_open, 1) << "the shell asks before the rebuild";
    EXPECT_EQ(s_pgo_calls, 0);
}

TEST_F(SystemPage, NamedFileFoundOrRequired) {
    open_imgui(600, 400);
    info.bios_file_name = "scph1001.bin";
    LauncherModel& lm = model();
    lm.bios_usable = 1;
    // With the status text empty, the form has to build "scph1001.bin OK" from the configured file
    // name.
    lm.bios_status_text[0] = '\0';
    std::string text = drawn([&] { draw_named_system_file(&lm, theme); });
    EXPECT_TRUE(has(text, "Found automatically") && has(text, "scph1001.bin OK")) << text;
    EXPECT_FALSE(has(text, "Clear"));

    lm.bios_usable = 0;
    char status[320];
    bool warning = false;
    system_named_status(&lm, status, sizeof status, &warning);
    EXPECT_STREQ(status, "scph1001.bin required");
    EXPECT_TRUE(warning);
    lm.bios_usable = 1;
    lm.bios_refused = 1;
    system_named_status(&lm, status, sizeof status, &warning);
    EXPECT_TRUE(warning) << "usable, but the last pick was refused";
}

TEST_F(SystemPage, ARefusedPickKeepsTheChoiceAndShowsTheReason) {
    open_imgui(600, 400);
    info.bios_file_name = "scph1001.bin";
    info.verify_bios = refusing_check;
    std::snprintf(s_refusal.message, sizeof s_refusal.message, "%s", "Not a PlayStation BIOS (size 12 bytes).");
    LauncherModel& lm = model();
    // Goes through the model's request function, so refusing_check decides. The path must not
    // reach BiosPath, and the message from s_refusal must turn up in the drawn form.
    launcher_model_request_bios_path(&lm, file("notes.bin", 12).c_str());
    EXPECT_STREQ(lm.settings.BiosPath, "");
    const std::string text = drawn([&] { draw_named_system_file(&lm, theme); });
    EXPECT_TRUE(has(text, "Not a PlayStation BIOS (size 12 bytes).")) << text;
}

TEST_F(SystemPage, LongPathsKeepTheFileNameAndGbaNeedsARetailImage) {
    open_imgui(360, 400);
    LauncherModel& lm = model();
    // The path is 323 characters long, far wider than a 360 pixel window. The middle or front has
    // to give way to an ellipsis (the UTF-8 bytes E2 80 A6) while the file name at the end stays
    // whole.
    std::string path = "/" + std::string(300, 'd') + "/retail_bios_image.bin";
    std::snprintf(lm.settings.BiosPath, sizeof lm.settings.BiosPath, "%s", path.c_str());
    std::string text = drawn([&] { draw_system_controls(&lm, theme); });
    EXPECT_TRUE(has(text, "retail_bios_image.bin") && has(text, "\xE2\x80\xA6")) << text;

    // The window is widened so that the message is not shortened as well. With the GBA profile an
    // empty path is no longer a valid choice, so a requirement is shown where the first test saw
    // OpenBIOS.
    ImGui::GetIO().DisplaySize = ImVec2(600, 400);
    lm.profile = &kSystemProfileGba;
    lm.settings.BiosPath[0] = '\0';
    text = drawn([&] { draw_system_controls(&lm, theme); });
    EXPECT_TRUE(has(text, "Retail GBA BIOS required")) << text;
}

}  // namespace

// Shader presets: the scan of assets/shaders (names, order, what is left
// out), matching a stored path by file identity, and the row's choices.
#include "launcher/pages/settings/shader_presets.h"

#include <unistd.h>

#include "launcher/pages/launcher_artwork.h"
#include "pages_fixture.h"

namespace {

std::string s_opened_url;
bool record_opened_url(const char* url) {
    // Null is stored as an empty string, since a std::string cannot be assigned from a null
    // pointer.
    s_opened_url = url ? url : "";
    return true;
}

class ShaderPresets : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        // Makes the temporary root play the executable's folder, so that stored paths such as
        // assets/shaders/crt.glsl resolve inside it.
        shader_presets_set_base_for_test(root.c_str());
        shaders = root / "assets" / "shaders";
        info.offers_shader = 1;
        char buf[4096];
        // Stays empty when getcwd fails, and TearDown then leaves the working folder alone.
        old_cwd = getcwd(buf, sizeof buf) ? buf : "";
    }
    void TearDown() override {
        // The working folder belongs to the whole process and some tests move it into root, so it
        // is put back before the base class tears down.
        if (!old_cwd.empty()) (void)chdir(old_cwd.c_str());
        shader_presets_set_base_for_test(nullptr);
        launcher_set_url_opener(nullptr);
        PagesTest::TearDown();
    }
    // Keeps the order of the scan, so that comparing the result checks sorting as well as content.
    std::vector<std::string> names() {
        std::vector<ShaderPresetEntry> list;
        shader_presets_scan(shaders.string(), &list);
        std::vector<std::string> out;
        for (const ShaderPresetEntry& e : list) out.push_back(e.name);
        return out;
    }
    static bool has(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }
    fs::path shaders;
    std::string old_cwd;
};

TEST_F(ShaderPresets, ScanNamesOrdersAndLeavesOut) {
    EXPECT_TRUE(names().empty()) << "no folder, no presets";
    for (const char* f : {"assets/shaders/Shaders/CRT.GLSL", "assets/shaders/crt/royale_fast.glslp",
                          "assets/shaders/notes.txt", "assets/shaders/x.glsl.bak", "assets/shaders/_wip/test.glsl",
                          "assets/shaders/.cache/a.glsl", "assets/shaders/crtx.glsl", "assets/shaders/crtX.glsl"})
        file(f);
    // A folder with a shader's extension and a link without a target must both be left out, while
    // a link to a real file counts under its own name.
    fs::create_directories(shaders / "folder.glsl");
    fs::create_symlink(root / "nowhere.glsl", shaders / "dangling.glsl");
    fs::create_symlink(shaders / "crtx.glsl", shaders / "linked.glsl");
    // Folder and file name join into one title: crt/royale_fast.glslp gives "Crt Royale Fast". The
    // order is by byte, with a space before X and X before x. CRT.GLSL is accepted in capitals,
    // while the _wip and .cache folders are skipped.
    EXPECT_EQ(names(), (std::vector<std::string>{"Crt Royale Fast", "CrtX", "Crtx", "Linked", "Shaders CRT"}));
    EXPECT_EQ(shader_preset_name("a-b_c/d e.glsl"), "A B C D E");
}

TEST_F(ShaderPresets, StoredPathsMatchByFileNotByText) {
    const std::string crt = file("assets/shaders/crt.glsl");
    fs::create_directories(root / "elsewhere");
    // From here assets/shaders/crt.glsl does not exist relative to the working folder, so the
    // first match below can come only through the base folder.
    ASSERT_EQ(chdir((root / "elsewhere").c_str()), 0);
    EXPECT_TRUE(shader_path_matches(crt, "assets/shaders/crt.glsl")) << "through the executable's folder";
    EXPECT_TRUE(shader_path_matches(crt, "../assets/shaders/crt.glsl")) << "relative to the working folder";
    EXPECT_TRUE(shader_path_matches(crt, (root / "assets/shaders/../shaders/crt.glsl").c_str()));
    EXPECT_FALSE(shader_path_matches(crt, ""));
    EXPECT_FALSE(shader_path_matches(crt, nullptr));
    EXPECT_FALSE(shader_path_matches(crt, "assets/shaders/CRT.glsl"));
    // The two paths are now the same text, yet there is no file left to identify, so they must not
    // match.
    fs::remove(crt);
    EXPECT_FALSE(shader_path_matches(crt, crt.c_str())) << "a missing file never matches";
}

TEST_F(ShaderPresets, TheRowChoosesStoresRelativeAndClears) {
    file("assets/shaders/crt.glsl");
    const std::string foreign = file("mine/other.glsl");
    ASSERT_EQ(chdir(root.c_str()), 0);
    open_imgui(900, 400);
    LauncherModel& lm = model();
    auto draw = [&] { draw_shader_row(&lm, theme); };
    std::string text = drawn(draw);
    EXPECT_TRUE(has(text, "None")) << text;
    // The activation takes effect in the next frame, which opens the list; the one after it is
    // drawn to read the entries.
    activate("##host", "##shader_preset");
    frame(draw);
    text = drawn(draw);
    EXPECT_TRUE(has(text, "Crt")) << text;
    const int index = 0;  // the presets are listed under their index
    ImGuiWindow* combo = window_named("##Combo_00");
    ASSERT_NE(combo, nullptr);
    // Rebuilds the entry's ImGui ID: the list window's ID is the seed, the index is hashed as
    // PushID would do, then the label. If the row changes how it pushes IDs, this must follow.
    ImGui::ActivateItemByID(ImHashStr("Crt", 0, ImHashData(&index, sizeof index, combo->ID)));
    frame(draw);
    EXPECT_STREQ(lm.settings.Shader, "assets/shaders/crt.glsl");
    EXPECT_EQ(lm.settings.OutputMethod, 2) << "a shader selects OpenGL";
    EXPECT_TRUE(has(drawn(draw), "Crt"));

    // From another working folder: relative to it, or under assets/shaders
    // for the family launcher's SNES settings.
    fs::create_directories(root / "run");
    ASSERT_EQ(chdir((root / "run").c_str()), 0);
    for (const bool snes : {false, true}) {
        lm.is_snes_config = snes;
        lm.settings.Shader[0] = '\0';
        frame([] {});
        frame(draw);
        activate("##host", "##shader_preset");
        frame(draw);
        ImGui::ActivateItemByID(ImHashStr("Crt", 0, ImHashData(&index, sizeof index, window_named("##Combo_00")->ID)));
        frame(draw);
        // From root/run the relative path climbs one level, giving ../assets/shaders/crt.glsl.
        // With is_snes_config set the path starts at assets/shaders wherever the program runs.
        EXPECT_STREQ(lm.settings.Shader, snes ? "assets/shaders/crt.glsl" : "../assets/shaders/crt.glsl");
    }
    lm.is_snes_config = 0;

    // This file exists but lies outside assets/shaders, so no preset matches it and the row says
    // "Custom".
    std::snprintf(lm.settings.Shader, sizeof lm.settings.Shader, "%s", foreign.c_str());
    frame([] {});
    frame(draw);
    activate("##host", "##shader_preset");
    frame(draw);
    text = drawn(draw);
    EXPECT_TRUE(has(text, "Custom")) << text;
    activate("##host", "Clear");
    frame(draw);
    EXPECT_STREQ(lm.settings.Shader, "");
}

TEST_F(ShaderPresets, FolderIsMadeAndOpenedThroughTheOpener) {
    launcher_set_url_opener(record_opened_url);
    open_imgui(900, 400);
    LauncherModel& lm = model();
    auto draw = [&] { draw_shader_row(&lm, theme); };
    frame(draw);
    activate("##host", "Folder");
    frame(draw);
    // Nothing in the set-up makes this folder, so its presence proves that the button made it.
    EXPECT_TRUE(fs::is_directory(shaders));
    EXPECT_EQ(s_opened_url.rfind("file:", 0), 0u) << s_opened_url;
    EXPECT_TRUE(has(drawn(draw), "file:")) << "the address is shown";
}

}  // namespace

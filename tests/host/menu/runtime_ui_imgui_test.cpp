// The ImGui renderer in a headless context (CPU-built font atlas, no back
// end): layout is read from ImGui's own window records, input goes in
// through io events.
#include "host/menu/runtime_ui_imgui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/shell/launcher_theme.h"

namespace runtime_ui_imgui_test {

// Stands for the program's settings. The menu reaches it through the callbacks below, which get it
// as their untyped user pointer.
struct Settings {
    int32_t toggles[2] = {0, 0};
    std::string text = "old";
};

// For a toggle the item's min serves as the index into toggles: First has 0 and Second has 1. A
// new toggle in kItems must keep min within 0 and 1.
int get_value(void* u, const DorvikRuntimeUiItem* it, int32_t* out) {
    *out = static_cast<Settings*>(u)->toggles[it->min];
    return 1;
}
int set_value(void* u, const DorvikRuntimeUiItem* it, int32_t v) {
    static_cast<Settings*>(u)->toggles[it->min] = v;
    return 1;
}
int get_text(void* u, const DorvikRuntimeUiItem*, char* buf, size_t len) {
    std::snprintf(buf, len, "%s", static_cast<Settings*>(u)->text.c_str());
    return 1;
}
int commit_text(void* u, const DorvikRuntimeUiItem*, const char* t) {
    static_cast<Settings*>(u)->text = t;
    return 1;
}

// The part after the slash in "Display/More" makes a folder, so Display lists First, Second, Name
// and then More as row 3. Deep has min 0 and so shares its value with First.
const DorvikRuntimeUiItem kItems[] = {
    {"a.first", "Display", "First", "", kRuntimeUiToggle, 0, 1, 1, nullptr, 0, nullptr},
    {"a.second", "Display", "Second", "", kRuntimeUiToggle, 1, 1, 1, nullptr, 0, nullptr},
    {"a.name", "Display", "Name", "", kRuntimeUiText, 0, 0, 0, nullptr, 0, nullptr},
    {"s.resume", "System", "Resume", "", kRuntimeUiAction, 0, 0, 0, nullptr, 0, nullptr},
    {"a.deep", "Display/More", "Deep", "", kRuntimeUiToggle, 0, 1, 1, nullptr, 0, nullptr},
};

class RuntimeUiImgui : public ::testing::Test {
protected:
    Settings settings;
    DorvikRuntimeUi* ui = nullptr;

    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window positions, so no layout carries
        // over between runs.
        io.IniFilename = nullptr;
        // No platform back end sets the time step, so it is fixed here; the fade test counts on 60
        // frames a second.
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels makes ImGui build the font atlas, which has to be done before the
        // first NewFrame. The pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        make(0);
    }
    void TearDown() override {
        dorvik_runtime_ui_destroy(ui);
        ImGui::DestroyContext();
    }
    // Replaces the menu with an open one in the given layout. On the first call ui is still null.
    // The model holds a pointer to settings, which lives in the fixture and so outlasts it.
    void make(uint32_t layout) {
        dorvik_runtime_ui_destroy(ui);
        DorvikRuntimeUiSpec s{};
        s.items = kItems;
        s.item_count = 5;
        s.user = &settings;
        s.get_value = get_value;
        s.set_value = set_value;
        s.get_text = get_text;
        s.commit_text = commit_text;
        s.theme = "psx";
        s.layout_flags = layout;
        ui = dorvik_runtime_ui_create(&s);
        dorvik_runtime_ui_open(ui);
    }
    // Runs one whole ImGui frame. The display size is set before NewFrame, which reads it, and
    // input events queued by a test take effect in the next call.
    void frame(float w, float h) {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        ImGui::NewFrame();
        dorvik_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    static ImGuiWindow* main_window() { return ImGui::FindWindowByName("##dorvik-runtime-ui"); }
    // ImGui builds a child's full name from its parent's name and an id, hence the substring
    // search. Records of windows no longer drawn stay in the list, so without the Active check the
    // panes of an earlier, wider frame would still be found.
    static ImGuiWindow* child(const char* name) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (w->ParentWindow == main_window() && std::strstr(w->Name, name) && w->Active) return w;
        }
        return nullptr;
    }
};

TEST_F(RuntimeUiImgui, WideDisplaysGetTwoPanesNarrowOnesOne) {
    frame(1280, 720);
    ASSERT_NE(main_window(), nullptr);
    // A margin of 24 is left on each side: 720 - 48 = 672. The width would be 1232 but stops at
    // 1040, and centring gives (1280 - 1040) / 2 = 120.
    EXPECT_EQ(main_window()->Size.x, 1040.0f);
    EXPECT_EQ(main_window()->Size.y, 672.0f);
    EXPECT_EQ(main_window()->Pos.x, 120.0f);
    ASSERT_NE(child("##sections"), nullptr);
    EXPECT_EQ(child("##sections")->Size.x, 190.0f);
    EXPECT_NE(child("##items"), nullptr);

    frame(600, 400);
    EXPECT_EQ(main_window()->Size.x, 552.0f);
    EXPECT_EQ(main_window()->Size.y, 352.0f);
    EXPECT_EQ(child("##sections"), nullptr);
    EXPECT_NE(child("##content"), nullptr);
}

TEST_F(RuntimeUiImgui, TouchLayoutScalesRowsToTheDisplay) {
    make(kRuntimeUiLayoutTouch);
    frame(1920, 1080);
    // ImGui works out a window's content size from the frame before, so ContentSize is right only
    // from the second frame on.
    frame(1920, 1080);
    // L = 1080: window inset 2 x max(20, 27); rows 92 (k = 92 / 44).
    EXPECT_EQ(main_window()->Size.x, 1866.0f);
    EXPECT_EQ(main_window()->Size.y, 1026.0f);
    ImGuiWindow* sections = child("##sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_NEAR(sections->Size.x, 0.2f * 1866.0f, 1.0f);
    // Two section rows of 92 with the scaled item spacing between them.
    const float spacing = 8.0f * 92.0f / 44.0f;
    EXPECT_NEAR(sections->ContentSize.y, 2 * 92.0f + spacing, 2.0f);  // ImGui truncates positions
}

TEST_F(RuntimeUiImgui, EscapeWhileEditingKeepsTheTextAndStatus) {
    dorvik_runtime_ui_enter_section(ui, 0);
    // Row 2 is Name, the text item; the call below opens it for editing instead of changing a
    // value.
    ui->row = 2;
    dorvik_runtime_ui_adjust_current(ui, 1, 1, 0);
    ASSERT_EQ(ui->text_editing, 1u);
    dorvik_runtime_ui_set_status(ui, "Hello");
    // Two frames give the edit field time to take the keyboard focus before a character is sent.
    frame(1280, 720);
    frame(1280, 720);
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharacter('x');
    frame(1280, 720);
    EXPECT_STREQ(ui->text_buffer, "x");  // typed over the preselected text
    // Press and release go into separate frames, so the menu sees a full key stroke. Escape drops
    // the typed "x" and, unlike a commit, leaves the status line alone.
    io.AddKeyEvent(ImGuiKey_Escape, true);
    frame(1280, 720);
    io.AddKeyEvent(ImGuiKey_Escape, false);
    frame(1280, 720);
    EXPECT_EQ(ui->text_editing, 0u);
    EXPECT_EQ(settings.text, "old");
    EXPECT_STREQ(ui->status_text, "Hello");

    dorvik_runtime_ui_adjust_current(ui, 1, 1, 0);
    frame(1280, 720);
    frame(1280, 720);
    io.AddInputCharacter('y');
    frame(1280, 720);
    // Enter takes the other way out of editing: the text goes through commit_text, and "Saved"
    // replaces "Hello".
    io.AddKeyEvent(ImGuiKey_Enter, true);
    frame(1280, 720);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    frame(1280, 720);
    EXPECT_EQ(settings.text, "y");
    EXPECT_STREQ(ui->status_text, "Saved");
    EXPECT_EQ(ui->text_editing, 0u);
}

TEST_F(RuntimeUiImgui, SavedFadesAfterNinetyFramesAt60Hz) {
    dorvik_runtime_ui_enter_section(ui, 0);
    dorvik_runtime_ui_adjust_current(ui, 1, 0, 0);
    ASSERT_STREQ(ui->status_text, "Saved");
    // After 89 frames the message must still be there and the next frame must end it, so a change
    // of one frame either way fails.
    for (int i = 0; i < 89; ++i) frame(1280, 720);
    EXPECT_GT(ui->status_frames, 0u);
    frame(1280, 720);
    EXPECT_EQ(ui->status_frames, 0u);
}

TEST_F(RuntimeUiImgui, ClickingAToggleFlipsIt) {
    dorvik_runtime_ui_enter_section(ui, 0);
    frame(1280, 720);
    ImGuiWindow* items = child("##items");
    ASSERT_NE(items, nullptr);
    // Hovering selects rows: walk down the pane until the second row is hovered.
    ImGuiIO& io = ImGui::GetIO();
    const float x = items->Pos.x + items->Size.x * 0.5f;
    float y = items->Pos.y;
    // The search avoids fixed coordinates, so it survives a change of row height as long as rows
    // are taller than the step of 4. The loop ends with y one step too far, but the click lands on
    // the last position sent.
    for (; y < items->Pos.y + items->Size.y && ui->row != 1; y += 4.0f) {
        io.AddMousePosEvent(x, y);
        frame(1280, 720);
    }
    ASSERT_EQ(ui->row, 1u);
    io.AddMouseButtonEvent(0, true);
    frame(1280, 720);
    io.AddMouseButtonEvent(0, false);
    frame(1280, 720);
    EXPECT_EQ(settings.toggles[1], 1);
    // First must stay off, which shows that the click reached the hovered row alone.
    EXPECT_EQ(settings.toggles[0], 0);
}

// Hovering another section shows its page from the top: the folder and row
// of the old section mean nothing there.
TEST_F(RuntimeUiImgui, HoveringAnotherSectionLeavesTheOldFolder) {
    dorvik_runtime_ui_enter_section(ui, 0);
    // Row 3 of Display is the folder More, so the menu starts one level deep.
    ASSERT_EQ(dorvik_runtime_ui_enter_folder(ui, 3), 1);
    frame(1280, 720);
    ImGuiWindow* sections = child("##sections");
    ASSERT_NE(sections, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    for (float y = sections->Pos.y; y < sections->Pos.y + sections->Size.y && ui->section != 1; y += 4.0f) {
        io.AddMousePosEvent(sections->Pos.x + 40.0f, y);
        frame(1280, 720);
    }
    ASSERT_EQ(ui->section, 1u);
    EXPECT_STREQ(ui->folder_path, "");
    EXPECT_EQ(ui->folder_depth, 0u);
    EXPECT_EQ(ui->row, 0u);
    EXPECT_EQ(ui->in_section, 1u);
}

TEST_F(RuntimeUiImgui, ResumeClosesAndAClosedMenuDrawsOnlyItsToast) {
    dorvik_runtime_ui_set_toast(ui, "Note", "Body");
    dorvik_runtime_ui_close(ui);
    frame(1280, 720);
    frame(1280, 720);
    // The menu was closed before its first frame, so its window may never have been created; a
    // missing record counts as not drawn.
    EXPECT_TRUE(main_window() == nullptr || !main_window()->Active);
    ImGuiWindow* toast = ImGui::FindWindowByName("##dorvik-runtime-ui-toast");
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->Active);
    EXPECT_FLOAT_EQ(toast->Pos.y, 24.0f);
    dorvik_runtime_ui_render_imgui(nullptr);
}

TEST(LauncherTheme, NamesPickThemesByTheirFirstLetters) {
    // Letter case is ignored and a longer name may match by its start: GBP-x gives gb. The longer
    // gbc and gba have to win over gb, while N65 shares just one letter with n64 and falls back to
    // default, as do null and the empty name.
    struct Case {
        const char* name;
        const char* theme;
    } cases[] = {{"psx", "psx"}, {"PS1", "psx"}, {"gbc", "gbc"}, {"GBA", "gba"}, {"GBP-x", "gb"},
                 {"gb", "gb"},   {"ge", "ge"},   {"nds", "nds"}, {"N64", "n64"}, {"nes", "nes"},
                 {"N65", "default"}, {nullptr, "default"}, {"", "default"}};
    for (const Case& c : cases) {
        LauncherTheme t{};
        EXPECT_EQ(launcher_theme_by_name(&t, c.name), &t);
        EXPECT_STREQ(t.name, c.theme) << (c.name ? c.name : "(null)");
    }
    LauncherTheme ps{};
    launcher_theme_by_name(&ps, "psx");
    // Times 255 and rounded down, these are 0x2D, 0x7C and 0xFF, the same colour as the panel
    // outline in the disc menu's overlay test.
    EXPECT_FLOAT_EQ(ps.accent_text.r, 0.180f);
    EXPECT_FLOAT_EQ(ps.accent_text.g, 0.490f);
    EXPECT_FLOAT_EQ(ps.accent_text.b, 1.000f);
    EXPECT_EQ(ps.crt_scanlines, 0);
    LauncherTheme gbc{};
    launcher_theme_by_name(&gbc, "gbc");
    EXPECT_FLOAT_EQ(gbc.accent.r, 0.859f);       // its highlight differs from its accent
    EXPECT_FLOAT_EQ(gbc.accent_text.r, 0.604f);
    EXPECT_EQ(launcher_theme_by_name(nullptr, "psx"), nullptr);
}

}  // namespace runtime_ui_imgui_test

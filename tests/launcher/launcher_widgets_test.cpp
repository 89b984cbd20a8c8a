// The launcher's widgets and style in an ImGui context without a renderer:
// input is fed through io events, results and draw lists are checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_test_context.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/shell/launcher_frame.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Each test gets its own ImGui context and theme. Input has to be queued on the io object before
// frame() is called, because NewFrame is what takes it in; a result that depends on the previous
// frame needs a further call.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher_test_imgui_open(&theme);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        // The global theme pointer refers to the theme member, which dies with the fixture, so it
        // must not be left set.
        g_th = nullptr;
    }
    // One frame with `body` inside a full-screen window.
    void frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        // Position and size apply to the next Begin only, so they are given again in each frame.
        // The fixed origin is what lets tests work out where an item lies.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 880));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
    LauncherTheme theme{};
};

}  // namespace

TEST_F(WidgetTest, StyleComesFromTheTheme) {
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.WindowPadding.x, 24.0f);
    EXPECT_EQ(s.FramePadding.x, 16.0f);
    EXPECT_EQ(s.FramePadding.y, 8.0f);
    EXPECT_EQ(s.ItemSpacing.x, 16.0f);
    EXPECT_EQ(s.ItemSpacing.y, 8.0f);
    EXPECT_EQ(s.FrameRounding, 6.0f);
    EXPECT_EQ(s.GrabRounding, 6.0f);
    EXPECT_EQ(s.WindowRounding, 14.0f);
    EXPECT_EQ(s.ChildRounding, 14.0f);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_WindowBg].x, 0.039f);
    EXPECT_FLOAT_EQ(s.Colors[ImGuiCol_NavCursor].y, 0.882f);
}

TEST_F(WidgetTest, TabRowsClampWrapAndCount) {
    const char* labels[12] = {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11", "P12"};
    const DuiPlayerTabsLook look = dash_tabs_look(theme);
    // The result is the selected tab after clamping and stepping. Twelve tabs count as eight, so a
    // selection of 9 becomes 7; stepping on from 7 wraps to 0 and back from 0 wraps to 7; with no
    // tabs the answer is 0.
    const struct {
        int32_t count, selected, step, want;
    } cases[] = {
        {0, 3, 0, 0}, {12, 9, 0, 7}, {8, 7, 1, 0}, {8, 0, -1, 7}, {4, 1, 1, 2}, {3, -4, 0, 0},
    };
    for (const auto& c : cases) {
        // No case wants -1, so a body that never ran would fail the check.
        int32_t got = -1;
        frame([&] { got = dui_tab_rows("tabs", c.count, c.selected, labels, nullptr, 600, look, 4, c.step); });
        EXPECT_EQ(got, c.want) << c.count << " " << c.selected << " " << c.step;
    }
    // Eight tabs drawn of twelve: each tab is one "##tab" item on its row.
    int32_t rows_y = 0;
    frame([&] {
        dui_tab_rows("tabs", 12, 0, labels, nullptr, 600, look, 4, 0);
        // Read inside the body because the cursor belongs to the current window, which is gone
        // once the frame ends.
        rows_y = static_cast<int32_t>(ImGui::GetCursorPosY());
    });
    EXPECT_GT(rows_y, 2 * 34) << "two rows of four";
}

TEST_F(WidgetTest, NarrowTabsGoTwoThenOnePerRowNeverThree) {
    // Four tabs needing 100 each.
    EXPECT_EQ(dui_tabs_per_row(4, 4, 412, 4, 100), 4);
    // Four tabs of 100 with three gaps of 4 need 412, exactly the width given above. At 320, three
    // would need 308 and fit, yet the answer drops to two, which need 204.
    EXPECT_EQ(dui_tabs_per_row(4, 4, 320, 4, 100), 2) << "three would fit, but the strip never uses three";
    EXPECT_EQ(dui_tabs_per_row(4, 4, 150, 4, 100), 1);
    // A strip too narrow even for its single tab still reports one per row, not zero.
    EXPECT_EQ(dui_tabs_per_row(1, 4, 10, 4, 100), 1);
}

TEST_F(WidgetTest, ElideLeftKeepsTheLongestFittingTail) {
    // Measuring text needs a current font, which ImGui sets up in NewFrame, so the calls are made
    // inside a frame.
    frame([&] {
        char out[64];
        const char* path = "/home/player/games/disc.cue";
        elide_left(path, 1000, out, sizeof out);
        EXPECT_STREQ(out, path);
        // The limit is measured from the expected result, so the test holds for any font. The
        // literal is split in two because d is a hex digit and would otherwise be read as part of
        // the escape before it.
        const float width = ImGui::CalcTextSize("\xE2\x80\xA6" "disc.cue").x;
        elide_left(path, width, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6" "disc.cue");
        // One pixel less costs exactly one character, the d; the cut moves no further than it
        // must.
        elide_left(path, width - 1.0f, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6" "isc.cue");
        // The ellipsis stays even where it is wider than the space.
        elide_left(path, 1.0f, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6");
        // The width is ample here but the buffer is not: three bytes hold two characters and the
        // terminator, and no ellipsis is added.
        char tiny[3];
        elide_left(path, 1000, tiny, sizeof tiny);
        EXPECT_STREQ(tiny, "/h");
    });
}

// The layout check of a scripted run: a mark drawn over a corner button, a
// button cut at its child window's side and text past a fixed-width
// child's content edge are each noted once they last two frames; a single
// frame's fault (a table's first layout) is not.
TEST_F(WidgetTest, LayoutCheckNotesOverlapsCutsAndOverrunsThatLast) {
    // The notes live outside the ImGui context, so they are emptied before each set of frames.
    launcher_fit_reset();
    auto faulty = [&] {
        frame([&] {
            ImGui::SetCursorPos(ImVec2(300, 100));
            corner_button("##icon", true, 1, theme);
            ImGui::SetCursorPos(ImVec2(305, 105));
            state_mark(true, theme, nullptr);
            ImGui::SetCursorPos(ImVec2(24, 200));
            ImGui::BeginChild("narrow", ImVec2(200, 100));
            // Starting at 150 and 120 wide, the button would end at 270 in a child 200 wide. The
            // text after it is written unwrapped, so it runs past the edge too.
            ImGui::SetCursorPosX(150);
            launcher_button("Wide", ImVec2(120, 30));
            ImGui::TextUnformatted("A sentence far wider than the child it is written in");
            ImGui::EndChild();
            // Closes the frame's record, so it has to come after the last item to be checked.
            launcher_fit_end_frame();
        });
    };
    faulty();
    EXPECT_EQ(launcher_fit_layout_count(), 0) << "one frame's faults are not noted";
    faulty();
    std::vector<std::string> notes;
    for (int32_t i = 0; i < launcher_fit_layout_count(); ++i) notes.push_back(launcher_fit_layout_at(i));
    ASSERT_EQ(notes.size(), 3u) << ::testing::PrintToString(notes);
    // ImGui ends a child window's name with an id in hex, so the expected text takes that suffix
    // from the note itself and checks the rest.
    EXPECT_EQ(notes[0], "\"Wide\" cut at the side of w/narrow_" + notes[0].substr(notes[0].rfind('_') + 1));
    EXPECT_EQ(notes[1], "\"tick\" drawn over \"icon button\"");
    EXPECT_NE(notes[2].find("content past the right edge of w/narrow"), std::string::npos) << notes[2];

    // Laid out clear of each other and within the child: nothing more.
    launcher_fit_reset();
    // Three frames are one more than a lasting fault needs to be noted. The mark now sits left of
    // the button, the wide button starts at the child's left edge, and the text wraps.
    for (int f = 0; f < 3; ++f) {
        frame([&] {
            ImGui::SetCursorPos(ImVec2(300, 100));
            corner_button("##icon", true, 1, theme);
            ImGui::SetCursorPos(ImVec2(250, 105));
            state_mark(true, theme, nullptr);
            ImGui::SetCursorPos(ImVec2(24, 200));
            ImGui::BeginChild("narrow", ImVec2(200, 100));
            launcher_button("Wide", ImVec2(120, 30));
            ImGui::TextWrapped("A sentence far wider than the child it is written in");
            ImGui::EndChild();
            launcher_fit_end_frame();
        });
    }
    // The streamed message is evaluated only when the check fails, so the first note is asked for
    // only if there is one.
    EXPECT_EQ(launcher_fit_layout_count(), 0) << launcher_fit_layout_at(0);
}

TEST_F(WidgetTest, ImageFitWithoutASizeIsAnEmptySpace) {
    frame([&] {
        const ImVec2 before = ImGui::GetCursorPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Nothing may be drawn, so the buffer sizes must not change, but the item still takes its
        // 120 by 60 so that what follows keeps its place.
        const int cmds = dl->CmdBuffer.Size, verts = dl->VtxBuffer.Size;
        image_fit(LauncherTexture{5, 100, 0}, 120, 60);
        EXPECT_EQ(dl->VtxBuffer.Size, verts);
        EXPECT_EQ(dl->CmdBuffer.Size, cmds);
        EXPECT_EQ(ImGui::GetItemRectSize().x, 120.0f);
        EXPECT_EQ(ImGui::GetItemRectSize().y, 60.0f);
        EXPECT_GT(ImGui::GetCursorPos().y, before.y + 59.0f);
    });
}

TEST_F(WidgetTest, NeonCtaIgnoresClicksWhenDisabledAndRingsOnlyWithFocus) {
    ImGuiIO& io = ImGui::GetIO();
    // The button sits at the window padding: (24, 24) to (234, 70).
    auto click_frames = [&](bool enabled) {
        // The click is spread over three frames, for hover, press and release, because ImGui has
        // to see each state in a frame of its own. Or-ing the results catches the click in
        // whichever frame reports it.
        bool clicked = false;
        io.AddMousePosEvent(100, 40);
        frame([&] { clicked |= neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true); });
        io.AddMouseButtonEvent(0, true);
        frame([&] { clicked |= neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true); });
        io.AddMouseButtonEvent(0, false);
        frame([&] { clicked |= neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true); });
        return clicked;
    };
    EXPECT_FALSE(click_frames(false));
    EXPECT_TRUE(click_frames(true));
    // The pointer is moved off the button so that hovering cannot change the vertex counts
    // compared below.
    io.AddMousePosEvent(-100, -100);
    int plain = 0, focused = 0;
    // A button nobody clicked has no focus yet.
    frame([&] {
        // A new id is used because the button clicked above may hold the focus.
        neon_cta("##ring", "PLAY", ImVec2(210, 46), true, false);
        EXPECT_FALSE(ImGui::IsItemFocused());
        plain = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    });
    frame([&] {
        // ImGui grants requested focus only in a following frame, so the count is taken in the
        // next one.
        ImGui::SetKeyboardFocusHere();
        neon_cta("##ring", "PLAY", ImVec2(210, 46), true, false);
    });
    frame([&] {
        neon_cta("##ring", "PLAY", ImVec2(210, 46), true, false);
        EXPECT_TRUE(ImGui::IsItemFocused());
        focused = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    });
    EXPECT_GT(focused, plain) << "the focus ring adds an outline";
}

TEST_F(WidgetTest, PlayStationThemeDrawsNoScanLines) {
    int fg = -1;
    frame([&] {
        // Only the growth during the call counts, as the foreground list is not the window's own.
        const int before = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
        draw_crt_background(ImVec2(0, 0), ImVec2(1100, 880));
        fg = ImGui::GetForegroundDrawList()->VtxBuffer.Size - before;
    });
    EXPECT_EQ(fg, 0);
    // The background function takes no theme argument and reads the global pointer, so a changed
    // copy is put in its place for one frame. The pointer must be put back before the copy goes
    // out of scope.
    LauncherTheme scan = theme;
    scan.crt_scanlines = 1;
    g_th = &scan;
    frame([&] {
        const int before = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
        draw_crt_background(ImVec2(0, 0), ImVec2(1100, 880));
        fg = ImGui::GetForegroundDrawList()->VtxBuffer.Size - before;
    });
    g_th = &theme;
    EXPECT_GT(fg, 0);
}

// Gamepad navigation's first frame: a pad button already held acts for
// nobody until it is let go.
TEST_F(WidgetTest, HeldPadKeysAreLockedWhenNavigationStarts) {
    ImGuiIO& io = ImGui::GetIO();
    // ImGui takes gamepad navigation as active only when both the backend flag and the config flag
    // are set.
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    io.AddKeyEvent(ImGuiKey_GamepadFaceDown, true);
    bool pressed = false;
    // Asking as no owner gives true only while nobody has claimed the key, which is how the lock
    // becomes visible.
    frame([&] { pressed = ImGui::IsKeyDown(ImGuiKey_GamepadFaceDown, ImGuiKeyOwner_NoOwner); });
    ASSERT_TRUE(pressed) << "the held button reads as down before the lock";
    frame([] { launcher_frame_lock_pad_keys(); });
    frame([&] { pressed = ImGui::IsKeyDown(ImGuiKey_GamepadFaceDown, ImGuiKeyOwner_NoOwner); });
    EXPECT_FALSE(pressed) << "held through the lock";
    frame([&] { pressed = ImGui::IsKeyDown(ImGuiKey_GamepadFaceDown); });
    EXPECT_FALSE(pressed) << "not even for any owner";
    io.AddKeyEvent(ImGuiKey_GamepadFaceDown, false);
    frame([] {});
    frame([] {});  // ImGui lets the owner go the frame after the release
    io.AddKeyEvent(ImGuiKey_GamepadFaceDown, true);
    // With repeat off, only the change from up to down counts, so a button that was merely still
    // held could not pass.
    frame([&] { pressed = ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, false); });
    EXPECT_TRUE(pressed) << "a fresh press after the release acts";
}

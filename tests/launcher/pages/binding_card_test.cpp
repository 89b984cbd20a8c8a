// The binding card over the real binding files: the PlayStation gamepad
// and keyboard grids, waiting for a held pad, duplicates, right-click
// clearing, the profile messages on an injected clock, and the other
// profiles' auto map.
#include "launcher/pages/controller/binding_card.h"

#include "bindings_fixture.h"
#include "launcher/pages/controller/capture.h"

namespace binding_card_test {

// The tests draw the card through card(), change state with clicks, captures or binding calls, and
// draw again to compare the text on screen. The clock behind the profile messages is s_now: it
// moves only when a test adds to it, so a message's age is exact. It is never set back between
// tests, so what counts is the time added after a message appears, not the value itself.
double s_now = 100.0;
double test_clock() {
    return s_now;
}

class BindingCard : public BindingsTest {
protected:
    // The base fixture starts SDL and makes the file paths first; the clock is installed before
    // the test body draws the card.
    void SetUp() override {
        BindingsTest::SetUp();
        binding_card_set_clock(test_clock);
    }
    // Passing null takes test_clock out again, so a later test does not read s_now by accident.
    void TearDown() override {
        binding_card_set_clock(nullptr);
        BindingsTest::TearDown();
    }
    // Draws the card for one player and returns its text. The draw also lets ImGui handle queued
    // input, so some tests call this and drop the result.
    std::string card(int player = 0) {
        return drawn([&] { cfg_card_binds(m.get(), &theme, player); });
    }
    static bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
};

// Input indices, shared by key_row, alt_key_row, pad_row and the binding calls.
constexpr int kCross = 6, kStart = 14, kRStickUp = 20;

// Three columns of eight rows, filled column by column in the display
// order: d-pad and left stick, face buttons and right stick, shoulders,
// Start, Select, L3 and R3.
TEST_F(BindingCard, TheGamepadGridFollowsTheDisplayOrder) {
    const SDL_JoystickID pad = attach();
    LauncherModel& mm = psx_model();
    seat_on(mm, 0, pad);
    launcher_binds_refresh(&mm);
    open_imgui(1280, 900);
    const std::string text = card();
    EXPECT_TRUE(has(text, "GAMEPAD BINDINGS - PLAYER 1"));
    // Rows 1, 5 and 8 pin the order: four d-pad, four face and four shoulder entries fill rows 1
    // to 4, so both stick-up entries and Start share row 5, and R3 closes the third column.
    EXPECT_TRUE(has(text, "| Up [ dpup ] | Cross [ a ] | L1 [ leftshoulder ] |"));
    EXPECT_TRUE(has(text, "| L-Stick Up [ lefty- ] | R-Stick Up [ righty- ] | Start [ start ] |"));
    EXPECT_TRUE(has(text, "| L-Stick Right [ leftx+ ] | R-Stick Right [ rightx+ ] | R3 [ rightstick ] |"));
    ImGui::GetIO().DisplaySize = ImVec2(420, 2000);
    EXPECT_TRUE(has(card(), "| Up [ dpup ] |\n    | Down [ dpdown ] |")) << "one column when narrow";
}

TEST_F(BindingCard, MapAllWaitsForAHeldButtonToBeReleased) {
    const SDL_JoystickID pad = attach();
    LauncherModel& mm = psx_model();
    seat_on(mm, 0, pad);
    open_imgui(1280, 900);
    // South is down before the click, so the capture starts on a pad that is not at rest.
    hold(0, SDL_GAMEPAD_BUTTON_SOUTH, true);
    frame([&] { cfg_card_binds(&mm, &theme, 0); });
    ASSERT_TRUE(activate("cfg_binds", "Map All Bindings"));
    frame([&] { cfg_card_binds(&mm, &theme, 0); });
    ASSERT_TRUE(mm.map_all_active);
    std::string text = card();
    EXPECT_TRUE(has(text, "Up [ [ release button... ] ]")) << text;
    EXPECT_TRUE(has(text, "Release Button (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All"));
    // D-pad up would be a valid answer for Up, but South is still held, so the press must not be
    // taken.
    SDL_Event again = pad_button(pad, SDL_GAMEPAD_BUTTON_DPAD_UP);
    try_capture(&mm, &again);
    EXPECT_TRUE(mm.capture_wait_release) << "the pad is not at rest yet";
    // hold changes the state SDL reports, while the event is handed over separately. The state has
    // to change first, so the pad is already at rest when the release event is looked at.
    hold(0, SDL_GAMEPAD_BUTTON_SOUTH, false);
    SDL_Event up = pad_button(pad, SDL_GAMEPAD_BUTTON_SOUTH, false);
    try_capture(&mm, &up);
    text = card();
    // Still on Up: the release ended the wait without counting as an answer.
    EXPECT_TRUE(has(text, "Up [ [ press a button... ] ]"));
    EXPECT_TRUE(has(text, "Map an input to Up (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All"));
}

// A key on Cross and Start is marked on both, each naming the other; a
// right click empties a bound alternate slot and leaves "(unbound)" alone.
TEST_F(BindingCard, KeyboardDuplicatesAndRightClicks) {
    LauncherModel& mm = psx_model();
    launcher_model_set_source(&mm, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    // The binding calls count players from 1, the model from 0, so player 1 here is mm.player[0].
    // Slot 0 is the primary key and slot 1 the alternate. Cross already has X as its primary key,
    // so giving X to Start makes the duplicate.
    launcher_binds_set_button_slot(&mm, 1, kStart, 0, SDL_SCANCODE_X);
    launcher_binds_set_button_slot(&mm, 1, kCross, 1, SDL_SCANCODE_J);
    open_imgui(1280, 700);
    // ImGui lays a window out from sizes measured in the frame before, so the rectangle is read
    // after a second frame.
    for (int i = 0; i < 2; ++i) card();
    ImGuiWindow* w = window_named("/cfg_binds_");
    ASSERT_NE(w, nullptr);
    const ImRect area = w->Rect();
    // The point over the slot whose tooltip holds `needle`.
    auto point_of = [&](const char* needle) {
        // Each probe draws a frame, because a tooltip exists only while the mouse is over its
        // slot. The steps of 24 by 8 pixels must stay smaller than a slot or it could be missed.
        // On a hit the mouse stays there; without one the result is (-1, -1), which is why callers
        // check x.
        for (float y = area.Min.y + 2.0f; y < area.Max.y; y += 8.0f)
            for (float x = area.Min.x + 2.0f; x < area.Max.x; x += 24.0f) {
                ImGui::GetIO().MousePos = ImVec2(x, y);
                if (has(card(), needle)) return ImVec2(x, y);
            }
        return ImVec2(-1, -1);
    };
    // Press and release each get their own frame, so ImGui sees both changes of the button.
    auto right_click = [&](ImVec2 at) {
        ImGui::GetIO().MousePos = at;
        ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, true);
        card();
        ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Right, false);
        card();
    };
    // Both slots show X, so only the second line tells them apart. The closing newline makes sure
    // no further name follows.
    EXPECT_GE(point_of("Primary bind: X\nAlso bound to: Start\n").x, 0.0f);
    EXPECT_GE(point_of("Primary bind: X\nAlso bound to: Cross\n").x, 0.0f);

    const ImVec2 alternate = point_of("Alternate bind: J\n");
    ASSERT_GE(alternate.x, 0.0f);
    right_click(alternate);
    // The model stores "(unbound)", while the card draws the same empty slot as "[ - ]".
    EXPECT_STREQ(mm.player[0].alt_key_row[kCross], "(unbound)");
    // ImGui's position for no mouse: it takes the tooltip out of the text.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    EXPECT_TRUE(has(card(), "| Cross [ X ] [ - ] |"));

    const ImVec2 empty = point_of("Primary bind: (unbound)\n");
    ASSERT_GE(empty.x, 0.0f);
    // Taken with the mouse already on the slot, so both texts hold the same tooltip and differ
    // only if the click changed something.
    const std::string before = card();
    right_click(empty);
    EXPECT_EQ(card(), before);
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

TEST_F(BindingCard, ProfileMessagesLastTheirTime) {
    LauncherModel& mm = psx_model();
    launcher_model_set_source(&mm, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    open_imgui(1280, 900);
    const std::string keys_before = card();
    binding_card_keyboard_profile_chosen(&mm, 0, file("notes.ini").c_str());
    EXPECT_TRUE(has(card(), "Not a keybinds profile; keys unchanged."));
    // The message is 2.9 s old here and 3.1 s after the next step, one check on each side of the
    // three seconds.
    s_now += 2.9;
    EXPECT_TRUE(has(card(), "Not a keybinds profile; keys unchanged."));
    s_now += 0.2;
    EXPECT_EQ(card(), keys_before) << "gone after three seconds, keys unchanged";

    binding_card_keyboard_profile_chosen(&mm, 0, nullptr);
    EXPECT_EQ(card(), keys_before) << "a cancelled pick changes nothing";

    frame([&] { cfg_card_binds(&mm, &theme, 0); });
    ASSERT_TRUE(activate("cfg_binds", "Save Profile"));
    EXPECT_TRUE(has(card(), "Input Profile Saved!"));
    // Shown at 2.4 s and gone at 2.6 s: this message has a shorter life than the refusal above.
    s_now += 2.4;
    EXPECT_TRUE(has(card(), "Input Profile Saved!"));
    s_now += 0.2;
    EXPECT_FALSE(has(card(), "Input Profile Saved!"));

    // R-Stick Up is unbound after a reset, so "I" can come back only from the profile. The copy is
    // made before the reset, which would otherwise leave nothing to load.
    launcher_binds_set_button_slot(&mm, 1, kRStickUp, 0, SDL_SCANCODE_I);
    const std::string saved = keybinds + ".copy";
    fs::copy_file(keybinds, saved);
    launcher_binds_reset_player(&mm, 1);
    EXPECT_STREQ(mm.player[0].key_row[kRStickUp], "(unbound)");
    binding_card_keyboard_profile_chosen(&mm, 0, saved.c_str());
    EXPECT_TRUE(has(card(), "Input Profile Loaded!"));
    EXPECT_STREQ(mm.player[0].key_row[kRStickUp], "I");
}

// The NES profile keeps its keys in keybinds.ini: Auto Map All walks the
// inputs one capture at a time and stops on Escape.
TEST_F(BindingCard, AutoMapOfOtherProfilesStopsOnEscape) {
    // info must be filled in before the model is built from it. psx_model adds only the loading of
    // the binding files, so it serves this system too.
    info.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
    info.launcher_binds = 1;
    LauncherModel& mm = psx_model();
    launcher_model_set_source(&mm, 0, LAUNCHER_SOURCE_KEYBOARD, 0, nullptr, nullptr);
    open_imgui(1280, 900);
    frame([&] { cfg_card_binds(&mm, &theme, 0); });
    ASSERT_TRUE(activate("cfg_binds", "Auto Map All"));
    frame([&] { cfg_card_binds(&mm, &theme, 0); });
    std::string text = card();
    EXPECT_TRUE(has(text, "Cancel Auto Map")) << text;
    EXPECT_TRUE(mm.capture_active);
    EXPECT_EQ(mm.capture_button, 0);
    SDL_Event k = key(SDLK_I);
    try_capture(&mm, &k);
    text = card();
    EXPECT_EQ(mm.capture_button, 1) << "the next input";
    EXPECT_TRUE(has(text, "Auto Map 2/8 - press Down")) << text;
    SDL_Event esc = key(SDLK_ESCAPE);
    EXPECT_EQ(try_capture(&mm, &esc), 1);
    text = card();
    EXPECT_FALSE(mm.capture_active);
    EXPECT_TRUE(has(text, "Auto Map All"));
    EXPECT_FALSE(has(text, "Cancel Auto Map"));
    // One more frame, since a walk that was still running would start its next capture while
    // drawing.
    card();
    EXPECT_FALSE(mm.capture_active) << "no further capture starts";
}

}  // namespace binding_card_test

/*
 * Plays the save-state menu through key events, virtual pads and a fake clock, and checks what it
 * selects, requests and tells the player. Keys and polls change the menu's view; accepted actions
 * go out through the wrapped functions, which record them in the fakes, and refusals come back as
 * notes. Slots count from 0 in code and from 1 in text, with 12 as the quick slot. The menu, the
 * players and the fakes are globals, so each test starts by resetting them. The last tests run the
 * real pause loop, fed with SDL events from the sleep hook or queued beforehand.
 */
#include "host/savestate/savestate_menu.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/input/device_assignment.h"
#include "host/input/input_config.h"
#include "host/input/virtual_pad.h"
#include "host/savestate/savestate_fakes.h"
#include "host/savestate/savestate_panel.h"
#include "runtime/machine/clock.h"

namespace {

class SavestateMenu : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hint must come before SDL_Init, which picks the video driver; the offscreen one
        // needs no display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_VIDEO)) << SDL_GetError();
        load_input_config_file("");
        for (PlayerInput& p : g_players) p = PlayerInput{};
        savestate_fakes_reset();
        savestate_menu_reset_for_tests();
        savestate_panel_reset_for_tests();
        // From here the menu reads the fake clock, so the repeat and guard times below are exact
        // however slow the machine is.
        savestate_menu_set_clock(fake_clock, fake_sleep);
    }
    void TearDown() override {
        savestate_menu_reset_for_tests();
        // give_pad() left a pointer to a pad that was local to the test body and is gone by now;
        // clear it before SDL shuts down.
        for (PlayerInput& p : g_players) p = PlayerInput{};
        SDL_Quit();
    }
    void open() {
        savestate_menu_toggle(0);
        // A failed ASSERT leaves this helper only, and the calling test goes on.
        ASSERT_EQ(savestate_menu_open, 1);
    }
    // One pass of the pause loop in small: the key event, a pad poll at the current time, then the
    // 8 ms the loop would sleep.
    void key(uint32_t k, uint32_t mods = 0) {
        savestate_menu_key_down(k, mods);
        savestate_menu_poll_pads(g_fake_now);
        g_fake_now += 8;
    }
    // The player keeps the pointer, so the pad must live as long as the menu is polled.
    void give_pad(VirtualPad& pad) {
        g_players[0].kind = 2;
        g_players[0].gamepad = pad.gamepad();
        g_players[0].deadzone = 0;
    }
    // Searches the whole list, so the note is found even if others followed it.
    static bool noted(const std::string& text) {
        const auto& n = savestate_fakes().notes;
        return std::find(n.begin(), n.end(), text) != n.end();
    }
    static std::string last_call() {
        const auto& c = savestate_fakes().calls;
        // Gives an empty text when nothing was asked, so a table row can expect no call.
        return c.empty() ? "" : c.back();
    }
};

}  // namespace

TEST_F(SavestateMenu, ArrowsWrapAndDigitsSelectSlots) {
    open();
    key(SDLK_UP);
    EXPECT_EQ(savestate_menu_view().slot, 11) << "up from slot 1 selects 12";
    key(SDLK_DOWN);
    EXPECT_EQ(savestate_menu_view().slot, 0) << "down from 12 selects 1";
    const struct {
        uint32_t key;
        int slot;
    } digits[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'5', 4}};
    for (const auto& d : digits) {
        key(d.key);
        EXPECT_EQ(savestate_menu_view().slot, d.slot) << static_cast<char>(d.key);
    }
    int selected = -1;
    psx_savestate_menu_get_state(nullptr, &selected, nullptr);
    EXPECT_EQ(selected, 4) << "the panel follows the menu";
}

TEST_F(SavestateMenu, HeldDownStepsAtOnceThenEvery160Ms) {
    VirtualPad pad("Pad");
    give_pad(pad);
    open();
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    const struct {
        uint64_t at;
        int slot;
    } steps[] = {{1000, 1}, {1100, 1}, {1159, 1}, {1160, 2}, {1319, 2}, {1320, 3}};
    for (const auto& s : steps) {
        savestate_menu_poll_pads(s.at);
        EXPECT_EQ(savestate_menu_view().slot, s.slot) << s.at;
    }
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, false);
    // The release has to be seen by a poll, or the next press would look like the same hold. The
    // new press at 1340 steps only 20 ms after the last repeat.
    savestate_menu_poll_pads(1330);
    pad.button(SDL_GAMEPAD_BUTTON_DPAD_DOWN, true);
    savestate_menu_poll_pads(1340);
    EXPECT_EQ(savestate_menu_view().slot, 4) << "a new press steps at once";
}

TEST_F(SavestateMenu, SaveAndLoadKeysQueueRequestsAndCloseSilently) {
    SavestateFakes& f = savestate_fakes();
    const struct {
        uint32_t key, mods;
        const char* call;
    } cases[] = {{SDLK_S, 0, "save 2"},
                 {SDLK_L, 0, "load 2"},
                 {SDLK_RETURN, 0, "load 2"},
                 {SDLK_RETURN, SDL_KMOD_LSHIFT, "save 2"},
                 {SDLK_SPACE, SDL_KMOD_RSHIFT, "save 2"}};
    // The load cases need the slot to exist; bit 2 is the slot that key '3' selects.
    f.slot_exists = 1u << 2;
    for (const auto& c : cases) {
        f.calls.clear();
        f.notes.clear();
        // Opened anew for each case, since an accepted request closes the menu.
        open();
        key('3');
        key(c.key, c.mods);
        EXPECT_EQ(last_call(), c.call);
        EXPECT_EQ(savestate_menu_open, 0);
        EXPECT_TRUE(f.notes.empty()) << "closed without a note";
    }
    // An empty slot is refused with a note and the menu stays open.
    f.slot_exists = 0;
    f.calls.clear();
    open();
    key('4');
    key(SDLK_L);
    // The refusal comes before any request is made: index 3 is asked for and named as slot 4.
    EXPECT_TRUE(f.calls.empty());
    EXPECT_TRUE(noted("Slot 4 is empty"));
    EXPECT_EQ(savestate_menu_open, 1);
    // Closing by hand leaves a note, unlike closing through a save or load.
    key(SDLK_ESCAPE);
    EXPECT_EQ(savestate_menu_open, 0);
    EXPECT_TRUE(noted("Save states closed"));
}

TEST_F(SavestateMenu, TabAndShoulderButtonsSwitchTabs) {
    VirtualPad pad("Pad");
    give_pad(pad);
    open();
    key(SDLK_TAB);
    EXPECT_EQ(savestate_menu_view().replays, 1);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    savestate_menu_poll_pads(g_fake_now);
    EXPECT_EQ(savestate_menu_view().replays, 0);
    // Polls do not move g_fake_now, so later passes are written as offsets from it.
    savestate_menu_poll_pads(g_fake_now + 8);
    EXPECT_EQ(savestate_menu_view().replays, 0) << "a held shoulder switches once";
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
    // With no button down in this pass, the right shoulder that follows is a fresh press.
    savestate_menu_poll_pads(g_fake_now + 16);
    pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
    savestate_menu_poll_pads(g_fake_now + 24);
    EXPECT_EQ(savestate_menu_view().replays, 1);
}

// A shoulder button held while the menu opens (L1 or R1 with F7) leaves it
// on the tab it opens on; released and pressed again, it switches. Circle
// held as the menu opens does not close it.
TEST_F(SavestateMenu, ButtonsHeldAtOpeningActOnlyOncePressedAgain) {
    VirtualPad pad("Pad");
    give_pad(pad);
    // Both buttons go down before the menu opens, so its first poll already finds them held.
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
    open();
    for (int i = 0; i < 3; ++i) savestate_menu_poll_pads(g_fake_now + 8 * i);
    EXPECT_EQ(savestate_menu_view().replays, 0);
    EXPECT_EQ(savestate_menu_open, 1);
    // Only the shoulder is let go. East stays down to the end, and the menu must stay open until
    // Escape closes it.
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
    savestate_menu_poll_pads(g_fake_now + 32);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    savestate_menu_poll_pads(g_fake_now + 40);
    EXPECT_EQ(savestate_menu_view().replays, 1);
    key(SDLK_ESCAPE);
    pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
    pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
}

// The keys the menu answers itself press no button of a keyboard player,
// whatever they are bound to (S is Circle, Return Start by default); the
// arrows still move as the D-pad.
TEST_F(SavestateMenu, MenuKeysPressNoButtonOfAKeyboardPlayer) {
    // Laid out like SDL's keyboard state, one flag per scancode.
    bool keys[SDL_SCANCODE_COUNT] = {};
    for (const SDL_Scancode k : {SDL_SCANCODE_S, SDL_SCANCODE_L, SDL_SCANCODE_E, SDL_SCANCODE_RETURN,
                                 SDL_SCANCODE_SPACE, SDL_SCANCODE_3}) {
        keys[k] = true;
        EXPECT_EQ(savestate_menu_keyboard_buttons(keys, SDL_SCANCODE_COUNT), 0) << SDL_GetScancodeName(k);
        // Cleared again so each key is tested alone.
        keys[k] = false;
    }
    keys[SDL_SCANCODE_X] = true;  // Cross
    keys[SDL_SCANCODE_DOWN] = true;
    const uint16_t pressed = savestate_menu_keyboard_buttons(keys, SDL_SCANCODE_COUNT);
    // A set bit means pressed here, in the pad's own bit order: 14 is Cross and 6 is Down.
    EXPECT_NE(pressed & (1u << 14), 0) << "Cross";
    EXPECT_NE(pressed & (1u << 6), 0) << "Down";
}

TEST_F(SavestateMenu, DeleteAsksAgainAfterMovingToAnotherReplay) {
    SavestateFakes& f = savestate_fakes();
    // Replays in slots 0 and 1, so there is a second one to move to.
    f.replay_exists = 0x3;
    open();
    key(SDLK_TAB);
    key(SDLK_DELETE);
    // The first Delete only asks: delete_confirm holds the slot it asks about, or -1 when no
    // question is open.
    EXPECT_EQ(savestate_menu_view().delete_confirm, 0);
    key(SDLK_DOWN);
    EXPECT_EQ(savestate_menu_view().slot, 1);
    // Moving drops the question; otherwise the next Delete would remove a replay the player was
    // never asked about.
    EXPECT_EQ(savestate_menu_view().delete_confirm, -1);
    key(SDLK_DELETE);
    EXPECT_EQ(savestate_menu_view().delete_confirm, 1) << "asks again for the new slot";
    EXPECT_TRUE(f.calls.empty());
    // The second Delete on the same slot is the one that acts.
    key(SDLK_DELETE);
    EXPECT_EQ(last_call(), "delete 1");
}

TEST_F(SavestateMenu, RenameIsBoundedAndEditsWholeCharacters) {
    SavestateFakes& f = savestate_fakes();
    // Bit 1 only: slot 0, where the tab opens, stays empty for the first F2.
    f.replay_exists = 0x2;
    f.replay_names[1] = "Run";
    open();
    key(SDLK_TAB);
    key(SDLK_F2);
    EXPECT_EQ(savestate_menu_view().renaming, 0) << "F2 on an empty replay slot";
    key('2');
    key(SDLK_F2);
    ASSERT_EQ(savestate_menu_view().renaming, 1);
    EXPECT_STREQ(savestate_menu_view().name, "Run");
    savestate_menu_text(" \xC3\xA9");  // " é"
    // The whole text is dropped, so neither a nor b reaches the name.
    savestate_menu_text("a\tb");        // control bytes are not typed
    EXPECT_STREQ(savestate_menu_view().name, "Run \xC3\xA9");
    // Removes both bytes of the é at once; taking one would leave broken UTF-8.
    savestate_menu_key_down(SDLK_BACKSPACE, 0);
    EXPECT_STREQ(savestate_menu_view().name, "Run ");
    // "Run " is 4 bytes and 4 + 92 = 96, which fills the name exactly to its limit.
    const std::string fill(92, 'x');
    savestate_menu_text(fill.c_str());
    EXPECT_EQ(std::string(savestate_menu_view().name).size(), 96u);
    savestate_menu_text("y");
    EXPECT_EQ(std::string(savestate_menu_view().name).size(), 96u) << "not extended past 96 bytes";
    savestate_menu_key_down(SDLK_RETURN, 0);
    EXPECT_EQ(last_call(), "rename 1");
    EXPECT_EQ(f.renamed, "Run " + fill);
    EXPECT_EQ(savestate_menu_view().renaming, 0);
    savestate_menu_key_down(SDLK_BACKSPACE, 0);  // no longer renaming: closes the menu
    EXPECT_EQ(savestate_menu_open, 0);
}

TEST_F(SavestateMenu, PlayingAReplayClosesWithANote) {
    SavestateFakes& f = savestate_fakes();
    f.replay_exists = 0x1;
    open();
    key(SDLK_TAB);
    // A replay that fails to start must leave the menu open.
    f.replay_play_ok = 0;
    key(SDLK_RETURN);
    EXPECT_EQ(savestate_menu_open, 1);
    f.replay_play_ok = 1;
    key(SDLK_RETURN);
    EXPECT_EQ(last_call(), "play 0");
    EXPECT_EQ(savestate_menu_open, 0);
    EXPECT_TRUE(noted("Save states closed"));
}

TEST_F(SavestateMenu, RefusalsAndNetplayRoutes) {
    SavestateFakes& f = savestate_fakes();
    // Bits 0 to 12 are set, so no row is refused because its slot is empty.
    f.slot_exists = 0x1FFF;
    const struct {
        int title_blocked, mods_allow, netplay, host, slot, save;
        int queued;
        const char* note;
        // In order: blocked title, mods that forbid it, the quick slot during netplay (refused
        // even to the host), host save, host load, guest save, and a quick save outside netplay.
        const char* call;
    } cases[] = {
        {1, 1, 0, 0, 3, 1, 0, "Save states are unavailable in this game mode", ""},
        {0, 0, 0, 0, 3, 0, 0, "Save states are unavailable in this game mode", ""},
        {0, 1, 1, 1, 12, 1, 0, "Use the Save states menu during netplay", ""},
        {0, 1, 1, 1, 3, 1, 1, "", "netplay save 3"},
        {0, 1, 1, 1, 3, 0, 1, "", "netplay load 3"},
        {0, 1, 1, 0, 3, 1, 0, "Save states are host-only in netplay", ""},
        {0, 1, 0, 0, 12, 1, 1, "", "save 12"},
    };
    for (const auto& c : cases) {
        f.notes.clear();
        f.calls.clear();
        f.title_blocked = c.title_blocked;
        f.mods_allow = c.mods_allow;
        f.netplay = c.netplay;
        f.netplay_host = c.host;
        EXPECT_EQ(savestate_submit_slot(c.slot, c.save), c.queued) << c.note << c.call;
        EXPECT_EQ(f.notes.empty() ? "" : f.notes.back(), std::string(c.note));
        EXPECT_EQ(last_call(), c.call);
    }
    // Clears the slot bits too, so both loads below meet empty slots. f still refers to the same
    // object.
    f = SavestateFakes{};
    EXPECT_EQ(savestate_submit_slot(12, 0), 0);
    EXPECT_TRUE(noted("No quick save exists"));
    EXPECT_EQ(savestate_submit_slot(4, 0), 0);
    EXPECT_TRUE(noted("Slot 5 is empty"));
    // A running replay stops the menu from opening at all.
    f.replay_state = 2;
    savestate_menu_toggle(0);
    EXPECT_EQ(savestate_menu_open, 0);
    EXPECT_TRUE(noted("Save states are off while a replay records or plays"));

    // The panel's refusal text for a guest and for a forbidding title.
    f = SavestateFakes{};
    // The fakes leave netplay_host at 0, so this player is a guest.
    f.netplay = 1;
    savestate_menu_toggle(0);
    // Starts at 0 so that the 1 below can only come from the call.
    int unavailable = 0;
    psx_savestate_menu_get_state(nullptr, nullptr, &unavailable);
    EXPECT_EQ(unavailable, 1);
}

TEST_F(SavestateMenu, ResultNotes) {
    const struct {
        int is_load, slot, ok;
        const char* note;
    } cases[] = {{0, 12, 1, "Quick saved"},        {0, 3, 1, "Saved slot 4"},
                 {1, 12, 1, "Quick loaded"},       {1, 3, 1, "Loaded slot 4"},
                 {0, 12, 0, "Quick save failed"},  {0, 3, 0, "Save failed slot 4"},
                 {1, 12, 0, "Quick load failed"},  {1, 3, 0, "Load failed slot 4"}};
    // Slot 12 is worded as the quick slot; other slots are shown one higher, 3 as "slot 4".
    for (const auto& c : cases) {
        psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
        EXPECT_EQ(savestate_fakes().notes.back(), c.note);
    }
    // A failed save names the reason the system gave.
    savestate_fakes().save_error = "No space left on device";
    psx_frontend_on_savestate_notify(0, 3, 0);
    EXPECT_EQ(savestate_fakes().notes.back(), "Save failed slot 4: No space left on device");
    psx_frontend_on_savestate_notify(0, 12, 0);
    EXPECT_EQ(savestate_fakes().notes.back(), "Quick save failed: No space left on device");
    // A refusal's text is passed on as it is, with no slot or prefix added.
    psx_frontend_on_savestate_refused(1, 2, "the disc cannot change during netplay");
    EXPECT_EQ(savestate_fakes().notes.back(), "the disc cannot change during netplay");
}

// Armed after a load request: input is held back before 90 ms, then while a
// button is down, and never past 700 ms.
TEST_F(SavestateMenu, InputGuardHoldsTheConfirmingButton) {
    // Not given to any player, yet the guard below reacts to its button.
    VirtualPad pad("Pad");
    savestate_fakes().slot_exists = 1u << 12;
    g_fake_now = 5000;
    ASSERT_EQ(savestate_submit_slot(12, 0), 1);
    // The load request armed the guard at 5000: 5000 + 90 and 5000 + 700.
    EXPECT_EQ(g_savestate_input_guard_min_until, 5090);
    EXPECT_EQ(g_savestate_input_guard_max_until, 5700);
    EXPECT_EQ(input_guard_active(5050), 1);
    EXPECT_EQ(input_guard_active(5100), 0) << "nothing held after 90 ms";
    // A guard that has ended clears its limit, so it stays off until armed again.
    EXPECT_EQ(g_savestate_input_guard_max_until, 0);

    savestate_input_guard_arm(6000);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    // 6100 is past the 90 ms, so only the held button keeps the guard on; at 6000 + 700 it ends
    // with the button still down.
    EXPECT_EQ(input_guard_active(6100), 1);
    EXPECT_EQ(input_guard_active(6699), 1);
    EXPECT_EQ(input_guard_active(6700), 0) << "700 ms at most";
    // The button is still down from before, so the guard holds past 7090 and ends with the
    // release, well before 7700.
    savestate_input_guard_arm(7000);
    EXPECT_EQ(input_guard_active(7200), 1);
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    EXPECT_EQ(input_guard_active(7210), 0) << "released after 90 ms";
}

// The loop with injected ticks: rumble stops, each pass sleeps 8 ms, the
// freeze watchdog is paused for its duration, the guest does not run, and
// its end arms the guard.
TEST_F(SavestateMenu, PauseLoopRunsUntilClosedWithoutAdvancingTheGuest) {
    open();
    // Static because the hook is a plain function pointer and its lambda can capture nothing. It
    // is set to 0 separately so that a repeated run starts afresh.
    static int passes;
    passes = 0;
    g_fake_on_sleep = [](uint32_t ms) {
        EXPECT_EQ(ms, 8u);
        // Down, nothing (the direction is let go), Down, Escape.
        const SDL_Keycode keys[] = {SDLK_DOWN, 0, SDLK_DOWN, SDLK_ESCAPE};
        // The modulo keeps the index inside the four keys even if the loop fails to close on the
        // first Escape.
        const SDL_Keycode k = keys[passes++ % 4];
        // Without this empty pass the second Down would be taken as a hold and wait 160 ms.
        if (!k) return;
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.key = k;
        SDL_PushEvent(&e);
    };
    const uint64_t cycles = psx_get_cycle_count();
    // The second player's motor is used, so stopping only the first player's would fail.
    g_players[1].rumble_active = 1;
    g_players[1].rumble_large = 200;
    g_fake_now = 2000;
    savestate_menu_host_pause_loop();
    EXPECT_EQ(g_players[1].rumble_active, 0) << "rumble stopped on entry";
    EXPECT_EQ(g_players[1].rumble_large, 0);
    EXPECT_EQ(passes, 4);
    // The two Downs move the selection from 0 to 1 and then to 2.
    EXPECT_EQ(savestate_menu_view().slot, 2);
    EXPECT_EQ(psx_get_cycle_count(), cycles);
    const auto& calls = savestate_fakes().calls;
    ASSERT_GE(calls.size(), 2u);
    // First in the list, so the watchdog was paused before the loop asked for anything else, and
    // released after everything else.
    EXPECT_EQ(calls.front(), "freeze paused 1");
    EXPECT_EQ(calls.back(), "freeze paused 0");
    // Four sleeps of 8 ms take the clock from 2000 to 2032, so the limit is 2732.
    EXPECT_EQ(g_savestate_input_guard_max_until, static_cast<int32_t>(g_fake_now + 700));
}

TEST_F(SavestateMenu, WindowCloseInTheLoopEndsTheProcessCleanly) {
    // The child process starts the test program afresh instead of forking one in which SDL may
    // have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The quit event has to end the process inside the loop with code 0. If the loop returned
    // instead, exit(3) would give a different code and fail the test.
    EXPECT_EXIT(
        {
            open();
            SDL_Event e{};
            e.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&e);
            savestate_menu_host_pause_loop();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

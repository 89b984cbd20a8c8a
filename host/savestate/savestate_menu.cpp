/*
 * Runs the save-state menu while the guest stands still, and turns keys, typed text and player 1's
 * pad into save, load and replay requests. The toggle only marks the menu open. The pause loop
 * then drains events, polls the pad, presents the held frame and sleeps until the open flag falls.
 * Key events act at once, except arrow presses, which are latched for the next pad poll so that
 * keys, pad and stick share one repeat timer. Selection, tab and rename state live in one private
 * struct that is pushed to the overlay after changes. Leaving the loop arms the input guard.
 */
#include "host/savestate/savestate_menu.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config_layer/host_config_state.h"
#include "host/frame/frame_neighbours.h"
#include "host/frame/frame_telemetry.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/frame/renderer_calls.h"
#include "host/frame/software_present.h"
#include "host/host_neighbours.h"
#include "host/input/device_assignment.h"
#include "host/input/event_drain.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/jogcon_haptic.h"
#include "host/input/keybinds.h"
#include "host/input/mouse/local_mouse.h"
#include "host/input/pad_mapping.h"
#include "host/input/pad_shortcuts.h"
#include "host/savestate/rewind_panel.h"
#include "host/savestate/savestate_neighbours.h"
#include "host/savestate/savestate_panel.h"
#include "host/session/session_end.h"
#include "runtime/gpu/gpu_renderer.h"
#include "runtime/replay/replay_session.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/state/savestate_store.h"
#include "runtime/state/state_neighbours.h"

extern "C" {
// Zero ends savestate_menu_host_pause_loop at its next check, so every way of closing the menu
// comes down to clearing this.
int32_t savestate_menu_open = 0;
}

namespace {

// The menu's slots are 0 to 11. The quick slot is the index just past them, so stepping modulo
// kSlots never lands on it.
constexpr int kSlots = 12, kQuickSlot = 12;
constexpr size_t kNameMax = 96;
constexpr uint32_t kRepeatMs = 160, kPassMs = 8;
constexpr int32_t kStickThreshold = 16000;
// Masks for words where 1 means pressed. The keybind and pad calls return 0 for pressed, so their
// results are inverted before these are applied.
constexpr uint16_t kPadUp = 1u << 4, kPadRight = 1u << 5, kPadDown = 1u << 6, kPadLeft = 1u << 7;
constexpr uint16_t kPadL1 = 1u << 10, kPadR1 = 1u << 11, kPadTriangle = 1u << 12, kPadCircle = 1u << 13;
constexpr uint16_t kPadCross = 1u << 14, kPadSquare = 1u << 15;
constexpr int kGamepadButtons = 26;

// delete_confirm is the slot waiting for a second delete press, or -1. open_key is the key that
// opened the menu, held until its release and 0 when there is none to wait for. key_direction is a
// single step left by an arrow key press for nav to consume.
struct Menu {
    int slot = 0, replays = 0, renaming = 0, delete_confirm = -1;
    char name[kNameMax + 1] = {};
    int open_key = 0, ignore_toggle_release = 0, key_direction = 0;
};
// The pad's state at the previous poll. An action fires only when a button is down now and was up
// then, while held_dir and last_step_ms time the repeat of a held direction.
struct PadEdges {
    uint64_t last_step_ms = 0;
    int held_dir = 0;
    bool prev_load = false, prev_save = false, prev_cancel = false, prev_delete = false, prev_toggle = false;
    bool previous = false;  // L1/R1
};

Menu s_menu;
PadEdges s_pad;

uint64_t default_clock() {
    return SDL_GetTicks();
}
void default_sleep(uint32_t ms) {
    SDL_Delay(ms);
}
SavestateClockFn s_clock = default_clock;
SavestateSleepFn s_sleep = default_sleep;

// Without a window there is no focus to lose, so input counts as focused.
bool focused() {
    SDL_Window* w = host_frontend_window();
    return !w || (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void notice(const char* text) {
    psx_savestate_menu_set_notice(text);
}

void stop_text_input() {
    if (SDL_Window* w = host_frontend_window()) SDL_StopTextInput(w);
}

void switch_tab() {
    s_menu.delete_confirm = -1;
    s_menu.renaming = 0;
    s_menu.replays = !s_menu.replays;
    stop_text_input();
    notice(nullptr);
    savestate_menu_sync_overlay();
}

// Closes without the "Save states closed" note, which savestate_menu_submit needs when a save or
// load has just been requested. Text input is stopped too, in case a rename was under way.
void close_quietly() {
    stop_text_input();
    s_menu.renaming = 0;
    s_menu.delete_confirm = -1;
    savestate_menu_open = 0;
    s_menu.key_direction = 0;
    savestate_menu_sync_overlay();
}

// The first press only records the slot and asks; a second press on that same slot deletes. After
// asking on slot 3, a press on slot 4 does not match and asks again for slot 4.
void delete_replay() {
    const int slot = s_menu.slot;
    if (!replay_session_slot_exists(slot)) return;
    if (s_menu.delete_confirm != slot) {
        s_menu.delete_confirm = slot;
        notice("Press Delete / Triangle again to delete this replay");
        return;
    }
    const int ok = replay_session_delete_slot(slot);
    s_menu.delete_confirm = -1;
    psx_savestate_menu_note_slots_changed();
    notice(ok ? "Replay deleted" : "Could not delete replay");
}

void select_slot(int slot) {
    s_menu.slot = slot;
    savestate_menu_sync_overlay();
}

void start_rename() {
    // Emptied first, so the rename starts from an empty name if the lookup writes nothing.
    s_menu.name[0] = '\0';
    replay_session_slot_info(s_menu.slot, s_menu.name, sizeof s_menu.name, nullptr);
    s_menu.renaming = 1;
    if (SDL_Window* w = host_frontend_window()) SDL_StartTextInput(w);
    notice(s_menu.name);
}

// Backspace while renaming: the last UTF-8 character, continuation bytes
// and the byte that starts them.
void erase_last_character() {
    size_t n = std::strlen(s_menu.name);
    while (n > 0 && (static_cast<uint8_t>(s_menu.name[n - 1]) & 0xC0) == 0x80) --n;
    // The loop has stopped on a lead or plain byte, which goes too. For the bytes 61 C3 A9, n runs
    // 3, 2, then 1, leaving 61. An empty name stays empty.
    if (n > 0) --n;
    s_menu.name[n] = '\0';
    notice(s_menu.name);
}

// Takes only the editing keys; characters arrive separately through savestate_menu_text. Escape
// drops the edited copy without touching the stored name, which is written only on Return or
// keypad Enter.
void rename_key(uint32_t key) {
    if (key == SDLK_ESCAPE) {
        stop_text_input();
        s_menu.renaming = 0;
        notice(nullptr);
    } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
        const int ok = replay_session_rename_slot(s_menu.slot, s_menu.name);
        stop_text_input();
        s_menu.renaming = 0;
        psx_savestate_menu_note_slots_changed();
        notice(ok ? "Replay renamed" : "Could not rename replay");
    } else if (key == SDLK_BACKSPACE) {
        erase_last_character();
    }
}

// Follows the number row from left to right: '1' gives slot 0, '9' slot 8, '0' slot 9, '-' slot 10
// and '=' slot 11. Other keys give -1.
int digit_slot(uint32_t key) {
    if (key >= '1' && key <= '9') return static_cast<int>(key - '1');
    if (key == '0') return 9;
    if (key == '-') return 10;
    if (key == '=') return 11;
    return -1;
}

bool shift_held(uint32_t mods) {
    return (mods & SDL_KMOD_SHIFT) != 0;
}

struct PadSample {
    bool have = false;  // buttons were read
    uint16_t pressed = 0;
    int32_t stick_x = 0;
    bool kb_prev = false, kb_next = false;
    bool chord = false, chord_bound = false;
};

// Keys the menu answers itself: bound to a keyboard player's pad too (S is
// Circle by default), they would also act as that button, and S on the
// replay tab would export and close the menu at once.
constexpr SDL_Scancode kMenuKeys[] = {
    SDL_SCANCODE_S,         SDL_SCANCODE_L,      SDL_SCANCODE_E,      SDL_SCANCODE_RETURN,
    SDL_SCANCODE_KP_ENTER,  SDL_SCANCODE_SPACE,  SDL_SCANCODE_TAB,    SDL_SCANCODE_ESCAPE,
    SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_DELETE, SDL_SCANCODE_F2,     SDL_SCANCODE_1,
    SDL_SCANCODE_2,         SDL_SCANCODE_3,      SDL_SCANCODE_4,      SDL_SCANCODE_5,
    SDL_SCANCODE_6,         SDL_SCANCODE_7,      SDL_SCANCODE_8,      SDL_SCANCODE_9,
    SDL_SCANCODE_0,         SDL_SCANCODE_MINUS,  SDL_SCANCODE_EQUALS,
};

}  // namespace

uint16_t savestate_menu_keyboard_buttons(const bool* keys, int count) {
    static bool held[SDL_SCANCODE_COUNT];
    const int n = std::min(count, static_cast<int>(SDL_SCANCODE_COUNT));
    // The buffer is static and still holds the last call's keys. Clearing all of it also makes
    // scancodes beyond a short `count` read as up.
    std::fill(held, held + SDL_SCANCODE_COUNT, false);
    std::copy(keys, keys + n, held);
    for (const SDL_Scancode k : kMenuKeys) held[k] = false;
    return static_cast<uint16_t>(~psx_keybinds_pad_word(held, 1));
}

namespace {

// Arrow keys are read whatever device player 1 uses, so a gamepad player can still steer by
// keyboard. Buttons come from the keyboard for kind 1, and only with focus, or from the pad for
// kind 2; otherwise `have` stays false.
PadSample sample_player1() {
    PadSample s;
    const PlayerInput& p = g_players[0];
    const bool focus = focused();
    int n = 0;
    const bool* keys = SDL_GetKeyboardState(&n);
    if (focus && keys) {
        s.kb_prev = keys[SDL_SCANCODE_LEFT] || keys[SDL_SCANCODE_UP];
        s.kb_next = keys[SDL_SCANCODE_RIGHT] || keys[SDL_SCANCODE_DOWN];
    }
    if (p.kind == 1 && focus && keys) {
        s.have = true;
        s.pressed = savestate_menu_keyboard_buttons(keys, n);
    } else if (p.kind == 2) {
        s.have = true;
        s.pressed = static_cast<uint16_t>(~pad_buttons_for(p, 1, true));
    }
    if (p.kind == 2 && p.gamepad) {
        s.stick_x = SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFTX);
        s.chord_bound = g_hotkey_pad_save_state_menu != 0;
        s.chord = s.chord_bound && hotkey_shortcut_down(1, static_cast<int32_t>(g_hotkey_pad_save_state_menu));
    }
    return s;
}

// Handles L1/R1 and Triangle on their press edge. The previous states are updated during a rename
// as well, so a button held through its end does not switch tabs or delete.
void page_buttons(const PadSample& s) {
    if (!s.have) {
        s_pad.previous = false;
        s_pad.prev_delete = false;
        return;
    }
    const bool lr = (s.pressed & (kPadL1 | kPadR1)) != 0;
    if (lr && !s_pad.previous && !s_menu.renaming) switch_tab();
    s_pad.previous = lr;
    const bool del = (s.pressed & kPadTriangle) != 0;
    if (del && !s_pad.prev_delete && s_menu.replays && !s_menu.renaming) delete_replay();
    s_pad.prev_delete = del;
}

void pad_buttons_and_chord(const PadSample& s) {
    const bool load = s.have && (s.pressed & kPadCross), save = s.have && (s.pressed & kPadSquare);
    const bool cancel = s.have && (s.pressed & kPadCircle);
    const bool load_fresh = load && !s_pad.prev_load, save_fresh = save && !s_pad.prev_save;
    const bool cancel_fresh = cancel && !s_pad.prev_cancel;
    // Stored before anything is submitted, because the presses were already judged above and the
    // function can return early.
    s_pad.prev_load = load;
    s_pad.prev_save = save;
    s_pad.prev_cancel = cancel;
    bool chord_fresh = false;
    // A chord that opened the menu is still down at the first poll. Until it is seen released it
    // cannot count as a fresh press, or the menu would close as soon as it opened. With no chord
    // bound the flag clears at once.
    if (s_menu.ignore_toggle_release) {
        if (!s.chord || !s.chord_bound) s_menu.ignore_toggle_release = 0;
    } else {
        chord_fresh = s.chord && !s_pad.prev_toggle;
    }
    s_pad.prev_toggle = s.chord;
    if (chord_fresh) {
        if (load_fresh) savestate_menu_submit(0);
        else if (save_fresh) savestate_menu_submit(1);
        // A submit just above may have closed the menu already. The check avoids a second close
        // and its "Save states closed" note.
        if (savestate_menu_open && !cancel) savestate_menu_close();
        return;
    }
    if (load_fresh) savestate_menu_submit(0);
    else if (save_fresh) savestate_menu_submit(1);
    else if (cancel_fresh) savestate_menu_close();
}

// Merges the latched key press, held arrows, D-pad and stick into one direction. The latch catches
// a tap that began and ended between two polls, which the held key state would miss. When both
// directions are active, next wins.
void nav(const PadSample& s, uint64_t now) {
    const bool prev = s_menu.key_direction < 0 || s.kb_prev || (s.have && (s.pressed & (kPadUp | kPadLeft))) ||
                      s.stick_x < -kStickThreshold;
    const bool next = s_menu.key_direction > 0 || s.kb_next || (s.have && (s.pressed & (kPadRight | kPadDown))) ||
                      s.stick_x > kStickThreshold;
    s_menu.key_direction = 0;
    pad_buttons_and_chord(s);
    // The buttons just handled may have closed the menu, and then the selection must stay put.
    if (!savestate_menu_open) return;
    const int dir = next ? 1 : prev ? -1 : 0;
    if (dir == 0) {
        s_pad.held_dir = 0;
        return;
    }
    // A new direction steps at once and a held one every 160 ms; letting go clears held_dir, so
    // the next press steps at once again. Adding kSlots keeps the remainder from going negative:
    // slot 0 stepping back gives 11 % 12 = 11, and slot 11 stepping on gives 24 % 12 = 0.
    if (dir != s_pad.held_dir || now - s_pad.last_step_ms >= kRepeatMs) {
        select_slot((s_menu.slot + dir + kSlots) % kSlots);
        s_pad.held_dir = dir;
        s_pad.last_step_ms = now;
    }
}

// Looks at every connected gamepad, not just those assigned to players. SDL reports buttons only
// for an opened gamepad, so one that is not open yet is opened here.
bool any_gamepad_button() {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    bool down = false;
    for (int i = 0; ids && i < count && !down; ++i) {
        SDL_Gamepad* pad = SDL_GetGamepadFromID(ids[i]);
        if (!pad) pad = SDL_OpenGamepad(ids[i]);
        for (int b = 0; pad && b < kGamepadButtons && !down; ++b) {
            down = SDL_GetGamepadButton(pad, static_cast<SDL_GamepadButton>(b));
        }
    }
    SDL_free(ids);
    return down;
}

bool guard_input_held() {
    if (focused()) {
        int n = 0;
        const bool* keys = SDL_GetKeyboardState(&n);
        // The pad word has 0 bits for pressed buttons, so 0xFFFF means none. The unfiltered key
        // state is used on purpose: a key such as S, which the menu hides from its own pad
        // reading, still counts here if it is bound to a button.
        if (keys && (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER] || keys[SDL_SCANCODE_SPACE] ||
                     keys[SDL_SCANCODE_L] || (psx_keybinds_pad_word(keys, 1) & 0xFFFFu) != 0xFFFFu)) {
            return true;
        }
    }
    return any_gamepad_button();
}

// The guest does not run during the pause and so cannot end an effect it started. The flags are
// cleared last because they decide which stop calls are made.
void rumble_off() {
    for (PlayerInput& p : g_players) {
        if (p.ffb_playing) {
            PsxFfbBackend backend{};
            if (psx_jogcon_haptic_backend(&backend, &p.haptic) && backend.stop) backend.stop(backend.context);
        }
        if (p.gamepad && (p.rumble_small || p.rumble_large)) SDL_RumbleGamepad(p.gamepad, 0, 0, 0);
        p.ffb_playing = 0;
        p.rumble_active = 0;
        p.rumble_small = p.rumble_large = 0;
    }
}

void menu_event(const void* sdl_event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
    // System key repeats are dropped, so holding an arrow repeats at nav's own rate and each
    // Backspace press erases one character.
    if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat) {
        savestate_menu_key_down(e.key.key, e.key.mod, e.key.scancode);
    } else if (e.type == SDL_EVENT_KEY_UP) {
        savestate_menu_key_up(e.key.key);
    } else if (e.type == SDL_EVENT_TEXT_INPUT) {
        savestate_menu_text(e.text.text);
    }
}

// `numbered` must hold exactly one %d, filled with the slot counted from 1: slot 0 shows as slot
// 1. The quick slot has no number and uses its own text.
void note_slot(const char* quick, const char* numbered, int slot) {
    char text[48];
    if (slot == kQuickSlot) {
        host_osd_push(quick, 2000);
        return;
    }
    std::snprintf(text, sizeof text, numbered, slot + 1);
    host_osd_push(text, 2000);
}

}  // namespace

// A null argument puts the SDL clock or sleep back.
void savestate_menu_set_clock(SavestateClockFn clock, SavestateSleepFn sleep) {
    s_clock = clock ? clock : default_clock;
    s_sleep = sleep ? sleep : default_sleep;
}

uint64_t savestate_menu_now(void) {
    return s_clock();
}

void savestate_menu_sleep(uint32_t ms) {
    s_sleep(ms);
}

void savestate_input_guard_arm(uint64_t now) {
    // The guard takes 32-bit milliseconds, so the upper half of the clock value is dropped.
    input_guard_arm(static_cast<uint32_t>(now));
}

// Order matters here. A rename takes every key first, so that letters such as S and L are not
// commands while a name is typed. Tab and the replay-only keys come next, and what is left applies
// to both tabs.
void savestate_menu_key_down(uint32_t key, uint32_t mods, int32_t scancode) {
    if (s_menu.renaming) {
        rename_key(key);
        return;
    }
    if (key == SDLK_TAB) {
        switch_tab();
        return;
    }
    if (s_menu.replays) {
        if (key == SDLK_DELETE) {
            delete_replay();
            return;
        }
        if (key == SDLK_E) {
            savestate_menu_export_replay();
            return;
        }
        if (key == SDLK_F2 && replay_session_slot_exists(s_menu.slot)) {
            start_rename();
            return;
        }
    }
    // Keys that get this far withdraw a pending delete, so the two delete presses cannot be split
    // by, say, a slot change from the number row.
    s_menu.delete_confirm = -1;
    // The key that opened the menu is ignored until savestate_menu_key_up sees it released, or it
    // could close the menu it has just opened.
    if (s_menu.open_key != 0 && key == static_cast<uint32_t>(s_menu.open_key)) return;
    // Digits are tested before the menu key, so a menu key bound to one of them selects a slot
    // here.
    if (const int slot = digit_slot(key); slot >= 0) {
        select_slot(slot);
    } else if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, key, scancode, mods) || key == SDLK_ESCAPE ||
               key == SDLK_BACKSPACE) {
        savestate_menu_close();
    } else if (key == SDLK_LEFT || key == SDLK_UP) {
        s_menu.key_direction = -1;
    } else if (key == SDLK_RIGHT || key == SDLK_DOWN) {
        s_menu.key_direction = 1;
    } else if (key == SDLK_S) {
        savestate_menu_submit(1);
    } else if (key == SDLK_L) {
        savestate_menu_submit(0);
    } else if (key == SDLK_RETURN || key == SDLK_SPACE) {
        savestate_menu_submit(shift_held(mods) ? 1 : 0);
    }
}

void savestate_menu_key_up(uint32_t key) {
    if (s_menu.open_key != 0 && key == static_cast<uint32_t>(s_menu.open_key)) s_menu.open_key = 0;
}

// Adds the whole text or nothing, so a UTF-8 character is never cut. The limit is 96 bytes, not
// characters: with 95 used, a two-byte character would make 97 and is refused. Text with a control
// byte is refused too; bytes of 0x80 and above pass.
void savestate_menu_text(const char* text) {
    if (!s_menu.renaming || !text) return;
    const size_t have = std::strlen(s_menu.name), add = std::strlen(text);
    bool control = false;
    for (size_t i = 0; i < add; ++i) control |= static_cast<uint8_t>(text[i]) < 0x20 || text[i] == 0x7F;
    // The extra byte copies the terminator; the buffer has room for it beyond kNameMax.
    if (!control && have + add <= kNameMax) std::memcpy(s_menu.name + have, text, add + 1);
    notice(s_menu.name);
}

void savestate_menu_poll_pads(uint64_t now) {
    const PadSample s = sample_player1();
    page_buttons(s);
    // A rename is saved to the selected slot, so the selection must not move while the name is
    // being typed.
    if (s_menu.renaming) return;
    nav(s, now);
}

// Empties the queue before returning, and a quit or window close request does not return at all.
// Gamepad changes are handled here and not passed on. `event` may be null, in which case the
// remaining events are simply discarded.
void paused_drain_events(void (*event)(const void* sdl_event)) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        psx_local_mouse_event(&e);
        switch (e.type) {
        case SDL_EVENT_QUIT:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            psx_crash_trace_set_exit_origin(host_quit_origin());
            shutdown_runtime();
            std::exit(0);
        case SDL_EVENT_GAMEPAD_ADDED:
            refresh_player_devices();
            break;
        case SDL_EVENT_GAMEPAD_REMOVED:
            // Both players are closed whichever gamepad went away, and the devices are then
            // assigned afresh.
            close_player(&g_players[0]);
            close_player(&g_players[1]);
            refresh_player_devices();
            break;
        default:
            if (event) event(&e);
            break;
        }
    }
}

// Must be paired with paused_loop_leave, which lifts the freeze watchdog's pause.
void paused_loop_enter(void) {
    rumble_off();
    psx_local_mouse_begin(host_frontend_window(), 0);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
}

void paused_loop_leave(void) {
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    // Armed on the way out, so the button that closed the menu is still covered when the guest
    // resumes.
    savestate_input_guard_arm(savestate_menu_now());
}

void paused_present(uint64_t now) {
    // The slide advances before the frame is drawn, so the panel appears at this pass's position.
    psx_rewind_present_tick(now);
    if (g_gl_active) {
        gl_renderer_set_interpolation_suspended(1);
        if (!gl_renderer_present_hold_last()) gl_renderer_present_blank();
    } else if (g_vk_active) {
        vk_renderer_present_blank();
    } else {
        rewind_pause_present();
    }
    starvation_watchdog_heartbeat();
    // The guest stands still, so its VBlanks no longer count the run's time.
    exit_after_tick();
}

// `name` points into the live rename buffer, so its text changes with later typing and is not a
// snapshot like the other fields.
SavestateMenuView savestate_menu_view(void) {
    return {savestate_menu_open, s_menu.slot,           s_menu.replays, s_menu.renaming,
            s_menu.delete_confirm, s_menu.open_key, s_menu.name};
}

void savestate_menu_reset_for_tests(void) {
    s_menu = Menu{};
    s_pad = PadEdges{};
    savestate_menu_open = 0;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    s_clock = default_clock;
    s_sleep = default_sleep;
}

extern "C" {

// Works out the refusal text afresh on each call, and null clears an earlier one. This only sets
// what is shown; savestate_submit_slot makes its own checks before any request. The game mode's
// refusal outranks the netplay one.
void savestate_menu_sync_overlay(void) {
    const char* refusal = nullptr;
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported()) {
        refusal = "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    } else if (psx_netplay_active() && !psx_netplay_is_host()) {
        refusal = "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    }
    psx_savestate_menu_set_unavailable(refusal);
    psx_savestate_menu_set_state(savestate_menu_open, s_menu.slot);
    psx_savestate_menu_set_replays(s_menu.replays);
}

// Refuses while a replay is active and does nothing over an open rewind panel. Opening keeps the
// slot and tab from last time. `key` is the key to ignore until its release, or 0.
void savestate_menu_toggle(int key) {
    if (replay_session_state() != 0) {
        host_osd_push("Save states are off while a replay records or plays", 1500);
        return;
    }
    psx_local_mouse_reset();
    if (psx_rewind_is_open()) return;
    if (savestate_menu_open) {
        savestate_menu_close();
        return;
    }
    savestate_menu_open = 1;
    s_menu.ignore_toggle_release = 1;
    s_menu.open_key = key;
    // Buttons held while the menu opens act once released and pressed again:
    // L1 or R1 held with F7 would otherwise open it on the other tab.
    s_pad.previous = s_pad.prev_delete = s_pad.prev_load = s_pad.prev_save = s_pad.prev_cancel = true;
    savestate_menu_sync_overlay();
}

// Returns nonzero when the request was accepted, and 0 after telling the player why not. The
// outcome of the save or load itself is reported through psx_frontend_on_savestate_notify. In
// netplay only the host gets through, and its requests take the synchronised path instead of the
// local one.
int savestate_submit_slot(int32_t slot, int32_t save) {
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported()) {
        host_osd_push("Save states are unavailable in this game mode", 1800);
        return 0;
    }
    const bool netplay = psx_netplay_active() != 0;
    if (slot == kQuickSlot && netplay) {
        host_osd_push("Use the Save states menu during netplay", 1800);
        return 0;
    }
    if (!save) {
        if (!savestate_slot_exists(slot)) {
            char text[32];
            if (slot == kQuickSlot) std::snprintf(text, sizeof text, "No quick save exists");
            else std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
            host_osd_push(text, 1200);
            return 0;
        }
        psx_local_mouse_reset();
        // The button that asked for the load may still be down, so the guard starts with the
        // request.
        savestate_input_guard_arm(savestate_menu_now());
    }
    if (netplay && !psx_netplay_is_host()) {
        host_osd_push("Save states are host-only in netplay", 1500);
        return 0;
    }
    if (netplay) return save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    return save ? savestate_request_save(slot) : savestate_request_load(slot);
}

// On the replay tab, "save" exports and leaves the menu open, and "load" starts playback. Returns
// nonzero only when a replay started or a slot request was accepted; after a refusal the menu
// stays open for another choice.
int savestate_menu_submit(int save) {
    if (s_menu.replays) {
        if (save) {
            savestate_menu_export_replay();
            return 0;
        }
        if (!replay_session_play_slot(s_menu.slot)) {
            notice("Replay could not start; see its reported error");
            return 0;
        }
        savestate_menu_close();
        return 1;
    }
    const int queued = savestate_submit_slot(s_menu.slot, save);
    if (queued && savestate_menu_open) close_quietly();
    return queued;
}

void savestate_menu_close(void) {
    close_quietly();
    host_osd_push("Save states closed", 800);
}

void savestate_menu_export_replay(void) {
    char path[1024];
    notice(replay_session_export_slot(s_menu.slot, path, sizeof path) ? "Replay exported to the saves/replays folder"
                                                                        : "Could not export replay");
}

void savestate_menu_host_pause_loop(void) {
    paused_loop_enter();
    while (savestate_menu_open) {
        paused_drain_events(menu_event);
        // A key may have closed the menu during the drain. Polling the pad after that could act a
        // second time, for example with a Cross press arriving in the same pass as Return.
        if (!savestate_menu_open) break;
        const uint64_t now = savestate_menu_now();
        savestate_menu_poll_pads(now);
        paused_present(now);
        savestate_menu_sleep(kPassMs);
    }
    paused_loop_leave();
}

// Zeroing both limits ends the guard early: if everything is released by 200 ms, the next call
// then frees the input without waiting for the 700 ms maximum.
int savestate_input_guard_active(void) {
    if (guard_input_held()) return 1;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return 0;
}

int host_pause_refuse_netplay(const char*) {
    return psx_netplay_active() ? 1 : 0;
}

void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
    // Only a failed save asks for a reason. Loads and successful saves leave this empty and get
    // the short note.
    const char* why = is_load || ok ? "" : savestate_last_save_error();
    if (is_load) {
        note_slot(ok ? "Quick loaded" : "Quick load failed", ok ? "Loaded slot %d" : "Load failed slot %d", slot);
    } else if (why && *why) {
        char text[192];
        if (slot == kQuickSlot) {
            std::snprintf(text, sizeof text, "Quick save failed: %s", why);
        } else {
            std::snprintf(text, sizeof text, "Save failed slot %d: %s", slot + 1, why);
        }
        host_osd_push(text, 3000);
    } else {
        note_slot(ok ? "Quick saved" : "Quick save failed", ok ? "Saved slot %d" : "Save failed slot %d", slot);
    }
    if (!ok) return;
    if (is_load) {
        psx_local_mouse_reset();
        // The guard is armed again when the load completes, since the one armed at the request may
        // have run out by then.
        savestate_input_guard_arm(savestate_menu_now());
    } else {
        psx_savestate_menu_note_slots_changed();
    }
}

void psx_frontend_on_savestate_refused(int, int, const char* text) {
    host_osd_push(text, 3000);
}

void psx_mod_set_savestate_blocked(int flag) {
    savestate_set_title_blocked(flag);
}

int psx_mod_set_rewind_blocked(int flag) {
    return psx_rewind_set_title_blocked(flag);
}

}  // extern "C"

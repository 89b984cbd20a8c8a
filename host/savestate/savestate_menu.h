// The host side of save states: the menu the save-state key and pad chord
// open (two tabs: save-state slots, replay slots), its blocking pause loop
// (input read, the held frame re-presented, the guest never advanced), the
// quick slot, the result notes and refusals, and the input guard that keeps
// the confirming button from the game for 90 to 700 ms.
#pragma once

#include <cstdint>

extern "C" {

extern int32_t savestate_menu_open;

void savestate_menu_toggle(int key);
int savestate_submit_slot(int32_t slot, int32_t save);
int savestate_menu_submit(int save);
void savestate_menu_close(void);
void savestate_menu_export_replay(void);
void savestate_menu_sync_overlay(void);
void savestate_menu_host_pause_loop(void);
// Between the guard's minimum and maximum (host/input/device_assignment.h):
// whether Return, keypad Enter, Space, L, a key of player 1's pad or any
// gamepad button is still down; once none is, the guard disarms.
int savestate_input_guard_active(void);
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char* text);
void psx_mod_set_savestate_blocked(int flag);
int psx_mod_set_rewind_blocked(int flag);

}  // extern "C"

// Milliseconds (SDL ticks) and the pass sleep; tests inject both.
using SavestateClockFn = uint64_t (*)(void);
using SavestateSleepFn = void (*)(uint32_t ms);
void savestate_menu_set_clock(SavestateClockFn clock, SavestateSleepFn sleep);
uint64_t savestate_menu_now(void);
void savestate_menu_sleep(uint32_t ms);

// One key press, one typed text and one key release as the open menu takes
// them; one pad poll (player 1) at `now`.
void savestate_menu_key_down(uint32_t key, uint32_t mods, int32_t scancode = 0);
void savestate_menu_key_up(uint32_t key);
void savestate_menu_text(const char* text);
void savestate_menu_poll_pads(uint64_t now);
// Player 1's pressed buttons (1 = pressed) from a keyboard state as the open
// menu reads them: the keys it answers itself (S, L, E, Return, Space, Tab,
// Escape, Backspace, Delete, F2, the slot digits) press no button.
uint16_t savestate_menu_keyboard_buttons(const bool* keys, int count);
// One drain of SDL's queue as the paused loops see it: quit ends the
// process, hot-plug refreshes the players; `key` gets each fresh key press
// and `other` every other event of interest to the caller.
void paused_drain_events(void (*event)(const void* sdl_event));
// Both players' rumble off, the local mouse parked, the freeze watchdog
// paused; and its undoing with the input guard armed.
void paused_loop_enter(void);
void paused_loop_leave(void);
// One paused present: the rewind slide, then the renderer's held frame
// (OpenGL hold-last or blank, Vulkan blank, software redraw) with the
// overlays, then the starvation heartbeat and the PSX_EXIT_AFTER_MS timer.
void paused_present(uint64_t now);
// Arms the input guard (90 ms minimum, 700 ms maximum) at `now`.
void savestate_input_guard_arm(uint64_t now);

struct SavestateMenuView {
    int open, slot, replays, renaming, delete_confirm, open_key;
    const char* name;
};
SavestateMenuView savestate_menu_view(void);
void savestate_menu_reset_for_tests(void);

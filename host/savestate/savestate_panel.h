// The save-state menu's picture: a 640 x 480 software canvas with two tabs
// over twelve slots (save states and replays), and the runtime settings
// page, which wins while it is open. The menu logic (savestate_menu.h) says
// what to show; the image is redrawn only when something shown changed.
#pragma once

#include <cstdint>

struct DorvikRuntimeUi;

extern "C" {

void psx_savestate_menu_set_state(int open, int selected);
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_set_notice(const char* text);
int psx_savestate_menu_set_unavailable(const char* text);
int psx_savestate_menu_set_replays(int flag);
int psx_savestate_menu_set_runtime_settings(int open, int swapped, int available);
void psx_savestate_menu_set_runtime_ui(DorvikRuntimeUi* ui);
void psx_savestate_menu_note_runtime_changed(void);
int psx_savestate_menu_needs_present(void);
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
int psx_savestate_menu_get_state(int* open, int* selected, int* unavailable);

}  // extern "C"

inline constexpr int32_t kSavestatePanelW = 640, kSavestatePanelH = 480;

// Whether the canvas waits for a redraw, and a reset to the start-up state.
int savestate_panel_dirty(void);
void savestate_panel_reset_for_tests(void);

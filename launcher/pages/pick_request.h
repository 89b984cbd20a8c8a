// How a launcher page asks the user for a file or folder: it describes the
// pick in a PickRequest and hands it to ui_pick, which asks the desktop's
// dialog and falls back to the built-in browser when there is none or it
// fails. The answer reaches the request's callback once: the chosen path,
// or null on cancel. Launcher main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/pages/pick_types.h"

struct LauncherModel;

// A desktop dialog could not run; the game page says so and offers the
// built-in browser. Never cleared.
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* filter_label,
                  std::function<void(const char*)> on_done);
void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_done);
// An Open request for a game file, without a callback: "Select game file"
// for an empty title, the non-null patterns in order, and the current game
// file (else DORVIK_DISC_HINT) as start when it is an existing file.
PickRequest rom_pick_request(const LauncherModel* model, const char* title, const char* const* patterns, int32_t count,
                             const char* filter_label, bool embedded);
// Hands a chosen game file to launcher_model_set_rom; a cancel changes nothing.
std::function<void(const char*)> rom_pick_callback(LauncherModel* model);
// The game file pick: a chosen path goes to launcher_model_set_rom.
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int32_t count,
                        const char* filter_label, bool embedded);
// One disc of a set: a chosen path goes to launcher_model_set_disc_path.
void request_disc_slot_picker(LauncherModel* model, int32_t slot, const char* title, const char* const* patterns,
                              int32_t count, const char* filter_label, bool embedded);
// The lobby's ask for the player's own copy of the game.
void lobby_pick_game_rom(LauncherModel* model);

// Whether ui_pick asks a desktop dialog first (the installed picker's answer).
bool launcher_desktop_picker_available(void);
// A chosen path that does not fit the model's `capacity` is refused: the
// status line says so and false comes back; never hand on a cut path.
bool launcher_pick_path_fits(LauncherModel* model, const char* path, size_t capacity);

// The game-file filter in use: the host's when it lists patterns, else the
// profile's, else none (null, 0, null).
void launcher_media_filter(const LauncherModel* model, const char* const** patterns, int32_t* count,
                           const char** label);

// The desktop operations ui_pick calls; tests replace them. Each returns 1
// chosen (path in buf), 0 cancelled, anything else failed.
struct LauncherDesktopPicker {
    int32_t (*available)(void);
    int32_t (*open_file)(const char* title, const char* const* patterns, int32_t count, const char* label, char* buf,
                         size_t size);
    int32_t (*save_file)(const char* title, const char* const* patterns, int32_t count, const char* label, char* buf,
                         size_t size);
    int32_t (*folder)(const char* title, const char* start, char* buf, size_t size);
};
// Null restores SDL's dialogs.
void launcher_set_desktop_picker(const LauncherDesktopPicker* picker);
// Tests: the failure flag back to false.
void launcher_pick_reset_for_test(void);

// The launcher's own file browser: answers a PickRequest inside the window
// when no desktop dialog can (and when the game page asks for it). One
// browser for the whole launcher; it lists one folder at a time, filtered
// by the request's patterns, and hands the chosen path (or null) to the
// request's callback. Launcher main thread only.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/pages/pick_types.h"

struct LauncherModel;
struct LauncherTheme;

struct BuiltinPickerState {
    bool open = false;
    bool embedded = false;
    bool focus_file = false;
    PickKind kind = PickKind::Open;
    char title[96] = "Select file";
    // Room for any path the system can open; a longer one is refused, never cut.
    char folder[PATH_MAX] = "";
    char file[PATH_MAX] = "";
    char message[256] = "";
    bool overwrite_armed = false;
    std::vector<std::string> patterns;
    std::string filter_label;
    std::function<void(const char*)> on_done;
};

struct PickerEntry {
    std::string path;
    bool is_dir;
};

extern BuiltinPickerState g_picker;

// Shows the browser for `request`; a request still showing is dropped
// without an answer. `model` may be null. Without a usable start path it
// opens where the last pick of the same title ended, before the other
// candidates; the folder it shows is absolute, without "." or "..".
void open_builtin_picker(LauncherModel* model, PickRequest request);
// Forgets where picks last ended (tests).
void builtin_picker_forget_last_folders(void);
// The file name of `path` against the current patterns ("*", "*.*" and ""
// take all; "*rest" a name ending in rest; else the whole name), ASCII case
// ignored.
bool builtin_picker_matches(const char* path);
// Resets the browser, then calls the request's callback with `path` (may be null).
void builtin_picker_finish(const char* path);
// The body of the browser for one frame; `close_popup` closes the modal
// that holds it when the pick finishes.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool close_popup);

// The entries of `folder` the current request shows, folders first, by
// lowered name. *opened is false when the folder could not be opened (a
// folder denied for lack of permission counts as opened and empty).
std::vector<PickerEntry> builtin_picker_list(const char* folder, bool* opened);
// What the confirm button does: true with the path to finish with, false
// with the refusal in g_picker.message (or the save target armed).
bool builtin_picker_confirm(std::string* out);
// Sets the message line (the first refusal shown stays until replaced).
void builtin_picker_set_message(const char* text);
// Takes a path into a field of the browser; false (and the too-long
// message) when it does not fit.
bool builtin_picker_take_path(char* field, size_t size, const std::string& path);

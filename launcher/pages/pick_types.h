// A page's ask for a file or folder, as ui_pick and the built-in browser
// take it. Launcher main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class PickKind : int32_t { Open = 0, Save = 1, Folder = 2 };

struct PickRequest {
    PickKind kind = PickKind::Open;
    std::string title;  // empty: the showing dialog's default
    std::vector<std::string> patterns;  // "*.cue" ...; empty: all files
    std::string filter_label;
    std::string start_path;  // a file or folder; only the folder dialog and the built-in browser use it
    bool embedded = false;   // the built-in browser draws inside the calling page
    std::function<void(const char*)> on_done;
};

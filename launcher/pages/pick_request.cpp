/*
 * Turns a page's wish for a file or folder into a PickRequest and gets it answered, by the desktop
 * dialog or the built-in browser. The ui_pick_* and request_* helpers fill in a request and end in
 * ui_pick, which makes the choice between the two. A desktop answer reaches the callback before
 * ui_pick returns, while the browser takes over the request and its callback. The installed
 * picker, the answer buffer and the failure flag are shared by all picks.
 */
#include "launcher/pages/pick_request.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/platform/file_picker.h"

bool g_native_picker_failed = false;

namespace {

// A desktop answer lands here; room for any path the system can open, so
// an answer that fills it was cut and is refused.
char g_pick_buf[PATH_MAX];

// Filled by position, in the order of the struct's members. The open and save entries have the
// same type, so swapping them would still compile.
const LauncherDesktopPicker kSdlPicker = {launcher_native_file_picker_available, launcher_try_pick_file,
                                          launcher_try_pick_save_file, launcher_try_pick_folder_in};
const LauncherDesktopPicker* s_picker = &kSdlPicker;

// Lets an unset title, label or start path reach the dialog as null. The result points into s,
// which must stay unchanged while it is in use.
const char* or_null(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

// Accepts null, so a getenv result can go straight in. Directories fail the test; a link to a
// regular file passes, as stat follows it.
bool regular_file(const char* path) {
    struct stat st{};
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Keeps the pointer, not a copy, so the struct must live as long as it is installed.
void launcher_set_desktop_picker(const LauncherDesktopPicker* picker) {
    s_picker = picker ? picker : &kSdlPicker;
}

bool launcher_desktop_picker_available(void) {
    return s_picker->available && s_picker->available();
}

bool launcher_pick_path_fits(LauncherModel* model, const char* path, size_t capacity) {
    // The terminator needs a place too: with a capacity of 260, 259 characters pass and 260 are
    // refused. Null counts as fitting, so callers test for a cancel themselves.
    if (!path || std::strlen(path) < capacity) return true;
    if (model)
        std::snprintf(model->status_line, sizeof model->status_line,
                      "That path is too long to use (%zu characters at most). Choose a shorter one.", capacity - 1);
    return false;
}

void launcher_pick_reset_for_test(void) {
    g_native_picker_failed = false;
}

void ui_pick(LauncherModel* model, PickRequest request) {
    if (!launcher_desktop_picker_available()) {
        open_builtin_picker(model, std::move(request));
        return;
    }
    // These pointers borrow the request's strings, so the request may be moved only after the
    // dialog has returned.
    std::vector<const char*> patterns;
    for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
    const char* const* list = patterns.empty() ? nullptr : patterns.data();
    const int32_t count = static_cast<int32_t>(patterns.size());
    g_pick_buf[0] = '\0';
    // Starts as a failure, so a picker without the needed operation ends up in the built-in
    // browser.
    int32_t result = -1;
    switch (request.kind) {
        case PickKind::Open:
            if (s_picker->open_file)
                result = s_picker->open_file(or_null(request.title), list, count, or_null(request.filter_label),
                                             g_pick_buf, sizeof g_pick_buf);
            break;
        case PickKind::Save:
            if (s_picker->save_file)
                result = s_picker->save_file(or_null(request.title), list, count, or_null(request.filter_label),
                                             g_pick_buf, sizeof g_pick_buf);
            break;
        case PickKind::Folder:
            if (s_picker->folder)
                result = s_picker->folder(or_null(request.title), or_null(request.start_path), g_pick_buf,
                                          sizeof g_pick_buf);
            break;
    }
    // With a PATH_MAX of 4096, an answer of 4095 characters fills the buffer and can't be told
    // from a cut one.
    if (result == 1 && std::strlen(g_pick_buf) >= sizeof g_pick_buf - 1) {
        // Cut to the buffer: it may name another file. Ask again in the browser.
        open_builtin_picker(model, std::move(request));
        builtin_picker_set_message("That path is too long to use. Choose a shorter one.");
        return;
    }
    if (result == 1 || result == 0) {
        // A cancel is a final answer and doesn't open the browser. The path lives in the shared
        // buffer, so a callback that starts another pick must copy or finish with it first.
        if (request.on_done) request.on_done(result == 1 ? g_pick_buf : nullptr);
        return;
    }
    // Set for a failed dialog only, not for an overlong path. Later picks still try the desktop
    // first, since the flag isn't read here.
    g_native_picker_failed = true;
    open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* filter_label,
                  std::function<void(const char*)> on_done) {
    PickRequest r;
    r.kind = PickKind::Open;
    if (title) r.title = title;
    r.patterns = std::move(patterns);
    if (filter_label) r.filter_label = filter_label;
    r.on_done = std::move(on_done);
    ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_done) {
    PickRequest r;
    r.kind = PickKind::Folder;
    r.title = title ? title : "";
    r.on_done = std::move(on_done);
    ui_pick(model, std::move(r));
}

PickRequest rom_pick_request(const LauncherModel* model, const char* title, const char* const* patterns, int32_t count,
                             const char* filter_label, bool embedded) {
    PickRequest r;
    r.kind = PickKind::Open;
    r.title = title && *title ? title : "Select game file";
    if (patterns && count > 0)
        for (int32_t i = 0; i < count; ++i)
            if (patterns[i]) r.patterns.emplace_back(patterns[i]);
    if (filter_label) r.filter_label = filter_label;
    // The environment hint is consulted only when the model has no existing game file, and is
    // itself ignored unless it names one.
    if (model && regular_file(model->media_path)) {
        r.start_path = model->media_path;
    } else {
        const char* hint = std::getenv("DORVIK_DISC_HINT");
        if (regular_file(hint)) r.start_path = hint;
    }
    r.embedded = embedded;
    return r;
}

std::function<void(const char*)> rom_pick_callback(LauncherModel* model) {
    return [model](const char* path) {
        // The limit is the size of one disc slot path, the same as in request_disc_slot_picker, so
        // both picks accept the same lengths.
        if (path && model && launcher_pick_path_fits(model, path, sizeof model->disc_slot_path[0]))
            launcher_model_set_rom(model, path);
    };
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int32_t count,
                        const char* filter_label, bool embedded) {
    PickRequest r = rom_pick_request(model, title, patterns, count, filter_label, embedded);
    r.on_done = rom_pick_callback(model);
    ui_pick(model, std::move(r));
}

void request_disc_slot_picker(LauncherModel* model, int32_t slot, const char* title, const char* const* patterns,
                              int32_t count, const char* filter_label, bool embedded) {
    PickRequest r = rom_pick_request(model, title, patterns, count, filter_label, embedded);
    r.on_done = [model, slot](const char* path) {
        if (path && model && launcher_pick_path_fits(model, path, sizeof model->disc_slot_path[0]))
            launcher_model_set_disc_path(model, slot, path);
    };
    ui_pick(model, std::move(r));
}

// Patterns, count and label come from one source together, so a host's patterns never appear under
// the profile's label. The outputs are cleared first, which lets callers pass uninitialised
// variables even with a null model.
void launcher_media_filter(const LauncherModel* m, const char* const** patterns, int32_t* count, const char** label) {
    *patterns = nullptr;
    *count = 0;
    *label = nullptr;
    if (!m) return;
    if (m->info && m->info->media_patterns && m->info->media_pattern_count > 0) {
        *patterns = m->info->media_patterns;
        *count = m->info->media_pattern_count;
        *label = m->info->media_filter_text;
    } else if (m->profile && m->profile->media_patterns && m->profile->media_pattern_count > 0) {
        *patterns = m->profile->media_patterns;
        *count = m->profile->media_pattern_count;
        *label = m->profile->media_filter_text;
    }
}

void lobby_pick_game_rom(LauncherModel* model) {
    char title[64];
    const char* noun = model && model->media_noun && *model->media_noun ? model->media_noun : "ROM";
    // "Select " takes 7 of the 63 usable characters, so a noun longer than 56 is cut in the title.
    std::snprintf(title, sizeof title, "Select %s", noun);
    const char* const* patterns;
    int32_t count;
    const char* label;
    launcher_media_filter(model, &patterns, &count, &label);
    request_rom_picker(model, title, patterns, count, label, false);
}

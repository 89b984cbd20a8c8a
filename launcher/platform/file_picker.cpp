/*
 * Turns SDL's callback-style dialogs into plain calls that return once the user has answered. File
 * pickers go through pick_file and folder pickers through launcher_try_pick_folder_in; both get an
 * Answer from show and hand it to finish, which fills the caller's buffer. The forms without "try"
 * fold the error code into 0 with plain. Flags shared by the whole process record a failed dialog,
 * the test answers and the number of refusals.
 */
#include "launcher/platform/file_picker.h"

#include <SDL3/SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kRefusal =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

bool s_dialog_failed = false;
// While this is set, show answers from s_test_answer and s_test_cancel before it asks whether a
// dialog is available, so tests need no desktop.
bool s_test_answers = false;
std::string s_test_answer;
bool s_test_cancel = false;
int32_t s_refusals = 0;

enum class Kind { Open, Folder, Save };

// An answer left at its defaults counts as a cancel in finish, which is how an unavailable or
// failed dialog ends as 0.
struct Answer {
    bool done = false;
    bool chosen = false;
    std::string path;
};

// SDL passes a null list for an error and a list starting with null for a cancel. The path is
// copied because the list belongs to SDL and ends with the callback.
void SDLCALL on_answer(void* user, const char* const* files, int) {
    Answer* a = static_cast<Answer*>(user);
    if (!files) s_dialog_failed = true;  // SDL could not show a dialog here
    else if (files[0] && files[0][0]) a->chosen = true, a->path = files[0];
    a->done = true;
}

// Tests whether the name exists in a PATH folder: with "/usr/bin:/bin" it looks for
// /usr/bin/zenity, then /bin/zenity. Empty entries are skipped.
bool on_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string all = path;
    size_t start = 0;
    // The <= admits an empty last entry, as after a trailing colon; the break below ends the walk.
    while (start <= all.size()) {
        const size_t end = all.find(':', start);
        const std::string folder = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!folder.empty() && SDL_GetPathInfo((folder + "/" + name).c_str(), nullptr)) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// "*.cue" becomes SDL's "cue"; "*" and "*.*" become "*".
std::string sdl_pattern(const char* const* patterns, int32_t count) {
    // SDL wants bare extensions separated by semicolons: "*.cue" and "*.bin" give "cue;bin". Null
    // and empty patterns add nothing, not even a separator.
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !*p) continue;
        std::string one = std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0 ? "*"
                          : std::strncmp(p, "*.", 2) == 0                         ? p + 2
                                                                                  : p;
        if (!out.empty()) out += ';';
        out += one;
    }
    return out;
}

Answer show(Kind kind, const char* title, const char* start, const char* const* patterns, int32_t count,
            const char* description) {
    Answer a;
    if (s_test_answers) {
        a.done = true;
        a.chosen = !s_test_cancel;
        a.path = s_test_answer;
        return a;
    }
    if (!launcher_native_file_picker_available()) return a;
    // The filter points into this string and SDL keeps the pointer while the dialog is open, so
    // both must live until the wait loop below has ended.
    const std::string pattern = sdl_pattern(patterns, count);
    SDL_DialogFileFilter filter{description && *description ? description : "Files", pattern.c_str()};
    const int nfilters = pattern.empty() ? 0 : 1;
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
    if (start) SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, start);
    if (nfilters) {
        SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, &filter);
        SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, nfilters);
    }
    const SDL_FileDialogType type = kind == Kind::Folder ? SDL_FILEDIALOG_OPENFOLDER
                                    : kind == Kind::Save ? SDL_FILEDIALOG_SAVEFILE
                                                         : SDL_FILEDIALOG_OPENFILE;
    // This call can return before the user has chosen; on_answer writes into the local a, so the
    // function must not return earlier than the answer.
    SDL_ShowFileDialogWithProperties(type, on_answer, &a, props);
    // Pumping events lets SDL deliver the answer on systems where the callback depends on the
    // event loop; the delay keeps the wait from using a whole processor core.
    while (!a.done) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    return a;
}

void clear(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
}

// A cancel leaves the buffer as the caller emptied it. A path longer than the buffer is cut, yet
// still answers 1.
int32_t finish(const Answer& a, char* buf, size_t size) {
    if (!a.chosen || a.path.empty()) return 0;
    std::snprintf(buf, size, "%s", a.path.c_str());
    return 1;
}

int32_t pick_file(Kind kind, const char* title, const char* fallback, const char* const* patterns, int32_t count,
                  const char* description, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    clear(buf, size);
    // Without patterns there is neither a filter nor an extension check, so launcher_pick_rom
    // accepts any file.
    if (count < 0 || !patterns) count = 0;
    const char* shown = title ? title : fallback;
    const Answer a = show(kind, shown, nullptr, patterns, count, description);
    // Only open dialogs are checked after the choice; a save name passes whatever its extension.
    // On a refusal the buffer is still empty from the clear above.
    if (kind == Kind::Open && count > 0 && a.chosen && !launcher_picker_extension_allowed(a.path.c_str(), patterns, count)) {
        ++s_refusals;
        if (!s_test_answers)
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title && *title ? title : "Select file", kRefusal, nullptr);
        return 0;
    }
    return finish(a, buf, size);
}

int32_t plain(int32_t r) {
    return r == 1 ? 1 : 0;
}

}  // namespace

// The name starts after the last slash of either kind, so a dot in a folder name is not taken for
// an extension. For "C:\games\disc.CUE" the name is "disc.CUE" and the extension ".CUE", which
// "*.cue" matches.
bool launcher_picker_extension_allowed(const char* path, const char* const* patterns, int32_t count) {
    if (!path) return false;
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    const char* name = slash > back ? slash + 1 : back ? back + 1 : path;
    const char* ext = std::strrchr(name, '.');
    for (int32_t i = 0; i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !*p) continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return true;
        // The p[2] test keeps a bare "*." from matching a name that ends in a dot.
        if (ext && std::strncmp(p, "*.", 2) == 0 && p[2] && strcasecmp(p + 1, ext) == 0) return true;
    }
    return false;
}

int32_t launcher_picker_refusals(void) {
    return s_refusals;
}

void launcher_picker_set_answer_for_test(bool enabled, const char* path) {
    s_test_answers = enabled;
    s_test_cancel = path == nullptr;
    s_test_answer = path ? path : "";
}

extern "C" {

int32_t launcher_native_file_picker_available(void) {
    // Tested first, so a session bus or zenity cannot bring the picker back after a failed dialog.
    if (s_dialog_failed) return 0;
    // SDL asks the desktop portal over the session bus, else runs zenity.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return (bus && *bus) || on_path("zenity") ? 1 : 0;
}

int32_t launcher_pick_rom(char* buf, size_t size) {
    return plain(pick_file(Kind::Open, nullptr, "Select game file", nullptr, 0, nullptr, buf, size));
}

int32_t launcher_try_pick_folder_in(const char* title, const char* start, char* buf, size_t size) {
    if (!buf || size == 0) return -1;
    clear(buf, size);
    return finish(show(Kind::Folder, title ? title : "Select folder", start, nullptr, 0, nullptr), buf, size);
}

int32_t launcher_try_pick_folder(const char* title, char* buf, size_t size) {
    return launcher_try_pick_folder_in(title, nullptr, buf, size);
}

int32_t launcher_pick_folder(const char* title, char* buf, size_t size) {
    return plain(launcher_try_pick_folder(title, buf, size));
}

int32_t launcher_try_pick_file(const char* title, const char* const* patterns, int32_t count, const char* description,
                               char* buf, size_t size) {
    return pick_file(Kind::Open, title, "Select file", patterns, count, description, buf, size);
}

int32_t launcher_pick_file(const char* title, const char* const* patterns, int32_t count, const char* description,
                           char* buf, size_t size) {
    return plain(launcher_try_pick_file(title, patterns, count, description, buf, size));
}

int32_t launcher_try_pick_save_file(const char* title, const char* const* patterns, int32_t count,
                                    const char* description, char* buf, size_t size) {
    return pick_file(Kind::Save, title, "Save file", patterns, count, description, buf, size);
}

int32_t launcher_pick_save_file(const char* title, const char* const* patterns, int32_t count,
                                const char* description, char* buf, size_t size) {
    return plain(launcher_try_pick_save_file(title, patterns, count, description, buf, size));
}

int32_t launcher_file_picker_selftest(void) {
    const char* v = std::getenv("DORVIK_UI_PICKER_SELFTEST");
    // Unset, empty, "0" and "false" leave the self-test off; another value opens a real dialog and
    // waits for it, unless test answers are set.
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    std::printf("[picker-selftest] native_available=%d\n", launcher_native_file_picker_available());
    char path[4096];
    const int32_t result = launcher_pick_rom(path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", result, result ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", "no");
    std::fflush(stdout);
    return 1;
}

}  // extern "C"

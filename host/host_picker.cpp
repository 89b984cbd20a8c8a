/*
 * Asks the player for a file through SDL's open-file dialog and blocks until an answer arrives.
 * The caller's NUL-separated filter text is first turned into SDL's filter array; the dialog's
 * callback then hands the choice back through a result that the waiting loop polls. A cancel, a
 * dialog error and a headless run all return false and leave the caller's string untouched.
 */
#include "host/host_picker.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/process_state/process_state.h"

// --- open-file dialog ---------------------------------------------------

namespace {

struct DialogFilters {
    std::vector<std::string> names;
    std::vector<std::string> patterns;
    std::vector<SDL_DialogFileFilter> list;
};

// "*.bin;*.rom" becomes SDL's "bin;rom"; "*" and "*.*" accept everything.
std::string sdl_pattern(const std::string& patterns) {
    // "*.bin;*.rom" is cut at 0 to 5 and 6 to 11; `at` then becomes 12, past the size of 11, and
    // the loop ends. Empty pieces are dropped.
    std::string out;
    size_t at = 0;
    while (at <= patterns.size()) {
        size_t end = patterns.find(';', at);
        if (end == std::string::npos) end = patterns.size();
        std::string one = patterns.substr(at, end - at);
        if (one.rfind("*.", 0) == 0) one.erase(0, 2);
        if (!one.empty()) out += (out.empty() ? "" : ";") + one;
        at = end + 1;
    }
    return out.empty() ? "*" : out;
}

void read_filters(const char* filter, DialogFilters* out) {
    for (const char* p = filter; p && *p;) {
        const char* name = p;
        p += std::strlen(p) + 1;
        if (!*p) break;
        out->names.emplace_back(name);
        out->patterns.push_back(sdl_pattern(p));
        p += std::strlen(p) + 1;
    }
    // Pointers are taken in a second pass, once both vectors have stopped growing: a reallocation
    // would move short strings and leave earlier c_str() values dangling.
    for (size_t i = 0; i < out->names.size(); ++i) {
        out->list.push_back(SDL_DialogFileFilter{out->names[i].c_str(), out->patterns[i].c_str()});
    }
}

struct DialogResult {
    std::atomic<bool> done{false};
    std::string path;
};

void SDLCALL dialog_done(void* userdata, const char* const* files, int) {
    auto* result = static_cast<DialogResult*>(userdata);
    // SDL passes a null list on an error and an empty one on a cancel; both leave the path empty.
    if (files && files[0]) result->path = files[0];
    // Stored last, because SDL may call this on another thread and the waiting loop reads `path`
    // only after seeing `done`.
    result->done.store(true);
}

}  // namespace

bool pick_runtime_file(const char* title, const char* filter, std::string* out, const char* option) {
    if (g_hidden_window != 0 || g_headless != 0) {
        std::fprintf(stderr,
                     "quelvaron: headless — cannot prompt for '%s'.\n"
                     "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                     title ? title : "", option ? option : "");
        return false;
    }
    const bool started_video = !SDL_WasInit(SDL_INIT_VIDEO);
    if (started_video && !SDL_InitSubSystem(SDL_INIT_VIDEO)) return false;
    DialogFilters filters;
    read_filters(filter, &filters);
    // The callback writes into this stack object, so the function must not return before `done` is
    // set.
    DialogResult result;
    const SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, filters.list.data());
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER,
                          static_cast<Sint64>(filters.list.size()));
    SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title ? title : "");
    SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
    SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFILE, dialog_done, &result, props);
    // The portal answers through the event loop, so it must keep turning.
    while (!result.done.load()) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    // Only a video subsystem started here is shut down; one that was already running stays up.
    if (started_video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (result.path.empty()) return false;
    if (out) *out = result.path;
    return true;
}

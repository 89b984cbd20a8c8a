/*
 * Splits an environment script into commands and feeds them to the launcher one per step, as
 * synthetic SDL events, window and screenshot work, or model calls. launcher_debug_init has to run
 * first, since it clears the shared state and fills the command list both step functions walk.
 * Either step function first asks pre_step whether a key release, a wait or a pending exit uses up
 * the step, then hands the next command to run. While there is no model, a command that needs one
 * stays at the head of the list and holds back those behind it.
 */
#include "launcher/shell/launcher_debug.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "debug/png_writer.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_players.h"
#include "launcher/platform/launcher_platform.h"

namespace {

// Parsing stops at this count, so commands past it are dropped.
constexpr int kMaxCommands = 64;
constexpr SDL_JoystickID kScriptPad = 42;

// The entries of commands point into text, which must stay unchanged while the script runs. next
// is the index of the first command not yet used up, and a nonzero release_key means a key-down
// still waits for its key-up.
struct Script {
    char text[2048];
    const char* commands[kMaxCommands];
    int32_t count;
    int32_t next;
    int32_t wait;
    SDL_Keycode release_key;
    bool active;
    bool trace;
    // A queued SDL text event carries only a pointer, so the string lives here until the event is
    // read; the next text command overwrites it.
    char text_input[256];
};

Script s;

// Reading stops at the first character after the digits, so "3,500" gives 3, and text without a
// number gives 0.
int32_t number(const char* text) {
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// arg is written only on a match, which lets an if-else chain share one pointer.
bool has_prefix(const char* cmd, const char* prefix, const char** arg) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(cmd, prefix, n) != 0) return false;
    *arg = cmd + n;
    return true;
}

SDL_WindowID window_id(const LauncherPlatform* p) {
    return p && p->window ? SDL_GetWindowID(p->window) : 0;
}

void push_key(const LauncherPlatform* p, SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = window_id(p);
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.down = down;
    const bool ok = SDL_PushEvent(&e);
    if (s.trace)
        std::fprintf(stderr, "[ro1v482-trace] push key=%d scancode=%d down=%d window=%u result=%d\n",
                     static_cast<int>(key), static_cast<int>(e.key.scancode), down ? 1 : 0,
                     static_cast<unsigned>(e.key.windowID), ok ? 1 : 0);
}

// Press and release are queued in the same step, unlike a key, which stays down until the next
// one. The caller checks the range before the narrowing cast.
void push_pad_button(int32_t button) {
    for (const bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_GAMEPAD_BUTTON_DOWN : SDL_EVENT_GAMEPAD_BUTTON_UP;
        e.gbutton.which = kScriptPad;
        e.gbutton.button = static_cast<uint8_t>(button);
        e.gbutton.down = down;
        SDL_PushEvent(&e);
    }
}

// Nothing recentres the axis here: a script sends "padaxis:0,32767" and later "padaxis:0,0" to let
// go.
void push_pad_axis(int32_t axis, int32_t value) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
    e.gaxis.which = kScriptPad;
    e.gaxis.axis = static_cast<uint8_t>(axis);
    e.gaxis.value = static_cast<int16_t>(value);
    SDL_PushEvent(&e);
}

void click(LauncherPlatform* p, float x, float y) {
    // Moving the real pointer too keeps code that polls the cursor in agreement with the pushed
    // events; a hidden window gets the events alone.
    if (p->window && !(SDL_GetWindowFlags(p->window) & SDL_WINDOW_HIDDEN)) SDL_WarpMouseInWindow(p->window, x, y);
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (const bool down : {true, false}) {
        SDL_Event b{};
        b.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        b.button.windowID = window_id(p);
        b.button.button = SDL_BUTTON_LEFT;
        b.button.down = down;
        b.button.clicks = 1;
        b.button.x = x;
        b.button.y = y;
        SDL_PushEvent(&b);
    }
}

void set_view(LauncherModel* m, const char* name) {
    static const struct {
        const char* name;
        int32_t view;
    } kViews[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3},
                  {"assist_tools", 5}, {"credits", 6}, {"lobby", 7}, {"netplay_mode", 8}};
    for (const auto& v : kViews) {
        if (std::strcmp(v.name, name) != 0) continue;
        if (v.view == LAUNCHER_VIEW_NETPLAY) m->lobby_list_shown = 0;
        launcher_model_set_view(m, v.view);
        return;
    }
}

// NeedsModel means nothing was done and the same command may be tried again; Done also covers
// unknown commands and ignored arguments.
enum class Ran { Done, End, NeedsModel };

bool needs_model(const char* cmd) {
    // Keep in step with the prefixes in model_command: one missing here would be reported as
    // unknown and used up while no model exists.
    static const char* const kModelCommands[] = {"view:",   "player:", "tab:",   "start:",     "disc:",
                                                 "cardtab:", "capbtn:", "cappad:", "caphk:", "padbutton:",
                                                 "padaxis:"};
    for (const char* prefix : kModelCommands)
        if (std::strncmp(cmd, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// Commands that need the model; false when `cmd` is none of them.
bool model_command(LauncherModel* m, const char* cmd) {
    const char* a = nullptr;
    if (has_prefix(cmd, "view:", &a)) set_view(m, a);
    else if (has_prefix(cmd, "player:", &a)) m->config_player = std::clamp(number(a), 0, 7);
    else if (has_prefix(cmd, "tab:", &a)) launcher_model_set_player_tab(m, number(a));
    else if (has_prefix(cmd, "start:", &a)) launcher_model_select_start(m, number(a));
    else if (has_prefix(cmd, "disc:", &a)) launcher_model_select_disc(m, number(a));
    else if (has_prefix(cmd, "cardtab:", &a)) launcher_model_set_card_tab(m, number(a));
    else if (has_prefix(cmd, "capbtn:", &a)) launcher_model_begin_capture(m, number(a));
    else if (has_prefix(cmd, "cappad:", &a)) launcher_model_begin_pad_capture(m, number(a));
    else if (has_prefix(cmd, "caphk:", &a)) launcher_model_begin_hk_capture(m, number(a));
    else if (has_prefix(cmd, "padbutton:", &a)) {
        const int32_t b = number(a);
        if (b >= 0 && b <= 31) push_pad_button(b);
    } else if (has_prefix(cmd, "padaxis:", &a)) {
        const char* comma = std::strchr(a, ',');
        // "padaxis:1,-20000" gives axis 1 and value -20000; without a comma the value is 0.
        const int32_t axis = number(a), v = comma ? number(comma + 1) : 0;
        if (axis >= 0 && axis <= 5 && v >= -32768 && v <= 32767) push_pad_axis(axis, v);
    } else return false;
    return true;
}

Ran run(LauncherPlatform* p, LauncherModel* m, const char* cmd) {
    const char* a = nullptr;
    if (std::strcmp(cmd, "quit") == 0) return Ran::End;
    if (has_prefix(cmd, "wait:", &a)) {
        // "wait:3" uses its own step and the three after it, so the next command runs on the
        // fourth step after this one.
        s.wait = std::max(0, number(a));
    } else if (has_prefix(cmd, "size:", &a)) {
        int w = 0, h = 0;
        if (std::sscanf(a, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            // Waiting for the resize to settle lets the refreshed metrics see the new size.
            SDL_SyncWindow(p->window);
            launcher_platform_refresh_metrics(p);
        }
    } else if (has_prefix(cmd, "click:", &a)) {
        const char* comma = std::strchr(a, ',');
        click(p, std::strtof(a, nullptr), comma ? std::strtof(comma + 1, nullptr) : 0.0f);
    } else if (has_prefix(cmd, "key:", &a)) {
        const SDL_Keycode key = std::strcmp(a, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(a);
        if (key == SDLK_UNKNOWN) {
            std::fprintf(stderr, "[dbg] unknown key: %s\n", a);
        } else {
            push_key(p, key, true);
            s.release_key = key;
        }
    } else if (has_prefix(cmd, "text:", &a)) {
        std::snprintf(s.text_input, sizeof s.text_input, "%.255s", a);
        SDL_Event e{};
        e.type = SDL_EVENT_TEXT_INPUT;
        e.text.windowID = window_id(p);
        e.text.text = s.text_input;
        SDL_PushEvent(&e);
    } else if (has_prefix(cmd, "shot:", &a)) {
        if (p->pixel_width > 0 && p->pixel_height > 0) launcher_capture_png(a, p->pixel_width, p->pixel_height);
    } else if (!m) {
        if (needs_model(cmd)) return Ran::NeedsModel;
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    } else if (!model_command(m, cmd)) {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
    return Ran::Done;
}

// Steps 1, 2 and 4 shared by both kinds of step; true when this step is
// used up.
bool pre_step(LauncherPlatform* p, const LauncherModel* m) {
    if (!s.active) return true;
    // The release is tested before the exit and wait checks, so a scripted key is held for one
    // step even when a wait follows it.
    if (s.release_key) {
        push_key(p, s.release_key, false);
        s.release_key = 0;
        return true;
    }
    // A pending exit request freezes the script, which also keeps launcher_debug_step from
    // replacing that request with 2.
    if (m && m->exit_request != 0) return true;
    if (s.wait > 0) {
        --s.wait;
        return true;
    }
    return false;
}

}  // namespace

void launcher_debug_init(void) {
    std::memset(&s, 0, sizeof s);
    const char* script = std::getenv("RUV_SCRIPT");
    if (!script || !*script) return;
    const char* trace = std::getenv("RO1V482_SETTINGS_ACTIONS_TRACE");
    s.trace = trace && *trace && std::strcmp(trace, "0") != 0;
    // strtok_r writes terminators into the text it splits, so it gets a copy, cut at 2047 bytes.
    std::snprintf(s.text, sizeof s.text, "%.2047s", script);
    char* save = nullptr;
    // Empty pieces are skipped and leading blanks dropped: "view:lobby;; wait:2" keeps two
    // commands.
    for (char* cmd = strtok_r(s.text, ";", &save); cmd && s.count < kMaxCommands; cmd = strtok_r(nullptr, ";", &save)) {
        while (*cmd == ' ' || *cmd == '\t') ++cmd;
        if (*cmd) s.commands[s.count++] = cmd;
    }
    s.active = s.count > 0;
    if (s.active) std::fprintf(stderr, "[dbg] script: %d commands\n", s.count);
}

int32_t launcher_debug_active(void) {
    return s.active ? 1 : 0;
}

int32_t launcher_debug_command_count(void) {
    return s.count;
}

void launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
    if (pre_step(p, m)) return;
    if (s.next >= s.count || run(p, m, s.commands[s.next++]) == Ran::End) m->exit_request = 2;
}

int32_t launcher_debug_step_pending(LauncherPlatform* p) {
    if (pre_step(p, nullptr)) return 0;
    if (s.next >= s.count) return 1;
    // The index moves on only after the command has run, so one that answers NeedsModel is tried
    // again on the next step.
    const Ran r = run(p, nullptr, s.commands[s.next]);
    if (r == Ran::NeedsModel) return 0;
    ++s.next;
    return r == Ran::End ? 1 : 0;
}

int32_t launcher_capture_png(const char* path, int32_t width, int32_t height) {
    if (!path || width <= 0 || height <= 0) return 0;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    std::vector<uint8_t> rgba(w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint8_t> rgb(w * h * 3);
    for (size_t y = 0; y < h; ++y) {
        // OpenGL returns the bottom row first and PNG wants the top one: with h = 3, output row 0
        // comes from input row 2.
        const uint8_t* src = rgba.data() + (h - 1 - y) * w * 4;
        uint8_t* dst = rgb.data() + y * w * 3;
        for (size_t x = 0; x < w; ++x) std::memcpy(dst + x * 3, src + x * 4, 3);
    }
    if (!png_write_rgb(path, width, height, rgb)) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

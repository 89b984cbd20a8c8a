/*
 * Adapts the shared runtime menu model to a PSX host through the function table kProvider. Attach
 * builds the model with this code's callbacks; SDL events then move its selection, and a draw
 * renders it with ImGui over OpenGL 3 in a private context. The callbacks turn item reads, edits
 * and presses into calls on the attached PsxMenuHost, whose function pointers are tested because
 * some may be null. Opening the menu refreshes cached host state and may pause the game, while
 * closing releases that pause and requests a restart if an edit asked for one. State lives in
 * file-level globals guarded by one mutex, which the table functions take before touching them.
 */
#include "host/ingame/psx_menu_provider.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/ingame/host_hooks.h"
#include "host/ingame/menu_host.h"
#include "host/menu/runtime_ui_imgui.h"
#include "host/menu/runtime_ui_standard.h"
#include "imgui.h"
#include "imgui_impl_opengl3.h"

namespace {

// The item set handed to the model depends on numbered(): a host without the session functions
// gets the plain flags.
constexpr uint64_t kFlagsNumbered = 0x161803, kFlagsPlain = 0x161001;
// Attach passes either all of g_extra or just its first three rows. Render thread, disc and insert
// must therefore stay at the front, since rows from media.reinsert on need the session functions.
// Attach also patches rows 1 and 4 by index, so reordering the table means changing those indices
// too.
constexpr size_t kExtraCount = 15, kExtraPlainCount = 3;
// Lies above the three low bits that set_video takes from video_apply, so a session restart and a
// video restart can be pending together without overwriting each other.
constexpr uint32_t kRestartAfterQuick = 1u << 16;
constexpr float kFontPixels = 18.0f;
constexpr const char* kQuickRestart = "Applies with a quick restart when you close the menu";
constexpr const char* kDiscUnavailable = "Disc changes are unavailable in this game mode.";

// An item's value is the index into its label array, and the row's maximum and label count in
// g_extra must follow the array's length. For example, kIresChoices has 7 labels, so its row runs
// from 0 to 6 and value 6 shows "8x".
const char* const kPortChoices[] = {"Port 1", "Port 2"};
const char* const kIresChoices[] = {"1x (Native)", "2x", "3x", "4x", "5x", "6x", "8x"};
const char* const kAaChoices[] = {"Off", "FXAA", "FXAA (high quality)"};
const char* const kSmoothChoices[] = {"Game default", "Smooth", "Sharp"};
const char* const kTextureChoices[] = {"Game default", "Nearest", "Bilinear", "xBR"};
const char* const kDitherChoices[] = {"Off (true colour)", "Console", "Fine"};

constexpr int32_t T = kRuntimeUiToggle, R = kRuntimeUiRange, C = kRuntimeUiChoice, A = kRuntimeUiAction;

// Appended to the standard menu; the disc range's maximum is set at attach.
DorvikRuntimeUiItem g_extra[kExtraCount] = {
    {"graphics.render_thread", "Graphics", "Render thread", "Use a second CPU thread; restarts when this menu closes.",
     T, 0, 1, 1, nullptr, 0, nullptr},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", R, 1, 1, 1, nullptr, 0,
     nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.", A, 0, 0, 0,
     nullptr, 0, nullptr},
    {"media.reinsert", "Disc", "Reinsert current disc", "Open and close the lid with the same disc.", A, 0, 0, 0,
     nullptr, 0, nullptr},
    {"input.controller_port", "Input", "Controller 1 port",
     "Move controller 1 to console port 2 or back, as if the plug were moved. Some games ask for it.", C, 0, 1, 1,
     kPortChoices, 2, nullptr},
    {"system.restart_game", "System", "Restart game",
     "Reset the console: the game starts again from its boot screen. Unsaved progress is lost.", A, 0, 0, 0, nullptr,
     0, nullptr},
    {"graphics.internal_resolution", "Graphics", "Internal resolution",
     "Render the 3D picture at a higher scale. Higher is sharper and uses more GPU.", C, 0, 6, 1, kIresChoices, 7,
     nullptr},
    {"graphics.pgxp", "Graphics", "PGXP precision",
     "Steadier 3D: polygons stop wobbling and textures stop warping. Applies with a quick restart.", T, 0, 1, 1,
     nullptr, 0, nullptr},
    {"graphics.antialiasing", "Graphics", "Antialiasing", "Smooth jagged edges of the finished picture.", C, 0, 2, 1,
     kAaChoices, 3, nullptr},
    {"graphics.crt_filter", "Graphics", "CRT filter", "A period TV look (colour and scanlines). Applies with a quick restart.",
     T, 0, 1, 1, nullptr, 0, nullptr},
    {"display.scanlines", "Display", "Scanlines", "Dark gaps between display lines, like a CRT. Uses the CRT filter.", T,
     0, 1, 1, nullptr, 0, nullptr},
    {"display.smoothing", "Display", "Smoothing",
     "How the picture is scaled to the window: Smooth blends pixels, Sharp keeps hard edges.", C, 0, 2, 1,
     kSmoothChoices, 3, nullptr},
    {"display.texture_filtering", "Display", "Texture filtering",
     "Nearest is the console's look; Bilinear softens; xBR rounds pixel-art edges.", C, 0, 3, 1, kTextureChoices, 4,
     nullptr},
    {"display.dithering", "Display", "Dithering",
     "The console's dither pattern. Off shows true colour; Fine dithers at the internal resolution.", C, 0, 2, 1,
     kDitherChoices, 3, nullptr},
    {"display.vsync", "Display", "Vsync", "Wait for the display: no tearing. Off lowers latency. Applies with a quick restart.",
     T, 0, 1, 1, nullptr, 0, nullptr},
};

// Ties an item id to the number under which the host's session functions know that setting or
// action.
struct Look {
    const char* id;
    int number;
};
// Numbers start at 1 because look_number returns 0 for an item that is not listed. Numbers 4 and 5
// are also written as literals in activate, so they must change together with this table.
const Look kLook[] = {
    {"display.window_scale", 1},      {"audio.volume", 2},          {"input.controller_port", 3},
    {"media.reinsert", 4},            {"system.restart_game", 5},   {"graphics.internal_resolution", 6},
    {"graphics.pgxp", 7},             {"graphics.crt_filter", 8},   {"graphics.antialiasing", 9},
    {"display.scanlines", 10},        {"display.smoothing", 11},    {"display.texture_filtering", 12},
    {"display.vsync", 13},            {"display.dithering", 14},
};

DorvikRuntimeUi* g_ui = nullptr;
const PsxMenuHost* g_host = nullptr;
// Last video settings read from the host or edited here. set_video changes one field and sends the
// whole struct, so the other fields must hold the values read when the menu opened.
PsxHostVideoSettings g_video{};
char g_subtitle[96] = "";
// True while this code holds a pause the host granted. It stays false when the host refuses, so
// release_pause never gives back a pause that was not obtained.
bool g_paused = false;
// Set by the first press of Restart game; the second press acts. Activating another item or
// reopening the menu clears it.
bool g_restart_armed = false;
// Restart work waiting for the menu to close: zero means none, and a nonzero value makes the close
// request exit code 2.
uint32_t g_restart = 0;
// One-based disc selected in the menu, which can differ from the mounted disc until Insert is
// activated.
int32_t g_disc = 1;
bool g_pause_in_menu = true;
float g_display_scale = 1.0f;
SDL_Window* g_window = nullptr;
// One bit per held gamepad button, kept up to date while the menu is closed as well, so the
// opening chord can be recognised.
uint32_t g_pad_held = 0;
// Holds performance-counter ticks of the last drawn frame, not nanoseconds. Zero means there is no
// earlier frame to measure from.
uint64_t g_last_ns = 0;
bool g_gl_ready = false;
ImGuiContext* g_ctx = nullptr;

bool is(const DorvikRuntimeUiItem* item, const char* id) {
    return item && item->id && std::strcmp(item->id, id) == 0;
}

// The result doubles as a test: callers write "if (const int n = look_number(item))" and take the
// session path only for listed items. Missing items and ids give 0 and fall through to the local
// settings.
int look_number(const DorvikRuntimeUiItem* item) {
    if (!item || !item->id) return 0;
    for (const Look& l : kLook) {
        if (std::strcmp(item->id, l.id) == 0) return l.number;
    }
    return 0;
}

// All three session functions must be present, so after a true result callers use them without
// further null checks.
bool numbered() {
    return g_host && g_host->session_get && g_host->session_set && g_host->session_enabled;
}

bool netplay() {
    return g_host && g_host->netplay_active && g_host->netplay_active();
}

int disc_count() {
    return g_host && g_host->disc_count ? g_host->disc_count() : 0;
}

void status(const char* text) {
    if (g_ui) dorvik_runtime_ui_set_status(g_ui, text);
}

void close_menu() {
    if (g_ui) dorvik_runtime_ui_close(g_ui);
}

// Does nothing without a held pause, so it can be called repeatedly. The flag is cleared even if
// the host has no set_paused.
void release_pause() {
    if (!g_paused) return;
    if (g_host && g_host->set_paused) g_host->set_paused(0);
    g_paused = false;
}

// SDL reports 0 when it cannot tell the scale; that case and a missing window both become 1, so
// later scale arithmetic starts from a positive number.
float window_display_scale() {
    const float s = g_window ? SDL_GetWindowDisplayScale(g_window) : 0.0f;
    return s > 0.0f ? s : 1.0f;
}

// Returns 1 with the value in out, or 0 with out untouched when the item is unknown or the host
// cannot supply it.
int get_value(void*, const DorvikRuntimeUiItem* item, int32_t* out) {
    if (const int n = look_number(item)) {
        int v = 0;
        if (!numbered() || !g_host->session_get(n, &v)) return 0;
        *out = v;
        return 1;
    }
    if (is(item, "display.fullscreen")) {
        *out = g_video.fullscreen;
    } else if (is(item, "graphics.render_thread")) {
        *out = g_video.render_thread;
    } else if (is(item, "system.pause_in_menu")) {
        *out = g_pause_in_menu ? 1 : 0;
    } else if (is(item, "media.disc")) {
        *out = g_disc;
    } else {
        return 0;
    }
    return 1;
}

// Items without a rule here are enabled. The disc rows need a non-empty roster and no netplay, and
// Insert also needs the host's disc_insert. Reading g_host there is valid because a positive
// disc_count() already implies a host.
int is_enabled(void*, const DorvikRuntimeUiItem* item) {
    if (const int n = look_number(item)) return numbered() && g_host->session_enabled(n) ? 1 : 0;
    const bool discs = disc_count() > 0 && !netplay();
    if (is(item, "media.disc")) return discs ? 1 : 0;
    if (is(item, "media.insert")) return discs && g_host->disc_insert ? 1 : 0;
    return 1;
}

// Called just for the two video ids, so the else branch means the render thread.
int set_video(const DorvikRuntimeUiItem* item, int32_t value) {
    if (is(item, "display.fullscreen")) {
        g_video.fullscreen = value;
    } else {
        g_video.render_thread = value != 0 ? 1 : 0;
    }
    if (!g_host || !g_host->video_apply) return 1;
    // A negative result means the change has to wait and leaves g_restart alone. Otherwise the low
    // three bits replace the earlier video bits while the session bit survives: with 0x10001
    // pending, a result of 0 leaves 0x10000 and a result of 2 gives 0x10002. Replacing rather than
    // adding lets a later edit withdraw a video restart.
    const int32_t r = g_host->video_apply(&g_video);
    if (r < 0) {
        status("Applies after the match");
    } else {
        g_restart = (g_restart & kRestartAfterQuick) | (static_cast<uint32_t>(r) & 0x7u);
        if (g_restart) status(kQuickRestart);
    }
    return 1;
}

int set_value(void*, const DorvikRuntimeUiItem* item, int32_t value) {
    if (const int n = look_number(item)) {
        // A session result of 2 means accepted but needing a restart, another nonzero value means
        // accepted, and 0 means refused.
        const int r = numbered() ? g_host->session_set(n, value) : 0;
        if (r == 2) {
            g_restart |= kRestartAfterQuick;
            status(kQuickRestart);
            return 1;
        }
        if (r) return 1;
        if (netplay()) status("Unavailable online");
        return 0;
    }
    if (is(item, "display.fullscreen") || is(item, "graphics.render_thread")) return set_video(item, value);
    if (is(item, "system.pause_in_menu")) {
        g_pause_in_menu = value != 0;
        // Turning the option on inside an open menu pauses at once instead of at the next opening;
        // turning it off gives back the pause already held. The !g_paused test avoids asking for a
        // second pause.
        if (g_pause_in_menu && g_ui && dorvik_runtime_ui_is_open(g_ui) && !g_paused) {
            g_paused = g_host && g_host->set_paused && g_host->set_paused(1);
        } else if (!g_pause_in_menu || !(g_ui && dorvik_runtime_ui_is_open(g_ui))) {
            release_pause();
        }
        return 1;
    }
    if (is(item, "media.disc")) {
        // Checks against the host's current count rather than the row maximum, which was fixed at
        // attach.
        if (!g_host || !g_host->disc_count || value < 1 || value > g_host->disc_count()) return 0;
        g_disc = value;
        return 1;
    }
    return 0;
}

// Relies on activate having checked g_host. The selection is validated again here because the
// roster or the netplay state may have changed since it was made.
void insert_disc() {
    const bool usable = !netplay() && g_disc >= 1 && g_host->disc_count && g_disc <= g_host->disc_count() &&
                        g_host->disc_path && g_host->disc_insert;
    // The path is used only to check that the chosen entry has a file name; disc_insert receives
    // the disc number.
    const char* path = usable ? g_host->disc_path(g_disc) : nullptr;
    if (!usable || !path || !*path) {
        status(!g_host->disc_count || g_host->disc_count() == 0
                   ? "No disc roster is configured for this game."
                   : "No valid disc is selected, or disc changes are unavailable.");
        return;
    }
    // Zero is success and closes the menu so that play can resume. On failure the menu stays open
    // with a message, and code 3 gets its own text.
    const int r = g_host->disc_insert(g_disc);
    if (r == 0) {
        close_menu();
    } else {
        status(r == 3 ? kDiscUnavailable : "That disc could not be inserted.");
    }
}

// Returns 0 on each path; the outcome shows through the status text or the menu closing.
int activate(void*, const DorvikRuntimeUiItem* item) {
    if (!g_host) return 0;
    if (is(item, "system.restart_game")) {
        if (!numbered() || !g_host->session_enabled(5)) {
            status("Restart is unavailable online.");
        } else if (!g_restart_armed) {
            g_restart_armed = true;
            status("Press again to restart the game. Unsaved progress is lost.");
        } else {
            g_restart_armed = false;
            // Cleared before the menu closes so that on_open_changed does not add its own restart
            // request to the one made below.
            g_restart = 0;
            close_menu();
            g_host->session_set(5, 1);
            if (g_host->request_exit) g_host->request_exit(2);
        }
        return 0;
    }
    // Reached for items other than Restart game, so pressing Restart, then something else, then
    // Restart again asks for confirmation once more.
    g_restart_armed = false;
    if (is(item, "system.resume")) {
        close_menu();
    } else if (is(item, "system.return_to_launcher") || is(item, "system.quit")) {
        // Exit codes passed to the host here are 0 for quit and 1 for return to launcher; a
        // restart uses 2.
        const int code = is(item, "system.quit") ? 0 : 1;
        close_menu();
        if (g_host->request_exit) g_host->request_exit(code);
    } else if (is(item, "media.reinsert")) {
        if (numbered() && g_host->session_set(4, 1)) {
            close_menu();
        } else {
            status(kDiscUnavailable);
        }
    } else if (is(item, "media.insert")) {
        insert_disc();
    }
    return 0;
}

void forget_pointer();

// Model callback for both directions. Opening rebuilds the state shown by the menu, and closing
// settles what the visit left behind.
void on_open_changed(void*, int open) {
    if (!g_host) return;
    if (open) {
        forget_pointer();
        // Starts each visit at the first section, outside its item list, instead of where the last
        // visit ended.
        g_ui->section = 0;
        dorvik_runtime_ui_leave_section(g_ui);
        if (g_host->video_get) g_host->video_get(&g_video);
        g_restart_armed = false;
        // Pending restarts belong to one visit, so nothing left from an earlier one can trigger on
        // this close.
        g_restart = 0;
        // Selects the mounted disc, or disc 1 when none is mounted, because the row's range starts
        // at 1.
        g_disc = g_host->disc_mounted ? std::max(1, g_host->disc_mounted()) : 1;
        const int count = disc_count();
        const int mounted = g_host->disc_mounted ? g_host->disc_mounted() : 0;
        if (count > 0 && mounted > 0) {
            std::snprintf(g_subtitle, sizeof g_subtitle, "Mounted: Disc %d", mounted);
        } else {
            std::snprintf(g_subtitle, sizeof g_subtitle, "%s",
                          count > 0 ? "No disc inserted" : "No disc roster configured");
        }
        if (g_pause_in_menu && g_host->set_paused) {
            // The host may refuse the pause. The menu still opens, and the status line tells the
            // player that the game goes on.
            g_paused = g_host->set_paused(1) != 0;
            if (!g_paused) status("Online: the game keeps running");
        }
        return;
    }
    release_pause();
    if (g_restart) {
        // Reset before calling the host, so one set of edits leads to one restart request.
        g_restart = 0;
        if (g_host->request_exit) g_host->request_exit(2);
    }
}

// Shuts down the OpenGL back end and destroys the private ImGui context. The back end deletes its
// GL objects, so the GL context they were made in must be current on this thread.
void release_gl() {
    if (!g_ctx) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(g_ctx);
    // The back end keeps its data in the ImGui context, so it has to shut down before that context
    // is destroyed, and only if its initialisation succeeded.
    if (g_gl_ready) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(g_ctx);
    // If the destroyed context was itself the current one, restoring it would leave ImGui with a
    // dangling pointer, so null is set instead.
    ImGui::SetCurrentContext(previous == g_ctx ? nullptr : previous);
    g_ctx = nullptr;
    g_gl_ready = false;
    g_last_ns = 0;
}

// Closes before destroying, so that closing work such as releasing the pause can run while the
// model and g_host still exist.
void destroy_model() {
    if (!g_ui) return;
    dorvik_runtime_ui_close(g_ui);
    dorvik_runtime_ui_destroy(g_ui);
    g_ui = nullptr;
}

// Returns 1 on success. A null host or a version other than 1 is rejected before any state
// changes, so an earlier attachment stays as it was.
int p_attach(void*, void* window, void*, const PsxMenuHost* host) {
    std::lock_guard<std::mutex> hold(dui_psx::lock());
    if (!host || host->version != 1) return 0;
    g_window = static_cast<SDL_Window*>(window);
    g_display_scale = window_display_scale();
    // The old model goes while g_host still points to the old host, so a pause it granted is given
    // back to it and not to the new one.
    destroy_model();
    g_host = host;
    // The maximum is kept at 1 or more, so the range 1 to max stays valid with an empty roster;
    // is_enabled greys the row out in that case.
    g_extra[1].max = std::max(1, host->disc_count ? host->disc_count() : 1);
    g_extra[4].choice_labels = kPortChoices;
    DorvikRuntimeUiStandardSpec spec{};
    spec.base.title = "Game menu";
    spec.base.subtitle = g_subtitle;
    spec.base.get_value = get_value;
    spec.base.set_value = set_value;
    spec.base.activate = activate;
    spec.base.is_enabled = is_enabled;
    spec.base.on_open_changed = on_open_changed;
    spec.base.theme = "psx";
    spec.base.accept_hint = "Enter / Cross";
    spec.base.back_hint = "Esc / Circle";
    spec.item_flags = numbered() ? kFlagsNumbered : kFlagsPlain;
    spec.window_scale_max = 4;
    spec.extra_items = g_extra;
    spec.extra_count = numbered() ? kExtraCount : kExtraPlainCount;
    g_ui = dorvik_runtime_ui_create_standard(&spec);
    if (!g_ui) {
        g_host = nullptr;
        return 0;
    }
    return 1;
}

void p_detach(void*) {
    std::lock_guard<std::mutex> hold(dui_psx::lock());
    // ImGui goes first, then the model, then g_host. Closing the model does not recreate the
    // context, as only the opening branch of on_open_changed touches it, and g_host must last
    // until that close is done.
    release_gl();
    destroy_model();
    g_host = nullptr;
}

int p_is_open(void*) {
    std::lock_guard<std::mutex> hold(dui_psx::lock());
    return g_ui && dorvik_runtime_ui_is_open(g_ui) ? 1 : 0;
}

void p_set_open(void*, int open) {
    std::lock_guard<std::mutex> hold(dui_psx::lock());
    if (!g_ui) return;
    if (open) {
        dorvik_runtime_ui_open(g_ui);
    } else {
        dorvik_runtime_ui_close(g_ui);
    }
}

// Back and left stick pressed together toggle the menu.
constexpr uint32_t kChord = (1u << SDL_GAMEPAD_BUTTON_BACK) | (1u << SDL_GAMEPAD_BUTTON_LEFT_STICK);

// Returns -1 for keys without a menu meaning, and callers forward only codes of 0 or more.
int key_code(SDL_Keycode k) {
    switch (k) {
    case SDLK_UP:
        return kRuntimeUiKeyUp;
    case SDLK_DOWN:
        return kRuntimeUiKeyDown;
    case SDLK_LEFT:
        return kRuntimeUiKeyLeft;
    case SDLK_RIGHT:
        return kRuntimeUiKeyRight;
    case SDLK_RETURN:
    case SDLK_SPACE:
    case SDLK_KP_ENTER:
        return kRuntimeUiKeyAccept;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
        return kRuntimeUiKeyBack;
    default:
        return -1;
    }
}

int button_code(int button) {
    switch (button) {
    case SDL_GAMEPAD_BUTTON_SOUTH:
        return kRuntimeUiKeyAccept;
    case SDL_GAMEPAD_BUTTON_EAST:
        return kRuntimeUiKeyBack;
    case SDL_GAMEPAD_BUTTON_DPAD_UP:
        return kRuntimeUiKeyUp;
    case SDL_GAMEPAD_BUTTON_DPAD_DOWN:
        return kRuntimeUiKeyDown;
    case SDL_GAMEPAD_BUTTON_DPAD_LEFT:
        return kRuntimeUiKeyLeft;
    case SDL_GAMEPAD_BUTTON_DPAD_RIGHT:
        return kRuntimeUiKeyRight;
    default:
        return -1;
    }
}

int key_event(const SDL_KeyboardEvent& k, bool open) {
    const bool ctrl = (k.mod & (SDL_KMOD_LCTRL | SDL_KMOD_RCTRL)) != 0;
    // Repeats are ignored so that holding F10 or Ctrl+L toggles once instead of flickering. The
    // test comes before the open check because the same keys open and close the menu.
    if (!k.repeat && (k.key == SDLK_F10 || (k.key == SDLK_L && ctrl))) {
        dui_psx::input(kRuntimeUiKeyMenu);
        return 1;
    }
    if (!open) return 0;
    const int code = key_code(k.key);
    if (code >= 0) dorvik_runtime_ui_handle_input(g_ui, code, 1, k.repeat ? 1 : 0);
    // While the menu is open, unmapped keys also count as handled.
    return 1;
}

int button_event(const SDL_GamepadButtonEvent& b, bool down, bool open) {
    // Keeps the shift below within the 32 bits of the mask; shifting by 32 or more is undefined.
    if (b.button >= 32) return open ? 1 : 0;
    const uint32_t before = g_pad_held;
    const uint32_t bit = 1u << b.button;
    g_pad_held = down ? (g_pad_held | bit) : (g_pad_held & ~bit);
    // Fires only on the press that completes the chord, in either order. With SDL's numbering the
    // chord is 0x90: holding Back gives 0x10, adding left stick gives 0x90 and toggles, and adding
    // South gives 0x91 but does nothing, because the chord was already complete before.
    if (down && (g_pad_held & kChord) == kChord && (before & kChord) != kChord) {
        dui_psx::input(kRuntimeUiKeyMenu);
        return 1;
    }
    if (!open) return 0;
    if (down) {
        const int code = button_code(b.button);
        if (code >= 0) dorvik_runtime_ui_handle_input(g_ui, code, 1, 0);
    }
    return 1;
}

// The menu's own ImGui context, made on first use (no ini file); the
// caller restores the previous context.
void use_context() {
    if (!g_ctx) {
        g_ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(g_ctx);
        ImGui::GetIO().IniFilename = nullptr;
    }
    ImGui::SetCurrentContext(g_ctx);
}

// UI units per window coordinate: the window's pixels per coordinate over
// the menu's scale (the ImGui display is the pixel size divided by it).
float ui_per_window_unit() {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    if (!g_window || !SDL_GetWindowSize(g_window, &ww, &wh) || !SDL_GetWindowSizeInPixels(g_window, &pw, &ph) ||
        ww <= 0 || pw <= 0 || ph <= 0)
        return 1.0f;
    // Uses the same scale as draw_frame, so pointer positions match what is drawn. For a window
    // 1280 wide and 720 high in coordinates with 2560x1440 pixels and display scale 2, the scale
    // is 2 and the result is 2560 / 1280 / 2 = 1.
    const float s = dui_psx::frame_scale(pw, ph, g_display_scale);
    return static_cast<float>(pw) / static_cast<float>(ww) / s;
}

// The mouse drives the open menu through ImGui as the keyboard does through
// the model: moves, clicks and the wheel go into the menu's event queue. A
// key press hands the selection back to the keyboard (the pointer counts as
// gone until it moves again), so a resting pointer never holds a row.
void mouse_input(const SDL_Event& e) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    use_context();
    ImGuiIO& io = ImGui::GetIO();
    const float k = ui_per_window_unit();
    switch (e.type) {
    case SDL_EVENT_MOUSE_MOTION:
        io.AddMousePosEvent(e.motion.x * k, e.motion.y * k);
        break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        // SDL and ImGui number the buttons differently. Other buttons map to -1 and update just
        // the position.
        const int button = e.button.button == SDL_BUTTON_LEFT    ? 0
                           : e.button.button == SDL_BUTTON_RIGHT ? 1
                           : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                  : -1;
        // The position is queued before the button, so a click lands correctly even if a key press
        // had just removed the pointer.
        io.AddMousePosEvent(e.button.x * k, e.button.y * k);
        if (button >= 0) io.AddMouseButtonEvent(button, e.type == SDL_EVENT_MOUSE_BUTTON_DOWN);
        break;
    }
    case SDL_EVENT_MOUSE_WHEEL:
        // SDL's horizontal wheel is positive to the right and ImGui's is positive to the left,
        // hence the sign change.
        io.AddMouseWheelEvent(-e.wheel.x, e.wheel.y);
        break;
    default:
        // ImGui reads -FLT_MAX as no mouse position. p_event sends key presses here, which is how
        // they reach this branch.
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        break;
    }
    ImGui::SetCurrentContext(previous);
}

// A menu that opens under a resting pointer keeps its first row.
void forget_pointer() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    use_context();
    ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
    ImGui::SetCurrentContext(previous);
}

// Returns 1 when the menu took the event and 0 when it did not. Mouse motion feeds an open menu
// but still returns 0.
int p_event(void*, const void* event) {
    if (!event) return 0;
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    std::lock_guard<std::mutex> hold(dui_psx::lock());
    // Handled before the model check, since the cached scale must be current when the menu is next
    // drawn.
    if (e.type == SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED || e.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) {
        g_display_scale = window_display_scale();
        return 0;
    }
    if (!g_ui) return 0;
    // Read once before dispatch, so an event that closes the menu is still judged by the state it
    // arrived in.
    const bool open = dorvik_runtime_ui_is_open(g_ui) != 0;
    const bool mouse = e.type == SDL_EVENT_MOUSE_MOTION || e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
                       e.type == SDL_EVENT_MOUSE_BUTTON_UP || e.type == SDL_EVENT_MOUSE_WHEEL;
    if (open && (mouse || e.type == SDL_EVENT_KEY_DOWN)) mouse_input(e);
    switch (e.type) {
    case SDL_EVENT_KEY_DOWN:
        return key_event(e.key, open);
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        return button_event(e.gbutton, e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN, open);
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        return open ? 1 : 0;
    default:
        return 0;
    }
}

// One ImGui frame in the provider's own context; the previous context is
// restored on every path.
void draw_frame(int width, int height) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    use_context();
    if (!g_gl_ready) {
        if (!ImGui_ImplOpenGL3_Init(nullptr)) {
            ImGui::SetCurrentContext(previous);
            return;  // tried again next frame
        }
        g_gl_ready = true;
    }
    ImGuiIO& io = ImGui::GetIO();
    // The layout works in scaled units: a 1920x1080 target at scale 1.5 gives a 1280x720 display,
    // and the framebuffer scale brings it back to full pixels.
    const float s = dui_psx::frame_scale(width, height, g_display_scale);
    io.DisplaySize = ImVec2(static_cast<float>(width) / s, static_cast<float>(height) / s);
    io.DisplayFramebufferScale = ImVec2(s, s);
    // The font is sized through the style at draw time (the back end
    // uploads glyphs as they are rasterised), so a scale change needs no rebuild.
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FontSizeBase = kFontPixels;
    style.FontScaleDpi = s;
    // In fullscreen the system cursor is hidden: ImGui draws its own.
    io.MouseDrawCursor = !SDL_CursorVisible();
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t freq = SDL_GetPerformanceFrequency();
    // ImGui needs a positive time step, so the first frame, or a clock that did not advance,
    // counts as 1/60 second.
    io.DeltaTime = g_last_ns && now > g_last_ns && freq
                       ? static_cast<float>(static_cast<double>(now - g_last_ns) / static_cast<double>(freq))
                       : 1.0f / 60.0f;
    g_last_ns = now;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    dorvik_runtime_ui_render_imgui(g_ui);
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ImGui::SetCurrentContext(previous);
}

void p_draw(void*, int width, int height) {
    std::lock_guard<std::mutex> hold(dui_psx::lock());
    // A closed menu returns before any ImGui or GL work, so the back end is initialised by the
    // first visible frame.
    if (!g_ui || !dorvik_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return;
    draw_frame(width, height);
}

const PsxMenuProvider kProvider = {1, "dorvik-ui", nullptr, p_attach, p_event, p_is_open, p_set_open, p_draw, p_detach};

}  // namespace

namespace dui_psx {

// The mutex is not recursive, and model callbacks call the host while it is held. A host function
// must not call back into the provider's locking functions on the same thread. The local static
// makes it ready on first use, whatever the start-up order.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

// Takes no lock; the pointer is null before attach and after detach, and a new attach replaces it.
DorvikRuntimeUi* model() {
    return g_ui;
}

ImGuiContext* context() {
    return g_ctx;
}

// Expects the caller to hold lock(), as key_event, button_event and the exported wrapper do;
// locking here would block on the mutex they already own. The menu key toggles, and other codes go
// to the model as a fresh press.
void input(int code) {
    if (!g_ui) return;
    if (code == kRuntimeUiKeyMenu) {
        if (dorvik_runtime_ui_is_open(g_ui)) {
            dorvik_runtime_ui_close(g_ui);
        } else {
            dorvik_runtime_ui_open(g_ui);
        }
        return;
    }
    dorvik_runtime_ui_handle_input(g_ui, code, 1, 0);
}

// Pixels per UI unit. The 1280x720 fit is raised to the display scale d if that is larger, then
// capped so the layout keeps at least 640x480 units. For 1920x1080 with d = 1 the fit is 1.5,
// below the caps of 2.25 and 3, so 1.5 is used. For 640x480 with d = 2 the cap brings 2 down to 1.
// The 0.1 floor keeps later divisions finite in tiny windows, where it overrides that cap.
float frame_scale(int width, int height, float d) {
    if (!std::isfinite(d) || d <= 0.0f) d = 1.0f;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float hd = std::max(std::min(h / 720.0f, w / 1280.0f), d);
    return std::max(0.1f, std::min({h / 480.0f, w / 640.0f, hd}));
}

}  // namespace dui_psx

extern "C" {

const PsxMenuProvider* dorvik_ui_psx_menu_provider(void) {
    return &kProvider;
}

// Entry for callers outside the event path; it takes the lock that dui_psx::input expects, so it
// must not be called with the lock held.
void dorvik_ui_psx_menu_input(int code) {
    std::lock_guard<std::mutex> hold(dui_psx::lock());
    dui_psx::input(code);
}

}  // extern "C"

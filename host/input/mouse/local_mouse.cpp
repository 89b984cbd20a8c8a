/*
 * Feeds SDL events, window state and port 1's pad report into a single LocalMousePolicy, and
 * carries its capture, suppress and notice requests back to SDL, the keybinds and the on-screen
 * display. While a policy is installed, the frame begin, each event and each pad report first
 * refresh the policy's clock and facts through update(), so its decisions rest on current state.
 * The pad part of those facts is remembered from the last pad report. With no policy installed,
 * events are only checked against suppressed codes.
 */
#include "host/input/mouse/local_mouse.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/frame/frame_neighbours.h"
#include "host/frame/on_screen_display.h"
#include "host/input/device_assignment.h"
#include "host/input/keybinds.h"
#include "host/input/mouse/local_mouse_policy.h"
#include "host/input/pad_ext/pad_capture.h"
#include "runtime/machine/neighbours.h"

namespace {

constexpr int32_t kNoticeMs = 2000;
constexpr int32_t kEscapeScancode = 41, kLeftAltScancode = 226;
constexpr int32_t kMouseCodeBase = 512;
constexpr uint16_t kStartBit = 0x0008;

SDL_Window* s_window = nullptr;
bool s_live = false;
// Holds just the fields psx_local_mouse_pad() fills; facts() sets the live, focus and hold fields
// on its own copy.
psx::LocalMouseHost s_pad_facts;

// Puts mouse buttons above the scancodes: the right button, control 3, becomes 512 + 3 = 515. An
// unknown control gives 0, which bound_to_p1() reads as no control.
int32_t control_code(uint32_t control) {
    if (control >= psx::kMouseLeft && control <= psx::kMouseX2) return kMouseCodeBase + static_cast<int32_t>(control);
    if (control == psx::kMouseEscape) return kEscapeScancode;
    if (control == psx::kMouseLeftAlt) return kLeftAltScancode;
    return 0;
}

bool capture(void*, bool on) {
    // Without a window a release counts as done and a capture request fails, which sends the
    // policy down its failure path.
    if (!s_window) return !on;
    return SDL_SetWindowRelativeMouseMode(s_window, on);
}

void suppress(void*, uint32_t control) {
    psx_keybinds_suppress_control(1, control_code(control));
}

void notice(void*, const char* text) {
    host_osd_push(text, kNoticeMs);
}

psx::LocalMousePolicy& policy() {
    // Built on first use, so a mod may register before the first frame has begun.
    static psx::LocalMousePolicy instance(psx::LocalMouseCallbacks{nullptr, capture, suppress, notice});
    return instance;
}

bool bound_to_p1(int32_t code) {
    if (code == 0) return false;
    for (int slot = 0; slot < kPsxKeybindSlots; ++slot) {
        if (psx_keybinds_get_button(1, slot) == code || psx_keybinds_get_button_alt(1, slot) == code) return true;
    }
    return false;
}

psx::LocalMouseHost facts() {
    psx::LocalMouseHost h = s_pad_facts;
    h.live = s_live ? 1 : 0;
    const SDL_WindowFlags flags = s_window ? SDL_GetWindowFlags(s_window) : 0;
    h.focused = s_window && SDL_GetKeyboardFocus() == s_window &&
                        !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
                    ? 1
                    : 0;
    // Asks the policy which control it uses for holding, so a change of mode is picked up at the
    // next update.
    h.hold_bound = bound_to_p1(control_code(policy().hold_control())) ? 1 : 0;
    return h;
}

void update(uint64_t now) {
    policy().update(now, facts());
}

bool real_mouse(SDL_MouseID which) {
    // SDL also reports touch and pen input as mouse events under these two ids; they must not
    // steer or capture.
    return which != SDL_TOUCH_MOUSEID && which != SDL_PEN_MOUSEID;
}

bool in_window(SDL_WindowID id) {
    return s_window && id == SDL_GetWindowID(s_window);
}

// A control's answer: the policy's, or whether the host took the code away.
bool control_event(uint32_t control, bool down, bool repeat, uint64_t t) {
    // The policy goes first because it may suppress the code during this call, and the query below
    // has to see that. The suppression is lifted only after the query, so the release event of a
    // suppressed control is still taken from the game.
    const bool consumed = policy().control(control, down, repeat, t);
    const int32_t code = control_code(control);
    const bool suppressed = psx_keybinds_control_suppressed(1, code) != 0;
    if (!down) psx_keybinds_release_control(1, code);
    return consumed || suppressed;
}

// Without a policy only the host's suppression answers.
int suppressed_only(const SDL_Event& e) {
    int32_t code = 0;
    bool up = false;
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP) {
        code = kMouseCodeBase + e.button.button;
        up = e.type == SDL_EVENT_MOUSE_BUTTON_UP;
    } else if (e.type == SDL_EVENT_KEY_DOWN || e.type == SDL_EVENT_KEY_UP) {
        code = static_cast<int32_t>(e.key.scancode);
        up = e.type == SDL_EVENT_KEY_UP;
    } else {
        return 0;
    }
    const int suppressed = psx_keybinds_control_suppressed(1, code);
    if (up) psx_keybinds_release_control(1, code);
    return suppressed ? 1 : 0;
}

int policy_event(const SDL_Event& e) {
    psx::LocalMousePolicy& p = policy();
    const uint64_t now = SDL_GetTicksNS();
    const uint64_t t = e.common.timestamp;
    // Runs before the switch because the handlers judge the event by the stored time and facts.
    // SDL stamps events in nanoseconds on the same clock as SDL_GetTicksNS(), so t and now can be
    // compared.
    update(now);
    switch (e.type) {
    case SDL_EVENT_WINDOW_HIDDEN:
    case SDL_EVENT_WINDOW_MINIMIZED:
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        if (in_window(e.window.windowID)) p.reset();
        return 0;
    case SDL_EVENT_MOUSE_REMOVED:
        p.reset();
        return 0;
    case SDL_EVENT_MOUSE_MOTION:
        if (in_window(e.motion.windowID) && real_mouse(e.motion.which)) p.motion(t, now, e.motion.xrel, e.motion.yrel);
        return 0;
    case SDL_EVENT_MOUSE_WHEEL: {
        if (!in_window(e.wheel.windowID)) return 0;
        // Undoes a flipped scroll direction: a reported y of 1 reaches the policy as -1.
        const double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        return p.wheel(t, now, sign * e.wheel.x, sign * e.wheel.y) ? 1 : 0;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        const bool down = e.type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        // A press must start in the window, but a release counts anywhere; otherwise a button let
        // go outside would stay held in the policy.
        if ((down && !in_window(e.button.windowID)) || !real_mouse(e.button.which)) return 0;
        // Higher button numbers would collide with the control ids of Escape (6) and left Alt (7).
        if (e.button.button < 1 || e.button.button > 5) return 0;
        return control_event(e.button.button, down, false, t) ? 1 : 0;
    }
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
        if (!in_window(e.key.windowID)) return 0;
        const uint32_t control = e.key.scancode == kEscapeScancode     ? psx::kMouseEscape
                                 : e.key.scancode == kLeftAltScancode ? psx::kMouseLeftAlt
                                                                        : 0;
        if (!control) return 0;
        return control_event(control, e.type == SDL_EVENT_KEY_DOWN, e.key.repeat, t) ? 1 : 0;
    }
    default:
        return 0;
    }
}

}  // namespace

extern "C" {

int psx_mod_set_local_mouse_policy(const PSXModMousePolicy* p) {
    if (policy().install(p)) return 1;
    std::fprintf(stderr,
                 "quelvaron: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is "
                 "already registered)\n",
                 p ? p->struct_size : 0u, static_cast<unsigned>(sizeof(PSXModMousePolicy)));
    return 0;
}

// Returns 0 for values other than 0 and 1, and also when no policy is installed.
int psx_mod_set_local_mouse_persistent_capture(uint32_t on) {
    return on <= 1 ? policy().persistent_capture(on != 0) : 0;
}

int psx_mod_set_local_mouse_capture_across_transitions(uint32_t on) {
    return on <= 1 ? policy().capture_across_transitions(on != 0) : 0;
}

void psx_local_mouse_begin(SDL_Window* window, int live) {
    psx::LocalMousePolicy& p = policy();
    if (!p.installed()) return;
    // Has to precede the assignment below, so that ending a capture still reaches the old window.
    if (window != s_window) p.reset();
    s_window = window;
    s_live = live != 0;
    update(SDL_GetTicksNS());
    // The global state also shows a left button released where no event reached the window. It is
    // synced after update(), since the release is judged by the current facts.
    p.sync_left((SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0);
    const uint32_t hold = p.hold_control();
    // Stays false when the policy has no hold control, so nothing is reported lost.
    bool hold_up = false;
    if (hold == psx::kMouseRight) hold_up = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_RMASK) == 0;
    if (hold == psx::kMouseLeftAlt) hold_up = !SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_LALT];
    if (hold_up) p.hold_lost();
}

int psx_local_mouse_event(const void* event) {
    if (!event) return 0;
    const SDL_Event& e = *static_cast<const SDL_Event*>(event);
    return policy().installed() ? policy_event(e) : suppressed_only(e);
}

void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* x, uint8_t* y) {
    psx::LocalMousePolicy& p = policy();
    if (!p.installed() || !x || !y) return;
    s_pad_facts.buttons = buttons;
    s_pad_facts.pad_valid = valid ? 1 : 0;
    s_pad_facts.pad_analog = analog ? 1 : 0;
    // Read before sample() below may overwrite the bytes. Anything but an exact 128, 128 counts as
    // moved and blocks capture.
    s_pad_facts.sticks_moved = (*x != 128 || *y != 128) ? 1 : 0;
    // The button word is active-low: 0xFFF7 has the start bit clear, so start is held.
    s_pad_facts.start_held = (buttons & kStartBit) == 0 ? 1 : 0;
    const uint64_t now = SDL_GetTicksNS();
    update(now);
    p.sample(now, x, y);
}

int psx_local_mouse_installed(void) {
    return policy().installed() ? 1 : 0;
}

void psx_local_mouse_reset(void) {
    policy().reset();
    // With the pad marked invalid, capture stays blocked until the next pad report.
    s_pad_facts.pad_valid = s_pad_facts.pad_analog = 0;
}

void psx_local_mouse_clear(void) {
    // Comes before the window is forgotten, because ending a capture needs it.
    policy().clear();
    s_pad_facts = psx::LocalMouseHost{};
    s_window = nullptr;
    s_live = false;
}

int local_mouse_live(int32_t route_word) {
    const uint32_t now = static_cast<uint32_t>(SDL_GetTicks());
    // Filled by position, so the order here must follow the fields of PadExtLiveState. Each
    // condition is reduced to 0 or 1.
    const PadExtLiveState s{route_word >= 0 ? 1u : 0u,
                            host_frontend_headless() ? 1u : 0u,
                            psx_netplay_active() ? 1u : 0u,
                            psx_netplay_is_resimulating() ? 1u : 0u,
                            psx_selfcheck_input_locked() ? 1u : 0u,
                            psx_selfcheck_resim_active() ? 1u : 0u,
                            g_psx_render_pass_active ? 1u : 0u,
                            savestate_menu_open ? 1u : 0u,
                            psx_rewind_is_open() ? 1u : 0u,
                            input_guard_active(now) ? 1u : 0u,
                            psx_host_ui_capture_active() ? 1u : 0u};
    return pad_ext_live(&s);
}

}  // extern "C"

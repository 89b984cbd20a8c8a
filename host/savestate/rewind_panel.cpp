/*
 * Runs the rewind strip: a row of snapshot thumbnails that slides in, is stepped through by
 * keyboard or pad, and ends in a load request or a close. The record behind psx_rewind_panel_link
 * holds the selection, slide and request, while the canvas and input history stay here.
 * rewind_poll_nav reduces the devices to four held flags, and psx_rewind_nav_held turns those into
 * steps, a load or a close. Opening and closing only start a slide, which psx_rewind_present_tick
 * advances; psx_rewind_overlay_image repaints on demand.
 */
#include "host/savestate/rewind_panel.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "host/frame/frame_neighbours.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/software_present.h"
#include "host/input/host_keymap.h"
#include "host/input/input_config.h"
#include "host/input/keybinds.h"
#include "host/input/mouse/local_mouse.h"
#include "host/input/pad_mapping.h"
#include "host/savestate/panel_canvas.h"
#include "host/savestate/savestate_menu.h"
#include "host/savestate/savestate_neighbours.h"
#include "runtime/gpu/present_neighbours.h"
#include "runtime/state/rewind.h"
#include "runtime/state/state_neighbours.h"

namespace {

constexpr int32_t W = kRewindPanelW, H = kRewindPanelH;
constexpr uint32_t kFill = 0xE0101218u, kTitle = 0xFFFFD24Du, kCounter = 0xFFE8E8E8u, kEmpty = 0xFF888888u;
constexpr uint32_t kLegend = 0xFFE2E5EBu, kMenuKey = 0xFFAAAAAAu, kOtherFrame = 0xFF3A3A3Au;
constexpr uint32_t kFirstRepeatMs = 280, kRepeatMs = 70;
constexpr double kSlideMs = 180.0;
constexpr int32_t kStickThreshold = 16000;
constexpr uint16_t kPadSelect = 1u << 0, kPadR3 = 1u << 2, kPadRight = 1u << 5, kPadLeft = 1u << 7;
constexpr uint16_t kPadCircle = 1u << 13, kPadCross = 1u << 14;
constexpr uint32_t kPassMs = 8, kHeadlessPassMs = 1;

// The four inputs as the previous call saw them, for telling a new press from a held one, plus the
// repeating direction (-1, 0 or 1) and the earliest time of its next step.
struct Nav {
    int left_was = 0, right_was = 0, acc_was = 0, can_was = 0;
    int rep_dir = 0;
    uint64_t rep_next = 0;
};

uint32_t s_canvas[W * H];
const PanelCanvas kCanvas{s_canvas, W, H};
Nav s_nav;

RewindPanelLink& link() {
    return *psx_rewind_panel_link();
}

// Clears open at once, which ends the pause loop, while the picture still slides out. A zero
// anim_t0 makes the next present tick the start of that slide.
void close_panel() {
    link().open = 0;
    link().anim_dir = -1;
    link().anim_t0 = 0;
}

// Only records the tick of the selected snapshot. Callers check first that there is at least one,
// since sel is used as an index unchecked.
void request_load() {
    RewindPanelLink& l = link();
    l.load_pending = 1;
    l.load_tick = psx_rewind_ticks()[l.sel];
    close_panel();
}

void step(int by) {
    const int count = psx_rewind_snap_count();
    if (count <= 0 || by == 0) return;
    // The selection stops at both ends instead of wrapping. An empty list has returned above,
    // because std::clamp needs its upper bound not below its lower one.
    link().sel = std::clamp(link().sel + by, 0, count - 1);
    link().dirty = 1;
}

// Updates the held flags but carries the repeat state over.
void remember(int left, int right, int accept, int cancel) {
    s_nav = Nav{left, right, accept, cancel, s_nav.rep_dir, s_nav.rep_next};
}

void draw_picture(const uint32_t* thumb, int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t col = 0; col < w; ++col) {
            if (x + col < 0 || x + col >= W) continue;
            // Nearest-pixel scaling from a 128 x 96 thumbnail. At 120 x 90 the last column, 119,
            // reads source column 126 and the last row, 89, reads row 94, so the index stays
            // inside.
            panel_put(kCanvas, x + col, y + row, thumb[(row * 96 / h) * 128 + col * 128 / w]);
        }
    }
}

// The frame first (its pixels outside the picture only), then the picture.
void draw_entry(int i, int sel) {
    const bool selected = i == sel;
    // The selected entry stays at 260 and the others move around it. Entries to its right shift by
    // 24 more, the extra width of the selected one (120 against 96): the left neighbour covers 154
    // to 249 and the right one starts at 390, leaving 10 pixels on either side.
    int32_t x = 260 + 106 * (i - sel) + (i > sel ? 24 : 0);
    const int32_t w = selected ? 120 : 96, h = selected ? 90 : 72, y = selected ? 20 : 28;
    const int32_t border = selected ? 3 : 1;
    if (x < -w || x > W - 1) return;
    const uint32_t frame = selected ? kTitle : kOtherFrame;
    panel_fill_rect(kCanvas, x - border, y - border, w + 2 * border, border, frame);
    panel_fill_rect(kCanvas, x - border, y + h, w + 2 * border, border, frame);
    panel_fill_rect(kCanvas, x - border, y, border, h, frame);
    panel_fill_rect(kCanvas, x + w, y, border, h, frame);
    draw_picture(psx_rewind_thumbs()[i].pixels, x, y, w, h);
}

void redraw() {
    std::fill(std::begin(s_canvas), std::end(s_canvas), kFill);
    const int count = psx_rewind_snap_count(), sel = link().sel;
    panel_draw_text(kCanvas, 12, 8, "REWIND", kTitle, 1);
    char text[64];
    if (count > 0) {
        std::snprintf(text, sizeof text, "%d / %u   F%u", sel + 1, static_cast<unsigned>(count),
                      static_cast<unsigned>(psx_rewind_ticks()[sel]));
        panel_draw_text(kCanvas, 120, 8, text, kCounter, 1);
    } else {
        panel_draw_text(kCanvas, 120, 8, "NO SNAPSHOTS YET", kEmpty, 1);
    }
    panel_dpad_glyph(kCanvas, 14, 156);
    panel_draw_text(kCanvas, 36, 159, "SEEK", kLegend, 1);
    panel_draw_line(kCanvas, 120, 158, 130, 168, kPanelCrossColour);
    panel_draw_line(kCanvas, 130, 158, 120, 168, kPanelCrossColour);
    panel_draw_text(kCanvas, 140, 159, "LOAD", kLegend, 1);
    panel_circle_glyph(kCanvas, 225, 163, kFill);
    panel_draw_text(kCanvas, 240, 159, "CLOSE", kLegend, 1);
    char label[32] = {};
    host_keymap_label(HOST_KEY_REWIND, label, sizeof label);
    // Falls back to F8 when no label was filled in.
    std::snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F8");
    panel_draw_text(kCanvas, 512, 159, text, kMenuKey, 1);
    for (int i = 0; i < count && i <= sel; ++i) draw_entry(i, sel);
    for (int i = sel + 1; i < count; ++i) draw_entry(i, sel);
    link().dirty = 0;
}

void pause_event(const void* sdl_event) {
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
    // Key repeats are ignored, otherwise holding the key would keep toggling the panel.
    if (e.type == SDL_EVENT_KEY_DOWN && !e.key.repeat &&
        host_keymap_match_event(HOST_KEY_REWIND, e.key.key, e.key.scancode, e.key.mod)) {
        psx_rewind_toggle();
    }
}

}  // namespace

void rewind_panel_reset_for_tests(void) {
    s_nav = Nav{};
}

extern "C" {

// Returns 1 when the panel opened or closed and 0 when refused. The first two refusals hold for an
// open panel too; the third stops only opening, so an open panel can still be closed.
int psx_rewind_toggle(void) {
    if (!psx_rewind_enabled()) {
        host_osd_push("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    RewindPanelLink& l = link();
    if (psx_rewind_title_blocked() && !l.open) {
        host_osd_push("Rewind is off in this mode", 1500);
        return 0;
    }
    if (l.open) {
        close_panel();
        return 1;
    }
    l.open = 1;
    l.anim_dir = 1;
    l.anim_t0 = 0;
    // Marks all four inputs as already held, so a button still down from before the opening does
    // nothing until it is released and pressed again.
    s_nav = Nav{1, 1, 1, 1, 0, 0};
    const int count = psx_rewind_snap_count();
    // Starts on the last snapshot; with none, sel keeps its old value.
    if (count > 0) l.sel = count - 1;
    host_osd_push(count > 0 ? "Rewind" : "Rewind (no snaps yet)", 1200);
    l.dirty = 1;
    return 1;
}

int psx_rewind_is_open(void) {
    return link().open;
}

// Stays true after closing until the slide out has finished.
int psx_rewind_needs_present(void) {
    return link().slide > 0.01f || link().open || link().anim_dir != 0;
}

// Cancel wins over accept when both are newly pressed. The held flags are stored before any
// return, so the next call compares against this one. An accept that is merely held falls through,
// and seeking goes on.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint64_t now) {
    if (!link().open) return;
    const bool left_edge = left && !s_nav.left_was, right_edge = right && !s_nav.right_was;
    const bool cancel_fresh = cancel && !s_nav.can_was;
    if (accept) {
        const bool accept_fresh = !s_nav.acc_was;
        remember(left, right, accept, cancel);
        if (cancel_fresh) {
            close_panel();
            return;
        }
        if (accept_fresh) {
            if (psx_rewind_snap_count() > 0) request_load();
            return;
        }
    } else {
        if (cancel_fresh) {
            remember(left, right, accept, cancel);
            close_panel();
            return;
        }
        remember(left, right, 0, cancel);
    }
    if (left_edge) {
        step(-1);
        s_nav.rep_dir = -1;
        // A direction pressed at 1000 ms steps at once, again from 1280, then every 70 ms at the
        // earliest. A late call makes one step and does not catch up.
        s_nav.rep_next = now + kFirstRepeatMs;
    } else if (right_edge) {
        step(1);
        s_nav.rep_dir = 1;
        s_nav.rep_next = now + kFirstRepeatMs;
    } else if (!left && !right) {
        // With both directions down, left counts as the held one. If right was pressed last,
        // rep_dir is 1 and nothing repeats until left is released.
        s_nav.rep_dir = 0;
    } else if ((left ? -1 : 1) == s_nav.rep_dir && now >= s_nav.rep_next) {
        step(s_nav.rep_dir);
        s_nav.rep_next = now + kRepeatMs;
    }
}

void psx_rewind_present_tick(uint64_t now_ms) {
    RewindPanelLink& l = link();
    if (l.anim_dir == 0) return;
    const uint32_t now = static_cast<uint32_t>(now_ms);
    // Zero means the slide has not started, so a clock reading of 0 is stored as 1.
    if (l.anim_t0 == 0) l.anim_t0 = now ? now : 1;
    const double t = std::min(1.0, static_cast<uint32_t>(now - l.anim_t0) / kSlideMs);
    // Eases out, fast at first: halfway, at 90 ms, e is 0.75, giving a slide of 0.75 when opening
    // and 0.25 when closing.
    const double e = 1.0 - (1.0 - t) * (1.0 - t);
    if (l.anim_dir > 0) {
        l.slide = static_cast<float>(e);
        if (e < 0.999) return;
        l.slide = 1.0f;
    } else {
        l.slide = static_cast<float>(1.0 - e);
        if (l.slide > 0.001f) return;
        l.slide = 0.0f;
    }
    l.anim_dir = 0;
    l.anim_t0 = 0;
}

double psx_rewind_slide(void) {
    return link().slide;
}

int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    const bool shown = link().slide > 0.01f;
    // While the panel is hidden the dirty flag is kept, so the repaint waits until it shows. The
    // pixels handed out are the static canvas, which the next repaint overwrites.
    if (shown && link().dirty) redraw();
    if (pixels) *pixels = shown ? s_canvas : nullptr;
    if (width) *width = shown ? W : 0;
    if (height) *height = shown ? H : 0;
    return shown ? 1 : 0;
}

int psx_rewind_cancel(void) {
    if (!link().open) return 0;
    close_panel();
    return 1;
}

int psx_rewind_accept(void) {
    if (!link().open || psx_rewind_snap_count() <= 0) return 0;
    request_load();
    return 1;
}

// Returns the snapshot count, not the new position; 0 means closed or empty.
int psx_rewind_move(int by) {
    if (!link().open) return 0;
    step(by);
    return psx_rewind_snap_count();
}

void rewind_poll_nav(uint64_t now_ms) {
    int left = 0, right = 0, accept = 0, cancel = 0;
    SDL_Window* w = host_frontend_window();
    // Having no window counts as having focus. Without focus the keyboard is ignored, but a pad of
    // kind 2 is still read.
    const bool focus = !w || (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
    int n = 0;
    const bool* keys = SDL_GetKeyboardState(&n);
    if (focus && keys) {
        left = keys[SDL_SCANCODE_LEFT];
        right = keys[SDL_SCANCODE_RIGHT];
        accept = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE];
        cancel = keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE];
    }
    const PlayerInput& p = g_players[0];
    uint16_t pressed = 0;
    // Pad words have a clear bit for a pressed button, hence the inversion. These bits are added
    // to the fixed keys above.
    if (p.kind == 1 && focus && keys) pressed = static_cast<uint16_t>(~psx_keybinds_pad_word(keys, 1));
    else if (p.kind == 2) pressed = static_cast<uint16_t>(~pad_buttons_for(p, 1, true));
    left |= (pressed & kPadLeft) != 0;
    right |= (pressed & kPadRight) != 0;
    accept |= (pressed & kPadCross) != 0;
    cancel |= (pressed & (kPadSelect | kPadR3 | kPadCircle)) != 0;
    if (p.kind == 2 && p.gamepad) {
        const int32_t x = SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFTX);
        left |= x < -kStickThreshold;
        right |= x > kStickThreshold;
    }
    psx_rewind_nav_held(left, right, accept, cancel, now_ms);
}

// Blocks until open is cleared, by navigation or by the rewind key in pause_event. The slide out
// is left to later present ticks.
void rewind_host_pause_loop(void) {
    paused_loop_enter();
    const bool headless = host_frontend_headless() != 0;
    while (psx_rewind_is_open()) {
        const uint64_t now = savestate_menu_now();
        if (headless) {
            rewind_poll_nav(now);
            // A headless pass neither drains events nor presents, and signals the watchdog itself.
            starvation_watchdog_heartbeat();
            savestate_menu_sleep(kHeadlessPassMs);
            continue;
        }
        paused_drain_events(pause_event);
        rewind_poll_nav(now);
        paused_present(now);
        savestate_menu_sleep(kPassMs);
    }
    paused_loop_leave();
}

void rewind_pause_present(void) {
    software_present_held_frame();
}

}  // extern "C"

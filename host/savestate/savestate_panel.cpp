/*
 * Keeps what the save-state menu and the runtime settings page should show, and draws it into one
 * static ARGB canvas for the presenter. The setters normalise their input, compare it with the
 * stored state and raise s_dirty when something differs. psx_savestate_menu_overlay_image then
 * picks the page, redraws it if needed and hands out the canvas. All pages share that canvas, so a
 * change of page has to raise s_dirty too, or the previous page's picture would stay up. Slot
 * files are read during the redraw, not when a setter is called.
 */
#include "host/savestate/savestate_panel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/input/host_keymap.h"
#include "host/menu/runtime_ui_software.h"
#include "host/savestate/panel_canvas.h"
#include "host/savestate/savestate_neighbours.h"
#include "runtime/gpu/present_neighbours.h"
#include "runtime/replay/replay_session.h"
#include "runtime/state/savestate_store.h"

namespace {

constexpr int32_t W = kSavestatePanelW, H = kSavestatePanelH;
constexpr int32_t kSlots = 12, kThumbW = 128, kThumbH = 96;
constexpr size_t kTextBytes = 96, kNameBytes = 97;

constexpr uint32_t kBackground = 0xFF0F1118u, kBand = 0xFF171B25u, kHighlight = 0xFFFFD24Du;
constexpr uint32_t kText = 0xFFE2E5EBu, kSecondary = 0xFF7F8796u, kHint = 0xFFB8BDC8u;
constexpr uint32_t kDate = 0xFFB2B8C2u, kDateSelected = 0xFFFFFFFFu;
constexpr uint32_t kRowFill = 0xFF191D27u, kRowFillSelected = 0xFF2B2830u, kRowOutline = 0xFF303746u;
constexpr uint32_t kThumbFill = 0xFF242A35u, kThumbOutline = 0xFF3A4352u, kPlaceholder = 0xFF707887u;
constexpr uint32_t kRedDot = 0xFFE8262Au, kNoticeBand = 0xFF3A3218u;
constexpr uint32_t kCardFill = 0xFF202631u, kCardOff = 0xFF596171u;

// The canvas is W pixels per row without padding, one 0xAARRGGBB word each. Its address is handed
// to the presenter, so it has to stay static.
uint32_t s_panel[W * H];
int s_dirty = 1;
int s_open = 0, s_selected = 0, s_replays = 0;
char s_notice[kTextBytes] = {}, s_unavailable[kTextBytes] = {};
// Thumbnails and names are a cache for the current tab, refilled by refresh_slots at each redraw
// of the slot panel. Both tabs use the same twelve entries.
uint32_t s_thumbs[kSlots][kThumbW * kThumbH];
int s_have_thumb[kSlots] = {};
char s_names[kSlots][kNameBytes] = {};
int s_runtime_open = 0, s_route_swapped = 0, s_route_available = 0;
DorvikRuntimeUi* s_runtime_ui = nullptr;

const PanelCanvas kCanvas{s_panel, W, H};

// Stores text in a field of kTextBytes, cutting it to 95 characters, and marks the canvas dirty
// only when the first `compare` characters differ. A null text counts as empty. The result is 0
// both for an unchanged text and for one that was just cleared, so it does not tell these two
// apart.
int set_text(char* field, const char* text, size_t compare) {
    if (!text) text = "";
    if (std::strncmp(field, text, compare) == 0) return 0;
    const int n = std::snprintf(field, kTextBytes, "%s", text);
    s_dirty = 1;
    return n;
}

// The format must hold exactly one %s. The fallback name stands in when the keymap returns an
// empty label, so "%s MENU" with fallback "F7" becomes "F7 MENU".
void menu_key_label(int action, const char* fallback, const char* format, char* out, size_t size) {
    char label[32] = {};
    host_keymap_label(action, label, sizeof label);
    std::snprintf(out, size, format, label[0] ? label : fallback);
}

// Reads all twelve slots again, whichever three are visible. Because this happens in every redraw
// of the panel, raising s_dirty is enough to pick up a slot that changed on disk.
void refresh_slots() {
    for (int i = 0; i < kSlots; ++i) {
        if (s_replays) {
            // Name and first pixel are cleared first so that nothing from the previous refresh, or
            // from the other tab, passes for this slot's data.
            s_names[i][0] = '\0';
            s_thumbs[i][0] = 0;
            // A replay may exist without a picture. The first pixel was set to 0 above, so a
            // non-zero alpha byte there means a picture was written: 0xFF102030 >> 24 is 255, an
            // untouched 0 stays 0. The call takes no picture size, so kThumbW by kThumbH must be
            // large enough for what it writes.
            s_have_thumb[i] = replay_session_slot_info(i, s_names[i], kNameBytes, s_thumbs[i]) && (s_thumbs[i][0] >> 24);
        } else {
            s_have_thumb[i] = savestate_read_thumb(i, s_thumbs[i], kThumbW, kThumbH) ? 1 : 0;
        }
    }
}

// ASCII for the font: a middle dot becomes '-', any other multi-byte
// character one '?'; longer than 36 characters shows 34 and "..".
void fold_name(const char* name, char* out, size_t size) {
    size_t n = 0;
    // The bound n + 1 < size keeps one byte free for the terminator.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name); *p && n + 1 < size;) {
        // Reading p[1] stays inside the string, because p[0] is not the terminator and p[1] is at
        // worst the terminator itself.
        if (p[0] == 0xC2 && p[1] == 0xB7) {
            out[n++] = '-';
            p += 2;
        } else if (*p >= 0x80) {
            out[n++] = '?';
            // Skips the continuation bytes 0x80 to 0xBF, so a three-byte character gives one '?'
            // and not three. The terminator is below 0x80 and ends the loop.
            for (++p; *p >= 0x80 && *p <= 0xBF; ++p) {
            }
        } else {
            out[n++] = static_cast<char>(*p++);
        }
    }
    out[n] = '\0';
    // The two dots land on positions 34 and 35 and the terminator on 36, which fits because n > 36
    // already proves the buffer is longer. A 40-character name ends up 36 long.
    if (n > 36) std::strcpy(out + 34, "..");
}

// Gives the slot's file time, or false when the slot has no file to ask. The row then shows EMPTY
// or NEW SLOT, so this result also decides how an unused slot is labelled.
bool slot_time(int slot, int64_t* t) {
    if (!s_replays) return savestate_slot_mtime(slot, t) != 0;
    char path[1024];
    struct stat st;
    if (!replay_session_slot_path(slot, path, sizeof path) || stat(path, &st) != 0) return false;
    *t = st.st_mtime;
    return true;
}

void draw_thumb(int slot, int32_t top) {
    constexpr int32_t x0 = 146, w = 136, h = 102;
    const int32_t y0 = top + 3;
    if (s_have_thumb[slot]) {
        for (int32_t dy = 0; dy < h; ++dy) {
            for (int32_t dx = 0; dx < w; ++dx) {
                // Nearest-neighbour scaling from 128 x 96 to 136 x 102 in integers. The last
                // column gives 135 * 128 / 136 = 127 and the last row 101 * 96 / 102 = 95, so the
                // index stays inside the thumbnail. The alpha byte is forced to opaque when the
                // pixel is stored.
                const uint32_t p = s_thumbs[slot][(dy * kThumbH / h) * kThumbW + dx * kThumbW / w];
                panel_put(kCanvas, x0 + dx, y0 + dy, p | 0xFF000000u);
            }
        }
        return;
    }
    panel_fill_rect(kCanvas, x0, y0, w, h, kThumbFill);
    panel_stroke_rect(kCanvas, x0, y0, w, h, kThumbOutline);
    // A replay without a picture gets a red dot, centred in the 136 x 102 box that starts at x 146
    // and top + 3. Only a slot without a recording gets the dashes.
    if (s_replays && replay_session_slot_exists(slot)) {
        panel_fill_disc(kCanvas, 214, top + 54, 12, kRedDot);
    } else {
        panel_draw_text(kCanvas, 197, top + 46, s_replays ? "---" : "NEW", kPlaceholder, 1);
    }
}

void draw_row(int k, int slot) {
    // Rows start at 58, 172 and 286 and are 108 high, so the last one ends at 394, above the
    // legend band at 410.
    const int32_t top = 58 + 114 * k;
    const bool selected = slot == s_selected;
    panel_fill_rect(kCanvas, 28, top, 584, 108, selected ? kRowFillSelected : kRowFill);
    panel_stroke_rect(kCanvas, 28, top, 584, 108, selected ? kHighlight : kRowOutline);
    char text[64];
    std::snprintf(text, sizeof text, s_replays ? "REPLAY %02d" : "SLOT %02d", slot + 1);
    const uint32_t label = selected ? kHighlight : kText;
    panel_draw_text(kCanvas, 46, top + 18, text, label, 1);
    draw_thumb(slot, top);
    // The tab is tested first because s_names is not refreshed on the save-state tab and may still
    // hold replay names.
    if (s_replays && s_names[slot][0]) {
        char folded[kNameBytes];
        fold_name(s_names[slot], folded, sizeof folded);
        panel_draw_text(kCanvas, 306, top + 22, folded, label, 1);
    }
    int64_t t = 0;
    if (slot_time(slot, &t)) {
        const time_t tt = static_cast<time_t>(t);
        struct tm local {};
        localtime_r(&tt, &local);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    } else {
        std::snprintf(text, sizeof text, "%s", s_replays ? "EMPTY" : "NEW SLOT");
    }
    panel_draw_text(kCanvas, 306, top + 42, text, selected ? kDateSelected : kDate, 1);
    if (selected) panel_draw_text(kCanvas, 524, top + 82, "SELECT", kHighlight, 1);
}

// The band is filled first and reaches from 410 to the bottom edge, under the place where
// draw_status writes. The status line therefore has to be drawn after the legend. DELETE exists
// only on the replay tab and moves BACK to the right.
void draw_legend() {
    panel_fill_rect(kCanvas, 0, 410, W, 70, kBand);
    panel_dpad_glyph(kCanvas, 34, 426);
    panel_draw_text(kCanvas, 56, 428, "SLOT", kText, 1);
    panel_draw_line(kCanvas, 136, 428, 146, 438, kPanelCrossColour);
    panel_draw_line(kCanvas, 146, 428, 136, 438, kPanelCrossColour);
    panel_draw_text(kCanvas, 156, 428, s_replays ? "PLAY" : "LOAD", kText, 1);
    panel_stroke_rect(kCanvas, 233, 427, 13, 13, kPanelSquareColour);
    panel_stroke_rect(kCanvas, 234, 428, 11, 11, kPanelSquareColour);
    panel_draw_text(kCanvas, 254, 428, s_replays ? "EXPORT" : "SAVE", kText, 1);
    if (s_replays) {
        panel_draw_line(kCanvas, 361, 427, 355, 439, kPanelTriangleColour);
        panel_draw_line(kCanvas, 361, 427, 367, 439, kPanelTriangleColour);
        panel_draw_line(kCanvas, 355, 439, 367, 439, kPanelTriangleColour);
        panel_draw_text(kCanvas, 376, 428, "DELETE", kText, 1);
        panel_circle_glyph(kCanvas, 479, 433, kBand);
        panel_draw_text(kCanvas, 494, 428, "BACK", kText, 1);
    } else {
        panel_circle_glyph(kCanvas, 361, 433, kBand);
        panel_draw_text(kCanvas, 376, 428, "BACK", kText, 1);
    }
}

void draw_status() {
    // The reason why states are unavailable outranks a notice, but only on the save-state tab. On
    // the replay tab the notice or the key help is shown instead.
    if (!s_replays && s_unavailable[0]) {
        panel_draw_text(kCanvas, 32, 454, s_unavailable, kHighlight, 1);
    } else if (s_notice[0]) {
        panel_fill_rect(kCanvas, 0, 445, W, 24, kNoticeBand);
        panel_draw_text(kCanvas, 32, 454, s_notice, kHighlight, 1);
    } else {
        panel_draw_text(kCanvas, 32, 454,
                        s_replays ? "KEYS: ARROWS  ENTER PLAY  E EXPORT  DEL DELETE  F2 RENAME  ESC"
                                  : "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK",
                        kHint, 1);
    }
}

void rasterize_panel() {
    std::fill(std::begin(s_panel), std::end(s_panel), kBackground);
    panel_fill_rect(kCanvas, 0, 0, W, 60, kBand);
    panel_draw_text(kCanvas, 24, 14, s_replays ? "REPLAYS" : "SAVE STATES", kHighlight, 2);
    panel_draw_text(kCanvas, 330, 42, s_replays ? "TAB / L1 R1: STATES" : "TAB / L1 R1: REPLAYS", kSecondary, 1);
    char text[64];
    menu_key_label(HOST_KEY_SAVE_STATE_MENU, "F7", "%s MENU", text, sizeof text);
    panel_draw_text(kCanvas, 330, 16, text, kHint, 1);
    // Has to come before the rows, which draw from the cache it fills.
    refresh_slots();
    // The window of three rows keeps the selection in the middle except at both ends: selection 0
    // gives first 0, selection 5 gives 4 (shown as "05-07 / 12"), and selection 11 is clamped from
    // 10 to 9.
    const int first = std::clamp(s_selected - 1, 0, kSlots - 3);
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, kSlots);
    panel_draw_text(kCanvas, 24, 42, text, kSecondary, 1);
    for (int k = 0; k < 3; ++k) draw_row(k, first + k);
    draw_legend();
    draw_status();
    s_dirty = 0;
}

// The built-in settings page, used when no DorvikRuntimeUi is set. It draws from the three runtime
// flags alone and reads no slots.
void rasterize_runtime_page() {
    std::fill(std::begin(s_panel), std::end(s_panel), kBackground);
    panel_fill_rect(kCanvas, 0, 0, W, 54, kBand);
    panel_draw_text(kCanvas, 24, 16, "RUNTIME SETTINGS", kHighlight, 2);
    char text[64];
    menu_key_label(HOST_KEY_RUNTIME_MENU, "F1", "%s MENU", text, sizeof text);
    panel_draw_text(kCanvas, 480, 20, text, kHint, 1);
    panel_draw_text(kCanvas, 44, 96, "CONTROLLER ROUTE", kText, 1);
    panel_fill_rect(kCanvas, 36, 124, 568, 96, kCardFill);
    panel_stroke_rect(kCanvas, 36, 124, 568, 96, s_route_available ? kHighlight : kCardOff);
    panel_draw_text(kCanvas, 58, 146, "HOST CONTROLLER 1", kDate, 1);
    panel_draw_text(kCanvas, 58, 174, "CONNECTED TO", kSecondary, 1);
    if (s_route_available) {
        panel_draw_text(kCanvas, 360, 158, s_route_swapped ? "PORT 2" : "PORT 1", kHighlight, 2);
        panel_draw_text(kCanvas, 58, 236,
                        s_route_swapped ? "SWAPPED MODE: CONTROLLER 1 DRIVES CONSOLE PORT 2"
                                        : "NORMAL MODE: CONTROLLER 1 DRIVES CONSOLE PORT 1",
                        kText, 1);
    } else {
        panel_draw_text(kCanvas, 296, 158, "UNAVAILABLE", kPanelCircleColour, 2);
        panel_draw_text(kCanvas, 58, 236, "DISABLED DURING NETPLAY OR MULTITAP", kHint, 1);
    }
    menu_key_label(HOST_KEY_SWAP_CONTROLLER_PORTS, "F6", "%s QUICK SWAP", text, sizeof text);
    panel_draw_text(kCanvas, 58, 284, text, kDate, 1);
    panel_draw_text(kCanvas, 58, 316, "ENTER / LEFT / RIGHT  TOGGLE ROUTE", kText, 1);
    panel_draw_text(kCanvas, 58, 344, "ESC / BACK  RESUME GAME", kText, 1);
    panel_draw_text(kCanvas, 58, 396, "THE GAME IS PAUSED WHILE THIS MENU IS OPEN.", kSecondary, 1);
    s_dirty = 0;
}

}  // namespace

extern "C" {

void psx_savestate_menu_set_state(int open, int selected) {
    open = open ? 1 : 0;
    // Keeps the selection inside the slot arrays: -1 becomes 0 and 12 becomes 11. The drawing code
    // relies on this and does not check again.
    selected = std::clamp(selected, 0, kSlots - 1);
    if (open != s_open || selected != s_selected) s_dirty = 1;
    s_open = open;
    s_selected = selected;
}

void psx_savestate_menu_note_slots_changed(void) {
    s_dirty = 1;
}

int psx_savestate_menu_set_notice(const char* text) {
    // The field holds 95 characters, so only these are compared. A longer notice set again and
    // again then counts as unchanged and causes no redraw.
    return set_text(s_notice, text, kTextBytes - 1);
}

int psx_savestate_menu_set_unavailable(const char* text) {
    return set_text(s_unavailable, text, static_cast<size_t>(-1));
}

int psx_savestate_menu_set_replays(int flag) {
    // Flags are reduced to 0 or 1 before the comparison, so a caller that passes 1 and later 2
    // does not cause a redraw.
    flag = flag ? 1 : 0;
    if (flag != s_replays) s_dirty = 1;
    s_replays = flag;
    return flag;
}

int psx_savestate_menu_set_runtime_settings(int open, int swapped, int available) {
    open = open ? 1 : 0;
    swapped = swapped ? 1 : 0;
    available = available ? 1 : 0;
    if (open != s_runtime_open || swapped != s_route_swapped || available != s_route_available) s_dirty = 1;
    s_runtime_open = open;
    s_route_swapped = swapped;
    s_route_available = available;
    return open;
}

// Stores the pointer without taking ownership. The caller must keep the object alive until it sets
// another one or null, because the overlay renders through it while the runtime page is open.
void psx_savestate_menu_set_runtime_ui(DorvikRuntimeUi* ui) {
    if (ui != s_runtime_ui) s_dirty = 1;
    s_runtime_ui = ui;
}

void psx_savestate_menu_note_runtime_changed(void) {
    s_dirty = 1;
}

int psx_savestate_menu_needs_present(void) {
    return s_open || s_runtime_open;
}

int psx_savestate_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    // With both pages closed there is no image, and the outputs are cleared so that a caller
    // cannot keep using an old pointer. Each output may be null.
    if (!s_open && !s_runtime_open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    // The runtime page wins over the slot panel. An attached runtime UI is rendered on every call,
    // without regard to s_dirty; the other two pages are drawn only when dirty. The pitch is in
    // bytes, W * 4 = 2560.
    if (s_runtime_open && s_runtime_ui) {
        std::fill(std::begin(s_panel), std::end(s_panel), kBackground);
        dorvik_runtime_ui_render_argb8888(s_runtime_ui, s_panel, W, H, W * 4);
        s_dirty = 0;
    } else if (s_runtime_open) {
        if (s_dirty) rasterize_runtime_page();
    } else if (s_dirty) {
        rasterize_panel();
    }
    // The caller gets the canvas itself and not a copy, so a later call may draw over the pixels
    // it is holding.
    if (pixels) *pixels = s_panel;
    if (width) *width = W;
    if (height) *height = H;
    return 1;
}

// Both the result and `open` tell only about the slot panel; an open runtime page does not count
// here.
int psx_savestate_menu_get_state(int* open, int* selected, int* unavailable) {
    if (open) *open = s_open;
    if (selected) *selected = s_selected;
    if (unavailable) *unavailable = s_unavailable[0] ? 1 : 0;
    return s_open;
}

}  // extern "C"

int savestate_panel_dirty(void) {
    return s_dirty;
}

// Leaves the thumbnail cache alone, since the raised dirty flag makes the next panel redraw read
// the slots again.
void savestate_panel_reset_for_tests(void) {
    s_dirty = 1;
    s_open = s_selected = s_replays = 0;
    s_notice[0] = s_unavailable[0] = '\0';
    s_runtime_open = s_route_swapped = s_route_available = 0;
    s_runtime_ui = nullptr;
}

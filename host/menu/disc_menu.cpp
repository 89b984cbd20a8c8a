/*
 * Keeps a single menu model together with the chosen disc, the caption, the status text and the
 * picture, all as file-level state, and joins the menu engine to the disc tray.
 * psx_runtime_menu_init has to run first; until then opening is refused and there is no picture.
 * Opening copies the mounted disc into the choice, key input goes to the engine, and the engine
 * calls back into get_value, set_value, enabled and action. Stepping through discs changes only
 * the stored number, and the tray is asked to act when the insert item is activated. Nothing here
 * locks the state, so calls must not overlap.
 */
#include "host/menu/disc_menu.h"

#include <cstdio>
#include <cstring>

#include "host/host_neighbours.h"
#include "host/menu/runtime_ui_software.h"
#include "host/savestate/savestate_panel.h"
#include "runtime/devices/cdrom/cdrom_tray.h"

namespace {

constexpr int kImageW = 640;
constexpr int kImageH = 480;
constexpr uint32_t kImageFill = 0xFF10151Cu;

// Null before the first init and after a failed one; the engine calls used for closing, input and
// status accept null.
DorvikRuntimeUi* s_ui = nullptr;
// 1-based once the menu has been opened; 0 between init and the first opening.
int32_t s_disc = 0;
int32_t s_fallback_enabled = 0;
// The model holds a pointer to this buffer as its subtitle, so the caption changes by rewriting
// the text in place.
char s_mounted[64];
char s_status[128];
uint32_t s_image[kImageW * kImageH];

// The ids drive the callbacks: enabled() looks for the "media." prefix and action() for
// "media.insert". The first item's upper bound is replaced at each init.
DorvikRuntimeUiItem s_items[3] = {
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then select Insert disc and resume.", kRuntimeUiRange, 1,
     1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while keeping your game running.",
     kRuntimeUiAction, 0, 0, 0, nullptr, 0, nullptr},
    {"system.resume", "Game", "Resume", "Return to your game without changing discs.", kRuntimeUiAction, 0, 0, 0,
     nullptr, 0, nullptr},
};

int get_value(void*, const DorvikRuntimeUiItem*, int32_t* out) {
    *out = s_disc;
    return 1;
}

// A 0 from here makes the engine drop the step without showing "Saved".
int set_value(void*, const DorvikRuntimeUiItem*, int32_t value) {
    return psx_runtime_menu_select_disc(value);
}

// Resume stays enabled whatever the discs or netplay say, so there is an item that leaves the
// menu.
int enabled(void*, const DorvikRuntimeUiItem* item) {
    if (std::strncmp(item->id, "media.", 6) != 0) return 1;
    return psx_disc_tray_disc_count() > 0 && !psx_netplay_active() ? 1 : 0;
}

int action(void*, const DorvikRuntimeUiItem* item) {
    if (std::strcmp(item->id, "media.insert") == 0) {
        psx_runtime_menu_insert();
    } else {
        psx_runtime_menu_close();
    }
    // A non-zero result would make the engine write "Done" over the failure message that an
    // unsuccessful insert has just set.
    return 0;
}

void show_status(const char* text) {
    std::snprintf(s_status, sizeof s_status, "%s", text);
    dorvik_runtime_ui_set_status(s_ui, s_status);
}

}  // namespace

extern "C" {

DorvikRuntimeUi* psx_runtime_menu_init(void) {
    dorvik_runtime_ui_destroy(s_ui);
    s_ui = nullptr;
    s_disc = 0;
    // Each init turns the fallback on again, so a caller that wants it off must disable it
    // afterwards.
    s_fallback_enabled = 1;
    const int count = psx_disc_tray_disc_count();
    // An empty roster still gives the range 1..1, while enabled() keeps the item from being
    // changed.
    s_items[0].max = count > 0 ? count : 1;
    DorvikRuntimeUiSpec spec{};
    spec.title = "Game menu";
    spec.subtitle = s_mounted;
    spec.items = s_items;
    spec.item_count = 3;
    spec.get_value = get_value;
    spec.set_value = set_value;
    spec.activate = action;
    spec.is_enabled = enabled;
    spec.theme = "psx";
    spec.accept_hint = "Enter / Cross";
    spec.back_hint = "Esc / Circle";
    s_ui = dorvik_runtime_ui_create(&spec);
    return s_ui;
}

int psx_runtime_menu_open(void) {
    if (!s_ui || !s_fallback_enabled || psx_netplay_active()) return 0;
    s_disc = psx_disc_tray_mounted_disc();
    if (s_disc > 0) {
        std::snprintf(s_mounted, sizeof s_mounted, "Mounted: Disc %d", static_cast<int>(s_disc));
    } else {
        std::snprintf(s_mounted, sizeof s_mounted, "%s",
                      psx_disc_tray_disc_count() > 0 ? "No disc inserted" : "No disc roster configured");
    }
    // Done after the caption is written, so an empty tray reads as empty while the choice still
    // starts at disc 1.
    if (s_disc < 1) s_disc = 1;
    dorvik_runtime_ui_open(s_ui);
    // Empties any message left from the last time the menu was shown.
    dorvik_runtime_ui_set_status(s_ui, nullptr);
    return 1;
}

void psx_runtime_menu_close(void) {
    dorvik_runtime_ui_close(s_ui);
}

int psx_runtime_menu_is_open(void) {
    return dorvik_runtime_ui_is_open(s_ui);
}

void psx_runtime_menu_input(int key, int repeat) {
    if (key < kRuntimeUiKeyMenu || key > kRuntimeUiKeyAccept) return;
    dorvik_runtime_ui_handle_input(s_ui, key, 1, repeat);
}

int psx_runtime_menu_select_disc(int n) {
    if (!psx_runtime_menu_is_open() || n < 1 || n > psx_disc_tray_disc_count() || psx_netplay_active()) return 0;
    s_disc = n;
    return 1;
}

int psx_runtime_menu_insert(void) {
    if (!psx_runtime_menu_is_open()) return 0;
    // On success the menu closes; on failure it stays open so that the status line can be read.
    const int result = psx_disc_tray_cycle(static_cast<uint32_t>(s_disc), kDiscTrayMenu);
    if (result == kDiscTrayOk) {
        psx_runtime_menu_close();
        return 1;
    }
    // A failed change can leave the tray empty, which would make the caption from opening time
    // untrue.
    if (psx_disc_tray_mounted_disc() <= 0) std::snprintf(s_mounted, sizeof s_mounted, "No disc inserted");
    show_status(result == kDiscTrayOpenFailed ? "Could not open that disc. Check its image files and try again."
                                              : "Disc changes are unavailable in this game mode.");
    return 0;
}

int psx_runtime_menu_selected_disc(void) {
    return s_disc;
}

// The pointer is dead after the next psx_runtime_menu_init, which destroys the old model.
DorvikRuntimeUi* psx_runtime_menu_model(void) {
    return s_ui;
}

void psx_runtime_menu_set_fallback_enabled(int on) {
    s_fallback_enabled = on ? 1 : 0;
    if (!on) psx_runtime_menu_close();
}

int psx_runtime_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    if (!psx_runtime_menu_is_open()) return 0;
    // The buffer is reused and still holds the last picture, so it is filled with an opaque colour
    // before drawing.
    for (uint32_t& p : s_image) p = kImageFill;
    dorvik_runtime_ui_render_argb8888(s_ui, s_image, kImageW, kImageH, kImageW * 4);
    if (pixels) *pixels = s_image;
    if (width) *width = kImageW;
    if (height) *height = kImageH;
    return 1;
}

int psx_host_menu_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
    // The save-state menu is asked only when this menu has no picture to give.
    if (psx_runtime_menu_overlay_image(pixels, width, height)) return 1;
    return psx_savestate_menu_overlay_image(pixels, width, height);
}

}  // extern "C"

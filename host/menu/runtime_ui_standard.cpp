// The catalogue is laid out in one fixed order; the two exit actions carry
// press-twice prompts so a stray accept cannot end the game.
#include "host/menu/runtime_ui_standard.h"

#include <cstdlib>

namespace {

// Builds a ready-made settings menu by filtering a fixed catalogue with the caller's flag bits.
// The create function sizes and allocates the tables, copies each chosen entry into an item,
// appends the caller's extra items and passes the list to the general menu constructor. Ranges and
// view modes that depend on the host are filled in from the spec on the way. Until the menu
// exists, each failure frees the tables; afterwards they belong to the menu, because its items
// point into them.
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Fixed takes the upper limit from the catalogue entry itself. The others take it from the spec,
// and their entries carry 0 as a maximum that entry_max replaces.
enum class Max { Fixed, WindowScale, ResolutionScale, StateSlot };

// Filled by position in the catalogue, so field order matters. Its strings and choice arrays have
// static lifetime, which lets items keep the pointers without copying.
struct Entry {
    uint64_t bit;
    const char* id;
    const char* section;
    const char* label;
    int32_t kind;
    int32_t min;
    int32_t max;
    int32_t step;
    Max max_from;
    const char* help;
    const char* const* choices;
    size_t choice_count;
    const char* confirm;
};

constexpr int32_t T = kRuntimeUiToggle, R = kRuntimeUiRange, C = kRuntimeUiChoice, A = kRuntimeUiAction;

// Row order is menu order; bit numbers need not follow it. Bit 19 selects two rows, and the
// capacity sum in the create function has a matching extra slot. Another row sharing a bit needs
// the same there, because the loop that copies entries does not check the capacity.
const Entry kCatalogue[] = {
    {1ull << 0, "display.fullscreen", "Display", "Fullscreen", C, 0, 2, 1, Max::Fixed,
     "Choose windowed or fullscreen output.", kFullscreenChoices, 3, nullptr},
    {1ull << 1, "display.window_scale", "Display", "Window scale", R, 1, 0, 1, Max::WindowScale,
     "Resize the window in native-size steps.", nullptr, 0, nullptr},
    {1ull << 2, "display.view_mode", "Display", "View mode", C, 0, 2, 1, Max::Fixed,
     "Native, fixed widescreen, or live window aspect.", nullptr, 0, nullptr},
    {1ull << 3, "display.widescreen_hud", "Display", "Edge HUD", T, 0, 1, 1, Max::Fixed,
     "Anchor status groups to widescreen edges.", nullptr, 0, nullptr},
    {1ull << 19, "display.menu_dim", "Display", "Game dimming", R, 0, 100, 10, Max::Fixed,
     "How dark the game gets behind a menu.", nullptr, 0, nullptr},
    {1ull << 19, "display.menu_opacity", "Display", "Menu opacity", R, 0, 100, 10, Max::Fixed,
     "How solid the menus' backgrounds are.", nullptr, 0, nullptr},
    {1ull << 4, "graphics.integer_scale", "Graphics", "Integer scaling", T, 0, 1, 1, Max::Fixed,
     "Snap output to whole native-pixel multiples.", nullptr, 0, nullptr},
    {1ull << 5, "graphics.linear_filter", "Graphics", "Linear filter", T, 0, 1, 1, Max::Fixed,
     "Smooth the final game image.", nullptr, 0, nullptr},
    {1ull << 6, "graphics.texture_filter", "Graphics", "Texture filtering", C, 0, 1, 1, Max::Fixed,
     "Choose nearest or linear sampling.", kTextureFilterChoices, 2, nullptr},
    {1ull << 16, "graphics.fmv_filter", "Graphics", "FMV filtering", C, 0, 3, 1, Max::Fixed,
     "Choose how full-motion video is scaled up.", kFmvFilterChoices, 4, nullptr},
    {1ull << 7, "graphics.resolution_scale", "Graphics", "Resolution scale", R, 1, 0, 1, Max::ResolutionScale,
     "Set the internal rendering resolution.", nullptr, 0, nullptr},
    {1ull << 8, "graphics.color_correction", "Graphics", "Color correction", T, 0, 1, 1, Max::Fixed,
     "Use display-aware handheld color correction.", nullptr, 0, nullptr},
    {1ull << 9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", T, 0, 1, 1, Max::Fixed,
     "Simulate the original LCD response.", nullptr, 0, nullptr},
    {1ull << 10, "audio.enabled", "Audio", "Audio", T, 0, 1, 1, Max::Fixed, "Enable or mute game audio output.",
     nullptr, 0, nullptr},
    {1ull << 11, "audio.volume", "Audio", "Volume", R, 0, 100, 5, Max::Fixed, "Set the in-game mixer volume.",
     nullptr, 0, nullptr},
    {1ull << 12, "system.resume", "System", "Resume game", A, 0, 0, 0, Max::Fixed,
     "Close settings and return to the game.", nullptr, 0, nullptr},
    {1ull << 21, "system.state_slot", "System", "State slot", R, 1, 0, 1, Max::StateSlot,
     "The slot Save state and Load state use.", nullptr, 0, nullptr},
    {1ull << 13, "system.save_state", "System", "Save state", A, 0, 0, 0, Max::Fixed, "Save the current state.",
     nullptr, 0, nullptr},
    {1ull << 14, "system.load_state", "System", "Load state", A, 0, 0, 0, Max::Fixed,
     "Load the current state slot.", nullptr, 0, nullptr},
    {1ull << 20, "system.pause_in_menu", "System", "Pause in menu", T, 0, 1, 1, Max::Fixed,
     "Hold the game while a menu is open.", nullptr, 0, nullptr},
    {1ull << 15, "system.reset", "System", "Reset game", A, 0, 0, 0, Max::Fixed, "Reset the emulated machine.",
     nullptr, 0, nullptr},
    {1ull << 17, "system.return_to_launcher", "System", "Return to launcher", A, 0, 0, 0, Max::Fixed,
     "Close the game, open the launcher. Press twice.", nullptr, 0, "Press again for the launcher"},
    {1ull << 18, "system.quit", "System", "Quit game", A, 0, 0, 0, Max::Fixed, "Close the game. Press twice.",
     nullptr, 0, "Press again to quit"},
};

// Zero and negative both count as unset, so a zeroed spec gets the defaults: 8 for both scales and
// 10 state slots.
int32_t or_default(int32_t v, int32_t fallback) {
    return v > 0 ? v : fallback;
}

int32_t entry_max(const Entry& e, const DorvikRuntimeUiStandardSpec* s) {
    switch (e.max_from) {
        case Max::WindowScale:
            return or_default(s->window_scale_max, 8);
        case Max::ResolutionScale:
            return or_default(s->resolution_scale_max, 8);
        case Max::StateSlot:
            return or_default(s->state_slot_max, 10);
        default:
            return e.max;
    }
}

// Holds the allocations while the menu is being built. It has no destructor on purpose of
// ownership: after success the menu keeps these pointers, and freeing them at scope exit would
// leave it with dangling tables.
struct Tables {
    DorvikRuntimeUiItem* items = nullptr;
    const char** confirms = nullptr;
    const char** view_labels = nullptr;
    int32_t* view_values = nullptr;
    size_t view_count = 0;

    // Works on a half-built set, since free accepts null. It frees the arrays only; the strings
    // they point to are borrowed. The pointers are not cleared, so it must run at most once.
    void release() {
        std::free(items);
        std::free(confirms);
        std::free(view_labels);
        std::free(view_values);
    }
};

// On failure it may leave one array allocated and relies on the caller to release it. Labels given
// in the spec are stored as pointers, not copied.
bool build_view_modes(const DorvikRuntimeUiStandardSpec* s, Tables* t) {
    // Native is always offered, so n is at least 1 and at most 3. The two conditions must match
    // the ones below, or the writes would not fit the arrays.
    const size_t n = 1 + ((s->view_mode_options & kRuntimeUiViewFixed) ? 1 : 0) +
                     ((s->view_mode_options & kRuntimeUiViewAdaptive) ? 1 : 0);
    t->view_labels = static_cast<const char**>(std::calloc(n, sizeof(const char*)));
    t->view_values = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
    if (!t->view_labels || !t->view_values) return false;
    t->view_labels[t->view_count] = s->native_label ? s->native_label : "Native";
    t->view_values[t->view_count++] = 0;
    if (s->view_mode_options & kRuntimeUiViewFixed) {
        t->view_labels[t->view_count] = s->fixed_label ? s->fixed_label : "16:9 fixed";
        t->view_values[t->view_count++] = 1;
    }
    if (s->view_mode_options & kRuntimeUiViewAdaptive) {
        // Explicit values are needed because position and value can differ: with only the adaptive
        // option set, the labels are Native and Adaptive but the values are 0 and 2.
        t->view_labels[t->view_count] = s->adaptive_label ? s->adaptive_label : "Adaptive";
        t->view_values[t->view_count++] = 2;
    }
    return true;
}

// Starts from a zeroed item, so choice_values stays null for entries other than view mode.
DorvikRuntimeUiItem catalogue_item(const Entry& e, const DorvikRuntimeUiStandardSpec* s, const Tables& t) {
    DorvikRuntimeUiItem it{};
    it.id = e.id;
    it.path = e.section;
    it.label = e.label;
    it.help = e.help;
    it.kind = e.kind;
    it.min = e.min;
    it.max = entry_max(e, s);
    it.step = e.step;
    it.choice_labels = e.choices;
    it.choice_count = e.choice_count;
    // The view mode's choices depend on the spec, so the catalogue leaves them null and the built
    // tables are attached here. The maximum stays 2, the highest value, even when fewer choices
    // are offered.
    if (e.bit == kRuntimeUiStdViewMode) {
        it.choice_labels = t.view_labels;
        it.choice_values = t.view_values;
        it.choice_count = t.view_count;
    }
    return it;
}

}  // namespace

extern "C" DorvikRuntimeUi* dorvik_runtime_ui_create_standard(const DorvikRuntimeUiStandardSpec* s) {
    if (!s) return nullptr;
    const uint64_t flags = s->item_flags;
    const size_t extras = s->extra_items ? s->extra_count : 0;
    // An upper bound, one slot per flag bit plus one for the second menu-look row. With only that
    // flag set it is 1 + 1 = 2. Bits without a catalogue row just leave slots unused, as
    // item_count is taken from n.
    const size_t capacity = static_cast<size_t>(__builtin_popcountll(flags)) +
                            ((flags & kRuntimeUiStdMenuLook) ? 1 : 0) + s->extra_count;
    if (capacity == 0) return nullptr;
    Tables t;
    t.items = static_cast<DorvikRuntimeUiItem*>(std::calloc(capacity, sizeof(DorvikRuntimeUiItem)));
    bool ok = t.items != nullptr;
    if (ok && (flags & (kRuntimeUiStdReturnToLauncher | kRuntimeUiStdQuit))) {
        // Same length as the items and read by the same index. calloc leaves null for entries
        // without a prompt, which includes the extra items.
        t.confirms = static_cast<const char**>(std::calloc(capacity, sizeof(const char*)));
        ok = t.confirms != nullptr;
    }
    if (ok && (flags & kRuntimeUiStdViewMode)) ok = build_view_modes(s, &t);
    if (!ok) {
        t.release();
        return nullptr;
    }
    size_t n = 0;
    for (const Entry& e : kCatalogue) {
        if (!(flags & e.bit)) continue;
        // The array exists only when the launcher or quit flag is set, so an entry with a prompt
        // under another flag would need that condition widened. The write must come before n
        // advances, to share the item's index.
        if (e.confirm) t.confirms[n] = e.confirm;
        t.items[n++] = catalogue_item(e, s, t);
    }
    // Extra items follow the catalogue in the caller's order. This is a plain struct copy, so
    // strings they point to remain the caller's and must outlive their use by the menu.
    for (size_t i = 0; i < extras && n < capacity; ++i) t.items[n++] = s->extra_items[i];
    // Copies the caller's general settings, then replaces the item list; items set in the base are
    // ignored.
    DorvikRuntimeUiSpec spec = s->base;
    spec.items = t.items;
    spec.item_count = n;
    DorvikRuntimeUi* ui = dorvik_runtime_ui_create(&spec);
    if (!ui) {
        t.release();
        return nullptr;
    }
    // Ownership passes to the menu here, so release must not be called past this point.
    ui->owned_items = t.items;
    ui->owned_confirms = t.confirms;
    ui->owned_view_labels = t.view_labels;
    ui->owned_view_values = t.view_values;
    return ui;
}

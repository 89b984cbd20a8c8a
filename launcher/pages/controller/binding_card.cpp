// The binding card: the PlayStation gamepad and keyboard grids and the
// other profiles' grid with its auto map.
#include "launcher/pages/controller/binding_card.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/launcher_binds/launcher_binds.h"
#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/controller/capture.h"
#include "launcher/pages/controller/pad_labels.h"
#include "launcher/pages/pick_request.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Draws one player's input bindings as buttons and starts the captures that change them. A click
// here doesn't store the new key or button: it marks a capture as pending in the model, the
// capture hook stores the answer when an input event arrives, and a later frame draws the new
// text. The entry point picks one of three forms, and each lays its cells out through the same
// column-major grid. Between frames the file keeps the clock, the deadlines of the timed messages
// and the progress of an auto map, which the generic form moves forward by at most one item per
// frame.
constexpr int32_t kInputs = 24;
constexpr float kWide = 620.0f;
constexpr const char* kMapAllSuffix = " \xE2\x80\x94 Map All";

// Null means Dear ImGui's time. The deadlines below are points on whichever clock is in use, so
// swapping the clock doesn't convert deadlines already set.
double (*s_clock)(void) = nullptr;
// Each deadline is the moment its message disappears; the starting 0.0 shows nothing once the
// clock is at zero or later.
double s_profile_saved_until = 0.0;
double s_kb_profile_saved_until = 0.0;
double s_kb_profile_loaded_until = 0.0;
bool s_kb_profile_load_ok = false;
// Player index the running auto map belongs to, -1 when none runs. The card of another player
// neither advances the run nor shows its progress.
int32_t s_automap_player = -1;
// The next item to start, not the one being captured: it is raised as soon as a capture begins, so
// the pending item is this value minus one.
int32_t s_automap_i = -1;
// The hook's Escape count as last seen here; a different count means Escape was pressed during a
// capture since then.
uint32_t s_escapes_seen = 0;

double now() {
    return s_clock ? s_clock() : ImGui::GetTime();
}

const char* T(const char* text) {
    return launcher_i18n_text(text);
}

// A model without a profile id counts as not PlayStation and gets the generic form.
bool is_psx(const LauncherModel* m) {
    return m->profile_id && std::strcmp(m->profile_id, "psx") == 0;
}

// Gives "?" for a missing profile or an index outside its button list, so callers may loop over
// all 24 inputs even when the profile has fewer.
const char* input_name(const LauncherModel* m, int32_t input) {
    const LauncherSystemProfile* p = m->profile;
    if (!p || !p->pad_buttons || input < 0 || input >= p->pad_button_count) return "?";
    return p->pad_buttons[input].label;
}

// Measures the translated names, since those are what the cells draw; the label column then fits
// in every language.
float widest_name(const LauncherModel* m, int32_t count) {
    float w = 0.0f;
    for (int32_t i = 0; i < count; ++i) w = std::max(w, ImGui::CalcTextSize(T(input_name(m, i))).x);
    return w;
}

// Compares with the untranslated marker, so it has to be given the raw row text and not a string
// that went through T().
bool unbound(const char* text) {
    return !text[0] || std::strcmp(text, "(unbound)") == 0;
}

// The name padded to `width` (at least 6 pixels after it), then the cursor
// on the same line.
void muted_label(const LauncherTheme& t, const char* text, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
    // The gap fills up what the text leaves of the width: at width 110 a 60 pixel name gets a gap
    // of 50, a 108 pixel name the minimum of 6.
    ImGui::SameLine(0.0f, std::max(6.0f, width - ImGui::CalcTextSize(text).x));
}

// A button coloured as the accent while it captures.
bool capture_button(const char* label, const char* id, float width, bool live, const LauncherTheme& t) {
    if (live) {
        ImGui::PushStyleColor(ImGuiCol_Button, ruv(t.accent));
        ImGui::PushStyleColor(ImGuiCol_Text, ruv(t.text_on_accent));
    }
    char full[160];
    // Dear ImGui takes the ID from the part starting at "###", so the button keeps its identity
    // when its label changes from a key name to the capture prompt. Cells reuse the same short
    // ids; the PushID in grid() keeps them apart.
    std::snprintf(full, sizeof full, "%s###%s", label, id);
    const bool clicked = launcher_button(full, ImVec2(width, 0));
    if (live) ImGui::PopStyleColor(2);
    return clicked;
}

// Call it after the capture has begun. If the pad still has something held, such as the button
// that pressed this one, the flag makes the hook ignore pad input until the pad is at rest;
// otherwise that held input could become the binding.
void hold_until_rest(LauncherModel* m) {
    if (m->capture_active && !launcher_input_gamepad_at_rest(capture_player_pad(m))) m->capture_wait_release = 1;
}

// Column-major cells: row r of column c holds item c * rows + r.
template <class Cell>
void grid(const char* id, int32_t count, int32_t columns, float column_width, Cell cell) {
    // Rounds up so that leftover items get a row: 24 items in 3 columns give 8 rows, and the first
    // row shows items 0, 8 and 16. With 10 items there are 4 rows, and the last column holds items
    // 8 and 9 above two empty cells.
    const int32_t rows = (count + columns - 1) / columns;
    if (!ImGui::BeginTable(id, columns, ImGuiTableFlags_SizingFixedFit)) return;
    for (int32_t c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column_width);
    for (int32_t r = 0; r < rows; ++r) {
        ImGui::TableNextRow();
        for (int32_t c = 0; c < columns; ++c) {
            ImGui::TableNextColumn();
            const int32_t item = c * rows + r;
            if (item >= count) continue;
            // The item number scopes the ids inside the cell, so it must surround the whole
            // callback.
            ImGui::PushID(item);
            cell(item);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

void timed_line(const LauncherTheme& t, double until, const char* text) {
    if (now() < until) ImGui::TextColored(ruv(t.accent_text), "%s", T(text));
}

// ---- PlayStation gamepad grid ----

bool pad_capture_here(const LauncherModel* m) {
    // Assist Tools shortcuts use the same capture fields, with capture_button as a shortcut index.
    // Without the last test a shortcut capture would light up the input of the same number here.
    return m->capture_active && m->capture_pad && !m->assist_capture;
}

void psx_pad_cell(LauncherModel* m, const LauncherTheme& t, int32_t p, int32_t input, float label_w) {
    muted_label(t, T(input_name(m, input)), label_w);
    const bool live = pad_capture_here(m) && m->capture_button == input;
    const char* row = m->player[p].pad_row[input];
    const char* label = live ? T(m->capture_wait_release ? "[ release button... ]" : "[ press a button... ]")
                        : unbound(row) ? T("(unbound)")
                                       : row;
    if (!capture_button(label, "pad", 140.0f, live, t)) return;
    // A click on one cell ends a running Map All. Left set, the flag would make the hook advance
    // to the next input after this answer instead of ending the capture.
    m->map_all_active = 0;
    m->capture_wait_release = 0;
    launcher_model_begin_pad_capture(m, input);
    hold_until_rest(m);
}

void psx_gamepad_form(LauncherModel* m, const LauncherTheme& t, int32_t player, bool wide) {
    char title[64];
    // The format string itself is translated, so a translation has to keep the same conversions in
    // the same order. The same holds for the other translated formats in this file.
    std::snprintf(title, sizeof title, T("GAMEPAD BINDINGS - PLAYER %d"), player + 1);
    ImGui::TextColored(ruv(t.accent_text), "%s", title);
    const float label_w = std::max(90.0f, widest_name(m, kInputs) + 20.0f);
    // The 6 pixels added and the 16 per column allow for gaps. With a 90 pixel label a column
    // takes 246, so 600 pixels give 606 / 246 = 2 columns and 800 give 3; the clamp keeps at least
    // one on a very narrow card.
    const int32_t cols = std::clamp(static_cast<int32_t>((ImGui::GetContentRegionAvail().x + 6.0f) /
                                                         (label_w + 140.0f + 16.0f)),
                                    1, 3);
    // The grid position goes through the order table to get the input index. Captures and row
    // lookups use that input index, never the position on screen.
    grid("psx_pad_binds", kInputs, cols, label_w + 140.0f,
         [&](int32_t i) { psx_pad_cell(m, t, player, kPsxGamepadBindOrder[i], label_w); });
    if (launcher_button(T("Map All Bindings"))) {
        m->capture_wait_release = 0;
        launcher_model_begin_map_all(m);
        hold_until_rest(m);
    }
    ImGui::SameLine();
    // The launcher_binds calls count players from 1, while the card and the model's arrays count
    // from 0.
    if (launcher_button(T("Reset to Defaults"))) launcher_binds_reset_player(m, m->config_player + 1);
    // Puts the 120 pixel button against the right edge. On a narrow card the call is skipped and
    // the button falls onto the next line.
    if (wide) ImGui::SameLine(ImGui::GetContentRegionMax().x - 120.0f);
    if (launcher_button(T("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_gamepad(m, player + 1);
        s_profile_saved_until = now() + 2.5;
    }
    if (pad_capture_here(m)) {
        char line[192];
        const char* suffix = m->map_all_active ? kMapAllSuffix : "";
        if (m->capture_wait_release)
            std::snprintf(line, sizeof line, T("Release Button (Esc cancels, Backspace unbinds)%s"), suffix);
        else
            std::snprintf(line, sizeof line, T("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          T(input_name(m, m->capture_button)), suffix);
        ImGui::TextColored(ruv(t.warning), "%s", line);
    }
    timed_line(t, s_profile_saved_until, "Input Profile Saved!");
}

// ---- PlayStation keyboard grid ----

const char* slot_text(const LauncherModel* m, int32_t p, int32_t input, int32_t slot) {
    return slot == 0 ? m->player[p].key_row[input] : m->player[p].alt_key_row[input];
}

// The other slots of the player holding the same key, by input name, ", "
// joined and cut at 160 characters; how many.
int32_t also_bound(const LauncherModel* m, int32_t p, int32_t input, int32_t slot, std::string* names) {
    // The match is on displayed text, so the caller has to rule out an unbound slot first, or
    // every empty slot would count as a duplicate of the others.
    const char* key = slot_text(m, p, input, slot);
    int32_t n = 0;
    for (int32_t i = 0; i < kInputs; ++i)
        for (int32_t s = 0; s < 2; ++s) {
            // Skips just the slot being asked about. The other slot of the same input still
            // counts, so one key in both slots of an input is reported under that input's own
            // name.
            if ((i == input && s == slot) || std::strcmp(slot_text(m, p, i, s), key) != 0) continue;
            if (names) {
                if (n > 0) *names += ", ";
                *names += T(input_name(m, i));
            }
            ++n;
        }
    if (names && names->size() > 160) names->resize(160);
    return n;
}

bool key_capture_here(const LauncherModel* m) {
    return m->capture_active && !m->capture_pad && !m->assist_capture;
}

// Draws one key button and handles its clicks and tooltip. A duplicate within the same player
// turns the text to the warning colour, while an empty alternate slot shows a muted dash so that
// it stands back from the primary one.
void key_slot(LauncherModel* m, const LauncherTheme& t, int32_t p, int32_t input, int32_t slot) {
    const char* text = slot_text(m, p, input, slot);
    const bool bound = !unbound(text);
    const bool live = key_capture_here(m) && m->capture_button == input && m->capture_second_slot == slot;
    std::string others;
    const bool twice = bound && also_bound(m, p, input, slot, &others) > 0;
    const char* label = live ? T("[ press... ]") : bound ? text : slot == 0 ? T("(unbound)") : "-";
    const bool muted = !live && !bound && slot == 1;
    // Pushed before capture_button so that the colours of a live capture, pushed inside it, win.
    // The pop below repeats the same condition to keep the style stack balanced.
    if (muted || twice) ImGui::PushStyleColor(ImGuiCol_Text, ruv(muted ? t.text_muted : t.warning));
    const bool clicked = capture_button(label, slot == 0 ? "primary" : "alternate", 112.0f, live, t);
    if (muted || twice) ImGui::PopStyleColor();
    if (clicked) {
        m->map_all_active = 0;
        launcher_model_begin_capture_slot(m, input, slot);
        return;
    }
    // Hover refers to the last item submitted, so no other widget may be drawn between the button
    // and this test.
    if (!ImGui::IsItemHovered() || live) return;
    // Right-click clears the slot by storing code 0, but not while a capture is pending, since
    // that capture may be for this very slot.
    if (bound && !m->capture_active && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        launcher_binds_set_button_slot(m, m->config_player + 1, input, slot, 0);
        return;
    }
    const char* which = T(slot == 0 ? "Primary" : "Alternate");
    const char* key = bound ? text : T("(unbound)");
    if (twice)
        ImGui::SetTooltip(T("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to "
                            "clear"),
                          which, key, others.c_str());
    else
        ImGui::SetTooltip(T("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), which, key);
}

void psx_keyboard_form(LauncherModel* m, const LauncherTheme& t, int32_t player, bool wide) {
    char title[64];
    std::snprintf(title, sizeof title, T("KEYBOARD BINDINGS - PLAYER %d"), player + 1);
    ImGui::TextColored(ruv(t.accent_text), "%s", title);
    const char* hint = T("(click to rebind, right-click to clear; yellow = bound more than once)");
    const float hint_w = ImGui::CalcTextSize(hint).x;
    ImGui::SameLine(0, ImGui::CalcTextSize("  ").x);
    // The width is what remains on the title's line after SameLine. When the hint doesn't fit
    // there, it moves to a line of its own and wraps.
    if (ImGui::GetContentRegionAvail().x < hint_w + 16.0f) ImGui::NewLine();
    ImGui::PushStyleColor(ImGuiCol_Text, ruv(t.text_muted));
    ImGui::TextWrapped("%s", hint);
    ImGui::PopStyleColor();
    const float label_w = std::max(90.0f, widest_name(m, kInputs) + 20.0f);
    const int32_t cols = std::clamp(static_cast<int32_t>((ImGui::GetContentRegionAvail().x + 6.0f) /
                                                         (label_w + 224.0f + 6.0f + 16.0f)),
                                    1, 3);
    // A column holds the label, two 112 pixel key buttons and the 6 pixels between them; the width
    // has to agree with the sizes used in key_slot and with the column count above.
    grid("psx_key_binds", kInputs, cols, label_w + 224.0f + 6.0f, [&](int32_t i) {
        const int32_t input = kPsxGamepadBindOrder[i];
        muted_label(t, T(input_name(m, input)), label_w);
        key_slot(m, t, player, input, 0);
        ImGui::SameLine(0, 6.0f);
        key_slot(m, t, player, input, 1);
    });
    if (launcher_button(T("Map All Bindings"))) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (launcher_button(T("Reset to Defaults"))) launcher_binds_reset_player(m, m->config_player + 1);
    const float right = ImGui::GetContentRegionMax().x;
    // Leaves room for two 120 pixel buttons and the gap between them. With the right edge at 800
    // and a spacing of 8, Load Profile runs from 552 to 672 and Save Profile from 680 to 800.
    if (wide) ImGui::SameLine(right - 240.0f - ImGui::GetStyle().ItemSpacing.x);
    // The callback copies the model pointer and the player index, so the chosen file goes to the
    // player whose card opened the picker even if another one is being configured by then. The
    // model has to outlive the picker.
    if (launcher_button(T("Load Profile"), ImVec2(120, 0)))
        ui_pick_file(m, T("Load keyboard profile"), {"*.ini"}, T("Keybinds profile (*.ini)"),
                     [m, player](const char* path) { binding_card_keyboard_profile_chosen(m, player, path); });
    if (wide) ImGui::SameLine(right - 120.0f);
    if (launcher_button(T("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_keyboard(m, player + 1);
        s_kb_profile_saved_until = now() + 2.5;
    }
    if (key_capture_here(m)) {
        char line[192];
        std::snprintf(line, sizeof line, T("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      T(m->capture_second_slot ? "an alternate key / mouse button" : "a key"),
                      T(input_name(m, m->capture_button)), m->map_all_active ? kMapAllSuffix : "");
        ImGui::TextColored(ruv(t.warning), "%s", line);
    }
    timed_line(t, s_kb_profile_saved_until, "Input Profile Saved!");
    // Success and failure share one deadline; the flag stored with it picks the line, so a newer
    // load replaces the message of the previous one.
    if (now() < s_kb_profile_loaded_until) {
        if (s_kb_profile_load_ok) ImGui::TextColored(ruv(t.accent_text), "%s", T("Input Profile Loaded!"));
        else ImGui::TextColored(ruv(t.warning), "%s", T("Not a keybinds profile; keys unchanged."));
    }
}

// ---- Other profiles ----

bool profile_has_pad_binds(const LauncherModel* m) {
    static constexpr const char* kPadProfiles[] = {"snes", "n64", "genesis"};
    for (const char* id : kPadProfiles)
        if (m->profile_id && std::strcmp(m->profile_id, id) == 0) return true;
    return false;
}

// Clears just the run's own state. A capture that is still pending stays pending, so the cancel
// button also cancels it in the model.
void stop_automap() {
    s_automap_player = s_automap_i = -1;
}

// The layout choices of one frame, worked out once in generic_form and shared by the cells and the
// auto map, so that both agree on whether a pad or a key is being asked for.
struct GenericLook {
    int32_t player;
    int32_t slots;
    bool pad_cells;
    float label_w;
};

// A cell takes one of three shapes: two key buttons, one pad button or one key button. The
// single-button shapes read the settings record when the host keeps the bindings there, and the
// player's view rows otherwise.
void generic_cell(LauncherModel* m, const LauncherTheme& t, const GenericLook& g, int32_t input) {
    muted_label(t, T(input_name(m, input)), g.label_w);
    const LauncherPlayerView& view = m->player[g.player];
    const DorvikLauncherCSettings& s = m->settings;
    const bool host = m->settings_binds;
    if (g.slots > 1) {
        // The view has a primary and an alternate row, so two buttons are the most a cell can show
        // whatever the profile asks for.
        for (int32_t slot = 0; slot < g.slots && slot < 2; ++slot) {
            if (slot > 0) ImGui::SameLine(0, 6.0f);
            // The slot has to match as well, or both buttons of the cell would show the prompt.
            const bool live = key_capture_here(m) && m->capture_button == input && m->capture_second_slot == slot;
            const char* text = slot == 0 ? view.key_row[input] : view.alt_key_row[input];
            const char* label = live ? T("[ press a key... ]") : unbound(text) ? T("(unbound)") : text;
            if (capture_button(label, slot == 0 ? "k0" : "k1", 118.0f, live, t))
                launcher_model_begin_capture_slot(m, input, slot);
        }
        return;
    }
    char text[96];
    if (g.pad_cells) {
        const bool live = pad_capture_here(m) && m->capture_button == input;
        if (host) settings_pad_label(s.PadBinds[g.player][input], text, sizeof text);
        else std::snprintf(text, sizeof text, "%s", unbound(view.pad_row[input]) ? T("(unbound)") : view.pad_row[input]);
        if (capture_button(live ? T("[ press a button... ]") : text, "pad", 160.0f, live, t))
            launcher_model_begin_pad_capture(m, input);
        return;
    }
    const bool live = key_capture_here(m) && m->capture_button == input;
    if (host) {
        const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(s.KeyBinds[g.player][input]));
        // Code 0 means no key, and SDL returns an empty name for a scancode it has no name for;
        // both show as unbound.
        std::snprintf(text, sizeof text, "%s", s.KeyBinds[g.player][input] > 0 && name && *name ? name : T("(unbound)"));
    } else {
        std::snprintf(text, sizeof text, "%s", unbound(view.key_row[input]) ? T("(unbound)") : view.key_row[input]);
    }
    if (capture_button(live ? T("[ press a key... ]") : text, "key", 160.0f, live, t))
        launcher_model_begin_capture(m, input);
}

// One step of a running auto map: Escape stops it; with nothing pending
// the next item's capture starts (after the pad is at rest).
void automap_step(LauncherModel* m, const GenericLook& g, int32_t count, bool* waiting) {
    *waiting = false;
    // Escape is looked for in two places. During a capture the hook answers the key and raises its
    // count; between captures the hook leaves it alone, and Dear ImGui's key state shows it.
    const uint32_t escapes = capture_escape_count();
    if (escapes != s_escapes_seen || ImGui::IsKeyPressed(ImGuiKey_Escape, true)) {
        s_escapes_seen = escapes;
        stop_automap();
        return;
    }
    // The current item is still waiting for its answer. This is tested before the end of the list,
    // so the last item can be answered before the run stops.
    if (m->capture_active) return;
    if (s_automap_i >= count) {
        stop_automap();
        return;
    }
    if (g.pad_cells) {
        const uint32_t pad = capture_player_pad(m);
        // The input that answered the previous item may still be held. Starting now could let a
        // stick that is still moving back fill the next item too, so the step is retried each
        // frame until the pad rests.
        if (pad != 0 && !launcher_input_gamepad_at_rest(pad)) {
            *waiting = true;
            return;
        }
        launcher_model_begin_pad_capture(m, s_automap_i);
    } else {
        launcher_model_begin_capture(m, s_automap_i);
    }
    ++s_automap_i;
}

void generic_form(LauncherModel* m, const LauncherTheme& t, int32_t player) {
    launcher_binds_refresh(m);
    const bool host = m->settings_binds;
    // The settings record holds one key per input, so host-kept bindings get a single slot.
    // Elsewhere the profile decides, with at least one.
    const int32_t slots = host ? 1 : std::max(1, m->profile ? m->profile->key_slots : 1);
    const bool input_title = host || profile_has_pad_binds(m);
    const GenericLook g{player, slots,
                        input_title && m->settings.SourceP[player] == LAUNCHER_SOURCE_GAMEPAD,
                        std::max(70.0f, widest_name(m, kInputs) + 20.0f)};
    char title[64];
    std::snprintf(title, sizeof title, T(input_title ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                  player + 1);
    ImGui::TextColored(ruv(t.accent_text), "%s", title);
    const int32_t count = std::clamp(launcher_model_active_button_count(m, player), 0, kInputs);
    // The total includes a 16 pixel gap that is taken off again for the column width. With a 70
    // pixel label a cell takes 246 with one slot and 328 with two, so 1000 pixels hold 4 or 3
    // columns.
    const float cell = slots == 1 ? g.label_w + 160.0f + 16.0f : g.label_w + 118.0f + 6.0f + 118.0f + 16.0f;
    const int32_t cols = std::clamp(static_cast<int32_t>(ImGui::GetContentRegionAvail().x / cell), 1, 4);
    grid("binds", count, cols, cell - 16.0f, [&](int32_t i) { generic_cell(m, t, g, i); });
    bool waiting = false;
    // Runs before `running` is read, so a run that ends in this frame already shows the start
    // button again and no progress line.
    if (s_automap_player == player && s_automap_i >= 0) automap_step(m, g, count, &waiting);
    const bool running = s_automap_player == player && s_automap_i >= 0;
    if (launcher_button(T(running ? "Cancel Auto Map" : "Auto Map All"))) {
        if (running) {
            stop_automap();
            launcher_model_cancel_capture(m);
        } else {
            // Nothing is captured yet: the next frame's step starts item 0. Taking over the
            // current Escape count keeps earlier presses from stopping the new run at once.
            s_automap_i = 0;
            s_automap_player = player;
            s_escapes_seen = capture_escape_count();
        }
    }
    ImGui::SameLine();
    if (launcher_button(T("Reset to Defaults"))) {
        // The model's own reset takes the player index from 0, the launcher_binds one the number
        // from 1.
        if (host) launcher_model_reset_player_bindings(m, m->config_player);
        else launcher_binds_reset_player(m, m->config_player + 1);
    }
    // The index is tested again because `running` was read before the button: a click on Cancel
    // Auto Map in this frame has already set it to -1.
    if (running && s_automap_i >= 0) {
        if (waiting) {
            ImGui::TextColored(ruv(t.warning), "%s", T("Auto Map - release the controller to continue"));
        } else {
            char line[160];
            // The index has already moved past the pending item, so it equals that item's number
            // counted from 1: after item 0 starts it is 1 and the line reads 1 of the count, with
            // the name of item 0. The floor of 1 keeps step - 1 from going negative.
            const int32_t step = std::max(1, s_automap_i);
            std::snprintf(line, sizeof line, T("Auto Map %d/%d - press %s%s"), step, count,
                          T(input_name(m, step - 1)), g.pad_cells ? T(" on the controller") : "");
            ImGui::TextColored(ruv(t.accent), "%s", line);
        }
    } else if (m->capture_active && !m->assist_capture) {
        ImGui::TextColored(ruv(t.warning), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
    }
}

}  // namespace

void binding_card_keyboard_profile_chosen(LauncherModel* m, int32_t player, const char* path) {
    if (!m || !path) return;
    // A result of 0 means the file was not taken as a keybinds profile; the flag selects the
    // failure line in the keyboard form.
    s_kb_profile_load_ok = launcher_binds_load_psx_keyboard(m, player + 1, path) != 0;
    s_kb_profile_loaded_until = now() + 3.0;
}

void binding_card_set_clock(double (*clock)(void)) {
    s_clock = clock;
}

// Accepts any player index by clamping it and falls back to the launcher's global theme when none
// is given. The width is measured inside the child window, because its border and padding reduce
// the space the forms really have.
extern "C" void cfg_card_binds(LauncherModel* m, const LauncherTheme* theme, int32_t player) {
    if (!m) return;
    const LauncherTheme& t = theme ? *theme : *g_th;
    player = std::clamp(player, 0, kLauncherPlayers - 1);
    ImGui::BeginChild("cfg_binds", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    const bool wide = ImGui::GetContentRegionAvail().x >= kWide;
    if (!is_psx(m)) {
        generic_form(m, t, player);
    } else if (m->settings.SourceP[player] == LAUNCHER_SOURCE_GAMEPAD && m->settings.GuidP[player][0]) {
        psx_gamepad_form(m, t, player, wide);
    } else {
        psx_keyboard_form(m, t, player, wide);
    }
    // Dear ImGui needs EndChild after every BeginChild whatever that returned, so none of the
    // forms may leave this function early.
    ImGui::EndChild();
}

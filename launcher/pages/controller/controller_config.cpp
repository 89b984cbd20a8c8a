/*
 * Draws the controller configuration page and builds the gamepad lists that the source combos
 * show. Each frame panel_controller_config_draw clamps the configured player, has a missing
 * PlayStation pad name filled in, draws the player buttons and lays the cards out in one or two
 * columns. A pick in a source list is written to the model, and the console profile then decides
 * whether a saved pad profile is applied and whether the bindings are refreshed. The choice itself
 * is read back from the model's settings on the next frame. Only the rename buffers, their open
 * flags and the end time of the N64 saved notice live here between frames.
 */
#include "launcher/pages/controller/controller_config.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/launcher_binds/launcher_binds.h"
#include "host/launcher_binds/pad_profiles.h"
#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/controller/assist_tools.h"
#include "launcher/pages/controller/binding_card.h"
#include "launcher/pages/controller/other_consoles.h"
#include "launcher/pages/mods/mod_options.h"
#include "launcher/pages/settings/psx_cards.h"
#include "launcher/pages/settings/settings_rows.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/launcher_gamepads.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

constexpr const char* kGunconTip =
    "Namco GunCon light gun, aimed with the mouse. Trigger: left button. A: right button. B: middle button. Hold "
    "side button 4 (or aim outside the picture) to shoot off-screen.";
constexpr const char* kProfileTip =
    "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
// Must equal the array size in the declaration of cfg_pad_entries, because add_entry checks its
// writes against this constant and not against the caller's array.
constexpr int32_t kMaxEntries = 32;

// One buffer per console profile, shared by all players and seeded when the rename button is
// pressed. Each has to stay 64 bytes, since rename_modal passes that size to InputText as a
// literal.
char s_rename_buf[64];
char s_snes_rename_buf[64];
char s_n64_rename_buf[64];
bool s_rename_open = false;
bool s_snes_rename_open = false;
bool s_n64_rename_open = false;
// In seconds on the ImGui::GetTime clock. Zero lies in the past, so the notice is hidden at start.
double s_n64_saved_until = 0.0;

const char* tr(const char* text) {
    return launcher_i18n_text(text);
}

// A model without a profile id matches no profile, so the console-specific branches are all
// skipped.
bool profile_is(const LauncherModel* m, const char* id) {
    return m->profile_id && std::strcmp(m->profile_id, id) == 0;
}

int32_t source_of(const LauncherModel* m, int32_t p) {
    return m->settings.SourceP[std::clamp(p, 0, kLauncherPlayers - 1)];
}

// Only the source lookup clamps the index. GuidP is indexed with p as given, so callers pass a
// player already in range. A gamepad source with an empty GUID counts as no identified pad.
bool pad_with_guid(const LauncherModel* m, int32_t p) {
    return source_of(m, p) == LAUNCHER_SOURCE_GAMEPAD && m->settings.GuidP[p][0];
}

bool paired(const LauncherModel* m) {
    return launcher_model_mouse_pair_port(m) != 0;
}

// The seat is compared only while a pairing is active, so without one no player is treated as the
// pad seat.
bool is_pad_seat(const LauncherModel* m, int32_t player) {
    return paired(m) && player == launcher_model_mouse_pair_pad_seat(m);
}

int32_t visible_players(const LauncherModel* m) {
    // At least one player is reported even if the model counts none, which keeps the first player
    // button enabled.
    return std::clamp(launcher_model_visible_player_count(m), 1, kLauncherPlayers);
}

// Another visible player already holds a pointer source.
bool pointer_taken(const LauncherModel* m, int32_t player) {
    for (int32_t q = 0; q < visible_players(m); ++q)
        if (q != player && launcher_model_source_is_pointer(source_of(m, q))) return true;
    return false;
}

// Another visible player's gamepad has this GUID.
bool pad_taken(const LauncherModel* m, int32_t player, const char* guid) {
    for (int32_t q = 0; q < visible_players(m); ++q)
        if (q != player && pad_with_guid(m, q) && std::strcmp(m->settings.GuidP[q], guid) == 0) return true;
    return false;
}

// Returns a pointer into g_pads, not a copy, or null when the GUID is empty or not connected. With
// two pads of the same GUID the first one wins.
const LauncherGamepadInfo* connected_pad(const char* guid) {
    for (int32_t i = 0; i < g_pad_count; ++i)
        if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    return nullptr;
}

bool listed(const CfgPadEntry* out, int32_t n, const char* guid) {
    for (int32_t i = 0; i < n; ++i)
        if (std::strcmp(out[i].guid, guid) == 0) return true;
    return false;
}

bool add_entry(CfgPadEntry* out, int32_t& n, const char* guid, const char* name, int32_t instance, bool connected) {
    // A full list drops the entry and leaves n unchanged.
    if (n >= kMaxEntries) return false;
    CfgPadEntry& e = out[n++];
    std::snprintf(e.guid, sizeof e.guid, "%s", guid);
    // A missing, empty or generic "Gamepad" name becomes "Controller". Both strings are cut to the
    // entry's fields, so a name keeps at most 63 bytes.
    std::snprintf(e.name, sizeof e.name, "%s", !name || !*name || std::strcmp(name, "Gamepad") == 0 ? "Controller" : name);
    e.instance = instance;
    e.connected = connected;
    return true;
}

// Sets the source of the list's player: player 1's primary form in mode 1.
void set_source(LauncherModel* m, int32_t player, int32_t mode, int32_t source, int32_t instance = 0,
                const char* name = nullptr, const char* guid = nullptr) {
    // In primary form the player argument is not passed on: the model call works out where player
    // 1's source goes. Every other form writes to the given player.
    if (mode == SOURCE_LIST_PRIMARY) launcher_model_set_primary_source(m, source, instance, name, guid);
    else launcher_model_set_source(m, player, source, instance, name, guid);
}

void refresh_psx(LauncherModel* m) {
    if (profile_is(m, "psx")) launcher_binds_refresh(m);
}

// The source is stored first because the profile calls receive only the model and a player, not
// the chosen pad. Mind the numbering: the PlayStation call takes the zero-based player, the SNES
// call the one-based number. For N64 a pick only refreshes the bindings, and other profiles get
// neither step.
void pick_pad(LauncherModel* m, int32_t player, int32_t mode, const CfgPadEntry& e) {
    set_source(m, player, mode, LAUNCHER_SOURCE_GAMEPAD, e.instance, e.name, e.guid);
    if (profile_is(m, "psx")) {
        launcher_binds_apply_psx_pad_profile(m, player);
        launcher_binds_refresh(m);
    } else if (profile_is(m, "snes")) {
        launcher_binds_apply_snes_pad_profile(m, player + 1);
        launcher_binds_refresh(m);
    } else if (profile_is(m, "n64")) {
        launcher_binds_refresh(m);
    }
}

// The NES profile lists the connected pads by name and nothing else.
void nes_pads(LauncherModel* m, int32_t player, int32_t mode) {
    if (g_pad_count <= 0) {
        ImGui::Selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
        return;
    }
    for (int32_t i = 0; i < g_pad_count; ++i) {
        const LauncherGamepadInfo& pad = g_pads[i];
        // Compares the device id as well as the GUID, so that of two identical pads sharing a GUID
        // only the one in use is marked. Unlike gamepad_sources, this list does not grey out pads
        // that other players hold.
        const bool selected = pad_with_guid(m, player) && std::strcmp(m->settings.GuidP[player], pad.guid) == 0 &&
                              m->player[player].pad_device_id == static_cast<int32_t>(pad.id);
        // Pads can share a name, and the label is also the ImGui id, so the index keeps the rows
        // apart.
        ImGui::PushID(i);
        if (ImGui::Selectable(pad.name, selected))
            set_source(m, player, mode, LAUNCHER_SOURCE_GAMEPAD, static_cast<int32_t>(pad.id), pad.name, pad.guid);
        ImGui::PopID();
    }
}

void pointer_sources(LauncherModel* m, int32_t player, int32_t mode) {
    // A pointer source belongs to one visible player at a time. While another player holds the
    // mouse or the GunCon, both rows are greyed out here.
    const bool taken = pointer_taken(m, player);
    // With a pairing active, the primary list marks PS1 Mouse as chosen whatever the player's
    // stored source is, and GunCon is never marked.
    const bool pair = mode == SOURCE_LIST_PRIMARY && paired(m);
    const int32_t source = source_of(m, player);
    const ImGuiSelectableFlags off = taken ? ImGuiSelectableFlags_Disabled : 0;
    if (launcher_model_mouse_source_available(m)) {
        if (ImGui::Selectable(tr("PS1 Mouse"), pair || source == LAUNCHER_SOURCE_MOUSE, off)) {
            set_source(m, player, mode, LAUNCHER_SOURCE_MOUSE);
            refresh_psx(m);
        }
    }
    if (launcher_model_guncon_source_available(m)) {
        if (ImGui::Selectable(tr("GunCon"), !pair && source == LAUNCHER_SOURCE_GUNCON, off)) {
            set_source(m, player, mode, LAUNCHER_SOURCE_GUNCON);
            refresh_psx(m);
        }
        // Without this flag a greyed-out row would not count as hovered, and the explanation would
        // vanish just when the row cannot be picked.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(360.0f);
            ImGui::TextUnformatted(tr(kGunconTip));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
}

void keyboard_sources(LauncherModel* m, int32_t player, int32_t mode) {
    const bool keyboard = source_of(m, player) == LAUNCHER_SOURCE_KEYBOARD;
    // Player 1's own list splits the keyboard into two rows when the profile offers a mouse. Both
    // mean the keyboard source; MousePaired tells which is marked, and the model call receives 1
    // or 0 accordingly.
    if (mode == SOURCE_LIST_PLAYER && player == 0 && m->offers_mouse) {
        if (ImGui::Selectable(tr("Keyboard + Mouse"), keyboard && m->settings.MousePaired)) {
            launcher_model_set_mouse_source(m, 1);
            refresh_psx(m);
        }
        if (ImGui::Selectable(tr("Keyboard"), keyboard && !m->settings.MousePaired)) {
            launcher_model_set_mouse_source(m, 0);
            refresh_psx(m);
        }
        return;
    }
    // In the primary list an active pairing is shown as PS1 Mouse, so the keyboard must not be
    // marked beside it.
    const bool selected = keyboard && !(mode == SOURCE_LIST_PRIMARY && paired(m));
    if (ImGui::Selectable(tr("Keyboard"), selected)) {
        set_source(m, player, mode, LAUNCHER_SOURCE_KEYBOARD);
        refresh_psx(m);
    }
}

void gamepad_sources(LauncherModel* m, int32_t player, int32_t mode) {
    CfgPadEntry entries[kMaxEntries];
    const int32_t n = cfg_pad_entries(m, player, entries);
    const bool pair = mode == SOURCE_LIST_PRIMARY && paired(m);
    for (int32_t i = 0; i < n; ++i) {
        const CfgPadEntry& e = entries[i];
        char label[96];
        if (e.connected) std::snprintf(label, sizeof label, "%s", e.name);
        else std::snprintf(label, sizeof label, "%s %s", e.name, tr("(disconnected)"));
        // The GUID alone identifies a row, because cfg_pad_entries lists each GUID once. A
        // connected and an absent pad are therefore marked in the same way.
        const bool selected = !pair && pad_with_guid(m, player) && std::strcmp(m->settings.GuidP[player], e.guid) == 0;
        // A pad held by another visible player stays in the list but cannot be chosen. Sources of
        // players beyond the visible count do not block it.
        const ImGuiSelectableFlags flags = pad_taken(m, player, e.guid) ? ImGuiSelectableFlags_Disabled : 0;
        ImGui::PushID(i);
        if (ImGui::Selectable(label, selected, flags)) pick_pad(m, player, mode, e);
        ImGui::PopID();
    }
    if (n == 0) ImGui::Selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

void heading(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.accent_text), "%s", text);
}

// A rename modal: the prompt, a 64-character field, Cancel and OK.
void rename_modal(LauncherModel* m, int32_t player, const char* title, const char* prompt, const char* field,
                  char* buf, bool& open, void (*rename)(LauncherModel*, int, const char*)) {
    // The flag is the lasting state and the popup follows it: if the popup is closed by other
    // means while the flag is set, it opens again next frame. Clear the flag whenever the popup is
    // closed for good.
    if (open && !ImGui::IsPopupOpen(tr(title))) ImGui::OpenPopup(tr(title));
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(tr(title), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(tr(prompt));
    ImGui::SetNextItemWidth(320.0f);
    // Focus is requested on the first frame only. Doing it each frame would keep pulling the focus
    // back from the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText(field, buf, 64, ImGuiInputTextFlags_EnterReturnsTrue);
    bool close = launcher_button(tr("Cancel"), ImVec2(120, 0));
    ImGui::SameLine();
    ImGui::BeginDisabled(buf[0] == '\0');
    const bool ok = launcher_button(tr("OK"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter in the field works even while OK is greyed out, so the empty name has to be rejected
    // here too. In that case the modal stays open.
    if ((ok || enter) && buf[0]) {
        // The rename callbacks take the one-based player number.
        rename(m, player + 1, buf);
        close = true;
    }
    if (close) {
        open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void disabled_tip(const char* text) {
    // True only for a disabled item: the first test ignores the disabled state, the second fails
    // because of it. An enabled button therefore shows no tip, whereas hover_tip shows one in both
    // states.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && !ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", tr(text));
    }
}

void hover_tip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(text));
}

// "Rename Gamepad" beside the source combo; "Delete Gamepad" is drawn on
// the deadzone row.
void psx_rename_button(LauncherModel* m, int32_t player, float right) {
    ImGui::SameLine();
    // Places the 150-pixel button flush with the card's right edge, in the space cfg_card_source
    // keeps free when it computes the combo's width.
    ImGui::SetCursorPosX(right - 150.0f);
    ImGui::BeginDisabled(!pad_with_guid(m, player));
    if (launcher_button(tr("Rename Gamepad"), ImVec2(150, 30))) {
        std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->player[player].pad_name);
        s_rename_open = true;
    }
    ImGui::EndDisabled();
    disabled_tip("Choose a gamepad as the input source first.");
}

void psx_delete_button(LauncherModel* m, int32_t player, float right) {
    // Continues the line of the item drawn just before, so this has to be called directly after
    // the deadzone slider.
    ImGui::SameLine();
    ImGui::SetCursorPosX(right - 150.0f);
    ImGui::BeginDisabled(!pad_with_guid(m, player));
    if (launcher_button(tr("Delete Gamepad"), ImVec2(150, 30))) launcher_binds_delete_psx_gamepad(m, player + 1);
    ImGui::EndDisabled();
    disabled_tip("Choose a gamepad as the input source first.");
}

void snes_buttons(LauncherModel* m, int32_t player) {
    const bool pad = pad_with_guid(m, player);
    // The three profile actions need an identified pad, so they are greyed out as a group. The
    // rename modal is drawn after the group ends and on every frame, not only when the button is
    // pressed, since an ImGui popup has to be submitted for as long as it is open.
    ImGui::BeginDisabled(!pad);
    if (launcher_button(tr("Save Profile"))) launcher_binds_save_snes_gamepad(m, player + 1);
    hover_tip(kProfileTip);
    ImGui::SameLine();
    if (launcher_button(tr("Rename"))) {
        std::snprintf(s_snes_rename_buf, sizeof s_snes_rename_buf, "%s", m->player[player].pad_name);
        s_snes_rename_open = true;
    }
    ImGui::SameLine();
    if (launcher_button(tr("Delete Profile"), ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, player + 1);
    hover_tip("Forget this controller's saved profile. The mapping in use is not changed.");
    ImGui::EndDisabled();
    rename_modal(m, player, "Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                 s_snes_rename_buf, s_snes_rename_open, launcher_binds_rename_snes_gamepad);
}

void n64_buttons(LauncherModel* m, const LauncherTheme& t, int32_t player) {
    const bool pad = pad_with_guid(m, player);
    ImGui::BeginDisabled(!pad);
    if (launcher_button(tr("Save Profile"))) {
        launcher_binds_save_n64_gamepad(m, player + 1);
        // The notice stays for 2.5 seconds: a save at 10.0 shows it until 12.5. There is one timer
        // for all players, so it also shows after switching to another player within that time.
        s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    hover_tip(kProfileTip);
    ImGui::SameLine();
    if (launcher_button(tr("Rename Gamepad"))) {
        std::snprintf(s_n64_rename_buf, sizeof s_n64_rename_buf, "%s", m->player[player].pad_name);
        s_n64_rename_open = true;
    }
    ImGui::SameLine();
    if (launcher_button(tr("Delete Gamepad"))) launcher_binds_delete_n64_gamepad(m, player + 1);
    hover_tip("Forget this controller's saved mapping, name and deadzone.");
    ImGui::EndDisabled();
    if (ImGui::GetTime() < s_n64_saved_until) heading(t, tr("Input Profile Saved!"));
    rename_modal(m, player, "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_buf,
                 s_n64_rename_open, launcher_binds_rename_n64_gamepad);
}

void deadzone_slider(LauncherModel* m, int32_t player, float width) {
    int32_t value = m->settings.Deadzone[player];
    // The slider normally ends at 50 but widens to 100 when the stored value is above that. A
    // stored 60 gives 0 to 100 and is kept; once it is dragged to 50 or less, the next frame
    // offers 0 to 50 again.
    const int32_t top = value > 50 ? 100 : 50;
    ImGui::SetNextItemWidth(width);
    // AlwaysClamp also limits a number typed into the slider, which ImGui would otherwise accept
    // outside the range.
    if (ImGui::SliderInt("##dz", &value, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, player, std::clamp(value, 0, top));
}

void gap(const LauncherTheme& t) {
    ImGui::Dummy(ImVec2(0.0f, t.gap * 0.5f));
}

// The player buttons: eight, enabled below the visible count.
void player_row(LauncherModel* m, const LauncherTheme& t, int32_t current) {
    ImGui::PushID("cfgtabs");
    const float avail = ImGui::GetContentRegionAvail().x;
    // Subtracts seven 4-pixel gaps for eight buttons, or three for four. A width of 732 gives
    // exactly 88 and keeps one row; 731 falls just below, so the buttons go into two rows of four,
    // each 179.75 wide.
    float w = (avail - 28.0f) / 8.0f;
    const int32_t per_row = w < 88.0f ? 4 : 8;
    if (per_row == 4) w = (avail - 12.0f) / 4.0f;
    const int32_t visible = visible_players(m);
    for (int32_t i = 0; i < 8; ++i) {
        char id[8], label[32];
        std::snprintf(id, sizeof id, "tab%d", i);
        std::snprintf(label, sizeof label, "%s %d", tr("Player"), i + 1);
        if (i % per_row != 0) ImGui::SameLine(0.0f, 4.0f);
        const bool enabled = i < visible;
        // Players beyond the visible count are drawn but disabled, and are never shown as current
        // even if the model still points at one. Pressing the current player's button does not
        // open the page again.
        if (segment_button(id, label, ImVec2(std::max(1.0f, w), 30.0f), enabled && i == current, enabled, t) &&
            i != current)
            launcher_model_open_config(m, i);
    }
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

bool binds_hidden(const LauncherModel* m) {
    return !m->offers_bindings_card;
}

bool camera_card_shown(LauncherModel* m, int32_t player) {
    return player == 0 && enabled_camera_controls(m);
}

// Apart from the bindings, each card is called without a test here; two_columns tests most of them
// first because it has to place the gaps between them.
void one_column(LauncherModel* m, const LauncherTheme& t, int32_t p) {
    cfg_card_source(m, t, p);
    cfg_card_pak(m, t, p);
    cfg_card_mouse(m, t, p);
    cfg_card_motion(m, t, p);
    cfg_card_camera(m, t, p);
    if (!binds_hidden(m)) {
        gap(t);
        cfg_card_binds(m, &t, p);
    }
    cfg_card_zapper(m, t);
    gap(t);
    cfg_card_assist(m, &t, p);
}

void two_columns(LauncherModel* m, const LauncherTheme& t, int32_t p) {
    // Splits what is left after the gap: 1000 pixels with a gap of 16 gives two columns of 492.
    const float half = std::max(1.0f, (ImGui::GetContentRegionAvail().x - t.gap) * 0.5f);
    const float top = ImGui::GetCursorPosY();
    // A global that stays set while the cards of both columns draw. It has to be cleared before
    // this function ends, so do not add an early return in between.
    g_psx_compact_settings = true;
    begin_container("cfg_left", ImVec2(half, 0));
    cfg_card_source(m, t, p);
    if (!binds_hidden(m)) {
        ImGui::Dummy(ImVec2(0.0f, t.gap));
        cfg_card_binds(m, &t, p);
    }
    // Has to be read before EndChild, while the column is still the current window. The
    // PopStyleColor below balances a colour pushed by begin_container.
    const float left_h = ImGui::GetWindowHeight();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, t.gap);
    begin_container("cfg_right", ImVec2(half, 0));
    bool drawn = false;
    // Puts a gap before a card only if one was drawn above it, so the column neither starts with a
    // gap nor gets a double one for a card that does not apply.
    const auto card = [&](bool applies, auto draw) {
        if (!applies) return;
        if (drawn) ImGui::Dummy(ImVec2(0.0f, t.gap));
        draw();
        drawn = true;
    };
    // The assist card decides itself whether it draws.
    drawn = cfg_card_assist(m, &t, p);
    card(p < launcher_model_pak_ports(m), [&] { cfg_card_pak(m, t, p); });
    card(m->offers_mouse && source_of(m, p) == LAUNCHER_SOURCE_KEYBOARD, [&] { cfg_card_mouse(m, t, p); });
    card(p == 0 && m->offers_gyro, [&] { cfg_card_motion(m, t, p); });
    card(camera_card_shown(m, p), [&] { cfg_card_camera(m, t, p); });
    card(m->offers_zapper != 0, [&] { cfg_card_zapper(m, t); });
    const float right_h = ImGui::GetWindowHeight();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    g_psx_compact_settings = false;
    // The columns sit side by side and may differ in height, so the cursor is set below the taller
    // one. What follows then starts clear of both.
    ImGui::SetCursorPosY(top + std::max(left_h, right_h));
    ImGui::Dummy(ImVec2(0.0f, t.gap));
}

}  // namespace

int32_t cfg_pad_entries(const LauncherModel* m, int32_t player, CfgPadEntry out[32]) {
    const int32_t p = std::clamp(player, 0, kLauncherPlayers - 1);
    int32_t n = 0;
    if (profile_is(m, "psx")) {
        // PlayStation lists start with the pads the binding store knows, connected or not, then
        // the player's own pad, then other connected pads. The remaining profiles get connected
        // pads only. Each GUID appears once, so the earlier group decides the name shown.
        const int32_t known = launcher_binds_psx_known_count();
        for (int32_t k = 0; k < known && n < kMaxEntries; ++k) {
            char guid[40] = "", name[64] = "";
            // An entry that cannot be read, has no GUID or is already listed is skipped without
            // ending the walk.
            if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name) || !guid[0] ||
                listed(out, n, guid))
                continue;
            const LauncherGamepadInfo* live = connected_pad(guid);
            const char* shown = name;
            // A custom name wins. Otherwise a live pad's own name replaces the stored one, unless
            // it is just "Gamepad", which says less than the stored name.
            if (!launcher_binds_psx_name_is_custom(guid) && live && std::strcmp(live->name, "Gamepad") != 0)
                shown = live->name;
            add_entry(out, n, guid, shown, live ? static_cast<int32_t>(live->id) : 0, live != nullptr);
        }
        // Keeps the player's chosen pad in the list even when it is neither known to the store nor
        // connected. Its stored device id is used while no live pad supplies one.
        const char* own = m->settings.GuidP[p];
        if (pad_with_guid(m, p) && !listed(out, n, own)) {
            const LauncherGamepadInfo* live = connected_pad(own);
            add_entry(out, n, own, m->player[p].pad_name, live ? static_cast<int32_t>(live->id) : m->player[p].pad_device_id,
                      live != nullptr);
        }
    }
    for (int32_t i = 0; i < g_pad_count && n < kMaxEntries; ++i)
        if (g_pads[i].guid[0] && !listed(out, n, g_pads[i].guid))
            add_entry(out, n, g_pads[i].guid, g_pads[i].name, static_cast<int32_t>(g_pads[i].id), true);
    return n;
}

bool cfg_two_columns(const LauncherModel* m, float width) {
    return m->settings.Fullscreen != 0 && width >= 760.0f;
}

extern "C" {

void draw_source_selectables(LauncherModel* m, int32_t player, int32_t mode) {
    const int32_t p = std::clamp(player, 0, kLauncherPlayers - 1);
    const bool pair = mode == SOURCE_LIST_PRIMARY && paired(m);
    // During a pairing the primary list never marks None, since the mouse is the source shown
    // there.
    if (ImGui::Selectable(tr("None"), source_of(m, p) == LAUNCHER_SOURCE_NONE && !pair)) {
        set_source(m, p, mode, LAUNCHER_SOURCE_NONE);
        refresh_psx(m);
    }
    keyboard_sources(m, p, mode);
    // The NES list ends here, with no pointer sources and none of the absent pads.
    if (profile_is(m, "nes")) {
        nes_pads(m, p, mode);
        return;
    }
    if (mode != SOURCE_LIST_PAD_SEAT) pointer_sources(m, p, mode);
    gamepad_sources(m, p, mode);
}

void draw_psx_pad_options(LauncherModel* m, int32_t player) {
    const DorvikLauncherCModProvider* prov = m->mods;
    DorvikLauncherCModFeature f{};
    // Draws nothing without a mod provider, without its option callback or when the settings
    // feature is not found.
    if (!prov || !prov->feature_option_get || !psx_feature(m, "psx.runtime.settings", "general", &f)) return;
    const int32_t source = source_of(m, player);
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    ImGui::BeginDisabled(!launcher_model_can_open_mods(m));
    // The count is not known in advance: the index rises until the provider reports no option. The
    // filters below must use continue, as a break would hide later options.
    for (int32_t i = 0;; ++i) {
        DorvikLauncherCModOption o{};
        if (!prov->feature_option_get(prov->user, f.package_id, f.id, i, &o)) break;
        // The compared lengths are those of the prefixes, 11 and 17 characters. Change them
        // together with the strings.
        if (std::strncmp(o.id, "controller.", 11) != 0) continue;
        if (std::strncmp(o.id, "controller.mouse_", 17) == 0 && source != LAUNCHER_SOURCE_MOUSE) continue;
        if (std::strcmp(o.id, "controller.experimental_jogcon_force_feedback_invert") == 0) {
            char name[64];
            std::snprintf(name, sizeof name, "%s", m->player[player].pad_name);
            // Lowers ASCII letters in a local copy so the search ignores case: "JogCon" becomes
            // "jogcon" and matches. The model's pad name is left as it is.
            for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            if (source != LAUNCHER_SOURCE_GAMEPAD || !std::strstr(name, "jogcon")) continue;
        }
        draw_mod_feature_option(m, &f, &o);
    }
    ImGui::EndDisabled();
    ImGui::PopID();
    ImGui::PopID();
}

void cfg_card_source(LauncherModel* m, const LauncherTheme& t, int32_t player) {
    const int32_t p = std::clamp(player, 0, kLauncherPlayers - 1);
    const bool psx = profile_is(m, "psx");
    ImGui::BeginChild("cfg_src", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    char title[64];
    // The pad seat of a pairing belongs to player 1, so its title names that player and the port:
    // seat index 1 gives "PLAYER 1 - PORT 2".
    if (is_pad_seat(m, p))
        std::snprintf(title, sizeof title, "%s 1 - %s %d", tr("CONTROLLER - PLAYER"), tr("PORT"), p + 1);
    else
        std::snprintf(title, sizeof title, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
    heading(t, title);
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    row_label("Input source", t);
    // Leaves room for the 150-pixel button and a gap. With the right edge at 800, a gap of 16 and
    // the cursor at 200, the combo is 434 wide; it never goes below 120.
    const float width = std::max(120.0f, right - 150.0f - t.gap - ImGui::GetCursorPosX());
    // Remembered so that the deadzone slider lines up with the combo above it.
    const float control_x = ImGui::GetCursorPosX();
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
        draw_source_selectables(m, p, is_pad_seat(m, p) ? SOURCE_LIST_PAD_SEAT : SOURCE_LIST_PLAYER);
        ImGui::EndCombo();
    }
    if (psx) psx_rename_button(m, p, right);
    else if (profile_is(m, "snes")) snes_buttons(m, p);
    else if (profile_is(m, "n64")) n64_buttons(m, t, p);
    row_label("Deadzone", t);
    ImGui::SetCursorPosX(control_x);
    deadzone_slider(m, p, width);
    if (psx) {
        psx_delete_button(m, p, right);
        rename_modal(m, p, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad", s_rename_buf,
                     s_rename_open, launcher_binds_rename_psx_gamepad);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        draw_psx_pad_options(m, p);
    }
    ImGui::EndChild();
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& t = *theme;
    const int32_t p = std::clamp(m->config_player, 0, kLauncherPlayers - 1);
    // Runs before anything is drawn, because the rename field is seeded from pad_name. It is
    // called again each frame for as long as the selected pad's name stays empty.
    if (profile_is(m, "psx") && source_of(m, p) == LAUNCHER_SOURCE_GAMEPAD && m->settings.GuidP[p][0] &&
        !m->player[p].pad_name[0])
        launcher_binds_hydrate_psx_pad_names(m);
    player_row(m, t, p);
    if (cfg_two_columns(m, ImGui::GetContentRegionAvail().x)) two_columns(m, t, p);
    else one_column(m, t, p);
}

}  // extern "C"

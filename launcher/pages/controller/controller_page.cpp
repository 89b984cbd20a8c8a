/*
 * Draws the controller panel, either as a tab strip or as a row of player buttons above one
 * player's card, and the panel of input switches. panel_controller_draw takes the form from the
 * model; the tabbed form keeps its selected player in the model, the other in s_player_tab. Both
 * cards share the same pieces for caption, picture, source combo, pad type and configure row.
 * While player 1's mouse is paired, the card shows two sources, and the pad type then belongs to
 * the pad seat. The keyboard's limit to D-Pad changes only what is shown, not the stored mode.
 */
#include "launcher/pages/controller/controller_page.h"

#include <SDL3/SDL_gamepad.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/launcher_binds/launcher_binds.h"
#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_room.h"
#include "launcher/pages/controller/controller_config.h"
#include "launcher/pages/controller/other_consoles.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_widgets.h"

LauncherTexture g_pad{}, g_pad_analog{}, g_pad_digital{};

namespace {

constexpr const char* kNone = "\xE2\x80\x94";  // an em dash
constexpr const char* kNegconTip =
    "Namco neGcon for racing games. Twist: left stick. I / II: right / left trigger (or Cross / Square). A: "
    "Circle. B: Triangle. R: R1. L: L1.";

// Selection of the untabbed panel only. It can exceed the visible players after their number
// drops, until untabbed_panel next draws and resets it.
int32_t s_player_tab = 0;

const char* tr(const char* text) {
    return launcher_i18n_text(text);
}

int32_t index_of(int32_t player) {
    return std::clamp(player, 0, kLauncherPlayers - 1);
}

int32_t source_of(const LauncherModel* m, int32_t p) {
    // Clamps here, so callers may pass an index straight from the model or the page.
    return m->settings.SourceP[index_of(p)];
}

bool is_psx(const LauncherModel* m) {
    return m->profile_id && std::strcmp(m->profile_id, "psx") == 0;
}

bool has_mode_table(const LauncherModel* m) {
    // The pointer and the count are both needed: a profile with an empty table is treated like one
    // without a table.
    return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// A keyboard player of a profile without a pad-type table plays D-Pad only.
bool keyboard_restricted(const LauncherModel* m, int32_t p) {
    return source_of(m, p) == LAUNCHER_SOURCE_KEYBOARD && !has_mode_table(m);
}

void muted(const LauncherTheme& t, const char* text) {
    // Translates its argument, so pass the English key and not text that has already been through
    // tr.
    ImGui::TextColored(ruv(t.text_muted), "%s", tr(text));
}

void tooltip_wrapped(const char* text, float wrap) {
    if (!ImGui::BeginTooltip()) return;
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(tr(text));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void negcon_tip(int32_t mode) {
    // Refers to the last item drawn, so it has to follow the option directly. Mode 3 is the NeGcon
    // option, and the tip also shows while that option is disabled.
    if (mode == 3 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip_wrapped(kNegconTip, 360.0f);
}

void analog_note(const LauncherModel* m, int32_t p) {
    const char* note = launcher_model_analog_note(m);
    // The note appears only for a gamepad whose stored mode is 1, Analog, and only if the model
    // supplies text.
    if (source_of(m, p) != LAUNCHER_SOURCE_GAMEPAD || m->settings.PadModeP[index_of(p)] != 1 || !note || !*note)
        return;
    ImGui::TextWrapped("%s", tr(note));
}

void caption(const LauncherModel* m, int32_t player) {
    char text[64];
    controller_card_caption(m, player, text, sizeof text);
    eyebrow_tracked(text);
}

// The open source combo of `player` in list form `mode`.
void source_combo(LauncherModel* m, const char* id, int32_t player, int32_t mode, const char* preview, float width) {
    ImGui::SetNextItemWidth(width);
    if (!ImGui::BeginCombo(id, preview)) return;
    draw_source_selectables(m, player, mode);
    ImGui::EndCombo();
}

// "connected" with a filled dot, or "not assigned" with a hollow one.
void status_line(const LauncherTheme& t, bool connected) {
    draw_dot(connected, ruv_u32(t.good), ruv_u32(t.text_muted));
    if (connected) ImGui::TextColored(ruv(t.good), "%s", tr("connected"));
    else ImGui::TextColored(ruv(t.text_muted), "%s", tr("not assigned"));
}

// "Configure" and, beside it and centred on it, the status line.
void configure_row(LauncherModel* m, const LauncherTheme& t, int32_t player, float width, bool wide, bool connected) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // A narrow card gives the button half the row: a width of 300 with a spacing of 8 makes 146.
    const ImVec2 size = wide ? ImVec2(150.0f, 32.0f) : ImVec2(std::max(1.0f, (width - spacing) * 0.5f), 32.0f);
    if (launcher_button(tr("Configure"), size)) launcher_model_open_config(m, player);
    ImGui::SameLine();
    const float line = ImGui::GetTextLineHeight();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (32.0f - line) * 0.5f);
    if (!wide) {
        // Centres the status in the other half, counting 18 pixels on top of the text. With a half
        // of 146 and text 80 wide, the label is 98 and moves right by 24; a label that is too long
        // is not moved.
        const float label = 18.0f + ImGui::CalcTextSize(tr(connected ? "connected" : "not assigned")).x;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (size.x - label) * 0.5f));
    }
    status_line(t, connected);
}

// Only the first player can own a pairing, so the other players keep the plain list and controls.
bool pairing_offered(const LauncherModel* m, int32_t player) {
    return player == 0 && launcher_model_mouse_pair_available(m);
}

int32_t list_mode(const LauncherModel* m, int32_t player) {
    return pairing_offered(m, player) ? SOURCE_LIST_PRIMARY : SOURCE_LIST_PLAYER;
}

// The two "Mouse in port" segments of a pairing.
void mouse_port_buttons(LauncherModel* m, const LauncherTheme& t, float width) {
    const int32_t port = launcher_model_mouse_pair_port(m);
    // Two halves less 4 pixels each leave exactly the 8-pixel gap used below: 300 becomes 146, 8
    // and 146.
    const float w = std::max(1.0f, width * 0.5f - 4.0f);
    for (int32_t i = 1; i <= 2; ++i) {
        char id[16], label[48];
        std::snprintf(id, sizeof id, "mouseport%d", i);
        std::snprintf(label, sizeof label, "%s %d", tr("Mouse in port"), i);
        if (i == 2) ImGui::SameLine(0.0f, 8.0f);
        // Ports are numbered from 1 here, while the pad seat is a zero-based player index. The
        // bindings are refreshed after the change because the pad seat can move with the port.
        if (segment_button(id, label, ImVec2(w, 28.0f), port == i, true, t)) {
            launcher_model_set_mouse_pair_port(m, i);
            launcher_binds_refresh(m);
        }
    }
}

struct CardLayout {
    bool wide;
    float width;   // W: the controls' width
    float type_w;  // 0 without the pad-type column
    // Width of the source combo, which takes the whole row when there is no pad-type column.
    float src_w;
};

CardLayout card_layout(const LauncherModel* m, float card_w) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    CardLayout l{card_w >= 480.0f, card_w, 0.0f, 0.0f};
    // The 132 and 18 are the picture's width and the gap after it in tabbed_card. Change them in
    // both places, or the controls no longer fit beside the picture.
    if (l.wide) l.width = std::max(1.0f, card_w - 132.0f - 18.0f);
    if (!m->offers_pad_modes) {
        l.src_w = l.wide ? 300.0f : l.width;
        return l;
    }
    if (l.wide) {
        l.type_w = 150.0f;
        // A card 600 wide with a spacing of 8 has 450 for controls: 150 for the type and 292 for
        // the source, which is capped at 300 on wider cards.
        l.src_w = std::max(60.0f, std::min(300.0f, l.width - spacing - 150.0f));
    } else {
        // Splits a narrow card about 40 to 60: 400 with a spacing of 8 gives 156.8 for the type
        // and 235.2 for the source.
        l.type_w = std::max(1.0f, (l.width - spacing) * 0.4f);
        l.src_w = std::max(1.0f, l.width - spacing - l.type_w);
    }
    return l;
}

// The "Type" and "Input" captions, each over its combo.
void captions(const LauncherTheme& t, const CardLayout& l, const char* input) {
    // Taken before the first caption, so the second can be placed at the start of the source combo
    // whatever the length of "Type" in the current language.
    const float x = ImGui::GetCursorPosX();
    if (l.type_w > 0.0f) {
        muted(t, "Type");
        ImGui::SameLine();
        ImGui::SetCursorPosX(x + l.type_w + ImGui::GetStyle().ItemSpacing.x);
    }
    // Printed as given, unlike "Type": the caller has already translated it, or built it from a
    // translated text and a port number.
    ImGui::TextColored(ruv(t.text_muted), "%s", input);
}

// Pad type and source of an unpaired player.
void plain_controls(LauncherModel* m, const LauncherTheme& t, int32_t player, const CardLayout& l) {
    captions(t, l, tr("Input"));
    if (l.type_w > 0.0f) {
        // For a pointer source the pad type is greyed out rather than removed, so the row keeps
        // its columns.
        const bool enabled = m->offers_analog && !launcher_model_source_is_pointer(source_of(m, player));
        pad_mode_combo(m, player, l.type_w, enabled, true);
        ImGui::SameLine();
    }
    source_combo(m, "##src", player, list_mode(m, player), launcher_model_player_src_label(m, player), l.src_w);
}

// Player 1 with the PS1 Mouse paired to a pad seat.
void paired_controls(LauncherModel* m, const LauncherTheme& t, const CardLayout& l) {
    const int32_t seat = launcher_model_mouse_pair_pad_seat(m);
    captions(t, l, tr("Input"));
    if (l.type_w > 0.0f) {
        // A placeholder that holds the column open, since the mouse has no pad type. Being
        // disabled it does not open, but EndCombo still has to be paired with a BeginCombo that
        // returns true.
        ImGui::BeginDisabled();
        ImGui::SetNextItemWidth(l.type_w);
        if (ImGui::BeginCombo("##padtype", kNone)) ImGui::EndCombo();
        ImGui::EndDisabled();
        ImGui::SameLine();
    }
    source_combo(m, "##src", 0, SOURCE_LIST_PRIMARY, tr("PS1 Mouse"), l.src_w);
    mouse_port_buttons(m, t, l.type_w + l.src_w + ImGui::GetStyle().ItemSpacing.x);
    char port[48];
    std::snprintf(port, sizeof port, "%s %d", tr("Controller in port"), seat + 1);
    captions(t, l, port);
    // pad_mode_combo uses the same "##padtype" id as the placeholder above, so the seat's combo
    // needs its own id scope.
    ImGui::PushID("pairseat");
    if (l.type_w > 0.0f) {
        pad_mode_combo(m, seat, l.type_w, m->offers_analog && source_of(m, seat) != LAUNCHER_SOURCE_NONE, true);
        ImGui::SameLine();
    }
    ImGui::PopID();
    source_combo(m, "##pairpad", seat, SOURCE_LIST_PAD_SEAT, launcher_model_player_src_label(m, seat), l.src_w);
}

bool player_connected(const LauncherModel* m, int32_t player, bool paired) {
    // Tells whether a source is chosen, not whether a device is plugged in. A pairing always
    // counts, even if the pad seat is empty.
    return paired || source_of(m, player) != LAUNCHER_SOURCE_NONE;
}

// Players past two are kept for the multitap, which this console's serial
// port does not have: their card says so.
void past_two_note(const LauncherModel* m, const LauncherTheme& t, int32_t player) {
    // The player index is zero-based, so the note starts with player 3, index 2.
    if (!is_psx(m) || player < 2) return;
    char text[128];
    std::snprintf(text, sizeof text, "No multitap on this console: player %d's controller does not reach the game.",
                  player + 1);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
    ImGui::PopTextWrapPos();
}

// The card of the tabbed panel.
void tabbed_card(LauncherModel* m, const LauncherTheme& t, int32_t player) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("pc_tab", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
    // Popped straight after BeginChild: the outer child is already transparent by then, and the
    // card inside must get its normal background.
    ImGui::PopStyleColor();
    char id[16];
    // The id carries the player index, so ImGui keeps separate state for each player's card.
    std::snprintf(id, sizeof id, "player%d", player);
    ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    caption(m, player);
    past_two_note(m, t, player);
    const bool paired = pairing_offered(m, player) && launcher_model_mouse_pair_port(m) != 0;
    const CardLayout l = card_layout(m, ImGui::GetContentRegionAvail().x);
    if (l.wide) {
        image_fit(controller_picture(m, player), 132.0f, 86.0f);
        ImGui::SameLine(0.0f, 18.0f);
        // The group makes the controls one block to the right of the picture, so later lines start
        // there and not under the picture. The matching EndGroup depends on the same wide flag.
        ImGui::BeginGroup();
    } else {
        image_fit_centered(controller_picture(m, player), 120.0f, 78.0f, l.width);
    }
    if (paired) paired_controls(m, t, l);
    else plain_controls(m, t, player, l);
    // In a pairing the analog note concerns the pad seat, because player 1's own device is the
    // mouse.
    const int32_t speaker = paired ? launcher_model_mouse_pair_pad_seat(m) : player;
    if (m->offers_pad_modes) analog_note(m, speaker);
    configure_row(m, t, player, l.width, l.wide, player_connected(m, player, paired));
    if (player < launcher_model_pak_ports(m)) pak_kind_picker(m, player, l.width);
    if (l.wide) ImGui::EndGroup();
    ImGui::EndChild();
    ImGui::EndChild();
}

// The R1 / L1 step of the tab strip, 0 when none may be taken.
int32_t shoulder_step() {
    const ImGuiIO& io = ImGui::GetIO();
    // The shoulder buttons do nothing while text is being typed, a widget is active or any popup
    // is open, so they cannot change the player behind a combo.
    if (io.WantTextInput || ImGui::IsAnyItemActive()) return 0;
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return 0;
    // Dear ImGui itself uses the left face button held with L1 or R1 to move between windows, so
    // that combination is left alone.
    if (ImGui::IsKeyDown(ImGuiKey_GamepadFaceLeft)) return 0;
    // Key repeat is off, so a held button moves one tab only.
    const bool r1 = ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false);
    const bool l1 = ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false);
    // Pressing both in the same frame cancels out.
    return r1 == l1 ? 0 : r1 ? 1 : -1;
}

// The player buttons of the untabbed panel.
void player_buttons(const LauncherModel* m, const LauncherTheme& t, int32_t visible) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // Shares the row after the 4-pixel gaps, at most 120 each: 400 for eight players gives 46.5,
    // while 300 for two gives 148 and is cut to 120. The count must be at least 1, which
    // untabbed_panel ensures.
    const float w = std::max(1.0f, std::min(120.0f, (avail - 4.0f * static_cast<float>(visible - 1)) / visible));
    for (int32_t i = 0; i < visible; ++i) {
        char label[48];
        // ImGui takes the id from the part after "###" only, so a button keeps its identity when
        // the language changes the visible text.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        const bool selected = i == s_player_tab;
        const bool has_source = source_of(m, i) != LAUNCHER_SOURCE_NONE;
        ImGui::PushStyleColor(ImGuiCol_Button, ruv(selected ? t.accent : t.control));
        ImGui::PushStyleColor(ImGuiCol_Text, ruv(selected ? t.text_on_accent : has_source ? t.text : t.text_muted));
        if (launcher_button(label, ImVec2(w, 30.0f))) s_player_tab = i;
        ImGui::PopStyleColor(2);
    }
}

void untabbed_card(LauncherModel* m, const LauncherTheme& t, int32_t player, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "player%d", player);
    ImGui::BeginChild(id, ImVec2(width, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    caption(m, player);
    past_two_note(m, t, player);
    const float w = ImGui::GetContentRegionAvail().x;
    image_fit_centered(controller_picture(m, player), 120.0f, 78.0f, w);
    const bool paired = pairing_offered(m, player) && launcher_model_mouse_pair_port(m) != 0;
    if (paired) {
        const int32_t seat = launcher_model_mouse_pair_pad_seat(m);
        source_combo(m, "##src", 0, SOURCE_LIST_PRIMARY, tr("PS1 Mouse"), w);
        mouse_port_buttons(m, t, w);
        // This form leaves the pad type out where the tabbed card would grey it out, so an empty
        // seat shows just its source combo.
        if (m->offers_pad_modes && m->offers_analog && source_of(m, seat) != LAUNCHER_SOURCE_NONE) {
            ImGui::TextColored(ruv(t.text_muted), "%s %d", tr("Controller in port"), seat + 1);
            pad_mode_selector(m, t, seat, w);
        }
        source_combo(m, "##pairpad", seat, SOURCE_LIST_PAD_SEAT, launcher_model_player_src_label(m, seat), w);
    } else {
        if (m->offers_pad_modes && m->offers_analog && !launcher_model_source_is_pointer(source_of(m, player)))
            pad_mode_selector(m, t, player, w);
        source_combo(m, "##src", player, list_mode(m, player), launcher_model_player_src_label(m, player), w);
    }
    configure_row(m, t, player, w, false, player_connected(m, player, paired));
    if (player < launcher_model_pak_ports(m)) pak_kind_picker(m, player, w);
    ImGui::EndChild();
}

void untabbed_panel(LauncherModel* m, const LauncherTheme& t) {
    const int32_t visible = std::clamp(launcher_model_visible_player_count(m), 1, kLauncherPlayers);
    // Falls back to the first player when the selected one is no longer visible.
    if (s_player_tab >= visible) s_player_tab = 0;
    if (visible > 1) player_buttons(m, t, visible);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("pc", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
    ImGui::PopStyleColor();
    // Read after the buttons have run, so a click already changes the card in the same frame.
    const int32_t player = s_player_tab;
    const bool pak = player < launcher_model_pak_ports(m) && launcher_model_tpak_enabled(m, player);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Both cards fit side by side only if each gets at least 300: with a gap of 16 that starts at
    // 616. Otherwise the pak card goes below at full width.
    const bool beside = pak && avail >= 600.0f + t.gap;
    const float half = (avail - t.gap) * 0.5f;
    untabbed_card(m, t, player, beside ? half : 0.0f);
    if (pak) {
        if (beside) ImGui::SameLine(0.0f, t.gap);
        draw_pak_card(m, t, player, beside ? half : avail);
    }
    ImGui::EndChild();
}

// The options shown, with the keyboard restriction's disabled Analog.
bool option_enabled(const LauncherModel* m, int32_t player, int32_t mode) {
    // Only Analog can be blocked, and only for a restricted keyboard player.
    return !(mode == 1 && keyboard_restricted(m, player));
}

}  // namespace

const LauncherTexture& controller_picture(const LauncherModel* m, int32_t player) {
    const LauncherSystemProfile* prof = m->profile;
    // A profile without its own analog picture uses the general one for all modes.
    if (!prof || !prof->pad_image_analog) return g_pad;
    const int32_t p = index_of(player);
    // A restricted keyboard gets the digital picture even if Analog is stored. Other modes than 2,
    // NeGcon included, show the analog one.
    if (keyboard_restricted(m, p) || m->settings.PadModeP[p] == 2) return g_pad_digital;
    return g_pad_analog;
}

void controller_card_caption(const LauncherModel* m, int32_t player, char* out, size_t size) {
    if (player == 0 && m->netplay_available)
        std::snprintf(out, size, "%s %d / %s", tr("PLAYER"), np_guess_local_seat(m) + 1,
                      tr("NETPLAY"));
    else
        std::snprintf(out, size, "%s %d", tr("PLAYER"), player + 1);
}

int32_t controller_untabbed_player(void) {
    return s_player_tab;
}

int32_t controller_shown_pad_mode(const LauncherModel* m, int32_t player) {
    const int32_t p = index_of(player);
    const int32_t mode = m->settings.PadModeP[p];
    // The stored mode is only read, so Analog comes back when the player switches from the
    // keyboard to a gamepad.
    return mode == 1 && keyboard_restricted(m, p) ? 2 : mode;
}

extern "C" {

int32_t avail_input(const LauncherModel* m) {
    // Non-zero if any switch of draw_input_controls is offered. A switch added to the table there
    // needs its test here as well.
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
                   launcher_model_virtual_stylus_available(m)
               ? 1
               : 0;
}

void draw_input_controls(LauncherModel* m, const LauncherTheme& t) {
    // One row per switch. The callbacks read the model each frame, so no state is kept here, and a
    // null tip means no tooltip.
    struct Switch {
        const char* label;
        int32_t (*offered)(const LauncherModel*);
        int32_t (*on)(const LauncherModel*);
        void (*toggle)(LauncherModel*);
        const char* tip;
    };
    static const Switch kSwitches[] = {
        {"Multitap", launcher_model_multitap_available, launcher_model_multitap_enabled,
         launcher_model_toggle_multitap,
         "Shows players 3 and up for the SCPH-1070 multitap. This console's serial port has no multitap: only "
         "players 1 and 2 reach the game, offline and in netplay, and a netplay match seats two players."},
        {"Multitap analog (hack)", launcher_model_multitap_analog_available, launcher_model_multitap_analog_enabled,
         launcher_model_toggle_multitap_analog,
         "DualShock sticks on multitap tap seats, saved to game.toml and the settings. This console's serial "
         "port has no multitap, so no game sees tap seats and the choice changes nothing in play."},
        {"Virtual Stylus", launcher_model_virtual_stylus_available, launcher_model_virtual_stylus_enabled,
         launcher_model_toggle_virtual_stylus, nullptr},
    };
    eyebrow_tracked(tr("INPUT"));
    bool first = true;
    for (const Switch& s : kSwitches) {
        if (!s.offered(m)) continue;
        if (!first) ImGui::Dummy(ImVec2(0.0f, t.space_sm));
        first = false;
        bool on = s.on(m) != 0;
        // The model offers a toggle and not a setter, so it is called only when the box now
        // differs from the model. An extra call would flip the setting back.
        if (ImGui::Checkbox(tr(s.label), &on) && on != (s.on(m) != 0)) s.toggle(m);
        if (s.tip && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) tooltip_wrapped(s.tip, 320.0f);
    }
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* t) {
    ImGui::BeginChild("input", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    draw_input_controls(m, *t);
    ImGui::EndChild();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    if (m->hide_player_tabs) return;
    if (launcher_model_dashboard_tabbed(m)) {
        draw_player_tabs(m, *t);
        return;
    }
    untabbed_panel(m, *t);
}

void draw_player_tabs(LauncherModel* m, const LauncherTheme& t) {
    const int32_t n = launcher_model_player_tabs(m);
    int32_t player = 0;
    // Without tabs the strip is left out and the first player's card is drawn. The arrays below
    // hold eight entries, so the model's tab count must not exceed that.
    if (n > 0) {
        const int32_t current = std::clamp(launcher_model_player_tab(m), 0, n - 1);
        char texts[8][24];
        const char* labels[8];
        uint8_t marks[8];
        for (int32_t i = 0; i < n; ++i) {
            std::snprintf(texts[i], sizeof texts[i], "%s %d", tr("Player"), i + 1);
            labels[i] = texts[i];
            // Marks the tabs of players that have a source assigned.
            marks[i] = source_of(m, i) != LAUNCHER_SOURCE_NONE;
        }
        const int32_t picked = dui_tab_rows("player_tabs", n, current, labels, marks, ImGui::GetContentRegionAvail().x,
                                            dash_tabs_look(t), 4, shoulder_step());
        // Stored only on a change, while the card below uses the pick at once and so does not lag
        // a frame behind the strip.
        if (picked != current) launcher_model_set_player_tab(m, picked);
        player = picked;
    }
    tabbed_card(m, t, player);
}

int32_t pad_mode_options(const LauncherModel* m, PadModeOpt out[8]) {
    // Tested before the mode table: a PlayStation title without analog support offers its default
    // mode alone. The label is D-Pad for 2, Analog for 1 and NeGcon for anything else.
    if (is_psx(m) && !m->offers_analog) {
        const int32_t mode = m->default_pad_mode;
        out[0] = {mode, mode == 2 ? "D-Pad" : mode == 1 ? "Analog" : "NeGcon"};
        return 1;
    }
    if (has_mode_table(m)) {
        // Limited to the size of the callers' arrays. Labels point into the profile and are
        // untranslated; both callers pass them through tr.
        const int32_t n = std::min(m->profile->pad_mode_count, 8);
        for (int32_t i = 0; i < n; ++i) out[i] = {m->profile->pad_modes[i].code, m->profile->pad_modes[i].label};
        return n;
    }
    out[0] = {1, "Analog"};
    out[1] = {2, "D-Pad"};
    if (!launcher_model_negcon_mode_available(m)) return 2;
    out[2] = {3, "NeGcon"};
    return 3;
}

void pad_mode_combo(LauncherModel* m, int32_t player, float width, bool enabled, bool show_value) {
    PadModeOpt opts[8];
    const int32_t n = pad_mode_options(m, opts);
    const int32_t shown = controller_shown_pad_mode(m, player);
    // The dash stays if the caller wants no value, if the source is a pointer or if the shown mode
    // is not among the options.
    const char* preview = kNone;
    if (show_value && !launcher_model_source_is_pointer(source_of(m, player)))
        for (int32_t i = 0; i < n; ++i)
            if (opts[i].mode == shown) preview = tr(opts[i].label);
    ImGui::SetNextItemWidth(width);
    ImGui::BeginDisabled(!enabled);
    if (ImGui::BeginCombo("##padtype", preview)) {
        for (int32_t i = 0; i < n; ++i) {
            const bool selected = opts[i].mode == shown;
            const ImGuiSelectableFlags flags =
                option_enabled(m, player, opts[i].mode) ? 0 : ImGuiSelectableFlags_Disabled;
            if (ImGui::Selectable(tr(opts[i].label), selected, flags)) launcher_model_set_pad_mode(m, player, opts[i].mode);
            if (selected) ImGui::SetItemDefaultFocus();
            negcon_tip(opts[i].mode);
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

void pad_mode_selector(LauncherModel* m, const LauncherTheme& t, int32_t player, float width) {
    PadModeOpt opts[8];
    const int32_t n = pad_mode_options(m, opts);
    // Three options in a width of 308 lose two 4-pixel gaps and get 100 each. pad_mode_options
    // returns at least one option, so the division is defined.
    const float w = std::max(1.0f, (width - 4.0f * static_cast<float>(n - 1)) / static_cast<float>(n));
    const int32_t stored = m->settings.PadModeP[index_of(player)];
    const char* note = launcher_model_analog_note(m);
    // A restricted keyboard with Analog stored lights D-Pad only when the model has an analog
    // note. Without one the value stays 1, and as that option is disabled no button is lit.
    const int32_t shown = stored == 1 && keyboard_restricted(m, player) && note ? 2 : stored;
    ImGui::PushID("padmode");
    for (int32_t i = 0; i < n; ++i) {
        ImGui::PushID(i);
        if (i > 0) ImGui::SameLine(0.0f, 4.0f);
        const bool enabled = option_enabled(m, player, opts[i].mode);
        const bool on = enabled && opts[i].mode == shown;
        ImGui::PushStyleColor(ImGuiCol_Button, ruv(on ? t.accent : t.control));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ruv(on ? t.accent : t.control_hover));
        ImGui::BeginDisabled(!enabled);
        if (launcher_button(tr(opts[i].label), ImVec2(w, 28.0f))) launcher_model_set_pad_mode(m, player, opts[i].mode);
        ImGui::EndDisabled();
        ImGui::PopStyleColor(2);
        // The button is still the last item after EndDisabled and PopStyleColor, so the hover test
        // refers to it.
        negcon_tip(opts[i].mode);
        ImGui::PopID();
    }
    ImGui::PopID();
    analog_note(m, player);
}

}  // extern "C"

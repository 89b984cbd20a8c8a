/*
 * Draws the lobby's room panel and its two modals, match settings and mods, anew each frame from
 * LauncherModel and the netplay callbacks. Edits go back through the setter callbacks, while the
 * model keeps the local copy that the widgets show. A guest rereads the match settings on each
 * draw and sees them disabled; the host reads them once and then owns them, with
 * g_lobby_settings_synced carrying that difference. The mods modal gives the host switches on the
 * mod provider's features and the guest a read-only plan. Server address, relay status and
 * transfer error pass through lobby_hide_credentials before they are shown.
 */
#include "launcher/netplay/lobby_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/netplay_pages.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/mods/mod_options.h"
#include "launcher/pages/mods/mod_resources.h"
#include "launcher/pages/mods/mod_visibility.h"
#include "launcher/pages/pick_request.h"
#include "launcher/pages/play.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_modal.h"
#include "launcher/shell/launcher_widgets.h"

// False makes the host's next draw of Lobby Settings read the room's values; the draw then sets
// it. It stays outside the unnamed namespace, so code elsewhere can clear it too.
bool g_lobby_settings_synced = false;

namespace {

// "Later" in "Game ROM needed": cleared by Leave Lobby and whenever the
// game is launchable.

constexpr float kWrap = 520.0f;

constexpr const char* kPublicIpHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";
constexpr const char* kManualDelayTip =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
    "the frame value to the right for every player.";
// Worded after what PLAY applies: no floor for a relayed match, at least 4.
constexpr const char* kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from the highest "
    "peer RTT:\n  0\xE2\x80\x93" "49 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "79 \xE2\x86\x92 5, 80\xE2\x80\x93" "119 "
    "\xE2\x86\x92 7,\n  120\xE2\x80\x93" "159 \xE2\x86\x92 8, 160\xE2\x80\x93" "199 \xE2\x86\x92 9, 200+ "
    "\xE2\x86\x92 10.\n\nWith delay-sync (Disable Rollback on), auto D covers the RTT at 60 Hz plus a 3-frame "
    "jitter pad:\n  D = ceil(RTT_ms / 33) + 3  (min 4, max 20)\n\nToo low stalls when packets arrive late. Too high "
    "adds input lag for everyone.";
constexpr const char* kManualPredictionTip =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
    "the right.\n\nLocked when Disable Rollback is on (delay-sync).";
constexpr const char* kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";
constexpr const char* kMultitapTip =
    "The match's choice of DualShock sticks on multitap tap seats, which every peer takes at launch. This "
    "console's serial port has no multitap, so the match has two seats and the choice changes nothing in play.";

bool has_text(const char* s) {
    return s && *s;
}

void muted(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
}

void heading(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.accent_text), "%s", text);
}

// The last item's tooltip after the normal delay, wrapped at 360 pixels;
// also over a disabled item.
void delayed_tip(const char* text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// The click result is dropped: the button exists to carry the tooltip. ImGui shows only the part
// of id before ##, so callers pass a question mark and a unique tail.
void help_button(const char* id, const char* text) {
    const float side = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(side, side));
    delayed_tip(text);
}

bool close_button() {
    return ImGui::Button(launcher_i18n_text("Close"), ImVec2(120, 0));
}

// A text the callbacks filled, ended inside its field.
template <size_t N>
void terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

// ---- ROOM ----

void direct_room(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np) {
    const char* room = launcher_net_dialogs().lan_address;
    // The last colon splits the two: host:7000 gives host and 7000. Without a colon the whole text
    // is the address and the port shows as 7777.
    const char* colon = std::strrchr(room, ':');
    char address[64];
    char port[16];
    if (colon) {
        std::snprintf(address, sizeof address, "%.*s", static_cast<int>(std::min<ptrdiff_t>(colon - room, 63)), room);
        std::snprintf(port, sizeof port, "%.15s", colon + 1);
    } else {
        std::snprintf(address, sizeof address, "%.63s", room);
        std::snprintf(port, sizeof port, "%s", "7777");
    }
    // The host looks the address up on a worker: until it answers (-1) the
    // field says so and the next frame asks again.
    if (!m->public_ip_queried) {
        char answer[64] = "";
        // Without the callback r is 0, which ends the asking and shows Unavailable. Only a
        // negative r leaves public_ip_queried at 0.
        const int32_t r = np && np->external_ip ? np->external_ip(np->user, answer, sizeof answer) : 0;
        terminate(answer);
        m->public_ip_queried = r >= 0 ? 1 : 0;
        std::snprintf(m->public_ip, sizeof m->public_ip, "%s",
                      r < 0 ? "Looking it up..." : r > 0 && answer[0] ? answer : "Unavailable");
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    const float left = ImGui::GetCursorPosX();
    muted(t, "LAN IP Address");
    ImGui::SameLine(left + avail - 96.0f);
    muted(t, "Port");
    // The widths add up to the row: with avail 520 the address takes 416, the gap 8 and the port
    // 96. The Port label above starts at the same 96 from the right edge.
    ImGui::SetNextItemWidth(avail - 104.0f);
    np_copyable_readonly_input("##lobby_ip", address, sizeof address, t);
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::SetNextItemWidth(96.0f);
    np_copyable_readonly_input("##lobby_port", port, sizeof port, t);
    ImGui::Spacing();
    muted(t, "Public IP Address");
    ImGui::SetNextItemWidth(avail - ImGui::GetFrameHeight() - 8.0f);
    np_copyable_readonly_input("##lobby_public_ip", m->public_ip, sizeof m->public_ip, t);
    ImGui::SameLine(0.0f, 8.0f);
    help_button("?##lobby_public_ip_help", kPublicIpHelp);
}

void server_room(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np) {
    const char* url = np && np->default_url ? np->default_url(np->user) : nullptr;
    if (!has_text(url)) url = m->np_server;
    char server[256];
    lobby_hide_credentials(has_text(url) ? url : "lobby server", server, sizeof server);
    muted(t, "Lobby Server");
    ImGui::SetNextItemWidth(-1.0f);
    np_copyable_readonly_input("##lobby_server", server, sizeof server, t);
    // Cleared on each draw, so a callback that reports nothing leaves no status from an earlier
    // frame behind.
    m->relay_status[0] = '\0';
    char line[sizeof m->relay_status] = "";
    if (!np || !np->relay_status || !np->relay_status(np->user, line, sizeof line)) return;
    terminate(line);
    lobby_hide_credentials(line, m->relay_status, sizeof m->relay_status);
    if (!m->relay_status[0]) return;
    ImGui::Spacing();
    muted(t, "Match Relay");
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->relay_status);
    ImGui::PopTextWrapPos();
}

// ---- Lobby Settings ----

// The room's match settings; the host keeps its own manual values.
void load_match_settings(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np, bool host) {
    // np is not null here: draw_lobby_settings_popup returns before this otherwise. With the
    // manual switch on, the host's own frame count outranks the room's; a guest takes the room's
    // value even if its own switch is on.
    if (np->input_delay_get && !(host && m->np_manual_delay)) m->np_input_delay = np->input_delay_get(np->user);
    if (np->input_prediction_get && !(host && m->np_manual_prediction))
        m->np_frames = np->input_prediction_get(np->user);
    if (np->rollback_get) m->np_rollback = np->rollback_get(np->user) != 0;
    // Clamped whatever the source, since the callbacks' values are taken as they come: a delay of
    // 30 becomes 20, a prediction of 0 becomes 2.
    m->np_input_delay = std::clamp(m->np_input_delay, 2, 20);
    m->np_frames = std::clamp(m->np_frames, 2, 16);
    // A LAN room turns both forced modes off in the model and does not ask the callbacks.
    if (launcher_net_dialogs().lan_room) {
        m->np_force_relay = 0;
        m->np_force_turn = 0;
        return;
    }
    if (np->force_input_relay_get) m->np_force_relay = np->force_input_relay_get(np->user) != 0;
    if (np->force_turn_get) m->np_force_turn = np->force_turn_get(np->user) != 0;
}

// The table names its connection types by index and knows the current one
// by that index.
void connection_type(const DorvikLauncherCNetplayCallbacks* np) {
    if (!np->lobby_extra_count || !np->lobby_extra_text || !np->lobby_extra_selected) return;
    const int32_t n = np->lobby_extra_count(np->user);
    if (n <= 0) return;
    const int32_t current = np->lobby_extra_selected(np->user);
    const char* preview = "Unsupported connection type";
    for (int32_t i = 0; i < n; ++i) {
        const char* name = np->lobby_extra_text(np->user, i);
        if (i == current && has_text(name)) preview = name;
    }
    // ImGui wants EndCombo only when BeginCombo returned true, so a closed list leaves here.
    if (!ImGui::BeginCombo("Connection type", preview)) return;
    for (int32_t i = 0; i < n; ++i) {
        const char* name = np->lobby_extra_text(np->user, i);
        if (!has_text(name)) continue;
        // The index as ID keeps entries with equal names apart. Blank names are skipped but still
        // count, so i remains the table's own index when passed to lobby_extra_choose.
        ImGui::PushID(i);
        if (ImGui::Selectable(name, i == current) && np->lobby_extra_choose) np->lobby_extra_choose(np->user, i);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// A frame count row: the label, the manual switch and, enabled by it, the
// field whose changes are clamped to lo..hi, stored and sent (again when
// editing ends).
struct FramesRow {
    const char* label;
    const char* switch_id;
    const char* switch_tip;
    const char* field_id;
    const char* help_id;
    const char* help;
    int32_t lo, hi;
    void (*send)(void* user, int32_t frames);
};

void frames_row(const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np, const FramesRow& row,
                uint8_t* manual, int32_t* value) {
    ImGui::TextUnformatted(row.label);
    ImGui::SameLine();
    muted(t, "(frames)");
    bool on = *manual != 0;
    if (ImGui::Checkbox(row.switch_id, &on)) *manual = on;
    delayed_tip(row.switch_tip);
    ImGui::SameLine();
    // Reads the state after the click, so the field unlocks in the same frame. on does not change
    // again before the matching EndDisabled, which keeps the pair balanced.
    if (!on) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(140.0f);
    int v = *value;
    const bool changed = ImGui::InputInt(row.field_id, &v, 1);
    const bool ended = ImGui::IsItemDeactivatedAfterEdit();
    // On a change v is the new number; when editing ends without a change in that frame, the
    // stored value is sent once more. With lo 4 and hi 20, a v of 25 is stored and sent as 20, a v
    // of 1 as 4.
    if (changed || ended) {
        *value = std::clamp<int32_t>(changed ? v : *value, row.lo, row.hi);
        if (row.send) row.send(np->user, *value);
    }
    if (!on) ImGui::EndDisabled();
    ImGui::SameLine();
    help_button(row.help_id, row.help);
}

void multitap_row(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np) {
    if (!launcher_model_multitap_analog_available(m)) return;
    // The callback's answer wins over the saved setting when there is one. A click writes the
    // setting and, if a setter exists, passes the choice on as well.
    bool on = np->multitap_analog_get ? np->multitap_analog_get(np->user) != 0 : m->settings.MultitapAnalog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
        m->settings.MultitapAnalog = on;
        if (np->multitap_analog_set) np->multitap_analog_set(np->user, on);
    }
    delayed_tip(kMultitapTip);
}

void match_settings(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np) {
    connection_type(np);
    // A rollback match plays at least the rollback minimum: the field shows
    // and takes no less.
    const int32_t lowest = m->np_rollback ? kLobbyRollbackMinDelay : 2;
    // load_match_settings allows a delay down to 2 in either mode, so the value can still be under
    // the rollback minimum here.
    if (m->np_input_delay < lowest) m->np_input_delay = lowest;
    frames_row(t, np,
               {"Manual Input Delay", "##manual_input_delay", kManualDelayTip, "##lobby_input_delay",
                "?##input_delay_help", kDelayHelp, lowest, 20, np->input_delay_set},
               &m->np_manual_delay, &m->np_input_delay);
    const bool locked = !m->np_rollback;
    // Nests around the BeginDisabled inside frames_row: the whole row greys out, switch and help
    // included, where the manual switch alone blocks just the field. The tips still open, as
    // delayed_tip allows disabled items.
    if (locked) ImGui::BeginDisabled();
    frames_row(t, np,
               {"Manual Input Prediction", "##manual_input_prediction", kManualPredictionTip,
                "##lobby_input_prediction", "?##input_prediction_help", kPredictionHelp, 2, 16,
                np->input_prediction_set},
               &m->np_manual_prediction, &m->np_frames);
    if (locked) ImGui::EndDisabled();
    multitap_row(m, np);
}

// ---- Lobby Mods ----

void host_feature_row(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                      const DorvikLauncherCModProvider* p, DorvikLauncherCModFeature& f) {
    // Both IDs are pushed, so the same feature id in two packages gives two separate checkboxes;
    // the two PopID calls at the end match them.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on)) {
        // f is this frame's copy, and it changes only when the provider accepts. After a refusal
        // the next frame fetches the feature again, so the box falls back to the provider's state.
        // push_match_caps_cb runs only after an accepted change.
        if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, on)) {
            f.enabled = on;
            if (np && np->push_match_caps_cb) np->push_match_caps_cb(np->user);
            if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
        } else {
            mod_note_error(m);
        }
    }
    if (f.has_problem) {
        ImGui::SameLine();
        ImGui::TextColored(ruv(t.warning), "%s", "!");
        if (f.note[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.note);
    }
    ImGui::SameLine();
    ImGui::TextUnformatted(f.name);
    if (f.package_name[0] || f.package_version[0]) {
        ImGui::SameLine();
        ImGui::TextColored(ruv(t.text_muted), "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                           f.package_version);
    }
    // Uses the value just updated above, so a feature switched on shows its options in the same
    // frame.
    if (f.enabled && f.option_count > 0 && p->feature_option_get) {
        ImGui::Indent(24.0f);
        for (int32_t i = 0; i < f.option_count; ++i) {
            DorvikLauncherCModOption o{};
            if (p->feature_option_get(p->user, f.package_id, f.id, i, &o)) draw_mod_feature_option(m, &f, &o);
        }
        ImGui::Unindent(24.0f);
    }
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
}

void host_mods(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
               const DorvikLauncherCModProvider* p) {
    muted(t, "Everyone in this lobby runs the mods you pick here.");
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), ImGuiChildFlags_Borders);
    int32_t listed = 0;
    const int32_t n = p->feature_count && p->feature_get ? p->feature_count(p->user) : 0;
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCModFeature f{};
        if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
        ++listed;
        host_feature_row(m, t, np, p, f);
    }
    if (listed == 0)
        muted(t, launcher_mod_listed_feature_count(p) ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                      : "No mod features installed.");
    ImGui::EndChild();
}

// This build fetches nothing from the host (a mod is code the match runs),
// so every row's arrow is the faded one.
void download_arrow(const LauncherTheme& t, const char* name, const char* version) {
    const float side = ImGui::GetTextLineHeight() + 4.0f;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - side));
    // Taken before InvisibleButton, which moves the cursor on. The button gives the arrow a hover
    // area; the draw list calls add no item, so IsItemHovered below still means the button.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##get", ImVec2(side, side));
    const ImU32 colour = ruv_u32(t.text_muted, 0.35f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float cx = at.x + side * 0.5f;
    // With side 20 the shaft runs from 3 to 12 and the head from 10 to 16, so they overlap and
    // leave no gap.
    draw->AddLine(ImVec2(cx, at.y + side * 0.15f), ImVec2(cx, at.y + side * 0.6f), colour, 2.0f);
    draw->AddTriangleFilled(ImVec2(at.x + side * 0.25f, at.y + side * 0.5f),
                            ImVec2(at.x + side * 0.75f, at.y + side * 0.5f), ImVec2(cx, at.y + side * 0.8f), colour);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build", name, version);
}

void plan_row(const LauncherTheme& t, const DorvikLauncherCNetplayLobbyMod& r, int32_t index) {
    char name[256];
    emoji_display_peer(r.name, name, sizeof name);
    ImGui::PushID(index);
    if (r.installed) ImGui::TextColored(ruv(t.good), "%s", "OK");
    else ImGui::TextColored(ruv(t.warning), "%s", "--");
    ImGui::SameLine();
    ImGui::TextUnformatted(name);
    // The row's own status text wins; with none, an absent mod says so and an installed one adds
    // nothing. Version 1.2, installed, built-in and without status, reads 1.2 [built-in].
    const char* status = r.status[0] ? r.status : r.installed ? "" : "not installed";
    ImGui::SameLine();
    ImGui::TextColored(ruv(t.text_muted), "%s%s%s%s", r.version, status[0] ? "  \xE2\x80\x94 " : "", status,
                       r.builtin ? "  [built-in]" : "");
    download_arrow(t, name, r.version);
    ImGui::Separator();
    ImGui::PopID();
}

void guest_mods(const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                const DorvikLauncherCModProvider* p) {
    muted(t, "The host picks this lobby's mods. You will run this set when the match starts.");
    const int32_t n = np && np->lobby_mods_count && np->lobby_mods_get ? np->lobby_mods_count(np->user) : 0;
    // A count of its own from the callback, not a tally of the rows below, so it can differ from
    // what the list shows.
    const int32_t missing = np && np->lobby_mods_missing ? np->lobby_mods_missing(np->user) : 0;
    bool other_dump = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), ImGuiChildFlags_Borders);
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCNetplayLobbyMod r{};
        if (!np->lobby_mods_get(np->user, i, &r)) continue;
        terminate(r.id);
        terminate(r.version);
        terminate(r.name);
        terminate(r.status);
        // Found by the wording: a status containing "image" marks a mod for another dump.
        // Rewording those statuses would turn off the hint below.
        if (!r.installed && std::strstr(r.status, "image")) other_dump = true;
        // Only an installed mod can be left out by the provider's listing rule. One that is not
        // installed is shown regardless, so the guest can see what holds the match up.
        if (r.installed && !launcher_mod_package_listed(p, r.id)) continue;
        plan_row(t, r, i);
    }
    if (n <= 0) muted(t, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    ImGui::EndChild();
    if (missing > 0) {
        char line[128];
        std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
        ImGui::TextColored(ruv(t.warning), "%s", line);
        if (n > 0 && other_dump)
            ImGui::TextColored(ruv(t.warning), "%s",
                               "One or more mods target a different dump of this game than yours. Downloading will "
                               "not help \xE2\x80\x94 the host and you need the same disc image.");
        muted(t, "This build cannot download mods from the host yet. Install them yourself to play. You can stay in "
                 "the lobby \xE2\x80\x94 the match simply will not start until every player has them.");
        char failed[256] = "";
        if (np->mod_xfer_failed && np->mod_xfer_failed(np->user, failed, sizeof failed)) {
            terminate(failed);
            char shown[256];
            lobby_hide_credentials(failed, shown, sizeof shown);
            if (shown[0]) ImGui::TextColored(ruv(t.warning), "Transfer failed: %s", shown);
        }
    }
    if (missing == 0 && n > 0) ImGui::TextColored(ruv(t.good), "%s", "You have every mod this lobby needs.");
}

// Case-insensitive search of `key` (lower case) in `text` from `from`.
size_t find_key(const std::string& text, const char* key, size_t from) {
    const size_t len = std::strlen(key);
    // Adding on the left avoids subtracting from an unsigned size, so a text shorter than the key
    // ends the loop at once with npos.
    for (size_t i = from; i + len <= text.size(); ++i) {
        size_t k = 0;
        while (k < len && std::tolower(static_cast<unsigned char>(text[i + k])) == key[k]) ++k;
        if (k == len) return i;
    }
    return std::string::npos;
}

void hide_user_info(std::string& s) {
    static const char* const kSchemes[] = {"turns:", "turn:", "stuns:", "stun:"};
    for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + 1)) {
        // The token around the @ begins after the nearest blank, comma, semicolon, bracket or
        // quote, or at the start of the text. Words before it stay as they are.
        size_t start = s.find_last_of(" \t\r\n,;()<>\"'", at);
        start = start == std::string::npos ? 0 : start + 1;
        // The scheme stays readable in either form: one ending in :// inside the token, or a
        // prefix from kSchemes right at its start. turn:u:p@h moves start from 0 to 5 and ends as
        // turn:***@h.
        const size_t scheme = s.find("://", start);
        if (scheme != std::string::npos && scheme < at) {
            start = scheme + 3;
        } else {
            for (const char* prefix : kSchemes)
                if (find_key(s, prefix, start) == start) {
                    start += std::strlen(prefix);
                    break;
                }
        }
        const size_t colon = s.find(':', start);
        // A part before the @ that has no colon is treated as a plain name and left visible, as in
        // name@host.
        if (colon == std::string::npos || colon >= at) continue;
        s.replace(start, at - start, "***");
        // The @ now sits right behind the three asterisks, and the search goes on after it.
        at = start + 3;
    }
}

}  // namespace

void lobby_hide_credentials(const char* text, char* out, size_t size) {
    if (!out || size == 0) return;
    // Null counts as empty text, and out is written once, at the end, cut to size and
    // zero-terminated.
    std::string s = text ? text : "";
    hide_user_info(s);
    for (const char* key : {"password=", "credential=", "token="}) {
        // Goes on from k + 1 because the key itself stays in the text, and a search from k would
        // find it forever. token=abc&x=1 becomes token=***&x=1, the value ending at the first
        // blank or separator.
        for (size_t k = find_key(s, key, 0); k != std::string::npos; k = find_key(s, key, k + 1)) {
            const size_t value = k + std::strlen(key);
            size_t end = s.find_first_of(" \t\r\n&;,)", value);
            if (end == std::string::npos) end = s.size();
            s.replace(value, end - value, "***");
        }
    }
    std::snprintf(out, size, "%s", s.c_str());
}

// np may be null here; both room forms test it before they use a callback.
void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np) {
    heading(t, "ROOM");
    ImGui::Spacing();
    if (launcher_net_dialogs().lan_room) direct_room(m, t, np);
    else server_room(m, t, np);
}

void draw_lobby_settings_popup(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                               bool is_host) {
    if (!np || !launcher_begin_closable_modal("Lobby Settings", &m->open_lobby_settings, true, 520.0f)) return;
    draw_lobby_room_panel(m, t, np);
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    heading(t, "MATCH SETTINGS");
    if (!is_host) {
        ImGui::SameLine(0.0f, 0.0f);
        muted(t, " (set by the host)");
    }
    // A guest reloads on each draw and so follows the host's changes. The host loads once per
    // clearing of the flag, or its edits could be overwritten by the next frame's read.
    if (!is_host || !g_lobby_settings_synced) {
        load_match_settings(m, np, is_host);
        if (is_host) g_lobby_settings_synced = true;
    }
    if (!is_host) ImGui::BeginDisabled();
    match_settings(m, t, np);
    if (!is_host) ImGui::EndDisabled();
    // The host's manual values go to its settings, for its next rooms.
    if (is_host) {
        // Written on each draw, after match_settings has applied this frame's edits. With the
        // manual switch off 0 is stored, otherwise the frame count, so a manual delay of 6 is kept
        // as 6.
        m->settings.NetplayInputDelay = m->np_manual_delay ? m->np_input_delay : 0;
        m->settings.NetplayInputPrediction = m->np_manual_prediction ? m->np_frames : 0;
    }
    // CloseCurrentPopup acts on the popup being drawn, so it must come before EndPopup. The
    // model's flag is cleared with it so that the two agree.
    if (close_button()) {
        m->open_lobby_settings = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_mods_popup(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                           bool is_host) {
    const DorvikLauncherCModProvider* p = m->mods;
    // Only the provider is required. np may be null, and the host and guest lists test it
    // themselves.
    if (!p || !launcher_begin_closable_modal("Lobby Mods", &m->open_lobby_mods, !g_picker.open, 0.0f)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrap);
    if (is_host) host_mods(m, t, np, p);
    else guest_mods(t, np, p);
    if (m->mod_status[0]) ImGui::TextColored(ruv(t.warning), "%s", m->mod_status);
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (close_button()) {
        m->open_lobby_mods = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void lobby_dialogs_reset_for_test(void) {
    g_lobby_settings_synced = false;
}

/*
 * Draws the netplay dialogs afresh on each call and carries out their buttons through the optional
 * callbacks in the model's netplay table. The footer actions and the player menu only set request
 * flags and seed fields in LauncherModel or launcher_net_dialogs(); the draw functions later read
 * those flags to open their popups. A button then runs an action such as np_host_create or
 * np_report_send, which returns true when the popup may close. On failure the action leaves the
 * request set, so the dialog stays up. Most state lives in the model, but the Create Lobby error
 * sits in a static buffer here, shared by np_host_create and draw_netplay_host_modal.
 */
#include "launcher/netplay/netplay_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_pages.h"
#include "launcher/platform/udp_ports.h"
#include "launcher/shell/launcher_modal.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// One report reason: code goes to the server, label is what the combo shows.
struct Reason {
    const char* code;
    const char* label;
};
// The model stores a reason as an index into this table, and entry 0 is the fallback for any index
// out of range, so the order matters.
constexpr Reason kReasons[] = {
    {"harassment", "Harassment"},   {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};
// Must equal the number of rows in kReasons: it bounds the combo loop and both range checks, so a
// row added without raising it would never be offered.
constexpr int32_t kReasonCount = 7;

constexpr const char* kNameRefused = "That name can't be used. Please pick another one.";

// The error of the last Create Lobby attempt while "Host Lobby" is open.
char s_host_create_status[160];

// Tests the pointer before the first character, so null and "" both count as no text; callbacks
// and callers may hand over either.
bool has_text(const char* s) {
    return s && *s;
}

// Gives null when the model is null, netplay is unavailable or no table was set, so callers need
// one test. The entries inside the table are optional too and are tested one by one before each
// call.
const DorvikLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
    return m && m->netplay_available ? m->netplay : nullptr;
}

// Opens the popup while `open`, centred when it appears; true while it shows.
bool begin_dialog(const char* name, bool open, float width = 0.0f) {
    return launcher_begin_modal(name, open, width, false);
}

void wrapped(float width, const RuvColor& c, const char* text) {
    launcher_wrapped_text(width, c, text);
}

// Passes the text through "%s" so that a percent sign in it is not taken as a format.
void muted(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
}

// ---- Host Lobby ----

void max_players_row(LauncherModel* m, const LauncherTheme& t) {
    // Three limits are in play: r is the room size for the chosen mode, most caps it at the 8 the
    // combo can offer, and online is the size without LAN, used only for the hint below.
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    const int32_t r = launcher_model_netplay_room_max_players(m, m->host_lan ? 1 : 0);
    const int32_t most = std::min(r, 8);
    const int32_t online = launcher_model_netplay_room_max_players(m, 0);
    // The stored choice is pulled back into range on each draw, since switching between LAN and
    // online can lower the limit. With 6 stored and r = 4 it becomes 4; with r = 0 the inner max
    // keeps it at 2.
    m->host_max_players = std::clamp(m->host_max_players, 2, 8);
    m->host_max_players = std::min(m->host_max_players, std::max(r, 2));
    muted(t, "Max Players");
    // A limit of 2 or less leaves nothing to choose, so the combo is greyed out rather than
    // hidden.
    const bool fixed = r <= 2;
    ImGui::SetNextItemWidth(140);
    if (fixed) ImGui::BeginDisabled();
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", m->host_max_players);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int32_t n = 2; r > 1 && n <= most; ++n) {
            char label[16];
            std::snprintf(label, sizeof label, "%d", n);
            if (!ImGui::Selectable(label, n == m->host_max_players)) continue;
            m->host_max_players = n;
            // Picking a player count can also change the rollback setting: 0 turns it off, a
            // positive answer turns it on, and a negative one (also used when the callback is
            // absent) leaves it as it was.
            const int32_t rollback = np && np->host_option_get ? np->host_option_get(np->user, n) : -1;
            if (rollback >= 0) m->np_rollback = rollback != 0;
        }
        ImGui::EndCombo();
    }
    if (fixed) ImGui::EndDisabled();
    ImGui::SameLine();
    // With a LAN limit of 2 and an online limit of 4, this prints that LAN rooms are 2-player and
    // suggests hosting online for up to 4. It is tested before fixed, so a game that allows more
    // online is not described as 2-player.
    if (m->host_lan && most < online) {
        ImGui::TextColored(ruv(t.text_muted), "(LAN / Direct IP rooms are %d-player)", most);
        ImGui::TextColored(ruv(t.text_muted), "Host online for up to %d players.", online);
    } else if (fixed) {
        muted(t, "(this game is 2-player)");
    } else {
        // Ends the line that SameLine kept open when there is no hint to put there.
        ImGui::NewLine();
    }
}

// Shows the address as copyable text when there are fewer than two to pick from, and as a combo
// otherwise. The port field beside it is editable either way.
void address_row(LauncherModel* m, const LauncherTheme& t) {
    if (!ImGui::BeginTable("##host_lan_conn", 2)) return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    muted(t, "Advertised IP Address");
    ImGui::TableNextColumn();
    muted(t, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    if (m->local_address_count < 2) {
        np_copyable_readonly_input("##host_ip", m->np_public_ip, sizeof m->np_public_ip, t);
    } else {
        int32_t current = 0;
        for (int32_t i = 0; i < m->local_address_count; ++i)
            if (std::strcmp(m->local_address[i], m->np_public_ip) == 0) current = i;
        // Used for both the preview and the entries so they read alike: "label (address)" when the
        // address has a label, the bare address when it has none.
        auto label = [m](int32_t i, char* out, size_t size) {
            if (m->local_address_label[i][0])
                std::snprintf(out, size, "%s (%s)", m->local_address_label[i], m->local_address[i]);
            else std::snprintf(out, size, "%s", m->local_address[i]);
        };
        char preview[160];
        label(current, preview, sizeof preview);
        if (ImGui::BeginCombo("##host_ip", preview)) {
            for (int32_t i = 0; i < m->local_address_count; ++i) {
                char entry[160];
                label(i, entry, sizeof entry);
                // The index keeps the entries' ImGui ids apart even if two of them come out with
                // the same text.
                ImGui::PushID(i);
                if (ImGui::Selectable(entry, i == current)) {
                    // A pick sets both the address advertised now and the preferred one, then
                    // saves at once, so it is kept even if the dialog is cancelled.
                    std::snprintf(m->np_public_ip, sizeof m->np_public_ip, "%s", m->local_address[i]);
                    std::snprintf(m->preferred_ip, sizeof m->preferred_ip, "%s", m->local_address[i]);
                    np_save_network_settings(m);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    // CharsDecimal also lets through characters such as "." and "-", so the text may still be no
    // valid port; np_host_create_blocker does the real check.
    ImGui::InputText("##host_port", m->np_port, sizeof m->np_port, ImGuiInputTextFlags_CharsDecimal);
    // Saves once when editing ends, not on every keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
}

// The two texts follow the two port policies in np_host_create: LAN insists on the typed port,
// while online hosting has already looked for another one near it.
void port_message(const LauncherModel* m, const char* port) {
    if (m->host_lan)
        std::snprintf(s_host_create_status, sizeof s_host_create_status,
                      "Port %s is already in use. Choose a different port for this LAN lobby.", port);
    else std::snprintf(s_host_create_status, sizeof s_host_create_status, "No free UDP port near %s. Try again.", port);
}

}  // namespace

// Settles the port, pushes the netplay options, creates the room and only then writes the results
// back to the model. Any failure returns before open_host_modal is cleared, so the dialog stays
// open with the player's input intact. Without a create callback it returns false and sets no
// message.
bool np_host_create(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np || !np->create) return false;
    if (!m->host_lan) np_connect_and_list(m);
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_public_ip, m->np_port);
    const int32_t port = launcher_endpoint_port(endpoint);
    if (!m->host_lan) {
        // Online, a busy port is replaced by a free one and written into the endpoint. If 7000 is
        // taken and 7001 is free, the endpoint ends in ":7001" while np_port still says "7000"
        // until the room exists, so an error names the port the player typed.
        const int32_t free_port = launcher_udp_find_free_port(port, 32);
        if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            port_message(m, m->np_port);
            return false;
        }
    } else if (!launcher_udp_port_available(port)) {
        port_message(m, m->np_port);
        return false;
    }
    const char* name = m->np_room_name[0] ? m->np_room_name : "Netplay Lobby";
    // Applies the limit again rather than relying on the combo having been drawn. A stored 6 with
    // a room limit of 4 creates a 4-player room.
    const int32_t players =
        std::min(std::clamp(m->host_max_players, 2, 8), launcher_model_netplay_room_max_players(m, m->host_lan ? 1 : 0));
    m->host_max_players = players;
    // The options go in before create, so they are already set when the room is made.
    if (np->rollback_set) np->rollback_set(np->user, m->np_rollback);
    if (np->input_prediction_set) np->input_prediction_set(np->user, m->np_frames);
    if (np->input_delay_set) np->input_delay_set(np->user, m->np_input_delay);
    const int32_t r = np->create(np->user, name, endpoint, m->host_password, &m->settings, m->host_lan, players);
    // Create can report a port conflict of its own as -4, even after the check above passed; it
    // gets the same message as a failed check. Any other non-zero result gets the general one.
    if (r == -4) {
        port_message(m, m->np_port);
        return false;
    }
    if (r != 0) {
        std::snprintf(s_host_create_status, sizeof s_host_create_status, "%s", "Could not create lobby.");
        return false;
    }
    // Guarantees a terminator before the endpoint is searched as a string again after the call.
    endpoint[sizeof endpoint - 1] = '\0';
    if (const char* colon = std::strrchr(endpoint, ':'))
        std::snprintf(m->np_port, sizeof m->np_port, "%.15s", colon + 1);
    LauncherNetDialogs& d = launcher_net_dialogs();
    std::snprintf(d.lan_address, sizeof d.lan_address, "%s", endpoint);
    std::snprintf(m->preferred_ip, sizeof m->preferred_ip, "%s", m->np_public_ip);
    np_save_network_settings(m);
    m->np_room_limit = players;
    s_host_create_status[0] = '\0';
    // A room also counts as LAN when online hosting was asked for but there is no connection, or
    // no callback to tell.
    d.lan_room = m->host_lan || !np->connected || !np->connected(np->user);
    m->open_host_modal = 0;
    return true;
}

namespace {

// ---- Automatch ----

void match_found(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np) {
    // Shows an offer while the state is 2 (waiting for this player's answer) or 3 (accepted here,
    // waiting for the other side). It runs whether or not the Automatch dialog is open.
    if (!np->automatch_state) return;
    const int32_t state = np->automatch_state(np->user);
    const bool offer = state == 2 || state == 3;
    // match_offer_shown makes OpenPopup run once per offer. It is cleared only when the state
    // leaves 2 and 3, so accepting (2 to 3) keeps the same popup and a later offer opens a new
    // one.
    if (!offer) m->match_offer_shown = 0;
    if (offer && !m->match_offer_shown) {
        m->match_offer_shown = 1;
        ImGui::OpenPopup("Match found");
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The offer ended while the popup was up. It has to be closed from inside, between Begin and
    // End, because CloseCurrentPopup acts on the popup being drawn.
    if (!offer) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    // Zeroed first, so the strings are empty and harmless to read below when the callback is
    // absent or reports nothing.
    DorvikLauncherCNetplayFound f{};
    const bool read = np->automatch_found_get && np->automatch_found_get(np->user, &f);
    // The callback fills fixed-size arrays, so each gets a terminator here before it is used as a
    // string.
    f.handle[sizeof f.handle - 1] = f.discord_username[sizeof f.discord_username - 1] = '\0';
    f.country[sizeof f.country - 1] = f.ruleset_label[sizeof f.ruleset_label - 1] = '\0';
    char name[96];
    emoji_display_peer(f.handle, name, sizeof name);
    if (read) {
        np_draw_country_flag(t, f.country);
        ImGui::TextUnformatted(name[0] ? name : "Opponent");
        if (f.discord_username[0]) {
            ImGui::SameLine();
            ImGui::TextColored(ruv(t.text_muted), "@%s", f.discord_username);
        }
        if (f.ruleset_label[0]) ImGui::TextColored(ruv(t.text_muted), "Queue: %s", f.ruleset_label);
        if (f.est_rtt_ms < 0) muted(t, "Estimated latency: unknown");
        else ImGui::TextColored(ruv(t.text_muted), "Estimated latency: ~%d ms", f.est_rtt_ms);
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
    }
    if (state == 3) {
        ImGui::TextColored(ruv(t.accent_text), "Waiting for %s to accept...", read && name[0] ? name : "the other player");
        muted(t, "If they decline you go back to the front of the queue, not the back.");
    } else {
        // The countdown is shown only when the details were read. It changes to the warning colour
        // at 5 seconds and below.
        if (read)
            ImGui::TextColored(ruv(f.seconds_left > 5 ? t.text : t.warning), "Auto-declines in %ds", f.seconds_left);
        // Neither button closes the popup. They only send the answer, and the popup follows the
        // state reported on later frames.
        if (ImGui::Button("Accept", ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(np->user, 1);
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(np->user, 0);
        muted(t, "Declining or letting this lapse puts you on a short queue cooldown.");
    }
    ImGui::EndPopup();
}

// ---- Player Name ----

void close_player(LauncherModel* m) {
    launcher_net_dialogs().player_open = false;
    m->player_name_error[0] = '\0';
}

// The account part; the field's label.
const char* account_section(LauncherModel* m, const LauncherTheme& t) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np || !np->account_state || !np->account_available || !np->account_available(np->user)) return "Player name";
    const int32_t state = np->account_state(np->user);
    const char* label = "Player name";
    if (state == 2) {
        muted(t, "Signed in as");
        ImGui::SameLine(0.0f, 6.0f);
        // The handle may be missing or empty even when signed in, so a fixed text stands in for
        // it.
        const char* handle = np->account_handle ? np->account_handle(np->user) : nullptr;
        char shown[128];
        emoji_display_peer(has_text(handle) ? handle : "Signed in", shown, sizeof shown);
        ImGui::TextColored(ruv(t.good), "%s", shown);
        const char* user = np->account_username ? np->account_username(np->user) : nullptr;
        if (has_text(user)) ImGui::TextColored(ruv(t.text_muted), "@%s", user);
        if (ImGui::Button("Sign out", ImVec2(120, 0))) {
            if (np->account_sign_out) np->account_sign_out(np->user);
            m->player_name_error[0] = '\0';
        }
        label = "Display name (other players see this)";
    } else if (state == 1) {
        ImGui::TextColored(ruv(t.accent_text), "%s", "Waiting for Discord\xE2\x80\xA6");
        wrapped(360, t.text_muted, "Finish signing in on the page that opened in your browser, then come back here.");
    } else {
        wrapped(360, t.text_muted,
                "Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a "
                "guest.");
        if (ImGui::Button("Sign in with Discord", ImVec2(200, 0)) && np->account_login_begin) {
            np->account_login_begin(np->user);
            m->player_name_error[0] = '\0';
        }
        const char* error = state == 3 && np->account_error ? np->account_error(np->user) : nullptr;
        if (has_text(error)) wrapped(360, t.warning, error);
    }
    ImGui::Separator();
    return label;
}

}  // namespace

// Signed in, the name goes to the account and the guest fields are left alone; a refusal sets the
// error and returns false so the dialog stays open. As a guest, the name is stored in the model
// and settings, and the lobby name may follow it.
bool np_player_name_save(LauncherModel* m) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    const bool signed_in = np && np->account_state && np->account_state(np->user) == 2;
    if (signed_in) {
        if (np->account_set_handle && np->account_set_handle(np->user, d.player_name) != 0) {
            std::snprintf(m->player_name_error, sizeof m->player_name_error, "%s", kNameRefused);
            return false;
        }
        if (np->set_player_name) np->set_player_name(np->user, d.player_name);
        return true;
    }
    char old_default[96];
    // Has to be built before np_player_name is overwritten, since it is the default lobby name
    // made from the old player name.
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->np_player_name);
    // Tells a lobby name the player chose from the default. Going from "Ann" to "Bo" turns "Ann's
    // Lobby" or an empty name into "Bo's Lobby", but leaves "Friday games" alone.
    const bool typed = m->np_room_name[0] && std::strcmp(m->np_room_name, old_default) != 0;
    std::snprintf(m->np_player_name, sizeof m->np_player_name, "%s", d.player_name);
    std::snprintf(m->settings.PlayerName, sizeof m->settings.PlayerName, "%s", d.player_name);
    // Runs after the new name is stored, so the effective name is asked for with the change in
    // place.
    if (!typed) std::snprintf(m->np_room_name, sizeof m->np_room_name, "%s's Lobby", np_effective_name(m));
    if (np && np->set_player_name) np->set_player_name(np->user, m->np_player_name);
    return true;
}


// Drops the edit and puts the effective name back in the field. With no name to fall back on, it
// empties the field, resets the prompted flag and leaves for the dashboard, so the player does not
// stay in netplay unnamed.
void np_player_name_cancel(LauncherModel* m) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    const char* name = np_effective_name(m);
    if (has_text(name)) {
        std::snprintf(d.player_name, sizeof d.player_name, "%s", name);
    } else {
        d.player_name[0] = '\0';
        m->player_modal_prompted = 0;
        launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
    }
    close_player(m);
}

// Sends one message id with the reason code and the note. With no callback or no message id it
// returns false without an error text; the dialog disables its button in those same cases.
bool np_report_send(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np || !np->chat_report || !m->report_message_id[0]) return false;
    // The callback takes an array of ids, so the single one is wrapped with a count of 1.
    const char* ids[1] = {m->report_message_id};
    if (np->chat_report(np->user, ids, 1, np_report_reason_code(m->report_reason), m->report_note) != 0) {
        std::snprintf(m->report_error, sizeof m->report_error, "%s",
                      "Could not send the report. Are you still connected?");
        return false;
    }
    m->open_report = 0;
    std::snprintf(m->np_status, sizeof m->np_status, "%s", "Report sent to the moderation queue.");
    return true;
}

const char* np_report_reason_code(int32_t reason) {
    // Both -1 and 7 fall back to index 0 and give "harassment".
    return kReasons[reason >= 0 && reason < kReasonCount ? reason : 0].code;
}

const char* np_host_create_status(void) {
    return s_host_create_status;
}

bool np_host_can_create(const LauncherModel* m) {
    return np_host_create_blocker(m) == nullptr;
}

// Checks run in a fixed order and the first failure is the one shown: port, address, then disc.
// The result may point into m->disc_host_note, so use it at once rather than keeping it.
const char* np_host_create_blocker(const LauncherModel* m) {
    if (!launcher_join_direct_port_ok(m->np_port)) return "Enter a port from 1 to 65535.";
    // "Detecting..." and "Unavailable" are status words held in the address field itself. Whatever
    // writes them must use exactly these spellings, or they would pass as an address.
    if (std::strcmp(m->np_public_ip, "Detecting...") == 0) return "Looking for this PC's network address...";
    if (!m->np_public_ip[0] || std::strcmp(m->np_public_ip, "Unavailable") == 0)
        return "No network address was found on this PC, so other players could not reach the lobby. Connect "
               "to a network, then open Host Lobby again.";
    if (!launcher_model_netplay_disc_ok(m))
        return m->disc_host_note[0] ? m->disc_host_note : "Mount the supported .cue dump for netplay.";
    return nullptr;
}

extern "C" {

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* theme) {
    // Clears the last error once the dialog is neither requested nor open, so a new Host Lobby
    // does not start with an old message.
    if (!m->open_host_modal && !ImGui::IsPopupOpen("Host Lobby")) s_host_create_status[0] = '\0';
    if (!begin_dialog("Host Lobby", m->open_host_modal != 0, 520)) return;
    const LauncherTheme& t = *theme;
    muted(t, "Lobby name");
    ImGui::SetNextItemWidth(430);
    if (ImGui::InputText("##host_lobby_name", m->np_room_name, sizeof m->np_room_name)) m->host_name_error[0] = '\0';
    if (m->host_name_error[0]) wrapped(430, t.warning, m->host_name_error);
    max_players_row(m, t);
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    // Offered only when both the getter and the setter exist, and not for LAN rooms. The value is
    // read from the callback on each draw, so the model keeps no copy.
    if (np && np->allow_spectators_get && np->allow_spectators_set && !m->host_lan) {
        bool allow = np->allow_spectators_get(np->user) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allow)) np->allow_spectators_set(np->user, allow ? 1 : 0);
        ImGui::SameLine();
        ImGui::TextColored(ruv(t.text_muted), "up to %d, on top of the players", 4);
    }
    address_row(m, t);
    muted(t, "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        m->open_host_modal = 0;
        s_host_create_status[0] = '\0';
        close = true;
    }
    ImGui::SameLine();
    // Held in a local so that BeginDisabled and EndDisabled stay paired: np_host_create runs
    // between them and changes fields this check reads.
    const bool can = np_host_can_create(m);
    if (!can) ImGui::BeginDisabled();
    if (ImGui::Button("Create Lobby", ImVec2(150, 0))) close = np_host_create(m) || close;
    if (!can) ImGui::EndDisabled();
    // IsItemHovered refers to the last item drawn, so this must stay directly after the button.
    // The flag is needed because a disabled item does not otherwise report hovering.
    if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", m->disc_host_note[0] ? m->disc_host_note : "Mount the supported .cue dump for netplay.");
    // The error of a failed attempt takes precedence over the reason the button is disabled.
    if (s_host_create_status[0]) ImGui::TextColored(ruv(t.warning), "%s", s_host_create_status);
    else if (!can)
        wrapped(ImGui::GetContentRegionAvail().x, t.text_muted, np_host_create_blocker(m));
    // Closing waits until the whole dialog has been drawn, but must come before EndPopup.
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* theme) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np) return;
    const LauncherTheme& t = *theme;
    // Lists the server's queues; picking one queues for it and closes the dialog. An absent count
    // callback reads as no queues.
    if (begin_dialog("Automatch", m->open_automatch != 0)) {
        wrapped(420, t.text,
                "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
                "queueing here, so neither side can change them once a pair is found.");
        const int32_t count = np->automatch_ruleset_count ? np->automatch_ruleset_count(np->user) : 0;
        if (count <= 0) ImGui::TextColored(ruv(t.warning), "%s", "This server has no automatch queues.");
        for (int32_t i = 0; i < count && np->automatch_ruleset_get; ++i) {
            DorvikLauncherCNetplayRuleset r{};
            if (!np->automatch_ruleset_get(np->user, i, &r)) continue;
            // As with the offer details, the fixed arrays are terminated before use.
            r.id[sizeof r.id - 1] = r.label[sizeof r.label - 1] = '\0';
            r.caps_summary[sizeof r.caps_summary - 1] = r.game_version[sizeof r.game_version - 1] = '\0';
            // Keeps the buttons apart when two queues share a label.
            ImGui::PushID(i);
            if (ImGui::Button(r.label[0] ? r.label : r.id, ImVec2(280, 34))) {
                // r lives only for this pass of the loop, so the id pointer is valid just for the
                // duration of the call.
                np_automatch_queue(m, r.id);
                m->open_automatch = 0;
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
            ImGui::TextColored(ruv(t.text_muted), "%s", r.caps_summary);
            if (r.game_version[0]) ImGui::TextColored(ruv(t.text_muted), "Release %s", r.game_version);
        }
        if (ImGui::Button("Cancel", ImVec2(120, 0))) {
            m->open_automatch = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Stands outside the Automatch block, so an offer appears after that dialog has closed.
    match_found(m, t, np);
}

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* theme) {
    LauncherNetDialogs& d = launcher_net_dialogs();
    if (!begin_dialog("Player Name", d.player_open)) return;
    const LauncherTheme& t = *theme;
    const char* label = account_section(m, t);
    muted(t, label);
    ImGui::SetNextItemWidth(320);
    bool enter = false;
    // With this flag InputText returns true only on Enter, so ordinary typing has to be noticed
    // through IsItemEdited, which must come right after the field.
    if (ImGui::InputText("##player_name", d.player_name, sizeof d.player_name, ImGuiInputTextFlags_EnterReturnsTrue))
        enter = true;
    if (ImGui::IsItemEdited()) m->player_name_error[0] = '\0';
    if (m->player_name_error[0]) wrapped(320, t.warning, m->player_name_error);
    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        np_player_name_cancel(m);
        close = true;
    }
    ImGui::SameLine();
    // Read after Cancel, which can change the field, and held so the disabled pair matches.
    const bool empty = !d.player_name[0];
    if (empty) ImGui::BeginDisabled();
    // Enter bypasses the disabled button, so it is checked against empty separately. A Cancel in
    // the same frame wins through !close, and a refused name leaves the dialog open.
    if ((ImGui::Button("Save", ImVec2(120, 0)) || (enter && !empty)) && !close && np_player_name_save(m)) {
        close_player(m);
        close = true;
    }
    if (empty) ImGui::EndDisabled();
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme* theme) {
    if (!begin_dialog("Report Message", m->open_report != 0, 520)) return;
    const LauncherTheme& t = *theme;
    muted(t, "Reporting a message from");
    ImGui::SameLine(0.0f, 5.0f);
    char sender[96];
    emoji_display_peer(m->report_sender, sender, sizeof sender);
    ImGui::TextUnformatted(sender);
    // The combo below indexes kReasons directly, so a stray value such as 9 is reset to 0 first.
    if (m->report_reason < 0 || m->report_reason >= kReasonCount) m->report_reason = 0;
    muted(t, "Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", kReasons[m->report_reason].label)) {
        for (int32_t i = 0; i < kReasonCount; ++i)
            if (ImGui::Selectable(kReasons[i].label, i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    muted(t, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", m->report_note, sizeof m->report_note);
    wrapped(460, t.text_muted,
            "The server already has the message and records its own copy, along with a little of the conversation "
            "around it. Nothing is sent from here except the reason and your note.");
    if (m->report_error[0]) ImGui::TextColored(ruv(t.warning), "%s", m->report_error);
    bool close = false;
    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        m->open_report = 0;
        close = true;
    }
    ImGui::SameLine();
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    const bool can = np && np->chat_report && m->report_message_id[0];
    if (!can) ImGui::BeginDisabled();
    if (ImGui::Button("Send Report", ImVec2(150, 0)) && np_report_send(m)) close = true;
    if (!can) ImGui::EndDisabled();
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Call it right after drawing the item to be right-clicked, since the popup attaches to the last
// item. The popup id is the same for every player, so rows need their own ImGui id scope. It does
// nothing unless network_mode is 0.
void np_player_menu(LauncherModel* m, const char* account, const char* name, const char* message_id) {
    if (!m || launcher_net_dialogs().network_mode != 0) return;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    const char* shown_name = has_text(name) ? name : "Player";
    char shown[96];
    emoji_display_peer(shown_name, shown, sizeof shown);
    // Falls back to a plain grey while no global theme is set.
    ImGui::TextColored(ruv(g_th ? g_th->text_muted : RuvColor{0.6f, 0.6f, 0.6f, 1.0f}), "%s", shown);
    ImGui::Separator();
    // The moderation list is keyed by account, so a player without one gets only this explanation,
    // and no report entry either.
    if (!has_text(account)) {
        ImGui::TextDisabled("%s", "Signed-out players cannot be ignored:");
        ImGui::TextDisabled("%s", "there is no account to remember.");
        ImGui::EndPopup();
        return;
    }
    const int32_t level = dorvik_moderation_level(account);
    // Toggles between 0 and 1. A blocked player shows a tick but the item is disabled, so it
    // cannot lower a block to an ignore.
    if (ImGui::MenuItem("Ignore Player", nullptr, level != 0, level != 2))
        dorvik_moderation_set(account, shown_name, level == 0 ? 1 : 0);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", level == 2 ? "Already blocked, which includes this"
                                           : "Hide their chat. They can still be in your lobby.");
    // Blocking replaces an ignore rather than adding to it: going from 1 to 2 and then unblocking
    // ends at 0, not back at 1.
    if (ImGui::MenuItem("Block Player", nullptr, level == 2)) dorvik_moderation_set(account, shown_name, level == 2 ? 0 : 2);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", "Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (np && np->chat_report && has_text(message_id)) {
        ImGui::Separator();
        if (ImGui::MenuItem("Report Message...")) {
            // The strings are copied because the report dialog is drawn in later frames, when the
            // caller's pointers may be gone. The note, reason and error are reset so nothing from
            // an earlier report carries over.
            std::snprintf(m->report_message_id, sizeof m->report_message_id, "%s", message_id);
            std::snprintf(m->report_sender, sizeof m->report_sender, "%s", shown_name);
            m->report_note[0] = '\0';
            m->report_reason = 0;
            m->report_error[0] = '\0';
            m->open_report = 1;
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", "Send this line to the server's moderation queue. The server records what IT "
                                    "relayed, not text from here.");
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Moderation list...")) launcher_net_dialogs().ignore_list_open = true;
    ImGui::EndPopup();
}

void np_host_lobby(LauncherModel* m) {
    // Names the lobby only when it has no name, and only with a player name to use, which avoids a
    // bare "'s Lobby".
    if (!m->np_room_name[0] && has_text(np_effective_name(m)))
        std::snprintf(m->np_room_name, sizeof m->np_room_name, "%s's Lobby", np_effective_name(m));
    m->host_lan = launcher_net_dialogs().network_mode == 1;
    m->host_name_error[0] = '\0';
    // Seeds an unset player count from the last room limit; max_players_row then brings it into
    // range for the chosen mode.
    if (m->host_max_players < 2) m->host_max_players = m->np_room_limit;
    m->open_host_modal = 1;
}

void np_refresh_lobbies(LauncherModel* m) {
    // The host address is refreshed first, even when there is no callback table.
    np_refresh_host_ip(m);
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np) return;
    if (launcher_net_dialogs().network_mode == 1) {
        // The scope is set before the request so that the list asked for is the LAN one.
        if (np->list_scope_set) np->list_scope_set(np->user, 1);
        if (np->request_list) np->request_list(np->user);
        m->lobby_list_shown = 1;
    } else {
        np_connect_and_list(m);
    }
}

// State 1 means in the queue, where a click leaves it and opens nothing; in any other state it
// requests the queue dialog.
void np_automatch_click(LauncherModel* m, const LauncherAutomatch& a) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (a.state == 1) {
        if (np && np->automatch_cancel) np->automatch_cancel(np->user);
        return;
    }
    m->open_automatch = 1;
}

}  // extern "C"

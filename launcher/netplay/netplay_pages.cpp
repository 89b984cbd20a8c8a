/*
 * Draws the netplay entry pages as immediate-mode ImGui and carries their clicks to the netplay
 * callback table. Both pages run first_frame, which loads the saved settings once per run, and
 * pump the table on every frame they draw. State is shared through the model (status line,
 * list-shown flag, addresses), the dialog record from launcher_net_dialogs (mode, selected row,
 * password) and a few statics here. Clearing lobby_list_shown asks for a fresh list: the next
 * draw_netplay connects or scans and drops the selection. Callbacks may be null, so they are
 * tested at the call or by the function that decides to draw a section.
 */
#include "launcher/netplay/netplay_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/lobby_launch.h"
#include "launcher/netplay/moderation.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/platform/udp_ports.h"
#include "launcher/shell/launcher_modal.h"
#include "launcher/shell/launcher_widgets.h"
#include "platform/plat_file.h"

namespace {

// connection_text recognises this status by its first ten letters, "Connecting". Reword the start
// and the message is no longer cleared on success or replaced on failure.
constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char* kCheckingSignIn = "Checking your saved sign-in\xE2\x80\xA6";
constexpr const char* kSignInText =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char* kGuestText =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
// How long the mode page keeps the online card disabled while a saved sign-in is still being
// checked.
constexpr double kQuietSignInSeconds = 5.0;
// A LAN room not heard for 8 s leaves the list: while the LAN list shows,
// it is scanned for again well before that.
constexpr double kLanRescanSeconds = 4.0;
// Values of network_mode. They are not the list scope numbers handed to list_scope_set, which are
// 1 for LAN and 2 for online.
constexpr int32_t kModeLan = 1;
constexpr int32_t kModeOnline = 0;

double imgui_now() {
    return ImGui::GetTime();
}

// The scan and sign-in timers read time through this pointer, so a test can move them without
// waiting.
double (*s_now)(void) = imgui_now;
// Time of the last LAN scan. list_request measures its interval from here, and np_join_selected
// moves it when it asks for a new list itself.
double s_lan_scanned_at = 0.0;
// When the mode page first saw the saved sign-in still being checked; 0
// while no check runs.
double s_quiet_signin_since = 0.0;
// Set by first_frame, whichever of the two pages is drawn first.
bool s_network_settings_loaded = false;
bool s_chat_refocus = false;
// A finished match asked the next launcher run to open on the lobby list.
bool s_open_on_lobby = false;

// Null and "" both count as no text, so callers can pass a callback's result straight in.
bool has_text(const char* s) {
    return s && *s;
}

// The text goes through "%s", so a percent sign in a message from the table prints as it is. Don't
// pass np_status itself: snprintf must not copy between overlapping buffers.
void set_status(LauncherModel* m, const char* text) {
    std::snprintf(m->np_status, sizeof m->np_status, "%s", text);
}

// Null when there is no model, netplay is unavailable or no table is set. The drawing helpers
// below read m->netplay directly and rely on draw_netplay having made this check first.
const DorvikLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
    return m && m->netplay_available ? m->netplay : nullptr;
}

bool lan_mode() {
    return launcher_net_dialogs().network_mode == kModeLan;
}

void muted(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
}

// The account offers sign-in; its state in *state.
bool sign_in_offered(const LauncherModel* m, int32_t* state) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    *state = 0;
    // These three callbacks are required for sign-in to count as offered. account_handle and
    // account_error are optional and tested where they are used. On false, *state is 0.
    if (!np || !np->account_state || !np->account_login_begin || !np->account_available) return false;
    if (!np->account_available(np->user)) return false;
    *state = np->account_state(np->user);
    return true;
}

// State 2 is signed in, 1 still checking, 3 failed with an optional reason; other states draw
// nothing. Call it after sign_in_offered returned true, since the table is not checked again.
void draw_sign_in_line(const LauncherModel* m, const LauncherTheme& t, int32_t state, bool quiet_over) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    if (state == 2) {
        muted(t, "Signed in as");
        ImGui::SameLine(0.0f, 6.0f);
        const char* handle = np->account_handle ? np->account_handle(np->user) : nullptr;
        char shown[128];
        emoji_display_peer(has_text(handle) ? handle : "", shown, sizeof shown);
        ImGui::TextColored(ruv(t.good), "%s", shown);
    } else if (state == 1) {
        muted(t, quiet_over ? "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."
                            : kCheckingSignIn);
    } else if (state == 3) {
        const char* error = np->account_error ? np->account_error(np->user) : nullptr;
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760.0f);
        ImGui::TextColored(ruv(t.warning), "Not signed in%s%s", has_text(error) ? " \xE2\x80\x94 " : "",
                           has_text(error) ? error : "");
        ImGui::PopTextWrapPos();
    }
}

// ---- The network settings file ----

void cut_line(char* line) {
    // Cuts at the first CR or LF, so both line endings work. Without either, strcspn gives the
    // string's length and the write lands on the existing terminator.
    line[std::strcspn(line, "\r\n")] = '\0';
}

// ---- The lobby table ----

void lobby_row(LauncherModel* m, const LauncherTheme& t, int32_t index, const DorvikLauncherCNetplayLobby& l) {
    // The index is the lobby's position in the table's list, not the row on screen, because
    // lobby_list skips entries it can't read. Selection and joining both use it.
    LauncherNetDialogs& d = launcher_net_dialogs();
    ImGui::TableNextRow(ImGuiTableRowFlags_None, 32.0f);
    ImGui::TableNextColumn();
    ImGui::PushID(index);
    const bool selected = d.lobby_index == index;
    // The selectable covers the whole row, and AllowOverlap lets the Join button on top of it
    // still take its own clicks.
    if (ImGui::Selectable("##lobby_row", selected,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                              ImGuiSelectableFlags_AllowOverlap,
                          ImVec2(0, 32.0f))) {
        d.lobby_index = index;
        m->np_status[0] = '\0';
        // The index is stored just above because np_join_selected takes its target from
        // d.lobby_index, not from an argument.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
    }
    ImGui::SameLine();
    np_draw_country_flag(t, l.country);
    const char* tag = l.kind == 1 ? (l.locked ? "  [ZIV-Uzad] [locked]" : "  [ZIV-Uzad]") : l.locked ? "  [locked]" : "";
    char name[128];
    emoji_display_peer(has_text(l.name) ? l.name : "Unnamed lobby", name, sizeof name);
    char shown[96];
    // The joined string is a temporary that lives until the end of this statement, long enough for
    // snprintf to read it. "%.95s" leaves the last of the 96 bytes for the terminator.
    std::snprintf(shown, sizeof shown, "%.95s", (std::string(name) + tag).c_str());
    ImGui::TextUnformatted(shown);
    ImGui::TableNextColumn();
    ImGui::Text("%d/%d", l.players, l.max_players);
    ImGui::TableNextColumn();
    if (l.allow_spectators && l.max_spectators > 0) ImGui::Text("%d/%d", l.spectators, l.max_spectators);
    else muted(t, "No");
    ImGui::TableNextColumn();
    // A negative latency means there is no figure and shows a dash. An estimate gets a tilde: 42
    // reads "~42 ms" when estimated and "42 ms" when not.
    if (l.latency_ms < 0) muted(t, "\xE2\x80\x94");
    else if (l.latency_estimated) ImGui::TextColored(ruv(t.text_muted), "~%d ms", l.latency_ms);
    else ImGui::Text("%d ms", l.latency_ms);
    ImGui::TableNextColumn();
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    // Centres the 64 pixel button: with 80 pixels free it moves right by (80 - 64) / 2 = 8. The
    // max keeps a narrower cell from pushing it left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64.0f) * 0.5f));
    // The answer is held in disc_ok so that BeginDisabled and EndDisabled stay paired, even if a
    // join in between changes what the model would say.
    if (!disc_ok) ImGui::BeginDisabled();
    if (ImGui::Button("Join", ImVec2(64, 24))) {
        if (launcher_model_netplay_disc_ok(m)) {
            d.lobby_index = index;
            m->np_status[0] = '\0';
            np_join_selected(m);
        } else {
            set_status(m, has_text(m->disc_host_note) ? m->disc_host_note : "Mount the supported .cue dump before joining.");
        }
    }
    if (!disc_ok) ImGui::EndDisabled();
    ImGui::PopID();
}

// A width or height of 0 makes the child window fill the space left, which draw_netplay uses when
// there is no side panel or chat.
void lobby_list(LauncherModel* m, const LauncherTheme& t, float width, float height) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_lobbies", ImVec2(width, height));
    ImGui::TextColored(ruv(t.accent_text), "%s", "LOBBIES");
    if (m->np_status[0]) ImGui::TextColored(ruv(t.warning), "%s", m->np_status);
    np_push_blocks(m);
    // Sent each frame ahead of list_count and list_get, so a change of mode reaches the table
    // before its rows are read.
    if (np->list_scope_set) np->list_scope_set(np->user, lan_mode() ? 1 : 2);
    // Pushed outside the BeginTable test, so the matching pop runs whether or not the table opens.
    // EndTable, by contrast, may be called only when BeginTable returned true.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (ImGui::BeginTable("netplay_lobby_table", 5,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        // A table without list_count reads as zero lobbies and gets the empty-list text.
        const int32_t count = np->list_count ? np->list_count(np->user) : 0;
        if (count <= 0) {
            ImGui::TableNextRow(ImGuiTableRowFlags_None, 32.0f);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("No lobbies yet - host one.");
        }
        // The record is zeroed for each entry, so nothing carries over from the row before. An
        // entry that can't be read is skipped, and later ones keep their own index.
        for (int32_t i = 0; i < count && np->list_get; ++i) {
            DorvikLauncherCNetplayLobby l{};
            if (!np->list_get(np->user, i, &l)) continue;
            // Ends the strings by force, so the row code can read them as C strings however the
            // callback filled them.
            l.id[sizeof l.id - 1] = l.name[sizeof l.name - 1] = l.country[sizeof l.country - 1] = '\0';
            lobby_row(m, t, i, l);
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void online_row(LauncherModel* m, const LauncherTheme& t, int32_t index, const DorvikLauncherCNetplayOnlinePlayer& p) {
    ImGui::TableNextRow(ImGuiTableRowFlags_None, 26.0f);
    ImGui::TableNextColumn();
    // The id scope keeps widgets in different rows apart, even when two players have the same
    // name.
    ImGui::PushID(index);
    np_draw_country_flag(t, p.country);
    char name[96];
    emoji_display_peer(has_text(p.name) ? p.name : "Player", name, sizeof name);
    if (p.self) {
        ImGui::TextColored(ruv(t.accent_text), "%s", name);
        ImGui::SameLine(0.0f, 4.0f);
        muted(t, "(you)");
    } else {
        ImGui::TextUnformatted(name);
        // Called right after the name is drawn, while that text is still ImGui's last item. It
        // gets the name as received, not the display form built above. The player's own row has no
        // menu.
        np_player_menu(m, p.account, p.name, nullptr);
        if (dorvik_moderation_is_ignored(p.account)) {
            ImGui::SameLine();
            muted(t, "(ignored)");
        }
    }
    ImGui::TableNextColumn();
    if (!p.in_lobby) {
        muted(t, "Browsing");
    } else {
        if (p.hosting) ImGui::TextColored(ruv(t.good), "%s", "Hosting");
        else ImGui::TextUnformatted("In lobby");
        // The hover test applies to the last item drawn, here the "Hosting" or "In lobby" text.
        // Anything drawn in between would take over the tooltip.
        if (has_text(p.where) && ImGui::IsItemHovered()) {
            char where[96];
            emoji_display_peer(p.where, where, sizeof where);
            ImGui::SetTooltip("%s", where);
        }
    }
    ImGui::PopID();
}

// Calls online_count and online_get without a null test; draw_netplay draws this panel only when
// both are set.
void players_online(LauncherModel* m, const LauncherTheme& t, float height) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_online", ImVec2(300, height));
    const int32_t count = np->online_count(np->user);
    ImGui::TextColored(ruv(t.accent_text), "%s", "PLAYERS ONLINE");
    ImGui::SameLine();
    ImGui::TextColored(ruv(t.text_muted), "%d", count);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Players on the lobby server for this game.");
    if (count < 1) {
        muted(t, "Nobody else is online for this game.");
    } else {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
        if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
            for (int32_t i = 0; i < count; ++i) {
                DorvikLauncherCNetplayOnlinePlayer p{};
                if (!np->online_get(np->user, i, &p)) continue;
                p.name[sizeof p.name - 1] = p.account[sizeof p.account - 1] = '\0';
                p.country[sizeof p.country - 1] = p.where[sizeof p.where - 1] = '\0';
                // Blocked accounts get no row. The self test comes first, so the player's own row
                // stays whatever the block list holds.
                if (!p.self && dorvik_moderation_is_blocked(p.account)) continue;
                online_row(m, t, i, p);
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// Draw this only when the three chat callbacks are set, as draw_netplay checks. The 230 pixel
// height is also what draw_netplay takes off the lobby list, so change both together.
void server_chat(LauncherModel* m, const LauncherTheme& t) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230));
    const ChatPanelIo io{np->user, np->server_chat_send, np->server_chat_count, np->server_chat_get};
    draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you are "
                    "here.",
                    "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                    m->server_chat_input, &m->server_chat_seen, &s_chat_refocus);
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void first_frame(LauncherModel* m) {
    if (s_network_settings_loaded) return;
    s_network_settings_loaded = true;
    // The settings must be loaded before np_refresh_host_ip below, which looks for the saved
    // preferred_ip among this machine's addresses.
    np_load_network_settings(m);
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (np && np->relay_via_ice_set) np->relay_via_ice_set(np->user, 1);
    if (np && np->relay_host_set) np->relay_host_set(np->user, 1);
    np_refresh_host_ip(m);
}

// Runs every frame of the netplay page. With the list already shown it does nothing but repeat the
// LAN scan; otherwise it starts the list for the current mode.
void list_request(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    if (m->lobby_list_shown) {
        // With a scan at 10.0 s, a frame at 13.9 s does nothing, and one at 14.0 s scans and moves
        // the mark to 14.0.
        if (lan_mode() && s_now() - s_lan_scanned_at >= kLanRescanSeconds && np->request_list) {
            s_lan_scanned_at = s_now();
            np->request_list(np->user);
        }
        return;
    }
    if (lan_mode()) {
        // The LAN branch never calls connect: it sets the scope and scans, so no lobby server is
        // needed.
        if (np->list_scope_set) np->list_scope_set(np->user, 1);
        if (np->request_list) np->request_list(np->user);
        s_lan_scanned_at = s_now();
        m->lobby_list_shown = 1;
        m->np_status[0] = '\0';
    } else {
        // This sets lobby_list_shown itself, which stops the connect from being repeated on the
        // next frame.
        np_connect_and_list(m);
    }
    // Positions in the old list may not match the new one, so the selection is dropped.
    // np_join_selected refuses -1.
    launcher_net_dialogs().lobby_index = -1;
}

void connection_text(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    const bool connected = np->connected && np->connected(np->user);
    // Only a status that still starts with "Connecting" is touched, so an error or join message
    // stays on screen. It is read before the clear below, but the failure branch needs !connected,
    // so the two can't both run in one frame.
    const bool connecting_status = std::strncmp(m->np_status, "Connecting", 10) == 0;
    if (connected && connecting_status) m->np_status[0] = '\0';
    const bool connecting = np->connecting && np->connecting(np->user);
    // An attempt has failed when the list was asked for, the table is neither connected nor
    // connecting, and the status still says it is.
    if (!connected && !connecting && m->lobby_list_shown && connecting_status)
        set_status(m, "Could not reach lobby server.");
}

}  // namespace

bool np_mode_card(const LauncherTheme& t, const char* id, const char* title, const char* text, float width,
                  bool primary) {
    ImGui::PushID(id);
    // Both positions are needed: the draw list works in screen coordinates, while SetCursorPos and
    // the wrap position are relative to the window.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 local = ImGui::GetCursorPos();
    // The button is laid down first to claim the card's area and the click; the background, border
    // and texts are then drawn over it.
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
    // Focus counts as well as hover, so a card reached by keyboard or gamepad lights up too.
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + width, top.y + 150);
    dl->AddRectFilled(top, bottom, ruv_u32(lit ? t.surface : t.background), 10.0f);
    if (lit) dl->AddRect(top, bottom, ruv_u32(primary ? t.accent : t.border), 10.0f, 0, 2.0f);
    else dl->AddRect(top, bottom, ruv_u32(t.text_muted, 0.5f), 10.0f, 0, 1.0f);
    ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 18));
    ImGui::TextColored(ruv(primary ? t.accent_text : t.text), "%s", title);
    ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 50));
    // Text starts 20 pixels in and wraps 28 before the right edge, so a 420 pixel card leaves 372
    // for a line.
    ImGui::PushTextWrapPos(local.x + width - 28.0f);
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
    ImGui::PopTextWrapPos();
    // Leaves the cursor 14 pixels under the 150 pixel card. A caller that sets cards side by side
    // must place the cursor itself.
    ImGui::SetCursorPos(ImVec2(local.x, local.y + 164));
    ImGui::PopID();
    return clicked;
}

// The hovered and active colours equal the darkened frame colour, so the field doesn't react like
// an editable one. Four colours are pushed, and the pop count must match.
void np_copyable_readonly_input(const char* label, char* buffer, size_t size, const LauncherTheme& t) {
    ImVec4 frame = ImGui::GetStyleColorVec4(ImGuiCol_FrameBg);
    frame.x *= 0.65f;
    frame.y *= 0.65f;
    frame.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::PushStyleColor(ImGuiCol_Text, ruv(t.text_muted));
    ImGui::InputText(label, buffer, size, ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
    ImGui::PopStyleColor(4);
}

const char* np_network_settings_path(char* out, size_t size) {
    const char* dir = lm_executable_dir();
    // Without a known executable directory the path is relative to the working directory.
    // np_save_network_settings relies on the slashes in the fixed part to split off the folder.
    std::snprintf(out, size, "%s%ssaves/netplay/network settings", has_text(dir) ? dir : "", has_text(dir) ? "/" : "");
    return out;
}

void np_pages_set_clock(double (*now)(void)) {
    // Null goes back to ImGui's clock, which needs a live ImGui context.
    s_now = now ? now : imgui_now;
}

void np_pages_reset_for_test(void) {
    s_quiet_signin_since = 0.0;
    s_network_settings_loaded = false;
    s_chat_refocus = false;
    s_open_on_lobby = false;
}

extern "C" {

// Returns a borrowed pointer, either the callback's handle or the model's own field, so copy it if
// it must outlast them. A handle counts only in state 2, and an empty one falls back to the stored
// name. A null model with no handle gives "".
const char* np_effective_name(const LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (np && np->account_state && np->account_handle && np->account_state(np->user) == 2) {
        const char* handle = np->account_handle(np->user);
        if (has_text(handle)) return handle;
    }
    return m ? m->np_player_name : "";
}

void launcher_open_on_lobby(void) {
    s_open_on_lobby = true;
}

// The request is used up even when netplay turns out to be unavailable, so it can't fire later.
// With a null model it stays pending.
void np_take_open_on_lobby(LauncherModel* m) {
    if (!s_open_on_lobby || !m) return;
    s_open_on_lobby = false;
    if (!m->netplay_available || !m->netplay) return;
    // Back from a LAN room's match the list stays the LAN's: leaving the
    // room never reaches for a lobby server.
    LauncherNetDialogs& d = launcher_net_dialogs();
    d.network_mode = d.lan_room ? kModeLan : kModeOnline;
    // Makes the next draw_netplay ask for the list again in the mode just chosen.
    m->lobby_list_shown = 0;
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

// Doesn't connect by itself: with lobby_list_shown cleared, the next draw_netplay reaches
// np_connect_and_list through list_request.
void np_start_online(LauncherModel* m) {
    launcher_net_dialogs().network_mode = kModeOnline;
    m->lobby_list_shown = 0;
    set_status(m, kConnecting);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

void np_connect_and_list(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np) return;
    // The name is handed over before the connect and the list request, and an empty one is not
    // sent.
    if (np->set_player_name && m->np_player_name[0]) np->set_player_name(np->user, m->np_player_name);
    if (np->connected && np->connected(np->user)) {
        if (np->request_list) np->request_list(np->user);
        m->lobby_list_shown = 1;
        return;
    }
    // Connects unless an attempt is already running; a table without the connecting callback
    // counts as idle. The list is requested straight away, without waiting for the connection.
    if ((!np->connecting || !np->connecting(np->user)) && np->connect) np->connect(np->user);
    if (np->request_list) np->request_list(np->user);
    m->lobby_list_shown = 1;
    set_status(m, kConnecting);
}

// Joins the lobby at d.lobby_index. An open room is joined at once, a locked one goes to the
// password dialog, and each failure leaves its reason in np_status.
void np_join_selected(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np) return;
    LauncherNetDialogs& d = launcher_net_dialogs();
    if (d.lobby_index < 0) {
        set_status(m, "Select a lobby from the server list.");
        return;
    }
    DorvikLauncherCNetplayLobby l{};
    if (!np->list_get || !np->list_get(np->user, d.lobby_index, &l)) {
        // The room left the list (its host quiet for 8 s, or gone): look again.
        d.lobby_index = -1;
        if (np->request_list) np->request_list(np->user);
        // Restarts the LAN interval, so list_request doesn't scan again right after this request.
        s_lan_scanned_at = s_now();
        set_status(m, lan_mode() ? "That room was not heard from lately; looking for LAN rooms again. Join it once "
                                   "it shows up."
                                 : "Selected lobby is no longer available.");
        return;
    }
    l.id[sizeof l.id - 1] = '\0';
    if (l.locked) {
        // Clears what was typed for an earlier room before the dialog opens. The join for a locked
        // room is not made here.
        d.password[0] = '\0';
        d.join_lobby_open = true;
        return;
    }
    if (!np->join) return;
    char bind[32];
    // The local UDP port is found before the join, because the join call takes the bind text as an
    // argument. Any result but 0 means no port was found.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_status(m, "No free UDP port near 7778. Try again.");
        return;
    }
    const int32_t r = np->join(np->user, l.id, "", bind);
    if (r == 0) {
        // An id starting with "lan:" marks a LAN room, and the rest, cut to 39 characters, becomes
        // its address: "lan:abc" gives "abc". For other rooms the address is emptied.
        // np_take_open_on_lobby later reads lan_room to pick the mode.
        d.lan_room = std::strncmp(l.id, "lan:", 4) == 0;
        std::snprintf(d.lan_address, sizeof d.lan_address, "%.39s", d.lan_room ? l.id + 4 : "");
        // A lobby that states 4 players gives a limit of 4. With 0 or 1 the figure can't describe
        // a match, so the model's own limit for this kind of room is used.
        m->np_room_limit =
            l.max_players > 1 ? l.max_players : launcher_model_netplay_room_max_players(m, d.lan_room ? 1 : 0);
    } else if (r == -3) {
        set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    } else {
        set_status(m, "Could not join lobby.");
    }
}

// Rebuilds the address list from nothing, then picks the one to show. The model must not be null.
void np_refresh_host_ip(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    m->local_address_count = 0;
    // Skips empty addresses and repeats, so an address reported twice keeps its first label. It
    // also stops at eight entries.
    auto append = [m](const char* address, const char* label) {
        if (!has_text(address) || m->local_address_count >= 8) return;
        for (int32_t i = 0; i < m->local_address_count; ++i)
            if (std::strcmp(m->local_address[i], address) == 0) return;
        const int32_t n = m->local_address_count++;
        std::snprintf(m->local_address[n], sizeof m->local_address[n], "%.63s", address);
        std::snprintf(m->local_address_label[n], sizeof m->local_address_label[n], "%.63s", label ? label : "");
    };
    for (int32_t i = 0; np && np->local_address_get && i < 8; ++i) {
        DorvikLauncherCNetplayLocalAddress a{};
        // The first refused index ends the list, so the callback has to number its addresses from
        // 0 without gaps.
        if (!np->local_address_get(np->user, i, &a)) break;
        a.address[sizeof a.address - 1] = a.adapter[sizeof a.adapter - 1] = '\0';
        append(a.address, a.adapter);
    }
    // The single-address callback is a fallback, asked only when the loop above found nothing.
    if (m->local_address_count == 0 && np && np->local_ip) {
        char ip[64] = "";
        np->local_ip(np->user, ip, sizeof ip);
        ip[sizeof ip - 1] = '\0';
        append(ip, "Local network");
    }
    if (m->local_address_count == 0) {
        // preferred_ip is left alone here, so a saved choice can still match on a later refresh.
        std::snprintf(m->np_public_ip, sizeof m->np_public_ip, "%s", "Unavailable");
        return;
    }
    // The wanted address is the saved one if there is one, else the one now shown. If it is third
    // in the list, pick becomes 2; if it is gone, pick stays 0 and the first address takes its
    // place. The pointer refers to one of the buffers written below, so don't read it after the
    // loop.
    const char* want = m->preferred_ip[0] ? m->preferred_ip : m->np_public_ip;
    int32_t pick = 0;
    for (int32_t i = 0; i < m->local_address_count; ++i)
        if (std::strcmp(m->local_address[i], want) == 0) pick = i;
    std::snprintf(m->np_public_ip, sizeof m->np_public_ip, "%s", m->local_address[pick]);
    std::snprintf(m->preferred_ip, sizeof m->preferred_ip, "%s", m->local_address[pick]);
}

void np_automatch_queue(LauncherModel* m, const char* ruleset_id) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np || !np->automatch_queue) return;
    // A result of 0 means queued and clears the status. For any other, the table's own error text
    // is preferred to the general message.
    if (np->automatch_queue(np->user, ruleset_id ? ruleset_id : "") == 0) {
        m->np_status[0] = '\0';
        return;
    }
    const char* error = np->automatch_error ? np->automatch_error(np->user) : nullptr;
    set_status(m, has_text(error) ? error : "Could not join the automatch queue.");
}

int32_t np_save_network_settings(const LauncherModel* m) {
    if (!m) return 0;
    char path[1200];
    np_network_settings_path(path, sizeof path);
    const std::string file = path;
    std::string err;
    // Cuts the path at its last slash and creates that folder, since the file can't be written
    // before it exists.
    plat_mkdirs(file.substr(0, file.rfind('/')), &err);
    char body[512];
    // The keys must match those np_load_network_settings compares.
    const int n = std::snprintf(body, sizeof body, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", m->np_server,
                                m->preferred_ip[0] ? m->preferred_ip : m->np_public_ip, m->np_port);
    // snprintf returns the length it needed: 511 fits with its terminator, 512 or more means the
    // text was cut. Returning here keeps the old file instead of replacing it with a partial one.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof body) return 0;
    return plat_atomic_replace(file, body, static_cast<size_t>(n), 0644, &err) ? 1 : 0;
}

void np_load_network_settings(LauncherModel* m) {
    char path[1200];
    FILE* f = plat_fopen_regular_mode(np_network_settings_path(path, sizeof path), "r");
    if (f) {
        char line[320];
        while (std::fgets(line, sizeof line, f)) {
            // Must be worked out before cut_line removes the newline it looks for. The end-of-file
            // test accepts a last line that has no newline.
            const bool whole = std::strchr(line, '\n') || std::feof(f);
            cut_line(line);
            // The rest of an over-long line is skipped, not read as a line of its own.
            if (!whole) {
                // fgets takes at most 319 characters here. Of a 400 character line the first 319
                // are parsed, and this loop eats the other 81 up to the newline.
                int c;
                while ((c = std::fgetc(f)) != EOF && c != '\n') {
                }
            }
            char* eq = std::strchr(line, '=');
            // An empty value is skipped, so the model keeps what it had. The split is at the first
            // '=', so a value may hold more of them.
            if (!eq || !eq[1]) continue;
            *eq = '\0';
            const char* value = eq + 1;
            if (std::strcmp(line, "lobby_url") == 0) {
                std::snprintf(m->np_server, sizeof m->np_server, "%s", value);
            } else if (std::strcmp(line, "preferred_ip") == 0) {
                // Fills the shown address as well, which stands until np_refresh_host_ip checks
                // the choice against the machine's addresses.
                std::snprintf(m->preferred_ip, sizeof m->preferred_ip, "%s", value);
                std::snprintf(m->np_public_ip, sizeof m->np_public_ip, "%s", value);
            } else if (std::strcmp(line, "preferred_port") == 0) {
                std::snprintf(m->np_port, sizeof m->np_port, "%s", value);
            }
        }
        std::fclose(f);
    }
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    // Outside the file test on purpose of order: with no file to read, the URL already in the
    // model is still passed on.
    if (np && np->set_lobby_url && m->np_server[0]) np->set_lobby_url(np->user, m->np_server);
}

int32_t avail_identity(const LauncherModel* m) {
    return m && m->info && m->info->offers_identity_panel ? 1 : 0;
}

// The console nickname other players see, when the game offers it.
void panel_identity_draw(LauncherModel* m, const LauncherTheme* theme) {
    const LauncherTheme& t = *theme;
    ImGui::BeginChild("identity", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(launcher_i18n_text("ONLINE"));
    ImGui::TextUnformatted(launcher_i18n_text("Player name"));
    ImGui::SetNextItemWidth(-1);
    // Edits the settings field in place, so there is no copy to apply afterwards. Nothing in this
    // function saves it.
    ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.ConsoleNickname,
                             sizeof m->settings.ConsoleNickname);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("The name other players see online (the console nickname). Leave "
                                                   "empty for the default."));
    const char* note = m->info ? m->info->identity_text : nullptr;
    if (has_text(note)) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ruv(t.text_muted), "%s", launcher_i18n_text(note));
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& t) {
    np_display_choice(m);
    // The saved lobby URL is the one the sign-in offered here goes to.
    first_frame(m);
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    // Pumped before sign_in_offered below, so the card and the sign-in line show the state as of
    // this frame.
    if (np && np->pump) np->pump(np->user);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Above 900 pixels both cards are 420 wide. At 800 they are (800 - 30) / 2 = 385, and two of
    // them with the 24 pixel gap take 794.
    const float card_w = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;
    ImGui::TextColored(ruv(t.accent_text), "%s", "NETPLAY");
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(760.0f, avail));
    muted(t, "How do you want to play? You can change this any time by coming back here.");
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 18));
    const ImVec2 cards = ImGui::GetCursorPos();
    if (np_mode_card(t, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No account, "
                     "no lobby server.",
                     card_w, false)) {
        m->lobby_list_shown = 0;
        launcher_net_dialogs().network_mode = kModeLan;
        m->np_status[0] = '\0';
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    }
    int32_t state = 0;
    const bool offered = sign_in_offered(m, &state);
    bool checking = false, quiet_over = false;
    if (offered && state == 1) {
        // 0.0 stands for "no check running", so the timer starts on the first frame that sees
        // state 1. Started at 20.0 s, the card is still disabled at 25.0 and opens just after. Any
        // other state resets the timer.
        if (s_quiet_signin_since == 0.0) s_quiet_signin_since = s_now();
        quiet_over = s_now() - s_quiet_signin_since > kQuietSignInSeconds;
        checking = !quiet_over;
    } else {
        s_quiet_signin_since = 0.0;
    }
    const char* text = !offered ? kGuestText : checking ? kCheckingSignIn : kSignInText;
    // np_mode_card leaves the cursor below the card it drew, so the second card is placed from the
    // saved corner.
    ImGui::SetCursorPos(ImVec2(cards.x + card_w + 24.0f, cards.y));
    if (checking) ImGui::BeginDisabled();
    const bool online = np_mode_card(t, "online", "Online Netplay", text, card_w, true);
    if (checking) ImGui::EndDisabled();
    if (online) {
        // The state is asked for again at the click; offered guarantees the callback exists. An
        // account that isn't signed in goes to the sign-in page, including one whose check
        // outlasted the wait. Signed-in players and guests on a server without sign-in go straight
        // online.
        if (offered && np->account_state(np->user) != 2) launcher_model_set_view(m, LAUNCHER_VIEW_SIGN_IN);
        else np_start_online(m);
    }
    ImGui::SetCursorPos(ImVec2(cards.x, cards.y + 190.0f));
    if (offered) draw_sign_in_line(m, t, state, quiet_over);
    // An empty item after SetCursorPos, so that ImGui counts the moved cursor in the window's
    // content size.
    ImGui::Dummy(ImVec2(0, 0));
}

void draw_netplay(LauncherModel* m, const LauncherTheme& t) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np) return;
    np_display_choice(m);
    first_frame(m);
    LauncherNetDialogs& d = launcher_net_dialogs();
    // Asks for a name once: player_modal_prompted stops the dialog from coming back each frame
    // after it is closed with the name still empty.
    if (!has_text(np_effective_name(m)) && !d.player_open && !m->player_modal_prompted) {
        m->player_modal_prompted = 1;
        d.player_name[0] = '\0';
        m->player_name_error[0] = '\0';
        d.player_open = true;
    }
    // The order matters: the list request may start a connection, the pump moves the table on, and
    // connection_text then judges the result. Run earlier, it would compare this frame's status
    // with the state before the pump.
    list_request(m);
    if (np->pump) np->pump(np->user);
    np_ingest_last_error(m, np);
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    connection_text(m);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool online = !lan_mode();
    // The side panel needs 880 pixels of width and is left out in LAN mode. The null tests here
    // are the ones players_online relies on.
    const bool players = online && np->online_count && np->online_get && avail.x >= 880.0f;
    const bool chat = online && np->server_chat_send && np->server_chat_count && np->server_chat_get && np->connected &&
                      np->connected(np->user);
    const float gap = std::max(10.0f, 2.0f * ImGui::GetStyle().ItemSpacing.y);
    // With 700 pixels free and a gap of 10, the list gets 700 - 230 - 10 - 2 = 458. At 430 or less
    // the height is 0, and the list takes the space that is left.
    const float height = chat && avail.y > 430.0f ? avail.y - 230.0f - gap - 2.0f : 0.0f;
    // The 320 taken off is the 300 pixel player panel plus the 20 pixel gap passed to SameLine
    // below.
    lobby_list(m, t, players ? avail.x - 320.0f : 0.0f, height);
    if (players) {
        ImGui::SameLine(0.0f, 20.0f);
        players_online(m, t, height);
    }
    if (chat) {
        ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y));
        server_chat(m, t);
    }
}

}  // extern "C"

// The host's display choices, when it offers more than one.
void np_display_choice(LauncherModel* m) {
    // With one choice or none there is nothing to pick, and no widget is drawn.
    if (m->netplay_name_count <= 1 || !m->netplay_names) return;
    // A reference into the settings, so both the correction below and a pick in the combo take
    // effect at once. An index of 3 with two names left becomes 0.
    int32_t& index = m->settings.NetplayNameIndex;
    if (index < 0 || index >= m->netplay_name_count) index = 0;
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("Your display##netplay_view", m->netplay_names[index] ? m->netplay_names[index] : "")) {
        for (int32_t i = 0; i < m->netplay_name_count; ++i) {
            // The position serves as id, so choices with equal names stay separate.
            ImGui::PushID(i);
            if (ImGui::Selectable(m->netplay_names[i] ? m->netplay_names[i] : "", i == index)) index = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Only changes your view. Other players can use a different size.");
}

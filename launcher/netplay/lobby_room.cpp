/*
 * Draws the netplay lobby room and its footer, and holds the rules for starting, leaving and
 * swapping seats. Each frame draw_lobby first runs the room's upkeep through the host's callback
 * table, then copies the room into a LobbySnapshot, and the tables, notices and dialogs read that
 * copy. The footer is a separate call and takes a snapshot of its own. Play settles delay and
 * prediction, asks for a start, and leaves a match that is not pending yet to the upkeep of later
 * frames. The swap decline time, the dismissed ROM dialog and the chat focus flag live in file
 * statics that outlast a frame.
 */
#include "launcher/netplay/lobby_room.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_neighbours.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/lobby_dialogs.h"
#include "launcher/netplay/lobby_files.h"
#include "launcher/netplay/lobby_launch.h"
#include "launcher/netplay/lobby_seats.h"
#include "launcher/netplay/netplay_pages.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/pick_request.h"
#include "launcher/platform/boot_timing.h"
#include "launcher/shell/launcher_modal.h"
#include "launcher/shell/launcher_widgets.h"
#include "platform/plat_text.h"

// A macro and not a constant, because the notices below join it to their own text as adjacent
// string literals at compile time.
#define BIOS_NOTE "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions"

namespace {

constexpr float kFooterH = 46.0f;
// A negative count needs no check of its own: the read loops then run zero times.
constexpr int32_t kMostMembers = 32;  // member reads per snapshot, whatever the lobby claims
constexpr double kDeclineSeconds = 30.0;
constexpr const char* kSwapPopup = "Swap seats?";
constexpr const char* kRomPopup = "Game ROM needed";

// Gives ImGui's clock the plain function type that s_now holds; it needs a live ImGui context,
// which is why tests put in their own clock.
double imgui_now() {
    return ImGui::GetTime();
}
double (*s_now)(void) = imgui_now;
// A moment on the s_now clock, not a length of time. Zero, or any moment already past, means swap
// requests are shown to the player.
double s_swap_decline_until = 0.0;
// Set by Later in the ROM dialog. It falls back to false once the ROM is found or the lobby is
// left, so a new need for the ROM asks again.
bool s_lobby_rom_dismissed = false;
bool s_chat_refocus = false;

// Null whenever netplay is not on offer, even if a table is set, so callers test one pointer.
// Single callbacks in the table may still be null and are tested where they are used.
const DorvikLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
    return m && m->netplay_available && m->netplay ? m->netplay : nullptr;
}

bool has_text(const char* s) {
    return s && *s;
}

bool is_psx(const LauncherModel* m) {
    return m->profile_id && std::strcmp(m->profile_id, "psx") == 0;
}

// Appends `item` to a ", "-separated list, keeping what fits and never
// ending inside a UTF-8 character.
void append_item(char* out, size_t size, const char* item) {
    // `out` must already be a terminated string; the snapshot's lists are, since they start
    // zeroed. With "Ann" in an 8-byte buffer, adding "Bob" has room for 7 characters and gives
    // "Ann, Bo". The next call finds used + 1 equal to the size and adds nothing.
    const size_t used = std::strlen(out);
    if (used + 1 >= size) return;
    std::snprintf(out + used, size - used, "%s%s", used ? ", " : "", item);
    const size_t now = std::strlen(out);
    out[plat_utf8_uncut_length(out, now)] = '\0';
}

// Ends each text field by force, so a record whose field is filled to the last byte can still go
// to strcmp and %s. Run it before any of these fields is read.
void terminate(DorvikLauncherCNetplayMember& r) {
    r.name[sizeof r.name - 1] = '\0';
    r.player_id[sizeof r.player_id - 1] = '\0';
    r.country[sizeof r.country - 1] = '\0';
    r.missing_file_codes[sizeof r.missing_file_codes - 1] = '\0';
}

uint32_t seat_count(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np) {
    const int32_t reported = np && np->lobby_max_slots ? np->lobby_max_slots(np->user) : 0;
    // Only a report above 1 is believed, and it is remembered unclamped in the model; the return
    // value is held to 8, the size of the seat tables. A report of 12 stores 12 and returns 8.
    if (reported > 1) {
        m->np_room_limit = reported;
        return static_cast<uint32_t>(std::min(reported, 8));
    }
    // Without a usable report the last remembered limit stands, and only when there is none is the
    // model asked for the game's own maximum. The result is between 2 and 8 on every path.
    int32_t n = m->np_room_limit;
    if (n < 1) n = launcher_model_netplay_room_max_players(m, launcher_net_dialogs().lan_room ? 1 : 0);
    return n > 1 ? static_cast<uint32_t>(std::min(n, 8)) : 2u;
}

void read_spectator_seats(const DorvikLauncherCNetplayCallbacks* np, LobbySnapshot* s) {
    if (!np || !np->lobby_allow_spectators || !np->lobby_allow_spectators(np->user)) return;
    const int32_t most = np->lobby_max_spectators ? np->lobby_max_spectators(np->user) : 0;
    s->watcher_count = std::clamp(most, 0, 4);
    s->watcher_base = np->spectator_slot ? np->spectator_slot(np->user, 0) : 0;
    // Slot numbers are shared with the player seats, which start at 0, so a base below 1 cannot
    // mark off a spectator range and the spectator table is dropped.
    if (s->watcher_base < 1) s->watcher_count = 0;
}

// Every member goes to its seat; a slot outside the tables (a bad or
// negative one from a peer included) is dropped.
void read_members(const DorvikLauncherCNetplayCallbacks* np, LobbySnapshot* s) {
    if (!np || !np->member_count || !np->member_get) return;
    // Needs watcher_base and watcher_count filled in first, since they decide where a spectator's
    // slot lands.
    const int32_t n = std::min(np->member_count(np->user), kMostMembers);
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCNetplayMember r{};
        if (!np->member_get(np->user, i, &r)) continue;
        terminate(r);
        if (r.is_spectator) {
            // Turns a room-wide slot into a row of the spectator table: with base 8, slot 9
            // becomes row 1.
            const int32_t at = r.slot - s->watcher_base;
            if (at < 0 || at >= s->watcher_count) continue;
            s->watchers[at] = r;
            // A record without a name holds its place but does not count as taken. If two records
            // claim one slot, the later one wins.
            s->watcher_taken[at] = r.name[0] != '\0';
        } else if (r.slot >= 0 && r.slot <= 7) {
            s->seats[r.slot] = r;
            s->seat_taken[r.slot] = r.name[0] != '\0';
        }
    }
}

void read_readiness(const LauncherModel* m, LobbySnapshot* s) {
    // Looks at player seats only, so spectators neither count as seated nor hold up the start.
    for (uint32_t i = 0; i < s->seat_count; ++i) {
        if (!s->seat_taken[i]) continue;
        ++s->seated;
        const DorvikLauncherCNetplayMember& r = s->seats[i];
        // The host counts as seated but is not checked for readiness here; the host's own ROM and
        // files reach the play blocker through rom_missing and local_missing_count.
        if (r.is_host) continue;
        const bool known = r.status_known != 0;
        // Missing files are listed only for a remote player who already has the mods; until then
        // the mods are the thing to wait for. The local player's files are gathered apart, in
        // np_lobby_snapshot.
        if (known && !r.is_local && r.missing_mods <= 0 && r.missing_files > 0) {
            ++s->needs_files_count;
            char item[400];
            std::snprintf(item, sizeof item, "%s (%s)", r.name, lobby_files_labels(m, r.missing_file_codes).c_str());
            append_item(s->needs_files_names, sizeof s->needs_files_names, item);
        }
        // Missing mods outweigh a ready flag, so a player who reports ready but lacks a mod is
        // still waited for. One who is not ready and lacks files lands in both lists.
        if (!r.ready || (known && r.missing_mods > 0)) {
            ++s->not_ready_count;
            append_item(s->not_ready_names, sizeof s->not_ready_names, r.name);
        }
    }
}

bool link_mode(const DorvikLauncherCNetplayCallbacks* np, uint32_t seats) {
    // Two consoles with two players each need four seats, so smaller rooms stay with the single
    // table whatever the callbacks say. A lobby of kind 1 is linked outright; otherwise link_psx
    // availability decides.
    if (!np || seats <= 3) return false;
    if (np->lobby_kind_get && np->lobby_kind_get(np->user) == 1) return true;
    return np->psx_link_available && np->psx_link_available(np->user) != 0;
}

// ---- The room view ----

void heading(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.accent_text), "%s", text);
}

void muted(const LauncherTheme& t, const char* text) {
    ImGui::TextColored(ruv(t.text_muted), "%s", text);
}

void wrapped(const RuvColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ruv(c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

struct RoomTables {
    LobbySeatView views[2];
    int32_t count;
};

// The views point into the snapshot and do not copy it, so the snapshot must outlive them. View 0
// is the player table; view 1 exists only when the room has spectator seats.
RoomTables room_tables(const LobbySnapshot& s) {
    RoomTables r{};
    r.views[0] = {s.seats, s.seat_taken, static_cast<int32_t>(s.seat_count), 0, false, "P"};
    r.count = 1;
    if (s.watcher_count > 0) r.views[r.count++] = {s.watchers, s.watcher_taken, s.watcher_count, s.watcher_base, true, "S"};
    return r;
}

// Draws rows `from` up to but not including `to`. Each row is handed all the views, not just its
// own, because a row can be dragged from one table to the other.
void seat_table(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                const RoomTables& tables, int32_t which, const char* id, int32_t from, int32_t to, bool host) {
    // EndTable belongs only to a BeginTable that returned true, so a clipped table leaves here.
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    const bool spectators = tables.views[which].spectators;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(spectators ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    const float line = ImGui::GetTextLineHeight();
    for (int32_t row = from; row < to; ++row)
        draw_lobby_seat_row(m, t, np, tables.views[which], row, tables.views, tables.count, host, line);
    ImGui::EndTable();
}

void link_tables(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                 const LobbySnapshot& s, const RoomTables& tables) {
    ImGui::TextColored(ruv(t.accent), "%s", "ZIV-Uzad lobby");
    ImGui::SameLine(0, 0);
    muted(t, " \xE2\x80\x94 two linked consoles, 2 players each");
    muted(t, "Console A \xE2\x80\x94 Players 1 & 2");
    seat_table(m, t, np, tables, 0, "lobby_players_a", 0, 2, s.is_host);
    muted(t, "Console B \xE2\x80\x94 Players 3 & 4");
    // The same player view as above from row 2 on, so the rows keep their room-wide numbers P3 and
    // P4.
    seat_table(m, t, np, tables, 0, "lobby_players_b", 2, std::min<int32_t>(static_cast<int32_t>(s.seat_count), 4),
               s.is_host);
    // Seat 3 is looked at only when the room has it; in a three-seat room an empty seat 2 alone
    // means console B is empty.
    if (s.seat_count < 3 || (!s.seat_taken[2] && (s.seat_count == 3 || !s.seat_taken[3])))
        muted(t, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.");
}

void p2_card_note(const LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                  const LobbySnapshot& s) {
    // Seat index 1 is P2, the only player whose card is announced here.
    if (s.seat_count <= 1 || !s.seat_taken[1] || !np->memcard_offer_set || !is_psx(m)) return;
    const DorvikLauncherCNetplayMember& p2 = s.seats[1];
    if (!p2.memcard_reported || !p2.has_memcard || !p2.memcard_offered) return;
    // When the callback is absent the guest card counts as allowed; only an explicit zero hides
    // the note.
    if (np->guest_memcard_get && !np->guest_memcard_get(np->user)) return;
    char name[160], line[320];
    std::snprintf(line, sizeof line,
                  "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
                  emoji_display_peer(p2.name, name, sizeof name));
    muted(t, line);
}

void spectator_part(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                    const LobbySnapshot& s, const RoomTables& tables) {
    // Also guards the use of view 1 below, which room_tables leaves blank in a room without
    // spectator seats.
    if (s.watcher_count <= 0) return;
    ImGui::Spacing();
    muted(t, "Spectators");
    seat_table(m, t, np, tables, 1, "lobby_spectators", 0, s.watcher_count, s.is_host);
    for (int32_t i = 0; i < s.watcher_count; ++i) {
        if (!s.watcher_taken[i] || !s.watchers[i].is_host) continue;
        wrapped(t.text_muted, s.watchers[i].is_local ? "You are hosting from the spectator table: you keep save states "
                                                       "and the host controls; your controller is not in the game."
                                                     : "The host is spectating and still runs the match.");
        break;
    }
}

void swap_notices(const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np) {
    const int32_t out = np->seat_swap_outgoing ? np->seat_swap_outgoing(np->user) : 0;
    if (out == 1) {
        muted(t, "Waiting for the other player to accept the seat swap\xE2\x80\xA6");
    } else if (out == -1) {
        ImGui::TextColored(ruv(t.warning), "%s", "That player kept their seat.");
        ImGui::SameLine();
        // A refusal stays on screen until the player presses OK, which clears it on the host's
        // side.
        if (ImGui::SmallButton("OK##swapres") && np->seat_swap_clear) np->seat_swap_clear(np->user);
    } else if (out == 2 && np->seat_swap_clear) {
        // State 2 has nothing to show, so it is cleared at once without a message.
        np->seat_swap_clear(np->user);
    }
    const int32_t left = lobby_decline_seconds_left();
    if (left > 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Declining seat requests for another %d s.", left);
        muted(t, line);
    }
}

void seat_area(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
               const LobbySnapshot& s) {
    const RoomTables tables = room_tables(s);
    heading(t, "PLAYERS");
    ImGui::SameLine(0, 0);
    char count[48];
    std::snprintf(count, sizeof count, "  %d / %u seated", s.seated, s.seat_count);
    muted(t, count);
    if (m->np_status[0]) wrapped(t.warning, m->np_status);
    if (s.link_mode) {
        link_tables(m, t, np, s, tables);
    } else {
        if (s.watcher_count > 0) muted(t, "Players");
        seat_table(m, t, np, tables, 0, "lobby_players", 0, static_cast<int32_t>(s.seat_count), s.is_host);
    }
    p2_card_note(m, t, np, s);
    spectator_part(m, t, np, s, tables);
    bool good = false;
    // `good` is written only when a notice comes back, so it is read only under the `bios` check.
    const char* bios = is_psx(m) && s.seat_count > 0 ? lobby_bios_notice(s, &good) : nullptr;
    if (bios) {
        ImGui::Spacing();
        wrapped(good ? t.good : t.warning, bios);
    }
    swap_notices(t, np);
    if (s.is_host && (np->move_member || np->kick_member))
        muted(t, s.watcher_count > 0
                     ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                     : "Drag a row to move a player to another seat.");
}

void side_area(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np) {
    // All three chat callbacks are needed together; with one missing the plain notice takes the
    // panel's place.
    if (np->chat_send && np->chat_count && np->chat_get) {
        const ChatPanelIo io{np->user, np->chat_send, np->chat_count, np->chat_get};
        draw_chat_panel(m, t, io, "lobby_chat", "CHAT",
                        "Say hello \xE2\x80\x94 everyone in the room sees this.", "Message the lobby\xE2\x80\xA6",
                        "Chat is not available in this room.", m->lobby_chat_input, &m->lobby_chat_seen,
                        &s_chat_refocus);
        return;
    }
    heading(t, "CHAT");
    wrapped(t.text_muted, "This build does not have lobby chat.");
}

void layout(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
            const LobbySnapshot& s) {
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // The wide form fills the row exactly: at 1000 pixels the seats take 600, the gap 20 and the
    // side panel 380. Below 920 the chat moves under the seats, which then grow with their
    // content.
    if (avail >= 920.0f) {
        ImGui::BeginChild("lobby_seats", ImVec2(avail - 400.0f, 0));
        seat_area(m, t, np, s);
        ImGui::EndChild();
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("lobby_side", ImVec2(380, 0));
    } else {
        ImGui::BeginChild("lobby_seats", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
        seat_area(m, t, np, s);
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 12));
        ImGui::BeginChild("lobby_side", ImVec2(0, 320));
    }
    side_area(m, t, np);
    // Closes whichever side panel was begun above. EndChild must follow BeginChild even when that
    // returned false, unlike tables and popups.
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

// CloseCurrentPopup acts on the popup being built, so the popup has to be begun for one more frame
// before it can be closed from outside its own buttons.
void close_popup(const char* name) {
    if (!ImGui::IsPopupOpen(name)) return;
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

void incoming_swap(const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np, const LobbySnapshot& s) {
    char name[64] = "";
    int32_t from = -1;
    // The request can vanish while the dialog is up, so the dialog is closed when nothing is
    // pending any more.
    if (!np->seat_swap_incoming || !np->seat_swap_incoming(np->user, name, sizeof name, &from)) {
        close_popup(kSwapPopup);
        return;
    }
    name[sizeof name - 1] = '\0';
    if (lobby_decline_seconds_left() > 0) {
        // Answers directly and not through lobby_swap_answer, which would start the 30 seconds
        // afresh: a player who kept asking would then keep the window open without end.
        if (np->seat_swap_respond) np->seat_swap_respond(np->user, 0);
        return;
    }
    // Opened only when not open already, as the request is still reported on each frame while the
    // dialog waits for an answer.
    if (!ImGui::IsPopupOpen(kSwapPopup)) ImGui::OpenPopup(kSwapPopup);
    if (!ImGui::BeginPopupModal(kSwapPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char shown[160], where[128];
    ImGui::Text("%s wants to swap seats with you.", name[0] ? emoji_display_peer(name, shown, sizeof shown)
                                                           : "Another player");
    lobby_swap_where(from, s.watcher_base, where, sizeof where);
    if (where[0]) muted(t, where);
    if (ImGui::Button("Swap", ImVec2(120, 0))) {
        lobby_swap_answer(np, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Keep my seat", ImVec2(140, 0))) {
        lobby_swap_answer(np, 0);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

const char* noun_of(const LauncherModel* m) {
    return has_text(m->media_noun) ? m->media_noun : "ROM";
}

void rom_dialog(LauncherModel* m, const LauncherTheme& t, const LobbySnapshot& s) {
    // Having the ROM forgets an earlier Later, so losing it again brings the dialog back.
    if (!s.rom_missing) s_lobby_rom_dismissed = false;
    if (!s.rom_missing || s_lobby_rom_dismissed) {
        close_popup(kRomPopup);
        return;
    }
    // Waits while the file picker is open, so the dialog does not come up over the picker its own
    // button started.
    if (!s_lobby_rom_dismissed && !g_picker.open && !ImGui::IsPopupOpen(kRomPopup)) ImGui::OpenPopup(kRomPopup);
    if (!ImGui::BeginPopupModal(kRomPopup, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char* title = has_text(m->title) ? m->title : "this game";
    char text[512];
    std::snprintf(text, sizeof text,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.",
                  title, noun_of(m));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f);
    ImGui::TextUnformatted(text);
    // Shown only when a file was chosen and still does not count as the game; "(none)" is the
    // placeholder name for no file.
    if (m->media_path[0] && has_text(m->media_file_name) && std::strcmp(m->media_file_name, "(none)") != 0) {
        std::snprintf(text, sizeof text, "%s is not a recognized copy of %s.", m->media_file_name, title);
        ImGui::TextColored(ruv(t.warning), "%s", text);
    }
    ImGui::PopTextWrapPos();
    char label[96];
    std::snprintf(label, sizeof label, "Select %.63s\xE2\x80\xA6", noun_of(m));
    if (ImGui::Button(label, ImVec2(180, 0))) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (ImGui::Button("Later", ImVec2(120, 0))) {
        lobby_rom_later();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The lobby's work of every frame: its datagrams, its errors, a started
// match, the memory-card offer and the block list.
void room_upkeep(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np) {
    // Pumped first, so that the error, launch and room checks after it see what arrived this
    // frame.
    if (np->pump) np->pump(np->user);
    np_ingest_last_error(m, np);
    if (np->memcard_offer_set && is_psx(m)) np->memcard_offer_set(np->user, lobby_memcard_has_card(m), -1);
    if (np->lobby_tick) np->lobby_tick(np->user, launcher_model_can_launch(m));
    // Catches a match the lobby starts after Play was pressed, and is also the way guests enter
    // one, since they have no Play button.
    if (np->launch_pending && np->launch_pending(np->user)) np_try_launch(m);
    np_push_blocks(m);
}

bool in_room(const DorvikLauncherCNetplayCallbacks* np) {
    // A table without in_lobby cannot report membership, so the dialog's own LAN flag stands in
    // for it.
    return np->in_lobby ? np->in_lobby(np->user) != 0 : launcher_net_dialogs().lan_room;
}

void tip_after_delay(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) ImGui::SetTooltip("%s", text);
}

}  // namespace

extern "C" {

// Fills the copy of the room that drawing and the play check work from. It is not a pure read:
// counting the seats can store a new np_room_limit in the model. Without a model the result is all
// zero.
void np_lobby_snapshot(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np, LobbySnapshot* out) {
    if (!out) return;
    // The later steps count up and append from here, so the zeroed counters and empty strings are
    // their starting values.
    std::memset(out, 0, sizeof *out);
    if (!m) return;
    out->is_host = np && np->is_host && np->is_host(np->user) != 0;
    out->seat_count = seat_count(m, np);
    // The order matters: spectator seats give the ranges that members are sorted into, and
    // readiness then walks the seats that were filled.
    read_spectator_seats(np, out);
    read_members(np, out);
    read_readiness(m, out);
    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, np);
    out->local_missing_count = static_cast<uint32_t>(missing.size());
    for (const LobbyMissingFile& f : missing) {
        char label[sizeof f.resource.label];
        // The precision stops the read at the field's size, so a label without a terminator is not
        // read past its end.
        std::snprintf(label, sizeof label, "%.*s", static_cast<int>(sizeof label - 1), f.resource.label);
        append_item(out->local_missing_names, sizeof out->local_missing_names, label);
    }
    out->rom_missing = !launcher_model_can_launch(m);
    out->link_mode = link_mode(np, out->seat_count);
}

void draw_lobby(LauncherModel* m, const LauncherTheme& t) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np) return;
    if (m->netplay_name_count > 1) {
        np_display_choice(m);
        ImGui::Spacing();
    }
    // Comes before the snapshot, so the page shows the room as this frame's messages left it.
    room_upkeep(m, np);
    // The upkeep may have taken over a match start and ended the window; nothing more is drawn
    // then.
    if (m->exit_request != 0) return;
    if (!in_room(np)) {
        muted(t, "Leaving lobby\xE2\x80\xA6");
        return;
    }
    LobbySnapshot s;
    np_lobby_snapshot(m, np, &s);
    layout(m, t, np, s);
    draw_lobby_settings_popup(m, t, np, s.is_host);
    incoming_swap(t, np, s);
    rom_dialog(m, t, s);
    draw_lobby_mods_popup(m, t, np, s.is_host);
    // The files dialog waits its turn behind the mods window and the ROM dialog, so these requests
    // do not stack up.
    if (!m->open_lobby_mods && !s.rom_missing) draw_lobby_mod_files_popup(m, t, np, s.is_host);
}

void draw_lobby_footer(LauncherModel* m, const LauncherTheme& t, float origin, float top, float width) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np) return;
    LobbySnapshot s;
    // Taken again here because draw_lobby's copy is local to that call.
    np_lobby_snapshot(m, np, &s);
    ImGui::SetCursorPos(ImVec2(origin, top));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button(launcher_i18n_text("Leave Lobby"), ImVec2(150, kFooterH));
    ImGui::PopStyleColor(4);
    // Returns at once, because the snapshot describes a room that has just been left. The colours
    // are popped before this, so the early return leaves ImGui's stack balanced.
    if (leave) {
        lobby_leave(m);
        return;
    }
    ImGui::SetCursorPos(ImVec2(origin + 160.0f, top));
    if (ImGui::Button(launcher_i18n_text(s.is_host ? "Settings" : "Room Info"), ImVec2(130, kFooterH))) {
        // Has the settings window load its fields from the room again when it opens, in place of
        // what it showed last time.
        g_lobby_settings_synced = false;
        m->open_lobby_settings = 1;
    }
    tip_after_delay(s.is_host ? "Room address, match settings, and the mod plan"
                              : "Room address and the settings the host chose");
    if (m->mods) {
        ImGui::SetCursorPos(ImVec2(origin + 300.0f, top));
        if (ImGui::Button(launcher_i18n_text(s.is_host ? "Mods" : "View Mods"), ImVec2(130, kFooterH)))
            m->open_lobby_mods = 1;
        tip_after_delay(s.is_host ? "Pick the mods everyone in this lobby will run"
                                  : "See the mods the host has enabled for this lobby");
    }
    const float right = origin + width;
    if (s.is_host) {
        const char* blocker = lobby_play_blocker(s);
        ImGui::SetCursorPos(ImVec2(right - 210.0f, top));
        if (neon_cta("##lobby_play", launcher_i18n_text("PLAY"), ImVec2(210, kFooterH), blocker == nullptr, true))
            lobby_play(m);
        // A disabled button does not count as hovered by default, and a disabled PLAY is just when
        // the reason is wanted.
        if (blocker && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", blocker);
    } else if (s.rom_missing) {
        char label[96];
        // The noun is cut to 63 bytes so the "##" id always fits: 7 for "Select ", 63, 3 for the
        // ellipsis and 18 for the id make 91 of 95. The strstr below relies on finding it.
        std::snprintf(label, sizeof label, "Select %.63s\xE2\x80\xA6##lobby_select_rom", noun_of(m));
        ImGui::SetCursorPos(ImVec2(right - 210.0f, top));
        if (neon_cta(std::strstr(label, "##"), label, ImVec2(210, kFooterH), true, false)) lobby_pick_game_rom(m);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "The match cannot start until you select your copy of the game.");
    } else {
        const char* wait = "Waiting for the host to start\xE2\x80\xA6";
        const ImVec2 size = ImGui::CalcTextSize(wait);
        ImGui::SetCursorPos(ImVec2(right - size.x, top + (kFooterH - size.y) * 0.5f));
        muted(t, wait);
    }
}

// Tries the launch record first, as it states the player number outright, and falls back to
// finding the local name among the members. Seat 0 is the answer when neither works, so a 0 does
// not prove the player was found.
int32_t np_guess_local_seat(const LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = m ? m->netplay : nullptr;
    if (!np || !np->user) return 0;
    if (np->fill_launch) {
        DorvikLauncherCNetplayLaunch l{};
        if (np->fill_launch(np->user, &l) && l.valid && l.input_player >= 0) return l.input_player;
    }
    const char* name = m->np_player_name;
    if (!has_text(name)) name = np->player_name ? np->player_name(np->user) : nullptr;
    if (!has_text(name) || !np->member_count || !np->member_get) return 0;
    const int32_t n = std::min(np->member_count(np->user), kMostMembers);
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCNetplayMember r{};
        if (!np->member_get(np->user, i, &r)) continue;
        terminate(r);
        // The first member with the same name wins, so two players sharing a name cannot be told
        // apart here. A negative slot falls back to the position in the member list.
        if (std::strcmp(r.name, name) == 0) return r.slot >= 0 ? r.slot : i;
    }
    return 0;
}

}  // extern "C"

// Returns the first reason that holds, or null when Play may go ahead. What the host can mend
// alone comes before waiting for others, and spectators do not count towards the two players.
const char* lobby_play_blocker(const LobbySnapshot& s) {
    if (s.seated < 2) return "Waiting for another player to join";
    if (s.rom_missing) return "Select your copy of the game first";
    if (s.local_missing_count > 0) return "Select the files this lobby's mods need first";
    if (s.not_ready_count > 0)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s.needs_files_count > 0) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

// `c` is the highest latency in milliseconds. Under rollback the first step it lies below decides:
// 49 gives 4, 50 gives 5, and 200 or more gives 10.
int32_t lobby_auto_delay(bool rollback, int32_t c) {
    if (rollback) {
        static const struct {
            int32_t below, delay;
        } kSteps[] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
        for (const auto& step : kSteps)
            if (c < step.below) return step.delay;
        return 10;
    }
    if (c < 1) return 4;
    // Rounds up to whole steps of 33 ms and adds 3: 33 gives 4, 34 gives 5 and 100 gives 7. From
    // 529 on the result stays at 20.
    return std::min((c + 32) / 33 + 3, 20);
}

int32_t lobby_auto_prediction(int32_t delay) {
    // Keeps the result between 6 and 16: a delay of 0 counts as 2 and gives 6, 4 gives 8, and 12
    // or more gives 16.
    return std::min(std::max(delay, 2) + 4, 16);
}

int32_t lobby_played_delay(bool rollback, int32_t delay) {
    // A delay of 0 passes through unraised, as does any delay without rollback.
    return rollback && delay >= 1 && delay < kLobbyRollbackMinDelay ? kLobbyRollbackMinDelay : delay;
}

void lobby_play(LauncherModel* m) {
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (!np) return;
    void* u = np->user;
    if (np->rollback_set) np->rollback_set(u, m->np_rollback);
    int32_t highest = 0;
    const int32_t n = np->member_count && np->member_get ? std::min(np->member_count(u), kMostMembers) : 0;
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCNetplayMember r{};
        // The slowest remote member sets the pace, spectators included. A failed read or the local
        // entry is passed over, so an empty room leaves 0.
        if (np->member_get(u, i, &r) && !r.is_local && r.latency_ms > highest) highest = r.latency_ms;
    }
    // The room shows the delay the match plays: a rollback match raises a
    // short one, automatic or the player's, to its minimum.
    const int32_t wanted = m->np_manual_delay ? m->np_input_delay : lobby_auto_delay(m->np_rollback != 0, highest);
    const int32_t played = lobby_played_delay(m->np_rollback != 0, wanted);
    // A manual delay is sent again only when the rollback minimum changed it; an automatic one is
    // sent on each start, since latency may have moved.
    if (np->input_delay_set && (!m->np_manual_delay || played != m->np_input_delay)) {
        m->np_input_delay = played;
        np->input_delay_set(u, m->np_input_delay);
    }
    if (m->np_rollback && !m->np_manual_prediction && np->input_prediction_set) {
        // Must follow the delay step, because the prediction is worked out from the delay the
        // match will really use.
        m->np_frames = lobby_auto_prediction(m->np_input_delay);
        np->input_prediction_set(u, m->np_frames);
    }
    if (np->set_ready) np->set_ready(u, np->lobby_mods_missing && np->lobby_mods_missing(u) ? 0 : 1);
    // Zero means the start was accepted. A missing callback is reported in the same way as a
    // refusal.
    if (!np->request_start || np->request_start(u, &m->settings) != 0) {
        std::snprintf(m->np_status, sizeof m->np_status, "%s",
                      "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    m->np_status[0] = '\0';
    // The match may be pending already when the request returns. If not, the status line stays up
    // and room_upkeep takes the start over in a later frame.
    if (np->launch_pending && np->launch_pending(u)) np_try_launch(m);
    else std::snprintf(m->np_status, sizeof m->np_status, "%s", "Starting match\xE2\x80\xA6");
}

void lobby_leave(LauncherModel* m) {
    s_lobby_rom_dismissed = false;
    launcher_net_dialogs().lan_room = false;
    m->open_lobby_settings = 0;
    m->open_lobby_mods = 0;
    // A remembered limit would otherwise size the next room whenever its lobby reports none.
    m->np_room_limit = 0;
    const DorvikLauncherCNetplayCallbacks* np = table_of(m);
    if (np && np->leave) np->leave(np->user);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    m->lobby_list_shown = 0;
}

const char* lobby_bios_notice(const LobbySnapshot& s, bool* good) {
    bool all_agree = true, host_openbios = false, any = false, host_seated = false;
    for (uint32_t i = 0; i < s.seat_count && i < 8; ++i) {
        if (!s.seat_taken[i]) continue;
        any = true;
        const DorvikLauncherCNetplayMember& r = s.seats[i];
        // One seated player with no report or without the retail BIOS is enough to break the
        // agreement.
        if (!r.bios_reported || !r.has_retail_bios) all_agree = false;
        if (r.is_host) {
            host_seated = true;
            host_openbios = !r.bios_reported || r.uses_openbios;
        }
    }
    // With nobody seated, or a host among the spectators, there is no notice and `good` is left
    // untouched. A seated host who has not reported is treated as using OpenBIOS.
    if (!any || !host_seated) return nullptr;
    *good = host_openbios || all_agree;
    if (host_openbios) return "Host has selected OpenBIOS for this session." BIOS_NOTE;
    if (all_agree) return "All users agree on proprietary BIOS SCPH1001.bin for this session." BIOS_NOTE;
    return "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead." BIOS_NOTE;
}

// Numbers are shown from 1: with base 8, slot 0 reads P1 and slot 9 reads S2. A negative slot is
// unknown and gives an empty line, and a base below 1 makes every slot a player seat.
void lobby_swap_where(int32_t from, int32_t base, char* out, size_t size) {
    if (from < 0) std::snprintf(out, size, "%s", "");
    else if (base < 1 || from < base) std::snprintf(out, size, "They are in P%d; you would move there.", from + 1);
    else
        std::snprintf(out, size, "They are watching from S%d; you would move there and they would take your seat.",
                      from - base + 1);
}

void lobby_swap_answer(const DorvikLauncherCNetplayCallbacks* np, int32_t accept) {
    if (np && np->seat_swap_respond) np->seat_swap_respond(np->user, accept ? 1 : 0);
    // Only a refusal starts the quiet time; accepting leaves a running one as it is.
    if (!accept) s_swap_decline_until = s_now() + kDeclineSeconds;
}

void lobby_rom_later(void) {
    s_lobby_rom_dismissed = true;
}

int32_t lobby_decline_seconds_left(void) {
    // Rounded up so the result stays above zero for as long as the window lasts: 0.2 seconds left
    // reads as 1. Callers can therefore use it as the test for the window itself.
    const double left = s_swap_decline_until - s_now();
    return left > 0.0 ? static_cast<int32_t>(std::ceil(left)) : 0;
}

// Null brings ImGui's clock back. A decline time set on the old clock is kept, so tests that
// change clocks should reset the state too.
void lobby_room_set_clock(double (*now)(void)) {
    s_now = now ? now : imgui_now;
}

void lobby_room_reset_for_test(void) {
    s_swap_decline_until = 0.0;
    s_lobby_rom_dismissed = false;
    s_chat_refocus = false;
}

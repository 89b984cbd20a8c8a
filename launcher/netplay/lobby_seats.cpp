/*
 * Draws one seat row through ImGui and turns a drop, a click on the card icon or a press of the
 * kick button into netplay callbacks. draw_lobby_seat_row fills the six columns from left to
 * right, while separate lobby_ functions that draw nothing decide who can be dragged or kicked and
 * what the status and the card icon say. A drag carries just a slot number, and lobby_seat_drop
 * looks that slot up again in the views of the frame in which it lands. No state is kept here
 * between frames. Optional callbacks are tested for null before they are called, and a refused
 * seat action leaves its sentence in np_status.
 */
#include "launcher/netplay/lobby_seats.h"

#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/chat_panel.h"
#include "launcher/netplay/lobby_files.h"
#include "launcher/shell/launcher_widgets.h"

namespace {

// Shared by the drop area, the drag handle, the grip and the vertical centring of the cells, so
// they stay aligned when it changes.
constexpr float kRowH = 42.0f;
constexpr float kKickBox = 34.0f;
// An em dash in UTF-8, shown in the latency column for an open seat, one's own row and a negative
// latency.
constexpr const char* kDash = "\xE2\x80\x94";
constexpr const char* kBoot = "\xF0\x9F\xA5\xBE";  // U+1F97E hiking boot
constexpr const char* kHostInSpectators = "This room cannot run the match with the host in the spectator table.";

bool is_psx(const LauncherModel* m) {
    return m->profile_id && std::strcmp(m->profile_id, "psx") == 0;
}

// The bounds are tested before the array is read, so a row outside the view counts as not taken.
bool taken(const LobbySeatView& v, int32_t row) {
    return row >= 0 && row < v.count && v.taken[row];
}

// The inverse of find_slot: with base 4, row 2 is slot 6. Callbacks take this slot number, while
// labels and messages show row + 1.
int32_t slot_of(const LobbySeatView& v, int32_t row) {
    return v.base + row;
}

// The view and row that hold `slot`; false when no view does.
bool find_slot(const LobbySeatView* views, int32_t count, int32_t slot, const LobbySeatView** view, int32_t* row) {
    for (int32_t i = 0; i < count; ++i) {
        // With one view at base 0 and another at base 4, four rows each, slot 5 gives r = 5 in the
        // first, which is out of range, and r = 1 in the second, which matches.
        const int32_t r = slot - views[i].base;
        if (r >= 0 && r < views[i].count) {
            *view = &views[i];
            *row = r;
            return true;
        }
    }
    return false;
}

// The host lets the match run with the host among the spectators; else the
// refusal is written.
bool host_may_spectate(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np) {
    // A missing callback counts as a no. This is more than a test: a no also overwrites the status
    // line, so call it just where the refusal should be shown.
    if (np->host_can_spectate && np->host_can_spectate(np->user)) return true;
    std::snprintf(m->np_status, sizeof m->np_status, "%s", kHostInSpectators);
    return false;
}

// A player's own request for the target seat: a swap with whoever sits
// there, or a move onto the empty seat.
void seat_request(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np, const LobbySeatView& to, int32_t row) {
    const int32_t target = slot_of(to, row);
    if (taken(to, row)) {
        // A taken seat can only be had through a swap, so without that callback the request ends
        // here with a message such as "P3 is taken." for row 2.
        if (!np->seat_swap_request) {
            std::snprintf(m->np_status, sizeof m->np_status, "%s%d is taken.", to.prefix, row + 1);
            return;
        }
        // Nonzero means the request could not be sent on. On success the status line is left as it
        // was.
        if (np->seat_swap_request(np->user, target) != 0)
            std::snprintf(m->np_status, sizeof m->np_status, "Could not ask %s to swap seats.", to.members[row].name);
        return;
    }
    // A missing callback and a refusal end in the same message.
    if (!np->seat_move_self || np->seat_move_self(np->user, target) != 0)
        std::snprintf(m->np_status, sizeof m->np_status, "Could not move to %s%d (seat refused by the host).", to.prefix,
                      row + 1);
}

// Moves a member by slot number. The callers have already checked that move_member is set, as it
// is called here without a test.
void move(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np, const char* name, int32_t from,
          const LobbySeatView& to, int32_t row) {
    if (np->move_member(np->user, from, slot_of(to, row)) == 0) return;
    std::snprintf(m->np_status, sizeof m->np_status, "Could not move %s to %s%d.", name, to.prefix, row + 1);
}

void draw_grip(ImVec2 min, bool live, const LauncherTheme& t) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 c = ruv_u32(live ? t.text_muted : t.border);
    // The offset of -4 puts the middle one of three lines, 4 pixels apart, on the centre of the
    // row: 17, 21 and 25 pixels below its top.
    const float x = min.x + 7.0f, y = min.y + kRowH * 0.5f - 4.0f;
    for (int i = 0; i < 3; ++i)
        dl->AddLine(ImVec2(x, y + 4.0f * static_cast<float>(i)), ImVec2(x + 14.0f, y + 4.0f * static_cast<float>(i)),
                    c, 1.5f);
}

// Sets the vertical position only, counted from the cell's top, so the text starts at the column's
// own left edge. A 42-pixel row and an 18-pixel line give an offset of 12.
void centred_text(float cell_y, float line_h, const RuvColor& c, const char* text) {
    ImGui::SetCursorPosY(cell_y + (kRowH - line_h) * 0.5f);
    ImGui::TextColored(ruv(c), "%s", text);
}

// Maps the colour number of LobbySeatStatus: 0 is good, 1 is warning and anything else is muted.
const RuvColor& status_colour(const LauncherTheme& t, int32_t which) {
    return which == 0 ? t.good : which == 1 ? t.warning : t.text_muted;
}

void handle_and_drop(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                     const LobbySeatView& v, int32_t row, const LobbySeatView* views, int32_t n, bool is_host) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The selectable spans the whole row to act as the drop area, and its own click result is
    // ignored. AllowOverlap lets the handle, the card icon and the kick button, which are
    // submitted later on top of it, still receive the mouse.
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap, ImVec2(0, kRowH));
    // ImGui ties a drop target to the item submitted last, so this block has to stay between the
    // selectable and the handle button.
    if (ImGui::BeginDragDropTarget()) {
        const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kLobbySeatPayload);
        // The size is checked before the copy, so a payload of another shape is dropped instead of
        // being read as a slot number.
        if (p && p->DataSize == static_cast<int>(sizeof(int32_t))) {
            int32_t from = 0;
            std::memcpy(&from, p->Data, sizeof from);
            lobby_seat_drop(m, np, views, n, is_host, v, row, from);
        }
        ImGui::EndDragDropTarget();
    }
    // Back to the row's left edge, so that the handle lies over the selectable and not below it.
    ImGui::SetCursorScreenPos(at);
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowH));
    // The handle is laid out for every row, but a row that cannot be dragged gets a dim grip and
    // no drag source.
    const bool live = lobby_seat_can_drag(np, v, row, is_host);
    draw_grip(at, live, t);
    if (!live) return;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) return;
    const int32_t slot = slot_of(v, row);
    // ImGui copies the payload, so the address of a local variable is enough. What follows up to
    // EndDragDropSource is the preview shown at the mouse.
    ImGui::SetDragDropPayload(kLobbySeatPayload, &slot, sizeof slot);
    const DorvikLauncherCNetplayMember& mb = v.members[row];
    char name[160];
    ImGui::Text("%s%d", v.prefix, row + 1);
    ImGui::SameLine();
    ImGui::TextUnformatted(emoji_display_peer(mb.name, name, sizeof name));
    ImGui::SameLine();
    ImGui::TextColored(ruv(t.good), "%s", mb.is_host ? "Host" : v.spectators ? "Watching" : "Connected");
    ImGui::EndDragDropSource();
}

void memcard_icon(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                  const DorvikLauncherCNetplayMember& mb, bool is_host) {
    const LobbyMemcardIcon icon = lobby_memcard_icon(np, mb, is_host);
    ImGui::SameLine(0, 10);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The button exists even when a click would do nothing, because the tooltip needs an item to
    // hover. Clicks are filtered by icon.clickable below.
    const bool clicked = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const RuvColor& c = icon.card_in ? t.accent
                        : icon.lit   ? (hovered && icon.clickable ? t.text : t.text_muted)
                                     : t.border;
    // A card of 14 by 16 pixels, centred in the 26 by 18 button.
    const ImVec2 a(p.x + 6, p.y + 1), b(p.x + 20, p.y + 17);
    if (icon.card_in) dl->AddRectFilled(a, b, ruv_u32(t.accent, hovered ? 0.55f : 0.35f), 2.0f);
    dl->AddRect(a, b, ruv_u32(c), 2.0f, 0, 1.5f);
    dl->AddLine(ImVec2(a.x + 3, a.y + 4), ImVec2(b.x - 3, a.y + 4), ruv_u32(c), 1.5f);
    if (hovered) {
        if (icon.clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", icon.tip);
    }
    if (clicked && icon.clickable) lobby_memcard_click(m, np, mb, icon.card_in);
}

void player_cell(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                 const LobbySeatView& v, int32_t row, bool is_host, float cell_y, float line_h) {
    const DorvikLauncherCNetplayMember& mb = v.members[row];
    ImGui::SetCursorPosY(cell_y + (kRowH - line_h) * 0.5f);
    const char* c = mb.country;
    // Both letters must be present, so an empty or one-letter country draws no flag and takes no
    // space.
    if (c[0] && c[1]) {
        np_draw_country_flag(t, c);
        ImGui::SameLine(0, 6);
    }
    char name[160];
    ImGui::TextUnformatted(emoji_display_peer(mb.name, name, sizeof name));
    if (!mb.is_local) np_player_menu(m, mb.player_id, mb.name, nullptr);
    // Slot 1 is the second player's seat, "P2". The icon needs the players' table, a host program
    // that accepts card offers, and the psx profile.
    if (!v.spectators && slot_of(v, row) == 1 && np->memcard_offer_set && is_psx(m)) memcard_icon(m, t, np, mb, is_host);
}

void kick_cell(const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np, const LobbySeatView& v,
               int32_t row, bool is_host, float cell_y) {
    const LobbyKickCell cell = lobby_kick_cell(np, v, row, is_host);
    // Centres the box in what is left of the column: 54 pixels of room shift it by 10.
    const float x = ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - kKickBox) * 0.5f;
    ImGui::SetCursorPos(ImVec2(x, cell_y + (kRowH - kKickBox) * 0.5f));
    char glyph[16];
    lobby_kick_glyph(glyph, sizeof glyph);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 gs = ImGui::CalcTextSize(glyph);
    const ImVec2 gp(p.x + (kKickBox - gs.x) * 0.5f, p.y + (kKickBox - gs.y) * 0.5f);
    // A live cell implies that np and kick_member are set, as lobby_kick_cell checks both. The
    // button has no visible label, so the glyph is drawn over it afterwards.
    if (cell.live) {
        if (ImGui::Button("##kick", ImVec2(kKickBox, kKickBox))) np->kick_member(np->user, slot_of(v, row));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Kick player");
        ImGui::GetWindowDrawList()->AddText(gp, ruv_u32(t.text), glyph);
        return;
    }
    // Takes the same space as the button and gives the hover test below an item, so the reason can
    // still be shown as a tooltip.
    ImGui::Dummy(ImVec2(kKickBox, kKickBox));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(p, ImVec2(p.x + kKickBox, p.y + kKickBox), ruv_u32(t.border), 4.0f);
    // The glyph is a colour sprite: only its opacity can say "disabled".
    dl->AddText(gp, ImGui::GetColorU32(ImGuiCol_TextDisabled, 0.45f), glyph);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", cell.tip);
}

}  // namespace

bool lobby_seat_can_drag(const DorvikLauncherCNetplayCallbacks* np, const LobbySeatView& v, int32_t row,
                         bool is_host) {
    if (!np || !taken(v, row)) return false;
    const bool host_moves = is_host && np->move_member;
    if (!v.members[row].is_local) return host_moves;
    // One way to move is enough, since it is not known until the drop whether the target is empty,
    // which needs a move, or taken, which needs a swap.
    return host_moves || np->seat_move_self || np->seat_swap_request;
}

void lobby_seat_drop(LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np, const LobbySeatView* views,
                     int32_t count, bool is_host, const LobbySeatView& to, int32_t row, int32_t source) {
    const LobbySeatView* from = nullptr;
    int32_t from_row = 0;
    if (!np || row < 0 || row >= to.count || !find_slot(views, count, source, &from, &from_row)) return;
    // The room can change during a drag, so the source seat may have emptied since the row was
    // picked up.
    if (!taken(*from, from_row)) return;
    const DorvikLauncherCNetplayMember& dragged = from->members[from_row];
    const int32_t target = slot_of(to, row);
    // Somebody else's row moves through the host's move_member alone. For anyone but the host such
    // a drop does nothing and leaves no message.
    if (!dragged.is_local) {
        if (is_host && np->move_member && source != target) move(m, np, dragged.name, source, to, row);
        return;
    }
    if (source == target) return;
    // True as soon as either end is a spectator seat, so a move within the spectator table counts
    // too.
    const bool crosses = from->spectators || to.spectators;
    if (!is_host) {
        // A watching guest who swaps with the host would put the host in the spectator table, so
        // that has to be allowed first.
        if (from->spectators && taken(to, row) && to.members[row].is_host && !host_may_spectate(m, np)) return;
        seat_request(m, np, to, row);
        return;
    }
    if (crosses) {
        // When spectating is allowed and move_member exists, the host moves directly, without a
        // seat request.
        if (np->host_can_spectate && np->host_can_spectate(np->user) && np->move_member) {
            move(m, np, dragged.name, source, to, row);
            return;
        }
        // Reached without the permission or without move_member. Going into the spectator table
        // still needs the permission, while coming back from it goes on to the seat request below.
        if (to.spectators && !host_may_spectate(m, np)) return;
    }
    seat_request(m, np, to, row);
}

LobbySeatStatus lobby_seat_status(const LauncherModel* m, const DorvikLauncherCNetplayMember& mb, bool spectators,
                                  char* tip, size_t size) {
    tip[0] = '\0';
    const bool known = mb.status_known != 0;
    const bool mods = known && mb.missing_mods > 0;
    const bool files = known && mb.missing_files > 0;
    LobbySeatStatus s{};
    // The first match wins. A host reads "Host" whatever is missing, and a player lacking two mods
    // and one file reads "Needs mods". Missing counts are ignored until status_known is set.
    if (mb.is_host) s = {"Host", 0};
    else if (spectators) s = {"Watching", 2};
    else if (mods) s = {"Needs mods", 1};
    else if (files) s = {"Needs files", 1};
    else s = mb.ready ? LobbySeatStatus{"Connected", 0} : LobbySeatStatus{"Not ready", 1};
    // Tested apart from the word: a host in the spectator table reads "Host" but gets the
    // spectators' tooltip.
    if (spectators) {
        std::snprintf(tip, size, "%s", "Runs the match in sync. Its controllers do not reach the game.");
    } else if (!mb.is_host && !mb.ready && !mods && !files) {
        std::snprintf(tip, size, "%s", "Has not selected their copy of the game yet.");
    } else if (!mb.is_host && !mods && files) {
        std::snprintf(tip, size, "Has to select: %s", lobby_files_labels(m, mb.missing_file_codes).c_str());
    } else if (mb.bios_reported) {
        // A player on OpenBIOS without a retail dump gets "BIOS: OpenBIOS (no SCPH dump)".
        std::snprintf(tip, size, "BIOS: %s%s", mb.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                      mb.has_retail_bios ? "" : " (no SCPH dump)");
    }
    return s;
}

LobbyKickCell lobby_kick_cell(const DorvikLauncherCNetplayCallbacks* np, const LobbySeatView& v, int32_t row,
                              bool is_host) {
    // The order picks which reason is shown: a guest reads that only the host can kick, even on an
    // open seat. The seat must be known to be taken before its member is looked at.
    if (!is_host) return {false, "Only the host can kick"};
    if (!taken(v, row)) return {false, v.spectators ? "Open seat" : "Open slot"};
    if (v.members[row].is_host) return {false, "Cannot kick the host"};
    if (!np || !np->kick_member) return {false, "Kick unavailable"};
    return {true, "Kick player"};
}

const char* lobby_kick_glyph(char* out, size_t size) {
    return emoji_display(kBoot, out, size);
}

LobbyMemcardIcon lobby_memcard_icon(const DorvikLauncherCNetplayCallbacks* np,
                                    const DorvikLauncherCNetplayMember& mb, bool is_host) {
    LobbyMemcardIcon icon{};
    // Guest cards count as allowed when the host program offers no way to ask.
    const bool guests_on = !np || !np->guest_memcard_get || np->guest_memcard_get(np->user) != 0;
    const bool reported = mb.memcard_reported != 0;
    const bool has = reported && mb.has_memcard;
    const bool own = mb.is_local != 0;
    icon.card_in = has && guests_on && mb.memcard_offered;
    // One's own icon needs a card, even while the host has guest cards off. The host can click to
    // allow guest cards again, or to turn off a card that was offered, but cannot offer a card for
    // its owner.
    icon.clickable = own ? has : is_host && (!guests_on || (has && mb.memcard_offered));
    icon.lit = has || (!guests_on && reported);
    char name[64];
    std::snprintf(name, sizeof name, "%s", mb.name);
    const size_t n = sizeof icon.tip;
    // The order matters: with guest cards turned off, a player who has a card reads about the
    // host's choice before any invitation to bring it.
    if (icon.card_in) {
        std::snprintf(icon.tip, n,
                      "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                      "match. The host's slot-2 card is not used.%s",
                      name, icon.clickable ? "\nClick to turn it off." : "");
    } else if (!reported) {
        std::snprintf(icon.tip, n, "%s's launcher cannot bring a memory card (older build).", name);
    } else if (!guests_on) {
        std::snprintf(icon.tip, n,
                      "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's slot "
                      "choices only.%s",
                      is_host ? "\nClick to allow P2's card." : "");
    } else if (has && own) {
        std::snprintf(icon.tip, n, "%s",
                      "Bring your slot-1 memory card: it becomes slot 2 for everyone this match.\nNeeded for "
                      "card-duel games, where each player duels from their own card.\nClick to turn it on.");
    } else if (has) {
        std::snprintf(icon.tip, n, "%s has a memory card but has not offered it. Only %s can turn\nthat on.", name,
                      name);
    } else if (own) {
        std::snprintf(icon.tip, n, "%s",
                      "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
    } else {
        std::snprintf(icon.tip, n, "%s has no slot-1 memory card to bring.", name);
    }
    return icon;
}

void lobby_memcard_click(const LauncherModel* m, const DorvikLauncherCNetplayCallbacks* np,
                         const DorvikLauncherCNetplayMember& mb, bool card_in) {
    if (!np) return;
    // Ownership is tested first, so a host sitting in this seat flips their own offer and not the
    // permission for guests. The offer is sent along with whether a card is there at all.
    if (mb.is_local) {
        if (np->memcard_offer_set) np->memcard_offer_set(np->user, lobby_memcard_has_card(m), mb.memcard_offered ? 0 : 1);
        return;
    }
    // A card that is in is switched off with 0. In the other case the host's click allows guest
    // cards with 1.
    if (np->guest_memcard_set) np->guest_memcard_set(np->user, card_in ? 0 : 1);
}

int32_t lobby_memcard_has_card(const LauncherModel* m) {
    if (!m->settings.MemcardEnabled[0]) return 0;
    // The verdict counts only when a path is set and an inspector exists. An enabled slot lacking
    // either one is taken to hold a card.
    if (m->settings.MemcardPath[0][0] && m->inspect_memcard) return m->memcard_inspected[0] ? 1 : 0;
    return 1;
}

void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme& t, const DorvikLauncherCNetplayCallbacks* np,
                         const LobbySeatView& v, int32_t row, const LobbySeatView* views, int32_t view_count,
                         bool is_host, float line_h) {
    // Leaves before PushID, so the ID stack stays balanced.
    if (row < 0 || row >= v.count) return;
    ImGui::TableNextRow(0, kRowH);
    // Widget names repeat from row to row, and the slot number keeps their ImGui IDs apart, across
    // both tables as long as their slots do not overlap.
    ImGui::PushID(slot_of(v, row));
    ImGui::TableSetColumnIndex(0);
    // Read before anything is drawn, as each item moves the cursor. The other cells are centred
    // from this same height.
    const float cell_y = ImGui::GetCursorPosY();
    handle_and_drop(m, t, np, v, row, views, view_count, is_host);
    ImGui::TableSetColumnIndex(1);
    char label[16];
    std::snprintf(label, sizeof label, "%s%d", v.prefix, row + 1);
    centred_text(cell_y, line_h, t.text, label);
    const bool full = taken(v, row);
    ImGui::TableSetColumnIndex(2);
    if (full) player_cell(m, t, np, v, row, is_host, cell_y, line_h);
    else centred_text(cell_y, line_h, t.text_muted, v.spectators ? "Open seat" : "Open slot");
    ImGui::TableSetColumnIndex(3);
    if (full) {
        char tip[400];
        const LobbySeatStatus s = lobby_seat_status(m, v.members[row], v.spectators, tip, sizeof tip);
        centred_text(cell_y, line_h, status_colour(t, s.colour), s.word);
        // The hover test refers to the item submitted last, so it must directly follow the status
        // word.
        if (tip[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    } else {
        centred_text(cell_y, line_h, t.text_muted, "Waiting");
    }
    ImGui::TableSetColumnIndex(4);
    const DorvikLauncherCNetplayMember& mb = v.members[row];
    // The test for an open row comes first, so the member's fields are not consulted for an empty
    // seat.
    if (!full || mb.is_local || mb.latency_ms < 0) {
        centred_text(cell_y, line_h, t.text_muted, kDash);
    } else {
        char ms[24];
        std::snprintf(ms, sizeof ms, "%d ms", mb.latency_ms);
        centred_text(cell_y, line_h, t.text, ms);
    }
    ImGui::TableSetColumnIndex(5);
    kick_cell(t, np, v, row, is_host, cell_y);
    ImGui::PopID();
}

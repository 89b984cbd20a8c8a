// The LAN room as the launcher's netplay callbacks see it: the members, the
// chat, the rooms heard, the room actions routed to the host or guest side,
// the per-frame pump and the launch record a started room becomes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/config_layer/host_config_state.h"
#include "host/host_defaults.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/frontend/np_lan.h"
#include "netplay/frontend/np_launch.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lan/lan_guest.h"
#include "netplay/lan/lan_host.h"
#include "netplay/lan/lan_proto.h"
#include "netplay/lan/lan_state.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_room.h"

namespace {

// Holds the room's key from the moment ae_np_lan_launch_ready succeeds, so the match can fetch it
// after the room's socket has closed. The bytes count only while s_launch_has_key is true.
uint8_t s_launch_key[kLanMatchKeyBytes];
bool s_launch_has_key = false;

// The host's seat is read from the room itself, a guest's from its own record. That record is -1
// after ae_np_lan_drop, which equals no seat index, so no member is then taken for the local one.
int32_t own_seat(const AeLanLobbyState& room) {
    return g_lnch_hosting_lan ? room.host_slot : g_lnch_lan_my_slot;
}

// The index-th named seat among the first `max_players`, or -1.
int32_t named_seat(const AeLanLobbyState& room, int32_t index) {
    // Both bounds are needed: max_players ends the room, kLanSeats keeps the index inside the seat
    // arrays whatever the room says.
    for (int32_t i = 0; i < room.max_players && i < kLanSeats; ++i) {
        if (room.seat_names[i].empty()) continue;
        // The countdown moves on named seats only. With names in seats 0, 2 and 3, index 1 passes
        // seat 0, skips empty seat 1 and returns 2.
        if (index-- == 0) return i;
    }
    return -1;
}

void forget_key() {
    std::memset(s_launch_key, 0, sizeof s_launch_key);
    s_launch_has_key = false;
}

}  // namespace

extern "C" {

// Three sources decide this. A guest on the host's machine is checked against the room file, a
// host needs a readable room state, and a remote guest relies on its joined flag alone.
int32_t ae_np_lan_in_lobby(void) {
    if (g_lnch_joined_lan && !g_lnch_remote_lan) return lan_guest_file_seat_check();
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        return ae_np_read_lan_state(&room) ? 1 : 0;
    }
    return g_lnch_joined_lan ? 1 : 0;
}

int32_t ae_np_lan_member_count(void) {
    AeLanLobbyState room;
    // An unreadable room still counts as one member, and the same floor of 1 applies to a room
    // with no seat taken.
    if (!ae_np_read_lan_state(&room)) return 1;
    return std::max(ae_np_lan_taken_seats(room), 1);
}

// The index counts named seats, not seat numbers; the seat number goes out in slot. When 0 is
// returned nothing has been written to out. is_local is written for the own seat only, so for
// another seat the caller's value stays.
int32_t ae_np_lan_member_get(int32_t index, DorvikLauncherCNetplayMember* out) {
    AeLanLobbyState room;
    if (!out || index < 0 || !ae_np_read_lan_state(&room)) return 0;
    const int32_t seat = named_seat(room, index);
    if (seat < 0) return 0;
    if (seat == own_seat(room)) {
        // The own seat's offers are brought up to date before the two tables are read further
        // down; after the reads, this call would still report the old ones.
        ae_np_lan_sync_local_slot_bios();
        ae_np_lan_sync_local_slot_memcard();
        out->is_local = 1;
    }
    out->slot = seat;
    std::snprintf(out->name, sizeof out->name, "%s", room.seat_names[seat].c_str());
    out->is_host = seat == room.host_slot ? 1 : 0;
    // The host knows whether each guest is still there; a guest sees the
    // room as the host last sent it.
    out->ready = !g_lnch_hosting_lan || out->is_host ? 1 : ae_np_lan_seat_heard(seat);
    const AeLanSlotBios& b = g_lnch_lan_slot_bios[seat];
    out->bios_reported = b.known;
    out->has_retail_bios = b.can_scph1001;
    out->uses_openbios = b.prefer_openbios;
    const AeLanSlotMemcard& m = g_lnch_lan_slot_memcard[seat];
    out->memcard_reported = m.known;
    out->has_memcard = m.has_card;
    out->memcard_offered = m.share;
    out->latency_ms = -1;
    return 1;
}

int32_t ae_np_lan_max_slots(void) {
    AeLanLobbyState room;
    // A room with fewer than 2 seats is reported like no room at all, with 0.
    return ae_np_read_lan_state(&room) && room.max_players >= 2 ? room.max_players : 0;
}

int32_t ae_np_lan_seat_swap_incoming(char* name, size_t size, int32_t* asker_slot) {
    // With no request pending both outputs stay untouched. Either pointer may be null when the
    // caller wants only the other value.
    if (!g_lnch_lan_swap.pending) return 0;
    if (name && size) std::snprintf(name, size, "%s", g_lnch_lan_swap.requester_name);
    if (asker_slot) *asker_slot = g_lnch_lan_swap.requester_seat;
    return 1;
}

int32_t ae_np_lan_seat_swap_outgoing(void) {
    return g_lnch_lan_swap.result;
}

void ae_np_lan_seat_swap_clear(void) {
    // A result of 1 survives this call; any other value goes back to 0.
    if (g_lnch_lan_swap.result != 1) g_lnch_lan_swap.result = 0;
}

void ae_np_lan_chat_restart(void) {
    g_lnch_lan_chat_head = 0;
    g_lnch_lan_chat_count = 0;
    // Moving the base past the running counter keeps sequence numbers from starting over with the
    // emptied ring. With the counter at 12 the base becomes 13, the number ae_np_lan_chat_get then
    // gives index 0.
    g_lnch_lan_chat_seq_base = g_lnch_lan_chat_seq + 1;
}

int32_t ae_np_lan_chat_send(const char* clean_text) {
    if (g_lnch_hosting_lan) return lan_host_chat_send(clean_text);
    if (g_lnch_joined_lan) return lan_guest_chat_send(clean_text);
    return -1;
}

int32_t ae_np_lan_chat_count(void) {
    return g_lnch_lan_chat_count;
}

int32_t ae_np_lan_chat_get(int32_t index, DorvikLauncherCNetplayChatMessage* out) {
    if (!out || index < 0 || index >= g_lnch_lan_chat_count) return 0;
    // The lines form a ring: index 0 is the entry at the head, and the modulo wraps reads that
    // pass the end of the array.
    const AeLanChatLine& line = g_lnch_lan_chat[(g_lnch_lan_chat_head + index) % kLanChatLines];
    std::snprintf(out->from, sizeof out->from, "%s", line.name);
    std::snprintf(out->text, sizeof out->text, "%s", line.text);
    out->system = line.system;
    // A line without an id is never the player's own, even if the local id were empty too; the
    // first test sees to that.
    out->mine = line.id[0] && std::strcmp(line.id, ae_np_lan_local_player_id()) == 0 ? 1 : 0;
    out->sequence = index + g_lnch_lan_chat_seq_base;
    return 1;
}

int32_t ae_np_lan_guest_memcard_allowed(void) {
    return g_lnch_lan_guest_memcard_allow;
}

void ae_np_lan_send_update(void) {
    if (g_lnch_hosting_lan) lan_host_push_room();
}

void ae_np_lan_memcard_offer_changed(void) {
    if (g_lnch_hosting_lan) {
        lan_host_memcard_offer_changed();
    } else if (g_lnch_joined_lan) {
        lan_guest_memcard_offer_changed();
    }
}

void ae_np_lan_publish_caps(const DorvikLauncherCSettings* settings) {
    if (g_lnch_hosting_lan) lan_host_publish_caps(settings);
}

int32_t ae_np_lan_room_count(void) {
    // Pruning comes first so that rooms dropped by it are not counted. If none was heard, a
    // visible room file still counts as one row.
    ae_np_lan_prune_rooms();
    if (g_lnch_lan_discovered_n > 0) return g_lnch_lan_discovered_n;
    return ae_np_lan_list_visible() ? 1 : 0;
}

int32_t ae_np_lan_room_get(int32_t index, DorvikLauncherCNetplayLobby* out) {
    if (!out || index < 0) return 0;
    // This prunes again, so the list can be shorter than when it was counted. An index that has
    // fallen off the end gets 0, unless the room file's row below applies.
    ae_np_lan_prune_rooms();
    if (index < g_lnch_lan_discovered_n) {
        const HostLanRoom& r = g_lnch_lan_discovered[index];
        std::snprintf(out->id, sizeof out->id, "lan:%s", r.endpoint.c_str());
        std::snprintf(out->name, sizeof out->name, "LAN - %s", r.name.empty() ? "Lobby" : r.name.c_str());
        std::snprintf(out->game_name, sizeof out->game_name, "%s", r.game_name.empty() ? "PSX" : r.game_name.c_str());
        out->game_version[0] = 0;
        out->players = r.status[kLanRoomTaken];
        out->max_players = r.status[kLanRoomSeats];
        out->locked = r.status[kLanRoomLocked];
        out->latency_ms = r.status[kLanRoomLatency];
        return 1;
    }
    // The same condition as in ae_np_lan_room_count: the room file stands in as row 0 only while
    // no heard room is listed.
    if (g_lnch_lan_discovered_n == 0 && index == 0 && ae_np_lan_list_visible()) return ae_np_read_lan_lobby(out);
    return 0;
}

int32_t ae_np_lan_create(const char* name, const char* bind, const char* password,
                         const DorvikLauncherCSettings* settings, int32_t) {
    return lan_host_create(name, bind, password, settings);
}

void ae_np_lan_end_hosting(void) {
    // The key goes even when nothing is hosted, because this runs before the early return.
    forget_key();
    if (!g_lnch_hosting_lan) return;
    // Leaving sends KICK to the guests, so it must come before the socket is closed.
    lan_host_leave();
    ae_np_lan_udp_close();
}

int32_t ae_np_lan_join(const char* endpoint, const char* password, const char*) {
    return lan_guest_join(endpoint, password);
}

void ae_np_lan_leave_room(void) {
    if (g_lnch_hosting_lan) {
        lan_host_leave();
    } else if (g_lnch_joined_lan) {
        lan_guest_leave();
    }
}

// Puts the LAN side back to no room, whichever role it had. The host's leave runs first, while the
// hosting flag and the socket it needs are still in place; only then are flags, seat, endpoint and
// key cleared.
void ae_np_lan_drop(void) {
    if (g_lnch_hosting_lan) lan_host_leave();
    ae_np_lan_udp_close();
    g_lnch_hosting_lan = 0;
    g_lnch_joined_lan = 0;
    g_lnch_remote_lan = 0;
    ae_np_lan_reset_remote();
    g_lnch_lan_my_slot = -1;
    g_lnch_lan_endpoint.clear();
    forget_key();
}

int32_t ae_np_lan_start(const DorvikLauncherCSettings* settings) {
    return g_lnch_hosting_lan ? lan_host_start(settings) : -1;
}

int32_t ae_np_lan_kick(int32_t slot) {
    return g_lnch_hosting_lan ? lan_host_kick(slot) : -1;
}

int32_t ae_np_lan_move(int32_t from, int32_t to) {
    return g_lnch_hosting_lan ? lan_host_move(from, to) : -1;
}

// Whoever is not hosting takes the guest path, also when no room is joined. The two swap calls
// below route the same way.
int32_t ae_np_lan_seat_move_self(int32_t slot) {
    return g_lnch_hosting_lan ? lan_host_seat_move_self(slot) : lan_guest_seat_move(slot);
}

int32_t ae_np_lan_seat_swap_request(int32_t slot) {
    return g_lnch_hosting_lan ? lan_host_swap_request(slot) : lan_guest_swap_request(slot);
}

int32_t ae_np_lan_seat_swap_respond(int32_t accept) {
    return g_lnch_hosting_lan ? lan_host_swap_respond(accept) : lan_guest_swap_respond(accept);
}

void ae_np_lan_pump(void) {
    if (ae_np_lan_browse_open()) {
        ae_np_lan_browse_pump();
    } else if (g_lan_browse_file_pending) {
        // Clearing the flag first makes the promotion a single attempt after browsing ends. It is
        // skipped, not postponed, when a room is hosted or joined by then.
        g_lan_browse_file_pending = 0;
        if (!g_lnch_hosting_lan && !g_lnch_joined_lan) ae_np_lan_file_promote_without_rtt();
    }
    // Once the room became a launch record its socket stays closed: the
    // match's session binds the host's port next.
    if (g_lnch_pending_direct_launch.valid) return;
    if (g_lnch_hosting_lan) {
        ae_np_lan_host_pump();
    } else {
        ae_np_lan_guest_pump();
    }
}

void ae_np_lan_rematch(void) {
    // A rematch must not start on the finished match's key; the next successful
    // ae_np_lan_launch_ready stores a new one.
    forget_key();
    if (g_lnch_hosting_lan) {
        lan_host_rematch();
    } else if (g_lnch_joined_lan) {
        lan_guest_rematch();
    }
}

// Turns a started room into the pending launch record. Every return of 0 comes before the socket
// is closed and the record is touched, so the call can be repeated until the room is complete.
int32_t ae_np_lan_launch_ready(void) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room) || !room.started) return 0;
    const bool hosts = g_lnch_hosting_lan != 0;
    if (!hosts && !g_lnch_remote_lan) {
        // A guest on the same machine learns the start from the file.
        if (!lan_guest_file_seat_check()) return 0;
        if (!g_lnch_session_bios[0] && !room.start_text.empty())
            ae_np_lan_apply_start_fields(room.start_text.c_str());
    }
    // A guest waits until it knows the session's BIOS; the host passes without one.
    if (!hosts && !g_lnch_session_bios[0]) return 0;
    if (g_netplay_content_negotiation) {
        // A remote guest also needs the plan of this very session: a plan for session 4 does not
        // release a room of session 5.
        if (g_lnch_remote_lan && g_lnch_lan_start_plan_session != room.session_id) return 0;
        if (!room.match_caps_text.empty()) {
            PsxLobbyMatchCaps caps{};
            // Capabilities that cannot be decoded hold the launch back, while an empty text passes
            // and leaves the local ones as they are.
            if (!psx_lobby_decode_match_caps(room.match_caps_text.c_str(), &caps)) return 0;
            psx_lobby_set_local_match_caps(&caps);
        }
    }
    ae_np_lan_udp_close();
    g_lnch_lan_session_id = room.session_id ? room.session_id : 1;
    DorvikLauncherCNetplayLaunch& r = g_lnch_pending_direct_launch;
    // The whole record is reset so that no field of an earlier launch survives, such as a peer
    // when this side now hosts.
    r = DorvikLauncherCNetplayLaunch{};
    r.valid = 1;
    int32_t seats[kLanSeats];
    int32_t count = 0;
    // A name or an id is enough to occupy a seat. Seats 0 and 2 taken give the list 0, 2 and a
    // count of 2.
    for (int32_t i = 0; i < room.max_players && i < kLanSeats; ++i)
        if (!room.seat_names[i].empty() || !room.seat_ids[i].empty()) seats[count++] = i;
    // A guest without a recorded seat is planned as seat 1.
    const int32_t local_seat = hosts ? room.host_slot : g_lnch_lan_my_slot < 0 ? 1 : g_lnch_lan_my_slot;
    AeSlotPlan plan{};
    ae_np_plan_session_slots(seats, count, room.host_slot, local_seat, hosts ? 1 : 0, &plan);
    r.plan_present = 1;
    r.input_player = -1;
    r.session_seats = 2;
    r.host_seat = plan.seat_of_slot[0];
    // Entry 0 of the plan went to host_seat, so the rest shift down by one: slot_seats[0] takes
    // seat_of_slot[1], slot_seats[7] takes seat_of_slot[8].
    for (int32_t k = 0; k < 8; ++k) r.slot_seats[k] = plan.seat_of_slot[k + 1];
    r.session_id = g_lnch_lan_session_id;
    r.input_delay = g_lnch_lobby_input_delay;
    r.input_prediction = g_lnch_lobby_input_prediction;
    r.local_slot = plan.local_slot >= 0 ? plan.local_slot : hosts ? 0 : 1;
    r.rollback = g_lnch_rollback ? 1 : 0;
    r.guest_memcard = g_lnch_lan_guest_memcard_active ? 1 : 0;
    r.players = plan.players;
    r.slot_mask = static_cast<uint32_t>(plan.slot_mask);
    if (hosts) {
        // Only the port after the last colon is used, since the host binds on all interfaces; 7777
        // applies when the endpoint has no colon.
        const size_t colon = room.host_endpoint.rfind(':');
        const std::string port = colon == std::string::npos ? "7777" : room.host_endpoint.substr(colon + 1);
        std::snprintf(r.bind, sizeof r.bind, "0.0.0.0:%s", port.c_str());
    } else {
        // Port 0 lets the system pick a free port for the guest, which reaches the host through
        // peer.
        std::snprintf(r.bind, sizeof r.bind, "%s", "0.0.0.0:0");
        std::snprintf(r.peer, sizeof r.peer, "%s", room.host_endpoint.c_str());
    }
    // Any name other than scph1001 counts as OpenBIOS. With no name, both fields keep their reset
    // values.
    if (g_lnch_session_bios[0]) {
        const bool retail = std::strcmp(g_lnch_session_bios, "scph1001") == 0;
        r.session_bios = retail ? DORVIK_SESSION_BIOS_RETAIL : DORVIK_SESSION_BIOS_OPENBIOS;
        r.session_bios_crc = g_lnch_session_bios_crc;
    }
    s_launch_has_key = ae_np_lan_key_bytes(room.match_key, s_launch_key);
    return 1;
}

int32_t ae_np_lan_launch_match_key(uint8_t* out, size_t size) {
    // The buffer must hold the full key, and the room must still be hosted or joined. Reading does
    // not consume the key, so it can be fetched again.
    if (!out || size < kLanMatchKeyBytes || !s_launch_has_key || !(g_lnch_hosting_lan || g_lnch_joined_lan))
        return 0;
    std::memcpy(out, s_launch_key, kLanMatchKeyBytes);
    return 1;
}

}  // extern "C"

/*
 * Turns a started room into the launch record a netplay session begins from. A pending direct
 * launch is handed out as it stands; otherwise the record is put together from the lobby client's
 * join information and capabilities. Lobby seats may have gaps, so they are renumbered into
 * consecutive session slots with the host at 0. The record must be filled before the pending state
 * is cleared, since clearing drops both sources.
 */
#include "netplay/frontend/np_launch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netplay/frontend/np_callbacks.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/frontend/np_lan.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/session/netplay_session.h"

namespace {

// Eight guests and the host in slot 0 exactly fill the nine entries of seat_of_slot.
constexpr int32_t kMaxGuests = 8;

// Missing or empty ids match nothing; otherwise two unknown ids would make a member the host.
bool same_id(const char* a, const char* b) {
    return a && b && *a && *b && std::strcmp(a, b) == 0;
}

// The seats of the room's players (spectators left out) and which of them
// are the host's and this peer's.
int32_t room_seats(int32_t* seats, int32_t* host_seat, int32_t* local_seat) {
    int32_t count = 0;
    const char* host_id = psx_lobby_host_player_id();
    const char* own_id = psx_lobby_player_id();
    const int32_t n = psx_lobby_member_count();
    for (int32_t i = 0; i < n; ++i) {
        PsxLobbyMember m{};
        // Seats outside 0..7 are skipped. The host and local seats are written only on a match, so
        // the caller's starting values survive when nobody matches.
        if (!psx_lobby_member_get(i, &m) || m.is_spectator || m.slot < 0 || m.slot > 7) continue;
        if (count < kMaxGuests) seats[count++] = m.slot;
        if (same_id(host_id, m.player_id)) *host_seat = m.slot;
        if (same_id(own_id, m.player_id)) *local_seat = m.slot;
    }
    return count;
}

// Inputs go through the lobby server's relay only when the room says so
// and no direct transport was arranged; a host and a guest behind one
// address cannot reach each other any other way.
int32_t input_relay(const PsxLobbyJoinInfo& j, const PsxLobbyMatchCaps& caps) {
    // With a transport arranged the answer is 0 even if the room forces the relay. Without one,
    // equal non-empty endpoints give 1 even if it does not.
    const bool transport = j.transport_host || j.transport_ice;
    if (transport || !caps.force_input_relay) {
        if (!transport && j.host_endpoint[0] && j.guest_endpoint[0] &&
            std::strcmp(j.host_endpoint, j.guest_endpoint) == 0) {
            std::fprintf(stderr, "quelvaron: launch force_input_relay inferred (host_endpoint==guest_endpoint=%s)\n",
                         j.host_endpoint);
            return 1;
        }
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// Numbers the guests by ascending seat after the host. For seats 0, 2 and 5 with the host in 2,
// slot 0 is seat 2, slot 1 is seat 0 and slot 2 is seat 5, giving 3 players and mask 7.
void ae_np_plan_session_slots(const int32_t* seats, int32_t count, int32_t host_seat, int32_t local_seat,
                              int32_t local_is_host, AeSlotPlan* plan) {
    // A guest stays at -1 until its seat is found below; ae_np_fill_launch refuses to launch a
    // player left there.
    plan->local_slot = local_is_host ? 0 : -1;
    plan->seat_of_slot[0] = host_seat;
    for (int32_t i = 1; i < 9; ++i) plan->seat_of_slot[i] = -1;
    // These two-player values stand when the table holds no guest.
    plan->players = 2;
    plan->slot_mask = 3;
    int32_t guests[kMaxGuests];
    int32_t n = 0;
    for (int32_t i = 0; seats && i < count && n < kMaxGuests; ++i) {
        const int32_t seat = seats[i];
        // Empty seats, the host's seat and duplicates are dropped, since each would shift the
        // slots after it.
        if (seat < 0 || seat == host_seat || std::find(guests, guests + n, seat) != guests + n) continue;
        guests[n++] = seat;
    }
    if (n == 0) return;
    // Sorting makes the numbering independent of member order, so peers with the same seats agree
    // on the slots.
    std::sort(guests, guests + n);
    for (int32_t k = 1; k <= n; ++k) {
        plan->seat_of_slot[k] = guests[k - 1];
        if (!local_is_host && local_seat == guests[k - 1]) plan->local_slot = k;
    }
    plan->players = n + 1;
    plan->slot_mask = (1 << plan->players) - 1;
}

int32_t ae_np_launch_pending(void*) {
    // A LAN launch is built on the first poll that finds none pending; the valid flag keeps later
    // polls from building it again.
    if (ae_np_lan_mode() && !g_lnch_pending_direct_launch.valid) ae_np_lan_launch_ready();
    return g_lnch_pending_direct_launch.valid || psx_lobby_launch_pending() ? 1 : 0;
}

int32_t ae_np_launch_is_ice_hub(int32_t host_relay) {
    if (!host_relay || g_lnch_hosting_lan || g_lnch_joined_lan) return 0;
    const PsxLobbyJoinInfo* j = psx_lobby_join_info();
    return j && j->joined && j->relay_via_ice ? 1 : 0;
}

int32_t ae_np_launch_match_key(uint8_t* out, size_t size) {
    if (ae_np_lan_launch_match_key(out, size)) return 1;
    return psx_lobby_launch_match_key(out, size) == 1 ? 1 : 0;
}

void ae_np_clear_launch_pending(void*) {
    // Must come before the clearing below, while the lobby's launch is still pending. A direct
    // launch has no lobby ICE state to keep.
    if (!g_lnch_pending_direct_launch.valid && psx_lobby_launch_pending()) psx_netplay_ice_stash_from_lobby();
    g_lnch_pending_direct_launch = DorvikLauncherCNetplayLaunch{};
    psx_lobby_clear_launch_pending();
}

int32_t ae_np_fill_launch(void*, DorvikLauncherCNetplayLaunch* out) {
    if (!out) return 0;
    if (g_lnch_pending_direct_launch.valid) {
        *out = g_lnch_pending_direct_launch;
        return 1;
    }
    const PsxLobbyJoinInfo* j = psx_lobby_join_info();
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    if (!j || !j->joined || !caps || !caps->present) return 0;
    DorvikLauncherCNetplayLaunch& r = *out;
    r.valid = 1;
    r.local_slot = j->local_slot;
    r.spectator = j->local_is_spectator;
    r.spectator_wire_slot = 0;
    const bool hosts = psx_lobby_is_host() != 0;
    int32_t seats_min = 2;
    r.host_spectates = j->host_spectates ? 1 : 0;
    if (j->host_spectates) {
        // A watching host still occupies session slot 0 and is not marked as a spectator, so at
        // least three seats are needed: the host and two players.
        seats_min = 3;
        if (hosts) r.local_slot = r.spectator = 0;
    }
    if (r.spectator) {
        r.spectator_wire_slot = psx_lobby_local_wire_slot();
        // Slot 0 belongs to the host, so a spectator needs a positive relay slot.
        if (r.spectator_wire_slot <= 0) {
            std::fprintf(stderr,
                         "netplay: refusing to launch as a spectator - the host published no spectator relay slot "
                         "(lobby seat %d)\n",
                         j->local_slot);
            return 0;
        }
    }
    r.input_player = -1;
    std::snprintf(r.bind, sizeof r.bind, "%s", j->session_bind);
    std::snprintf(r.peer, sizeof r.peer, "%s", j->peer_endpoint);
    r.session_id = static_cast<uint32_t>(j->session_id);
    r.input_delay = caps->input_delay;
    r.input_prediction = std::clamp(caps->input_prediction, 2, 16);
    r.session_seats = seats_min;
    int32_t seats[kMaxGuests];
    int32_t host_seat = -1;
    int32_t local_seat = r.spectator ? -1 : j->local_slot;
    const int32_t count = room_seats(seats, &host_seat, &local_seat);
    AeSlotPlan plan{};
    ae_np_plan_session_slots(seats, count, host_seat, local_seat, hosts ? 1 : 0, &plan);
    if (!r.spectator) {
        if (plan.local_slot < 0) {
            std::fprintf(stderr, "netplay: this peer (seat %d) is not in the start's seat table - refusing to launch\n",
                         j->local_slot);
            return 0;
        }
        r.local_slot = plan.local_slot;
    }
    r.players = plan.players;
    // With a watching host and one listed guest, the plan has 2 players but the session still gets
    // 3 seats.
    r.session_seats = std::max(seats_min, plan.players);
    r.plan_present = 1;
    r.host_seat = plan.seat_of_slot[0];
    // The host's seat is stored separately, so entry k describes session slot k + 1; unused
    // entries are -1.
    for (int32_t k = 0; k < 8; ++k) r.slot_seats[k] = plan.seat_of_slot[k + 1];
    r.slot_mask = static_cast<uint32_t>(plan.slot_mask);
    r.force_input_relay = input_relay(*j, *caps);
    r.host_relay = j->transport_host || j->host_carries_watchers;
    r.force_turn = caps->force_turn;
    r.rollback = caps->rollback;
    r.guest_memcard = caps->guest_memcard_active;
    if (caps->session_bios[0]) {
        // The room's token passes through the setter's name check, so an unknown one becomes the
        // peer's own BIOS with CRC 0.
        ae_np_set_session_bios_token(caps->session_bios, caps->session_bios_crc);
        const bool retail = std::strcmp(g_lnch_session_bios, "scph1001") == 0;
        r.session_bios = retail ? DORVIK_SESSION_BIOS_RETAIL
                         : g_lnch_session_bios[0] ? DORVIK_SESSION_BIOS_OPENBIOS
                                                  : DORVIK_SESSION_BIOS_OWN;
        r.session_bios_crc = g_lnch_session_bios_crc;
    }
    return 1;
}

}  // extern "C"

// Appends a quoted JSON string to what out already holds; null text gives an empty pair of quotes.
// The returned pointer belongs to out and may become invalid when that string changes.
const char* ae_np_json_escaped(std::string* out, const char* text) {
    *out += '"';
    for (const char* p = text ? text : ""; *p; ++p) {
        // Without the unsigned cast, UTF-8 bytes could be negative and be taken for control
        // characters.
        const unsigned char c = static_cast<unsigned char>(*p);
        // Control bytes become spaces, not escapes, so a line break in the text is not preserved.
        if (c < 32) {
            *out += ' ';
            continue;
        }
        if (c == '"' || c == '\\') *out += '\\';
        *out += static_cast<char>(c);
    }
    *out += '"';
    return out->c_str();
}

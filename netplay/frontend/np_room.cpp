/*
 * Carries out the launcher's room requests, from listing and joining to seat changes and starting,
 * by sending each to the LAN code or to the lobby client. The LAN flags and the "lan:" prefix of a
 * room id decide which. ae_np_pump drives the rest and must be called repeatedly: it moves the
 * account, lobby and LAN connections on, and announces ready again when this player's offers have
 * changed. The settings, the pending launch and the mod plan's error are globals shared with the
 * other front-end code, so the order in which a request refreshes and tests them matters.
 */
#include "netplay/frontend/np_room.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/config_layer/host_config_state.h"
#include "netplay/frontend/frontend_neighbours.h"
#include "host/host_defaults.h"
#include "host/host_paths.h"
#include "net/lobby/dnet_account.h"
#include "netplay/frontend/np_callbacks.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/frontend/np_lan.h"
#include "netplay/lobby/lobby_bios.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_room.h"
#include "netplay/lobby/lobby_rtt.h"
#include "netplay/lobby/lobby_signal.h"
#include "netplay/session/netplay_neighbours.h"
#include "platform/plat_socket.h"
#include "setup/disc/disc_verify.h"

int32_t g_lnch_game_players = 2;
// Leaving, preparing a rematch and lobby_forget_launch each reset this to the empty record, so an
// old launch is not taken up again.
DorvikLauncherCNetplayLaunch g_lnch_pending_direct_launch{};

namespace {

// The two defaults differ in port, so a host and a guest on one machine do not ask for the same
// one.
constexpr const char* kHostBind = "0.0.0.0:7777";
constexpr const char* kGuestBind = "0.0.0.0:7778";
// The callers pass bare pointers, so these sizes are a contract: the bind buffer must hold 96
// bytes for create and 64 for join.
constexpr size_t kCreateBindBytes = 96;
constexpr size_t kJoinBindBytes = 64;
constexpr int32_t kPortSearch = 32;
constexpr uint32_t kReadyResendMs = 999;

// The address the account was last set up for; while it is empty, no set-up has been done.
char s_account_url[256] = {};

// What the last automatic ready went out with. Each flag tells whether its offer existed then, as
// an empty offer and a missing one are different cases.
struct ReadySent {
    uint32_t at_ms = 0;
    bool bios = false;
    PsxLobbyBiosOffer bios_offer{};
    bool memcard = false;
    PsxLobbyMemcardOffer memcard_offer{};
    bool mods = false;
    PsxLobbyModOffer mod_offer{};
};
ReadySent s_ready;

// Gives the lobby client what describes this game: name, version, disc fingerprint, seat count and
// mod offer.
void identity_sync() {
    psx_lobby_set_game_identity(g_lnch_netplay_game_name.c_str(), psx_lobby_game_version());
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    psx_lobby_set_max_slots(g_lnch_game_players);
    ae_np_refresh_mod_offer();
}

const char* lobby_url() {
    return g_lnch_lobby_url.empty() ? psx_lobby_default_url() : g_lnch_lobby_url.c_str();
}

// The port after the last ':' (0 when there is none or it does not read).
int32_t port_of(const std::string& bind) {
    const size_t colon = bind.rfind(':');
    if (colon == std::string::npos || colon + 1 >= bind.size()) return 0;
    int32_t port = 0;
    for (size_t i = colon + 1; i < bind.size(); ++i) {
        const char c = bind[i];
        // The range is tested before each multiplication, so the value stays at or below 655359
        // and cannot overflow however many digits follow.
        if (c < '0' || c > '9' || port > 65535) return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

// The first port from `first` on that a UDP socket can bind on every
// address; 0 when none of the next 32 can.
int32_t free_udp_port(int32_t first) {
    // From 7777 this tries 7777 to 7808, and it stops at 65535 when the range would run past the
    // last port.
    for (int32_t port = first; port < first + kPortSearch && port < 65536; ++port) {
        if (plat_udp_port_bindable(static_cast<uint16_t>(port))) return port;
    }
    return 0;
}

// The bind text with `port` in place of the given one; empty when the text
// has no host part to keep and is not a bare ":port".
std::string rebind(const std::string& bind, int32_t port) {
    const size_t colon = bind.rfind(':');
    std::string host = colon == std::string::npos ? bind : bind.substr(0, colon);
    if (host.empty()) {
        if (!bind.empty() && bind[0] != ':') return {};
        host = "0.0.0.0";
    }
    return host + ":" + std::to_string(port);
}

void write_back(char* bind, size_t size, const std::string& text) {
    // `size` must be the real size of the caller's buffer; longer text is cut.
    if (bind) std::snprintf(bind, size, "%s", text.c_str());
}

bool same_bios_offer(const PsxLobbyBiosOffer& a, const PsxLobbyBiosOffer& b) {
    return a.can_openbios == b.can_openbios && a.has_scph1001 == b.has_scph1001 &&
           a.prefers_openbios == b.prefers_openbios;
}

// Compares the current offers with those recorded at the last automatic ready. A memory card or
// mod offer that has gone away does not count as a change.
bool ready_due() {
    const PsxLobbyBiosOffer* bios = psx_lobby_bios_offer();
    // Without a BIOS offer there is nothing to compare, so a ready is due on every call.
    if (!bios) return true;
    if (!s_ready.bios || !same_bios_offer(*bios, s_ready.bios_offer)) return true;
    const PsxLobbyMemcardOffer* mc = psx_lobby_memcard_offer();
    if (mc && mc->present &&
        (!s_ready.memcard || mc->has_card != s_ready.memcard_offer.has_card || mc->share != s_ready.memcard_offer.share))
        return true;
    // Mod offers are compared as raw bytes and only under negotiation, so any difference in the
    // list, even in its order, sends a new ready.
    const PsxLobbyModOffer* mods = psx_lobby_mod_offer();
    if (g_netplay_content_negotiation && mods && mods->present &&
        (!s_ready.mods || std::memcmp(mods, &s_ready.mod_offer, sizeof *mods) != 0))
        return true;
    // With unchanged offers, ready is repeated about once a second for as long as the lobby does
    // not show this player as ready.
    return !psx_lobby_local_ready() && SDL_GetTicks() - s_ready.at_ms > kReadyResendMs;
}

// Must record every offer that ready_due compares: one left out here would look changed on each
// pump and send ready without end.
void send_ready_again() {
    psx_lobby_set_ready(1);
    s_ready.at_ms = static_cast<uint32_t>(SDL_GetTicks());
    const PsxLobbyBiosOffer* bios = psx_lobby_bios_offer();
    s_ready.bios = bios != nullptr;
    if (bios) s_ready.bios_offer = *bios;
    const PsxLobbyMemcardOffer* mc = psx_lobby_memcard_offer();
    s_ready.memcard = mc && mc->present;
    if (mc) s_ready.memcard_offer = *mc;
    const PsxLobbyModOffer* mods = psx_lobby_mod_offer();
    s_ready.mods = mods && mods->present;
    if (mods) s_ready.mod_offer = *mods;
}

bool lobby_host() {
    // A joined LAN room rules out lobby host rights, even if the lobby client still reports a
    // room.
    return !g_lnch_joined_lan && psx_lobby_in_lobby() && psx_lobby_is_host();
}

}  // namespace

extern "C" {

// The guest's memory card serves as the second card when the seat-1 member
// offers and shares one and the host allows it.
int32_t ae_np_guest_memcard_decide(void) {
    if (!g_lnch_guest_memcard) return 0;
    const int32_t n = psx_lobby_member_count();
    for (int32_t i = 0; i < n; ++i) {
        PsxLobbyMember m{};
        // Only the member in seat 1 can lend a card, and the first one found there decides.
        if (!psx_lobby_member_get(i, &m) || m.slot != 1) continue;
        return m.memcard_offer.present && m.memcard_offer.has_card && m.memcard_offer.share ? 1 : 0;
    }
    return 0;
}

int32_t ae_np_connect(void*) {
    identity_sync();
    const int32_t r = psx_lobby_connect(lobby_url());
    identity_sync();
    return r;
}

void ae_np_request_list(void*) {
    // The LAN scan runs in every scope; only the lobby request depends on it.
    ae_np_lan_rescan();
    if (g_lnch_list_scope != 1) psx_lobby_request_list();
}

// Scope 1 shows LAN rooms only, scope 2 lobby rooms only, and other values show both. Lobby rooms
// come first, an order ae_np_list_get relies on.
int32_t ae_np_list_count(void*) {
    const int32_t lobby = g_lnch_list_scope != 1 ? psx_lobby_list_count() : 0;
    if (g_lnch_list_scope == 2) return lobby;
    return lobby + ae_np_lan_room_count();
}

int32_t ae_np_list_get(void*, int32_t index, DorvikLauncherCNetplayLobby* out) {
    if (!out) return 0;
    if (g_lnch_list_scope != 1) {
        const int32_t lobby = psx_lobby_list_count();
        // With three lobby rooms, index 2 is the last of them and index 4 becomes LAN room 1. A
        // room that cannot be read gives 0.
        if (index >= 0 && index < lobby) {
            PsxLobbyListEntry e{};
            if (!psx_lobby_list_get(index, &e)) return 0;
            std::snprintf(out->id, sizeof out->id, "%s", e.lobby_id);
            std::snprintf(out->name, sizeof out->name, "%s", e.name);
            std::snprintf(out->game_name, sizeof out->game_name, "%s", e.game_name);
            std::snprintf(out->game_version, sizeof out->game_version, "%s", e.game_version);
            out->players = e.player_count;
            out->max_players = e.max_slots;
            out->locked = e.has_password;
            out->latency_ms = e.latency_ms;
            std::snprintf(out->country, sizeof out->country, "%s", e.host_country);
            out->allow_spectators = e.allow_spectators;
            out->max_spectators = e.max_spectators;
            out->spectators = e.spectator_count;
            return 1;
        }
        if (g_lnch_list_scope == 2) return 0;
        index -= lobby;
    }
    // Catches a negative index from the caller before it reaches the LAN list.
    if (index < 0) return 0;
    return ae_np_lan_room_get(index, out);
}

int32_t ae_np_create(void*, const char* name, char* bind, const char* password,
                     const DorvikLauncherCSettings* settings, int32_t lan, int32_t) {
    g_lnch_host_max_slots = 2;
    PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    std::string text = bind && *bind ? bind : kHostBind;
    const int32_t port = port_of(text);
    // A LAN room takes the port as given, without a search for a free one, and the bind text is
    // written back only on success.
    if (lan) {
        const int32_t r = ae_np_lan_create(name, text.c_str(), password, settings, port);
        if (r == 0) write_back(bind, kCreateBindBytes, text);
        return r;
    }
    // When 7777 is taken and 7778 is free, the room uses 7778. A text without a readable port, or
    // a search that finds nothing, gives -4.
    const int32_t found = port > 0 ? free_udp_port(port) : 0;
    if (found == 0) return -4;
    if (found != port) {
        text = rebind(text, found);
        // The rewritten text must fit the caller's buffer with its terminator, as a cut address
        // would name another port.
        if (text.empty() || text.size() > kCreateBindBytes - 1) return -4;
    }
    // Written before the remaining checks, so the launcher sees the chosen port even when creating
    // then fails.
    write_back(bind, kCreateBindBytes, text);
    // Tested before LAN hosting ends and the lobby client is touched, so a refused plan leaves an
    // existing room alone.
    if (!g_lnch_mod_plan_error.empty()) {
        std::fprintf(stderr, "quelvaron: cannot create modded lobby: %s\n", g_lnch_mod_plan_error.c_str());
        return -1;
    }
    ae_np_lan_end_hosting();
    psx_lobby_set_max_slots(2);
    ae_np_refresh_mod_offer();
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    return psx_lobby_create(name && *name ? name : "Netplay Lobby", g_lnch_netplay_game_name.c_str(),
                            psx_lobby_game_version(), password ? password : "", text.c_str(), &caps);
}

int32_t ae_np_join(void*, const char* room_id, const char* password, char* bind) {
    std::string text = bind ? bind : kGuestBind;
    // A missing buffer simply uses the default. A given one whose port does not read is replaced,
    // and the caller sees the replacement.
    if (bind && port_of(text) == 0) {
        text = kGuestBind;
        write_back(bind, kJoinBindBytes, text);
    }
    ae_np_refresh_mod_offer();
    const char* id = room_id ? room_id : "";
    // "lan:" marks a room from the LAN list and the rest is its id; the prefix alone is refused
    // with -1.
    if (std::strncmp(id, "lan:", 4) == 0) {
        if (!id[4]) return -1;
        // Each path leaves the other kind of room first, so the player is in one room at a time.
        psx_lobby_leave();
        return ae_np_lan_join(id + 4, password, text.c_str());
    }
    ae_np_lan_drop();
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    return psx_lobby_join(id, password ? password : "", text.c_str());
}

int32_t ae_np_leave(void*) {
    // The LAN mode is asked while the room still stands, so these steps must stay ahead of the
    // drop below.
    if (g_netplay_content_negotiation && ae_np_lan_mode()) psx_lobby_set_local_match_caps(nullptr);
    if (ae_np_lan_mode()) ae_np_lan_leave_room();
    ae_np_lan_drop();
    g_lnch_pending_direct_launch = DorvikLauncherCNetplayLaunch{};
    // Called after a LAN room too, so the result is the lobby client's in both cases.
    return psx_lobby_leave();
}

int32_t ae_np_set_ready(void*, int32_t ready) {
    // The offers are brought up to date before ready is announced; withdrawing ready needs none.
    if (ready) {
        ae_np_refresh_bios_offer(nullptr);
        ae_np_refresh_mod_offer();
    }
    return psx_lobby_set_ready(ready);
}

// Everything the guests must agree on is settled before the request goes out. Each refusal made
// here returns -1 without sending a start.
int32_t ae_np_request_start(void*, const DorvikLauncherCSettings* settings) {
    if (g_lnch_hosting_lan) return ae_np_lan_start(settings);
    if (!psx_lobby_is_host()) return -1;
    const char* path = settings && settings->BiosPath[0] ? settings->BiosPath : nullptr;
    ae_np_refresh_bios_offer(path);
    ae_np_refresh_mod_offer();
    // The host counts as ready by starting, with the offers refreshed just above.
    psx_lobby_set_ready(1);
    PsxLobbyMatchCaps caps = ae_netplay_caps_from_settings(settings);
    // Decided now rather than when the room was made, since it depends on who sits in seat 1.
    caps.guest_memcard_active = ae_np_guest_memcard_decide();
    std::printf("quelvaron: lobby guest memcard (P2 card as slot 2) = %s\n", caps.guest_memcard_active ? "on" : "off");
    char refusal[192] = {};
    uint32_t crc = 0;
    if (psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios, &crc, refusal, sizeof refusal) != 0) {
        std::printf("quelvaron: lobby start refused: %s\n", refusal);
        // The refusal is kept for the launcher to show, and the token is emptied so that a BIOS
        // agreed for an earlier match does not linger.
        psx_lobby_set_last_error(refusal);
        ae_np_set_session_bios_token("", 0);
        return -1;
    }
    caps.session_bios_crc = crc;
    // Tested before the token is set, so a failed mod plan does not record a BIOS for a match that
    // will not start.
    if (!g_lnch_mod_plan_error.empty()) return -1;
    // An empty name is recorded as "openbios" in the token, while the capabilities sent to the
    // room keep it empty.
    ae_np_set_session_bios_token(caps.session_bios[0] ? caps.session_bios : "openbios", crc);
    ae_np_log_settled_bios("lobby");
    return psx_lobby_request_start(&caps);
}

int32_t ae_np_kick_member(void*, int32_t slot) {
    if (g_lnch_hosting_lan) return ae_np_lan_kick(slot);
    // A player who is not the host gets -1 here and nothing is sent.
    return lobby_host() ? psx_lobby_kick(slot) : -1;
}

int32_t ae_np_move_member(void*, int32_t from, int32_t to) {
    // Negative seats and a move onto the same seat are refused before either kind of room sees
    // them.
    if (from < 0 || to < 0 || from == to) return -1;
    if (g_lnch_hosting_lan) return ae_np_lan_move(from, to);
    return lobby_host() ? psx_lobby_move_member(from, to) : -1;
}

int32_t ae_np_seat_move_self(void*, int32_t slot) {
    // Chosen by LAN mode and not by hosting, since moving one's own seat needs no host rights; the
    // two swap calls below work the same way.
    if (ae_np_lan_mode()) return ae_np_lan_seat_move_self(slot);
    return psx_lobby_seat_move_self(slot);
}

int32_t ae_np_seat_swap_request(void*, int32_t slot) {
    if (ae_np_lan_mode()) return ae_np_lan_seat_swap_request(slot);
    return psx_lobby_seat_swap_request(slot);
}

int32_t ae_np_seat_swap_respond(void*, int32_t accept) {
    if (ae_np_lan_mode()) return ae_np_lan_seat_swap_respond(accept);
    return psx_lobby_seat_swap_respond(accept);
}

void ae_np_account_sync_now(void) {
    dorvik_netplay_account_sync(lobby_url());
}

void ae_np_pump(void*) {
    // The account goes first, so a handle that has just arrived becomes the display name before
    // the lobby is pumped.
    dorvik_netplay_account_sync(lobby_url());
    dnet_account_pump();
    const char* handle = dnet_account_handle();
    // Compared first, so the name is set only when it differs and not on every pump.
    if (dnet_account_state() == 2 && handle && *handle && std::strcmp(handle, psx_lobby_display_name()) != 0)
        psx_lobby_set_display_name(handle);
    psx_lobby_pump();
    ae_np_lan_pump();
    // The automatic ready is for lobby rooms only; LAN rooms and players without a room stop here.
    if (ae_np_lan_mode() || !psx_lobby_in_lobby()) return;
    ae_np_refresh_bios_offer(nullptr);
    ae_np_refresh_mod_offer();
    if (ready_due()) send_ready_again();
}

// Clears what the last match left behind, namely launch, BIOS token, ready state and signals, but
// does not leave the room, so the same players can start again.
void ae_np_prepare_lobby_rematch(void) {
    g_lnch_pending_direct_launch = DorvikLauncherCNetplayLaunch{};
    ae_np_set_session_bios_token("", 0);
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_lobby_clear_signals();
    // Signals are cleared and no longer accepted before the waiting room's latency measurement
    // resumes.
    psx_lobby_set_ice_signal_accept(0);
    psx_lobby_resume_waiting_room_rtt();
    if (ae_np_lan_mode()) ae_np_lan_rematch();
}

void dorvik_netplay_account_sync(const char* url) {
    // Sign-in travels to the lobby's host: in the clear exactly when the
    // lobby connection may.
    dnet_account_set_allow_plaintext(psx_lobby_plaintext_allowed());
    if (!url || !*url || std::strcmp(url, s_account_url) == 0) return;
    // Runs for the first address only, and before the account is set up, so the stored sign-in is
    // in place by then. Failing to get a path is reported but does not stop the set-up.
    if (!s_account_url[0]) {
        std::string why;
        const std::string secret =
            host_user_file_for_write(HostUserKind::Config, "netplay_secret", &why).string();
        if (secret.empty())
            std::fprintf(stderr, "quelvaron: the netplay sign-in cannot be kept: %s\n", why.c_str());
        if (!secret.empty() && secret.size() < 512) dnet_account_set_secret_path(secret.c_str());
    }
    // Remembered so that the repeated calls from the pump do not set the account up again for the
    // same address.
    std::snprintf(s_account_url, sizeof s_account_url, "%s", url);
    dnet_account_init(s_account_url);
}

}  // extern "C"

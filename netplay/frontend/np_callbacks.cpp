/*
 * Answers the launcher's netplay callbacks by routing them to the LAN room, the lobby client, the
 * account code or automatch. Static initialisation fills a fixed part of the callback table, and
 * ae_np_fill_callback_slots fills the rest, with the mod slots set or emptied by its argument.
 * Many callbacks first ask ae_np_lan_mode, which reads two global flags, and then either go to the
 * LAN code or give a neutral answer. Lobby records are copied field by field into the launcher's
 * own structures, and the connection status is turned into sentences for the player.
 */
#include "netplay/frontend/np_callbacks.h"

#include <cstdio>
#include <cstring>

#include "net/connect/dnet_host_ice.h"
#include "net/connect/dnet_host_relay.h"
#include "net/lobby/dnet_account.h"
#include "netplay/frontend/np_address.h"
#include "netplay/frontend/np_caps.h"
#include "netplay/frontend/np_identity.h"
#include "netplay/frontend/np_lan.h"
#include "netplay/frontend/np_launch.h"
#include "netplay/frontend/np_mods.h"
#include "netplay/frontend/np_room.h"
#include "netplay/lobby/lobby_automatch.h"
#include "netplay/lobby/lobby_caps.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_ice.h"
#include "netplay/lobby/lobby_launch.h"
#include "netplay/lobby/lobby_room.h"
#include "host/config_layer/host_config_state.h"

DorvikLauncherCNetplayCallbacks g_lnch_netplay_callbacks{};
int32_t g_lnch_list_scope = 0;
// The seat count lobby_max_slots falls back to when neither the LAN room nor the join record gives
// a usable one.
int32_t g_lnch_host_max_slots = 2;

namespace {

constexpr size_t kChatTextChars = 255;
constexpr int32_t kIceHostLines = 8;
// Whether the player was in a room at the last check; chat_bookkeeping compares against it to
// notice a change.
bool s_chat_was_seated = false;
// The last state written to the log. It starts at -1 so that a first state of 0 is logged too.
int32_t s_account_state_logged = -1;

template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
    // A null src becomes an empty string, and a text longer than the field is cut to N - 1 bytes
    // with its terminator kept.
    std::snprintf(dst, N, "%s", src ? src : "");
}

// Covers the lobby client's rooms alone; a LAN room is asked about through ae_np_lan_mode.
bool in_room() {
    return psx_lobby_in_lobby() != 0;
}

// ---- Room ----

const char* default_url(void*) {
    // The pointer refers to the global string itself, so it holds until that string is changed.
    return !g_lnch_lobby_url.empty() ? g_lnch_lobby_url.c_str() : psx_lobby_default_url();
}
int32_t connected(void*) {
    return psx_lobby_connected();
}
int32_t connecting(void*) {
    return psx_lobby_connecting();
}
const char* player_name(void*) {
    return psx_lobby_display_name();
}
int32_t in_lobby(void*) {
    return ae_np_lan_mode() ? ae_np_lan_in_lobby() : psx_lobby_in_lobby();
}
int32_t is_host(void*) {
    // The LAN flags decide before the lobby client is asked, so its answer can't turn a LAN guest
    // into a host. Hosting is tested first and wins if both flags are set.
    if (g_lnch_hosting_lan) return 1;
    if (g_lnch_joined_lan) return 0;
    return psx_lobby_is_host();
}
int32_t member_count(void*) {
    if (ae_np_lan_mode()) return ae_np_lan_member_count();
    const int32_t n = psx_lobby_member_count();
    // In a room the local player is there at least, so a member list that is still empty counts as
    // 1 rather than 0.
    return in_room() && n < 1 ? 1 : n;
}

bool same_id(const char* a, const char* b) {
    // An empty id matches nothing, not even another empty one; otherwise a member without an id
    // would pass as the local player while the local id is unknown.
    return a && b && *a && *b && std::strcmp(a, b) == 0;
}

int32_t member_get(void*, int32_t index, DorvikLauncherCNetplayMember* out) {
    if (!out) return 0;
    if (ae_np_lan_mode()) return ae_np_lan_member_get(index, out);
    PsxLobbyMember m{};
    if (!psx_lobby_member_get(index, &m)) return 0;
    out->slot = m.slot;
    copy_text(out->name, m.display_name);
    copy_text(out->player_id, m.account);
    out->ready = m.ready;
    copy_text(out->country, m.country);
    out->bios_reported = m.bios_offer.present;
    out->has_retail_bios = m.bios_offer.has_scph1001;
    out->uses_openbios = m.bios_offer.prefers_openbios;
    out->memcard_reported = m.memcard_offer.present;
    out->has_memcard = m.memcard_offer.has_card;
    out->memcard_offered = m.memcard_offer.share;
    if (in_room()) out->is_spectator = m.is_spectator;
    const char* host_id = psx_lobby_host_player_id();
    // When both ids are known they decide who hosts, whatever the seat. If either is missing, the
    // member in slot 0 is taken for the host.
    out->is_host = host_id && *host_id && *m.player_id ? same_id(host_id, m.player_id) : m.slot == 0;
    out->is_local = same_id(psx_lobby_player_id(), m.player_id) ? 1 : 0;
    out->latency_ms = psx_lobby_member_latency_ms(m.slot);
    return 1;
}

int32_t local_ready(void*) {
    return psx_lobby_local_ready();
}
int32_t all_ready(void*) {
    return psx_lobby_all_ready();
}
const char* last_error(void*) {
    const PsxLobbyJoinInfo* j = psx_lobby_join_info();
    // The absence of an error is reported as null, not as an empty string. The pointer leads into
    // the join record, so clear_last_error empties the very text a caller may still hold.
    return j && j->last_error[0] ? j->last_error : nullptr;
}
void clear_last_error(void*) {
    if (PsxLobbyJoinInfo* j = psx_lobby_join_info()) j->last_error[0] = 0;
}
int32_t lobby_max_slots(void*) {
    // An online room whose join record says 4 answers 4 at once. With 0 or 1 there, seats stays 0
    // and g_lnch_host_max_slots is used, 2 by default; a LAN room that reports fewer than 2 falls
    // through the same way. Outside any room the answer is 0.
    int32_t seats = 0;
    if (ae_np_lan_mode()) {
        seats = ae_np_lan_max_slots();
    } else {
        if (!in_room()) return 0;
        const PsxLobbyJoinInfo* j = psx_lobby_join_info();
        if (j && j->max_slots > 1) return j->max_slots;
    }
    if (seats >= 2) return seats;
    return g_lnch_host_max_slots >= 2 ? g_lnch_host_max_slots : 0;
}

// ---- Seats and spectators ----

int32_t seat_swap_incoming(void*, char* name, size_t size, int32_t* asker) {
    if (ae_np_lan_mode()) return ae_np_lan_seat_swap_incoming(name, size, asker);
    // Starts at -1, so the asker is given no seat if the client leaves the slot unwritten.
    int slot = -1;
    const int r = psx_lobby_seat_swap_incoming(name, size, &slot);
    if (asker) *asker = slot;
    return r;
}
int32_t seat_swap_outgoing(void*) {
    return ae_np_lan_mode() ? ae_np_lan_seat_swap_outgoing() : psx_lobby_seat_swap_outgoing();
}
void seat_swap_clear(void*) {
    if (ae_np_lan_mode()) {
        ae_np_lan_seat_swap_clear();
    } else {
        psx_lobby_seat_swap_clear();
    }
}
int32_t allow_spectators_get(void*) {
    return psx_lobby_allow_spectators_pref();
}
// The launcher's slot has no result: in a LAN room the choice is ignored.
void allow_spectators_set(void*, int32_t flag) {
    if (!ae_np_lan_mode()) psx_lobby_set_allow_spectators(flag);
}
// Spectators are handled in the lobby client's rooms alone. The getters below share this test, so
// in a LAN room or outside a room they answer 0, except spectator_slot, which answers -1 because 0
// is a seat number.
bool spectators_apply() {
    return !ae_np_lan_mode() && in_room();
}
int32_t lobby_allow_spectators(void*) {
    return spectators_apply() ? psx_lobby_allow_spectators() : 0;
}
int32_t lobby_max_spectators(void*) {
    return spectators_apply() ? psx_lobby_max_spectators() : 0;
}
int32_t lobby_spectator_count(void*) {
    return spectators_apply() ? psx_lobby_spectator_count() : 0;
}
int32_t local_is_spectator(void*) {
    return spectators_apply() ? psx_lobby_local_is_spectator() : 0;
}
int32_t spectator_slot(void*, int32_t index) {
    return spectators_apply() ? psx_lobby_spectator_slot(index) : -1;
}
int32_t host_can_spectate(void*) {
    return !ae_np_lan_mode() && in_room() && psx_lobby_is_host() ? 1 : 0;
}

// ---- Chat ----

// Entering or leaving a room starts the LAN chat afresh.
void chat_bookkeeping() {
    // Runs from chat_send and chat_count, so a change is noticed at the next of those calls. While
    // seated stays the same, the early return keeps the LAN chat intact; without it each call
    // would wipe the lines.
    const bool seated = ae_np_lan_mode() || psx_lobby_in_lobby();
    if (seated == s_chat_was_seated) return;
    s_chat_was_seated = seated;
    ae_np_lan_chat_restart();
}

void chat_record(const PsxLobbyChatLine& line, DorvikLauncherCNetplayChatMessage* out) {
    copy_text(out->from, line.from);
    copy_text(out->message_id, line.mid);
    copy_text(out->account, line.from_account);
    copy_text(out->text, line.text);
    out->mine = line.mine;
    out->system = line.system;
    out->sequence = line.sequence;
}

int32_t chat_send(void*, const char* text) {
    chat_bookkeeping();
    char clean[kChatTextChars + 1];
    // The text is cleaned before the paths split, so both send the same thing, and a text with
    // nothing left is refused before anything goes out.
    if (ae_np_chat_text_clean(text, clean, sizeof clean) != 0) return -1;
    if (ae_np_lan_mode()) return ae_np_lan_chat_send(clean);
    return psx_lobby_send_chat(clean) == 0 ? 0 : -1;
}
int32_t chat_count(void*) {
    chat_bookkeeping();
    return ae_np_lan_mode() ? ae_np_lan_chat_count() : psx_lobby_chat_count();
}
int32_t chat_get(void*, int32_t index, DorvikLauncherCNetplayChatMessage* out) {
    if (!out) return 0;
    *out = DorvikLauncherCNetplayChatMessage{};
    if (ae_np_lan_mode()) return ae_np_lan_chat_get(index, out);
    PsxLobbyChatLine line{};
    // The record was cleared above, so a failed read leaves the launcher a blank message instead
    // of an old one.
    if (!psx_lobby_chat_get(index, &line)) return 0;
    chat_record(line, out);
    return 1;
}
int32_t server_chat_send(void*, const char* text) {
    // This chat needs a connection to the lobby server but no seat in a room, and it is closed
    // during LAN play.
    if (ae_np_lan_mode() || !psx_lobby_connected()) return -1;
    char clean[kChatTextChars + 1];
    if (ae_np_chat_text_clean(text, clean, sizeof clean) != 0) return -1;
    return psx_lobby_send_server_chat(clean) == 0 ? 0 : -1;
}
int32_t server_chat_count(void*) {
    return ae_np_lan_mode() ? 0 : psx_lobby_server_chat_count();
}
int32_t server_chat_get(void*, int32_t index, DorvikLauncherCNetplayChatMessage* out) {
    if (!out) return 0;
    *out = DorvikLauncherCNetplayChatMessage{};
    PsxLobbyChatLine line{};
    if (!psx_lobby_server_chat_get(index, &line)) return 0;
    chat_record(line, out);
    return 1;
}
int32_t chat_report(void*, const char* const* ids, int32_t count, const char* reason, const char* note) {
    return ae_np_lan_mode() ? -1 : psx_lobby_report_chat(ids, count, reason, note);
}
void set_blocks(void*, const char* accounts) {
    if (!ae_np_lan_mode()) psx_lobby_set_blocks(accounts);
}

// ---- Players online ----

int32_t online_count(void*) {
    return psx_lobby_connected() ? psx_lobby_online_count() : 0;
}
int32_t online_get(void*, int32_t index, DorvikLauncherCNetplayOnlinePlayer* out) {
    PsxLobbyOnlinePlayer p{};
    if (!out || !psx_lobby_online_get(index, &p)) return 0;
    copy_text(out->name, p.display_name);
    copy_text(out->account, p.account);
    copy_text(out->country, p.country);
    copy_text(out->where, p.lobby_name);
    out->in_lobby = p.lobby_id[0] ? 1 : 0;
    out->hosting = p.hosting;
    const char* me = psx_lobby_player_id();
    // The tag's length is bounded by its field, and the tag is then compared as a prefix of the
    // player's own id: id "ab12cd" matches tag "ab12". An empty tag must be ruled out, since
    // comparing zero characters would match everyone.
    const size_t tag = strnlen(p.tag, sizeof p.tag);
    out->self = me && *me && tag > 0 && std::strncmp(me, p.tag, tag) == 0 ? 1 : 0;
    return 1;
}
void list_scope_set(void*, int32_t scope) {
    g_lnch_list_scope = scope;
}

// ---- Accounts ----

int32_t account_available(void*) {
    return dnet_account_available();
}
void account_login_begin(void*) {
    ae_np_account_sync_now();
    const int r = dnet_account_login_begin();
    std::fprintf(stderr, "netplay.account: sign-in request accepted=%d\n", r);
    std::fflush(stderr);
}
int32_t account_state(void*) {
    const int32_t state = dnet_account_state();
    // Logs on a change of state, not on each call, which keeps repeated polling from filling the
    // log. State 3 adds the failure text.
    if (state != s_account_state_logged) {
        s_account_state_logged = state;
        std::fprintf(stderr, "netplay.account: state=%d\n", state);
        if (state == 3) {
            const char* e = dnet_account_error();
            std::fprintf(stderr, "netplay.account: failure=%s\n", e ? e : "");
        }
        std::fflush(stderr);
    }
    return state;
}
const char* account_handle(void*) {
    return dnet_account_handle();
}
const char* account_username(void*) {
    return dnet_account_username();
}
const char* account_error(void*) {
    return dnet_account_error();
}
void account_sign_out(void*) {
    dnet_account_sign_out();
}
int32_t account_set_handle(void*, const char* handle) {
    return dnet_account_set_handle(handle);
}

// ---- Automatch ----

int32_t automatch_available(void*) {
    if (ae_np_lan_mode() || !psx_lobby_connected()) return 0;
    // While automatch is not available, each call asks for the rulesets again. Availability is
    // then read a second time, so the caller gets the state after the request, not the one before
    // it.
    if (!psx_lobby_automatch_available()) psx_lobby_automatch_request_rulesets();
    return psx_lobby_automatch_available();
}
int32_t automatch_ruleset_count(void*) {
    return psx_lobby_automatch_ruleset_count();
}
int32_t automatch_ruleset_get(void*, int32_t index, DorvikLauncherCNetplayRuleset* out) {
    PsxLobbyRuleset r{};
    if (!out || !psx_lobby_automatch_ruleset_get(index, &r)) return 0;
    *out = DorvikLauncherCNetplayRuleset{};
    copy_text(out->id, r.id);
    copy_text(out->label, r.label);
    copy_text(out->caps_summary, r.caps_summary);
    copy_text(out->game_version, r.game_version);
    // A ruleset that gives no size is taken as a match for two.
    out->players = r.max_slots > 0 ? r.max_slots : 2;
    return 1;
}
int32_t automatch_queue(void*, const char* ruleset) {
    if (ae_np_lan_mode() || !psx_lobby_connected()) return -1;
    // Every failure of the client is folded into -1, so the launcher sees just 0 or -1.
    return psx_lobby_automatch_queue(ruleset, 0, "") == 0 ? 0 : -1;
}
void automatch_cancel(void*) {
    psx_lobby_automatch_cancel();
}
int32_t automatch_state(void*) {
    return psx_lobby_automatch_state();
}
int32_t automatch_queued_secs(void*) {
    return psx_lobby_automatch_queued_secs();
}
int32_t automatch_pool(void*) {
    return psx_lobby_automatch_pool();
}
int32_t automatch_found_get(void*, DorvikLauncherCNetplayFound* out) {
    PsxLobbyAutomatchFound f{};
    // Unlike in chat_get, the launcher's record is touched only once a match is certain, so a 0
    // answer leaves its old contents as they were.
    if (!out || !psx_lobby_automatch_found_get(&f)) return 0;
    *out = DorvikLauncherCNetplayFound{};
    copy_text(out->handle, f.handle);
    copy_text(out->discord_username, f.discord_username);
    copy_text(out->country, f.country);
    copy_text(out->ruleset_label, f.ruleset_label);
    out->est_rtt_ms = f.est_rtt_ms;
    out->seconds_left = f.accept_secs;
    return 1;
}
int32_t automatch_accept(void*, int32_t accept) {
    return psx_lobby_automatch_accept(accept);
}
const char* automatch_error(void*) {
    return psx_lobby_automatch_error();
}

// ---- Mod exchange (only while peers negotiate content) ----

int32_t need_mods_count(void*) {
    return psx_lobby_need_mods_count();
}
int32_t need_mods_get(void*, int32_t index, DorvikLauncherCNetplayNeedMod* out) {
    PsxLobbyModPkg p{};
    if (!out || !psx_lobby_need_mods_get(index, &p)) return 0;
    copy_text(out->id, p.id);
    copy_text(out->version, p.ver);
    copy_text(out->name, p.name);
    out->builtin = p.builtin;
    out->size = p.size;
    return 1;
}
// Packages are never passed between players.
int32_t no_transfer(void*) {
    return psx_lobby_need_mods_can_transfer() ? 1 : 0;
}
int32_t mod_xfer_start(void*) {
    return psx_lobby_mod_xfer_start();
}
void mod_xfer_cancel(void*) {}
int32_t mod_xfer_progress(void*) {
    return psx_lobby_mod_xfer_progress();
}
int32_t mod_xfer_failed(void*, char* buf, size_t size) {
    return psx_lobby_mod_xfer_failed(buf, size);
}

// ---- Launch hand-off ----

int32_t ingest_launch(void*, const char* record, char* err, size_t size) {
    return psx_lobby_ingest_record(record, err, size);
}

// ---- Relay status ----

int32_t relay_status(void*, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    // Emptied first, so a 0 answer from here on leaves a valid empty string in the buffer.
    buf[0] = 0;
    if (ae_np_lan_mode() || !in_room()) return 0;
    DNetHostIceStatus ice{};
    // The ICE line comes first and ends the search if it has something to say. If there is no ICE
    // status, or its line builder answers 0, the relay line is tried instead.
    if (psx_lobby_host_ice_status(&ice) && ae_np_ice_status_line(&ice, buf, size)) return 1;
    DNetHostRelayStatus relay{};
    if (!psx_lobby_host_relay_status(&relay)) return 0;
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    // Caps that are not marked present are passed as null, so the line builder doesn't judge by
    // fields that may not have been filled in.
    return ae_np_relay_status_line(&relay, caps && caps->present ? caps : nullptr, buf, size);
}

void ice_state_text(const DNetHostIceEntry& e, char* out, size_t size) {
    // State 4 is shown as connected and 5 as failed; any other number reads as connecting. The
    // precision keeps the read inside path_type even if it has no terminator.
    if (e.ice_state == 4 && e.path_type[0]) {
        std::snprintf(out, size, "connected (%.*s)", static_cast<int>(sizeof e.path_type), e.path_type);
    } else {
        std::snprintf(out, size, "%s", e.ice_state == 4 ? "connected" : e.ice_state == 5 ? "failed" : "connecting");
    }
}

// Guests that can reach the host directly, of all guests in the room.
void count_reachable(int32_t* reach, int32_t* guests) {
    *reach = *guests = 0;
    const char* host_id = psx_lobby_host_player_id();
    const int32_t n = psx_lobby_member_count();
    // Spectators and the host are left out of both totals. A guest counts as reachable when the
    // path is "direct" and still fresh, so three guests, one with a fresh direct path and one with
    // a stale one, give 1 of 3.
    for (int32_t i = 0; i < n; ++i) {
        PsxLobbyMember m{};
        if (!psx_lobby_member_get(i, &m) || m.is_spectator) continue;
        if (host_id && std::strcmp(m.player_id, host_id) == 0) continue;
        ++*guests;
        if (std::strncmp(m.path, "direct", sizeof m.path) == 0 && m.path_fresh) ++*reach;
    }
}

}  // namespace

extern "C" {

int32_t ae_np_lan_mode(void) {
    // Either flag means a LAN room, hosted here or joined. Both are globals, so the answer can
    // change between two callbacks.
    return g_lnch_hosting_lan || g_lnch_joined_lan ? 1 : 0;
}

int32_t ae_np_chat_text_clean(const char* text, char* out, size_t size) {
    if (!out || size == 0) return -1;
    size_t n = 0;
    // Stops at 255 bytes or one short of size, whichever comes first, which leaves room for the
    // terminator. A null text is read as empty and ends as -1.
    for (const char* p = text ? text : ""; *p && n < kChatTextChars && n + 1 < size; ++p) {
        // Unsigned, so bytes of 128 and up, as in UTF-8 text, pass the test against 32; as a
        // signed char they would be negative and be dropped. Each line break character becomes a
        // space and other control characters vanish: "a\r\nb\tc" becomes a, two spaces, then "bc".
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r' || c == '\n') {
            out[n++] = ' ';
        } else if (c >= 32) {
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = 0;
    return n > 0 ? 0 : -1;
}

int32_t ae_np_ice_status_line(const DNetHostIceStatus* s, char* buf, size_t size) {
    // Mode 0 has nothing to show; the 0 answer lets relay_status go on to the relay line.
    if (!s || !buf || size == 0 || s->mode == 0) return 0;
    buf[0] = 0;
    char state[40];
    // Holds the loops below to 8 entries, whatever count the status carries.
    const uint32_t count = s->count < 8 ? s->count : 8;
    // Mode 2 is the guest's side, a single sentence drawn from the first entry. Other modes go on
    // to the host's side, with one line for each guest's seat.
    if (s->mode == 2) {
        if (count == 0) {
            std::snprintf(buf, size, "Connecting to the host...");
        } else if (s->entries[0].ice_state == 5) {
            std::snprintf(buf, size,
                          "Connection to the host failed. Check that your firewall allows the game, then rejoin.");
        } else {
            ice_state_text(s->entries[0], state, sizeof state);
            std::snprintf(buf, size, "Connection to the host: %s.", state);
        }
        return 1;
    }
    if (s->count == 0) {
        std::snprintf(buf, size, "Waiting for guests to connect through you...");
        return 1;
    }
    // The length written so far, without the terminator. "Seat 1: connecting" is 18 characters and
    // needs 19 bytes; a second such line, with its leading line break, brings used to 37.
    size_t used = 0;
    uint32_t connected_guests = 0;
    for (uint32_t i = 0; i < count && i < static_cast<uint32_t>(kIceHostLines); ++i) {
        const DNetHostIceEntry& e = s->entries[i];
        ice_state_text(e, state, sizeof state);
        char line[96];
        const int len = std::snprintf(line, sizeof line, "%sSeat %d: %s", i ? "\n" : "", e.seat + 1, state);
        // A line that would not fit whole is left out along with those after it, so the list ends
        // at a complete seat. The copy stays inside line, because state holds at most 39
        // characters and the words around it are short.
        if (len < 0 || used + static_cast<size_t>(len) + 1 > size) break;
        std::memcpy(buf + used, line, static_cast<size_t>(len) + 1);
        used += static_cast<size_t>(len);
    }
    // Goes over the entries again, because the loop above may have stopped early for lack of room.
    for (uint32_t i = 0; i < count; ++i) connected_guests += s->entries[i].ice_state == 4 ? 1u : 0u;
    static const char kTail[] =
        "\nPlay starts once every seat is connected. A seat that stays on failed can't reach you; check its firewall.";
    // The hint goes in whole or not at all. sizeof kTail includes the terminator, and the copy
    // starts on top of the old one, so the two texts join.
    if (connected_guests < s->count && used + sizeof kTail <= size) std::memcpy(buf + used, kTail, sizeof kTail);
    return 1;
}

int32_t ae_np_relay_status_line(const DNetHostRelayStatus* s, const PsxLobbyMatchCaps* caps, char* buf,
                                size_t size) {
    if (!s || !buf || size == 0) return 0;
    buf[0] = 0;
    if (caps && caps->relay_host && caps->relay_via_ice) return 0;  // the ICE line covers it
    if (s->role == 1) {
        const DNetHostPortStatus& port = s->port;
        // The port has three outcomes: still opening, open with an endpoint to show, or finished
        // without one, in which case its own message is passed on.
        if (!port.done) {
            std::snprintf(buf, size, "You carry the match. Opening UDP port %u (%s)...", port.port,
                          port.step[0] ? port.step : "starting");
        } else if (port.endpoint[0]) {
            int32_t reach = 0, guests = 0;
            // These totals come from the lobby's current member list, not from s, so this branch
            // depends on more than its arguments.
            count_reachable(&reach, &guests);
            std::snprintf(buf, size, "You carry the match at %s (%s). Guests who can reach you: %d of %d%s",
                          port.endpoint, port.method, reach, guests,
                          reach < guests ? ". Any guest who cannot sends the match through the lobby server's relay."
                                         : ".");
        } else {
            std::snprintf(buf, size, "%s", port.message);
        }
        return 1;
    }
    if (s->role == 2) {
        const char* host = s->probed_endpoint[0] ? s->probed_endpoint : "the host";
        // A running probe outranks an earlier result, so an old path is not shown as current while
        // it is being checked. After that, "direct" is the one path that counts as reaching the
        // host.
        if (s->probing || !s->path[0]) {
            std::snprintf(buf, size, "The host carries the match. Checking you can reach %s...", host);
        } else if (std::strcmp(s->path, "direct") == 0) {
            std::snprintf(buf, size, "The host carries the match; you reach it directly (%s).", s->probed_endpoint);
        } else {
            std::snprintf(buf, size, "The host's port did not answer (%s): the lobby server will relay this match. Retrying.",
                          s->probed_endpoint);
        }
        return 1;
    }
    return 0;
}

void ae_np_fill_callback_slots(int32_t content_negotiation) {
    DorvikLauncherCNetplayCallbacks& t = g_lnch_netplay_callbacks;
    // The mod slots are written either way, so a later call with 0 takes them away again instead
    // of leaving old pointers behind.
    const bool mods = content_negotiation != 0;
    t.need_mods_count = mods ? need_mods_count : nullptr;
    t.need_mods_get = mods ? need_mods_get : nullptr;
    t.need_mods_can_transfer = mods ? no_transfer : nullptr;
    t.mod_xfer_start = mods ? mod_xfer_start : nullptr;
    t.mod_xfer_cancel = mods ? mod_xfer_cancel : nullptr;
    t.mod_xfer_progress = mods ? mod_xfer_progress : nullptr;
    t.mod_xfer_failed = mods ? mod_xfer_failed : nullptr;
    t.lobby_mods_count = mods ? ae_np_lobby_mods_count : nullptr;
    t.lobby_mods_get = mods ? ae_np_lobby_mods_get : nullptr;
    t.lobby_mods_missing = mods ? ae_np_lobby_mods_missing : nullptr;
    t.lobby_mods_download = mods ? mod_xfer_start : nullptr;
    t.lobby_mods_can_download = mods ? no_transfer : nullptr;
    // Not offered: the two-console lobby kind, plan downloads, the room-name
    // check, connection types, room sizes by kind and the launch report.
    t.psx_link_available = nullptr;
    t.lobby_kind_get = nullptr;
    t.lobby_kind_set = nullptr;
    t.lobby_option_a = nullptr;
    t.lobby_option_b = nullptr;
    t.push_match_caps_cb = ae_np_push_match_caps_cb;
    // Having no captures, the lambda converts to the plain function pointer the slot holds.
    t.memcard_offer_set = [](void* c, int32_t has_card, int32_t share) { ae_np_memcard_offer_set(c, has_card, share); };
    t.guest_memcard_get = ae_np_guest_memcard_get;
    t.guest_memcard_set = [](void* c, int32_t v) { ae_np_guest_memcard_set(c, v); };
    t.relay_host_get = ae_np_relay_host_get;
    t.relay_host_set = [](void* c, int32_t v) { ae_np_relay_host_set(c, v); };
    t.relay_via_ice_get = ae_np_relay_via_ice_get;
    t.relay_via_ice_set = [](void* c, int32_t v) { ae_np_relay_via_ice_set(c, v); };
    t.seat_move_self = ae_np_seat_move_self;
    t.seat_swap_request = ae_np_seat_swap_request;
    t.seat_swap_incoming = seat_swap_incoming;
    t.seat_swap_respond = ae_np_seat_swap_respond;
    t.seat_swap_outgoing = seat_swap_outgoing;
    t.seat_swap_clear = seat_swap_clear;
    t.allow_spectators_get = allow_spectators_get;
    t.allow_spectators_set = allow_spectators_set;
    t.lobby_allow_spectators = lobby_allow_spectators;
    t.lobby_max_spectators = lobby_max_spectators;
    t.lobby_spectator_count = lobby_spectator_count;
    t.local_is_spectator = local_is_spectator;
    t.spectator_slot = spectator_slot;
    t.chat_send = chat_send;
    t.chat_count = chat_count;
    t.chat_get = chat_get;
    t.host_can_spectate = host_can_spectate;
    t.online_count = online_count;
    t.online_get = online_get;
    t.server_chat_send = server_chat_send;
    t.server_chat_count = server_chat_count;
    t.server_chat_get = server_chat_get;
    t.player_action = nullptr;
    t.account_available = account_available;
    t.account_login_begin = account_login_begin;
    t.account_state = account_state;
    t.account_handle = account_handle;
    t.account_username = account_username;
    t.account_error = account_error;
    t.account_sign_out = account_sign_out;
    t.account_set_handle = account_set_handle;
    t.chat_report = chat_report;
    t.set_blocks = set_blocks;
    t.list_scope_set = list_scope_set;
    t.automatch_available = automatch_available;
    t.automatch_ruleset_count = automatch_ruleset_count;
    t.automatch_ruleset_get = automatch_ruleset_get;
    t.automatch_queue = automatch_queue;
    t.automatch_cancel = automatch_cancel;
    t.automatch_state = automatch_state;
    t.automatch_queued_secs = automatch_queued_secs;
    t.automatch_pool = automatch_pool;
    t.automatch_found_get = automatch_found_get;
    t.automatch_accept = automatch_accept;
    t.automatch_error = automatch_error;
    t.lobby_extra_count = nullptr;
    t.lobby_extra_text = nullptr;
    t.lobby_extra_selected = nullptr;
    t.lobby_extra_choose = nullptr;
    t.room_max_players = nullptr;
    t.host_option_get = nullptr;
    t.ingest_launch = ingest_launch;
    t.relay_status = relay_status;
    t.lobby_tick = nullptr;
}

}  // extern "C"

namespace {

// Slots 1..45: fixed when the program is built.
const bool s_fixed_slots = [] {
    DorvikLauncherCNetplayCallbacks& t = g_lnch_netplay_callbacks;
    t.default_url = default_url;
    t.set_lobby_url = ae_np_set_lobby_url;
    t.set_player_name = ae_np_set_player_name;
    t.connect = ae_np_connect;
    t.connected = connected;
    t.pump = ae_np_pump;
    // The slot wants a number, so the lambda answers 0 whatever becomes of the request.
    t.request_list = [](void* c) -> int32_t {
        ae_np_request_list(c);
        return 0;
    };
    t.list_count = ae_np_list_count;
    t.list_get = ae_np_list_get;
    t.local_ip = ae_np_local_ip;
    t.external_ip = ae_np_external_ip;
    t.create = ae_np_create;
    t.join = ae_np_join;
    t.leave = [](void* c) { ae_np_leave(c); };
    t.move_member = ae_np_move_member;
    t.set_ready = ae_np_set_ready;
    t.request_start = ae_np_request_start;
    t.launch_pending = ae_np_launch_pending;
    t.clear_launch_pending = ae_np_clear_launch_pending;
    t.fill_launch = ae_np_fill_launch;
    t.local_address_get = ae_np_local_address_get;
    t.kick_member = ae_np_kick_member;
    t.player_name = player_name;
    t.in_lobby = in_lobby;
    t.is_host = is_host;
    t.member_count = member_count;
    t.member_get = member_get;
    t.local_ready = local_ready;
    t.all_ready = all_ready;
    t.last_error = last_error;
    t.clear_last_error = clear_last_error;
    t.lobby_max_slots = lobby_max_slots;
    t.connecting = connecting;
    // The match choices; the launcher's setter slots take no result.
    t.input_delay_get = ae_np_input_delay_get;
    t.input_delay_set = [](void* c, int32_t v) { ae_np_input_delay_set(c, v); };
    t.force_input_relay_get = ae_np_force_input_relay_get;
    t.force_input_relay_set = [](void* c, int32_t v) { ae_np_force_input_relay_set(c, v); };
    t.force_turn_get = ae_np_force_turn_get;
    t.force_turn_set = [](void* c, int32_t v) { ae_np_force_turn_set(c, v); };
    t.rollback_get = ae_np_rollback_get;
    t.rollback_set = [](void* c, int32_t v) { ae_np_rollback_set(c, v); };
    t.input_prediction_get = ae_np_input_prediction_get;
    t.input_prediction_set = [](void* c, int32_t v) { ae_np_input_prediction_set(c, v); };
    t.multitap_analog_get = ae_np_multitap_analog_get;
    t.multitap_analog_set = [](void* c, int32_t v) { ae_np_multitap_analog_set(c, v); };
    // The value carries no meaning; storing it is what gives the lambda a reason to run at
    // start-up.
    return true;
}();

}  // namespace

// A scriptable netplay callback table for the launcher's netplay pages: the
// test sets the fields between frames, the slots answer from them and
// record what the pages asked. Slots a test does not want are set to null
// on the returned table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/dorvik_launcher.h"

// The test owns this object and the tables made from it point back to it through `user`, so it
// must stay at the same address and outlive them. The slots are lambdas without captures, since
// they have to convert to plain function pointers; they find the state through of(). table() gives
// the base slots, seats_table() the base plus the room page, and room_table() adds the settings
// and mod slots to an existing table. Answers are read on each call, so a field changed between
// frames takes effect at once.
struct FakeNetplay {
    // Answers.
    int32_t connected = 0, connecting = 0, account_available = 0, account_state = 0, automatch_state = 0;
    int32_t launch_pending = 0, fill_result = 1, via_ice = 0, join_result = 0, create_result = 0, report_result = 0;
    int32_t found_result = 0, set_handle_result = 0, room_lan = 2, room_online = 2;
    // The slots hand these out as c_str() pointers, which last only until the test or a slot
    // changes the string.
    std::string last_error, automatch_error, handle, username, account_error, create_endpoint;
    DorvikLauncherCNetplayLaunch launch{};
    DorvikLauncherCNetplayFound found{};
    std::vector<DorvikLauncherCNetplayLobby> lobbies;
    std::vector<DorvikLauncherCNetplayOnlinePlayer> online;
    std::vector<DorvikLauncherCNetplayLocalAddress> addresses;
    // What the pages asked.
    std::vector<std::string> blocks, joins, names, urls, reports, queues, calls;
    // -1 in the relay fields means the page has not set them yet, which keeps an explicit 0
    // distinguishable. `create_lan` follows the same rule.
    int32_t cleared_errors = 0, cleared_launches = 0, relay_host = -1, relay_ice = -1, scope = 0;
    int32_t create_players = 0, create_lan = -1;
    std::string create_name;

    // ---- The lobby room's settings and mod plan (Lobby Settings, Lobby
    // Mods, the mod files); room_table() adds their slots to a table.
    int32_t in_room = 1, is_host = 1, external_ip_result = 1, relay_result = 0, input_delay = 6, input_prediction = 10;
    int32_t rollback = 1, force_relay = 0, force_turn = 0, multitap = 0, mods_missing = 0, xfer_failed = 0;
    int32_t external_ip_asks = 0, caps_pushes = 0;
    std::string default_url, external_ip, relay_line, xfer_failure;
    std::vector<DorvikLauncherCNetplayLobbyMod> plan;
    // What the setters of room_table() received. They do not change `input_delay`,
    // `input_prediction` or `multitap`, so the getters keep answering the scripted values until
    // the test updates them.
    std::vector<int32_t> delays_sent, predictions_sent, multitap_sent;

    // The cast is unchecked: `u` must be the pointer table() stored in `user`.
    static FakeNetplay& of(void* u) { return *static_cast<FakeNetplay*>(u); }

    // A plan entry: features is the comma list the entry names.
    DorvikLauncherCNetplayLobbyMod& plan_mod(const char* id, const char* name, bool installed,
                                             const char* features = "", const char* status = "") {
        DorvikLauncherCNetplayLobbyMod r{};
        // Each copy is bounded by its field, so a longer text is cut and still terminated.
        std::snprintf(r.id, sizeof r.id, "%s", id);
        std::snprintf(r.name, sizeof r.name, "%s", name);
        std::snprintf(r.version, sizeof r.version, "%s", "1.0");
        std::snprintf(r.features, sizeof r.features, "%s", features);
        std::snprintf(r.status, sizeof r.status, "%s", status);
        r.installed = installed;
        plan.push_back(r);
        // The reference points into `plan`, and adding another entry may move the vector's
        // storage. Adjust the returned entry before the next plan_mod() call.
        return plan.back();
    }

    // Does not set `user`, so it has to be given a table that came from table() or seats_table().
    // On the latter it replaces the slots both define: in_lobby then reads `in_room` instead of
    // `room_open`, and delay changes go to `delays_sent` instead of `room`.
    void room_table(DorvikLauncherCNetplayCallbacks& t) {
        t.in_lobby = [](void* u) { return of(u).in_room; };
        t.is_host = [](void* u) { return of(u).is_host; };
        t.default_url = [](void* u) { return of(u).default_url.c_str(); };
        t.external_ip = [](void* u, char* buf, size_t size) {
            FakeNetplay& f = of(u);
            ++f.external_ip_asks;
            // The text is written whatever the result, so a test can pair an address with a
            // failure answer.
            std::snprintf(buf, size, "%s", f.external_ip.c_str());
            return f.external_ip_result;
        };
        t.relay_status = [](void* u, char* buf, size_t size) {
            std::snprintf(buf, size, "%s", of(u).relay_line.c_str());
            return of(u).relay_result;
        };
        t.input_delay_get = [](void* u) { return of(u).input_delay; };
        t.input_delay_set = [](void* u, int32_t v) { of(u).delays_sent.push_back(v); };
        t.input_prediction_get = [](void* u) { return of(u).input_prediction; };
        t.input_prediction_set = [](void* u, int32_t v) { of(u).predictions_sent.push_back(v); };
        t.rollback_get = [](void* u) { return of(u).rollback; };
        t.force_input_relay_get = [](void* u) { return of(u).force_relay; };
        t.force_turn_get = [](void* u) { return of(u).force_turn; };
        t.multitap_analog_get = [](void* u) { return of(u).multitap; };
        t.multitap_analog_set = [](void* u, int32_t v) { of(u).multitap_sent.push_back(v); };
        t.push_match_caps_cb = [](void* u) { ++of(u).caps_pushes; };
        t.lobby_mods_count = [](void* u) { return static_cast<int32_t>(of(u).plan.size()); };
        t.lobby_mods_get = [](void* u, int32_t i, DorvikLauncherCNetplayLobbyMod* out) {
            // An index outside the plan answers 0 and leaves `out` unwritten. The braced int32_t
            // on both returns gives the lambda a single return type that fits the slot.
            if (i < 0 || i >= static_cast<int32_t>(of(u).plan.size())) return int32_t{0};
            *out = of(u).plan[static_cast<size_t>(i)];
            return int32_t{1};
        };
        t.lobby_mods_missing = [](void* u) { return of(u).mods_missing; };
        // Downloads are never offered, whatever the plan holds.
        t.lobby_mods_can_download = [](void*) { return int32_t{0}; };
        t.mod_xfer_failed = [](void* u, char* buf, size_t size) {
            std::snprintf(buf, size, "%s", of(u).xfer_failure.c_str());
            return of(u).xfer_failed;
        };
    }

    // Returns a separate copy, so a test can null slots on it without affecting this object or
    // tables made later. It leaves out the room slots, in_lobby and is_host among them.
    DorvikLauncherCNetplayCallbacks table() {
        DorvikLauncherCNetplayCallbacks t{};
        t.user = this;
        t.connected = [](void* u) { return of(u).connected; };
        t.connecting = [](void* u) { return of(u).connecting; };
        // Only records the request. `connected` and `connecting` stay as they are until the test
        // moves them on for the next frame.
        t.connect = [](void* u) {
            of(u).calls.push_back("connect");
            return int32_t{0};
        };
        t.pump = [](void*) {};
        t.set_lobby_url = [](void* u, const char* url) { of(u).urls.push_back(url); };
        t.set_player_name = [](void* u, const char* n) { of(u).names.push_back(n); };
        t.request_list = [](void* u) {
            of(u).calls.push_back("list");
            return int32_t{0};
        };
        t.list_count = [](void* u) { return static_cast<int32_t>(of(u).lobbies.size()); };
        t.list_get = [](void* u, int32_t i, DorvikLauncherCNetplayLobby* out) {
            if (i < 0 || i >= static_cast<int32_t>(of(u).lobbies.size())) return int32_t{0};
            *out = of(u).lobbies[static_cast<size_t>(i)];
            return int32_t{1};
        };
        t.online_count = [](void* u) { return static_cast<int32_t>(of(u).online.size()); };
        t.online_get = [](void* u, int32_t i, DorvikLauncherCNetplayOnlinePlayer* out) {
            if (i < 0 || i >= static_cast<int32_t>(of(u).online.size())) return int32_t{0};
            *out = of(u).online[static_cast<size_t>(i)];
            return int32_t{1};
        };
        t.local_address_get = [](void* u, int32_t i, DorvikLauncherCNetplayLocalAddress* out) {
            if (i < 0 || i >= static_cast<int32_t>(of(u).addresses.size())) return int32_t{0};
            *out = of(u).addresses[static_cast<size_t>(i)];
            return int32_t{1};
        };
        // Keeps the lobby id alone; the other text argument is ignored and the character buffer is
        // not written.
        t.join = [](void* u, const char* id, const char*, char*) {
            of(u).joins.push_back(id);
            return of(u).join_result;
        };
        t.create = [](void* u, const char* name, char* endpoint, const char*, const DorvikLauncherCSettings*,
                      int32_t lan, int32_t players) {
            FakeNetplay& f = of(u);
            f.create_name = name;
            f.create_lan = lan;
            f.create_players = players;
            // The slot receives no buffer size, so the caller's `endpoint` must hold at least 96
            // bytes: up to 95 characters and the terminator. With no endpoint scripted the buffer
            // keeps its contents.
            if (!f.create_endpoint.empty()) std::snprintf(endpoint, 96, "%s", f.create_endpoint.c_str());
            return f.create_result;
        };
        t.last_error = [](void* u) { return of(u).last_error.c_str(); };
        // Clears the text as well as counting, so the page sees no error on its next look.
        t.clear_last_error = [](void* u) {
            of(u).last_error.clear();
            ++of(u).cleared_errors;
        };
        t.relay_via_ice_get = [](void* u) { return of(u).via_ice; };
        // Goes to `relay_ice`, not to `via_ice`, so the getter does not follow what the page sets.
        t.relay_via_ice_set = [](void* u, int32_t v) { of(u).relay_ice = v; };
        t.relay_host_set = [](void* u, int32_t v) { of(u).relay_host = v; };
        t.automatch_error = [](void* u) { return of(u).automatch_error.c_str(); };
        t.automatch_state = [](void* u) { return of(u).automatch_state; };
        t.automatch_found_get = [](void* u, DorvikLauncherCNetplayFound* out) {
            // `out` is filled only when a match is scripted; with `found_result` at 0 it stays as
            // the caller had it.
            if (of(u).found_result) *out = of(u).found;
            return of(u).found_result;
        };
        t.automatch_accept = [](void* u, int32_t yes) {
            of(u).calls.push_back(yes ? "accept" : "decline");
            return int32_t{0};
        };
        t.automatch_queue = [](void* u, const char* id) {
            of(u).queues.push_back(id);
            return int32_t{0};
        };
        t.launch_pending = [](void* u) { return of(u).launch_pending; };
        // Drops the pending flag too, so a page that polls each frame does not launch a second
        // time.
        t.clear_launch_pending = [](void* u) {
            of(u).launch_pending = 0;
            ++of(u).cleared_launches;
        };
        // Fills `out` even when `fill_result` says failure, so a caller has to go by the return
        // value.
        t.fill_launch = [](void* u, DorvikLauncherCNetplayLaunch* out) {
            *out = of(u).launch;
            return of(u).fill_result;
        };
        t.set_blocks = [](void* u, const char* text) { of(u).blocks.push_back(text); };
        t.list_scope_set = [](void* u, int32_t s) { of(u).scope = s; };
        t.account_available = [](void* u) { return of(u).account_available; };
        // Starts nothing: the test plays the login by changing `account_state` itself.
        t.account_login_begin = [](void*) {};
        t.account_state = [](void* u) { return of(u).account_state; };
        t.account_handle = [](void* u) { return of(u).handle.c_str(); };
        t.account_username = [](void* u) { return of(u).username.c_str(); };
        t.account_error = [](void* u) { return of(u).account_error.c_str(); };
        t.account_set_handle = [](void* u, const char* h) {
            // Shares `names` with set_player_name; the "handle:" prefix keeps the two apart.
            // `handle` itself is unchanged, so account_handle still gives the scripted one.
            of(u).names.push_back(std::string("handle:") + h);
            return of(u).set_handle_result;
        };
        t.chat_report = [](void* u, const char* const* ids, int32_t n, const char* reason, const char* note) {
            // Only the first id is kept: ids "a" and "b" with reason "spam" and note "x" give
            // "a|spam|x", and no ids give "|spam|x". The std::string around the choice is needed
            // because two character pointers cannot be added.
            of(u).reports.push_back(std::string(n > 0 ? ids[0] : "") + "|" + reason + "|" + note);
            return of(u).report_result;
        };
        // `lan` alone picks the limit; the last argument has no effect.
        t.room_max_players = [](void* u, int32_t lan, int32_t) { return lan ? of(u).room_lan : of(u).room_online; };
        return t;
    }

    // ---- The lobby room: members, spectator seats, seat moves and swaps,
    // kicks, memory cards and the start. `room` records what the room page
    // asked, one line per call ("move 1 2", "kick 1", "ready 1", ...).
    std::vector<DorvikLauncherCNetplayMember> members;
    int32_t room_open = 1, hosting = 0, max_slots = 0, allow_spectators = 0, max_spectators = 0, spectator_base = 0;
    int32_t host_can_spectate = 0, guest_memcard = 1, plan_missing = 0;
    // An incoming request shows only while `swap_incoming` is nonzero; `swap_from` and `swap_name`
    // are then handed out with it.
    int32_t swap_incoming = 0, swap_from = -1, swap_outgoing = 0;
    int32_t move_result = 0, kick_result = 0, seat_move_result = 0, swap_request_result = 0, start_result = 0;
    std::string swap_name;
    std::vector<std::string> room;

    // Builds a member without seating it; the test pushes it into `members`. The defaults describe
    // a ready remote guest with 30 ms latency.
    static DorvikLauncherCNetplayMember member(int32_t slot, const char* name, int32_t ready = 1, int32_t host = 0,
                                               int32_t local = 0, int32_t latency = 30) {
        DorvikLauncherCNetplayMember m{};
        m.slot = slot;
        std::snprintf(m.name, sizeof m.name, "%s", name);
        m.ready = ready;
        m.is_host = host;
        m.is_local = local;
        m.latency_ms = latency;
        return m;
    }

    // The table with the room's slots as well.
    DorvikLauncherCNetplayCallbacks seats_table() {
        // Begins with the base table, which also sets `user`. The assignments below then add the
        // room's slots, answering from the fields declared above.
        DorvikLauncherCNetplayCallbacks t = table();
        t.in_lobby = [](void* u) { return of(u).room_open; };
        t.is_host = [](void* u) { return of(u).hosting; };
        t.lobby_max_slots = [](void* u) { return of(u).max_slots; };
        t.lobby_allow_spectators = [](void* u) { return of(u).allow_spectators; };
        t.lobby_max_spectators = [](void* u) { return of(u).max_spectators; };
        // Spectator seats are numbered upwards from `spectator_base`: with a base of 4, index 1 is
        // slot 5.
        t.spectator_slot = [](void* u, int32_t i) { return of(u).spectator_base + i; };
        t.host_can_spectate = [](void* u) { return of(u).host_can_spectate; };
        t.member_count = [](void* u) { return static_cast<int32_t>(of(u).members.size()); };
        t.member_get = [](void* u, int32_t i, DorvikLauncherCNetplayMember* out) {
            if (i < 0 || i >= static_cast<int32_t>(of(u).members.size())) return int32_t{0};
            *out = of(u).members[static_cast<size_t>(i)];
            return int32_t{1};
        };
        // Records the move, accepted or not, and leaves `members` in place. A test that expects
        // the page to show the new seating changes the list itself.
        t.move_member = [](void* u, int32_t from, int32_t to) {
            of(u).room.push_back("move " + std::to_string(from) + " " + std::to_string(to));
            return of(u).move_result;
        };
        t.kick_member = [](void* u, int32_t slot) {
            of(u).room.push_back("kick " + std::to_string(slot));
            return of(u).kick_result;
        };
        t.seat_move_self = [](void* u, int32_t slot) {
            of(u).room.push_back("seat " + std::to_string(slot));
            return of(u).seat_move_result;
        };
        t.seat_swap_request = [](void* u, int32_t slot) {
            of(u).room.push_back("swap " + std::to_string(slot));
            return of(u).swap_request_result;
        };
        t.seat_swap_incoming = [](void* u, char* name, size_t size, int32_t* from) {
            FakeNetplay& f = of(u);
            // With no request waiting, neither the name nor `from` is written.
            if (!f.swap_incoming) return int32_t{0};
            std::snprintf(name, size, "%s", f.swap_name.c_str());
            *from = f.swap_from;
            return int32_t{1};
        };
        t.seat_swap_respond = [](void* u, int32_t accept) {
            of(u).room.push_back("respond " + std::to_string(accept));
            // Either answer settles the request, so seat_swap_incoming reports nothing from the
            // next call on.
            of(u).swap_incoming = 0;
            return int32_t{0};
        };
        t.seat_swap_outgoing = [](void* u) { return of(u).swap_outgoing; };
        t.seat_swap_clear = [](void* u) {
            of(u).room.push_back("swapclear");
            // Ends the outgoing request, so a page that clears it does not find it again on the
            // next frame.
            of(u).swap_outgoing = 0;
        };
        t.memcard_offer_set = [](void* u, int32_t has, int32_t offer) {
            of(u).room.push_back("offer " + std::to_string(has) + " " + std::to_string(offer));
        };
        t.guest_memcard_get = [](void* u) { return of(u).guest_memcard; };
        t.guest_memcard_set = [](void* u, int32_t on) { of(u).room.push_back("guestcard " + std::to_string(on)); };
        t.rollback_set = [](void* u, int32_t on) { of(u).room.push_back("rollback " + std::to_string(on)); };
        // This and the prediction setter write to `room`, so their order against readying and
        // starting can be checked. The scripted delay and prediction are not changed.
        t.input_delay_set = [](void* u, int32_t d) { of(u).room.push_back("delay " + std::to_string(d)); };
        t.input_prediction_set = [](void* u, int32_t p) { of(u).room.push_back("prediction " + std::to_string(p)); };
        // Answers from `plan_missing`, a separate field from the `mods_missing` used by
        // room_table().
        t.lobby_mods_missing = [](void* u) { return of(u).plan_missing; };
        // The local member's `ready` flag is not updated; only the request is recorded.
        t.set_ready = [](void* u, int32_t r) {
            of(u).room.push_back("ready " + std::to_string(r));
            return int32_t{0};
        };
        t.request_start = [](void* u, const DorvikLauncherCSettings*) {
            // The settings passed along are ignored. The line is written even when `start_result`
            // is scripted as a refusal.
            of(u).room.push_back("start");
            return of(u).start_result;
        };
        t.leave = [](void* u) { of(u).room.push_back("leave"); };
        return t;
    }
    // The calls of `room` that begin with `what`, in order.
    std::vector<std::string> asked(const std::string& what) const {
        std::vector<std::string> out;
        // The search is pinned to position 0, so only prefixes match, and not only whole words:
        // asked("swap") returns both "swap 2" and "swapclear", while asked("swap ") returns just
        // the requests. An empty `what` returns all of `room`.
        for (const std::string& line : room)
            if (line.rfind(what, 0) == 0) out.push_back(line);
        return out;
    }
};

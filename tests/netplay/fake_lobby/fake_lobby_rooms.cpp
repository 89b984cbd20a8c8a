// The fake lobby's reactions to client ops: a small lobby of rooms.
#include "netplay/fake_lobby/fake_lobby.h"
#include "netplay/fake_lobby/fake_lobby_internal.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

using nlohmann::json;

namespace {

// A missing key and a value of another type both read as "", so a malformed request falls through
// to the ordinary checks instead of throwing.
std::string str(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Only a JSON integer counts: 1.5, "1" or an absent key gives `def`.
int integer(const json& j, const char* key, int def) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<int>() : def;
}

// A fresh per-match key: 32 random bytes as 64 lower-case hex digits.
std::string match_key() {
    unsigned char raw[32];
    RAND_bytes(raw, sizeof raw);
    std::string hex;
    // Two digits and the terminator that snprintf writes.
    char two[3];
    // The zero padding keeps each byte at two digits: 0x0a becomes "0a", so the key's length does
    // not depend on its bytes.
    for (unsigned char b : raw) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Spectator slots are numbered far above seats 0 to 7, so one slot number in a message tells a
// seat from a spectator place.
constexpr int kSpectatorBase = 64;
constexpr size_t kMaxSpectators = 4;
// The session wire slot of the first spectator: past the two seats.
constexpr int kSpectatorRelayBase = 2;

}  // namespace

// Builds the room's full state as `to` should see it. The messages "created", "joined",
// "lobby_update" and "launch" all come from here and differ in `kind`; only "local_slot" depends
// on the recipient, so each member needs a call of its own.
json FakeLobby::room_json(Room* r, const char* kind, Client* to) {
    json slots = json::array();
    int count = 0;
    for (int s = 0; s < 8; ++s) {
        // Empty seats are left out, so a client must read the "slot" member and not the array
        // position: with seats 0 and 2 taken, the second entry has slot 2.
        if (!r->seats.at(s)) continue;
        ++count;
        slots.push_back({{"slot", s},
                         {"player_id", r->seats.at(s)->player_id},
                         {"display_name", r->seats.at(s)->name},
                         {"ready", r->ready.at(s)}});
    }
    json spectators = json::array();
    // A spectator's slot is its place in the vector: the second one is 64 + 1 = 65. When an
    // earlier spectator leaves, the later ones move down by one, which the next update tells them.
    for (size_t i = 0; i < r->spectators.size(); ++i)
        spectators.push_back({{"slot", kSpectatorBase + int(i)},
                              {"player_id", r->spectators[i]->player_id},
                              {"display_name", r->spectators[i]->name}});
    // The host is never asked to be ready. A host with one ready guest gives true; a host alone
    // gives false, because at least two seats must be taken.
    bool all_ready = count >= 2;
    for (int s = 0; s < 8; ++s) {
        if (r->seats.at(s) && r->seats.at(s) != r->host && !r->ready.at(s)) all_ready = false;
    }
    json m{{"op", kind},
           {"lobby_id", r->id},
           {"player_count", count},
           {"max_slots", r->max_slots},
           {"host_player_id", r->host ? r->host->player_id : ""},
           {"host_endpoint", r->host_endpoint},
           {"all_ready", all_ready},
           {"allow_spectators", r->allow_spectators},
           {"max_spectators", r->allow_spectators ? int(kMaxSpectators) : 0},
           {"spectator_count", int(r->spectators.size())},
           {"spectator_slot_base", kSpectatorBase},
           {"spectator_relay_base", kSpectatorRelayBase},
           {"slots", slots},
           {"spectators", spectators}};
    // "session_id" and "match_caps" appear only once they are set, so a client can tell a room
    // that has not launched by the missing member.
    if (r->session_id) m["session_id"] = r->session_id;
    if (!r->caps.is_null()) m["match_caps"] = r->caps;
    // A recipient holds either a seat or a spectator place, so at most one of the two loops sets
    // "local_slot".
    for (int s = 0; s < 8; ++s) {
        if (r->seats.at(s) == to) m["local_slot"] = s;
    }
    for (size_t i = 0; i < r->spectators.size(); ++i) {
        if (r->spectators[i] == to) m["local_slot"] = kSpectatorBase + int(i);
    }
    return m;
}

// Sends each member its own copy of the state. Call it after the change is complete, since the
// message is built from the room as it stands at that moment.
void FakeLobby::update_all(Room* r) {
    for (Client* s : r->seats) {
        // A seat can be held by a client marked gone, such as the phantom host of host_room(); it
        // still counts as a player but gets no messages.
        if (s && !s->gone) deliver(s, room_json(r, "lobby_update", s).dump());
    }
    for (Client* s : r->spectators) deliver(s, room_json(r, "lobby_update", s).dump());
}

// Takes `who` out of its room and confirms with an op named `kind`, "left" or "kicked". A client
// in no room is ignored, so a second call does nothing. The room object itself stays in `rooms_`
// even when its host goes.
void FakeLobby::leave(Client* who, const char* kind) {
    Room* r = who->room;
    if (!r) return;
    if (who == r->host) {
        // The host leaving closes the room for everyone else.
        for (auto& s : r->seats) {
            // The loop variable is a reference, so the same pass tells the member, clears its link
            // to the room and empties the seat. A gone member gets no message, but its room
            // pointer must still be cleared.
            if (s && s != who && !s->gone) deliver(s, json{{"op", "lobby_closed"}}.dump());
            if (s && s != who) s->room = nullptr;
            s = nullptr;
        }
        for (Client* s : r->spectators) {
            deliver(s, json{{"op", "lobby_closed"}}.dump());
            s->room = nullptr;
        }
        r->spectators.clear();
        // A null host is what marks a room as closed: "list" skips it and "join" answers "gone".
        r->host = nullptr;
        r->swap_asker = r->swap_target = nullptr;
        who->room = nullptr;
        deliver(who, json{{"op", kind}}.dump());
        return;
    }
    // The other seats keep their numbers: when seat 1 of 0, 1 and 2 leaves, 0 and 2 remain and
    // seat 1 is free for the next one to join.
    for (auto& s : r->seats) {
        if (s == who) s = nullptr;
    }
    std::erase(r->spectators, who);
    // A pending swap is dropped when either side leaves, so a later answer cannot reach a client
    // that is no longer in the room.
    if (r->swap_asker == who || r->swap_target == who) r->swap_asker = r->swap_target = nullptr;
    // Cleared before the confirmation and the update; by then `who` is in neither list, so
    // update_all() reaches only those who stay.
    who->room = nullptr;
    deliver(who, json{{"op", kind}}.dump());
    update_all(r);
}

// A free seat, else a spectator place when the room allows them; the client
// stays out when neither is left.
void FakeLobby::seat(Room* r, Client* c, bool spectator_ok) {
    // The lowest free seat below the room's limit is taken, not just any of the eight.
    for (int s = 0; s < r->max_slots; ++s) {
        if (!r->seats.at(s)) {
            r->seats.at(s) = c;
            // Leaving does not clear a seat's ready flag, so it is reset here; otherwise a
            // newcomer could inherit the last player's "ready".
            r->ready.at(s) = false;
            c->room = r;
            return;
        }
    }
    if (spectator_ok && r->allow_spectators && r->spectators.size() < kMaxSpectators) {
        r->spectators.push_back(c);
        c->room = r;
    }
}

// Every member gets a launch message with the same per-match key; a test's
// extra members are merged into the named member's message.
json FakeLobby::rooms_summary() {
    // on_text() holds the same lock while it handles an op, so the summary never shows a
    // half-finished change.
    std::lock_guard<std::mutex> lock(mu_);
    json out = json::array();
    for (const auto& r : rooms_) {
        json seats = json::array(), watchers = json::array();
        // Gone clients are left out, so a phantom host does not appear in "seats", although "list"
        // counts it as a player.
        for (Client* c : r->seats)
            if (c && !c->gone) seats.push_back(c->name);
        for (Client* c : r->spectators)
            if (!c->gone) watchers.push_back(c->name);
        out.push_back({{"name", r->name}, {"seats", seats}, {"spectators", watchers},
                       {"allow_spectators", r->allow_spectators}, {"sessions", r->session_id}});
    }
    return out;
}

// Begins a match and sends every present member its launch message. The caller has already checked
// the host, the player count and the ready flags. Null `caps` keep the ones the room has.
void FakeLobby::start(Room* r, const json& caps) {
    if (!caps.is_null()) r->caps = caps;
    r->session_id = r->session_id + 1;
    // Drawn once, outside the member loop, because all members must receive the same key.
    const std::string key = match_key();
    int count = 0;
    for (Client* s : r->seats) count += s ? 1 : 0;
    Client* guest = nullptr;
    // The first occupied seat that is not the host's. Empty seats leave `guest` null and the
    // search goes on, so the host may sit in any seat.
    for (int s = 0; s < 8 && !guest; ++s) {
        if (r->seats.at(s) != r->host) guest = r->seats.at(s);
    }
    // Seated members come first, then spectators. A gone seat holder gets no message but is still
    // part of `count`.
    std::vector<Client*> members;
    for (Client* s : r->seats) {
        if (s && !s->gone) members.push_back(s);
    }
    for (Client* s : r->spectators) members.push_back(s);
    for (Client* to : members) {
        json m = room_json(r, "launch", to);
        m["player_count"] = count;
        m["session_id"] = r->session_id;
        m["transport"] = "udp";
        // The published endpoint wins; if the host has set it to an empty string, the address it
        // gave on "create" is used.
        m["host_endpoint"] = r->host_endpoint.empty() && r->host ? r->host->bind : r->host_endpoint;
        // A single guest address only makes sense for two players; with three or more seats taken
        // it is left empty.
        m["guest_endpoint"] = count == 2 && guest ? guest->bind : "";
        m["relay_endpoint"] = "";
        m["match_key"] = key;
        // Merged last, so an extra member replaces a computed one of the same name. Index -1
        // applies to every client, and where two entries set the same member, the later entry
        // wins.
        for (const auto& [client, extra] : launch_extra_) {
            if (client != -1 && client != to->index) continue;
            for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
        }
        deliver(to, m.dump());
    }
}

// Entry point for a client's text message: it parses, records and then dispatches it. The lock is
// held through the whole handling, so the handlers below must not take `mu_` again; a std::mutex
// cannot be locked twice by one thread.
void FakeLobby::on_text(Client* c, const std::string& text) {
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so lands
    // in the error branch.
    const json j = json::parse(text, nullptr, false);
    std::lock_guard<std::mutex> lock(mu_);
    if (!j.is_object() || !j.contains("op") || !j["op"].is_string()) {
        ++protocol_errors_;
        // Bad messages are recorded too, with an empty op, so a waiter on `cv_` sees them arrive.
        messages_.push_back({c->index, "", text});
        cv_.notify_all();
        return;
    }
    const std::string op = j["op"].get<std::string>();
    messages_.push_back({c->index, op, text});
    cv_.notify_all();
    // Automatch ops are offered first; only what that handler declines goes on to the room ops.
    if (on_automatch_op(c, op, j)) return;
    on_room_op(c, op, j);
}

// Runs under the lock taken by on_text(). `r` and `host` are read once at the start and describe
// the client as it was before the op.
void FakeLobby::on_room_op(Client* c, const std::string& op, const json& j) {
    auto error = [&](const char* code) { deliver(c, json{{"op", "error"}, {"code", code}}.dump()); };
    Room* r = c->room;
    const bool host = r && r->host == c;
    // The client's seat number, or -1 for a spectator or a client in no room.
    auto slot_of = [&](Client* who) {
        for (int s = 0; r && s < 8; ++s) {
            if (r->seats.at(s) == who) return s;
        }
        return -1;
    };

    if (op == "hello") {
        c->name = str(j, "display_name");
    } else if (op == "list") {
        json lobbies = json::array();
        for (auto& each : rooms_) {
            int count = 0;
            for (Client* s : each->seats) count += s ? 1 : 0;
            // A closed room is still in `rooms_`, with no host and empty seats, and must not be
            // listed.
            if (count == 0 || !each->host) continue;
            lobbies.push_back({{"lobby_id", each->id},
                               {"name", each->name},
                               {"game_name", each->game_name},
                               {"game_version", each->game_version},
                               {"player_count", count},
                               {"max_slots", each->max_slots},
                               {"has_password", !each->password.empty()},
                               {"host_endpoint", each->host_endpoint},
                               {"allow_spectators", each->allow_spectators},
                               {"max_spectators", each->allow_spectators ? int(kMaxSpectators) : 0},
                               {"spectator_count", int(each->spectators.size())}});
        }
        json players = json::array();
        for (auto& other : clients_) {
            // A client shows up among the players once "hello" has given it a name.
            if (!other->gone && !other->name.empty())
                players.push_back({{"display_name", other->name}, {"tag", other->player_id}});
        }
        deliver(c, json{{"op", "lobby_list"}, {"lobbies", lobbies}, {"players", players}}.dump());
    } else if (op == "get_turn_credentials") {
        deliver(c, json{{"op", "turn_credentials"},
                        {"ok", true},
                        {"stun_host", "127.0.0.1"},
                        {"turn_host", "127.0.0.1"},
                        {"username", "u-" + c->player_id},
                        {"password", "turn-secret-pw"},
                        {"ttl_secs", 600}}
                       .dump());
    } else if (op == "create") {
        if (r) return error("already_in_lobby");
        auto room = std::make_unique<Room>();
        // The number comes from the count of rooms so far: with two in the list the next is "L3".
        // Closed rooms stay counted, so their ids are not handed out again.
        room->id = "L" + std::to_string(rooms_.size() + 1);
        room->name = str(j, "name");
        room->password = str(j, "password");
        room->game_name = str(j, "game_name");
        room->game_version = str(j, "game_version");
        room->disc_fp = str(j, "disc_fp");
        // Kept within 2 to 8, as the seat loops cover eight places: a request for 1 gives 2, for
        // 12 gives 8.
        room->max_slots = std::clamp(j.value("max_slots", 2), 2, 8);
        room->allow_spectators = j.value("allow_spectators", false);
        if (j.contains("match_caps")) room->caps = j["match_caps"];
        c->bind = str(j, "host_bind");
        room->host_endpoint = c->bind;
        room->seats.at(0) = c;
        room->host = c;
        c->room = room.get();
        deliver(c, room_json(room.get(), "created", c).dump());
        // Moving the unique_ptr does not move the room, so the pointer stored in `c->room` stays
        // valid.
        rooms_.push_back(std::move(room));
    } else if (op == "join") {
        Room* target = nullptr;
        for (auto& each : rooms_) {
            if (each->id == str(j, "lobby_id")) target = each.get();
        }
        // The room needs mods when its caps list at least one. The join only has to carry a
        // "mod_offer"; its content is not compared.
        const bool room_mods = target && target->caps.is_object() && target->caps.contains("mods") &&
                               !target->caps["mods"].empty();
        // The first failing check decides the code: with a wrong password and a wrong game, the
        // client hears "bad_password". Version and disc are compared only if the room named them,
        // the game name always.
        if (r) {
            error("already_in_lobby");
        } else if (!target || !target->host) {
            error("gone");
        } else if (target->password != str(j, "password")) {
            error("bad_password");
        } else if (target->game_name != str(j, "game_name")) {
            error("game_mismatch");
        } else if (!target->game_version.empty() && target->game_version != str(j, "game_version")) {
            error("version_mismatch");
        } else if (!target->disc_fp.empty() && target->disc_fp != str(j, "disc_fp")) {
            error("disc_mismatch");
        } else if (room_mods && !j.contains("mod_offer")) {
            deliver(c, json{{"op", "error"},
                            {"code", "need_mods"},
                            {"need_mods", target->caps["mods"]},
                            {"can_transfer", false}}
                           .dump());
        } else {
            c->bind = str(j, "guest_bind");
            seat(target, c, true);
            // seat() reports nothing itself; a room pointer that is still null means there was
            // neither a seat nor a spectator place.
            if (!c->room) return error("full");
            // The newcomer gets "joined" first and then, as a member, the same update as everyone
            // else.
            deliver(c, room_json(target, "joined", c).dump());
            update_all(target);
        }
    } else if (!r) {
        // Every op below needs a room.
    } else if (op == "leave") {
        leave(c, "left");
    } else if (op == "kick") {
        const int slot = j.value("slot", -1);
        // The host cannot kick itself. Slots from 64 up address spectators: 65 is index 1 of the
        // vector.
        if (host && slot >= 0 && slot < 8 && r->seats.at(slot) && r->seats.at(slot) != c) {
            leave(r->seats.at(slot), "kicked");
        } else if (host && slot >= kSpectatorBase && size_t(slot - kSpectatorBase) < r->spectators.size()) {
            leave(r->spectators[size_t(slot - kSpectatorBase)], "kicked");
        }
    } else if (op == "move" || op == "seat_move") {
        // "move" lets the host move anyone by slot; "seat_move" moves the sender, whose own seat
        // is looked up, so a spectator gets -1 and "bad_slot".
        const int from = op == "move" ? j.value("from_slot", -1) : slot_of(c);
        const int to = j.value("to_slot", -1);
        if (op == "move" && !host) return error("not_host");
        // The range tests come first so that the seat lookups stay in bounds. The target must be
        // empty; trading places with a player takes the swap ops.
        if (from < 0 || from > 7 || to < 0 || to >= r->max_slots || !r->seats.at(from) || r->seats.at(to))
            return error("bad_slot");
        std::swap(r->seats.at(from), r->seats.at(to));
        // The ready flag travels with the player.
        std::swap(r->ready.at(from), r->ready.at(to));
        update_all(r);
    } else if (op == "seat_swap_request") {
        const int to = j.value("target_slot", -1);
        Client* target = to >= 0 && to < 8 ? r->seats.at(to) : nullptr;
        if (!target || target == c || slot_of(c) < 0) return error("bad_slot");
        // A room holds one pending swap; a new request replaces the earlier one.
        r->swap_asker = c;
        r->swap_target = target;
        deliver(target, json{{"op", "seat_swap_ask"},
                             {"asker_player_id", c->player_id},
                             {"asker_name", c->name},
                             {"from_slot", slot_of(c)}}
                            .dump());
    } else if (op == "seat_swap_answer") {
        Client* asker = r->swap_asker;
        // Only the player who was asked can answer, and the answer must name the pending asker;
        // anything else is dropped without an error, such as a late answer to a replaced request.
        if (r->swap_target != c || !asker || asker->player_id != str(j, "asker_player_id")) return;
        const bool accept = j.value("accept", false);
        // Cleared before the result goes out, so a repeated answer has no effect.
        r->swap_asker = r->swap_target = nullptr;
        deliver(asker, json{{"op", "seat_swap_result"}, {"accept", accept}}.dump());
        if (accept) {
            // The seats are looked up now, not at the time of the request, because either player
            // may have moved in between.
            const int a = slot_of(asker), b = slot_of(c);
            if (a >= 0 && b >= 0) std::swap(r->seats.at(a), r->seats.at(b));
            update_all(r);
        }
    } else if (op == "set_ready") {
        const int s = slot_of(c);
        // A spectator has no seat, so its flag goes nowhere, yet the update is still sent.
        if (s >= 0) r->ready.at(s) = j.value("ready", false);
        update_all(r);
    } else if (op == "set_match_caps") {
        if (!host) return error("not_host");
        r->caps = j["match_caps"];
        update_all(r);
    } else if (op == "set_host_endpoint") {
        if (!host) return error("not_host");
        r->host_endpoint = str(j, "host_endpoint");
        deliver(c, json{{"op", "host_endpoint_ok"}}.dump());
        update_all(r);
    } else if (op == "start") {
        int count = 0;
        bool ready = true;
        for (int s = 0; s < 8; ++s) {
            count += r->seats.at(s) ? 1 : 0;
            if (r->seats.at(s) && r->seats.at(s) != c && !r->ready.at(s)) ready = false;
        }
        // The codes follow a fixed order: a guest hears "not_host" even when players are missing
        // or not ready.
        if (!host) return error("not_host");
        if (count < 2) return error("need_players");
        if (!ready) return error("not_all_ready");
        start(r, j.contains("match_caps") ? j["match_caps"] : json());
    } else if (op == "signal") {
        const json m{{"op", "signal"},
                     {"type", integer(j, "type", 0)},
                     {"flag", integer(j, "flag", 0)},
                     {"text", str(j, "text")},
                     {"from_player_id", c->player_id}};
        const std::string to = str(j, "to_player_id");
        for (Client* s : r->seats) {
            // An empty "to_player_id" addresses everyone else in the room; the sender never gets
            // its own signal back.
            if (s && s != c && !s->gone && (to.empty() || s->player_id == to)) deliver(s, m.dump());
        }
        for (Client* s : r->spectators) {
            if (s != c && (to.empty() || s->player_id == to)) deliver(s, m.dump());
        }
    } else if (op == "chat") {
        const json m{{"op", "chat"},
                     {"text", str(j, "text")},
                     {"from_player_id", c->player_id},
                     {"from", c->name},
                     {"mid", "m" + std::to_string(++r->chat_ids)}};
        // Unlike a signal, chat also goes back to its sender, with a "mid" counted per room.
        for (Client* s : r->seats) {
            if (s && !s->gone) deliver(s, m.dump());
        }
        for (Client* s : r->spectators) deliver(s, m.dump());
    }
    // Kept outside the chain above, whose `!r` branch would swallow it for a client that is in no
    // room.
    if (op == "server_chat") {
        const json m{{"op", "server_chat"}, {"text", str(j, "text")}, {"from_player_id", c->player_id},
                     {"from", c->name}};
        for (auto& other : clients_) {
            if (!other->gone) deliver(other.get(), m.dump());
        }
    }
}

// Adds a room whose host is no real connection, so a test can list it or join it without a second
// client. The host is marked gone, which keeps messages from being sent to it, and it is kept in
// `phantoms_`, not `clients_`, so it is missing from the players list and from server chat.
std::string FakeLobby::host_room(const std::string& game_name, const std::string& password) {
    std::lock_guard<std::mutex> lock(mu_);
    auto host = std::make_unique<Client>();
    host->index = -1;
    host->gone = true;
    host->player_id = "px";
    host->name = "Phantom";
    auto r = std::make_unique<Room>();
    r->id = "L" + std::to_string(rooms_.size() + 1);
    r->name = "Phantom's room";
    r->password = password;
    r->game_name = game_name;
    r->seats.at(0) = host.get();
    r->host = host.get();
    host->room = r.get();
    // The room holds only plain pointers to its host, so `phantoms_` must keep the client alive.
    phantoms_.push_back(std::move(host));
    const std::string id = r->id;
    rooms_.push_back(std::move(r));
    return id;
}

// The fake lobby's reactions to client ops: a small lobby of rooms.
#include "netplay/fake_lobby/fake_lobby.h"
#include "netplay/fake_lobby/fake_lobby_internal.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::string str(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace


void FakeLobby::on_text(Client* c, const std::string& text) {
    const json j = json::parse(text, nullptr, false);
    std::lock_guard<std::mutex> lock(mu_);
    if (!j.is_object() || !j.contains("op") || !j["op"].is_string()) {
        ++protocol_errors_;
        messages_.push_back({c->index, "", text});
        cv_.notify_all();
        return;
    }
    const std::string op = j["op"].get<std::string>();
    messages_.push_back({c->index, op, text});
    cv_.notify_all();

    auto room_json = [&](Room* r, const char* kind, Client* to) {
        json slots = json::array();
        int count = 0;
        for (int s = 0; s < 8; ++s) {
            if (!r->seats[s]) continue;
            ++count;
            slots.push_back({{"slot", s},
                             {"player_id", r->seats[s]->player_id},
                             {"display_name", r->seats[s]->name},
                             {"ready", r->ready[s]}});
        }
        json spectators = json::array();
        for (size_t i = 0; i < r->spectators.size(); ++i)
            spectators.push_back({{"slot", 64 + int(i)},
                                  {"player_id", r->spectators[i]->player_id},
                                  {"display_name", r->spectators[i]->name}});
        json m{{"op", kind},
               {"lobby_id", r->id},
               {"player_count", count},
               {"max_slots", r->max_slots},
               {"host_player_id", r->seats[0] ? r->seats[0]->player_id : ""},
               {"allow_spectators", r->allow_spectators},
               {"slots", slots},
               {"spectators", spectators}};
        if (!r->caps.is_null()) m["match_caps"] = r->caps;
        for (int s = 0; s < 8; ++s) {
            if (r->seats[s] == to) m["local_slot"] = s;
        }
        return m;
    };
    auto update_all = [&](Room* r) {
        for (Client* s : r->seats) {
            if (s) deliver(s, room_json(r, "lobby_update", s).dump());
        }
        for (Client* s : r->spectators) deliver(s, room_json(r, "lobby_update", s).dump());
    };
    auto error = [&](const char* code) { deliver(c, json{{"op", "error"}, {"code", code}}.dump()); };
    auto leave = [&](Client* who, const char* kind) {
        Room* r = who->room;
        if (!r) return;
        for (auto& s : r->seats) {
            if (s == who) s = nullptr;
        }
        std::erase(r->spectators, who);
        who->room = nullptr;
        deliver(who, json{{"op", kind}}.dump());
        update_all(r);
    };

    if (op == "hello") {
        c->name = str(j, "display_name");
    } else if (op == "list") {
        json lobbies = json::array();
        for (auto& r : rooms_) {
            int count = 0;
            for (Client* s : r->seats) count += s ? 1 : 0;
            if (count == 0) continue;
            lobbies.push_back({{"lobby_id", r->id},
                               {"name", r->name},
                               {"game_name", r->game_name},
                               {"game_version", r->game_version},
                               {"player_count", count},
                               {"max_slots", r->max_slots},
                               {"has_password", !r->password.empty()}});
        }
        json players = json::array();
        for (auto& other : clients_) {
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
        auto r = std::make_unique<Room>();
        r->id = "L" + std::to_string(rooms_.size() + 1);
        r->name = str(j, "name");
        r->password = str(j, "password");
        r->game_name = str(j, "game_name");
        r->game_version = str(j, "game_version");
        r->max_slots = j.value("max_slots", 2);
        r->allow_spectators = j.value("allow_spectators", false);
        if (j.contains("match_caps")) r->caps = j["match_caps"];
        r->seats[0] = c;
        c->room = r.get();
        deliver(c, room_json(r.get(), "created", c).dump());
        rooms_.push_back(std::move(r));
    } else if (op == "join") {
        Room* r = nullptr;
        for (auto& each : rooms_) {
            if (each->id == str(j, "lobby_id")) r = each.get();
        }
        int free_seat = -1;
        for (int s = 0; r && s < r->max_slots; ++s) {
            if (!r->seats[s] && free_seat < 0) free_seat = s;
        }
        if (!r || !r->seats[0]) {
            error("gone");
        } else if (r->password != str(j, "password")) {
            error("bad_password");
        } else if (r->game_name != str(j, "game_name")) {
            error("game_mismatch");
        } else if (free_seat < 0) {
            error("full");
        } else {
            r->seats[free_seat] = c;
            c->room = r;
            deliver(c, room_json(r, "joined", c).dump());
            update_all(r);
        }
    } else if (op == "leave") {
        leave(c, "left");
    } else if (op == "kick") {
        Room* r = c->room;
        const int slot = j.value("slot", -1);
        if (r && r->seats[0] == c && slot > 0 && slot < 8 && r->seats[slot]) leave(r->seats[slot], "kicked");
    } else if (op == "set_ready") {
        if (Room* r = c->room) {
            for (int s = 0; s < 8; ++s) {
                if (r->seats[s] == c) r->ready[s] = j.value("ready", false);
            }
            update_all(r);
        }
    } else if (op == "set_match_caps") {
        if (Room* r = c->room; r && r->seats[0] == c) {
            r->caps = j["match_caps"];
            update_all(r);
        }
    } else if (op == "chat") {
        if (Room* r = c->room) {
            const json m{{"op", "chat"},
                         {"text", str(j, "text")},
                         {"from_player_id", c->player_id},
                         {"from", c->name},
                         {"mid", "m" + std::to_string(++r->chat_ids)}};
            for (Client* s : r->seats) {
                if (s) deliver(s, m.dump());
            }
        }
    } else if (op == "server_chat") {
        const json m{{"op", "server_chat"}, {"text", str(j, "text")}, {"from_player_id", c->player_id},
                     {"from", c->name}};
        for (auto& other : clients_) {
            if (!other->gone) deliver(other.get(), m.dump());
        }
    }
}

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
    r->seats[0] = host.get();
    host->room = r.get();
    phantoms_.push_back(std::move(host));
    const std::string id = r->id;
    rooms_.push_back(std::move(r));
    return id;
}

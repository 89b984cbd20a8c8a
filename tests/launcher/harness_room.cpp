/*
 * Keeps one netplay room in a JSON file and answers the launcher's room callbacks from it. Calls
 * that change the room go through with_room, which locks, reads, perhaps rewrites, and then caches
 * the room in s_room. The member, chat and launch getters answer from that cache, so another
 * process's change shows up only after pump, list_count or a local change has read the file again.
 * Name, role and seat count are file statics, so a process plays one member of one room at a time,
 * and harness_room_install has to set them before the callbacks are used.
 */
#include "tests/launcher/harness_room.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using Json = nlohmann::json;

std::string s_file;
std::string s_name;
bool s_host = false;
bool s_in_room = false;
// Kept per process because the file's "started" stays 1 for the other members, who each have to
// pick up the launch themselves.
bool s_launch_taken = false;
int s_seats = 2;
// Callbacks that only look at the room read this copy and take no lock.
Json s_room = Json::object();  // the file as last read

// Runs `body` on the room while the file is locked; a body returning true
// writes the room back (through a temporary file moved over it).
void with_room(const std::function<bool(Json&)>& body) {
    // The lock sits on a file of its own because the rename below replaces the room file: a lock
    // on the old file would not hold back a process that opens the new one.
    const std::string lock = s_file + ".lock";
    const int fd = open(lock.c_str(), O_CREAT | O_RDWR, 0600);
    // Without the lock the body never runs and s_room keeps its last content, so callers start
    // from a result of -1 and let the body set 0.
    if (fd < 0) return;
    flock(fd, LOCK_EX);
    std::ifstream in(s_file);
    // Parsing without exceptions turns a missing, empty or broken file into a discarded value,
    // which the next line makes an empty room.
    Json room = Json::parse(in, nullptr, false);
    if (!room.is_object()) room = Json::object();
    if (body(room)) {
        const std::string tmp = s_file + ".tmp";
        // The unnamed stream is flushed and closed at the end of this statement, so the rename
        // moves a complete file.
        std::ofstream(tmp) << room.dump(1) << "\n";
        std::rename(tmp.c_str(), s_file.c_str());
    }
    // Also runs when the body returned false; this is how refresh gets its result.
    s_room = room;
    flock(fd, LOCK_UN);
    close(fd);
}

void refresh() {
    with_room([](Json&) { return false; });
}

// Looking up "members" inserts the key when it is absent, so even a mere query may add an empty
// array to the room it is given.
Json& members(Json& room) {
    if (!room["members"].is_array()) room["members"] = Json::array();
    return room["members"];
}

// The name is the only identity in the file. The pointer leads into the room's own array and is
// valid only while that array is neither resized nor destroyed.
Json* own(Json& room) {
    for (Json& m : members(room))
        if (m.value("name", "") == s_name) return &m;
    return nullptr;
}

// The caller's own seat counts as taken. With two seats, slot 2 fails the range check even though
// nobody sits there.
bool seat_free(Json& room, int slot) {
    for (Json& m : members(room))
        if (m.value("slot", -1) == slot) return false;
    return slot >= 0 && slot < s_seats;
}

Json member(int slot, bool host) {
    return {{"slot", slot}, {"name", s_name}, {"host", host ? 1 : 0}, {"ready", 1}};
}

// `index` is the position in the member array, not the seat, so player_id and the invented latency
// shift when an earlier member leaves. Other players at index 0, 1 and 2 show 24, 34 and 44 ms,
// the local one -1.
void fill(const Json& j, int index, DorvikLauncherCNetplayMember* out) {
    out->slot = j.value("slot", -1);
    std::snprintf(out->name, sizeof out->name, "%s", j.value("name", "").c_str());
    std::snprintf(out->player_id, sizeof out->player_id, "player-%d", index);
    out->ready = j.value("ready", 0);
    out->is_host = j.value("host", 0);
    out->is_local = out->name == s_name;
    out->latency_ms = out->is_local ? -1 : 24 + 10 * index;
    out->bios_reported = out->has_retail_bios = 1;
    out->memcard_reported = 1;
    std::snprintf(out->country, sizeof out->country, "%s", out->is_host ? "SE" : "JP");
}

}  // namespace

void harness_room_install(DorvikLauncherCNetplayCallbacks& t, const std::string& file, bool host,
                          const std::string& name, int seats) {
    s_file = file;
    s_host = host;
    s_name = name;
    // Clamps to 2 through 8: 1 becomes 2 and 12 becomes 8.
    s_seats = seats < 2 ? 2 : seats > 8 ? 8 : seats;
    t.pump = [](void*) { refresh(); };
    t.list_count = [](void*) {
        refresh();
        // The host's own room is hidden from its list; a guest sees one entry while the room is
        // open.
        return int32_t{!s_host && s_room.value("open", 0) ? 1 : 0};
    };
    t.list_get = [](void*, int32_t i, DorvikLauncherCNetplayLobby* out) {
        // Answers from the copy that list_count has just refreshed, so the count comes first.
        if (i != 0 || s_host || !s_room.value("open", 0)) return int32_t{0};
        std::snprintf(out->id, sizeof out->id, "%s", "room-1");
        std::snprintf(out->name, sizeof out->name, "%s", s_room.value("name", "").c_str());
        std::snprintf(out->country, sizeof out->country, "%s", "SE");
        out->players = static_cast<int32_t>(s_room["members"].size());
        out->max_players = s_seats;
        out->latency_ms = 24;
        return int32_t{1};
    };
    t.create = [](void*, const char* room_name, char*, const char*, const DorvikLauncherCSettings*, int32_t lan,
                  int32_t) {
        with_room([&](Json& room) {
            // Replaces the whole object, so members, chat, delay and session left from an earlier
            // run of the same file are gone. The host takes seat 0.
            room = {{"open", 1}, {"name", room_name && *room_name ? room_name : "Netplay Lobby"}, {"lan", lan},
                    {"members", Json::array({member(0, true)})}, {"chat", Json::array()}, {"started", 0}};
            return true;
        });
        s_in_room = true;
        return int32_t{0};
    };
    t.join = [](void*, const char*, const char*, char*) {
        int32_t result = -1;
        with_room([&](Json& room) {
            // A name already in the room is refused, which keeps own() unambiguous.
            if (!room.value("open", 0) || own(room)) return false;
            // Seats are handed out from the top: in a room of four with the host on 0, the first
            // guest gets 3 and the next gets 2.
            for (int slot = s_seats - 1; slot >= 0; --slot) {
                if (!seat_free(room, slot)) continue;
                members(room).push_back(member(slot, false));
                result = 0;
                return true;
            }
            return false;
        });
        s_in_room = result == 0;
        return result;
    };
    t.leave = [](void*) {
        with_room([](Json& room) {
            Json& all = members(room);
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].value("name", "") == s_name) all.erase(all.begin() + static_cast<long>(i));
            // Closing the room empties the guests' lists and makes later joins fail, while the
            // remaining members stay in the file.
            if (s_host) room["open"] = 0;
            return true;
        });
        s_in_room = false;
    };
    t.in_lobby = [](void*) { return int32_t{s_in_room}; };
    t.is_host = [](void*) { return int32_t{s_host}; };
    t.lobby_max_slots = [](void*) { return int32_t{s_seats}; };
    t.member_count = [](void*) { return static_cast<int32_t>(s_room.value("members", Json::array()).size()); };
    t.member_get = [](void*, int32_t i, DorvikLauncherCNetplayMember* out) {
        const Json all = s_room.value("members", Json::array());
        if (i < 0 || i >= static_cast<int32_t>(all.size())) return int32_t{0};
        fill(all[static_cast<size_t>(i)], i, out);
        return int32_t{1};
    };
    t.seat_move_self = [](void*, int32_t slot) {
        int32_t result = -1;
        with_room([&](Json& room) {
            Json* me = own(room);
            // Moving to the seat one already holds gives -1, since seat_free finds it occupied.
            if (!me || !seat_free(room, slot)) return false;
            (*me)["slot"] = slot;
            result = 0;
            return true;
        });
        return result;
    };
    t.move_member = [](void*, int32_t from, int32_t to) {
        int32_t result = -1;
        with_room([&](Json& room) {
            if (!s_host || to < 0 || to >= s_seats) return false;
            for (Json& m : members(room)) {
                // Read before the change, and the else keeps a member just moved from being moved
                // back. With from 1 and to 3, the member on 1 goes to 3 and the one on 3 goes to
                // 1, in a single pass.
                const int slot = m.value("slot", -1);
                if (slot == from) m["slot"] = to;
                else if (slot == to) m["slot"] = from;
            }
            result = 0;
            return true;
        });
        return result;
    };
    t.set_ready = [](void*, int32_t ready) {
        with_room([&](Json& room) {
            Json* me = own(room);
            if (me) (*me)["ready"] = ready;
            return me != nullptr;
        });
        return int32_t{0};
    };
    t.input_delay_set = [](void*, int32_t d) { with_room([&](Json& room) { room["delay"] = d; return true; }); };
    t.input_prediction_set = [](void*, int32_t p) {
        with_room([&](Json& room) {
            room["prediction"] = p;
            return true;
        });
    };
    t.request_start = [](void*, const DorvikLauncherCSettings*) {
        int32_t result = -1;
        with_room([&](Json& room) {
            // Only the host can start, and not alone.
            if (!s_host || members(room).size() < 2) return false;
            room["started"] = 1;
            // A fixed number in the file gives every member the same session in fill_launch.
            room["session"] = 4242;
            result = 0;
            return true;
        });
        return result;
    };
    t.launch_pending = [](void*) { return int32_t{!s_launch_taken && s_room.value("started", 0) == 1}; };
    t.clear_launch_pending = [](void*) { s_launch_taken = true; };
    t.fill_launch = [](void*, DorvikLauncherCNetplayLaunch* out) {
        // Works on a copy because own() may add a members array; `me` points into this copy.
        Json room = s_room;
        Json* me = own(room);
        if (!me || room.value("started", 0) != 1) return int32_t{0};
        out->valid = 1;
        out->local_slot = me->value("slot", 0);
        out->input_player = out->local_slot;
        out->session_id = room.value("session", 0u);
        out->input_delay = room.value("delay", 0);
        out->input_prediction = room.value("prediction", 0);
        out->players = static_cast<int32_t>(members(room).size());
        out->session_seats = s_seats;
        return int32_t{1};
    };
    t.chat_send = [](void*, const char* text) {
        with_room([&](Json& room) {
            if (!room["chat"].is_array()) room["chat"] = Json::array();
            room["chat"].push_back({{"from", s_name}, {"text", text ? text : ""}});
            return true;
        });
        return int32_t{0};
    };
    t.chat_count = [](void*) { return static_cast<int32_t>(s_room.value("chat", Json::array()).size()); };
    t.chat_get = [](void*, int32_t i, DorvikLauncherCNetplayChatMessage* out) {
        const Json chat = s_room.value("chat", Json::array());
        if (i < 0 || i >= static_cast<int32_t>(chat.size())) return int32_t{0};
        const Json& line = chat[static_cast<size_t>(i)];
        std::snprintf(out->from, sizeof out->from, "%s", line.value("from", "").c_str());
        std::snprintf(out->text, sizeof out->text, "%s", line.value("text", "").c_str());
        out->mine = line.value("from", "") == s_name;
        // Messages are only appended, so position plus one is a stable number: the first line is
        // 1.
        out->sequence = i + 1;
        return int32_t{1};
    };
}

// One player of a LAN match, standing in for the launcher: it drives the
// netplay callback table as the launcher's pages would, with no lobby
// server, and prints what the launch record holds once the match starts.
//   np_lan_exerciser host BIND ROOM PASSWORD [hold]
//   np_lan_exerciser guest ROOM PASSWORD [ROOM_ID]
// The guest lists the LAN rooms until "LAN - ROOM" shows ("listed ..."),
// tries a wrong password ("join_wrong=..."), then joins ("join=..."). Both
// print "record ..." with the record's fields and "key=..." with the match
// key in hex (for the harness peers; a test program only).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "netplay/frontend/np_callbacks.h"
#include "netplay/frontend/np_launch.h"
#include "tests/netplay/frontend/np_exerciser.h"

extern std::string g_lnch_netplay_game_name;

namespace {

using np_exerciser::fail;
using np_exerciser::print_record;
using np_exerciser::pump_until;
using np_exerciser::T;

int fail(const char* what) {
    return fail("np_lan_exerciser", what);
}

// The listed LAN room called "LAN - <room>" (with the id `id` when given),
// or false.
bool find_room(const std::string& room, const char* id, DorvikLauncherCNetplayLobby* out) {
    const std::string name = "LAN - " + room;
    const int32_t n = T.list_count(nullptr);
    for (int32_t i = 0; i < n; ++i)
        if (T.list_get(nullptr, i, out) && name == out->name && (!id || std::strcmp(id, out->id) == 0)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const bool host = std::strcmp(argv[1], "host") == 0;
    if (host && argc < 5) return 2;
    ae_np_fill_callback_slots(0);
    g_lnch_netplay_game_name = "Exerciser";
    g_lnch_list_scope = 1;  // LAN rooms only: no lobby server here
    T.set_player_name(nullptr, host ? "Host" : "Guest");
    DorvikLauncherCSettings settings{};
    if (host) {
        char bind[96] = {};
        std::snprintf(bind, sizeof bind, "%s", argv[2]);
        const int32_t r = T.create(nullptr, argv[3], bind, argv[4], &settings, 1, 2);
        std::printf("create=%d bind=%s\n", r, bind);
        std::fflush(stdout);
        if (r != 0) return fail("create");
        if (!pump_until([] { return T.member_count(nullptr) == 2; })) return fail("no guest");
        if (T.request_start(nullptr, &settings) != 0) return fail("start");
    } else {
        DorvikLauncherCNetplayLobby room{};
        int frames = 0;
        // With ROOM_ID: that room of the list (a host in this folder shows
        // by its file as "lan:" and the endpoint it was created with).
        const char* want = argc > 4 ? argv[4] : nullptr;
        if (!pump_until([&] {
                if (frames++ % 50 == 0) T.request_list(nullptr);
                return find_room(argv[2], want, &room);
            }))
            return fail("no room listed");
        std::printf("listed id=%s name=%s players=%d\n", room.id, room.name, room.players);
        char bind[64] = {};
        std::printf("join_wrong=%d\n", T.join(nullptr, room.id, "not the password", bind));
        const int32_t r = T.join(nullptr, room.id, argv[3], bind);
        std::printf("join=%d\n", r);
        std::fflush(stdout);
        if (r != 0 || !pump_until([] { return T.in_lobby(nullptr) != 0; })) return fail("join");
    }
    if (!pump_until([] { return T.launch_pending(nullptr) == 1; })) return fail("no launch");
    DorvikLauncherCNetplayLaunch record{};
    if (T.fill_launch(nullptr, &record) != 1) return fail("fill_launch");
    print_record(record);
    // "hold": the room stays until standard input closes, as it stays
    // while the host's match runs (a guest in this folder reads the start
    // from the room file, which leaves with this process).
    if (host && argc > 5 && std::strcmp(argv[5], "hold") == 0)
        while (std::fgetc(stdin) != EOF) {
        }
    return 0;
}

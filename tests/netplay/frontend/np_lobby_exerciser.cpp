// One player of a lobby match, standing in for the launcher: it drives the
// netplay callback table against a lobby server as the launcher's pages
// would, and prints what the launch record holds once the match starts.
//   np_lobby_exerciser host URL BIND
//   np_lobby_exerciser guest URL
// Prints "bind=..." (the address written back by create or join), then,
// after the start, "record ..." with the record's fields and "key=..." with
// the match key in hex (for the harness peers; a test program only).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "host/config_layer/host_config_state.h"
#include "host/handoff/launcher_handoff.h"
#include "net/lobby/dnet_account.h"
#include "netplay/frontend/np_callbacks.h"
#include "tests/netplay/frontend/np_exerciser.h"
#include "netplay/lobby/lobby_client.h"
#include "netplay/lobby/lobby_launch.h"

namespace {

using np_exerciser::fail;
using np_exerciser::print_record;
using np_exerciser::pump_until;
using np_exerciser::T;

int fail(const char* what) {
    return fail("np_lobby_exerciser", what);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const bool host = std::strcmp(argv[1], "host") == 0;
    ae_np_fill_callback_slots(0);
    g_lnch_netplay_game_name = "Exerciser";  // as the launcher's game record gives it
    psx_lobby_set_allow_plaintext(1);  // the fake lobby serves ws://
    dnet_account_set_allow_plaintext(1);
    T.set_lobby_url(nullptr, argv[2]);
    T.set_player_name(nullptr, host ? "Host" : "Guest");
    if (T.connect(nullptr) != 0) return fail("connect");
    if (!pump_until([] { return T.connected(nullptr) != 0; })) return fail("not connected");
    DorvikLauncherCSettings settings{};
    settings.DisplayAspect = 0;
    char bind[96] = {};
    if (host) {
        std::snprintf(bind, sizeof bind, "%s", argc > 3 ? argv[3] : "");
        const int32_t r = T.create(nullptr, "Exerciser", bind, "", &settings, 0, 2);
        std::printf("create=%d bind=%s\n", r, bind);
        std::fflush(stdout);
        if (r != 0) return r == -4 ? 4 : fail("create");
        if (!pump_until([] { return T.in_lobby(nullptr) != 0; })) return fail("no room");
        T.input_delay_set(nullptr, 25);  // clamped to 20
        if (!pump_until([] { return T.member_count(nullptr) == 2; })) return fail("no guest");
        T.set_ready(nullptr, 1);
        if (!pump_until([] { return T.all_ready(nullptr) != 0; })) return fail("not all ready");
        if (T.request_start(nullptr, &settings) != 0) return fail("start");
    } else {
        // The list is asked again every half second until the host's room shows.
        int frames = 0;
        if (!pump_until([&frames] {
                if (frames++ % 50 == 0) T.request_list(nullptr);
                return T.list_count(nullptr) > 0;
            }))
            return fail("no room listed");
        DorvikLauncherCNetplayLobby room{};
        if (!T.list_get(nullptr, 0, &room)) return fail("room record");
        const int32_t r = T.join(nullptr, room.id, "", bind);
        std::printf("join=%d bind=%s\n", r, bind);
        std::fflush(stdout);
        if (r != 0 || !pump_until([] { return T.in_lobby(nullptr) != 0; })) return fail("join");
        T.set_ready(nullptr, 1);
    }
    if (!pump_until([] { return T.launch_pending(nullptr) == 1; })) return fail("no launch");
    DorvikLauncherCNetplayLaunch record{};
    if (T.fill_launch(nullptr, &record) != 1) return fail("fill_launch");
    print_record(record);
    return 0;
}

// LAN lobby datagrams are hostile input from anyone on the network: a
// hosting room hears joins, seat moves, chat, card offers and leaves; a
// joined guest hears updates, starts, chat and kicks; a browser hears
// beacons. The first byte picks the listener, the rest is the datagram. The
// host's room lives in a scratch folder and is written back as it was
// before every input.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_defaults.h"
#include "host/host_paths.h"
#include "netplay/frontend/np_lan.h"
#include "netplay/lan/lan_guest.h"
#include "netplay/lan/lan_host.h"
#include "netplay/lan/lan_proto.h"
#include "netplay/lan/lan_state.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern std::string g_lnch_netplay_game_name;

namespace {

sockaddr_in peer() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9);  // discard: replies go nowhere
    a.sin_addr.s_addr = htonl(0x7F000002u);
    return a;
}

// A room hosted on a loopback port of this process's own.
AeLanLobbyState host_room() {
    const std::filesystem::path folder = fuzz_scratch_file("quelvaron", nullptr, 0).parent_path();
    host_paths_set_executable(folder / "quelvaron");
    g_lnch_netplay_game_name = "Lan Game";
    const std::string endpoint = "127.0.0.1:" + std::to_string(30000 + ::getpid() % 20000);
    ae_np_lan_create("Den", endpoint.c_str(), "pw", nullptr, 0);
    AeLanLobbyState room;
    ae_np_read_lan_state(&room);
    return room;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const AeLanLobbyState room = host_room();
    if (size < 1 || size > size_t(kLanRecvBytes) + 1) return 0;
    // Handlers take the datagram as a NUL-terminated text of exactly its bytes.
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);
    const int length = static_cast<int>(size - 1);
    switch (data[0] % 4) {
        case 0:
            ae_np_write_lan_state(room);
            ae_np_lan_host_handle(text.data(), length, peer());
            break;
        case 1:
            ae_np_lan_guest_handle(text.data(), length);
            break;
        case 2: {
            HostLanRoom heard{};
            ae_np_lan_parse_beacon(text.data(), peer(), &heard);
            break;
        }
        default: {
            AeLanLobbyState update = room;
            std::vector<char> again = text;
            ae_np_lan_parse_velk3_update(text.data(), &update);
            ae_np_lan_parse_velk2_update(again.data(), &update);
            break;
        }
    }
    return 0;
}

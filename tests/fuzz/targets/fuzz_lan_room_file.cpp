// The LAN room file beside the executable is shared by every process of
// the machine (a host writes it, its guests on the same machine read it):
// its text is read as a room, and written back normalised.
#include <cstdint>
#include <string>

#include "host/host_paths.h"
#include "netplay/lan/lan_state.h"
#include "runtime/devices/fuzz/fuzz_scratch.h"

extern std::string g_lnch_netplay_game_name;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        const std::filesystem::path folder = fuzz_scratch_file("quelvaron", nullptr, 0).parent_path();
        host_paths_set_executable(folder / "quelvaron");
        g_lnch_netplay_game_name = "Lan Game";
        return true;
    }();
    (void)ready;
    if (size > 1 << 20) return 0;
    fuzz_scratch_file(kLanRoomFile, data, size);
    AeLanLobbyState room;
    if (ae_np_read_lan_file_state(&room)) ae_np_write_lan_state(room);
    ae_np_read_lan_state(&room);
    return 0;
}

// What the disc checks call in subsystems that are not built yet: the replay and input-route
// identity and its digest prefetch, the mod runtime's derived disc, the regional catalogue, the
// lobby's disc fingerprint and the netplay disc expectation, and the on-screen notice.
// disc_neighbour_defaults.cpp holds the stand-ins; each owner replaces its names when it lands.
#pragma once

#include "netplay/lobby/lobby_room.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/devices/disc/disc_identity.h"

extern "C" {
// ---- Save states, rewind and replays ----
void replay_session_shutdown(void);
// 0 idle, 1/2 recording (waiting, running), 3/4 playback (waiting, running).
int replay_session_state(void);
// 1 makes a running disc digest give up, 0 clears the request.
void disc_digest_cache_cancel(int flag);
void replay_digest_prefetch_start(void);

// ---- Host application core ----
void host_osd_push(const char* text, int32_t duration_ms);
}

// ---- Replay glue (file-level state of the replay code) ----
extern bool s_replay_overlay_pinned;
extern std::thread s_replay_digest_thread;
extern std::mutex s_replay_identity_mutex;
extern std::string s_replay_disc_serial;
// Both called under s_replay_identity_mutex; each drops its cached digests.
void replay_identity_set_disc(const std::string& serial, const std::string& path);
void input_route_session_set_disc(const std::string& serial, const std::string& path);

// ---- Netplay front-end ----
QuelvaronV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& image);

namespace QuelvaronV4 {
// ---- Mod runtime ----
// The private derived disc the committed mod plan mounts; empty for the stock disc.
std::filesystem::path mod_runtime_effective_disc_path();
namespace regional {
// 0 this executable serves the disc, 1 another executable of the catalogue takes over, -1 error.
int picked(const std::filesystem::path& image);
}  // namespace regional
}  // namespace QuelvaronV4

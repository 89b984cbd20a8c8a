// A launcher window for end-to-end netplay runs of the product: instead of
// a window it plays the steps of QUELVARON_TEST_NETPLAY_SCRIPT on the real
// launcher model and the host's netplay callbacks, as the lobby pages'
// buttons and frames would. Each time the host runs the launcher (the first
// start, then every rematch) it plays the next section of the file; sections
// are separated by a line "---". One step per line, fields separated by
// blanks:
//   name NAME                the player name (Player Name dialog)
//   delay N | prediction N | rollback 0/1 | spectators 0/1
//                            the room settings (Lobby Settings dialog)
//   lan_host BIND ROOM [PASS]   host a LAN room
//   lan_join ROOM [PASS]     list the LAN rooms until ROOM shows, join it
//   lobby URL                connect to the lobby server
//   lobby_host ROOM BIND     create a lobby room
//   lobby_join ROOM [BIND]   list the lobby rooms until ROOM shows, join it
//   ready                    set ready
//   members N                wait until the room holds N members, every guest ready
//   start                    the host's PLAY, pressed until the room takes it
//   launch                   wait for the match to start, then Play
//   play | quit              Play offline, or close the window
// Every wait is bounded (20 s). Each step's outcome goes to standard error
// as "scripted-netplay: ...". With QUELVARON_TEST_NETPLAY_END_TICK=N a
// match this process plays is left from the in-game menu ("Return to the
// lobby") once it reaches tick N.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/session/netplay_exit.h"
#include "launcher/dorvik_launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_launch.h"
#include "netplay/session/netplay_session.h"

extern "C" void mod_register_frame_hook(void (*hook)(void));

namespace {

constexpr int kFrames = 1250;  // 20 s of 16 ms frames
int s_run = 0;
uint32_t s_end_tick = 0;
uint32_t s_ended_session = 0;

std::vector<std::vector<std::string>> section(const char* path, int index) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> steps;
    std::string line;
    int at = 0;
    while (std::getline(in, line)) {
        if (line == "---") {
            if (at++ == index) break;
            continue;
        }
        if (at != index) continue;
        std::stringstream words(line);
        std::vector<std::string> f;
        for (std::string w; words >> w;) f.push_back(w);
        if (!f.empty()) steps.push_back(f);
    }
    return steps;
}

struct Run {
    LauncherModel* m;
    const DorvikLauncherCNetplayCallbacks* np;
    DorvikLauncherCSettings* settings;
};

void frame(const Run& r) {
    usleep(16 * 1000);
    r.np->pump(r.np->user);
    if (r.np->lobby_tick) r.np->lobby_tick(r.np->user, 1);
    if (r.np->launch_pending(r.np->user)) np_try_launch(r.m);
}

template <typename F>
bool frames_until(const Run& r, F done) {
    for (int i = 0; i < kFrames && !r.m->exit_request; ++i) {
        if (done()) return true;
        frame(r);
    }
    return done();
}

// The room holds `n` members and every guest among them is there (ready).
bool all_present(const Run& r, int32_t n) {
    if (r.np->member_count(r.np->user) != n) return false;
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCNetplayMember mb{};
        if (!r.np->member_get(r.np->user, i, &mb)) return false;
        if (!mb.is_host && !mb.is_spectator && !mb.ready) return false;
    }
    return true;
}

void print_members(const Run& r) {
    std::string names;
    const int32_t n = r.np->member_count(r.np->user);
    for (int32_t i = 0; i < n; ++i) {
        DorvikLauncherCNetplayMember mb{};
        if (r.np->member_get(r.np->user, i, &mb)) names += (names.empty() ? "" : ", ") + std::string(mb.name);
    }
    std::fprintf(stderr, "scripted-netplay: members %s\n", names.c_str());
}

bool find_room(const Run& r, const std::string& name, DorvikLauncherCNetplayLobby* out) {
    const int32_t n = r.np->list_count(r.np->user);
    for (int32_t i = 0; i < n; ++i)
        if (r.np->list_get(r.np->user, i, out) && name == out->name) return true;
    return false;
}

bool join(const Run& r, const std::string& shown, const std::string& password, const std::string& bind_text = "") {
    DorvikLauncherCNetplayLobby room{};
    int asked = 0;
    const bool listed = frames_until(r, [&] {
        if (asked++ % 30 == 0) r.np->request_list(r.np->user);
        return find_room(r, shown, &room);
    });
    if (!listed) {
        const int32_t n = r.np->list_count(r.np->user);
        std::fprintf(stderr, "scripted-netplay: %s not listed among %d room(s)\n", shown.c_str(), n);
        for (int32_t i = 0; i < n; ++i)
            if (r.np->list_get(r.np->user, i, &room)) std::fprintf(stderr, "scripted-netplay:   %s\n", room.name);
        return false;
    }
    char bind[96] = {};
    std::snprintf(bind, sizeof bind, "%s", bind_text.c_str());
    // -3: the host did not answer in time (its probe and join waits are short);
    // on a loaded machine a player would press Join again.
    int32_t joined = -3;
    for (int attempt = 0; attempt < 4 && joined == -3; ++attempt) {
        joined = r.np->join(r.np->user, room.id, password.c_str(), bind);
        if (joined == -3) std::fprintf(stderr, "scripted-netplay: join %s -> -3, again\n", room.id);
    }
    if (joined != 0) {
        const char* e = r.np->last_error(r.np->user);
        std::fprintf(stderr, "scripted-netplay: join %s -> %d %s\n", room.id, joined, e ? e : "");
        return false;
    }
    return frames_until(r, [&] { return r.np->in_lobby(r.np->user) != 0; });
}

bool host_room(const Run& r, const std::string& room, const std::string& bind_text, const std::string& password,
               int32_t kind) {
    char bind[96] = {};
    std::snprintf(bind, sizeof bind, "%s", bind_text.c_str());
    if (r.np->create(r.np->user, room.c_str(), bind, password.c_str(), r.settings, kind, 2) != 0) return false;
    return frames_until(r, [&] { return r.np->in_lobby(r.np->user) != 0; });
}

// One step; -1 goes on, otherwise the window's result.
int32_t step(const Run& r, const std::vector<std::string>& f, bool* ok) {
    const DorvikLauncherCNetplayCallbacks* np = r.np;
    void* u = np->user;
    const std::string& w = f[0];
    const std::string a = f.size() > 1 ? f[1] : "";
    const std::string b = f.size() > 2 ? f[2] : "";
    const std::string c = f.size() > 3 ? f[3] : "";
    *ok = true;
    if (w == "name") np->set_player_name(u, a.c_str());
    else if (w == "delay") np->input_delay_set(u, std::atoi(a.c_str()));
    else if (w == "prediction") np->input_prediction_set(u, std::atoi(a.c_str()));
    else if (w == "rollback") np->rollback_set(u, std::atoi(a.c_str()));
    else if (w == "spectators") np->allow_spectators_set(u, std::atoi(a.c_str()));
    else if (w == "lan_host") {
        np->list_scope_set(u, 1);  // the LAN / Direct IP page
        *ok = host_room(r, b, a, c, 1);
    } else if (w == "lan_join") {
        np->list_scope_set(u, 1);
        *ok = join(r, "LAN - " + a, b);
    } else if (w == "lobby") {
        np->list_scope_set(u, 2);  // the lobby server's page
        np->set_lobby_url(u, a.c_str());
        *ok = np->connect(u) == 0 && frames_until(r, [&] { return np->connected(u) != 0; });
    } else if (w == "lobby_host") *ok = host_room(r, a, b, "", 0);
    else if (w == "lobby_join") *ok = join(r, a, "", b);
    else if (w == "ready") *ok = np->set_ready(u, 1) == 0;
    else if (w == "members") {
        *ok = frames_until(r, [&] { return all_present(r, std::atoi(a.c_str())); });
        if (*ok) print_members(r);
    }
    else if (w == "start") {
        int tries = 0;  // PLAY again every half second until the room takes it
        *ok = frames_until(r, [&] { return tries++ % 30 == 0 && np->request_start(u, r.settings) == 0; });
    }
    else if (w == "launch") {
        *ok = frames_until(r, [&] { return r.m->exit_request != 0; });
        if (!*ok) std::fprintf(stderr, "scripted-netplay: no launch: %s\n", r.m->np_status);
        return *ok ? 0 : 1;
    } else if (w == "play") return 0;
    else if (w == "quit") return 1;
    else *ok = false;
    return -1;
}

// The in-game menu's "Return to the lobby", once the match reaches the tick.
void end_match_hook() {
    if (!psx_netplay_active() || psx_netplay_is_resimulating()) return;
    const uint32_t session = static_cast<uint32_t>(s_run);
    if (s_ended_session == session || psx_netplay_sim_tick() < s_end_tick) return;
    s_ended_session = session;
    std::fprintf(stderr, "scripted-netplay: leaving the match at tick %u\n", psx_netplay_sim_tick());
    netplay_soft_exit("menu_to_frontend");
}

}  // namespace

extern "C" {

int32_t __wrap_dorvik_launcher_run_window(const char*, DorvikLauncherCSettings* settings,
                                          const DorvikLauncherCGameInfo* info, const void*, const char* media_path,
                                          char* path_out, int32_t path_out_size) {
    const char* script = std::getenv("QUELVARON_TEST_NETPLAY_SCRIPT");
    if (!script || !info) return 2;
    if (s_run == 0) {
        if (const char* end = std::getenv("QUELVARON_TEST_NETPLAY_END_TICK")) {
            s_end_tick = static_cast<uint32_t>(std::strtoul(end, nullptr, 10));
            if (s_end_tick) mod_register_frame_hook(end_match_hook);
        }
    }
    const std::vector<std::vector<std::string>> steps = section(script, s_run++);
    std::unique_ptr<LauncherModel> model(new LauncherModel());
    LauncherModel* m = model.get();
    launcher_model_init(m, settings, info, media_path);
    if (path_out && path_out_size > 0) path_out[0] = '\0';
    const Run r{m, m->netplay, settings};
    int32_t result = 1;
    if (!r.np) std::fprintf(stderr, "scripted-netplay: this game offers no netplay\n");
    for (const std::vector<std::string>& f : steps) {
        if (!r.np) break;
        bool ok = true;
        const int32_t done = step(r, f, &ok);
        std::fprintf(stderr, "scripted-netplay: run %d %s -> %d\n", s_run, f[0].c_str(), ok ? 1 : 0);
        if (r.m->exit_request && done < 0) {
            std::fprintf(stderr, "scripted-netplay: the match started during %s\n", f[0].c_str());
            result = 0;
            break;
        }
        if (!ok) break;
        if (done >= 0) {
            result = done;
            break;
        }
    }
    if (result != 0) std::memset(&m->settings.NetplayLaunch, 0, sizeof m->settings.NetplayLaunch);
    launcher_model_commit(m, settings);
    if (result == 0 && path_out && path_out_size > 0)
        std::snprintf(path_out, static_cast<size_t>(path_out_size), "%s", launcher_model_effective_rom_path(m));
    return result;
}

}  // extern "C"

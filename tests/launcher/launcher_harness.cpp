// Runs the launcher window once for a PlayStation title, as the host does,
// with the settings files in the working folder; exits with the entry
// point's result (0 Play, 1 closed, 2 window failed). The launcher's own
// environment variables (RUV_SCRIPT, RUV_SMOKE_FRAMES, ...) drive it.
//
// QUELVARON_HARNESS_SCENARIO names a JSON file that fills the host's side:
//   {"title", "media", "locked", "netplay", "artwork_folder", "game_dir",
//    "discs": [{"path", "label"}],
//    "verdicts": {"<file name>": {"serial", "region", "iso", "verdict",
//                 "tracks", "tracks_ok", "track_note", "serial_state",
//                 "required_serial"}},
//    "bios": {"name", "usable", "message"},
//    "memcards": ["<card 1 path>", "<card 2 path>"],
//    "cards": {"<file name>": <15-bit block mask>},
//    "provider": {"commit": "ok" | "fail" | "throw", "error"},
//    "setup": {"toolchain": <installed>, "steps": [<fractions of each job>]},
//    "assist": <the PlayStation host's four shortcuts and fast-forward range>,
//    "pad": <a virtual gamepad with instance 42 for player 1>,
//    "netplay_table": {"account_state", "handle", "lobbies": [{"name",
//                      "country", "kind", "locked", "latency", "estimated"}],
//                      "online": [{"name", "country", "self"}],
//                      "addresses": ["<this machine's address>"],
//                      "room": {"file", "host", "name", "seats"},
//                      "room_settings": {"host", "address", "public_ip",
//                      "relay", "plan": [{"id", "name", "installed",
//                      "status", "builtin"}]},
//                      "lan": true}}
// ("lan", in launcher_lan_harness only: the host program's own netplay
// callbacks, LAN rooms only)
// ("room" shares one lobby room between harness processes through its
// file, see harness_room.h; "room_settings" seats the player in a room of
// its own for the room's dialogs; "fp" of a verdict is the disc's fingerprint)
// ("bios" "name": "" means no named system file; "setup" makes the
// harness a setup host whose generated sources are missing: the build
// tools install and Generate run as jobs that report each fraction of
// "steps" a third of a second apart; Generate hands back the disc it got),
// and ("game_dir" stands for the executable's folder: sidecars and saves/), and
// QUELVARON_HARNESS_LOG names the JSON log written at the end: the
// result, the media chosen, the disc checks and the provider's commits.
#include <SDL3/SDL.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launcher/dorvik_launcher.h"
#include "launcher/shell/launcher_dialogs.h"
#include "launcher/shell/launcher_entry.h"
#include "tests/fakes/launcher/netplay_table_fake.h"
#include "tests/fakes/launcher/psx_assist_info.h"
#include "tests/host/input/virtual_pad.h"
#include "tests/launcher/harness_room.h"
#ifdef QUELVARON_HARNESS_LAN
#include "netplay/frontend/np_callbacks.h"
extern std::string g_lnch_netplay_game_name;
#endif

// The launcher's loop draws a frame whenever an event comes or 16 ms pass
// without one. The person runs (launcher_person.sh) set
// QUELVARON_HARNESS_IDLE_MS to wait longer for an event: their steps wait for
// what the window shows and for frames counted, not for a number of frames a
// second, and each idle frame drawn by llvmpipe is CPU the other tests of
// the run need. An event still wakes the loop at once.
extern "C" bool __real_SDL_WaitEventTimeout(SDL_Event* event, Sint32 timeout_ms);
extern "C" bool __wrap_SDL_WaitEventTimeout(SDL_Event* event, Sint32 timeout_ms) {
    static const Sint32 idle_ms = [] {
        const char* v = std::getenv("QUELVARON_HARNESS_IDLE_MS");
        const long ms = v ? std::strtol(v, nullptr, 10) : 0;
        return static_cast<Sint32>(ms > 0 && ms <= 1000 ? ms : 0);
    }();
    return __real_SDL_WaitEventTimeout(event, timeout_ms >= 0 && idle_ms > timeout_ms ? idle_ms : timeout_ms);
}

// QUELVARON_HARNESS_FRAMES names a file that holds the number of frames
// presented so far, rewritten after each one: a person run's wait for a
// still picture counts frames drawn unchanged, not the time between two
// screen dumps, in which a starved harness may have drawn nothing at all.
extern "C" bool __real_SDL_GL_SwapWindow(SDL_Window* window);
extern "C" bool __wrap_SDL_GL_SwapWindow(SDL_Window* window) {
    static const char* const path = std::getenv("QUELVARON_HARNESS_FRAMES");
    static const std::string temp = path ? std::string(path) + ".new" : std::string();
    static uint64_t presented = 0;
    const bool ok = __real_SDL_GL_SwapWindow(window);
    if (path && *path) {
        ++presented;
        // Replaced whole, so a reader never sees it half written.
        if (std::FILE* f = std::fopen(temp.c_str(), "w")) {
            std::fprintf(f, "%llu\n", static_cast<unsigned long long>(presented));
            if (std::fclose(f) == 0) std::rename(temp.c_str(), path);
        }
    }
    return ok;
}

namespace {

using Json = nlohmann::json;

Json s_scene = Json::object();
Json s_log = {{"verify_calls", 0}, {"commits", Json::array()}};
std::deque<std::string> s_keep;  // texts the game info points into (never moved)
std::vector<DorvikLauncherCDisc> s_discs;

const char* keep(const std::string& s) {
    s_keep.push_back(s);
    return s_keep.back().c_str();
}

std::string base_name(const char* path) {
    const std::string p = path ? path : "";
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

int verify(const char* path, DorvikLauncherCDiscVerify* out) {
    s_log["verify_calls"] = s_log["verify_calls"].get<int>() + 1;
    const Json& all = s_scene.value("verdicts", Json::object());
    const auto it = all.find(base_name(path));
    if (it == all.end()) return 0;
    const Json& v = *it;
    std::snprintf(out->serial, sizeof out->serial, "%s", v.value("serial", "").c_str());
    std::snprintf(out->region, sizeof out->region, "%s", v.value("region", "").c_str());
    out->iso = v.value("iso", 1);
    out->verdict = v.value("verdict", 1);
    out->tracks = v.value("tracks", 0);
    out->netplay_ok = v.value("tracks_ok", 0);
    std::snprintf(out->toc_fingerprint, sizeof out->toc_fingerprint, "%s", v.value("fp", "").c_str());
    std::snprintf(out->note, sizeof out->note, "%s", v.value("track_note", "").c_str());
    out->serial_state = v.value("serial_state", 1);
    std::snprintf(out->expected, sizeof out->expected, "%s", v.value("required_serial", "").c_str());
    return 1;
}

int bios(const char*, DorvikLauncherCBiosVerify* out) {
    const Json& b = s_scene.value("bios", Json::object());
    out->usable = b.value("usable", 1);
    std::snprintf(out->message, sizeof out->message, "%s", b.value("message", "").c_str());
    return 1;
}

// A missing card file is inspected as empty, as the host does.
int inspect_card(const char* path, DorvikLauncherCMemcard* out) {
    const Json& cards = s_scene.value("cards", Json::object());
    const auto it = cards.find(base_name(path));
    const int mask = it == cards.end() ? 0 : it->get<int>();
    for (int i = 0; i < 15; ++i) {
        out->blocks[i] = (mask >> i) & 1;
        out->count += out->blocks[i];
    }
    return 1;
}

std::atomic<bool> s_toolchain{false};

void run_steps(DorvikLauncherProgressFn progress, void* user, const char* text) {
    for (const Json& f : s_scene["setup"].value("steps", Json::array({0.5}))) {
        if (progress) progress(user, f.get<float>(), text);
        std::this_thread::sleep_for(std::chrono::milliseconds(330));
    }
}

int toolchain_ready() {
    return s_toolchain.load() ? 1 : 0;
}

int ensure_toolchain(int32_t, const char*, char*, size_t, DorvikLauncherProgressFn progress, void* user) {
    run_steps(progress, user, "Installing the portable toolchain\xE2\x80\xA6");
    s_toolchain = true;
    return 1;
}

int generate(const char* disc, char* out, size_t size, char*, size_t, DorvikLauncherProgressFn progress, void* user) {
    s_log["generates"].push_back(disc ? disc : "");
    run_steps(progress, user, "Generating game sources\xE2\x80\xA6");
    std::snprintf(out, size, "%s", disc ? disc : "");
    return 1;
}

void setup_host(DorvikLauncherCGameInfo& info) {
    s_toolchain = s_scene["setup"].value("toolchain", false);
    info.offers_setup = 1;
    info.setup_required = 1;
    info.bios_prepare_offered = 1;
    info.toolchain_offered = 1;
    info.toolchain_required = 1;
    info.toolchain_is_ready = toolchain_ready;
    info.ensure_toolchain = ensure_toolchain;
    info.prepare_generate = generate;
    s_log["generates"] = Json::array();
}

// A connected lobby server with the scene's lobbies and players.
FakeNetplay s_netplay;
DorvikLauncherCNetplayCallbacks s_netplay_table{};

// The player sits in a room: hosting or not, a direct room's address or
// the server's relay line, and the room's mod plan.
void load_room(const Json& r) {
    s_netplay.is_host = r.value("host", 1);
    s_netplay.external_ip = r.value("public_ip", "");
    s_netplay.relay_line = r.value("relay", "");
    s_netplay.relay_result = s_netplay.relay_line.empty() ? 0 : 1;
    for (const Json& j : r.value("plan", Json::array())) {
        DorvikLauncherCNetplayLobbyMod& mod =
            s_netplay.plan_mod(j.value("id", "").c_str(), j.value("name", "").c_str(), j.value("installed", 0) != 0,
                               "", j.value("status", "").c_str());
        mod.builtin = j.value("builtin", 0);
        if (!mod.installed) ++s_netplay.mods_missing;
    }
    s_netplay.room_table(s_netplay_table);
    LauncherNetDialogs& d = launcher_net_dialogs();
    const std::string address = r.value("address", "");
    d.lan_room = !address.empty();
    std::snprintf(d.lan_address, sizeof d.lan_address, "%s", address.c_str());
}

void load_netplay(const Json& t, DorvikLauncherCGameInfo& info) {
    s_netplay.connected = 1;
    s_netplay.account_available = 1;
    s_netplay.account_state = t.value("account_state", 0);
    s_netplay.handle = t.value("handle", "");
    for (const Json& j : t.value("lobbies", Json::array())) {
        DorvikLauncherCNetplayLobby l{};
        std::snprintf(l.id, sizeof l.id, "lobby-%zu", s_netplay.lobbies.size());
        std::snprintf(l.name, sizeof l.name, "%s", j.value("name", "").c_str());
        std::snprintf(l.country, sizeof l.country, "%s", j.value("country", "").c_str());
        l.kind = j.value("kind", 0);
        l.locked = j.value("locked", 0);
        l.latency_ms = j.value("latency", -1);
        l.latency_estimated = j.value("estimated", 0);
        l.players = 1;
        l.max_players = 2;
        s_netplay.lobbies.push_back(l);
    }
    for (const Json& j : t.value("online", Json::array())) {
        DorvikLauncherCNetplayOnlinePlayer p{};
        std::snprintf(p.name, sizeof p.name, "%s", j.value("name", "").c_str());
        std::snprintf(p.country, sizeof p.country, "%s", j.value("country", "").c_str());
        std::snprintf(p.account, sizeof p.account, "acct-%zu", s_netplay.online.size());
        p.self = j.value("self", 0);
        s_netplay.online.push_back(p);
    }
    for (const Json& j : t.value("addresses", Json::array())) {
        DorvikLauncherCNetplayLocalAddress a{};
        std::snprintf(a.address, sizeof a.address, "%s", j.get<std::string>().c_str());
        std::snprintf(a.adapter, sizeof a.adapter, "%s", "lo");
        s_netplay.addresses.push_back(a);
    }
    s_netplay_table = s_netplay.table();
#ifdef QUELVARON_HARNESS_LAN
    if (t.value("lan", false)) {
        // The host program's own table: LAN rooms only, no lobby server.
        ae_np_fill_callback_slots(0);
        g_lnch_list_scope = 1;
        g_lnch_netplay_game_name = "Quelvaron Test";
        info.netplay_available = 1;
        info.netplay = &g_lnch_netplay_callbacks;
        const std::string name = t.value("room", Json::object()).value("name", "");
        if (!name.empty() && g_lnch_netplay_callbacks.set_player_name)
            g_lnch_netplay_callbacks.set_player_name(nullptr, name.c_str());
        return;
    }
#endif
    if (t.contains("room")) {
        const Json& r = t["room"];
        s_netplay.room_lan = s_netplay.room_online = r.value("seats", 2);
        harness_room_install(s_netplay_table, r.value("file", "room.json"), r.value("host", false),
                             r.value("name", "Player"), r.value("seats", 2));
    }
    if (t.contains("room_settings")) load_room(t["room_settings"]);
    info.netplay_available = 1;
    info.netplay = &s_netplay_table;
}

int32_t commit(void*, const char* path) {
    s_log["commits"].push_back(path ? path : "");
    const std::string mode = s_scene.value("provider", Json::object()).value("commit", "ok");
    if (mode == "throw") throw std::runtime_error("provider threw");
    return mode == "ok" ? 1 : 0;
}

const char* provider_error(void*) {
    static std::string e;
    e = s_scene.value("provider", Json::object()).value("error", "");
    return e.c_str();
}

// A virtual gamepad with instance id 42, the pad the launcher's script
// commands "padbutton:" and "padaxis:" speak for (pads attached before it
// are let go), with player 1 set to play on a gamepad.
void attach_pad_42(DorvikLauncherCSettings& settings) {
    if (!SDL_Init(SDL_INIT_GAMEPAD)) return;
    for (int i = 0; i < 64; ++i) {
        const SDL_JoystickID id = attach_virtual_pad("Person Pad");
        if (id == 42 || id == 0) break;
        SDL_DetachVirtualJoystick(id);
        if (id > 42) {
            std::fprintf(stderr, "[harness] no virtual pad got instance 42\n");
            break;
        }
    }
    settings.SourceP[0] = 2;
}

void load_scene(DorvikLauncherCGameInfo& info, DorvikLauncherCModProvider& mods, DorvikLauncherCSettings& settings,
                const char** media) {
    const char* path = std::getenv("QUELVARON_HARNESS_SCENARIO");
    if (!path || !*path) return;
    std::ifstream in(path);
    s_scene = Json::parse(in, nullptr, false);
    if (!s_scene.is_object()) {
        std::fprintf(stderr, "[harness] scenario %s is not a JSON object\n", path);
        s_scene = Json::object();
        return;
    }
    info.title = keep(s_scene.value("title", "Quelvaron Test"));
    info.media_noun = "Disc";
    info.verify_disc = verify;
    info.inspect_memcard = inspect_card;
    info.media_locked = s_scene.value("locked", 0);
    info.offers_start_from = 1;
    info.offers_bindings_card = 1;  // as the PlayStation host offers it
    if (s_scene.contains("game_dir")) launcher_set_executable_dir(s_scene["game_dir"].get<std::string>().c_str());
    if (s_scene.contains("artwork_folder")) info.artwork_folder = keep(s_scene["artwork_folder"].get<std::string>());
    if (s_scene.value("netplay", false)) info.netplay_available = 1;
    if (s_scene.contains("netplay_table")) {
        load_netplay(s_scene["netplay_table"], info);
        const std::string name = s_scene["netplay_table"].value("room", Json::object()).value("name", "");
        std::snprintf(settings.PlayerName, sizeof settings.PlayerName, "%s", name.c_str());
    }
    for (const Json& d : s_scene.value("discs", Json::array()))
        s_discs.push_back({0, keep(d.value("label", "")), keep(d.value("path", ""))});
    if (!s_discs.empty()) {
        info.discs = s_discs.data();
        info.disc_count = static_cast<int32_t>(s_discs.size());
    }
    if (s_scene.contains("bios")) {
        info.offers_bios_choice = 1;
        info.verify_bios = bios;
        const std::string name = s_scene["bios"].value("name", "SCPH1001.BIN");
        info.bios_file_name = name.empty() ? nullptr : keep(name);
    }
    if (s_scene.value("assist", false)) fake_psx_assist_info(info);
    if (s_scene.value("pad", false)) attach_pad_42(settings);
    if (s_scene.contains("setup")) setup_host(info);
    if (s_scene.contains("provider")) {
        mods.commit = commit;
        mods.error = provider_error;
        info.mods = &mods;
    }
    int slot = 0;
    for (const Json& card : s_scene.value("memcards", Json::array())) {
        if (slot > 1 || !card.is_string()) break;
        std::snprintf(settings.MemcardPath[slot], sizeof settings.MemcardPath[slot], "%s",
                      card.get<std::string>().c_str());
        settings.MemcardEnabled[slot++] = 1;
    }
    if (s_scene.contains("media")) *media = keep(s_scene["media"].get<std::string>());
}

}  // namespace

int main(int argc, char** argv) {
    DorvikLauncherCGameInfo info{};
    info.title = "Quelvaron Test";
    info.system_name = "PLAYSTATION";
    info.system_id = "psx";
    info.settings_file_path = "config.ini";
    info.keybinds_path = "keybinds.ini";
    if (argc > 1 && argv[1][0]) info.credits_text = argv[1];
    static DorvikLauncherCModProvider mods{};
    static DorvikLauncherCSettings settings{};
    const char* media = "";
    load_scene(info, mods, settings, &media);
    char out[1024] = "";
    const int32_t result = dorvik_launcher_run_window("Quelvaron", &settings, &info, nullptr, media, out, sizeof out);
    std::fprintf(stderr, "[harness] result=%d\n", result);
    if (const char* log = std::getenv("QUELVARON_HARNESS_LOG")) {
        s_log["result"] = result;
        s_log["media"] = out;
        const DorvikLauncherCNetplayLaunch& l = settings.NetplayLaunch;
        s_log["launch"] = {{"valid", l.valid}, {"local_slot", l.local_slot}, {"session_id", l.session_id},
                           {"input_delay", l.input_delay}, {"input_prediction", l.input_prediction}};
        std::ofstream(log) << s_log.dump(2) << "\n";
    }
    return result;
}

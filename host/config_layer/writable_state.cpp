// The folder that holds the memory cards and the other writable state, the
// game's option fields armed for persistence there, and the mod store.
#include <climits>
#include <cstdio>
#include <exception>
#include <system_error>

#include "config/game_options.h"
#include "host/command_line.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/user_settings_apply.h"
#include "host/host_paths.h"
#include "host/host_refusal.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace {

HostConfigDumpHook s_dump_hook = nullptr;

// Saturates where a plain cast would wrap: 4294967296 becomes 2147483647, not 0.
int32_t clamped_i32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

bool plain_file_name(const std::string& id) {
    // "." and ".." consist of permitted characters and would pass the loop below, so they are
    // refused by name. Slashes, backslashes, colons and spaces fail in the loop.
    if (id.empty() || id == "." || id == "..") return false;
    for (const char ch : id) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                        ch == '_' || ch == '.' || ch == '-';
        if (!ok) return false;
    }
    return true;
}

// -1, or 1 when a folder named on the command line cannot be made.
int settle_memcard_folder(HostStartupOptions* o) {
    HostStartupConfig& c = o->config;
    if (o->memcard_dir) {
        const fs::path folder = host_memcard_dir_argument(o->memcard_dir);
        // Card paths taken from settings.toml would otherwise still point outside the folder named
        // on the command line.
        c.card1.clear();
        c.card2.clear();
        const uint32_t seq = host_player_message_seq();
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "quelvaron: cannot create --memcard-dir %s: %s\n", folder.c_str(),
                         ec.message().c_str());
            return refuse_start(
                "memcard_dir", "Save folder could not be created",
                "The folder for memory cards could not be created, so the game cannot start.\n\n" +
                    folder.string() + "\n\n" + ec.message(),
                seq);
        }
        // Set only once the folder exists, so a refused start leaves the earlier memcard_dir in
        // place.
        c.memcard_dir = folder;
        std::printf("quelvaron: CLI writable-state directory = %s\n", folder.c_str());
    }
    // Reached with an empty path when neither the command line nor the settings named a folder. A
    // folder from settings.toml is used as it stands and is not created here.
    if (c.memcard_dir.empty()) {
        // The player's own data folder, made now: a card or a save state
        // that cannot be written there says so when it is written.
        c.memcard_dir = host_user_dir_for(c.exe_dir, HostUserKind::Data);
        std::string why;
        if (!plat_mkdirs(c.memcard_dir.string(), &why))
            std::fprintf(stderr, "quelvaron: cannot create the save folder %s: %s\n", c.memcard_dir.c_str(),
                         why.c_str());
    }
    return -1;
}

// Turns the option list into parallel arrays in which one index means one option throughout. Needs
// memcard_dir to be settled, as the options file is placed in it.
void arm_game_options(HostStartupConfig& c) {
    std::vector<QuelvaronV4::GameOption> options;
    try {
        options = QuelvaronV4::load_game_options(c.game_config.parent_path() / "game_options.toml");
    } catch (const std::exception& e) {
        // A file that cannot be loaded costs only the saving of options; the start goes on.
        std::fprintf(stderr, "quelvaron: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (options.empty()) return;
    std::vector<uint32_t> addresses;
    std::vector<uint8_t> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> minimums;
    std::vector<int32_t> maximums;
    std::vector<uint32_t> store_sites;
    for (const QuelvaronV4::GameOption& option : options) {
        // A zero address means the option has no store site. This list can therefore be shorter
        // than the others, does not share their index and is passed with its own count.
        if (option.init_store_pc) store_sites.push_back(option.init_store_pc);
        addresses.push_back(option.addr);
        sizes.push_back(static_cast<uint8_t>(option.size));
        // These pointers reach into the strings of options, so that vector must not change or go
        // away while names is in use.
        names.push_back(option.name.c_str());
        // An option without a range gets the whole int32 span, so the limits exclude nothing.
        minimums.push_back(option.has_range ? clamped_i32(option.min) : INT32_MIN);
        maximums.push_back(option.has_range ? clamped_i32(option.max) : INT32_MAX);
    }
    c.game_options_file = c.memcard_dir / host_game_options_file_name(c.game_id);
    const int32_t count = static_cast<int32_t>(options.size());
    game_options_configure(c.game_options_file.c_str(), addresses.data(), sizes.data(), names.data(),
                           minimums.data(), maximums.data(), count);
    game_options_set_store_sites(store_sites.data(), static_cast<int32_t>(store_sites.size()));
    std::printf("quelvaron: game options persistence armed (%d field(s)) -> %s\n", count,
                c.game_options_file.c_str());
}

// A mod store whose saved choices cannot be read opens without them: the
// file is kept aside for the player, who is told once, and the game starts
// without mods rather than not at all.
void open_mod_store(const HostStartupConfig& c) {
    const fs::path mods = c.exe_dir / "mods";
    std::string error;
    if (QuelvaronV4::mod_runtime_initialize(mods, c.game_id, c.entry_pc, c.exe, error)) return;
    const fs::path state = mods / "state.toml";
    // A match at position 0 is a starts-with test: only an error that opens with the path of
    // state.toml blames that file. Other failures must not move the player's choices aside.
    if (error.rfind(state.string() + ": ", 0) == 0) {
        const bool moved = host_set_broken_file_aside(state);
        launcher_warning(
            "Mod choices ignored",
            "The saved mod choices could not be read, so this run starts without mods.\n\n" + error + "\n\n" +
                (moved ? "The broken file was preserved as:\n" + state.string() + ".bad"
                       : "The broken file was left at:\n" + state.string()) +
                "\n\nChoose your mods again in the launcher's Mods view (a fresh state.toml will be "
                "written), or mend the file and put it back.");
        // The second attempt makes sense only with the broken file out of the way; otherwise it
        // would meet the same file again. It also refills error, so the line below reports the
        // later failure.
        if (moved && QuelvaronV4::mod_runtime_initialize(mods, c.game_id, c.entry_pc, c.exe, error)) return;
    }
    std::fprintf(stderr, "quelvaron: mods unavailable: %s\n", error.c_str());
}

}  // namespace

std::string host_game_options_file_name(const std::string& game_id) {
    // The id "abc-1" gives "abc-1.options", while "../x" or an empty id gives "game.options".
    return (plain_file_name(game_id) ? game_id : std::string("game")) + ".options";
}

int host_prepare_writable_state(HostStartupOptions* o) {
    HostStartupConfig& c = o->config;
    const int rc = settle_memcard_folder(o);
    // -1 means go on, so another value is an exit code and ends the start before options or mods
    // are touched.
    if (rc != -1) return rc;
    if (!c.game_config.empty()) arm_game_options(c);
    // Returns nothing on purpose of the flow here: a mod failure is reported but does not change
    // the exit code.
    open_mod_store(c);
    return -1;
}

void host_config_set_dump_hook(HostConfigDumpHook hook) {
    s_dump_hook = hook;
}

int host_user_settings_load(HostStartupOptions* options) {
    host_apply_user_settings(options);
    const int rc = host_prepare_writable_state(options);
    // The hook sees the options only after settings, save folder, game options and mods are done,
    // and is skipped on a refused start.
    if (rc == -1 && s_dump_hook) s_dump_hook(*options);
    return rc;
}

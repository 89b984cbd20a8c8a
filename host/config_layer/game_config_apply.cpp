/*
 * Chooses the game.toml for this start, loads it and spreads the parsed record over process
 * globals, the start-up options and the setters of the runtime parts. host_game_config_load drives
 * it: host_choose_game_config yields a path, the loader turns that into a GameConfig, and
 * apply_game_config runs the apply steps in order. The int results of these steps share one
 * convention: -1 means go on, another value is the exit code and is handed up unchanged. In the
 * idle-skip, cycle-scale and overlay-floor steps an environment variable wins over the file's
 * value.
 */
#include "host/config_layer/game_config_apply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "config/overlay_config_hash.h"
#include "config/settings_writer.h"
#include "host/command_line.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/frame/host_time.h"
#include "host/host_paths.h"
#include "host/input/pad_sampling.h"
#include "host/process_state/process_state.h"
#include "host/start_refusal.h"
#include "platform/plat_env.h"
#include "runtime/execution/overlay/game_code.h"
#include "runtime/execution/scheduler.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/cpu_timing.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/gte/gte_hooks.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/memory_access.h"
#include "runtime/state/state_identity.h"
#include "setup/disc/disc_content.h"
#include "setup/disc/disc_roster.h"
#include "setup/setup_neighbours.h"

namespace fs = std::filesystem;
using QuelvaronV4::GameConfig;
using QuelvaronV4::RuntimeConfig;

namespace {

// Drops the top three address bits, so the cached and uncached views of guest memory compare as
// one physical address: 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysical = 0x1FFFFFFFu;
// A floor below 64 KiB would put the BIOS work area among the overlays.
constexpr uint32_t kLowestFloor = 0x10000u;
// A non-zero result under this mask means a physical address of at least 0x10000: 0x80090000
// leaves 0x00090000 and is taken as a floor, 0x8000F000 leaves 0 and is ignored.
constexpr uint32_t kFloorBits = 0x1FFF0000u;
// The 64 hex digits of a SHA-256 and the terminating zero.
constexpr size_t kDigestText = 65;

// A relative path the player gives is looked for from the executable's
// folder, not the working folder.
fs::path anchored_game_config(const fs::path& path) {
    if (QuelvaronV4::host_path_is_absolute(path)) return path;
    const fs::path found = resolve_existing_runtime_path(path.c_str(), host_program_path());
    // When the search finds nothing the path goes back as given, so a later load error names what
    // the player typed.
    return found.empty() ? path : found;
}

// Records the failure in three places: stderr, the start refusal and the exit origin of the crash
// trace. The returned 1 becomes the exit code through host_game_config_load.
int refuse_unreadable(const fs::path& path, const char* what) {
    std::fprintf(stderr, "quelvaron: failed to load --game %s: %s\n", path.c_str(), what);
    // The player never saw a launcher for this start, so no box: the record
    // is for the run report.
    const std::string text =
        std::string("This program could not read its configuration file and cannot start.\n\n") +
        path.string() + "\n\n" + what;
    psx_start_refusal_set("config_unreadable", "Configuration could not be read", text.c_str());
    psx_crash_trace_set_exit_origin("start_refused");
    return 1;
}

// Pairs the lists by index and stops at the shorter one. The key comes from the file name without
// its folder and last extension, so two discs with the same stem in different folders share a key
// and the later non-empty value wins. An empty value makes no entry.
std::map<std::string, std::string> by_disc_stem(const std::vector<fs::path>& discs,
                                                const std::vector<std::string>& values) {
    std::map<std::string, std::string> map;
    for (size_t i = 0; i < discs.size() && i < values.size(); ++i) {
        if (!values[i].empty()) map[uppercase_ascii(discs[i].stem().string())] = values[i];
    }
    return map;
}

// A replay resume may move the recorded discs; it is taken only when every
// identity it is bound to checks out, else the start ends.
bool disc_relocation_accepted(const HostStartupOptions& o, const fs::path& config_path,
                              const GameConfig& cfg) {
    const char* file = plat_env_cached("PSX_TAS_RESUME_DISC_RELOCATION");
    const char* state = plat_env_cached("PSX_TAS_RESUME_STATE");
    const char* build = plat_env_cached("PSX_TAS_RESUME_COMPATIBLE_BUILD");
    // `file` is read without a null test because apply_discs calls this after finding the same
    // variable set. The build variable must be exactly "1"; "true" or "01" refuses the relocation.
    if (!*file || !state || !*state || !build || std::strcmp(build, "1") != 0) return false;
    // The disc has to be named for this start; a remembered disc does not stand in for it.
    if (!o.disc_path || !*o.disc_path) return false;
    char game_sha[kDigestText] = {0};
    char route_sha[kDigestText] = {0};
    if (!source_stateio_file_sha256(config_path.c_str(), game_sha) ||
        !source_stateio_route_sha256(route_sha)) {
        return false;
    }
    // An empty string means "no digest" to the loader, whether the digest failed or the asset is
    // of a kind other than 1.
    auto digest = [](const fs::path& disc) {
        int32_t kind = 0;
        char text[kDigestText] = {0};
        if (input_route_session_asset_digest(disc.c_str(), &kind, text) && kind == 1)
            return std::string(text);
        return std::string();
    };
    std::vector<fs::path> roster;
    if (!psx_tas_disc_relocation::load(file, game_sha, route_sha, cfg.discs, o.disc_path, digest, roster)) {
        return false;
    }
    // The global changes after the last check has passed, so a refusal leaves the configured
    // roster in it.
    g_disc_metadata_roster = roster;
    return true;
}

void apply_identity(const GameConfig& cfg, HostStartupConfig& c) {
    c.display_name = cfg.name;
    c.game_id = cfg.id;
    // The player's folders are the game's own from here on.
    host_user_dirs_set_game(cfg.id);
    c.region = cfg.region;
    c.players = cfg.players;
    // The pad count is held to 1 or 2: 0 players gives 1 and 4 gives 2, while c.players above
    // keeps the file's number unclamped.
    g_offline_pad_count = cfg.players < 1 ? 1 : cfg.players > 2 ? 2 : cfg.players;
    // A file without the key offers the multitap; withholding it takes an explicit false.
    c.multitap_offered = cfg.runtime.has_multitap ? cfg.runtime.multitap : true;
    c.has_disc_crc = cfg.has_disc_crc;
    c.disc_crc = cfg.disc_crc;
    c.audio_buffer_ms = cfg.runtime.buffer_ms;
    // Both calls yield references to stored state, so the assignments replace what was held there
    // before.
    QuelvaronV4::required_disc_sha256() = cfg.required_disc_sha256;
    QuelvaronV4::required_disc_fps() = cfg.required_disc_fps;
}

void apply_netplay(const GameConfig& cfg) {
    g_netplay_disc_expect =
        HostNetplayDiscExpect{cfg.require_cue, cfg.required_tracks, cfg.has_required_leadout_lba,
                              cfg.required_leadout_lba, cfg.required_disc_fp};
    // Text other than "vertical_split", a misspelling included, counts as no split and raises no
    // error.
    const bool split = cfg.local_viewport == "vertical_split";
    g_netplay_local_viewport = split ? 1 : 0;
    const std::string& a = cfg.local_viewport_aspect;
    // The results are codes, not positions in this chain: "fixed" is tested before "adaptive" yet
    // gives 4 against 3. Empty or unknown text gives 0.
    g_netplay_local_viewport_aspect = a == "16:9"       ? 1
                                      : a == "21:9"     ? 2
                                      : a == "fixed"    ? 4
                                      : a == "adaptive" ? 3
                                                        : 0;
    gpu_ws_set_local_viewport_width_sites(cfg.local_viewport_width_sites.data(),
                                          static_cast<int32_t>(cfg.local_viewport_width_sites.size()));
    const bool projection = cfg.local_viewport_renderer == "projection";
    g_netplay_local_viewport_projection = projection ? 1 : 0;
    // True needs the split and a renderer other than "projection"; a split drawn by projection
    // passes false, as does no split.
    gpu_ws_set_local_viewport_native_wide(split && !projection);
    gpu_ws_set_local_viewport_state_gate(cfg.local_viewport_state_addr,
                                         cfg.local_viewport_state_values.data(),
                                         static_cast<int32_t>(cfg.local_viewport_state_values.size()));
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    // Either source can turn negotiation on and neither can veto it: a mod profile with a settings
    // package enables it even when the file does not. The global and the mod runtime get the same
    // result so that they agree.
    const bool negotiate = cfg.content_negotiation || (profile && profile->settings_package);
    g_netplay_content_negotiation = negotiate ? 1 : 0;
    QuelvaronV4::mod_runtime_set_netplay_content_negotiation(negotiate);
}

// -1 to go on, or 2 when a replay resume's disc relocation is refused.
int apply_discs(const GameConfig& cfg, const fs::path& config_path, HostStartupOptions* o) {
    HostStartupConfig& c = o->config;
    c.launcher_discs = cfg.discs;
    g_disc_serials = by_disc_stem(cfg.discs, cfg.disc_serials);
    g_disc_netplay_fps = by_disc_stem(cfg.discs, cfg.netplay_required_disc_fps);
    if (!cfg.discs.empty()) o->remembered_disc = cfg.discs.front().string();
    // The roster has to hold the configured discs before the relocation check, which replaces it
    // on success; storing them afterwards would undo the move.
    g_disc_metadata_roster = cfg.discs;
    if (plat_env_cached("PSX_TAS_RESUME_DISC_RELOCATION") &&
        !disc_relocation_accepted(*o, config_path, cfg)) {
        std::fprintf(stderr, "tas-stateio: disc resource relocation rejected\n");
        return 2;
    }
    // The route lists keep the file's order and its empty entries, so an index still means the
    // same disc. The stem maps above drop empty values.
    g_route_disc_serials = cfg.disc_serials;
    g_route_disc_netplay_fps = cfg.netplay_required_disc_fps;
    g_program_discs = cfg.program_discs;
    // Built from the roster and not from cfg.discs, so that relocated discs reach the launcher.
    c.launcher_discs = QuelvaronV4::disc_roster_program_subset(g_disc_metadata_roster, g_program_discs);
    if (!cfg.program_discs.empty()) {
        std::printf(
            "quelvaron: program of a %zu-disc set; this build boots %zu of them (first: set disc %d)\n",
            cfg.discs.size(), c.launcher_discs.size(), cfg.program_discs.front());
    }
    // Overrides the choice made from the full list, since this program may not boot the set's
    // first disc. An empty subset leaves the earlier choice standing.
    if (!c.launcher_discs.empty()) o->remembered_disc = c.launcher_discs.front().string();
    return -1;
}

void apply_runtime_texts(const GameConfig& cfg, HostStartupConfig& c) {
    const RuntimeConfig& rc = cfg.runtime;
    // An absent folder or title key keeps what `c` already holds. The language fields below are
    // overwritten even when the file leaves them empty.
    if (rc.has_memcard_dir) c.memcard_dir = rc.memcard_dir;
    if (rc.has_window_title) c.window_title = rc.window_title;
    text_xlate_init(cfg.project_root.c_str(), rc.language.c_str());
    c.language = rc.language;
    c.languages = rc.languages;
    c.has_disc_speed = rc.has_disc_speed;
    c.disc_speed = rc.disc_speed;
    c.instant_max_per_frame = rc.has_instant_max_per_frame ? rc.instant_max_per_frame : 0;
    c.warm_cd_routes = rc.warm_cd_routes;
}

// The two old load keys produce a notice and change nothing else; with both present it names
// "turbo_loads / offer_turbo_loads". turbo_audio_sink is applied here as well, but in one
// direction: false leaves its two flags as they were.
void report_deprecated_keys(const RuntimeConfig& rc) {
    if (rc.has_turbo_loads || rc.has_offer_turbo_loads) {
        const bool both = rc.has_turbo_loads && rc.has_offer_turbo_loads;
        std::printf(
            "quelvaron: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off "
            "unless the "
            "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
            rc.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
            rc.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    }
    if (rc.turbo_audio_sink) {
        g_turbo_audio_sink_config_enabled = 1;
        g_turbo_audio_sink_enabled = 1;
        std::printf("quelvaron: turbo_audio_sink enabled (opt-in)\n");
    }
}

void apply_idle_skip(const RuntimeConfig& rc) {
    const char* skip_env = plat_env_cached("PSX_IDLE_SKIP");
    const char* ext_env = plat_env_cached("PSX_IDLE_SKIP_EXT");
    // A set variable decides alone, by its first character: "1" turns skipping on, while "0", "on"
    // or an empty text turns it off even if the file enables it. The store-counter switch below
    // follows the same rule.
    g_idle_skip_enabled = skip_env ? skip_env[0] == '1' : rc.idle_skip;
    psx_idle_skip_set_host_writer(psx_host_write_word);
    // The tracking flag is an int in the store path; both are 32-bit words.
    psx_idle_skip_set_store_tracker(reinterpret_cast<uint32_t*>(&g_psx_track_last_store),
                                    &g_guest_last_store_addr, &g_guest_last_store_val);
    g_idle_skip_ext = ext_env ? ext_env[0] == '1' : rc.idle_skip_store_counters;
    const std::vector<uint32_t>& sites = rc.idle_skip_store_counter_sites;
    psx_idle_skip_set_store_counter_sites(sites.data(), static_cast<int>(sites.size()));
    // Called once the flags, the hooks and the site list are in place. A negative result means the
    // build selected nothing, so the log credits the environment or the file; zero or more is the
    // count of audited sites.
    const int32_t audited = psx_build_idle_wait_configure();
    const char* suffix = audited >= 0 ? " (build-selected wait family)"
                         : skip_env   ? " (environment override)"
                                      : "";
    std::printf("quelvaron: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled", suffix);
    if (!g_idle_skip_enabled || !g_idle_skip_ext) return;
    const char* none = " -- none listed, so nothing is skipped";
    // A result of 3 reports 3 sites and 0 reports none listed; at -1 the file's list counts, so
    // two listed sites report 2 and an empty list reports none.
    size_t count = audited > 0 ? static_cast<size_t>(audited) : audited == 0 ? 0 : sites.size();
    const char* tail = audited == 0 || (audited < 0 && sites.empty()) ? none : "";
    std::printf("quelvaron: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                ext_env ? " (environment override)" : "", count, tail);
}

void apply_cycle_scale(const RuntimeConfig& rc) {
    psx_guest_cycle_scale_set_gated(rc.guest_cycle_scale_gated ? 1 : 0);
    const char* batch = plat_env_cached("PSX_GCS_BATCH");
    g_psx_gcs_batch = batch ? batch[0] == '1' : rc.guest_cycle_scale_batch;
    // Gates are added one by one, so the list is emptied first; without that, a second load would
    // stack its gates on those of the first.
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const RuntimeConfig::CycleScaleGate& g : rc.guest_cycle_scale_gate) {
        psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    }
    psx_guest_cycle_scale_set(rc.guest_cycle_scale);
    const char* env = plat_env_cached("PSX_GUEST_CYCLE_SCALE");
    // Applied after the file's scale so that it wins. atoi gives 0 for text that is not a number,
    // so "abc", "0" and negative values leave the file's scale in force. The notice follows both
    // calls and thus reports the final state.
    if (env && std::atoi(env) > 0) psx_guest_cycle_scale_set(static_cast<uint32_t>(std::atoi(env)));
    psx_guest_cycle_scale_print_notice();
}

void apply_run_flags(const GameConfig& cfg, HostStartupConfig& c) {
    const RuntimeConfig& rc = cfg.runtime;
    // Both members of each pair start from the same file value, so they differ just when a later
    // step changes one of them.
    c.fast_boot = c.game_fast_boot = rc.fast_boot;
    c.bios_hle = c.game_bios_hle = rc.bios_hle;
    c.keep_intro = c.game_keep_intro = rc.bios_hle_keep_intro;
    QuelvaronV4::mod_runtime_set_hide_hidden_features(rc.hide_hidden_mod_features);
    s_openbios_allowed = rc.openbios ? 1 : 0;
    c.exe = cfg.exe;
    c.load_address = cfg.load_address;
    c.entry_pc = cfg.entry_pc;
    psx_hle_scheduler_set_default(rc.hle_scheduler ? 1 : 0);
}

// Guest RAM above the game's own text is where overlays load; code there is
// watched and captured, code below it is the game's. A program without the
// game's translated code (the plain product, the setup host) can run that
// text only interpreted: all of RAM above the kernel is code to watch then,
// as the lowest floor says.
void apply_overlay_floor(const GameConfig& cfg) {
    const bool translated = psx_game_code_count() != 0;
    // A program loaded at 0x80010000 with 0x80000 bytes of text ends at 0x80090000, which gives a
    // floor of 0x90000. A record without address and size gives 0 and leaves the floor as it was.
    const uint32_t end = (cfg.load_address + cfg.text_size) & kPhysical;
    if (end > kLowestFloor) g_overlay_region_floor = end;
    const uint32_t lo = cfg.load_address & kPhysical;
    // This comparison needs the floor at the text end. Were the floor lowered to 0x10000 first, no
    // start address above 0x10000 could lie below it and g_text_image_lo would not be set.
    if (lo > kLowestFloor && lo < g_overlay_region_floor) g_text_image_lo = lo;
    if (!translated) g_overlay_region_floor = kLowestFloor;
    const RuntimeConfig& rc = cfg.runtime;
    // An explicit key beats both the computed text end and the lowered floor, with translated code
    // or without.
    if (rc.has_overlay_region_floor && (rc.overlay_region_floor & kFloorBits) != 0) {
        g_overlay_region_floor = rc.overlay_region_floor & kPhysical;
    }
    const char* env = plat_env_cached("PSX_OVERLAY_REGION_FLOOR");
    if (env && *env) {
        // Base 0 accepts "0x90000" as well as "589824". Text that is not a number gives 0, fails
        // the mask test and changes nothing.
        const uint32_t value = static_cast<uint32_t>(std::strtoul(env, nullptr, 0));
        if ((value & kFloorBits) != 0) g_overlay_region_floor = value & kPhysical;
    }
    std::printf("quelvaron: overlay_region_floor = 0x%05X (%s), text_image_lo = 0x%05X\n",
                g_overlay_region_floor,
                translated ? "game text end" : "no translated code: the game's text runs interpreted",
                g_text_image_lo);
}

void prepare_overlay_worker(const GameConfig& cfg, HostStartupOptions* o) {
    const RuntimeConfig& rc = cfg.runtime;
    o->overlay_cache = rc.overlay_cache;
    // With the cache off the worker inputs are left untouched, so o->overlay_cache has to be
    // tested before they mean anything.
    if (!rc.overlay_cache) return;
    HostOverlayWorkerInputs& w = o->config.overlay;
    w.install_root = cfg.project_root;
    w.native_block = rc.overlay_native_block;
    // The hash is taken here because it needs the whole record, which ends with the load.
    w.config_hash = QuelvaronV4::overlay_codegen_config_hash(cfg);
    w.backend = rc.overlay_backend;
    w.has_compile_cmd = rc.has_overlay_autocompile_cmd;
    w.compile_cmd = rc.overlay_autocompile_cmd;
    w.has_tcc_cmd = rc.has_overlay_autocompile_cmd_tcc;
    w.tcc_cmd = rc.overlay_autocompile_cmd_tcc;
    w.capture_history = rc.overlay_capture_history;
    w.capture_persist_dir = rc.overlay_capture_persist_dir;
}

// -1 to go on, or the exit code.
int apply_game_config(const GameConfig& cfg, const fs::path& path, HostStartupOptions* o) {
    HostStartupConfig& c = o->config;
    c.project_root = cfg.project_root;
    apply_identity(cfg, c);
    apply_netplay(cfg);
    const int rc = apply_discs(cfg, path, o);
    // A refused relocation stops midway: identity, netplay and some disc globals are already
    // written and are not rolled back, so the caller has to exit and not try another file.
    if (rc != -1) return rc;
    apply_runtime_texts(cfg, c);
    report_deprecated_keys(cfg.runtime);
    apply_idle_skip(cfg.runtime);
    psx_precise_slice_init_from_env();
    const auto& q = cfg.vsync_query;
    psx_vsync_query_hle_configure(q.func, q.counter_addr, q.gpustat_ptr_addr, q.timer1_ptr_addr,
                                  q.timer1_cache_addr);
    psx_vsync_query_hle_set_horizon_any(cfg.event_horizon_any ? 1 : 0);
    for (const uint32_t site : cfg.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
    for (const uint32_t site : cfg.event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);
    host_title_video_defaults(cfg);
    apply_cycle_scale(cfg.runtime);
    c.offer_vulkan = cfg.runtime.offer_vulkan;
    host_title_widescreen_handover(cfg);
    host_title_controller_defaults(cfg, o);
    // The variable can just force the value to 0; unset, it leaves whatever the earlier steps
    // chose.
    if (plat_env_flag("PSX_GL_FORCE_CPU_PRESENT")) g_gl_fbo_present = 0;
    QuelvaronV4::set_user_settings_install_root(cfg.project_root);
    apply_run_flags(cfg, c);
    apply_overlay_floor(cfg);
    prepare_overlay_worker(cfg, o);
    return -1;
}

}  // namespace

// Builds the value from the lowest byte up: bytes 0x34, 0x12 with size 2 give 0x1234. `size` must
// not exceed 4, the width of the result. With 2 MiB of RAM the mask is 0x1FFFFF, so 0x80012345
// reads from offset 0x12345.
extern "C" uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t bytes = memory_get_ram_bytes();
    if (!ram || bytes == 0) return 0;
    // Gates are aligned to their width and RAM is a power of two in size, so
    // the span never runs past its end.
    const uint32_t offset = address & (bytes - 1);
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(ram[offset + i]) << (8 * i);
    return value;
}

// The first source that applies wins and the later ones are not looked at. A --game path is
// accepted without checking that it exists, which leaves a wrong one to the load. An empty path
// together with -1 is a valid answer: the start goes on without a configuration.
int host_choose_game_config(const HostStartupOptions& o, fs::path* path) {
    path->clear();
    if (o.game_config_path) {
        *path = anchored_game_config(o.game_config_path);
        return -1;
    }
    if (!QuelvaronV4::regional::profiles.empty()) {
        const fs::path own = QuelvaronV4::regional::self.parent_path() / "game.toml";
        std::error_code ec;
        // The error_code form reports a failed lookup as "not a regular file" and does not throw.
        // A regional build stops here and does not fall through, since the searches below could
        // find a different game.toml.
        if (!fs::is_regular_file(own, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            return 1;
        }
        *path = anchored_game_config(own);
        return -1;
    }
    // The setup host plays the project it works in.
    if (const char* project = psx_game_codegen_project_config()) {
        *path = project;
        return -1;
    }
    *path = exe_specific_game_config(host_program_path());
    // The file named after the executable has precedence; the plain name is searched for when that
    // one is not found.
    if (path->empty()) *path = resolve_existing_runtime_path("game.toml", host_program_path());
    return -1;
}

int host_game_config_load(HostStartupOptions* options) {
    HostStartupConfig& c = options->config;
    // A folder that is already set is kept.
    if (c.exe_dir.empty()) c.exe_dir = exe_dir_from_argv(host_program_path());
    fs::path path;
    const int chosen = host_choose_game_config(*options, &path);
    if (chosen != -1) return chosen;
    // Cleared before the early return below, so that a start without a configuration does not keep
    // the path of an earlier one.
    g_active_config_path = nullptr;
    if (path.empty()) return -1;
    // The text must outlive the start-up: the argument list never moves it.
    options->arg_strings.push_back(path.string());
    g_active_config_path = options->arg_strings.back().c_str();
    c.game_config = path;

    GameConfig cfg;
    try {
        // Only the load sits inside the try: an exception thrown while applying the record is not
        // reported as an unreadable file.
        cfg = QuelvaronV4::load_game_config(path);
    } catch (const std::exception& e) {
        return refuse_unreadable(path, e.what());
    }
    const int rc = apply_game_config(cfg, path, options);
    if (rc != -1) return rc;
    std::printf("quelvaron: loaded game config %s (%s, %s)\n", path.c_str(), cfg.name.c_str(),
                cfg.id.c_str());
    // A nameless configuration keeps the picker's present name.
    if (!cfg.name.empty()) s_picker_game_name = cfg.name;
    return -1;
}

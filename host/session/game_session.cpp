/*
 * Takes the start-up options through everything needed to boot a game, runs it, and repeats the
 * per-session part for each rematch. host_game_session loops over host_session_prepare,
 * host_session_run and then either the finish or the rematch. Preparation runs session_once until
 * it has succeeded once, and session_each every time. Nearly all steps return -1 for "go on" and
 * another value as the exit code, which is passed up unchanged. The steps share the static CPU
 * record, the disc and BIOS paths and the session counter, so their order matters.
 */
#include "host/session/game_session.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "debug/selfcheck/rb_selfcheck.h"
#include "debug/server/debug_server.h"
#include "host/audio/host_audio.h"
#include "host/command_line.h"
#include "host/config_layer/config_neighbours.h"
#include "host/config_layer/host_config_state.h"
#include "host/diagnostics/openxr_ready.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/frame/vblank_routine.h"
#include "host/host_defaults.h"
#include "host/host_paths.h"
#include "host/host_refusal.h"
#include "host/ingame/menu_host.h"
#include "host/input/device_assignment.h"
#include "host/launch/launch_timing.h"
#include "host/menu/disc_menu.h"
#include "host/process_state/process_state.h"
#include "host/replay/input_route_host.h"
#include "host/replay/replay_host.h"
#include "host/session/debug_server_host.h"
#include "host/session/netplay_admission.h"
#include "host/session/netplay_barrier.h"
#include "host/session/program_set_lock.h"
#include "host/session/session_end.h"
#include "host/session/session_mods.h"
#include "host/session/session_neighbours.h"
#include "host/session/session_rematch.h"
#include "host/session/session_states.h"
#include "host/session/trace_arming.h"
#include "host/session/video_setup.h"
#include "host/start_refusal.h"
#include "host/startup_worker.h"
#include "host/video/internal_resolution.h"
#include "mods/runtime/mod_game_options.h"
#include "netplay/session/netplay_texts.h"
#include "platform/plat_env.h"
#include "platform/plat_memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/cdrom/cdrom_discs.h"
#include "runtime/devices/cdrom/cdrom_tray.h"
#include "runtime/devices/disc/disc_identity.h"
#include "runtime/devices/disc/disc_path.h"
#include "runtime/devices/disc/disc_session.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/execution/bios_hle.h"
#include "runtime/execution/bios_threads.h"
#include "runtime/execution/dispatch_bookkeeping.h"
#include "runtime/execution/interrupts.h"
#include "runtime/execution/scheduler.h"
#include "runtime/frame/render_pass.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/gpu_widescreen.h"
#include "runtime/include/psx_memory.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/cpu_state.h"
#include "runtime/machine/dirty_ram.h"
#include "runtime/machine/dma/dma.h"
#include "runtime/machine/icache.h"
#include "runtime/machine/irq.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/timers.h"
#include "runtime/replay/input_route_session.h"
#include "runtime/state/source_gpu/source_gpu_model.h"
#include "setup/bios_registry.h"
#include "setup/bios_verify.h"
#include "setup/disc/disc_content.h"
#include "setup/disc/disc_launch_path.h"
#include "setup/disc/disc_resolve.h"
#include "setup/disc/disc_roster.h"
#include "setup/disc/disc_validate.h"
#include "setup/disc/text_image_guard.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kBootSettleNoticeMs = 8000;
constexpr uint32_t kNoTitleTextImage = 0x00010000;  // physical: the first page above the kernel
constexpr int32_t kDiscNoteMs = 8000;

// The one guest CPU record of the process. Its address is given to the memory, interrupt, netplay
// and debug code, so it is initialised again for each session and not replaced.
CPUState s_cpu;
// Counts the sessions that got past the original-disc check. 1 is the first, and a higher number
// marks a rematch.
uint32_t s_emu_session = 0;
std::string s_bios_text;          // the BIOS the sessions load
std::string s_disc_text;          // the session's disc, empty for an empty drive
std::string s_disc_note;          // how the chosen disc file is mounted, for the player
std::string s_session_serial;     // its boot serial, for the replay identity
bool s_once_done = false;         // steps 1 to 10 ran; a rematch starts at step 11
fs::path s_disc_path;             // the disc-change hook's copy of the session disc
DiscChangeContext s_disc_change;  // what a disc change updates

const char* rematch_suffix() {
    return s_emu_session > 1 ? " (rematch)" : "";
}

// Text for messages only; "?" stands for no active image or one without a name.
const char* image_id() {
    const PsxBiosImageInfo* img = psx_bios_active_image_info();
    return img && img->image_id && *img->image_id ? img->image_id : "?";
}

// Reads the message number here, after the caller's checks are over. Functions whose checks may
// put up a message of their own read the number before them and call refuse_start directly.
int refuse(const char* kind, const char* title, const std::string& text) {
    const uint32_t seq = host_player_message_seq();
    return refuse_start(kind, title, text, seq);
}

// Waits for the start-up worker and turns its failure into a refusal. The inner block ends the
// timing scope right after the join, so the time a message stays on the screen is not counted as
// waiting.
int join_worker() {
    std::string error;
    bool failed;
    {
        QuelvaronV4::HostLaunchTimingScope timing(QuelvaronV4::HostLaunchStage::OverlayJoin, nullptr, nullptr,
                                                  QuelvaronV4::host_launch_timing_ring());
        failed = host_startup_worker_join(&error);
    }
    if (!failed) return -1;
    std::fprintf(stderr, "quelvaron: overlay cache init failed: %s\n", error.c_str());
    return refuse(
        "overlay_cache", "Game could not start",
        "The cache of compiled game code could not be prepared, so the game cannot start.\n\n" + error);
}

// Leaves the disc path in s_disc_text. An empty path is accepted only when no title is configured,
// in which case the BIOS starts without a disc; with a title it is a refusal.
int resolve_disc(HostStartupOptions* o) {
    const HostStartupConfig& c = o->config;
    const bool have_config = !c.game_config.empty();
    if (!o->disc_path && !have_config && o->session_disc.empty()) return -1;
    const uint32_t seq = host_player_message_seq();  // the disc checks may warn first
    const fs::path disc =
        resolve_disc_for_runtime(o->session_disc, o->disc_path, c.game_id, host_program_path());
    s_disc_text = disc.string();
    if (!s_disc_text.empty()) {
        // The file the player chose (the command line's, else the launcher's)
        // may be mounted through its cue sheet, or without its audio tracks:
        // the console says so now, the screen once the window is up.
        const QuelvaronV4::UserSettings& s = c.settings;
        // The order of preference is the command line, the path in the player's settings, then the
        // session disc. This choice only feeds the note; the disc to mount was already resolved
        // above.
        const fs::path chosen = o->disc_path && *o->disc_path             ? fs::path(o->disc_path)
                                : s.has_disc_path && !s.disc_path.empty() ? s.disc_path
                                                                          : fs::path(o->session_disc);
        s_disc_note = disc_launch_note(chosen);
        if (!s_disc_note.empty()) std::fprintf(stderr, "quelvaron: %s\n", s_disc_note.c_str());
        return -1;
    }
    // A disc that was found but failed its checks gets its own explanation, tested before the
    // general "no disc" cases so that these do not hide it.
    if (!s_wrong_disc_sentence.empty()) {
        return refuse_start("wrong_disc", "Disc verification failed", s_wrong_disc_sentence, seq);
    }
    if (!have_config) return -1;  // no title: the BIOS boots with an empty drive
    std::fprintf(stderr, "quelvaron: no disc image selected; exiting.\n");
    return refuse_start("no_disc", "No disc selected",
                        "No disc image was selected, so the game cannot start.", seq);
}

// A netplay match and a local game go through different commits, and just one of them runs. Both
// take the resolved disc path, so resolve_disc must have run. A failure ends the start; the game
// does not go on with other mods than asked for.
int commit_mods_untimed(const HostStartupOptions* o) {
    std::string error;
    int rc = -1;
    if (o->netplay.enabled) {
        if (!QuelvaronV4::netplay_commit_mods(s_disc_text, error)) {
            std::fprintf(stderr,
                         g_netplay_content_negotiation ? "quelvaron: cannot apply netplay mods: %s\n"
                                                       : "quelvaron: cannot clear mods for netplay: %s\n",
                         error.c_str());
            rc = refuse("mods", "Mods could not be switched off",
                        "A netplay match runs without mods, and they could not be switched off, so the match "
                        "cannot start.\n\n" +
                            error);
        }
    } else if (!QuelvaronV4::mod_runtime_commit(s_disc_text, error, true)) {
        std::fprintf(stderr, "quelvaron: cannot launch with selected mods: %s\n", error.c_str());
        rc = refuse("mods", "Mods could not be applied",
                    "The game cannot start with the selected mods.\n\n" + error);
    }
    return rc;
}

int commit_mods(const HostStartupOptions* o) {
    QuelvaronV4::HostLaunchTimingScope timing(QuelvaronV4::HostLaunchStage::RuntimeCommit, nullptr, nullptr,
                                              QuelvaronV4::host_launch_timing_ring());
    return commit_mods_untimed(o);
}

// A folder from the command line replaces the configured one, and the two card paths are cleared
// with it. The cards are then opened with the new folder and empty paths, not with the card files
// from the settings.
void apply_memcard_dir(HostStartupOptions* o) {
    if (!o->memcard_dir) return;
    HostStartupConfig& c = o->config;
    c.memcard_dir = host_memcard_dir_argument(o->memcard_dir);
    c.card1.clear();
    c.card2.clear();
}

int resolve_bios(HostStartupOptions* o) {
    // Set before the resolution, which takes it as an argument. It is empty when the program path
    // is unknown.
    g_lnch_argv0 = host_program_path() ? host_program_path() : "";
    const uint32_t seq = host_player_message_seq();  // the resolution may warn first
    const fs::path bios = resolve_bios_for_runtime(o->bios_path, o->bios_chosen, g_lnch_argv0);
    s_bios_text = bios.string();
    if (!s_bios_text.empty()) return -1;
    std::fprintf(stderr, "quelvaron: no BIOS selected; exiting.\n");
    // The kind of refusal depends on the registry: "no_bios" when it lists at least one BIOS,
    // "setup_program" when it lists none.
    return refuse_start(psx_bios_registry_count_acquire() > 0 ? "no_bios" : "setup_program",
                        "No PlayStation BIOS selected",
                        "No PlayStation BIOS was selected, so the game cannot start.", seq);
}

// Stops two programs of one game from using the same memory cards. The lock belongs to the card
// folder, so it is taken after apply_memcard_dir has settled that folder. A game without a program
// disc list needs no lock.
int take_program_set_lock(const HostStartupOptions* o) {
    if (g_program_discs.empty()) return -1;
    const std::string folder = o->config.memcard_dir.string();
    if (psx_program_set_lock_acquire(folder.c_str()) != 0) return -1;
    const uint32_t seq = host_player_message_seq();
    launcher_warning(
        "Already running",
        "Another program of this game is running from this folder. They share the same memory "
        "cards, so only one can run at a time.\n\nClose the other one, then start this one again.");
    // The text is empty because the warning above has already told the player, and the message
    // number was read before that warning.
    return refuse_start("already_running", "Already running", "", seq);
}

// Steps 1 to 9: once per process.
int session_once(HostStartupOptions* o) {
    // The order follows the data. The mod commit needs the resolved disc, and the lock needs the
    // final card folder. The mod plan's private disc replaces s_disc_text last, so the steps
    // before it still work with the disc that was chosen.
    int rc;
    if ((rc = join_worker()) != -1) return rc;
    if ((rc = resolve_disc(o)) != -1) return rc;
    if ((rc = commit_mods(o)) != -1) return rc;
    // The pad modes go through a copy that the mod setup may change. They are written back only
    // when the setup succeeded.
    std::array<int32_t, 2> modes{o->config.pads[0].mode, o->config.pads[1].mode};
    if (!host_session_mod_setup(o->netplay.enabled != 0, &modes)) {
        host_session_mod_setup_notice();
        if (o->sdl_started) SDL_Quit();
        return 1;
    }
    o->config.pads[0].mode = modes[0];
    o->config.pads[1].mode = modes[1];
    text_xlate_set_language(o->config.language.c_str());
    // A negative request means that none was made, and the renderer set so far stays.
    if (o->renderer_request >= 0) g_video_renderer = o->renderer_request;
    if (o->window_title) o->config.window_title = o->window_title;
    apply_memcard_dir(o);
    if ((rc = resolve_bios(o)) != -1) return rc;
    if ((rc = take_program_set_lock(o)) != -1) return rc;
    // The image the session mounts: the mod plan's private disc when it has one.
    if (!s_disc_text.empty()) s_disc_text = session_disc_path(s_disc_text);
    return -1;
}

void per_session_resets() {
    // register_roster installs a resolver only for more than one disc. Without this reset, the one
    // from an earlier session could stay in place.
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_disc_tray_reset_session();
    render_pass_reset_session();
}

// Clears the counters and frame state of the previous session, then makes the BIOS active and sets
// up memory from it. Validation comes before memory_init, so a BIOS that cannot be used ends the
// start before guest memory is set up.
int activate_bios() {
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    psx_netplay_cold_reset();
    present_session_reset();
    s_frame_count = 0;
    if (!validate_bios_for_launch(s_bios_text)) {
        std::fprintf(stderr, "quelvaron: BIOS activate failed for %s%s\n", s_bios_text.c_str(),
                     rematch_suffix());
        return refuse(
            "bios_mismatch", "PlayStation BIOS could not be used",
            "The PlayStation BIOS could not be made active, so the game cannot start.\n\n" + s_bios_text);
    }
    if (s_emu_session > 1) {
        const PsxBiosImageInfo* img = psx_bios_active_image_info();
        std::printf(
            "quelvaron: rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x\n",
            image_id(), img ? img->bundled : 0, img ? img->deliver_event_ret : 0u,
            img ? img->shell_entry_phys : 0u);
        std::fflush(stdout);
    }
    memory_init(s_bios_text.c_str());
    if (psx_ram_8mb_active()) std::printf("quelvaron: main RAM 8 MB (a mod asked for it)\n");
    return -1;
}

void init_players(const HostStartupOptions* o) {
    // Notes whether input is recorded or played back in this run. One of the three variables or a
    // replay path from the command line is enough, and a variable that is set but empty counts as
    // well.
    const bool route = plat_env_cached("PSX_INPUT_ROUTE_FILE") || plat_env_cached("PSX_INPUT_ROUTE_RECORD") ||
                       plat_env_cached("PSX_REPLAY_FILE") || g_replay_cli_path;
    session_players_begin(o->config.pads.data(), o->netplay.enabled != 0, route);
}

// An empty path gives an empty drive, which is allowed. A path that leaves the drive empty is
// refused, since the game would otherwise boot as if no disc had been chosen.
int mount_disc() {
    cdrom_init(s_disc_text.empty() ? nullptr : s_disc_text.c_str());
    cdrom_set_exception_probe(psx_get_in_exception);
    if (s_disc_text.empty() || cdrom_has_disc()) return -1;
    // The disc is resolved again only to explain the failure. The path it led to is added when it
    // differs from the selected one, as with a cue sheet that names another file.
    const QuelvaronV4::DiscPathResolution r = QuelvaronV4::disc_session_resolve(s_disc_text);
    std::string text =
        "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would "
        "boot with an empty drive.\n\nSelected:\n" +
        s_disc_text;
    if (!r.data_path.empty() && r.data_path.string() != s_disc_text)
        text += "\nMounted as:\n" + r.data_path.string();
    if (!r.message.empty()) text += "\n\n" + r.message;
    text +=
        "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
        "directly also works.";
    const uint32_t seq = host_player_message_seq();
    launcher_warning("Disc Could Not Be Mounted", text);
    return refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", text, seq);
}

// This and mounted_disc_index are the callbacks for the mod runtime. They ask the drive at the
// time of the call, so the answer follows a disc change in the middle of a session.
const char* mounted_disc_path(void) {
    return cdrom_disc_roster_path(cdrom_disc_selected());
}
int mounted_disc_index(void) {
    return cdrom_disc_selected();
}

// Tells the drive which discs belong to the game and which one is in. An empty list registers
// nothing and leaves the selection as it was.
void register_roster(HostStartupOptions* o) {
    const std::vector<fs::path>& discs = o->config.launcher_discs;
    if (discs.empty()) return;
    std::vector<std::string> texts;
    for (const fs::path& d : discs) texts.push_back(normalize_disc_path_for_launch(d).string());
    // The pointers lead into the strings of `texts`, so they are taken only after that vector is
    // complete. Adding another string could move the earlier ones and leave these pointers
    // dangling.
    std::vector<const char*> ptrs;
    for (const std::string& t : texts) ptrs.push_back(t.c_str());
    std::vector<fs::path> normalised(texts.begin(), texts.end());
    const int32_t found = s_disc_text.empty() ? -1 : roster_index_for_disc(normalised, s_disc_text);
    // The search result counts from 0 and selected_disc from 1, so index 1 becomes disc 2. A
    // session disc outside the list leaves the selection alone.
    if (found >= 0) o->selected_disc = found + 1;
    cdrom_disc_roster_set(ptrs.data(), static_cast<int>(ptrs.size()), o->selected_disc);
    if (discs.size() > 1) mod_runtime_set_mounted_disc_resolver(mounted_disc_path, mounted_disc_index);
    std::fprintf(stderr, "quelvaron: runtime disc roster registered=%d selected=%d\n",
                 cdrom_disc_roster_count(), cdrom_disc_selected());
}

void arm_warm_routes(const HostStartupOptions* o) {
    for (const QuelvaronV4::RuntimeConfig::WarmCdRoute& r : o->config.warm_cd_routes) {
        cdrom_register_warm_route(r.arm_lba, r.lbas.data(), static_cast<int32_t>(r.lbas.size()),
                                  r.instant_max_per_frame);
        std::fprintf(stderr, "quelvaron: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n",
                     r.arm_lba, r.lbas.size(), r.instant_max_per_frame);
    }
}

// Returns true only for a disc identified as PAL. An empty drive or an unknown region gives false,
// and the video then powers on in the other mode. The serial is cleared first so that a session
// without a disc does not carry an earlier one into the replay identity.
bool identify_session_disc(const HostStartupOptions* o) {
    s_session_serial.clear();
    if (s_disc_text.empty() || !cdrom_has_disc()) return false;
    const QuelvaronV4::DiscIdentity id = QuelvaronV4::disc_session_identify(
        s_disc_text, o->config.game_id, o->config.disc_crc, o->config.has_disc_crc, false, nullptr);
    s_session_serial = id.serial;
    if (!id.region.empty()) {
        std::printf("quelvaron: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
    }
    return id.region == "PAL";
}

void apply_disc_speed(const HostStartupOptions* o) {
    int32_t divisor = host_disc_speed_divisor(o->config.has_disc_speed ? o->config.disc_speed : "");
    // A mod's divisor wins over the setting when it is 0 or more, and 0 is a real value meaning
    // instant. With "2x" configured and a mod asking for 0, the drive gets 0.
    if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    // The mod's instant rate comes before the configured one. When neither is above 0 the drive
    // keeps the rate it has.
    if (g_mod_disc_instant_rate > 0) {
        cdrom_set_instant_rate(g_mod_disc_instant_rate);
    } else if (o->config.instant_max_per_frame > 0) {
        cdrom_set_instant_rate(o->config.instant_max_per_frame);
    }
    if (divisor != 1) {
        std::fprintf(stderr,
                     "quelvaron: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n",
                     divisor, cdrom_get_instant_rate());
    }
}

void open_memcards(const HostStartupOptions* o) {
    const HostStartupConfig& c = o->config;
    // An input route plays recorded input: what the game saves in such a run
    // is no save of the player's, so without a folder of its own
    // (--memcard-dir) the cards stay in memory.
    const char* route = plat_env_cached("PSX_INPUT_ROUTE_FILE");
    const bool route_run = route && *route && !o->netplay.enabled;
    // Set in both directions for every session. A folder named on the command line keeps normal
    // card files even in a route run.
    memcard_keep_in_memory(route_run && !o->memcard_dir ? 1 : 0);
    if (route_run && !o->memcard_dir)
        std::printf(
            "quelvaron: input route: the memory cards of %s are read and not written "
            "(--memcard-dir names a folder for this run's cards)\n",
            c.memcard_dir.string().c_str());
    // The slot table holds plain pointers, so the strings are named locals that live until
    // memcard_init_slots returns. A temporary would be gone by the end of its own line.
    const std::string card1 = c.card1.string();
    const std::string card2 = c.card2.string();
    const MemcardSlotConfig slots[2] = {{card1.c_str(), c.card1_enabled ? 1 : 0},
                                        {card2.c_str(), c.card2_enabled ? 1 : 0}};
    memcard_init_slots(c.memcard_dir.string().c_str(), slots);
}

// Step 31: the first session's exit handlers and input-route admission.
int first_session_checks(const HostStartupOptions* o) {
    // A rematch skips all of this. Registering the exit handlers again would make them run once
    // more for each session, and the route is admitted once only.
    if (s_emu_session != 1) return -1;
    // Exit handlers run in reverse order of registration, so the options are saved first and the
    // memory cards flushed after them.
    std::atexit(memcard_flush_all);
    std::atexit(game_options_save_now);
    const char* route = plat_env_cached("PSX_INPUT_ROUTE_FILE");
    // The route's disc roster is prepared before the admission below, which may need it. The
    // serial comes from identify_session_disc, so that has to run earlier in the session.
    if (route && *route && !o->netplay.enabled) {
        std::vector<std::string> discs;
        for (const fs::path& d : g_disc_metadata_roster) discs.push_back(d.string());
        if (!input_route_host_prepare(s_session_serial.c_str(), s_disc_text, s_bios_text.c_str(), discs,
                                      o->selected_disc)) {
            std::fprintf(stderr, "input route disc roster setup failed\n");
            return 2;
        }
    }
    // The debug host plays the route through its debug server's preload.
    const bool debug_player = route && host_debug_route_player();
    if (debug_player) input_route_session_set_external_player(1);
    // A variable that is set but empty is rejected and not treated as unset. The tests run from
    // left to right, so the debug server preloads only a route that the session has already
    // admitted.
    if (route && (!*route || o->netplay.enabled || !input_route_session_admit(route) ||
                  (debug_player && !host_debug_route_preload(route)))) {
        std::fprintf(stderr, "quelvaron: prestart input route rejected\n");
        return 2;
    }
    if (const char* record = plat_env_cached("PSX_INPUT_ROUTE_RECORD")) {
        input_route_session_record_begin(record);
        return 2;
    }
    freeze_heartbeat_start("psx-runtime");
    return -1;
}

// Without a title there is no game text image: every RAM page above the
// kernel holds code the guest loaded itself, which the interpreter runs.
void no_title_text_image(const HostStartupOptions* o) {
    // A configured title keeps its own text range, so the two bounds are left as they are.
    if (!o->config.game_config.empty()) return;
    g_text_image_lo = kNoTitleTextImage;
    g_overlay_region_floor = kNoTitleTextImage;
}

// Puts the CPU record into its start state, then gives the memory and interrupt code pointers to
// its SR and Cause registers. Both sides then work on the same two words, with no copy to keep in
// step.
void bind_cpu() {
    cpu_state_init(&s_cpu);
    psx_icache_reset();
    memory_set_sr_ptr(&s_cpu.cop0[kCop0Sr]);
    psx_irq_set_cause_ptr(&s_cpu.cop0[kCop0Cause]);
}

// The CPU record handed to the run (netplay has it since its admission): the
// debug server (run report, freeze dumps, cycle profile, replay digests) and
// the self-check see it; a session that got this far refused nothing.
void hand_cpu_to_run(const HostStartupOptions* o) {
    // The debug server gets the CPU record before host_debug_server_start, because a started
    // server expects to have it. Its status is read only after that call; asked earlier, it would
    // report a server that is about to start as not running.
    psx_netplay_bind_guest_saves();
    debug_server_set_cpu(&s_cpu);
    psx_selfcheck_init(&s_cpu, memory_get_bios_checksum(), o->config.entry_pc);
    psx_start_refusal_reset();
    std::printf("quelvaron runtime: executing from PC=0x%08X\n", s_cpu.pc);
    std::printf("quelvaron: thread scheduler = %s (PSX_HLE_SCHEDULER)\n", psx_thread_scheduler_name());
    std::fflush(stdout);
    host_debug_server_start();
    // The widescreen census (48 MiB once written) is read only through the
    // debug server: a run without one records none.
    PsxDebugServerStatus server{};
    debug_server_get_status(&server);
    if (!server.running) gpu_ws_census_set(0);
}

// Every peer of a match boots the way the game itself says, whatever each
// player chose for offline play; the environment still overrides below.
void settle_netplay_boot(const HostStartupConfig& c, BiosHleRequest* req) {
    // Both lists are filled by position: high-level emulation, keep intro, fast boot. A change in
    // the order of the struct's fields has to be followed here.
    const NetplayBootSwitches required{c.game_bios_hle, c.game_keep_intro, c.game_fast_boot};
    NetplayBootSwitches local{req->hle_requested, req->keep_intro_requested, req->boot_skip_requested};
    // False means that nothing had to be changed, so the player sees the notice only when the
    // match overrides a setting.
    if (!netplay_boot_mode_settle(&required, &local)) return;
    req->hle_requested = local.bios_hle;
    req->keep_intro_requested = local.bios_hle_keep_intro;
    req->boot_skip_requested = local.fast_boot;
    static const char kSentence[] = "Netplay: this match uses the game's own BIOS setting.";
    std::printf("quelvaron: %s\n", kSentence);
    std::fflush(stdout);
    host_osd_push(kSentence, kBootSettleNoticeMs);
}

// The BIOS boot plan: which of high-level emulation and the boot skip the
// active image supports, with a line for each one it cannot do.
void boot_plan(const HostStartupOptions* o) {
    const HostStartupConfig& c = o->config;
    // The request is built in rising priority: the player's configuration, then the match's
    // settlement, then the environment. A later source overwrites an earlier one, so moving these
    // steps would change which one wins.
    BiosHleRequest req{};
    req.hle_requested = c.bios_hle;
    req.keep_intro_requested = c.keep_intro;
    req.boot_skip_requested = c.fast_boot;
    if (o->netplay.enabled) settle_netplay_boot(c, &req);
    if (const char* v = plat_env_cached("PSX_BIOS_HLE")) req.hle_requested = plat_env_text_is_on(v);
    if (const char* v = plat_env_cached("PSX_BIOS_HLE_KEEP_INTRO"))
        req.keep_intro_requested = plat_env_text_is_on(v);
    const PsxBiosImageInfo* img = psx_bios_active_image_info();
    // An address of 0 means that the image has no such anchor, and without an active image both
    // anchors are missing. The plan uses this to turn down what the BIOS cannot support.
    req.deliver_event_anchor = img && img->deliver_event_ret != 0;
    req.shell_anchor = img && img->shell_entry_phys != 0;
    // Skipping the boot needs a known game entry point. Without one, as when no title is
    // configured, it is not permitted.
    req.boot_skip_permitted = c.entry_pc != 0;
    BiosHlePlan plan{};
    psx_bios_hle_plan(&plan, &req);
    // A refusal in the plan only adds a line to the log. The start goes on with the BIOS's own
    // kernel calls or its real intro.
    if (plan.hle_refused) {
        std::fprintf(
            stderr,
            "quelvaron: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel calls "
            "stay LLE\n",
            image_id());
    }
    if (plan.boot_skip_refused) {
        std::fprintf(
            stderr,
            "quelvaron: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real intro\n",
            image_id());
    }
    psx_bios_hle_configure(plan.hle_on, plan.boot_skip_on);
    // Printed after the configuration and read back from it, so the line shows what is in effect
    // and not what was asked for.
    std::fprintf(stderr, "quelvaron: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                 psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image_id());
}

}  // namespace

// Checks that the table of kernel routines fits the space the runtime has for it, and refuses to
// start when it does not. The message names the active BIOS image, so this belongs after
// activate_bios.
int host_session_kernel_bless_check(void) {
    uint32_t rows = 0;
    uint32_t capacity = 0;
    if (psx_kernel_bless_table_fits(&rows, &capacity)) return -1;
    std::fprintf(stderr,
                 "quelvaron: FATAL: kernel-bless table of %s has %u rows; the runtime holds %u "
                 "(PSX_KBLESS_MAX_ENTRIES, PS1B-306)\n",
                 image_id(), rows, capacity);
    return refuse("build_defect", "This build cannot start",
                  "This build is faulty and cannot start: its table of BIOS routines has " +
                      std::to_string(rows) + " rows and the program holds " + std::to_string(capacity) +
                      ". Report it to the people who made the build.");
}

namespace {

// Steps 11 onward: every session.
int session_each(HostStartupOptions* o) {
    per_session_resets();
    std::string message;
    // Tested before the counter goes up, so a refused disc does not count as a session.
    if (!QuelvaronV4::required_original_disc_matches(s_disc_text, &message)) {
        std::fprintf(stderr, "quelvaron: %s\n", message.c_str());
        return 1;
    }
    ++s_emu_session;
    std::fprintf(stderr, "quelvaron runtime: loading BIOS from %s%s\n", s_bios_text.c_str(),
                 rematch_suffix());
    int rc;
    // The BIOS and memory come up first, then the renderer choice, and the devices after it. Each
    // step that can fail returns at once, so the ones after it may rely on its result.
    if ((rc = activate_bios()) != -1) return rc;
    if ((rc = host_session_renderer_choice(o)) != -1) return rc;
    gpu_init();
    host_session_video_options(o);
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    source_gpu_runtime_start_from_env();
    sio_init();
    psx_event_step_conservative_env_init();
    init_players(o);
    spu_shadow_set_enabled(g_audio_spu_hq);
    if (g_audio_spu_hq) std::fprintf(stderr, "quelvaron: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();
    if ((rc = mount_disc()) != -1) return rc;
    register_roster(o);
    // The context holds pointers into the options and to the static disc paths, so the options
    // object must outlive the session. A disc change writes the new selection through them.
    s_disc_change = DiscChangeContext{&o->selected_disc, &s_disc_text, &s_disc_path, o->config.settings_path};
    psx_disc_tray_set_host_hook(on_disc_inserted, &s_disc_change);
    // The fallback game menu spans the roster just registered.
    psx_runtime_menu_init();
    // The in-game menu's look choices and relaunch disc belong to this session.
    ovl_look_posted_reset();
    g_ovl_session_disc = s_disc_text;
    psx_video_session_boot_reset();
    arm_warm_routes(o);
    // Identification needs the mounted disc, so it follows mount_disc. Its result sets the
    // power-on video mode, and the serial it leaves behind is used by the route check and the
    // replay start.
    const bool pal = identify_session_disc(o);
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    if (!o->config.game_config.empty()) {
        // A relative executable path is taken from the project folder: root /proj with
        // bin/game.exe gives /proj/bin/game.exe. An empty path stays empty and does not turn into
        // the folder itself.
        const fs::path exe = o->config.exe.empty() || o->config.exe.is_absolute()
                                 ? o->config.exe
                                 : o->config.project_root / o->config.exe;
        arm_text_image_guard(exe.string(), o->config.load_address, s_disc_text);
    }
    mod_runtime_enable_disc_patches();
    apply_disc_speed(o);
    open_memcards(o);
    if ((rc = first_session_checks(o)) != -1) return rc;
    if (o->config.entry_pc) fntrace_set_game_range(o->config.entry_pc);
    host_audio_open(!g_headless, o->config.audio_buffer_ms);
    if ((rc = host_session_front_end(o)) != -1) return rc;
    if (!s_disc_note.empty()) host_osd_push(s_disc_note.c_str(), kDiscNoteMs);
    // Cleared after it was shown, so a rematch does not repeat the note.
    s_disc_note.clear();
    // Netplay gets the CPU record before its admission starts, while bind_cpu fills the record
    // only after the admission has succeeded.
    psx_netplay_bind_cpu(&s_cpu);
    if ((rc = host_netplay_admission_start(o, s_disc_text, sdl_vblank_present)) != -1) return rc;
    bind_cpu();
    no_title_text_image(o);
    boot_plan(o);
    // Comes after boot_plan because it checks the boot mode that really applies, which may differ
    // from the request. Only the first session plays a route, so a rematch has nothing to compare.
    if (s_emu_session == 1 &&
        !input_route_session_verify_identity(psx_bios_hle_enabled(), psx_bios_hle_boot_skip_enabled())) {
        std::fflush(stdout);
        return 2;
    }
    if ((rc = host_session_kernel_bless_check()) != -1) return rc;
    openxr_ready_next_execution();
    host_session_configure_states(o, s_disc_text);
    hand_cpu_to_run(o);
    // Replays end here and their identity follows this session's disc and BIOS.
    replay_host_session_start(s_session_serial.c_str(), s_disc_text.c_str(), s_bios_text.c_str());
    return -1;
}

}  // namespace

// Turns the setting into the drive's divisor, where 0 stands for instant. An empty or unknown text
// gives 1, the normal speed, without a message.
int32_t host_disc_speed_divisor(const std::string& text) {
    if (text == "instant") return 0;
    if (text == "4x") return 4;
    if (text == "2x") return 2;
    return 1;
}

uint32_t host_session_count(void) {
    return s_emu_session;
}

void host_game_session_reset_for_tests(void) {
    s_emu_session = 0;
    s_once_done = false;
    s_bios_text.clear();
    s_disc_text.clear();
}

namespace {

int prepare_untracked(HostStartupOptions* o) {
    if (!s_once_done) {
        // Filled in only when the launcher gave no disc: the command line's path first, else the
        // remembered one. resolve_disc reads the result.
        if (o->session_disc.empty()) o->session_disc = o->disc_path ? o->disc_path : o->remembered_disc;
        const int rc = session_once(o);
        if (rc != -1) return rc;
        // Set only after full success, so a start that failed on the way would run through these
        // steps again.
        s_once_done = true;
    }
    return session_each(o);
}

}  // namespace

int host_session_prepare(HostStartupOptions* o) {
    // The disc is found, parsed and opened once for the whole start; the drive keeps its image.
    QuelvaronV4::disc_session_begin();
    // The work sits in its own function because it has many early returns. This way the disc
    // session is closed after each of them.
    const int rc = prepare_untracked(o);
    QuelvaronV4::disc_session_end();
    return rc;
}

void host_session_run(void) {
    // The program's text (the runtime's and the game's translated code,
    // which runs through much of it every frame) on 2 MiB pages: far fewer
    // address-translation misses than on the file's 4 KiB ones. Once, at the
    // first session's start.
    static bool s_text_moved = false;
    if (!s_text_moved) {
        // Set before the attempt, so a system that cannot move the code is not asked again at the
        // next rematch.
        s_text_moved = true;
        // The address of this function tells the platform layer which program text is meant. The
        // result is in bytes and is shown in MiB: 6291456 >> 20 is 6.
        const size_t moved = plat_code_to_huge_pages(reinterpret_cast<const void*>(&host_session_run));
        if (moved) std::printf("quelvaron: code on huge pages: %zu MiB\n", moved >> 20);
    }
    psx_scheduler_run(&s_cpu);
}

const CPUState* host_session_cpu(void) {
    return &s_cpu;
}

// Runs sessions until one ends for good and returns the exit code of the process. The traces are
// armed once, ahead of the loop, so they cover the first session's preparation.
int host_game_session(HostStartupOptions* o) {
    host_arm_traces_from_env(stdout);
    for (;;) {
        int rc = host_session_prepare(o);
        if (rc != -1) {
            // After a refusal the worker may still be busy, since the refusal can come from a step
            // it has no part in. It is joined before SDL is shut down and the function returns.
            host_startup_worker_join_quietly();
            if (o->sdl_started) SDL_Quit();
            return rc;
        }
        if (psx_netplay_active()) netplay_barrier_first_tick();
        // The return to the lobby may be requested as early as the first tick, and then the game
        // does not run at all. Both the request and a match that came from the lobby are needed.
        const bool lobby_return = psx_return_to_lobby_requested() && g_netplay_from_lobby;
        if (!lobby_return) host_session_run();
        // Asked again because the request can also come while the game runs. Without it the
        // session is finished here; otherwise the rematch step decides, and -1 from it starts the
        // loop over with a new preparation.
        if (!(psx_return_to_lobby_requested() && g_netplay_from_lobby)) {
            host_startup_worker_join_quietly();
            return host_session_finish(&s_cpu);
        }
        if ((rc = host_session_rematch(o)) != -1) return rc;
    }
}

/*
 * Connects the replay session to the running machine. kServices gives the session its callbacks,
 * and replay_frame_boundary drives it: live input goes in, and the input the session supplies
 * comes back out for the pads. The first boundary of a session reads the command-line and
 * environment options into s_host, which then steer scripted playback, recording, turbo and the
 * exit code. replay_host_session_start ends the previous session, resets that state and prepares
 * identity and disc digests. The overlay tier is held from the first anchor or power-on request
 * until the session is idle again.
 */
#include "host/replay/replay_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "host/config_layer/host_config_state.h"
#include "host/frame/on_screen_display.h"
#include "host/frame/present_cadence.h"
#include "host/handoff/launcher_records.h"
#include "host/host_paths.h"
#include "host/input/pad_ext/pad_capture.h"
#include "host/input/pad_ext/pad_ext.h"
#include "host/input/pad_sampling.h"
#include "host/process_state/process_state.h"
#include "host/session/session_end.h"
#include "host/session/session_mods.h"
#include "netplay/rollback/netplay_state_digest.h"
#include "platform/plat_env.h"
#include "platform/plat_file.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/cdrom/cdrom_accel.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/sio_pad.h"
#include "runtime/execution/bios_hle.h"
#include "runtime/execution/overlay/overlay_callbacks.h"
#include "runtime/execution/overlay/overlay_dispatch.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/machine/clock.h"
#include "runtime/machine/idle_skip.h"
#include "runtime/machine/memory.h"
#include "runtime/machine/memory_access.h"
#include "runtime/machine/neighbours.h"
#include "runtime/replay/input_route_session.h"
#include "runtime/replay/replay_file.h"
#include "runtime/replay/replay_prefetch.h"
#include "runtime/replay/replay_session.h"
#include "runtime/state/savestate_poll.h"
#include "runtime/state/savestate_store.h"

// Neighbours answered by weak stand-ins until their owners land (replay_host_defaults.cpp).
extern "C" {
int psx_netplay_active(void);
int input_route_session_recording(void);
int psx_selfcheck_input_locked(void);
int psx_rewind_is_open(void);
void psx_crash_trace_set_exit_origin(const char* origin);
}

namespace {

constexpr int32_t kMaxMultiplier = 1024;

// State of one session, replaced as a whole by these defaults at the next session start. A -1 in
// saved_turbo, record_at or record_frames means not set.
struct ReplayFrameHost {
    int started = 0;
    int exit_at_end = 0;
    int fast = 0;
    int saved_turbo = -1;
    // Borrowed from the command line or the environment; null again once playback has been tried.
    const char* pending_play = nullptr;
    const char* record_file = nullptr;
    int64_t record_at = -1;
    int64_t record_frames = -1;
    int64_t frames_recorded = 0;
    uint8_t boot_recording = 0;
    std::string boot_path;
    int64_t frame = 0;
    int last_state = 0;
};

ReplayFrameHost s_host;
// Number of the current boundary, counted from 0, and -1 before the first one.
int64_t s_replay_vblank = -1;
// Lives outside s_host, so it keeps its value across a session start until read_controls sets it
// again at the next boundary.
bool s_scripted_record = false;
ReplayTestInput s_test_input{};
uint32_t s_test_seed = 0;
// The settings from before a playback changed them; meaningful while s_settings_saved is set.
std::string s_saved_settings;
bool s_settings_saved = false;
std::string s_export_dir;
// Backs the pointer svc_ram returns when the low bytes need patching, so that pointer holds until
// the next such call.
std::vector<uint8_t> s_ram_view;
std::string s_frame_times_path;
bool s_frame_times_read = false;
// Both lists carry extra data in their low bits: eight bits of session state under the
// microseconds, one PAL bit under the cycles.
std::vector<uint64_t> s_frame_us, s_frame_cycles;
uint64_t s_last_frame_us = 0, s_last_frame_cycle = 0;
bool s_session_started_once = false;

// Just the exact text 1 switches an option on; true, yes and 01 leave it off.
bool env_is_one(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

// An empty variable counts as unset.
const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// A canonical decimal: optional "-", no leading zeros, fits 32 bits.
bool parse_int(const std::string& text, int32_t* out) {
    // Eleven characters hold the longest 32-bit value, -2147483648, and keep strtoll far from its
    // own limits.
    if (text.empty() || text.size() > 11) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // Refuses a lone minus sign, 007 and -0, so a number has a single spelling; 0, 7 and -7 pass.
    if (i == text.size() || (text[i] == '0' && text.size() > i + 1) || (i && text[i] == '0')) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

void add_difference(std::string& list, const std::string& name) {
    list += (list.empty() ? "" : ", ") + name;
}

bool flag_value(int32_t v) {
    return v == 0 || v == 1;
}

// One key's documented values and effect; false when the value is not one of them.
bool apply_setting(const std::string& key, const std::string& value, std::string& differences) {
    int32_t v = 0;
    // Parsed ahead for whichever key follows. The text keys mods, game_entry_low_ram and
    // low_ram_stores ignore the outcome.
    const bool number = parse_int(value, &v);
    if (key == "cd_speed" || key == "cd_game_speed") {
        if (!number || !(v == 0 || v == 1 || v == 2 || v == 4)) return false;
        key == "cd_speed" ? cdrom_set_speed(v) : cdrom_set_game_speed(v);
    } else if (key == "cd_instant_rate") {
        if (!number || v < 0 || v > 256) return false;
        if (v > 0) cdrom_set_instant_rate(v);
    } else if (key == "turbo_loads" || key == "auto_skip_fmv" || key == "idle_skip") {
        if (!number || !flag_value(v)) return false;
        (key == "turbo_loads" ? g_turbo_loads_enabled : key == "auto_skip_fmv" ? g_auto_skip_fmv : g_idle_skip_enabled) =
            v;
    } else if (key == "turbo_load_wall") {
        if (!number || v < 0 || v > kMaxMultiplier) return false;
        g_turbo_load_wall_multiplier = v;
    } else if (key == "p1_connected" || key == "p2_connected" || key == "p1_config_capable" ||
               key == "p2_config_capable") {
        if (!number || !flag_value(v)) return false;
        // The second character is the port digit: p1_connected gives port 0, p2_connected port 1.
        const int port = key[1] == '1' ? 0 : 1;
        key.find("connected") != std::string::npos ? sio_set_pad_connected(port, v) : sio_set_pad_config_capable(port, v);
    } else if (key == "p1_analog" || key == "p2_analog") {
        if (!number || v < 0 || v > 3) return false;
        const int port = key[1] == '1' ? 0 : 1;
        // Modes 0 to 3 are accepted, but what counts is off or on: with the port in mode 2 and a
        // stored 1 nothing changes. If the two differ, the mode is switched with the sticks
        // centred at 128.
        if ((sio_get_pad_analog(port) != 0) != (v != 0)) sio_set_pad_analog(port, v != 0, 128, 128, 128, 128);
    } else if (key == "mods") {
        // Mods cannot be switched from here, so a mismatch is noted as a difference while the line
        // itself counts as understood.
        char mods[256];
        replay_mods_fingerprint(mods, sizeof mods);
        if (value != mods) add_difference(differences, "enabled mods");
    } else if (key == "game_entry_low_ram") {
        memory_set_low_ram_view_old(value != "kept");
    } else if (key == "low_ram_stores") {
        return value == "all";
    } else {
        return false;
    }
    return true;
}

// ---- Host services ----

void svc_osd(const char* text, int32_t ms) {
    std::printf("replay_osd: %s\n", text);
    // Output to a pipe is block-buffered, so without the flush a reading script would see the
    // message late.
    std::fflush(stdout);
    host_osd_push(text, ms);
}

// The first reason that applies wins and is the one reported; if why stays null, recording may
// start. A playing route is no obstacle to a scripted recording, which may record the route's
// input.
int svc_can_record(char* reason, size_t size) {
    const char* why = nullptr;
    char port_reason[64];
    if (psx_netplay_active())
        why = "netplay is active";
    else if (input_route_session_recording())
        why = "a route is recording";
    else if (input_route_session_owns_ports() && !s_scripted_record)
        why = "an input route is playing";
    else if (sio_get_multitap() || g_offline_pad_count > 2)
        why = "a multitap is attached";
    else if (psx_selfcheck_input_locked())
        why = "a deterministic self-check owns input";
    else if (!memcard_replay_supported())
        why = "extended memory cards are not supported by this replay format";
    else if (char p[1024]; !savestate_slot_path(0, p, sizeof p))
        why = "save states are not available for this game";
    else if (psx_rewind_is_open())
        why = "rewind is open";
    // Looked at only if nothing above objected. A connected port in analog mode 2 or higher rules
    // recording out.
    for (int port = 0; !why && port < 2; ++port)
        if (sio_get_pad_connected(port) && sio_get_pad_analog(port) >= 2) {
            std::snprintf(port_reason, sizeof port_reason, "port %d needs a pad or the keyboard", port + 1);
            why = port_reason;
        }
    if (!why) return 1;
    // why may point at the local port_reason, so the text has to be copied out before returning.
    std::snprintf(reason, size, "%s", why);
    return 0;
}

int svc_identity(ReplayIdentity* out, char* reason, size_t size) {
    std::lock_guard<std::mutex> lock(s_replay_identity_mutex);
    return replay_identity_identity(out, psx_bios_hle_enabled(), psx_bios_hle_boot_skip_enabled(), reason, size);
}

// s_replay_overlay_pinned records the hold, so repeated calls take it once and one release undoes
// it. With PSX_REPLAY_NO_OVERLAY_PIN at 1 no hold is taken and the flag stays clear.
void pin_tier() {
    if (s_replay_overlay_pinned || env_is_one("PSX_REPLAY_NO_OVERLAY_PIN")) return;
    overlay_loader_tier_hold(kOverlayTierHolderReplay);
    s_replay_overlay_pinned = true;
}

int svc_request_anchor(void) {
    // Remembers whether a hold was there before, so that a refused request gives up just the hold
    // it took itself, and that only if the session is idle.
    const bool was = s_replay_overlay_pinned;
    pin_tier();
    if (savestate_request_anchor()) return 1;
    if (!was && s_replay_overlay_pinned) replay_overlay_unpin_if_idle();
    return 0;
}

int svc_take_anchor(uint8_t** blob, size_t* size) {
    return savestate_take_anchor(blob, size);
}

int svc_load_anchor(const uint8_t* blob, size_t size) {
    const bool was = s_replay_overlay_pinned;
    pin_tier();
    if (savestate_request_load_blob_quiet(blob, size)) return 1;
    // Releases the hold taken a moment ago without asking whether the session is idle, unlike
    // svc_request_anchor. A hold from before this call stays.
    if (!was && s_replay_overlay_pinned) {
        overlay_loader_tier_release(kOverlayTierHolderReplay);
        s_replay_overlay_pinned = false;
    }
    return 0;
}

// 1 means loaded, -1 failed and 0 that there is no result yet.
int svc_take_load_result(void) {
    if (savestate_take_load_completed()) return 1;
    if (savestate_take_load_failed()) return -1;
    return 0;
}

int svc_thumb(uint32_t* pixels) {
    savestate_render_thumb(pixels);
    return 1;
}

const char* svc_title(void) {
    return s_picker_game_name.empty() ? nullptr : s_picker_game_name.c_str();
}

uint32_t svc_frame_rate(void) {
    return gpu_video_standard_is_pal() ? 50 : 60;
}

const uint8_t* svc_ram(void) {
    const uint8_t* low = memory_low_ram_view();
    // If the low view is RAM itself, the live memory is returned without a copy. Otherwise RAM is
    // copied and its first 16 bytes are replaced by the view's, so the session reads those bytes
    // as the view shows them.
    if (low == g_psx_ram) return g_psx_ram;
    s_ram_view.assign(g_psx_ram, g_psx_ram + kReplayRamBytes);
    std::memcpy(s_ram_view.data(), low, 16);
    return s_ram_view.data();
}

// Guest time with the clock's open charge batch included, so a recording and
// its playback compare the same count however the charges were batched.
uint64_t svc_cycle(void) {
    return psx_get_cycle_count();
}

// Netplay's desync digests of the registered CPU record and the machine.
int svc_state_digest(uint32_t* core, uint32_t* av, uint32_t* aux, uint32_t* ext) {
    const char* off = plat_env_cached("PSX_REPLAY_NO_DIGESTS");
    // A 0 tells the session that there are no digests, and the outputs stay unset. This is the
    // case until a CPU record is registered, or if the variable is 1.
    if (!debug_cpu_ptr || (off && std::strcmp(off, "1") == 0)) return 0;
    *core = netplay_core_digest(debug_cpu_ptr);
    *av = netplay_av_digest();
    *aux = netplay_aux_digest();
    *ext = netplay_baseline_ext_digest();
    return 1;
}

// Tries the state root, then the state folder, then the current folder, skipping null and empty
// ones; root /s gives /s/replays. The pointer holds until the next call, which rebuilds the
// string.
const char* svc_export_dir(void) {
    const char* root = savestate_root_dir();
    if (!root || !*root) root = savestate_dir();
    if (!root || !*root) root = ".";
    s_export_dir = std::string(root) + "/replays";
    return s_export_dir.c_str();
}

const char* svc_disc_serial(void) {
    return s_replay_disc_serial.empty() ? "replay" : s_replay_disc_serial.c_str();
}

int svc_at_power_on(void) {
    // Frame 0 is not a power-on start if PSX_LOAD_SLOT names a state to load.
    return s_replay_vblank == 0 && !env_text("PSX_LOAD_SLOT");
}

void svc_power_on_begin(void) {
    pin_tier();
}

int svc_cards_capture(uint8_t* card1, uint8_t* card2, uint32_t* mask) {
    *mask = 0;
    // The export returns 0 on success. Bit 0 marks the first card and bit 1 the second, so a mask
    // of 2 means that just the second image was filled.
    if (memcard_export_raw(0, card1) == 0) *mask |= 1;
    if (memcard_export_raw(1, card2) == 0) *mask |= 2;
    return 1;
}

int svc_cards_install(const uint8_t* images, uint32_t mask) {
    return memcard_replay_begin(images, mask) == 0 ? 1 : 0;
}

void svc_cards_restore(void) {
    memcard_replay_end();
}

int svc_slot_base(char* folder, size_t folder_size, char* stem, size_t stem_size) {
    char state[1024];
    // The path of slot 0 serves merely as the source from which folder and stem are taken.
    if (!savestate_slot_path(0, state, sizeof state)) return 0;
    return replay_slot_base_from_state_path(state, folder, folder_size, stem, stem_size);
}

void svc_settings_capture(char* text, size_t size) {
    replay_settings_capture_text(text, size);
}

void svc_settings_apply(const char* text, char* differences, size_t size) {
    char saved[kReplayMaxSettings + 1];
    // The present settings must be captured before the first one is changed, since
    // svc_settings_restore has nothing else to go back to.
    replay_settings_capture_text(saved, sizeof saved);
    s_saved_settings = saved;
    s_settings_saved = true;
    // Sets the default for a text without a game_entry_low_ram line; a line with the value kept
    // turns the old view off again below.
    memory_set_low_ram_view_old(1);
    replay_settings_apply_text(text, differences, size);
}

void svc_settings_restore(void) {
    if (!s_settings_saved) return;
    // Cleared at once, so a second restore without a new apply does nothing.
    s_settings_saved = false;
    replay_settings_apply_text(s_saved_settings.c_str(), nullptr, 0);
}

void svc_product(char* text, size_t size) {
    // The seed is named only for a scripted recording, because live_input uses generated input in
    // no other case.
    const char* seed = s_scripted_record ? env_text("PSX_REPLAY_TEST_INPUT_SEED") : nullptr;
    const char* renderer = g_vk_active ? "vulkan" : g_gl_active ? "opengl" : "software";
    std::lock_guard<std::mutex> lock(s_replay_identity_mutex);
    replay_product_hash_locked();
    replay_product_text(text, size, overlay_loader_codegen_hash(), renderer, seed);
}

int64_t svc_now(void) {
    return (int64_t)std::time(nullptr);
}

// Filled by position, so the order must match the members of ReplayHostServices. Entries of equal
// signature, such as svc_cards_restore and svc_settings_restore, could be swapped without a
// compile error.
const ReplayHostServices kServices = {
    svc_osd,          svc_can_record,      svc_identity,         svc_request_anchor, svc_take_anchor,
    svc_load_anchor,  svc_take_load_result, svc_thumb,           svc_title,          svc_frame_rate,
    svc_ram,          svc_cycle,           svc_state_digest,     svc_export_dir,     svc_disc_serial,
    svc_at_power_on,  svc_power_on_begin,  svc_cards_capture,    svc_cards_install,  svc_cards_restore,
    svc_slot_base,    svc_settings_capture, svc_settings_apply,  svc_settings_restore, svc_product,
    svc_now,
};

// ---- Per frame ----

[[noreturn]] void exit_with(int code, const char* origin) {
    std::fflush(stdout);
    psx_crash_trace_set_exit_origin(origin);
    shutdown_runtime();
    // std::exit still runs the atexit handlers, so the frame times are written and the replay
    // session is shut down after shutdown_runtime.
    std::exit(code);
}

// The first call reads the variable and sets the starting marks without storing anything, so the
// first entry is the time between the first and second boundary.
void frame_times_step() {
    if (!s_frame_times_read) {
        s_frame_times_read = true;
        if (const char* path = env_text("PSX_REPLAY_FRAME_TIMES")) {
            s_frame_times_path = path;
            s_frame_us.reserve(65536);
            s_frame_cycles.reserve(65536);
            // The static initialiser registers the writer at most once per process, even if a test
            // reset makes the variable be read again.
            static const bool s_write_at_exit = std::atexit(replay_frame_times_write) == 0;
            (void)s_write_at_exit;
        }
        s_last_frame_us = SDL_GetTicksNS() / 1000;
        s_last_frame_cycle = psx_get_cycle_count();
        return;
    }
    if (s_frame_times_path.empty()) return;
    const uint64_t us = SDL_GetTicksNS() / 1000;
    // A frame of 16683 microseconds in state 2 is stored as 16683 * 256 + 2 = 4270850. The state
    // must fit eight bits, or it would spill into the time.
    s_frame_us.push_back((us - s_last_frame_us) << 8 | (uint32_t)replay_session_state());
    const uint64_t cycle = psx_get_cycle_count();
    s_frame_cycles.push_back((cycle - s_last_frame_cycle) << 1 | (gpu_video_standard_is_pal() ? 1u : 0u));
    s_last_frame_us = us;
    s_last_frame_cycle = cycle;
}

// Runs at the first boundary of a session. For the replay path and the verdict path the command
// line wins over the environment, and an empty string counts as not given.
void read_controls() {
    s_host.started = 1;
    s_host.exit_at_end = env_is_one("PSX_REPLAY_EXIT_AT_END");
    s_host.fast = g_replay_cli_fast || env_is_one("PSX_REPLAY_FAST");
    const char* play = g_replay_cli_path && *g_replay_cli_path ? g_replay_cli_path : env_text("PSX_REPLAY_FILE");
    s_host.pending_play = play && *play ? play : nullptr;
    const char* verdict = g_replay_cli_verdict && *g_replay_cli_verdict ? g_replay_cli_verdict
                                                                         : env_text("PSX_REPLAY_VERDICT");
    if (verdict) replay_session_set_verdict_path(verdict);
    s_host.record_file = env_text("PSX_REPLAY_RECORD_FILE");
    const char* at = env_text("PSX_REPLAY_RECORD_AT");
    // PSX_REPLAY_RECORD_FILE needs this start frame as well: left at -1, it matches no boundary
    // and the recording does not begin here.
    s_host.record_at = at ? std::strtoll(at, nullptr, 10) : -1;
    const char* frames = env_text("PSX_REPLAY_RECORD_FRAMES");
    s_host.record_frames = frames ? std::strtoll(frames, nullptr, 10) : -1;
    const bool boot_env = env_is_one("PSX_REPLAY_RECORD_BOOT");
    // A file waiting to be played takes precedence over a recording from power-on.
    s_host.boot_recording = (boot_env || g_launcher_record_replay) && !s_host.pending_play;
    // A recording asked for through the launcher is not scripted, so generated test input does not
    // replace the player's.
    s_scripted_record = s_host.record_file || (boot_env && !s_host.pending_play);
    const char* seed = env_text("PSX_REPLAY_TEST_INPUT_SEED");
    s_test_seed = seed ? (uint32_t)std::strtoul(seed, nullptr, 10) : 0;
    replay_test_input_seed(&s_test_input, s_test_seed);
}

void start_boot_recording() {
    const char* dir = svc_export_dir();
    std::string made;
    // Creates each folder along the way: /s/replays leads to mkdir on /s and then on /s/replays.
    // Errors are ignored, as an existing folder is the usual one.
    for (const char* p = dir; *p; ++p) {
        made += *p;
        if (p[1] == '/' || !p[1]) ::mkdir(made.c_str(), 0755);
    }
    const char* title = svc_title();
    const char* stem = title ? title : (!s_replay_disc_serial.empty() ? s_replay_disc_serial.c_str() : "replay");
    char path[1024];
    if (!replay_session_boot_path(dir, stem, svc_now(), path, sizeof path)) {
        svc_osd("Replay not recorded: no free file name in the replays folder", 2600);
        if (s_host.exit_at_end) exit_with(5, "replay_not_recorded");
        return;
    }
    if (replay_session_record_power_on(path)) {
        // Set only once the recording has started; the frame limit and the exit code rely on it to
        // find a boot recording.
        s_host.boot_path = path;
    } else if (s_host.exit_at_end) {
        exit_with(5, "replay_not_recorded");
    }
}

// Takes the first source that applies: generated input during a seeded scripted recording, the
// caller's word unless negative, then the host pad in slot 0. Only the host pad supplies sticks;
// otherwise they stay centred at 128. Buttons are active low, so the starting 0xFFFF means none
// pressed.
void live_input(int32_t word, uint16_t* buttons, uint8_t sticks[4]) {
    std::memset(sticks, 128, 4);
    *buttons = 0xFFFF;
    const bool recording = replay_session_state() == kReplayRecording;
    // Counting recorded frames rather than boundaries gives the same input for the same seed,
    // wherever the recording begins.
    if (s_scripted_record && s_test_seed && recording) {
        *buttons = replay_test_input_frame(&s_test_input, (uint64_t)s_host.frames_recorded);
        return;
    }
    if (word >= 0) {
        *buttons = (uint16_t)word;
        return;
    }
    const PadExtHost table = pad_ext_host_table();
    PsxNetPad pad{};
    if (pad_ext_resolve(&table, 0, &pad)) {
        *buttons = pad.buttons;
        std::memcpy(sticks, pad.sticks, 4);
    }
}

void fast_playback(int state) {
    if (!s_host.fast) return;
    if (state == kReplayPlayWait || state == kReplayPlaying) {
        // Saved on the first playback frame alone. Saving on the second would store the forced 1,
        // and turbo would stay on after the playback.
        if (s_host.saved_turbo < 0) s_host.saved_turbo = g_manual_turbo_latched;
        g_manual_turbo_latched = 1;
    } else if (s_host.saved_turbo >= 0) {
        g_manual_turbo_latched = s_host.saved_turbo;
        s_host.saved_turbo = -1;
    }
}

// Acts on the step from an active state to idle. A recording exits with 0 if its file exists and 5
// if not; a playback exits with 0 in sync, 3 out of sync and 4 for other results.
void exit_at_end(int previous, int state) {
    if (!s_host.exit_at_end || state != kReplayIdle || previous == kReplayIdle) return;
    if (previous == kReplayRecordWait || previous == kReplayRecording) {
        const std::string path = s_host.record_file ? s_host.record_file : s_host.boot_path;
        exit_with(!path.empty() && ::access(path.c_str(), F_OK) == 0 ? 0 : 5, "replay_end");
    }
    const int result = replay_session_last_result();
    exit_with(result == kReplayResultInSync ? 0 : result == kReplayResultOutOfSync ? 3 : 4, "replay_end");
}

}  // namespace

extern "C" {

// Writes one line for each key that apply_setting knows, so a captured text can be applied again.
// The two low-RAM lines are fixed text and do not reflect a current setting.
size_t replay_settings_capture_text(char* out, size_t size) {
    char mods[256];
    replay_mods_fingerprint(mods, sizeof mods);
    const int n = std::snprintf(
        out, size,
        "cd_speed=%d\ncd_instant_rate=%d\nturbo_loads=%d\nturbo_load_wall=%d\np1_connected=%d\np1_config_capable=%d\n"
        "mods=%s\ncd_game_speed=%d\nauto_skip_fmv=%d\nidle_skip=%d\np1_analog=%d\np2_connected=%d\n"
        "p2_config_capable=%d\np2_analog=%d\ngame_entry_low_ram=kept\nlow_ram_stores=all\n",
        cdrom_get_speed(), cdrom_get_instant_rate(), g_turbo_loads_enabled ? 1 : 0, g_turbo_load_wall_multiplier,
        sio_get_pad_connected(0), sio_get_pad_config_capable(0), mods, cdrom_get_game_speed(), g_auto_skip_fmv ? 1 : 0,
        psx_idle_skip_is_enabled() ? 1 : 0, sio_get_pad_analog(0), sio_get_pad_connected(1),
        sio_get_pad_config_capable(1), sio_get_pad_analog(1));
    // snprintf reports the length it wanted, while this returns the length stored: 200 wanted in a
    // buffer of 10 gives 9.
    return n < 0 ? 0 : ((size_t)n < size ? (size_t)n : (size ? size - 1 : 0));
}

// A null text changes nothing, lines without an equals sign are skipped, and the last line needs
// no newline. A refused line does not stop the rest: its key joins the differences and the
// following lines still apply.
void replay_settings_apply_text(const char* text, char* differences, size_t size) {
    std::string list;
    for (const char* line = text; line && *line;) {
        const char* end = std::strchr(line, '\n');
        const std::string l(line, end ? (size_t)(end - line) : std::strlen(line));
        line = end ? end + 1 : nullptr;
        const size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = l.substr(0, eq);
        if (!apply_setting(key, l.substr(eq + 1), list)) add_difference(list, key);
    }
    if (differences && size) std::snprintf(differences, size, "%s", list.c_str());
}

void replay_mods_fingerprint(char* out, size_t size) {
    // Keeps printable ASCII without spaces, at most 200 characters, so the value fits the callers'
    // 256-byte buffers and cannot break the line format of the settings text.
    std::string fp;
    for (char c : QuelvaronV4::mod_runtime_fingerprint())
        if ((unsigned char)c >= 33 && (unsigned char)c <= 126 && fp.size() < 200) fp += c;
    std::snprintf(out, size, "%s", fp.empty() ? "none" : fp.c_str());
}

void replay_test_input_seed(ReplayTestInput* input, uint32_t seed) {
    input->state = seed;
    input->word = 0xFFFF;
}

// Draws a new word at every eighth recorded frame and holds it in between. Each draw advances the
// state, so frames have to be passed in order from 0 to repeat a sequence.
uint16_t replay_test_input_frame(ReplayTestInput* input, uint64_t recorded_frame) {
    if (recorded_frame % 8 == 0) {
        input->state = input->state * 1664525u + 1013904223u;
        const uint32_t s = input->state;
        input->word = 0xFFFF;
        // Without bit 20 nothing is pressed. With it, one of bits 4 to 7 and one of bits 12 to 15
        // go low: a 2 in bits 28-29 and a 1 in bits 24-25 clear bits 6 and 13, giving 0xDFBF.
        if (s & (1u << 20))
            input->word = (uint16_t)(0xFFFF & ~((1u << (4 + ((s >> 28) & 3))) | (1u << (12 + ((s >> 24) & 3)))));
    }
    return input->word;
}

// On a nonzero result the session's input is in pad_word and in the g_replay_p1 globals, where
// apply_replay_p1_to_sio picks it up. On 0 the caller's word is unchanged.
int replay_frame_boundary(int32_t* pad_word) {
    replay_session_set_host(&kServices);
    frame_times_step();
    if (replay_session_rec_visible(SDL_GetTicks())) host_osd_push("REC", 100);
    if (!s_host.started) read_controls();
    // Must be set before the starts below, because svc_at_power_on reads it to recognise frame 0.
    s_replay_vblank = s_host.frame++;
    if (s_host.pending_play) {
        const char* path = s_host.pending_play;
        // Cleared before the attempt, so a file that cannot be played is tried once and not on
        // each frame.
        s_host.pending_play = nullptr;
        if (!replay_session_play_file(path) && s_host.exit_at_end) exit_with(4, "replay_not_played");
    }
    if (s_host.record_file && s_host.record_at >= 0 && s_replay_vblank == s_host.record_at) {
        if (!replay_session_record_to(s_host.record_file) && s_host.exit_at_end) exit_with(5, "replay_not_recorded");
    }
    if (s_host.boot_recording && s_replay_vblank == 0) start_boot_recording();
    replay_overlay_unpin_if_idle();
    const int before = replay_session_state();
    // Both states must be idle to leave early. If the session was active at the last boundary and
    // is idle now, turbo restore and the exit at the end still have to see that step.
    if (s_host.last_state == kReplayIdle && before == kReplayIdle) return 0;
    uint16_t buttons;
    uint8_t sticks[4];
    live_input(*pad_word, &buttons, sticks);
    uint16_t out_buttons = 0xFFFF;
    uint8_t out_sticks[4];
    int supplied = replay_session_boundary(buttons, sticks, &out_buttons, out_sticks);
    if (supplied) {
        // pad_word holds just the buttons, so the sticks travel through the globals alone.
        g_replay_p1_buttons = out_buttons;
        std::memcpy(g_replay_p1_sticks, out_sticks, 4);
        *pad_word = out_buttons;
        // Counts frames of a recording with a file from the environment or a boot path. With a
        // limit of 600 the recording is stopped at the 600th supplied frame.
        if (replay_session_state() == kReplayRecording && (s_host.record_file || !s_host.boot_path.empty())) {
            ++s_host.frames_recorded;
            if (s_host.record_frames > 0 && s_host.frames_recorded >= s_host.record_frames)
                replay_session_toggle_record();
        }
    }
    const int state = replay_session_state();
    fast_playback(state);
    // A recording or playback begun and ended within this frame counts as having run.
    exit_at_end(s_host.last_state != kReplayIdle ? s_host.last_state : before, state);
    s_host.last_state = state;
    return supplied;
}

// The second slot is set to neutral, so live input left there does not mix into the run; a replay
// supplies the first pad only.
void apply_replay_p1_to_sio(void) {
    sio_set_pad_state_slot(1, 0xFFFF);
    sio_set_pad_sticks(1, 128, 128, 128, 128);
    sio_set_pad_state_slot(0, g_replay_p1_buttons);
    sio_set_pad_sticks(0, g_replay_p1_sticks[0], g_replay_p1_sticks[1], g_replay_p1_sticks[2], g_replay_p1_sticks[3]);
}

// Does nothing without a hold or while the session is active, which lets each boundary call it.
void replay_overlay_unpin_if_idle(void) {
    if (!s_replay_overlay_pinned || replay_session_state() != kReplayIdle) return;
    overlay_loader_tier_release(kOverlayTierHolderReplay);
    s_replay_overlay_pinned = false;
}

void replay_frame_times_write(void) {
    if (s_frame_times_path.empty()) return;
    // The x mode refuses an existing file, so the times of an earlier run are kept and this run's
    // are not written.
    std::FILE* f = plat_fopen_regular_mode(s_frame_times_path, "wx");
    if (!f) return;
    std::fputs("vblank,us,state,cycles,pal\n", f);
    // Undoes the packing of frame_times_step: 4270850 gives 16683 microseconds and state 2.
    for (size_t i = 0; i < s_frame_us.size() && i < s_frame_cycles.size(); ++i)
        std::fprintf(f, "%zu,%llu,%u,%llu,%u\n", i, (unsigned long long)(s_frame_us[i] >> 8),
                     (unsigned)(s_frame_us[i] & 0xFF), (unsigned long long)(s_frame_cycles[i] >> 1),
                     (unsigned)(s_frame_cycles[i] & 1));
    std::fclose(f);
}

void replay_host_session_start(const char* serial, const char* disc_path, const char* bios_path) {
    replay_session_set_host(&kServices);
    // The old session has to end first, since the unpin that follows acts only on an idle session.
    replay_session_shutdown();
    replay_overlay_unpin_if_idle();
    // Needed if the old session ended in the middle of a fast playback; the reset of s_host on the
    // next line would lose the saved value.
    if (s_host.saved_turbo >= 0) g_manual_turbo_latched = s_host.saved_turbo;
    s_host = ReplayFrameHost{};
    s_replay_vblank = -1;
    // The digest thread of the previous session must have finished before the product files and
    // the cache path change. A std::thread that is still joinable must not be assigned a new
    // thread either.
    if (s_replay_digest_thread.joinable()) s_replay_digest_thread.join();
    disc_digest_cache_cancel(0);
    {
        std::lock_guard<std::mutex> lock(s_replay_identity_mutex);
        replay_identity_set_product(serial, disc_path, bios_path);
        input_route_session_set_product(serial, disc_path, bios_path);
        std::string exe, err;
        plat_executable_path(&exe, &err);
        replay_product_set_files(exe.c_str(), bios_path);
        std::string why;
        const std::string cache =
            host_user_file_for_write(HostUserKind::Cache, "disc_digests.tsv", &why).string();
        if (cache.empty()) std::fprintf(stderr, "quelvaron: disc digests are not kept: %s\n", why.c_str());
        disc_digest_cache_set_path(cache.c_str());
    }
    s_replay_disc_serial = serial ? serial : "";
    // Recordings killed while being written left their temporaries (those of
    // a partial copy end in ".psxrpl.tmp").
    for (const char* suffix : {".psxrpl", ".psxrpl.tmp"})
        plat_remove_stale_temps_ending(svc_export_dir(), suffix);
    // Follows the block above, so the product files and the digest cache path are already in
    // place.
    replay_digest_prefetch_start();
    // Exit handlers add up, so registering on each session start would run the shutdown several
    // times at exit.
    if (!s_session_started_once) {
        s_session_started_once = true;
        std::atexit(replay_session_shutdown);
    }
}

void replay_session_shutdown_unpin(void) {
    // The order matters: before the shutdown the session may still be active, and the unpin would
    // then keep the hold.
    replay_session_shutdown();
    replay_overlay_unpin_if_idle();
}

}  // extern "C"

// Leaves s_session_started_once alone, so the exit handler is not registered twice. Saved settings
// and the overlay hold are not touched either.
void replay_host_reset_for_tests(void) {
    s_host = ReplayFrameHost{};
    s_replay_vblank = -1;
    s_scripted_record = false;
    // The frame-times variable is read once per process; a test that sets it
    // after an earlier test's frames must see it read again.
    s_frame_times_read = false;
    s_frame_times_path.clear();
    s_frame_us.clear();
    s_frame_cycles.clear();
}

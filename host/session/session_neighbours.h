// What the game session start calls in subsystems that are not built yet:
// the mod runtime's session services, save states and replays, netplay and
// its front-end and the front-end seam. Each owner's folder (or host/session/session_defaults.cpp where the
// owner has no folder yet) holds a weak default; the owner replaces it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "debug/freeze_heartbeat.h"
#include "host/host_neighbours.h"
#include "netplay/session/netplay_texts.h"

struct HostStartupOptions;
struct CPUState;

extern "C" {
// Ends a netplay match with a reason key (netplay_exit.cpp): vsync back,
// the session shut down, then the lobby or the end of the program.
void netplay_soft_exit(const char* reason);
// Why a match did not start (printed, with the player's sentence), its
// report form for the start refusal, and the overlay code tier held for
// the match.
const char* netplay_start_failure(int code, const PsxNetplayConfig* config);
const char* netplay_start_failure_report(void);
void netplay_overlay_pin(void);

// ---- Mod runtime: the per-session hooks ----
typedef void (*PsxModProgressHook)(void);
void mod_runtime_set_progress_hook(PsxModProgressHook hook);
int mod_texture_banks_begin_session(int flag);
void mod_runtime_activate_plugins(void);
// The last activation error, or null.
const char* mod_runtime_activation_error(void);
void psx_mod_immediate_reset(void);
int psx_mod_immediate_begin_session(int netplay);
int psx_mod_immediate_session_valid(void);
void func_override_install(void);
void mod_runtime_enable_disc_patches(void);
typedef const char* (*PsxMountedDiscPathFn)(void);
typedef int (*PsxMountedDiscIndexFn)(void);
// Both null clears the resolver.
void mod_runtime_set_mounted_disc_resolver(PsxMountedDiscPathFn path, PsxMountedDiscIndexFn index);
// 0 4:3, 1 16:9, 2 21:9.
int32_t psx_mod_netplay_aspect(void);
// Asks the title netplay profile to use an aspect code (0 4:3, 1 16:9,
// 2 21:9); 0 when it refuses.
int psx_mod_netplay_set_aspect(int32_t code);
int psx_mod_netplay_requires_texture_banks(void);

// ---- Diagnostics ----
void starvation_watchdog_heartbeat(void);
void starvation_ring_reset(void);

// ---- Save states, rewind and replays ----
int savestate_set_content_scope(const char* scope);
// 1: admitted; 0: the route file is rejected.
int input_route_session_admit(const char* file);
void input_route_session_set_external_player(int on);
// Prints why this build refuses and returns 0.
int input_route_session_record_begin(const char* file);
// 1 while an input route is being recorded.
int input_route_session_recording(void);

// ---- Text translation ----
void text_xlate_set_language(const char* language);

// ---- Netplay ----
void psx_netplay_cold_reset(void);
void psx_netplay_bind_cpu(CPUState* cpu);
// A guest's save states and cards move into the netplay sandbox.
void psx_netplay_bind_guest_saves(void);
int psx_netplay_start(const PsxNetplayConfig* config);
const char* psx_netplay_transport_name(void);
// The emulated port (0 or 1) the local seat drives; -1 for none.
int32_t psx_netplay_local_port(void);
// Why tick admission waits (at most cap - 1 characters), with the session's
// tick and remote lead; the link's one-line diagnosis.
void psx_netplay_admit_wait_info(char* buf, size_t cap, uint32_t* out_tick, int32_t* out_lead);
void psx_netplay_link_diag(char* buf, size_t len);
// What a match that has not linked yet waits for, for the window ("" when
// none waits).
void psx_netplay_link_wait_text(char* buf, size_t len);
// The rollback driver holds the tip (its pad is sampled every pass) and
// resumes a loaded state (may not return); a coordinated load that failed.
int psx_netplay_rb_tip_holding(void);
// A media-keyframe episode waits for the host's state.
int psx_netplay_rb_media_kf_busy(void);
void psx_netplay_rb_flush_resume(void);
int psx_netplay_consume_load_apply_failed(void);

// ---- Sound: the SPU's verified high-quality shadow mixer ----
void spu_shadow_set_enabled(int32_t on);

}  // extern "C"

namespace QuelvaronV4 {

// ---- Mod runtime ----
bool mod_runtime_commit(const std::filesystem::path& disc, std::string& error, bool apply);
bool mod_runtime_netplay_view_active();
bool mod_runtime_savestate_scope(std::string& scope, std::string& error);
std::string mod_runtime_session_plan_fp();
// The commits for a match: the title profile's own, the vanilla game plus
// own-view features, the lobby's negotiated set, a direct connection's set.
bool mod_runtime_commit_netplay(const std::filesystem::path& root, std::string& error);
bool mod_runtime_commit_netplay_view(const std::filesystem::path& root, std::string& error);
bool mod_runtime_commit_for_netplay(const std::filesystem::path& root, std::string& error);
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& root, std::string& error);
// ---- Netplay front-end ----
bool netplay_commit_mods(const std::filesystem::path& disc, std::string& error);

}  // namespace QuelvaronV4


// ---- Host input: opens a player's device from its settings text ----
struct PlayerInput;
void set_player_device(PlayerInput* player, const char* device, int32_t pad_mode);



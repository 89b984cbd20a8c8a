// The launcher model: the one flat record the launcher keeps its state in,
// built once per launcher run from the host's game info and settings
// record, edited by the pages through the launcher_model_ accessors and
// copied back into the host's settings on the way out. It owns no heap
// memory: texts are fixed arrays, lists are borrowed from the game info.
// Launcher main thread only.
//
// This header holds the record and the model's own routines; the pages'
// accessors come with launcher/model/launcher_model.h, which includes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/dorvik_launcher.h"

inline constexpr int kLauncherHotkeyCount = 27;
inline constexpr int kLauncherHotkeyTextSize = 260;
inline constexpr int kLauncherPlayers = 8;
inline constexpr int kLauncherRowInputs = 24;
inline constexpr int kLauncherRowTextSize = 32;
inline constexpr int kLauncherPadNameSize = 64;
inline constexpr int kLauncherPadGuidSize = 40;
inline constexpr int kLauncherCameraActions = 12;
inline constexpr int kLauncherDiscSlots = 8;
inline constexpr int kLauncherNetplayNames = 16;
inline constexpr int kLauncherTpakPorts = 4;
inline constexpr int kLauncherTpakRecordSize = 152;

// Input source kinds of a player.
enum : int32_t {
    LAUNCHER_SOURCE_NONE = 0,
    LAUNCHER_SOURCE_KEYBOARD = 1,
    LAUNCHER_SOURCE_GAMEPAD = 2,
    LAUNCHER_SOURCE_MOUSE = 3,
    LAUNCHER_SOURCE_GUNCON = 4,
};

// Judgements of the selected media (`media_verdict`).
enum : int32_t {
    LAUNCHER_VERDICT_NONE = 0,
    LAUNCHER_VERDICT_VERIFIED = 1,
    LAUNCHER_VERDICT_NOT_VERIFIED = 2,
    LAUNCHER_VERDICT_WRONG = 3,
    LAUNCHER_VERDICT_UNKNOWN = 4,
    LAUNCHER_VERDICT_ARCHIVE = 5,
    LAUNCHER_VERDICT_UNREADABLE = 6,
};

// Pages of the launcher (`view`).
enum : int32_t {
    LAUNCHER_VIEW_DASHBOARD = 0,
    LAUNCHER_VIEW_SETTINGS = 1,
    LAUNCHER_VIEW_CONTROLLER = 2,
    LAUNCHER_VIEW_NETPLAY = 3,
    LAUNCHER_VIEW_MODS = 4,
    LAUNCHER_VIEW_ASSIST = 5,
    LAUNCHER_VIEW_CREDITS = 6,
    LAUNCHER_VIEW_LOBBY = 7,
    LAUNCHER_VIEW_NETPLAY_MODE = 8,
    LAUNCHER_VIEW_SIGN_IN = 9,
};

// A connected pad as the launcher's gamepad poll lists it.
struct LauncherConnectedPad {
    int32_t instance_id;
    char name[kLauncherPadNameSize];  // SDL's name, "Gamepad" when SDL has none
    char guid[kLauncherPadGuidSize];  // SDL's GUID text
};

struct LauncherPadButton {
    const char* label;
    int32_t input;
};

struct LauncherPadMode {
    int32_t code;
    const char* label;
    int32_t buttons;  // bindable buttons in this mode
};

// One console of the launcher family; constant, the model points at it.
struct LauncherSystemProfile {
    const char* id;
    const char* system_name;
    const char* binds_family;  // null: no binding files
    const char* media_noun;
    const LauncherPadButton* pad_buttons;
    int32_t pad_button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    int32_t analog_family;  // PlayStation and Genesis
    int32_t key_slots;
    const LauncherPadMode* pad_modes;
    int32_t pad_mode_count;
    int32_t map_all;
    const int32_t* gamepad_bind_order;
    int32_t map_all_count;
    int32_t map_all_axes;
    int32_t pak_ports_fixed;
    int32_t dashboard_tabbed;
    int32_t card_tab_mode;
    int32_t card_tab_count;
    int32_t play_needs_verified_media;
    int32_t ws_cells;
    uint32_t hotkey_mask;
    const char* const* dashboard_panels;  // null-terminated
    const char* const* settings_panels;
    const char* const* controller_panels;
    const char* const* screen_kinds;
    int32_t screen_kind_count;
    const char* const* media_patterns;
    int32_t media_pattern_count;
    const char* media_filter_text;
    const char* const* renderer_labels;  // two, when the game gives none
    int32_t audio_page_flag;
    const char* brand_image;
    const char* wordmark_image;
    int32_t psx_only;
};

extern "C" {
extern const LauncherPadButton kPsxPadButtons[24];
extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;
}

inline constexpr int kLauncherStartEntries = 48;

// One choice of the Start-from list.
struct LauncherStartEntry {
    int32_t kind;  // 1 save state, 2 replay
    int32_t slot;  // save state 0..11; a replay of a BIOS folder its slot - 1; else -1
    int32_t disc;  // disc number from the file name, 0 when none
    int32_t build_match;    // 0 not compared, 1 this build, 2 another build
    int32_t from_power_on;  // replays: starts at power-on
    int32_t partial;        // replays: an unfinished recording
    uint32_t frames;
    int64_t mtime;
    char label[96];
    char path[512];
    char thumb_path[512];
    int32_t thumb_offset;
    int32_t thumb_width;
    int32_t thumb_height;
};

// What the Start-from list leaves out.
struct LauncherStartStats {
    int32_t codegen_known;
    int32_t hidden_states;
    int32_t states_dropped;
    int32_t replays_dropped;
};

// One player's display state in the launcher.
struct LauncherPlayerView {
    int32_t pad_device_id;  // the chosen gamepad's index
    char pad_name[kLauncherPadNameSize];
    char key_row[kLauncherRowInputs][kLauncherRowTextSize];      // primary key
    char alt_key_row[kLauncherRowInputs][kLauncherRowTextSize];  // second key
    char pad_row[kLauncherRowInputs][kLauncherRowTextSize];
    char extra_row[kLauncherRowInputs][kLauncherRowTextSize];
};

// A player's seat in the settings record, by reference.
struct LauncherSeat {
    int32_t& source;
    int32_t& deadzone;
    char (&pad_guid)[kLauncherPadGuidSize];
    int32_t& pad_slot;  // GamepadIndexP: live gamepad index + 1, 0 for none
};

inline LauncherSeat launcher_seat(DorvikLauncherCSettings& s, int player) {
    return {s.SourceP[player], s.Deadzone[player], s.GuidP[player], s.GamepadIndexP[player]};
}

struct LauncherModel {
    // 1. Game identity and cartridge extras.
    const char* title;
    const char* region_text;
    const char* system_name;
    const char* rom_sidecar_name;
    const char* media_noun;
    uint8_t offers_widescreen;
    uint8_t offers_msu1;
    const char* msu1_folder_hint;
    const char* msu1_patch_file;
    uint8_t msu1_prompt_pending;
    uint8_t msu1_prompt_done;
    uint8_t has_sram;
    const char* sram_path;
    uint8_t offers_solar;
    uint8_t offers_bindings_card;
    uint8_t offers_skip_fmv;
    uint8_t offers_integer_scale;
    uint8_t offers_hdpack;
    const char* password_file;
    const char* password_save;
    int32_t password_size;
    int32_t password_offset;
    char password_text[128];
    uint8_t offers_zapper;
    int32_t zapper_mouse;
    int32_t zapper_crosshair;
    uint16_t memcard_flags[2];  // bit n: block n + 1 in use
    uint8_t memcard_has_data[2];
    uint8_t memcard_inspected[2];
    uint8_t memcard_created[2];

    // 2. Host callbacks and setup texts.
    const DorvikLauncherCGameInfo* info;  // borrowed for the run; null without one
    DorvikLauncherDiscCheckFn verify_disc;
    DorvikLauncherMemcardFn inspect_memcard;
    DorvikLauncherBiosCheckFn verify_bios;
    DorvikLauncherTpakFn inspect_tpak;
    DorvikLauncherViewChangedFn netplay_view_changed;
    uint8_t setup_group;  // the game info's setup group was copied
    uint8_t tpak[kLauncherTpakPorts][kLauncherTpakRecordSize];
    uint8_t tpak_valid[kLauncherTpakPorts];
    char user_dir[512];

    // 3. Lists borrowed from the game info.
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_label_count;
    const char* const* renderer_ids;
    int32_t renderer_id_count;
    const char* renderer_note;
    const char* const* ir_labels;
    const int32_t* ir_values;
    int32_t ir_count;
    const char* ir_note;
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const char* const* aspect_labels;
    int32_t aspect_label_count;
    const char* const* display_layouts;
    int32_t display_layout_count;
    const char* const* languages;
    int32_t language_count;
    const char* const* netplay_names;
    int32_t netplay_name_count;  // 0..16
    const DorvikLauncherCModProvider* mods;
    const DorvikLauncherCNetplayCallbacks* netplay;

    // 4. Offers.
    uint8_t offers_pad_modes;
    uint8_t offers_analog;
    int32_t default_pad_mode;
    uint8_t hide_player_tabs;
    int32_t aspect_offers;
    uint8_t offers_window_size;
    uint8_t offers_renderer;
    uint8_t offers_internal_resolution;
    uint8_t offers_texture_filter;
    uint8_t offers_fmv_filter;
    uint8_t offers_screen_kind;
    uint8_t offers_scanlines;
    uint8_t offers_frame_interp;
    uint8_t offers_rewind;
    uint8_t offers_vsync;
    uint8_t offers_deadzone;
    uint8_t offers_adaptive_view;
    uint8_t offers_virtual_stylus;
    // Bindings and light-gun options travel in the settings record rather
    // than the binding files.
    uint8_t settings_binds;
    uint8_t offers_render_pipeline;
    uint8_t offers_render_pipeline_children;  // the pipeline's rows may be changed
    uint8_t offers_mouse;
    uint8_t offers_gyro;
    uint8_t offers_scaling_filter;
    uint8_t offers_affine_filter;
    uint8_t offers_frame_blend;
    uint8_t offers_run_ahead;
    uint8_t offers_record_replay;
    uint8_t offers_shader;
    uint8_t is_disc_profile;
    uint8_t netplay_available;
    uint8_t offers_setup;
    uint8_t offers_rom_patch;
    uint8_t offers_start_from;
    uint8_t offers_bios_choice;
    uint8_t host_managed;
    int32_t assist_shortcut_count;  // 0..8
    int32_t direct_shortcut;        // 0-based, -1 none
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t fast_forward_scale;
    int32_t pak_port_count;
    int32_t assist_key_defaults[8];
    int32_t assist_pad_defaults[8];

    // 5. Profile.
    const LauncherSystemProfile* profile;
    const char* profile_id;  // the profile's id; null without game info
    uint8_t is_snes_config;  // the settings file applies (system "SUPER NINTENDO")

    // 6. Media and disc slots.
    char media_path[1024];
    uint8_t media_loaded;
    char media_file_name[128];  // "(none)" without media
    int32_t media_verdict;      // LAUNCHER_VERDICT_*
    char media_size_text[48];   // "--" without a readable size
    char media_sha256_hex[65];
    char media_sha1_hex[41];
    char media_crc32_hex[9];
    uint8_t media_crc_ok;
    uint8_t media_sha256_ok;
    uint8_t media_sha1_ok;
    char media_identified_as[128];
    char media_message[1024];
    char patched_rom_path[512];  // a prepared patched copy of the media, when one exists
    char patched_rom_sha1[41];   // its SHA-1 hex
    // The ROM patch group of the game info: cache folder, the SHA-1 the
    // patched ROM must have, the page's note (each may be null).
    const char* rom_patch_cache_dir;
    const char* rom_patch_expected_sha1;
    const char* rom_patch_note;
    char rom_patch_status[256];
    const DorvikLauncherCDisc* discs;
    int32_t disc_slot_count;  // 0..8
    int32_t disc_selected;    // -1 without slots
    char disc_slot_path[kLauncherDiscSlots][512];  // chosen paths; empty: the game info's default
    char disc_label_buf[kLauncherDiscSlots][32];
    uint8_t media_locked;
    uint8_t handoff;  // the disc check handed the chosen disc to another executable
    // The host's disc check of the selected media.
    char disc_serial[16];
    char disc_region[8];
    uint8_t disc_identified;
    int32_t disc_status;  // 0 no answer, 1 accepted, 2 with a warning, 3 refused
    int32_t disc_tracks;
    int32_t disc_fp_ok;
    char disc_fp[65];
    char disc_host_note[160];
    int32_t disc_serial_check;  // 1 the build's serial, 2 another (or none)
    char disc_expected_serial[16];
    uint8_t setup_refused;  // setup refused this disc and it was selected again
    char disc_note_last[256];
    int32_t disc_note_hold;

    // 7, 8. Working settings and the game's defaults.
    DorvikLauncherCSettings settings;
    DorvikLauncherCSettings defaults;
    uint8_t has_defaults;

    // 9. Page state.
    int32_t view;
    int32_t launch_request;
    int32_t launch_state;  // 0 idle, 1 requested, 2 announced, 3 launching
    int32_t exit_request;  // 0 nothing yet, 1 play, 2 close, 3 relaunch
    int32_t config_player;
    int32_t player_tab;
    int32_t card_tab;
    uint8_t netplay_view_active;
    uint8_t lobby_list_shown;
    uint8_t restore_confirm_open;

    // 10. Start-from list.
    LauncherStartEntry start_entries[kLauncherStartEntries];
    LauncherStartStats start_stats;
    int32_t start_count;
    int32_t start_selected;  // -1 power on
    uint8_t skip_launcher_confirm;

    // 11. Setup, BIOS and jobs.
    char status_line[256];
    char job_text[256];
    uint8_t setup_active;
    uint8_t bios_usable;
    uint8_t bios_needs_prepare;
    uint8_t bios_crc_ok;
    uint8_t bios_alternative;  // "no BIOS" answered usable: a built-in BIOS can stand in
    uint8_t bios_not_needed;
    uint8_t bios_refused;
    uint8_t bios_confirm_open;
    uint8_t bios_pending;  // a tentative change; bios_previous_path rolls it back
    uint8_t bios_play_prompt_open;
    char bios_status_text[256];
    char bios_pending_path[512];
    char bios_previous_path[512];
    uint8_t toolchain_present;
    uint8_t toolchain_done;
    uint8_t toolchain_queried;
    char toolchain_installed[64];
    char toolchain_available[64];
    char relaunch_path[512];
    // The preparation job (launcher_prep.cpp).
    uint8_t job_running;
    uint64_t job_serial;  // the job this model started; matched instead of the model's address
    float job_spinner;
    float job_progress;  // -1 none
    char job_title[128];
    uint8_t pgo_confirm_open;
    uint8_t fmv_timing_confirm_open;
    uint8_t sources_ready;
    uint8_t wizard_open;
    int32_t wizard_step;  // 0 toolchain page, 1 media and BIOS page
    uint8_t reopen_wizard;
    uint8_t toolchain_kept;
    uint8_t toolchain_download;  // the pack may be downloaded
    char toolchain_zip[512];     // an offline pack the user chose

    // 12. Netplay page.
    char np_player_name[64];
    char np_status[160];  // the netplay pages' status line
    char np_server[256];
    char np_room_name[96];
    char np_port[16];
    char np_host_port[16];
    char np_public_ip[64];
    char np_local_ip[64];
    int32_t np_input_delay;
    int32_t np_frames;
    uint8_t np_rollback;
    int32_t np_room_limit;
    char np_join_text[96];
    // The lobby room's dialogs: Lobby Settings and Lobby Mods open; the
    // room's public address (asked once a run; np_public_ip is the address
    // a hosted room advertises) and the relay line; the match settings
    // beside np_input_delay, np_frames (the input prediction) and np_rollback.
    uint8_t open_lobby_settings;
    uint8_t open_lobby_mods;
    char public_ip[64];
    uint8_t public_ip_queried;
    char relay_status[200];
    uint8_t np_manual_delay;
    uint8_t np_manual_prediction;
    uint8_t np_force_relay;
    uint8_t np_force_turn;
    // The room chat's input line and the last message shown.
    char lobby_chat_input[256];
    uint32_t lobby_chat_seen;
    // The netplay dialogs' requests and texts. The shell's LauncherNetDialogs
    // keeps the mode, the Player Name request and edit buffer, the joined
    // room and the moderation list request.
    char player_name_error[128];
    uint8_t player_modal_prompted;  // the Player Name dialog opened by itself this run
    uint8_t open_host_modal;
    char host_name_error[128];
    char host_password[64];
    uint8_t host_lan;  // Host Lobby makes a LAN / Direct IP room
    int32_t host_max_players;
    uint8_t open_automatch;
    uint8_t match_offer_shown;
    uint8_t open_report;
    char report_message_id[40];
    char report_sender[64];
    int32_t report_reason;  // 0..6
    char report_note[512];
    char report_error[160];
    // Hosting addresses: the preferred one, and the machine's own (up to 8).
    char preferred_ip[64];
    int32_t local_address_count;
    char local_address[8][64];
    char local_address_label[8][64];
    char server_chat_input[256];
    uint32_t server_chat_seen;  // the last server chat sequence shown
    int32_t mod_selected;
    uint8_t mod_show_packages;  // the Mods view shows "Installed packages", not "Features"
    char mod_status[256];       // the last mod operation's failure, shown on the Mods view
    int32_t mod_selected_feature;  // the provider's index of the feature the Mods view details
    int32_t mod_selected_package;  // the provider's index of the package the packages page details
    char mod_search[96];           // the Mods view's search text, shared by both pages
    uint8_t quick_controls;        // the host offers Quick Mods

    // 13-15. Players, captures and binding labels.
    int32_t player_count;
    LauncherPlayerView player[kLauncherPlayers];
    // Binding captures (launcher_players.cpp).
    uint8_t capture_active;
    int32_t capture_button;       // the pad input or assist shortcut being bound
    int32_t capture_second_slot;  // 1: the input's second key
    uint8_t capture_pad;          // a gamepad element is expected, else a key
    uint8_t map_all_active;
    uint8_t map_all_pad;
    int32_t map_all_position;  // 0..23 in kPsxGamepadBindOrder
    uint8_t capture_mouse_ok;
    uint8_t capture_wait_release;  // a gamepad capture waits until the pad is at rest
    uint8_t camera_capture;
    int32_t camera_action;  // 0..11
    uint8_t assist_capture;
    uint8_t hotkey_capture;
    int32_t hotkey_action;  // 0..26
    int32_t hotkey_slot;
    // What the hotkeys page shows per action: a comma list of combinations,
    // "(unbound)", or empty for an action without a default.
    char hotkey_text[kLauncherHotkeyCount][kLauncherHotkeyTextSize];
    char camera_text[kLauncherCameraActions][kLauncherRowTextSize];
};

extern "C" {

// Builds `model` (not null) from the host's records; `settings`, `game_info`
// and `media_path` may each be null.
void launcher_model_init(LauncherModel* model, const DorvikLauncherCSettings* settings,
                         const DorvikLauncherCGameInfo* game_info, const char* media_path);

// View switching and display toggles.
void launcher_model_set_view(LauncherModel* model, int32_t view);
void launcher_model_open_config(LauncherModel* model, int32_t player);
int32_t launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_set_scale(LauncherModel* model, int32_t scale);
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_toggle_record_replay(LauncherModel* model);
// The amount to add to the scroll position so the item (with its margin)
// is in view; positive scrolls down.
float launcher_model_scroll_into_view(float item_top, float item_bottom, float view_top, float view_bottom,
                                      float margin);
int32_t launcher_model_memcard_blocks_used(const LauncherModel* model, int32_t slot);
void swap_seats_0_1(LauncherModel* model);
void lm_inspect_tpak(LauncherModel* model, int32_t port);

// Copies the working settings into the host's record (when not null) and
// remembers a cartridge's verified ROM.
void launcher_model_commit(LauncherModel* model, DorvikLauncherCSettings* settings);
int32_t launcher_model_start_from_available(const LauncherModel* model);

// ---- Paths and sidecar files (launcher_sidecars.cpp) ----
// The folder of the running executable (no trailing separator), or what
// lm_set_executable_dir put in its place; empty when unknown.
const char* lm_executable_dir(void);
int32_t lm_file_opens(const char* path);
// Null restores the executable's own folder.
void lm_set_executable_dir(const char* dir);
// The player's folder the remembered media (rom.cfg, disc.cfg, bios.cfg)
// go to and are read from, as the host keeps them; empty or null: the
// executable's folder.
void lm_set_user_state_dir(const char* dir);
const char* lm_user_state_dir(void);
// Writes rom.cfg, disc.cfg and bios.cfg in the current folder, in the
// player's folder (lm_user_state_dir) and beside the rebuilt product (unless
// the host persists the setup itself), then calls the game info's persist
// callback; its answer, or 0.
int32_t lm_persist_setup_sidecars(LauncherModel* model);
// Writes "value\n" to dir/name, or deletes it for an empty value.
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);
void lm_persist_cart_rom(LauncherModel* model);
const char* launcher_model_user_dir(const LauncherModel* model);
// The first line of a sidecar (by its name, then beside the executable)
// naming a file that opens; `out` holds 1024 bytes.
int32_t lm_try_cached_rom_name(const char* name, char* out);
int32_t lm_cache_candidate_path(const char* dir, const char* name, char* out, size_t size);
int32_t lm_same_cache_name(const char* a, const char* b);
int32_t lps_streq_ci(const char* a, const char* b);
// Folded for matching: "/" separators, lower case, no extension. `out`
// holds 512 bytes; returns the length, 0 for no key.
int32_t lm_path_key(const char* path, char* out);
// Lower-case file name without extension; `out` holds 128 bytes.
int32_t lm_path_stem(const char* path, char* out);
int32_t lm_read_whole_file(const char* path, uint8_t** data, size_t* size);
void lm_copy_file(const char* src, const char* dst);
int32_t lm_appendf(char* buf, size_t cap, const char* format, ...) __attribute__((format(printf, 3, 4)));
void safe_copy(char* dst, size_t cap, const char* src);

// ---- Media selection and judging (launcher_media.cpp) ----
// Selects and judges a file; null or "" clears the selection.
void launcher_model_set_rom(LauncherModel* model, const char* path);
// The prepared patched copy when one exists, else the media path.
const char* launcher_model_effective_rom_path(const LauncherModel* model);
const char* launcher_model_rom_path(const LauncherModel* model);
int32_t launcher_model_rom_verified(const LauncherModel* model);
int32_t launcher_model_rom_has_fingerprint(const LauncherModel* model);
int32_t launcher_model_rom_headline(const LauncherModel* model, char* buf, size_t size);
// The multi-line report; its length.
int32_t launcher_model_rom_report(const LauncherModel* model, char* buf, size_t size);
// What the build needs, as the messages say it; `out` holds 640 bytes.
void lm_rom_requirement(const LauncherModel* model, char* out);
// The host's disc check of the selected media.
void run_verify(LauncherModel* model);
int32_t launcher_model_disc_serial_ok(const LauncherModel* model);
int32_t launcher_model_disc_serial_refused(const LauncherModel* model);
int32_t launcher_model_disc_refused_by_setup(const LauncherModel* model);
// Writes the disc note into `buf` and returns it; `revealable` (may be null)
// is 1 for a serial note.
const char* launcher_model_disc_note(const LauncherModel* model, char* buf, size_t size, int32_t* revealable);
// Called once per frame: 1 on the two frames after a new serial note shows.
int32_t launcher_model_disc_note_reveal(LauncherModel* model);

// ---- Disc slots (launcher_media.cpp) ----
// A slot's chosen path, else the game info's default; "" out of range.
const char* launcher_model_disc_slot_path(const LauncherModel* model, int32_t slot);
// Slots whose file opens for reading.
int32_t launcher_model_discs_ready_count(const LauncherModel* model);
int32_t launcher_model_disc_count(const LauncherModel* model);
int32_t launcher_model_disc_selected(const LauncherModel* model);
int32_t launcher_model_disc_number(const LauncherModel* model, int32_t slot);
const char* launcher_model_disc_label(LauncherModel* model, int32_t slot);
const char* launcher_model_disc_path(const LauncherModel* model, int32_t slot);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int32_t slot);
int32_t launcher_model_disc_ready(const LauncherModel* model, int32_t slot);
void launcher_model_select_disc(LauncherModel* model, int32_t slot);
void launcher_model_set_disc_path(LauncherModel* model, int32_t slot, const char* path);
// Fills slots whose file is missing from the name of a present disc
// ("Disc 1" -> "Disc 2", "CD1" -> "CD2"); the number filled.
int32_t launcher_model_autofill_sibling_discs(LauncherModel* model);

// ---- Start-from choice (launcher_media.cpp) ----
void launcher_model_set_start_entries(LauncherModel* model, const LauncherStartEntry* entries, int32_t count,
                                      const LauncherStartStats* stats);
int32_t launcher_model_start_count(const LauncherModel* model);
const LauncherStartEntry* launcher_model_start_entry(const LauncherModel* model, int32_t index);
int32_t launcher_model_start_selected(const LauncherModel* model);
// Entry `index`, or power-on for any invalid index; a save state selects
// the disc it was made on.
void launcher_model_select_start(LauncherModel* model, int32_t index);
// 1 load the state slot in *slot_out, 2 play the replay *path_out, 0 power on.
int32_t launcher_model_start_handover(const LauncherModel* model, int32_t* slot_out, const char** path_out);

// ---- Preparation job (launcher_prep.cpp) ----
// Start routines: each does nothing while a job of the model runs.
void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
// A product's way to its setup program (the game info's
// setup_program_path): the launcher ends with a relaunch of it.
void launcher_model_open_setup_program(LauncherModel* model);
int32_t launcher_model_begin_rebuild_locked(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
int32_t launcher_model_can_advance_toolchain(const LauncherModel* model);
// Kind 5: builds the BIOS back end for `bios_path`.
int32_t lm_start_bios_prepare(LauncherModel* model, const char* bios_path);
// Once per frame: copies progress and takes a finished job's result.
void launcher_model_poll_prepare_disc(LauncherModel* model);
int32_t launcher_model_job_running(const LauncherModel* model);
// Waits for the worker and takes its result; the launcher never ends with
// a host callback still writing.
void launcher_model_finish_job(LauncherModel* model);
// Tests: the next worker thread fails to start.
void lm_prep_fail_next_thread_start(void);
// ---- BIOS choice (launcher_bios.cpp) ----
void launcher_model_refresh_bios_status(LauncherModel* model);
// Stores `path` without questions; what the sidecar routine returned.
int32_t launcher_model_set_bios_path(LauncherModel* model, const char* path);
// A file the user picked ("" the built-in OpenBIOS).
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
void launcher_model_bios_confirm_accept(LauncherModel* model);
// A pending BIOS change is kept or undone when the job it waited for ends.
void lm_bios_pending_confirm(LauncherModel* model);
void lm_bios_pending_rollback(LauncherModel* model);
int32_t launcher_model_bios_applies(const LauncherModel* model);
int32_t launcher_model_bios_missing(const LauncherModel* model);
int32_t launcher_model_bundled_bios_offered(const LauncherModel* model);
int32_t launcher_model_setup_bios_blocks_generate(const LauncherModel* model);
int32_t launcher_model_setup_needs_bios_regen(const LauncherModel* model);
int32_t launcher_model_bios_prepare_available(const LauncherModel* model);
const char* launcher_model_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_bios_prepare_note(const LauncherModel* model);
const char* launcher_model_bios_prepare_button(const LauncherModel* model);
// Why the BIOS regeneration cannot start now, or null.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
int32_t launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);
void launcher_model_begin_bios_prepare(LauncherModel* model);
int32_t launcher_model_bios_blocks_play(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);

// ---- Setup gates and the launch sequence (launcher_gates.cpp) ----
int32_t launcher_model_can_finish_setup(const LauncherModel* model);
// Writes the sidecars and closes the wizard when the setup may finish.
void launcher_model_finish_setup(LauncherModel* model);
int32_t launcher_model_setup_media_confirm_only(const LauncherModel* model);
int32_t launcher_model_can_launch(const LauncherModel* model);
int32_t launcher_model_can_open_mods(const LauncherModel* model);
int32_t launcher_model_netplay_disc_ok(const LauncherModel* model);
void launcher_model_launch_request(LauncherModel* model);
int32_t launcher_model_launch_announced(const LauncherModel* model);
// Once per frame: 1 exactly once per launch, on the frame after the one
// that announced it.
int32_t launcher_model_launch_due(LauncherModel* model);
void launcher_model_launch_finish(LauncherModel* model, int32_t ok);

// The launcher's config.ini and keybinds.ini as the binding stores loaded
// them (may be null).
extern const char* g_launcher_config_path;
extern const char* g_launcher_keybinds_path;

}  // extern "C"

// The launcher's C interface: the records and callback tables the host fills
// before the launcher window opens and reads back after it closes, and the
// launcher's entry points. Plain C (it compiles as C11), fields in the order
// the host and the launcher agree on; a field the launcher added later is a
// trailing member of its record, never inserted. The asserts at the end pin
// the layout both sides build against.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Result records the host's callbacks fill (zeroed by the caller) ----

// The BIOS check the launcher shows.
typedef struct DorvikLauncherCBiosVerify {
    int32_t usable;
    int32_t checksum_warning;
    char message[160];
    int32_t needs_preparation;
    int32_t not_needed;  // this host never sets it
} DorvikLauncherCBiosVerify;

// The launcher's disc check result. Texts are cut to their field and
// NUL-terminated.
typedef struct DorvikLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t iso;
    int32_t verdict;  // 1 verified, 2 verified with warnings, 3 refused
    int32_t tracks;
    int32_t netplay_ok;
    char toc_fingerprint[65];
    char note[160];
    int32_t handoff;       // the regional catalogue hands this disc to another executable
    int32_t serial_state;  // 0 not judged, 1 expected or listed serial carried, 2 another disc
    char expected[96];
} DorvikLauncherCDiscVerify;

// A memory card summary: the number of saves and 15 one-byte flags (bytes
// 8..22), one per directory block, in block order (non-zero: in use).
typedef struct DorvikLauncherCMemcard {
    int32_t count;
    int32_t reserved;
    uint8_t blocks[15];
} DorvikLauncherCMemcard;

// A known cartridge dump (cartridge profiles).
typedef struct DorvikLauncherCKnownDump {
    const char* name;
    const char* sha256;
    const char* sha1;
    const char* crc32;
    int32_t accepted;
    const char* note;
} DorvikLauncherCKnownDump;

// One disc of a multi-disc set as the launcher lists it.
typedef struct DorvikLauncherCDisc {
    int32_t number;            // 0 or less: the position in the list plus one
    const char* label;         // null or empty: "Disc %d"
    const char* default_path;  // null or empty ends the usable list
} DorvikLauncherCDisc;

// A match the lobby negotiated. The launcher reads `valid`, `local_slot`
// and `session_id` and otherwise copies or clears the record whole; the
// netplay front-end owns the rest.
typedef struct DorvikLauncherCNetplayLaunch {
    int32_t valid;
    int32_t local_slot;    // this peer's session slot (0 hosts); a spectator's lobby slot
    int32_t input_player;  // -1: the host picks the local player
    char bind[64];         // address:port this peer listens on
    char peer[64];         // address:port to dial, empty to wait
    uint32_t session_id;
    int32_t input_delay;
    int32_t input_prediction;  // 2..16
    int32_t session_seats;
    int32_t players;
    uint32_t slot_mask;
    int32_t force_input_relay;
    int32_t force_turn;
    int32_t rollback;
    int32_t reserved;
    int32_t spectator;
    int32_t spectator_wire_slot;
    int32_t guest_memcard;
    int32_t host_spectates;
    int32_t plan_present;
    int32_t host_seat;
    int32_t slot_seats[8];  // lobby seat of session slots 1..8, -1 for none
    int32_t host_relay;
    // The BIOS the match boots: 0 the player's own, 1 OpenBIOS, 2 the retail
    // image "scph1001" with the CRC-32 below.
    int32_t session_bios;
    uint32_t session_bios_crc;
} DorvikLauncherCNetplayLaunch;

enum {
    DORVIK_SESSION_BIOS_OWN = 0,
    DORVIK_SESSION_BIOS_OPENBIOS = 1,
    DORVIK_SESSION_BIOS_RETAIL = 2,
};

// ---- The settings record (in and out) ----
// Field names follow the keys of the launcher settings file. Per-player
// arrays hold players 1 to 8 in order: `SourceP[0]` is the key SourceP1,
// `Deadzone[0]` the key Deadzone and `Deadzone[1]` DeadzoneP2.
typedef struct DorvikLauncherCSettings {
    int32_t OutputMethod;  // 0 SDL, 1 SDL software, 2 OpenGL
    int32_t WindowScale;   // 1..6
    int32_t Fullscreen;    // 0 off, 1 borderless, 2 exclusive
    int32_t IgnoreAspectRatio;
    int32_t LinearFiltering;
    int32_t Widescreen;
    int32_t reserved_a;  // not read by the launcher
    int32_t EnableAudio;
    int32_t AudioFreq;
    int32_t Volume;
    int32_t SourceP[8];  // 0 none, 1 keyboard, 2 gamepad, 3 PS1 Mouse, 4 GunCon
    int32_t Deadzone[8];  // percent
    int32_t SkipLauncher;
    int32_t Msu1Enabled;
    char Msu1Dir[512];
    int32_t PadModeP[8];  // 1 Auto (analog), 2 D-Pad, 3 NeGcon, 0 unset
    int32_t DisplayAspect;
    int32_t WindowWidth;
    int32_t RendererIndex;
    int32_t Supersampling;
    int32_t AntiAliasing;
    int32_t TextureFilter;
    int32_t ScreenKind;
    int32_t FrameInterp;
    int32_t InterpFps;
    int32_t SpuHighQuality;
    int32_t SkipFmv;
    int32_t TurboLoads;
    int32_t Language;
    char BiosPath[512];
    char MemcardPath[2][512];
    int32_t MemcardEnabled[2];
    char AudioDevice[128];
    char TpakRom[4][512];
    char TpakSave[4][512];
    int32_t TpakEnabled[4];
    int32_t MousePaired;
    float MouseSensitivity;
    int32_t MouseInvertX;
    int32_t MouseInvertY;
    int32_t MouseBind[3];
    int32_t IntegerScale;
    int32_t HdPackEnabled;
    char HdPackDir[512];
    int32_t WidescreenCells;
    int32_t AdaptiveView;
    char PlayerName[64];
    DorvikLauncherCNetplayLaunch NetplayLaunch;
    char GuidP[8][40];
    float GyroSensitivity;
    int32_t SharpFractional;
    int32_t AffineFilter;
    char SolarZip[16];
    char SolarCountry[8];
    int32_t SolarSource;
    int32_t SolarManualStep;
    int32_t SolarFullSun;
    int32_t DisplayLayout;
    // The host's own input delay and prediction for its rooms (frames), kept
    // from match to match; 0 leaves each automatic.
    int32_t NetplayInputDelay;
    int32_t NetplayInputPrediction;
    int32_t Multitap;
    int32_t MultitapAnalog;
    int32_t AssistToolsState;
    int32_t KeyBinds[8][24];
    int32_t PadBinds[8][24];
    int32_t FastForwardSpeed;  // fast-forward units (the game info's scale per 1x)
    int32_t AssistKeys[8];
    int32_t AssistPads[8];
    int32_t RewindDepth;
    int32_t RewindInterval;
    char ConsoleNickname[64];
    char Shader[512];
    int32_t FmvFilter;
    int32_t VSync;  // 1 on, 2 off, 3 adaptive, 4 VRR
    int32_t RomPatchEnabled;
    char RomPatch[512];
    char RomPatchSource[512];
    char RomPatchSha1[41];
    char RomPatchCrc[9];
    int32_t RewindEnabled;
    int32_t DiscNumber;  // 1-based; the host offers one and reads the choice back
    int32_t VirtualStylus;
    int32_t FrameBlend;
    int32_t RunAhead;
    char Renderer[64];
    int32_t GamepadIndexP[8];  // gamepad index + 1, 0 none
    int32_t Scanlines;
    int32_t ScanlineStrength;
    int32_t NetplayNameIndex;
    int32_t InternalResolution;
    int32_t ZapperMouse;
    int32_t ZapperCrosshair;
    int32_t RenderThread;
    int32_t PresentThread;
    int32_t FrameGeneration;
    int32_t AssistShortcutMode;
    int32_t RecordReplay;
    // Added after the first layout.
    int32_t FastForwardMode;  // 0 hold, 1 toggle
} DorvikLauncherCSettings;

// ---- Callback types of the game info ----

typedef int (*DorvikLauncherPrepareDiscFn)(const char* source, char* out, size_t out_size, char* err,
                                           size_t err_size);
// The launcher's preparation jobs (generate, rebuild, PGO): disc path, output
// buffer and size, error buffer and size, progress callback and its user
// pointer; 1 on success, 0 with a message in the error buffer. The progress
// fraction is -1 when there is none; the text may be null.
typedef void (*DorvikLauncherProgressFn)(void* user, float fraction, const char* text);
typedef int (*DorvikLauncherJobFn)(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                   DorvikLauncherProgressFn progress, void* user);
typedef int (*DorvikLauncherDiscCheckFn)(const char* path, DorvikLauncherCDiscVerify* result);
typedef int (*DorvikLauncherMemcardFn)(const char* path, DorvikLauncherCMemcard* result);
// Transfer pak: cartridge path, save path (null when none), 152-byte record.
typedef int (*DorvikLauncherTpakFn)(const char* rom, const char* save, void* record);
typedef int (*DorvikLauncherBiosCheckFn)(const char* path, DorvikLauncherCBiosVerify* result);
typedef int (*DorvikLauncherBiosCheckUserFn)(void* user, const char* path, DorvikLauncherCBiosVerify* result);
typedef int (*DorvikLauncherPersistFn)(void* user, const char* disc, const char* bios);
typedef int (*DorvikLauncherPersistDiscsFn)(void* user, const char* const* discs, int count, const char* bios);
typedef int (*DorvikLauncherToolchainEnsureFn)(int32_t mode, const char* zip, char* err, size_t err_size,
                                               DorvikLauncherProgressFn progress, void* user);
typedef int (*DorvikLauncherToolchainReadyFn)(void);
typedef int (*DorvikLauncherToolchainUpdateFn)(char* local, size_t local_size, char* remote, size_t remote_size);
typedef const char* (*DorvikLauncherToolchainNoteFn)(void);
typedef int (*DorvikLauncherBiosPrepareFn)(const char* name, char* err, size_t err_size,
                                           void (*progress)(void* user, float fraction, const char* text), void* user);
typedef void (*DorvikLauncherViewChangedFn)(int32_t entered);
typedef int (*DorvikLauncherDescribeDumpFn)(void* user, const char* path, char* note, size_t note_size);

// ---- Callback tables ----

// Records the netplay front-end and the mod runtime fill for the launcher
// pages; their fields belong to those sides.
typedef struct DorvikLauncherCNetplayLobby DorvikLauncherCNetplayLobby;
typedef struct DorvikLauncherCNetplayMember DorvikLauncherCNetplayMember;
typedef struct DorvikLauncherCNetplayLocalAddress DorvikLauncherCNetplayLocalAddress;
typedef struct DorvikLauncherCNetplayNeedMod DorvikLauncherCNetplayNeedMod;
typedef struct DorvikLauncherCNetplayLobbyMod DorvikLauncherCNetplayLobbyMod;
typedef struct DorvikLauncherCNetplayChatMessage DorvikLauncherCNetplayChatMessage;
typedef struct DorvikLauncherCNetplayOnlinePlayer DorvikLauncherCNetplayOnlinePlayer;
typedef struct DorvikLauncherCNetplayRuleset DorvikLauncherCNetplayRuleset;
typedef struct DorvikLauncherCNetplayFound DorvikLauncherCNetplayFound;
typedef struct DorvikLauncherCModPackage DorvikLauncherCModPackage;
typedef struct DorvikLauncherCModFeature DorvikLauncherCModFeature;
typedef struct DorvikLauncherCModOption DorvikLauncherCModOption;
typedef struct DorvikLauncherCModChoice DorvikLauncherCModChoice;
typedef struct DorvikLauncherCModVersion DorvikLauncherCModVersion;
typedef struct DorvikLauncherCModResource DorvikLauncherCModResource;
typedef struct DorvikLauncherCModDiagnostic DorvikLauncherCModDiagnostic;

// One link of a mod author's text.
typedef struct DorvikLauncherCModAuthorLink {
    char label[64];  // a text that occurs in the author text
    char url[256];
} DorvikLauncherCModAuthorLink;

// One mod feature as the mod provider's feature getter fills it (zeroed by
// the caller). The launcher model reads `id`, `name`, `enabled` and
// `vsync_off`; the pages read the rest.
typedef struct DorvikLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    DorvikLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char note[256];
    uint32_t enabled;
    int32_t option_count;
    uint32_t has_problem;
    uint32_t camera_controls;
    uint32_t hidden;
    int32_t channel;  // 0 stable, 1 experimental, 2 developer
    uint32_t quick;
    uint32_t vsync_off;  // the feature forces vertical sync off
} DorvikLauncherCModFeature;

// One option of a mod feature (zeroed by the caller). Texts are cut to their
// field and NUL-terminated.
struct DorvikLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];          // "true"/"false", a choice value, a decimal integer or free text
    char default_value[128];
    int32_t type;             // 0 boolean, 1 choice, 2 integer, 3 free text
    int64_t min;              // integer options
    int64_t max;
    int64_t step;
    int32_t choice_count;     // choice options
    uint32_t disabled;        // the option's disabling boolean option reads "true"
};

// One choice of a choice option; an empty label shows the value.
struct DorvikLauncherCModChoice {
    char value[128];
    char label[128];
};

// One installed package as its selected version describes it (zeroed by the
// caller; texts cut to their field and NUL-terminated).
struct DorvikLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    DorvikLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[96];
    char source_name[128];
    char source_url[256];
    uint32_t enabled;  // some feature is on
    int32_t option_count;
    uint32_t removable;  // installed by the player and nothing of it in use
};

// One installed version of a package.
struct DorvikLauncherCModVersion {
    char version[32];
    uint32_t selected;
    uint32_t removable;
};

// One file or folder a feature needs.
struct DorvikLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];  // UTF-8, empty when none is chosen
    char status[256];
    char file_patterns[256];
    char file_description[256];
    uint32_t required;
    uint32_t ok;
    char format[32];  // "file", "folder", "directory" or another declared format
};

// One problem of the offered plan naming a feature, with the other party.
struct DorvikLauncherCModDiagnostic {
    int32_t severity;  // 2: error
    char code[128];
    char message[512];
    char other_package[96];
    char other_feature[96];
};

// One room of the lobby list, cleared by the launcher before every read.
struct DorvikLauncherCNetplayLobby {
    char id[40];  // "lan:" and the address for a LAN/Direct IP room
    char name[64];
    char game_name[64];
    char game_version[32];
    int32_t players;
    int32_t max_players;
    int32_t locked;  // a password is needed
    int32_t latency_ms;  // -1 not measured
    int32_t kind;
    char country[4];
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectators;
    int32_t latency_estimated;
};

// One seat of the room, cleared by the launcher before every read.
struct DorvikLauncherCNetplayMember {
    int32_t slot;  // seat 0..7, or a spectator slot
    char name[64];
    char player_id[40];  // the member's account id (lobby server only)
    int32_t ready;
    int32_t is_host;
    int32_t latency_ms;  // negative: not measured (always for the local player)
    int32_t is_local;
    int32_t bios_reported;  // the member sent its BIOS facts
    int32_t has_retail_bios;
    int32_t uses_openbios;  // it prefers the open BIOS
    int32_t is_spectator;
    int32_t memcard_reported;  // the member sent its memory-card facts
    int32_t has_memcard;
    int32_t memcard_offered;
    char country[4];
    int32_t status_known;  // the three readiness details below are present
    int32_t missing_mods;
    int32_t missing_files;
    char missing_file_codes[256];
};

// One line of the room or server chat.
struct DorvikLauncherCNetplayChatMessage {
    char from[64];
    char message_id[40];
    char account[40];
    char text[256];
    int32_t mine;
    int32_t system;  // a notice, not a player's line
    int32_t sequence;
};

// One player online for the game.
struct DorvikLauncherCNetplayOnlinePlayer {
    char name[64];
    char account[40];
    char country[4];
    char where[64];  // the room the player is in
    int32_t in_lobby;
    int32_t hosting;
    int32_t self;
};

// The automatch offer to accept or decline.
struct DorvikLauncherCNetplayFound {
    char handle[64];
    char discord_username[64];
    char country[4];
    char ruleset_label[64];
    int32_t est_rtt_ms;  // -1: the server sent none
    int32_t seconds_left;
};

// One automatch queue.
struct DorvikLauncherCNetplayRuleset {
    char id[48];
    char label[64];
    char caps_summary[128];
    char game_version[48];
    int32_t players;
};

// A package the server says this player lacks.
struct DorvikLauncherCNetplayNeedMod {
    char id[96];
    char version[32];
    char name[64];
    int32_t builtin;
    uint32_t size;
};

// A package of the room's mod plan.
struct DorvikLauncherCNetplayLobbyMod {
    char id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char status[96];  // why it is not usable; empty when installed
    int32_t builtin;
    uint32_t size;
    char features[384];
};

// One local address of this computer.
struct DorvikLauncherCNetplayLocalAddress {
    char address[64];
    char adapter[64];
};

// A mod package that failed to load, as `load_error_get` fills it (900
// bytes, cleared by the caller).
typedef struct DorvikLauncherCModLoadError {
    char name[128];
    char message[772];
} DorvikLauncherCModLoadError;

// The host's netplay front-end: slot 0 is the context every function gets
// first; any function slot may be null.
typedef struct DorvikLauncherCNetplayCallbacks {
    void* user;
    const char* (*default_url)(void*);
    void (*set_lobby_url)(void*, const char*);
    int32_t (*connect)(void*);
    int32_t (*connected)(void*);
    void (*pump)(void*);
    void (*set_player_name)(void*, const char*);
    const char* (*player_name)(void*);
    int32_t (*request_list)(void*);
    int32_t (*list_count)(void*);
    int32_t (*list_get)(void*, int32_t, DorvikLauncherCNetplayLobby*);
    int32_t (*local_ip)(void*, char*, size_t);
    int32_t (*external_ip)(void*, char*, size_t);
    int32_t (*create)(void*, const char*, char*, const char*, const DorvikLauncherCSettings*, int32_t, int32_t);
    int32_t (*join)(void*, const char*, const char*, char*);
    void (*leave)(void*);
    int32_t (*in_lobby)(void*);
    int32_t (*is_host)(void*);
    int32_t (*member_count)(void*);
    int32_t (*member_get)(void*, int32_t, DorvikLauncherCNetplayMember*);
    int32_t (*move_member)(void*, int32_t, int32_t);
    int32_t (*local_ready)(void*);
    int32_t (*all_ready)(void*);
    int32_t (*set_ready)(void*, int32_t);
    int32_t (*request_start)(void*, const DorvikLauncherCSettings*);
    int32_t (*launch_pending)(void*);
    void (*clear_launch_pending)(void*);
    int32_t (*fill_launch)(void*, DorvikLauncherCNetplayLaunch*);
    int32_t (*local_address_get)(void*, int32_t, DorvikLauncherCNetplayLocalAddress*);
    int32_t (*kick_member)(void*, int32_t);
    const char* (*last_error)(void*);
    void (*clear_last_error)(void*);
    int32_t (*input_delay_get)(void*);
    void (*input_delay_set)(void*, int32_t);
    int32_t (*force_input_relay_get)(void*);
    void (*force_input_relay_set)(void*, int32_t);
    int32_t (*lobby_max_slots)(void*);
    int32_t (*force_turn_get)(void*);
    void (*force_turn_set)(void*, int32_t);
    int32_t (*rollback_get)(void*);
    void (*rollback_set)(void*, int32_t);
    int32_t (*input_prediction_get)(void*);
    void (*input_prediction_set)(void*, int32_t);
    int32_t (*multitap_analog_get)(void*);
    void (*multitap_analog_set)(void*, int32_t);
    int32_t (*connecting)(void*);
    int32_t (*need_mods_count)(void*);
    int32_t (*need_mods_get)(void*, int32_t, DorvikLauncherCNetplayNeedMod*);
    int32_t (*need_mods_can_transfer)(void*);
    int32_t (*mod_xfer_start)(void*);
    void (*mod_xfer_cancel)(void*);
    int32_t (*mod_xfer_progress)(void*);
    int32_t (*mod_xfer_failed)(void*, char*, size_t);
    int32_t (*psx_link_available)(void*);
    int32_t (*lobby_kind_get)(void*);
    void (*lobby_kind_set)(void*, int32_t);
    void (*push_match_caps_cb)(void*);
    int32_t (*lobby_mods_count)(void*);
    int32_t (*lobby_mods_get)(void*, int32_t, DorvikLauncherCNetplayLobbyMod*);
    int32_t (*lobby_mods_missing)(void*);
    int32_t (*lobby_mods_download)(void*);
    int32_t (*lobby_mods_can_download)(void*);
    void (*lobby_option_a)(void*, int32_t);
    void (*lobby_option_b)(void*, int32_t);
    int32_t (*seat_move_self)(void*, int32_t);
    int32_t (*seat_swap_request)(void*, int32_t);
    int32_t (*seat_swap_incoming)(void*, char*, size_t, int32_t*);
    int32_t (*seat_swap_respond)(void*, int32_t);
    int32_t (*seat_swap_outgoing)(void*);
    void (*seat_swap_clear)(void*);
    int32_t (*allow_spectators_get)(void*);
    void (*allow_spectators_set)(void*, int32_t);
    int32_t (*lobby_allow_spectators)(void*);
    int32_t (*lobby_max_spectators)(void*);
    int32_t (*lobby_spectator_count)(void*);
    int32_t (*local_is_spectator)(void*);
    int32_t (*spectator_slot)(void*, int32_t);
    void (*memcard_offer_set)(void*, int32_t, int32_t);
    int32_t (*guest_memcard_get)(void*);
    void (*guest_memcard_set)(void*, int32_t);
    int32_t (*chat_send)(void*, const char*);
    int32_t (*chat_count)(void*);
    int32_t (*chat_get)(void*, int32_t, DorvikLauncherCNetplayChatMessage*);
    int32_t (*host_can_spectate)(void*);
    int32_t (*online_count)(void*);
    int32_t (*online_get)(void*, int32_t, DorvikLauncherCNetplayOnlinePlayer*);
    int32_t (*server_chat_send)(void*, const char*);
    int32_t (*server_chat_count)(void*);
    int32_t (*server_chat_get)(void*, int32_t, DorvikLauncherCNetplayChatMessage*);
    int32_t (*player_action)(void*, const char*);
    int32_t (*account_available)(void*);
    void (*account_login_begin)(void*);
    int32_t (*account_state)(void*);
    const char* (*account_handle)(void*);
    const char* (*account_username)(void*);
    const char* (*account_error)(void*);
    void (*account_sign_out)(void*);
    int32_t (*account_set_handle)(void*, const char*);
    int32_t (*chat_report)(void*, const char* const*, int32_t, const char*, const char*);
    void (*set_blocks)(void*, const char*);
    void (*list_scope_set)(void*, int32_t);
    int32_t (*automatch_available)(void*);
    int32_t (*automatch_ruleset_count)(void*);
    int32_t (*automatch_ruleset_get)(void*, int32_t, DorvikLauncherCNetplayRuleset*);
    int32_t (*automatch_queue)(void*, const char*);
    void (*automatch_cancel)(void*);
    int32_t (*automatch_state)(void*);
    int32_t (*automatch_queued_secs)(void*);
    int32_t (*automatch_pool)(void*);
    int32_t (*automatch_found_get)(void*, DorvikLauncherCNetplayFound*);
    int32_t (*automatch_accept)(void*, int32_t);
    const char* (*automatch_error)(void*);
    int32_t (*lobby_extra_count)(void*);
    const char* (*lobby_extra_text)(void*, int32_t);
    int32_t (*lobby_extra_selected)(void*);
    void (*lobby_extra_choose)(void*, int32_t);
    int32_t (*room_max_players)(void*, int32_t, int32_t);
    int32_t (*host_option_get)(void*, int32_t);
    int32_t (*ingest_launch)(void*, const char*, char*, size_t);
    int32_t (*relay_host_get)(void*);
    void (*relay_host_set)(void*, int32_t);
    int32_t (*relay_status)(void*, char*, size_t);
    void (*lobby_tick)(void*, int32_t);
    int32_t (*relay_via_ice_get)(void*);
    void (*relay_via_ice_set)(void*, int32_t);
} DorvikLauncherCNetplayCallbacks;

// The mod runtime's table: slot 0 is the context; slots 22 and 23 are texts
// and slot 30 holds two 32-bit values.
typedef struct DorvikLauncherCModProvider {
    void* user;
    int32_t (*package_count)(void*);
    int32_t (*package_get)(void*, int32_t, DorvikLauncherCModPackage*);
    int32_t (*option_get)(void*, const char*, int32_t, DorvikLauncherCModOption*);
    int32_t (*choice_get)(void*, const char*, const char*, int32_t, DorvikLauncherCModChoice*);
    int32_t (*version_count)(void*, const char*);
    int32_t (*version_get)(void*, const char*, int32_t, DorvikLauncherCModVersion*);
    int32_t (*install)(void*, const char*);
    int32_t (*remove)(void*, const char*, const char*);
    int32_t (*enable)(void*, const char*, int32_t);
    int32_t (*select)(void*, const char*, const char*);
    int32_t (*set_option)(void*, const char*, const char*, const char*);
    int32_t (*commit)(void*, const char*);
    const char* (*error)(void*);
    int32_t (*feature_count)(void*);
    int32_t (*feature_get)(void*, int32_t, DorvikLauncherCModFeature*);
    int32_t (*feature_option_get)(void*, const char*, const char*, int32_t, DorvikLauncherCModOption*);
    int32_t (*feature_choice_get)(void*, const char*, const char*, const char*, int32_t, DorvikLauncherCModChoice*);
    int32_t (*feature_enable)(void*, const char*, const char*, int32_t);
    int32_t (*feature_set_option)(void*, const char*, const char*, const char*, const char*);
    int32_t (*diagnostic_count)(void*, const char*, const char*);
    int32_t (*diagnostic_get)(void*, const char*, const char*, int32_t, DorvikLauncherCModDiagnostic*);
    const char* package_extension;    // ".psxmod" when null
    const char* package_description;  // "Quelvaron mod package (.psxmod)" when null
    int32_t (*commit_netplay)(void*, const char*);
    int32_t (*feature_resource_count)(void*, const char*, const char*);
    int32_t (*feature_resource_get)(void*, const char*, const char*, int32_t, DorvikLauncherCModResource*);
    int32_t (*feature_resource_set_path)(void*, const char*, const char*, const char*, const char*);
    int32_t (*load_error_count)(void*);
    int32_t (*load_error_get)(void*, int32_t, void*);  // a DorvikLauncherCModLoadError
    int32_t hide_hidden_features;
    int32_t prepare_token;  // 0: Play commits the mods synchronously; changes with the mods to prepare
    // Starts the provider's own preparation of the mods for a media path.
    int32_t (*prepare_begin)(void*, const char*);
    // Its progress (0..1, negative unknown) and message: 0 still working,
    // 1 ready to commit, anything else failed (the message says why).
    int32_t (*prepare_poll)(void*, float*, char*, size_t);
    int32_t (*feature_set_quick)(void*, const char*, const char*, int32_t);
    void* commit_job_context;
} DorvikLauncherCModProvider;

// ---- The game info (read only for the launcher) ----
// A list is a pointer plus the 32-bit count in the next field; absent when
// the pointer is null or the count below 1.
typedef struct DorvikLauncherCGameInfo {
    const char* title;
    const char* region_text;
    uint32_t expected_crc32;
    int32_t has_expected_crc32;
    const uint8_t (*expected_sha256)[32];
    int64_t has_expected_sha256;
    const char* const* expected_sha1;
    int64_t has_expected_sha1;
    int32_t offers_widescreen;
    int32_t player_count;  // 0 means 2
    int32_t offers_msu1;
    const char* msu1_folder_hint;
    const char* msu1_patch_file;
    const char* sram_path;
    const char* system_name;
    const char* system_id;
    const char* settings_file_path;
    const char* keybinds_path;
    int32_t offers_pad_modes;
    int32_t offers_analog;
    int32_t default_pad_mode;
    int32_t hide_player_tabs;
    int32_t aspect_offers;  // bit 1 16:9, bit 2 21:9
    int32_t offers_window_size;
    int32_t offers_renderer;
    int32_t offers_internal_resolution;
    int32_t offers_texture_filter;
    int32_t offers_video_extra;
    int32_t offers_screen_kind;
    int32_t offers_frame_interp;
    int32_t offers_audio_freq;
    int32_t offers_skip_fmv;
    int32_t reserved_flag_a;
    int32_t offers_bios_choice;
    int32_t reserved_flag_b;
    const char* media_noun;
    const char* const* languages;
    int32_t language_count;
    DorvikLauncherDiscCheckFn verify_disc;
    DorvikLauncherMemcardFn inspect_memcard;
    const char* boxart_image;
    const char* const* aspect_labels;
    int32_t aspect_label_count;
    int32_t aspect_experimental;
    const char* const* audio_devices;
    int32_t audio_device_count;
    const char* const* renderer_labels;
    int32_t renderer_label_count;
    const char* const* renderer_ids;
    int32_t renderer_id_count;
    const char* renderer_note;
    int32_t pak_port_count;
    DorvikLauncherTpakFn inspect_tpak;
    int32_t offers_bindings_card;
    int32_t offers_mouse;
    int32_t offers_integer_scale;
    int32_t offers_hdpack;
    const char* password_file;
    const char* password_save;
    int32_t password_size;
    int32_t password_offset;
    int32_t offers_zapper;
    int32_t offers_solar;
    int32_t offers_adaptive_view;
    int32_t netplay_available;
    const DorvikLauncherCNetplayCallbacks* netplay;
    int32_t open_in_lobby;
    const char* lobby_join_text;
    int32_t setup_required;
    DorvikLauncherBiosCheckFn verify_bios;
    DorvikLauncherJobFn generate_sources;
    const char* generate_label;
    const char* generate_tooltip;
    const char* rom_sidecar_name;
    DorvikLauncherPersistFn persist_setup;
    void* persist_setup_user;
    const DorvikLauncherCModProvider* mods;
    int32_t offers_gyro;
    int32_t offers_scaling_filter;
    int32_t offers_affine_filter;
    const char* const* display_layouts;
    int32_t display_layout_count;
    int32_t offers_setup;
    const char* generate_title;
    const char* generate_progress_text;
    const char* build_progress_text;
    DorvikLauncherJobFn prepare_generate;
    DorvikLauncherJobFn rebuild_game;
    int32_t rebuild_offered;
    int32_t rebuild_relaunches;
    const char* rebuild_title;
    const char* rebuild_exit_text;
    DorvikLauncherJobFn pgo_optimize;
    const char* pgo_title;
    const char* pgo_exit_text;
    DorvikLauncherJobFn fmv_timing_optimize;
    const char* fmv_timing_title;
    const char* fmv_timing_exit_text;
    int32_t toolchain_offered;
    int32_t toolchain_required;
    DorvikLauncherToolchainReadyFn toolchain_is_ready;
    DorvikLauncherToolchainEnsureFn ensure_toolchain;
    int32_t offers_rewind;
    int32_t offers_vsync;
    int32_t bios_prepare_offered;
    DorvikLauncherToolchainUpdateFn toolchain_update_available;
    DorvikLauncherToolchainNoteFn toolchain_repair_note;
    const char* aspect_hint_texts[2];
    const DorvikLauncherCSettings* default_settings;
    int32_t offers_assist_tools;
    const char* assist_text;
    const char* credits_text;
    int32_t launcher_binds;
    const char* const* assist_shortcut_labels;
    int32_t assist_shortcut_count;
    int32_t offers_identity_panel;
    const char* identity_text;
    int32_t offers_shader;
    int32_t offers_fmv_filter;
    const int32_t* assist_key_defaults;  // 8 values
    const int32_t* assist_pad_defaults;  // 8 values
    int32_t fast_forward_min;
    int32_t fast_forward_max;
    int32_t offers_rom_patch;
    // The patched-ROM cache folder, the SHA-1 (hex) the patched ROM must have
    // (null or empty: any), and the note the patch page shows.
    const char* rom_patch_texts[3];
    const DorvikLauncherCDisc* discs;
    int32_t disc_count;
    const char* icon_path;
    DorvikLauncherPersistDiscsFn persist_setup_discs;
    int32_t offers_virtual_stylus;
    int32_t offers_frame_blend;
    int32_t offers_run_ahead;
    int32_t offers_display_aspect;
    int32_t host_managed;
    int32_t offers_hotkey_extra;
    int32_t offers_scanlines;
    const char* const* netplay_names;
    int32_t netplay_name_count;
    const char* const* media_patterns;
    int32_t media_pattern_count;
    const char* media_filter_text;
    const char* bios_file_name;
    const char* const* bios_patterns;
    int32_t bios_pattern_count;
    const char* bios_filter_text;
    DorvikLauncherBiosCheckUserFn verify_bios_with_user;
    void* verify_bios_user;
    int32_t bios_extra_flag;
    const char* const* ir_labels;
    const int32_t* ir_values;
    int32_t ir_count;
    const char* ir_note;
    int32_t offers_render_pipeline;
    DorvikLauncherViewChangedFn netplay_view_changed;
    DorvikLauncherBiosPrepareFn bios_prepare;
    const char* bios_prepare_title;
    const char* bios_prepare_note;
    const char* bios_prepare_button;
    const char* bios_prepare_progress_text;
    const char* bios_prepare_done_text;
    int32_t direct_shortcut;
    const char* const* texture_filter_labels;
    const int32_t* texture_filter_values;
    int32_t texture_filter_count;
    const DorvikLauncherCKnownDump* known_dumps;
    int32_t known_dump_count;
    const char* dump_hint;
    DorvikLauncherDescribeDumpFn describe_dump;
    void* describe_dump_user;
    int32_t fast_forward_scale;
    int32_t media_locked;
    const char* artwork_folder;
    int32_t quick_controls;
    int32_t offers_render_pipeline_children;
    int32_t offers_record_replay;
    // Added after the first layout.
    int32_t offers_start_from;  // the Start-from list (save states, replays)
    int32_t offers_deadzone;    // the stick deadzone choice
    DorvikLauncherPrepareDiscFn prepare_disc;  // converts a 2,448-byte-per-sector dump
    const char* prepare_disc_label;
    const char* prepare_disc_hint;
    // Set by a setup host that has nothing to set up (no game's project
    // found): the setup wizard shows only this heading and text.
    const char* setup_notice_title;
    const char* setup_notice_text;
    // Why the toolchain step cannot download a pack (null: it can); the
    // step then starts without the download chosen.
    const char* toolchain_download_note;
    // What the host could not take from the player's settings file (values
    // a key does not take, kept at their defaults); null when nothing. The
    // game page shows it until the launcher has something to say.
    const char* settings_notice;
    // What builds the game on this machine (the portable pack in use, or
    // this machine's own cmake and compilers), shown by the toolchain step;
    // null when nothing was found.
    const char* toolchain_found_note;
    // A product built from a game's project: the project's setup program,
    // which rebuilds and optimises it. The System page offers it; choosing it
    // ends the launcher with a relaunch (3) of this path. Null: none.
    const char* setup_program_path;
} DorvikLauncherCGameInfo;

// ---- Entry points ----

// Runs the launcher on the calling thread (or, when DORVIK_NETPLAY_LAUNCH
// names a launch record, takes that match over without a window): 0 play,
// 1 quit, 2 no window (or the picker self-test ran), 3 relaunch after a
// rebuild, 4 regional hand-off. `reserved` is not read.
int32_t dorvik_launcher_run_window(const char* title, DorvikLauncherCSettings* settings,
                                   const DorvikLauncherCGameInfo* game_info, const void* reserved,
                                   const char* media_path, char* out_path, int32_t out_size);
// The executable a run that returned 3 recorded (at most 511 bytes): 1 and
// the path copied, else 0 with `buffer` untouched.
int32_t dorvik_launcher_relaunch_exe(char* buffer, size_t size);
// Non-zero: keep SDL running when the launcher window closes.
void dorvik_launcher_set_preserve_sdl(int32_t preserve);

#ifdef __cplusplus
}  // extern "C"
#endif

// ---- Layout ----
#ifdef __cplusplus
#define DORVIK_LAYOUT_ASSERT(cond, what) static_assert(cond, what)
#else
#define DORVIK_LAYOUT_ASSERT(cond, what) _Static_assert(cond, what)
#endif

DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCBiosVerify) == 176, "BIOS status record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCDiscVerify) == 372, "disc check record");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCMemcard, blocks) == 8, "card summary: flags at bytes 8..22");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayLaunch) == 248, "netplay launch record");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayLaunch, valid) == 0, "launch: valid first");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayLaunch, local_slot) == 4, "launch: local slot second");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayLaunch, session_id) == 140, "launch: session after endpoints");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayLaunch, slot_seats) == 204, "launch: slot seats");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayLaunch, session_bios) == 240, "launch: session BIOS");
DORVIK_LAYOUT_ASSERT(sizeof(((DorvikLauncherCSettings*)0)->BiosPath) == 512, "BiosPath");
DORVIK_LAYOUT_ASSERT(sizeof(((DorvikLauncherCSettings*)0)->MemcardPath) == 2 * 512, "MemcardPath");
DORVIK_LAYOUT_ASSERT(sizeof(((DorvikLauncherCSettings*)0)->GuidP) == 8 * 40, "GuidP1..8");
DORVIK_LAYOUT_ASSERT(sizeof(((DorvikLauncherCSettings*)0)->KeyBinds) == 8 * 24 * 4, "KeyBinds");
DORVIK_LAYOUT_ASSERT(sizeof(((DorvikLauncherCSettings*)0)->PadBinds) == 8 * 24 * 4, "PadBinds");
DORVIK_LAYOUT_ASSERT(sizeof(((DorvikLauncherCSettings*)0)->PlayerName) == 64, "PlayerName");
DORVIK_LAYOUT_ASSERT(sizeof(((DorvikLauncherCSettings*)0)->Renderer) == 64, "Renderer");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCSettings, NetplayLaunch) ==
                         offsetof(DorvikLauncherCSettings, PlayerName) + 64,
                     "NetplayLaunch follows PlayerName");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCSettings, GuidP) ==
                         offsetof(DorvikLauncherCSettings, NetplayLaunch) + 248,
                     "GuidP1 follows NetplayLaunch");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCSettings, FastForwardMode) == 11188, "the first layout is 11,188 bytes");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayMember) == 424, "member record");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayMember, player_id) == 68, "member: account after the name");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayMember, country) == 152, "member: country");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayMember, missing_file_codes) == 168, "member: file codes last");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayChatMessage) == 412, "chat record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayOnlinePlayer) == 184, "online record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayFound) == 204, "found record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayRuleset) == 292, "ruleset record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayNeedMod) == 200, "need-mod record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayLobbyMod) == 684, "lobby-mod record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayLocalAddress) == 128, "local address record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCNetplayCallbacks) == 125 * sizeof(void*), "125 netplay slots");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayCallbacks, user) == 0, "netplay slot 0 is the user");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayCallbacks, fill_launch) == 27 * sizeof(void*), "slot 27");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayCallbacks, ingest_launch) == 118 * sizeof(void*), "slot 118");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCNetplayCallbacks, relay_via_ice_set) == 124 * sizeof(void*), "slot 124");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCModProvider) == 35 * sizeof(void*), "35 mod slots");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCModPackage) == 3920, "package record");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCModPackage, author_link_count) == 2912, "package record");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCModPackage, removable) == 3916, "package record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCModVersion) == 40, "version record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCModResource) == 2568, "resource record");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCModResource, required) == 2528, "resource record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCModDiagnostic) == 836, "diagnostic record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCModFeature) == 4420, "feature record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCModOption) == 1128, "option record");
DORVIK_LAYOUT_ASSERT(sizeof(DorvikLauncherCModLoadError) == 900, "failed package record");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCModProvider, user) == 0, "mod slot 0 is the user");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCModProvider, commit_netplay) == 24 * sizeof(void*), "slot 24");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCModProvider, hide_hidden_features) == 30 * sizeof(void*), "slot 30");
DORVIK_LAYOUT_ASSERT(offsetof(DorvikLauncherCModProvider, prepare_begin) == 31 * sizeof(void*),
                     "slot 30 holds two 32-bit values");

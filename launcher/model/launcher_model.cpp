/*
 * Builds one constant profile per console and turns the host's game info, stored settings and
 * media path into a ready LauncherModel. launcher_model_init drives the work: the copy_ functions
 * take over what the host offers, choose_profile picks the console, and the normalise_ functions
 * then pull each setting back into the range those offers and that profile allow. The order
 * matters, because later steps read counts, flags and the profile pointer that earlier ones set.
 * Much of the model points into the host's game info instead of copying it, so that struct and its
 * strings have to outlive the model.
 */
#include "launcher/model/launcher_model.h"

#include <langinfo.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;

// ---- Profiles ----

extern "C" const LauncherPadButton kPsxPadButtons[24] = {
    {"Up", 0},          {"Down", 1},           {"Left", 2},           {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},          {"Square", 7},         {"L1", 8},             {"L2", 9},
    {"R1", 10},         {"R2", 11},            {"L3", 12},            {"R3", 13},            {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},    {"L-Stick Down", 17},  {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21},  {"R-Stick Left", 22},  {"R-Stick Right", 23},
};

namespace {

// The other consoles' pads: only the count matters to the model; their
// pages label the inputs.
const LauncherPadButton kGenericButtons[18] = {
    {"Up", 0},  {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},  {"X", 6},  {"Y", 7},  {"L", 8},
    {"R", 9},   {"Start", 10}, {"Select", 11}, {"C-Up", 12}, {"C-Down", 13}, {"C-Left", 14}, {"C-Right", 15},
    {"Z", 16},  {"Extra", 17},
};

// The first row doubles as the fallback: normalise_pad_modes gives its code to any player whose
// stored mode is not in the table, so reordering the rows changes the default.
const LauncherPadMode kPsxPadModes[] = {{1, "Auto", 24}, {3, "NeGcon", 24}};
const LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// Panel lists end in nullptr because the profile stores no length for them. The pattern and screen
// kind lists below carry a separate count instead and have no terminator.
const char* const kControllerPanels[] = {"controller_config", nullptr};
const char* const kPsxDashboard[] = {"game", "controller", "save", nullptr};
const char* const kPsxSettings[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.chd"};
const char* const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char* const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kNesPatterns[] = {"*.nes"};
const char* const kNdsPatterns[] = {"*.nds", "*.srl"};
const char* const kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};
const char* const kNesRenderers[] = {"Accelerated", "Software"};
const char* const kGbaKinds[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const kGbKinds[] = {"DMG",           "Game Boy Pocket", "Game Boy Light",           "Black & White",
                                "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};

// Takes the array by reference, so the length comes from the type and passing a plain pointer does
// not compile. kPsxPatterns gives 4. A nullptr terminator would be counted too: kControllerPanels
// would give 2.
template <size_t N>
constexpr int32_t count(const char* const (&)[N]) {
    return static_cast<int32_t>(N);
}

// Baseline for the consoles other than the PSX. Value initialisation leaves every field not set
// here at zero or null, and the make_ functions then override what differs. The button count must
// not exceed 18, the length of kGenericButtons; the N64 uses all of it.
LauncherSystemProfile cartridge(const char* id, const char* name, int32_t buttons, int32_t players, int32_t keys) {
    LauncherSystemProfile p{};
    p.id = id;
    p.system_name = name;
    // The binding family defaults to the profile's own id; make_smsgg clears it again.
    p.binds_family = id;
    p.media_noun = "ROM";
    p.pad_buttons = kGenericButtons;
    p.pad_button_count = buttons;
    p.max_players = players;
    p.key_slots = keys;
    p.card_tab_count = 1;
    p.controller_panels = kControllerPanels;
    return p;
}

// Written out field by field instead of starting from cartridge(), since it has its own pad table,
// panels, media noun and two card tabs. choose_profile recognises this profile by its address to
// set is_disc_profile.
LauncherSystemProfile make_psx() {
    LauncherSystemProfile p{};
    p.id = "psx";
    p.system_name = "PLAYSTATION";
    p.binds_family = "psx";
    p.media_noun = "Disc";
    p.pad_buttons = kPsxPadButtons;
    p.pad_button_count = 24;
    p.max_players = 8;
    p.analog_family = 1;
    p.key_slots = 2;
    p.pad_modes = kPsxPadModes;
    p.pad_mode_count = 2;
    p.dashboard_tabbed = 1;
    p.card_tab_mode = 2;
    p.card_tab_count = 2;
    p.play_needs_verified_media = 1;
    p.hotkey_mask = 0x07FFC391u;
    p.dashboard_panels = kPsxDashboard;
    p.settings_panels = kPsxSettings;
    p.controller_panels = kControllerPanels;
    p.media_patterns = kPsxPatterns;
    p.media_pattern_count = count(kPsxPatterns);
    p.psx_only = 1;
    p.audio_page_flag = 1;  // a fixed sample rate: no sample-rate row
    return p;
}

// Works on a by-value copy and returns it, so calls can be nested around cartridge(). Only the
// pointer to the patterns is kept, which holds because the arrays have static storage. Profiles
// that skip this step keep a null list and a count of 0.
template <size_t N>
LauncherSystemProfile with_patterns(LauncherSystemProfile p, const char* const (&patterns)[N]) {
    p.media_patterns = patterns;
    p.media_pattern_count = count(patterns);
    return p;
}

LauncherSystemProfile make_snes() {
    LauncherSystemProfile p = with_patterns(cartridge("snes", "SUPER NINTENDO", 12, 2, 1), kSnesPatterns);
    p.map_all = 1;
    p.hotkey_mask = 0xC7FFu;
    return p;
}

LauncherSystemProfile make_n64() {
    LauncherSystemProfile p = with_patterns(cartridge("n64", "NINTENDO 64", 18, 4, 1), kN64Patterns);
    p.map_all = 1;
    p.pak_ports_fixed = 1;
    return p;
}

// The pad modes here make normalise_pad_modes check stored modes against the table, and ws_cells
// makes normalise_input_and_display bring WidescreenCells into range; no other profile sets
// ws_cells.
LauncherSystemProfile make_genesis() {
    LauncherSystemProfile p = with_patterns(cartridge("genesis", "SEGA GENESIS", 12, 4, 1), kGenesisPatterns);
    p.analog_family = 1;
    p.pad_modes = kGenesisPadModes;
    p.pad_mode_count = 2;
    p.ws_cells = 1;
    return p;
}

LauncherSystemProfile make_nes() {
    LauncherSystemProfile p =
        with_patterns(cartridge("nes", "NINTENDO ENTERTAINMENT SYSTEM", 8, 4, 0), kNesPatterns);
    p.renderer_labels = kNesRenderers;
    return p;
}

// Same copy-and-return scheme as with_patterns. The count also becomes the upper bound for the
// stored ScreenKind in normalise_video: five kinds on the GBA allow 0 to 4, seven on the Game Boy
// allow 0 to 6.
template <size_t N>
LauncherSystemProfile make_screen(LauncherSystemProfile p, const char* const (&kinds)[N]) {
    p.screen_kinds = kinds;
    p.screen_kind_count = count(kinds);
    return p;
}

LauncherSystemProfile make_gba() {
    LauncherSystemProfile p = make_screen(cartridge("gba", "GAME BOY ADVANCE", 10, 1, 0), kGbaKinds);
    p.hotkey_mask = 0x3F5u;
    return p;
}

LauncherSystemProfile make_nds() {
    LauncherSystemProfile p = with_patterns(cartridge("nds", "NINTENDO DS", 12, 1, 0), kNdsPatterns);
    p.card_tab_count = 0;
    return p;
}

// Starts from the cartridge baseline and then takes away the binding family and the card tab it
// filled in.
LauncherSystemProfile make_smsgg() {
    LauncherSystemProfile p = cartridge("smsgg", "MASTER SYSTEM", 12, 2, 0);
    p.binds_family = nullptr;
    p.card_tab_count = 0;
    p.hotkey_mask = 0x7FFu;
    return p;
}

LauncherSystemProfile make_vb() {
    LauncherSystemProfile p = with_patterns(cartridge("vb", "VIRTUAL BOY", 14, 4, 1), kVbPatterns);
    p.hotkey_mask = 0x7FFu;
    return p;
}

}  // namespace

extern "C" {
// The make_ functions are not constexpr, so these objects may be filled during start-up, before
// main. Code that runs in another source file's static initialisers must not read their fields, as
// the order between files is not fixed. Taking their addresses, as profile_by_name does, is fine
// at any time.
const LauncherSystemProfile kSystemProfilePsx = make_psx();
const LauncherSystemProfile kSystemProfileSnes = make_snes();
const LauncherSystemProfile kSystemProfileN64 = make_n64();
const LauncherSystemProfile kSystemProfileGenesis = make_genesis();
const LauncherSystemProfile kSystemProfileNes = make_nes();
const LauncherSystemProfile kSystemProfileGba = make_gba();
const LauncherSystemProfile kSystemProfileGb = make_screen(cartridge("gb", "GAME BOY", 8, 1, 2), kGbKinds);
const LauncherSystemProfile kSystemProfileGbc =
    make_screen(cartridge("gbc", "GAME BOY COLOR", 8, 1, 2), kGbKinds);
const LauncherSystemProfile kSystemProfileNds = make_nds();
const LauncherSystemProfile kSystemProfile_smsgg = make_smsgg();
const LauncherSystemProfile kSystemProfile_vb = make_vb();
}

namespace {

// Paired with the pad buttons by index in binding_labels. Against kGenericButtons, entry 10 puts
// "Enter" on Start and entry 11 puts "RShift" on Select. Buttons from index 12 up have no default
// here.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};

// A null text becomes an empty string, and a text that is too long is cut so that the terminator
// still fits. The size is that of the whole buffer, terminator included.
void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

bool has_text(const char* s) {
    return s && *s;
}

// Needs lo <= hi. An empty list would break that: clamp(5, 0, -1) returns -1, which is why callers
// check that a count is above 0 before passing count - 1.
int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool one_of(int32_t v, std::initializer_list<int32_t> values) {
    for (int32_t x : values)
        if (v == x) return true;
    return false;
}

// Makes a host list and its count agree: a null list or a count of zero or less yields 0, so a
// loop up to the result does not touch a null pointer.
template <typename T>
int32_t list_count(const T* list, int32_t n) {
    return list && n > 0 ? n : 0;
}

// The cast matters where char is signed: the byte 0xC3 would read as -61 and fail the comparison
// with 0x80. A null string counts as plain ASCII.
bool has_non_ascii(const char* s) {
    for (; s && *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return true;
    return false;
}

// The code set check stands in for the Windows code page test: paths are
// bytes handed to the C library, which only round-trips non-ASCII names
// under a UTF-8 locale. Texts of plain ASCII (the C and POSIX locales'
// whole range) open under any locale, so only a non-ASCII one is worth the
// warning.
void warn_code_set_once(const LauncherModel* m) {
    // Shared by all models in the process, so at most one warning is printed per run.
    static bool warned = false;
    if (warned) return;
    // Reads the model's final texts, so the call has to come after choose_media and copy_identity.
    const char* texts[] = {m->media_path, m->settings.BiosPath, m->user_dir, m->title, lm_executable_dir()};
    bool any = false;
    for (const char* t : texts) any = any || has_non_ascii(t);
    if (!any) return;
    // Set only once a non-ASCII text has turned up. A model with plain ASCII texts leaves the flag
    // clear, and a later one is still checked. It is set before the code set test, so a UTF-8
    // process asks for the code set just once.
    warned = true;
    const char* set = nl_langinfo(CODESET);
    if (set && (strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "utf8") == 0)) return;
    std::fprintf(stderr,
                 "[launcher] process code set is %s, not UTF-8; paths with non-ASCII characters may not open\n",
                 set && *set ? set : "?");
}

// Stores the host's string pointers as they are and replaces missing texts with defaults where the
// model needs one. Fields without a default, such as system_name or sram_path, may stay null and
// have to be tested by their readers.
void copy_identity(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    m->title = has_text(g->title) ? g->title : "Unknown Game";
    m->region_text = g->region_text ? g->region_text : "";
    m->system_name = g->system_name;
    m->rom_sidecar_name = has_text(g->rom_sidecar_name) ? g->rom_sidecar_name : "rom.cfg";
    m->media_noun = has_text(g->media_noun) ? g->media_noun : "ROM";
    m->offers_widescreen = g->offers_widescreen != 0;
    m->offers_msu1 = g->offers_msu1 != 0;
    m->msu1_folder_hint = g->msu1_folder_hint;
    m->msu1_patch_file = g->msu1_patch_file;
    m->has_sram = has_text(g->sram_path);
    m->sram_path = g->sram_path;
    m->offers_solar = g->offers_solar != 0;
    m->offers_bindings_card = g->offers_bindings_card != 0;
    m->offers_skip_fmv = g->offers_skip_fmv != 0;
    m->offers_integer_scale = g->offers_integer_scale != 0;
    m->offers_hdpack = g->offers_hdpack != 0;
    m->password_file = g->password_file;
    m->password_save = g->password_save;
    m->password_size = g->password_size;
    m->password_offset = g->password_offset;
    m->offers_zapper = g->offers_zapper != 0;
    m->rom_patch_cache_dir = g->rom_patch_texts[0];
    m->rom_patch_expected_sha1 = g->rom_patch_texts[1];
    m->rom_patch_note = g->rom_patch_texts[2];
    // Keeps the whole game info reachable for later use, which is one more reason it must stay
    // alive as long as the model.
    m->info = g;
    m->verify_disc = g->verify_disc;
    m->inspect_memcard = g->inspect_memcard;
    m->verify_bios = g->verify_bios;
    m->inspect_tpak = g->inspect_tpak;
    m->netplay_view_changed = g->netplay_view_changed;
    m->setup_group = g->bios_prepare_offered != 0;
    // The user directory is the folder of the settings file, or of the key bindings file when no
    // settings path is given.
    const char* anchor = has_text(g->settings_file_path) ? g->settings_file_path : g->keybinds_path;
    if (has_text(anchor)) {
        const char* slash = std::strrchr(anchor, '/');
        const char* back = std::strrchr(anchor, '\\');
        // Takes the later of the two separators, so paths with either slash style or a mix of both
        // work.
        const char* end = back > slash ? back : slash;
        // The separator is kept: "cfg/game.ini" has its slash at offset 3, so n is 4 and user_dir
        // becomes "cfg/". A bare file name gives 0.
        const size_t n = end ? static_cast<size_t>(end - anchor) + 1 : 0;
        // The strict comparison leaves room for the terminator. If the folder does not fit, or
        // there is none, user_dir stays empty from the memset in launcher_model_init instead of
        // holding a truncated path.
        if (n > 0 && n < sizeof m->user_dir) {
            std::memcpy(m->user_dir, anchor, n);
            m->user_dir[n] = '\0';
        }
    }
}

void copy_lists(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    // The inner assignment stores the list pointer and hands it to list_count in one go. The
    // pointer is kept even when the count comes out as 0, so readers should go by the count.
    m->audio_device_count = list_count(m->audio_devices = g->audio_devices, g->audio_device_count);
    m->renderer_label_count = list_count(m->renderer_labels = g->renderer_labels, g->renderer_label_count);
    m->renderer_id_count = list_count(m->renderer_ids = g->renderer_ids, g->renderer_id_count);
    m->renderer_note = g->renderer_note;
    m->ir_labels = g->ir_labels;
    m->ir_values = g->ir_values;
    // Labels and values are parallel arrays, so one without the other counts as no list at all.
    // normalise_video relies on this when it reads ir_values[0] after testing only the count.
    m->ir_count = g->ir_labels && g->ir_values && g->ir_count > 0 ? g->ir_count : 0;
    m->ir_note = g->ir_note;
    if (g->texture_filter_labels && g->texture_filter_values && g->texture_filter_count > 0) {
        m->texture_filter_labels = g->texture_filter_labels;
        m->texture_filter_values = g->texture_filter_values;
        m->texture_filter_count = g->texture_filter_count;
    }
    m->aspect_label_count = list_count(m->aspect_labels = g->aspect_labels, g->aspect_label_count);
    m->display_layout_count = list_count(m->display_layouts = g->display_layouts, g->display_layout_count);
    m->language_count = list_count(m->languages = g->languages, g->language_count);
    m->mods = g->mods;
    m->quick_controls = g->quick_controls != 0;
    // m->netplay is filled only when this holds and otherwise stays null from the memset, so a
    // non-null pointer also means netplay is available.
    m->netplay_available = g->netplay_available != 0 && g->netplay != nullptr;
    if (m->netplay_available) {
        m->netplay = g->netplay;
        m->netplay_names = g->netplay_names;
        // The cap keeps the count within kLauncherNetplayNames however many names the host lists.
        // normalise_settings checks the stored name index against this reduced count.
        m->netplay_name_count = clamp(list_count(g->netplay_names, g->netplay_name_count), 0, kLauncherNetplayNames);
    }
}

void copy_offers(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    m->offers_pad_modes = g->offers_pad_modes != 0;
    m->offers_analog = g->offers_analog != 0;
    m->default_pad_mode = clamp(g->default_pad_mode, 0, 2);
    m->hide_player_tabs = g->hide_player_tabs != 0;
    // Kept as a bit mask, not reduced to a flag: normalise_aspect tests bit k to see whether
    // aspect k is offered.
    m->aspect_offers = g->aspect_offers;
    m->offers_window_size = g->offers_window_size != 0;
    m->offers_renderer = g->offers_renderer != 0;
    m->offers_internal_resolution = g->offers_internal_resolution != 0;
    m->offers_texture_filter = g->offers_texture_filter != 0;
    m->offers_fmv_filter = g->offers_fmv_filter != 0;
    m->offers_screen_kind = g->offers_screen_kind != 0;
    m->offers_scanlines = g->offers_scanlines != 0;
    m->offers_frame_interp = g->offers_frame_interp != 0;
    m->offers_rewind = g->offers_rewind != 0;
    m->offers_vsync = g->offers_vsync != 0;
    m->offers_deadzone = g->offers_deadzone != 0;
    m->offers_adaptive_view = g->offers_adaptive_view != 0;
    m->offers_virtual_stylus = g->offers_virtual_stylus != 0;
    // Inverted on purpose of its meaning: the flag is true when the host does not set
    // launcher_binds.
    m->settings_binds = g->launcher_binds == 0;
    m->offers_render_pipeline = g->offers_render_pipeline != 0;
    m->offers_render_pipeline_children = g->offers_render_pipeline_children != 0;
    m->offers_mouse = g->offers_mouse != 0;
    m->offers_gyro = g->offers_gyro != 0;
    m->offers_scaling_filter = g->offers_scaling_filter != 0;
    m->offers_affine_filter = g->offers_affine_filter != 0;
    m->offers_frame_blend = g->offers_frame_blend != 0;
    m->offers_run_ahead = g->offers_run_ahead != 0;
    m->offers_record_replay = g->offers_record_replay != 0;
    m->offers_shader = g->offers_shader != 0;
    m->offers_setup = g->offers_setup != 0;
    m->offers_rom_patch = g->offers_rom_patch != 0;
    m->offers_start_from = g->offers_start_from != 0;
    m->offers_bios_choice = g->offers_bios_choice != 0;
    m->host_managed = g->host_managed != 0;
    // Must come before direct_shortcut, which is checked against this count, and before
    // normalise_assist, which loops up to it.
    m->assist_shortcut_count = clamp(list_count(g->assist_shortcut_labels, g->assist_shortcut_count), 0, 8);
    // The host counts from 1 and the model from 0, with -1 for none. With five shortcuts, 3
    // becomes 2, while 0 and 6 both become -1.
    m->direct_shortcut =
        g->direct_shortcut >= 1 && g->direct_shortcut <= m->assist_shortcut_count ? g->direct_shortcut - 1 : -1;
    // A minimum below 1 becomes 2, and a maximum below the resulting minimum is raised to it. A
    // host that sets neither gets 2 to 2, and the clamp in normalise_settings can count on min <=
    // max.
    m->fast_forward_min = g->fast_forward_min < 1 ? 2 : g->fast_forward_min;
    m->fast_forward_max = g->fast_forward_max < m->fast_forward_min ? m->fast_forward_min : g->fast_forward_max;
    m->fast_forward_scale = g->fast_forward_scale >= 1 && g->fast_forward_scale <= 1000 ? g->fast_forward_scale : 1;
    m->pak_port_count = clamp(g->pak_port_count, 0, kLauncherTpakPorts);
}

void copy_discs(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    const int32_t listed = g->discs ? clamp(g->disc_count, 0, kLauncherDiscSlots) : 0;
    // Counts up to the first slot without a default path, so the usable slots are contiguous. If
    // slots 0, 1 and 3 are filled and slot 2 is empty, the count is 2 and slot 3 is ignored.
    int32_t n = 0;
    while (n < listed && has_text(g->discs[n].default_path)) ++n;
    m->disc_slot_count = n;
    m->discs = n > 0 ? g->discs : nullptr;
}

// A stored 0 means the shortcut has no value yet. If the host gives both default tables, they are
// copied and fill the zero entries of the offered shortcuts; otherwise the stored settings
// themselves become the defaults.
void normalise_assist(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    DorvikLauncherCSettings& s = m->settings;
    if (g && g->assist_key_defaults && g->assist_pad_defaults) {
        // The copy length is that of the model's array, so the host's table must have at least
        // that many entries, even if fewer shortcuts are offered.
        std::memcpy(m->assist_key_defaults, g->assist_key_defaults, sizeof m->assist_key_defaults);
        std::memcpy(m->assist_pad_defaults, g->assist_pad_defaults, sizeof m->assist_pad_defaults);
        for (int i = 0; i < m->assist_shortcut_count; ++i) {
            if (s.AssistKeys[i] == 0) s.AssistKeys[i] = m->assist_key_defaults[i];
            if (s.AssistPads[i] == 0) s.AssistPads[i] = m->assist_pad_defaults[i];
        }
    } else {
        std::memcpy(m->assist_key_defaults, s.AssistKeys, sizeof m->assist_key_defaults);
        std::memcpy(m->assist_pad_defaults, s.AssistPads, sizeof m->assist_pad_defaults);
    }
}

// Fills the lobby page with its starting values. Some are provisional: normalise_players and
// open_in_lobby run later and may replace the rollback choice, and the latter also the delay.
void normalise_netplay_page(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    // The player's stored name wins; the host is asked only when it is empty. This comes first
    // because the lobby name below is built from the result.
    if (!s.PlayerName[0] && np && np->player_name) copy_text(s.PlayerName, sizeof s.PlayerName, np->player_name(np->user));
    copy_text(m->np_player_name, sizeof m->np_player_name, s.PlayerName);
    if (np && np->default_url) copy_text(m->np_server, sizeof m->np_server, np->default_url(np->user));
    if (m->np_player_name[0]) std::snprintf(m->np_room_name, sizeof m->np_room_name, "%s's Lobby", m->np_player_name);
    copy_text(m->np_port, sizeof m->np_port, "7777");
    copy_text(m->np_host_port, sizeof m->np_host_port, "7777");
    copy_text(m->np_public_ip, sizeof m->np_public_ip, "Detecting...");
    copy_text(m->np_local_ip, sizeof m->np_local_ip, "127.0.0.1");
    m->np_input_delay = 6;
    m->np_frames = 10;
    m->np_rollback = 1;
    // The player's own delay and prediction stay until the player changes them.
    m->np_manual_delay = s.NetplayInputDelay >= 2 ? 1 : 0;
    // The clamp applies to the page's value and leaves the stored setting alone. A stored 25 shows
    // as 20, while 0 or 1 does not count as manual and keeps the 6 set above.
    if (m->np_manual_delay) m->np_input_delay = clamp(s.NetplayInputDelay, 2, 20);
    m->np_manual_prediction = s.NetplayInputPrediction >= 2 ? 1 : 0;
    if (m->np_manual_prediction) m->np_frames = clamp(s.NetplayInputPrediction, 2, 16);
    m->mod_selected = -1;
    m->mod_show_packages = 0;
    m->mod_status[0] = '\0';
}

// Runs after the copy_ functions, whose counts and flags it reads, but before choose_profile, so
// nothing here may use m->profile. It also accepts a null g, in which case the offers are all off.
void normalise_settings(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    DorvikLauncherCSettings& s = m->settings;
    if (s.NetplayNameIndex < 0 || s.NetplayNameIndex >= m->netplay_name_count) s.NetplayNameIndex = 0;
    // The stored disc number starts at 1 and the selection at 0. With three slots, 2 selects index
    // 1, 0 selects index 0 and 9 selects index 2; without slots the selection is -1.
    m->disc_selected = m->disc_slot_count > 0 ? clamp(s.DiscNumber - 1, 0, m->disc_slot_count - 1) : -1;
    if (!one_of(s.RewindDepth, {50, 100, 150, 200})) s.RewindDepth = 50;
    if (!one_of(s.RewindInterval, {1, 4, 8, 12, 15, 30})) s.RewindInterval = 15;
    if (!m->offers_rom_patch) {
        s.RomPatchEnabled = 0;
        s.RomPatch[0] = '\0';
    } else {
        // An enabled patch without a file name is switched off, so the flag implies a non-empty
        // path.
        s.RomPatchEnabled = s.RomPatchEnabled && s.RomPatch[0];
    }
    s.RomPatchSource[0] = s.RomPatchSha1[0] = s.RomPatchCrc[0] = '\0';
    s.FastForwardMode = s.FastForwardMode != 0;
    const int32_t ff_min = g ? m->fast_forward_min : 2;
    const int32_t ff_max = g ? m->fast_forward_max : ff_min;
    // With a range of 3 to 10, a stored 0 counts as unset and gives 3, and 25 gives 10. Without
    // game info both limits are 2, so the speed is 2.
    s.FastForwardSpeed = s.FastForwardSpeed < 1 ? ff_min : clamp(s.FastForwardSpeed, ff_min, ff_max);
    normalise_assist(m, g);
    if (m->offers_scaling_filter) {
        s.LinearFiltering = s.LinearFiltering != 0;
        // Linear filtering and sharp fractional scaling exclude each other; when both are stored,
        // linear wins.
        if (s.LinearFiltering) s.SharpFractional = 0;
    }
    if (m->offers_frame_blend) s.FrameBlend = s.FrameBlend != 0;
    if (m->offers_run_ahead) s.RunAhead = clamp(s.RunAhead, 0, 4);
    s.RecordReplay = m->offers_record_replay && s.RecordReplay > 0 ? 1 : 0;
    // A match is never carried in from the host's stored settings: only a
    // hand-off or the lobby fills it during this run.
    std::memset(&s.NetplayLaunch, 0, sizeof s.NetplayLaunch);
    normalise_netplay_page(m);
}

// Compares whole names without regard to case, so "Game Boy" does not match the "GAME BOY COLOR"
// row and the order of the rows does not matter. Several names may lead to one profile, as with
// "famicom" and "nintendo". Null, empty or unlisted names give nullptr and leave the choice to
// choose_profile.
const LauncherSystemProfile* profile_by_name(const char* name) {
    struct Entry {
        const char* name;
        const LauncherSystemProfile* profile;
    };
    static const Entry kNames[] = {
        {"PLAYSTATION", &kSystemProfilePsx},       {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO 64", &kSystemProfileN64},       {"SEGA GENESIS", &kSystemProfileGenesis},
        {"genesis", &kSystemProfileGenesis},       {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes}, {"nintendo", &kSystemProfileNes},
        {"famicom", &kSystemProfileNes},           {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc},    {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},       {"MASTER SYSTEM", &kSystemProfile_smsgg},
        {"VIRTUAL BOY", &kSystemProfile_vb},
    };
    if (!has_text(name)) return nullptr;
    for (const Entry& e : kNames)
        if (strcasecmp(name, e.name) == 0) return e.profile;
    return nullptr;
}

// Leaves m->profile non-null in every case, which the normalise_ functions after it rely on.
void choose_profile(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    const LauncherSystemProfile* p = g ? profile_by_name(g->system_name) : nullptr;
    if (!p && g) {
        // With an unknown system name the offers decide: pad modes, window size, renderer,
        // internal resolution or a BIOS choice point to the PSX profile, and without any of them
        // the SNES profile is used.
        const bool disc_like = g->offers_pad_modes || g->offers_window_size || g->offers_renderer ||
                               g->offers_internal_resolution || g->offers_bios_choice;
        p = disc_like ? &kSystemProfilePsx : &kSystemProfileSnes;
    }
    if (!p) p = &kSystemProfileSnes;
    m->profile = p;
    m->is_disc_profile = p == &kSystemProfilePsx;
    m->profile_id = g ? p->id : nullptr;
    m->start_count = 0;
    m->start_selected = -1;
}

// A profile without pad modes has a count of 0, so its null table is not read and the answer is
// false.
bool mode_in_table(const LauncherSystemProfile* p, int32_t mode) {
    for (int32_t i = 0; i < p->pad_mode_count; ++i)
        if (p->pad_modes[i].code == mode) return true;
    return false;
}

// Needs the profile for its player limit. Five players on the SNES profile, for example, are cut
// to 2.
void normalise_players(LauncherModel* m) {
    int32_t n = m->player_count < 1 ? 1 : m->player_count;
    if (n > m->profile->max_players) n = m->profile->max_players;
    m->player_count = n;
    // A room needs at least two seats, so a single-player game still gets a limit of 2.
    m->np_room_limit = n == 1 ? 2 : clamp(n, 1, 8);
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    if (!m->netplay_available || !np) return;
    if (np->room_max_players) {
        const int32_t limit = np->room_max_players(np->user, 0, n);
        // An answer below 2 is treated as no answer and keeps the limit worked out above.
        if (limit >= 2) m->np_room_limit = clamp(limit, 2, 8);
    }
    if (np->host_option_get) {
        // Asked after the room limit is settled, because that limit is an argument. A negative
        // answer keeps the rollback default from normalise_netplay_page.
        const int32_t answer = np->host_option_get(np->user, m->np_room_limit);
        if (answer >= 0) m->np_rollback = answer != 0;
    }
}

void normalise_pad_modes(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    if (!m->offers_pad_modes) return;
    const LauncherSystemProfile* p = m->profile;
    for (int i = 0; i < kLauncherPlayers; ++i) {
        int32_t& mode = s.PadModeP[i];
        // Without an analog offer there is nothing to choose, so every player gets the host's
        // default and the stored modes are overwritten.
        if (!m->offers_analog) {
            mode = m->default_pad_mode;
            continue;
        }
        // A profile with its own table is finished here; the rules below apply only to profiles
        // without one.
        if (p->pad_mode_count > 0) {
            if (!mode_in_table(p, mode)) mode = p->pad_modes[0].code;
            continue;
        }
        if (mode == 0) mode = 1;
        if (mode == 3 && !m->is_disc_profile) mode = 1;
        // Comes after the two fixes above, so a keyboard player with a stored 0 goes to 1 and then
        // to 2.
        if (s.SourceP[i] == LAUNCHER_SOURCE_KEYBOARD && mode != 3) mode = 2;
    }
}

// A host label list takes precedence and is a plain index range. Otherwise the bit mask decides,
// and with neither the stored value is left untouched.
void normalise_aspect(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    if (m->aspect_label_count > 0) {
        s.DisplayAspect = clamp(s.DisplayAspect, 0, m->aspect_label_count - 1);
    } else if (m->aspect_offers != 0) {
        const int32_t v = s.DisplayAspect;
        if (v < 1) {
            s.DisplayAspect = 0;
        } else {
            // Values above 2 are treated as 2. With only bit 1 offered, a stored 3 becomes k = 2,
            // is not offered and falls back to 1; a stored 1 without its bit falls back to 0.
            const int32_t k = v < 2 ? v : 2;
            if (m->aspect_offers & (1 << k)) s.DisplayAspect = k;
            else s.DisplayAspect = (m->aspect_offers & 2) && v != 1 ? 1 : 0;
        }
    }
}

// Counterpart of one_of for lists whose length is known only at run time.
bool value_listed(const int32_t* values, int32_t n, int32_t v) {
    for (int32_t i = 0; i < n; ++i)
        if (values[i] == v) return true;
    return false;
}

void normalise_video(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    // The layout is reset to 0 when the host lists none, unlike most values below, which are left
    // alone when their feature is not offered.
    s.DisplayLayout = m->display_layout_count > 0 ? clamp(s.DisplayLayout, 0, m->display_layout_count - 1) : 0;
    if (m->offers_window_size && !one_of(s.WindowWidth, {960, 1280, 1600, 1920})) s.WindowWidth = 960;
    if (m->offers_internal_resolution) {
        s.Supersampling = clamp(s.Supersampling, 1, 4);
        // A value outside the host's list is replaced by its first entry, so the order of that
        // list sets the default.
        if (m->ir_count > 0 && !value_listed(m->ir_values, m->ir_count, s.InternalResolution))
            s.InternalResolution = m->ir_values[0];
    }
    if (m->offers_screen_kind) {
        // Profiles without their own screen kinds get a range of four, 0 to 3.
        const int32_t kinds = m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count : 4;
        s.ScreenKind = clamp(s.ScreenKind, 0, kinds - 1);
    }
    if (m->offers_texture_filter) {
        if (m->texture_filter_count > 0) {
            if (!value_listed(m->texture_filter_values, m->texture_filter_count, s.TextureFilter))
                s.TextureFilter = m->texture_filter_values[0];
        } else {
            // Without a host list the filter is a plain switch, so any non-zero value becomes 1.
            s.TextureFilter = s.TextureFilter != 0;
        }
    }
    if (m->offers_fmv_filter && (s.FmvFilter < 1 || s.FmvFilter > 4)) s.FmvFilter = 4;
}

void normalise_input_and_display(LauncherModel* m) {
    DorvikLauncherCSettings& s = m->settings;
    if (m->offers_frame_interp && !one_of(s.InterpFps, {0, 90, 120, 144, 165, 240})) s.InterpFps = 0;
    if (m->offers_vsync && (s.VSync < 1 || s.VSync > 4)) s.VSync = 1;
    if (m->language_count > 0) s.Language = clamp(s.Language, 0, m->language_count - 1);
    // Integer division rounds toward zero to a step of 5 before the clamp: 23 becomes 20 and 57
    // becomes 55, then 50. Both entries take the value of the first, so a different second one is
    // lost.
    if (m->offers_deadzone) s.Deadzone[0] = s.Deadzone[1] = clamp(s.Deadzone[0] / 5 * 5, 0, 50);
    if (m->offers_mouse) {
        // Written as a negated comparison so that NaN is caught along with zero and negative
        // values. Such a sensitivity is taken as a sign that the mouse was never set up, and the
        // whole group of mouse settings gets its starting values, including player 1's input
        // source.
        if (!(s.MouseSensitivity > 0.0f)) {
            s.SourceP[0] = LAUNCHER_SOURCE_KEYBOARD;
            s.MousePaired = 1;
            s.MouseSensitivity = 0.06f;
            s.MouseInvertX = 0;
            s.MouseInvertY = 1;
            s.MouseBind[0] = 0;
            s.MouseBind[1] = 2;
            s.MouseBind[2] = -1;
        } else {
            s.MouseSensitivity = s.MouseSensitivity < 0.01f ? 0.01f : s.MouseSensitivity > 0.5f ? 0.5f : s.MouseSensitivity;
        }
    }
    if (m->offers_gyro) {
        float& g = s.GyroSensitivity;
        // The same negated test sends NaN, zero and negatives to 1.0; anything else is held
        // between 0.25 and 4.0.
        g = !(g > 0.0f) ? 1.0f : g < 0.25f ? 0.25f : g > 4.0f ? 4.0f : g;
    }
    // Zero means unset and gives 8 cells, while a stored 40 is cut to 16.
    if (m->profile->ws_cells) s.WidescreenCells = s.WidescreenCells == 0 ? 8 : clamp(s.WidescreenCells, 1, 16);
}

// A media path that does not exist falls back to the sidecars the last run
// left: the game's own name first, then rom.cfg and disc.cfg.
void choose_media(LauncherModel* m, const DorvikLauncherCGameInfo* g, const char* media_path) {
    char chosen[1024] = "";
    const bool locked = g && g->media_locked;
    // Locked media is taken as given, even if it does not open, and the sidecars are not
    // consulted.
    if (locked || lm_file_opens(media_path)) {
        copy_text(chosen, sizeof chosen, media_path);
    } else {
        const char* first = m->rom_sidecar_name ? m->rom_sidecar_name : "rom.cfg";
        // The chain stops at the first name that yields a path. The name comparisons keep a file
        // from being tried twice: if the game's own sidecar is disc.cfg, only rom.cfg is tried
        // after it. If nothing matches, chosen stays empty and the model is given an empty path.
        if (!lm_try_cached_rom_name(first, chosen) &&
            (lm_same_cache_name(first, "rom.cfg") || !lm_try_cached_rom_name("rom.cfg", chosen)) &&
            !lm_same_cache_name(first, "disc.cfg"))
            lm_try_cached_rom_name("disc.cfg", chosen);
    }
    launcher_model_set_rom(m, chosen);
    m->media_locked = locked;
}

// Acts only if the host asks for it and its callbacks report a lobby already joined. It must run
// after launcher_model_init sets the dashboard view, which would otherwise replace the netplay
// view chosen here.
void open_in_lobby(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    const DorvikLauncherCNetplayCallbacks* np = m->netplay;
    if (!g->open_in_lobby || !m->netplay_available || !np || !np->in_lobby || !np->in_lobby(np->user)) return;
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    copy_text(m->np_join_text, sizeof m->np_join_text, g->lobby_join_text);
    const int32_t delay = np->input_delay_get ? np->input_delay_get(np->user) : 0;
    // A delay the player set by hand wins over the lobby's. Otherwise a reported delay below 2, or
    // none at all, gives 6.
    if (!m->np_manual_delay) m->np_input_delay = delay < 2 ? 6 : delay;
    if (np->rollback_get) m->np_rollback = np->rollback_get(np->user) != 0;
}

// Decides whether setup is needed and how far the toolchain step has got. It reads the media and
// BIOS state, so choose_media and launcher_model_refresh_bios_status have to run first.
void setup_state(LauncherModel* m, const DorvikLauncherCGameInfo* g) {
    if (m->offers_setup) {
        const bool no_media = !launcher_model_effective_rom_path(m)[0];
        // Setup is also wanted when a media path is present but its size text is the "--"
        // placeholder.
        const bool unreadable = std::strcmp(m->media_size_text, "--") == 0;
        const bool no_bios = m->offers_bios_choice && !m->bios_usable && !m->bios_needs_prepare;
        m->setup_active = no_media || unreadable || no_bios || g->setup_required;
    }
    const bool toolchain_step = m->setup_group && g->toolchain_offered;
    if (!toolchain_step) {
        // Without a toolchain step both flags count as met, so the wizard starts at step 1.
        m->toolchain_present = m->toolchain_done = 1;
        return;
    }
    m->toolchain_present = g->toolchain_is_ready && g->toolchain_is_ready() != 0;
    m->toolchain_installed[0] = m->toolchain_available[0] = '\0';
    if (!m->toolchain_present) {
        const char* note = g->toolchain_repair_note ? g->toolchain_repair_note() : nullptr;
        if (has_text(note)) copy_text(m->status_line, sizeof m->status_line, note);
    } else if (g->toolchain_update_available) {
        char installed[64] = "", available[64] = "";
        // Only a newer pack is an update: an installed version alone is not.
        const bool newer = g->toolchain_update_available(installed, sizeof installed, available, sizeof available);
        copy_text(m->toolchain_installed, sizeof m->toolchain_installed, installed);
        copy_text(m->toolchain_available, sizeof m->toolchain_available, available);
        // An update is noted only if the host reports one and names an installed version. That
        // keeps toolchain_done at 0 during setup, even though a toolchain is present.
        m->toolchain_queried = newer && installed[0] != '\0';
    }
    // Depends on setup_active from above. When setup is not active the step counts as done,
    // whatever the state of the toolchain.
    m->toolchain_done = !m->setup_active || (m->toolchain_present && !m->toolchain_queried);
}

// Fills the rows with placeholder labels. The count is capped at 24 and comes from the profile, so
// a Game Boy gets 8 rows and the PSX 24.
void binding_labels(LauncherModel* m) {
    const int32_t buttons = m->profile ? (m->profile->pad_button_count < 24 ? m->profile->pad_button_count : 24) : 12;
    // Player 1's rows; the binding stores fill every shown player's rows
    // when they load.
    LauncherPlayerView& v = m->player[0];
    for (int i = 0; i < buttons; ++i) {
        // The index test guards kP1Defaults, which has 12 entries; rows beyond it start out
        // unbound.
        copy_text(v.key_row[i], kLauncherRowTextSize, i < 12 ? kP1Defaults[i] : "(unbound)");
        copy_text(v.alt_key_row[i], kLauncherRowTextSize, "(unbound)");
        copy_text(v.pad_row[i], kLauncherRowTextSize, "(unbound)");
        copy_text(v.extra_row[i], kLauncherRowTextSize, "(unbound)");
    }
    std::memset(m->hotkey_text, 0, sizeof m->hotkey_text);
}

}  // namespace

// Entry point that rebuilds the model from scratch. The settings are copied, while the game info
// is kept by pointer. Both settings and g may be null, which gives zeroed settings and built-in
// defaults.
extern "C" void launcher_model_init(LauncherModel* model, const DorvikLauncherCSettings* settings,
                                    const DorvikLauncherCGameInfo* g, const char* media_path) {
    if (!model) return;
    LauncherModel* m = model;
    // Clears everything, and later steps count on it: fields they skip stay zero or null. The
    // settings argument must not point into this model, since it would be wiped before it is
    // copied. Pointers from an earlier init are dropped without being freed.
    std::memset(m, 0, sizeof *m);
    // The download is the default wherever the host can download a pack.
    m->toolchain_download = g && g->toolchain_download_note && g->toolchain_download_note[0] ? 0 : 1;
    if (g) {
        copy_identity(m, g);
        copy_lists(m, g);
        copy_offers(m, g);
        copy_discs(m, g);
        // A count of 0 means the host gave none and becomes 2, while -3 becomes 1 and 12 becomes
        // 8. normalise_players later lowers it to the profile's limit.
        m->player_count = g->player_count == 0 ? 2 : clamp(g->player_count, 1, 8);
    } else {
        m->title = "Unknown Game";
        m->region_text = "";
        m->rom_sidecar_name = "rom.cfg";
        m->media_noun = "ROM";
        m->player_count = 2;
        m->direct_shortcut = -1;
        m->fast_forward_min = m->fast_forward_max = 2;
        m->fast_forward_scale = 1;
    }
    if (settings) m->settings = *settings;
    normalise_settings(m, g);
    // has_defaults lets readers tell real host defaults from a struct that is merely zeroed.
    if (g && g->default_settings) {
        m->defaults = *g->default_settings;
        m->has_defaults = 1;
    }
    DorvikLauncherCSettings& s = m->settings;
    s.AdaptiveView = m->offers_adaptive_view && s.AdaptiveView != 0;
    // Only a negative stored value turns a card off; 0, as found in zeroed settings, becomes 1.
    for (int32_t& on : s.MemcardEnabled) on = on >= 0 ? 1 : 0;
    // Everything from here that reads m->profile depends on this call, starting with the player
    // limit on the next line.
    choose_profile(m, g);
    normalise_players(m);
    normalise_pad_modes(m);
    for (int32_t port = 0; port < m->pak_port_count; ++port) lm_inspect_tpak(m, port);
    normalise_aspect(m);
    normalise_video(m);
    launcher_model_apply_renderer_settings(m);
    normalise_input_and_display(m);
    choose_media(m, g, media_path);
    warn_code_set_once(m);
    launcher_model_password_reload(m);
    launcher_model_inspect_memcards(m);
    m->view = LAUNCHER_VIEW_DASHBOARD;
    m->config_player = 0;
    if (g) {
        launcher_model_refresh_bios_status(m);
        open_in_lobby(m, g);
        setup_state(m, g);
        // The host's notice is used only if the line is still empty, so a toolchain repair note
        // from setup_state is not overwritten.
        if (!m->status_line[0] && has_text(g->settings_notice))
            copy_text(m->status_line, sizeof m->status_line, g->settings_notice);
        // The setup host opens on the wizard while something is missing,
        // on its toolchain step while the build tools are not done.
        m->wizard_open = m->offers_setup && m->setup_active;
        m->wizard_step = m->toolchain_done ? 1 : 0;
    }
    binding_labels(m);
}

extern "C" int32_t launcher_model_start_from_available(const LauncherModel* model) {
    return model && model->offers_start_from ? 1 : 0;
}

// Players, input sources, pad modes and binding captures of the launcher
// model.
#include "launcher/model/launcher_players.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model_core.h"

// Edits the launcher model in place: which device sits on each player's seat, which pad mode goes
// with it, and which binding a capture is about to fill. Setters clamp or ignore odd values and
// then adjust dependent fields, so a source change also updates the pad fields and, without a mode
// table, the pad mode. A capture runs in two calls: a begin function records the target in the
// model's shared capture fields, and a later set-captured call resolves that target and writes the
// key or pad element. Map-all repeats this through the order table below, where position 4, for
// example, asks for input 16.
const int32_t kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                          20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

namespace {

const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char* const kHotkeyNames[kLauncherHotkeyCount] = {
    "Fullscreen",        "Reset",           "Pause",          "Pause (dimmed)",        "Fast-forward",
    "Window bigger",     "Window smaller",  "Volume up",      "Volume down",           "FPS readout",
    "Toggle renderer",   "Solar level up",  "Solar level down", "Resume live solar",   "Rewind",
    "Save states menu",  "Open launcher",   "Fast-forward toggle", "Quick save",       "Quick load",
    "Toggle scanlines",  "Record replay",   "Analog button",  "Runtime menu",          "Swap controller ports",
    "Capture mouse",     "Diagnostic capture mark",
};

int32_t clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Out-of-range players land on the nearest seat instead of being rejected: -1 edits the first
// player and 9 the last.
int32_t player_index(int32_t player) {
    return clamp(player, 0, kLauncherPlayers - 1);
}

// Compares addresses, so a copy of the PlayStation profile with equal contents would not count as
// one.
bool is_psx(const LauncherModel* m) {
    return m->profile == &kSystemProfilePsx;
}

bool modes_offered(const LauncherModel* m) {
    return m->offers_pad_modes && m->offers_analog;
}

bool has_mode_table(const LauncherModel* m) {
    return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

// The profile's own button count, whatever pad mode the player uses; without a profile it is the
// 12 buttons of kButtonNames. launcher_model_active_button_count is the variant that looks at the
// mode.
int32_t profile_buttons(const LauncherModel* m) {
    return m->profile ? clamp(m->profile->pad_button_count, 0, kLauncherRowInputs) : 12;
}

void clear_pad(LauncherModel* m, int32_t p) {
    m->player[p].pad_device_id = 0;
    m->player[p].pad_name[0] = '\0';
    // Zero stands for no pad, because launcher_model_set_source stores the device index plus one.
    m->settings.GamepadIndexP[p] = 0;
    m->settings.GuidP[p][0] = '\0';
}

// A new source's pad mode (D-Pad for the keyboard, Auto for a gamepad),
// for profiles without a mode table.
void follow_up_mode(LauncherModel* m, int32_t p) {
    int32_t& mode = m->settings.PadModeP[p];
    // Mode 3 is an explicit choice and survives a change of device. Sources other than keyboard
    // and gamepad leave the mode as it was.
    if (!modes_offered(m) || has_mode_table(m) || mode == 3) return;
    if (m->settings.SourceP[p] == LAUNCHER_SOURCE_KEYBOARD) mode = 2;
    else if (m->settings.SourceP[p] == LAUNCHER_SOURCE_GAMEPAD) mode = 1;
}

bool one_player_psx(const LauncherModel* m) {
    return is_psx(m) && m->player_count <= 1;
}

// A gamepad source without a GUID does not count, so map-all captures keys for such a player.
bool pad_player(const LauncherModel* m, int32_t p) {
    return m->settings.SourceP[p] == LAUNCHER_SOURCE_GAMEPAD && m->settings.GuidP[p][0];
}

// Starts a key or pad capture of `button`; 1, or the button count when the
// button is out of range.
int32_t start_capture(LauncherModel* m, int32_t button, int32_t slot, bool pad) {
    const int32_t count = profile_buttons(m);
    if (button < 0 || button >= count) {
        // No new capture starts here, but a pad request turns one that is already running into a
        // pad capture of the button it already has.
        if (pad && m->capture_active) m->capture_pad = 1;
        return count;
    }
    m->capture_button = button;
    m->capture_active = 1;
    m->capture_second_slot = slot == 1;
    m->capture_mouse_ok = 1;
    m->capture_pad = pad;
    // The capture kinds share the model, so the others are switched off. A leftover assist_capture
    // would make capture_target read the button number as a shortcut index and write to the Assist
    // tables.
    m->camera_capture = m->assist_capture = m->hotkey_capture = 0;
    return 1;
}

void start_map_all_input(LauncherModel* m) {
    const int32_t p = player_index(m->config_player);
    const bool pad = pad_player(m, p);
    // Decided again for each input from the configured player's current source, so the capture
    // kind follows a source that changes during the run.
    m->map_all_pad = pad;
    const int32_t input = kPsxGamepadBindOrder[m->map_all_position];
    if (input < profile_buttons(m)) start_capture(m, input, 0, pad);
}

// Where a captured binding goes, or null.
int32_t* capture_target(LauncherModel* m, bool pad) {
    // The kind of input must match the kind of capture: a key that arrives during a pad capture
    // gets null and is dropped, and the other way round.
    if (!m || !m->capture_active || (m->capture_pad != 0) != pad) return nullptr;
    DorvikLauncherCSettings& s = m->settings;
    const int32_t b = m->capture_button;
    if (m->assist_capture) {
        if (b < 0 || b >= m->assist_shortcut_count) return nullptr;
        return pad ? &s.AssistPads[b] : &s.AssistKeys[b];
    }
    const int32_t p = player_index(m->config_player);
    // Checked against the player's current pad mode, while start_capture checks the profile's
    // count. With a mode of 12 buttons in a profile of 24, a capture of input 16 can start but
    // stores nothing.
    if (b < 0 || b >= launcher_model_active_button_count(m, p)) return nullptr;
    return pad ? &s.PadBinds[p][b] : &s.KeyBinds[p][b];
}

}  // namespace

extern "C" {

// ---- Sources and pad modes ----

int32_t launcher_model_mouse_source_available(const LauncherModel* m) {
    return m && is_psx(m) ? 1 : 0;
}

int32_t launcher_model_guncon_source_available(const LauncherModel* m) {
    return launcher_model_mouse_source_available(m);
}

int32_t launcher_model_negcon_mode_available(const LauncherModel* m) {
    return launcher_model_mouse_source_available(m);
}

int32_t launcher_model_source_is_pointer(int32_t source) {
    return source == LAUNCHER_SOURCE_MOUSE || source == LAUNCHER_SOURCE_GUNCON ? 1 : 0;
}

void launcher_model_set_source(LauncherModel* m, int32_t player, int32_t source, int32_t pad_index,
                               const char* pad_name, const char* guid) {
    const int32_t p = player_index(player);
    DorvikLauncherCSettings& s = m->settings;
    // Normalised before the pad fields are touched, so a mouse or GunCon request outside the
    // PlayStation profile ends as an empty seat with its pad details cleared.
    if (source < 0 || (launcher_model_source_is_pointer(source) && !is_psx(m))) source = LAUNCHER_SOURCE_NONE;
    s.SourceP[p] = source > LAUNCHER_SOURCE_GUNCON ? LAUNCHER_SOURCE_GUNCON : source;
    if (s.SourceP[p] == LAUNCHER_SOURCE_GAMEPAD) {
        m->player[p].pad_device_id = pad_index;
        // Stored one-based: device index 0 becomes 1, which keeps 0 free for no pad.
        s.GamepadIndexP[p] = pad_index + 1;
        std::snprintf(m->player[p].pad_name, sizeof m->player[p].pad_name, "%s", pad_name ? pad_name : "Gamepad");
        std::snprintf(s.GuidP[p], sizeof s.GuidP[p], "%s", guid ? guid : "");
    } else {
        clear_pad(m, p);
    }
    // Has to come after the new source is stored, because the mode is derived from SourceP.
    follow_up_mode(m, p);
}

void launcher_model_cycle_player_src(LauncherModel* m, int32_t player) {
    const int32_t p = player_index(player);
    int32_t& source = m->settings.SourceP[p];
    const int32_t n = is_psx(m) ? 5 : 3;
    // The second modulo keeps a negative stored value in range: with n = 5, a source of -3 gives
    // -2, then 3. Unlike launcher_model_set_source, cycling leaves the pad name, index and GUID
    // alone, so they are still there when the cycle returns to the gamepad.
    source = ((source + 1) % n + n) % n;
    follow_up_mode(m, p);
}

void launcher_model_set_primary_source(LauncherModel* m, int32_t source, int32_t pad_index, const char* pad_name,
                                       const char* guid) {
    if (!m) return;
    if (!one_player_psx(m)) {
        launcher_model_set_source(m, 0, source, pad_index, pad_name, guid);
        return;
    }
    DorvikLauncherCSettings& s = m->settings;
    const bool mouse = source == LAUNCHER_SOURCE_MOUSE;
    if (s.SourceP[0] == LAUNCHER_SOURCE_MOUSE || s.SourceP[1] == LAUNCHER_SOURCE_MOUSE) {
        // The mouse already has a seat, and seating it again could put it on both.
        if (mouse) return;
        // The mouse sits on the second seat and the request is for something else, so that seat is
        // emptied before the new source goes to the first.
        if (s.SourceP[1] == LAUNCHER_SOURCE_MOUSE) launcher_model_set_source(m, 1, LAUNCHER_SOURCE_NONE, 0, nullptr, nullptr);
    } else if (mouse && s.SourceP[1] == LAUNCHER_SOURCE_NONE && s.SourceP[0] != LAUNCHER_SOURCE_NONE) {
        // The second seat is free, so the present source moves there first; otherwise the mouse
        // would overwrite it below.
        swap_seats_0_1(m);
    }
    launcher_model_set_source(m, 0, source, pad_index, pad_name, guid);
    // One gamepad never drives both seats.
    if (pad_player(m, 0) && s.SourceP[1] == LAUNCHER_SOURCE_GAMEPAD && std::strcmp(s.GuidP[0], s.GuidP[1]) == 0)
        launcher_model_set_source(m, 1, LAUNCHER_SOURCE_NONE, 0, nullptr, nullptr);
}

void launcher_model_set_pad_mode(LauncherModel* m, int32_t player, int32_t mode) {
    if (!m || !modes_offered(m)) return;
    // Every player keeps a type of its own, the multitap seats included.
    const int32_t p = player_index(player);
    int32_t& stored = m->settings.PadModeP[p];
    if (has_mode_table(m)) {
        // With a mode table just the listed codes are accepted; an unknown code leaves the stored
        // mode unchanged.
        for (int32_t i = 0; i < m->profile->pad_mode_count; ++i)
            if (m->profile->pad_modes[i].code == mode) stored = mode;
        return;
    }
    // Tested before the keyboard rule, so a PlayStation player on the keyboard can still select
    // mode 3.
    if (mode == 3) {
        if (is_psx(m)) stored = 3;
        return;
    }
    if (m->settings.SourceP[p] == LAUNCHER_SOURCE_KEYBOARD) {
        if (mode == 2) stored = 2;
        return;
    }
    // For sources other than the keyboard, negative and zero requests become 1, and a request such
    // as 5 becomes 2.
    stored = mode < 0 ? 1 : clamp(mode, 1, 2);
}

// The current mode's entry in the mode table decides. Without a table, or when the stored mode is
// not in it, the profile's count applies.
int32_t launcher_model_active_button_count(const LauncherModel* m, int32_t player) {
    if (!m->profile) return 12;
    const int32_t mode = m->settings.PadModeP[player_index(player)];
    for (int32_t i = 0; has_mode_table(m) && i < m->profile->pad_mode_count; ++i)
        if (m->profile->pad_modes[i].code == mode) return clamp(m->profile->pad_modes[i].buttons, 0, 24);
    return clamp(m->profile->pad_button_count, 0, 24);
}

// The message belongs to one title whose pad rules this host never
// applies.
const char* launcher_model_analog_note(const LauncherModel*) {
    return nullptr;
}

const char* launcher_model_player_src_label(const LauncherModel* m, int32_t player) {
    const int32_t p = player_index(player);
    const int32_t source = m->settings.SourceP[p];
    if (source == LAUNCHER_SOURCE_KEYBOARD)
        return p == 0 && m->offers_mouse && m->settings.MousePaired ? "Keyboard + Mouse" : "Keyboard";
    if (source == LAUNCHER_SOURCE_GAMEPAD) {
        // The placeholder "Gamepad" counts as no name, so the GUID is shown in its place if there
        // is one. The returned pointer can lead into the model itself, and its text then changes
        // with the next source change.
        const char* name = m->player[p].pad_name;
        if (name[0] && std::strcmp(name, "Gamepad") != 0) return name;
        return m->settings.GuidP[p][0] ? m->settings.GuidP[p] : "Gamepad";
    }
    if (source == LAUNCHER_SOURCE_MOUSE) return is_psx(m) ? "PS1 Mouse" : "None";
    if (source >= LAUNCHER_SOURCE_GUNCON) return is_psx(m) ? "GunCon" : "None";
    return "None";
}

int32_t launcher_model_deadzone_delta(LauncherModel* m, int32_t player, int32_t delta) {
    int32_t& d = m->settings.Deadzone[player_index(player)];
    // Clamped after adding, so 95 plus 10 gives 100.
    d = clamp(d + delta, 0, 100);
    return 0;
}

void launcher_model_set_deadzone(LauncherModel* m, int32_t player, int32_t percent) {
    m->settings.Deadzone[player_index(player)] = clamp(percent, 0, 100);
}

// ---- Keyboard and mouse pairing ----

int32_t launcher_model_mouse_pair_available(const LauncherModel* m) {
    return m && is_psx(m) && m->player_count < 2 ? 1 : 0;
}

// Ports count from one, and 0 means that no seat holds the mouse or that the game is not a
// one-player PlayStation title.
int32_t launcher_model_mouse_pair_port(const LauncherModel* m) {
    if (!m || !one_player_psx(m)) return 0;
    if (m->settings.SourceP[0] == LAUNCHER_SOURCE_MOUSE) return 1;
    return m->settings.SourceP[1] == LAUNCHER_SOURCE_MOUSE ? 2 : 0;
}

// The seat opposite the mouse, counted from zero: mouse on port 1 gives seat 1, mouse on port 2
// gives seat 0, no mouse gives -1.
int32_t launcher_model_mouse_pair_pad_seat(const LauncherModel* m) {
    const int32_t port = launcher_model_mouse_pair_port(m);
    return port == 1 ? 1 : port == 2 ? 0 : -1;
}

void launcher_model_set_mouse_pair_port(LauncherModel* m, int32_t port) {
    const int32_t current = launcher_model_mouse_pair_port(m);
    // Moving the mouse swaps both seats, so the other device changes port with it. A non-zero
    // current port also proves that the model is not null.
    if (current != 0 && (port == 1 || port == 2) && port != current) swap_seats_0_1(m);
}

// Puts the first player on the keyboard and drops its pad even when `paired` is 0; the argument
// just decides whether the mouse joins in.
void launcher_model_set_mouse_source(LauncherModel* m, int32_t paired) {
    if (!m->offers_mouse) return;
    m->settings.SourceP[0] = LAUNCHER_SOURCE_KEYBOARD;
    clear_pad(m, 0);
    int32_t& mode = m->settings.PadModeP[0];
    if (modes_offered(m) && !has_mode_table(m) && mode != 3) mode = 2;
    m->settings.MousePaired = paired != 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    m->settings.MouseSensitivity = value < 0.01f ? 0.01f : value > 0.5f ? 0.5f : value;
}

int32_t launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    return m->settings.MouseInvertX = !m->settings.MouseInvertX;
}

int32_t launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    return m->settings.MouseInvertY = !m->settings.MouseInvertY;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int32_t button, int32_t target) {
    // The unsigned cast turns a negative button into a huge number, so one comparison rejects both
    // ends of the range.
    if (static_cast<uint32_t>(button) < 3) m->settings.MouseBind[button] = target < 0 ? -1 : target;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (m && m->offers_gyro) m->settings.GyroSensitivity = value < 0.25f ? 0.25f : value > 4.0f ? 4.0f : value;
}

// ---- Captures ----

int32_t launcher_model_begin_capture(LauncherModel* m, int32_t button) {
    return start_capture(m, button, 0, false);
}

int32_t launcher_model_begin_capture_slot(LauncherModel* m, int32_t button, int32_t slot) {
    return start_capture(m, button, slot, false);
}

int32_t launcher_model_begin_pad_capture(LauncherModel* m, int32_t button) {
    return start_capture(m, button, 0, true);
}

void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !is_psx(m)) return;
    m->map_all_active = 1;
    m->map_all_pad = 0;
    m->map_all_position = 0;
    start_map_all_input(m);
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all_active) return;
    // Position 23 is the last input; the step to 24 ends the run and clears the capture together
    // with the map-all state.
    if (++m->map_all_position > 23) {
        m->capture_active = m->capture_pad = m->map_all_active = m->map_all_pad = 0;
        m->map_all_position = 0;
        return;
    }
    start_map_all_input(m);
}

void launcher_model_begin_assist_capture(LauncherModel* m, int32_t shortcut, int32_t pad_column) {
    if (!m || shortcut < 0 || shortcut >= m->assist_shortcut_count) return;
    m->capture_active = m->assist_capture = 1;
    m->capture_pad = pad_column != 0;
    // For an assist capture this field holds the shortcut index, which capture_target checks
    // against assist_shortcut_count.
    m->capture_button = shortcut;
    m->capture_second_slot = 0;
}

// Storing does not end the capture: capture_active stays set until map-all moves past its last
// input, the capture is cancelled, or a hotkey or camera capture takes over.
void launcher_model_set_captured_key(LauncherModel* m, int32_t key) {
    if (int32_t* target = capture_target(m, false)) *target = key;
}

void launcher_model_set_captured_pad(LauncherModel* m, int32_t element) {
    if (int32_t* target = capture_target(m, true)) *target = element;
}

int32_t launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int32_t shortcut, int32_t button) {
    if (!m) return button + 1;
    if (button < 0 || button >= 32) return 0;
    // Ordinary shortcuts store the button one-based, and the direct shortcut stores a bit mask
    // offset by 1000. Button 3 gives 4 in the first case and 1000 + 8 = 1008 in the second.
    return shortcut == m->direct_shortcut ? 1000 + (1 << button) : button + 1;
}

// Ends button, assist and map-all captures; hotkey and camera captures have cancel functions of
// their own.
void launcher_model_cancel_capture(LauncherModel* m) {
    m->capture_active = m->assist_capture = m->capture_pad = m->map_all_active = m->map_all_pad = 0;
    m->map_all_position = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int32_t action) {
    if (static_cast<uint32_t>(action) >= static_cast<uint32_t>(kLauncherHotkeyCount)) return;
    // With capture_active cleared, capture_target returns null, so the key meant for the hotkey
    // cannot also land in a button binding.
    m->capture_active = m->capture_pad = m->camera_capture = 0;
    m->hotkey_capture = 1;
    m->hotkey_action = action;
    m->hotkey_slot = 0;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    m->hotkey_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int32_t action) {
    if (!m || action < 0 || action >= kLauncherCameraActions) return;
    m->capture_active = m->capture_pad = m->hotkey_capture = 0;
    m->camera_capture = 1;
    m->camera_action = action;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture = 0;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int32_t player) {
    // Without recorded defaults the player's bindings stay as they are.
    if (!m->settings_binds || !m->has_defaults) return;
    const int32_t p = player_index(player);
    // Copies the player's whole row, including inputs that the current pad mode does not use.
    std::memcpy(m->settings.KeyBinds[p], m->defaults.KeyBinds[p], sizeof m->settings.KeyBinds[p]);
    std::memcpy(m->settings.PadBinds[p], m->defaults.PadBinds[p], sizeof m->settings.PadBinds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    // The Assist defaults live in the model itself, apart from the settings defaults, so no
    // has_defaults check applies.
    std::memcpy(m->settings.AssistKeys, m->assist_key_defaults, sizeof m->settings.AssistKeys);
    std::memcpy(m->settings.AssistPads, m->assist_pad_defaults, sizeof m->settings.AssistPads);
}

const char* launcher_button_name(int32_t i) {
    return i >= 0 && i < 12 ? kButtonNames[i] : "?";
}

const char* launcher_hotkey_name(int32_t i) {
    return i >= 0 && i < kLauncherHotkeyCount ? kHotkeyNames[i] : "?";
}

}  // extern "C"

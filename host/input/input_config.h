// The two local players' input records and the gamepad mappings read from
// input.ini beside the executable: a default mapping, optional per-device
// mappings keyed by SDL joystick GUID, and the global deadzone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct SDL_Gamepad;
struct SDL_Haptic;

// Force-feedback handles of a wheel presented as a JogCon.
struct PsxJogconHaptic {
    SDL_Haptic* device = nullptr;
    int32_t constant_id = -1;
    int32_t spring_id = -1;
};

struct PlayerInput {
    int32_t kind = 0;  // 0 none, 1 keyboard, 2 gamepad, 3 PS1 Mouse, 4 GunCon
    char guid[40] = {};
    int32_t pad_mode = 1;  // 1 analog, 2 digital, 3 NeGcon
    int32_t deadzone = 3277;
    SDL_Gamepad* gamepad = nullptr;
    int32_t instance = -1;
    int32_t preferred_instance = -1;
    uint8_t rumble_small = 0;
    uint8_t rumble_large = 0;
    uint8_t rumble_active = 0;
    uint8_t rumble_error_logged = 0;
    uint8_t wheel = 0;
    PsxJogconHaptic haptic;
    int16_t ffb_constant = 0;
    uint16_t ffb_spring = 0;
    int32_t ffb_playing = 0;
    uint8_t haptic_tried = 0;
};

extern PlayerInput g_players[2];

enum PadSourceKind : int32_t {
    PAD_SOURCE_BUTTON = 1,         // index: SDL gamepad button
    PAD_SOURCE_AXIS_POSITIVE = 2,  // index: SDL gamepad axis
    PAD_SOURCE_AXIS_NEGATIVE = 3,
};

struct PadSource {
    int32_t kind;
    int32_t index;
    friend bool operator==(const PadSource&, const PadSource&) = default;
};

// One PlayStation input of a mapping: pressed when any source is active.
struct PsxButtonMap {
    uint16_t mask;  // bit in the active-low pad word; 0 for stick directions
    const char* name;
    std::vector<PadSource> sources;
    uint16_t dpad_mask;  // D-pad bit a left-stick direction presses on a digital port
};

inline constexpr int kPsxMappingInputs = 24;
using PsxPadMapping = std::array<PsxButtonMap, kPsxMappingInputs>;

extern PsxPadMapping controller_map;
// Keyed by the GUID text in lower case.
extern std::unordered_map<std::string, PsxPadMapping> controller_maps_by_guid;
extern int32_t controller_deadzone;
extern int32_t controller_anti_deadzone;

// One mapping value: comma-separated SDL gamepad names, axes with an
// optional "+"/"-" direction. Names outside the vocabulary are skipped.
std::vector<PadSource> parse_source_list(const std::string& text);
void apply_sources_to_map(const char* name, const std::string& text);

// Rebuilds every mapping from the defaults and input.ini in the executable's
// folder (creating the file when there is none), then reloads keybinds.ini
// from the same folder.
void load_input_config(const char* argv0);
// The same on an explicit input.ini path.
void load_input_config_file(const std::string& ini_path);

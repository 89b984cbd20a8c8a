#include "host/input/pad_mapping.h"

#include <SDL3/SDL.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/frame/frame_neighbours.h"
#include "host/input/keybinds.h"
#include "host/input/stick_convert.h"

namespace {

// Positions in PsxPadMapping. stick_pair takes the up entry and reads the next three as down, left
// and right, so this order must match the mapping's.
enum : int {
    kLsUp = 16,
    kLsDown = 17,
    kLsLeft = 18,
    kLsRight = 19,
    kRsUp = 20,
    kRsDown = 21,
    kRsLeft = 22,
    kRsRight = 23,
};


// Both axis comparisons are strict: with a threshold of 8000, a reading of 8000 is idle and 8001
// is active, and likewise -8000 and -8001 on the negative side.
bool source_active(SDL_Gamepad* g, const PadSource& s, int32_t t) {
    switch (s.kind) {
    case PAD_SOURCE_BUTTON:
        return SDL_GetGamepadButton(g, static_cast<SDL_GamepadButton>(s.index));
    case PAD_SOURCE_AXIS_POSITIVE:
        return SDL_GetGamepadAxis(g, static_cast<SDL_GamepadAxis>(s.index)) > t;
    case PAD_SOURCE_AXIS_NEGATIVE:
        return SDL_GetGamepadAxis(g, static_cast<SDL_GamepadAxis>(s.index)) < -t;
    default:
        return false;
    }
}

// SDL axes 0 to 3 are the two sticks; the triggers are 4 and 5 and still count as buttons in
// analog mode.
bool is_stick_axis(const PadSource& s) {
    return (s.kind == PAD_SOURCE_AXIS_POSITIVE || s.kind == PAD_SOURCE_AXIS_NEGATIVE) && s.index >= 0 && s.index <= 3;
}

// The 24 inputs as pad_buttons_for evaluates them.
uint32_t evaluate(const PsxPadMapping& map, SDL_Gamepad* g, int32_t t, bool analog, uint32_t claimed) {
    uint32_t word = 0xFFFFFFFFu;
    for (const PsxButtonMap& in : map) {
        bool active = false;
        for (const PadSource& s : in.sources) {
            // A claimed button is skipped as a source, but another source of the same entry can
            // still press it. The range check comes first because shifting a 32-bit word by 32 or
            // more is undefined.
            if (s.kind == PAD_SOURCE_BUTTON && s.index >= 0 && s.index < 32 && (claimed >> s.index) & 1u) continue;
            // In analog mode the sticks travel as stick bytes, so their axes must not press
            // buttons as well.
            if (analog && is_stick_axis(s)) continue;
            if (source_active(g, s, t)) {
                active = true;
                break;
            }
        }
        if (!active) continue;
        word &= ~static_cast<uint32_t>(in.mask);
        // The second mask lets an entry press d-pad bits on a digital pad; in analog mode it is
        // left out.
        if (!analog) word &= ~static_cast<uint32_t>(in.dpad_mask);
    }
    return word;
}

bool only_axis(const PsxButtonMap& in, int32_t kind, int32_t axis) {
    return in.sources.size() == 1 && in.sources[0] == PadSource{kind, axis};
}

bool any_active(SDL_Gamepad* g, const PsxButtonMap& in, int32_t t) {
    for (const PadSource& s : in.sources) {
        if (source_active(g, s, t)) return true;
    }
    return false;
}

// One stick: the direct path when its four entries are the default axes,
// else the remapped path. `first` is the entry index of its up direction.
void stick_pair(const PsxPadMapping& map, SDL_Gamepad* g, int32_t t, int first, int x_axis, bool twist, uint8_t* out) {
    const PsxButtonMap& up = map[first];
    const PsxButtonMap& down = map[first + 1];
    const PsxButtonMap& left = map[first + 2];
    const PsxButtonMap& right = map[first + 3];
    const int y_axis = x_axis + 1;
    // The direct path needs one default source per direction. A second source on just one of them
    // sends the whole stick down the remapped path, because a button has no position to convert.
    if (only_axis(up, PAD_SOURCE_AXIS_NEGATIVE, y_axis) && only_axis(down, PAD_SOURCE_AXIS_POSITIVE, y_axis) &&
        only_axis(left, PAD_SOURCE_AXIS_NEGATIVE, x_axis) && only_axis(right, PAD_SOURCE_AXIS_POSITIVE, x_axis)) {
        const int32_t x = SDL_GetGamepadAxis(g, static_cast<SDL_GamepadAxis>(x_axis));
        const int32_t y = SDL_GetGamepadAxis(g, static_cast<SDL_GamepadAxis>(y_axis));
        psx_stick_to_dualshock(x, y, t, controller_anti_deadzone, &out[0], &out[1]);
        // Twist replaces the X byte with a conversion of X alone, so moving the stick up or down
        // cannot alter the steering value.
        if (twist) out[0] = psx_stick_axis_to_byte(x, t, controller_anti_deadzone);
        return;
    }
    // Remapped directions give full deflection. Idle ones write nothing, so the caller must have
    // centred the bytes. With opposites held the later line wins: left and right give 255, up and
    // down give 255.
    if (any_active(g, left, t)) out[0] = 0;
    if (any_active(g, right, t)) out[0] = 255;
    if (any_active(g, up, t)) out[1] = 0;
    if (any_active(g, down, t)) out[1] = 255;
}

// -1 means the environment has not been read yet; after that it holds 0 or 1.
int s_dev_input = -1;

// Ignores surrounding whitespace and case, so " On " enables the switch; other text, such as "2",
// leaves it off.
bool dev_switch_on(const char* text) {
    if (!text) return false;
    std::string v(text);
    const auto first = v.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    v = v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // unsigned cast.
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v == "1" || v == "true" || v == "yes" || v == "on";
}

// Gamepads the development path opened, so teardown can close them.
constexpr int kDevOpenMax = 16;
SDL_Gamepad* s_dev_opened[kDevOpenMax] = {};

// A gamepad that is already open is returned without being recorded, so teardown does not close a
// handle that belongs to another owner.
SDL_Gamepad* dev_gamepad(SDL_JoystickID id) {
    if (SDL_Gamepad* g = SDL_GetGamepadFromID(id)) return g;
    SDL_Gamepad* g = SDL_OpenGamepad(id);
    if (!g) return nullptr;
    for (SDL_Gamepad*& slot : s_dev_opened) {
        if (!slot) {
            slot = g;
            break;
        }
    }
    return g;
}

// Every connected gamepad in SDL's list order, opened when not yet open;
// stops when `fn` answers true.
template <typename Fn>
bool any_gamepad(Fn fn) {
    int count = 0;
    // SDL hands over ownership of this list, so the loop ends through hit rather than a return
    // that would skip SDL_free.
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    if (!ids) return false;
    bool hit = false;
    for (int i = 0; i < count && !hit; ++i) {
        if (!SDL_IsGamepad(ids[i])) continue;
        if (SDL_Gamepad* g = dev_gamepad(ids[i])) hit = fn(ids[i], g);
    }
    SDL_free(ids);
    return hit;
}

// A default player carrying the pad's GUID, so its per-device mapping applies.
PlayerInput stand_in_player(SDL_JoystickID id, SDL_Gamepad* g) {
    PlayerInput p;
    p.kind = 2;
    p.gamepad = g;
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), p.guid, sizeof p.guid);
    return p;
}

}  // namespace

int32_t threshold_of(const PlayerInput& p) {
    return p.deadzone > 0 ? p.deadzone : controller_deadzone;
}

bool left_stick_beyond(SDL_Gamepad* g, int32_t threshold) {
    if (!g) return false;
    const double x = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTX);
    // Doubles hold the sum of squares: two axes at -32768 give 2147483648, one more than a 32-bit
    // int can hold. Taking the length lets a diagonal of 6000 and 6000, about 8485, pass a
    // threshold of 8000 that neither axis reaches.
    const double y = SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTY);
    return std::sqrt(x * x + y * y) > threshold;
}

uint32_t dev_any_gamepads_word(bool analog) {
    uint32_t word = 0xFFFFFFFFu;
    any_gamepad([&](SDL_JoystickID id, SDL_Gamepad* g) {
        const PlayerInput p = stand_in_player(id, g);
        word &= evaluate(controller_map_for(p), g, controller_deadzone, analog, 0);
        // Answering false keeps the walk going, so the presses of several gamepads are combined
        // into one word.
        return false;
    });
    return word;
}

bool dev_any_left_stick_beyond(void) {
    return any_gamepad([](SDL_JoystickID, SDL_Gamepad* g) { return left_stick_beyond(g, controller_deadzone); });
}

bool dev_any_dpad_active(void) {
    return any_gamepad([](SDL_JoystickID id, SDL_Gamepad* g) {
        return controller_mapped_dpad_active(stand_in_player(id, g), g, controller_deadzone);
    });
}

const PsxPadMapping& controller_map_for(const PlayerInput& player) {
    if (player.guid[0] == '\0' || controller_maps_by_guid.empty()) return controller_map;
    // One key buffer for every lookup (main thread only): the sampler asks
    // several times a frame and must not allocate for it.
    static std::string key;
    key.assign(player.guid);
    const auto it = controller_maps_by_guid.find(key);
    return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

uint32_t pad_buttons_for(const PlayerInput& player, int32_t number, bool analog) {
    if (!player.gamepad) return 0xFFFFFFFFu;
    // Player numbers start at 1 here, while g_players is indexed from 0. Chord claims apply to
    // player 1 alone.
    const uint32_t claimed = number == 1 ? g_p1_claimed_buttons : 0;
    return evaluate(controller_map_for(player), player.gamepad, threshold_of(player), analog, claimed);
}

bool keyboard_has_focus() {
    SDL_Window* w = host_frontend_window();
    return !w || (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void pad_sticks_for(const PlayerInput& player, int32_t number, uint8_t out[4], bool twist) {
    // Centring comes first because the early returns below and the remapped stick path leave bytes
    // untouched.
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (player.kind == 1) {
        if (keyboard_has_focus()) psx_keybinds_sticks(SDL_GetKeyboardState(nullptr), number, out);
        return;
    }
    if (player.kind != 2 || !player.gamepad) return;
    const PsxPadMapping& map = controller_map_for(player);
    const int32_t t = threshold_of(player);
    stick_pair(map, player.gamepad, t, kLsUp, SDL_GAMEPAD_AXIS_LEFTX, twist, out);
    stick_pair(map, player.gamepad, t, kRsUp, SDL_GAMEPAD_AXIS_RIGHTX, false, out + 2);
}

bool controller_mapped_dpad_active(const PlayerInput& player, SDL_Gamepad* gamepad, int32_t threshold) {
    if (!gamepad) return false;
    const int32_t t = threshold > 0 ? threshold : controller_deadzone;
    // Evaluating as analog leaves out stick axes and the second mask, so a pushed stick does not
    // count as d-pad. With up held the word is 0xFFEF; masked it gives 0x00E0, which differs from
    // 0x00F0, so the answer is true.
    return (evaluate(controller_map_for(player), gamepad, t, true, 0) & 0x00F0u) != 0x00F0u;
}

uint32_t pad_from_keyboard(int32_t number) {
    if (!keyboard_has_focus()) return 0xFFFFFFFFu;
    return psx_keybinds_pad_word(SDL_GetKeyboardState(nullptr), number);
}

extern "C" {

int32_t p1_host_axis_value(void*, int32_t axis) {
    const PlayerInput& p = g_players[0];
    if (!p.gamepad || axis < 0 || axis > 5) return 0;
    return SDL_GetGamepadAxis(p.gamepad, static_cast<SDL_GamepadAxis>(axis));
}

int dev_any_input_enabled(void) {
    if (s_dev_input < 0) s_dev_input = dev_switch_on(std::getenv("PSX_DEV_INPUT")) ? 1 : 0;
    return s_dev_input;
}

void dev_any_controller_sticks(uint8_t out[4]) {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetJoysticks(&count);
    if (!ids) return;
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGamepad(ids[i])) continue;
        SDL_Gamepad* g = dev_gamepad(ids[i]);
        if (!g) continue;
        uint8_t l[2], r[2];
        psx_stick_to_dualshock(SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTX), SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFTY),
                               controller_deadzone, controller_anti_deadzone, &l[0], &l[1]);
        psx_stick_to_dualshock(SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHTX),
                               SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_RIGHTY), controller_deadzone,
                               controller_anti_deadzone, &r[0], &r[1]);
        // Centred sticks write nothing, so the caller supplies the starting bytes. When several
        // gamepads are deflected, the last in SDL's order wins, separately for the left and right
        // stick.
        if (l[0] != 0x80 || l[1] != 0x80) out[0] = l[0], out[1] = l[1];
        if (r[0] != 0x80 || r[1] != 0x80) out[2] = r[0], out[3] = r[1];
    }
    SDL_free(ids);
}

void dev_any_input_reset_for_test(void) {
    s_dev_input = -1;
}

void dev_any_controllers_close(void) {
    for (SDL_Gamepad*& g : s_dev_opened) {
        if (g) SDL_CloseGamepad(g);
        // Emptying the slot frees it for a later open and keeps a repeated call from closing the
        // same handle twice.
        g = nullptr;
    }
}

}  // extern "C"

/*
 * Keeps up to eight SDL gamepads open in step with what is connected. A poll lists the connected
 * pads, opens those not yet held in s_open, reads or switches off their gyroscopes, then closes
 * slots whose pad was not reported. The records go to the caller and into s_last, which
 * launcher_input_connected hands out between polls. The button and rest queries look only at open
 * slots, so they depend on an earlier poll having opened the pad.
 */
#include "launcher/platform/launcher_gamepads.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

LauncherGamepadInfo g_pads[8]{};
int32_t g_pad_count = 0;

namespace {

constexpr int kSlots = 8;
constexpr int16_t kRest = 7999;

// A slot is free exactly when pad is null; gyro is 1 only while SDL has accepted switching the
// sensor on.
struct Slot {
    SDL_JoystickID id;
    SDL_Gamepad* pad;
    int32_t gyro;
};

Slot s_open[kSlots];
LauncherGamepadInfo s_last[kSlots];
int32_t s_last_count = 0;

Slot* find(SDL_JoystickID id) {
    for (Slot& s : s_open)
        if (s.pad && s.id == id) return &s;
    return nullptr;
}

void gyro_on(Slot& s) {
    // The flag is set only on success, so a refused sensor is tried again at the next poll that
    // requests it.
    if (s.gyro || !SDL_GamepadHasSensor(s.pad, SDL_SENSOR_GYRO)) return;
    if (SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, true)) s.gyro = 1;
}

// The sensor goes off while the handle is still valid; the reset then marks the slot free.
void close_slot(Slot& s) {
    if (s.gyro) SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
    SDL_CloseGamepad(s.pad);
    s = Slot{};
}

Slot* open_slot(SDL_JoystickID id, const char* name, const char* guid, bool gyro) {
    for (Slot& s : s_open) {
        if (s.pad) continue;
        SDL_Gamepad* pad = SDL_OpenGamepad(id);
        if (!pad) return nullptr;
        s = Slot{id, pad, 0};
        char* mapping = SDL_GetGamepadMapping(pad);
        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                     static_cast<unsigned>(id), *name ? name : "Gamepad", *guid ? guid : "unknown",
                     mapping ? mapping : "");
        // SDL allocates the mapping string for the caller, so it is released here once logged.
        SDL_free(mapping);
        if (gyro) gyro_on(s);
        return &s;
    }
    return nullptr;
}

void fill(LauncherGamepadInfo& r, SDL_JoystickID id) {
    r.id = id;
    const char* name = SDL_GetGamepadNameForID(id);
    std::snprintf(r.name, sizeof r.name, "%.63s", name && *name ? name : "Gamepad");
    SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), r.guid, sizeof r.guid);
}

}  // namespace

int32_t launcher_input_poll(LauncherGamepadInfo* out, int32_t max, int32_t gyro_request) {
    if (!out || max < 1) return 0;
    const int32_t n = std::min(max, kSlots);
    std::memset(out, 0, sizeof *out * static_cast<size_t>(n));
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    int32_t filled = 0;
    for (int i = 0; ids && i < count && filled < n; ++i) {
        LauncherGamepadInfo& r = out[filled++];
        fill(r, ids[i]);
        Slot* s = find(ids[i]);
        if (!s) s = open_slot(ids[i], r.name, r.guid, gyro_request != 0);
        // A pad that could not be opened, or found no free slot, still counts as a record, with
        // gyro_valid left at 0.
        if (!s) continue;
        if (gyro_request) {
            gyro_on(*s);
            float v[3] = {};
            if (s->gyro && SDL_GetGamepadSensorData(s->pad, SDL_SENSOR_GYRO, v, 3)) {
                r.gyro_valid = 1;
                r.gyro_z = v[2];
            }
        } else if (s->gyro) {
            SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, false);
            s->gyro = 0;
        }
    }
    SDL_free(ids);
    // Only pads with a record stay open: with max 2 and three pads connected, the third is not
    // reported and holds no slot.
    for (Slot& s : s_open) {
        if (!s.pad) continue;
        bool reported = false;
        for (int32_t i = 0; i < filled; ++i) reported = reported || out[i].id == s.id;
        if (!reported) close_slot(s);
    }
    std::memcpy(s_last, out, sizeof *out * static_cast<size_t>(filled));
    s_last_count = filled;
    return filled;
}

int32_t launcher_input_gamepad_at_rest(uint32_t id) {
    const Slot* s = find(id);
    if (!s) return 1;
    for (int b = 0; b < 26; ++b)
        if (SDL_GetGamepadButton(s->pad, static_cast<SDL_GamepadButton>(b))) return 0;
    for (int a = 0; a < 6; ++a) {
        const int16_t v = SDL_GetGamepadAxis(s->pad, static_cast<SDL_GamepadAxis>(a));
        // Both limits count as rest: 7999 passes, 8000 does not.
        if (v < -kRest || v > kRest) return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t id) {
    const Slot* s = find(id);
    if (!s) return 0;
    uint32_t mask = 0;
    for (int b = 0; b < 26; ++b)
        if (SDL_GetGamepadButton(s->pad, static_cast<SDL_GamepadButton>(b))) mask |= 1u << b;
    return mask;
}

int32_t launcher_input_connected(const LauncherGamepadInfo** out) {
    if (out) *out = s_last;
    return s_last_count;
}

// Only the count is reset, so a pointer from launcher_input_connected stays valid but covers no
// records.
void launcher_input_shutdown(void) {
    for (Slot& s : s_open)
        if (s.pad) close_slot(s);
    s_last_count = 0;
}

int32_t launcher_input_gyro_count(void) {
    int32_t n = 0;
    for (const Slot& s : s_open) n += s.pad && s.gyro ? 1 : 0;
    return n;
}

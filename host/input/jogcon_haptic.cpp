/*
 * Plays JogCon motor commands on a wheel through SDL haptics. Opening a joystick creates up to two
 * effects, constant force and spring, and keeps their ids with the device in a PsxJogconHaptic. A
 * backend then pairs that record with the play and stop functions, so its caller needs no SDL
 * calls. A null device marks a closed record, and an id of -1 marks an effect that cannot be used.
 */
#include "host/input/jogcon_haptic.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host/input/input_config.h"

extern "C" {
// Holds only 0 or 1 when set through the player setting; ffb_play does not consult it.
uint8_t g_jogcon_ffb = 0;
}

namespace {

constexpr uint32_t kEffectMs = 120;
constexpr Uint16 kSaturation = 0xFFFF;

// The direction is fixed along the first axis, so the sign of `level` alone decides which way the
// wheel is pushed.
SDL_HapticEffect constant_effect(int16_t level, uint32_t length_ms) {
    SDL_HapticEffect e;
    SDL_zero(e);
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = 1;
    e.constant.length = length_ms;
    e.constant.level = level;
    return e;
}

// Equal coefficients and saturation on both sides make the wheel resist turning alike to the left
// and to the right.
SDL_HapticEffect spring_effect(int16_t coefficient, uint32_t length_ms) {
    SDL_HapticEffect e;
    SDL_zero(e);
    e.type = SDL_HAPTIC_SPRING;
    e.condition.length = length_ms;
    e.condition.right_sat[0] = e.condition.left_sat[0] = kSaturation;
    e.condition.right_coeff[0] = e.condition.left_coeff[0] = coefficient;
    return e;
}

// Runs a changed effect once, or stops it for a zero value.
void drive(SDL_Haptic* h, int32_t id, int16_t value, const SDL_HapticEffect& e) {
    if (id < 0) return;
    if (value == 0) {
        SDL_StopHapticEffect(h, id);
        return;
    }
    // The effects were created with zero force, so new values must be uploaded before the run. One
    // iteration means the force ends after its length unless another command follows.
    SDL_UpdateHapticEffect(h, id, &e);
    SDL_RunHapticEffect(h, id, 1);
}

void ffb_play(void* context, const PsxJogconFfb* command, uint32_t length_ms) {
    auto* r = static_cast<PsxJogconHaptic*>(context);
    if (!r || !r->device || !command) return;
    drive(r->device, r->constant_id, command->constant, constant_effect(command->constant, length_ms));
    drive(r->device, r->spring_id, command->spring, spring_effect(command->spring, length_ms));
}

void ffb_stop(void* context) {
    auto* r = static_cast<PsxJogconHaptic*>(context);
    if (r && r->device) SDL_StopHapticEffects(r->device);
}

void clear(PsxJogconHaptic* r) {
    r->device = nullptr;
    r->constant_id = r->spring_id = -1;
}

}  // namespace

extern "C" {

// A handle already in `record` is forgotten, not closed, so close the record before opening it
// again.
int psx_jogcon_haptic_open(PsxJogconHaptic* record, SDL_Joystick* joystick) {
    if (!record) return 0;
    clear(record);
    if (!joystick) return 0;
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && !SDL_InitSubSystem(SDL_INIT_HAPTIC)) return 0;
    SDL_Haptic* h = SDL_OpenHapticFromJoystick(joystick);
    if (!h) return 0;
    const Uint32 features = SDL_GetHapticFeatures(h);
    if (features & SDL_HAPTIC_CONSTANT) {
        const SDL_HapticEffect e = constant_effect(0, kEffectMs);
        record->constant_id = SDL_CreateHapticEffect(h, &e);
    }
    if (features & SDL_HAPTIC_SPRING) {
        const SDL_HapticEffect e = spring_effect(0, kEffectMs);
        record->spring_id = SDL_CreateHapticEffect(h, &e);
    }
    // Covers a missing feature and a failed creation alike, since both leave the id negative. One
    // working effect is enough to keep the device.
    if (record->constant_id < 0 && record->spring_id < 0) {
        SDL_CloseHaptic(h);
        clear(record);
        return 0;
    }
    record->device = h;
    return 1;
}

void psx_jogcon_haptic_close(PsxJogconHaptic* record) {
    if (!record) return;
    if (record->device) {
        SDL_StopHapticEffects(record->device);
        SDL_CloseHaptic(record->device);
    }
    // Clearing makes a second close harmless.
    clear(record);
}

// The backend borrows `record`, which must outlive it.
PsxFfbBackend* psx_jogcon_haptic_backend(PsxFfbBackend* backend, PsxJogconHaptic* record) {
    if (!backend) return nullptr;
    *backend = PsxFfbBackend{record, ffb_play, ffb_stop};
    return backend;
}

void psx_jogcon_ffb_set_player_enabled(int32_t on) {
    const uint8_t next = on != 0 ? 1 : 0;
    if (next == g_jogcon_ffb) return;
    g_jogcon_ffb = next;
    if (!next) {
        // Remembered forces are zeroed even for a player with nothing playing, so no old value
        // outlasts the switch.
        for (PlayerInput& p : g_players) {
            if (p.ffb_playing) {
                PsxFfbBackend b;
                psx_jogcon_haptic_backend(&b, &p.haptic);
                b.stop(b.context);
            }
            p.ffb_playing = 0;
            p.ffb_constant = 0;
            p.ffb_spring = 0;
        }
    }
    std::printf("quelvaron: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", next ? "on" : "off");
}

int32_t psx_jogcon_ffb_player_enabled(void) {
    return g_jogcon_ffb;
}

}  // extern "C"
